// morse-text's sound reader: from the source's samples, the chain that
// finds the tone and keys it out of the signal: pitch, mixing to
// baseband, a matched window, the level of signal and noise, and the timing
// that turns marks and spaces into elements and gaps.
#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "envelope.h"
#include "exact_tone.h"
#include "fine_tuning.h"
#include "front_end.h"
#include "impulse_blanker.h"
#include "pitch_tracker.h"
#include "readers.h"
#include "sliding_quantile.h"
#include "soft_keyer.h"
#include "source.h"
#include "speed.h"
#include "text_writer.h"
#include "timing.h"

namespace morse {

struct SoundOptions {
  int raw_rate = 44100;        ///< samples per second of raw input
  int raw_bits = 0;            ///< 8 or 16 for raw input; 0: found from the samples
  bool debug = false;          ///< write the pitch and speeds found
  bool speed_given = false;    ///< `speed` holds the sender's speeds
  SpeedSettings speed;         ///< wpm and farnsworth, when given
  double word_space = -1;      ///< dot units of extra word space; negative: none known
  int pitch_hz = 0;  ///< the signal to copy is within pitch_reach_hz of this; 0: the strongest
  int pitch_reach_hz = 50;              ///< --pitch: the tracker searches this far either side
  double low_hz = 100, high_hz = 3200;  ///< signals are looked for in this band only
  /// One receiver among many, each fed the samples of one signal's time:
  /// no first hold, and each mark's time (from `start_seconds`, the first
  /// sample's) told to the writer.
  bool in_band = false;
  double start_seconds = 0;
  bool exact = true;  ///< morse-tone's own clean sound may be read sample for sample
};

class SoundDecoder {
 public:
  SoundDecoder(TextWriter& writer, const SoundOptions& options);
  bool take(const unsigned char* bytes, std::size_t n, BadInput& bad);
  bool finish(BadInput& bad);
  /// Samples of a format known already, instead of bytes.
  void start_samples(const SoundFormat& format);
  void take_samples(const double* x, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) sample(x[i]);
  }
  /// The dot read so far, in seconds.
  double dot_seconds() const {
    return (exact_ && timeline_ ? timeline_->units().dot_unit : dot_) / format_.rate;
  }
  /// The pitches of other signals heard beside this one (in Hz): those
  /// near it are taken out of its blocks (see Notches).
  void set_neighbours(const std::vector<double>& hz);
  /// Whether the sound is being read sample for sample as morse-tone's own
  /// voice, and that voice's pitch.
  bool reading_exactly() const { return exact_ != nullptr; }
  double exact_pitch_hz() const { return exact_ ? exact_->pitch_hz() : 0; }
  /// One receiver among many (SoundOptions::in_band): whether the voice it
  /// read sample for sample is gone, its text ended and the rest left to
  /// others, and from when (in seconds of the input) the sound is another's.
  bool exact_gone() const { return exact_gone_; }
  double gone_seconds() const { return gone_seconds_; }

