// The keyer for noisy sound once the units are known: the marks are the
// likeliest sequence of marks and spaces, each mark scored by all of its
// baseband (not by where a smoothed level crosses a line), each length by
// how well it fits a dot, a dash or a gap.
#pragma once

#include <complex>
#include <cstddef>
#include <algorithm>
#include <deque>
#include <vector>

#include "envelope.h"
#include "sliding_quantile.h"

namespace morse {

/// Marks out of steps of baseband: each step the sum of the mixer's blocks
/// over a fraction of a dot. A semi-Markov Viterbi over marks, spaces and
/// pauses, decided a fixed number of dots behind the newest step.
class SoftKeyer {
 public:
  struct Mark {
    long long start, end;  // samples
  };

  /// From the step ending at sample `at` on; `dot` and `gap` are the units
  /// in samples, `step` a step's length in samples. The sequence may open
  /// inside a mark. With `keep_levels` (and steps as long as before), the
  /// tone's and the noise's levels read from the sequence before stand
  /// until the new one reads its own: the same signal after a pause.
  void start(long long at, double step, double dot, double gap, bool keep_levels = false);
  /// Reads again from the step ending at `at`, with the units given and
  /// the levels and fading learnt so far (the start was read without them).
  void restart(long long at, double dot, double gap);
  void set_units(double dot, double gap);
  /// The noise power read from the steps is taken this many times over:
  /// blocks filtered so that a long sum holds more noise per block than a
  /// step does (see Notches::long_over_short).
  void set_noise_scale(double scale) { noise_scale_ = scale; }
  /// The next step: its baseband sum, the tone's amplitude and the noise's
  /// power (mean |n|^2) in one step, and whether a signal is there at all;
  /// the marks decided since are added to `out`.
  void push(std::complex<double> sum, double amplitude, double noise_power, bool present,
            long long end, std::vector<Mark>& out);
  /// Decides the rest: the likeliest sequence up to the last step.
  void finish(std::vector<Mark>& out);
  bool started() const { return started_; }
  /// The sample up to which the marks are decided: a mark still to come
  /// starts after it.
  long long decided_until() const {
    if (!started_) return 0;
    return std::max(quiet_until_, ring_[static_cast<std::size_t>(committed_) & (ring_.size() - 1)].at);
  }
  /// Whether the envelope swings as a fade faster than the levels follow.
  bool fast_fading() const { return fast_fading_; }
  /// The dot, in samples, that the steps were cut for.
  double dot_at_start() const { return steps_per_dot * step_; }

  /// How a decided mark's phase turns: the sum over its pieces (of
  /// turn_dots) of each piece's baseband times the conjugate of the one before,
  /// whose angle is 2 pi times the tone's offset from the mixer's pitch
  /// times `lag` (samples). Collected as marks are decided, for the caller
  /// to take and clear.
  struct Turn {
    long long at;  // the mark's middle, in samples
    std::complex<double> product;
    double lag;
  };
  std::vector<Turn>& turns() { return turns_; }

