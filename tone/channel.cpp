// The practice channel: fading, noise and the output sample format.
#include "channel.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "output.h"
#include "random.h"

namespace morse {
namespace {

constexpr double two_pi = 6.283185307179586;

ChannelSettings channel;
double tone_peak = 0.0;     // output steps
double noise_sigma = 0.0;   // output steps
std::optional<Random> noise_random, fading_random;

// Fading: the loss in dB follows depth x (1 - cos phase) / 2, each cycle
// with a period drawn between half and one and a half times the mean, so
// that fades neither repeat exactly nor arrive on a beat. The gain is
// computed every `fade_step` samples and interpolated between.
constexpr int fade_step = 64;
double fade_phase = 0.0;       // radians
double fade_increment = 0.0;   // radians per sample in this cycle
double fade_gain = 1.0;        // at the start of the current step
int fade_left = 0;             // samples to the end of the current step
double fade_slope = 0.0;       // gain change per sample in the current step

void new_fade_cycle() {
  double period = channel.qsb_seconds * (0.5 + fading_random->uniform());
  fade_increment = two_pi / (period * channel.rate);
}

double fade_gain_at(double phase) {
  double loss_db = channel.qsb_depth_db * 0.5 * (1.0 - std::cos(phase));
  return std::pow(10.0, -loss_db / 20.0);
}

void next_fade_step() {
  fade_phase += fade_increment * fade_step;
  if (fade_phase >= two_pi) {
    fade_phase -= two_pi;
    new_fade_cycle();
  }
  double next = fade_gain_at(fade_phase);
  fade_slope = (next - fade_gain) / fade_step;
  fade_left = fade_step;
}

}  // namespace

void channel_start(const ChannelSettings& settings) {
  channel = settings;
  double full = full_scale(settings.bits);
  // Noise of deviation sigma at `rate` spreads its power evenly up to
  // rate / 2, so the share in the SNR band is sigma^2 x 2500 / (rate / 2).
  // With tone power peak^2 / 2: sigma = peak x sqrt(rate / (4 x 2500 x snr)).
  double k = 0.0;
  if (settings.noise)
    k = std::sqrt(settings.rate / (4.0 * snr_bandwidth_hz * std::pow(10.0, settings.snr_db / 10.0)));
  tone_peak = settings.level * full / (1.0 + 4.0 * k);
  noise_sigma = k * tone_peak;
  noise_random.emplace(settings.seed, RandomStream::noise);
  fading_random.emplace(settings.seed, RandomStream::fading);
  fade_phase = 0.0;
  fade_gain = 1.0;
  fade_left = 0;
  fade_slope = 0.0;
  if (settings.qsb_seconds > 0.0) {
    fade_phase = two_pi * fading_random->uniform();
    fade_gain = fade_gain_at(fade_phase);
    new_fade_cycle();
  }
}

double channel_tone_peak() { return tone_peak; }
double channel_noise_deviation() { return noise_sigma; }

void channel_write(std::FILE* out, const void* bytes, std::size_t n) {
  const auto* in = static_cast<const unsigned char*>(bytes);
  std::size_t samples = n / 2;
  const bool fading = channel.qsb_seconds > 0.0;
  const bool wide = channel.bits == 16;
  const double scale = tone_peak / channel_voice_amplitude;
  const double top = wide ? 32767.0 : 255.0, bottom = wide ? -32768.0 : 0.0;
  const double centre = wide ? 0.0 : 128.0;
  const double sigma = noise_sigma;
  Random& noise = *noise_random;
  constexpr std::size_t piece = 16384;
  for (std::size_t from = 0; from < samples; from += piece) {
    std::size_t count = samples - from < piece ? samples - from : piece;
    char* at = output_room(out, count * (wide ? 2 : 1));
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned char* s = in + 2 * (from + i);
      auto voice = static_cast<std::int16_t>(static_cast<std::uint16_t>(s[0] | s[1] << 8));
      double gain = 1.0;
      if (fading) {
        if (fade_left == 0) next_fade_step();
        gain = fade_gain;
        fade_gain += fade_slope;
        --fade_left;
      }
      double x = centre + voice * scale * gain;
      if (sigma != 0.0) x += sigma * noise.gaussian();
      // Rounded to the nearest step: held within the format, then shifted
      // to be positive so that truncation is the floor.
      x = x < bottom ? bottom : x > top ? top : x;
      int v = static_cast<int>(x + 32768.5) - 32768;
      if (wide) {
        auto u = static_cast<std::uint16_t>(v);
        *at++ = static_cast<char>(u & 0xFF);
        *at++ = static_cast<char>(u >> 8);
      } else {
        *at++ = static_cast<char>(static_cast<unsigned char>(v));
      }
    }
    output_commit(out, at);
  }
}

}  // namespace morse
