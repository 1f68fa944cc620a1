// The detector's envelope: the loudest level over a sliding window of
// levels, kept as the falling run of levels that may still be the loudest.
#pragma once

#include <deque>
#include <utility>

namespace morse {

class SlidingPeak {
 public:
  void reset() { kept_.clear(); }
  /// Adds level number `n` (numbers rise by one); returns the loudest of
  /// the levels numbered `n - span` to `n`.
  double push(long long n, double level, long long span) {
    while (!kept_.empty() && kept_.back().second <= level) kept_.pop_back();
    kept_.emplace_back(n, level);
    while (kept_.front().first < n - span) kept_.pop_front();
    return kept_.front().second;
  }

 private:
  std::deque<std::pair<long long, double>> kept_;
};

}  // namespace morse
