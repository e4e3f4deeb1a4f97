/*
 * Checks least-squares fits of order 0 to 3, where a sample's index is its abscissa, and a
 * zero-crossing search over equally spaced samples. The fit returns a success flag and fills a
 * coefficient record. The crossing routine advances the caller's x as it scans, and can write a
 * report that the test reads back from the console record, which must be cleared first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "LongMath.h"
#include "PolynomialFit.h"
#include "TermIO.h"

TEST(PolynomialFit, RejectsBadArgumentsUntouched) {
  const float y[] = {1, 2, 3};
  PolynomialCoefficients c{9, 9, 9, 9};
  // Two samples would fix a straight line, yet they are refused.
  EXPECT_FALSE(DoFit_PolynomialFit(y, 2, 1, c));
  EXPECT_FALSE(DoFit_PolynomialFit(y, 3, 4, c));
  EXPECT_FALSE(DoFit_PolynomialFit(y, 3, -1, c));
  EXPECT_FALSE(DoFit_PolynomialFit(nullptr, 3, 1, c));
  // The nines are sentinels: all four refused calls shared c, so a write by one of them would show
  // here.
  EXPECT_EQ(c.a0, 9);
  EXPECT_EQ(c.a3, 9);
}

TEST(PolynomialFit, FitsEachOrder) {
  PolynomialCoefficients c{};
  const float flat[] = {1, 2, 6};
  ASSERT_TRUE(DoFit_PolynomialFit(flat, 3, 0, c));
  EXPECT_DOUBLE_EQ(c.a0, 3);
  EXPECT_EQ(c.a1, 0);
  const float line[] = {1, 3, 5};
  ASSERT_TRUE(DoFit_PolynomialFit(line, 3, 1, c));
  EXPECT_NEAR(c.a0, 1, 1e-12);
  EXPECT_NEAR(c.a1, 2, 1e-12);
  const float sq[] = {0, 1, 4, 9, 16};
  ASSERT_TRUE(DoFit_PolynomialFit(sq, 5, 2, c));
  EXPECT_NEAR(c.a0, 0, 1e-9);
  EXPECT_NEAR(c.a1, 0, 1e-9);
  EXPECT_NEAR(c.a2, 1, 1e-9);
  EXPECT_EQ(c.a3, 0);
  float cube[6];
  for (int k = 0; k < 6; ++k) cube[k] = float(k * k * k - k);
  ASSERT_TRUE(DoFit_PolynomialFit(cube, 6, 3, c));
  EXPECT_NEAR(c.a3, 1, 1e-9);
  EXPECT_NEAR(c.a2, 0, 1e-8);
  EXPECT_NEAR(c.a1, -1, 1e-8);
  EXPECT_NEAR(c.a0, 0, 1e-8);
  // A least-squares cubic through noisy data: residuals orthogonal to 1, k, k^2, k^3.
  float noisy[9];
  // The term (k * 37) % 5 cycles through 0, 2, 4, 1, 3, a repeatable disturbance of up to 0.4 that
  // no cubic follows exactly.
  for (int k = 0; k < 9; ++k) noisy[k] = float(0.5 * k * k - 2 * k + 1 + ((k * 37) % 5) * 0.1);
  ASSERT_TRUE(DoFit_PolynomialFit(noisy, 9, 3, c));
  for (int p = 0; p <= 3; ++p) {
    double dot = 0;
    for (int k = 0; k < 9; ++k) {
      double e = noisy[k] - (c.a0 + c.a1 * k + c.a2 * k * k + c.a3 * k * k * k);
      dot += e * std::pow(k, p);
    }
    EXPECT_NEAR(dot, 0, 1e-6) << p;
  }
  // A NaN is skipped in the plain sum but spoils the higher sums.
  const float withNaN[] = {1, NAN, 5};
  ASSERT_TRUE(DoFit_PolynomialFit(withNaN, 3, 0, c));
  // The sum 1 + 5 = 6 is still divided by all three samples, giving 2 and not 3.
  EXPECT_DOUBLE_EQ(c.a0, 2);
  ASSERT_TRUE(DoFit_PolynomialFit(withNaN, 3, 1, c));
  EXPECT_TRUE(std::isnan(c.a1));
}

TEST(PolynomialFit, ZeroCrossing) {
  qm::console_record::Clear();
  const float y[] = {2, 1, -1};
  float x = 10;
  double result = -1;
  CalcXzero_PolynomialFit(&x, y, 1.0, 3, "REAL", result, false);
  // The sign changes between y = 1 at x = 11 and y = -1 at x = 12, so interpolation gives 11 + 1 /
  // (1 + 1) = 11.5; x stops at 12.
  EXPECT_DOUBLE_EQ(result, 11.5);
  EXPECT_EQ(x, 12);

  const double yd[] = {1, 2, 3};
  double xd = 0;
  CalcXzero_PolynomialFit(&xd, yd, 0.5, 3, "LONGREAL", result, true);
  // Without a crossing the result is 0, and x has moved one step per sample: 3 * 0.5 = 1.5.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(xd, 1.5);
  // WriteReal_TermIO writes the exponent form: digits + 7 characters, right-aligned in the width.
  const auto& lines = qm::console_record::Lines();
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], std::string(79, '*'));
  EXPECT_EQ(lines[2], "CALCULATE XZERO");
  EXPECT_EQ(lines[4], "START VALUE X:     0.00000E+00");
  EXPECT_EQ(lines[5], "START VALUE Y:     1.00000E+00");
  EXPECT_EQ(lines[6], "");  // the double variant's empty line
  EXPECT_EQ(lines[7], "XZero VAUE   :     0.00000E+00");

  const double zero[] = {-2, 0, 5};
  xd = 3;
  CalcXzero_PolynomialFit(&xd, zero, 1.0, 3, "LONGREAL", result, false);
  EXPECT_EQ(result, 4);  // a sample of exactly 0 is the crossing

  x = 10;
  // The preset 7 shows that an unaccepted type name still sets the result to 0, while x stays put.
  result = 7;
  CalcXzero_PolynomialFit(&x, y, 1.0, 3, "INTEGER", result, false);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(x, 10);
}
