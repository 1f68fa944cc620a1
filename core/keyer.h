// The keyer: the timing of a hand on the key between the hooks and a
// program's sound or script. It shapes the weighting, adds extra word
// space and jitters every key-down and key-up interval; at its defaults it
// passes each tone and silence through exactly as the hooks ask.
#pragma once

#include <cstdint>

#include "random.h"
#include "speed.h"

namespace morse {

/// The practice options that change timing, shared by the timed programs.
struct KeyerSettings {
  double weight = 0.5;             ///< tone share of a dot element: 0.2 to 0.8
  double word_space_units = 0.0;   ///< dot units added per run of white space
  double jitter = 0.0;             ///< deviation of an interval, as a fraction
  std::uint64_t seed = default_seed;

  /// True when every setting is at its default: the timing is today's.
  bool plain() const { return weight == 0.5 && word_space_units == 0.0 && jitter == 0.0; }
};

/// Where the keyer's tones and silences go, in the program's time unit.
struct KeyerOutput {
  void (*tone)(int count);     ///< key down for `count` (a tone of that length)
  void (*silence)(int count);  ///< key up for `count` more
};

/// Starts keying with `speed`'s units (already derived) and `settings`,
/// into `output`. Jitter draws from the jitter stream of settings.seed.
void keyer_start(const SpeedSettings& speed, const KeyerSettings& settings, KeyerOutput output);

/// The hook events, in the program's time unit.
void keyer_dit();
void keyer_dah();
void keyer_letter_gap();
void keyer_word_gap();

/// The truncation of the jitter's Gaussian: z is drawn within +-2.
inline constexpr double jitter_limit = 2.0;

}  // namespace morse

#include "options.h"

namespace morse {

/// The keyer settings inside a program's settings.
template <class Settings>
KeyerSettings& keyer_of(Settings& settings) {
  return settings.keyer;
}

/// "--seed": a whole decimal number from 0 to 2^64 - 1; other text leaves
/// the seed as it is, with a hint.
void set_seed(KeyerSettings& keyer, const char* value);

/// The timing options of the practice keyer, for a program whose settings
/// hold a KeyerSettings.
template <class Settings>
inline constexpr OptionRule<Settings> keyer_rules[] = {
    {"--word-space", OptionTakes::long_value,
     [](Settings& s, const char* v) {
       auto& k = keyer_of(s);
       k.word_space_units = read_long_value("--word-space", v, 0, 1000, k.word_space_units);
     },
     "extra word space"},
    {"--weight", OptionTakes::long_value,
     [](Settings& s, const char* v) {
       auto& k = keyer_of(s);
       k.weight = read_long_value("--weight", v, 20, 80, k.weight * 100) / 100;
     },
     "the weighting"},
    {"--jitter", OptionTakes::long_value,
     [](Settings& s, const char* v) {
       auto& k = keyer_of(s);
       k.jitter = read_long_value("--jitter", v, 0, 50, k.jitter * 100) / 100;
     },
     "the timing jitter"},
    {"--seed", OptionTakes::long_value,
     [](Settings& s, const char* v) { set_seed(keyer_of(s), v); }, "the seed"},
};

/// The --help lines of the keyer options.
#define MORSE_KEYER_OPTIONS_HELP                                                  \
  "  --word-space N  N dot units of extra silence per run of white space\n"      \
  "  --weight P      weighting, 20 to 80 percent (default 50): a dot's tone is\n" \
  "                  2P/100 dot units, its element as long as ever\n"            \
  "  --jitter P      each key-down and key-up interval varies by P percent\n"    \
  "                  (0 to 50), as a hand sends\n"                                \
  "  --seed N        seed of the jitter (and noise and fading), default 1\n"

}  // namespace morse