  // Lengths, in units: a mark from 0.4 to 5 dots; a space from 0.4 to 8
  // gap units, and beyond that a pause of any length.
  static constexpr double shortest = 0.4, longest_mark = 5, longest_space = 8;
  // Each step a twelfth of a dot: the edges of a mark to 8 % of a dot,
  // finer than a hand's jitter.
  static constexpr double steps_per_dot = 12;
  // Decided this many dots behind the newest step: a word gap and more,
  // so that what follows a mark has been heard.
  static constexpr double lag_dots = 16;
  // Phase is trusted over a dot and a half: a mark is scored as coherent
  // chunks of about this many dots (a dash as two), so that a pitch a
  // little off does not cost a dash, while a dash is not read as three
  // phases apart (whose faint middle split it into two dots). On test
  // channels of our own (20 and 16 texts a row), chunks of a dot against
  // these: -6 dB 1.5 and 0.7 % CER against 1.1 and 0.4 %; -8 dB 3.9 and
  // 3.0 % against 3.1 and 2.8 %; -10 dB 24.0 and 25.6 % against 21.6 and
  // 24.2 %; fading, flutter, QSOs and a drifting pitch alike or better;
  // chunks of two dots lost at the drifting pitch (0.1 to 0.5 %).
  static constexpr double chunk_dots = 1.5;
  // In a fast fade (below) the level moves within a dash: chunks of a dot
  // follow it (with chunks of 1.5 dots, a flutter 20 dB deep every 8 dots
  // split its dashes at +30 dB a step).
  static constexpr double fading_chunk_dots = 1;
  // A mark may be as faint as an eighth of the amplitude held (18 dB), at
  // a cost of 1.5 nats for one halving, 6 for two, and as loud as 2.5
  // times; but never fainter than a dot 5 times the noise's amplitude (14
  // dB in its energy), which noise alone reaches too seldom to key. On test
  // channels of our own (12 texts a row): 15 dB fades at +3 dB 42 % CER
  // with the amplitude held alone, 19 % with a cost of 0.5, 19 % with 1.5;
  // 20 dB flutter at +10 dB 88 %, 33 %, 36 %; -8 dB 4.8 %, 7.2 %, 5.6 %;
  // a floor of 4 let noise key a mark in the silence after a flutter.
  // As loud as 2.5 times the amplitude held, not 1.5: with the amplitude
  // following the newest marks (below), a fade coming up still outran it
  // by more than half again, and the first dash and dot after a pause in
  // a flutter read as a dash ("dl1abc" as "ml1abc"); own channels: 15 dB
  // fades at +10 dB 1.10 to 0.88 % CER, +3 dB 14.4 and 12.6 % to 14.0 and
  // 12.6 %, +10 dB jitter 0.18 to 0 %, the rest alike.
  static constexpr double faintest_share = 0.125, loudest_share = 2.5, halving_cost = 1.5;
  static constexpr double faintest_dot_snr = 5;
  // Only where the marks stray from the amplitude held by a tenth or more
  // beyond what noise accounts for (the mean square of the log of their
  // ratio over the last eight): on test channels of our own the marks
  // strayed by 0.15 (median) in 15 dB fades every 6 s at +3 dB, 0.69 in a
  // 20 dB flutter at +10 dB, and by noise alone 0.09 at -6 dB and 0.10 at
  // -8; a steady weak signal's false marks cost more than its fades.
  static constexpr double fading_stray = 0.1, stray_marks = 8;
  static constexpr int decide_every = 2;
  // The levels read from the sequence are smoothed over this many dots:
  // the tone's over two, as a fade moves it; the noise's over more, as it
  // holds through a fade (on test channels of our own, noise over 4 dots
  // and over 8: -10 dB 10.4 % CER and 9.6 %, 24 texts; -8 dB 1.24 % and
  // 1.18 %, 40 texts; 15 dB fades at +3 dB 20.4 % and 20.0 %; both over 8
  // dots, the fades gave 32 %). Over 16, not 8: each mark is scored with
  // the noise as its last step was, and a strong signal's noise that
  // moves (a receiver's gain swinging signal and noise together, sox's
  // tremolo 0.3 70) made a dash's pieces score more apart than whole, at
  // +40 dB a quarter more within 70 ms (own texts, 12 a row: tremolo at +40
  // and +10 dB 6.7 and 6.3 % CER to 0.9 and 0.9 %; -8 dB 1.23, 0.97 and
  // 1.70 % to 1.02, 0.75 and 1.54 %, 16 to 40 texts; -10 dB 10.3, 9.7 and
  // 8.8 % to 10.1, 9.6 and 9.2 %; 20 dB flutter 5.1 to 4.9 %; 15 dB fades
  // at +3 dB 13.2, 11.9 and 9.8 % to 13.6, 11.9 and 10.2 %). Over 32 the
  // tremolo gave 0.3 %, but a station 50 Hz under one 6 dB louder was
  // lost where the louder one's keying moved the noise in its steps.
  static constexpr double level_dots = 2, noise_dots = 16;
  // The tone's amplitude is read from the marks on the path (the last 16
  // dots), whose mean lags a fade by half of that: in 15 dB fades at +3
  // dB the amplitude held while a dot was scored stood 5 dB over it, and
  // a steady fade kept the marks' stray under the fading line, so dots
  // were scored at the amplitude held and dot, gap and dot read as a dash.
  // So the mean is moved toward that of the newest marks (weighed down by
  // e for each 2 dots of age) as far as the two differ by more than noise
  // makes them differ: by the share d^2 / (d^2 + v) of their log ratio d,
  // v being its square by noise alone. On test channels of our own (16
  // texts a row, 24 at -8 and -10 dB), the mean alone and so: 15 dB fades
  // every 6 s at +3 dB 22.0 and 21.1 % CER to 14.4 and 12.6 %, at +6 dB
  // 5.0 to 1.4 %, at +10 dB 3.7 to 1.1 %; -8 dB 1.32 to 1.17 %; -10 dB
  // 10.9 % either way; a hand with 20 % jitter at -6 dB 3.9 to 4.2 %.
  // Weighed by age alone (no share), the fades went to 12.9 and 10.9 %
  // but -10 dB to 11.8 %; smoothed over 4 dots, not 2, 15.8 and 14.0 %.
  static constexpr double recent_dots = 2, recent_trust = 1;
  // A fade faster than the levels held follow (a flutter, 20 dB a second
  // apart) is told by the envelope: the loudest dot within 1.5 dots either
  // side of each step (heard before the step is scored), where it stands
  // 20 dB and more over the noise, swings by 7 dB and more between its
  // tenth and ninetieth percentiles over the last 16 dots. On test channels
  // of our own, a steady hand from +10 to -8 dB swung it (10 dB over the
  // noise) by 1.5 to 2.8 dB at the median and 5 to 6 at the 99th
  // percentile, and the edges of a word gap at 0 dB once by 11 dB, which
  // garbled a word; 15 dB fades every 6 s: 3.8 at the median; a 20 dB
  // flutter: 16. In such a fade each step's amplitude is an envelope (see
  // below), never below a dot 8 times the noise's amplitude (lower, noise
  // keyed a dot in a trough); each chunk of a mark is weighed against the
  // amplitude at its middle; and within a mark each chunk's amplitude may
  // stray from the mark's share up to threefold, at 6 nats for each
  // doubling squared: the level moves by 10 dB within a dash, which no
  // single share fits (at +40 dB such dashes were split in two). On test
  // channels of our own (16 texts a row), 20 dB flutter at +10 dB: 24.2 %
  // CER with the amplitude held, 9.1 % so; at +40 dB 18.3 % and 3.2 %; 15
  // dB fades every 6 s at +3 dB, -8 dB and 0 dB alike. Told by the marks'
  // stray instead, the fades swept in a steady +10 dB signal's pauses and
  // split its dashes; a chunk's stray at 3 nats gave 9.4 % at -8 dB for
  // 3.9 %, at 15 nats 16 % in the flutter.
  // The amplitude in such a fade is the loudest dot within one dot either
  // side, not 1.5: the wider envelope still held a dash's level over the
  // first faint dots of a trough. On test channels of our own (200 texts,
  // 20 dB flutter at +10 dB), 4.95 and 3.89 % CER to 4.33 and 3.33 %; at
  // +30 dB 1.90 to 1.93 %; the rest byte for byte the same. Telling the
  // swing from the narrower envelope as well gained a little more in the
  // flutter but keyed an extra dot at +10 dB with no fade and split a
  // letter at a pause: the swing keeps the wider one. A floor of 7, not 8,
  // gave 4.01 and 3.22 % but keyed a group of noise in a receiver's gain
  // swinging at +40 dB.
  static constexpr double envelope_dots = 1.5, fade_envelope_dots = 1;
  static constexpr double swing_db = 7, swing_dots = 16, swing_clear = 20;
  /// An envelope whose dot stands this far over the noise (50 dB: +28 dB
  /// in 2500 Hz at 20 wpm) is followed however little it swings.
  static constexpr double followed_clear = 1e5;
  static constexpr double faintest_local_snr = 8;
  static constexpr double chunk_reach = 3, chunk_stray_cost = 6;
  // A step's tone is taken as no clearer than this (60 dB over the noise
  // in a step, where every decision is certain): in digital silence the
  // noise read was 1e-15 of the tone's power, the scores differences of
  // numbers near 1e14 whose rounding split dashes (clean sound at 5 and 10
  // wpm not read sample for sample: "spring" came out "spris5").
  static constexpr double clearest_step = 1e6;
  // A mark's phase is compared between pieces this long (see Turn): a dot
  // a fifth short still holds one pair of them, a dash seven.
  static constexpr double turn_dots = 0.4;

