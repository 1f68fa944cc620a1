// A radix-2 complex FFT, in place, for the sound reader's spectra.
#pragma once

#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

namespace morse {

/// Transforms `a` in place; its size is a power of two.
inline void fft(std::vector<std::complex<double>>& a) {
  constexpr double two_pi = 6.283185307179586;
  std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t length = 2; length <= n; length <<= 1) {
    std::complex<double> turn = std::polar(1.0, -two_pi / static_cast<double>(length));
    for (std::size_t i = 0; i < n; i += length) {
      std::complex<double> w{1, 0};
      for (std::size_t k = 0; k < length / 2; ++k, w *= turn) {
        std::complex<double> u = a[i + k], v = a[i + k + length / 2] * w;
        a[i + k] = u + v;
        a[i + k + length / 2] = u - v;
      }
    }
  }
}

}  // namespace morse
