// The project's own seeded random numbers: the same seed and stream give
// the same numbers on every machine, whatever the standard library.
#pragma once

#include <cstdint>

namespace morse {

/// The seed used when none is given.
inline constexpr std::uint64_t default_seed = 1;

/// The independent streams drawn from one seed, so that turning one
/// condition on or off never moves the numbers another one draws.
enum class RandomStream : std::uint64_t { jitter = 1, noise = 2, fading = 3 };

/// xoshiro256** seeded through splitmix64 from (seed, stream).
class Random {
 public:
  Random(std::uint64_t seed, RandomStream stream);

  /// 64 random bits.
  std::uint64_t next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }
  /// Uniform in [0, 1), 53 bits.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  /// Standard Gaussian (mean 0, deviation 1), by the ziggurat method: one
  /// draw and a multiply inside the layers' rectangles (about 99 %).
  double gaussian() {
    std::uint64_t bits = next();
    auto h = static_cast<std::int32_t>(bits >> 32);
    auto i = static_cast<unsigned>(bits & 127);
    std::uint32_t magnitude =
        h < 0 ? 0u - static_cast<std::uint32_t>(h) : static_cast<std::uint32_t>(h);
    if (magnitude < layer_k_[i]) return h * layer_w_[i];
    return gaussian_slow(bits);
  }
  /// Standard Gaussian truncated to [-limit, limit] by drawing again.
  double truncated_gaussian(double limit);

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  double gaussian_slow(std::uint64_t bits);
  std::uint64_t s_[4];
  const std::uint32_t* layer_k_;  // the ziggurat's tables, shared
  const double* layer_w_;
};

/// The standard deviation left of a standard Gaussian truncated to
/// [-limit, limit]: sqrt(1 - 2 limit phi(limit) / (2 Phi(limit) - 1)).
double truncated_deviation(double limit);

}  // namespace morse
