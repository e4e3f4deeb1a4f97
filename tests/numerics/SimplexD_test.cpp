/*
 * Checks a simplex minimiser whose step size, state and vertices are globals. The caller sets the
 * step size, initialises, then repeatedly passes the function value at p and receives in p the
 * next point to evaluate. Convergence can be asked after each call.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "SimplexD.h"

TEST(SimplexD, StepsizeAndInitialSimplex) {
  // A step size that is not positive is replaced by 0.1, whereas a tiny positive one such as 1e-8
  // is kept.
  for (double s : {0.0, -1.0}) {
    Stepsize_SimplexD = s;
    Init_SimplexD(2);
    EXPECT_EQ(Stepsize_SimplexD, 0.1);
  }
  Stepsize_SimplexD = 1e-8;
  Init_SimplexD(2);
  EXPECT_EQ(Stepsize_SimplexD, 1e-8);

  Stepsize_SimplexD = 0.1;
  Init_SimplexD(2);
  // For a step of 0.1 these offsets are about 0.0966 and 0.0259.
  const double px = 0.1 * (std::sqrt(3.0) + 1) / 2.828426;
  const double qx = 0.1 * (std::sqrt(3.0) - 1) / 2.828426;
  double p[2] = {1, 1};
  Next_SimplexD(p, 5.0);
  EXPECT_NEAR(p[0], 1 + px, 1e-6);
  EXPECT_NEAR(p[1], 1 + qx, 1e-6);
  // Even a huge tolerance must not report convergence before all three vertices have values.
  EXPECT_FALSE(RelConv_SimplexD(1e30));
  EXPECT_FALSE(AbsConv_SimplexD(1e30));
  Next_SimplexD(p, 5.0);  // vertex 2
  EXPECT_EQ(State_SimplexD, 2);
  EXPECT_FALSE(AbsConv_SimplexD(1e30));
  Next_SimplexD(p, 5.0);  // simplex complete: a reflection is handed out
  EXPECT_EQ(State_SimplexD, 3);
  EXPECT_TRUE(AbsConv_SimplexD(1e30));
  double c[2];
  Centroid_SimplexD(c);
  for (int j = 0; j < 2; ++j)
    EXPECT_NEAR(c[j], (Simp_SimplexD[0][j] + Simp_SimplexD[1][j] + Simp_SimplexD[2][j]) / 3,
                1e-15);
}

TEST(SimplexD, MinimisesAQuadraticBowl) {
  auto f = [](const double* p) {
    return (p[0] - 3) * (p[0] - 3) + (p[1] + 1) * (p[1] + 1) + 1;
  };
  Stepsize_SimplexD = 0.1;
  Init_SimplexD(2);
  double p[2] = {1, 1}, best[2] = {1, 1}, bestY = 1e300;
  bool converged = false;
  for (int call = 0; call < 200 && !converged; ++call) {
    double y = f(p);
    // The loop keeps the best point itself, because p comes back as the next trial, not the
    // minimum.
    if (y < bestY) {
      bestY = y;
      best[0] = p[0];
      best[1] = p[1];
    }
    Next_SimplexD(p, y);
    converged = RelConv_SimplexD(1e-9);
  }
  EXPECT_TRUE(converged);
  EXPECT_NEAR(best[0], 3, 1e-4);
  EXPECT_NEAR(best[1], -1, 1e-4);
}

TEST(SimplexD, ZeroCoordinateStaysZeroAndNaNIsNeverAccepted) {
  Stepsize_SimplexD = 0.1;
  Init_SimplexD(2);
  // The zero coordinate gets no offset, and the start 5 lies 2 away from 3, so the first value is
  // already NaN.
  double p[2] = {0, 5};
  for (int call = 0; call < 60; ++call) {
    // NaN away from the line b = 3 drives contractions and shrinks, never acceptance.
    double y = (std::fabs(p[1] - 3) > 1.5) ? std::nan("") : (p[1] - 3) * (p[1] - 3);
    Next_SimplexD(p, y);
    EXPECT_EQ(p[0], 0.0);
    EXPECT_FALSE(std::isnan(p[1]));
  }
}
