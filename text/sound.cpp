// The sound reader: the chain from the source's samples to the key.
#include "sound.h"

#include "fast_math.h"
#include "fft.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace morse {
namespace {

constexpr double two_pi = 6.283185307179586;
constexpr double min_pitch_hz = 100, max_pitch_hz = 3200;
// Beyond the noise around a bin, the bins whose keying a judgement weighs
// with it (two either side, 16 Hz each at most, at 15000/s), and one more.
constexpr double band_margin_hz = 50;

}  // namespace

SoundDecoder::SoundDecoder(TextWriter& writer, const SoundOptions& options)
    : writer_(writer), options_(options), source_(options.raw_rate, options.raw_bits) {
  format_.rate = options.raw_rate;
}

void SoundDecoder::start_format() {
  block_length_ = std::max(1, static_cast<int>(format_.rate * block_seconds));
  squelch_every_ = std::max(1, format_.rate / 1000);
  mixer_.start(block_length_);
  longest_window_ = static_cast<std::size_t>(longest_window_seconds * blocks_per_second());
  if (options_.speed_given) {
    SpeedSettings units = options_.speed;
    derive_units_single(units, tone_base(format_.rate));
    dot_ = given_dot_ = units.dot_unit;
    gap_ = given_gap_ = units.gap_unit;
    dot_known_ = true;
  }
}

// Given speeds are where the timing starts: the units read from the sound
// stay within a fifth of them, so that a hand that wanders is followed and
// a misreading in noise does not run off.
void SoundDecoder::keep_near_given(double& dot, double& gap) const {
  if (given_dot_ <= 0) return;
  dot = std::clamp(dot, (1 - given_reach) * given_dot_, (1 + given_reach) * given_dot_);
  gap = std::clamp(gap, (1 - given_reach) * given_gap_, (1 + given_reach) * given_gap_);
}

void SoundDecoder::start_samples(const SoundFormat& format) {
  format_ = format;
  start_format();
  if (options_.in_band) first_hold_ = FirstHold::done;
}

bool SoundDecoder::take(const unsigned char* bytes, std::size_t n, BadInput& bad) {
  if (source_.format_known()) {
    samples_in(bytes, n);
    return true;
  }
  std::string rest;
  if (!source_.start(bytes, n, rest, bad)) return false;
  if (!source_.format_known()) return true;
  format_ = source_.format();
  start_format();
  samples_in(reinterpret_cast<const unsigned char*>(rest.data()), rest.size());
  return true;
}

// The samples of the next bytes, a slice at a time (their values held in a
// small buffer whatever the size of the block read).
void SoundDecoder::samples_in(const unsigned char* bytes, std::size_t n) {
  constexpr std::size_t slice = 4096;
  for (std::size_t at = 0; at < n; at += slice) {
    samples_.clear();
    source_.take(bytes + at, std::min(slice, n - at), samples_);
    for (double x : samples_) sample(x);
  }
}

// The integer sample of a mono 8-bit or 16-bit input (the reader's scaling
// undone, exactly).
int SoundDecoder::sample_value(double x) const {
  return format_.bits == 8 ? static_cast<int>(std::lround(x * 128)) + 128
                           : static_cast<int>(std::lround(x * 32768));
}

void SoundDecoder::sample(double x) {
  if (exact_gone_) return;
  if (exact_) {
    if (!exact_->take(sample_value(x))) leave_exact();
    return;
  }
  if (!pitch_found_) {
    if (silent_so_far_ && x == 0.0) {
      ++sample_index_;
      return;
    }
    silent_so_far_ = false;
    first_.push_back(static_cast<float>(x));
    if (first_.size() >= static_cast<std::size_t>(format_.rate)) find_pitch();
    return;
  }
  track(x);
}

namespace {

// Whether samples [from, to) of `x` are all zero: such a piece adds
// nothing to a power spectrum, so it is skipped (digital silence between
// the tones of generated sound: the whole run on a quiet "e" at 192000/s,
// 27.5 ms to 25.6 ms, medians of 11).
bool silent_piece(const std::vector<float>& x, std::size_t from, std::size_t to) {
  return std::all_of(x.begin() + static_cast<long>(from), x.begin() + static_cast<long>(to),
                     [](float v) { return v == 0.0f; });
}

// Power at each of `hz` summed over pieces of `piece_seconds` of `x`
// (Goertzel): a keyed tone's phase need not hold from one element to the
// next. Four frequencies run side by side, each as it would alone: the
// recurrences are independent, so the processor overlaps them (the whole
// run on half a second of "e": 9.0 ms to 6.1 ms, medians of seven).
std::vector<double> piece_powers(const std::vector<float>& x, const std::vector<double>& hz,
                                 double piece_seconds, double rate) {
  constexpr std::size_t lanes = 4;
  std::vector<double> out(hz.size(), 0.0);
  auto piece = static_cast<std::size_t>(std::max(1.0, piece_seconds * rate));
  for (std::size_t f0 = 0; f0 < hz.size(); f0 += lanes) {
    double coefficient[lanes] = {};
    for (std::size_t l = 0; l < lanes && f0 + l < hz.size(); ++l)
      coefficient[l] = 2 * std::cos(two_pi * hz[f0 + l] / rate);
    for (std::size_t from = 0; from < x.size(); from += piece) {
      double s1[lanes] = {}, s2[lanes] = {};
      std::size_t to = std::min(x.size(), from + piece);
      if (silent_piece(x, from, to)) continue;
      for (std::size_t i = from; i < to; ++i)
        for (std::size_t l = 0; l < lanes; ++l) {
          double s0 = x[i] + coefficient[l] * s1[l] - s2[l];
          s2[l] = s1[l];
          s1[l] = s0;
        }
      for (std::size_t l = 0; l < lanes && f0 + l < hz.size(); ++l)
        out[f0 + l] += s1[l] * s1[l] + s2[l] * s2[l] - coefficient[l] * s1[l] * s2[l];
    }
  }
  return out;
}

}  // namespace

// The levels of the first samples of a signal at its pitch, through 2 ms
// (or two and a half cycles of a low tone, so that the mixing leaves no
// ripple at twice the pitch): the shortest run above half the peak, and
// whether the quiet levels stand far below the loud ones (clean sound) or
// not (noisy).
SoundDecoder::FirstLevels SoundDecoder::first_levels(const std::vector<float>& x, double hz) const {
  int step = std::max({1, format_.rate / 500, static_cast<int>(2.5 * format_.rate / hz)});
  std::vector<double> level;
  std::complex<double> osc{1, 0}, turn = std::polar(1.0, -two_pi * hz / format_.rate);
  for (std::size_t from = 0; from + step <= x.size(); from += step) {
    std::complex<double> sum{0, 0};
    for (int i = 0; i < step; ++i, osc *= turn) sum += static_cast<double>(x[from + i]) * osc;
    level.push_back(std::abs(sum));
  }
  double peak = level.empty() ? 0 : *std::max_element(level.begin(), level.end());
  int run = 0, shortest = 1 << 30;
  for (double l : level) {
    if (l > 0.5 * peak) {
      ++run;
    } else if (run > 0) {
      shortest = std::min(shortest, run);
      run = 0;
    }
  }
  // In noise the shortest run is a flicker, not a dot: unless the quiet
  // levels are far below the loud ones, the caller takes 40 wpm (a 30 ms
  // dot) instead. A window that long still shows the marks of fast sending
  // apart, and the dot read through it sets the window the start is read
  // again with (on test channels of our own, 60 wpm at +3 dB: 85 % CER
  // guessing 60 ms, which ran the marks together, 11 % so; 5 to 30 wpm at
  // -8 to -3 dB alike or better). Both are read away from the extremes,
  // which noise reaches by chance (the lowest twentieth and the peak called
  // +3 dB clean).
  std::vector<double> sorted = level;
  std::sort(sorted.begin(), sorted.end());
  double quiet = sorted.empty() ? 0 : sorted[sorted.size() / 4];
  double loud = sorted.empty() ? 0 : sorted[sorted.size() * 19 / 20];
  // A fast fade is read as noise too: the levels of its marks swing, and
  // the level over the middle broke them up wherever the fade was deep
  // (20 dB every second at +20 dB: a text of our own came out as "ep g ash
  // sh ati", 79 % CER, 2.9 % so). Steady marks stand near their loudest:
  // the middle of the levels over a quarter of the loudest stood at 0.95
  // to 0.99 of it on own channels (+20 to +50 dB, hard and soft keying, 8
  // to 40 wpm, jitter, weighting, MP3), fades of 10 to 20 dB at 0.52 to
  // 0.85.
  const auto marks = std::lower_bound(sorted.begin(), sorted.end(), mark_share * loud);
  const double middle_mark = marks == sorted.end() ? loud : *(marks + (sorted.end() - marks) / 2);
  // Without noise to speak of a fade is still read by level: the soft
  // keyer broke up noiseless fades (10 dB every second: 20 words of 17
  // wrong).
  const bool fading = middle_mark < steady_share * loud && quiet > fading_quiet_share * loud;
  return {quiet > 0.05 * loud || fading, shortest < (1 << 30) ? shortest * step : 0};
}

