// Covers both VectorReal (single) and VectorLongReal (double): the families share every operation
// and its meaning, so most tests run once per element type.
#include "LongMath.h"
#include "VectorLongReal.h"
#include "VectorReal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// One table of function pointers per family, so typed tests call the real entry points.
template <class T> struct Ops;

// The suffix M is pasted onto each operation name and T becomes the key, so `Ops<float>::Sum` is
// `Sum_VectorReal`. Each `auto` deduces a function pointer, so an entry point missing from either
// family stops the build.
#define QM_VECTOR_OPS(T, M)                                                                        \
  template <> struct Ops<T> {                                                                      \
    static constexpr auto Set = Set_##M;                                                           \
    static constexpr auto Scale = Scale_##M;                                                       \
    static constexpr auto ScaleAndAdd = ScaleAndAdd_##M;                                           \
    static constexpr auto Negate = Negate_##M;                                                     \
    static constexpr auto ToInt32 = ToInt32_##M;                                                   \
    static constexpr auto FromInt32 = FromInt32_##M;                                               \
    static constexpr auto Add = Add_##M;                                                           \
    static constexpr auto Divide = Divide_##M;                                                     \
    static constexpr auto Accumulate = Accumulate_##M;                                             \
    static constexpr auto Power = Power_##M;                                                       \
    static constexpr auto PowerInt = PowerInt_##M;                                                 \
    static constexpr auto Compress = Compress_##M;                                                 \
    static constexpr auto CompressAndAdd = CompressAndAdd_##M;                                     \
    static constexpr auto Sum = Sum_##M;                                                           \
    static constexpr auto Mean = Mean_##M;                                                         \
    static constexpr auto Variance = Variance_##M;                                                 \
    static constexpr auto ScalarProduct = ScalarProduct_##M;                                       \
    static constexpr auto Correlate = Correlate_##M;                                               \
    static constexpr auto Limits = Limits_##M;                                                     \
    static constexpr auto Clip = Clip_##M;                                                         \
    static constexpr auto Search = Search_##M;                                                     \
    static constexpr auto Histogram = Histogram_##M;                                               \
    static constexpr auto InsertSort = InsertSort_##M;                                             \
    static constexpr auto Copy = Copy_##M;                                                         \
  };
QM_VECTOR_OPS(float, VectorReal)
QM_VECTOR_OPS(double, VectorLongReal)
#undef QM_VECTOR_OPS

template <class T> class VectorFamily : public testing::Test {
protected:
  // gtest runs this before each typed test. The plain TEST cases at the end don't use the fixture,
  // so they must not depend on the marker.
  void SetUp() override { InitModule_LongMath(); } // sets the "no value" marker
};
using Families = testing::Types<float, double>;
// Every typed test body is compiled and run for both element types, so expected values must hold
// in float as well as double.
TYPED_TEST_SUITE(VectorFamily, Families);

template <class T> constexpr T kNaN = std::numeric_limits<T>::quiet_NaN();

// The marker is itself a NaN, so `==` on doubles would fail even against itself and `isnan` would
// accept other NaNs too. Copying out the bits allows an exact match.
bool IsNoValue(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits == 0x7FFF000000000000ULL;
}

} // namespace

