// The shared Morse core: code table and encoder, text reader, the keying
// hooks every program defines, and the speed options with their units.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace morse {

// ---- Code table and encoder -------------------------------------------

/// The 45 characters that have a code, lower case only, NUL-terminated.
extern const char* code_alphabet;
/// One packed byte per alphabet position: length in the top 3 bits, offset
/// into `code_pattern` in the low 5 bits; 0xFF means no code.
extern const unsigned char* code_bytes;
/// The string every code is a substring of ("." dot, "-" dash).
extern const char* code_pattern;

/// Position of the first `c` (0 to 255) in the NUL-terminated `text`, or -1;
/// a NUL `c` is never found.
int find_char(const char* text, int c);
/// The code byte (0 to 255) of `c`, or -1 when `c` has no table entry.
int code_for(int c);
/// Keys one character: a dit or dah hook call per element, or one err call.
void send_char(int c, std::FILE* out);

// ---- Text reader --------------------------------------------------------

/// Reads `in` byte by byte to its end (or a read error) and drives the hooks:
/// characters through send_char, white space as word gaps, "*" groups.
void read_text(std::FILE* in, std::FILE* out);

/// Runs writer(in, out) with `text` (any bytes) as its input and returns
/// what it wrote, both streams held in memory.
std::string run_in_memory(std::string_view text, void (*writer)(std::FILE* in, std::FILE* out));

/// What read_text with this program's hooks writes for `text`. For building
/// tables of exact output once, at start.
inline std::string keyed_text(std::string_view text) { return run_in_memory(text, read_text); }

/// Reads `in` in blocks of up to `block_size` bytes until its end (or a read
/// error), handing each to `consume(bytes, count)`. For loops that need no
/// output before the input ends.
template <class Consume>
void for_each_block(std::FILE* in, Consume&& consume) {
  constexpr std::size_t block_size = 1 << 17;
  unsigned char block[block_size];
  for (std::size_t n; (n = std::fread(block, 1, block_size, in)) > 0;) consume(block, n);
}

// ---- Keying hooks: each program defines these five ----------------------

/// One dot element, with the element silence that follows it.
void dit(std::FILE* out);
/// One dash element, with the element silence that follows it.
void dah(std::FILE* out);
/// The gap after a character (or a closing "*").
void letter_gap(std::FILE* out);
/// The gap for one white-space byte.
void word_gap(std::FILE* out);
/// A character that has no code.
void err(std::FILE* out);

// ---- Speed options and units ---------------------------------------------

/// Sending speeds in words per minute and the units derived from them, in
/// the program's time unit (samples or milliseconds).
struct SpeedSettings {
  int wpm = 0;         ///< overall speed, 0 until an option sets it
  int farnsworth = 0;  ///< character speed, 0 until an option sets it
  int dot_unit = 0;    ///< length of one dot
  int gap_unit = 0;    ///< length of one spacing unit
};

inline constexpr int default_wpm = 18;
inline constexpr int min_wpm = 5;
inline constexpr int max_wpm = 100;

/// Reads at most the first five characters of `text` as atoi does and
/// clamps the number into [min, max].
int read_option_value(const char* text, int min, int max);

/// What an option consumes besides its own text.
enum class OptionTakes { nothing, rest, next };

/// One command-line option: matched when an argument begins with `prefix`.
struct OptionRule {
  const char* prefix;
  OptionTakes takes;
  int id;  ///< handed to the program's handler; the speed options use 1 to 6
};

/// Identifiers of the speed options; a program's own options use other ids.
enum SpeedOptionId { opt_slow = 1, opt_medium, opt_fast, opt_extra, opt_wpm, opt_farnsworth };

