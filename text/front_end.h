// The front end of the sound path: the samples mixed down to baseband at
// the pitch tracked and summed into blocks of about a millisecond, and the
// window of blocks over them, the filter matched to a dot.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace morse {

/// Mixes samples with a tone at the pitch set and sums each block of them
/// (integrate and dump). Its cost per sample is the mixing alone.
class Mixer {
 public:
  /// Blocks of `block_length` samples from here, the oscillator kept.
  void start(int block_length) {
    block_length_ = block_length;
    fill_ = 0;
    sum_ = {0, 0};
  }
  void set_pitch(double hz, double rate) {
    step_ = std::polar(1.0, -6.283185307179586 * hz / rate);
  }
  /// Mixes the next sample in; true when it completes a block, whose sum
  /// block() then holds.
  bool push(double x) {
    // The products written out: std::complex's guards against infinities
    // cost a test per sample that these finite values never need.
    sum_ = {sum_.real() + x * oscillator_.real(), sum_.imag() + x * oscillator_.imag()};
    oscillator_ = {oscillator_.real() * step_.real() - oscillator_.imag() * step_.imag(),
                   oscillator_.real() * step_.imag() + oscillator_.imag() * step_.real()};
    if (++fill_ < block_length_) return false;
    // Kept on the unit circle.
    oscillator_ /= std::sqrt(std::norm(oscillator_));
    block_ = sum_;
    sum_ = {0, 0};
    fill_ = 0;
    return true;
  }
  std::complex<double> block() const { return block_; }
  int block_length() const { return block_length_; }
  /// What the next sample is mixed with, and the turn from one to the next.
  std::complex<double> oscillator() const { return oscillator_; }
  std::complex<double> turn() const { return step_; }

 private:
  int block_length_ = 1, fill_ = 0;
  std::complex<double> oscillator_{1, 0}, step_{1, 0};
  std::complex<double> sum_{0, 0}, block_{0, 0};
};

/// Takes other signals near the tracked pitch out of the blocks: for each,
/// a null at its offset from the pitch, made by subtracting the block
/// `delay` earlier turned by that offset's phase, the delay chosen so that
/// the tracked tone's own blocks add in phase. A delay is half a cycle of
/// the offset (10 ms for a neighbour 50 Hz away): the tone's marks smear
/// by that much, where a filter as sharp would ring for a dot or more.
class Notches {
 public:
  /// Nulls at each of `offsets_hz` (from the tracked pitch), for blocks
  /// at `blocks_per_second`; none with no offsets. The blocks kept stay,
  /// so a change is a transient of a few blocks, not a gap.
  void set(const std::vector<double>& offsets_hz, double blocks_per_second) {
    taps_.assign(1, {1, 0});
    for (double offset : offsets_hz) {
      auto delay = static_cast<std::size_t>(
          std::max(1L, std::lround(blocks_per_second / (2 * std::fabs(offset)))));
      std::complex<double> turn = std::polar(
          1.0, 6.283185307179586 * offset * static_cast<double>(delay) / blocks_per_second);
      std::vector<std::complex<double>> next(taps_.size() + delay, {0, 0});
      for (std::size_t k = 0; k < taps_.size(); ++k) {
        next[k] += taps_[k];
        next[k + delay] -= turn * taps_[k];
      }
      taps_.swap(next);
    }
    // The tracked tone (at 0 Hz) passes at its own level.
    std::complex<double> at_zero{0, 0};
    for (auto t : taps_) at_zero += t;
    for (auto& t : taps_) t /= at_zero;
    if (past_.size() < taps_.size()) past_.resize(taps_.size(), {0, 0});
  }
  bool active() const { return taps_.size() > 1; }
  std::complex<double> push(std::complex<double> block) {
    if (!active()) return block;
    at_ = (at_ + 1) % past_.size();
    past_[at_] = block;
    std::complex<double> out{0, 0};
    for (std::size_t k = 0; k < taps_.size(); ++k)
      if (taps_[k] != std::complex<double>(0, 0))
        out += taps_[k] * past_[(at_ + past_.size() - k) % past_.size()];
    return out;
  }
  /// White noise through the nulls: its power per block in a long sum of
  /// blocks over that in a sum of `length` blocks. The nulls take noise
  /// out of short sums but not of long ones, whose blocks they make
  /// correlated: a noise power read from short sums is this much short.
  double long_over_short(std::size_t length) const {
    // The taps' autocorrelation, summed as a sum of `length` blocks weighs it.
    double short_sum = 0;
    for (std::size_t m = 0; m < taps_.size() && m < length; ++m) {
      std::complex<double> r{0, 0};
      for (std::size_t k = m; k < taps_.size(); ++k) r += taps_[k] * std::conj(taps_[k - m]);
      double weight = 1 - static_cast<double>(m) / static_cast<double>(length);
      short_sum += (m == 0 ? 1 : 2) * weight * r.real();
    }
    return short_sum > 0 ? 1 / short_sum : 1;
  }

 private:
  std::vector<std::complex<double>> taps_{{1, 0}};
  std::vector<std::complex<double>> past_;
  std::size_t at_ = 0;
};

/// The sum of the last `length()` blocks, out of the last `longest` kept.
class BlockWindow {
 public:
  /// Empty blocks, `length` of them summed.
  void reset(std::size_t longest, std::size_t length) {
    blocks_.assign(longest, {0, 0});
    at_ = 0;
    sum_ = {0, 0};
    length_ = length;
  }
  /// Sums `length` blocks from now on, the sum made again from those kept.
  void set_length(std::size_t length) {
    if (length == length_) return;
    length_ = length;
    sum_ = {0, 0};
    for (std::size_t i = 1; i <= length; ++i) sum_ += blocks_[(at_ + blocks_.size() - i) % blocks_.size()];
  }
  void push(std::complex<double> block) {
    std::size_t leaving = (at_ + blocks_.size() - length_) % blocks_.size();
    sum_ -= blocks_[leaving];
    blocks_[at_] = block;
    sum_ += block;
    at_ = (at_ + 1) % blocks_.size();
  }
  std::complex<double> sum() const { return sum_; }
  std::size_t length() const { return length_; }

 private:
  std::vector<std::complex<double>> blocks_;
  std::size_t at_ = 0, length_ = 0;
  std::complex<double> sum_{0, 0};
};

}  // namespace morse