TYPED_TEST(VectorFamily, MeanSkipsNonNumbersOnRequest) {
  using T = TypeParam;
  using O = Ops<T>;
  const T nans[3] = {kNaN<T>, kNaN<T>, kNaN<T>};
  // With every element skipped, the mean is the marker, while the sum of the same data is plain
  // 0.0.
  EXPECT_TRUE(IsNoValue(O::Mean(nans, 3, true)));
  EXPECT_EQ(O::Sum(nans, 3, true), 0.0);
  const T mixed[3] = {1, kNaN<T>, 3};
  // The divisor is the count of numbers, not the array length: (1 + 3) / 2 = 2, where dividing by
  // 3 would give 4/3.
  EXPECT_EQ(O::Mean(mixed, 3, true), 2.0);
  EXPECT_TRUE(std::isnan(O::Mean(mixed, 3, false)));
  // Skipping covers infinities as well as NaN, leaving only the 4.
  const T inf[2] = {std::numeric_limits<T>::infinity(), 4};
  EXPECT_EQ(O::Sum(inf, 2, true), 4.0);

  // Long arrays exercise the partial sums; the result stays exact for integers.
  std::vector<T> ramp(1001);
  for (int i = 0; i <= 1000; ++i)
    ramp[i] = T(i);
  ramp[500] = kNaN<T>;
  // 0 to 1000 adds up to 500500; the NaN replaces the 500, leaving 500000 over 1000 numbers and a
  // mean of 500.
  EXPECT_EQ(O::Sum(ramp.data(), 1001, true), 500500.0 - 500.0);
  EXPECT_EQ(O::Mean(ramp.data(), 1001, true), 500000.0 / 1000.0);

  // Starting at 7 shows that a single element yields variance 0.0 without writing the mean.
  double mean = 7;
  const T v[3] = {1, 2, 3};
  EXPECT_EQ(O::Variance(v, 1, mean), 0.0);
  EXPECT_EQ(mean, 7.0);
  // The divisor is n - 1: the squared deviations 1, 0 and 1 add up to 2, and 2 / 2 = 1. Dividing
  // by n would give 2/3.
  EXPECT_EQ(O::Variance(v, 3, mean), 1.0);
  EXPECT_EQ(mean, 2.0);
  EXPECT_EQ(O::ScalarProduct(v, v, 3), 14.0);
}

TYPED_TEST(VectorFamily, LimitsSkipNonNumbersAndOptionallyZeros) {
  using T = TypeParam;
  // The zero is neither extreme, so both flag values must give the same answer. Reported positions
  // refer to the original array, with skipped elements still counted.
  const T d[4] = {kNaN<T>, 0, 4, -1};
  for (bool zerosCount : {false, true}) {
    double mn = 0, mx = 0;
    int32_t mi = 9, xi = 9;
    Ops<T>::Limits(d, 4, mn, mx, mi, xi, zerosCount);
    EXPECT_EQ(mn, -1.0);
    EXPECT_EQ(mi, 3);
    EXPECT_EQ(mx, 4.0);
    EXPECT_EQ(xi, 2);
  }
  // With zeros excluded nothing is left to compare, and all four outputs must then be reset to 0
  // instead of keeping their starting 5 and 9.
  const T skipped[2] = {0, kNaN<T>};
  double mn = 5, mx = 5;
  int32_t mi = 9, xi = 9;
  Ops<T>::Limits(skipped, 2, mn, mx, mi, xi, false);
  EXPECT_EQ(mn, 0.0);
  EXPECT_EQ(mx, 0.0);
  EXPECT_EQ(mi, 0);
  EXPECT_EQ(xi, 0);
}

