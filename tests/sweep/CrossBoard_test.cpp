// The same random but valid series recorded on every simulated board the settings offer (the
// ITC-16, ITC-18 and ITC-1600 with their outputs looped straight to their inputs, and the demo
// run without a board), each file closed and opened again: every board's file must hold what
// the model of the series says, and the files must agree with each other in everything but
// what the boards legitimately do differently.
//
// Each case comes from its seed alone; a failing case prints its seed, its board and its whole
// sequence.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

#include "ITC.h"
#include "RandomSeries.h"

namespace {

using namespace qm::test::rs;
namespace pf = qm::platform;

struct Board {
  const char* name;
  BoardType type;
  pf::SimItcKind kind;
};
const Board kBoards[] = {{"ITC-18", ITC18_ITCBase, pf::SimItcKind::Itc18},
                         {"ITC-16", ITC16_ITCBase, pf::SimItcKind::Itc16},
                         {"ITC-1600", ITC1600_ITCBase, pf::SimItcKind::Itc1600},
                         {"No AD-Board", NoBoard_ITCBase, pf::SimItcKind::Itc18}};

bool demoTrigger = false;

class CrossBoardTest : public RandomSeriesTest,
                       public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    RandomSeriesTest::SetUp();
    // The channels play and record in a random order, each on an input that its output loops
    // to: DA-n to AD-n or AD-(n+4).
    vary = [](CasePlan& c) {
      std::mt19937 r(c.seed ^ 0x5eedu);
      int order[4] = {0, 1, 2, 3};
      for (int i = 3; i > 0; --i) std::swap(order[i], order[int(r() % uint32_t(i + 1))]);
      c.dac.clear();
      c.adc.clear();
      for (size_t k = 0; k < c.chans.size(); ++k) {
        c.dac.push_back(order[k]);
        c.adc.push_back(order[k] + (r() % 2 ? 4 : 0));
      }
      // Some slow cases become slow acquisition: one point at a time, every second.
      if (c.si >= 0.05 && r() % 3 == 0) {
        const double scale = 1.0 / c.si;
        c.si = 1.0;
        c.sweepInterval *= scale;
        c.leakDelay *= scale;
        for (ChanPlan& h : c.chans) {
          h.sineCycle *= scale;
          h.squareCycle *= scale;
        }
      }
    };
    State_StimBase.AllowSlowAq = true;
    for (ParamDescriptor& p : Settings_Setup.AdcTheo) {
      p.Source = 16;  // the scales typed in, kept between the slow points
      p.EnteredValue = 1.0;
    }
  }

  // The board chosen in the settings, opened afresh on the test's clock.
  void Choose(const Board& b) {
    Shutdown_ITC();
    pf::ResetSimItcDevices();
    pf::SetSimItcClock(&clock);
    for (pf::SimItcKind k :
         {pf::SimItcKind::Itc16, pf::SimItcKind::Itc18, pf::SimItcKind::Itc1600}) {
      pf::SimItcConfig c = pf::GetSimItcConfig(k);
      c.ModelCellOn = false;
      pf::SetSimItcConfig(k, c);
    }
    clock.SetAutoStep(20000);
    Settings_Setup.ADBoard = b.type;
    if (b.type == NoBoard_ITCBase) {
      SetBoardType_ITC(NoBoard_ITCBase);
    } else {
      ASSERT_TRUE(InitInterface_ITC(b.type)) << b.name << ": " << ErrorText_ITCBase;
    }
    // The opening watches the board for a while; the recording runs on the sweep road's clock,
    // which moves the board's (a step at every look would make the boards that look more
    // often run ahead).
    clock.SetAutoStep(1);
    // The digital bits the board carries, as the hardware's start sets them: the ITC-16 keeps
    // bit 14 of its digital output for the amplifier.
    State_StimBase.MaxDigitalBit = b.type == ITC16_ITCBase ? 13 : 15;
    State_StimBase.MaxDigitalInBit = b.type == ITC18_ITCBase || b.type == ITC16_ITCBase ? 14 : 15;
    demo = b.type == NoBoard_ITCBase;
    // The demo's trigger is the control window's "Resume".
    qm::SweepRoad().ResumePressed = [] {
      const bool pressed = demoTrigger;
      demoTrigger = false;
      return pressed;
    };
    fireTrigger = demo ? std::function<void()>([] { demoTrigger = true; })
                       : std::function<void()>([] { pf::FireSimItcTrigger(); });
  }

  // Records the case on the board into a file of its own.
  void RecordOn(const Board& b, const CasePlan& c, StimulationRecord* s, StoredSeries& keep) {
    SCOPED_TRACE(b.name);
    Choose(b);
    if (HasFatalFailure()) return;
    // A slow acquisition reads the inputs between its points with a blocking read of 17
    // samples 10 us apart, polling the board until they are in: a nanosecond per look makes
    // that 170,000 looks a point, minutes under a thread checker. A microsecond per look still
    // lands every look far inside the second between two points.
    if (c.si > 0.999999) clock.SetAutoStep(1000);
    CloseFiles_FileIO(false);
    qm::test::SetDataFile(dir.file(std::string("board") + std::to_string(int(b.type))) + ".dat");
    OpenFile();
    AqDescr_StimRun = {};
    keep.interval = NearestSampleInterval_StimGen(*s);
    checkModel = modelled && std::fabs(keep.interval - c.si) < 1e-9 * c.si;
    Record(c, s, &keep);
    if (!checkModel && modelled) {
      // Sampled at the interval this board realises: every trace says so.
      for (const StoredSweep& w : keep.sweeps)
        for (const StoredTrace& t : w.traces)
          EXPECT_NEAR(t.record.XInterval,
                      keep.interval * c.chans[size_t(t.record.AdcChannel - 1)].cf,
                      1e-12 * keep.interval);
      EXPECT_NEAR(keep.stimulation.SampleInterval, keep.interval, 1e-12 * keep.interval);
    }
    CloseFiles_FileIO(false);
  }

  void RunCase(const CasePlan& c, StimulationRecord* s) {
    for (size_t b = 0; b < std::size(kBoards); ++b) {
      RecordOn(kBoards[b], c, s, stored[b]);
      if (HasFatalFailure()) return;
    }
    for (size_t b = 1; b < std::size(kBoards); ++b) {
      SCOPED_TRACE(Describe(c));
      // Another interval plays other sample counts: only the interval is checked then.
      if (std::fabs(stored[b].interval - stored[0].interval) > 1e-9 * stored[0].interval)
        continue;
      Compare(c, passStep, kBoards[0], stored[0], kBoards[b], stored[b]);
    }
  }

  // A case written out by hand; the sequence checks must take it as it stands.
  void RunFixed(const CasePlan& c) {
    Choose(kBoards[0]);
    StimulationRecord* s = Build(c);
    bool warn = false;
    ASSERT_TRUE(Check_CheckStim(pool, s, warn, false, false)) << Describe(c);
    ASSERT_TRUE(EveryTraceHasPoints(c)) << Describe(c);
    Refresh(s);
    RunCase(c, s);
  }

  StoredSeries stored[std::size(kBoards)];
  bool modelled = true;  // FALSE: the case has channels the model does not know

  static void Compare(const CasePlan& c, double passStep, const Board& ra,
                      const StoredSeries& a, const Board& rb, const StoredSeries& b) {
    SCOPED_TRACE(std::string(rb.name) + " against " + ra.name);
    const bool itc16 = rb.type == ITC16_ITCBase;
    EXPECT_EQ(a.groups, b.groups);
    EXPECT_EQ(a.seriesCount, b.seriesCount);
    EXPECT_EQ(a.stimulations, b.stimulations);
    EXPECT_EQ(a.series.NumberSweeps, b.series.NumberSweeps);
    EXPECT_STREQ(a.series.Label, b.series.Label);
    EXPECT_EQ(a.series.AmplStateFlag, b.series.AmplStateFlag);
    // Each board stores the interval it realised: the same one in whole ticks of its own.
    EXPECT_NEAR(a.stimulation.SampleInterval, b.stimulation.SampleInterval,
                1e-12 * a.stimulation.SampleInterval);
    EXPECT_EQ(a.stimulation.NumberSweeps, b.stimulation.NumberSweeps);
    EXPECT_EQ(a.stimulation.DataStartSegment, b.stimulation.DataStartSegment);
    EXPECT_EQ(a.stimulation.DataStartTime, b.stimulation.DataStartTime);
    ASSERT_EQ(a.channels.size(), b.channels.size());
    for (size_t k = 0; k < a.channels.size(); ++k) {
      const StimChannelRecord& x = a.channels[k];
      const StimChannelRecord& y = b.channels[k];
      SCOPED_TRACE("stimulus channel " + std::to_string(k + 1));
      EXPECT_EQ(x.DacChannel, y.DacChannel);
      EXPECT_EQ(x.AdcChannel, y.AdcChannel);
      // A digital channel holds the digital output's word, which on the ITC-16 carries the
      // amplifier's idle bit.
      if (itc16 && x.DacMode == 2)
        EXPECT_EQ(x.Holding, y.Holding - 0x4000);
      else
        EXPECT_EQ(x.Holding, y.Holding);
      EXPECT_EQ(x.DacMode, y.DacMode);
      EXPECT_EQ(x.AdcMode, y.AdcMode);
      EXPECT_EQ(x.ZeroSegment, y.ZeroSegment);
      EXPECT_EQ(x.CompressionFactor, y.CompressionFactor);
    }
    ASSERT_EQ(a.sweeps.size(), b.sweeps.size());
    for (size_t w = 0; w < a.sweeps.size(); ++w) {
      const SweepRecord& x = a.sweeps[w].record;
      const SweepRecord& y = b.sweeps[w].record;
      SCOPED_TRACE("sweep " + std::to_string(w + 1));
      EXPECT_EQ(x.SweepCount, y.SweepCount);
      EXPECT_EQ(x.StimCount, y.StimCount);
      EXPECT_STREQ(x.Label, y.Label);
      // A digital channel (DA-8) of the ITC-16 holds the amplifier's idle bit as well.
      for (int i = 0; i < 16; ++i) {
        if (!itc16 || i != 8 || y.SwHolding[i] != x.SwHolding[i] + 0x4000) {
          EXPECT_EQ(x.SwHolding[i], y.SwHolding[i]) << "DA-" << i;
        }
      }
      // The ITC-16 has no amplifier port: the amplifier's idle word (bit 14) goes out on its
      // digital output when the outputs are set to zero.
      if (rb.type == ITC16_ITCBase)
        EXPECT_EQ(x.DigitalOut, y.DigitalOut & ~0x4000);
      else
        EXPECT_EQ(x.DigitalOut, y.DigitalOut);
      // A triggered sweep starts when the trigger comes. Otherwise the boards deliver the last
      // samples of every pulse after latencies of their own (pipelines, held-back samples, whole
      // frames), which the sweep road sees at one of its next passes.
      if (w > 0 && c.trigger == 0) {
        const double da = x.Time - a.sweeps[w - 1].record.Time;
        const double db = y.Time - b.sweeps[w - 1].record.Time;
        const double step = passStep > 0 ? passStep : std::clamp(c.si * 8, 1e-3, 0.5);
        const double pulses = c.average * (1 + c.leaks);
        EXPECT_NEAR(da, db, pulses * (3 * step + 20 * c.si) + 1e-6)
            << "time between sweeps";
      }
      const auto& ta = a.sweeps[w].traces;
      const auto& tb = b.sweeps[w].traces;
      ASSERT_EQ(ta.size(), tb.size());
      for (size_t t = 0; t < ta.size(); ++t) {
        const TraceRecord& p = ta[t].record;
        const TraceRecord& q = tb[t].record;
        SCOPED_TRACE("trace " + std::to_string(t + 1));
        EXPECT_EQ(p.TraceNumber, q.TraceNumber);
        EXPECT_EQ(p.AdcChannel, q.AdcChannel);
        EXPECT_EQ(p.DAChannel, q.DAChannel);
        EXPECT_EQ(p.DataKind, q.DataKind);
        EXPECT_EQ(p.LeakNumber, q.LeakNumber);
        EXPECT_EQ(p.LeakTraces, q.LeakTraces);
        EXPECT_EQ(p.DataPoints, q.DataPoints);
        // The demo runs a slow series as an ordinary one: its points are ADC words, not the
        // volts a slow acquisition stores.
        const bool slowDemo = c.si > 0.999999 && rb.type == NoBoard_ITCBase;
        // The ITC-16's digital words have 14 bits: they fit the INT16 format.
        const bool word16 = itc16 && p.SourceKind == 2;
        if (!slowDemo && !word16) {
          EXPECT_EQ(p.DataFormat, q.DataFormat);
          EXPECT_DOUBLE_EQ(p.DataFactor, q.DataFactor);
        }
        EXPECT_EQ(p.AverageCount, q.AverageCount);
        EXPECT_EQ(p.InterleaveSize, q.InterleaveSize);
        EXPECT_NEAR(p.XInterval, q.XInterval, 1e-12 * p.XInterval);
        EXPECT_DOUBLE_EQ(p.XStart, q.XStart);
        EXPECT_DOUBLE_EQ(p.Holding, word16 ? q.Holding - 0x4000 : q.Holding);
        EXPECT_STREQ(p.Label, q.Label);
        EXPECT_STREQ(p.YUnit, q.YUnit);
        EXPECT_NEAR(p.ZeroData, q.ZeroData, 1.01 / kUnitsPerVolt * 8);
        ASSERT_EQ(ta[t].points.size(), tb[t].points.size());
        const double tol = (p.DataKind & 2) ? 8.1 / kUnitsPerVolt : 2.01 / kUnitsPerVolt;
        int bad = 0;
        std::ostringstream o;
        for (size_t i = 0; i < ta[t].points.size(); ++i)
          if (std::fabs((word16 ? float(uint16_t(ta[t].points[i]) & 0x3FFF) : ta[t].points[i]) -
                        tb[t].points[i]) > tol) {
            if (++bad <= 12)
              o << " [" << i << "] " << tb[t].points[i] << " / " << ta[t].points[i];
          }
        if (bad > 0)
          ADD_FAILURE() << bad << " points differ from " << ra.name << "'s of "
                        << ta[t].points.size() << ":" << o.str();
      }
    }
  }
};

