// Randomly built, valid sequences recorded on the simulated ITC-18 with its outputs looped
// straight to its inputs, the file closed and opened again, and every stored point compared with
// the model of the sequence in RandomSeries.h, written from what its settings mean: segment
// classes, storage, voltage and duration increments in every mode, relative channels, leak
// pulses before and after with their holding, size, alternation and store mode, averaging, the
// data start, compression, trigger modes and sample intervals from 10 us to 0.5 s. The tree is
// checked as well: counts, sweep numbers and times, trace kinds, point spacing and average
// counts.
//
// Each case comes from its seed alone; a failing case prints its seed and its whole sequence.
// Cases that once showed a fault are kept as fixed rows.
#include <gtest/gtest.h>

#include "RandomSeries.h"

namespace {

using namespace qm::test::rs;

class RandomRecordingTest : public RandomSeriesTest,
                            public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    RandomSeriesTest::SetUp();
    OpenBoard();
    OpenFile();
  }
};

#ifndef RS_CASES
#define RS_CASES 40
#endif
constexpr uint32_t kCases = RS_CASES;

TEST_P(RandomRecordingTest, EveryStoredPointIsTheDesignedStimulus) { RunCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Random, RandomRecordingTest,
                         ::testing::Range(uint32_t(1), uint32_t(kCases + 1)));

// Cases that once disagreed with the model.
using FixedSeriesTest = RandomRecordingTest;

// The zero segment's place among the played samples: durations that grow from sweep to sweep sum
// to a hair below the whole number of samples they span (0.002 + 0.022 + 0.014 s at 2 ms is
// 20.999... samples), and the zero offset must still be measured from the segment's own second
// half, not one sample early.
TEST_F(FixedSeriesTest, TheZeroOffsetIsMeasuredInTheZeroSegmentWhateverTheDurationsSum) {
  CasePlan c;
  c.si = 0.002;
  c.sweeps = 2;
  ChanPlan h;
  SegPlan a, b, z;
  a.samples = 1;
  a.v = 0.02;
  b.samples = 11;
  b.dsamples = 7;
  b.v = 0.05;
  z.cls = SegmentClass::Ramp;
  z.samples = 4;
  z.v = -0.05;
  h.segs = {a, b, z};
  h.zeroSegment = 3;
  c.chans = {h};
  RunFixed(c);
}

// A sweep of a second or more is read in chunks while it runs. A compressed trace must leave out
// a conditioning segment whole there too; one shorter than the compression factor was kept, and
// the trace's first point was the conditioning level.
TEST_F(FixedSeriesTest, ALongCompressedSweepLeavesOutAShortConditioningSegment) {
  CasePlan c;
  c.si = 0.1;
  c.sweeps = 2;
  ChanPlan h;
  SegPlan a, b, d;
  a.samples = 1;
  a.v = -0.05;
  a.storage = SegmentStorage::NotStored;
  b.samples = 6;
  b.v = 0.05;
  d.samples = 6;
  d.v = 0.02;
  h.segs = {a, b, d};
  h.cf = 4;
  c.chans = {h};
  RunFixed(c);
}

// Channels that play for a shorter time than another channel with its own segment timing still
// receive the whole sweep's samples from the board; they must not run into the input of the
// channel after them, whose first stored points were the holding level the shorter one ended on.
TEST_F(FixedSeriesTest, AShortChannelsSamplesStayOutOfTheNextChannelsInput) {
  CasePlan c;
  c.si = 1e-4;
  c.sweeps = 1;
  ChanPlan shorter, longer;
  SegPlan a, b;
  a.samples = 10;
  a.v = 0.03;
  b.samples = 30;
  b.v = -0.04;
  shorter.segs = {a};
  longer.own = true;
  longer.segs = {b};
  c.chans = {shorter, shorter, longer, longer};
  c.chans[1].segs[0].v = 0.01;
  c.chans[3].segs[0].v = -0.02;
  RunFixed(c);
}

// The leak pulses play each channel's stored part. A channel timed on its own whose stored part
// is longer than the longest template less another channel's conditioning segment had its leak
// pulses cut short: its leak traces ended early and the rest of its main trace went uncorrected.
TEST_F(FixedSeriesTest, LeakPulsesPlayTheWholeStoredPartOfAChannelTimedOnItsOwn) {
  CasePlan c;
  c.si = 1e-3;
  c.sweeps = 1;
  c.leaks = 2;
  c.leakDelay = 0.005;
  ChanPlan conditioned, own;
  SegPlan a, b, d;
  a.samples = 20;
  a.v = -0.02;
  a.storage = SegmentStorage::NotStored;
  b.samples = 20;
  b.v = 0.03;
  conditioned.segs = {a, b};
  d.samples = 35;
  d.v = 0.04;
  own.own = true;
  own.segs = {b, d};
  own.holding = -0.01;
  own.leakOn = true;
  own.leakStore = 2;
  own.leakSize = 0.25;
  own.leakHold = -0.05;
  own.leakHoldMode = 2;
  own.zeroSegment = 1;
  c.chans = {conditioned, own};
  RunFixed(c);
}