TYPED_TEST(VectorFamily, ScaleShortcutsAndGeneralFormula) {
  using T = TypeParam;
  using O = Ops<T>;
  std::vector<T> src(70), dst(70);
  // Quarter steps from -8.75 to 8.5 are exact in both types, and element 35 is +0.0, which the
  // negation check needs.
  for (int i = 0; i < 70; ++i)
    src[i] = T(i - 35) / T(4);
  src[3] = kNaN<T>;
  // A zero factor has to act as a fill, because computing 0 * NaN + 5 would leave a NaN in element
  // 3.
  O::Scale(src.data(), dst.data(), 70, 0.0, 5.0);
  EXPECT_EQ(dst, std::vector<T>(70, T(5))); // NaN included

  O::Scale(src.data(), dst.data(), 70, -1.0, 0.0);
  // `EXPECT_EQ` treats both zeros as equal, hence `signbit`. The general formula would lose the
  // sign: -1 * 0.0 + 0.0 rounds to +0.0.
  EXPECT_TRUE(std::signbit(dst[35])); // -(+0.0) is -0.0
  EXPECT_EQ(dst[0], T(8.75));

  O::Scale(src.data(), dst.data(), 70, 3.0, 1.0);
  for (int i = 0; i < 70; ++i) {
    // NaN never compares equal, even to itself, so this element is left out.
    if (i == 3) continue;
    EXPECT_EQ(dst[i], T(3.0 * double(src[i]) + 1.0)) << i;
  }
  // In place gives the same values.
  std::vector<T> inPlace = src;
  O::Scale(inPlace.data(), inPlace.data(), 70, 3.0, 1.0);
  for (int i = 0; i < 70; ++i) {
    if (i == 3) continue;
    EXPECT_EQ(inPlace[i], dst[i]);
  }

  const T a[2] = {1, 2}, b[2] = {10, 20};
  T r[2];
  // The factor applies to the first operand: 1 * -1 + 10 = 9, and below, 2 * 0.5 + 20 = 21.
  O::ScaleAndAdd(a, b, r, 2, -1.0);
  EXPECT_EQ(r[0], T(9));
  O::ScaleAndAdd(a, b, r, 2, 0.5);
  EXPECT_EQ(r[1], T(21));
}

TYPED_TEST(VectorFamily, IntegerConversionsTruncate) {
  using T = TypeParam;
  // Truncation goes toward zero, so -2.7 becomes -2, not -3. NaN and values beyond the int32 range
  // on either side all become `INT32_MIN`.
  const T d[5] = {T(-2.7), T(2.7), kNaN<T>, T(3e9), T(-3e9)};
  int32_t r[5];
  Ops<T>::ToInt32(d, r, 5);
  EXPECT_EQ(r[0], -2);
  EXPECT_EQ(r[1], 2);
  EXPECT_EQ(r[2], INT32_MIN);
  EXPECT_EQ(r[3], INT32_MIN);
  EXPECT_EQ(r[4], INT32_MIN);
  const int32_t i[2] = {-7, 123};
  T back[2];
  Ops<T>::FromInt32(i, back, 2);
  EXPECT_EQ(back[0], T(-7));
  EXPECT_EQ(back[1], T(123));
  Ops<T>::ToInt32(nullptr, r, 5); // nil is refused, not dereferenced
  Ops<T>::FromInt32(nullptr, back, 2);
  EXPECT_EQ(r[0], -2);
}

TYPED_TEST(VectorFamily, CompressOnlyWholeGroups) {
  using T = TypeParam;
  std::vector<T> src(10);
  for (int i = 0; i < 10; ++i)
    src[i] = T(i + 1);
  std::vector<T> dst(4, T(-1));
  // 10 is not a multiple of 3, so the call writes nothing at all, not even the three complete
  // groups.
  Ops<T>::Compress(src.data(), dst.data(), 10, 3, 1.0, 0.0);
  EXPECT_EQ(dst, std::vector<T>(4, T(-1)));
  // The group means 2, 5 and 8 are scaled by 2 and offset by 1, giving 5, 11, 17. The fourth
  // element lies past the last group and keeps its -1.
  Ops<T>::Compress(src.data(), dst.data(), 9, 3, 2.0, 1.0);
  EXPECT_EQ(dst, (std::vector<T>{5, 11, 17, -1}));
  // The means 2, 5 and 8 are added to what the previous call left, so this step depends on it.
  Ops<T>::CompressAndAdd(src.data(), dst.data(), 9, 3, 1.0, 0.0);
  EXPECT_EQ(dst, (std::vector<T>{7, 16, 25, -1}));
  // In place: each group is read before its result lands.
  std::vector<T> same = src;
  Ops<T>::Compress(same.data(), same.data(), 10, 2, 1.0, 0.0);
  EXPECT_EQ(same[0], T(1.5));
  EXPECT_EQ(same[4], T(9.5));
}

