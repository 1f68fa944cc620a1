// Quantiles of a sliding window of levels, kept up to date as levels come
// and go instead of sorted again: the pitch tracker's loud and quiet
// levels of every bin.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace morse {

/// Counts the levels (dB) of a window in steps of `step_db` from `lowest_db`
/// to `highest_db` (levels beyond are counted at the ends) and tracks two
/// quantiles: the levels of rank floor(q (n - 1)) among the n in the
/// window, to within a step. A level's arrival or departure costs a count
/// and a compare per quantile; a reading moves each quantile's mark only as
/// far as the window's levels moved.
class SlidingQuantiles {
 public:
  static constexpr double lowest_db = -160, highest_db = 80, step_db = 0.25;
  static constexpr std::size_t steps = static_cast<std::size_t>((highest_db - lowest_db) / step_db);

  SlidingQuantiles(double low_q, double high_q) : q_{low_q, high_q}, count_(steps, 0) {}
  static std::size_t step_of(float db) {
    double at = (static_cast<double>(db) - lowest_db) / step_db;
    return at <= 0 ? 0 : at >= static_cast<double>(steps - 1) ? steps - 1 : static_cast<std::size_t>(at);
  }
  void add(std::size_t step) {
    ++count_[step];
    ++n_;
    for (auto& m : marks_) m.below += step < m.step;
  }
  void remove(std::size_t step) {
    --count_[step];
    --n_;
    for (auto& m : marks_) m.below -= step < m.step;
  }
  /// Quantile `which` (0: the lower, 1: the higher), the middle of its
  /// step; lowest_db while the window is empty.
  float level(int which) {
    if (n_ == 0) return static_cast<float>(lowest_db);
    Mark& m = marks_[static_cast<std::size_t>(which)];
    auto rank = static_cast<std::size_t>(q_[static_cast<std::size_t>(which)] * static_cast<double>(n_ - 1));
    while (m.below > rank) m.below -= count_[--m.step];
    while (m.below + count_[m.step] <= rank) m.below += count_[m.step++];
    return static_cast<float>(lowest_db + (static_cast<double>(m.step) + 0.5) * step_db);
  }

 private:
  struct Mark {
    std::size_t step = 0;   // the step that holds the quantile
    std::size_t below = 0;  // levels in the steps below it
  };
  std::array<double, 2> q_;
  std::array<Mark, 2> marks_{};
  std::size_t n_ = 0;
  std::vector<std::uint16_t> count_;
};

}  // namespace morse
