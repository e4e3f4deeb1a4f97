#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Buffer.h"
#include "PgfBase.h"
#include "Pulsed.h"
#include "Stim.h"
#include "StimDecode.h"
#include "StimFile.h"
#include "Tree.h"

namespace {

// A stimulus tree in memory: one stimulation with channels and segments made on demand.
class StimDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    InitModule_StimFile();
    InitModule_PgfBase();
    tree = Define_Tree("DecodeBuf.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                       FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    ASSERT_NE(tree, nullptr);
    root = Create_Tree(tree, nullptr);
    stim = static_cast<StimulationRecord*>(Create_Tree(tree, root));
    stim->NumberSweeps = 1;
    stim->SampleInterval = 1e-4;
  }
  void TearDown() override {
    PgfPoolRoot_PgfBase = nullptr;
    Shutdown_Tree(tree);
  }

  StimChannelRecord* AddChannel(double holding = 0) {
    auto* c = static_cast<StimChannelRecord*>(Create_Tree(tree, stim));
    c->Holding = holding;
    c->DacMode = 1;
    c->CompressionFactor = 1;
    c->LinkChannel = Entries_Tree(stim);
    return c;
  }
  StimSegmentRecord* AddSegment(StimChannelRecord* c, double voltage, double duration,
                                SegmentStorage storage = SegmentStorage::Stored,
                                SegmentClass kind = SegmentClass::Constant) {
    auto* s = static_cast<StimSegmentRecord*>(Create_Tree(tree, c));
    s->Class = kind;
    s->Storage = storage;
    s->Voltage = voltage;
    s->Duration = duration;
    s->DeltaVFactor = 1;
    s->DeltaTFactor = 1;
    return s;
  }
  std::vector<double> Values(double base, double inc, double factor, IncrementMode mode) {
    std::vector<double> v;
    for (int32_t n = 1; n <= stim->NumberSweeps; ++n)
      v.push_back(IncrementedValue_StimDecode(n, stim, base, inc, factor, uint8_t(mode)));
    return v;
  }
  std::vector<double> Steps(IncrementMode mode) { return Values(0, 1, 1, mode); }

  TreePtr tree = nullptr;
  void* root = nullptr;
  StimulationRecord* stim = nullptr;
};

void ExpectNear(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << "sweep " << i + 1;
}

TEST_F(StimDecodeTest, IncrementModesGiveTheirStepOrders) {
  stim->NumberSweeps = 5;
  ExpectNear(Values(-0.08, 0.01, 1, IncrementMode::Increase), {-0.08, -0.07, -0.06, -0.05, -0.04});
  ExpectNear(Values(-0.08, 0.01, 1, IncrementMode::Decrease), {-0.04, -0.05, -0.06, -0.07, -0.08});
  ExpectNear(Steps(IncrementMode::InterleavedIncrease), {0, 2, 1, 4, 3});
  ExpectNear(Steps(IncrementMode::Toggle), {0, 1, -1, 2, -2});
  ExpectNear(Values(0, 1, 2, IncrementMode::LogIncrease), {0, 1, 2, 4, 8});
  stim->NumberSweeps = 4;
  ExpectNear(Values(1, 0, 2, IncrementMode::Increase), {1, 2, 4, 8});
  ExpectNear(Values(0.5, 0, -1, IncrementMode::Increase), {0.5, -0.5, 0.5, -0.5});
  ExpectNear(Values(0, 0.01, -1, IncrementMode::Increase), {0, -0.01, 0, -0.01});
  stim->NumberSweeps = 6;
  ExpectNear(Steps(IncrementMode::InterleavedIncrease), {0, 2, 1, 4, 3, 5});
  ExpectNear(Steps(IncrementMode::InterleavedDecrease), {5, 3, 4, 1, 2, 0});
  ExpectNear(Steps(IncrementMode::Alternate), {0, 5, 1, 4, 2, 3});
  ExpectNear(Steps(IncrementMode::LogAlternate), {0, 5, 1, 4, 2, 3});  // factor 1: linear steps
  // Every reordering mode takes each step from 0 to N - 1 exactly once.
  for (int32_t sweeps = 1; sweeps <= 9; ++sweeps) {
    stim->NumberSweeps = sweeps;
    for (auto mode : {IncrementMode::Decrease, IncrementMode::InterleavedIncrease,
                      IncrementMode::InterleavedDecrease, IncrementMode::Alternate}) {
      std::vector<double> s = Steps(mode);
      std::vector<bool> seen(sweeps, false);
      for (double d : s) {
        ASSERT_GE(d, 0);
        ASSERT_LT(d, sweeps);
        EXPECT_FALSE(seen[size_t(d)]) << "mode " << int(mode) << " N " << sweeps;
        seen[size_t(d)] = true;
      }
    }
  }
  EXPECT_EQ(IncrementedValue_StimDecode(2, nullptr, 1, 1, 1, 0), 0);
}

// A logarithmic step of factor 0 takes the increment once (the factor's power 0 is 1) and
// nothing after; it never leaves a level or a duration undefined.
TEST_F(StimDecodeTest, LogarithmicStepsOfFactorZero) {
  stim->NumberSweeps = 4;
  ExpectNear(Values(0.01, 0.005, 0, IncrementMode::LogIncrease), {0.01, 0.015, 0.01, 0.01});
  ExpectNear(Values(0.01, 0.005, 0, IncrementMode::LogDecrease), {0.01, 0.01, 0.015, 0.01});
  ExpectNear(Values(0.01, 0.005, 0, IncrementMode::LogToggle), {0.01, 0.015, 0.005, 0.01});
  ExpectNear(Values(0.01, 0, 0, IncrementMode::LogIncrease), {0.01, 0.01, 0.01, 0.01});
}

