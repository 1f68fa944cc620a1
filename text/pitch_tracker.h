// The pitch tracker: watches the spectrum of the sound all the time, finds
// the tones that key on and off, and chooses the one to copy.
#pragma once

#include <complex>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "fft.h"
#include "sliding_quantile.h"

namespace morse {

/// Takes samples at the input rate; every hop (about 25 ms) it reads the
/// power spectrum of the last frame (about 50 ms) from `low_hz` to
/// `high_hz`. A bin's keying is the spread between its loud frames (the
/// key down) and its quiet ones (the noise) over the last few seconds: a
/// steady carrier and noise spread little, a keyed tone by its SNR. The
/// tone chosen is the one that keys most; once chosen it is followed as it
/// drifts, and another takes over only when it started while the chosen one
/// was silent, or after the chosen one has been silent for long (so that a
/// weaker station does not steal a pause), or while the choice is new, or
/// when it keys more than the chosen one for seconds (the stronger).
class PitchTracker {
 public:
  /// Reads `low_hz` to `high_hz`; chooses tones from `choose_low_hz` to
  /// `choose_high_hz` only (within the band read, so that a tone is a peak
  /// among its neighbours on both sides).
  PitchTracker(double rate, double low_hz, double high_hz, double choose_low_hz = 0,
               double choose_high_hz = 1e9);
  void reset();
  /// Takes the next sample; true when the pitch chosen changed. Inline, for
  /// it runs for every sample (227 s of 22050/s sound: 3.08 to 3.04 G
  /// instructions, counted by callgrind).
  bool push(float x) {
    sum_ += x;
    if (++summed_ < step_) return false;
    ring_[ring_at_] = sum_ / static_cast<float>(step_);
    if (++ring_at_ == frame_) ring_at_ = 0;
    sum_ = 0;
    summed_ = 0;
    ++taken_;
    if (++since_hop_ >= hop_ && taken_ >= static_cast<long long>(frame_)) {
      since_hop_ = 0;
      frame_done();
    }
    bool changed = changed_;
    changed_ = false;
    return changed;
  }
  /// The pitch chosen in Hz; 0 while none is.
  double pitch_hz() const { return pitch_hz_; }
  /// Whether the last change was to another signal (not a drift).
  bool jumped() const { return jumped_; }
  /// Whether that signal took over from one still keying, as a stronger
  /// one does while the choice is new.
  bool overtook() const { return overtook_; }
  /// Whether the chosen tone keyed in a frame from `from` to `to` seconds
  /// (within the last memory_seconds).
  bool keyed_between(double from, double to) const;
  /// Whether the chosen tone sends from `from` to `to`: it keyed there in a
  /// frame within hold_seconds() of the keyed frame before it, or, after a
  /// longer silence, with another keyed frame within confirm_seconds after
  /// it (noise in a pause keys a lone frame now and then).
  bool sending_between(double from, double to) const;
  /// How long the chosen tone may stay unkeyed and still be sending: twice
  /// the longer silences between its keyed frames (the word gaps, and the
  /// marks that noise hid from the tracker), from hold_least_seconds to
  /// hold_most_seconds.
  double hold_seconds() const { return hold_seconds_; }
  /// When the chosen tone's first keyed frame in memory ended (seconds).
  double keyed_from() const { return keyed_from_; }
  /// Seconds of sound taken.
  double seconds() const { return static_cast<double>(taken_) / rate_; }