#ifndef CB_CASES
#define CB_CASES 12
#endif

TEST_P(CrossBoardTest, EveryBoardStoresTheSameSeries) {
  CasePlan c;
  Choose(kBoards[0]);
  StimulationRecord* s = ValidCase(GetParam(), c);
  ASSERT_NE(s, nullptr);
  // The main loop passes every eight sample intervals (at least 1 ms), or faster than the
  // samples come.
  if (GetParam() % 3 == 1) passStep = c.si / 2;
  RunCase(c, s);
}

INSTANTIATE_TEST_SUITE_P(Random, CrossBoardTest,
                         ::testing::Range(uint32_t(1), uint32_t(CB_CASES + 1)));

// Cases that once disagreed between the boards.
using FixedCrossBoardTest = CrossBoardTest;

// Sweeps of a second or more are read in chunks while they run; the demo hands its stimulus to
// the reading rings at each sweep's start. The rings were still those of the sweep before:
// the last samples of a sweep longer than the one before were left from an earlier sweep.
TEST_F(FixedCrossBoardTest, TheDemoReadsTheWholeOfASweepLongerThanTheOneBefore) {
  CasePlan c;
  c.si = 0.01;
  c.sweeps = 3;
  ChanPlan h;
  SegPlan a, b;
  a.samples = 100;
  a.dsamples = 10;
  a.v = 0.02;
  a.dv = 0.01;
  b.cls = SegmentClass::Ramp;
  b.samples = 20;
  b.v = -0.03;
  h.segs = {a, b};
  c.chans = {h};
  RunFixed(c);
}