// When another channel's stored part makes the leak pulses as long as the sweep, a channel with
// a conditioning segment still plays only its stored segments in them.
TEST_F(FixedSeriesTest, LeakPulsesAsLongAsTheSweepLeaveOutTheConditioningSegments) {
  CasePlan c;
  c.si = 1e-3;
  c.sweeps = 1;
  c.leaks = 2;
  c.leakDelay = -0.005;
  ChanPlan plain, conditioned;
  SegPlan a, b, d;
  a.samples = 40;
  a.v = 0.01;
  plain.segs = {a};
  b.samples = 10;
  b.v = -0.06;
  b.storage = SegmentStorage::NotStored;
  d.samples = 20;
  d.v = 0.05;
  conditioned.own = true;
  conditioned.segs = {b, d};
  conditioned.leakOn = true;
  conditioned.leakStore = 2;
  conditioned.leakSize = 0.25;
  conditioned.leakHold = -0.02;
  conditioned.leakHoldMode = 2;
  conditioned.zeroSegment = 2;
  c.chans = {plain, conditioned};
  RunFixed(c);
}

// The stored data begin inside the first channel's segments; a channel timed on its own plays a
// segment not stored before that point. Its leak pulses hold only its stored segments, and its
// leak traces were cut at the data start's place in the first channel's leak pulse instead of
// its own: they began too late and corrected the main trace with the wrong samples.
TEST_F(FixedSeriesTest, LeakTracesOfAChannelTimedOnItsOwnBeginAtItsOwnDataStart) {
  CasePlan c;
  c.si = 1e-3;
  c.sweeps = 2;
  c.leaks = 1;
  c.leakDelay = 0.004;
  c.dataStartSeg = 2;
  c.dataStartSamples = 5;
  ChanPlan first, own;
  SegPlan a, b, cond, ramp;
  a.samples = 10;
  a.v = 0.02;
  b.samples = 20;
  b.v = -0.03;
  first.segs = {a, b};
  cond.samples = 10;
  cond.v = -0.06;
  cond.storage = SegmentStorage::NotStored;
  ramp.cls = SegmentClass::Ramp;
  ramp.samples = 30;
  ramp.v = 0.08;
  ramp.dsamples = 4;
  own.own = true;
  own.segs = {cond, ramp};
  own.leakOn = true;
  own.leakStore = 2;
  own.leakSize = 0.5;
  own.leakHold = -0.02;
  own.zeroSegment = 2;
  c.chans = {first, own};
  RunFixed(c);
}

// Leak pulses that alternate over the averaged sweeps too turn their pattern over from one
// repetition to the next; the first two repetitions played the same pattern, so with two
// averaged sweeps nothing alternated and the leak holding stayed in the averaged leaks.
TEST_F(FixedSeriesTest, LeaksAlternatingOverAveragedSweepsTurnOverInTheSecondRepetition) {
  CasePlan c;
  c.si = 1e-3;
  c.sweeps = 1;
  c.average = 2;
  c.leaks = 2;
  c.leakDelay = 0.005;
  ChanPlan h;
  SegPlan a, b;
  a.samples = 10;
  a.v = 0;
  b.samples = 20;
  b.v = 0.08;
  h.segs = {a, b};
  h.leakOn = true;
  h.leakStore = 2;
  h.leakSize = 0.25;
  h.leakHold = -0.1;
  h.leakHoldMode = 2;
  h.leakAlt = true;
  h.altLeakAvg = true;
  h.zeroSegment = 1;
  c.chans = {h};
  RunFixed(c);
}

// The averaged leak of a channel that follows a "store all" channel shares its trace ID with that
// channel's first single leak. Its main trace must be corrected with its own averaged leak, both
// when recorded and when read back uncorrected; the first leak with the ID was taken.
TEST_F(FixedSeriesTest, EachMainTraceIsCorrectedWithItsOwnLeakWhenLeakIdsRepeat) {
  CasePlan c;
  c.si = 1e-3;
  c.sweeps = 1;
  c.leaks = 2;
  c.leakDelay = 0.005;
  ChanPlan all, averaged;
  SegPlan a, b;
  a.samples = 10;
  a.v = -0.02;
  b.samples = 20;
  b.v = 0.06;
  all.segs = {a, b};
  all.leakOn = true;
  all.leakStore = 2;
  all.leakSize = 0.25;
  all.leakHold = -0.08;
  all.leakHoldMode = 2;
  all.zeroSegment = 1;
  averaged = all;
  averaged.leakStore = 1;
  averaged.segs[1].v = -0.03;
  averaged.leakHold = 0.05;
  c.chans = {all, averaged};
  RunFixed(c);
  if (HasFailure()) return;

  // Read back without leak correction, the second channel's main trace is the step it played.
  Settings_Setup.SubtractLeak = false;
  void* series = Get_Tree(Get_Tree(State_StimBase.CurrTree->DataRoot, 1), 1);
  void* sweep = Get_Tree(series, 1);
  TraceRecord* main = nullptr;
  for (int32_t t = 1; t <= Entries_Tree(sweep); ++t) {
    auto* tr = static_cast<TraceRecord*>(Get_Tree(sweep, t));
    if (!(tr->DataKind & 2) && tr->AdcChannel == 2) main = tr;
  }
  ASSERT_NE(main, nullptr);
  BufferHandle heap = Create_Buffer("Uncorrected", 2);
  main->DataBuffer = nullptr;
  ASSERT_TRUE(LoadTrace_DataFile(sweep, main, heap, main->DataPoints, 0, true, false));
  const auto* f = static_cast<const float*>(main->DataBuffer);
  ASSERT_EQ(main->LoadedPoints, 30);
  for (int32_t i = 0; i < 30; ++i)
    ASSERT_NEAR(f[i], i < 10 ? -0.02 : -0.03, 1.01 / kUnitsPerVolt) << "point " << i;
  DeallocateTrace_DataFile(main);
  Delete_Buffer(heap);
}

}  // namespace