TYPED_TEST(VectorFamily, HistogramClipCorrelateSearchSort) {
  using T = TypeParam;
  using O = Ops<T>;
  const T h[5] = {T(-0.5), T(-1.0), kNaN<T>, T(0.5), T(2.5)};
  // The nonzero starting values prove that bins and counters are reset, not added to.
  T bins[2] = {9, 9};
  int32_t under = 5, over = 5;
  // Two bins of width 1 start at 0. The five counts include the NaN, which fits an index truncated
  // toward zero: -0.5 joins 0.5 in bin 0, while -1.0 and NaN count as under.
  O::Histogram(h, 5, 0.0, 1.0, bins, 2, under, over);
  EXPECT_EQ(bins[0], T(2));
  EXPECT_EQ(bins[1], T(0));
  EXPECT_EQ(under, 2);
  EXPECT_EQ(over, 1);

  const T c[3] = {1, 2, 3};
  T r[3];
  // With the flag set, the shifted operand wraps around: shift 1 gives 1*2 + 2*3 + 3*1 = 11.
  // Without it the products past the end drop out, leaving 2 + 6 = 8.
  O::Correlate(c, c, r, 3, true);
  EXPECT_EQ(r[0], T(14));
  EXPECT_EQ(r[1], T(11));
  EXPECT_EQ(r[2], T(11));
  O::Correlate(c, c, r, 3, false);
  EXPECT_EQ(r[0], T(14));
  EXPECT_EQ(r[1], T(8));
  EXPECT_EQ(r[2], T(3));

  const T in[5] = {-5, 0, kNaN<T>, 10, 20};
  T out[5];
  int32_t lows = 0, highs = 0;
  // Both limits are inclusive: 0 is replaced by -1 and 10 by 11, and each counts toward its total.
  // NaN passes through unchanged.
  O::Clip(in, out, 5, 0.0, -1.0, lows, 10.0, 11.0, highs);
  EXPECT_EQ(out[0], T(-1));
  EXPECT_EQ(out[1], T(-1));
  EXPECT_TRUE(std::isnan(out[2]));
  EXPECT_EQ(out[3], T(11));
  EXPECT_EQ(lows, 2);
  EXPECT_EQ(highs, 2);
  // When the limits coincide, the low replacement fills the whole output, so 10, 20 and NaN also
  // become 3, not 11.
  O::Clip(in, out, 5, 0.0, 3.0, lows, 0.0, 11.0, highs);
  for (T v : out)
    EXPECT_EQ(v, T(3));
  EXPECT_EQ(lows, 2);

  EXPECT_EQ(O::Search(in, 5, 5.0, 15.0), 3);
  EXPECT_EQ(O::Search(in, 5, 30.0, 40.0), -1);
  EXPECT_EQ(O::Search(nullptr, 5, 0.0, 1.0), -1);

  // A NaN compares false with everything, so insertion stops there: the 1 cannot move past it and
  // the order stays as it was.
  T s[3] = {3, kNaN<T>, 1};
  O::InsertSort(s, 3);
  EXPECT_EQ(s[0], T(3));
  EXPECT_TRUE(std::isnan(s[1]));
  EXPECT_EQ(s[2], T(1));
  T t[4] = {4, 2, 3, 1};
  O::InsertSort(t, 4);
  EXPECT_EQ(t[0], T(1));
  EXPECT_EQ(t[3], T(4));
}

TYPED_TEST(VectorFamily, PowersAndArithmetic) {
  using T = TypeParam;
  using O = Ops<T>;
  const T x[3] = {2, -3, T(0.5)};
  T r[3];
  O::PowerInt(x, r, 3, 3);
  EXPECT_EQ(r[1], T(-27));
  O::PowerInt(x, r, 3, -1);
  EXPECT_EQ(r[0], T(0.5));
  O::PowerInt(x, r, 3, 4);
  EXPECT_EQ(r[1], T(81));
  // An exponent of 0 gives 1 even for the negative base, whereas 0.5 below turns -3 into NaN.
  O::Power(x, r, 3, 0.0);
  EXPECT_EQ(r[1], T(1));
  O::Power(x, r, 3, 0.5);
  EXPECT_TRUE(std::isnan(r[1]));
  O::Divide(x, x, r, 3);
  EXPECT_EQ(r[2], T(1));
  const T z[1] = {0};
  O::Divide(x, z, r, 1);
  EXPECT_TRUE(std::isinf(r[0]));

  const int16_t samples[2] = {-32768, 7};
  const T acc[2] = {1, T(0.5)};
  // The smallest int16 checks that samples are widened before adding: -32768 + 1 = -32767.
  O::Accumulate(samples, acc, r, 2);
  EXPECT_EQ(r[0], T(-32767));
  EXPECT_EQ(r[1], T(7.5));
}