// The pitch: the strongest frequency from 100 to 3200 Hz over the first
// second of signal: the power spectrum of pieces of about 50 ms (each
// padded to twice its length, bins of about 10 Hz), then Goertzel around
// the best bin in 2.5 Hz steps, then in 1 Hz and 0.25 Hz steps over
// pieces of 0.2 s. The cost is a few dozen operations per sample, at any
// rate.
void SoundDecoder::find_pitch() {
  // Above 48000/s the search reads the mean of each `step` samples: the
  // band searched lies far below half the rate that leaves, and the cost
  // per second of sound stays that of 48000/s (the whole run on half a
  // second of "e" at 192000/s: 22.6 ms to 11.8 ms, medians of seven).
  const int step = std::max(1, format_.rate / 48000);
  const double rate = static_cast<double>(format_.rate) / step;
  std::vector<float> mean;
  if (step > 1) {
    for (std::size_t i = 0; i + static_cast<std::size_t>(step) <= first_.size(); i += static_cast<std::size_t>(step)) {
      float sum = 0;
      for (int k = 0; k < step; ++k) sum += first_[i + static_cast<std::size_t>(k)];
      mean.push_back(sum / static_cast<float>(step));
    }
  }
  const std::vector<float>& x = step > 1 ? mean : first_;
  std::size_t piece = 64;
  while (piece * 2 <= static_cast<std::size_t>(0.05 * rate)) piece *= 2;
  std::vector<double> spectrum(piece + 1, 0.0);
  std::vector<std::complex<double>> buffer;
  for (std::size_t from = 0; from < x.size(); from += piece) {
    if (silent_piece(x, from, std::min(x.size(), from + piece))) continue;
    buffer.assign(2 * piece, {0, 0});
    for (std::size_t i = 0; i < piece && from + i < x.size(); ++i) buffer[i] = x[from + i];
    fft(buffer);
    for (std::size_t k = 0; k <= piece; ++k) spectrum[k] += std::norm(buffer[k]);
  }
  double bin_hz = rate / static_cast<double>(2 * piece);
  double top = std::min({max_pitch_hz, options_.high_hz, rate / 2.0 - 50});
  double bottom = std::max(min_pitch_hz, options_.low_hz);
  std::size_t best_bin = 0;
  for (std::size_t k = 0; k <= piece; ++k) {
    double hz = static_cast<double>(k) * bin_hz;
    if (hz < bottom - bin_hz / 2 || hz > top + bin_hz / 2) continue;
    if (best_bin == 0 || spectrum[k] > spectrum[best_bin]) best_bin = k;
  }
  // The strongest of a list of frequencies within the band.
  auto strongest = [&](double around, double reach, double step, double piece_seconds) {
    std::vector<double> hz;
    for (double f = around - reach; f <= around + reach + 1e-9; f += step)
      if (f >= bottom - 10 && f <= top + 10) hz.push_back(f);
    if (hz.empty()) return around;
    std::vector<double> p = piece_powers(x, hz, piece_seconds, rate);
    return hz[static_cast<std::size_t>(std::max_element(p.begin(), p.end()) - p.begin())];
  };
  double best = std::clamp(static_cast<double>(best_bin) * bin_hz, bottom, std::max(bottom, top));
  best = strongest(best, std::ceil(bin_hz / 2.5) * 2.5, 2.5, 0.05);
  best = strongest(best, 10, 1, 0.2);
  best = strongest(best, 1, 0.25, 0.2);
  pitch_hz_ = best;
  pitch_found_ = true;
  if (try_exact()) return;
  // A receiver in a band searched only near its signal: the finer pitch
  // found there stands.
  if (options_.pitch_hz > 0 && !options_.in_band) best = pitch_hz_ = options_.pitch_hz;
  set_pitch(pitch_hz_);
  // The window: about a third of a dot. Unknown, the dot is guessed from
  // the shortest mark in the first second, seen through a 2 ms window;
  // given or not, the levels seen so tell noisy sound from clean.
  double guessed_dot = dot_;
  FirstLevels first = first_levels(first_, best);
  noisy_ = first.noisy;
  if (!dot_known_) guessed_dot = first.shortest_run > 0 ? first.shortest_run : 0.06 * format_.rate;
  if (noisy_ && !dot_known_) guessed_dot = std::max(guessed_dot, 0.03 * format_.rate);
  // In noise the window is a dot long (up to 45 ms), the filter matched to
  // a dot;
  // on a clean signal a third of a dot keeps the edges sharp.
  double window_ms = 1000.0 * guessed_dot / format_.rate * (noisy_ ? matched_window : 1.0 / 3);
  const double blocks_per_ms = blocks_per_second() / 1000;
  window_ms = std::clamp(window_ms, std::max(1000 * shortest_window_seconds, 2500.0 / best),
                         static_cast<double>(longest_window_) / blocks_per_ms);
  window_.reset(longest_window_, static_cast<std::size_t>(window_ms * blocks_per_ms));
  if (options_.debug)
    std::fprintf(stderr, "Pitch: %.1f Hz Rate: %d\n", pitch_hz_, format_.rate);
  // From here the tracker watches the spectrum, the samples it has seen
  // reach the mixer a lookahead later; the leading silence, then the kept
  // samples.
  double high = std::min(max_pitch_hz, 0.45 * format_.rate);
  if (options_.pitch_hz > 0) {
    set_pitch(options_.in_band ? pitch_hz_ : options_.pitch_hz);
    const double choose_low = options_.pitch_hz - options_.pitch_reach_hz;
    const double choose_high = options_.pitch_hz + options_.pitch_reach_hz;
    // One receiver among many reads only the bins its choice looks at: the
    // noise around each bin it may choose, and two bins beside those (65 s
    // of 8 stations at 8000/s: 4.90 to 4.12 G instructions by callgrind, 0.75
    // to 0.55 CPU s, medians of nine; the lines the same).
    const double margin = PitchTracker::floor_hz + band_margin_hz;
    const double low =
        options_.in_band ? std::max(min_pitch_hz, choose_low - margin) : min_pitch_hz;
    if (options_.in_band) high = std::min(high, choose_high + margin);
    tracker_.emplace(format_.rate, low, high, choose_low, choose_high);
  } else {
    tracker_.emplace(format_.rate, min_pitch_hz, high, options_.low_hz, options_.high_hz);
  }
  tracker_->list_peaks(!options_.in_band);
  delay_.assign(static_cast<std::size_t>(lookahead_seconds * format_.rate) + 1, 0.0f);
  delay_at_ = delay_fill_ = 0;
  blanker_.start(format_.rate, format_.bits);
  unblanked_ = 0;
  held_blocks_.assign(hold_blocks, {0, 0});
  held_sum_ = {0, 0};
  held_at_ = 0;
  blanked_block_ = in_span_ = after_known_ = false;
  blanker_.set_pitch(pitch_hz_);
  blanker_.read_clean(!noisy_);
  long long silent = sample_index_;
  sample_index_ = 0;
  fine_.start(format_.rate, pitch_hz_, longest_replay_seconds + lookahead_seconds);
  for (long long i = 0; i < silent; ++i) track(0.0);
  std::vector<float> kept;
  kept.swap(first_);
  for (float x : kept) track(x);
}

// A sample through the tracker and the lookahead: the sample that leaves
// it is mixed at the pitch the tracker holds now.
void SoundDecoder::track(double x) {
  if (tracker_->push(static_cast<float>(x))) retune();
  if (tracker_->keyed_from() < jump_from_) start_earlier();
  float leaving = delay_[delay_at_];
  delay_[delay_at_] = static_cast<float>(x);
  if (++delay_at_ == delay_.size()) delay_at_ = 0;
  if (++unblanked_ == blanker_chunk) feed_blanker();
  if (delay_fill_ < delay_.size()) {
    ++delay_fill_;
    return;
  }
  // A drift is followed when the samples it was seen in reach the mixer.
  while (!changes_.empty() && changes_.front().at <= static_cast<double>(sample_index_) / format_.rate) {
    // Fine tuned, the tracker's drifts stand aside while it agrees; one
    // that leaves it behind is followed, the fine tuning begun again.
    // Before, they are followed, the turns gathered so far holding at the
    // pitch they move to.
    const PitchChange& change = changes_.front();
    const bool locked = fine_.locked(sample_index_, pitch_hz_);
    fine_.tracker_read(change.at, change.hz, change.jump);
    if (change.jump || (locked && !fine_.locked(sample_index_, pitch_hz_))) {
      reset_fine();
      set_pitch(change.hz);
    } else if (!locked) {
      fine_.follow(pitch_hz_, change.hz);
      set_pitch(change.hz);
    }
    if (changes_.front().jump) {
      // The blocks of the signal before, mixed at its pitch, are judged
      // before its text ends: an answer within half a second of its last
      // mark cut that mark short ("pse k" came out "pse d").
      judge_waiting();
      // Its last mark is followed by the silence until the new one's
      // first (read from the tracker's first keyed frame of it): a letter
      // gap told to the change ran the two texts together ("pse kr r tu").
      const double first = jump_from_ - PitchTracker::frame_seconds;
      new_signal(
          std::clamp(static_cast<long long>(first * format_.rate), sample_index_,
                     sample_index_ + static_cast<long long>(squelch_lead_seconds * format_.rate) +
                         static_cast<long long>(PitchTracker::frame_seconds * format_.rate)));
      hold_first(changes_.front().overtook);
      relearn();
    }
    changes_.pop_front();
  }
  // The squelch is asked once a millisecond (300 s of 22050/s sound: 1.89
  // CPU s asked per sample, 1.82 s so; medians of five), and the
  // tracker's carriers read after each of its judgements.
  bool open = open_;
  if (++squelch_count_ >= squelch_every_) {
    squelch_count_ = 0;
    open = squelch_open();
    if (tracker_->judgements() != carriers_judged_ ||
        (!carriers_gone_.empty() && carriers_gone_.front().second <= sample_index_))
      follow_carriers();
  }
  if (open && !open_) {
    const auto shut = static_cast<double>(sample_index_ - closed_at_) / format_.rate;
    if (shut >= new_over_seconds) new_signal();
    relearn(shut < same_sending_seconds);
  }
  if (!open && open_) closed_at_ = sample_index_;
  open_ = open;
  if (!open_) settle_short_over();
  if (first_hold_ != FirstHold::done) hold_first(false);
  demodulate(open ? leaving : 0.0f, blanked(open, true));
}