TEST_F(StimDecodeTest, ParametersReplaceStoredValuesOnlyWithAPool) {
  StimChannelRecord* c = AddChannel();
  StimSegmentRecord* s = AddSegment(c, 0.01, 0.02);
  s->VoltageSource = 3;   // parameter 2
  s->DurationSource = 2;  // parameter 1
  EXPECT_DOUBLE_EQ(SegmentVoltage_StimDecode(1, stim, c, s, 0), 0.01);
  EXPECT_DOUBLE_EQ(SegmentDuration_StimDecode(1, stim, c, s), 0.02);

  StimRootRecord pool{};
  pool.Params[0] = -0.5;
  pool.Params[1] = 0.04;
  pool.Params[11] = 0.07;  // row 1, parameter 2
  PgfPoolRoot_PgfBase = &pool;
  EXPECT_DOUBLE_EQ(SegmentVoltage_StimDecode(1, stim, c, s, 0), 0.04);
  EXPECT_DOUBLE_EQ(s->Voltage, 0.04);  // the record shows the value last used
  // A negative duration parameter is taken as 0, and stored so.
  EXPECT_EQ(SegmentDuration_StimDecode(1, stim, c, s), 0);
  EXPECT_EQ(s->Duration, 0);
  double v = 1;
  EXPECT_DOUBLE_EQ(VoltageParameter_StimDecode(v, 3, 1), 0.07);
  double w = 1;
  EXPECT_DOUBLE_EQ(VoltageParameter_StimDecode(w, 0, 1), 1);
}

TEST_F(StimDecodeTest, StimSweepListRestrictsTheChannel) {
  stim->NumberSweeps = 9;
  StimChannelRecord* c = AddChannel(-0.07);
  AddSegment(c, -0.02, 0.01);
  StimSegmentRecord* step = AddSegment(c, 0.05, 0.01);
  struct Case {
    const char* text;
    std::vector<int32_t> active;
  } cases[] = {
      {"", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"ABS(TRACE-1)", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"STIMSWP(1,3-5,8)", {1, 3, 4, 5, 8}},
      {"x;stimswp(2-3) ", {2, 3}},
      {"STIMSWP(2", {}},
      {"STIMSWP(7)", {7}},
  };
  for (const Case& k : cases) {
    std::memset(c->BuildInstruction, 0, sizeof c->BuildInstruction);
    std::strncpy(c->BuildInstruction, k.text, sizeof c->BuildInstruction - 1);
    for (int32_t n = 1; n <= 9; ++n) {
      const bool on = std::find(k.active.begin(), k.active.end(), n) != k.active.end();
      // An inactive channel holds its first segment's level.
      EXPECT_DOUBLE_EQ(SegmentVoltage_StimDecode(n, stim, c, step, -0.07), on ? 0.05 : -0.02)
          << k.text << " sweep " << n;
    }
  }
}

TEST_F(StimDecodeTest, HoldingSourcesRelativeChannelsAndChainedHoldings) {
  stim->NumberSweeps = 4;
  StimChannelRecord* c = AddChannel(-0.07);
  StimSegmentRecord* hold = AddSegment(c, 99, 0.01);
  hold->VoltageSource = 1;
  StimSegmentRecord* last = AddSegment(c, 0.02, 0.01);
  last->DeltaVIncrement = 0.01;
  EXPECT_DOUBLE_EQ(SegmentVoltage_StimDecode(3, stim, c, hold, -0.07), -0.07);
  EXPECT_DOUBLE_EQ(SegmentVoltage_StimDecode(3, stim, c, last, -0.07), 0.04);

  // Keeping the last segment's level: sweep 3 starts at the last segment's value of sweep 2.
  c->SetLastSegAmpl = true;
  EXPECT_DOUBLE_EQ(ChannelHolding_StimDecode(1, stim, c, -0.07), -0.07);
  EXPECT_DOUBLE_EQ(ChannelHolding_StimDecode(3, stim, c, -0.07), 0.03);
  EXPECT_DOUBLE_EQ(SegmentVoltage_StimDecode(3, stim, c, hold, -0.07), 0.03);
  EXPECT_DOUBLE_EQ(ChannelHolding_StimDecode(3, stim, nullptr, -0.07), 0.03);  // first channel
  // Outside gap-free recording the holding does not chain, and the flag is kept.
  EXPECT_DOUBLE_EQ(SegmentTemplateVoltage_StimDecode(3, stim, c, hold, -0.07, false), -0.07);
  EXPECT_TRUE(c->SetLastSegAmpl);
  EXPECT_DOUBLE_EQ(SegmentTemplateVoltage_StimDecode(3, stim, c, hold, -0.07, true), 0.03);
  c->SetLastSegAmpl = false;

  // Relative to the membrane holding: the factor applies to the sum.
  c->StimToDacID = RelativeBit_Stim;
  last->DeltaVIncrement = 0;
  last->DeltaVFactor = 2;
  EXPECT_DOUBLE_EQ(SegmentVoltage_StimDecode(1, stim, c, last, -0.07), -0.05);
  EXPECT_DOUBLE_EQ(SegmentVoltage_StimDecode(2, stim, c, last, -0.07), -0.1);

  // Toggle and negative factors make the step direction alternate.
  last->VIncMode = IncrementMode::Toggle;
  last->DeltaVFactor = 1;
  EXPECT_EQ(SegmentBaseSign_StimDecode(2, stim, last), 1);
  EXPECT_EQ(SegmentBaseSign_StimDecode(3, stim, last), -1);

  EXPECT_EQ(SegmentVoltage_StimDecode(1, stim, nullptr, last, 0), 0);
  EXPECT_EQ(SegmentVoltage_StimDecode(1, stim, c, nullptr, 0), 0);
  EXPECT_EQ(SegmentDuration_StimDecode(1, nullptr, c, last), 0);
}