// The demo's long sweep whose stored data begins after a delay: the rings got the stimulus from
// its first sample on and the reading took them as the samples after the delay, so that every
// stored point lay the delay early.
TEST_F(FixedCrossBoardTest, TheDemoStoresALongSweepFromItsDataStart) {
  CasePlan c;
  c.si = 0.01;
  c.sweeps = 1;
  c.dataStartSeg = 1;
  c.dataStartSamples = 20;
  ChanPlan h;
  SegPlan a, b;
  a.samples = 40;
  a.v = 0.03;
  b.cls = SegmentClass::Ramp;
  b.samples = 80;
  b.v = -0.05;
  h.segs = {a, b};
  c.chans = {h};
  RunFixed(c);
}

// Four inputs at 50 us are sampled at 60 us by the ITC-1600 (frames of four 5 us slots in whole
// ticks). The first channel's stored part after the data start (two samples at 50 us) then holds
// one sample, less than one point at compression 2. Storing the empty trace failed the sweep
// ("Storing traces failed.") and dropped it together with every trace behind it; it is kept
// without samples, and the other channels' traces are stored.
TEST_F(FixedCrossBoardTest, ATraceLeftWithoutAPointByTheBoardsIntervalKeepsTheOthers) {
  CasePlan c;
  c.si = 5e-5;
  c.sweeps = 1;
  c.dataStartSeg = 1;
  c.dataStartSamples = 8;
  ChanPlan h;
  SegPlan a;
  a.samples = 10;
  a.v = 0.04;
  h.segs = {a};
  c.chans = {h, h, h, h};
  c.chans[0].cf = 2;
  for (size_t k = 1; k < 4; ++k) c.chans[k].segs[0].v = -0.01 * double(k);
  RunFixed(c);
  const StoredSeries& itc1600 = stored[2];
  ASSERT_NEAR(itc1600.interval, 6e-5, 1e-12);
  ASSERT_EQ(itc1600.sweeps.size(), 1u);
  const auto& traces = itc1600.sweeps[0].traces;
  ASSERT_EQ(traces.size(), 4u);
  EXPECT_EQ(traces[0].record.DataPoints, 0);
  for (size_t k = 1; k < 4; ++k) {
    ASSERT_EQ(traces[k].points.size(), 1u) << "AD-" << k;
    EXPECT_NEAR(traces[k].points[0], -0.01 * double(k), 1.01 / kUnitsPerVolt) << "AD-" << k;
  }
}