  /// A keyed tone found by a judgement: its pitch, its keying (dB), when
  /// it began to key (seconds) and how loud it is.
  struct Peak {
    double hz, spread_db, started;
    double loud_db;  // its loud frames' level
  };
  /// Each judgement lists every tone keying now (in follow_frames frames
  /// of the last answer_seconds), not only the one chosen (off by default:
  /// the list costs time).
  void list_peaks(bool on) { listing_ = on; }
  const std::vector<Peak>& peaks() const { return peaks_; }
  /// The steady carriers of the last judgement, in Hz: tones that do not
  /// key (a heterodyne, a birdie, a station tuning up), for the receiver
  /// to take out of its baseband. One is a bin whose quiet frames stand
  /// carrier_db above the noise around it, the loudest within
  /// carrier_apart_hz; its pitch is read between bins.
  const std::vector<double>& carriers() const { return carriers_; }
  /// Judgements and frames so far.
  std::size_t judgements() const { return judgements_; }
  std::size_t frames() const { return frames_; }
  /// Whether a tone at `hz` keyed in the newest frame and the one before,
  /// as the chosen tone keys.
  bool keys_at(double hz);
  /// How far the noise beside the chosen tone (its flanks) stood over its
  /// usual level about the frame whose middle lies nearest `seconds`, in
  /// dB; 0 under rise_slack_db, with no tone chosen, or for a frame no
  /// longer in memory. A receiver's gain swinging (an AGC climbing between
  /// a strong signal's marks, a fade of the whole band) moves the noise in
  /// the tone's own bin as much.
  double noise_rise_db(double seconds) const;

