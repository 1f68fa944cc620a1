// The project's seeded generator: repeatable per seed and stream, streams
// independent, and Gaussian draws with the moments and tails they should have.
#include "random.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Random, SameSeedAndStreamRepeatOthersDiffer) {
  morse::Random a(42, morse::RandomStream::jitter), b(42, morse::RandomStream::jitter);
  morse::Random other_stream(42, morse::RandomStream::noise);
  morse::Random other_seed(43, morse::RandomStream::jitter);
  int same_stream = 0, same_seed = 0;
  for (int i = 0; i < 1000; ++i) {
    std::uint64_t x = a.next();
    ASSERT_EQ(x, b.next());
    same_stream += x == other_stream.next();
    same_seed += x == other_seed.next();
  }
  EXPECT_EQ(same_stream, 0);
  EXPECT_EQ(same_seed, 0);
  // The first value of seed 1's jitter stream, as a separate Python model
  // of splitmix64 seeding and xoshiro256** gives it: the same seed must give
  // the same bytes on every machine and in every later version.
  EXPECT_EQ(morse::Random(1, morse::RandomStream::jitter).next(), 0xBAA24E21D05C2935ull);
}

TEST(Random, GaussianHasItsMomentsAndTails) {
  morse::Random r(7, morse::RandomStream::noise);
  const int n = 2000000;
  double sum = 0, squares = 0, fourth = 0;
  int beyond_two = 0, beyond_three_point_five = 0;
  for (int i = 0; i < n; ++i) {
    double z = r.gaussian();
    sum += z;
    squares += z * z;
    fourth += z * z * z * z;
    beyond_two += std::fabs(z) > 2;
    beyond_three_point_five += std::fabs(z) > 3.5;
  }
  EXPECT_NEAR(sum / n, 0.0, 0.003);
  EXPECT_NEAR(squares / n, 1.0, 0.005);
  EXPECT_NEAR(fourth / n, 3.0, 0.03);                    // kurtosis of a Gaussian
  EXPECT_NEAR(beyond_two / double(n), 0.0455, 0.0015);   // 2 (1 - Phi(2))
  EXPECT_NEAR(beyond_three_point_five / double(n), 4.65e-4, 0.6e-4);  // the tail past the base layer
}

TEST(Random, TruncatedGaussianStaysInsideWithTheStatedDeviation) {
  morse::Random r(3, morse::RandomStream::jitter);
  double squares = 0;
  const int n = 500000;
  for (int i = 0; i < n; ++i) {
    double z = r.truncated_gaussian(2.0);
    ASSERT_LE(std::fabs(z), 2.0);
    squares += z * z;
  }
  EXPECT_NEAR(std::sqrt(squares / n), morse::truncated_deviation(2.0), 0.003);
  EXPECT_NEAR(morse::truncated_deviation(2.0), 0.8796, 0.0001);
}

}  // namespace
