// A three-slot sine voice bank writing 8-bit unsigned mono samples, with
// raised-cosine attack and release ramps.
#pragma once

#include <cstddef>
#include <cstdio>

namespace morse {

/// One voice's settings and its running state.
struct Voice {
  float freq_ratio;  ///< frequency in cycles per sample
  int rate;          ///< samples per second
  int amplitude;     ///< peak deviation from bias, in sample steps
  int attack;        ///< attack ramp length, in samples
  int release;       ///< release ramp length, in samples
  int bias;          ///< sample value of silence (its low byte is written)
  int release_left;  ///< release-tail samples still to write
  int release_pos;   ///< position in the release ramp: 0, -1, -2, ...
  int phase;         ///< sample index fed to the sine
  int width;         ///< bytes written per sample: 1, or 2 (16 bits, low byte first)
};

/// Takes `n` bytes of samples for the stream `out`.
using SampleWriter = void (*)(std::FILE* out, const void* bytes, std::size_t n);

/// Number of slots; slots are numbered 1 to voice_slots, 0 means none.
inline constexpr int voice_slots = 3;
/// The longest tone, in samples asked for (the tone writes two more): about
/// 6.7 hours at 44100 per second. voice_tone refuses longer ones.
inline constexpr int max_tone_count = (1 << 30) - 2;
/// The longest attack or release ramp, in samples: longer ones are cut to
/// it (about 6 minutes at 44100 per second), negative ones are no ramp.
inline constexpr int max_ramp_samples = 1 << 24;

/// Claims the lowest free slot; returns it, or 0 when all are taken.
int voice_allocate();
/// Claims the lowest free slot and sets it up: frequency in Hz (capped at a
/// quarter of the rate), amplitude in sample steps, bias as a sample value,
/// rate in samples per second, 10 ms ramps. Returns the slot or 0.
int voice_create(int frequency, int amplitude, int bias, int rate);
/// Marks the slot free.
void voice_free(int slot);
/// 1 when the slot number is in range and in use, else 0.
int voice_is_active(int slot);
/// Milliseconds to samples at the voice's rate (single precision,
/// truncated; a result beyond the range of int is held at its end).
int voice_ms_to_samples(int slot, int ms);
/// Sets freq_ratio from a frequency in Hz, capped at rate / 4; the voice's
/// own rate is left alone. Returns the slot or 0.
int voice_set_frequency(int slot, int frequency, int rate);
/// Sets the amplitude in sample steps. Returns the slot or 0.
int voice_set_amplitude(int slot, int amplitude);
/// Sets the attack ramp length in milliseconds (0 to max_ramp_samples
/// samples once converted). Returns the slot or 0.
int voice_set_attack(int slot, int ms);
/// Sets the release ramp length in milliseconds (0 to max_ramp_samples
/// samples once converted). Returns the slot or 0.
int voice_set_release(int slot, int ms);
/// Sets how many bytes each sample is written as: 1 (its low byte, as
/// unsigned 8-bit output uses) or 2 (its low 16 bits, least significant
/// byte first, for signed 16-bit output); 1 when created. Returns the slot,
/// or 0 for another width or a slot out of range or free.
int voice_set_width(int slot, int bytes);
/// Where every voice's samples go: `writer`, or the output path (put_bytes)
/// for nullptr, as at the start.
void voice_set_writer(SampleWriter writer);
/// The voice's bias; the caller passes a slot in range.
int voice_bias(int slot);
/// Whole cycles in n samples (single precision, truncated; held within the
/// range of int).
int voice_cycles(int slot, int n);
/// The sample value at index n with gain env (0 to 1); the caller writes its
/// low byte. The caller passes a slot in range. A value beyond the range of
/// int (amplitude and bias near its ends) is held at its end.
int voice_sample(int slot, int n, float env);
/// voice_sample in two steps, for a reader that keeps the sines of one
/// pitch: the sine of sample n, and the sample that sine makes with gain
/// env. The caller passes a slot in range.
double voice_sine(int slot, int n);
int voice_level(int slot, float env, double sine);
/// voice_level for samples [from, to) of a tone longer than its attack:
/// gain gains[n] up to n == attack, then 1; the sines indexed likewise.
void voice_levels(int slot, const float* gains, int attack, const double* sines, int from, int to,
                  int* out);
/// The attack ramp's gain at sample n of a tone (0 <= n <= the ramp's
/// length), and the release ramp's gain `step` samples into the tail
/// (0 <= step < its length), as the tones are written with; for readers
/// that match samples against the voice. The caller passes an active slot.
float voice_attack_gain(int slot, int n);
float voice_release_gain(int slot, int step);
/// Writes a tone of count + 2 samples (count from -1 to max_tone_count;
/// others write nothing): attack ramp, then full gain; arms the release.
void voice_tone(int slot, int count, std::FILE* out);
/// Writes count samples of silence (none for 0 or less), the first ones
/// carrying what is left of the release tail.
void voice_silence(int slot, int count, std::FILE* out);

/// The voice in a slot, or nullptr when the slot is out of range or free.
const Voice* voice_state(int slot);

}  // namespace morse
