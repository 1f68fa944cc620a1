// The front end of the sound path: the samples mixed down to baseband at
// the pitch tracked and summed into blocks of about a millisecond, and the
// window of blocks over them, the filter matched to a dot.
#pragma once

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

 private:
  int block_length_ = 1, fill_ = 0;
  std::complex<double> oscillator_{1, 0}, step_{1, 0};
  std::complex<double> sum_{0, 0}, block_{0, 0};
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
