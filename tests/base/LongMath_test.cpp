#include <gtest/gtest.h>

#include <bit>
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

}  // namespace
