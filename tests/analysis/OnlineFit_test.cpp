// The measurements on trace segments: means and charges, the extremum with its fit, straight
// baseline and automatic bounds, threshold crossings, trace equations, the action-potential
// measures, and the services the higher modules install.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "ExpBase.h"
#include "OnlineFit.h"
#include "OnlineRunRig.h"
#include "ParserProcs.h"
#include "Photometry.h"

namespace {

// Checks the measurements on small sample vectors whose right answers can be worked out by hand.
// Some tests pass a plain trace record and a vector straight to one function. Others build
// segments and a sweep in the rig's trees, add analysis functions, run the offline analysis and
// read the results by function number. The function record is both input and output, since a call
// also writes the anchor position or the bounds into it. Hooks, scratch memory settings and the
// online flag are global, so a test that changes them depends on the set-up, the tear-down or its
// own last lines to put them back.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDt = 1e-4;  // the rig's sample interval

class OnlineFitTest : public qm::test::OnlineRunRig {
 protected:
  void SetUp() override {
    // Scratch pointer and size are set anew for each test, so a test may lower ScratchSize to
    // force the path without room and leave the next one unaffected. The size counts bytes, 320000
    // here, not samples.
    OnlineRunRig::SetUp();
    qm::ResetOnlineFitHooks();
    scratch.assign(16 * 20000, 0);
    State_StimBase.ScratchVector = scratch.data();
    State_StimBase.ScratchSize = int32_t(scratch.size());
  }
  void TearDown() override {
    qm::ResetOnlineFitHooks();
    OnlineRunRig::TearDown();
  }

  // A trace of that trace count in the sweep, its samples in the rig's heap.
  TraceRecord* AddTrace(SweepRecord* sweep, int32_t count, const std::vector<float>& samples) {
    TraceRecord* t = nullptr;
    EXPECT_TRUE(AddTrace_TreeTools(data.DataTree, sweep, t, 0));
    // The measurements look up a second trace by this count and not by its place in the sweep:
    // RightOperand = 3 finds the trace added here with count 3. Give each trace of a sweep its own
    // count.
    t->TraceCount = count;
    t->DAChannel = 1;
    t->AdcChannel = 1;
    t->XInterval = kDt;
    Assign_Strings(t->YUnit, "V");
    const int32_t n = int32_t(samples.size());
    void* block = nullptr;
    // The samples are copied as 4-byte REALs, so the caller's vector may be a temporary. The block
    // size, BufferBytes and the point counts all come from the same n and must stay in step.
    Allocate_Buffer(heap, int64_t(n) * 4, block);
    std::memcpy(block, samples.data(), size_t(n) * 4);
    t->DataBuffer = block;
    t->DataHeap = heap;
    t->BufferBytes = n * 4;
    t->DataPoints = t->LoadedPoints = n;
    return t;
  }

  static AnalysisFunctionRecord Function(uint8_t kind) {
    AnalysisFunctionRecord f{};
    FillDefaultFunction_OnlineProcs(&f, kind);
    return f;
  }
  static TraceRecord PlainTrace() {
    TraceRecord t{};
    t.XInterval = kDt;
    return t;
  }
  // The extremum of kind over all samples, fitted unless noFit.
  static double Extremum(AnalysisFunctionRecord& f, const std::vector<float>& s, bool noFit,
                         int32_t segmentPoints = 0) {
    TraceRecord t = PlainTrace();
    // DoFit works the other way round from its name: true switches the fit off and the raw sample
    // is returned. The record is taken by reference so that the tests can read AnchorPosition
    // after the call.
    f.DoFit = noFit;
    return MinMax_OnlineFit(f, nullptr, nullptr, &t, nullptr, nullptr, nullptr, s.data(), 0,
                            segmentPoints ? segmentPoints : int32_t(s.size()), 0,
                            int32_t(s.size()) - 1);
  }