 private:
  void start_format();
  void samples_in(const unsigned char* bytes, std::size_t n);
  void sample(double x);
  void find_pitch();
  struct FirstLevels {
    bool noisy = false;
    int shortest_run = 0;  // in samples; 0: none
  };
  FirstLevels first_levels(const std::vector<float>& x, double hz) const;
  // The marks' levels in the first second: those over mark_share of the
  // loudest; steady when their middle stands over steady_share of it.
  static constexpr double mark_share = 0.25, steady_share = 0.9;
  // ... and the quiet levels over this share of the loudest (+20 dB: 0.04;
  // +30 dB: 0.01).
  static constexpr double fading_quiet_share = 0.02;
  void track(double x);
  void retune();
  void start_earlier();
  // When the mixer turns to a signal whose first keyed frame ended at
  // `keyed_from` (seconds): a frame and the squelch's lead before it.
  static double change_at(double keyed_from) {
    return keyed_from - PitchTracker::frame_seconds - squelch_lead_seconds;
  }
  void set_pitch(double hz);
  bool squelch_open() const;
  void relearn(bool same_sending = false);
  void learn_levels();
  void new_signal(long long next_start = -1);
  void demodulate(double x, bool blanked = false);
  void block_mixed();
  std::complex<double> blanker_hold(std::complex<double> block);
  double blocks_per_second() const { return static_cast<double>(format_.rate) / block_length_; }
  void block_done(std::complex<double> block);
  void set_window(double samples);
  struct Judged {
    double level = 0;
    long long at = 0;  // the middle of the window's samples
    std::complex<double> block{0, 0};
    long long end = 0;  // the block's last sample
    double near = 0, wide = 0;  // the loudest levels around it (see note_envelope)
  };
  void judge(const Judged& judged);
  void start_soft();
  void soft_step(std::complex<double> block, long long end);
  void take_soft_marks();
  void finish_soft(bool again = false);
  void key(bool down, long long at);
  void mark_done(long long start, long long end);
  void estimate_units();
  void report_units(bool again) const;
  void recheck_units(long long start, long long end);
  void level_mark(long long start, long long end);
  // Read again over the last 48 marks, every 12: units that fit a quarter
  // more of them replace those held (a dot read 2.7 times short in a fade
  // fits the dots alone as dashes, half the marks; the true one nine in ten).
  static constexpr std::size_t recheck_marks = 48;
  static constexpr double better_share = 0.25;
  // Or two readings in a row within 15 % of each other, 40 % and more from
  // the dot held (in fades the level keyer's marks fit no units well: a
  // dot read at 494 samples, 1323 true, was read again as 1070 and 1078).
  static constexpr double far_dot = 0.3, agreeing_dot = 0.15;
  double last_reading_ = 0;
  std::vector<std::pair<long long, long long>> recent_;
  // The units are first read from this many marks of the level keyer.
  static constexpr std::size_t first_marks = 24;
  // In noise they are read again from as many of the soft keyer's first
  // marks, which wait for it: the level keyer's first marks are too ragged
  // in deep noise (at -10 dB, 3 texts in 40 of our own read a spacing of 1.6
  // to 2.1 dots for one, and lost 31 to 70 % of their characters; their
  // dots were 15 % off, the soft keyer's 4 %).
  std::vector<std::pair<long long, long long>> soft_first_;
  bool units_reread_ = true, reread_due_ = false;
  // In a fast fade, or when the soft keyer started with a dot 30 % and
  // more off, the blocks they were read from are read again with the units,
  // levels and fading learnt from them. The first letters of a fast fade
  // were read before the fade was told ("cq" came out "nq" or "fq" in most
  // texts; on test channels of our own, a 20 dB flutter at +10 dB, 40 and
  // 16 texts: 7.7 and 9.0 % CER to 6.7 and 7.6 %; at +40 dB, 3.0 and 3.0 %
  // to 2.1 and 1.6 %). A first reading of half the dot (1 text in 20 to 40
  // from 0 to -10 dB) lost the first words (0 dB, 20 texts: 0.4 % CER to
  // 0.1 %, worst 8.4 to 2.1 %). Read again whatever the signal, the first
  // letter of each over in a QSO came out wrong more often (0.4 to 1.0 %).
  std::vector<std::pair<std::complex<double>, long long>> soft_kept_;
  long long soft_kept_from_ = 0;  // the sample before the first block kept; -1: none kept
  double soft_dot_ = 0;           // the dot the soft keyer started with
  int soft_blocks_for(double dot) const {
    return std::max(1,
                    static_cast<int>(std::lround(dot / SoftKeyer::steps_per_dot / block_length_)));
  }
  void reread_units(bool again = true);
  void decode_mark(long long start, long long end, long long next_start);
  double gap_beyond(bool dash, long long end, long long next_start) const;
  enum class Told { nothing, word, line };
  Told emit_gap(double letter_units, bool after_run);
  double word_letters() const;
  // The silence after the last mark is told once no mark can start in it
  // any more (the keyers have decided past it), not only when the next
  // mark comes: a word gap of it ends the word, a pause the line. A last
  // word with nothing keyed after it came out only with the next over, or
  // at the end of the input, however long the noise after it.
  void tell_silence();
  void tell_pause(long long until);
  long long judged_at_ = 0;  // the middle of the last block judged
  Told told_ = Told::nothing;  // what the silence after the last mark was told as
  long long told_end_ = 0;     // ... that mark's end
  double told_beyond_ = 0;     // ... and its beyond, less the silence
  static constexpr double pause_seconds = 2.0;  // a silence this long may end a line
  bool try_exact();
  void leave_exact();
  void judge_waiting();
  bool exact_gone_ = false;
  bool joined_ = false;  // the sound read now came after another voice's
  double gone_seconds_ = 0;
  void replay();