TEST_F(StimDecodeTest, FirstAndLastSweepSegmentsArePlayedOnlyThere) {
  stim->NumberSweeps = 3;
  StimChannelRecord* c = AddChannel();
  AddSegment(c, 0, 0.01, SegmentStorage::FirstSweep);
  AddSegment(c, 0, 0.02);
  AddSegment(c, 0, 0.04, SegmentStorage::LastSweep);
  EXPECT_DOUBLE_EQ(SweepTemplateLength_StimDecode(1, stim), 0.03);
  EXPECT_DOUBLE_EQ(SweepTemplateLength_StimDecode(2, stim), 0.02);
  EXPECT_DOUBLE_EQ(SweepTemplateLength_StimDecode(3, stim), 0.06);
  EXPECT_DOUBLE_EQ(PGF_CartoonLength_StimDecode(stim), 0.07);
  // The largest template is the last sweep's: buffers and point limits sized from the
  // first sweep alone would be 300 samples short in the last one.
  EXPECT_DOUBLE_EQ(MaxChannelTemplateLength_StimDecode(stim, c), 0.06);
  EXPECT_EQ(MaxChannelTemplatePoints_StimDecode(stim, c), 600);
  EXPECT_EQ(MaxSweepTemplatePoints_StimDecode(stim), 600);
  EXPECT_EQ(MinSweepTemplatePoints_StimDecode(stim), 200);
  // Stored data start 5 ms into segment 2: after the first-sweep segment only in sweep 1.
  stim->DataStartSegment = 2;
  stim->DataStartTime = 0.005;
  double conditioning = 0;
  EXPECT_NEAR(DataDelay_StimDecode(1, stim, conditioning), 0.015, 1e-12);
  EXPECT_NEAR(conditioning, 0.01, 1e-12);
  EXPECT_NEAR(DataDelay_StimDecode(2, stim, conditioning), 0.005, 1e-12);
  EXPECT_NEAR(conditioning, 0, 1e-12);
  int32_t before = 0, points = 0;
  for (int32_t n = 1; n <= 3; ++n) {
    EXPECT_EQ(SegmentPoints_StimDecode(n, stim, c, 1e-4, 2, before, points), 150) << n;
    EXPECT_EQ(ChannelPoints_StimDecode(n, stim, c, c), 150) << n;
  }
}

// With scan rates a ramp's duration follows the voltage step from the segment before it, so a
// stepping level before the ramp makes the sweeps' lengths differ just as a stepping ramp does.
TEST_F(StimDecodeTest, AScanRateRampAfterASteppingLevelChangesTheSweepLength) {
  stim->NumberSweeps = 3;
  stim->UseScanRates = true;
  StimChannelRecord* c = AddChannel();
  StimSegmentRecord* level = AddSegment(c, -0.1, 0.01);
  StimSegmentRecord* ramp = AddSegment(c, 0.1, 0, SegmentStorage::Stored, SegmentClass::Ramp);
  ramp->ScanRate = 1;
  ramp->DeltaTFactor = 1;
  level->DeltaVIncrement = -0.1;  // the ramp starts 100 mV lower in each sweep
  EXPECT_NEAR(SweepTemplateLength_StimDecode(3, stim), 0.01 + 0.4, 1e-12);
  EXPECT_NEAR(MaxSweepTemplateLength_StimDecode(stim), 0.41, 1e-12);
  EXPECT_EQ(MaxChannelTemplatePoints_StimDecode(stim, c), 4100);
  EXPECT_NEAR(MinSweepTemplateLength_StimDecode(stim), 0.21, 1e-12);
}

TEST_F(StimDecodeTest, ScanRatesSetRampDurations) {
  stim->UseScanRates = true;
  StimChannelRecord* c = AddChannel(-0.1);
  StimSegmentRecord* a = AddSegment(c, -0.1, 0.01);
  StimSegmentRecord* ramp = AddSegment(c, 0.1, 5, SegmentStorage::Stored, SegmentClass::Ramp);
  for (double rate : {0.5, -0.5}) {
    ramp->ScanRate = rate;
    EXPECT_NEAR(SegmentDuration_StimDecode(1, stim, c, ramp), 0.4, 1e-12) << rate;
  }
  ramp->ScanRate = 0;
  EXPECT_EQ(SegmentDuration_StimDecode(1, stim, c, ramp), 0);
  // A first-segment ramp starts at the holding; non-ramps keep their durations.
  a->Class = SegmentClass::Ramp;
  a->Voltage = 0.1;
  a->ScanRate = 1;
  EXPECT_NEAR(SegmentDuration_StimDecode(1, stim, c, a), 0.2, 1e-12);
  EXPECT_DOUBLE_EQ(SegmentDuration_StimDecode(1, nullptr, c, a), 0);
}

