/*
 * Checks the array routines for 16-bit integers against results worked out by hand or by plain
 * scalar code. Inputs are chosen for the places where such routines go wrong: lengths that leave a
 * tail after the blocks, sums beyond 32 bits, values at the ends of the 16-bit range, zero
 * divisors, overlapping arrays and null or empty input. The tests are independent of each other,
 * except that the one on runs changes the cap on the vector level and has to set it back.
 */
#include "VectorInt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "SimdLevel.h"

namespace {

using V = std::vector<int16_t>;

// Reference checksums written byte by byte, independent of the block loops under test.
uint32_t RefChecksum(const unsigned char* p, int32_t n, int width) {
  // Unsigned, so that overflow wraps modulo 2^32 by definition.
  uint32_t sum = 0;
  int32_t i = 0;
  for (; i + width <= n; i += width) {
    // Built from single bytes, lowest first, so neither the alignment of p nor the byte order of
    // the machine matters.
    uint32_t w = 0;
    for (int b = 0; b < width; ++b)
      w |= uint32_t(p[i + b]) << (8 * b);
    sum += w;
  }
  // With 4-byte words, a remaining pair counts as one 16-bit word before the last byte is added.
  // For "abcdefg" that is 1684234849 for abcd, 26213 for ef and 103 for g, together 1684261165.
  if (width == 4 && n - i >= 2) {
    sum += uint32_t(p[i]) | (uint32_t(p[i + 1]) << 8);
    i += 2;
  }
  for (; i < n; ++i)
    sum += p[i];
  return sum;
}

// Halves away from zero, then the low 16 bits; out of the 32-bit range or NaN gives 0.
int16_t RefRound(double x) {
  // Written as a negated range check because comparisons with NaN are false, which sends NaN to 0
  // as well. The bounds lie half a unit outside the 32-bit range, where rounding would leave it
  // and the cast would be undefined.
  if (!(x > -2147483648.5 && x < 2147483647.5)) return 0;
  return int16_t(uint16_t(uint32_t(int32_t(std::round(x)))));
}

} // namespace

TEST(VectorInt, ChecksumsOfShortTexts) {
  // 97 + 98 + 99.
  EXPECT_EQ(Checksum8_VectorInt("abc", 3), 294);
  // The pair ab is 97 + 98 * 256 = 25185, and the odd byte c adds 99. The 32-bit sum is the same,
  // since three bytes hold no full word.
  EXPECT_EQ(Checksum16_VectorInt("abc", 3), 25284);
  EXPECT_EQ(Checksum32_VectorInt("abc", 3), 25284);
  EXPECT_EQ(Checksum8_VectorInt("abcdefg", 7), 700);
  EXPECT_EQ(Checksum16_VectorInt("abcdefg", 7), 77200);
  EXPECT_EQ(Checksum32_VectorInt("abcdefg", 7), 1684261165);
  // Zero and negative lengths count as empty.
  for (int32_t n : {0, -1, -100}) {
    EXPECT_EQ(Checksum8_VectorInt("abc", n), 0);
    EXPECT_EQ(Checksum16_VectorInt("abc", n), 0);
    EXPECT_EQ(Checksum32_VectorInt("abc", n), 0);
  }
}

TEST(VectorInt, ChecksumsMatchByteWiseSumsAtAnyLengthAndAlignment) {
  // A fixed seed keeps a failure repeatable.
  std::mt19937 rng(7);
  std::vector<unsigned char> buf(1200);
  for (auto& b : buf)
    b = static_cast<unsigned char>(rng());
  // Shifts the start through the four positions within a 32-bit word.
  for (int32_t offset = 0; offset < 4; ++offset) {
    // Lengths 0 to 140 are tried one by one to meet the possible tails, then steps of 37 reach the
    // longer blocks. The furthest byte read stays within the 1200 of buf.
    for (int32_t n = 0; n <= 1100; n += (n < 140 ? 1 : 37)) {
      const unsigned char* p = buf.data() + offset;
      SCOPED_TRACE(testing::Message() << "offset " << offset << " length " << n);
      // The routines return signed values; the cast compares them as the same 32-bit pattern.
      EXPECT_EQ(uint32_t(Checksum8_VectorInt(p, n)), RefChecksum(p, n, 1));
      EXPECT_EQ(uint32_t(Checksum16_VectorInt(p, n)), RefChecksum(p, n, 2));
      EXPECT_EQ(uint32_t(Checksum32_VectorInt(p, n)), RefChecksum(p, n, 4));
    }
  }
}

