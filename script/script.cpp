// The hooks of morse-script and the table-driven writer that replays them.
#include "script.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "out_buffer.h"

namespace morse {
namespace {

SpeedSettings units;

// Silence owed but not yet written, in milliseconds. 64 bits, so that any
// run of white space merges into one exact number.
std::int64_t pending_silence = 0;

// Formats -ms ("%+d" of a negative number) at `at`; returns the end.
char* put_silence(char* at, std::int64_t ms) {
  *at++ = '-';
  return std::to_chars(at, at + 20, ms).ptr;
}

void write_pending_silence(std::FILE* out) {
  if (pending_silence > 0) {
    char text[24];
    std::fwrite(text, 1, static_cast<std::size_t>(put_silence(text, pending_silence) - text), out);
    pending_silence = 0;
  }
}

void emit_tone(std::FILE* out, int ms) {
  write_pending_silence(out);
  std::fprintf(out, "%+d", ms);
}

}  // namespace

void dit(std::FILE* out) {
  emit_tone(out, units.dot_unit);
  pending_silence += units.dot_unit;
}
void dah(std::FILE* out) {
  emit_tone(out, 3 * units.dot_unit);
  pending_silence += units.dot_unit;
}
void letter_gap(std::FILE*) { pending_silence += 2 * units.gap_unit; }
void word_gap(std::FILE*) { pending_silence += 4 * units.gap_unit; }
void err(std::FILE*) {}

void start_body(const SpeedSettings& speed) {
  units = speed;
  pending_silence = 0;
}

void finish_body(std::FILE* out) {
  write_pending_silence(out);
  putc_unlocked('\n', out);
  flush_or_exit(out);
}

namespace {

constexpr std::size_t max_text = 64;  // the longest code writes 44 characters at 5 wpm

// What the hooks do for one byte when no silence is owed: the text they
// write (which, when there is any, begins with a tone, so the silence owed
// before it comes first) and the silence they leave owed.
struct Table {
  char text[2][256][max_text];  // outside, inside a "*" group
  unsigned char size[2][256];
  std::int64_t owed[2][256];
};

// Found by running the reader itself over each byte in each group state,
// for the units set now (made again only when they change).
const Table& table() {
  static Table t;
  static SpeedSettings made_for{.dot_unit = -1};
  if (made_for.dot_unit == units.dot_unit && made_for.gap_unit == units.gap_unit) return t;
  std::int64_t owed_now = pending_silence;
  for (int joined = 0; joined < 2; ++joined) {
    for (int c = 0; c < 256; ++c) {
      std::string text = joined ? "*" : "";
      if (c == '*' && joined) text += '*';  // a "*" inside a group closes it
      text += static_cast<char>(c);
      pending_silence = 0;
      std::string written = keyed_text(text);
      if (written.size() > max_text || (!written.empty() && written[0] != '+')) std::abort();
      std::memcpy(t.text[joined][c], written.data(), written.size());
      t.size[joined][c] = static_cast<unsigned char>(written.size());
      t.owed[joined][c] = pending_silence;
    }
  }
  pending_silence = owed_now;
  made_for = units;
  return t;
}

// A silence below a million milliseconds packed in one word like a short
// string: its text (-ms) from the lowest address up and its length in the
// highest byte; 0 for no silence or one too long to pack.
std::uint64_t pack_silence(std::int64_t ms) {
  static_assert(std::endian::native == std::endian::little, "packed little-endian");
  if (ms <= 0) return 0;
  char text[24];
  std::size_t size = static_cast<std::size_t>(put_silence(text, ms) - text);
  if (size >= sizeof(std::uint64_t)) return 0;
  std::uint64_t packed = 0;
  std::memcpy(&packed, text, size);
  return packed | static_cast<std::uint64_t>(size) << 56;
}

// The silences short enough to recur (after a character, after a word or
// two), formatted once.
constexpr std::int64_t packed_silences = 1 << 14;

const std::uint64_t* silence_texts() {
  static const auto texts = [] {
    static std::uint64_t t[packed_silences];
    for (std::int64_t ms = 0; ms < packed_silences; ++ms) t[ms] = pack_silence(ms);
    return t;
  }();
  return texts;
}

// Input taken per pass, and the most output one byte can make: a silence
// and a padded code.
constexpr std::size_t chunk = 512;
constexpr std::size_t max_per_byte = 24 + max_text;

// Writes -ms (nothing for 0) at `at`; returns the end.
char* put_owed(char* at, std::int64_t ms, const std::uint64_t* packed_texts) {
  if (__builtin_expect(ms >= packed_silences, 0)) return put_silence(at, ms);
  std::uint64_t packed = packed_texts[ms];
  std::memcpy(at, &packed, sizeof packed);
  return at + (packed >> 56);
}

}  // namespace

void write_body(std::FILE* in, std::FILE* out) {
  const Table& t = table();
  // Per entry: 1 for a tone, and the mask that keeps the silence owed (all
  // ones for white space and the like, which add to it; none for a tone).
  static unsigned char is_tone[2][256];
  static std::uint64_t keep_owed[2][256];
  for (int g = 0; g < 2; ++g) {
    for (int c = 0; c < 256; ++c) {
      is_tone[g][c] = t.size[g][c] != 0;
      keep_owed[g][c] = t.size[g][c] != 0 ? 0 : ~std::uint64_t{0};
    }
  }
  const std::uint64_t* silences = silence_texts();
  OutBuffer buffer(out);
  int group = 0;  // 1 inside a "*" group
  std::int64_t owed = pending_silence;
  for_each_block(in, [&](const unsigned char* block, std::size_t block_size) {
    for (std::size_t from = 0; from < block_size; from += chunk) {
      const unsigned char* bytes = block + from;
      const unsigned char* end = block + (from + chunk < block_size ? from + chunk : block_size);
      char* at = buffer.room(static_cast<std::size_t>(end - bytes) * max_per_byte);
      while (bytes < end) {
        // A run up to and including the next "*" shares one group state.
        const void* mark = std::memchr(bytes, '*', static_cast<std::size_t>(end - bytes));
        const unsigned char* run_end = mark ? static_cast<const unsigned char*>(mark) + 1 : end;
        const unsigned char* tone_of = is_tone[group];
        const std::uint64_t* keep = keep_owed[group];
        const std::int64_t* owes = t.owed[group];
        // First pass: the bytes that key a tone, each with the silence owed
        // before it. No branch on tone or white space, which follow each
        // other too unpredictably: every byte is recorded in the next slot,
        // and the slot is kept only for a tone.
        unsigned char tone_byte[chunk];
        std::int64_t tone_owed[chunk];
        std::size_t tones = 0;
        for (const unsigned char* p = bytes; p < run_end; ++p) {
          unsigned c = *p;
          tone_byte[tones] = static_cast<unsigned char>(c);
          tone_owed[tones] = owed;
          tones += tone_of[c];
          owed = owes[c] + static_cast<std::int64_t>(static_cast<std::uint64_t>(owed) & keep[c]);
        }
        // Second pass: each tone's silence and text.
        const char(*texts)[max_text] = t.text[group];
        const unsigned char* sizes = t.size[group];
        for (std::size_t k = 0; k < tones; ++k) {
          unsigned c = tone_byte[k];
          std::size_t size = sizes[c];
          at = put_owed(at, tone_owed[k], silences);
          std::memcpy(at, texts[c], max_text / 2);
          if (__builtin_expect(size > max_text / 2, 0))
            std::memcpy(at + max_text / 2, texts[c] + max_text / 2, max_text / 2);
          at += size;
        }
        if (mark) group ^= 1;
        bytes = run_end;
      }
      buffer.commit(at);
    }
  });
  pending_silence = owed;
}

}  // namespace morse