  // Tuning, in seconds, Hz and dB; each with what chose it.
  /// The frame: about a dot at 20 wpm, so that a dot fills it (bins of
  /// about 10 Hz after padding to twice its length).
  static constexpr double frame_seconds = 0.05;
  /// Frames half overlapped.
  static constexpr double hop_fraction = 0.5;
  /// The keying is judged over this much of the past.
  static constexpr double memory_seconds = 5.0;
  /// ... every so often.
  static constexpr double judge_seconds = 0.5;
  /// Loud frames: the tenth of frames above this fraction; quiet: the
  /// tenth below this one. A tone that keys a tenth of the memory is seen;
  /// a frame is a tone's quiet one only in a letter or word gap (an
  /// element's gap is shorter than a frame at 20 wpm).
  static constexpr double loud_quantile = 0.9, quiet_quantile = 0.1;
  /// A bin keys when its loud frames stand this far above its own quiet
  /// ones and above the noise around it: noise alone spreads about 8.6 dB
  /// between these quantiles (two frames averaged).
  static constexpr double keyed_db = 12.0;
  /// The chosen tone, once found, keys on a smaller spread: at -10 dB its
  /// frames stand about 11 dB over the noise in the bin, its spread drifts
  /// under keyed_db, and the squelch closed for seconds mid-text (on test
  /// channels of our own, 40 texts: -10 dB 19.6 % CER to 15.3 %, -8 dB 3.1
  /// to 2.7 %; 9 and 8 dB no better).
  static constexpr double chosen_keyed_db = 10.0;
  /// ... and its loud frames this far above those of the bins around it
  /// (a tone that keys by keyed_db stands about keyed_db less noise's own
  /// spread, 8.6 dB, above them).
  static constexpr double above_loud_db = 3.0;
  /// A new tone's sending is its keyed frames no further apart than this
  /// (a word gap at 5 wpm is 1.7 s), at least two of them: a lone keyed
  /// frame 38 Hz under a strong signal in Farnsworth spacing (5/18 wpm, +20
  /// dB), in the silence between its words, took the copy for an answer,
  /// and the rest of the text came out as dots (on test channels of our
  /// own, Farnsworth 5/18 at +20 dB, 40 texts: 4.26 to 1.17 % CER; at +30
  /// dB 4.25 to 4.16 %; QSOs, weak answers, second signals, tuning
  /// carriers before an answer and bands the same).
  static constexpr double run_gap_seconds = 2.0;
  static constexpr std::size_t least_run_frames = 2;
  /// ... after any key held down this long (a dash at 5 wpm is 0.72 s): a
  /// carrier before a call is not its first mark.
  static constexpr double carrier_seconds = 1.5;
  /// Keys held that long (nor any frame of them) do not hold the squelch
  /// open: the last few of them are kept for twice the memory, as long as
  /// the squelch can still look back to them from the mixer's samples.
  static constexpr double held_memory_seconds = 2 * memory_seconds;
  static constexpr std::size_t most_held = 16;
  /// A keyed frame of the chosen tone stands this far above the middle of
  /// the bins within floor_hz in that frame (noise alone: one bin in 16).
  static constexpr double above_floor_db = 6.0;
  /// The noise around a bin: the bins this near it.
  static constexpr double floor_hz = 100.0;
  /// The flanks: the bins from flank_from_hz to flank_to_hz either side of
  /// the chosen tone, clear of its keying's sidebands; their level in a
  /// frame is their flank_quantile (a neighbour's bins, a carrier's, stand
  /// over it), their usual level the usual_quantile of that over memory
  /// (the quiet state of a gain that pumps). A swell counts only from
  /// rise_slack_db up, and then whole: noise alone moves the flanks' level
  /// by a dB or so from frame to frame. On channels of our own (12 texts
  /// each), sox compand after morse-tone (attack 3 ms, decay 0.3 s, -40 dB
  /// raised to -12) at +20 dB: 3.26 % CER to 0.17 %; attack 10 ms, decay 1
  /// s, -50 dB raised to -20, at +30 dB and 25 wpm: 2.01 % to 0.71 % (1.12
  /// % with the flanks reaching in to the tone, whose keying's sidebands
  /// fill them); sox tremolo 1 80 at +10 dB: 15.8 % to 1.35 %. 16 texts
  /// each of the jitter rows from +10 to -12 dB, 15 dB fades, the flutter,
  /// second signals, QSOs and a moving pitch: the same to the byte; with a
  /// slack of 2 dB taken off the swell instead, 3 to 13 of 16 texts
  /// differed, by -0.5 to +0.8 points.
  static constexpr double flank_from_hz = 100, flank_to_hz = 400;
  static constexpr double flank_quantile = 0.3, usual_quantile = 0.25;
  static constexpr double rise_slack_db = 3;
  /// A swell is read over its frame and swell_frames either side, and
  /// only where the tone's bin stands within tone_over_flanks_db of the
  /// flanks in each: far over them, the flanks are its keying's sidebands
  /// (at +40 dB and a receiver's gain swinging, 48 to 64 dB under the tone
  /// in its marks, whose blocks the swell took down: 121 % CER on six own
  /// texts; at +60 dB, 67 to 75 dB). Under the tone by 35, 40 or 45 dB, the
  /// channels above alike. With one frame either side, not two, one text
  /// at -10 dB lost a word to a lone frame 3.3 dB over the usual.
  static constexpr double swell_frames = 2, tone_over_flanks_db = 40;
  /// A carrier's quiet frames (nine in ten of its frames at least as
  /// loud) stand this far above the noise around it; noise alone moves a
  /// bin's quiet level by a dB or two, a keyed tone's is the noise of its
  /// gaps. Within carrier_apart_hz only the loudest counts: a strong
  /// carrier's window leaks into the bins a main lobe away.
  static constexpr double carrier_db = 10.0, carrier_apart_hz = 60.0;
  /// A carrier that comes on is seen by its steady frames over the last
  /// carrier_quick_seconds (the quiet levels of the memory take 4.5 s to
  /// rise; a sending's gaps, 0.18 s at 20 wpm, come within a second; on
  /// test channels of our own, +3 dB, a carrier 80 Hz off and 14 dB over
  /// the signal from 30 % of the text to 70 %: 15.9 % CER by the memory
  /// alone, 9.0 % over 2 s, 0.2 % over 1 s; no carrier, every channel the
  /// same).
  static constexpr double carrier_steady_db = 3.0, carrier_quick_seconds = 1.0;
  /// A carrier's main lobe: the frame's Hann window, padded to twice its
  /// length, spreads a tone over this many bins either side. A keyed tone
  /// there beats with the carrier: those bins are no tone's peak, nor its
  /// pitch, nor the noise around another bin. At 60 Hz from a keyed tone
  /// (22050/s, +3 dB, own texts as in SoundDecoder's notches), a carrier
  /// 14 dB over it drew the tone's pitch 24 Hz toward it (CER 74 %, 17 %
  /// with the peak kept out of the lobe alone, 0.4 % so), and lifted the
  /// noise around the tone over its keyed frames: the squelch never opened.
  static constexpr std::size_t carrier_lobe_bins = 4;
  /// The first choice waits for this much sound: the quantiles of fewer
  /// frames spread by chance.
  static constexpr double first_choice_seconds = 1.0;
  /// A choice newer than this gives way to a tone that keys this much more.
  static constexpr double settling_seconds = 5.0, stronger_db = 3.0;
  /// Older, to a tone that keys this much more than the chosen one's own
  /// bins and has keyed this long: a stronger station's word or two does
  /// not take the copy for the silence after it (on test channels of our
  /// own, a station 6 dB over another that started seconds before it, 150
  /// Hz away: 1.4 % CER to 0.2 %; 250 Hz away: 1.3 % to 0.2 %; 60 texts
  /// each; QSOs whose louder station comes back 50 Hz from the weaker one,
  /// whose skirt keeps the weaker one's neighbours keyed: 1.0 % to 0.3 %,
  /// 40 texts).
  static constexpr double stronger_keyed_seconds = 3.0;
  /// A tone this far under the chosen one (its loud frames) never takes
  /// over, and the finder of every signal leaves out one this far under
  /// the loudest: in sound without noise, the splatter of a tone's keying
  /// at 5 wpm keyed 60 to 81 dB under it 180 to 400 Hz away and took the
  /// copy in its pauses, and harmonics of two tones keyed 93 to 98 dB
  /// under them.
  static constexpr double range_db = 50.0;
  /// The chosen tone silent this long gives way to any other.
  static constexpr double silent_seconds = 10.0;
  /// A tone that started this long after the chosen one last keyed takes
  /// over at once (the answer in a QSO). A keyed frame of the chosen one
  /// in which that tone's bin stands skirt_db over it (in it or the frame
  /// before) is that tone's skirt: overs 53 Hz and 10 dB apart keyed each
  /// other's bins, and the next over was taken up 1.5 to 4 s into it (own
  /// mixes at +3 to +30 dB, 15 of them: one to three words lost in each
  /// to none). On the benchmark's QSO channel with own seeds, 16 texts a
  /// row: +3 dB 0.03 % CER to none, +13 dB 0.43 % to 0.20 %, +20 and +30
  /// dB 0.63 % to 0.20 %; every other channel and band the same to the byte.
  static constexpr double answer_seconds = 1.0, skirt_db = 10;
  /// The pitch is read from the power of about the last half second, so
  /// that a drift is followed closely.
  static constexpr double pitch_memory_seconds = 0.5;
  /// A drift's pitch is read from the keyed frames of this much of the past.
  static constexpr double drift_memory_seconds = 1.0;
  /// The hold: a pause in a QSO lasts 2 s and more, a word gap at 5 wpm
  /// 1.7 s, at 20 wpm 0.42 s; the longer silences are the ninetieth
  /// percentile of those between keyed frames shorter than the longest
  /// hold (on test channels of our own, QSOs at +3 dB, the noise keyed in
  /// the pauses between overs: 12.5 % CER held 2.5 s, 8.1 % so).
  static constexpr double hold_least_seconds = 0.6, hold_most_seconds = 2.5;
  static constexpr double hold_quantile = 0.9;
  /// A sending whose marks key less than a tenth of the memory (5 wpm in
  /// Farnsworth spacing: a word gap of 4 s, letter gaps of 1.4 s) leaves
  /// its loud level at the noise's, and the first letters after a word
  /// gap keyed no frame; the loud level heard before stands for them,
  /// falling this fast, for this many holds after the last keyed frame.
  /// (On test channels of our own at 0 dB, 8 texts each: 5 wpm with
  /// characters at 18 wpm 2.8 % CER to 0.5 %, at 25 wpm 4.2 % to 1.3 %;
  /// 15 wpm 1.0 % to 0.6 %. Held for as long as the silence lasted, the
  /// skirt of an answer 50 Hz off keyed the silent tone in a QSO, which
  /// then took the answer's first word: 0.0 to 0.4 % CER in 16 QSOs at +3
  /// dB; held so, no output differs on 20 texts each of jitter at +10 to
  /// -10 dB, fading, flutter, second signals, drifts and QSOs.)
  static constexpr double loud_fall_db_per_second = 1.0;
  static constexpr double loud_held_holds = 2.0;
  /// A drift is followed this far per judgement.
  static constexpr double follow_hz = 25.0;
  /// Where the mean of a drift's keyed frames peaks two bins off the bin
  /// followed and climbs beyond, it is read again from that peak up to
  /// this many times: the bin followed is the one that keys most over the
  /// tracker's memory, which lags a tone moving more than a bin a second
  /// (on test channels of our own, pitches moving 25 to 70 Hz in 2 s, 16
  /// texts of 300 characters: +10 dB 4.3 % CER read once, 3.9 % twice,
  /// 3.0 % four times; +3 dB 3.3, 3.1 and 2.9 %; -10 dB, fading, flutter,
  /// QSOs, second signals, hands and own bands the same, but for a weak
  /// band station at 34 wpm, 29 to 40 % while the climbs went on where its
  /// bin did not key).
  static constexpr int drift_climbs = 3;
  /// ... and only from this many keyed frames of the chosen tone within
  /// drift_memory_seconds: in a pause noise keys a frame or two, and the
  /// pitch followed it (at -10 dB, 28 Hz off over a 3 s pause, and the text
  /// after it lost; the tone keys 4 to 22 a second while it sends; on test
  /// channels of our own, 40 texts at -10 dB: 15.2 % CER to 14.1 %, worst
  /// text 42.3 % to 25.2 %; drifting pitches alike).
  static constexpr std::size_t follow_frames = 3;
  /// A keyed frame after a silence longer than the hold starts a sending
  /// only with another within this: a sending keys 4 to 22 frames a second
  /// (PitchTracker::follow_frames), noise in a pause a lone one; between
  /// overs of a QSO such a frame opened the squelch for the hold, and noise
  /// came out as a word of dots before the answer (on test channels of our
  /// own, QSOs at +3 dB, 40 texts: 0.21 % CER to 0.17 %; +10 dB, 60 texts:
  /// 0.01 % to none; -10 dB, 40 texts: 9.7 % to 9.6 %; flutter and fading
  /// alike or better, bands alike).
  static constexpr double confirm_seconds = 0.5;
  /// A new choice's first keyed frames are looked for again this long
  /// after it is made (the mixer reads two seconds behind).
  static constexpr double start_again_seconds = 1.5;

