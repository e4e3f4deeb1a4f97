/*
 * Drives two step-by-step searches the way a caller would: evaluate the current value, pass the
 * outcome to the Next routine, and let it replace the value until the record says Done. The
 * helpers list the tried values and append the final one, so tests can compare whole paths.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "BinSearch.h"
#include "LinSearch.h"

namespace {

std::vector<int> RunBin(int start, int step, const std::function<bool(int)>& flag,
                        BinSearchRecord& r) {
  Init_BinSearch(1, 100, step, 1, r);
  std::vector<int> tried;
  int v = start;
  // The guard ends a search that never sets Done, so a failure cannot hang the test.
  for (int guard = 0; guard < 100; ++guard) {
    tried.push_back(v);
    Next_BinSearch(v, flag(v), r);
    if (r.Done) break;
  }
  tried.push_back(v);  // the result
  return tried;
}

std::vector<double> RunLin(const std::function<double(double)>& f, LinSearchRecord& r) {
  Init_LinSearch(-10, 10, 1, 1e-6, 4, r);
  std::vector<double> tried;
  double x = 0;
  for (int guard = 0; guard < 100; ++guard) {
    tried.push_back(x);
    Next_LinSearch(x, f(x), r);
    if (r.Done) break;
  }
  tried.push_back(x);
  return tried;
}

}  // namespace

TEST(BinSearch, BracketsThenHalves) {
  BinSearchRecord r{};
  // From 50 the step down is cut to the limit 1, then the bracket is halved: 25.5 becomes 26 and
  // 36.5 becomes 36. The flag changes between 36 and 37, and the lower side is the result.
  EXPECT_EQ(RunBin(50, 50, [](int v) { return v >= 37; }, r),
            (std::vector<int>{50, 1, 26, 38, 32, 35, 36, 37, 36}));
  EXPECT_FALSE(r.AtLimit);
}

TEST(BinSearch, EndsAtLimitWithoutChange) {
  BinSearchRecord r{};
  EXPECT_EQ(RunBin(50, 10, [](int) { return true; }, r),
            (std::vector<int>{50, 40, 30, 20, 10, 1, 1}));
  EXPECT_TRUE(r.AtLimit);
  EXPECT_EQ(RunBin(95, 10, [](int) { return false; }, r), (std::vector<int>{95, 100, 100}));
  EXPECT_TRUE(r.AtLimit);
}

TEST(LinSearch, StepsOutThenInterpolates) {
  LinSearchRecord r{};
  // Steps of 2 and 4 reach 6; the line through (2, -1) and (6, 3) then crosses zero at 3.
  EXPECT_EQ(RunLin([](double x) { return x - 3; }, r), (std::vector<double>{0, 2, 6, 3, 3}));
  EXPECT_FALSE(r.AtLimit);
  // The next step of 8 would reach 14 and is cut to the limit 10.
  EXPECT_EQ(RunLin([](double) { return -1.0; }, r), (std::vector<double>{0, 2, 6, 10, 10}));
  EXPECT_TRUE(r.AtLimit);
  EXPECT_EQ(RunLin([](double) { return 0.0; }, r), (std::vector<double>{0, 0}));
  EXPECT_FALSE(r.AtLimit);
}

TEST(LinSearch, CurvedResultConvergesNearZero) {
  LinSearchRecord r{};
  auto tried = RunLin([](double x) { return x * x * x - 2.0; }, r);
  EXPECT_TRUE(r.Done);
  EXPECT_FALSE(r.AtLimit);
  EXPECT_NEAR(tried.back(), std::cbrt(2.0), 1e-4);
}