TEST(VectorInt, Checksum32WrapsAndIsReturnedSigned) {
  const unsigned char ff[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Checksum32_VectorInt(ff, 4), -1);
  EXPECT_EQ(Checksum32_VectorInt(ff, 8), -2); // 0xFFFFFFFF + 0xFFFFFFFF wraps
}

TEST(VectorInt, RoundingHalvesAwayFromZeroAndKeepsLow16Bits) {
  const float f[3] = {2.5f, -2.5f, 40000.0f};
  int16_t r[3];
  Round_VectorInt(f, r, 3);
  EXPECT_EQ(r[0], 3);
  EXPECT_EQ(r[1], -3);
  // 40000 - 65536.
  EXPECT_EQ(r[2], -25536);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The first value is the largest double below 0.5: adding 0.5 and cutting off would give 1,
  // whereas correct rounding gives 0. The others sit on halves or at the edges of the 16-bit and
  // 32-bit ranges.
  const std::vector<double> cases = {0.49999999999999994,
                                     0.5,
                                     -0.5,
                                     1.5,
                                     -1.5,
                                     32767.5,
                                     -32768.5,
                                     65535.0,
                                     2147483647.4,
                                     2147483647.5,
                                     -2147483648.4,
                                     -2147483648.5,
                                     3e9,
                                     nan,
                                     inf,
                                     -inf};
  // Repeat the cases past one block so both the vector body and the tail are exercised.
  std::vector<double> src;
  for (int rep = 0; rep < 5; ++rep)
    src.insert(src.end(), cases.begin(), cases.end());
  V out(src.size());
  LRound_VectorInt(src.data(), out.data(), int32_t(src.size()));
  for (size_t i = 0; i < src.size(); ++i)
    EXPECT_EQ(out[i], RefRound(src[i])) << src[i];
  // Fixed expectations that do not depend on RefRound.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2], -1);
  EXPECT_EQ(out[9], 0); // 2147483647.5 rounds out of the 32-bit range
}

// 100000 * 32767 is more than 32 bits hold, so a 32-bit total would wrap. The scalar product,
// 100000 * 2^30, is still below 2^53 and therefore exact in a double.
TEST(VectorInt, SumsAreExactOverLongArrays) {
  V big(100000, 32767);
  EXPECT_EQ(Sum_VectorInt(big.data(), 100000), 3276700000.0);
  EXPECT_EQ(Mean_VectorInt(big.data(), 100000), 32767.0);
  V low(100000, -32768);
  EXPECT_EQ(Sum_VectorInt(low.data(), 100000), -3276800000.0);
  EXPECT_EQ(ScalarProduct_VectorInt(low.data(), low.data(), 100000), 107374182400000.0);

  const V v = {1, 2, 3};
  double mean = 42.0;
  // One point has no spread: the result is 0 and mean is left as it was.
  EXPECT_EQ(Variance_VectorInt(v.data(), 1, mean), 0.0);
  EXPECT_EQ(mean, 42.0);
  // The squared deviations 1 + 0 + 1 are divided by n - 1 = 2; dividing by n would give 0.67.
  EXPECT_EQ(Variance_VectorInt(v.data(), 3, mean), 1.0);
  EXPECT_EQ(mean, 2.0);
}