// The samples written to the lookahead since the blanker last took them.
void SoundDecoder::feed_blanker() {
  const std::size_t n = unblanked_;
  unblanked_ = 0;
  if (delay_at_ >= n) {
    blanker_.push(&delay_[delay_at_ - n], n);
  } else {
    blanker_.push(&delay_[delay_.size() - (n - delay_at_)], n - delay_at_);
    blanker_.push(delay_.data(), delay_at_);
  }
}

// A burst begins at the sample leaving the lookahead now: the mean block
// after it, mixed ahead from the samples still in the lookahead, holds the
// later half of its blocks (the first half holds the mean before), so that
// a mark's edge under a crash moves by a quarter of the crash, not half.
void SoundDecoder::start_span(bool ahead) {
  span_blocks_ = 0;
  after_known_ = false;
  const long long from = blanker_.burst_end() + std::lround(after_tail_seconds * format_.rate);
  const long long length = static_cast<long long>(hold_blocks) * block_length_;
  const long long newest = sample_index_ + static_cast<long long>(delay_.size());
  span_length_ = (from - sample_index_) / block_length_ + 1;
  if (!ahead || from + length - 1 > newest) return;
  const std::complex<double> turn = mixer_.turn();
  std::complex<double> osc =
      mixer_.oscillator() * std::pow(turn, static_cast<double>(from - sample_index_));
  std::complex<double> sum{0, 0};
  const auto size = static_cast<long long>(delay_.size());
  for (long long k = from; k < from + length; ++k, osc *= turn)
    sum += static_cast<double>(delay_[static_cast<std::size_t>(
               (static_cast<long long>(delay_at_) + k - sample_index_ - 1) % size)]) *
           osc;
  after_mean_ = sum / static_cast<double>(hold_blocks);
  after_known_ = true;
}

// An over shorter than the marks the units are first read from, then the
// squelch shut as long as between overs: its units are read from the marks
// it gave (and in noise again from the soft keyer's, once it has decided
// past them), so that its text comes out now, not with the next over or at
// the end of the input.
void SoundDecoder::settle_short_over() {
  if (sample_index_ - closed_at_ < static_cast<long long>(new_over_seconds * format_.rate)) return;
  if (!units_known_ && waiting_.size() >= 2 && !replay_pending_) {
    const int replays = replays_;
    replays_ = most_replays;  // read with the window it has
    estimate_units();
    replays_ = replays;
  } else if (soft_on_ && !units_reread_ && !soft_pending_ && soft_first_.size() >= 2 &&
             soft_.decided_until() > closed_at_) {
    reread_units(false);
  }
}

// The text of the first seconds the squelch is open waits; a stronger
// signal that takes over within them, while the first still keys, is the
// one copied, the first one's text dropped (an answer after it stops is
// another over: the first stands).
void SoundDecoder::hold_first(bool overtaken) {
  switch (first_hold_) {
    case FirstHold::not_yet:
      if (!open_) return;
      writer_.hold();
      first_hold_ = FirstHold::holding;
      first_hold_from_ = sample_index_;
      return;
    case FirstHold::holding:
      if (overtaken) {
        // The marks kept to learn the units from were the other's too.
        // Its marks still on their way (decided later than they sound)
        // are forgotten too.
        writer_.drop();
        forget_before_ = sample_index_;
        waiting_.clear();
        soft_first_.clear();
        soft_kept_.clear();
        soft_kept_from_ = -1;
        have_mark_ = held_ = false;
        told_ = Told::nothing;
        early_.clear();
        learnt_at_.clear();
        reading_before_.reset();
        early_from_ = sample_index_;
        first_hold_from_ = sample_index_;
      } else if (sample_index_ - first_hold_from_ >=
                 static_cast<long long>(first_hold_seconds * format_.rate)) {
        writer_.release();
        first_hold_ = FirstHold::done;
      }
      return;
    case FirstHold::done:
      return;
  }
}

void SoundDecoder::set_pitch(double hz) {
  tune_mixer(hz);
  set_notches();
}

// The mixer to `hz` from the next sample (the notches stay: a fine
// tuning's tenths of a Hz leave the neighbours' nulls where they are).
void SoundDecoder::tune_mixer(double hz) {
  pitch_hz_ = hz;
  mixer_.set_pitch(pitch_hz_, format_.rate);
  blanker_.set_pitch(pitch_hz_);
  fine_.mixed(sample_index_, hz);
}

// -d: the fine pitch a fine tuning ended at.
void SoundDecoder::tell_fine_end() {
  if (options_.debug && fine_told_)
    std::fprintf(stderr, "Fine pitch: %.2f Hz to %.2f s\n", pitch_hz_,
                 static_cast<double>(fine_.newest()) / format_.rate + options_.start_seconds);
}

void SoundDecoder::reset_fine() {
  tell_fine_end();
  fine_.reset(sample_index_);
  fine_told_ = false;
}

void SoundDecoder::fine_tune(const SoftKeyer::Turn& turn) {
  std::optional<double> hz = fine_.take(turn, sample_index_, pitch_hz_);
  if (!hz) return;
  tune_mixer(*hz);
  if (options_.debug && !fine_told_)
    std::fprintf(stderr, "Fine pitch: %.2f Hz from %.2f s\n", pitch_hz_,
                 static_cast<double>(turn.at) / format_.rate + options_.start_seconds);
  fine_told_ = true;
}

void SoundDecoder::set_neighbours(const std::vector<double>& hz) {
  if (hz == neighbours_) return;
  neighbours_ = hz;
  set_notches();
}

// A tone notched that the tracker no longer sees (not one that moved a
// little) still sounds in the samples the mixer has yet to read: it stays
// notched until they are read, in `gone` with the sample to drop it at.
void SoundDecoder::keep_gone(const std::vector<double>& notched, const std::vector<double>& seen,
                             std::vector<std::pair<double, long long>>& gone) const {
  auto moved = [&](double hz) {
    return std::any_of(seen.begin(), seen.end(),
                       [&](double c) { return std::fabs(c - hz) < notch_least_hz; });
  };
  for (double hz : notched)
    if (!moved(hz) &&
        std::none_of(gone.begin(), gone.end(), [&](const auto& g) { return g.first == hz; }))
      gone.emplace_back(hz, sample_index_ + static_cast<long long>(delay_.size()));
  std::erase_if(gone, [&](const auto& g) { return moved(g.first) || g.second <= sample_index_; });
}

// The keyed signals the tracker lists near the chosen one, far over the
// noise (one gone kept, see keep_gone).
void SoundDecoder::follow_loud_neighbours() {
  std::vector<double> seen;
  // Only while the chosen tone keys too (the tracker lists it): the next
  // over of a QSO is no neighbour, and a notch set as it began cost its
  // first letters.
  const auto& peaks = tracker_->peaks();
  const double chosen_hz = tracker_->pitch_hz();
  const bool keying = std::any_of(peaks.begin(), peaks.end(), [&](const PitchTracker::Peak& p) {
    return std::fabs(p.hz - chosen_hz) < notch_least_hz;
  });
  for (const PitchTracker::Peak& peak : peaks) {
    const double away = std::fabs(peak.hz - pitch_hz_);
    if (keying && peak.spread_db >= loud_neighbour_db && away >= notch_least_hz &&
        away <= notch_reach_hz)
      seen.push_back(peak.hz);
  }
  keep_gone(neighbours_, seen, neighbours_gone_);
  // A neighbour followed as it drifts moves its notch only past notch_least_hz.
  std::vector<double> wanted;
  for (double hz : seen) {
    auto kept = std::find_if(neighbours_.begin(), neighbours_.end(),
                             [&](double c) { return std::fabs(c - hz) < notch_least_hz / 2; });
    wanted.push_back(kept == neighbours_.end() ? hz : *kept);
  }
  for (const auto& g : neighbours_gone_) wanted.push_back(g.first);
  set_neighbours(wanted);
}

