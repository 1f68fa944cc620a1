// Fine tuning of the mixer's pitch from the decided marks' phase.
#include "fine_tuning.h"

#include <algorithm>
#include <cmath>

namespace morse {

namespace {
constexpr double two_pi = 6.283185307179586;
}  // namespace

void FineTuning::start(double rate, double hz, double keep_seconds) {
  rate_ = rate;
  keep_seconds_ = keep_seconds;
  mixed_.assign(1, {0, hz});
  tracked_.clear();
  lag_ = 0;
  reset(0);
}

void FineTuning::reset(long long at) {
  turn_ = {0, 0};
  marks_ = 0;
  until_ = at;
}

void FineTuning::mixed(long long at, double hz) {
  if (!mixed_.empty() && mixed_.back().first >= at) {
    mixed_.back().second = hz;
    return;
  }
  mixed_.emplace_back(at, hz);
  while (mixed_.size() > 1 && static_cast<double>(at - mixed_[1].first) > keep_seconds_ * rate_)
    mixed_.pop_front();
}

double FineTuning::mixed_at(long long sample) const {
  auto after = std::upper_bound(mixed_.begin(), mixed_.end(), sample,
                                [](long long s, const auto& p) { return s < p.first; });
  return after == mixed_.begin() ? mixed_.front().second : std::prev(after)->second;
}

void FineTuning::tracker_read(double seconds, double hz, bool jump) {
  if (jump) tracked_.clear();
  // The readings of the last steady_seconds, and the one held before them.
  tracked_.emplace_back(seconds, hz);
  while (tracked_.size() > 1 && tracked_[1].first < seconds - steady_seconds) tracked_.pop_front();
}

// The tracker's readings, each the middle of three.
std::vector<double> FineTuning::readings() const {
  const std::size_t n = tracked_.size();
  std::vector<double> read(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (n < 3) {
      read[i] = tracked_[i].second;
      continue;
    }
    const std::size_t from = std::clamp<std::size_t>(i, 1, n - 2) - 1;
    double three[3] = {tracked_[from].second, tracked_[from + 1].second, tracked_[from + 2].second};
    std::sort(three, three + 3);
    read[i] = three[1];
  }
  return read;
}

// How fast those readings drift (Hz a second): their straight line's slope.
double FineTuning::drift(const std::vector<double>& read) const {
  const std::size_t n = read.size();
  if (n < 3) return 0;
  double t = 0, f = 0;
  for (std::size_t i = 0; i < n; ++i) t += tracked_[i].first, f += read[i];
  t /= static_cast<double>(n);
  f /= static_cast<double>(n);
  double tt = 0, tf = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dt = tracked_[i].first - t;
    tt += dt * dt;
    tf += dt * (read[i] - f);
  }
  return tt > 0 ? tf / tt : 0;
}

// Whether the tracker agrees with a fine pitch `hz`: its readings within
// agree_hz of it and of each other, drifting no more than steady_drift a
// second, over steady_seconds at least.
bool FineTuning::agrees(long long now, double hz, const std::vector<double>& read) const {
  if (tracked_.empty() ||
      static_cast<double>(now) / rate_ - tracked_.front().first < steady_seconds)
    return false;
  if (std::fabs(read.back() - hz) > agree_hz) return false;
  auto [low, high] = std::minmax_element(read.begin(), read.end());
  return *high - *low <= 2 * agree_hz && std::fabs(drift(read)) <= steady_drift;
}

bool FineTuning::locked(long long now, double hz) const { return locked(now, hz, readings()); }

bool FineTuning::locked(long long now, double hz, const std::vector<double>& read) const {
  return marks_ >= least_marks && static_cast<double>(now - until_) < lost_seconds * rate_ &&
         agrees(now, hz, read);
}

void FineTuning::follow(double from, double to) {
  if (lag_ > 0) turn_ *= std::polar(1.0, -two_pi * lag_ / rate_ * (to - from));
}

std::optional<double> FineTuning::take(const SoftKeyer::Turn& turn, long long now, double pitch) {
  // A mark read again (its blocks were kept) or from before the tuning began.
  if (turn.at <= until_) return std::nullopt;
  // Turns over another lag (the units moved): the angle so far in its terms.
  if (turn.lag != lag_) {
    if (lag_ > 0) turn_ = std::polar(std::abs(turn_), std::arg(turn_) * turn.lag / lag_);
    lag_ = turn.lag;
  }
  const double radians_per_hz = two_pi * turn.lag / rate_;
  const double fade = std::exp(-static_cast<double>(turn.at - until_) / (turn_seconds * rate_));
  until_ = turn.at;
  // Turned as though mixed at the pitch held now, and drifted since as the
  // tracker's readings have of late.
  const std::vector<double> read = readings();
  const double drifted = drift(read) * static_cast<double>(now - turn.at) / rate_;
  turn_ = turn_ * fade +
          turn.product * std::polar(1.0, radians_per_hz * (mixed_at(turn.at) + drifted - pitch));
  marks_ = marks_ * fade + 1;
  if (turn_ == std::complex<double>(0, 0)) return std::nullopt;
  const double offset = std::arg(turn_) / radians_per_hz;
  if (!locked(now, pitch + offset, read)) return std::nullopt;
  turn_ *= std::polar(1.0, -radians_per_hz * offset);
  return pitch + offset;
}

}  // namespace morse