TEST_F(StimDecodeTest, SamplesPointsAndDataDelay) {
  StimChannelRecord* c = AddChannel();
  AddSegment(c, 0, 0.010, SegmentStorage::NotStored);
  AddSegment(c, 0, 0.020);
  AddSegment(c, 0, 0.030);
  EXPECT_EQ(SweepTemplatePoints_StimDecode(1, stim), 600);
  EXPECT_EQ(MaxCondPoints_StimDecode(1, stim), 100);
  int32_t before = -1, points = -1;
  EXPECT_EQ(SegmentPoints_StimDecode(1, stim, c, 1e-4, 3, before, points), 300);
  EXPECT_EQ(before, 200);
  EXPECT_EQ(points, 300);
  EXPECT_EQ(ChannelPoints_StimDecode(1, stim, c, c), 500);
  c->CompressionFactor = 4;
  EXPECT_EQ(ChannelPoints_StimDecode(1, stim, c, c), 125);
  c->CompressionFactor = 1;
  int32_t first = -1, count = -1;
  SegmentSamples_StimDecode(1, stim, c, 2, first, count);
  EXPECT_EQ(first, 100);
  EXPECT_EQ(count, 200);
  int32_t start = -1;
  double duration = -1;
  EXPECT_EQ(SegmentLength_StimDecode(1, stim, c, 1e-4, 3, start, duration), 200);
  EXPECT_NEAR(duration, 0.03, 1e-12);
  EXPECT_NEAR(SweepLength_StimDecode(1, stim), 0.05, 1e-12);

  double cond = -1;
  EXPECT_EQ(DataDelay_StimDecode(1, stim, cond), 0);
  EXPECT_EQ(cond, 0);
  stim->DataStartSegment = 2;
  stim->DataStartTime = 0.005;
  EXPECT_NEAR(DataDelay_StimDecode(1, stim, cond), 0.015, 1e-12);
  EXPECT_NEAR(cond, 0.01, 1e-12);
  EXPECT_EQ(DelaySamples_StimDecode(1, stim), 150);
  EXPECT_EQ(MaxDelaySamples_StimDecode(stim), 150);
  // Data start 5 ms into segment 2: it keeps 15 ms of data, segment 3 follows at point 150.
  EXPECT_EQ(SegmentPoints_StimDecode(1, stim, c, 1e-4, 3, before, points), 300);
  EXPECT_EQ(before, 150);
  SegmentSamples_StimDecode(1, stim, c, 2, first, count);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(count, 150);
  EXPECT_EQ(SegmentLength_StimDecode(1, stim, c, 1e-4, 3, start, duration), 150);
  // A delay shorter than one sample interval is none.
  stim->DataStartSegment = 1;
  stim->DataStartTime = 0.5e-4;
  EXPECT_EQ(DataDelay_StimDecode(1, stim, cond), 0);

  EXPECT_EQ(ChannelPoints_StimDecode(1, nullptr, c, c), 0);
  EXPECT_EQ(SegmentPoints_StimDecode(1, stim, nullptr, 1e-4, 3, before, points), 0);
}

// A first segment shortened by 0.1 ms a sweep lasts one sample interval in sweep 4: the data
// start one sample in, after it, although its summed duration comes out a hair below 0.1 ms.
TEST_F(StimDecodeTest, DataStartOneSampleInAfterSteppedDurations) {
  stim->NumberSweeps = 4;
  stim->DataStartSegment = 2;
  StimChannelRecord* c = AddChannel(-0.07);
  StimSegmentRecord* first = AddSegment(c, -0.09, 0.0004);
  first->DeltaTIncrement = -0.0001;
  first->TIncMode = IncrementMode::Increase;
  AddSegment(c, 0.01, 0.001);
  double conditioning = 0;
  EXPECT_NEAR(DataDelay_StimDecode(4, stim, conditioning), 1e-4, 1e-12);
  EXPECT_EQ(DelaySamples_StimDecode(4, stim), 1);
  EXPECT_EQ(ChannelPoints_StimDecode(4, stim, c, c), 10);
  TraceRecord t{};
  t.DAChannel = 1;
  t.XInterval = 1e-4;
  double a = 0;
  char unit[8];
  ASSERT_TRUE(IndexToAmplitude_StimDecode(&t, stim, 4, 0, a, unit));
  EXPECT_NEAR(a, 0.01, 1e-12);  // the first data point is the second segment's
  EXPECT_FALSE(IndexToAmplitude_StimDecode(&t, stim, 4, 10, a, unit));
}

