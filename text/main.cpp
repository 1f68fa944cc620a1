// morse-text: reads Morse code (morse-dots' dots, a Ditalogue script, or
// sound) from the files named or standard input and writes the text on
// standard output.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "band.h"
#include "boundary.h"
#include "charset.h"
#include "detect.h"
#include "output.h"
#include "reader.h"
#include "readers.h"
#include "sound.h"
#include "sound_file.h"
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
    "Usage: morse-text [options] [FILE]... > text\n"
    "Reads Morse code from each FILE in turn (- or none: standard input) and writes\n"
    "the text: the dots of morse-dots, a Ditalogue script of morse-script, or sound\n"
    "(WAV, FLAC, Ogg, MP3 and the other files libsndfile reads, or raw unsigned\n"
    "8-bit mono samples as morse-tone writes them), found from the first "
    "bytes.\n" MORSE_SPEED_OPTIONS_HELP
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
        MORSE_INFO_HELP
    "Example: printf 'cq de me\\n' | morse-tone | morse-text\n"
    "         morse-text recording.mp3\n";

using Kind = morse::InputKind;

// What every input is read with: the settings, and the table and sink
// of the text.
struct Reading {
  const TextSettings& settings;
  bool speed_given;
  bool is_forced;
  Kind forced;
  const morse::CharacterTable& table;
  morse::StdoutSink& out;
};

// One input: its stream, and its name in error lines ("" for standard
// input read alone, as without file operands). `lines`: the sink whose
// text ends its line at the end of this input (one of several files).
struct Input {
  std::FILE* stream;
  std::string label;
  morse::StdoutSink* lines = nullptr;
};

// Ends the text of one of several files with a line end, where it does not
// end with one already (a text whose last word no gap followed).
void end_text(const Input& input) {
  if (input.lines != nullptr && input.lines->line_open()) input.lines->put("\n");
}

// One line on standard error for bad input, after the text so far.
int fail_input(const Input& input, const morse::BadInput& bad, Kind kind) {
  end_text(input);
  std::string where = input.label.empty() ? "" : input.label + ": ";
  if (kind == Kind::script) where += "line " + std::to_string(bad.line) + ": ";
  morse::flush_output(stdout);
  std::fprintf(stderr, "%s: %s%s\n", morse::program_name, where.c_str(), bad.what.c_str());
  return 1;
}

int fail_read(const Input& input, int read_errno) {
  end_text(input);
  morse::flush_output(stdout);
  std::string what = input.label.empty() ? "read error" : input.label + ": read error";
  morse::report_error(what.c_str(), read_errno);
  return 1;
}

// Feeds the input, from the bytes already read (`start`, all of it when
// `at_end`), to `reader`; then `done()`. Returns the status: bad input and
// a read error end it with one line (a read error inside a sound file's
// header is told as that, not as the header cut short).
template <class Reader, class Done>
int read_all(const Input& input, Reader& reader, const std::string& start, bool at_end,
             int read_errno, Kind kind, Done done) {
  morse::BadInput bad;
  const auto* block = reinterpret_cast<const unsigned char*>(start.data());
  if (!reader.take(block, start.size(), bad)) return fail_input(input, bad, kind);
  ssize_t n = 0;
  while (!at_end && (n = morse::read_block(input.stream, stdout, &block)) > 0)
    if (!reader.take(block, static_cast<std::size_t>(n), bad)) return fail_input(input, bad, kind);
  if (n < 0) read_errno = static_cast<int>(-n);
  bool whole = reader.finish(bad);
  if (read_errno != 0) return fail_read(input, read_errno);
  if (!whole) return fail_input(input, bad, kind);
  done();
  return 0;
}

// Sound that the sound-file library reads, into `decoder` (a SoundDecoder
// or a BandDecoder).
template <class Decoder>
int read_library(const Input& input, Decoder& decoder, const std::string& start, bool at_end,
                 const std::string& format_name) {
  morse::LibrarySound sound;
  morse::BadInput bad;
  if (!sound.open(fileno(input.stream), start, at_end, format_name, bad))
    return fail_input(input, bad, Kind::sound);
  decoder.start_samples(sound.format());
  std::vector<double> samples(4096);
  long n;
  while ((n = sound.read(samples.data(), samples.size(), bad)) > 0) {
    decoder.take_samples(samples.data(), static_cast<std::size_t>(n));
    // Live from a pipe: what is decoded goes out as it comes.
    morse::flush_output(stdout);
  }
  morse::BadInput end;
  decoder.finish(end);
  if (n < 0) return fail_input(input, bad, Kind::sound);
  int read_errno = 0;
  if (!sound.finish(bad, read_errno))
    return read_errno != 0 ? fail_read(input, read_errno) : fail_input(input, bad, Kind::sound);
  return 0;
}

