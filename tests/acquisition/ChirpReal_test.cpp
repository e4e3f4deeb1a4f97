// The chirp, its averaged acquisition, the transform into gain and phase with the interface's
// timing taken out, ratios of transfer functions and the searches over bins.
#include "ChirpReal.h"
#include "FFTReal.h"
#include "MeasureFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

class ChirpTest : public qm::test::MeasureTest {};

constexpr float kJunk = 12345.0f;

std::vector<float> Chirp(int32_t n) {
  std::vector<float> work(size_t(4 * n), 0.0f);
  MakeChirp_ChirpReal(n, work.data(), 4 * n - 1);
  return std::vector<float>(work.begin() + 2 * n, work.begin() + 3 * n);
}

// Degrees brought into [-180, 180).
double Wrap(double degrees) { return degrees - 360.0 * std::floor((degrees + 180.0) / 360.0); }

// The chirp as a path with transfer function h(omega) gives it back: bins 1 .. n/2 - 1 are
// multiplied by h at their frequency, the negative ones by its conjugate.
template <class H>
std::vector<float> ChirpThrough(int32_t n, double interval, H h) {
  std::vector<float> re = Chirp(n), im(size_t(n), 0.0f);
  Forward_FFTReal(n, re.data(), im.data());
  for (int32_t k = 1; k < n / 2; ++k) {
    const std::complex<double> g = h(2.0 * M_PI * k / (n * interval));
    const std::complex<double> a = std::complex<double>(re[k], im[k]) * g;
    const std::complex<double> b = std::complex<double>(re[n - k], im[n - k]) * std::conj(g);
    re[k] = float(a.real());
    im[k] = float(a.imag());
    re[n - k] = float(b.real());
    im[n - k] = float(b.imag());
  }
  Reverse_FFTReal(n, re.data(), im.data());
  for (float& v : re) v /= float(n);
  return re;
}

// What an undistorted path gives after the transform: the stepped output's half point of
// delay and its attenuation.
double IdealPhase(int32_t i, int32_t n) { return 180.0 * i / n; }
double IdealGain(int32_t i, int32_t n) { return (M_PI * i / n) / std::sin(M_PI * i / n); }

TEST_F(ChirpTest, ChirpHasFlatSpectrumAndQuadraticPhase) {
  const int32_t n = 8;
  std::vector<float> c = Chirp(n);
  double square = 0;
  for (float v : c) square += double(v) * v;
  EXPECT_NEAR(square / n, 0.4375, 1e-6);
  std::vector<float> im(n, 0.0f);
  Forward_FFTReal(n, c.data(), im.data());
  EXPECT_NEAR(std::hypot(c[0], im[0]), 0.0, 1e-6);
  for (int k = 1; k < n; ++k) EXPECT_NEAR(std::hypot(c[k], im[k]), 2.0, 1e-5) << k;
  for (int k = 1; k < n / 2; ++k)
    EXPECT_NEAR(Wrap(std::atan2(im[k], c[k]) * 180 / M_PI - (-360.0 * k * k / n)), 0.0, 1e-4) << k;

  // A work buffer short of 4n values, or a length that is no power of two: nothing written.
  for (auto [length, high] : {std::pair{8, 30}, std::pair{12, 47}, std::pair{2, 7}}) {
    std::vector<float> work(48, kJunk);
    MakeChirp_ChirpReal(length, work.data(), high);
    for (float v : work) ASSERT_EQ(v, kJunk) << length;
  }
}

