// BuildSmoothingKernel on its own: the shape of the kernel for ordinary strengths, and
// what it gives where the shifted Gaussian degenerates.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "audio_driver.h"

namespace {

std::vector<float> Kernel(float strength, int count = 16) {
  std::vector<float> w(static_cast<std::size_t>(count), -7.0f);
  BuildSmoothingKernel(strength, count, w.data());
  return w;
}

// The centre weight plus twice each side weight.
double Total(const std::vector<float> &w) {
  double sum = w[0];
  for (std::size_t i = 1; i < w.size(); ++i) sum += 2.0 * w[i];
  return sum;
}

TEST(SmoothingKernel, DefaultStrengthFallsSteadilyAndSumsToOne) {
  const auto w = Kernel(100.0f);
  for (int i = 0; i < 15; ++i) EXPECT_GT(w[i], w[i + 1]) << i;
  EXPECT_GT(w[15], 0.0f);
  EXPECT_NEAR(Total(w), 1.0, 16 * FLT_EPSILON);
  // The shifted Gaussian, normalised.
  const double tail = static_cast<float>(std::exp(-256.0 / 100.0));
  double sum = 0.0;
  std::vector<double> raw(16);
  for (int i = 0; i < 16; ++i) raw[i] = std::exp(-(i * i) / 100.0) - tail;
  sum = raw[0];
  for (int i = 1; i < 16; ++i) sum += 2.0 * raw[i];
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(w[i], raw[i] / sum, 4 * FLT_EPSILON * w[0]) << i;
}

TEST(SmoothingKernel, IsTheSameEveryTime) {
  const auto a = Kernel(100.0f);
  const auto b = Kernel(100.0f);
  EXPECT_EQ(a, b);
}

class CentreOnly : public ::testing::TestWithParam<float> {};

// Zero (either sign), negative and NaN strengths: the centre sample alone, as the
// evaluation counts it for those strengths.
TEST_P(CentreOnly, GivesOneThenZeros) {
  const auto w = Kernel(GetParam());
  EXPECT_EQ(w[0], 1.0f);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(w[i], 0.0f) << i;
}

INSTANTIATE_TEST_SUITE_P(Strengths, CentreOnly,
                         ::testing::Values(0.0f, -0.0f, -5.0f, -0.5f, -1e30f, -INFINITY, NAN, 1e-30f, FLT_TRUE_MIN));

class Flat : public ::testing::TestWithParam<float> {};

// So wide that every shifted weight is zero: the flat limit, never NaN.
TEST_P(Flat, GivesEveryTapAThirtyFirst) {
  const auto w = Kernel(GetParam());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(w[i], static_cast<float>(1.0 / 31.0)) << i;
}

INSTANTIATE_TEST_SUITE_P(Strengths, Flat, ::testing::Values(INFINITY, FLT_MAX, 1e30f, 1e20f));

class AnyStrength : public ::testing::TestWithParam<float> {};

// Across the whole range the kernel is finite, never negative, never rising away from
// the centre, and sums to one.
TEST_P(AnyStrength, IsANormalisedFallingKernel) {
  const auto w = Kernel(GetParam());
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(std::isfinite(w[i])) << i;
    EXPECT_GE(w[i], 0.0f) << i;
    if (i) {
      EXPECT_LE(w[i], w[i - 1]) << i;
    }
  }
  EXPECT_NEAR(Total(w), 1.0, 32 * FLT_EPSILON);
}

INSTANTIATE_TEST_SUITE_P(Strengths, AnyStrength,
                         ::testing::Values(1e-3f, 0.1f, 1.0f, 3.0f, 10.0f, 100.0f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f,
                                           1e9f, 1.8e9f, 3e9f, 5e9f, 1e10f, 1e12f, 1e15f));

TEST(SmoothingKernel, OtherCountsAndNoBuffer) {
  const auto one = Kernel(100.0f, 1);
  EXPECT_EQ(one[0], 1.0f);
  const auto four = Kernel(2.0f, 4);
  EXPECT_NEAR(Total(four), 1.0, 8 * FLT_EPSILON);
  EXPECT_GT(four[0], four[3]);
  BuildSmoothingKernel(100.0f, 16, nullptr);
  std::vector<float> untouched(4, -7.0f);
  BuildSmoothingKernel(100.0f, 0, untouched.data());
  EXPECT_EQ(untouched, std::vector<float>(4, -7.0f));
}

}  // namespace