// A sweep of a second or more is read in chunks as its samples come. With a channel compressed
// by 3, the last two samples of a sweep of 121 were taken for a rest that makes no point: a pass
// of the main loop that came before they did ended the sweep without them, and the channels
// not compressed lost their last two points.
TEST_F(FixedCrossBoardTest, ALongSweepWaitsForItsLastSamplesWhenTheLoopIsFaster) {
  CasePlan c;
  c.si = 0.01;
  c.sweeps = 2;
  ChanPlan h;
  SegPlan a, b;
  a.samples = 61;
  a.v = 0.03;
  b.cls = SegmentClass::Ramp;
  b.samples = 60;
  b.v = -0.04;
  h.segs = {a, b};
  c.chans = {h, h};
  c.chans[1].cf = 3;
  passStep = 0.004;
  RunFixed(c);
}

// A slow series whose sweeps wait for a trigger takes the first point at the trigger and stops
// the interface; every later point is a start of its own. The guard of the running acquisition
// stayed set and took each of them for a call in the middle of one: an alert line and a beep
// at every point of the sweep.
TEST_F(FixedCrossBoardTest, ATriggeredSlowSweepRecordsWithoutAlerts) {
  CasePlan c;
  c.si = 1.0;
  c.sweeps = 2;
  c.trigger = 1;
  ChanPlan h;
  SegPlan a, b;
  a.samples = 2;
  a.v = 0.03;
  b.samples = 3;
  b.v = -0.02;
  h.segs = {a, b};
  c.chans = {h};
  RunFixed(c);
}

