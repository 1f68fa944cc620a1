// The hooks of morse-script and the table-driven writer that replays them.
#include "script.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "hooks.h"
#include "output.h"
#include "charset.h"
#include "reader.h"

namespace morse {
namespace {

SpeedSettings units;

// Silence owed but not yet written, in milliseconds. 64 bits, so that any
// run of white space merges into one exact number.
std::int64_t pending_silence = 0;

// The longest number written: a sign and 19 digits.
constexpr std::size_t max_number = 20;

// Formats -ms ("%+d" of a negative number) at `at`; returns the end.
char* put_silence(char* at, std::int64_t ms) {
  *at++ = '-';
  return std::to_chars(at, at + max_number, ms).ptr;
}

void emit_tone(std::FILE* out, int ms) {
  char text[2 * max_number];
  char* at = text;
  if (pending_silence > 0) at = put_silence(at, pending_silence);
  pending_silence = 0;
  *at++ = '+';
  at = std::to_chars(at, text + sizeof text, ms).ptr;
  put_bytes(out, text, static_cast<std::size_t>(at - text));
}

}  // namespace

// The hooks key through the keyer, which at its defaults asks for exactly
// one dot unit of tone and one of silence for a dit, three and one for a
// dah, and two and four spacing units of silence for the gaps.
void dit(std::FILE*) { keyer_dit(); }
void dah(std::FILE*) { keyer_dah(); }
void letter_gap(std::FILE*) { keyer_letter_gap(); }
void word_gap(std::FILE*) { keyer_word_gap(); }
void err(std::FILE*) {}

void start_body(const SpeedSettings& speed, const KeyerSettings& keyer) {
  units = speed;
  pending_silence = 0;
  keyer_start(speed, keyer,
              {[](int ms) { emit_tone(stdout, ms); }, [](int ms) { pending_silence += ms; }});
}

namespace {
constexpr auto timed_rules = join_rules(std::to_array(speed_rules<ScriptSettings>),
                                        std::to_array(keyer_rules<ScriptSettings>));
constexpr auto all_rules = join_rules(timed_rules, std::to_array(charset_rules<ScriptSettings>));
}  // namespace

std::span<const OptionRule<ScriptSettings>> script_rules() { return all_rules; }

void finish_body(std::FILE* out) {
  char text[max_number + 1];
  char* at = pending_silence > 0 ? put_silence(text, pending_silence) : text;
  *at++ = '\n';
  put_bytes(out, text, static_cast<std::size_t>(at - text));
  flush_output(out);
}

namespace {

// The most the hooks write for one byte with no silence owed before it:
// the longest code (six elements) at 5 wpm writes 44 characters.
constexpr std::size_t max_text = 64;

// What the hooks do for one byte when no silence is owed: the text they
// write (which, when there is any, begins with a tone, so the silence owed
// before it comes first) and the silence they leave owed.
struct Table {
  char text[2][256][max_text];  // outside, inside a "*" group
  unsigned char size[2][256];
  std::int64_t owed[2][256];
};

// Captured from the hooks themselves, for the units they key with now (made
// again only when those change). The writer keeps its own count of the
// silence owed, so the hooks' count is free to use while the table is made.
const Table& table() {
  static Table t;
  static SpeedSettings made_for{.dot_unit = -1};
  static const Charset* charset_made_for = nullptr;
  if (made_for.dot_unit == units.dot_unit && made_for.gap_unit == units.gap_unit &&
      charset_made_for == current_charset())
    return t;
  // With a UTF-8 table, bytes from 0x80 up are keyed through the hooks.
  int keyed = current_charset() == nullptr ? 256 : 128;
  for (int joined = 0; joined < 2; ++joined) {
    for (int c = 0; c < keyed; ++c) {
      pending_silence = 0;
      std::string_view written = keyed_byte(c, joined, max_text);
      std::memcpy(t.text[joined][c], written.data(), written.size());
      t.size[joined][c] = static_cast<unsigned char>(written.size());
      t.owed[joined][c] = pending_silence;
    }
  }
  made_for = units;
  charset_made_for = current_charset();
  return t;
}

// Input taken per pass, and the most output one byte can make: the silence
// owed before it (a sign and up to 19 digits) and its text, copied as its
// whole padded entry of max_text bytes.
constexpr std::size_t chunk = 512;
constexpr std::size_t max_per_byte = max_number + max_text;

// First pass over a run of bytes in one group state: the bytes that key a
// tone, each with the silence owed before it; returns how many. No branch
// on tone or white space, which follow each other too unpredictably: every
// byte is recorded in the next slot, and the slot is kept only for a tone.
// `keep` holds per byte the mask that keeps the silence owed: all ones (-1)
// for white space and the like, which add to it; none (0) for a tone, which
// writes it. So 1 + mask counts the tones.
std::size_t find_tones(const unsigned char* bytes, const unsigned char* end,
                       const std::int64_t* keep, const std::int64_t* owes, std::int64_t& owed,
                       unsigned char* tone_byte, std::int64_t* tone_owed) {
  std::size_t tones = 0;
  for (const unsigned char* p = bytes; p < end; ++p) {
    unsigned c = *p;
    tone_byte[tones] = static_cast<unsigned char>(c);
    tone_owed[tones] = owed;
    std::int64_t mask = keep[c];
    tones += static_cast<std::size_t>(1 + mask);
    owed = owes[c] + (owed & mask);
  }
  return tones;
}

// Second pass: each tone's silence and text. Texts are copied in halves of
// their padded entries, the second half only for the rare long ones.
char* put_tones(char* at, std::size_t tones, const unsigned char* tone_byte,
                const std::int64_t* tone_owed, const char (*texts)[max_text],
                const unsigned char* sizes) {
  for (std::size_t k = 0; k < tones; ++k) {
    unsigned c = tone_byte[k];
    std::size_t size = sizes[c];
    if (tone_owed[k] > 0) at = put_silence(at, tone_owed[k]);
    std::memcpy(at, texts[c], max_text / 2);
    if (__builtin_expect(size > max_text / 2, 0))
      std::memcpy(at + max_text / 2, texts[c] + max_text / 2, max_text / 2);
    at += size;
  }
  return at;
}

}  // namespace

// Why two passes: the whole program into a pipe took 256 ms on 20 MB of
// text this way against 375 ms with the same table replayed one byte at a
// time with a branch per byte on tone or silence (1.46 times; medians of 11
// runs in one session, bench/run.sh input), as tones and white space follow
// each other too unpredictably for the branch; calling the hooks per byte
// took 1184 ms. The replay test and fuzz_script compare this writer with
// the hooks on random text.
int write_body(std::FILE* in, std::FILE* out) {
  std::int64_t owed = pending_silence;
  const Table& t = table();
  static std::int64_t keep_owed[2][256];  // see find_tones
  for (int g = 0; g < 2; ++g)
    for (int c = 0; c < 256; ++c) keep_owed[g][c] = t.size[g][c] != 0 ? 0 : -1;
  int group = 0;  // 1 inside a "*" group
  Utf8Decoder decoder;
  // UTF-8 beyond ASCII goes through the hooks, which keep the silence owed
  // in pending_silence.
  auto through_hooks = [&](auto key) {
    pending_silence = owed;
    bool inside = group != 0;
    key(inside);
    group = inside;
    owed = pending_silence;
  };
  const unsigned char* block = nullptr;
  ssize_t read;
  while ((read = read_block(in, out, &block)) > 0) {
    auto block_size = static_cast<std::size_t>(read);
    for (std::size_t from = 0; from < block_size; from += chunk) {
      const unsigned char* bytes = block + from;
      const unsigned char* end = block + (from + chunk < block_size ? from + chunk : block_size);
      char* at = output_room(out, static_cast<std::size_t>(end - bytes) * max_per_byte);
      while (bytes < end) {
        const unsigned char* table_end = table_run_end(bytes, end, decoder);
        if (table_end == bytes) {
          output_commit(out, at);
          through_hooks([&](bool& inside) {
            bytes = key_through_decoder(bytes, end, decoder, inside, out);
          });
          at = output_room(out, static_cast<std::size_t>(end - bytes) * max_per_byte);
          continue;
        }
        decoder.started();
        // A run up to and including the next "*" shares one group state.
        const void* mark = std::memchr(bytes, '*', static_cast<std::size_t>(table_end - bytes));
        const unsigned char* run_end =
            mark ? static_cast<const unsigned char*>(mark) + 1 : table_end;
        unsigned char tone_byte[chunk];
        std::int64_t tone_owed[chunk];
        std::size_t tones =
            find_tones(bytes, run_end, keep_owed[group], t.owed[group], owed, tone_byte, tone_owed);
        at = put_tones(at, tones, tone_byte, tone_owed, t.text[group], t.size[group]);
        if (mark) group ^= 1;
        bytes = run_end;
      }
      output_commit(out, at);
    }
  }
  through_hooks([&](bool& inside) { finish_decoder(decoder, inside, out); });
  pending_silence = owed;
  return read < 0 ? static_cast<int>(-read) : 0;
}

}  // namespace morse