 private:
  struct Boundary {
    long long at = 0;                 // sample at the end of the step
    std::complex<double> sum{0, 0};   // sum of the steps before it
    double step_power = 0;            // |the step before it|^2
    double loudness = 0;              // sum of |step| of the steps before it
    double absent = 0;                // steps before it without a signal
    double cost_scale = 0;            // A^2 / noise per step, at the step
    double gain = 0;                  // 2 A / noise, at the step
    double amplitude = 0, noise_power = 0;  // the levels given with the step
    double mark = 0, space = 0, pause = 0;  // best scores ending here
    long long mark_from = 0, space_from = 0, pause_from = 0;  // where that segment began
    bool mark_after_pause = false;
  };
  Boundary& at(long long n) { return ring_[static_cast<std::size_t>(n) & (ring_.size() - 1)]; }
  // A mark is at most 5 dots long, cut into chunks of about a dot.
  static constexpr long long most_chunks = 8;
  // Where a mark of each length is cut into chunks, as steps from its start.
  struct Cuts {
    long long count = 1;
    long long at[most_chunks + 1] = {};
  };
  Cuts cuts_for(long long length, bool fast_fading) const;
  long long chunk_magnitudes(long long from, long long to, double (&out)[most_chunks]);
  /// A mark's score, or impossible when it cannot exceed `beat`.
  double mark_score(long long from, long long to, const Cuts& cuts, double beat);
  void best_ending(long long n);
  void score_next(std::vector<Mark>& out);
  void note_swing(double level, double noise_power);
  double local_amplitude(double level, double noise_power) const;
  void note_level(long long from, long long to);
  double marks_amplitude(double mean, double recent_sum, double recent_steps) const;