TEST(VectorInt, ScaleTruncatesClipsAndWraps) {
  struct Case {
    double factor, offset;
    bool clip;
    V in, out;
  };
  // Products are cut toward zero, so 1.5 and -1.5 become 1 and -1. Out of range, 40000 either
  // clips to 32767 or wraps to 40000 - 65536 = -25536. Negating -32768 gives 32768, which wraps
  // back to itself.
  const std::vector<Case> cases = {
      {2.0, 0.0, true, {20000, -20000}, {32767, -32768}},
      {2.0, 0.0, false, {20000, -20000}, {-25536, 25536}},
      {0.5, 0.0, false, {3, -3}, {1, -1}},
      {0.0, 2.5, false, {7, 8}, {3, 3}},    // factor 0: the offset rounded
      {1.0, 0.4, false, {7, -8}, {7, -8}},  // an offset rounding to 0 is dropped
      {1.0, 1.0, false, {32767}, {-32768}}, // wraps
      {-1.0, 0.0, false, {-32768, 5}, {-32768, -5}},
      {-1.0, 10.0, false, {3}, {7}},
      {1.5, 0.4, false, {3}, {4}}, // 4.5 truncated
      {1.5, 1.0, true, {30000, -30000}, {32767, -32768}},
  };
  for (const Case& c : cases) {
    V out(c.in.size());
    Scale_VectorInt(c.in.data(), out.data(), int32_t(c.in.size()), c.factor, c.offset, c.clip);
    EXPECT_EQ(out, c.out) << "factor " << c.factor << " offset " << c.offset << " clip " << c.clip;
  }
}

// The inputs run from -30000 to 31300, so with factor 1.7 both ends clip (-50997 and 53213) while
// the middle is truncated. An odd length of 101 leaves a tail after blocks of even size.
TEST(VectorInt, InPlaceMatchesSeparateDestination) {
  V src(101);
  for (int i = 0; i < 101; ++i)
    src[i] = int16_t(i * 613 - 30000);
  V expected(101);
  Scale_VectorInt(src.data(), expected.data(), 101, 1.7, 3.0, true);
  V inPlace = src;
  Scale_VectorInt(inPlace.data(), inPlace.data(), 101, 1.7, 3.0, true);
  EXPECT_EQ(inPlace, expected);
  for (int i = 0; i < 101; ++i) {
    double y = 1.7 * src[i] + 3.0;
    // Limits are tested before the cast, since converting an out-of-range double to int16_t is
    // undefined.
    int16_t ref = y <= -32768 ? -32768 : (y >= 32767 ? 32767 : int16_t(std::trunc(y)));
    EXPECT_EQ(expected[i], ref) << i;
  }
}

TEST(VectorInt, ScaleAndRoundClipsOrWraps) {
  const float in[4] = {20000.0f, -20000.0f, 0.25f, 1.0f};
  int16_t out[4];
  ScaleAndRound_VectorInt(in, out, 4, 2.0, 0.5, true);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], -32768);
  EXPECT_EQ(out[2], 1); // 1.0
  EXPECT_EQ(out[3], 3); // 2.5 away from zero
  ScaleAndRound_VectorInt(in, out, 4, 2.0, 0.5, false);
  // 40000.5 rounds to 40001, and 40001 - 65536 = -25535.
  EXPECT_EQ(out[0], -25535);
  ScaleAndRound_VectorInt(in, out, 4, 0.0, 70000.0, true);
  EXPECT_EQ(out[0], 4464); // factor 0: the offset rounded, not clipped
}