  // In noise the first marks are read through a window guessed before the
  // dot is known; the blocks up to the units are kept to read them again.
  // In noise the window is a dot long, the filter matched to a dot.
  static constexpr double matched_window = 1.0;
  static constexpr double longest_replay_seconds = 30;
  // Each reading's dot sets the next one's window, at most three times.
  static constexpr int most_replays = 3;
  std::vector<std::complex<double>> early_;
  long long early_from_ = 0;  // the sample before the first block kept
  std::vector<long long> learnt_at_;  // where the levels were learnt afresh since
  // The reading the blocks are read again after: its units and marks.
  struct Reading {
    MarkUnits units;
    std::vector<std::pair<long long, long long>> marks;
    double window;  // samples
  };
  std::optional<Reading> reading_before_;
  // The units of the over before a new one: they stand where the new
  // over's first marks fit them better than their own reading (in a fast
  // fade the first marks after a pause came in pieces, and 20 wpm was read
  // as 69). On test channels of our own, 20 dB flutter at +10 dB: 5.09 to
  // 3.43 % CER (40 texts), 3.57 and 3.58 % (60 others); -10 dB 8.44 to
  // 8.39 %; QSOs, overs at one pitch and the rest the same.
  std::optional<MarkUnits> over_before_;
  int replays_ = 0;
  bool replaying_ = false, replay_pending_ = false;
  int sample_value(double x) const;

  // Clean sound from morse-tone is read exactly: matched against its voice
  // and timed to the sample (exact_ set), the envelope chain not used.
  std::unique_ptr<ExactTone> exact_;
  bool exact_tried_ = false;
  static constexpr std::size_t exact_hold = 1024;
  std::optional<TimelineDecoder> timeline_;

  TextWriter& writer_;
  SoundOptions options_;
  SoundFormat format_;
  SoundSource source_;
  std::vector<double> samples_;  // of the slice of bytes being read

  // Pitch: the first second of samples is kept to find it.
  std::vector<float> first_;
  bool pitch_found_ = false;
  double pitch_hz_ = 0;
  bool silent_so_far_ = true;
  bool noisy_ = false;  // the first second shows noise between the marks
  long long sample_index_ = 0;

