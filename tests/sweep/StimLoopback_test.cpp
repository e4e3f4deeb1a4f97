// Sequences recorded on the simulated ITC-18 with its outputs looped straight to its inputs:
// every stored sample must be the designed level within one DAC unit, in every sweep.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "DataFileSetup.h"
#include "IOControls.h"
#include "Pulsed.h"
#include "Stim.h"
#include "SweepRoadRig.h"
#include "SweepSeriesFixture.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

constexpr double kUnit = 1.0 / 3200;  // one DAC unit of the ITC-18, V

class LoopbackTest : public qm::test::SweepSeriesTest {
 protected:
  static void Repeat(std::vector<double>& e, int n, double v) { e.insert(e.end(), size_t(n), v); }
};

::testing::AssertionResult SameSamples(const std::vector<float>& got,
                                       const std::vector<double>& want) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " points, " << want.size() << " designed";
  for (size_t i = 0; i < want.size(); ++i)
    if (std::fabs(got[i] - want[i]) > kUnit)
      return ::testing::AssertionFailure() << "point " << i << ": " << got[i] << " V, designed "
                                           << want[i] << " V";
  return ::testing::AssertionSuccess();
}

// Ramps and every kind of increment on two DA outputs, one of them relative to its holding.
TEST_F(LoopbackTest, RampsAndIncrementsReachTheInputsSampleForSample) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s =
      Sequence("Modes", 2e-4, {0.004, 0.01, 0.01, 0.01}, {-0.07, 0.05, 0.02, -0.03});
  s->NumberSweeps = 6;
  s->SweepInterval = 0.2;
  StimChannelRecord* c2 = AddChannel(s, 1, 1);
  Segment(s, 1, 1)->Storage = Segment(s, 2, 1)->Storage = SegmentStorage::NotStored;
  Segment(s, 1, 2)->VIncMode = IncrementMode::InterleavedIncrease;
  Segment(s, 1, 2)->DeltaVIncrement = -0.01;
  Segment(s, 1, 3)->VIncMode = IncrementMode::Alternate;
  Segment(s, 1, 3)->DeltaVIncrement = 0.01;
  Segment(s, 1, 4)->VIncMode = IncrementMode::LogIncrease;
  Segment(s, 1, 4)->DeltaVIncrement = 0.01;
  Segment(s, 1, 4)->DeltaVFactor = 2;
  c2->StimToDacID |= RelativeBit_Stim;
  IO_Digitizer.Dac[1].PresentValue = -0.02;  // the holding the relative levels add to
  for (int k = 1; k <= 4; ++k) {
    Segment(s, 2, k)->VIncMode = IncrementMode::Toggle;
    Segment(s, 2, k)->DeltaVIncrement = 0.005;
    Segment(s, 2, k)->Voltage = 0.01 * k;
  }
  Segment(s, 2, 2)->Class = SegmentClass::Ramp;
  const auto traces = RecordAndReopen(s);
  ASSERT_EQ(traces.size(), 12u);

  const int interleaved[6] = {0, 2, 1, 4, 3, 5};
  const int alternate[6] = {0, 5, 1, 4, 2, 3};
  for (int w = 0; w < 6; ++w) {
    std::vector<double> e;
    Repeat(e, 50, 0.05 - 0.01 * interleaved[w]);
    Repeat(e, 50, 0.02 + 0.01 * alternate[w]);
    Repeat(e, 50, w == 0 ? -0.03 : -0.03 + 0.01 * std::pow(2.0, w - 1));
    EXPECT_TRUE(SameSamples(traces[size_t(2 * w)], e)) << "DA-0, sweep " << w + 1;

    const int n = w + 1;  // toggle: base, +1 step, -1 step, +2 steps, ...
    auto toggled = [n](double v) { return n % 2 ? v - 0.005 * (n / 2) : v + 0.005 * (n / 2); };
    std::vector<double> e2;
    const double from = toggled(-0.02 + 0.01), to = toggled(-0.02 + 0.02);
    double v = from;
    for (int i = 0; i < 49; ++i) e2.push_back(v += (to - from) / 50);
    e2.push_back(to);
    Repeat(e2, 50, toggled(-0.02 + 0.03));
    Repeat(e2, 50, toggled(-0.02 + 0.04));
    EXPECT_TRUE(SameSamples(traces[size_t(2 * w + 1)], e2)) << "DA-1, sweep " << w + 1;
  }
}

