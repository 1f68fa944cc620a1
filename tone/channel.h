// The channel of practice sound: slow fading of the signal and white
// Gaussian noise over everything, then the output's sample format. It takes
// the samples of a full-scale 16-bit voice and writes the output samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace morse {

/// Full scale of a sample format: the largest deviation from silence, in
/// sample steps (127 for unsigned 8-bit around 128, 32767 for signed 16-bit).
constexpr int full_scale(int bits) { return bits == 16 ? 32767 : 127; }
/// The noise bandwidth the SNR is stated in, in Hz.
inline constexpr double snr_bandwidth_hz = 2500.0;

struct ChannelSettings {
  int rate = 44100;       ///< samples per second
  int bits = 8;           ///< 8 (unsigned, silence 128) or 16 (signed, silence 0)
  double level = 0.7;     ///< the peak of tone and noise, as a fraction of full scale
  bool noise = false;     ///< add white Gaussian noise at snr_db
  double snr_db = 0.0;    ///< tone power (peak^2 / 2) over noise power in 2500 Hz, dB
  double qsb_seconds = 0.0;  ///< mean period of the fading, 0 for none
  double qsb_depth_db = 15.0;  ///< how far the fading takes the signal down, dB
  std::uint64_t seed = 1;
};

/// The voice amplitude the channel expects: a full-scale 16-bit voice.
inline constexpr int channel_voice_amplitude = 32767;

/// Sets the channel up. The tone's peak (before fading) is `level` x full
/// scale, less room for the noise: with noise, peak + 4 deviations of the
/// noise make `level` x full scale.
void channel_start(const ChannelSettings& settings);
/// The tone's peak before fading, in output sample steps.
double channel_tone_peak();
/// The noise's standard deviation, in output sample steps (0 without noise).
double channel_noise_deviation();
/// Takes `n` bytes of 16-bit voice samples (low byte first) and writes the
/// output samples for them to `out` through the output path.
void channel_write(std::FILE* out, const void* bytes, std::size_t n);

}  // namespace morse