TEST_F(ChirpTest, ChirpTransformedAsItsOwnResponse) {
  for (int32_t n : {8, 256}) {
    SCOPED_TRACE(n);
    std::vector<float> work(size_t(4 * n) + 1, kJunk);
    MakeChirp_ChirpReal(n, work.data(), 4 * n - 1);
    std::copy(work.begin() + 2 * n, work.begin() + 3 * n, work.begin());
    TransformResponse_ChirpReal(n, 1.0, -180.0, 0, 0, 1e-5, work.data(), 4 * n - 1);
    for (int32_t i = 1; i < n / 2; ++i) {
      ASSERT_NEAR(work[size_t(i)], IdealGain(i, n), 1e-4) << i;
      ASSERT_NEAR(work[size_t(n + i)], IdealPhase(i, n), 2e-3) << i;
    }
    EXPECT_EQ(work[size_t(4 * n)], kJunk);
  }
  // 22.5, 45 and 67.5 degrees at n = 8, on four separate arrays.
  std::vector<float> re = Chirp(8), im(8), gains(8, kJunk), phases(8, kJunk);
  TransformResponseExt_ChirpReal(8, 1.0, -180.0, 0, 0, 1e-5, re.data(), im.data(), gains.data(),
                                 phases.data(), 2);
  EXPECT_NEAR(phases[1], 22.5, 1e-4);
  EXPECT_NEAR(phases[2], 45.0, 1e-4);
  EXPECT_NEAR(phases[3], 67.5, 1e-4);
  EXPECT_NEAR(gains[3], IdealGain(3, 8), 1e-5);
  EXPECT_EQ(gains[0], kJunk);
  EXPECT_EQ(phases[4], kJunk);

  // A response of all zeros: the first bin starts from phase 0, each later one carries the
  // phase of the bin before it, and all get their corrections (45 i^2 + 22.5 i degrees).
  std::vector<float> zero(8, 0.0f);
  TransformResponseExt_ChirpReal(8, 1.0, -180.0, 0, 0, 1e-5, zero.data(), im.data(),
                                 gains.data(), phases.data(), 2);
  EXPECT_EQ(gains[1], 0.0f);
  EXPECT_NEAR(phases[1], 67.5, 1e-4);
  EXPECT_NEAR(phases[2], -67.5, 1e-4);  // 67.5 + 225, wrapped
  EXPECT_NEAR(phases[3], 45.0, 1e-4);   // -67.5 + 472.5, wrapped
}