  // The tracker looks this far ahead of the mixer: a tone is found 1.1 to
  // 1.5 s after it starts keying (a tenth of the tracker's memory keyed), so
  // that its first marks are mixed at its pitch, the levels learnt before.
  static constexpr double lookahead_seconds = 2.0;
  std::optional<PitchTracker> tracker_;
  // The mixer hears the tone from a little before its first keyed frame
  // (a frame is judged at its end) to a pause after its last: a word gap
  // at 5 wpm is 1.7 s.
  static constexpr double squelch_lead_seconds = 0.15;
  std::vector<float> delay_;
  std::size_t delay_at_ = 0, delay_fill_ = 0;
  // Static crashes are found as the samples enter the lookahead and
  // blanked as they leave it.
  ImpulseBlanker blanker_;
  // ... a few dozen at a time, the newest from the lookahead.
  static constexpr std::size_t blanker_chunk = 64;
  std::size_t unblanked_ = 0;
  void feed_blanker();
  // ... and the mixer's blocks they fall in are held at the mean of the
  // hold_blocks before, or after for the later half of a crash, read from
  // after_tail_seconds past its end, where the tail below the burst's line
  // has faded (own channels, 24 texts, a crash three times the peak each
  // second: +20 dB 0.26 % CER read from the end, 0.23 % so; +6 dB 0.15 and
  // 0.12 %).
  static constexpr std::size_t hold_blocks = 20;
  static constexpr double after_tail_seconds = 0.005;
  std::vector<std::complex<double>> held_blocks_ = std::vector<std::complex<double>>(hold_blocks);
  std::complex<double> held_sum_{0, 0};
  std::size_t held_at_ = 0;
  bool blanked_block_ = false;
  bool in_span_ = false, after_known_ = false;
  long long span_blocks_ = 0, span_length_ = 0;
  std::complex<double> after_mean_{0, 0};
  // Whether the sample leaving the lookahead now lies in a burst; a burst
  // that begins there is read ahead when `ahead` (the lookahead is full).
  bool blanked(bool open, bool ahead) {
    const bool blanked = blanker_.blanked(sample_index_);
    if (blanked && !in_span_) start_span(open && ahead);
    in_span_ = blanked;
    return blanked;
  }
  void start_span(bool ahead);
  bool open_ = false;  // the squelch lets the samples through
  // The squelch closed for less than this, the same sending goes on (a
  // fade, or noise that keyed a frame in a pause): the soft keyer keeps its
  // levels. A pause between overs is 2 s and more. (On test channels of our
  // own, starting it afresh each time, noise keyed a word of e's in a pause
  // at 0 dB, as the fresh keyer took the level keyer's levels. 40 and 16
  // texts: -8 dB 2.7 and 3.1 % CER to 2.5 and 2.8 %; flutter at +10 dB
  // 10.5 to 9.0 %; -6 dB 0.4 to 0.0 %; 0 dB 0.4 and 0.2 % to 0.1 and 0.0 %.
  // Kept for 3 s, the first letter after a pause beside a second signal
  // was garbled: 0.1 % to 0.3 %.)
  static constexpr double same_sending_seconds = 1.5;
  // Shut this long, the squelch opens on another over, perhaps another
  // station at the same pitch and another speed: its units are found
  // afresh from its first marks, as for a new signal. (On test channels of
  // our own, QSOs of two stations within 10 Hz, 15 to 30 wpm, 10 dB apart,
  // 24 texts: at +10 dB 10.2 % CER with the units kept, 4.1 % so; at +3 dB
  // 10.0 % and 3.7 %. Found afresh after 1.5 s, 2.8 %, but 15 dB fades at
  // +3 dB went from 18.0 % to 19.4 % and -10 dB from 11.1 % to 11.6 %;
  // after 2.5 s, 18.1 % and 11.2 %.)
  static constexpr double new_over_seconds = 2.5;
  long long closed_at_ = 0;  // the sample where the squelch last closed
  // The first seconds after the squelch first opens are held back: a
  // stronger signal that takes over in them (the weaker one started
  // first) is the one copied, and what the other gave is dropped. Its own
  // first seconds are held again; from then on each word is written when
  // it is certain. As long as the tracker lets a stronger signal take over
  // a new choice, and the second it takes to find it (on test channels of
  // our own with a second signal 6 dB weaker, often starting first, 150 Hz
  // away: 1.1 % CER to 0.1 %; 250 Hz away: 0.9 % to 0.0 %; 20 texts each).
  static constexpr double first_hold_seconds = PitchTracker::settling_seconds + 1.0;
  enum class FirstHold { not_yet, holding, done } first_hold_ = FirstHold::not_yet;
  long long first_hold_from_ = 0;
  long long forget_before_ = 0;  // marks that start before are not read
  void hold_first(bool overtaken);
  void settle_short_over();
  int squelch_count_ = 0, squelch_every_ = 1;  // samples between asking the squelch
  // The pitch changes waiting for the mixer: a drift's pitch reads the
  // power of about the last half second, so it is taken this much before
  // the tracker read it. (On test channels of our own with 25 to 70 Hz drifts,
  // taking each at once, two seconds early: 2.6 % CER at +3 dB; so: 1.6 %.)
  struct PitchChange {
    double at;  // seconds of sound
    double hz;
    bool jump;  // to another signal
    bool overtook;  // ... from one still keying
  };
  std::deque<PitchChange> changes_;
  double jump_from_ = -1;  // the tracker's start of the signal it last jumped to
  static constexpr double drift_delay_seconds = 0.25;

  // The mixer tuned finer than the tracker reads the pitch.
  FineTuning fine_;
  bool fine_told_ = false;  // -d has reported the fine tuning begun
  void fine_tune(const SoftKeyer::Turn& turn);
  void tune_mixer(double hz);
  void reset_fine();
  void tell_fine_end();