// A compressed trace whose stored part ends on half a point: its point count and the search
// for the segment of a point round the same stored time, so the last counted point has a
// stimulus and the one after it has none.
TEST_F(StimDecodeTest, CompressedTraceEndingOnHalfAPointHasAStimulusAtItsLastPoint) {
  struct Case {
    double si;
    int16_t compression;
    std::vector<int> samples;  // per segment; negative: played but not stored
  };
  const Case cases[] = {
      {1e-4, 4, {3, -39, 40, 15}},  // 58 stored samples: 14.5 points
      {2e-5, 2, {30, 21, 23, 27}},  // 101 stored samples: 50.5 points
      {1e-5, 2, {-8, 29, 36}},      // 65 stored samples: 32.5 points
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "interval " << k.si << " compression " << k.compression);
    Shutdown_Tree(tree);
    tree = Define_Tree("DecodeBuf.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                       FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    root = Create_Tree(tree, nullptr);
    stim = static_cast<StimulationRecord*>(Create_Tree(tree, root));
    stim->NumberSweeps = 1;
    stim->SampleInterval = k.si;
    StimChannelRecord* c = AddChannel();
    c->CompressionFactor = k.compression;
    int stored = 0;
    for (int m : k.samples) {
      AddSegment(c, 0.01 * m, std::abs(m) * k.si,
                 m > 0 ? SegmentStorage::Stored : SegmentStorage::NotStored);
      if (m > 0) stored += m;
    }
    const int32_t points = ChannelPoints_StimDecode(1, stim, c, c);
    EXPECT_NEAR(points, stored / double(k.compression), 0.5 + 1e-9);
    TraceRecord t{};
    t.DAChannel = 1;
    t.XInterval = k.si * k.compression;
    double a = 0;
    char unit[8];
    EXPECT_TRUE(IndexToAmplitude_StimDecode(&t, stim, 1, points - 1, a, unit));
    EXPECT_NEAR(a, 0.01 * k.samples.back(), 1e-12);
    EXPECT_FALSE(IndexToAmplitude_StimDecode(&t, stim, 1, points, a, unit));
  }
}

TEST_F(StimDecodeTest, ContinuousSegmentsCountOnlyInTheTotalSamples) {
  StimChannelRecord* c = AddChannel();
  AddSegment(c, 0, 0.01);
  AddSegment(c, 0, 1.0, SegmentStorage::Stored, SegmentClass::Continuous);
  EXPECT_EQ(SweepTemplatePoints_StimDecode(1, stim), 100);
  EXPECT_EQ(TotalSweepSamples_StimDecode(1, stim), 10100);
  EXPECT_NEAR(ChannelWidth_StimDecode(1, stim, c), 0.01, 1e-12);
  EXPECT_NEAR(SweepLength_StimDecode(1, stim), 1.01, 1e-12);
}

TEST_F(StimDecodeTest, SeriesDurationsAndVariability) {
  stim->NumberSweeps = 5;
  stim->SweepInterval = 1;
  StimChannelRecord* c = AddChannel();
  StimSegmentRecord* s = AddSegment(c, 0, 0.1);
  EXPECT_NEAR(TotalSeriesDuration_StimDecode(stim), 4.5, 1e-12);
  EXPECT_NEAR(MaxSweepTemplateLength_StimDecode(stim), 0.1, 1e-12);

  // A second channel timed by the first one; a duration growing by 10 ms per sweep.
  StimChannelRecord* second = AddChannel();
  second->LinkChannel = 1;
  AddSegment(second, 0, 5.0);
  EXPECT_EQ(GetChannelTimeSource_StimDecode(second), c);
  s->DeltaTIncrement = 0.01;
  EXPECT_NEAR(MaxSweepTemplateLength_StimDecode(stim), 0.14, 1e-12);
  EXPECT_NEAR(MinSweepTemplateLength_StimDecode(stim), 0.1, 1e-12);
  EXPECT_EQ(MaxSweepTemplatePoints_StimDecode(stim), 1400);
  EXPECT_EQ(TotalSeriesSamples_StimDecode(stim), 1400);
  EXPECT_NEAR(MaxSweepLength_StimDecode(stim), 0.14, 1e-12);
  EXPECT_EQ(MaxSweepPoints_StimDecode(stim), 1400);
  EXPECT_NEAR(PageWidth_StimDecode(stim), 0.14, 1e-12);
  // The last sweep needs no interval after it.
  EXPECT_NEAR(MinSweepInterval_StimDecode(stim), 0.13, 1e-12);

  second->OwnSegTime = true;
  EXPECT_EQ(GetChannelTimeSource_StimDecode(second), second);
  EXPECT_NEAR(MaxChannelTemplateLength_StimDecode(stim, second), 5.0, 1e-12);
  EXPECT_NEAR(MinSweepTemplateLength_StimDecode(stim), 0.1, 1e-12);
  EXPECT_EQ(MinSweepTemplatePoints_StimDecode(stim), 1000);

  StimulationRecord* empty = static_cast<StimulationRecord*>(Create_Tree(tree, root));
  empty->NumberSweeps = 2;
  empty->SampleInterval = 1e-4;
  EXPECT_EQ(MinSweepTemplateLength_StimDecode(empty), 0);
  EXPECT_EQ(MinSweepTemplatePoints_StimDecode(empty), 0);
}

TEST_F(StimDecodeTest, DefaultPageWidthHoldsAThousandPoints) {
  AddChannel();
  struct Case {
    double si;
    int32_t compression;
    double width;
  } cases[] = {{1e-4, 1, 1}, {1e-4, 20, 10}, {0.02, 1, 100}, {0.5, 1, 1000}, {100, 1, 10000}};
  for (const Case& k : cases) {
    stim->SampleInterval = k.si;
    static_cast<StimChannelRecord*>(Get_Tree(stim, 1))->CompressionFactor = k.compression;
    EXPECT_EQ(DefPageWidth_StimDecode(stim), k.width) << k.si;
  }
  EXPECT_EQ(DefPageWidth_StimDecode(nullptr), 1);
}

TEST_F(StimDecodeTest, CountsSaturateInsteadOfOverflowing) {
  StimChannelRecord* c = AddChannel();
  AddSegment(c, 0, 1e12);
  EXPECT_EQ(SweepTemplatePoints_StimDecode(1, stim), 2147483647);
  EXPECT_EQ(ChannelPoints_StimDecode(1, stim, c, c), 2147483647);
}

