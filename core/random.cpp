// Seeded random numbers: xoshiro256** with splitmix64 seeding, and a
// ziggurat Gaussian (Marsaglia and Tsang, 2000) with 128 layers.
#include "random.h"

#include <cmath>

namespace morse {
namespace {

std::uint64_t splitmix64(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The ziggurat's layers: layer i covers |x| < x_i; a draw inside the inner
// rectangle (the common case, about 99 %) costs one multiply.
constexpr int layers = 128;
constexpr double tail_start = 3.442619855899;      // x of the base layer
constexpr double layer_area = 9.91256303526217e-3;  // area of each layer

struct Ziggurat {
  std::uint32_t k[layers];  // |bits| below k[i]: inside the rectangle
  double w[layers];         // x for one unit of the 31 random bits
  double f[layers];         // exp(-x^2 / 2) at each layer's edge
};

const Ziggurat& ziggurat() {
  static const Ziggurat z = [] {
    Ziggurat t{};
    const double m = 2147483648.0;  // 2^31
    double d = tail_start, last = tail_start;
    double q = layer_area / std::exp(-0.5 * d * d);
    t.k[0] = static_cast<std::uint32_t>((d / q) * m);
    t.k[1] = 0;
    t.w[0] = q / m;
    t.w[layers - 1] = d / m;
    t.f[0] = 1.0;
    t.f[layers - 1] = std::exp(-0.5 * d * d);
    for (int i = layers - 2; i >= 1; --i) {
      d = std::sqrt(-2.0 * std::log(layer_area / d + std::exp(-0.5 * d * d)));
      t.k[i + 1] = static_cast<std::uint32_t>((d / last) * m);
      last = d;
      t.f[i] = std::exp(-0.5 * d * d);
      t.w[i] = d / m;
    }
    return t;
  }();
  return z;
}

}  // namespace

Random::Random(std::uint64_t seed, RandomStream stream) {
  std::uint64_t x = seed ^ (static_cast<std::uint64_t>(stream) * 0xD1B54A32D192ED03ull);
  for (auto& word : s_) word = splitmix64(x);
  layer_k_ = ziggurat().k;
  layer_w_ = ziggurat().w;
}

double Random::gaussian_slow(std::uint64_t bits) {
  const Ziggurat& z = ziggurat();
  for (;;) {
    auto h = static_cast<std::int32_t>(bits >> 32);
    int i = static_cast<int>(bits & (layers - 1));
    std::uint32_t magnitude =
        h < 0 ? 0u - static_cast<std::uint32_t>(h) : static_cast<std::uint32_t>(h);
    if (magnitude < z.k[i]) return h * z.w[i];
    double x = h * z.w[i];
    if (i == 0) {  // the tail beyond tail_start
      double tx, ty;
      do {
        tx = -std::log(1.0 - uniform()) / tail_start;
        ty = -std::log(1.0 - uniform());
      } while (ty + ty < tx * tx);
      return h > 0 ? tail_start + tx : -tail_start - tx;
    }
    if (z.f[i] + uniform() * (z.f[i - 1] - z.f[i]) < std::exp(-0.5 * x * x)) return x;
    bits = next();
  }
}

double Random::truncated_gaussian(double limit) {
  for (;;) {
    double z = gaussian();
    if (z >= -limit && z <= limit) return z;
  }
}

double truncated_deviation(double limit) {
  const double pi = 3.14159265358979323846;
  double density = std::exp(-0.5 * limit * limit) / std::sqrt(2.0 * pi);
  double mass = std::erf(limit / std::sqrt(2.0));  // 2 Phi(limit) - 1
  return std::sqrt(1.0 - 2.0 * limit * density / mass);
}

}  // namespace morse
