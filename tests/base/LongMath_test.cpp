#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>
#include <cstdint>

#include "LongMath.h"

namespace {

// Code that runs before the module's initialisation (each test runs in a process of its own,
// so nothing here has initialised it) reads the markers with their values: a "no value" that
// read as 0 was taken for a real zero.
TEST(LongMathValues, HoldTheirValuesBeforeTheModuleIsInitialised) {
  EXPECT_TRUE(IsNaN_LongMath(NaN_LongMath));
  EXPECT_EQ(std::bit_cast<uint64_t>(NaN_LongMath), 0x7FFF000000000000ull);
  EXPECT_EQ(std::bit_cast<uint32_t>(NaN_Short_LongMath), 0x7FF80000u);
  EXPECT_TRUE(IsInf_LongMath(Inf_LongMath));
  EXPECT_GT(Inf_LongMath, 0.0);
  InitModule_LongMath();
  EXPECT_EQ(std::bit_cast<uint64_t>(NaN_LongMath), 0x7FFF000000000000ull);
}

// Durations of 0.1 to 10 ms over the usual sample intervals, and fractions of them: the
// samples a product names are counted whole where it misses a whole number by a rounding
// error only; a fraction of a sample beyond that is rounded or cut off as asked.
TEST(SampleIndex, AProductARoundingErrorFromAWholeNumberIsThatNumber) {
  using qm::SampleIndex;
  using qm::SampleRounding;
  for (const char* interval : {"1e-5", "2e-5", "5e-5", "1e-4"}) {
    const double dt = std::strtod(interval, nullptr);
    for (int k = 1; k <= 100; ++k) {
      const double d = std::strtod((std::to_string(k) + "e-4").c_str(), nullptr);
      const int32_t n = int32_t(std::lround(d / dt));
      EXPECT_EQ(SampleIndex(d / dt, SampleRounding::Down), n) << k << " x 0.1 ms at " << interval;
      for (int percent : {20, 25, 50, 75, 80, 100})
        if (n * percent % 100 == 0)
          EXPECT_EQ(SampleIndex(percent / 100.0 * (d / dt), SampleRounding::Down),
                    n * percent / 100)
              << percent << " % of " << k << " x 0.1 ms at " << interval;
    }
  }
  const struct {
    double samples;
    int32_t down, nearest;
  } cases[] = {{5.999999999999999, 6, 6}, {6.000000000000001, 6, 6}, {5.9999, 5, 6},
               {5.5, 5, 6},   {5.4999, 5, 5}, {-2.0000000000000004, -2, -2}, {-2.6, -2, -3},
               {0.0, 0, 0},   {1e12, 2147483647, 2147483647}};
  for (const auto& c : cases) {
    EXPECT_EQ(SampleIndex(c.samples, SampleRounding::Down), c.down) << c.samples;
    EXPECT_EQ(SampleIndex(c.samples, SampleRounding::Nearest), c.nearest) << c.samples;
  }
  EXPECT_EQ(SampleIndex(std::nan(""), SampleRounding::Down), 0);
  EXPECT_TRUE(std::isnan(qm::SamplePosition(std::nan(""), SampleRounding::Nearest)));
}

}  // namespace