 private:
  void frame_done();
  void judge();
  bool keyed_frame(std::size_t bin, std::size_t frame, double spread_db = keyed_db) const;
  bool keyed_against(float loud, std::size_t bin, std::size_t frame, double spread_db) const;
  /// The loud level a frame of `bin` is keyed against in bin_keys: its
  /// loud level in memory, or while that stands no higher than the noise
  /// and the chosen tone is still sending, the loud level held as it
  /// falls by loud_fall_db_per_second.
  float held_loud(std::size_t bin) const {
    return loud_[bin] - quiet_[bin] > chosen_keyed_db ||
                   seconds() - chosen_last_keyed_ > loud_held_holds * hold_seconds_
               ? loud_[bin]
               : loud_held_[bin];
  }
  bool above_floor(std::size_t bin, std::size_t frame);
  bool chosen_keys(std::size_t frame);
  bool bin_keys(std::size_t bin, std::size_t frame);
  bool keyed_since(std::size_t bin, double since) const;
  bool keys_lately(std::size_t bin, double since);
  template <class Stop>
  bool any_frame_since(double since, Stop stop) const;
  void add_chosen_keyed(double at);
  double own_last_keyed(std::size_t other) const;
  float chosen_level(std::size_t f) const;
  std::deque<double> run_of(std::size_t bin);
  bool runs_in(std::size_t bin, std::size_t f);
  double held_since(std::size_t bin);
  void note_held(double at);
  double bin_hz(double bin) const { return bin * rate_ / static_cast<double>(2 * frame_); }

