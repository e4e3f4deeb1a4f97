/*
 * Runs the vector conversion, bit and compression routines on short arrays, mostly with results
 * that can be worked out by hand. The fixture lends the routines a scratch buffer through the
 * global State_StimBase and empties the console alert lines, so a test can count just the refusals
 * it caused. Numeric codes choose the sample format: 0 for int16, 1 for int32, 2 for float and 3
 * for double. Targets are often preset to a marker such as 77 or -1, which shows whether a call
 * wrote to them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "SimdLevel.h"
#include "StimBase.h"
#include "TermIO.h"
#include "VectorUt.h"

namespace {

class VectorUtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qm::ConsoleAlertLines().clear();
    scratch.assign(1 << 16, 0.0f);
    // The state borrows the vector's memory, so scratch must not be resized while a test runs.
    // ScratchSize counts bytes: 65536 floats give 262144.
    State_StimBase.ScratchVector = scratch.data();
    State_StimBase.ScratchSize = int32_t(scratch.size() * 4);
  }
  // Runs before the scratch member is destroyed, so the global state does not keep a pointer into
  // freed memory.
  void TearDown() override { State_StimBase = StateRecord{}; }
  std::vector<float> scratch;
};

TEST_F(VectorUtTest, IntegerTargetsTruncateIntegersAndRoundReals) {
  // Scaled by 0.5 these are 1.5, -1.5 and 3.5; the fraction is cut towards zero.
  const int32_t i32[] = {3, -3, 7};
  int16_t out16[3] = {};
  ASSERT_TRUE(ConvertFormat_VectorUt(1, 0, i32, out16, 3, 0.5, 0, false));
  EXPECT_EQ(out16[0], 1);
  EXPECT_EQ(out16[1], -1);
  EXPECT_EQ(out16[2], 3);

  // Real sources round to the nearest integer, and halves go away from zero, so 2.5 and -2.5
  // become 3 and -3.
  const float r[] = {2.5f, -2.5f, 1.4f};
  int32_t out32[3] = {};
  ASSERT_TRUE(ConvertFormat_VectorUt(2, 1, r, out32, 3, 1, 0, false));
  EXPECT_EQ(out32[0], 3);
  EXPECT_EQ(out32[1], -3);
  EXPECT_EQ(out32[2], 1);

  // The offset is added before rounding: 1.5 * 10 + 1 = 16 and -0.25 * 10 + 1 = -1.5.
  const double d[] = {1.5, -0.25};
  int16_t dd[2] = {};
  ASSERT_TRUE(ConvertFormat_VectorUt(3, 0, d, dd, 2, 10, 1, false));
  EXPECT_EQ(dd[0], 16);
  EXPECT_EQ(dd[1], -2);  // -1.5 rounds away from zero
}

TEST_F(VectorUtTest, FloatingTargetsScaleAfterWidening) {
  // 100 * 0.5 + 1 = 51 and -200 * 0.5 + 1 = -99.
  const int16_t s[] = {100, -200};
  double l[2] = {};
  ASSERT_TRUE(ConvertFormat_VectorUt(0, 3, s, l, 2, 0.5, 1, false));
  EXPECT_DOUBLE_EQ(l[0], 51);
  EXPECT_DOUBLE_EQ(l[1], -99);
  const double d[] = {0.25, 4};
  float f[2] = {};
  ASSERT_TRUE(ConvertFormat_VectorUt(3, 2, d, f, 2, 2, 0, true));  // RAM REAL targets are fine
  EXPECT_FLOAT_EQ(f[0], 0.5f);
  EXPECT_FLOAT_EQ(f[1], 8.0f);
}

TEST_F(VectorUtTest, RefusedConversionsLeaveTheTargetAndSayWhy) {
  const int32_t src[] = {5, 6};
  struct Case {
    uint8_t from, to;
    bool ram;
    const char* line;
  } cases[] = {
      {1, 0, true, "Error: \"int16\" RAM-format not supported."},
      {1, 1, true, "Error: \"int32\" RAM-format not supported."},
      {4, 2, false, "Error: unknown data-format of source."},
      {1, 4, false, "Error: unknown data-format of target"},
  };
  for (const Case& c : cases) {
    qm::ConsoleAlertLines().clear();
    int32_t target[2] = {77, 77};
    EXPECT_FALSE(ConvertFormat_VectorUt(c.from, c.to, src, target, 2, 1, 0, c.ram));
    EXPECT_EQ(target[0], 77);
    EXPECT_EQ(target[1], 77);
    // Ends the test if no line was written, because the next check reads element 0.
    ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u) << c.line;
    EXPECT_NE(qm::ConsoleAlertLines()[0].find(c.line), std::string::npos);
  }
  EXPECT_FALSE(ConvertFormat_VectorUt(1, 2, nullptr, scratch.data(), 2, 1, 0, false));
}

TEST_F(VectorUtTest, SetBitsAndSetBitDifferOnlyForAZeroValue) {
  // SetBits gives (word & mask) | value: 0x00F0 with mask 0x0030 and value 0x0100 gives 0x0130.
  // SetBit agrees except in the first row, where mask and value are both zero: it leaves the word
  // alone while SetBits clears it.
  struct Case {
    uint16_t mask, value;
    int16_t bits, bit;  // results for a word 0x00F0
  } cases[] = {
      {0x0000, 0x0000, 0x0000, 0x00F0},
      {0xFFFF, 0x0000, 0x00F0, 0x00F0},
      {0x0000, 0x0003, 0x0003, 0x0003},
      {0xFFFF, 0x0003, 0x00F3, 0x00F3},
      {0x0030, 0x0000, 0x0030, 0x0030},
      {0x0030, 0x0100, 0x0130, 0x0130},
  };
  for (const Case& c : cases) {
    int16_t a[2] = {0x00F0, 0x00F0}, b[2] = {0x00F0, 0x00F0};
    SetBits_VectorUt(a, 2, c.mask, c.value);
    SetBit_VectorUt(b, 2, c.mask, c.value);
    EXPECT_EQ(a[1], c.bits) << c.mask << " " << c.value;
    EXPECT_EQ(b[1], c.bit) << c.mask << " " << c.value;
  }
  // Bit 2 is moved down to bit 0 and the rest dropped, so 0x8004 gives 1 and its sign bit does not
  // spread.
  int16_t w[3] = {0x0004, 0x0000, int16_t(0x8004)};
  ExtractBit_VectorUt(w, 3, 2);
  EXPECT_EQ(w[0], 1);
  EXPECT_EQ(w[1], 0);
  EXPECT_EQ(w[2], 1);
}

TEST_F(VectorUtTest, ReverseConversionWorksInPlace) {
  // Samples and results share one buffer: float i covers the bytes of samples 2i and 2i + 1.
  // Storing float 0 first would destroy sample 1 before it is read.
  std::vector<float> buf(4);
  auto* s = reinterpret_cast<int16_t*>(buf.data());
  const int16_t v[] = {1, -2, 3, 32767};
  std::memcpy(s, v, sizeof v);
  ReverseInt16ToReal_VectorUt(s, buf.data(), 4);
  EXPECT_EQ(buf, (std::vector<float>{1, -2, 3, 32767}));
}

TEST_F(VectorUtTest, MeanModeAveragesFactorMinusSkipAndDropsTheRest) {
  // Factor 4 with skip 1 averages three samples and passes over the fourth, so neither 100 reaches
  // a mean. The same call made again with accumulation turns 5 into 10.
  const int16_t s[10] = {1, 2, 3, 100, 5, 6, 7, 100, 50, 60};
  float t[3] = {-1, -1, -1};
  Compress_VectorUt(s, t, 10, 4, 1, 2.0, 1.0, 0, 0, false, false, false);
  EXPECT_FLOAT_EQ(t[0], 2.0f * 2 + 1);  // mean of 1,2,3
  EXPECT_FLOAT_EQ(t[1], 6.0f * 2 + 1);  // mean of 5,6,7
  EXPECT_EQ(t[2], -1);                  // 50 and 60 make no group

  // Accumulating adds; pick mode takes each group's first sample; REAL sources too.
  Compress_VectorUt(s, t, 10, 4, 1, 2.0, 1.0, 0, 0, true, false, false);
  EXPECT_FLOAT_EQ(t[0], 10.0f);
  const float r[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Compress_VectorUt(r, t, 8, 4, 0, 1.0, 0.0, 0, 2, false, true, false);
  EXPECT_FLOAT_EQ(t[0], 1.0f);
  EXPECT_FLOAT_EQ(t[1], 5.0f);
}

// Uncompressed INT16 samples scale on every vector path with the bits of the one-by-one rule,
// the product rounded before the offset is added; also in the tail and at full scale.
TEST_F(VectorUtTest, UncompressedSamplesScaleWithTheScalarBitsOnEveryVectorPath) {
  using qm::simd::Level;
  // 1013 is no multiple of 8 or 16, so blocks of either width leave five samples for the tail.
  constexpr int32_t n = 1000 + 13;
  std::vector<int16_t> s(n);
  for (int32_t i = 0; i < n; ++i) s[size_t(i)] = int16_t((i * 7919) % 65536 - 32768);
  s[3] = 32767;
  s[n - 1] = -32768;
  const double cases[][2] = {{1.0 / 3200, 0}, {3.0517578125e-4, -1.0 / 3}, {-0.1, 7.3e-3}, {1e-12, 1}};
  for (const auto& c : cases) {
    std::vector<float> want(n);
    for (int32_t i = 0; i < n; ++i) {
      // Storing the product in a volatile double forces its rounding before the addition; the sum
      // is then narrowed to float once. The comparison below is exact, so a different rounding
      // order could show up as a mismatch.
      volatile double product = double(s[size_t(i)]) * c[0];  // no fused multiply-add
      want[size_t(i)] = float(product + c[1]);
    }
    for (Level level : {Level::kBaseline, Level::kAvx2, Level::kAvx512}) {
      qm::simd::SetCap(level);
      std::vector<float> got(n, -1.0f);
      Compress_VectorUt(s.data(), got.data(), n, 1, 0, c[0], c[1], 0, 0, false, false, false);
      for (int32_t i = 0; i < n; ++i)
        ASSERT_EQ(got[size_t(i)], want[size_t(i)]) << "level " << int(level) << " sample " << i;
    }
  }
  // Leaves the cap at kAvx512 whatever the order of levels in the loop above.
  qm::simd::SetCap(Level::kAvx512);
}

TEST_F(VectorUtTest, CompressionRefusesWhatItCannotDo) {
  // The first two calls return without an alert, so the single line counted below belongs to the
  // INT32 source. A skip equal to the factor would leave no samples to average.
  const int16_t s[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  float t[2] = {-1, -1};
  Compress_VectorUt(s, t, 8, 4, 4, 1, 0, 0, 0, false, false, false);  // skip = factor
  Compress_VectorUt(s, t, 8, 0, 0, 1, 0, 0, 0, false, false, false);
  Compress_VectorUt(s, t, 8, 4, 0, 1, 0, 0, 1, false, false, false);  // INT32 source
  EXPECT_EQ(t[0], -1);
  EXPECT_EQ(t[1], -1);
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
  EXPECT_NE(qm::ConsoleAlertLines()[0].find("Compress: illegal data format"), std::string::npos);
}

TEST_F(VectorUtTest, DigitalMasksTakeTheGroupsFirstWord) {
  // With factor 2 the groups start at words 0 and 2. Mask 0x0001 gives 1 for both 0xF00F and
  // 0x0005.
  const int16_t s[4] = {int16_t(0xF00F), 0, 0x0005, 0};
  float t[2] = {};
  Compress_VectorUt(s, t, 4, 2, 0, 1, 0, 0xFFFF, 0, false, false, false);
  EXPECT_EQ(t[0], float(0xF00F));  // read unsigned
  Compress_VectorUt(s, t, 4, 2, 0, 1, 0, 0x0001, 0, false, false, false);
  EXPECT_EQ(t[0], 1.0f);
  EXPECT_EQ(t[1], 1.0f);
  t[1] = 2;
  Compress_VectorUt(s, t, 4, 2, 0, 1, 0, 0x0004, 0, true, false, false);
  EXPECT_EQ(t[1], 6.0f);  // 2 OR 4
}

TEST_F(VectorUtTest, TheFilterKeepsAConstantAndSmoothsAStep) {
  // The step at sample 200 falls on the border between groups 49 and 50, as 200 / 4 = 50. Groups
  // 10 and 90 lie far enough from it to show the plain levels.
  std::vector<int16_t> s(400, 100);
  for (size_t i = 200; i < s.size(); ++i) s[i] = 300;
  std::vector<float> t(100, 0);
  Compress_VectorUt(s.data(), t.data(), 400, 4, 0, 1, 0, 0, 0, false, true, true);
  EXPECT_NEAR(t[10], 100, 0.5);
  EXPECT_NEAR(t[90], 300, 0.5);
  EXPECT_GT(t[50], 100.5);  // the step is smeared over neighbouring groups
  EXPECT_LT(t[49], 299.5);
}

}  // namespace
