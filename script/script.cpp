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

// For each entry, the silence it leaves owed as packed text (below).
struct OwedTexts {
  std::uint64_t packed[2][256];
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

// Recently written silences as text, so that the few lengths that recur
// (the gap after a character, after a word) are formatted once. A silence
// below a million milliseconds is packed in one word like a short string:
// its text from the lowest address up and the length in the highest byte.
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

class SilenceCache {
 public:
  /// The text of -ms packed, or 0 when it does not fit in a word.
  std::uint64_t get(std::int64_t ms) {
    Slot& slot = slots_[static_cast<std::uint64_t>(ms) % slot_count];
    if (slot.ms != ms) {
      slot.ms = ms;
      slot.packed = pack_silence(ms);
    }
    return slot.packed;
  }

 private:
  struct Slot {
    std::int64_t ms = -1;
    std::uint64_t packed = 0;
  };
  static constexpr std::size_t slot_count = 256;
  Slot slots_[slot_count];
};

// The most any one byte can add: a silence and a padded code.
constexpr std::size_t max_per_byte = 24 + max_text;
// Input taken per check for room: small enough that the buffer is drained
// only when nearly full.
constexpr std::size_t chunk = OutBuffer::capacity / max_per_byte / 8;

}  // namespace

void write_body(std::FILE* in, std::FILE* out) {
  const Table& t = table();
  static OwedTexts owed_texts;
  for (int joined = 0; joined < 2; ++joined)
    for (int c = 0; c < 256; ++c) owed_texts.packed[joined][c] = pack_silence(t.owed[joined][c]);
  static SilenceCache silences;
  OutBuffer buffer(out);
  int joined = 0;
  std::int64_t owed = pending_silence;
  // The text of the silence owed, or 0 while it has to be looked up.
  std::uint64_t owed_text = 0;
  for_each_block(in, [&](const unsigned char* bytes, std::size_t n) {
    const char(*texts)[max_text] = t.text[joined];
    const unsigned char* sizes = t.size[joined];
    const std::int64_t* owes = t.owed[joined];
    const std::uint64_t* owed_packed = owed_texts.packed[joined];
    for (std::size_t from = 0; from < n; from += chunk) {
      std::size_t to = from + chunk < n ? from + chunk : n;
      char* at = buffer.room((to - from) * max_per_byte);
      for (std::size_t i = from; i < to; ++i) {
        unsigned c = bytes[i];
        std::size_t size = sizes[c];
        if (size != 0) {
          if (owed_text == 0) owed_text = silences.get(owed);
          if (__builtin_expect(owed_text != 0, 1)) {
            std::memcpy(at, &owed_text, sizeof owed_text);
            at += owed_text >> 56;
          } else if (owed > 0) {
            at = put_silence(at, owed);  // too long for a word
          }
          std::memcpy(at, texts[c], max_text / 2);
          if (__builtin_expect(size > max_text / 2, 0))
            std::memcpy(at + max_text / 2, texts[c] + max_text / 2, max_text / 2);
          at += size;
          owed = owes[c];
          owed_text = owed_packed[c];
        } else {
          owed += owes[c];
          owed_text = 0;
        }
        // A branch rather than arithmetic on the group state, so the next
        // byte's lookup does not wait for this one.
        if (__builtin_expect(c == '*', 0)) {
          joined ^= 1;
          texts = t.text[joined];
          sizes = t.size[joined];
          owes = t.owed[joined];
          owed_packed = owed_texts.packed[joined];
        }
      }
      buffer.commit(at);
    }
  });
  pending_silence = owed;
}

}  // namespace morse
