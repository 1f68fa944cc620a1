// morse-text: reads Morse code (morse-dots' dots, a Ditalogue script, or
// sound) on standard input and writes the text on standard output.
#include <unistd.h>

#include <cstring>
#include <string>

#include "band.h"
#include "boundary.h"
#include "charset.h"
#include "detect.h"
#include "output.h"
#include "reader.h"
#include "readers.h"
#include "sound.h"
#include "speed.h"
#include "text_writer.h"

namespace {

struct TextSettings {
  morse::SpeedSettings speed;
  const char* charset = nullptr;
  const char* from = nullptr;  // "dots", "script" or "sound"; nullptr: found from the input
  int sample_rate = 44100;
  int bits = 0;  // raw sound: 8 or 16; 0: found from the samples
  bool rate_given = false;
  bool debug = false;
  double word_space = -1;  // dot units of extra word space; negative: found from the input
  int pitch = 0;           // Hz of the signal to copy; 0: the strongest
  int low_hz = 100, high_hz = 3200;  // the band searched for signals
  bool all = false;                  // every signal in the band
};

// "--pitch-range LO:HI": the band searched, each end from 100 to 3200 Hz;
// anything else leaves it as it was, with a hint.
void read_pitch_range(TextSettings& t, const char* v) {
  const char* colon = v == nullptr ? nullptr : std::strchr(v, ':');
  if (colon == nullptr) {
    morse::hint_bad_value("--pitch-range", v == nullptr ? "" : v, "two pitches in Hz, LO:HI");
    return;
  }
  std::string low(v, colon);
  int lo = morse::read_long_whole("--pitch-range", low.c_str(), 100, 3200, -1);
  int hi = morse::read_long_whole("--pitch-range", colon + 1, 100, 3200, -1);
  if (lo < 0 || hi < 0 || lo >= hi) {
    if (lo >= 0 && hi >= 0) morse::hint_bad_value("--pitch-range", v, "LO below HI");
    return;
  }
  t.low_hz = lo;
  t.high_hz = hi;
}

constexpr morse::OptionRule<TextSettings> own_rules[] = {
    {"-d", morse::OptionTakes::nothing, [](TextSettings& t, const char*) { t.debug = true; },
     "what was found", "-debug"},
    {"-lowrez", morse::OptionTakes::nothing,
     [](TextSettings& t, const char*) { t.sample_rate = 8000; }, "8000 samples per second"},
    {"--rate", morse::OptionTakes::long_value,
     [](TextSettings& t, const char* v) {
       t.sample_rate = morse::read_long_whole("--rate", v, 4000, 192000, t.sample_rate);
       t.rate_given = true;
     },
     "the sample rate of raw sound"},
    {"--from", morse::OptionTakes::long_value, [](TextSettings& t, const char* v) { t.from = v; },
     "the kind of input"},
    {"--word-space", morse::OptionTakes::long_value,
     [](TextSettings& t, const char* v) {
       t.word_space = morse::read_long_value("--word-space", v, 0, 1000, t.word_space < 0 ? 0 : t.word_space);
     },
     "extra word space"},
    {"--pitch", morse::OptionTakes::long_value,
     [](TextSettings& t, const char* v) {
       t.pitch = morse::read_long_whole("--pitch", v, 100, 3200, t.pitch);
     },
     "the pitch of the signal to copy"},
    {"--all", morse::OptionTakes::long_flag, [](TextSettings& t, const char*) { t.all = true; },
     "every signal in the band"},
    {"--pitch-range", morse::OptionTakes::long_value, read_pitch_range, "the band searched"},
    {"--bits", morse::OptionTakes::long_value,
     [](TextSettings& t, const char* v) { t.bits = morse::read_sample_bits(v, t.bits); },
     "the sample width of raw sound"},
};

constexpr auto speed_and_own = morse::join_rules(morse::speed_rules<TextSettings>, own_rules);
constexpr auto all_rules =
    morse::join_rules(speed_and_own, std::to_array(morse::charset_rules<TextSettings>));

constexpr const char* usage =
    "Usage: morse-text [options] < morse > text\n"
    "Reads Morse code and writes the text: the dots of morse-dots, a Ditalogue\n"
    "script of morse-script, or sound (a WAV file, or raw unsigned 8-bit mono\n"
    "samples as morse-tone writes them), found from the first bytes.\n" MORSE_SPEED_OPTIONS_HELP
    "  -lowrez    raw sound at 8000 samples per second\n"
    "  --rate N        raw sound at N samples per second (default 44100)\n"
    "  --bits 8|16     raw sound as unsigned 8-bit or signed 16-bit samples\n"
    "                  (found from the samples when not given)\n"
    "  --word-space N  the sender adds N dot units of silence per run of word gaps\n"
    "                  (found from a script or clean sound when not given)\n"
    "  --from KIND     the input is dots, script or sound, whatever it looks like\n"
    "  --pitch HZ      in sound, copy the signal nearest HZ (within 50 Hz), not the\n"
    "                  strongest\n"
    "  --all           in sound, copy every signal: a line \"SECONDS HZ WORD\" for each\n"
    "                  word (its first mark's time and its signal's pitch)\n"
    "  --pitch-range LO:HI  in sound, look for signals from LO to HI Hz only\n"
    "                  (default 100:3200)\n"
    "  -d         show what was found (pitch, speeds) on standard error\n" MORSE_CHARSET_HELP
        MORSE_INFO_HELP "Example: printf 'cq de me\\n' | morse-tone | morse-text\n";

using Kind = morse::InputKind;

int fail_input(const morse::BadInput& bad, Kind kind) {
  std::string where = kind == Kind::script ? "line " + std::to_string(bad.line) + ": " : "";
  morse::flush_output(stdout);
  std::fprintf(stderr, "%s: %s%s\n", morse::program_name, where.c_str(), bad.what.c_str());
  morse::finish_run(0);
  return 1;
}

// Feeds the input, from the bytes already read (`start`, all of it when
// `at_end`), to `reader`; then
// `done()` and the end of the run. Bad input ends it with one line.
template <class Reader, class Done>
int read_all(Reader& reader, const std::string& start, bool at_end, int read_errno, Kind kind,
             Done done) {
  morse::BadInput bad;
  const auto* block = reinterpret_cast<const unsigned char*>(start.data());
  if (!reader.take(block, start.size(), bad)) return fail_input(bad, kind);
  ssize_t n = 0;
  while (!at_end && (n = morse::read_block(stdin, stdout, &block)) > 0)
    if (!reader.take(block, static_cast<std::size_t>(n), bad)) return fail_input(bad, kind);
  if (n < 0) read_errno = static_cast<int>(-n);
  if (!reader.finish(bad)) return fail_input(bad, kind);
  done();
  return morse::finish_run(read_errno);
}

}  // namespace

