// The pitch tracker: keyed tones found in a running power spectrum.
#include "pitch_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#include "fast_math.h"
#include "fft.h"

namespace morse {
namespace {

// 10 log10(p) for p > 0, to within 1e-4 dB: the exponent's bits and a
// series for the mantissa (a third of frame_done's cost went to log10f:
// 300 s of 22050/s sound, 0.53 to 0.48 CPU s, medians of nine).
float decibels(float p) {
  LogParts parts = log_parts(p);
  constexpr double db_per_ln = 4.342944819032518, db_per_octave = 3.010299956639812;
  return static_cast<float>(db_per_octave * parts.exponent + db_per_ln * parts.ln_mantissa);
}

// Where a peak lies between its bin and the two beside it, in bins (from
// -0.5 to 0.5): the top of the parabola through the logs of their powers.
double peak_offset(double left, double middle, double right) {
  double l = std::log(left + 1e-30), m = std::log(middle + 1e-30), r = std::log(right + 1e-30);
  double curve = l - 2 * m + r;
  return curve < 0 ? std::clamp(0.5 * (l - r) / curve, -0.5, 0.5) : 0.0;
}

}  // namespace

PitchTracker::PitchTracker(double rate, double low_hz, double high_hz, double choose_low_hz,
                           double choose_high_hz)
    : rate_(rate),
      low_hz_(low_hz),
      high_hz_(high_hz),
      choose_low_hz_(std::max(low_hz, choose_low_hz)),
      choose_high_hz_(std::min(high_hz, choose_high_hz)) {
  // The band ends at 3200 Hz: the mean of each `step_` samples keeps at
  // least 8000 a second, and the spectrum's cost per second stays that of
  // 8000/s at any rate.
  step_ = std::max(1, static_cast<int>(rate / 8000));
  rate_ = rate / step_;
  frame_ = 64;
  while (std::fabs(2.0 * frame_ - frame_seconds * rate_) < std::fabs(frame_ - frame_seconds * rate_))
    frame_ *= 2;
  hop_ = std::max<std::size_t>(1, static_cast<std::size_t>(frame_ * hop_fraction));
  low_bin_ = static_cast<std::size_t>(std::ceil(low_hz_ / bin_hz(1)));
  high_bin_ = std::min(frame_, static_cast<std::size_t>(std::floor(high_hz_ / bin_hz(1))));
  if (high_bin_ < low_bin_) high_bin_ = low_bin_;
  window_.resize(frame_);
  for (std::size_t i = 0; i < frame_; ++i)
    window_[i] = 0.5 - 0.5 * std::cos(6.283185307179586 * (static_cast<double>(i) + 0.5) /
                                      static_cast<double>(frame_));
  spectrum_.emplace(frame_);
  reset();
}

void PitchTracker::reset() {
  std::size_t bins = high_bin_ - low_bin_ + 1;
  auto memory = static_cast<std::size_t>(memory_seconds * rate_ / static_cast<double>(hop_)) + 1;
  ring_.assign(frame_, 0.0f);
  ring_at_ = since_hop_ = 0;
  sum_ = 0;
  summed_ = 0;
  taken_ = 0;
  previous_.assign(bins, 0.0f);
  recent_.assign(bins, 0.0f);
  bins_ = bins;
  frames_kept_ = memory;
  history_.assign(bins * memory, 0.0f);
  history_seconds_.assign(memory, 0.0);
  flank_db_.assign(memory, static_cast<float>(SlidingQuantiles::lowest_db));
  swell_db_.assign(memory, 0.0f);
  flank_levels_ = SlidingQuantiles(usual_quantile, 0.5);
  history_at_ = history_fill_ = frames_ = 0;
  quiet_.assign(bins, 0.0f);
  loud_.assign(bins, 0.0f);
  loud_held_.assign(bins, -1000.0f);
  levels_.assign(bins, SlidingQuantiles(quiet_quantile, loud_quantile));
  keyed_since_.assign(bins, -1.0);
  carriers_.clear();
  carrier_bins_.clear();
  least_.clear();
  most_.clear();
  chosen_keyed_.clear();
  held_.clear();
  held_start_ = held_last_ = -1;
  keyed_from_ = 0;
  hold_seconds_ = hold_most_seconds;
  pitch_hz_ = 0;
  chosen_bin_ = 0;
  chosen_at_ = chosen_last_keyed_ = 0;
  answer_after_ = -1;
  jumped_ = changed_ = overtook_ = false;
}

bool PitchTracker::keyed_frame(std::size_t bin, std::size_t frame, double spread_db) const {
  return keyed_against(loud_[bin], bin, frame, spread_db);
}

bool PitchTracker::keyed_against(float loud, std::size_t bin, std::size_t frame,
                                 double spread_db) const {
  return loud - quiet_[bin] > spread_db &&
         history_[frame * bins_ + bin] >
             std::min((quiet_[bin] + loud) / 2, quiet_[bin] + static_cast<float>(spread_db));
}

// Whether the tone at `bin` keys in frame f: that bin or one beside it in
// that frame and the one before (see frame_done).
bool PitchTracker::bin_keys(std::size_t bin, std::size_t f) {
  std::size_t before = (f + frames_kept_ - 1) % frames_kept_;
  std::size_t from = bin > 0 ? bin - 1 : 0;
  for (std::size_t b = from; b <= std::min(bins_ - 1, bin + 1); ++b)
    if (keyed_against(held_loud(b), b, f, chosen_keyed_db) &&
        keyed_against(held_loud(b), b, before, chosen_keyed_db) && above_floor(b, f) &&
        above_floor(b, before))
      return true;
  return false;
}

bool PitchTracker::chosen_keys(std::size_t f) { return bin_keys(chosen_bin_, f); }

bool PitchTracker::keys_at(double hz) {
  if (history_fill_ < 2 || hz < low_hz_ || hz > high_hz_) return false;
  auto bin = static_cast<std::size_t>(std::lround(hz / bin_hz(1)));
  if (bin < low_bin_ || bin > high_bin_) return false;
  return bin_keys(bin - low_bin_, (history_at_ + frames_kept_ - 1) % frames_kept_);
}

// The frames since `since`, newest first, until `stop(frame)` says so;
// whether it did.
template <class Stop>
bool PitchTracker::any_frame_since(double since, Stop stop) const {
  std::size_t size = history_seconds_.size();
  for (std::size_t j = 1; j <= history_fill_; ++j) {
    std::size_t f = (history_at_ + size - j) % size;
    if (history_seconds_[f] < since) break;
    if (stop(f)) return true;
  }
  return false;
}

// Whether the tone at `bin` keyed as the chosen one does in follow_frames
// frames since `since`: noise keys a lone frame now and then.
bool PitchTracker::keys_lately(std::size_t bin, double since) {
  std::size_t keyed = 0;
  return any_frame_since(since, [&](std::size_t f) {
    return bin_keys(bin, f) && ++keyed >= follow_frames;
  });
}

// Whether the tone at `bin` (or one beside it) keyed in a frame since `since`.
bool PitchTracker::keyed_since(std::size_t bin, double since) const {
  return any_frame_since(since, [&](std::size_t f) {
    for (std::size_t k = bin > 0 ? bin - 1 : 0; k <= std::min(bins_ - 1, bin + 1); ++k)
      if (keyed_frame(k, f)) return true;
    return false;
  });
}

void PitchTracker::add_chosen_keyed(double at) {
  if (chosen_keyed_.size() >= frames_kept_) chosen_keyed_.pop_front();
  chosen_keyed_.push_back(at);
}

bool PitchTracker::in_carrier(std::size_t bin) const {
  for (std::size_t c : carrier_bins_)
    if (bin + carrier_lobe_bins >= c && bin <= c + carrier_lobe_bins) return true;
  return false;
}

// The middle of levels[from..to], the bins of the carriers' main lobes
// left out when `past_carriers` (`fallback` where that leaves none).
float PitchTracker::middle_of(const float* levels, std::size_t from, std::size_t to,
                              bool past_carriers, float fallback,
                              std::vector<float>& scratch) const {
  if (!past_carriers || carrier_bins_.empty()) {
    scratch.assign(levels + from, levels + to + 1);
  } else {
    scratch.clear();
    for (std::size_t k = from; k <= to; ++k)
      if (!in_carrier(k)) scratch.push_back(levels[k]);
    if (scratch.empty()) scratch.push_back(fallback);
  }
  auto middle = scratch.begin() + static_cast<long>(scratch.size() / 2);
  std::nth_element(scratch.begin(), middle, scratch.end());
  return *middle;
}

bool PitchTracker::above_floor(std::size_t bin, std::size_t frame) {
  auto around = static_cast<std::size_t>(std::ceil(floor_hz / bin_hz(1)));
  std::size_t from = bin > around ? bin - around : 0, to = std::min(bins_ - 1, bin + around);
  const float* levels = &history_[frame * bins_];
  return levels[bin] > middle_of(levels, from, to, true, levels[bin], floor_scratch_) +
                           static_cast<float>(above_floor_db);
}

// The frames in memory where the tone at `bin` keyed as the chosen one
// does, from the start of the run of them that goes on to now: a keyed
// frame seconds before that was noise, or another tone.
// Whether the tone at `bin` (or one beside it) keys in frame f and the one
// before, above the noise around it in both.
bool PitchTracker::runs_in(std::size_t bin, std::size_t f) {
  std::size_t before = (f + history_seconds_.size() - 1) % history_seconds_.size();
  for (std::size_t k = bin > 0 ? bin - 1 : 0; k <= std::min(bins_ - 1, bin + 1); ++k)
    if (keyed_frame(k, f) && keyed_frame(k, before) && above_floor(k, f) && above_floor(k, before))
      return true;
  return false;
}

std::deque<double> PitchTracker::run_of(std::size_t bin) {
  std::deque<double> run;
  std::size_t size = history_seconds_.size();
  for (std::size_t j = 1; j < history_fill_; ++j) {
    std::size_t f = (history_at_ + size - history_fill_ + j) % size;
    if (runs_in(bin, f)) run.push_back(history_seconds_[f]);
  }
  for (std::size_t i = run.size(); i-- > 1;)
    if (run[i] - run[i - 1] > run_gap_seconds) {
      run.erase(run.begin(), run.begin() + static_cast<long>(i));
      break;
    }
  // A key held down longer than any element (a carrier: a station tuning
  // up before its call) does not start the sending; what follows it does.
  const double hop = static_cast<double>(hop_) / rate_;
  std::size_t after_carrier = 0;
  for (std::size_t i = 1, held_from = 0; i < run.size(); ++i) {
    if (run[i] - run[i - 1] > 1.5 * hop) held_from = i;
    else if (run[i] - run[held_from] > carrier_seconds) after_carrier = i + 1;
  }
  if (after_carrier > 0)
    run.erase(run.begin(), run.begin() + static_cast<long>(after_carrier));
  return run;
}

bool PitchTracker::keyed_between(double from, double to) const {
  auto at = std::lower_bound(chosen_keyed_.begin(), chosen_keyed_.end(), from);
  return at != chosen_keyed_.end() && *at <= to;
}

// The first frame of the run of frames that `bin` has keyed in up to the
// newest (see runs_in); -1 if it does not key in the newest.
double PitchTracker::held_since(std::size_t bin) {
  std::size_t size = history_seconds_.size();
  double since = -1;
  for (std::size_t j = 1; j < history_fill_; ++j) {
    std::size_t f = (history_at_ + size - j) % size;
    if (!runs_in(bin, f)) break;
    since = history_seconds_[f];
  }
  return since;
}

// The chosen tone keys at `at`: its run of keyed frames goes on, and held
// longer than carrier_seconds, its span is kept.
void PitchTracker::note_held(double at) {
  const double hop = static_cast<double>(hop_) / rate_;
  if (held_last_ < 0 || at - held_last_ > 1.5 * hop) held_start_ = at;
  held_last_ = at;
  if (held_last_ - held_start_ <= carrier_seconds) return;
  if (!held_.empty() && held_.back().first == held_start_) held_.back().second = at;
  else held_.emplace_back(held_start_, at);
  while (!held_.empty() && (held_.size() > most_held || held_.front().second < at - held_memory_seconds))
    held_.pop_front();
}

bool PitchTracker::sending_between(double from, double to) const {
  // The frames of a key held down count for nothing: after a carrier the
  // squelch opens with the next keyed frame, not on the carrier's tail (its
  // last frames, within the hold of the frames before them, keyed an "e"
  // a second before the answer).
  const double hop = static_cast<double>(hop_) / rate_;
  auto held = [&](std::deque<double>::const_iterator at) {
    for (auto [start, end] : held_)
      if (*at >= start && *at <= end + 2 * hop) return true;
    return false;
  };
  for (auto at = std::lower_bound(chosen_keyed_.begin(), chosen_keyed_.end(), from);
       at != chosen_keyed_.end() && *at <= to; ++at) {
    if (held(at)) continue;
    auto before = at;
    while (before != chosen_keyed_.begin() && held(std::prev(before))) --before;
    if (before != chosen_keyed_.begin() && *at - *std::prev(before) < hold_seconds_) return true;
    auto after = std::next(at);
    while (after != chosen_keyed_.end() && held(after)) ++after;
    if (after != chosen_keyed_.end() && *after - *at <= confirm_seconds) return true;
  }
  return false;
}

void PitchTracker::frame_done() {
  frame_samples_.resize(frame_);
  for (std::size_t i = 0, from = ring_at_; i < frame_; ++i, from = from + 1 == frame_ ? 0 : from + 1)
    frame_samples_[i] = ring_[from] * window_[i];
  std::size_t bins = high_bin_ - low_bin_ + 1;
  power_.resize(bins);
  spectrum_->power(frame_samples_.data(), low_bin_, high_bin_, power_.data());
  // Two frames' power averaged: noise spreads less, a dot still fills one.
  const auto hold = static_cast<float>(std::exp(-static_cast<double>(hop_) / rate_ / pitch_memory_seconds));
  const bool full = history_fill_ == frames_kept_;
  for (std::size_t b = 0; b < bins; ++b) {
    float power = power_[b];
    float db = decibels((power + previous_[b]) / 2 + 1e-20f);
    if (full) {
      levels_[b].remove(SlidingQuantiles::step_of(history_[history_at_ * bins_ + b]));
    }
    levels_[b].add(SlidingQuantiles::step_of(db));
    history_[history_at_ * bins_ + b] = db;
    previous_[b] = power;
    recent_[b] = std::max(power, recent_[b] * hold);
  }
  history_seconds_[history_at_] = seconds();
  note_flanks(history_at_);
  swell_db_[history_at_] = 0;
  // The chosen tone keys now when its bin (or one beside it) stands above
  // the middle of its quiet and loud levels in this frame and the one
  // before (noise alone seldom does twice), and above the noise around it
  // in both: a noise floor that rises (another recording, a receiver's
  // gain) lifts every bin over its quiet level of the last seconds.
  if (pitch_hz_ > 0 && chosen_keys(history_at_)) {
    note_held(seconds());
    // Back from a silence longer than the hold, its keyed frames since
    // the silence count too: the levels that tell them were judged only
    // now, a second or so into the sending.
    if (seconds() - chosen_last_keyed_ >= hold_seconds_ && history_fill_ > 2) {
      std::size_t size = history_seconds_.size();
      for (std::size_t j = history_fill_ - 2; j >= 1; --j) {
        std::size_t f = (history_at_ + size - j) % size;
        if (history_seconds_[f] > chosen_last_keyed_ && chosen_keys(f))
          add_chosen_keyed(history_seconds_[f]);
      }
    }
    chosen_last_keyed_ = seconds();
    add_chosen_keyed(seconds());
  }
  history_at_ = (history_at_ + 1) % frames_kept_;
  history_fill_ = std::min(history_fill_ + 1, frames_kept_);
  note_swells(false);
  ++frames_;
  auto every = static_cast<std::size_t>(std::max(1.0, judge_seconds * rate_ / static_cast<double>(hop_)));
  if (frames_ % every == 0) judge();
}

// The flanks' level in frame `f` of memory, around the pitch chosen now
// (see noise_rise_db).
void PitchTracker::note_flanks(std::size_t f) {
  const auto none = static_cast<float>(SlidingQuantiles::lowest_db);
  if (flank_db_[f] > none) flank_levels_.remove(SlidingQuantiles::step_of(flank_db_[f]));
  flank_db_[f] = none;
  if (pitch_hz_ <= 0) return;
  const double centre = pitch_hz_ / bin_hz(1) - static_cast<double>(low_bin_);
  const double near = flank_from_hz / bin_hz(1), far = flank_to_hz / bin_hz(1);
  const float* levels = &history_[f * bins_];
  floor_scratch_.clear();
  const auto from = static_cast<std::size_t>(std::max(0.0, std::ceil(centre - far)));
  const auto to = static_cast<std::size_t>(
      std::clamp(std::floor(centre + far), 0.0, static_cast<double>(bins_ - 1)));
  // Too few bins (the band's edge, a receiver's narrow range): no reading.
  if (static_cast<double>(to + 1 - from) < far - near) return;
  for (std::size_t b = from; b <= to; ++b)
    if (std::fabs(static_cast<double>(b) - centre) >= near) floor_scratch_.push_back(levels[b]);
  if (static_cast<double>(floor_scratch_.size()) < far - near) return;
  auto at = floor_scratch_.begin() +
            static_cast<long>(flank_quantile * static_cast<double>(floor_scratch_.size() - 1));
  std::nth_element(floor_scratch_.begin(), at, floor_scratch_.end());
  flank_db_[f] = *at;
  flank_levels_.add(SlidingQuantiles::step_of(*at));
}

// A new tone chosen: the flanks of every frame in memory read around it.
void PitchTracker::flanks_anew() {
  for (std::size_t j = 0; j < history_fill_; ++j)
    note_flanks((history_at_ + frames_kept_ - 1 - j) % frames_kept_);
}

// The swell of frame `f` of memory, from it and swell_frames either side.
float PitchTracker::swell_of(std::size_t f) {
  // The least of that frame and swell_frames either side: a lone frame of
  // noise stands a dB or two over the usual, and a mark after a long gap
  // begins in a frame that holds the gap's noise too. None where the tone
  // stands far over its flanks in any of them: there the flanks may be its
  // own keying's sidebands, and noise that far under it keys nothing.
  const auto none = static_cast<float>(SlidingQuantiles::lowest_db);
  const auto reach = static_cast<std::size_t>(swell_frames);
  float least = std::numeric_limits<float>::max();
  for (std::size_t j = 0; j <= 2 * reach; ++j) {
    const std::size_t g = (f + frames_kept_ + j - reach) % frames_kept_;
    least = std::min(least, flank_db_[g]);
    for (std::size_t b = chosen_bin_ > 0 ? chosen_bin_ - 1 : 0;
         b <= std::min(bins_ - 1, chosen_bin_ + 1); ++b)
      if (history_[g * bins_ + b] > flank_db_[g] + static_cast<float>(tone_over_flanks_db))
        return 0;
  }
  if (least <= none) return 0;
  const float rise = least - flank_levels_.level(0);
  return rise > static_cast<float>(rise_slack_db) ? rise : 0;
}

// The swells of the frames that now have swell_frames after them (all of
// memory with `all`).
void PitchTracker::note_swells(bool all) {
  const auto reach = static_cast<std::size_t>(swell_frames);
  const std::size_t newest = (history_at_ + frames_kept_ - 1) % frames_kept_;
  for (std::size_t back = reach; back < (all ? history_fill_ : reach + 1); ++back) {
    const std::size_t f = (newest + frames_kept_ - back) % frames_kept_;
    swell_db_[f] = back + reach < history_fill_ ? swell_of(f) : 0;
  }
}

double PitchTracker::noise_rise_db(double seconds) const {
  if (history_fill_ == 0 || pitch_hz_ <= 0) return 0;
  // Frames end a hop apart; the newest ended at history_seconds_ of the
  // one before history_at_.
  const std::size_t newest = (history_at_ + frames_kept_ - 1) % frames_kept_;
  const double hop = static_cast<double>(hop_) / rate_;
  const double middle = history_seconds_[newest] - 0.5 * static_cast<double>(frame_) / rate_;
  const double back = std::round((middle - seconds) / hop);
  if (back < swell_frames || back >= static_cast<double>(history_fill_)) return 0;
  return swell_db_[(newest + frames_kept_ - static_cast<std::size_t>(back)) % frames_kept_];
}

// The steady carriers (see carriers()), from the levels of the judgement.
void PitchTracker::find_carriers() {
  const std::size_t bins = high_bin_ - low_bin_ + 1;
  const auto around = static_cast<std::size_t>(std::ceil(floor_hz / bin_hz(1)));
  // The steady carriers: the loudest quiet levels within carrier_apart_hz
  // (the lower bin of a tie), standing carrier_db over the noise around;
  // until the memory is full, only those whose loud frames stand within
  // carrier_steady_db of their quiet ones (the first second of a sending
  // may have keyed nine frames in ten).
  // A carrier that starts in the memory is told sooner by its frames over
  // the last carrier_quick_seconds, once there are that many, where they
  // stand within carrier_steady_db of each other: a sending's gaps within
  // them are quieter.
  carriers_.clear();
  carrier_bins_.clear();
  steady_.assign(bins, static_cast<float>(SlidingQuantiles::lowest_db));
  for (std::size_t b = 0; b < bins; ++b)
    if (history_fill_ == frames_kept_ || loud_[b] - quiet_[b] < carrier_steady_db)
      steady_[b] = quiet_[b];
  const auto quick =
      static_cast<std::size_t>(carrier_quick_seconds * rate_ / static_cast<double>(hop_));
  if (history_fill_ >= quick && quick > 0) {
    least_.assign(bins, std::numeric_limits<float>::max());
    most_.assign(bins, std::numeric_limits<float>::lowest());
    for (std::size_t j = 1; j <= quick; ++j) {
      const float* levels = &history_[((history_at_ + frames_kept_ - j) % frames_kept_) * bins_];
      for (std::size_t b = 0; b < bins; ++b) {
        least_[b] = std::min(least_[b], levels[b]);
        most_[b] = std::max(most_[b], levels[b]);
      }
    }
    for (std::size_t b = 0; b < bins; ++b)
      if (most_[b] - least_[b] < carrier_steady_db) steady_[b] = std::max(steady_[b], least_[b]);
  }
  const auto apart = static_cast<std::size_t>(std::ceil(carrier_apart_hz / bin_hz(1)));
  for (std::size_t b = 1; b + 1 < bins; ++b) {
    std::size_t from = b > apart ? b - apart : 0, to = std::min(bins - 1, b + apart);
    bool loudest = true;
    for (std::size_t k = from; k <= to && loudest; ++k)
      loudest = steady_[k] < steady_[b] || (steady_[k] == steady_[b] && k >= b);
    if (!loudest) continue;
    from = b > around ? b - around : 0;
    to = std::min(bins - 1, b + around);
    // (The middle is above the least: most bins fail on the least.)
    if (steady_[b] - *std::min_element(quiet_.begin() + static_cast<long>(from),
                                       quiet_.begin() + static_cast<long>(to) + 1) <
            carrier_db ||
        steady_[b] - middle_of(quiet_.data(), from, to, false, 0, floor_scratch_) < carrier_db)
      continue;
    // A tone that keys far over it is no carrier's but a signal's, with a
    // carrier faint beside it in its bin: kept out of the choice, the
    // signal was never copied (60 Hz hum, its ninth harmonic 8 Hz from
    // the signal and 25 dB under it: nothing written).
    if (loud_[b] - steady_[b] > keyed_db) continue;
    // Between bins, from the mean power of the memory's frames (the
    // quiet levels are read to a quarter of a dB only).
    double power[3] = {};
    for (std::size_t f = 0; f < history_fill_; ++f)
      for (std::size_t k = 0; k < 3; ++k)
        power[k] += std::pow(10.0, history_[f * bins_ + b - 1 + k] / 10.0);
    carriers_.push_back(
        bin_hz(static_cast<double>(low_bin_ + b) + peak_offset(power[0], power[1], power[2])));
    carrier_bins_.push_back(b);
  }
}

// The chosen tone's level in frame `f`: the loudest of its bin and the
// two beside it.
float PitchTracker::chosen_level(std::size_t f) const {
  float own = history_[f * bins_ + chosen_bin_];
  if (chosen_bin_ > 0) own = std::max(own, history_[f * bins_ + chosen_bin_ - 1]);
  if (chosen_bin_ + 1 < bins_) own = std::max(own, history_[f * bins_ + chosen_bin_ + 1]);
  return own;
}

// When the chosen tone last keyed on its own: its keyed frames in which
// `other`'s bin stood skirt_db and more over its own are the skirt of that
// louder tone (a QSO's answer 53 Hz off and 10 dB over the call keyed the
// silent call's bins, and the answer took over only after 3 s of it).
double PitchTracker::own_last_keyed(std::size_t other) const {
  // The keyed times newest first, each found in memory searched back from
  // the newest frame. (A keyed frame is one keyed with the frame before
  // it: either may hold the louder tone's mark.)
  std::size_t j = 1;
  for (auto at = chosen_keyed_.rbegin(); at != chosen_keyed_.rend(); ++at) {
    std::size_t f = frames_kept_;
    for (; j <= history_fill_; ++j) {
      std::size_t g = (history_at_ + frames_kept_ - j) % frames_kept_;
      if (history_seconds_[g] <= *at) {
        if (history_seconds_[g] == *at) f = g;
        break;
      }
    }
    if (f == frames_kept_) break;  // no longer in memory
    const std::size_t before = (f + frames_kept_ - 1) % frames_kept_;
    bool skirt = false;
    for (std::size_t g : {f, before})
      skirt =
          skirt || history_[g * bins_ + other] >= chosen_level(g) + static_cast<float>(skirt_db);
    if (!skirt) return *at;
  }
  return chosen_keyed_.empty() ? chosen_last_keyed_ : chosen_keyed_.front();
}

void PitchTracker::judge() {
  std::size_t bins = high_bin_ - low_bin_ + 1;
  // The quantiles are kept as frames come and go, not sorted again: with
  // the real-input transform of frame_done, 300 s of 22050/s sound took
  // 0.76 CPU s instead of 1.73 (medians of nine; the judgement alone was
  // 0.71 s, sorting every other frame of each bin's memory).
  std::vector<double> spread(bins);
  double now = seconds();
  const auto fall = static_cast<float>(loud_fall_db_per_second * judge_seconds);
  for (std::size_t b = 0; b < bins; ++b) {
    quiet_[b] = levels_[b].level(0);
    loud_[b] = levels_[b].level(1);
    loud_held_[b] = std::max(loud_[b], loud_held_[b] - fall);
  }
  // A bin's key-down SNR: its loud frames against the noise around it (the
  // middle of the quiet levels of the bins within floor_hz, which a tone or
  // two among them do not move). It keys when its own quiet frames are
  // far below its loud ones too: a steady carrier does not; and when its
  // loud frames stand above those around it: noise that stops (digital
  // silence after it) spreads every bin alike.
  auto around = static_cast<std::size_t>(std::ceil(floor_hz / bin_hz(1)));
  std::vector<float> around_b;
  // The noise around leaves out the bins of the carriers' main lobes.
  auto middle_near = [&](const std::vector<float>& levels, std::size_t from, std::size_t to) {
    return middle_of(levels.data(), from, to, true, levels[from], around_b);
  };
  find_carriers();
  for (std::size_t b = 0; b < bins; ++b) {
    std::size_t from = b > around ? b - around : 0, to = std::min(bins - 1, b + around);
    bool keyed = loud_[b] - quiet_[b] > keyed_db && loud_[b] - middle_near(loud_, from, to) > above_loud_db;
    spread[b] = keyed ? loud_[b] - middle_near(quiet_, from, to) : 0.0;
  }
  // When each tone began to key: a bin counts while a keyed peak is within
  // two bins of it, not while it is only the skirt of a tone further off
  // (whose keying spreads it too), so that a tone starting there is new.
  std::vector<char> keyed_peak(bins);
  for (std::size_t b = 0; b < bins; ++b) {
    keyed_peak[b] = spread[b] > keyed_db;
    for (std::size_t k = b > 2 ? b - 2 : 0; k <= std::min(bins - 1, b + 2); ++k)
      if (spread[k] > spread[b]) keyed_peak[b] = false;
  }
  for (std::size_t b = 0; b < bins; ++b) {
    bool near_peak = false;
    for (std::size_t k = b > 2 ? b - 2 : 0; k <= std::min(bins - 1, b + 2); ++k) near_peak = near_peak || keyed_peak[k];
    if (!near_peak) keyed_since_[b] = -1;
    else if (keyed_since_[b] < 0) keyed_since_[b] = now;
  }
  // The keyed peaks: bins that key and spread most among their neighbours.
  auto peak = [&](std::size_t b) {
    double hz = bin_hz(static_cast<double>(low_bin_ + b));
    if (spread[b] <= keyed_db || hz < choose_low_hz_ || hz > choose_high_hz_ || in_carrier(b))
      return false;
    for (std::size_t k = b > 2 ? b - 2 : 0; k <= std::min(bins - 1, b + 2); ++k)
      if (spread[k] > spread[b]) return false;
    return true;
  };
  // The pitch of the tone at bin b: where the power of its keyed frames
  // since `since` (their mean: in noise one frame's peak wanders by bins)
  // peaks, between bins; the power held over the last half second where
  // none keyed. `centred`, if given, tells whether that peak is within a
  // bin of b (two bins off, the tone's own peak may lie further on).
  // The frames since `since` (newest first) in which the tone at bin b
  // keyed: that bin or one beside it.
  std::vector<std::size_t> keyed_frames;
  auto keyed_frames_of = [&](std::size_t b, double since) {
    keyed_frames.clear();
    std::size_t size = history_seconds_.size();
    for (std::size_t j = 1; j <= history_fill_; ++j) {
      std::size_t f = (history_at_ + size - j) % size;
      if (history_seconds_[f] < since) break;
      bool down = false;
      for (std::size_t k = b > 0 ? b - 1 : 0; k <= std::min(bins - 1, b + 1); ++k)
        down = down || keyed_frame(k, f);
      if (down) keyed_frames.push_back(f);
    }
  };
  // The power of bin k summed over those frames.
  auto keyed_power = [&](std::size_t k) {
    double sum = 0;
    for (std::size_t f : keyed_frames) sum += std::pow(10.0, history_[f * bins_ + k] / 10.0);
    return sum;
  };
  auto pitch_of = [&](std::size_t b, double since = 1e300, bool* centred = nullptr,
                      std::size_t* peak_bin = nullptr) {
    std::size_t from = b > 2 ? b - 2 : 0, to = std::min(bins - 1, b + 2);
    std::vector<double> power(to - from + 1, 0.0);
    keyed_frames_of(b, since);
    for (std::size_t k = from; k <= to; ++k) power[k - from] = keyed_power(k);
    if (keyed_frames.empty())
      for (std::size_t k = from; k <= to; ++k) power[k - from] = recent_[k];
    std::size_t top = b;
    for (std::size_t k = from; k <= to; ++k)
      if (power[k - from] > power[top - from] && !in_carrier(k)) top = k;
    if (centred) {
      *centred = top + 1 >= b && top <= b + 1;
      // Two bins off, the peak is still the tone's own where b keys and
      // the bin beyond the peak is fainter (a slope's edge has a louder
      // one): a fast drift's keyed frames of the last second spread over
      // bins, and their mean may peak two bins from the bin followed.
      // Where b does not key, in deep noise, such peaks are the noise's.
      // On test channels of our own, pitches moving 25 to 70 Hz in 2 s
      // (16 texts of 300 characters): +10 dB 20.3 % CER with the peak held
      // within a bin, 4.3 % so; +3 dB 10.0 to 3.3 %; at -10 dB (three sets
      // of 60 texts) 8.39, 9.75 and 8.92 % either way, 8.51, 9.87 and 9.04
      // % without the test of b; bands and other channels the same.
      if (!*centred && spread[b] > 0 && (top < b ? top > 0 : top + 1 < bins)) {
        const std::size_t beyond = top < b ? top - 1 : top + 1;
        double power_beyond = keyed_frames.empty() ? recent_[beyond] : keyed_power(beyond);
        *centred = power_beyond < power[top - from];
      }
    }
    if (peak_bin) *peak_bin = top;
    double offset = 0;
    if (top > from && top < to)
      offset = peak_offset(power[top - 1 - from], power[top - from], power[top + 1 - from]);
    return std::clamp(bin_hz(static_cast<double>(low_bin_ + top) + offset), low_hz_, high_hz_);
  };
  auto started = [&](std::size_t b) {  // when the tone around bin b began to key
    double first = now;
    for (std::size_t k = b > 2 ? b - 2 : 0; k <= std::min(bins - 1, b + 2); ++k)
      if (keyed_since_[k] >= 0) first = std::min(first, keyed_since_[k]);
    return first;
  };
  ++judgements_;
  if (listing_) {
    peaks_.clear();
    for (std::size_t b = 0; b < bins; ++b)
      if (peak(b) && keys_lately(b, now - answer_seconds)) {
        std::size_t top = b;
        for (std::size_t k = b > 2 ? b - 2 : 0; k <= std::min(bins - 1, b + 2); ++k)
          if (recent_[k] > recent_[top] && !in_carrier(k)) top = k;
        peaks_.push_back(
            {pitch_of(top, now - drift_memory_seconds), spread[b], started(b), loud_[b]});
      }
  }
  auto reach = static_cast<std::size_t>(std::ceil(follow_hz / bin_hz(1)));
  std::size_t best = bins;
  for (std::size_t b = 0; b < bins; ++b)
    if (peak(b) && (best == bins || spread[b] > spread[best])) best = b;
  // The pitch of a keyed peak: where its loud frames are loudest.
  auto loudest = [&](std::size_t b) {
    std::size_t top = b;
    for (std::size_t k = b > 2 ? b - 2 : 0; k <= std::min(bins - 1, b + 2); ++k)
      if (recent_[k] > recent_[top] && !in_carrier(k)) top = k;
    return top;
  };
  // Whether the chosen tone's bin was louder than bin b in the frames
  // since `since` in which the tone at b keyed: b is then its skirt.
  auto skirt_of_chosen = [&](std::size_t b, double since) {
    keyed_frames_of(b, since);
    return keyed_power(chosen_bin_) > keyed_power(b);
  };
  // A carrier chosen as it came on (in a pause, as an answer would) is
  // silent once it is seen to be one, steady over the last
  // carrier_quick_seconds, and the tones beside it are no skirt of its
  // keying (on test channels of our own, +3 dB, a carrier 80 Hz off and 14
  // dB over the signal from 40 % of the text on: 5.3 % CER, one text in
  // twelve lost from there, to 0.1 %). Steady, not only loud in nine frames
  // in ten: a strong signal at 60 wpm keys too fast for its letter gaps to
  // show in frames, and was dropped for noise.
  const bool chosen_carrier =
      pitch_hz_ > 0 && most_.size() == bins &&
      std::any_of(carrier_bins_.begin(), carrier_bins_.end(), [&](std::size_t c) {
        return c + 1 >= chosen_bin_ && c <= chosen_bin_ + 1 &&
               most_[c] - least_[c] < carrier_steady_db;
      });
  auto choose = [&](std::size_t b, bool jump) {
    b = loudest(b);
    double hz = 0;
    if (!jump) {
      bool centred = false;
      std::size_t top = b;
      hz = pitch_of(b, now - drift_memory_seconds, &centred, &top);
      // A peak two bins off, with a louder bin beyond, is read again from
      // there while it keys and lies within follow_hz of the pitch held:
      // the drift's own peak is further on (see drift_climbs).
      for (int climbs = 0;
           !centred && climbs < drift_climbs && spread[b] > 0 &&
           std::fabs(bin_hz(static_cast<double>(low_bin_ + top)) - pitch_hz_) <= follow_hz;
           ++climbs) {
        b = top;
        hz = pitch_of(b, now - drift_memory_seconds, &centred, &top);
      }
      // A drift moves at most follow_hz a judgement: more is the slope of
      // another tone nearby starting to key. A peak two bins off b is the
      // edge of a slope whose top lies beyond: between the chosen tone and
      // a louder one that stopped, whose keying the bins still held, the
      // drift was taken 6 Hz off the tone and its dashes came out as dots
      // (on bands of our own, two stations 50 Hz apart at +6 dB, two sets
      // of 10: 1.3 and 0.8 % CER to 0.1 and 0.2 %; single signals alike).
      if (!centred || std::fabs(hz - pitch_hz_) > follow_hz) return;
    }
    if (jump) {
      std::deque<double> run = run_of(b);
      // Taking over from a tone that stopped keying (not a key held down),
      // the new one keys after it: frames of its bins while the other
      // keyed are that one's splatter (a quick answer 100 Hz off was taken
      // from the call's last letter on, and the letter mixed at the
      // answer's pitch).
      const bool answer = pitch_hz_ > 0 && !overtook_ && !chosen_carrier &&
                          (b + reach < chosen_bin_ || b > chosen_bin_ + reach);
      // (The chosen tone's own last keyed frame: frames it keyed as the
      // new one's skirt are the new one's.)
      const double after = answer ? own_last_keyed(b) : -1;
      if (answer)
        while (!run.empty() && run.front() <= after) run.pop_front();
      answer_after_ = after;
      const double from = run.empty() ? now : run.front();
      // A tone with no run of keyed frames of its own (one keyed frame is
      // not a run: noise keys one now and then, and a strong signal's
      // splatter keys bins beside it), or fainter in them than the chosen
      // tone's bin is, is no other signal but the skirt of
      // the chosen tone's keying (a strong signal in Farnsworth spacing: its
      // bins 30 to 54 Hz off, keyed by its marks, were taken for an answer
      // in a letter gap, the units were read afresh, and each letter came
      // out a word of its own). On test channels of our own, Farnsworth
      // 5/18 at +30 and +40 dB, two sets of 16 texts: 17.9 and 8.3 %, 18.9
      // and 7.3 % CER with neither; 8.8 and 3.4 %, 5.8 and 3.3 % with the
      // skirt's test alone; 8.3 and 1.1 %, 6.2 and 1.6 % with both; every
      // other channel the same. (What is left there: noise beside the tone,
      // in bins its skirt splashed, taken for a stronger signal while the
      // tone's own bins were not seen to key; and first dashes mixed at a
      // first pitch 9 Hz off, read as dots, the units read again from them.
      // Holding the tone's keying last seen for the memory gave 5.6 and 3.4
      // % on the first set but lost the start of QSOs' overs.)
      if (pitch_hz_ > 0 && (run.size() < least_run_frames ||
                            (!chosen_carrier && skirt_of_chosen(b, from - frame_seconds))))
        return;
      // Its pitch from its own run: a louder tone near it, keyed before,
      // splashed its bins too.
      hz = pitch_of(b, from - frame_seconds);
      chosen_at_ = chosen_last_keyed_ = now;
      // The frames in memory where the new tone keyed, after those of the
      // one before it up to the new one's first.
      std::deque<double> before_it;
      before_it.swap(chosen_keyed_);
      chosen_keyed_ = std::move(run);
      keyed_from_ = from;
      before_it.erase(std::lower_bound(before_it.begin(), before_it.end(), keyed_from_), before_it.end());
      chosen_keyed_.insert(chosen_keyed_.begin(), before_it.begin(), before_it.end());
      jumped_ = true;
    } else {
      jumped_ = false;
    }
    chosen_bin_ = b;
    if (jump) {
      // A run already held at the new tone (a carrier chosen a second or
      // more into it) counts from its first frame.
      held_start_ = held_since(b);
      held_last_ = held_start_ < 0 ? -1 : now;
      if (held_start_ >= 0) note_held(now);
    }
    if (std::fabs(hz - pitch_hz_) >= 1.0 || jump) {
      pitch_hz_ = hz;
      changed_ = true;
      if (jump) {
        flanks_anew();
        note_swells(true);
      }
    }
  };
  if (pitch_hz_ == 0) {
    overtook_ = false;
    if (best < bins && now >= first_choice_seconds) choose(best, true);
    return;
  }
  // A new choice's first frames, judged again: when it was made, the
  // levels of the last seconds held mostly noise, and the first marks'
  // frames may not have counted as keyed (on test channels of our own at
  // +10 dB, 60 texts, a first dash was mixed before the squelch opened and
  // "doctor" came out "ioctor": 0.13 % CER to 0.12 %; QSOs, 16 texts, 0.27
  // to 0.23 %; second signals, -6 dB after noise, -8 dB and bands alike).
  if (now > chosen_at_ && now - chosen_at_ < start_again_seconds) {
    std::deque<double> run = run_of(chosen_bin_);
    while (!run.empty() && run.front() <= answer_after_) run.pop_front();
    if (!run.empty() && run.front() < keyed_from_) {
      for (double at : run)
        if (at < keyed_from_) chosen_keyed_.push_back(at);
      std::sort(chosen_keyed_.begin(), chosen_keyed_.end());
      chosen_keyed_.erase(std::unique(chosen_keyed_.begin(), chosen_keyed_.end()),
                          chosen_keyed_.end());
      keyed_from_ = run.front();
    }
  }
  // The hold, from the silences between the chosen tone's keyed runs.
  {
    std::vector<double> silences;
    const double hop = static_cast<double>(hop_) / rate_;
    for (std::size_t i = 1; i < chosen_keyed_.size(); ++i) {
      double silence = chosen_keyed_[i] - chosen_keyed_[i - 1];
      if (silence > 1.5 * hop && silence < hold_most_seconds) silences.push_back(silence);
    }
    if (silences.size() >= 8) {
      auto at = silences.begin() + static_cast<long>(hold_quantile * static_cast<double>(silences.size() - 1));
      std::nth_element(silences.begin(), at, silences.end());
      hold_seconds_ = std::clamp(2 * *at, hold_least_seconds, hold_most_seconds);
    }
  }
  // Follow the chosen tone's drift: the most keyed bin near it.
  std::size_t near = chosen_bin_;
  for (std::size_t k = chosen_bin_ > reach ? chosen_bin_ - reach : 0; k <= std::min(bins - 1, chosen_bin_ + reach); ++k)
    if (spread[k] > spread[near]) near = k;
  // The strongest keyed peak away from the chosen tone (which, silent,
  // may still key most over the memory).
  std::size_t other = bins;
  for (std::size_t b = 0; b < bins; ++b)
    if ((b + reach < chosen_bin_ || b > chosen_bin_ + reach) && peak(b) &&
        (other == bins || spread[b] > spread[other]))
      other = b;
  best = other;
  if (best < bins) {
    // A tone keys now when it keyed as the chosen one does (follow_frames
    // frames of two in a row above the noise around) within answer_seconds:
    // one keyed frame is not enough, as the noise in the bins of a loud
    // call that stopped keys one a second against its level, and the call
    // took the copy back from its answer (on test channels of our own,
    // QSOs at +3 dB, 16 texts: 2.0 % CER to 0.1 %; every other channel's
    // output the same).
    auto keying_now = [&](std::size_t b) { return keys_lately(b, now - answer_seconds); };
    bool settling = now - chosen_at_ < settling_seconds && spread[best] > spread[near] + stronger_db &&
                    keying_now(best);
    // However old the choice, a tone that has keyed for seconds and keys
    // more than the chosen one's own bins is the stronger signal: it is
    // the one copied (the bins near the chosen one may be its skirt).
    double chosen_spread = spread[chosen_bin_];
    if (chosen_bin_ > 0) chosen_spread = std::max(chosen_spread, spread[chosen_bin_ - 1]);
    if (chosen_bin_ + 1 < bins) chosen_spread = std::max(chosen_spread, spread[chosen_bin_ + 1]);
    bool stronger = spread[best] > chosen_spread + stronger_db && keying_now(best) &&
                    now - started(best) >= stronger_keyed_seconds;
    bool silent = now - chosen_last_keyed_ >= silent_seconds || chosen_carrier;
    const double own_last = own_last_keyed(best);
    bool answer = now - own_last >= answer_seconds && started(best) > own_last;
    // Far under the chosen tone, a tone is its keying's splatter (in
    // sound without noise), not a station.
    bool heard = loud_[best] >= loud_[chosen_bin_] - range_db;
    if (heard && (settling || stronger || silent || answer)) {
      overtook_ = (settling || stronger) && !silent && !answer;
      choose(best, true);
      return;
    }
  }
  // Followed while it keys; in a pause its pitch is held.
  auto keyed_lately = static_cast<std::size_t>(
      chosen_keyed_.end() -
      std::lower_bound(chosen_keyed_.begin(), chosen_keyed_.end(), now - drift_memory_seconds));
  if (spread[near] > keyed_db && now - chosen_last_keyed_ < pitch_memory_seconds &&
      keyed_lately >= follow_frames)
    choose(near, false);
}

}  // namespace morse