void SoundDecoder::follow_carriers() {
  if (!options_.in_band) follow_loud_neighbours();
  carriers_judged_ = tracker_->judgements();
  const std::vector<double>& seen = tracker_->carriers();
  auto among = [](const std::vector<double>& list, double hz) {
    return std::any_of(list.begin(), list.end(),
                       [&](double c) { return std::fabs(c - hz) <= carrier_moved_hz; });
  };
  keep_gone(carriers_, seen, carriers_gone_);
  std::vector<double> wanted = seen;
  for (const auto& g : carriers_gone_) wanted.push_back(g.first);
  bool same = wanted.size() == carriers_.size();
  for (std::size_t i = 0; i < wanted.size() && same; ++i) same = among(carriers_, wanted[i]);
  if (same) return;
  carriers_ = wanted;
  set_notches();
}

void SoundDecoder::set_notches() {
  std::vector<double> offsets;
  auto within_reach = [&](double offset) {
    return std::fabs(offset) >= notch_least_hz && std::fabs(offset) <= notch_reach_hz;
  };
  for (double hz : neighbours_)
    if (within_reach(hz - pitch_hz_)) offsets.push_back(hz - pitch_hz_);
  // A carrier where a neighbour is notched already is that neighbour.
  const std::size_t neighbours = offsets.size();
  for (double hz : carriers_) {
    const double offset = hz - pitch_hz_;
    bool notched = false;
    for (std::size_t i = 0; i < neighbours; ++i)
      notched = notched || std::fabs(offsets[i] - offset) < notch_least_hz;
    if (within_reach(offset) && !notched) offsets.push_back(offset);
  }
  notches_.set(offsets, blocks_per_second());
  noise_scale_blocks_ = 0;
}

// What reaches the mixer away from the chosen tone's keying (before the
// tracker finds one, or seconds from its marks) is noise: it is read as
// silence. The tracker has seen the lookahead beyond the sample.
bool SoundDecoder::squelch_open() const {
  double at = static_cast<double>(sample_index_) / format_.rate;
  return tracker_->pitch_hz() > 0 &&
         tracker_->sending_between(at - tracker_->hold_seconds(), at + squelch_lead_seconds);
}

// A change of pitch reaches the mixer with the samples it was seen in: a
// drift when the samples it was read from do, another signal a little
// before its first keyed frame (within the lookahead, so that its first
// marks and the last of the one before are each mixed at their pitch).
void SoundDecoder::retune() {
  if (!tracker_->jumped()) {
    changes_.push_back(
        {tracker_->seconds() - drift_delay_seconds, tracker_->pitch_hz(), false, false});
    return;
  }
  double from = change_at(tracker_->keyed_from());
  while (!changes_.empty() && changes_.back().at >= from) changes_.pop_back();
  changes_.push_back({from, tracker_->pitch_hz(), true, tracker_->overtook()});
  jump_from_ = tracker_->keyed_from();
  if (options_.debug)
    std::fprintf(stderr, "Signal: %.1f Hz from %.2f s (found at %.2f s)\n", tracker_->pitch_hz(),
                 tracker_->keyed_from(), tracker_->seconds());
}

// The tracker found the new signal's first keyed frames earlier than when
// it chose it: the change to it, if the mixer has not reached it, is
// taken that much earlier too.
void SoundDecoder::start_earlier() {
  jump_from_ = tracker_->keyed_from();
  auto jump =
      std::find_if(changes_.rbegin(), changes_.rend(), [](const PitchChange& c) { return c.jump; });
  if (jump == changes_.rend()) return;
  double from = std::max(change_at(jump_from_), static_cast<double>(sample_index_) / format_.rate);
  if (from >= jump->at) return;
  jump->at = from;
  // The drifts of the signal before, now after the new one's start.
  auto at = jump.base() - 1;
  while (at != changes_.begin() && std::prev(at)->at >= from) at = changes_.erase(std::prev(at));
}

// Another signal, or the squelch opens: the levels are learnt afresh (the
// soft keyer's not when the squelch shut only a moment: `same_sending`).
void SoundDecoder::relearn(bool same_sending) {
  // Read by level, the same sending keeps its levels too: the squelch opens
  // a little before the next mark, and levels learnt afresh from the noise
  // there took its flickers for marks (own texts at 60 wpm after up to 3 s
  // of noise, 8 a row: +20 and +30 dB 1.2 and 1.1 % CER to none; 10 dB
  // fades every 3 s at 30 wpm, +20 and +30 dB, 0.2 % to none; noiseless
  // fades, QSOs at +20 and +30 dB and the benchmark's rows the same).
  if (noisy_ || !same_sending) learn_levels();
  // The blocks kept to read the first marks again are read so too.
  if (!units_known_ && !early_.empty()) learnt_at_.push_back(sample_index_);
  // The soft keyer starts again too (on a test channel of our own, a QSO
  // whose next over came 11 dB louder read its marks as noise, and the rest
  // of the text was lost), from the levels it read before the pause: the
  // level keyer's stand only a second after the squelch opens, and until
  // then hold the squelch's silence as the noise.
  if (soft_on_ && !same_sending) soft_pending_ = true;
}

// The level keyer's levels and the squelch's coherence are learnt afresh
// from the next block on.
void SoundDecoder::learn_levels() {
  blocks_ = 0;
  near_peak_.reset();
  wide_peak_.reset();
  last_loud_ = 0;
  coherent_ = {0, 0};
  coherence_norm_ = 0;
  coherent_pairs_ = 0;
}

// The samples in the lookahead, oldest first.
std::vector<float> SoundDecoder::lookahead_samples() const {
  std::vector<float> ahead(delay_.begin() + static_cast<long>(delay_at_), delay_.end());
  ahead.insert(ahead.end(), delay_.begin(), delay_.begin() + static_cast<long>(delay_at_));
  return ahead;
}

// Another station: the last mark of the one before ends its text (its
// silence since is a pause), and the new one's units are found afresh from
// its first marks, which are read again from here with a window of its dot.
void SoundDecoder::new_signal(long long next_start) {
  if (!units_known_) {
    // Still learning the first signal's units: the window was set from the
    // sound's first second, which may have held only noise, and in noise
    // the dot is taken for 30 ms at the shortest. The signal's own first
    // seconds (the lookahead holds them) show a fast hand's dots where it
    // stands clear of the noise (own texts at 60 wpm after up to 3 s of
    // noise, 8 a row: +20 dB 6.4 % CER to 1.2 %, +30 dB 5.7 % to 1.1 %, the
    // worst text 40 % to 4 %; the benchmark's rows the same to the byte).
    if (noisy_ && !dot_known_ && delay_fill_ == delay_.size()) {
      FirstLevels first = first_levels(lookahead_samples(), pitch_hz_);
      if (!first.noisy && first.shortest_run > 0)
        set_window(matched_window *
                   std::min(static_cast<double>(first.shortest_run), 0.03 * format_.rate));
    }
    return;
  }
  // Judged clean so far, the sound is judged again from the new signal's
  // first seconds at its own pitch (the lookahead holds them): a weak
  // answer to a call 20 dB over the noise, read as clean sound, had its
  // flickers of noise read as marks ("dl1abc" as "*6b1*abc"), and the
  // noise after the last over keyed an "e". Noise once heard stays: a
  // strong answer to a weak call is read as the noisy sound it is.
  if (!noisy_ && delay_fill_ == delay_.size()) {
    noisy_ = first_levels(lookahead_samples(), pitch_hz_).noisy;
    blanker_.read_clean(!noisy_);
    if (noisy_) set_window(matched_window * std::max(dot_, 0.03 * format_.rate));
  }
  finish_soft();
  if (!units_reread_) reread_units(false);
  if (held_) level_mark(held_start_, held_end_);
  held_ = false;
  soft_on_ = false;
  first_mark_ = -1;
  if (have_mark_) decode_mark(last_start_, last_end_, std::max(next_start, sample_index_));
  if (!have_mark_) tell_pause(sample_index_);
  // A word gap told here may still prove a pause, once the new signal's
  // first marks are decoded: it may have been taken up well before them
  // (a carrier it keyed first), and the silence told at the change was too
  // short for one (the two overs came out on one line).
  if (told_ != Told::word) told_ = Told::nothing;
  have_mark_ = false;
  over_before_ = MarkUnits{dot_, gap_, offset_};
  units_known_ = dot_known_ = false;
  hand_.reset();
  recent_.clear();
  last_reading_ = 0;
  replays_ = 0;
  reading_before_.reset();
  early_.clear();
  learnt_at_.clear();
  early_from_ = sample_index_;
}

// Sets the window to `samples` (within its bounds), its sum made again from
// the blocks kept.
void SoundDecoder::set_window(double samples) {
  double blocks = samples / block_length_;
  double fewest = std::max(shortest_window_seconds, 2.5 / pitch_hz_) * blocks_per_second();
  window_.set_length(static_cast<std::size_t>(std::clamp(blocks, fewest, static_cast<double>(longest_window_))));
}

