// Test waveforms, cycle analyses, timing corrections and the test-signal measurements, on the
// closed interface (the acquisition echoes) and on the simulated ITC-18.
#include "ADMeasure.h"
#include "ITC.h"
#include "ITCBase.h"
#include "MeasureFixture.h"
#include "SettingsRecord.h"
#include "SimItcDevices.h"
#include "SimTarvixUnit.h"
#include "TarvixSimRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using qm::test::MeasureTest;

constexpr int16_t kSentinel = 0x5A5A;

void FillSentinel() {
  std::fill(std::begin(StimArray_ADMeasure), std::end(StimArray_ADMeasure), kSentinel);
  std::fill(std::begin(DataArray_ADMeasure), std::end(DataArray_ADMeasure), kSentinel);
}

bool NothingOutput() {
  return std::all_of(std::begin(StimArray_ADMeasure), std::end(StimArray_ADMeasure),
                     [](int16_t v) { return v == kSentinel; }) &&
         std::all_of(std::begin(DataArray_ADMeasure), std::end(DataArray_ADMeasure),
                     [](int16_t v) { return v == kSentinel; });
}

TEST_F(MeasureTest, CorrectionsOfEachInterfaceKind) {
  struct Case { BoardType kind; double delay, inTau, outTau, samples; } cases[] = {
      {ITC16_ITCBase, -1.1e-6, 0, 4.5e-7, -1},
      {ITC18_ITCBase, -1.5e-6, 1.1e-6, 4.5e-7, -1},
      {ITC1600_ITCBase, 3.2e-6, 1.1e-6, 4.5e-7, -1},
      {Tarvix_ITCBase, -4.65e-6, 1.5e-7, 4.0e-7, -1},
      {NoBoard_ITCBase, 0, 0, 0, 0},
      {7, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    double d = 9, i = 9, o = 9, s = 9;
    GetCorrections_ADMeasure(c.kind, d, i, o, s);
    EXPECT_EQ(d, c.delay);
    EXPECT_EQ(i, c.inTau);
    EXPECT_EQ(o, c.outTau);
    EXPECT_EQ(s, c.samples);
  }
  LoadCorrections(Tarvix_ITCBase);
  InitModule_ADMeasure();
  EXPECT_EQ(DacToAdcDelay_ADMeasure, 0.0);
  EXPECT_EQ(SampleCorrection_ADMeasure, 0.0);
  EXPECT_EQ(InputFilterTau_ADMeasure, 0.0);
  EXPECT_EQ(OutputFilterTau_ADMeasure, 0.0);
  EXPECT_EQ(GetAdcLatency_ADMeasure(1e-5), 0);
}

TEST_F(MeasureTest, DacToAdcPhaseOfTheActiveKind) {
  ASSERT_EQ(SetBoardType_ITC(ITC16_ITCBase), 0);
  LoadCorrections(ITC16_ITCBase);
  EXPECT_NEAR(GetDacToAdcPhase_ADMeasure(0, 0, 1e-4), -1.1e-6 - 1e-4, 1e-15);
  // No board gives no channel offsets: only the loaded corrections count.
  ASSERT_EQ(SetBoardType_ITC(NoBoard_ITCBase), 0);
  LoadCorrections(Tarvix_ITCBase);
  EXPECT_NEAR(GetDacToAdcPhase_ADMeasure(1, 3, 2e-5), -4.65e-6 - 2e-5, 1e-15);
}

TEST_F(MeasureTest, SquareWave) {
  int16_t b[1202];
  std::fill(std::begin(b), std::end(b), kSentinel);
  MakeSquareWave_ADMeasure(1001, 50, 10, b, 1201);
  EXPECT_EQ(b[0], 0);
  for (int i = 1; i <= 49; ++i) ASSERT_EQ(b[i], 500) << i;
  for (int i = 50; i <= 1149; ++i) ASSERT_EQ(b[i], (i / 50) % 2 == 1 ? -1001 : 1001) << i;
  for (int i = 1150; i <= 1198; ++i) ASSERT_EQ(b[i], -500) << i;
  EXPECT_EQ(b[1199], 0);
  EXPECT_EQ(b[1200], kSentinel);
  EXPECT_EQ(b[1201], kSentinel);

  // A half period beyond the buffer: the first run fills it up to the last element.
  int16_t c[11];
  std::fill(std::begin(c), std::end(c), kSentinel);
  MakeSquareWave_ADMeasure(1001, 50, 10, c, 10);
  EXPECT_EQ(c[0], 0);
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(c[i], 500) << i;
  EXPECT_EQ(c[10], kSentinel);

  // Amplitude 1 halves to 0 at the ends; the most negative amplitude saturates.
  MakeSquareWave_ADMeasure(1, 2, 2, c, 10);
  const int16_t one[11] = {0, 0, -1, -1, 1, 1, -1, -1, 1, 0, kSentinel};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(c[i], one[i]) << i;
  MakeSquareWave_ADMeasure(-32768, 2, 1, c, 10);
  EXPECT_EQ(c[2], 32767);
  EXPECT_EQ(c[4], -32768);
}

TEST_F(MeasureTest, SineWave) {
  int16_t b[1202];
  std::fill(std::begin(b), std::end(b), kSentinel);
  MakeSineWave_ADMeasure(1000, 50, 10, b, 1201);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(b[i], 0) << i;
  // Eleven periods of a sine beginning with its negative half; the last point is 0.
  for (int i = 50; i < 1149; ++i) {
    const int j = (i - 50) % 100, u = j % 50;
    const int c = int(1000 * std::sin(M_PI * std::min(u, 50 - u) / 50.0));
    ASSERT_EQ(b[i], j < 50 ? -c : c) << i;
  }
  EXPECT_EQ(b[1149], 0);
  for (int i = 1150; i <= 1200; ++i) ASSERT_EQ(b[i], 0) << i;
  EXPECT_EQ(b[1201], kSentinel);

  // n = 0 still writes the template period.
  MakeSineWave_ADMeasure(1000, 5, 0, b, 1201);
  EXPECT_EQ(b[7], -int(1000 * std::sin(2 * M_PI / 5)));
  EXPECT_EQ(b[12], int(1000 * std::sin(2 * M_PI / 5)));
  EXPECT_EQ(b[14], 0);
  EXPECT_EQ(b[15], 0);

  // A template that would reach past the buffer is not written at all.
  std::vector<int16_t> big(200, kSentinel);
  MakeSineWave_ADMeasure(1000, 50, 0, big.data(), 100);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(big[i], 0) << i;
  for (int i = 100; i < 200; ++i) ASSERT_EQ(big[i], kSentinel) << i;
}

TEST_F(MeasureTest, AverageCyclesAndPeakWindows) {
  int16_t wave[1202] = {};
  MakeSquareWave_ADMeasure(1000, 50, 10, wave, 1201);
  wave[1000] = 2000;  // inside the last averaged period
  wave[1100] = 9999;  // beyond it
  int32_t sums[1202];
  int16_t avg[1202];
  std::fill(std::begin(sums), std::end(sums), -7);
  AverageCycles_ADMeasure(50, 10, wave, 1201, sums, 1201, avg, 1201);
  // The averaged cycle begins after a -A to +A edge.
  EXPECT_EQ(sums[0], 11000);
  EXPECT_EQ(avg[0], 1100);
  for (int i = 1; i < 50; ++i) ASSERT_EQ(avg[i], 1000) << i;
  for (int i = 50; i < 100; ++i) ASSERT_EQ(avg[i], -1000) << i;
  EXPECT_EQ(sums[99], -10000);
  EXPECT_EQ(sums[100], -7);

  // Periods beyond the data leave the sums and the average 0.
  AverageCycles_ADMeasure(50, 10, wave, 1000, sums, 1201, avg, 1201);
  EXPECT_EQ(sums[10], 0);
  EXPECT_EQ(avg[60], 0);

  // The windows are the central 40 points of each half: 5..44 against 55..94.
  int16_t cycle[100];
  std::fill(std::begin(cycle), std::end(cycle), int16_t(30000));
  std::fill(cycle + 5, cycle + 45, int16_t(700));
  std::fill(cycle + 55, cycle + 95, int16_t(-500));
  EXPECT_DOUBLE_EQ(PeakAmplitude_ADMeasure(cycle, 99, 50, 40), 600.0);
  EXPECT_EQ(PeakAmplitude_ADMeasure(cycle, 99, 50, 0), 0.0);
  EXPECT_EQ(PeakAmplitude_ADMeasure(cycle, 99, 30, 40), 0.0);
  EXPECT_EQ(PeakAmplitude_ADMeasure(cycle, 80, 50, 40), 0.0);  // window beyond the buffer
}

// Sums of 10 periods whose halves settle exponentially (tau in points) from base + m to base,
// mirrored in the second half; element 100 is left 0.
std::vector<int32_t> SettlingSums(double tau, double m, double base) {
  std::vector<int32_t> s(102, 0);
  for (int k = 0; k < 50; ++k) {
    s[k] = int32_t(std::lround(10 * (base + m * std::exp(-k / tau))));
    s[k + 50] = -s[k];
  }
  return s;
}

TEST_F(MeasureTest, TimeConstantFromSummedSquareCycle) {
  std::vector<int32_t> s = SettlingSums(8.0, 1000.0, 200.0);
  double tau = 0, amp = 0, base = 0;
  ASSERT_TRUE(GetTauFromSquareWave_ADMeasure(0, 50, 10, 1e-5, true, s.data(), 101, tau, amp,
                                             base));
  EXPECT_NEAR(tau, 8.0, 0.05);
  EXPECT_NEAR(amp, 500.0, 3.0);  // a quarter of the difference across the halves, per period
  EXPECT_NEAR(base, 200.0, 3.0);
  // A later start finds the same exponential and extrapolates its amplitude back to 0.
  ASSERT_TRUE(GetTauFromSquareWave_ADMeasure(3, 50, 10, 1e-5, true, s.data(), 101, tau, amp,
                                             base));
  EXPECT_NEAR(tau, 8.0, 0.1);
  EXPECT_NEAR(amp, 500.0, 5.0);

  struct Case {
    const char* what;
    std::vector<int32_t> sums;
    int32_t start, high;
    double tau;
  } cases[] = {
      {"flat cycle", std::vector<int32_t>(102, 5), 0, 101, 1e6},
      {"start past the search limit", s, 25, 101, 1e6},
      {"sums shorter than 2h + 1", s, 0, 99, 1e6},
      {"negative start", s, -1, 101, 1e6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(GetTauFromSquareWave_ADMeasure(c.start, 50, 10, 1e-5, true, c.sums.data(),
                                                c.high, tau, amp, base));
    EXPECT_EQ(tau, c.tau);
    EXPECT_EQ(amp, 0.0);
    EXPECT_EQ(base, 0.0);
  }
}

TEST_F(MeasureTest, CrossingDelay) {
  // The first half rises through the mid level (0) between points 10 and 11.
  int32_t s[100];
  for (int k = 0; k < 50; ++k) s[k] = std::min(-1050 + 100 * k, 1000);
  for (int k = 50; k < 100; ++k) s[k] = -1000;
  EXPECT_NEAR(DelayTime_ADMeasure(s, 99, 0, 50, 0, 0, 1e-5), 10.5e-5, 1e-12);
  // The DAC-to-ADC shift of the channels moves it.
  ASSERT_EQ(SetBoardType_ITC(ITC16_ITCBase), 0);
  LoadCorrections(ITC16_ITCBase);
  EXPECT_NEAR(DelayTime_ADMeasure(s, 99, 0, 50, 0, 0, 1e-5), 10.5e-5 - 1.1e-6 - 1e-5, 1e-12);
  // A falling first half crosses as well.
  int32_t f[100];
  for (int k = 0; k < 100; ++k) f[k] = -s[k];
  EXPECT_NEAR(DelayTime_ADMeasure(f, 99, 0, 50, 0, 0, 1e-5), 10.5e-5 - 1.1e-6 - 1e-5, 1e-12);

  // No crossing inside the first half (levels 1 and 0 have the mid level 0), a crossing at
  // point 0, too short a buffer: 0.
  int32_t flat[100];
  for (int k = 0; k < 100; ++k) flat[k] = k < 50 ? 1 : 0;
  EXPECT_EQ(DelayTime_ADMeasure(flat, 99, 0, 50, 0, 0, 1e-5), 0.0);
  for (int k = 0; k < 50; ++k) s[k] = 1000;
  EXPECT_EQ(DelayTime_ADMeasure(s, 99, 0, 50, 0, 0, 1e-5), 0.0);
  EXPECT_EQ(DelayTime_ADMeasure(f, 98, 0, 50, 0, 0, 1e-5), 0.0);
}

TEST_F(MeasureTest, SquareTestsOnTheEcho) {
  // The closed interface echoes: the gain is the DAC's units per volt over the ADC's.
  EXPECT_DOUBLE_EQ(Gain_ADMeasure(0, 0, 1.0, 1e-4), 1.0);
  EXPECT_EQ(DataArray_ADMeasure[1199], 0);
  EXPECT_EQ(DataArray_ADMeasure[1150], -1600);
  AdcUnitsPerVolt_ITCBase[2] = 6400.0;
  EXPECT_DOUBLE_EQ(Gain_ADMeasure(1, 2, 0.5, 1e-4), 0.5);
  // An amplitude beyond the output range is divided out as the clamped voltage.
  EXPECT_DOUBLE_EQ(Gain_ADMeasure(0, 0, 50.0, 1e-4), 1.0);
  EXPECT_EQ(StimArray_ADMeasure[60], -32767);

  double gain = 9, r0 = 9, r1 = 9, r2 = 9;
  RiseTime_ADMeasure(0, 0, 1.0, 1e-4, gain, r0, r1, r2);
  EXPECT_DOUBLE_EQ(gain, 1.0);
  EXPECT_EQ(r0, 0.0);  // the echo is at the new level at once
  EXPECT_EQ(r2, 0.0);
  // An inverting path: the signed peak keeps 0 meaning "arrived".
  AdcUnitsPerVolt_ITCBase[3] = -3200.0;
  RiseTime_ADMeasure(0, 3, 1.0, 1e-4, gain, r0, r1, r2);
  EXPECT_DOUBLE_EQ(gain, 1.0);
  EXPECT_EQ(r0, 0.0);
  EXPECT_EQ(r1, 0.0);

  // A flat settled response has no exponential.
  double tau = 0, amp = 9, base = 9;
  EXPECT_FALSE(TimeConstant_ADMeasure(0, 0, 1.0, 1e-4, 0, true, tau, amp, base));
  EXPECT_NEAR(tau, 1e6 * 1e-4, 1e-9);

  // Nothing goes out for a zero amplitude, or one below half a DAC unit.
  for (double a : {0.0, 1e-5}) {
    SCOPED_TRACE(a);
    FillSentinel();
    EXPECT_EQ(Gain_ADMeasure(0, 0, a, 1e-4), 1e-10);
    EXPECT_FALSE(TimeConstant_ADMeasure(0, 0, a, 1e-4, 0, true, tau, amp, base));
    EXPECT_EQ(tau, 1e-6);
    EXPECT_EQ(amp, 0.0);
    EXPECT_EQ(base, 0.0);
    RiseTime_ADMeasure(0, 0, a, 1e-4, gain, r0, r1, r2);
    EXPECT_EQ(gain, 0.0);
    EXPECT_EQ(r0, 0.0);
    EXPECT_TRUE(NothingOutput());
  }
}

TEST_F(MeasureTest, GainAndPhaseOnTheEcho) {
  double gain = 9, phase = 9;
  // Out-of-range counts: nothing output.
  for (uint32_t p : {0u, 1u, 101u}) {
    FillSentinel();
    GainAndPhase_ADMeasure(0, 0, 1.0, 1e-4, p, 10, gain, phase);
    EXPECT_EQ(gain, 0.0);
    EXPECT_EQ(phase, 0.0);
    EXPECT_TRUE(NothingOutput()) << p;
  }
  FillSentinel();
  GainAndPhase_ADMeasure(0, 0, 1.0, 1e-4, 50, 0, gain, phase);
  EXPECT_TRUE(NothingOutput());

  // 100 cycles of 50 points do not fit: 22 are measured after 2 of settling, 1200 points.
  FillSentinel();
  GainAndPhase_ADMeasure(0, 0, 1.0, 1e-4, 50, 100, gain, phase);
  EXPECT_EQ(DataArray_ADMeasure[1199], StimArray_ADMeasure[49]);
  EXPECT_EQ(DataArray_ADMeasure[1200], kSentinel);
  const double a = M_PI / 50;
  EXPECT_NEAR(gain, a / std::sin(a), 5e-4);
  EXPECT_NEAR(phase, 0.0, 0.02);

  // Two points per cycle: phase 0, gain halved.
  GainAndPhase_ADMeasure(0, 0, 1.0, 1e-4, 2, 5, gain, phase);
  EXPECT_EQ(phase, 0.0);
  EXPECT_NEAR(gain, 1.0, 1e-12);

  // The reference is moved by the DAC-to-ADC shift counted in points: with the ITC-16's
  // corrections an undelayed echo leads by (1 + 1.1e-6 / interval) points of 50.
  ASSERT_EQ(SetBoardType_ITC(ITC16_ITCBase), 0);
  LoadCorrections(ITC16_ITCBase);
  GainAndPhase_ADMeasure(0, 0, 1.0, 1e-4, 50, 10, gain, phase);
  EXPECT_NEAR(phase, 360.0 * (1.0 + 1.1e-6 / 1e-4) / 50.0, 0.02);
  EXPECT_NEAR(gain, a / std::sin(a), 5e-4);
}

TEST_F(MeasureTest, TriangleResponseLevel) {
  // At 1 V (3200 units) the triangle steps 128 units per point; averaged from the first
  // negative peak the rising branch reads 128 (k - 25), the falling branch the opposite.
  struct Case { double from, to, volts; } cases[] = {
      {0.5, 1.0, 0.04 * 12},     // points 25..49
      {0.0, 1.0, 0.04 * -0.5},   // the whole half period
      {0.0, 0.02, 0.04 * -25},   // point 0 only: to rounds up to a whole point
      {-1.0, 0.02, 0.04 * -25},  // the window stays inside the half period
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_NEAR(MeanFromRamp_ADMeasure(0, 0, 1.0, 1e-4, c.from, c.to), c.volts, 1e-12);
  }
  EXPECT_EQ(StimArray_ADMeasure[24], 0);
  EXPECT_EQ(StimArray_ADMeasure[50], -3200);
  EXPECT_EQ(StimArray_ADMeasure[100], 3200);
  EXPECT_EQ(StimArray_ADMeasure[1124], 128);
  EXPECT_EQ(StimArray_ADMeasure[1125], 0);
  // No point selected: 0 without output.
  for (double from : {0.5, 0.6}) {
    FillSentinel();
    EXPECT_EQ(MeanFromRamp_ADMeasure(0, 0, 1.0, 1e-4, from, 0.5), 0.0);
    EXPECT_TRUE(NothingOutput());
  }
}

TEST_F(MeasureTest, MeanAndRmsAtRest) {
  double mean = 9, rms = 9;
  FillSentinel();
  MeanAndRms_ADMeasure(0, 1e-4, 1, mean, rms);
  EXPECT_EQ(mean, 0.0);
  EXPECT_EQ(rms, 0.0);
  EXPECT_TRUE(NothingOutput());
  // More points than the buffer holds: all 1202 are sampled (the closed interface gives 0).
  MeanAndRms_ADMeasure(0, 1e-4, 5000, mean, rms);
  EXPECT_EQ(DataArray_ADMeasure[1201], 0);
  EXPECT_EQ(mean, 0.0);
  EXPECT_EQ(rms, 0.0);

  struct Case { std::vector<int16_t> data, left; double mean, rms; } cases[] = {
      {{3200, 6400, 9600}, {-3200, 0, 3200}, 2.0, 1.0},
      {{0, 1}, {0, 1}, 0.5 / 3200, 1.0 / 3200},  // the truncated mean is removed
      {{-32768, 32767}, {-32768, 32767}, -0.5 / 3200, std::sqrt(32768.0 * 32768 + 32767.0 * 32767) / 3200},
      {{640}, {0}, 0.2, 0.0},  // one value has no spread
  };
  for (Case& c : cases) {
    ComputeMeanAndRms_ADMeasure(0, c.data.data(), int32_t(c.data.size()), mean, rms);
    EXPECT_DOUBLE_EQ(mean, c.mean);
    EXPECT_DOUBLE_EQ(rms, c.rms);
    EXPECT_EQ(c.data, c.left);
  }
  Variance_ADMeasure(0, 1e-4, mean, rms);
  EXPECT_EQ(mean, 0.0);
  EXPECT_EQ(rms, 0.0);
}

TEST_F(MeasureTest, QuickMeansNeedAnOpenInterface) {
  SetDacReal_ITC(0, 1.5);
  FillSentinel();
  EXPECT_EQ(SampleMean_ADMeasure(0), 0.0);
  double m1 = 9, m2 = 9;
  Sample2Means_ADMeasure(0, 1, m1, m2);
  EXPECT_EQ(m1, 0.0);
  EXPECT_EQ(m2, 0.0);

  OpenQuietItc18(false);
  SetDacReal_ITC(0, 1.5);
  SetDacReal_ITC(1, -2.0);
  AdcUnitsPerVolt_ITCBase[1] = 6400.0;  // each mean is divided by its channel's units
  EXPECT_DOUBLE_EQ(SampleMean_ADMeasure(0), 1.5);
  Sample2Means_ADMeasure(0, 1, m1, m2);
  EXPECT_DOUBLE_EQ(m1, 1.5);
  EXPECT_DOUBLE_EQ(m2, -1.0);
}

TEST_F(MeasureTest, SimulatedItc18) {
  OpenQuietItc18(false);
  EXPECT_NEAR(Gain_ADMeasure(0, 0, 1.0, 2e-5), 1.0, 1e-3);
  double gain = 0, phase = 0;
  // The board delivers the response in step with the stimulus, and its output holds no
  // staircase between the samples: the sine's own gain and no phase without corrections.
  GainAndPhase_ADMeasure(0, 0, 1.0, 2e-5, 40, 20, gain, phase);
  EXPECT_NEAR(gain, 1.0, 2e-4);
  EXPECT_NEAR(phase, 0.0, 0.02);

  Shutdown_ITC();
  qm::platform::ResetSimItcDevices();
  qm::platform::SetSimItcClock(&clock_);
  OpenQuietItc18(true);
  qm::platform::SimItcBoard* board = qm::platform::FindSimItcBoard(qm::platform::SimItcKind::Itc18, 0);
  ASSERT_NE(board, nullptr);
  qm::platform::ModelCell cell;
  cell.Configure(board->Config().Cell);
  double tau = 0, amp = 0, base = 0;
  // 50 mV at the DA output steps the cell by 10 mV: 1 nA, 1 V at the current monitor.
  EXPECT_TRUE(TimeConstant_ADMeasure(0, 0, 0.05, 2e-5, 0, true, tau, amp, base));
  EXPECT_NEAR(tau, cell.Tau(), 0.05 * cell.Tau());
}

// The board kind's delays, filters, stepped output and latency move describe a real board of
// the kind. A simulated board relates each input sample to the output sample of its slot: with
// the kind's corrections loaded, as the amplifier control loads them, its measurements leave
// them out and still find the response in step, at the sine's own gain. The loaded values stay
// as they are, and apply again once no simulated board is open.
TEST_F(MeasureTest, TheKindsCorrectionsAreLeftOutOnASimulatedItcBoard) {
  ASSERT_EQ(SetBoardType_ITC(ITC18_ITCBase), 0);
  LoadCorrections(ITC18_ITCBase);
  EXPECT_FALSE(BoardIsSimulated_ITC());
  EXPECT_NEAR(GetDacToAdcPhase_ADMeasure(0, 0, 2e-5), -1.5e-6 - 2e-5, 1e-15);
  Corrections_ADMeasure c = ActiveCorrections_ADMeasure();
  EXPECT_EQ(c.Delay, -1.5e-6);
  EXPECT_EQ(c.InputTau, 1.1e-6);
  EXPECT_EQ(c.OutputTau, 4.5e-7);
  EXPECT_EQ(c.SampleCorrection, -1.0);
  EXPECT_TRUE(c.SteppedOutput);
  EXPECT_EQ(ResponseDelay_ADMeasure(2e-5), 1);

  OpenQuietItc18(false);
  EXPECT_TRUE(BoardIsSimulated_ITC());
  c = ActiveCorrections_ADMeasure();
  EXPECT_EQ(c.Delay, 0.0);
  EXPECT_EQ(c.InputTau, 0.0);
  EXPECT_EQ(c.OutputTau, 0.0);
  EXPECT_EQ(c.SampleCorrection, 0.0);
  EXPECT_FALSE(c.SteppedOutput);
  EXPECT_EQ(ResponseDelay_ADMeasure(2e-5), 0);
  double gain = 0, phase = 0;
  GainAndPhase_ADMeasure(0, 0, 1.0, 2e-5, 40, 20, gain, phase);
  EXPECT_NEAR(phase, 0.0, 0.02);
  // Eight points a cycle: a staircase's correction would make it a / sin(a) = 1.026.
  GainAndPhase_ADMeasure(0, 0, 1.0, 2e-5, 8, 20, gain, phase);
  EXPECT_NEAR(gain, 1.0, 1e-3);
  EXPECT_NEAR(phase, 0.0, 0.05);
  EXPECT_EQ(DacToAdcDelay_ADMeasure, -1.5e-6);
  EXPECT_EQ(SampleCorrection_ADMeasure, -1.0);
  EXPECT_EQ(InputFilterTau_ADMeasure, 1.1e-6);
  EXPECT_EQ(OutputFilterTau_ADMeasure, 4.5e-7);

  Shutdown_ITC();
  EXPECT_FALSE(BoardIsSimulated_ITC());
  EXPECT_EQ(ActiveCorrections_ADMeasure().Delay, -1.5e-6);

  // Every ITC kind the library stand-in opens is a simulated board.
  for (BoardType kind : {ITC16_ITCBase, ITC18_ITCBase, ITC1600_ITCBase}) {
    SCOPED_TRACE(int(kind));
    ASSERT_TRUE(InitInterface_ITC(kind)) << ErrorText_ITCBase;
    EXPECT_TRUE(BoardIsSimulated_ITC());
    Shutdown_ITC();
    EXPECT_FALSE(BoardIsSimulated_ITC());
  }
}

// The default rig's simulated Tarvix unit is told by its serial; a unit no simulated unit
// serves under that serial counts as a real one and keeps the kind's corrections.
TEST_F(MeasureTest, TheKindsCorrectionsAreLeftOutOnASimulatedTarvixUnit) {
  qm::test::TarvixSimRig rig;
  qm::platform::SimTarvixUnit* unit = rig.Add("Sim");
  ASSERT_NE(unit, nullptr);
  const std::string serial = unit->RecordUnitSerial();
  ASSERT_EQ(serial.size(), 15u);
  EXPECT_TRUE(qm::platform::IsSimTarvixUnit(serial));
  EXPECT_FALSE(qm::platform::IsSimTarvixUnit("999999999999999"));
  EXPECT_FALSE(qm::platform::IsSimTarvixUnit(""));
  const uint8_t board = Settings_Setup.ADBoard;
  Settings_Setup.ADBoard = Tarvix_ITCBase;
  rig.clock.SetAutoStep(100'000);  // the start-up watches the unit for a while
  ASSERT_TRUE(InitInterface_ITC(Tarvix_ITCBase)) << ErrorText_ITCBase;
  LoadCorrections(Tarvix_ITCBase);
  EXPECT_TRUE(BoardIsSimulated_ITC());
  EXPECT_EQ(ActiveCorrections_ADMeasure().Delay, 0.0);
  EXPECT_EQ(ActiveCorrections_ADMeasure().InputTau, 0.0);
  EXPECT_FALSE(ActiveCorrections_ADMeasure().SteppedOutput);

  // The record now names another unit: the open device's serial is no simulated unit's.
  std::vector<uint8_t> record = unit->Eeprom();
  record.erase(record.begin(), record.begin() + 0x3E00);
  record[2] = uint8_t(record[2] == '9' ? '8' : '9');
  unit->SetEeprom(0x3E00, record.data(), 4);
  EXPECT_FALSE(qm::platform::IsSimTarvixUnit(serial));
  EXPECT_FALSE(BoardIsSimulated_ITC());
  const Corrections_ADMeasure c = ActiveCorrections_ADMeasure();
  EXPECT_EQ(c.Delay, -4.65e-6);
  EXPECT_EQ(c.InputTau, 1.5e-7);
  EXPECT_EQ(c.OutputTau, 4.0e-7);
  EXPECT_EQ(c.SampleCorrection, -1.0);
  EXPECT_TRUE(c.SteppedOutput);
  Shutdown_ITC();
  Settings_Setup.ADBoard = board;
}

TEST_F(MeasureTest, NoiseAndDriftInAdcUnitsSquared) {
  qm::platform::SimItcConfig c = qm::platform::GetSimItcConfig(qm::platform::SimItcKind::Itc18);
  c.ModelCellOn = true;
  c.Cell.NoiseAmps = 20e-12;  // 20 mV at the current monitor: 64 units rms
  qm::platform::SetSimItcConfig(qm::platform::SimItcKind::Itc18, c);
  ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase)) << ErrorText_ITCBase;
  double noise = 0, drift = 0;
  Variance_ADMeasure(0, 1e-4, noise, drift);
  EXPECT_NEAR(noise, 64.0 * 64.0, 0.1 * 64 * 64);
  // The block means of white noise spread by the noise over 64 points.
  EXPECT_NEAR(drift, 64.0, 40.0);
}

}  // namespace
