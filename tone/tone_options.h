// The command-line settings of morse-tone and their scan.
#pragma once

#include <span>
#include <string>

#include "encoded.h"
#include "keyer.h"
#include "speed.h"

namespace morse {

inline constexpr int rate_normal = 44100;  ///< samples per second
inline constexpr int rate_low = 8000;      ///< samples per second with "-lowrez"
inline constexpr int min_rate = 8000, max_rate = 192000;                     ///< "--rate"
inline constexpr int min_pitch = 40, max_pitch = 3200, default_pitch = 800;  ///< Hz
inline constexpr int max_volume = 100, default_volume = 70;                  ///< percent
inline constexpr int default_ramp_ms = 10, max_ramp_ms = 50;                 ///< "--ramp"

struct ToneSettings {
  SpeedSettings speed;
  KeyerSettings keyer;            ///< weighting, word space, jitter, seed
  int sample_rate = rate_normal;  ///< samples per second
  bool rate_given = false;        ///< "--rate" set it
  int pitch = default_pitch;      ///< Hz, as set (the voice may cap it)
  int volume = default_volume;    ///< percent
  bool debug = false;             ///< write the two diagnostic lines
  bool noise = false;             ///< "--snr" given
  double snr_db = 0.0;            ///< dB, -20 to 60
  double qsb_seconds = 0.0;       ///< mean fading period, 0 for none
  double qsb_depth_db = 15.0;     ///< dB, 0 to 60
  int ramp_ms = default_ramp_ms;  ///< attack and release, 0 to 50 ms
  int bits = 8;                   ///< 8 (unsigned) or 16 (signed little-endian)
  SoundContainer container = SoundContainer::raw;  ///< the last of --wav, --flac, --ogg, --mp3
  const char* charset = nullptr;  ///< "--charset": the table's name, nullptr for the built-in

  /// True when the channel (noise or fading) shapes the sound.
  bool channel() const { return noise || qsb_seconds > 0.0; }
};

/// Every option of morse-tone, in the order they are tried on an argument.
std::span<const OptionRule<ToneSettings>> tone_rules();

/// The long options in force, as they would be given ("--snr 6 --wav"),
/// each whose setting differs from its default; empty when none does.
std::string long_options_in_force(const ToneSettings& tone);

/// Scans argv for the speed options and the tone options, applies the
/// speed defaults, and returns the settings.
ToneSettings scan_tone_options(int argc, char* const argv[]);

}  // namespace morse
