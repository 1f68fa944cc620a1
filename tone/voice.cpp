// The sine voice bank: three slots, raised-cosine ramps, 8-bit samples.
//
// Every tone restarts its phase at 0, so the bytes of a tone and of the
// release tail after it depend only on the voice's settings and the tone's
// length. Each slot keeps the last two tones it made (a dot and a dash, in
// practice) and writes them again instead of recomputing every sample: the
// whole program into a pipe took 314 ms on 20 kB of text this way and
// 4384 ms computing every sample (14 times; medians of 11 runs in one
// session, bench/run.sh input). The voice tests compare both ways.
#include "voice.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "exact_float.h"
#include "output.h"

namespace morse {
namespace {

// The sine's argument uses 6.28, not 2 pi, so a tone sounds at
// frequency x 6.28 / 2 pi (800 Hz at about 799.6 Hz); the ramps use 3.14159.
// Both are part of the exact output and must stay as they are.
constexpr double two_pi_approx = 6.28;
constexpr double pi_approx = 3.14159;
constexpr int default_ramp_ms = 10;

// The phase runs from 0 through a tone and its whole tail.
static_assert(max_tone_count + 2 <= INT_MAX - max_ramp_samples);

// Tones up to this many bytes, and tails up to this many, are kept: a dash
// at 18 wpm in 16-bit samples at 192000 per second, and a 50 ms tail.
constexpr int max_kept_tone = 1 << 17;
constexpr int max_kept_tail = 1 << 15;
constexpr int kept_per_slot = 2;

// Samples computed or copied per write.
constexpr int chunk = 4096;

struct KeptTone {
  int count = -1;         // the length asked for; count + 2 samples are kept
  unsigned settings = 0;  // the slot's settings when it was made
  int tail_size = 0;      // samples of release tail kept
  int width = 1;          // bytes per sample
  unsigned char tone[max_kept_tone];
  unsigned char tail[max_kept_tail];
};

struct SlotCache {
  unsigned settings = 1;  // changes whenever a setting of the slot changes
  KeptTone kept[kept_per_slot];
  // Past the attack ramp a tone's samples do not depend on its length, so
  // every tone at least as long as the ramp is a prefix of one long tone:
  // a new length (a jittered element) is copied from it, not computed.
  // With --jitter 10 on 4 kB of text the whole program took 0.10 s this way
  // and 0.83 s computing each new length; with every practice condition on,
  // bench/practice.sh went from 1264 to 3099 times real time. The voice
  // tests compare jittered lengths with the direct computation.
  unsigned prefix_settings = 0;
  int prefix_samples = 0;
  unsigned char prefix[max_kept_tone];
  int next = 0;               // the entry to replace next
  KeptTone* armed = nullptr;  // the tone whose tail is owed, when kept
};

Voice voices[voice_slots];
int in_use[voice_slots];
SlotCache caches[voice_slots];

bool in_range(int slot) { return slot >= 1 && slot <= voice_slots; }

Voice* active(int slot) { return in_range(slot) && in_use[slot - 1] ? &voices[slot - 1] : nullptr; }

void settings_changed(int slot) {
  SlotCache& cache = caches[slot - 1];
  ++cache.settings;
  cache.armed = nullptr;
}

// Truncates toward zero; a value beyond the range of int (where the plain
// conversion is undefined) is held at its end.
int saturate(float value) {
  constexpr float limit = 2147483648.0f;  // 2^31, exact in float
  if (__builtin_expect(value >= -limit && value < limit, 1)) return static_cast<int>(value);
  if (value >= limit) return INT_MAX;
  return value < 0 ? INT_MIN : 0;  // 0 for NaN
}

int samples_for_ms(int rate, int ms) {
  float rate_f = static_cast<float>(rate);
  float ms_f = static_cast<float>(ms);
  return saturate(static_cast<float>(rate_f / 1000.0 * ms_f));
}

// A ramp is never shorter than nothing (a tone keeps its count + 2 samples)
// nor longer than max_ramp_samples (so the phase never overflows).
int ramp_samples(int rate, int ms) {
  int samples = samples_for_ms(rate, ms);
  return samples < 0 ? 0 : samples > max_ramp_samples ? max_ramp_samples : samples;
}

// Applies `change` to the voice in `slot` and notes that its settings
// changed (kept tones are made again); returns the slot, or 0 when it is
// out of range or free.
template <class Change>
int change_voice(int slot, Change change) {
  Voice* v = active(slot);
  if (!v) return 0;
  change(*v);
  settings_changed(slot);
  return slot;
}

// Where the bank's samples go: the output path unless a program routes them
// through a stage of its own.
SampleWriter sample_writer = put_bytes;

// Stores the low `width` bytes of `value`, least significant first.
unsigned char* store_sample(unsigned char* out, int value, int width) {
  *out++ = static_cast<unsigned char>(value & 0xFF);
  if (width == 2) *out++ = static_cast<unsigned char>((value >> 8) & 0xFF);
  return out;
}

float attack_gain(const Voice& v, int i) {
  // With no attack ramp the tone starts at full gain.
  if (v.attack == 0) return 1.0f;
  return static_cast<float>(0.5 - 0.5 * std::cos(i * pi_approx / v.attack));
}

float release_gain(const Voice& v, int release_pos) {
  // A ramp shortened to nothing while a tail was still owed ends it silent.
  if (v.release == 0) return 0.0f;
  return static_cast<float>(0.5 + 0.5 * std::cos(release_pos * pi_approx / v.release));
}

// Samples [from, to) of a tone of `count`: the attack ramp up to and
// including sample min(attack, count), then full gain.
void render_tone(int slot, const Voice& v, int count, int from, int to, unsigned char* out) {
  int m = v.attack < count ? v.attack : count;
  for (int n = from; n < to; ++n)
    out = store_sample(out, voice_sample(slot, n, n <= m ? attack_gain(v, n) : 1.0f), v.width);
}

// `n` samples of release tail starting at `phase` and ramp position `pos`.
void render_tail(int slot, const Voice& v, int phase, int pos, int n, unsigned char* out) {
  for (int k = 0; k < n; ++k)
    out = store_sample(out, voice_sample(slot, phase + k, release_gain(v, pos - k)), v.width);
}

// The kept tone of `count` for this slot, made now if need be, or nullptr
// when it is too long to keep.
KeptTone* kept_tone(int slot, const Voice& v, int count) {
  if ((count + 2) * v.width > max_kept_tone || v.release * v.width > max_kept_tail) return nullptr;
  SlotCache& cache = caches[slot - 1];
  for (KeptTone& k : cache.kept)
    if (k.count == count && k.settings == cache.settings) return &k;
  KeptTone& k = cache.kept[cache.next];
  cache.next = (cache.next + 1) % kept_per_slot;
  if (count >= v.attack) {
    if (cache.prefix_settings != cache.settings) {
      cache.prefix_settings = cache.settings;
      cache.prefix_samples = 0;
    }
    if (cache.prefix_samples < count + 2) {
      // Rendered as part of the longest tone, whose ramp ends at `attack`.
      render_tone(slot, v, max_tone_count, cache.prefix_samples, count + 2,
                  cache.prefix + cache.prefix_samples * v.width);
      cache.prefix_samples = count + 2;
    }
    std::memcpy(k.tone, cache.prefix, static_cast<std::size_t>(count + 2) * v.width);
  } else {
    render_tone(slot, v, count, 0, count + 2, k.tone);
  }
  render_tail(slot, v, count + 2, 0, v.release, k.tail);
  k.count = count;
  k.settings = cache.settings;
  k.tail_size = v.release;
  k.width = v.width;
  return &k;
}

// `count` samples of the value `bias` (its low `width` bytes).
void write_silence(int bias, int width, int count, std::FILE* out) {
  static unsigned char silence[4 * chunk];
  static int filled_with = -1, filled_width = 0;
  if (filled_with != bias || filled_width != width) {
    for (unsigned char* at = silence; at < silence + sizeof silence;)
      at = store_sample(at, bias, width);
    filled_with = bias;
    filled_width = width;
  }
  constexpr int size = sizeof silence;
  for (long long left = static_cast<long long>(count) * width; left > 0; left -= size)
    sample_writer(out, silence, static_cast<std::size_t>(left < size ? left : size));
}

}  // namespace

int voice_allocate() {
  for (int i = 0; i < voice_slots; ++i) {
    if (!in_use[i]) {
      in_use[i] = 1;
      settings_changed(i + 1);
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
  v.width = 1;
  v.attack = ramp_samples(rate, default_ramp_ms);
  v.release = ramp_samples(rate, default_ramp_ms);
  voice_set_frequency(slot, frequency, rate);
  return slot;
}

void voice_free(int slot) {
  if (!active(slot)) return;
  in_use[slot - 1] = 0;
  settings_changed(slot);
}

int voice_is_active(int slot) { return active(slot) ? 1 : 0; }

int voice_ms_to_samples(int slot, int ms) {
  Voice* v = active(slot);
  return v ? samples_for_ms(v->rate, ms) : 0;
}

int voice_set_frequency(int slot, int frequency, int rate) {
  return change_voice(slot, [&](Voice& v) {
    int cap = rate / 4;
    int f = frequency < cap ? frequency : cap;
    // A rate of 0 has no frequency to speak of; keep the ratio finite.
    v.freq_ratio = rate == 0 ? 0.0f : static_cast<float>(f) / static_cast<float>(rate);
  });
}

int voice_set_amplitude(int slot, int amplitude) {
  return change_voice(slot, [&](Voice& v) { v.amplitude = amplitude; });
}

int voice_set_attack(int slot, int ms) {
  return change_voice(slot, [&](Voice& v) { v.attack = ramp_samples(v.rate, ms); });
}

int voice_set_release(int slot, int ms) {
  return change_voice(slot, [&](Voice& v) { v.release = ramp_samples(v.rate, ms); });
}

int voice_set_width(int slot, int bytes) {
  if (bytes != 1 && bytes != 2) return 0;
  return change_voice(slot, [&](Voice& v) { v.width = bytes; });
}

void voice_set_writer(SampleWriter writer) { sample_writer = writer != nullptr ? writer : put_bytes; }

int voice_bias(int slot) { return in_range(slot) ? voices[slot - 1].bias : 0; }

int voice_cycles(int slot, int n) {
  Voice* v = active(slot);
  return v ? saturate(static_cast<float>(n) * v->freq_ratio) : 0;
}

int voice_sample(int slot, int n, float env) {
  if (!in_range(slot)) return 0;
  return voice_level(slot, env, voice_sine(slot, n));
}

double voice_sine(int slot, int n) {
  const Voice& v = voices[slot - 1];
  double x = static_cast<double>(static_cast<float>(n)) * two_pi_approx *
             static_cast<double>(v.freq_ratio);
  return std::sin(x);
}

namespace {
inline int level(const Voice& v, float env, double sine) {
  float y = static_cast<float>(static_cast<double>(env) * sine);
  float value = static_cast<float>(v.amplitude) * y + static_cast<float>(v.bias);
  return saturate(value);
}
}  // namespace

int voice_level(int slot, float env, double sine) { return level(voices[slot - 1], env, sine); }

void voice_levels(int slot, const float* gains, int attack, const double* sines, int from, int to,
                  int* out) {
  const Voice& v = voices[slot - 1];
  for (int n = from; n < to; ++n) *out++ = level(v, n <= attack ? gains[n] : 1.0f, sines[n]);
}

float voice_attack_gain(int slot, int n) { return attack_gain(voices[slot - 1], n); }
float voice_release_gain(int slot, int step) { return release_gain(voices[slot - 1], -step); }

void voice_tone(int slot, int count, std::FILE* out) {
  Voice* v = active(slot);
  if (!v || count < -1 || count > max_tone_count) return;
  SlotCache& cache = caches[slot - 1];
  if (KeptTone* kept = kept_tone(slot, *v, count)) {
    sample_writer(out, kept->tone, (static_cast<std::size_t>(count) + 2) * v->width);
    cache.armed = kept;
  } else {
    unsigned char samples[chunk * 2];
    for (int from = 0; from < count + 2; from += chunk) {
      int to = from + chunk < count + 2 ? from + chunk : count + 2;
      render_tone(slot, *v, count, from, to, samples);
      sample_writer(out, samples, static_cast<std::size_t>(to - from) * v->width);
    }
    cache.armed = nullptr;
  }
  v->release_left = v->release;
  v->release_pos = 0;
  v->phase = count + 2;
}

void voice_silence(int slot, int count, std::FILE* out) {
  Voice* v = active(slot);
  if (!v) return;
  const SlotCache& cache = caches[slot - 1];
  int left = count;
  while (left > 0 && v->release_left > 0) {
    int n = left < v->release_left ? left : v->release_left;
    if (n > chunk) n = chunk;
    const KeptTone* kept = cache.armed;
    if (kept != nullptr && kept->settings == cache.settings &&
        -v->release_pos + n <= kept->tail_size) {
      sample_writer(out, kept->tail - v->release_pos * kept->width,
                    static_cast<std::size_t>(n) * kept->width);
    } else {
      unsigned char samples[chunk * 2];
      render_tail(slot, *v, v->phase, v->release_pos, n, samples);
      sample_writer(out, samples, static_cast<std::size_t>(n) * v->width);
    }
    v->phase += n;
    v->release_left -= n;
    v->release_pos -= n;
    left -= n;
  }
  if (left > 0) write_silence(v->bias, v->width, left, out);
}

const Voice* voice_state(int slot) { return active(slot); }

}  // namespace morse