// The voice is gone for good: what it keyed stands, and the samples from
// where it was lost are read again as any sound, another voice looked for
// in them (sound of morse-tone's at another pitch, speed or volume, joined
// on: "cat a.raw b.raw").
void SoundDecoder::leave_exact() {
  // Lost in its first tone, the voice is not looked for again: what was
  // read by level stands, and the rest is read as any sound from here
  // (what is read again would start where the voice's own reading did).
  const bool again = exact_->placed_any();
  std::vector<int> rest;
  if (again) {
    rest = exact_->lost_samples();
    if (exact_->silence_before_lost() > 0) timeline_->push(-exact_->silence_before_lost());
  } else {
    exact_->keep_rough();
  }
  timeline_->finish();
  const long long lost_from = exact_->lost_from();
  exact_.reset();
  timeline_.reset();
  pitch_found_ = false;
  if (!again) {
    silent_so_far_ = true;
    sample_index_ = 0;
    return;
  }
  if (options_.in_band) {
    // The band's finder has heard what follows: its receivers read it.
    exact_gone_ = true;
    gone_seconds_ = options_.start_seconds + static_cast<double>(lost_from) / format_.rate;
    return;
  }
  exact_tried_ = false;
  joined_ = true;
  silent_so_far_ = true;
  sample_index_ = 0;
  first_.clear();
  const double scale = format_.bits == 8 ? 128.0 : 32768.0;
  const int bias = format_.bits == 8 ? 128 : 0;
  for (int v : rest) sample(static_cast<double>(v - bias) / scale);
}

// Mono 8-bit or 16-bit sound that a voice of morse-tone keys exactly, from
// the first second on, is read by matching it sample for sample.
bool SoundDecoder::try_exact() {
  // The voice is looked for once: sound that left it is read as any other.
  if (exact_tried_ || !options_.exact) return false;
  exact_tried_ = true;
  if (format_.channels != 1 || format_.floating || (format_.bits != 8 && format_.bits != 16))
    return false;
  std::vector<int> first;
  first.reserve(first_.size());
  for (float x : first_) first.push_back(sample_value(x));
  auto push = [](void* to, long long d) { static_cast<SoundDecoder*>(to)->timeline_->push(d); };
  SpeedSettings units;
  if (options_.speed_given) {
    units = options_.speed;
    derive_units_single(units, tone_base(format_.rate));
  }
  // Sound is read live: the units from the first thousand tones and
  // silences (some minutes), then each word as it ends.
  SpeedSettings usual;
  apply_speed_defaults(usual);
  derive_units_single(usual, tone_base(format_.rate));
  timeline_.emplace(writer_, units, options_.word_space, usual, exact_hold);
  timeline_->set_speed_base(tone_base(format_.rate), false);
  if (joined_) timeline_->quiet_lead();
  if (options_.in_band) timeline_->tell_times(1.0 / format_.rate, options_.start_seconds);
  exact_ = std::make_unique<ExactTone>(push, this);
  if (exact_->fit(first, sample_index_, pitch_hz_, format_.rate, format_.bits)) {
    if (options_.debug) std::fprintf(stderr, "Pitch: %.1f Hz Rate: %d (read exactly)\n", pitch_hz_, format_.rate);
    first_.clear();
    return true;
  }
  exact_.reset();
  timeline_.reset();
  return false;
}

void SoundDecoder::demodulate(double x, bool blanked) {
  ++sample_index_;
  blanked_block_ = blanked_block_ || blanked;
  if (mixer_.push(blanked ? 0.0 : x)) block_mixed();
}

// Apart from the mixing of each sample, so that the mixing saves no
// registers for the block's work (its instructions per sample otherwise
// grew from 33 to 53 by callgrind).
void SoundDecoder::block_mixed() {
  std::complex<double> block = notches_.push(blanker_hold(mixer_.block()));
  // Noise swelling beside the tone (a receiver's gain climbing between
  // marks) is taken back to its usual level, the tone with it.
  if (noisy_ && tracker_) {
    const double rise = tracker_->noise_rise_db(static_cast<double>(sample_index_) / format_.rate);
    if (rise > 0) block *= std::pow(10.0, -rise / 20);
  }
  block_done(block);
  if (replay_pending_) replay();
}

// A block with a crash in it is the mean of the blocks before the crash
// (or after it, in its later half): a mark goes on through the crash and a
// gap stays a gap (zeros broke the dashes of strong signals in two).
std::complex<double> SoundDecoder::blanker_hold(std::complex<double> block) {
  const bool blanked = blanked_block_;
  blanked_block_ = false;
  if (blanked) {
    const bool later = after_known_ && 2 * span_blocks_ >= span_length_;
    ++span_blocks_;
    return later ? after_mean_ : held_sum_ / static_cast<double>(hold_blocks);
  }
  held_sum_ += block - held_blocks_[held_at_];
  held_blocks_[held_at_] = block;
  if (++held_at_ == hold_blocks) held_at_ = 0;
  return block;
}

void SoundDecoder::block_done(std::complex<double> block) {
  // Noisy sound: the blocks of the last seconds, for the soft keyer to read
  // from the first mark once the units are known (a block read again is
  // kept once).
  if (noisy_ && !soft_on_ && (heard_.empty() || sample_index_ > heard_.back().second)) {
    heard_.emplace_back(block, sample_index_);
    if (static_cast<double>(heard_.size()) > longest_replay_seconds * blocks_per_second()) heard_.pop_front();
  }
  if (noisy_ && !units_known_ && !replaying_ && replays_ < most_replays) {
    if (static_cast<double>(early_.size()) < longest_replay_seconds * blocks_per_second()) {
      early_.push_back(block);
    } else {  // too long to read again
      replays_ = most_replays;
      std::vector<std::complex<double>>().swap(early_);
      learnt_at_.clear();
    }
  }
  window_.push(block);
  const std::size_t window_length = window_.length();
  const std::complex<double> window_sum = window_.sum();
  ++blocks_;
  double level = magnitude(window_sum) / (window_length * block_length_);
  // Signal and noise levels: each follows the levels on its own side of
  // the middle between them, the signal over a fifth of a second (fading
  // is followed), the noise over a second; a level beyond either moves it
  // at once only while the two are still being found (the first second).
  const double signal_follow = 1.0 / (0.2 * blocks_per_second());
  const double noise_follow = 1.0 / (1.0 * blocks_per_second());
  // Until the window holds blocks of this signal alone, the levels wait.
  if (blocks_ <= static_cast<long long>(window_length)) signal_level_ = noise_level_ = level;
  double middle = (signal_level_ + noise_level_) / 2;
  bool learning = static_cast<double>(blocks_) < blocks_per_second();
  if (learning && level > signal_level_) signal_level_ = level;
  else if (level > middle) signal_level_ += (level - signal_level_) * signal_follow;
  // A fade: when no level has reached the middle for longer than a word
  // gap, the signal level decays until the faded marks reach it again, to
  // three times the noise's at most (lower, noise keys in a pause; higher,
  // test channels of our own with 15 dB fades at +10 dB lose 10 % for 5 %).
  if (level > middle) {
    last_loud_ = blocks_;
  } else if (!learning && static_cast<double>(blocks_ - last_loud_) > hang_seconds() * blocks_per_second() &&
             still_keying()) {
    signal_level_ = std::max(3 * noise_level_, signal_level_ * std::exp(-1.0 / (fade_decay_seconds * blocks_per_second())));
  }
  if (learning && level < noise_level_) noise_level_ = level;
  // The noise level comes down twice as fast as it goes up: a fading
  // signal's marks below the middle would raise it (on test channels of
  // our own, 15 dB fades at +10 dB: 17 % CER followed alike, 5 % so; a
  // fourfold fall gave 4 % there but 2 % instead of 0.3 % at -6 dB). In
  // clean sound the squelch's silence is not noise: the last half second
  // of noise before it shut was judged against a noise level already
  // falling toward it, and keyed an "e" after the last word of a strong
  // signal (+20 to +50 dB). In noise, where the squelch shuts in a fade's
  // troughs too, the fall lets the faint marks there key (15 dB fades at
  // +3 dB on channels of our own, 16 and 20 texts: 22.5 and 21.7 % CER the
  // level held there, 22.0 and 21.4 % so).
  else if (level < middle && (open_ || noisy_))
    noise_level_ += (level - noise_level_) * (level < noise_level_ ? 2 * noise_follow : noise_follow);
  // Never above what the quietest levels allow: a fade's marks below the
  // middle are not noise (the squelch's silence is not noise either).
  if (open_) note_floor(level);
  if (!learning && static_cast<double>(floor_levels_.size()) >= blocks_per_second())
    noise_level_ = std::min(noise_level_, noise_ceiling());
  // Coherence: a tone keeps its phase from one window to the next inside a
  // mark, noise does not. Windows a window apart, both above the middle,
  // are compared over about a second.
  if (past_sums_.size() != window_length) {
    past_sums_.assign(window_length, {{0, 0}, 0.0});
    past_at_ = 0;
  }
  auto [before, before_level] = past_sums_[past_at_];
  past_sums_[past_at_] = {window_sum, level};
  past_at_ = (past_at_ + 1) % past_sums_.size();
  coherent_ *= 1 - noise_follow;
  coherence_norm_ *= 1 - noise_follow;
  if (level > middle && before_level > middle) {
    coherent_ += window_sum * std::conj(before);
    coherence_norm_ += magnitude(window_sum) * magnitude(before);
    ++coherent_pairs_;
  }
  // The window is centred on the samples it covers.
  long long at = sample_index_ - static_cast<long long>(window_length * block_length_ / 2);
  if (lookahead_.empty())
    lookahead_.assign(std::max(2 * window_length, static_cast<std::size_t>(judge_delay_seconds * blocks_per_second())), {});
  Judged judged = lookahead_[lookahead_at_];
  lookahead_[lookahead_at_] = {level, at, block, sample_index_, level};
  lookahead_at_ = (lookahead_at_ + 1) % lookahead_.size();
  note_envelope(level);
  if (lookahead_fill_ < lookahead_.size()) {
    ++lookahead_fill_;
    return;
  }
  judge(judged);
}