// A slow series reads each point of every input into the AD buffers, which also hold the values
// of a sweep read in chunks (every slow sweep): each point read overwrote half of the first
// value's bytes, and the first point of a compressed channel, read once a later point had come,
// was stored a few ADC units off.
TEST_F(FixedCrossBoardTest, SlowPointsLeaveTheFirstValueOfALongSweepAsItWasRead) {
  CasePlan c;
  c.si = 1.0;
  c.sweeps = 1;
  ChanPlan h;
  SegPlan a, b;
  a.samples = 3;
  a.v = 0.9;
  b.samples = 3;
  b.v = -0.7;
  h.segs = {a, b};
  h.cf = 2;
  c.chans = {h};
  RunFixed(c);
}

// A slow sweep shorter than the step its channels' compressions make together cannot be read in
// pages of whole steps; it is recorded as an ordinary sweep, and correctly. An alert line (and a
// beep) still said the compression was too extreme, as if the recording had failed.
TEST_F(FixedCrossBoardTest, ASeriesShorterThanItsCompressionStepRecordsWithoutAlerts) {
  CasePlan c;
  c.si = 1.0;
  c.sweeps = 1;
  ChanPlan h;
  SegPlan a, b;
  a.samples = 4;
  a.v = 0.03;
  b.samples = 3;
  b.v = -0.05;
  h.segs = {a, b};
  c.chans = {h, h};
  c.chans[0].cf = 2;
  c.chans[1].cf = 5;  // together a step of ten samples, three more than the sweep has
  RunFixed(c);
}