  // Mixing to baseband: integrate and dump over blocks of about 1 ms.
  Mixer mixer_;
  // Other signals within this of the pitch are notched out of the blocks
  // (see Notches): a step of the soft keyer (5 ms at 20 wpm) passes a
  // neighbour 100 Hz away at 40 % of its power, 150 Hz away at 9 %, and
  // its keying in the spaces was read as noise until the soft keyer read
  // the whole signal as a pause. On bands of our own (--all, six a row):
  // 8 stations at +3 dB 18.0 % CER to 0.3 %; 2 stations 50 Hz apart at +6
  // dB 23.5 % to 0.4 %; 4 at 0 dB 6.6 % to 3.5 %. Notched within 120 Hz
  // only, 8 stations gave 8.1 %; within 1000 Hz, 9.1 % (each notch smears
  // the marks a little). Nearer than the least, a neighbour is the same
  // signal followed twice (the finder's tracks stand 35 Hz apart at least).
  static constexpr double notch_least_hz = 30, notch_reach_hz = 300;
  Notches notches_;
  std::vector<double> neighbours_;
  // Steady carriers the tracker sees are notched out as well: a carrier 60
  // Hz from the signal and 4 dB over it filled every step's noise, and the
  // soft keyer lost the faint marks. On test channels of our own (20 wpm,
  // +3 dB, 12 texts each, a carrier all through), with the tracker's
  // carrier rules (see PitchTracker::carriers) and so: 60 Hz off at 4 and
  // 14 dB over the signal 60 and 100 % CER to 0.0 and 0.4 %; 100 Hz off at
  // 14 and 24 dB 100 % to 0.0 and 3.6 %; 280 Hz off at 24 dB 99.7 to 0.6
  // %; 45 Hz off still 43 to 69 %; no carrier, every channel and band the
  // same to the byte. They move the notches only when one comes, goes or
  // moves by more than carrier_moved_hz (each move is a transient of a few
  // blocks); one gone stays notched until the mixer has read the samples
  // the tracker last heard it in (a carrier 80 Hz off, 14 dB over the
  // signal, for the first half of the text: 5.8 % CER to none).
  static constexpr double carrier_moved_hz = 1.0;
  std::vector<double> carriers_;
  std::vector<std::pair<double, long long>> carriers_gone_;  // and the sample to drop them at
  std::size_t carriers_judged_ = 0;
  void follow_carriers();
  // Alone in the band (not one receiver among many), other keyed signals
  // near the chosen one are notched too where they key far over the
  // noise: their keying leaks through the window matched to a dot (a
  // boxcar's skirt, 29 dB down 150 Hz away) over the noise in it, and the
  // soft keyer took the leak for a fade of its marks. loud_neighbour_db is
  // their keying's spread in the tracker's bins (noise to loud frames), 23
  // dB over the noise in 2500 Hz (the benchmark's second signals at +6 dB
  // stand at 0 dB, under it). On channels of our own (a second signal 6 dB
  // down, 12 texts a row): 150 Hz away at +15 dB 0.53 % CER to 0.12 %, +25
  // dB 4.60 % to 0.24 %, +35 dB 7.14 % to 1.00 %; 250 Hz away at +35 dB
  // 5.61 % to 0.53 %; QSOs at +3 to +30 dB and every benchmark-like row the
  // same to the byte; the whole run's CPU time alike (0.48 s either way on
  // 10.6 minutes at +10 dB, medians of five).
  static constexpr double loud_neighbour_db = 30;
  std::vector<std::pair<double, long long>> neighbours_gone_;  // and the sample to drop them at
  void follow_loud_neighbours();
  void keep_gone(const std::vector<double>& notched, const std::vector<double>& seen,
                 std::vector<std::pair<double, long long>>& gone) const;
  std::vector<float> lookahead_samples() const;
  void set_notches();
  int noise_scale_blocks_ = 0;  // the step the soft keyer's noise scale was set for
  // A block: fine enough to time the edges of a dot at 60 wpm (20 ms) to
  // a twentieth of it (a quarter of a millisecond before: 300 s of 22050/s
  // sound took 0.48 CPU s, 0.46 so, medians of nine; error rates on our
  // own channels alike).
  static constexpr double block_seconds = 0.001;
  int block_length_ = 44;
  // The window's bounds: a few cycles of the tone at least, so that its
  // image at twice the pitch cancels; a dot at 27 wpm at most.
  static constexpr double shortest_window_seconds = 0.002, longest_window_seconds = 0.045;
  std::size_t longest_window_ = 45;
  BlockWindow window_;
  long long blocks_ = 0;