  std::vector<uint8_t> scratch;
};

// ---- means and charges ------------------------------------------------------------------------

TEST_F(OnlineFitTest, MeansAndChargesCountOnlyValidSamples) {
  const std::vector<float> mixed = {1, -2, float(kNaN), 3, -4};
  const std::vector<float> none = {float(kNaN), float(kNaN)};
  // The sum 1 - 2 + 3 - 4 = -2 is divided by the 4 valid samples and not by the 5 passed in;
  // dividing by 5 would give -0.4.
  EXPECT_DOUBLE_EQ(ComputeMean_OnlineFit(nullptr, mixed.data(), 5), -0.5);
  EXPECT_TRUE(std::isnan(ComputeMean_OnlineFit(nullptr, none.data(), 2)));
  EXPECT_TRUE(std::isnan(ComputeMean_OnlineFit(nullptr, mixed.data(), 0)));
  EXPECT_TRUE(std::isnan(ComputeMean_OnlineFit(nullptr, nullptr, 3)));
  // Plain sums by sign, not scaled by time: 1 + 3 = 4 here, and 2 + 4 = 6 for the cathodic part,
  // which is returned as a positive number. With no samples the sum is 0, whereas the mean is NaN.
  EXPECT_EQ(ComputeAnodicIntegral_OnlineFit(mixed.data(), 5), 4.0);
  EXPECT_EQ(ComputeCathodicIntegral_OnlineFit(mixed.data(), 5), 6.0);
  EXPECT_EQ(ComputeAnodicIntegral_OnlineFit(mixed.data(), 0), 0.0);
}

// ---- the extremum -------------------------------------------------------------------------------

// A parabolic peak of height 5 at 10 and a trough of depth 5 at 30 over a zero line.
std::vector<float> PeakAndTrough() {
  std::vector<float> s(41, 0.0f);
  for (int i = 5; i <= 15; ++i) s[size_t(i)] = float(5.0 - 0.2 * (i - 10) * (i - 10));
  // The trough is the peak negated and moved by 20 samples, so the two magnitudes are bit for bit
  // the same. The tie tested below needs this; a rounding difference would decide it instead.
  for (int i = 25; i <= 35; ++i) s[size_t(i)] = -s[size_t(i - 20)];
  return s;
}

TEST_F(OnlineFitTest, EqualMagnitudesMakeExtrTakeTheMaximumWithAndWithoutTheFit) {
  // Kind 7 compares the magnitudes of maximum and minimum and returns the winner with its sign.
  // Kinds 8 and 9, used further down, take the maximum and the minimum whatever their size.
  AnalysisFunctionRecord f = Function(7);
  EXPECT_EQ(Extremum(f, PeakAndTrough(), true), 5.0);
  EXPECT_DOUBLE_EQ(f.AnchorPosition, 10 * kDt);
  EXPECT_NEAR(Extremum(f, PeakAndTrough(), false), 5.0, 1e-4);
  EXPECT_NEAR(f.AnchorPosition, 10 * kDt, 1e-8);
  // The larger magnitude wins otherwise, the trough here.
  std::vector<float> deeper = PeakAndTrough();
  deeper[30] = -6;
  EXPECT_EQ(Extremum(f, deeper, true), -6.0);
  f.Kind = 8;
  EXPECT_EQ(Extremum(f, deeper, true), 5.0);
  f.Kind = 9;
  EXPECT_EQ(Extremum(f, deeper, true), -6.0);
}

TEST_F(OnlineFitTest, TheFitFindsTheVertexBetweenSamplesAndTheTimeKindsReportIt) {
  // A peak whose vertex lies at 20.3.
  std::vector<float> s(60);
  for (int i = 0; i < 60; ++i) s[size_t(i)] = float(8.0 - 0.05 * (i - 20.3) * (i - 20.3));
  AnalysisFunctionRecord f = Function(76);  // Max_t
  // The nearest sample, 20, lies 0.3 off the vertex and holds 8 - 0.05 * 0.09 = 7.9955, so only a
  // fitted parabola can give 20.3 * kDt = 2.03 ms. Kind 76 returns that time as its value, and the
  // anchor holds the same time.
  const double t = Extremum(f, s, false);
  EXPECT_NEAR(t, 20.3 * kDt, 1e-9);
  EXPECT_NEAR(f.AnchorPosition, 20.3 * kDt, 1e-9);
  f.Kind = 8;
  EXPECT_NEAR(Extremum(f, s, false), 8.0, 1e-5);
  // Without the fit the sample stands.
  EXPECT_NEAR(Extremum(f, s, true), 8.0 - 0.05 * 0.09, 1e-6);
}

TEST_F(OnlineFitTest, ShortWindowsKeepTheSampleAndStraightStretchesGiveAWindowEnd) {
  AnalysisFunctionRecord f = Function(8);
  EXPECT_EQ(Extremum(f, {1, 3}, false), 3.0);  // two points: nothing to fit
  EXPECT_DOUBLE_EQ(f.AnchorPosition, 1 * kDt);
  std::vector<float> rising(20);
  for (int i = 0; i < 20; ++i) rising[size_t(i)] = float(i);
  // A straight line has no vertex, so the result has to stay inside the window: sample 19 for the
  // maximum of the ramp, sample 0 for the minimum below.
  EXPECT_NEAR(Extremum(f, rising, false), 19.0, 1e-6);
  EXPECT_NEAR(f.AnchorPosition, 19 * kDt, 1e-12);
  f.Kind = 9;
  EXPECT_NEAR(Extremum(f, rising, false), 0.0, 1e-6);
  EXPECT_NEAR(f.AnchorPosition, 0.0, 1e-12);
  // No valid sample: no value.
  EXPECT_TRUE(std::isnan(Extremum(f, {float(kNaN), float(kNaN), float(kNaN)}, true)));
}

TEST_F(OnlineFitTest, MinXAndMaxXTakeTheirOwnFittedExtremumOnTheXTrace) {
  SweepRecord* sweep = AddSweep({0});
  std::vector<float> y(80), x(80);
  for (int i = 0; i < 80; ++i) {
    // A parabolic peak at 20.3 and a deeper trough at 55.6.
    y[size_t(i)] = float(std::max(1 - 0.01 * (i - 20.3) * (i - 20.3), 0.0) -
                         std::max(2 - 0.02 * (i - 55.6) * (i - 55.6), 0.0));
    x[size_t(i)] = float(0.01 * i - 0.3);
  }
  TraceRecord* t = AddTrace(sweep, 2, y);
  AddTrace(sweep, 3, x);
  for (uint8_t kind : {uint8_t(104), uint8_t(103)}) {
    AnalysisFunctionRecord f = Function(kind);
    // The extremum is searched on y, then the X trace, count 3, is read at the fitted position:
    // 0.01 * 20.3 - 0.3 = -0.097 for kind 104 and 0.256 for kind 103. The trough is the larger in
    // magnitude, so kind 104 fails if it takes that one instead of the maximum. The data pointer
    // is moved on by 5 samples; a position not counted from the start of the trace would be off by
    // 0.05, far beyond the tolerance.
    f.RightOperand = 3;
    f.DoFit = false;
    const double position = kind == 104 ? 20.3 : 55.6;
    // The range starts at sample 5 of the trace.
    const double v = MinMax_OnlineFit(f, series, sweep, t, stimulation, nullptr, nullptr,
                                      y.data() + 5, 0, 100, 5, 79);
    EXPECT_NEAR(v, 0.01 * position - 0.3, 1e-5) << int(kind);
  }
}

TEST_F(OnlineFitTest, CursorIntersectionsMakeBothEndsOfTheRangeZero) {
  // A straight rise from 100 by 2 per sample with a bump of 10 in the middle.
  std::vector<float> s(40);
  for (int i = 0; i < 40; ++i) s[size_t(i)] = float(100 + 2 * i + (i == 20 ? 10 : 0));
  AnalysisFunctionRecord f = Function(8);
  // Baseline 1 subtracts the straight line through the first and last sample of the range. It runs
  // from 100 to 178 and passes 140 at sample 20, where the trace holds 150, so 10 remain.
  // Uncorrected, the maximum would be 178 at the last sample.
  f.Baseline = 1;
  EXPECT_NEAR(Extremum(f, s, true), 10.0, 1e-4);
  EXPECT_DOUBLE_EQ(f.AnchorPosition, 20 * kDt);
  f.Kind = 9;
  EXPECT_NEAR(Extremum(f, s, true), 0.0, 1e-4);
  // The corrected copy goes to the scratch vector; without room, no value.
  State_StimBase.ScratchSize = 100;
  // Forty samples need 160 bytes even as 4-byte values, so 100 bytes are too few. The call gives
  // NaN and does not fall back to the uncorrected samples.
  EXPECT_TRUE(std::isnan(Extremum(f, s, true)));
}

// ---- automatic bounds ------------------------------------------------------------------------------

TEST_F(OnlineFitTest, AutomaticBoundsFindTheFlanksOfAPeakOrFail) {
  Segments({{SegmentClass::Constant, 0.0, 0.02},
            {SegmentClass::Constant, 0.05, 0.2},
            {SegmentClass::Constant, 0.0, 0.02}});
  // The segments last 200, 2000 and 200 samples, 2400 in all. The Gaussian sits in the middle of
  // the second one: its centre is sample 1200 of the trace and its standard deviation 200 samples,
  // so the flanks must lie on either side of 1200.
  std::vector<float> s(2400, 0.0f);
  for (int i = 0; i < 2000; ++i)
    s[size_t(200 + i)] = float(std::exp(-0.5 * (i - 1000) * (i - 1000) / (200.0 * 200.0)));
  SweepRecord* sweep = AddSweep(s);
  TraceRecord* t = TraceOf(sweep);
  AnalysisFunctionRecord f = Function(8);
  f.Baseline = 2;
  int32_t first = 0, last = 0;
  ASSERT_TRUE(ComputeAutoPeak_OnlineFit(f, series, sweep, t, stimulation, s.data() + 200, 200,
                                        2000, first, last));
  EXPECT_GT(first, 200);
  EXPECT_LT(first, 1200);
  EXPECT_GT(last, 1200);
  EXPECT_LT(last, 2200);
  // first and last count from the start of the trace, while the bounds are fractions of the
  // segment, which starts at 200 and has 2000 points. A flank at sample 600 would give 400 / 2000
  // = 0.2.
  EXPECT_DOUBLE_EQ(f.LeftBound, double(first - 200) / 2000);
  EXPECT_DOUBLE_EQ(f.RightBound, double(last - 200) / 2000);

  // Fewer than 4 points, and a rise without a peak, fail and leave the bounds.
  AnalysisFunctionRecord g = Function(8);
  g.Baseline = 2;
  EXPECT_FALSE(ComputeAutoPeak_OnlineFit(g, series, sweep, t, stimulation, s.data() + 200, 200,
                                         3, first, last));
  std::vector<float> rise(2000);
  for (int i = 0; i < 2000; ++i) rise[size_t(i)] = float(i);
  EXPECT_FALSE(ComputeAutoPeak_OnlineFit(g, series, sweep, t, stimulation, rise.data(), 200,
                                         2000, first, last));
  EXPECT_EQ(g.LeftBound, 0.0);
  EXPECT_EQ(g.RightBound, 1.0);
  // Without room for the smoothed copy.
  State_StimBase.ScratchSize = 1000;
  // The smoothed copy of 2000 points takes at least 8000 bytes, so 1000 are too few, and the user
  // is told by the alert checked next.
  EXPECT_FALSE(ComputeAutoPeak_OnlineFit(g, series, sweep, t, stimulation, s.data() + 200, 200,
                                         2000, first, last));
  EXPECT_TRUE(AlertLine("Auto Peak: data exceed allocated scratch memory."));
}

TEST_F(OnlineFitTest, AFailedAutomaticSearchMeasuresTheWholeSegment) {
  Segments({{SegmentClass::Constant, 0.0, 0.02},
            {SegmentClass::Constant, 0.05, 0.1},
            {SegmentClass::Constant, 0.0, 0.02}});
  AnalysisFunctionRecord* max = Add(8);
  max->Baseline = 2;
  // These bounds show which window is used after the failure. The segment covers samples 200 to
  // 1199; with 0.4 to 0.6 still in force the ramp's maximum would be about 800 instead of 1199.
  max->LeftBound = 0.4;
  max->RightBound = 0.6;
  std::vector<float> s(1400);
  for (int i = 0; i < 1400; ++i) s[size_t(i)] = float(i);  // rises through the segment
  Offline(AddSweep(s));
  EXPECT_TRUE(AlertLine("Automatic Peak Detection failed. Please check your Cursor Bounds"));
  EXPECT_EQ(R(1), 1199.0);  // the segment's last sample
}

// ---- thresholds ------------------------------------------------------------------------------------

TEST_F(OnlineFitTest, ThresholdCrossingsByDirection) {
  TraceRecord t = PlainTrace();
  // The threshold 2.5 lies midway between 0 and 5, so linear interpolation puts each crossing half
  // a sample after the earlier point: 0 at sample 3 and 5 at sample 4 give 3.5. Direction 0 takes
  // crossings both ways, 1 the rising ones and 2 the falling ones, so 0, 5, 0, 5, 0, 5 has 5, 3
  // and 2 of them.
  struct Case {
    std::vector<float> s;
    uint8_t direction;
    double index;  // of the first crossing, NaN none
    double count;
  };
  const std::vector<Case> cases = {
      {{5, 5, 0, 0, 5, 5}, 1, 3.5, 1},  // starts above: must fall below first
      {{5, 5, 0, 0, 5, 5}, 0, 1.5, 2},
      {{5, 5, 0, 0, 5, 5}, 2, 1.5, 1},
      {{0, 5, 0, 5, 0, 5}, 0, 0.5, 5},
      {{0, 5, 0, 5, 0, 5}, 1, 0.5, 3},
      {{0, 5, 0, 5, 0, 5}, 2, 1.5, 2},
      {{0, 1, 2, 1, 0}, 0, kNaN, 0},    // never reaches 2.5
      {{2.5, 2.5, 2.5}, 0, kNaN, 0},    // all at the threshold
  };
  for (const Case& c : cases) {
    AnalysisFunctionRecord f = Function(77);
    f.SearchDirection = c.direction;
    const int32_t n = int32_t(c.s.size());
    const double time = ComputeThresholdTime_OnlineFit(f, &t, 2.5, c.s.data(), n, 1, 0, 0);
    if (std::isnan(c.index))
      EXPECT_TRUE(std::isnan(time));
    else
      EXPECT_NEAR(time, c.index * kDt, 1e-15) << int(c.direction);
    EXPECT_EQ(ComputeThresholdCrossings_OnlineFit(2.5, c.s.data(), n, 1, c.direction), c.count)
        << int(c.direction);
  }
  const std::vector<float> s = {0, 5};
  // A direction outside 0 to 2 gives NaN and not a count of 0, although these samples do cross the
  // threshold.
  EXPECT_TRUE(std::isnan(ComputeThresholdCrossings_OnlineFit(2.5, s.data(), 2, 1, 3)));
}

TEST_F(OnlineFitTest, AveragedWindowsStepByWholeWindowsAndStillFindTheFirstCrossing) {
  TraceRecord t = PlainTrace();
  // With its own X axis the trace adds XStart, 0.5 s, to the reported time. The anchor position
  // checked below goes without it.
  t.OwnXAxis = true;
  t.XStart = 0.5;
  std::vector<float> s(1000);
  for (int i = 0; i < 1000; ++i) s[size_t(i)] = float(i);
  AnalysisFunctionRecord f = Function(77);
  f.CursorMode = 0;
  // Windows of 5 points: window k has the mean k + 2; its centre is k + 2.
  const double time = ComputeThresholdTime_OnlineFit(f, &t, 500.2, s.data(), 1000, 5, 100, 150);
  // The threshold falls between the window centres 497 and 502, and interpolating on this ramp
  // gives back 500.2. To that the samples' offset of 150 is added, and in cursor mode 0 the
  // segment start of 100 is taken off: 550.2 * kDt + 0.5 = 0.55502 s. Mode 1 keeps the 100 and
  // gives 0.56502 s.
  EXPECT_NEAR(time, (500.2 + 150 - 100) * kDt + 0.5, 1e-12);
  EXPECT_NEAR(f.AnchorPosition, 500.2 * kDt, 1e-12);
  f.CursorMode = 1;
  EXPECT_NEAR(ComputeThresholdTime_OnlineFit(f, &t, 500.2, s.data(), 1000, 5, 100, 150),
              (500.2 + 150) * kDt + 0.5, 1e-12);
}

TEST_F(OnlineFitTest, ThresholdPositionsOnAnXTraceEndAtItsLastSample) {
  SweepRecord* sweep = AddSweep({0});
  const std::vector<float> y = {0, 0, 0, 0, 5, 5, 5, 5, 5, 5};
  TraceRecord* t = AddTrace(sweep, 2, y);
  AddTrace(sweep, 3, {10, 20, 30, 40, 50});
  // Interpolating y between samples 3 and 4 reaches 5.0 at exactly 4, so the X value is sample 4
  // itself. The X trace has only 5 samples, and a sixth must not be asked for to interpolate
  // towards. An offset of 2 moves the position to 6, past its end.
  AnalysisFunctionRecord f = Function(79);
  char unit[9] = {};
  // The crossing lies exactly on sample 4, the X trace's last.
  EXPECT_NEAR(ComputeThresholdAmpl_OnlineFit(f, stimulation, series, sweep, t, 3, 5.0, y.data(),
                                             10, 1, 0, unit, 8),
              50.0, 1e-9);
  EXPECT_STREQ(unit, "V");
  // Beyond the X trace: no value; never crossed: no value.
  EXPECT_TRUE(std::isnan(ComputeThresholdAmpl_OnlineFit(f, stimulation, series, sweep, t, 3, 5.0,
                                                        y.data(), 10, 1, 2, unit, 8)));
  EXPECT_TRUE(std::isnan(ComputeThresholdAmpl_OnlineFit(f, stimulation, series, sweep, t, 3, 9.0,
                                                        y.data(), 10, 1, 0, unit, 8)));
}

// ---- trace equations --------------------------------------------------------------------------------

TEST_F(OnlineFitTest, ATraceEquationReplacesExactlyItsPointsAndQIsTheTrapezoidalIntegral) {
  // With an interval of 0.5 the integral grows by 0.75, 1.25 and 1.75, which gives 0, 0.75, 2 and
  // 3.75. The 99 lies behind the 4 points asked for and would show a write past them.
  std::vector<float> s = {1, 2, 3, 4, 99};
  char message[81] = {};
  EXPECT_EQ(ComputeTraceEquation_OnlineFit(nullptr, 0, 0.5, 4, 0, s.data(), "Q", 1, nullptr,
                                           message, 80),
            4);
  EXPECT_EQ(s, (std::vector<float>{0, 0.75, 2, 3.75, 99}));

  s = {1, 2, 4, 99};
  // dt is the time since the first point and not the sample interval: it runs 0, 1, 2, so the
  // samples 1, 2, 4 become 1, 12 and 24.
  EXPECT_EQ(ComputeTraceEquation_OnlineFit(nullptr, 0, 1, 3, 0, s.data(), "dt*10+y", 7, nullptr,
                                           message, 80),
            3);
  EXPECT_EQ(s, (std::vector<float>{1, 12, 24, 99}));

  s = {0, 0, 0};
  // x starts at 0.5 and grows by 0.25, and i starts at the fifth argument, 7, and not at 0: 50 +
  // 7, 75 + 8 and 100 + 9.
  EXPECT_EQ(ComputeTraceEquation_OnlineFit(nullptr, 0.5, 0.25, 3, 7, s.data(), "x*100+i", 7,
                                           nullptr, message, 80),
            3);
  EXPECT_EQ(s, (std::vector<float>{57, 83, 109}));
}

TEST_F(OnlineFitTest, ATraceEquationRefusesNilSamplesAndReportsTheParser) {
  char message[81] = {};
  SweepRecord* sweep = AddSweep({1, 2});
  EXPECT_EQ(ComputeTraceEquation_OnlineFit(nullptr, 0, 1, 2, 0, nullptr, "y", 1, nullptr,
                                           message, 80),
            0);
  EXPECT_STREQ(message, "Equation: calling with illegal parameters");
  // Cleared so that the next comparison cannot pass on the text left by the call before.
  message[0] = '\0';
  EXPECT_EQ(ComputeTraceEquation_OnlineFit(sweep, 0, 1, 1, 0, nullptr, "y", 1, nullptr, message,
                                           80),
            0);
  EXPECT_STREQ(message, "Equation: calling with illegal parameters");
  // One point without samples and without a sweep is evaluated on a local value.
  EXPECT_EQ(ComputeTraceEquation_OnlineFit(nullptr, 0, 1, 1, 0, nullptr, "y+1", 3, nullptr,
                                           message, 80),
            1);
  // The message still held the refusal before this call, so an empty text shows that a successful
  // evaluation clears it.
  EXPECT_EQ(message[0], '\0');
  std::vector<float> s = {1, 2};
  EXPECT_EQ(ComputeTraceEquation_OnlineFit(nullptr, 0, 1, 0, 0, s.data(), "y", 1, nullptr,
                                           message, 80),
            0);
  EXPECT_EQ(ComputeTraceEquation_OnlineFit(nullptr, 0, 1, 2, 0, s.data(), "y*(", 3, nullptr,
                                           message, 80),
            0);
  EXPECT_NE(message[0], '\0');
  // An equation that does not parse must leave the samples as they were, with no point replaced.
  EXPECT_EQ(s, (std::vector<float>{1, 2}));
}

TEST_F(OnlineFitTest, TheFormulaNamesReachTraceEquationsOnceInstalled) {
  // V[2] reads this entry, as formulas count from 1 and the array from 0. With TR[2] taken from
  // the trace of count 2, the points become 1 * 3 + 10, 2 * 3 + 20 and 3 * 3 + 30.
  Settings_Setup.Value[1] = 3;
  SweepRecord* sweep = AddSweep({1, 2, 3});
  AddTrace(sweep, 2, {10, 20, 30});
  std::vector<float> s = {1, 2, 3};
  char message[81] = {};
  // The own point names only, before the formula names are installed.
  EXPECT_EQ(ComputeTraceEquation_OnlineFit(sweep, 0, 1, 3, 0, s.data(), "y*V[2]", 6, nullptr,
                                           message, 80),
            0);
  EXPECT_STREQ(message, "Unknown token");
  InitModule_ParserProcs();
  EXPECT_EQ(ComputeTraceEquation_OnlineFit(sweep, 0, 1, 3, 0, s.data(), "y*V[2]+TR[2]", 12,
                                           OnlinePulsed_TraceCountToDataAdr_ParserProcs,
                                           message, 80),
            3);
  EXPECT_EQ(s, (std::vector<float>{13, 26, 39}));
  qm::ResetOnlineRunHooks();
}

// ---- action potentials -----------------------------------------------------------------------------

class ActionPotentialTest : public OnlineFitTest {
 protected:
  // A baseline of 1.0 over segment 1 (100 samples); segments 2 and 3 (50 samples each) hold
  // 1.0 + the shape.
  SweepRecord* Sweep(const std::vector<float>& shape) {
    Segments({{SegmentClass::Constant, 0.0, 0.01},
              {SegmentClass::Constant, 0.05, 0.005},
              {SegmentClass::Constant, 0.0, 0.005}});
    std::vector<float> s(200, 1.0f);
    // The shape starts at sample 100, the first of segment 2, and may hold at most 100 values, or
    // it would run past the sweep's 200 samples.
    for (size_t i = 0; i < shape.size(); ++i) s[100 + i] = 1.0f + shape[i];
    return AddSweep(s);
  }
  // 0 until 10, up by 1 to 10 at 20, down by 0.5 to 0 at 40, to -2 at 60, then -2.
  static std::vector<float> Spike() {
    std::vector<float> s(100, 0.0f);
    for (int k = 10; k <= 20; ++k) s[size_t(k)] = float(k - 10);
    for (int k = 21; k <= 40; ++k) s[size_t(k)] = float(10 - (k - 20) * 0.5);
    for (int k = 41; k < 100; ++k) s[size_t(k)] = k <= 60 ? float(-(k - 40) * 0.1) : -2.0f;
    return s;
  }
  void Measure(SweepRecord* sweep) {
    // The twelve kinds are added in ascending order, and Of relies on it: result 1 belongs to kind
    // 84 and result 12 to kind 95, so no other function may be added before them. The constant 0.2
    // sets the levels at 20 % and 80 % of the amplitude.
    for (uint8_t kind = 84; kind <= 95; ++kind) Add(kind)->Constant = 0.2;
    Offline(sweep);
  }
  static double Of(uint8_t kind) { return R(kind - 83); }
};

TEST_F(ActionPotentialTest, LevelsTimesAndSlopesOfASpike) {
  Measure(Sweep(Spike()));
  EXPECT_DOUBLE_EQ(Of(84), 1.0);
  // Amplitudes are measured from the baseline, so the peak counts 10 although the sample holds 11.
  // The times count from the start of segment 2, not of the sweep.
  EXPECT_DOUBLE_EQ(Of(85), 10.0);
  EXPECT_NEAR(Of(86), 20 * kDt, 1e-15);
  EXPECT_NEAR(Of(87), -2.0, 1e-6);
  // The trace stays at its lowest value from sample 60 to the end, and the first of these equal
  // samples counts. It lies in segment 3, so the search runs beyond the segment that holds the
  // peak.
  EXPECT_NEAR(Of(88), 60 * kDt, 1e-15);
  EXPECT_NEAR(Of(89), 6 * kDt, 1e-12);   // 20 % at 12, 80 % at 18
  EXPECT_NEAR(Of(90), 1 / kDt, 1e-6);
  EXPECT_NEAR(Of(91), 12 * kDt, 1e-12);
  EXPECT_NEAR(Of(92), 12 * kDt, 1e-12);  // 80 % at 24, 20 % at 36
  EXPECT_NEAR(Of(93), -0.5 / kDt, 1e-6);
  // This is the moment at which the fall passes 80 %, sample 24, and not the span from 12 to 36,
  // which happens to be as long. The next test tells them apart, as its fall never reaches 20 %.
  EXPECT_NEAR(Of(94), 24 * kDt, 1e-12);
  EXPECT_NEAR(Of(95), 6 * kDt, 1e-12);   // half at 30
}

TEST_F(ActionPotentialTest, ASpikeThatStaysAboveHalfHasNoDecayAndAnEarlyMinimumGivesWayToTheLast) {
  std::vector<float> s = Spike();
  s[5] = -3;  // below everything after the peak
  // Held at 6 or more, the fall still passes 80 % (8, at sample 24) but not half (5) or 20 % (2),
  // so only the values that need those levels are NaN. The 5.5 put at the end is the lowest value
  // after the peak and still above half.
  for (int k = 21; k < 100; ++k) s[size_t(k)] = std::max(s[size_t(k)], 6.0f);
  s[99] = 5.5f;
  Measure(Sweep(s));
  EXPECT_NEAR(Of(87), 5.5, 1e-6);
  EXPECT_NEAR(Of(88), 99 * kDt, 1e-15);
  EXPECT_NEAR(Of(94), 24 * kDt, 1e-12);
  EXPECT_TRUE(std::isnan(Of(92)));
  EXPECT_TRUE(std::isnan(Of(93)));
  EXPECT_TRUE(std::isnan(Of(95)));
}

TEST_F(ActionPotentialTest, MissingSegmentsOrAStretchBeyondTheTraceGiveNoValue) {
  Segments({{SegmentClass::Constant, 0.0, 0.01}, {SegmentClass::Constant, 0.05, 0.005}});
  for (uint8_t kind : {uint8_t(84), uint8_t(85)}) Add(kind);
  AnalysisFunctionRecord* shifted = Add(85);
  // Points past the two segments of this stimulation. The result has to be NaN and not the value
  // of some other segment.
  shifted->YSegmentOffset = 5;
  Offline(AddSweep(std::vector<float>(50, 1.0f)));  // shorter than the baseline segment
  EXPECT_TRUE(std::isnan(R(1)));
  EXPECT_TRUE(std::isnan(R(2)));
  EXPECT_TRUE(std::isnan(R(3)));
}

// ---- values of the trace and the services above ---------------------------------------------------

TEST_F(OnlineFitTest, SolutionsAndImagingTracesAskTheirOwners) {
  TraceRecord t = PlainTrace();
  t.InternalSolution = 3;
  t.ExternalSolution = 4;
  t.Aux424 = 0.25;
  t.Aux432 = 0.5;
  EXPECT_EQ(SolutionToValue_OnlineFit(&t, true), 0.25);
  EXPECT_EQ(SolutionToValue_OnlineFit(&t, false), 0.5);
  EXPECT_TRUE(std::isnan(SolutionToValue_OnlineFit(nullptr, true)));
  // The owner writes v even when it declines, so solution 4 would leave 40 there. Getting 0.5
  // below shows that the returned false counts and the value stored in the trace is used.
  qm::OnlineFitHooks().solutionValue = [](int32_t n, double& v) {
    v = n * 10.0;
    return n == 3;
  };
  EXPECT_EQ(SolutionToValue_OnlineFit(&t, true), 30.0);
  EXPECT_EQ(SolutionToValue_OnlineFit(&t, false), 0.5);

  Segments({{SegmentClass::Constant, 0.02, 0.01}, {SegmentClass::Constant, 0.07, 0.01}});
  SweepRecord* sweep = AddSweep({0, 0});
  void* segment = Get_Tree(channel, 2);
  EXPECT_NEAR(SegmentAmplitude_OnlineFit(sweep, TraceOf(sweep), stimulation, segment), 0.07,
              1e-12);
  // While the analysis runs online the channel's holding is the same afterwards.
  channel->Holding = -0.06;
  IsOnlineAnalysis_OnlineBase = true;
  SegmentAmplitude_OnlineFit(sweep, TraceOf(sweep), stimulation, segment);
  // The flag is global and is taken back before the checks that follow, so that they do not run as
  // an online analysis.
  IsOnlineAnalysis_OnlineBase = false;
  EXPECT_EQ(channel->Holding, -0.06);
  qm::OnlineFitHooks().isImagingTrace = [](const TraceRecord&) { return true; };
  // Adding n to the wavelength shows which number the caller passes: the sweep's own count. For an
  // imaging trace this value takes the place of the segment's 0.07.
  qm::OnlineFitHooks().imagingWavelength = [](const TraceRecord&, int32_t n, void*) {
    return 340.0 + n;
  };
  EXPECT_EQ(SegmentAmplitude_OnlineFit(sweep, TraceOf(sweep), stimulation, segment),
            340.0 + sweep->SweepCount);
}

TEST_F(OnlineFitTest, TheServicesAreTheirDefaultsUntilTheirOwnersInstallThem) {
  qm::OnlineFitServices& h = qm::OnlineFitHooks();
  TraceRecord t = PlainTrace();
  double v = 0;
  EXPECT_FALSE(h.isImagingTrace(t));
  EXPECT_TRUE(std::isnan(h.imagingWavelength(t, 1, nullptr)));
  EXPECT_FALSE(h.solutionValue(1, v));
  // h refers to the live table and follows each change, so the default evaluator has to be copied
  // before the modules install theirs.
  const auto plain = h.evaluatePoint;
  InitModule_Photometry();
  InitModule_ParserProcs();
  EXPECT_EQ(h.isImagingTrace, &IsImagingTrace_Photometry);
  EXPECT_EQ(h.imagingWavelength, &ImagingTraceWavelength_Photometry);
  EXPECT_NE(h.evaluatePoint, plain);
  qm::ResetOnlineFitHooks();
  EXPECT_EQ(h.evaluatePoint, plain);
  qm::ResetOnlineRunHooks();
  qm::ResetExportServices();
}

}  // namespace
