// FFTs for the sound reader's spectra: a radix-2 complex one, in place, and
// the power spectrum of a real frame with its twiddles kept.
#pragma once

#include <cmath>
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

/// The power spectrum of `size` real samples zero-padded to twice that
/// (bins of rate / (2 size)), through a complex transform of half the
/// padded length in single precision, its parts kept apart and each
/// stage's twiddles in a row of their own, so that its butterflies run
/// four at a time (the whole run on 300 s of 22050/s sound: 0.45
/// to 0.42 CPU s, medians of eleven).
class RealPowerSpectrum {
 public:
  explicit RealPowerSpectrum(std::size_t size)
      : size_(size), cos_(size), sin_(size), reversed_(size), re_(size), im_(size) {
    constexpr double two_pi = 6.283185307179586;
    for (std::size_t k = 0; k < size; ++k) {  // e^(-2 pi i k / 2 size)
      cos_[k] = std::cos(two_pi * static_cast<double>(k) / static_cast<double>(2 * size));
      sin_[k] = -std::sin(two_pi * static_cast<double>(k) / static_cast<double>(2 * size));
    }
    for (std::size_t length = 2; length <= size; length <<= 1)
      for (std::size_t k = 0; k < length / 2; ++k) {
        stage_cos_.push_back(static_cast<float>(cos_[k * (2 * size / length)]));
        stage_sin_.push_back(static_cast<float>(sin_[k * (2 * size / length)]));
      }
    for (std::size_t i = 1, j = 0; i < size; ++i) {
      std::size_t bit = size >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      reversed_[i] = j;
    }
  }
  /// Writes the power of bins `low` to `high` (at most `size`) of `x`
  /// (`size` samples) into `power[0..high-low]`.
  void power(const double* x, std::size_t low, std::size_t high, float* power) {
    const std::size_t n = size_;  // the complex transform's length
    // Pairs of samples as complex numbers; the padding is zero.
    // The samples land on the even places (the first half's reversed
    // indices), the padding on the odd: the first stage, each sample's
    // butterfly with a zero, copies it (227 s of 22050/s sound: 2.64 to
    // 2.61 G instructions, counted by callgrind).
    for (std::size_t i = 0; 2 * i < n; ++i) {
      re_[reversed_[i]] = re_[reversed_[i] + 1] = static_cast<float>(x[2 * i]);
      im_[reversed_[i]] = im_[reversed_[i] + 1] = static_cast<float>(x[2 * i + 1]);
    }
    float* re = re_.data();
    float* im = im_.data();
    const float* twiddle_cos = stage_cos_.data() + 1;
    const float* twiddle_sin = stage_sin_.data() + 1;
    for (std::size_t length = 4; length <= n; length <<= 1) {
      const std::size_t half = length / 2;
      if (half <= 4) {
        // Stages too short to run four at a time: each block's butterflies
        // written out with their twiddles held (227 s of 22050/s sound:
        // 3.13 to 3.04 G instructions, counted by callgrind).
        float wc[4], ws[4];
        std::copy(twiddle_cos, twiddle_cos + half, wc);
        std::copy(twiddle_sin, twiddle_sin + half, ws);
        auto butterfly = [&](std::size_t a, std::size_t b, float c, float s) {
          const float vr = re[b] * c - im[b] * s, vi = re[b] * s + im[b] * c;
          re[b] = re[a] - vr;
          im[b] = im[a] - vi;
          re[a] += vr;
          im[a] += vi;
        };
        if (half == 1) {
          for (std::size_t i = 0; i < n; i += 2) butterfly(i, i + 1, wc[0], ws[0]);
        } else if (half == 2) {
          for (std::size_t i = 0; i < n; i += 4) {
            butterfly(i, i + 2, wc[0], ws[0]);
            butterfly(i + 1, i + 3, wc[1], ws[1]);
          }
        } else {
          for (std::size_t i = 0; i < n; i += 8)
            for (std::size_t k = 0; k < 4; ++k) butterfly(i + k, i + k + 4, wc[k], ws[k]);
        }
      } else {
        for (std::size_t i = 0; i < n; i += length)
          butterflies(re + i, im + i, re + i + half, im + i + half, twiddle_cos, twiddle_sin, half);
      }
      twiddle_cos += half;
      twiddle_sin += half;
    }
    // Bin k of the real samples from bins k and n - k of the pairs.
    for (std::size_t k = low; k <= high; ++k) {
      double r, i;
      if (k == 0 || k == n) {  // the pairs' sum and difference
        r = k == 0 ? re[0] + im[0] : re[0] - im[0];
        i = 0;
      } else {
        const std::size_t m = n - k;
        const double even_r = (re[k] + re[m]) / 2.0, even_i = (im[k] - im[m]) / 2.0;
        const double odd_r = (im[k] + im[m]) / 2.0, odd_i = (re[m] - re[k]) / 2.0;
        r = even_r + odd_r * cos_[k] - odd_i * sin_[k];
        i = even_i + odd_r * sin_[k] + odd_i * cos_[k];
      }
      power[k - low] = static_cast<float>(r * r + i * i);
    }
  }

 private:
  // One stage's butterflies over a block: its halves apart and no row
  // overlapping another, so that the compiler runs them four at a time.
  static void butterflies(float* __restrict ar, float* __restrict ai, float* __restrict br,
                          float* __restrict bi, const float* __restrict wc,
                          const float* __restrict ws, std::size_t half) {
    for (std::size_t k = 0; k < half; ++k) {
      const float vr = br[k] * wc[k] - bi[k] * ws[k], vi = br[k] * ws[k] + bi[k] * wc[k];
      br[k] = ar[k] - vr;
      bi[k] = ai[k] - vi;
      ar[k] += vr;
      ai[k] += vi;
    }
  }
  std::size_t size_;
  std::vector<double> cos_, sin_;
  std::vector<float> stage_cos_, stage_sin_;  // each stage's twiddles in a row
  std::vector<std::size_t> reversed_;
  std::vector<float> re_, im_;
};

}  // namespace morse