// A segment played only in the first or only in the last sweep makes the sweeps differ: the
// other sweeps may not replay the first sweep's stimulus.
TEST_F(LoopbackTest, SegmentsOfTheFirstOrLastSweepOnlyPlayThereOnly) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = Sequence("Once", 1e-4, {0.003, 0.004, 0.002, 0.004, 0.003},
                                  {-0.01, 0.02, 0.03, 0.04, 0.05});
  s->NumberSweeps = 3;
  Segment(s, 1, 1)->Storage = SegmentStorage::NotStored;
  Segment(s, 1, 2)->Storage = SegmentStorage::FirstSweep;
  Segment(s, 1, 4)->Storage = SegmentStorage::LastSweep;
  const auto traces = RecordAndReopen(s);
  ASSERT_EQ(traces.size(), 3u);
  std::vector<double> e;
  Repeat(e, 20, 0.03);
  Repeat(e, 30, 0.05);
  for (int w = 0; w < 3; ++w) EXPECT_TRUE(SameSamples(traces[size_t(w)], e)) << "sweep " << w + 1;
}

// A channel whose build instruction lists the sweeps it plays in holds its first segment's
// level through the other sweeps.
TEST_F(LoopbackTest, AStimulusListedForSomeSweepsHoldsItsFirstLevelInTheOthers) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = Sequence("Listed", 1e-4, {0.003, 0.003, 0.003}, {0.01, 0.02, 0.03});
  s->NumberSweeps = 3;
  std::snprintf(Channel(s, 1)->BuildInstruction, sizeof Channel(s, 1)->BuildInstruction,
                "StimSwp(1,3)");
  const auto traces = RecordAndReopen(s);
  ASSERT_EQ(traces.size(), 3u);
  std::vector<double> played, held;
  for (double v : {0.01, 0.02, 0.03}) Repeat(played, 30, v);
  Repeat(held, 90, 0.01);
  EXPECT_TRUE(SameSamples(traces[0], played));
  EXPECT_TRUE(SameSamples(traces[1], held));
  EXPECT_TRUE(SameSamples(traces[2], played));
}

// A compressed trace whose data start lies inside a segment keeps one point per `factor`
// samples from the data start on, across the segments, as a continuous stretch would.
TEST_F(LoopbackTest, ACompressedTraceFromADataStartInsideASegmentSkipsNoSample) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = Sequence("Start", 1e-4, {0.003, 0.004, 0.003}, {0.01, 0.02, 0.03});
  s->NumberSweeps = 2;
  s->DataStartSegment = 2;
  s->DataStartTime = 0.001;
  Segment(s, 1, 1)->Storage = SegmentStorage::NotStored;
  Segment(s, 1, 2)->DeltaTIncrement = 0.001;  // 40 then 50 samples
  AddChannel(s, 1, 1)->CompressionFactor = 3;
  const auto traces = RecordAndReopen(s);
  ASSERT_EQ(traces.size(), 4u);
  for (int w = 0; w < 2; ++w) {
    std::vector<double> played;  // the samples from the data start on
    Repeat(played, 30 + 10 * w, 0.02);
    Repeat(played, 30, 0.03);
    EXPECT_TRUE(SameSamples(traces[size_t(2 * w)], played)) << "sweep " << w + 1;
    std::vector<double> compressed;
    for (size_t i = 0; i + 3 <= played.size(); i += 3) compressed.push_back(played[i]);
    EXPECT_TRUE(SameSamples(traces[size_t(2 * w + 1)], compressed)) << "sweep " << w + 1;
  }
}

}  // namespace