// The newest level joins the envelopes' windows; the block half a window
// back, whose window it completes, takes that envelope (the newest its own
// so far, in case the sound ends first).
void SoundDecoder::note_envelope(double level) {
  const double dot = dot_known_ ? dot_ : 0.06 * format_.rate;
  const std::size_t size = lookahead_.size();
  Judged& newest = lookahead_[(lookahead_at_ + size - 1) % size];
  auto half_of = [&](double dots) {
    return std::clamp<long long>(std::llround(dots * dot / block_length_), 0,
                                 static_cast<long long>(std::min(lookahead_fill_, size - 1)));
  };
  long long half = half_of(envelope_dots);
  newest.near = near_peak_.push(blocks_, level, 2 * half);
  lookahead_[(lookahead_at_ + size - 1 - static_cast<std::size_t>(half)) % size].near = newest.near;
  half = half_of(wide_dots);
  newest.wide = wide_peak_.push(blocks_, level, 2 * half);
  lookahead_[(lookahead_at_ + size - 1 - static_cast<std::size_t>(half)) % size].wide = newest.wide;
}

// The quietest levels of the last seconds, read through the window as it
// is now (another window, other levels).
void SoundDecoder::note_floor(double level) {
  if (floor_window_ != window_.length()) {
    floor_window_ = window_.length();
    quietest_ = SlidingQuantiles(floor_quantile, 0.5);
    floor_levels_.clear();
  }
  auto step =
      SlidingQuantiles::step_of(static_cast<float>(20 * std::log10(std::max(level, 1e-30))));
  floor_levels_.push_back(step);
  quietest_.add(step);
  if (static_cast<double>(floor_levels_.size()) > floor_seconds * blocks_per_second()) {
    quietest_.remove(floor_levels_.front());
    floor_levels_.pop_front();
  }
}

// Noise alone shows its tenth quantile at 0.366 of its mean level (the
// Rayleigh's), and a signal among it only raises that quantile: the noise
// level is at most the mean that quantile would give.
double SoundDecoder::noise_ceiling() { return std::pow(10.0, quietest_.level(0) / 20.0) / 0.366; }

// A fade, not the end of the sending: the tracker saw the tone key within
// the hang (on test channels of our own, QSOs at +3 dB: the noise between
// overs keyed as stray letters, 4.2 % CER, and 3.4 % held so).
bool SoundDecoder::still_keying() const {
  double at = static_cast<double>(sample_index_) / format_.rate;
  return !tracker_ || tracker_->keyed_between(at - hang_seconds(), at + squelch_lead_seconds);
}

// A word gap and a dot (8 dot units), or half a second before the dot
// is known.
double SoundDecoder::hang_seconds() const {
  return dot_known_ ? 8 * dot_ / format_.rate : 0.5;
}

void SoundDecoder::judge(const Judged& judged) {
  const double level = judged.level;
  const long long at = judged.at;
  double coherence = coherence_norm_ > 0 ? magnitude(coherent_) / coherence_norm_ : 0;
  // A signal is there when the levels stand apart and the marks hold their
  // phase: noise alone never does the latter, so the level squelch can be
  // low enough for a weak signal.
  bool signal_present =
      signal_level_ > 2 * noise_level_ && coherence > 0.6 && signal_level_ > 1e-6 &&
      coherent_pairs_ >= static_cast<long long>(window_.length() / 2);
  // Once it is on, the soft keyer reads every block heard (the squelch
  // shut, none).
  if (soft_pending_) start_soft();
  if (soft_.started()) soft_step(judged.block, judged.end);
  else judged_end_ = judged.end;
  // The key goes down a little below the middle between the noise level
  // and the envelope and up lower still: a weak tone's level spreads down
  // into the noise more than the noise spreads up to it.
  double envelope =
      std::min(signal_level_,
               std::max({judged.near, wide_share * judged.wide, envelope_floor * noise_level_}));
  double span = envelope - noise_level_;
  double on = noise_level_ + 0.45 * span, off = noise_level_ + 0.35 * span;
  if (!down_ && signal_present && level > on) key(true, at);
  else if (down_ && (level < off || !signal_present)) key(false, at);
  judged_at_ = at;
  tell_silence();
}

// Marks and spaces much shorter than a dot are flickers of noise: a short
// mark is dropped, and a short space joins the marks on both sides.
void SoundDecoder::key(bool down, long long at) {
  down_ = down;
  double unit = dot_known_ ? dot_ : window_.length() * block_length_;
  double shortest = 0.3 * unit;
  if (down) {
    if (held_ && at - held_end_ < shortest) {
      mark_start_ = held_start_;  // the space was a flicker
      held_ = false;
      return;
    }
    if (held_) level_mark(held_start_, held_end_);
    held_ = false;
    mark_start_ = at;
  } else {
    if (at - mark_start_ < shortest) return;  // the mark was a flicker
    held_ = true;
    held_start_ = mark_start_;
    held_end_ = at;
  }
}

// A mark is decoded when the next one starts, from the time between their
// starts: whatever the detector adds to a mark it takes from the space
// after it, so start to start is exact.
void SoundDecoder::mark_done(long long start, long long end) {
  if (start < forget_before_) return;  // the signal overtaken
  if (!units_known_) {
    waiting_.emplace_back(start, end);
    if (waiting_.size() < first_marks) return;
    estimate_units();
    return;
  }
  if (soft_on_ && !units_reread_) {
    soft_first_.emplace_back(start, end);
    reread_due_ = soft_first_.size() >= first_marks;
    return;
  }
  if (!soft_on_) recheck_units(start, end);
  if (!have_mark_) tell_pause(start);  // the silence told as a word gap was a pause
  told_ = Told::nothing;
  if (have_mark_) decode_mark(last_start_, last_end_, start);
  last_start_ = start;
  last_end_ = end;
  have_mark_ = true;
}

// The units from the soft keyer's first marks; then those marks are
// decoded with them, or, in a fast fade and `again`, the keyer reads their
// blocks again with what it has learnt since, and its marks are decoded.
void SoundDecoder::reread_units(bool again) {
  units_reread_ = true;
  reread_due_ = false;
  std::vector<std::pair<long long, long long>> marks;
  marks.swap(soft_first_);
  std::vector<std::pair<std::complex<double>, long long>> blocks;
  blocks.swap(soft_kept_);
  if (marks.size() >= 2) {
    MarkUnits units =
        units_of_marks(marks, [this](double& dot, double& gap) { keep_near_given(dot, gap); });
    dot_ = units.dot;
    gap_ = units.gap;
    if (noisy_) set_window(matched_window * dot_);
    report_units(true);
  }
  // In a fast fade, or with a dot far from the one the keyer started with,
  // read again: with the levels learnt within the steps the keyer was cut
  // for, afresh beyond.
  bool moved = std::fabs(dot_ - soft_dot_) > far_dot * soft_dot_;
  again = again && marks.size() >= 2 && (soft_.fast_fading() || moved) && soft_kept_from_ >= 0 &&
          !blocks.empty();
  if (!again) {
    hand_.read(marks, {dot_, gap_, 0});
    for (auto [start, end] : marks) mark_done(start, end);
    return;
  }
  if (dot_ < 1.5 * soft_.dot_at_start() && 1.5 * dot_ > soft_.dot_at_start()) {
    soft_.restart(soft_kept_from_, dot_, gap_);
  } else {
    soft_blocks_ = soft_blocks_for(dot_);
    soft_.start(soft_kept_from_, static_cast<double>(soft_blocks_ * block_length_), dot_, gap_);
  }
  soft_dot_ = dot_;
  soft_sum_ = {0, 0};
  soft_count_ = 0;
  soft_present_ = true;
  soft_open_start_ = -1;
  for (auto [block, end] : blocks) soft_step(block, end);
}

// A mark of the level keyer: decoded, or, while the soft keyer decides the
// marks, only a check of the units (its marks do not lean toward them).
void SoundDecoder::level_mark(long long start, long long end) {
  if (soft_on_) recheck_units(start, end);
  else mark_done(start, end);
}