// Runs of one value converted once give the words of the sample-by-sample conversion, whatever
// the runs' lengths and places, and values that compare equal but differ in bits stay apart;
// on every vector width the processor has, and with one word off in any lane of a block.
TEST(VectorInt, ScaleAndRoundRunsGivesTheWordsOfTheWholeConversion) {
  std::mt19937 random(59);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> in;
  for (int32_t piece = 0; piece < 60; ++piece) {
    // Lengths just below, at and above 64 make runs begin and end at changing places within a
    // block.
    const int32_t length = std::vector<int32_t>{1, 5, 63, 64, 65, 128, 200, 1000}[random() % 8];
    const float level = std::vector<float>{0.0f, -0.0f, 1.25f, -7.5f, nan, inf, 1e6f,
                                           -0.00015625f}[random() % 8];
    // About a third of the pieces climb in small steps, so stretches without repeated values are
    // mixed with the runs.
    const bool ramp = random() % 3 == 0;
    for (int32_t i = 0; i < length; ++i) in.push_back(ramp ? level + 0.001f * float(i) : level);
  }
  // A long step with one word off (by its bits only, or by value) at each place of a block.
  std::vector<std::vector<float>> steps;
  for (int32_t k = 0; k < 64; ++k)
    for (const float odd : {-0.0f, 0.5f}) {
      std::vector<float> step(64 * 6 + 17, 0.0f);
      // Three whole blocks of zeros come before the block with the odd word, and further zeros
      // with a tail of 17 follow. -0.0 equals 0.0 in a comparison, so just a look at the bits
      // tells them apart.
      step[size_t(64 * 3 + k)] = odd;
      steps.push_back(step);
    }
  struct Case { double factor, offset; bool clip; };
  using qm::simd::Level;
  for (const Level level : {Level::kBaseline, Level::kAvx2, Level::kAvx512}) {
    qm::simd::SetCap(level);
    for (const Case& c : {Case{3200, 0, true}, Case{3200, 0.5, false}, Case{-1.5, 100, true},
                          Case{0, 70000, true}, Case{1e5, -3, false}})
      for (const int32_t count : {0, 1, 64, 129, int32_t(in.size())}) {
        // One element more than count, preset to 77 in both arrays, so a write past the end by one
        // of the routines shows as a difference.
        V expected(size_t(count) + 1, 77), got(size_t(count) + 1, 77);
        ScaleAndRound_VectorInt(in.data(), expected.data(), count, c.factor, c.offset, c.clip);
        ScaleAndRoundRuns_VectorInt(in.data(), got.data(), count, c.factor, c.offset, c.clip);
        EXPECT_EQ(got, expected) << c.factor << " " << c.offset << " " << count;
      }
    for (const std::vector<float>& step : steps) {
      const int32_t count = int32_t(step.size());
      // Different presets, so that an element left unwritten in one result cannot match by chance.
      V expected(static_cast<size_t>(count), 1), got(static_cast<size_t>(count), 2);
      ScaleAndRound_VectorInt(step.data(), expected.data(), count, -3200, 0, true);
      ScaleAndRoundRuns_VectorInt(step.data(), got.data(), count, -3200, 0, true);
      EXPECT_EQ(got, expected) << int(level);
    }
  }
  // The cap outlasts the test, so it is left at the highest level used here for those that follow.
  qm::simd::SetCap(Level::kAvx512);
}

TEST(VectorInt, OffsetNegateAndBitOperations) {
  int16_t x = 32000, r = 0;
  Offset_VectorInt(&x, &r, 1, 1000, true);
  EXPECT_EQ(r, 32767);
  Offset_VectorInt(&x, &r, 1, 1000, false);
  // 33000 - 65536.
  EXPECT_EQ(r, -32536);
  x = -32768;
  Offset_VectorInt(&x, &r, 1, -5, true);
  EXPECT_EQ(r, -32768);

  Negate_VectorInt(&x, &r, 1);
  // 32768 does not fit in 16 bits and wraps back to -32768.
  EXPECT_EQ(r, -32768);

  x = -2;
  Shift_VectorInt(&x, &r, 1, -1);
  // A negative count shifts right with zeros entering: 0xFFFE becomes 0x7FFF, not -1 as a
  // sign-keeping shift would give.
  EXPECT_EQ(r, 32767);
  Shift_VectorInt(&x, &r, 1, 33); // counts act modulo 32
  // 33 acts as 1, and -2 shifted left once is -4.
  EXPECT_EQ(r, -4);
  x = 0x4001;
  Shift_VectorInt(&x, &r, 1, 20);
  // Both set bits move above bit 15; counts from 16 to 31 leave nothing in the low word.
  EXPECT_EQ(r, 0);

  const int16_t a = 16384, b = 2;
  Multiply_VectorInt(&a, &b, &r, 1, 15);
  // The product 32768 is formed in 32 bits before the shift by 15; without a shift it wraps to
  // -32768 below.
  EXPECT_EQ(r, 1);
  Multiply_VectorInt(&a, &b, &r, 1, 0);
  EXPECT_EQ(r, -32768);
  const int16_t m = -1;
  Multiply_VectorInt(&m, &b, &r, 1, 16); // -2 as a 32-bit pattern, shifted with zeros entering
  EXPECT_EQ(r, -1);

  const int16_t am = 0x0FF0, om = 0x0001, xm = int16_t(0x8000);
  x = 0x1234;
  // The masks act in the order and, or, exclusive or: 0x1234 becomes 0x0230, then 0x0231, then
  // 0x8231.
  Mask_VectorInt(&x, &r, 1, am, om, xm);
  EXPECT_EQ(uint16_t(r), 0x8231);
}

