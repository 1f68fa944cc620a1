// The command-line settings of morse-tone and their scan.
#pragma once

#include <span>

#include "speed.h"

namespace morse {

inline constexpr int rate_normal = 44100;  ///< samples per second
inline constexpr int rate_low = 8000;      ///< samples per second with "-lowrez"
inline constexpr int min_pitch = 40, max_pitch = 3200, default_pitch = 800;  ///< Hz
inline constexpr int max_volume = 100, default_volume = 70;                  ///< percent

struct ToneSettings {
  SpeedSettings speed;
  int sample_rate = rate_normal;  ///< samples per second
  int pitch = default_pitch;      ///< Hz, as set (the voice may cap it)
  int volume = default_volume;    ///< percent
  bool debug = false;             ///< write the two diagnostic lines
};

/// Every option of morse-tone, in the order they are tried on an argument.
std::span<const OptionRule<ToneSettings>> tone_rules();

/// Scans argv for the speed options and the tone options, applies the
/// speed defaults, and returns the settings.
ToneSettings scan_tone_options(int argc, char* const argv[]);

}  // namespace morse