int main(int argc, char* argv[]) {
  morse::program_name = "morse-text";
  if (int status = morse::answer_info_request(argc, argv, all_rules, usage); status >= 0)
    return status;
  TextSettings settings;
  morse::scan_options(argc, argv, all_rules, settings);
  if (!morse::choose_charset(settings.charset)) return 1;
  bool speed_given = settings.speed.wpm != 0 || settings.speed.farnsworth != 0;
  morse::apply_speed_defaults(settings.speed);
  Kind forced = Kind::dots;
  bool is_forced = settings.from != nullptr;
  if (is_forced) {
    std::string from = settings.from;
    if (from == "dots") {
      forced = Kind::dots;
    } else if (from == "script") {
      forced = Kind::script;
    } else if (from == "sound") {
      forced = Kind::sound;
    } else {
      std::fprintf(stderr, "morse-text: --from takes dots, script or sound, not %s\n",
                   morse::shell_quoted(settings.from).c_str());
      return 1;
    }
  }
  if (morse::refuse_own_output()) return 1;
  morse::hint_terminal_input();

  const morse::CharacterTable table(morse::current_charset());
  morse::StdoutSink out;
  morse::TextWriter writer(table, out);
  // The first bytes, enough to tell what the input is, waited for on a pipe.
  std::string start;
  bool at_end = false;
  bool sound_hinted = settings.bits != 0 || settings.rate_given;
  Kind kind = is_forced ? forced : Kind::undecided;
  int read_error = 0;
  do {
    const unsigned char* block = nullptr;
    ssize_t n = morse::read_block(stdin, stdout, &block);
    if (n < 0) {
      if (start.empty()) return morse::finish_run(static_cast<int>(-n));
      // A read error ends the input as its end does; it is reported last.
      at_end = true;
      read_error = static_cast<int>(-n);
    } else if (n == 0) {
      at_end = true;
    } else {
      start.append(reinterpret_cast<const char*>(block), static_cast<std::size_t>(n));
    }
    if (start.empty() && at_end) return morse::finish_run(0);
    if (!is_forced)
      kind = morse::detect_input(reinterpret_cast<const unsigned char*>(start.data()), start.size(),
                                 at_end, sound_hinted);
  } while (kind == Kind::undecided || (start.empty() && !at_end));

  if (kind == Kind::sound) {
    morse::SoundOptions sound;
    sound.raw_rate = settings.sample_rate;
    sound.raw_bits = settings.bits;
    sound.debug = settings.debug;
    sound.speed_given = speed_given;
    sound.speed = settings.speed;
    sound.word_space = settings.word_space;
    sound.pitch_hz = settings.pitch;
    sound.low_hz = settings.low_hz;
    sound.high_hz = settings.high_hz;
    if (settings.all) {
      morse::BandDecoder band(table, out, sound, settings.low_hz, settings.high_hz);
      return read_all(band, start, at_end, read_error, kind, [] {});
    }
    morse::SoundDecoder decoder(writer, sound);
    return read_all(decoder, start, at_end, read_error, kind, [] {});
  }
  if (kind == Kind::dots) {
    morse::DotsReader dots(writer);
    return read_all(dots, start, at_end, read_error, kind, [] {});
  }
  morse::SpeedSettings units;
  if (speed_given) {
    units = settings.speed;
    morse::derive_units_integer(units, morse::script_base_ms);
  }
  morse::ScriptReader script(writer, units, settings.word_space);
  return read_all(script, start, at_end, read_error, kind, [&] {
    if (settings.debug)
      std::fprintf(stderr, "Dot: %d ms Spacing: %d ms\n", script.units().dot_unit,
                   script.units().gap_unit);
  });
}