TEST(VectorInt, DivideShiftsAndSurvivesZeroAndOverflow) {
  const V num = {7, -7, -32768, 5, -5, 0, 3};
  const V den = {2, 2, -1, 0, 0, 0, 2};
  V out(num.size());
  Divide_VectorInt(num.data(), den.data(), out.data(), 7, 0);
  // Quotients are cut toward zero. Division by zero gives the limit with the sign of the
  // numerator, and 0 / 0 gives 0. -32768 / -1 is 32768, which wraps.
  EXPECT_EQ(out, (V{3, -3, -32768, 32767, -32768, 0, 1}));
  Divide_VectorInt(num.data(), den.data(), out.data(), 7, 4);
  EXPECT_EQ(out[0], 56); // (7 << 4) / 2
  EXPECT_EQ(out[6], 24);
  const int16_t one = -1, two = 2;
  int16_t r;
  Divide_VectorInt(&one, &two, &r, 1, -1); // 0xFFFFFFFF >> 1 = 2147483647, / 2, low 16 bits
  // 2147483647 / 2 = 1073741823 is 0x3FFFFFFF, whose low word 0xFFFF reads as -1.
  EXPECT_EQ(r, -1);
}

TEST(VectorInt, AccumulateAndDivideArrays) {
  const int16_t x[3] = {1, -1, 100};
  int32_t acc[3] = {2147483647, -2147483647 - 1, 5};
  // Source and destination of the sums are the same array, as in a running accumulation.
  AccumArray32_VectorInt(x, acc, acc, 3);
  EXPECT_EQ(acc[0], -2147483647 - 1); // wraps
  EXPECT_EQ(acc[1], 2147483647);
  EXPECT_EQ(acc[2], 105);

  const int32_t sums[3] = {7, -7, 300000};
  V out(3);
  DivArray32_VectorInt(sums, out.data(), 3, 3);
  EXPECT_EQ(out, (V{2, -2, -31072})); // 100000 keeps its low 16 bits
  DivArray32_VectorInt(sums, out.data(), 3, 0);
  // A zero divisor gives 32767 whatever the sign of the sum, unlike Divide_VectorInt, which
  // follows the numerator.
  EXPECT_EQ(out, (V{32767, 32767, 32767}));
  DivArray32_VectorInt(sums, out.data(), 3, 40000);
  // 300000 / 40000 would be 7, so the zeros show that a divisor this large is not divided by;
  // -32768 is treated the same way.
  EXPECT_EQ(out, (V{0, 0, 0}));
  DivArray32_VectorInt(sums, out.data(), 3, -32768);
  EXPECT_EQ(out, (V{0, 0, 0}));
}

TEST(VectorInt, CompressGroups) {
  const V in = {1, 2, 3, 4, 5, 6, 7};
  float out[3] = {-1, -1, -1};
  Compress_VectorInt(in.data(), out, 7, 3, 2.0, 0.5);
  EXPECT_FLOAT_EQ(out[0], 4.5f);  // mean 2 * 2 + 0.5
  EXPECT_FLOAT_EQ(out[1], 10.5f); // mean 5 * 2 + 0.5
  EXPECT_EQ(out[2], -1.0f);       // the seventh point is ignored
  float none[1] = {-1};
  // Two points do not fill a group of three, so nothing is written.
  Compress_VectorInt(in.data(), none, 2, 3, 1.0, 0.0);
  EXPECT_EQ(none[0], -1.0f);

  float sums[2] = {10, 20};
  CompressAndAdd_VectorInt(in.data(), sums, 6, 3, 1.0, 1.0);
  // The scaled mean is added to what is there: 10 + (2 + 1) = 13 and 20 + (5 + 1) = 26.
  EXPECT_FLOAT_EQ(sums[0], 13.0f);
  EXPECT_FLOAT_EQ(sums[1], 26.0f);

  V ints(2);
  const V neg = {-1, -2, -4, 7};
  CompressInt_VectorInt(neg.data(), ints.data(), 4, 2);
  EXPECT_EQ(ints, (V{-1, 1})); // -3/2 truncates to -1, 3/2 to 1

  // Large groups sum exactly.
  V full(70000, -32768);
  float mean = 0;
  // The sum, 70000 * -32768 = -2293760000, lies below the 32-bit range.
  Compress_VectorInt(full.data(), &mean, 70000, 70000, 1.0, 0.0);
  EXPECT_EQ(mean, -32768.0f);
}