// The units are read again from the latest marks now and then: a first
// reading that went wrong (a fade or a flicker among the first marks) is
// left for units that fit the marks clearly better.
void SoundDecoder::recheck_units(long long start, long long end) {
  recent_.emplace_back(start, end);
  if (recent_.size() < recheck_marks) return;
  MarkUnits now{dot_, gap_, offset_};
  MarkUnits again = units_of_marks(recent_, [this](double& dot, double& gap) { keep_near_given(dot, gap); });
  double share_now = share_fitting(recent_, now), share_again = share_fitting(recent_, again);
  recent_.erase(recent_.begin(), recent_.begin() + static_cast<long>(recent_.size() / 4));
  // Either the marks fit the new units clearly better, or two readings in
  // a row agree with each other and are far from the units held.
  bool fits_better = share_again >= share_now + better_share && std::fabs(again.dot - dot_) > 0.25 * dot_;
  bool agreed = std::fabs(again.dot - dot_) > far_dot * dot_ && std::fabs(again.dot - last_reading_) < agreeing_dot * again.dot;
  last_reading_ = again.dot;
  if (!fits_better && !agreed) return;
  dot_ = again.dot;
  gap_ = again.gap;
  offset_ = soft_.started() ? 0 : again.offset;
  if (noisy_) set_window(matched_window * dot_);
  // The soft keyer goes on with the new units (set each step) in steps of
  // the old dot while they are within twice it (its memory is sized for
  // three times); beyond, it starts again in steps of the new one.
  if (soft_.started() && (dot_ > 2 * soft_.dot_at_start() || 2 * dot_ < soft_.dot_at_start()))
    soft_pending_ = true;
  report_units(true);
}

// With -d: the units held, and whether they were read again.
void SoundDecoder::report_units(bool again) const {
  if (options_.debug)
    std::fprintf(stderr, "Dot: %.0f samples (%.1f wpm) Spacing: %.0f samples%s\n", dot_,
                 1.2 * format_.rate / dot_, gap_, again ? " (read again)" : "");
}

// The units from the first marks (see units_of_marks).
void SoundDecoder::estimate_units() {
  MarkUnits units = units_of_marks(waiting_, [this](double& dot, double& gap) { keep_near_given(dot, gap); });
  // Read again through a window of the dot read before, the marks measure
  // longer than their tones by more than the window smears them, where
  // those before did not: the wider window smeared gaps shut, and marks
  // ran together into a dot twice as long (20 wpm at -10 dB, a reading
  // through 30 ms and then 45: 10 wpm, the marks 58 ms long). The
  // reading before stands.
  const double window = static_cast<double>(window_.length() * block_length_);
  if (noisy_ && reading_before_ && units.offset > window &&
      reading_before_->units.offset <= reading_before_->window) {
    units = reading_before_->units;
    waiting_.swap(reading_before_->marks);
    replays_ = most_replays;
  }
  reading_before_.reset();
  if (noisy_ && over_before_ &&
      time_fitting(waiting_, *over_before_) > time_fitting(waiting_, units)) {
    units = *over_before_;
    replays_ = most_replays;
  }
  dot_ = units.dot;
  gap_ = units.gap;
  offset_ = units.offset;
  if (noisy_ && replays_ < most_replays) {
    // A window far from the dot found smeared the marks (or let noise
    // through): the start is read again with the right one.
    double wanted = std::clamp(matched_window * dot_ / block_length_,
                               std::max(shortest_window_seconds, 2.5 / pitch_hz_) * blocks_per_second(),
                               static_cast<double>(longest_window_));
    double now = static_cast<double>(window_.length());
    if (std::fabs(wanted - now) > 0.1 * now) {
      reading_before_ = Reading{units, waiting_, window};
      replay_pending_ = true;
      return;
    }
  }
  dot_known_ = units_known_ = true;
  over_before_.reset();
  std::vector<std::complex<double>>().swap(early_);  // no more readings
  learnt_at_.clear();
  if (noisy_) set_window(matched_window * dot_);
  soft_pending_ = noisy_;
  report_units(false);
  // The silence before the first mark, then the marks that waited (in
  // noise the soft keyer reads them again from the blocks heard, from
  // before the first).
  std::vector<std::pair<long long, long long>> marks;
  marks.swap(waiting_);
  if (noisy_ && !marks.empty()) {
    first_mark_ =
        std::max(0LL, marks.front().first - static_cast<long long>(soft_lead_dots * dot_));
    return;
  }
  if (!marks.empty() && marks.front().first > 0)
    emit_gap(static_cast<double>(marks.front().first) / (2 * gap_), false);
  hand_.read(marks, units);
  for (auto [start, end] : marks) mark_done(start, end);
}

// Off the air a silence is white space, never a character: a letter gap,
// a word gap, or a pause (longer than pause_seconds and three word gaps,
// the keyer's extra silence in each) that ends the line, so that the overs
// of a QSO come out as lines. Silence before the first mark writes nothing.
SoundDecoder::Told SoundDecoder::emit_gap(double units, bool after_run) {
  if (!after_run) return Told::nothing;
  double word = word_letters();
  double seconds = units * 2 * gap_ / format_.rate;
  if (units < hand_.word_line(dot_, gap_, word)) {
    writer_.gap_units(1, true);
    return Told::nothing;
  }
  if (units > 3 * word && seconds > pause_seconds) {
    writer_.line_end();
    return Told::line;
  }
  writer_.gap_units(3, true);
  return Told::word;
}

// A word gap in letter gaps, with any extra word space.
double SoundDecoder::word_letters() const {
  return 3 + (options_.word_space > 0 ? options_.word_space * dot_ / (2 * gap_) : 0);
}

void SoundDecoder::tell_silence() {
  if (!units_known_ || (soft_on_ && !units_reread_)) return;
  if (!have_mark_ && !held_ && told_ != Told::word) return;
  long long certain = 0;
  if (soft_on_) {
    certain = soft_.decided_until();
  } else {
    if (down_) return;
    certain = judged_at_;
    // A mark held for a flicker of a space after it is the level keyer's
    // once the space is longer.
    if (held_ && static_cast<double>(certain - held_end_) >= 0.3 * dot_) {
      held_ = false;
      level_mark(held_start_, held_end_);
    }
    if (held_) return;  // a mark after the last one, not yet the keyer's
  }
  if (have_mark_) {
    double length = static_cast<double>(last_end_ - last_start_) - offset_;
    bool dash = length > hand_.dash_line(dot_);
    double beyond = gap_beyond(dash, last_end_, certain);
    // No hand's word line stands under 1.5 letter gaps (a loose hand
    // weighted 75 %); short of that the lines need no reading (120 s at
    // +10 dB read every block: 2.8 % more instructions than before the
    // silence was told, 0.7 % so).
    if (beyond / (2 * gap_) < 1.4) return;
    // The lines as decode_mark reads the gap: with the mark noted.
    HandLines noted = hand_;
    noted.note(length / dot_, dash);
    if (beyond / (2 * gap_) < noted.word_line(dot_, gap_, word_letters())) return;
    told_end_ = last_end_;
    told_beyond_ = beyond - static_cast<double>(certain - last_end_);
    have_mark_ = false;
    decode_mark(last_start_, last_end_, certain);
    return;
  }
  tell_pause(certain);
}

// A silence told as a word gap, up to `until`, is a pause: the line ends.
void SoundDecoder::tell_pause(long long until) {
  if (told_ != Told::word) return;
  double units = (static_cast<double>(until - told_end_) + told_beyond_) / (2 * gap_);
  if (units > 3 * word_letters() && units * 2 * gap_ / format_.rate > pause_seconds) {
    writer_.gap_was_pause();
    told_ = Told::line;
  }
}

// The gap after a mark ending at `end` until `next_start`, beyond the
// element gap: a hand's tone and the silence after it vary apart, so it is
// the silence after the mark plus a mark of the usual length, not this one.
double SoundDecoder::gap_beyond(bool dash, long long end, long long next_start) const {
  double usual = (dash ? 3 : 1) * dot_ + offset_;
  return static_cast<double>(next_start - end) + usual - (dash ? 4 : 2) * dot_;
}

void SoundDecoder::decode_mark(long long start, long long end, long long next_start) {
  double length = static_cast<double>(end - start) - offset_;
  bool dash = length > hand_.dash_line(dot_);
  hand_.note(length / dot_, dash);
  if (options_.in_band)
    writer_.mark_at(options_.start_seconds + static_cast<double>(start) / format_.rate);
  writer_.element(dash ? '-' : '.');
  double whole = static_cast<double>(next_start - start);
  double beyond = gap_beyond(dash, end, next_start);
  // Follow a changing speed: start to start inside a character is exactly
  // two dot units after a dot and four after a dash, so each such pair
  // nudges the units (and leaves them as they are on a steady signal).
  if (std::fabs(whole - (dash ? 4 : 2) * dot_) < 0.5 * dot_) {
    double seen = whole / (dash ? 4 : 2);
    double old = dot_;
    dot_ = 0.8 * dot_ + 0.2 * seen;
    gap_ *= dot_ / old;
    keep_near_given(dot_, gap_);
    beyond = gap_beyond(dash, end, next_start);
  }
  if (beyond > hand_.letter_line(dot_, gap_)) {
    told_ = emit_gap(beyond / (2 * gap_), true);
  } else {
    told_ = Told::nothing;
    hand_.note_element_gap(beyond / dot_);
  }
}