  // Levels and the key: each block's level is judged against the signal
  // and noise levels as they stand a little later, so that the first mark
  // is not judged against a level still rising.
  // Half a second: the first gap (after a dash at 10 wpm) shows the noise
  // level before the first mark is judged.
  static constexpr double judge_delay_seconds = 0.5;
  std::vector<Judged> lookahead_;
  std::size_t lookahead_at_ = 0, lookahead_fill_ = 0;
  double signal_level_ = 0, noise_level_ = 0;
  long long last_loud_ = 0;  // the last block above the middle
  // A fading signal's level decays this fast once no mark has been seen
  // for the hang: 22 dB a second, ahead of a 15 dB fade over 1.5 s (on
  // test channels of our own with 15 dB fades at +10 dB, 1.0 s gave 28 %
  // CER, 0.4 s 17 %, 0.25 s no better).
  static constexpr double fade_decay_seconds = 0.4;
  double hang_seconds() const;
  // The envelope the key is judged against: the loudest level within 1.5
  // dots either side of a block, so that it follows a fade as fast as the
  // marks do (the signal level follows the levels above the middle, over
  // a fifth of a second, and is read half a second later); but not below a
  // quarter of the loudest within 4 dots (a word gap: a second signal's
  // skirt keys there), nor 8 times the noise level (which noise alone
  // reaches too seldom to key), nor above the signal level. On test channels
  // of our own, 20 dB flutter at +40 dB read by the soft keyer (12 texts):
  // 12.1 % CER with the signal level alone, worst text 85.9 %; so, with the
  // noise ceiling below: 4.6 %, worst 7.3 %; at 10 dB, 1 s fades, +40 dB, the
  // level keyer alone: a text of 54 letters lost 46, and none so.
  static constexpr double envelope_dots = 1.5, wide_dots = 4, wide_share = 0.25;
  static constexpr double envelope_floor = 8;
  SlidingPeak near_peak_, wide_peak_;
  void note_envelope(double level);
  // The noise level is never above what the quietest tenth of the levels of
  // the last 4 s allow (a fade's marks below the middle raised it to the
  // faded marks' level: at 20 dB flutter, +40 dB, 0.008 for 1e-4 true).
  static constexpr double floor_seconds = 4, floor_quantile = 0.1;
  SlidingQuantiles quietest_{floor_quantile, 0.5};
  std::deque<std::size_t> floor_levels_;
  std::size_t floor_window_ = 0;
  void note_floor(double level);
  double noise_ceiling();
  bool still_keying() const;
  std::vector<std::pair<std::complex<double>, double>> past_sums_;  // the last window's sums and levels
  std::size_t past_at_ = 0;
  std::complex<double> coherent_{0, 0};
  double coherence_norm_ = 0;
  // Pairs compared since the levels were learnt afresh: a few pairs of
  // noise can hold their phase by chance, so half a window's worth is
  // needed (a whole window's lost a lone dot that starts a text; on test
  // channels of our own, QSOs at +3 dB: 3.4 % CER without, 3.1 % so).
  long long coherent_pairs_ = 0;
  bool down_ = false;
  long long mark_start_ = -1;  // in samples
  bool held_ = false;          // a mark ended, kept until the next starts
  long long held_start_ = 0, held_end_ = 0;
  bool have_mark_ = false;     // a mark awaits the next one's start
  long long last_start_ = 0, last_end_ = 0;

  // Timing, in samples. Until the units are known, the first marks wait.
  double dot_ = 0, gap_ = 0;
  double offset_ = 0;  // how much longer a mark measures than its tone
  double given_dot_ = 0, given_gap_ = 0;  // the units given; 0: none
  static constexpr double given_reach = 0.2;
  void keep_near_given(double& dot, double& gap) const;
  bool dot_known_ = false, units_known_ = false;
  HandLines hand_;  // where a mark is a dash and a silence a gap
  std::vector<std::pair<long long, long long>> waiting_;

  // Noisy sound, once the units are known: the soft keyer finds the marks
  // from steps of a few blocks.
  SoftKeyer soft_;
  bool soft_pending_ = false;
  bool soft_on_ = false;  // the soft keyer's marks are decoded, the level keyer's only checked
  long long soft_open_start_ = -1;  // a mark the level keyer was inside
  long long judged_end_ = 0;        // the last sample of the last block judged
  int soft_blocks_ = 1, soft_count_ = 0;
  std::complex<double> soft_sum_{0, 0};
  bool soft_present_ = true;
  std::vector<SoftKeyer::Mark> soft_marks_;
  std::deque<std::pair<std::complex<double>, long long>> heard_;  // blocks and their last samples
  long long first_mark_ = -1;  // the soft keyer first reads from here
  // ... this far before the level keyer's first mark, which is often a
  // letter's first dots late at -6 dB and under, its levels still being
  // learnt (on test channels of our own at -6 dB, 40 and 16 texts: 0.4 and
  // 0.8 % CER with one dot, 0.4 and 0.4 % so; the first letter, h read as i).
  static constexpr double soft_lead_dots = 8;
};

}  // namespace morse