/// The four presets, tested first on every argument.
inline constexpr OptionRule speed_preset_rules[] = {
    {"-ss", OptionTakes::nothing, opt_slow},
    {"-sm", OptionTakes::nothing, opt_medium},
    {"-sf", OptionTakes::nothing, opt_fast},
    {"-sx", OptionTakes::nothing, opt_extra},
};
inline constexpr OptionRule wpm_rule = {"-w", OptionTakes::next, opt_wpm};
inline constexpr OptionRule farnsworth_rule = {"-F", OptionTakes::next, opt_farnsworth};

/// The first rule (in table order) that `arg` begins with, or nullptr.
const OptionRule* match_option(const char* arg, const OptionRule* rules, int count);

/// Walks argv[1..argc-1]; for each argument, the first matching rule is
/// handed to `apply(id, value)`. A "next" option skips the argument it takes
/// and does nothing when it is last; unmatched arguments are ignored.
template <class Apply>
void scan_options(int argc, char* const argv[], const OptionRule* rules, int count, Apply&& apply) {
  for (int i = 1; i < argc; ++i) {
    const OptionRule* rule = match_option(argv[i], rules, count);
    if (rule == nullptr) continue;
    switch (rule->takes) {
      case OptionTakes::nothing:
        apply(rule->id, nullptr);
        break;
      case OptionTakes::rest:
        apply(rule->id, argv[i] + std::strlen(rule->prefix));
        break;
      case OptionTakes::next:
        if (i + 1 < argc) apply(rule->id, argv[++i]);
        break;
    }
  }
}

/// Applies a speed option to `speed`; false when `id` is not a speed option.
bool apply_speed_option(SpeedSettings& speed, int id, const char* value);

/// Scans argv for the speed options alone and applies the defaults.
SpeedSettings scan_speed_options(int argc, char* const argv[]);

/// Turns a speed left at 0 by the options into the default, 18 wpm.
void apply_speed_defaults(SpeedSettings& speed);

/// Dot length at `speed` wpm by integer division: `base` is one dot at 1 wpm.
int unit_integer(int base, int speed);
/// Dot length at `speed` wpm in single precision: `base` (one dot at 1 wpm)
/// is rounded to float and divided by the speed, the quotient truncated.
int unit_single(double base, int speed);

/// Sets dot_unit and gap_unit (Farnsworth spacing) with integer arithmetic.
void derive_units_integer(SpeedSettings& speed, int base);
/// Sets dot_unit and gap_unit (Farnsworth spacing) in single precision.
void derive_units_single(SpeedSettings& speed, double base);

// ---- Process boundary ---------------------------------------------------

/// The name the program reports under, set once by its main.
extern const char* program_name;

/// The --help lines of the speed options, shared by the timed programs.
#define MORSE_SPEED_OPTIONS_HELP                                \
  "  -ss        slow: 5 wpm overall, characters at 15 wpm\n"    \
  "  -sm        medium: 12 wpm overall, characters at 18 wpm\n" \
  "  -sf        fast: 18 wpm (the default)\n"                   \
  "  -sx        extra fast: 20 wpm\n"                           \
  "  -w N       overall speed, 5 to 100 wpm\n"                  \
  "  -F N       character speed, 5 to 100 wpm (Farnsworth spacing)\n"

/// When an argument is exactly "--help" or "--version", writes `usage` or
/// the version line on standard output and returns the exit status (0, or
/// 1 on a write error); otherwise returns -1 and the program runs as usual.
int answer_info_request(int argc, char* const argv[], const char* usage);

/// Flushes `out`; on a write error reports it and exits with status 1.
void flush_or_exit(std::FILE* out);
/// Writes `n` bytes to `out`; on a write error reports it and exits with
/// status 1.
void write_or_exit(const void* bytes, std::size_t n, std::FILE* out);
/// The system's error number when `in` hit a read error, else 0. Call it
/// right after the input loop, before anything else can change errno.
int read_error_of(std::FILE* in);
/// Flushes and closes standard output, reports a write error or the given
/// read error (an errno value, 0 for none) in one line each, and returns the
/// exit status: 0 when all went well, 1 otherwise.
int finish_run(int read_errno);

}  // namespace morse