// Reads one input to its end and returns its status.
int read_input(const Reading& r, const Input& input) {
  const TextSettings& settings = r.settings;
  morse::TextWriter writer(r.table, r.out);
  // The first bytes, enough to tell what the input is, waited for on a pipe.
  std::string start;
  bool at_end = false;
  bool sound_hinted = settings.bits != 0 || settings.rate_given;
  Kind kind = r.is_forced ? r.forced : Kind::undecided;
  int read_error = 0;
  morse::SoundRoute route = morse::SoundRoute::undecided;
  std::string format_name;
  bool compressed = false;
  auto read_more = [&] {
    const unsigned char* block = nullptr;
    ssize_t n = morse::read_block(input.stream, stdout, &block);
    if (n < 0) {
      // A read error ends the input as its end does; it is reported last.
      at_end = true;
      read_error = static_cast<int>(-n);
    } else if (n == 0) {
      at_end = true;
    } else {
      start.append(reinterpret_cast<const char*>(block), static_cast<std::size_t>(n));
    }
  };
  do {
    read_more();
    if (start.empty() && at_end) return read_error != 0 ? fail_read(input, read_error) : 0;
    if (!r.is_forced)
      kind = morse::detect_input(reinterpret_cast<const unsigned char*>(start.data()), start.size(),
                                 at_end, sound_hinted);
  } while (kind == Kind::undecided || (start.empty() && !at_end));
  if (kind == Kind::sound) {
    for (;;) {
      route = morse::route_sound(reinterpret_cast<const unsigned char*>(start.data()), start.size(),
                                 at_end, format_name, compressed);
      if (route != morse::SoundRoute::undecided) break;
      read_more();
    }
  }

  if (kind == Kind::sound) {
    morse::SoundOptions sound;
    sound.raw_rate = settings.sample_rate;
    sound.raw_bits = settings.bits;
    sound.debug = settings.debug;
    sound.speed_given = r.speed_given;
    sound.speed = settings.speed;
    sound.word_space = settings.word_space;
    sound.pitch_hz = settings.pitch;
    sound.low_hz = settings.low_hz;
    sound.high_hz = settings.high_hz;
    bool library = route == morse::SoundRoute::library;
    if (library && read_error != 0) return fail_read(input, read_error);
    if (settings.all) {
      morse::BandDecoder band(r.table, r.out, sound, settings.low_hz, settings.high_hz);
      if (library) return read_library(input, band, start, at_end, format_name);
      return read_all(input, band, start, at_end, read_error, kind, [] {});
    }
    morse::SoundDecoder decoder(writer, sound);
    if (library) return read_library(input, decoder, start, at_end, format_name);
    return read_all(input, decoder, start, at_end, read_error, kind, [] {});
  }
  if (kind == Kind::dots) {
    morse::DotsReader dots(writer);
    return read_all(input, dots, start, at_end, read_error, kind, [] {});
  }
  morse::SpeedSettings units;
  if (r.speed_given) {
    units = settings.speed;
    morse::derive_units_integer(units, morse::script_base_ms);
  }
  morse::ScriptReader script(writer, units, settings.word_space);
  return read_all(input, script, start, at_end, read_error, kind, [&] {
    if (settings.debug)
      std::fprintf(stderr, "Dot: %d ms Spacing: %d ms\n", script.units().dot_unit,
                   script.units().gap_unit);
  });
}

}  // namespace

int main(int argc, char* argv[]) {
  morse::program_name = "morse-text";
  if (int status = morse::answer_info_request(argc, argv, all_rules, usage); status >= 0)
    return status;
  TextSettings settings;
  std::vector<const char*> files = morse::scan_options_and_files(argc, argv, all_rules, settings);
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

  const morse::CharacterTable table(morse::current_charset());
  morse::StdoutSink out;
  const Reading reading{settings, speed_given, is_forced, forced, table, out};
  if (files.empty()) {
    if (morse::refuse_own_output(STDIN_FILENO, nullptr)) return 1;
    morse::hint_terminal_input();
    int status = read_input(reading, Input{stdin, ""});
    return std::max(status, morse::finish_run(0));
  }
  // Each file in turn, as cat reads them; "-" is standard input.
  int status = 0;
  for (const char* file : files) {
    bool is_stdin = std::strcmp(file, "-") == 0;
    std::FILE* stream = is_stdin ? stdin : std::fopen(file, "rb");
    if (stream == nullptr) {
      morse::flush_output(stdout);
      morse::report_error(file, errno);
      status = 1;
      continue;
    }
    if (morse::refuse_own_output(fileno(stream), file)) {
      status = 1;
    } else {
      if (is_stdin) morse::hint_terminal_input();
      Input input{stream, file, &out};
      status = std::max(status, read_input(reading, input));
      end_text(input);
    }
    if (!is_stdin) std::fclose(stream);
  }
  return std::max(status, morse::finish_run(0));
}
