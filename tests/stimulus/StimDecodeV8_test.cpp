/*
 * Checks how old-format stimulus records are decoded into step values, durations, sample
 * positions, voltages, holdings and channel counts. The fixture builds a small tree of a root, one
 * sequence and the segments a test adds, and the tests set record fields directly before calling
 * the decoder. Sweeps and segments are numbered from 1. With the fixture's sample interval of 1
 * ms, a duration of 0.010 s is 10 points, which is where the expected positions come from.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Buffer.h"
#include "StimDecodeV8.h"
#include "StimFileV8.h"
#include "StimV8.h"
#include "Tree.h"

namespace {

class StimDecodeV8Test : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    InitModule_StimFileV8();
    tree = Define_Tree("OldStimBuf.OR", Levels_StimV8, RamSizes_StimV8, FileSizes_StimFileV8,
                       FileToRam_StimFileV8, RamToFile_StimFileV8, nullptr);
    ASSERT_NE(tree, nullptr);
    root = Create_Tree(tree, nullptr);
    q = static_cast<StimV8SequenceRecord*>(Create_Tree(tree, root));
    q->NumberSweeps = 5;
    q->SampleInterval = 1e-3;
  }
  // root, q and the segments belong to the tree, so none of these pointers may be used after this.
  void TearDown() override { Shutdown_Tree(tree); }
  // Appends a segment to the sequence, so the order of the calls gives the segment numbers. Both
  // factors start at 1, which makes the sweeps step linearly until a test sets another factor.
  StimV8SegmentRecord* Add(uint8_t cls, double voltage, double duration) {
    auto* g = static_cast<StimV8SegmentRecord*>(Create_Tree(tree, q));
    g->Class = cls;
    g->Voltage = voltage;
    g->Duration = duration;
    g->VoltageFactor = g->DurationFactor = 1.0;
    return g;
  }
  void Index(int32_t sweep, int32_t n, int32_t& before, int32_t& points) {
    GetSegmentIndex_StimDecodeV8(sweep, q, n, before, points);
  }
  TreePtr tree = nullptr;
  void* root = nullptr;
  StimV8SequenceRecord* q = nullptr;
};

TEST_F(StimDecodeV8Test, StepCountsFollowTheIncrementMode) {
  struct Case {
    uint8_t mode;
    std::vector<int> steps;  // sweeps 1 .. 5
  };
  // With 5 sweeps, mode 1 is mode 0 counted down from 4, and mode 3 is mode 2 counted down the
  // same way (4 - 2 = 2 in sweep 2). Mode 4 takes the lowest and highest remaining steps in turn.
  const Case cases[] = {
      {0, {0, 1, 2, 3, 4}}, {1, {4, 3, 2, 1, 0}}, {2, {0, 2, 1, 4, 3}},
      {3, {4, 2, 3, 0, 1}}, {4, {0, 4, 1, 3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    q->IncrementMode = c.mode;
    for (int32_t s = 1; s <= 5; ++s)
      EXPECT_EQ(IncrementedValue_StimDecodeV8(s, q, 10.0, 1.0, 1.0), 10.0 + c.steps[s - 1]) << s;
  }
}

TEST_F(StimDecodeV8Test, TheFactorSelectsTheFormOfTheIncrement) {
  q->IncrementMode = 0;  // sweep 4: three steps
  EXPECT_EQ(IncrementedValue_StimDecodeV8(4, q, 2.0, 0.5, 1.0), 3.5);
  // A factor of zero or below switches the increment off and leaves the base value.
  EXPECT_EQ(IncrementedValue_StimDecodeV8(4, q, 2.0, 0.5, 0.0), 2.0);
  EXPECT_EQ(IncrementedValue_StimDecodeV8(4, q, 2.0, 0.5, -2.0), 2.0);
  // The increment is multiplied by the steps and the base by the factor raised to the steps: 1.5 +
  // 16 = 17.5.
  EXPECT_EQ(IncrementedValue_StimDecodeV8(4, q, 2.0, 0.5, 2.0), 0.5 * 3 + 2.0 * 8);
  q->FactorForm = true;
  // In this form the base stays and the increment grows by the factor from the second step on: 0.5
  // * 2 * 2 = 2, giving 4.
  EXPECT_EQ(IncrementedValue_StimDecodeV8(4, q, 2.0, 0.5, 2.0), 2.0 + 0.5 * 4);
  // Sweep 1 has to be a case of its own: the power would be -1 and add 0.25.
  EXPECT_EQ(IncrementedValue_StimDecodeV8(1, q, 2.0, 0.5, 2.0), 2.0);  // no step
}

TEST_F(StimDecodeV8Test, RampDurationsFromScanRates) {
  q->Flags = ScanRatesBit_StimV8;
  StimV8SegmentRecord* first = Add(1, -0.08, 0.05);  // a ramp with nothing before it
  first->DurationFactor = 0.5;
  StimV8SegmentRecord* ramp = Add(1, 0.02, 0.05);
  ramp->DurationFactor = 0.5;  // V/s
  ramp->VoltageIncrement = 0.01;
  StimV8SegmentRecord* flat = Add(0, 0.0, 0.01);
  flat->DurationIncrement = 0.002;
  flat->DurationFactor = 3.0;  // the scan rate field: not a factor here

  // Without a segment before it the ramp has no starting level to measure from, so its duration is
  // 0.
  EXPECT_EQ(SegmentDuration_StimDecodeV8(1, q, first), 0.0);
  // From -0.08 V to 0.02 V is 0.1 V, at 0.5 V/s 0.2 s. By sweep 3 the target has risen two steps
  // to 0.04 V, so the ramp takes 0.24 s.
  EXPECT_DOUBLE_EQ(SegmentDuration_StimDecodeV8(1, q, ramp), 0.1 / 0.5);
  EXPECT_DOUBLE_EQ(SegmentDuration_StimDecodeV8(3, q, ramp), 0.12 / 0.5);
  EXPECT_DOUBLE_EQ(SegmentDuration_StimDecodeV8(3, q, flat), 0.014);
  // A zero rate gives a duration of 0 instead of a division by zero.
  ramp->DurationFactor = 0.0;
  EXPECT_EQ(SegmentDuration_StimDecodeV8(1, q, ramp), 0.0);

  // Without the scan rate flag the same field is a factor again: one step of 0.002 plus 0.01 * 3
  // gives 0.032 s.
  q->Flags = 0;
  EXPECT_DOUBLE_EQ(SegmentDuration_StimDecodeV8(2, q, flat), 0.002 + 0.01 * 3.0);
}

TEST_F(StimDecodeV8Test, SegmentPositionsDataDelayAndStoredPoints) {
  Add(0, 0.0, 0.010);
  Add(2, 0.0, 0.005);  // continuous: takes no time before later segments
  Add(0, 0.0, 0.020);
  Add(0, 0.0, 0.030);
  int32_t before = -1, points = -1;
  Index(1, 3, before, points);
  EXPECT_EQ(before, 10);
  EXPECT_EQ(points, 20);
  // A segment number past the last one gives no position and no points.
  Index(1, 9, before, points);
  EXPECT_EQ(before + points, 0);

  EXPECT_EQ(DataDelay_StimDecodeV8(1, q), 0);  // no trigger
  q->TriggerCount = 1;
  // The first trigger marks where storing begins: 10 points of segment 1 plus 5 ms into segment 3
  // make 15.
  q->Triggers[0].Segment = 3;
  q->Triggers[0].Time = 0.005;
  EXPECT_EQ(DataDelay_StimDecodeV8(1, q), 15);

  struct Case {
    int32_t n, before, points;
  };
  // Storing starts 5 points into segment 3.
  for (Case c : {Case{1, 0, 0}, Case{3, 0, 15}, Case{4, 15, 30}}) {
    SegmentPoints_StimDecodeV8(1, q, c.n, before, points);
    EXPECT_EQ(before, c.before) << c.n;
    EXPECT_EQ(points, c.points) << c.n;
  }
  q->Triggers[0].Time = 0.5;  // beyond the segment: nothing of it is stored
  SegmentPoints_StimDecodeV8(1, q, 3, before, points);
  EXPECT_EQ(before + points, 0);

  // A damaged data start far before the sweep: the offset is held in range, not wrapped
  // around to a negative count.
  q->Triggers[0].Time = -1e300;
  SegmentPoints_StimDecodeV8(1, q, 4, before, points);
  EXPECT_EQ(before, INT32_MAX);
  EXPECT_EQ(points, 30);

  // With no trigger the whole sweep is stored, and segment 4 follows 10 + 20 points; the
  // continuous segment is not counted.
  q->TriggerCount = 0;
  SegmentPoints_StimDecodeV8(1, q, 4, before, points);
  EXPECT_EQ(before, 30);
  EXPECT_EQ(points, 30);
}

TEST_F(StimDecodeV8Test, HoldingsAndVoltages) {
  V8SeriesRecord series{};
  series.Holding = 0.07;
  series.CellPotential = 0.01;
  // Mode 5 takes the cell potential, mode 1 the potential minus the holding, mode 0 the negated
  // holding and mode 2 the holding itself.
  for (auto [mode, expected] : {std::pair{5, 0.01}, {1, 0.01 - 0.07}, {0, -0.07}, {2, 0.07}}) {
    series.RecordingMode = uint8_t(mode);
    EXPECT_DOUBLE_EQ(SeriesHolding_StimDecodeV8(&series), expected) << mode;
  }
  series.RecordingMode = 2;

  StimV8SegmentRecord* hold = Add(0, 0.5, 0.01);
  hold->IsHolding = true;
  StimV8SegmentRecord* step = Add(0, 0.01, 0.01);
  step->VoltageIncrement = 0.002;
  q->HoldingIncrement = -0.01;
  // Two steps of -0.01 from the series holding of 0.07. The segment marked as holding then plays
  // 0.05, whatever its own voltage says.
  EXPECT_DOUBLE_EQ(SweepHolding_StimDecodeV8(&series, 3, q), 0.05);
  EXPECT_DOUBLE_EQ(SegmentVoltage_StimDecodeV8(&series, 3, q, hold), 0.05);
  EXPECT_DOUBLE_EQ(SegmentVoltage_StimDecodeV8(&series, 3, q, step), 0.014);
  q->VoltageMode = 1;  // relative to the sweep holding
  EXPECT_DOUBLE_EQ(SegmentVoltage_StimDecodeV8(&series, 3, q, step), 0.064);
  q->VoltageMode = 2;  // absolute: the holding plays no part
  EXPECT_DOUBLE_EQ(SegmentVoltage_StimDecodeV8(&series, 3, q, hold), 0.5);

  // Each sweep starts where the last segment of the previous one ended.
  q->HoldingMode = 3;
  q->VoltageMode = 1;
  EXPECT_DOUBLE_EQ(SweepHolding_StimDecodeV8(&series, 1, q), 0.07);
  // Sweep 2 starts at 0.07 + 0.01 = 0.08, and its last segment adds 0.012. The holding increment
  // has no effect in this mode.
  EXPECT_DOUBLE_EQ(SweepHolding_StimDecodeV8(&series, 3, q), 0.07 + 0.01 + 0.012);
  // A last segment at the holding ends where its sweep began, so nothing accumulates.
  step->IsHolding = true;
  EXPECT_DOUBLE_EQ(SweepHolding_StimDecodeV8(&series, 3, q), 0.07);
}

TEST_F(StimDecodeV8Test, ChannelCountCountsEachOutputOnce) {
  struct Case {
    int16_t count;
    uint16_t codes[3];
    int32_t channels;
  };
  // The count starts at 1 and a repeated code adds only once: 1, 1, 2 give 3. Codes 4, 13 and 200
  // add nothing, and a zero or negative trigger count leaves 1.
  const Case cases[] = {
      {0, {1, 2, 3}, 1},   {3, {1, 1, 2}, 3},    {3, {5, 12, 0}, 3},
      {3, {4, 13, 200}, 1}, {2, {0, 6, 3}, 3},   {-1, {0, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    // All three slots are filled even when fewer are in use, which shows that codes beyond the
    // trigger count are ignored.
    for (int32_t i = 0; i < 3; ++i) q->Triggers[i].DaBitsLow = c.codes[i];
    q->TriggerCount = c.count;
    EXPECT_EQ(GetAdcChannels_StimDecodeV8(q), c.channels)
        << c.count << ": " << c.codes[0] << " " << c.codes[1] << " " << c.codes[2];
  }
}

}  // namespace