TEST(VectorInt, FloatAndScaleSaturatesAtFullScale) {
  const V in = {32766, 32667, 32666, -32767, -32768, 0};
  std::vector<float> out(in.size());
  FloatAndScale_VectorInt(in.data(), out.data(), 6, 1.0, 100);
  // The offset is added before the upper limit applies: 32766 + 100 is held at 32767, while 32666
  // + 100 just fits. Inputs of -32767 and -32768 stay at -32767 although the offset would lift
  // them back into range.
  EXPECT_EQ(out, (std::vector<float>{32767, 32767, 32766, -32767, -32767, 100}));
  FloatAndScale_VectorInt(in.data(), out.data(), 6, -0.5, -100);
  EXPECT_EQ(out[0], 32666 * -0.5f);
  EXPECT_EQ(out[3], -32767 * -0.5f); // -32767 + 100 < -32767 is the low limit
  // A scale of 0 gives zeros, even for inputs at full scale.
  FloatAndScale_VectorInt(in.data(), out.data(), 6, 0.0, 100);
  EXPECT_EQ(out, std::vector<float>(6, 0.0f));

  std::vector<double> d(in.size());
  LFloat_VectorInt(in.data(), d.data(), 6);
  EXPECT_EQ(d[4], -32768.0);
}

TEST(VectorInt, LimitsSkippingZerosOrNot) {
  int32_t mn = 99, mx = 99, mi = 99, xi = 99;
  const V a = {0, 5, 7};
  Limits_VectorInt(a.data(), 3, mn, mx, mi, xi, false);
  // The last argument, false, leaves zeros out of the search, so the minimum is 5 and not the 0 in
  // front.
  EXPECT_EQ(mn, 5);
  EXPECT_EQ(mi, 1);
  EXPECT_EQ(mx, 7);
  EXPECT_EQ(xi, 2);
  const V zeros = {0, 0, 0};
  // With nothing but zeros to skip, limits and indexes are all set to 0 instead of keeping their
  // earlier values.
  Limits_VectorInt(zeros.data(), 3, mn, mx, mi, xi, false);
  EXPECT_EQ(mn, 0);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(mi, 0);
  EXPECT_EQ(xi, 0);
  const V b = {3, 1, 1, 9};
  Limits_VectorInt(b.data(), 4, mn, mx, mi, xi, true);
  EXPECT_EQ(mn, 1);
  // Of two equal minima, at 1 and 2, the first index is given.
  EXPECT_EQ(mi, 1);
  EXPECT_EQ(mx, 9);
  EXPECT_EQ(xi, 3);
}

TEST(VectorInt, ClipCountsAccumulate) {
  const V in = {-5, 0, 5, 10, 20};
  V out(5);
  int32_t lows = 1, highs = 2;
  Clip_VectorInt(in.data(), out.data(), 5, 0, -100, lows, 10, 100, highs);
  // The limits themselves count as outside: 0 is replaced by -100 and 10 by 100.
  EXPECT_EQ(out, (V{-100, -100, 5, 100, 100}));
  // Two low and two high values are added to the starting counts of 1 and 2.
  EXPECT_EQ(lows, 3);
  EXPECT_EQ(highs, 4);
  // With both limits at 10, the whole output takes the low replacement 7 and the counts stay as
  // they are.
  Clip_VectorInt(in.data(), out.data(), 5, 10, 7, lows, 10, 100, highs);
  EXPECT_EQ(out, V(5, 7));
  EXPECT_EQ(lows, 3);
  EXPECT_EQ(highs, 4);
}

