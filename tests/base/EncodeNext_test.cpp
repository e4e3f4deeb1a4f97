/*
 * Walks scanners along a text through a position that successful calls advance, and checks values,
 * bounds and failures.
 */
#include "EncodeNext.h"

#include "EncodeUt.h"

#include <gtest/gtest.h>

namespace {

TEST(EncodeNext, SeveralNumbersFromOneLine) {
  InitModule_EncodeUt();
  const char text[] = "10 20 30";
  int32_t p = 0, v = 0;
  for (int32_t expected : {10, 20, 30}) {
    ASSERT_TRUE(Integer_EncodeNext(text, p, v));
    EXPECT_EQ(v, expected);
  }
  EXPECT_FALSE(Integer_EncodeNext(text, p, v));

  const char sets[] = "11, 01";
  uint16_t s = 0;
  p = 0;
  EXPECT_TRUE(Set16_EncodeNext(sets, p, s));
  // Only the run "11" is read, as the binary number 3; p rests on the comma at index 2.
  EXPECT_EQ(s, 3);
  EXPECT_EQ(p, 2);
}

TEST(EncodeNext, RangesAndSigns) {
  InitModule_EncodeUt();
  int32_t p = 0;
  int16_t i16 = 0;
  EXPECT_FALSE(Int16_EncodeNext("-40000", p, i16));
  // A number out of range returns false yet still stores the nearest bound.
  EXPECT_EQ(i16, -32768);
  p = 0;
  uint16_t c16 = 1;
  EXPECT_FALSE(Card16_EncodeNext("-5", p, c16));
  EXPECT_EQ(c16, 0);
  p = 0;
  uint32_t c32 = 0;
  EXPECT_TRUE(Card32_EncodeNext("4294967295", p, c32));
  EXPECT_EQ(c32, 4294967295u);
  p = 0;
  double r = 0;
  EXPECT_TRUE(Real_EncodeNext("  -2.5e1 x", p, r));
  EXPECT_EQ(r, -25.0);
  p = 0;
  EXPECT_TRUE(Engineering_EncodeNext("5 m", p, r));
  EXPECT_DOUBLE_EQ(r, 0.005);
}

} // namespace