// The digital output's words loop to the digital input on every board, bit 15 too (the ITC-16
// plays bits 0 to 13), while an analog channel plays beside them; the demo hands the words over
// as they were played.
TEST_F(FixedCrossBoardTest, DigitalWordsReachTheDigitalInputOnEveryBoard) {
  CasePlan c;
  c.si = 1e-4;
  c.sweeps = 2;
  ChanPlan h;
  SegPlan a, b, d;
  a.samples = 10;
  a.v = 0.02;
  b.samples = 10;
  b.v = -0.03;
  d.samples = 10;
  d.v = 0.01;
  h.segs = {a, b, d};
  c.chans = {h};
  Choose(kBoards[0]);
  StimulationRecord* s = Build(c);
  StimChannelRecord* word = AddChannel(s, 0, 0);
  word->DacMode = 2;
  word->AdcMode = 2;
  word->CompressionMode = 0;
  const double words[] = {5, double(0x8001), double(0xFFFF)};
  for (int32_t k = 1; k <= 3; ++k) {
    Segment(s, 2, k)->Voltage = words[k - 1];
    Segment(s, 2, k)->DeltaVIncrement = k == 1 ? 2 : 0;
  }
  bool warn = false;
  ASSERT_TRUE(Check_CheckStim(pool, s, warn, false, false));
  Refresh(s);
  modelled = false;
  RunCase(c, s);
  for (size_t b = 0; b < std::size(kBoards); ++b) {
    SCOPED_TRACE(kBoards[b].name);
    ASSERT_EQ(stored[b].sweeps.size(), 2u);
    for (size_t w = 0; w < 2; ++w) {
      const auto& traces = stored[b].sweeps[w].traces;
      ASSERT_EQ(traces.size(), 2u);
      const auto& analog = traces[0].points;
      const auto& digital = traces[1].points;
      ASSERT_EQ(analog.size(), 30u);
      ASSERT_EQ(digital.size(), 30u);
      for (size_t i = 0; i < 30; ++i) {
        ASSERT_NEAR(analog[i], h.segs[i / 10].v, 1.01 / kUnitsPerVolt) << "sweep " << w + 1;
        double want = i < 10 ? 5 + 2.0 * double(w) : words[i / 10];
        if (kBoards[b].type == ITC16_ITCBase) want = double(uint16_t(want) & 0x3FFF);
        ASSERT_EQ(digital[i], want) << "sweep " << w + 1 << ", point " << i;
      }
    }
  }
}

// A long sweep's chunk is cut to the room left in the trace. The cut counted the samples of a
// segment that is not stored as points: with the last stored sample behind such a segment, the
// last chunk ended inside it and the sweep's last point was never read (unless a page limit,
// here wider than the trace, happened to cut the chunk as well and so had it read again).
TEST_F(FixedCrossBoardTest, TheLastPointBehindASegmentNotStoredIsReadInALongSweep) {
  CasePlan c;
  c.si = 0.1;
  c.sweeps = 1;
  ChanPlan h;
  SegPlan a, b, d;
  a.samples = 10;
  a.v = 0.03;
  b.samples = 4;
  b.v = -0.05;
  b.storage = SegmentStorage::NotStored;
  d.samples = 1;
  d.v = 0.02;
  h.segs = {a, b, d};
  c.chans = {h, h};
  c.chans[1].cf = 5;  // pages of whole groups of five: wider than the first trace
  RunFixed(c);
}

}  // namespace