// From the next block judged on, the marks of noisy sound are found by the
// soft keyer: a mark the level keyer holds is handed on, one it is inside
// becomes the soft keyer's first.
void SoundDecoder::start_soft() {
  soft_pending_ = false;
  // Started again for the same signal, the soft keyer keeps its levels (on
  // test channels of our own, 20 dB flutter at +10 dB with pauses of 2 to
  // 6 s between sentences: 5.3 % CER afresh, 4.6 % so, 24 texts).
  const bool again = soft_on_;
  finish_soft(true);
  // The first time, from a little before the signal's first mark: the
  // blocks heard since are read again, and the level keyer's marks (which
  // found the units) are not decoded.
  bool from_first_mark = !soft_on_ && first_mark_ >= 0 && !heard_.empty();
  if (!soft_on_) {
    if (held_ && !from_first_mark) mark_done(held_start_, held_end_);
    held_ = false;
    soft_open_start_ = down_ && !from_first_mark ? mark_start_ : -1;
    if (down_) mark_start_ = judged_end_;  // the rest of it is the soft keyer's
  }
  if (!soft_on_) {
    hand_.reset();  // the level keyer's marks stray more in noise than the hand
    units_reread_ = reread_due_ = false;
    soft_first_.clear();
    soft_kept_.clear();
  }
  soft_on_ = true;
  // The soft keyer's marks are as long as their tones.
  offset_ = 0;
  soft_blocks_ = soft_blocks_for(dot_);
  soft_dot_ = dot_;
  soft_sum_ = {0, 0};
  soft_count_ = 0;
  soft_present_ = true;
  if (!from_first_mark) {
    soft_.start(judged_end_, static_cast<double>(soft_blocks_ * block_length_), dot_, gap_, again);
    soft_kept_from_ = judged_end_;
    return;
  }
  const long long until = judged_end_;
  auto from = std::find_if(heard_.begin(), heard_.end(), [&](const auto& h) { return h.second > first_mark_; });
  long long start = from == heard_.begin() ? heard_.front().second - block_length_ : std::prev(from)->second;
  soft_.start(start, static_cast<double>(soft_blocks_ * block_length_), dot_, gap_);
  soft_kept_from_ = start;
  for (auto h = from; h != heard_.end() && h->second <= until; ++h) soft_step(h->first, h->second);
  judged_end_ = until;
  first_mark_ = -1;
  heard_.clear();
}

void SoundDecoder::soft_step(std::complex<double> block, long long end) {
  if (!units_reread_ && soft_kept_from_ >= 0) {
    if (static_cast<double>(soft_kept_.size()) < longest_replay_seconds * blocks_per_second()) {
      soft_kept_.emplace_back(block, end);
    } else {
      std::vector<std::pair<std::complex<double>, long long>>().swap(soft_kept_);
      soft_kept_from_ = -1;  // too long ago to read again
    }
  }
  soft_sum_ += block;
  soft_present_ = soft_present_ && block != std::complex<double>(0, 0);
  judged_end_ = end;
  if (++soft_count_ < soft_blocks_) return;
  // The levels per step: the signal's is half the tone's amplitude per
  // sample, the noise's the mean of a Rayleigh level over the window.
  const double samples = static_cast<double>(soft_blocks_ * block_length_);
  const double amplitude = signal_level_ * samples;
  const double per_sample = noise_level_ / 0.886;
  const double noise_power = per_sample * per_sample * static_cast<double>(window_.length() * block_length_) * samples;
  soft_.set_units(dot_, gap_);
  if (noise_scale_blocks_ != soft_blocks_) {
    noise_scale_blocks_ = soft_blocks_;
    soft_.set_noise_scale(notches_.long_over_short(soft_blocks_));
  }
  soft_marks_.clear();
  soft_.push(soft_sum_, amplitude, noise_power, soft_present_, end, soft_marks_);
  soft_sum_ = {0, 0};
  soft_count_ = 0;
  soft_present_ = true;
  take_soft_marks();
  if (reread_due_) reread_units();
}

void SoundDecoder::take_soft_marks() {
  for (const auto& turn : soft_.turns()) fine_tune(turn);
  soft_.turns().clear();
  for (auto [start, end] : soft_marks_) {
    if (soft_open_start_ >= 0) start = std::min(start, soft_open_start_);
    soft_open_start_ = -1;
    mark_done(start, end);
  }
  soft_marks_.clear();
}

// The soft keyer's last decisions. Started again (`again`), a mark that
// reaches the last step goes on in the next keyer's first, not cut in two.
void SoundDecoder::finish_soft(bool again) {
  if (!soft_.started()) return;
  soft_marks_.clear();
  soft_.finish(soft_marks_);
  long long open = -1;
  if (again && !soft_marks_.empty() && soft_marks_.back().end >= judged_end_) {
    open = soft_marks_.back().start;
    soft_marks_.pop_back();
  }
  take_soft_marks();
  if (open >= 0) soft_open_start_ = open;
}

// The blocks still waiting to be judged, judged now.
void SoundDecoder::judge_waiting() {
  for (std::size_t i = 0; i < lookahead_fill_; ++i) {
    std::size_t k = (lookahead_at_ + lookahead_.size() - lookahead_fill_ + i) % lookahead_.size();
    judge(lookahead_[k]);
  }
  lookahead_fill_ = 0;
}

// Reads the blocks kept from the start again with a window of the dot
// found, the levels and marks found afresh.
void SoundDecoder::replay() {
  replay_pending_ = false;
  ++replays_;
  replaying_ = true;
  std::vector<std::complex<double>> blocks;
  blocks.swap(early_);
  long long now = sample_index_;
  window_.reset(longest_window_, 0);
  blocks_ = 0;
  last_loud_ = 0;
  lookahead_.clear();
  lookahead_at_ = lookahead_fill_ = 0;
  near_peak_.reset();
  wide_peak_.reset();
  signal_level_ = noise_level_ = 0;
  past_sums_.clear();
  coherent_ = {0, 0};
  coherence_norm_ = 0;
  coherent_pairs_ = 0;
  down_ = held_ = have_mark_ = false;
  mark_start_ = -1;
  waiting_.clear();
  dot_known_ = true;
  set_window(matched_window * dot_);
  std::vector<long long> learnt_at;
  learnt_at.swap(learnt_at_);
  auto learnt = learnt_at.begin();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    sample_index_ = early_from_ + static_cast<long long>(i + 1) * block_length_;
    // Where the first reading learnt the levels afresh (a new signal, the
    // squelch opening), so does this one: read through from the noise
    // before it, the first marks of a signal after seconds of noise met a
    // signal level learnt from the noise, and ran together (34 wpm at -8
    // dB, a first dot read right and then as 13 wpm).
    bool learnt_here = false;
    while (learnt != learnt_at.end() && *learnt < sample_index_) learnt_here = true, ++learnt;
    if (learnt_here) learn_levels();
    block_done(blocks[i]);
  }
  sample_index_ = now;
  replaying_ = false;
  // Kept for another reading only while the units are still to be found.
  if (!units_known_ && replays_ < most_replays) {
    early_.swap(blocks);
    learnt_at_.swap(learnt_at);
  }
}

bool SoundDecoder::finish(BadInput& bad) {
  replays_ = most_replays;  // the end is read once
  // Samples cut short of their count are still decoded as far as they go,
  // and that text written before the fault is told.
  bool whole = source_.finish(bad);
  if (!whole && !source_.format_known()) return false;  // a header cut short: no samples
  if (exact_gone_) return whole;
  if (!pitch_found_ && !first_.empty()) find_pitch();
  while (exact_) {
    if (exact_->finish()) {
      timeline_->finish();
      if (options_.debug)
        std::fprintf(stderr, "Dot: %d samples (%.1f wpm) Spacing: %d samples\n",
                     timeline_->units().dot_unit,
                     tone_base(format_.rate) / std::max(1, timeline_->units().dot_unit),
                     timeline_->units().gap_unit);
      return whole;
    }
    if (!exact_->lost()) {
      // The end does not fit the voice: what was read stands.
      timeline_->finish();
      return whole;
    }
    leave_exact();
    if (!pitch_found_ && !first_.empty()) find_pitch();
  }
  // Push the last samples through the window, then close any mark.
  if (pitch_found_) {
    // The samples still in the lookahead.
    feed_blanker();
    for (std::size_t i = 0; i < delay_fill_; ++i)
      demodulate(squelch_open()
                     ? delay_[(delay_at_ + delay_.size() - delay_fill_ + i) % delay_.size()]
                     : 0.0f,
                 blanked(false, false));
    delay_fill_ = 0;
  }
  long long end = sample_index_;
  if (pitch_found_) {
    for (std::size_t i = 0; i < window_.length() * block_length_; ++i) demodulate(0.0);
    judge_waiting();
  }
  finish_soft();
  if (down_) key(false, end);
  if (held_) level_mark(held_start_, held_end_);
  held_ = false;
  if (!units_known_ && !waiting_.empty()) estimate_units();
  // Noisy sound with fewer marks than the units are first read from ("cq
  // de me" at +10 dB came out as nothing): they are known only now, and
  // the soft keyer reads the blocks heard from before the first mark.
  if (soft_pending_) {
    start_soft();
    finish_soft();
  }
  if (!units_reread_) reread_units(false);
  if (have_mark_) decode_mark(last_start_, last_end_, end);
  tell_fine_end();
  writer_.finish();
  writer_.release();
  return whole;
}

}  // namespace morse
