// The speed options shared by the timed programs, and the dot and spacing
// units derived from them (Farnsworth timing).
#pragma once

#include <type_traits>

#include "options.h"

namespace morse {

/// Sending speeds in words per minute and the units derived from them, in
/// the program's time unit (samples or milliseconds).
struct SpeedSettings {
  int wpm = 0;         ///< overall speed, 0 until an option sets it
  int farnsworth = 0;  ///< character speed, 0 until an option sets it
  int dot_unit = 0;    ///< length of one dot
  int gap_unit = 0;    ///< length of one spacing unit
};

/// One dot at 1 wpm in a timing script, in milliseconds: 1188, about 1 %
/// shorter than the 1200 of the PARIS standard, kept deliberately so that
/// scripts stay comparable.
inline constexpr int script_base_ms = 1188;
/// One dot at 1 wpm in sound at `rate` samples per second, in samples, as
/// the units in single precision take it.
constexpr double tone_base(int rate) { return rate / 1000.0 * 1200.0; }

inline constexpr int default_wpm = 18;
inline constexpr int min_wpm = 5;
inline constexpr int max_wpm = 100;

/// A preset: both speeds at once, in words per minute.
inline void set_speeds(SpeedSettings& speed, int wpm, int farnsworth) {
  speed.wpm = wpm;
  speed.farnsworth = farnsworth;
}
/// "-w": the overall speed from `value`, 5 to 100 wpm; also the character
/// speed while none is set.
void set_wpm(SpeedSettings& speed, const char* value);
/// "-F": the character speed from `value`, 5 to 100 wpm.
void set_farnsworth(SpeedSettings& speed, const char* value);

/// The speed settings inside a program's settings (or the settings
/// themselves).
template <class Settings>
SpeedSettings& speed_of(Settings& settings) {
  if constexpr (std::is_same_v<Settings, SpeedSettings>)
    return settings;
  else
    return settings.speed;
}

/// The four presets and "-w" and "-F", for a program whose settings hold a
/// SpeedSettings.
template <class Settings>
inline constexpr OptionRule<Settings> speed_rules[] = {
    {"-ss", OptionTakes::nothing, [](Settings& s, const char*) { set_speeds(speed_of(s), 5, 15); },
     "the slow speeds"},
    {"-sm", OptionTakes::nothing, [](Settings& s, const char*) { set_speeds(speed_of(s), 12, 18); },
     "the medium speeds"},
    {"-sf", OptionTakes::nothing, [](Settings& s, const char*) { set_speeds(speed_of(s), 18, 18); },
     "the fast speeds"},
    {"-sx", OptionTakes::nothing, [](Settings& s, const char*) { set_speeds(speed_of(s), 20, 20); },
     "the extra fast speeds"},
    {"-w", OptionTakes::next, [](Settings& s, const char* value) { set_wpm(speed_of(s), value); },
     "the overall speed", "-wpm"},
    {"-F", OptionTakes::next,
     [](Settings& s, const char* value) { set_farnsworth(speed_of(s), value); },
     "the character speed"},
};

/// The --help lines of the speed options, shared by the timed programs.
#define MORSE_SPEED_OPTIONS_HELP                                \
  "  -ss        slow: 5 wpm overall, characters at 15 wpm\n"    \
  "  -sm        medium: 12 wpm overall, characters at 18 wpm\n" \
  "  -sf        fast: 18 wpm (the default)\n"                   \
  "  -sx        extra fast: 20 wpm\n"                           \
  "  -w N       overall speed, 5 to 100 wpm\n"                  \
  "  -F N       character speed, 5 to 100 wpm (Farnsworth spacing)\n"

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

}  // namespace morse