TEST(VectorInt, HistogramSearchAndSort) {
  const V in = {-5, -10, 0, 9, 10, 29, 30, 32767};
  float bins[3] = {9, 9, 9};
  int32_t under = 7, over = 7;
  Histogram_VectorInt(in.data(), 8, 0, 10, bins, 3, under, over);
  // Bin numbers are cut toward zero, so -5 / 10 falls into bin 0, while -10 / 10 gives -1 and
  // counts as under. The presets of 9 and 7 show that bins and counts start afresh.
  EXPECT_EQ(bins[0], 3.0f); // -5, 0, 9
  EXPECT_EQ(bins[1], 1.0f);
  EXPECT_EQ(bins[2], 1.0f);
  EXPECT_EQ(under, 1); // -10
  EXPECT_EQ(over, 2);

  EXPECT_EQ(Search_VectorInt(in.data(), 8, 10), 4);
  EXPECT_EQ(Search_VectorInt(in.data(), 8, 11), -1);
  // 40000 is no 16-bit value and must not be cut to one before the search.
  EXPECT_EQ(Search_VectorInt(in.data(), 8, 40000), -1);

  V s = {3, 1, 2};
  InsertSort_VectorInt(s.data(), 3);
  EXPECT_EQ(s, (V{1, 2, 3}));
}

TEST(VectorInt, SkipCopiesHonourNegativeSteps) {
  V buf(7, 0);
  // Starts at the last element and steps back by 3, which reaches 6, 3 and 0. With a negative step
  // the caller passes the end, not the beginning.
  SetSkip_VectorInt(buf.data() + 6, 3, -3, 9);
  EXPECT_EQ(buf, (V{9, 0, 0, 9, 0, 0, 9}));
  const V src = {1, 2, 3, 4, 5, 6};
  V dst(3, 0);
  CopySkip_VectorInt(src.data(), dst.data() + 2, 3, 2, -1);
  // Elements 0, 2 and 4 of the source are written from the end of dst backwards.
  EXPECT_EQ(dst, (V{5, 3, 1}));
  V overlap = {1, 2, 3, 4, 0};
  Copy_VectorInt(overlap.data(), overlap.data() + 1, 4);
  // The destination starts one element inside the source, so a plain forward loop would spread the
  // first 1 over the array.
  EXPECT_EQ(overlap, (V{1, 1, 2, 3, 4}));
}

TEST(VectorInt, NilOrEmptyDoesNothing) {
  V d = {4, 5};
  const V s = {1, 2};
  double mean = 3.0;
  for (int32_t n : {0, -1}) {
    Copy_VectorInt(s.data(), d.data(), n);
    Add_VectorInt(s.data(), s.data(), d.data(), n);
    Scale_VectorInt(s.data(), d.data(), n, 2.0, 0.0, true);
    Set_VectorInt(d.data(), n, 0);
    EXPECT_EQ(Sum_VectorInt(s.data(), n), 0.0);
    EXPECT_EQ(Mean_VectorInt(s.data(), n), 0.0);
    EXPECT_EQ(Variance_VectorInt(s.data(), n, mean), 0.0);
    EXPECT_EQ(ScalarProduct_VectorInt(s.data(), s.data(), n), 0.0);
  }
  Add_VectorInt(nullptr, s.data(), d.data(), 2);
  Scale_VectorInt(s.data(), nullptr, 2, 2.0, 0.0, true);
  Round_VectorInt(nullptr, d.data(), 2);
  // Still the starting values, after the empty lengths as well as the null arrays above.
  EXPECT_EQ(d, (V{4, 5}));
  EXPECT_EQ(mean, 3.0);
  EXPECT_EQ(Sum_VectorInt(nullptr, 5), 0.0);
  EXPECT_EQ(Search_VectorInt(nullptr, 5, 0), -1);
  int32_t mn = 1, mx = 1, mi = 4, xi = 4;
  Limits_VectorInt(nullptr, 5, mn, mx, mi, xi, true);
  // Null input sets the indexes to 0 but leaves the limits untouched.
  EXPECT_EQ(mi, 0);
  EXPECT_EQ(xi, 0);
  EXPECT_EQ(mn, 1);
}
