/*
 * Checks straight-line fits on data whose slope and offset are known in advance. The Y forms take
 * the index, from 0, as x; the XY forms take both arrays and a start index. The Ln forms fit the
 * logarithm of y. The count argument is both read and written, so it is set again where a call may
 * have changed it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "LinReg.h"

namespace {
struct Fit {
  // No fit here is expected to yield -9, so a field still at -9 was not written.
  double slope = -9, offset = -9, se = -9, oe = -9, r2 = -9;
};
const float kE = float(std::exp(1.0));
const float kNaN = std::numeric_limits<float>::quiet_NaN();
}  // namespace

TEST(LinReg, IndexVariants) {
  Fit f;
  const float y[] = {1, 3, 5};
  int32_t count = 3;
  RealY_LinReg(y, count, 10, f.slope, f.offset, f.se, f.oe, f.r2);
  EXPECT_DOUBLE_EQ(f.slope, 2);
  EXPECT_DOUBLE_EQ(f.offset, 1);
  EXPECT_EQ(f.se, 0);
  EXPECT_EQ(f.oe, 0);
  EXPECT_DOUBLE_EQ(f.r2, 1);

  const float withNaN[] = {1, kNaN, 5};
  count = 3;
  // The NaN point is left out of the fit, (0,1) and (2,5) giving slope 2, yet count still comes
  // back as 3.
  RealY_LinReg(withNaN, count, 3, f.slope, f.offset, f.se, f.oe, f.r2);
  EXPECT_DOUBLE_EQ(f.slope, 2);
  EXPECT_DOUBLE_EQ(f.offset, 1);
  EXPECT_EQ(count, 3);

  const float ex[] = {1, kE, kE * kE};
  count = 3;
  RealLnY_LinReg(ex, count, 3, 0, f.slope, f.offset, f.se, f.oe, f.r2);
  EXPECT_NEAR(f.slope, 1, 1e-6);
  EXPECT_NEAR(f.offset, 0, 1e-6);
  RealLnY_LinReg(ex, count, 3, 10, f.slope, f.offset, f.se, f.oe, f.r2);
  EXPECT_NEAR(f.offset, -10, 1e-5);

  const int16_t iy[] = {10, 7, 4, 1, -2, 99, 99};
  count = 10;
  // The limit of 5 cuts count and keeps the two 99s out of the fit.
  IntY_LinReg(iy, count, 5, f.slope, f.offset, f.se, f.oe, f.r2);
  EXPECT_EQ(count, 5);
  EXPECT_DOUBLE_EQ(f.slope, -3);
  EXPECT_DOUBLE_EQ(f.offset, 10);

  // Standard errors of a noisy line, against the textbook formulas.
  const float noisy[] = {0.1f, 1.2f, 1.9f, 3.2f, 3.9f};
  count = 5;
  RealY_LinReg(noisy, count, 5, f.slope, f.offset, f.se, f.oe, f.r2);
  // For x = 0..4 the spread sxx - sx * sx / n is 30 - 100 / 5 = 10.
  double sx = 10, sxx = 30, n = 5, res = 0;
  for (int k = 0; k < 5; ++k) {
    double e = noisy[k] - (f.offset + f.slope * k);
    res += e * e;
  }
  double sSlope = std::sqrt(res / (n - 2) / (sxx - sx * sx / n));
  EXPECT_NEAR(f.se, sSlope, 1e-6);
  EXPECT_NEAR(f.oe, sSlope * std::sqrt(sxx / n), 1e-6);
}

TEST(LinReg, TooFewPointsGiveZeros) {
  const float y[] = {4, 5};
  for (int32_t c : {0, 1}) {
    Fit f;
    int32_t count = c;
    RealY_LinReg(y, count, 2, f.slope, f.offset, f.se, f.oe, f.r2);
    EXPECT_EQ(f.slope, 0);
    EXPECT_EQ(f.offset, 0);
    EXPECT_EQ(f.se, 0);
    EXPECT_EQ(f.oe, 0);
    EXPECT_EQ(f.r2, 0);
  }
}

TEST(LinReg, XYRanges) {
  float x[10], y[10];
  for (int k = 0; k < 10; ++k) {
    x[k] = float(k);
    y[k] = float(3 * k + 1);
  }
  Fit f;
  int32_t count = 5;
  // Only indices 8 and 9 remain of the five points asked for.
  RealXY_LinReg(x, y, 8, count, 10, f.slope, f.offset, f.se, f.oe, f.r2);
  EXPECT_EQ(count, 2);
  EXPECT_DOUBLE_EQ(f.slope, 3);
  EXPECT_DOUBLE_EQ(f.offset, 1);

  count = 5;
  // One remaining point cannot define a line, so count becomes 0.
  RealXY_LinReg(x, y, 9, count, 10, f.slope, f.offset, f.se, f.oe, f.r2);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(f.slope, 0);

  Fit untouched;
  count = 5;
  // A negative start leaves count and the results as they were.
  RealXY_LinReg(x, y, -1, count, 10, untouched.slope, untouched.offset, untouched.se,
                untouched.oe, untouched.r2);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(untouched.slope, -9);

  // The integer variant accepts start 0 like the single ones.
  int16_t ix[4] = {0, 1, 2, 3}, iy[4] = {5, 3, 1, -1};
  count = 4;
  IntXY_LinReg(ix, iy, 0, count, 4, f.slope, f.offset, f.se, f.oe, f.r2);
  EXPECT_DOUBLE_EQ(f.slope, -2);
  EXPECT_DOUBLE_EQ(f.offset, 5);

  // Negative y values are fitted by magnitude: the logarithms of 1, e and e squared are 0, 1 and
  // 2.
  const float lx[] = {0, 1, 2}, ly[] = {-1, -kE, -kE * kE};
  count = 3;
  RealLnXY_LinReg(lx, ly, 0, count, 3, f.slope, f.offset, f.se, f.oe, f.r2);
  EXPECT_NEAR(f.slope, 1, 1e-6);
}