  void decide(long long upto, std::vector<Mark>& out, bool all);
  struct Segment {
    long long from, to;
    bool mark;
  };
  void commit(const std::vector<Segment>& path, long long upto, std::vector<Mark>& out, bool all);
  void note_turn(long long from, long long to);

  bool started_ = false;
  std::vector<Boundary> ring_;
  long long n_ = 0;      // the newest boundary scored
  long long heard_ = 0;  // the newest boundary heard
  // The loudest dot around the boundary scored (within envelope_dots, and
  // within fade_envelope_dots for a fast fade's amplitude), and its level.
  SlidingPeak envelope_, fade_envelope_;
  double envelope_level_ = 0, fade_level_ = 0;
  SlidingQuantiles swing_{0.1, 0.9};
  std::deque<std::pair<long long, std::size_t>> swung_;

  long long first_ = 0;      // the first boundary
  long long committed_ = 0;  // boundaries up to here are decided
  long long quiet_until_ = 0;  // the sample up to which a space still growing is decided
  double dot_steps_ = 12, gap_steps_ = 12;
  double step_ = 1;
  // Log priors of each length in steps, from the shortest on.
  long long shortest_mark_ = 1, shortest_space_ = 1, pause_steps_ = 1;
  std::vector<double> mark_prior_, space_prior_;
  // The cuts of each mark length from the shortest on, for steady
  // levels and for a fast fade.
  std::vector<Cuts> cuts_[2];
  // The levels read from the sequence: a step's tone amplitude and noise power.
  bool levels_known_ = false;
  bool fading_ = false, fast_fading_ = false;
  double noise_scale_ = 1;
  double stray_ = 0;  // mean square log ratio of decided marks' amplitudes to the one held, less noise's
  double amplitude_ = 0, noise_power_ = 0;
  std::vector<double> quiet_;  // the powers of the spaces' steps
  std::vector<double> loud_;   // the powers of the steps heard
  std::vector<Turn> turns_;
  // A step down: over the last 8 dots the loudest tenth of the steps twice
  // the noise's amplitude and more, the amplitude held twice the loudest
  // step's and more (the loudest quarter over the sequence decided so far
  // split letters at +10 dB where a word's marks were few; twice the
  // loudest tenth's took a word gap and the first steps of the next mark
  // for a step down: on test channels of our own, +20 dB 0.07 % CER
  // against 0.05 %, 60 texts; QSOs 0.37 % against 0.32 %, 40).
  static constexpr double clear_of_noise = 2, step_down = 2, step_down_dots = 8;
  // ... read from 4 dots of steps heard at least: just after the squelch
  // opened, a few steps of noise had their loudest tenth taken for a signal
  // stepped down (at +10 dB the amplitude fell from 7.4 to 1.7 before the
  // first mark after a pause, and a dash ran into the letter gap; on test
  // channels of our own, 40 texts: +10 dB 0.8 to 0.3 % CER; a 20 dB flutter
  // at +10 and +40 dB 6.7 to 6.6 % and 2.1 to 1.9 %).
  static constexpr double step_down_least_dots = 4;
};

}  // namespace morse