TYPED_TEST(VectorFamily, NilOrEmptyDoesNothing) {
  using T = TypeParam;
  using O = Ops<T>;
  T d[2] = {4, 5};
  const T s[2] = {1, 2};
  double mean = 3;
  for (int32_t n : {0, -1}) {
    O::Set(d, n, 0.0);
    O::Add(s, s, d, n);
    O::Scale(s, d, n, 2.0, 1.0);
    O::Copy(s, d, n);
    EXPECT_EQ(O::Sum(s, n, true), 0.0);
    // An empty input gives a mean of 0.0, unlike an input whose elements were all skipped, which
    // gives the marker.
    EXPECT_EQ(O::Mean(s, n, true), 0.0);
    EXPECT_EQ(O::Variance(s, n, mean), 0.0);
    EXPECT_EQ(O::ScalarProduct(s, s, n), 0.0);
  }
  O::Add(nullptr, s, d, 2);
  O::Negate(s, nullptr, 2);
  // These checks also cover the loop above: none of its calls with count 0 or -1 may have touched
  // the destination.
  EXPECT_EQ(d[0], T(4));
  EXPECT_EQ(d[1], T(5));
  EXPECT_EQ(mean, 3.0);
  EXPECT_EQ(O::Mean(nullptr, 2, true), 0.0);
}

TEST(VectorReal, SumsAccumulateInDouble) {
  const float big[3] = {16777216.0f, 1.0f, 1.0f}; // 2^24: single addition would lose the ones
  EXPECT_EQ(Sum_VectorReal(big, 3, false), 16777218.0);
  float r[1];
  // 2^24 + 1 is halfway between two floats and rounds to the even one, 2^24.
  Add_VectorReal(big, big + 1, r, 1);
  EXPECT_EQ(r[0], 16777216.0f); // element-wise addition stays in single
}

TEST(VectorReal, WidensAndNarrowsInPlace) {
  // Room for 40 doubles; the first 40 floats are the source.
  std::vector<double> storage(40);
  // Source and destination share one buffer: the 40 floats fill its first 160 bytes, the 40
  // doubles all 320.
  auto* f = reinterpret_cast<float*>(storage.data());
  for (int i = 0; i < 40; ++i) {
    const float v = float(i) * 0.1f - 1.0f;
    std::memcpy(reinterpret_cast<unsigned char*>(storage.data()) + 4 * i, &v, 4);
  }
  // Double i covers the bytes of floats 2i and 2i + 1, so a plain ascending loop would overwrite
  // floats not yet read. Overlap like this needs the conversion to work from the end or buffer its
  // input.
  ShortToLong_VectorReal(f, storage.data(), 40);
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(storage[i], double(float(i) * 0.1f - 1.0f)) << i;

  for (int i = 0; i < 40; ++i)
    storage[i] = i * 0.1;
  // Narrowing needs the opposite order: float 39 lands inside double 19, so writing from the end
  // would destroy unread input.
  LongToShort_VectorReal(storage.data(), f, 40);
  for (int i = 0; i < 40; ++i) {
    float v;
    std::memcpy(&v, reinterpret_cast<unsigned char*>(storage.data()) + 4 * i, 4);
    EXPECT_EQ(v, float(i * 0.1)) << i;
  }
}