TEST_F(ChirpTest, InterfaceTimingIsTakenOut) {
  const int32_t n = 64;
  const double interval = 1e-5;
  using C = std::complex<double>;
  // A path with the interface's delay or filters, and the corrections that describe it: the
  // transform gives back the undistorted path.
  struct Case {
    const char* what;
    double delay, samples, inTau, outTau;
    C (*path)(double omega);
  } cases[] = {
      {"one sample late", 0, -1, 0, 0,
       [](double w) { return std::exp(C(0, -w * 1e-5)); }},
      {"3 us late", -3e-6, 0, 0, 0, [](double w) { return std::exp(C(0, -w * 3e-6)); }},
      {"input filter", 0, 0, 4e-6, 0, [](double w) { return 1.0 / C(1, w * 4e-6); }},
      {"output filter", 0, 0, 0, 7e-6, [](double w) { return 1.0 / C(1, w * 7e-6); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DacToAdcDelay_ADMeasure = c.delay;
    SampleCorrection_ADMeasure = c.samples;
    InputFilterTau_ADMeasure = c.inTau;
    OutputFilterTau_ADMeasure = c.outTau;
    std::vector<float> re = ChirpThrough(n, interval, c.path), im(n), gains(n), phases(n);
    TransformResponseExt_ChirpReal(n, 1.0, -180.0, 0, 0, interval, re.data(), im.data(),
                                   gains.data(), phases.data(), 2);
    for (int32_t i = 1; i < n / 2; ++i) {
      ASSERT_NEAR(gains[i], IdealGain(i, n), 2e-4) << i;
      ASSERT_NEAR(Wrap(phases[i] - IdealPhase(i, n)), 0.0, 5e-3) << i;
      ASSERT_GE(phases[i], -180.0f);
      ASSERT_LT(phases[i], 180.0f);
    }
  }

  // The Tarvix's input filter attenuates twice; its phase is corrected once.
  InitModule_ADMeasure();
  InputFilterTau_ADMeasure = 4e-6;
  std::vector<float> re = ChirpThrough(n, interval, cases[2].path), im(n), gains(n), phases(n);
  ASSERT_EQ(SetBoardType_ITC(Tarvix_ITCBase), 0);
  TransformResponseExt_ChirpReal(n, 1.0, -180.0, 0, 0, interval, re.data(), im.data(),
                                 gains.data(), phases.data(), 2);
  for (int32_t i = 1; i < n / 2; ++i) {
    const double att = TimeConstant_ChirpReal(4e-6, 2.0 * M_PI * i / (n * interval));
    ASSERT_NEAR(gains[i], IdealGain(i, n) / att, 2e-4) << i;
    ASSERT_NEAR(Wrap(phases[i] - IdealPhase(i, n)), 0.0, 5e-3) << i;
  }
}

// A simulated board relates each input sample to the output sample of its own slot, with no
// staircase, delay or filter between them: with the board kind's corrections loaded, the chirp
// as its own response is gain 1 and phase 0 at every bin.
TEST_F(ChirpTest, ASimulatedBoardsResponseTakesNoCorrection) {
  OpenQuietItc18(false);
  LoadCorrections(ITC18_ITCBase);
  const int32_t n = 64;
  std::vector<float> re = Chirp(n), im(n), gains(n), phases(n);
  TransformResponseExt_ChirpReal(n, 1.0, -180.0, 0, 0, 1e-5, re.data(), im.data(), gains.data(),
                                 phases.data(), 2);
  for (int32_t i = 1; i < n / 2; ++i) {
    ASSERT_NEAR(gains[i], 1.0, 1e-4) << i;
    ASSERT_NEAR(Wrap(phases[i]), 0.0, 2e-3) << i;
  }
}

TEST_F(ChirpTest, RatioOfTransferFunctions) {
  const int32_t n = 8;
  std::vector<float> tf = {0, 1, 2, 4, 8, kJunk, kJunk, kJunk,
                           0, -170, 100, 179, -30, kJunk, kJunk, kJunk};
  std::vector<float> same = tf;
  TransferFunctionRatio_ChirpReal(n, same.data(), 15, tf.data(), 15, -180.0);
  for (int i = 1; i <= n / 2; ++i) {
    EXPECT_EQ(same[size_t(i)], 1.0f) << i;
    EXPECT_EQ(same[size_t(n + i)], 0.0f) << i;
  }
  EXPECT_EQ(same[5], kJunk);  // beyond bin n/2: untouched
  EXPECT_EQ(same[13], kJunk);

  // Differences are brought into [minPhase, minPhase + 360).
  float g1[5] = {1, 1, 1, 1, 6}, p1[5] = {180, -540, 179.9f, -180.1f, 10};
  const float g2[5] = {1, 1, 1, 1, 4}, p2[5] = {0, 0, 0, 0, 20};
  TransferFunctionRatioExt_ChirpReal(n, g1, p1, g2, p2, -180.0);
  const float expect[5] = {-180, -180, 179.9f, 179.9f, -10};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(p1[i], expect[i], 1e-4) << i;
  EXPECT_EQ(g1[4], 1.5f);
  float q[5] = {370, 0, 0, 0, 0};
  TransferFunctionRatioExt_ChirpReal(n, g1, q, g2, p2, 0.0);
  EXPECT_NEAR(q[0], 10.0f, 1e-4);
  EXPECT_NEAR(q[4], 340.0f, 1e-4);

  // A second function shorter than 2n values is refused.
  std::vector<float> before = tf;
  TransferFunctionRatio_ChirpReal(n, tf.data(), 15, same.data(), 14, -180.0);
  EXPECT_EQ(tf, before);
}

TEST_F(ChirpTest, PolarFormAndFirstOrderMagnitude) {
  struct Case { double x, y, magnitude, phase; } cases[] = {
      {1, 0, 1, 0},     {0, 1, 1, -270},  {-1, 0, 1, -180}, {0, -1, 1, -90},
      {1, 1, M_SQRT2, -315}, {-2, -2, 2 * M_SQRT2, -135},
      {1e-4, 1, 1, -270 - 1e-4 * 180 / M_PI},  // near the axis: first order
  };
  for (const Case& c : cases) {
    double m = 0, p = 77;
    ConvertToPolar_ChirpReal(c.x, c.y, m, p);
    EXPECT_NEAR(m, c.magnitude, 1e-8) << c.x << "," << c.y;
    EXPECT_NEAR(p, c.phase, 1e-9) << c.x << "," << c.y;
  }
  double m = 5, p = 77;
  ConvertToPolar_ChirpReal(0, 0, m, p);
  EXPECT_EQ(m, 0.0);
  EXPECT_EQ(p, 77.0);
  EXPECT_DOUBLE_EQ(TimeConstant_ChirpReal(1e-3, 1e3), 1.0 / M_SQRT2);
  EXPECT_DOUBLE_EQ(TimeConstant_ChirpReal(0, 1e6), 1.0);
}

// A first-order low-pass of corner fc sampled at the bins of n points; the bins the transform
// does not fill hold junk.
std::vector<float> LowPass(int32_t n, double interval, double fc) {
  std::vector<float> tf(size_t(2 * n), kJunk);
  for (int32_t i = 0; i < n / 2; ++i) {
    const double x = i / (n * interval) / fc;
    tf[size_t(i)] = float(1.0 / std::sqrt(1.0 + x * x));
    tf[size_t(n + i)] = float(-std::atan(x) * 180.0 / M_PI);
  }
  return tf;
}

TEST_F(ChirpTest, SearchesOverBins) {
  const int32_t n = 1024;
  const double interval = 1e-5, bin = 1.0 / (n * interval);
  std::vector<float> tf = LowPass(n, interval, 5000.0);
  double f = 0, q = 0;
  // The corner (-45 degrees) lies between bins 51 and 52; phase and gain are interpolated.
  EXPECT_TRUE(FindCornerFrequencyAndQ_ChirpReal(interval, n, tf.data(), 2 * n - 1, -45.0,
                                                1000.0, f, q));
  EXPECT_NEAR(f, 5000.0, 5.0);
  EXPECT_NEAR(q, M_SQRT1_2, 1e-3);
  // Gain steps under 1 % of the low-frequency gain: the last bin above the level.
  EXPECT_TRUE(FindMinus3db_ChirpReal(interval, n, tf.data(), 2 * n - 1, 100.0, f));
  EXPECT_DOUBLE_EQ(f, 51 * bin);
  EXPECT_TRUE(FindFrequency_ChirpReal(0.5, interval, n, tf.data(), 2 * n - 1, 0.0, f));
  EXPECT_DOUBLE_EQ(f, 88 * bin);  // 5000 sqrt(3) Hz is bin 88.7
  // Coarse bins: the crossing is interpolated between them (0.707 of bin 1's gain at 5472 Hz).
  std::vector<float> coarse = LowPass(64, interval, 5000.0);
  EXPECT_TRUE(FindMinus3db_ChirpReal(interval, 64, coarse.data(), 127, 0.0, f));
  EXPECT_NEAR(f, 5472.0, 50.0);

  // A flat gain never falls to 0.707: the search ends at the top bin and fails.
  std::vector<float> flat(size_t(2 * n), 1.0f);
  EXPECT_FALSE(FindMinus3db_ChirpReal(interval, n, flat.data(), 2 * n - 1, 100.0, f));
  EXPECT_NEAR(f, (n / 2 - 1) * bin, 1e-9);
  // Too short a transfer function.
  EXPECT_FALSE(FindMinus3db_ChirpReal(interval, n, tf.data(), 2 * n - 2, 100.0, f));
  EXPECT_FALSE(FindCornerFrequencyAndQ_ChirpReal(interval, n, tf.data(), 2 * n - 2, -45.0,
                                                 100.0, f, q));

  // The maximum: windows stop at the last filled bin, so the junk above it never counts.
  FindFrequencyAtMaximum_ChirpReal(interval, n, tf.data(), 2 * n - 1, 0.0, 20, f);
  EXPECT_DOUBLE_EQ(f, bin);
  std::vector<float> peak = tf;
  peak[300] = 5.0f;
  FindFrequencyAtMaximum_ChirpReal(interval, n, peak.data(), 2 * n - 1, 0.0, 1, f);
  EXPECT_DOUBLE_EQ(f, 300 * bin);
  FindFrequencyAtMaximum_ChirpReal(interval, n, peak.data(), 2 * n - 1, 1e9, 1, f);
  EXPECT_DOUBLE_EQ(f, 300 * bin);  // a start beyond a quarter of the rate begins at n/4
  FindFrequencyAtMaximum_ChirpReal(interval, n, peak.data(), 2 * n - 1, 0.0, 0, f);
  EXPECT_DOUBLE_EQ(f, bin);  // no window: every mean is 0, the first bin wins

  // Bins from n/2 on are not filled: refused like bin 0.
  struct Case { double hz; bool ok; int32_t bin; } cases[] = {
      {0.4 * bin, false, 0},       {2.6 * bin, true, 3},  {(n / 2 - 1) * bin, true, n / 2 - 1},
      {(n / 2) * bin, false, 0},   {-3 * bin, false, 0},  {1e30, false, 0}};
  for (const Case& c : cases) {
    double gain = 9;
    EXPECT_EQ(FindGainFromFreq_ChirpReal(interval, n, tf.data(), 2 * n - 1, c.hz, gain), c.ok)
        << c.hz;
    EXPECT_EQ(gain, c.ok ? double(tf[size_t(c.bin)]) : 0.0) << c.hz;
  }
}

class ChirpAcquireTest : public ChirpTest {
 protected:
  static constexpr int32_t n = 64;
  std::vector<float> work = std::vector<float>(4 * n, 0.0f);
  std::vector<int16_t> samples = std::vector<int16_t>(3 * n, 0x5A5A);
  double interval = 1e-5, units = 0;
  // The averaged response expected of a path that gives the stimulus back: the chirp in DAC
  // units, `late` points late.
  std::vector<float> Echo(int32_t late) const {
    std::vector<float> e(n);
    for (int32_t k = 0; k < n; ++k)
      e[size_t(k)] = float(std::lround(float(work[size_t(2 * n + (k + n - late) % n)] * 3200.0)));
    return e;
  }
};

TEST_F(ChirpAcquireTest, AveragesTheRepeatedChirp) {
  MakeChirp_ChirpReal(n, work.data(), 4 * n - 1);
  EXPECT_TRUE(AcquireAverage_ChirpReal(0, 0, 1.0, interval, n, 2, 3, work.data(), 4 * n - 1,
                                       samples.data(), 3 * n - 1, units));
  EXPECT_EQ(units, 3200.0);
  const std::vector<float> echo = Echo(1);
  for (int32_t k = 0; k < n; ++k) ASSERT_EQ(work[size_t(k)], echo[size_t(k)]) << k;

  // Through the simulated board, stimulus and response sharing one buffer: each sample of the
  // response belongs to the stimulus sample of its own slot, and is not moved.
  OpenQuietItc18(false);
  std::fill(work.begin(), work.begin() + n, 0.0f);
  EXPECT_TRUE(AcquireAverage_ChirpReal(0, 0, 1.0, interval, n, 2, 2, work.data(), 4 * n - 1,
                                       samples.data(), 3 * n - 1, units));
  const std::vector<float> inStep = Echo(0);
  for (int32_t k = 0; k < n; ++k) ASSERT_EQ(work[size_t(k)], inStep[size_t(k)]) << k;
}

TEST_F(ChirpAcquireTest, RefusesShortBuffersAndReportsTheRange) {
  MakeChirp_ChirpReal(n, work.data(), 4 * n - 1);
  struct Case { const char* what; int32_t high, high2; uint32_t repeats, sweeps; } cases[] = {
      {"work buffer of 4n - 1", 4 * n - 2, 3 * n - 1, 2, 1},
      {"response buffer short of n (repeats + 1)", 4 * n - 1, 3 * n - 2, 2, 1},
      {"no repeats", 4 * n - 1, 3 * n - 1, 0, 1},
      {"no sweeps", 4 * n - 1, 3 * n - 1, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(AcquireAverage_ChirpReal(0, 0, 1.0, interval, n, c.repeats, c.sweeps,
                                          work.data(), c.high, samples.data(), c.high2, units));
    for (int16_t v : samples) ASSERT_EQ(v, 0x5A5A);
  }

  // An averaged point beyond -32000 units reaches the converter's range.
  for (auto [value, ok] : {std::pair{-32001, false}, std::pair{-32000, true},
                           std::pair{32001, false}}) {
    std::fill(work.begin() + 2 * n, work.begin() + 3 * n, 0.0f);
    work[size_t(2 * n + 5)] = float(value / 3200.0);
    EXPECT_EQ(AcquireAverage_ChirpReal(0, 0, 1.0, interval, n, 1, 1, work.data(), 4 * n - 1,
                                       samples.data(), 3 * n - 1, units),
              ok)
        << value;
    EXPECT_EQ(work[6], float(value));
  }
}

}  // namespace
