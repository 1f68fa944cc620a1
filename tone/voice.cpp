// The sine voice bank: three slots, raised-cosine ramps, 8-bit samples.
#include "voice.h"

#include <cmath>

namespace morse {
namespace {

// The sine's argument uses 6.28, not 2 pi, so a tone sounds at
// frequency x 6.28 / 2 pi (800 Hz at about 799.6 Hz); the ramps use 3.14159.
// Both are part of the exact output and must stay as they are.
constexpr double two_pi_approx = 6.28;
constexpr double pi_approx = 3.14159;
constexpr int default_ramp_ms = 10;

Voice voices[voice_slots];
int in_use[voice_slots];

bool in_range(int slot) { return slot >= 1 && slot <= voice_slots; }

Voice* active(int slot) { return in_range(slot) && in_use[slot - 1] ? &voices[slot - 1] : nullptr; }

int samples_for_ms(int rate, int ms) {
  float rate_f = static_cast<float>(rate);
  float ms_f = static_cast<float>(ms);
  return static_cast<int>(static_cast<float>(rate_f / 1000.0 * ms_f));
}

void put_sample(int value, std::FILE* out) {
  putc_unlocked(static_cast<unsigned char>(value & 0xFF), out);
}

}  // namespace

int voice_allocate() {
  for (int i = 0; i < voice_slots; ++i) {
    if (!in_use[i]) {
      in_use[i] = 1;
      return i + 1;
    }
  }
  return 0;
}

int voice_create(int frequency, int amplitude, int bias, int rate) {
  int slot = voice_allocate();
  if (slot == 0) return 0;
  Voice& v = voices[slot - 1];
  v.amplitude = amplitude;
  v.bias = bias;
  v.rate = rate;
  v.attack = samples_for_ms(rate, default_ramp_ms);
  v.release = samples_for_ms(rate, default_ramp_ms);
  voice_set_frequency(slot, frequency, rate);
  return slot;
}

void voice_free(int slot) {
  if (active(slot)) in_use[slot - 1] = 0;
}

int voice_is_active(int slot) { return active(slot) ? 1 : 0; }

int voice_ms_to_samples(int slot, int ms) {
  Voice* v = active(slot);
  return v ? samples_for_ms(v->rate, ms) : 0;
}

int voice_set_frequency(int slot, int frequency, int rate) {
  Voice* v = active(slot);
  if (!v) return 0;
  int cap = rate / 4;
  int f = frequency < cap ? frequency : cap;
  // A rate of 0 has no frequency to speak of; keep the ratio finite.
  v->freq_ratio = rate == 0 ? 0.0f : static_cast<float>(f) / static_cast<float>(rate);
  return slot;
}

int voice_set_amplitude(int slot, int amplitude) {
  Voice* v = active(slot);
  if (!v) return 0;
  v->amplitude = amplitude;
  return slot;
}

int voice_set_attack(int slot, int ms) {
  Voice* v = active(slot);
  if (!v) return 0;
  v->attack = samples_for_ms(v->rate, ms);
  return slot;
}

int voice_set_release(int slot, int ms) {
  Voice* v = active(slot);
  if (!v) return 0;
  v->release = samples_for_ms(v->rate, ms);
  return slot;
}

int voice_bias(int slot) { return in_range(slot) ? voices[slot - 1].bias : 0; }

int voice_cycles(int slot, int n) {
  Voice* v = active(slot);
  return v ? static_cast<int>(static_cast<float>(n) * v->freq_ratio) : 0;
}

int voice_sample(int slot, int n, float env) {
  if (!in_range(slot)) return 0;
  const Voice& v = voices[slot - 1];
  double x = static_cast<double>(static_cast<float>(n)) * two_pi_approx *
             static_cast<double>(v.freq_ratio);
  double s = std::sin(x);
  float y = static_cast<float>(static_cast<double>(env) * s);
  float value = static_cast<float>(v.amplitude) * y + static_cast<float>(v.bias);
  return static_cast<int>(value);
}

namespace {

float attack_gain(const Voice& v, int i) {
  // With no attack ramp the tone starts at full gain.
  if (v.attack == 0) return 1.0f;
  return static_cast<float>(0.5 - 0.5 * std::cos(i * pi_approx / v.attack));
}

float release_gain(const Voice& v) {
  // A ramp shortened to nothing while a tail was still owed ends it silent.
  if (v.release == 0) return 0.0f;
  return static_cast<float>(0.5 + 0.5 * std::cos(v.release_pos * pi_approx / v.release));
}

}  // namespace

void voice_tone(int slot, int count, std::FILE* out) {
  Voice* v = active(slot);
  if (!v || count < -1) return;
  int m = v->attack < count ? v->attack : count;
  for (int i = 0; i <= m; ++i) put_sample(voice_sample(slot, i, attack_gain(*v, i)), out);
  for (int n = m + 1; n <= count + 1; ++n) put_sample(voice_sample(slot, n, 1.0f), out);
  v->release_left = v->release;
  v->release_pos = 0;
  v->phase = count + 2;
}

void voice_silence(int slot, int count, std::FILE* out) {
  Voice* v = active(slot);
  if (!v) return;
  for (int i = 0; i < count; ++i) {
    if (v->release_left != 0) {
      put_sample(voice_sample(slot, v->phase, release_gain(*v)), out);
      ++v->phase;
      --v->release_left;
      --v->release_pos;
    } else {
      put_sample(v->bias, out);
    }
  }
}

const Voice* voice_state(int slot) { return active(slot); }

}  // namespace morse