  double rate_;          // after decimation
  int step_ = 1;         // input samples summed per sample kept
  double low_hz_, high_hz_, choose_low_hz_, choose_high_hz_;
  std::size_t frame_ = 0, hop_ = 0;
  std::size_t low_bin_ = 0, high_bin_ = 0;
  std::vector<float> ring_;
  std::size_t ring_at_ = 0, since_hop_ = 0;
  float sum_ = 0;
  int summed_ = 0;
  long long taken_ = 0;  // samples after decimation
  std::vector<double> window_;
  std::vector<double> frame_samples_;
  std::optional<RealPowerSpectrum> spectrum_;
  std::vector<float> power_;
  std::vector<float> previous_;  // the last frame's power per bin
  std::vector<float> recent_;    // each bin's power held over pitch_memory_seconds
  // The last memory_seconds of log power, frame by frame, bin by bin.
  std::vector<float> history_;
  std::size_t bins_ = 0, frames_kept_ = 0;
  std::vector<double> history_seconds_;  // when each frame of it ended
  std::size_t history_at_ = 0, history_fill_ = 0, frames_ = 0;
  std::vector<float> quiet_, loud_;
  // Each bin's loud level, held as it falls (see held_loud).
  std::vector<float> loud_held_;
  // The last keyed frame of the tone the chosen one took over from when it
  // had stopped keying (-1: none): the chosen one's run starts after it.
  double answer_after_ = -1;
  std::vector<float> floor_scratch_;
  std::vector<float> flank_db_;  // the flanks' level in each frame of memory (lowest_db: none)
  SlidingQuantiles flank_levels_{usual_quantile, 0.5};
  std::vector<float> swell_db_;  // each frame's swell (see noise_rise_db), once known
  void note_flanks(std::size_t f);
  float swell_of(std::size_t f);
  void note_swells(bool all);
  void flanks_anew();
  std::vector<SlidingQuantiles> levels_;  // each bin's quiet and loud levels in memory
  std::vector<double> keyed_since_;
  std::deque<double> chosen_keyed_;  // when the chosen tone keyed, frame by frame
  // Runs of the chosen tone's keyed frames held longer than carrier_seconds
  // (first and last frame), and the run going on now.
  std::deque<std::pair<double, double>> held_;
  double held_start_ = -1, held_last_ = -1;
  double keyed_from_ = 0;
  double hold_seconds_ = hold_most_seconds;  // when each bin began to key; -1: it does not
  double pitch_hz_ = 0;
  std::size_t chosen_bin_ = 0;
  double chosen_at_ = 0, chosen_last_keyed_ = 0;
  bool jumped_ = false, overtook_ = false;
  bool changed_ = false;
  bool listing_ = false;
  std::vector<Peak> peaks_;
  std::vector<double> carriers_;
  std::vector<std::size_t> carrier_bins_;  // their bins
  std::vector<float> steady_, least_, most_;  // each bin's level as a carrier's
  // Whether `bin` lies within a carrier's main lobe.
  bool in_carrier(std::size_t bin) const;
  float middle_of(const float* levels, std::size_t from, std::size_t to, bool past_carriers,
                  float fallback, std::vector<float>& scratch) const;
  void find_carriers();
  std::size_t judgements_ = 0;
};

}  // namespace morse