TEST_F(StimDecodeTest, VoltageRanges) {
  stim->NumberSweeps = 3;
  StimChannelRecord* c = AddChannel(-0.07);
  StimSegmentRecord* s = AddSegment(c, -0.08, 0.1);
  s->DeltaVIncrement = 0.01;
  double lo = 0, hi = 0;
  GetVoltRange_StimDecode(stim, c, -0.07, lo, hi);
  EXPECT_NEAR(lo, -0.08, 1e-12);
  EXPECT_NEAR(hi, -0.06, 1e-12);
  s->Class = SegmentClass::Sine;
  c->SineAmplitude = 0.01;
  GetVoltRange_StimDecode(stim, c, -0.07, lo, hi);
  EXPECT_NEAR(lo, -0.09, 1e-12);
  EXPECT_NEAR(hi, -0.05, 1e-12);
  // Square wave: 10 cycles drifting up 1 mV per cycle above +20 mV, down to -10 mV.
  s->Class = SegmentClass::Square;
  s->DeltaVIncrement = 0;
  s->Voltage = 0;
  c->SquareMode = 0;
  c->SquareCycle = 0.01;
  c->SquarePosAmpl = 0.02;
  c->SquareNegAmpl = -0.01;
  c->SquareDurFactor = 0.5;
  c->SquareIncrement = 0.001;
  GetVoltRange_StimDecode(stim, c, -0.07, lo, hi);
  EXPECT_NEAR(lo, -0.07, 1e-12);  // the holding
  EXPECT_NEAR(hi, 0.03, 1e-12);
  lo = hi = 42;
  GetVoltRange_StimDecode(stim, nullptr, 0, lo, hi);
  EXPECT_EQ(lo, 42);

  // Scan rates: a ramp from the holding -0.1 V to 0.1 V in 0.4 s.
  StimChannelRecord* r = AddChannel(-0.1);
  GetScanrateRange_StimDecode(stim, r, -0.1, lo, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
  AddSegment(r, 0.1, 0.4, SegmentStorage::Stored, SegmentClass::Ramp);
  AddSegment(r, -0.1, 0.1, SegmentStorage::Stored, SegmentClass::Ramp);
  GetScanrateRange_StimDecode(stim, r, -0.1, lo, hi);
  EXPECT_NEAR(lo, -2, 1e-12);
  EXPECT_NEAR(hi, 0.5, 1e-12);
}

// A square wave turns over in the sweeps whose voltage step points down (a negative factor,
// toggling): its range holds the turned levels too, and the steps of as many cycles as its
// longest sweep plays.
TEST_F(StimDecodeTest, VoltageRangeOfSquareWavesThatTurnOverOrGrow) {
  struct Row {
    const char* what;
    IncrementMode mode;
    double factor, increment, durationIncrement, squareIncrement, lo, hi;
  } rows[] = {
      {"negative factor", IncrementMode::Increase, -1, 0.001, 0, 0, -0.021, 0.02},
      {"toggle", IncrementMode::Toggle, 1, 0, 0, 0, -0.02, 0.02},
      {"longer in later sweeps", IncrementMode::Increase, 1, 0, 0.004, 0.001, -0.005, 0.024},
  };
  StimChannelRecord* c = AddChannel(0);
  c->SquareCycle = 0.002;
  c->SquarePosAmpl = 0.02;
  c->SquareNegAmpl = -0.005;
  c->SquareDurFactor = 0.5;
  StimSegmentRecord* g = AddSegment(c, 0, 0.004, SegmentStorage::Stored, SegmentClass::Square);
  stim->NumberSweeps = 3;
  for (const Row& r : rows) {
    g->VIncMode = r.mode;
    g->DeltaVFactor = r.factor;
    g->DeltaVIncrement = r.increment;
    g->DeltaTIncrement = r.durationIncrement;
    c->SquareIncrement = r.squareIncrement;
    double lo = 0, hi = 0;
    GetVoltRange_StimDecode(stim, c, 0, lo, hi);
    EXPECT_LE(lo, r.lo + 1e-12) << r.what;
    EXPECT_GE(hi, r.hi - 1e-12) << r.what;
  }
}

TEST_F(StimDecodeTest, LeakRange) {
  stim->NumberLeaks = 4;
  StimChannelRecord* c = AddChannel(-0.07);
  AddSegment(c, -0.07, 0.01);
  AddSegment(c, 0.03, 0.01);
  c->LeakSize = 0.25;
  c->LeakHold = -0.12;
  double lo = 0, hi = 0;
  GetLeakRange_StimDecode(stim, c, lo, hi);
  EXPECT_NEAR(lo, -0.12, 1e-12);
  EXPECT_NEAR(hi, -0.095, 1e-12);
  c->LeakAlternate = true;
  GetLeakRange_StimDecode(stim, c, lo, hi);
  EXPECT_NEAR(lo, -0.145, 1e-12);
  EXPECT_NEAR(hi, -0.095, 1e-12);
  c->LeakHoldMode = 1;
  c->LeakHold = -0.05;
  GetLeakRange_StimDecode(stim, c, lo, hi);
  EXPECT_NEAR(lo, -0.145, 1e-12);
  // A negative size turns the pulses over: the step up becomes the lowest leak level.
  c->LeakAlternate = false;
  c->LeakSize = -0.25;
  GetLeakRange_StimDecode(stim, c, lo, hi);
  EXPECT_NEAR(lo, -0.145, 1e-12);
  EXPECT_NEAR(hi, -0.12, 1e-12);
  c->LeakSize = 0.25;
  c->LeakAlternate = true;
  // Segments that all follow the holding give no leak size: both ends at the leak holding.
  for (int32_t k = 1; k <= 2; ++k) static_cast<StimSegmentRecord*>(Get_Tree(c, k))->VoltageSource = 1;
  GetLeakRange_StimDecode(stim, c, lo, hi);
  EXPECT_NEAR(lo, -0.12, 1e-12);
  EXPECT_NEAR(hi, -0.12, 1e-12);
}

// A segment of d seconds holds the samples from its start up to, not including, the start of
// the next: the first sample of a step already reads the step's level, as it was played.
TEST_F(StimDecodeTest, AmplitudeChangesOnTheFirstSampleOfASegment) {
  StimChannelRecord* c = AddChannel(-0.07);
  std::strcpy(c->DacUnit, "V");
  AddSegment(c, -0.08, 0.003);
  AddSegment(c, 0.02, 0.004);
  AddSegment(c, -0.06, 0.003, SegmentStorage::Stored, SegmentClass::Ramp);
  TraceRecord t{};
  t.DAChannel = 1;
  t.AdcChannel = 1;
  t.XInterval = 1e-4;  // 30, 40 and 30 samples
  struct Case {
    int32_t index;
    double amplitude;
  };
  for (const Case& k : {Case{0, -0.08}, Case{29, -0.08}, Case{30, 0.02}, Case{69, 0.02},
                        Case{70, 0.02}, Case{85, 0.02 - 0.08 * 15 / 30.0},
                        Case{99, 0.02 - 0.08 * 29 / 30.0}}) {
    double a = 0;
    char unit[8] = "";
    ASSERT_TRUE(IndexToAmplitude_StimDecode(&t, stim, 1, k.index, a, unit)) << k.index;
    EXPECT_NEAR(a, k.amplitude, 1e-9) << k.index;
  }
  double a = 0;
  char unit[8] = "";
  EXPECT_FALSE(IndexToAmplitude_StimDecode(&t, stim, 1, 100, a, unit));
}

TEST_F(StimDecodeTest, AmplitudeAtADataPoint) {
  StimChannelRecord* c = AddChannel(-0.1);
  std::strcpy(c->DacUnit, "mV");
  StimSegmentRecord* ramp = AddSegment(c, 0.1, 0.01, SegmentStorage::Stored, SegmentClass::Ramp);
  TraceRecord t{};
  t.DAChannel = 1;
  t.AdcChannel = 1;
  t.XInterval = 1e-4;
  double a = 0;
  char unit[8] = "x";
  ASSERT_TRUE(IndexToAmplitude_StimDecode(&t, stim, 1, 50, a, unit));
  EXPECT_NEAR(a, 0, 1e-12);
  EXPECT_STREQ(unit, "mV");
  ASSERT_TRUE(IndexToAmplitude_StimDecode(&t, stim, 1, 0, a, unit));
  EXPECT_NEAR(a, -0.1, 1e-12);  // the holding starts a first-segment ramp

  // A later ramp starts at the segment before it.
  ramp->Class = SegmentClass::Constant;
  ramp->Voltage = 0.2;
  AddSegment(c, 0.0, 0.01, SegmentStorage::Stored, SegmentClass::Ramp);
  ASSERT_TRUE(IndexToAmplitude_StimDecode(&t, stim, 1, 150, a, unit));
  EXPECT_NEAR(a, 0.1, 1e-12);

  // Sine: a quarter cycle in gives the peak.
  StimSegmentRecord* sine = AddSegment(c, 0.0, 0.01, SegmentStorage::Stored, SegmentClass::Sine);
  (void)sine;
  c->SineCycle = 0.004;  // 40 points
  c->SineAmplitude = 0.005;
  ASSERT_TRUE(IndexToAmplitude_StimDecode(&t, stim, 1, 200 + 10, a, unit));
  EXPECT_NEAR(a, 0.005, 1e-12);

  // Beyond the stored data, without a DA source, or with the DA output off: nothing.
  EXPECT_FALSE(IndexToAmplitude_StimDecode(&t, stim, 1, 1000, a, unit));
  EXPECT_TRUE(std::isnan(a));
  EXPECT_STREQ(unit, "");
  EXPECT_FALSE(IndexToAmplitude_StimDecode(&t, stim, 1, -1, a, unit));
  t.DAChannel = 3;
  EXPECT_FALSE(IndexToAmplitude_StimDecode(&t, stim, 1, 10, a, unit));
  t.DAChannel = 1;
  c->DacMode = 0;
  EXPECT_FALSE(IndexToAmplitude_StimDecode(&t, stim, 1, 10, a, unit));
  EXPECT_FALSE(IndexToAmplitude_StimDecode(nullptr, stim, 1, 10, a, unit));
  EXPECT_FALSE(IndexToAmplitude_StimDecode(&t, nullptr, 1, 10, a, unit));
}

TEST_F(StimDecodeTest, SquareWaveAtADataPoint) {
  StimChannelRecord* c = AddChannel(0);
  AddSegment(c, 0.0, 0.004, SegmentStorage::Stored, SegmentClass::Square);
  c->SquareCycle = 0.002;  // 20 points, 10 high then 10 low
  c->SquarePosAmpl = 0.02;
  c->SquareNegAmpl = -0.01;
  c->SquareDurFactor = 0.5;
  c->SquareIncrement = 0.001;
  TraceRecord t{};
  t.DAChannel = 1;
  t.XInterval = 1e-4;
  double a = 0;
  char unit[8];
  struct Case {
    int32_t index;
    double value;
  } cases[] = {{1, 0.02}, {15, -0.01}, {25, 0.021}, {35, -0.009}};
  for (const Case& k : cases) {
    ASSERT_TRUE(IndexToAmplitude_StimDecode(&t, stim, 1, k.index, a, unit)) << k.index;
    EXPECT_NEAR(a, k.value, 1e-12) << k.index;
  }
}

// Data that start two samples into a square wave of 11-sample cycles (6 high, 5 low): the first
// point of the second cycle reads that cycle's step, although its time into the segment comes out a hair
// short of a whole cycle.
TEST_F(StimDecodeTest, SquareWaveCycleStartsAfterALateDataStart) {
  stim->DataStartSegment = 2;
  stim->DataStartTime = 2 * 1e-4;
  StimChannelRecord* c = AddChannel(0.044);
  AddSegment(c, 0.024, 9 * 1e-4, SegmentStorage::FirstSweep);
  AddSegment(c, -0.056, 30 * 1e-4, SegmentStorage::Stored, SegmentClass::Square);
  c->SquareCycle = 0.0011;
  c->SquarePosAmpl = 0.038;
  c->SquareNegAmpl = -0.022;
  c->SquareDurFactor = 0.5;
  c->SquareIncrement = 0.004;
  TraceRecord t{};
  t.DAChannel = 1;
  t.XInterval = 1e-4;
  struct Case {
    int32_t index;
    double value;
  } cases[] = {{0, -0.018}, {3, -0.018}, {4, -0.078}, {8, -0.078}, {9, -0.014}, {15, -0.074}};
  for (const Case& k : cases) {
    double a = 0;
    char unit[8];
    ASSERT_TRUE(IndexToAmplitude_StimDecode(&t, stim, 1, k.index, a, unit)) << k.index;
    EXPECT_NEAR(a, k.value, 1e-12) << k.index;
  }
}

TEST_F(StimDecodeTest, SourcesOfChannelsAndTraces) {
  StimChannelRecord* a = AddChannel();
  StimChannelRecord* b = AddChannel();
  StimChannelRecord* lockIn = AddChannel();
  b->LinkChannel = 1;
  lockIn->LinkChannel = 2;
  lockIn->AdcMode = 4;
  lockIn->AdcChannel = 3;  // a lock-in result kind
  EXPECT_EQ(GetChannelDASource_StimDecode(b, stim), a);
  EXPECT_EQ(GetChannelDASource_StimDecode(lockIn, stim), a);  // the link followed twice
  b->LinkChannel = 7;
  EXPECT_EQ(GetChannelDASource_StimDecode(b, stim), nullptr);
  EXPECT_EQ(GetChannelDASource_StimDecode(nullptr, stim), nullptr);
  EXPECT_EQ(GetChannelTimeSource_StimDecode(a), a);
  EXPECT_EQ(GetChannelTimeSource_StimDecode(b), a);
  EXPECT_EQ(GetChannelTimeSource_StimDecode(nullptr), nullptr);

  TraceRecord t{};
  t.DAChannel = 2;
  t.AdcChannel = 3;
  EXPECT_EQ(GetTraceADSource_StimDecode(t, stim), lockIn);
  EXPECT_EQ(GetTraceDASource_StimDecode(t, stim), b);
  t.SourceKind = 4;
  t.DataKind = 1u << 2;  // computed
  t.SourceNumber = 5;  // a lock-in result trace follows the DA channel's link
  b->LinkChannel = 1;
  EXPECT_EQ(GetTraceDASource_StimDecode(t, stim), a);
  t.DAChannel = 0;
  EXPECT_EQ(GetTraceDASource_StimDecode(t, stim), nullptr);
  EXPECT_EQ(GetTraceADSource_StimDecode(t, nullptr), nullptr);
}

TEST_F(StimDecodeTest, AmplitudesInOutputUnitsAndSweepHoldings) {
  stim->NumberSweeps = 2;
  StimChannelRecord* c = AddChannel(-0.07);
  c->DacChannel = 2;
  StimSegmentRecord* s = AddSegment(c, 0.0, 0.01);
  s->VoltageSource = 1;
  TraceRecord t{};
  t.DAChannel = 1;
  SweepRecord sweep{};
  sweep.SweepCount = 2;
  sweep.SwHolding[2] = -0.06;
  EXPECT_DOUBLE_EQ(SegmentAmplitude_StimDecode(&sweep, &t, stim, s), -0.06);
  EXPECT_DOUBLE_EQ(OldTraceHolding_StimDecode(&t, 2, stim), -0.07);
  // A current-clamp channel on the stimulus scale gives its values in units of 1e-9.
  c->AmplMode = 2;
  c->StimToDacID = StimScaleBit_Stim;
  EXPECT_DOUBLE_EQ(OldTraceHolding_StimDecode(&t, 2, stim), -0.07e-9);
  EXPECT_EQ(SegmentAmplitude_StimDecode(nullptr, &t, stim, s), 0);
  EXPECT_EQ(OldTraceHolding_StimDecode(nullptr, 2, stim), 0);
}

}  // namespace
