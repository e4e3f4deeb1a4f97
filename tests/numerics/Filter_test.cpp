/*
 * Checks the Gaussian filter by building coefficient sets and comparing filtered samples with
 * closed-form weights and with a slow direct sum. SetGaussFilter_Filter fills the shared
 * FilterParameters_Filter, which Longreal_Filter and Real_Filter then use, while the Param forms
 * work on a set the caller holds. A set must therefore be built before filtering, and copied if a
 * later build should not replace it. Console messages go to a record that the fixture empties
 * before each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Filter.h"
#include "SimdLevel.h"
#include "TermIO.h"

namespace {

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Filter();
    qm::console_record::Clear();
  }
};

// Direct form of one output with the edge rules of each section, for comparison.
std::vector<double> Reference(const FilterParameters& p, const std::vector<double>& x,
                              double preceding) {
  const int n = p.HalfWidth, last = int(x.size()) - 1;
  std::vector<double> y(x.size(), -999.0);
  // Centres the pointer so that w[j] weights the sample j places back and w[-j] the one j places
  // ahead.
  const double* w = p.Coefficients + n;
  const int headEnd = std::min(n, last);
  for (int i = 0; i <= last; ++i) {
    bool head = i <= headEnd;
    bool tail = !head && i >= last - n;
    if (tail && p.SkipTail) continue;
    // Head outputs reach at most headEnd places each way. With 4 samples and n = 4, headEnd is 3,
    // so the outermost weights are dropped rather than applied to repeated samples.
    int J = head ? headEnd : n;
    double acc = w[0] * x[i];
    for (int j = 1; j <= J; ++j) {
      int e = i - j;
      // For each distance the earlier sample is added before the later one; the tests compare
      // exact bits, and another order could change the last digit.
      acc += w[j] * (e < 0 ? (p.UsePreceding ? preceding : x[0]) : x[e]);
      if (j <= p.ForwardTaps) {
        int l = i + j;
        // MirrorEnd reflects about the last sample: with last = 9, index 11 reads x[7]. Head
        // outputs repeat x[last] even when MirrorEnd is set.
        double v = l <= last ? x[l] : (tail && p.MirrorEnd ? x[2 * last - l] : x[last]);
        acc += w[-j] * v;
      }
    }
    y[i] = acc;
  }
  if (p.Delayed) {
    int k = p.ForwardTaps;
    // Runs downwards so that y[i - k] is still the unshifted value when read. y[0] keeps its
    // value, so the next loop can copy it into the first k places.
    for (int i = last; i >= k; --i) y[i] = y[i - k];
    for (int i = 0; i < k && i <= last; ++i) y[i] = y[0];
  }
  return y;
}

}  // namespace

TEST_F(FilterTest, NarrowFilterWeights) {
  struct Case {
    double fc, w0, w1;
  };
  // Sigma is 0.132505 / fc and the outer weight is half its square: fc 0.5 gives sigma 0.26501,
  // outer weight 0.03512 and centre 1 - 2 * 0.03512 = 0.92977.
  for (Case c : {Case{0.5, 0.0351152, 0.9297697}, Case{0.25, 0.1404606, 0.7190788}}) {
    double fc = c.fc;
    EXPECT_EQ(SetGaussFilter_Filter(fc, 0.0, false), 1);
    const auto& p = FilterParameters_Filter;
    EXPECT_NEAR(p.Coefficients[0], c.w0, 5e-8);
    EXPECT_NEAR(p.Coefficients[1], c.w1, 5e-8);
    EXPECT_NEAR(p.Coefficients[2], c.w0, 5e-8);
    EXPECT_EQ(p.HalfWidth, 1);
    EXPECT_EQ(p.ForwardTaps, 1);
  }
  // A narrow filter asked for with delay is built without it.
  double fc = 0.5;
  EXPECT_EQ(SetGaussFilter_Filter(fc, 10.0, true), 1);
  EXPECT_FALSE(FilterParameters_Filter.Delayed);
  EXPECT_EQ(FilterParameters_Filter.DelayFactor, 0.0);
}

TEST_F(FilterTest, GaussianWidthAndNormalisation) {
  double fc = 0.1;  // sigma 1.32505
  // 3.5 * 1.32505 = 4.64 is truncated to a half width of 4, so there are nine weights with the
  // centre at index 4.
  EXPECT_EQ(SetGaussFilter_Filter(fc, 0.0, false), 4);
  const auto& p = FilterParameters_Filter;
  double sum = 0;
  for (int i = 0; i <= 8; ++i) sum += p.Coefficients[i];
  EXPECT_NEAR(sum, 1.0, 1e-15);
  EXPECT_NEAR(p.Coefficients[5] / p.Coefficients[4], std::exp(-0.5 / (1.32505 * 1.32505)), 1e-12);
  fc = 0.132505 / 0.62;  // sigma exactly at the narrow limit: 3.5 sigma truncated
  EXPECT_EQ(SetGaussFilter_Filter(fc, 0.0, false), 2);
}

TEST_F(FilterTest, TooManyCoefficientsIsLimited) {
  double fc = 0.0005;
  // The message reports the width before limiting: sigma is 0.132505 / 0.0005 = 265.01, and 3.5
  // times that truncates to 927. The call also rewrites fc, so fc must be set again before another
  // build.
  EXPECT_EQ(SetGaussFilter_Filter(fc, 0.0, false), 249);
  EXPECT_EQ(fc, 0.004216);
  ASSERT_EQ(qm::console_record::Lines().size(), 1u);
  EXPECT_EQ(qm::console_record::Lines()[0], "Filter: Too many coefficients:    927");
  // Corner frequencies with no meaningful width take the same way instead of failing.
  for (double bad : {0.0, -0.1, std::nan("")}) {
    fc = bad;
    EXPECT_EQ(SetGaussFilter_Filter(fc, 0.0, false), 249) << bad;
    EXPECT_EQ(fc, 0.004216);
  }
}

TEST_F(FilterTest, DelayedFilter) {
  double fc = 0.1;
  EXPECT_EQ(SetGaussFilter_Filter(fc, 10.0, true), 4);
  // Copied by value because the next build overwrites the shared set; plain below stays a
  // reference to it.
  FilterParameters delayed = FilterParameters_Filter;
  fc = 0.1;
  SetGaussFilter_Filter(fc, 0.0, false);
  const FilterParameters& plain = FilterParameters_Filter;
  EXPECT_TRUE(delayed.Delayed);
  EXPECT_EQ(delayed.ForwardTaps, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(delayed.Coefficients[i], 0.0);  // beyond the look-ahead
  EXPECT_EQ(delayed.Coefficients[3], 0.0);                              // the look-ahead weight
  // Centre halved before the final normalisation, the earlier weights kept.
  EXPECT_NEAR(delayed.Coefficients[4] / delayed.Coefficients[6],
              0.5 * plain.Coefficients[4] / plain.Coefficients[6], 1e-5);  // pi as 3.14159
  double sum = 0;
  for (int i = 0; i <= 8; ++i) sum += delayed.Coefficients[i];
  EXPECT_NEAR(sum, 1.0, 1e-15);

  // A step is delayed by one sample.
  std::vector<double> x(40, 0.0), y(40);
  for (int i = 20; i < 40; ++i) x[i] = 1.0;
  ASSERT_TRUE(LongrealParam_Filter(delayed, x.data(), y.data(), 40));
  EXPECT_EQ(y, Reference(delayed, x, 0));
  EXPECT_EQ(y[20], 0.0);  // nothing of the step yet: its only look-ahead weight is 0

  // Illegal delay factor.
  qm::console_record::Clear();
  fc = 0.1;
  EXPECT_EQ(SetGaussFilter_Filter(fc, 0.0, true), 0);
  EXPECT_EQ(qm::console_record::Lines().at(0), "GaussFilter: Illegal DelayFactor.");
}

TEST_F(FilterTest, SectionsMatchDirectFormAcrossSizesAndOptions) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-5, 5);
  for (double fc0 : {0.5, 0.1, 0.03}) {
    // With n = 4 the counts 9, 10 and 11 bracket the first middle output: 10 samples split into
    // head 0-4 and tail 5-9, while 11 leave index 5 between them.
    for (int count : {2, 5, 9, 10, 11, 30, 101}) {
      for (int flags = 0; flags < 8; ++flags) {
        FilterParameters p{};
        double fc = fc0;
        int n = SetGaussFilterParam_Filter(p, fc, 0.0, false);
        if (count < n) continue;
        p.UsePreceding = flags & 1;
        p.MirrorEnd = flags & 2;
        p.SkipTail = flags & 4;
        const double before = 1.25;
        // UsePreceding reads the n samples in front of x, since the first output reaches n places
        // back. The pointer passed below therefore points n places into the buffer.
        std::vector<double> buf(n + count);
        for (int i = 0; i < n; ++i) buf[i] = before;
        std::vector<double> x(count);
        for (auto& v : x) v = u(gen);
        std::copy(x.begin(), x.end(), buf.begin() + n);
        // Uses the same -999 fill as Reference, so a skipped tail must stay unwritten for the
        // vectors to be equal.
        std::vector<double> y(count, -999.0);
        ASSERT_TRUE(LongrealParam_Filter(p, buf.data() + n, y.data(), count));
        EXPECT_EQ(y, Reference(p, x, before)) << fc0 << " " << count << " " << flags;
      }
    }
  }
}

TEST_F(FilterTest, ConstantStaysConstantInBothPrecisions) {
  double fc = 0.05;
  const int n = SetGaussFilter_Filter(fc, 0.0, false);
  std::vector<float> x(200, 3.5f), y(200);
  ASSERT_TRUE(Real_Filter(x.data(), y.data(), 200));
  for (float v : y) EXPECT_NEAR(v, 3.5f, 1e-5);
  std::vector<double> xd(n + 50, -2.0), yd(50);
  FilterParameters p = FilterParameters_Filter;
  p.UsePreceding = true;
  ASSERT_TRUE(LongrealParam_Filter(p, xd.data() + n, yd.data(), 50));
  for (double v : yd) EXPECT_NEAR(v, -2.0, 1e-12);
}

TEST_F(FilterTest, TooFewSamplesAndSkippedTail) {
  double fc = 0.1;
  ASSERT_EQ(SetGaussFilter_Filter(fc, 0.0, false), 4);
  std::vector<double> x(4, 1.0), y(4, 7.0);
  EXPECT_FALSE(Longreal_Filter(x.data(), y.data(), 3));
  EXPECT_EQ(qm::console_record::Lines().at(0),
            "GaussFilter: More Filter Coefficients than Data Points.");
  EXPECT_EQ(y[0], 7.0);
  // A count equal to n is filtered with n-1 weights on each side.
  EXPECT_TRUE(Longreal_Filter(x.data(), y.data(), 4));
  const double* c = FilterParameters_Filter.Coefficients;
  EXPECT_NEAR(y[0], 1.0 - c[0] - c[8], 1e-12);

  FilterParameters p = FilterParameters_Filter;
  p.SkipTail = true;
  std::vector<double> xs(20, 1.0), ys(20, 9.0);
  ASSERT_TRUE(LongrealParam_Filter(p, xs.data(), ys.data(), 20));
  for (int i = 0; i < 15; ++i) EXPECT_NEAR(ys[i], 1.0, 1e-12) << i;
  for (int i = 15; i < 20; ++i) EXPECT_EQ(ys[i], 9.0) << i;  // the last n+1 untouched
}

// The vector paths of the middle section (chosen by the processor) give the bits of the direct
// form for single and double samples, with and without fewer forward taps than weights.
TEST_F(FilterTest, EveryVectorPathGivesTheDirectFormBits) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-3, 3);
  const int count = 3001;  // blocks of every width plus a remainder
  std::vector<double> x(count);
  for (auto& v : x) v = double(float(u(gen)));  // exact in single too
  std::vector<float> xf(x.begin(), x.end());
  using qm::simd::Level;
  for (bool delayed : {false, true}) {
    FilterParameters p{};
    double fc = 0.01;
    // Sigma 13.2505 times 3.5 is 46.4, truncated to 46.
    ASSERT_EQ(SetGaussFilterParam_Filter(p, fc, 4.0, delayed), 46);
    ASSERT_EQ(p.ForwardTaps < p.HalfWidth, delayed);
    const std::vector<double> want = Reference(p, x, 0.0);
    for (Level level : {Level::kBaseline, Level::kAvx2, Level::kAvx512}) {
      qm::simd::SetCap(level);
      std::vector<double> y(count);
      std::vector<float> yf(count);
      ASSERT_TRUE(LongrealParam_Filter(p, x.data(), y.data(), count));
      ASSERT_TRUE(RealParam_Filter(p, xf.data(), yf.data(), count));
      EXPECT_EQ(y, want) << int(level) << " " << delayed;
      // The single output must be the double sum rounded once; accumulating in single would round
      // at each step and could miss these bits.
      for (int i = 0; i < count; ++i) ASSERT_EQ(yf[i], float(want[i])) << i << " " << int(level);
    }
  }
  // The cap outlasts the loop, so the highest level is put back for later tests.
  qm::simd::SetCap(Level::kAvx512);
}
