// morse-text's reader of clean sound from morse-tone: the voice (pitch,
// volume, ramps) is found from the first tone, then every tone and
// silence is matched sample for sample against the voice's own samples,
// so the timeline is exact however long the ramps and however low or
// quiet the tone.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <vector>

namespace morse {

class ExactTone {
 public:
  /// The timeline out: tone counts (positive) and silences (negative), in
  /// samples, as morse-tone's keyer asked for them.
  using Push = void (*)(void* to, long long d);
  ExactTone(Push push, void* to) : push_(push), to_(to) {}
  ExactTone(const ExactTone&) = delete;
  ExactTone& operator=(const ExactTone&) = delete;
  ~ExactTone();

  /// Looks for a voice near `pitch_hz` that keys `first` exactly: the
  /// samples from the first that is not silence, after `silent` silent
  /// ones; `bits` 8 (silence 128) or 16 (silence 0). True when found; then
  /// `first` has been taken.
  bool fit(const std::vector<int>& first, long long silent, double pitch_hz, int rate, int bits);
  /// The next sample; false when the voice cannot have made it.
  bool take(int x);
  /// The voice's pitch, once fit.
  int pitch_hz() const { return sine_frequency_; }
  /// The end of the input: the last tone and silence.
  bool finish();
  /// Once take() or finish() has found the voice gone for good: the sound
  /// from the end of its last tone on (what it keyed was held back, not
  /// read), at most a second of its silence first, and the first sample's
  /// place in the input.
  std::vector<int> lost_samples() const;
  bool lost() const { return lost_; }
  long long lost_from() const;
  /// ... and the silence between the voice's last tone and the first of
  /// them that is not silent, as the nearest silence the voice keyed.
  long long silence_before_lost() const;
  /// Whether a tone of the voice has been placed since it was found: one
  /// lost before that is not looked for again in what follows (which
  /// starts where its reading did).
  bool placed_any() const { return placed_any_; }
  /// What was read by level since the voice was lost, written as it is.
  void keep_rough() {
    for (long long d : rough_) push_(to_, d);
    rough_.clear();
  }

 private:
  long long tail_agreement(int frequency, int amplitude, int ramp_ms, const std::vector<int>& first,
                           long long silent, long long agree);
  long long agreement(int frequency, int amplitude, int ramp_ms, const std::vector<int>& first,
                      long long silent);
  bool try_voice(int frequency, int amplitude, int ramp_ms, const std::vector<int>& first,
                 long long silent);
  bool search(const std::vector<int>& first, long long silent, double pitch_hz, int bits);
  std::vector<double> zero_crossings(const std::vector<int>& first, std::size_t most) const;
  double crossing_pitch(const std::vector<int>& first) const;
  std::vector<long long> first_offsets(const std::vector<double>& crossing, int frequency,
                                       long long silent) const;
  int sign_pitch(const std::vector<int>& first, long long silent, int nominal, int reach);
  void set_voice(int frequency, int amplitude, int ramp_ms, long long most_leading);
  int long_tone(long long k);
  int tone_sample(long long count, long long k);
  void emit(long long d);
  bool step(bool at_end);
  bool drain();
  void lose();
  bool lost_step();
  void close_rough_tone();
  long long nearest_seen(long long length, const std::map<long long, long long>& seen) const;
  long long period() const;  // of the voice's tone, in samples
  int loud_level() const;    // half the voice's amplitude, in sample steps
  bool place_tone(bool at_end);

  // The search for the voice is bounded: samples of voices made and
  // compared (each voice tried counts as some) are work, and no voice is
  // tried once a budget of it is done: four shares among the guesses at
  // the pitch, each 3 per sample of the first second (or less, the whole
  // input) plus a floor.
  static constexpr long long fit_budget_per_second = 3;  // per sample of a second
  static constexpr long long fit_budget_floor = 80000;
  static constexpr long long try_work = 8;
  long long work_ = 0, budget_ = 0;
  // Placing one tone compares at most this many samples per sample held.
  static constexpr long long place_work_per_sample = 16;
  static constexpr long long place_work_floor = 20000;
  Push push_;
  void* to_;
  int slot_ = 0;
  int rate_ = 44100, bias_ = 128, width_ = 1;
  int release_ = 0;     // the release tail, in samples
  int leading_ = 0;     // silent samples at the start of every tone
  std::vector<int> long_;     // the samples of one long tone, made as needed
  // The sines of one pitch and the attack ramps' gains, kept from voice to
  // voice: the search tries every ramp and volume at each pitch (the whole
  // run on a quiet 100 Hz "e" at 192000/s: 33.3 ms to 27.5 ms, medians of 11).
  int sine_frequency_ = 0;
  std::vector<double> sines_;
  std::map<int, std::vector<float>> attack_gains_;  // by the ramp's length in samples
  std::vector<float>* attack_gains_now_ = nullptr;   // the voice's
  double sine(long long n);
  float attack_gain(int n);
  std::vector<float> gains_;  // the release ramp
  std::map<long long, long long> counts_;  // tone counts seen, how often
  std::map<long long, std::vector<int>> tails_;  // the tails of counts seen again
  bool dry_ = false;          // trying a voice: what is read waits in tried_
  std::vector<long long> tried_;

  // The samples from `base_` on that are still needed.
  std::deque<int> samples_;
  long long base_ = 0, next_ = 0;  // absolute positions: the first held, the next to come
  bool in_tone_ = false;
  long long start_ = 0;        // the tone being read, when in_tone_
  long long matched_ = 0;      // samples of it that match the long tone
  bool mismatched_ = false;
  long long wait_until_ = 0;   // samples held before the tone can be placed
  long long silence_from_ = 0; // where the silence now running began
  long long placed_end_ = 0;   // the end of the last tone placed (its silence follows)
  std::deque<int> pending_;    // samples to read, again after a fault
  std::map<long long, long long> silences_;  // silences seen, how often

  // Lost (after a sample the voice cannot have made): tones read roughly.
  static constexpr long long longest_lost_seconds = 5;
  bool lost_ = false;
  long long lost_from_ = 0;
  long long rough_end_ = 0;    // the end of the last tone read roughly
  long long loud_first_ = -1, loud_last_ = -1;  // the loud samples of a rough tone
  long long candidate_ = -1;   // where a tone of the voice may start
  long long failed_start_ = -1;  // the last start found again
  long long bias_run_ = 0;     // silent samples just before
  bool placed_any_ = false;
  bool another_voice_follows() const;
  // The tones read roughly wait here until the voice keys again (a click
  // in its sound), and go if it does not (the sound of another voice,
  // read again from its samples).
  std::vector<long long> rough_;
  std::vector<int> since_lost_;  // the samples read since the voice was lost
  long long lost_at_ = 0;        // the sample it could not have made
  long long since_lost_from_ = 0;
};

}  // namespace morse
