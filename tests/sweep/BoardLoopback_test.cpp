// One sequence recorded on every simulated ITC board kind with its outputs looped straight to
// its inputs: the stored samples must be the designed levels whichever board played them, with
// or without a trigger, and in slow acquisition (one point per sample interval).
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "DataFileSetup.h"
#include "Events.h"
#include "Pulsed.h"
#include "StimGen.h"
#include "SweepRoadRig.h"
#include "SweepSeriesFixture.h"
#include "TarvixSimRig.h"
#include "TermIO.h"

namespace {

namespace pf = qm::platform;

struct BoardCase {
  const char* name;
  pf::SimItcKind kind;
  BoardType board;
};
void PrintTo(const BoardCase& b, std::ostream* os) { *os << b.name; }

class BoardLoopbackTest : public qm::test::SweepSeriesTest,
                          public ::testing::WithParamInterface<BoardCase> {
 protected:
  void SetUp() override {
    SweepSeriesTest::SetUp();
    const BoardCase& b = GetParam();
    pf::ResetSimItcDevices();
    pf::SetSimItcClock(&clock);
    if (b.board == Tarvix_ITCBase) {
      tarvix = std::make_unique<qm::test::TarvixSimRig>();
      pf::SimTarvixConfig t;  // analog outputs looped straight back
      t.VolumePath = tarvix->dir.path() + "/Orlu Tarvix Sim";
      unit = std::make_unique<pf::SimTarvixUnit>(t, &clock);
      ASSERT_TRUE(unit->Start());
      clock.SetAutoStep(100000);  // the start-up watches the unit for up to a second
    } else {
      pf::SimItcConfig c = pf::GetSimItcConfig(b.kind);
      c.ModelCellOn = false;
      pf::SetSimItcConfig(b.kind, c);
      clock.SetAutoStep(20000);
    }
    Settings_Setup.ADBoard = uint8_t(b.board);
    ASSERT_TRUE(InitInterface_ITC(b.board)) << ErrorText_ITCBase;
    clock.SetAutoStep(20000);
    OpenFile();
  }
  void TearDown() override {
    SweepSeriesTest::TearDown();
    unit.reset();
    tarvix.reset();
  }
  void FireTrigger() {
    if (unit) unit->FireExternalTrigger();
    else pf::FireSimItcTrigger();
  }

  // Records two sweeps of segments at `interval` in the trigger mode; a vavar waiting for the
  // trigger gets it after 50 passes of the main loop.
  void Record(double interval, uint8_t triggerMode, double step) {
    const double d = interval * 10;
    StimulationRecord* s = Sequence(triggerMode ? "Triggered" : "Free", interval,
                                    {2 * d, 3 * d, 2 * d}, {-0.02, 0.05, 0.01});
    s->NumberSweeps = 2;
    s->TriggerMode = triggerMode;
    Refresh(s);
    qm::test::SweepRoadRig rig(&clock, step);
    qm::test::SweepRoadRig::Options o;
    int waited = 0;
    o.onPass = [&](int64_t) {
      if (AqDescr_StimRun.TriggerWait && ++waited % 50 == 0) FireTrigger();
      return false;
    };
    const auto r = rig.Run(s, o);
    EXPECT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
    EXPECT_EQ(waited > 0, triggerMode != 0);
  }

  // Every sweep of the file holds 20, 30 and 20 points of the three levels.
  static void ExpectDesignedLevels(size_t sweeps) {
    const auto traces = qm::test::Reopened();
    ASSERT_EQ(traces.size(), sweeps);
    std::vector<double> e;
    e.insert(e.end(), 20, -0.02);
    e.insert(e.end(), 30, 0.05);
    e.insert(e.end(), 20, 0.01);
    for (size_t w = 0; w < sweeps; ++w) {
      ASSERT_EQ(traces[w].size(), e.size()) << "sweep " << w + 1;
      for (size_t i = 0; i < e.size(); ++i)
        ASSERT_NEAR(traces[w][i], e[i], 1.0 / 3200) << "sweep " << w + 1 << ", point " << i;
    }
  }

  std::unique_ptr<qm::test::TarvixSimRig> tarvix;
  std::unique_ptr<pf::SimTarvixUnit> unit;
};

TEST_P(BoardLoopbackTest, SweepsFreeAndTriggeredReachTheInputSampleForSample) {
  for (uint8_t mode : {uint8_t(0), uint8_t(1), uint8_t(2)}) Record(1e-4, mode, 1e-3);
  ExpectDesignedLevels(6);
}

// Every look at a running vavar asks the main loop's wait to end when its missing samples are
// due (a little before: the look waits for the last stretch itself), never later than the
// vavar's end (give or take the board's few samples in its pipeline) and never at once: the
// sweep is read, and the next one started, at once rather than at the next tick of the loop.
// A vavar still waiting for its trigger asks for nothing.
TEST_P(BoardLoopbackTest, EachLookAtARunningVavarAsksForAWakeWhenItIsDue) {
  const double interval = 1e-4;
  StimulationRecord* s = Sequence("Woken", interval, {0.02, 0.03, 0.02}, {-0.02, 0.05, 0.01});
  s->NumberSweeps = 2;
  Refresh(s);
  qm::test::SweepRoadRig rig(&clock);
  qm::test::SweepRoadRig::Options o;
  int looks = 0, lateOrNone = 0;
  double startAtLook = -1, leftAtLook = 0;
  o.onPass = [&](int64_t) {
    const AcquisitionDescriptor& a = AqDescr_StimRun;
    const bool running =
        a.Sweep != nullptr && !a.WaitNextSweep && !a.TriggerWait && a.VavarState != 0;
    // The same vavar still runs: the last pass looked at it and found samples missing.
    if (running && a.VavarStartTime == startAtLook) {
      ++looks;
      const double wake = pf::SecondsToWake();
      if (!(wake >= 0.0004 && wake <= leftAtLook + 10 * interval)) ++lateOrNone;
    }
    pf::ResetEventQueue();  // forgets the wake
    startAtLook = running ? a.VavarStartTime : -1;
    leftAtLook = a.VavarEndTime - rig.Now();
    return false;
  };
  const auto r = rig.Run(s, o);
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  EXPECT_GT(looks, 100);
  EXPECT_EQ(lateOrNone, 0);
}

// A look that finds a vavar's last samples due within a little more than a millisecond (the
// lateness of the main loop's wait) waits for them itself: each sweep is read, and the next
// one started, when its samples are in, not at the next pass of the loop.
std::vector<double> vavarStarts;
double (*rigNow)() = nullptr;
TEST_P(BoardLoopbackTest, EachVavarIsReadWhenItsLastSampleIsDueNotAtTheNextPass) {
  const double interval = 1e-4;
  StimulationRecord* s = Sequence("Paced", interval, {0.002, 0.003, 0.002}, {-0.02, 0.05, 0.01});
  s->NumberSweeps = 5;
  Refresh(s);
  qm::test::SweepRoadRig rig(&clock, 1e-3);  // a pass of the main loop every millisecond
  rigNow = qm::SweepRoad().Now;
  vavarStarts.clear();
  qm::SweepRoad().FlushAmplifier = [] { vavarStarts.push_back(rigNow()); };
  const auto r = rig.Run(s, {});
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  ASSERT_EQ(vavarStarts.size(), 5u);
  // 70 points and the first of the 8 after the stimulus: 7.1 ms.
  const double due = (70 + 1) * interval;
  for (size_t k = 1; k < vavarStarts.size(); ++k)
    EXPECT_LT(vavarStarts[k] - vavarStarts[k - 1], due + 0.3e-3) << "sweep " << k + 1;
  ExpectDesignedLevels(5);
}

// The same for the leak delay: the first leak pulse after the main pulse (the main pulse after
// the last leak pulse before it) starts when the delay is over, not at the next pass.
struct StartOf {
  double time;
  uint8_t state;
};
std::vector<StartOf> startsOf;
TEST_P(BoardLoopbackTest, ThePulseAfterTheLeakDelayStartsWhenTheDelayIsOver) {
  const double interval = 1e-4, delay = 0.00255;
  for (const double d : {delay, -delay}) {
    StimulationRecord* s = Sequence("Delayed", interval, {0.002, 0.003, 0.002}, {-0.02, 0.05, 0.01});
    s->NumberSweeps = 2;
    s->NumberLeaks = 2;
    s->LeakDelay = d;
    Channel(s, 1)->LeakOn = true;
    Channel(s, 1)->LeakStoreMode = 1;
    Refresh(s);
    qm::test::SweepRoadRig rig(&clock, 1e-3);
    rigNow = qm::SweepRoad().Now;
    startsOf.clear();
    qm::SweepRoad().FlushAmplifier = [] {
      startsOf.push_back({rigNow(), AqDescr_StimRun.VavarState});
    };
    const auto r = rig.Run(s, {});
    ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
    ASSERT_EQ(startsOf.size(), 2u * 3u);
    // The delay counts from the vavar's end: its 70 points, 8 after the stimulus and one more.
    const double vavar = (70 + 8 + 1) * interval;
    int delayed = 0;
    for (size_t k = 1; k < startsOf.size(); ++k) {
      const bool afterDelay =
          (startsOf[k - 1].state == MainVavar_StimRun && startsOf[k].state == LeaksAfter_StimRun) ||
          (startsOf[k - 1].state == LeaksBefore_StimRun && startsOf[k].state == MainVavar_StimRun);
      if (!afterDelay) continue;
      ++delayed;
      EXPECT_NEAR(startsOf[k].time - startsOf[k - 1].time, vavar + delay, 1e-9)
          << "leak delay " << d << ", vavar " << k + 1;
    }
    EXPECT_EQ(delayed, 2) << "leak delay " << d;
  }
}

// A vavar the sweep road starts by itself (each leak pulse, the main pulse after the leak
// delay) asks the main loop's wait to end when its samples are due, as a look at it does:
// nothing else looks at it before the loop's next tick, which would add most of a tick to
// every pulse.
TEST_P(BoardLoopbackTest, EachVavarTheRoadStartsAsksForAWakeWhenItIsDue) {
  const double interval = 1e-4;
  for (const double delay : {0.002, -0.002}) {
    StimulationRecord* s = Sequence(delay > 0 ? "LeaksAfter" : "LeaksBefore", interval,
                                    {0.002, 0.003, 0.002}, {-0.02, 0.05, 0.01});
    s->NumberSweeps = 2;
    s->NumberLeaks = 4;
    s->LeakDelay = delay;
    Channel(s, 1)->LeakOn = true;
    Channel(s, 1)->LeakStoreMode = 1;
    Refresh(s);
    qm::test::SweepRoadRig rig(&clock);
    qm::test::SweepRoadRig::Options o;
    int starts = 0, unwoken = 0;
    double lastStart = -1;
    o.onPass = [&](int64_t) {
      const AcquisitionDescriptor& a = AqDescr_StimRun;
      const bool running = a.Sweep != nullptr && !a.WaitNextSweep && a.VavarState != 0;
      if (running && a.VavarStartTime != lastStart) {
        // Started in the pass before: nothing has looked at it yet.
        ++starts;
        const double wake = pf::SecondsToWake();
        if (!(wake <= a.VavarDuration + 10 * interval)) ++unwoken;
        lastStart = a.VavarStartTime;
      }
      pf::ResetEventQueue();  // forgets the wake
      return false;
    };
    const auto r = rig.Run(s, o);
    ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
    EXPECT_EQ(starts, 2 * 5) << "leak delay " << delay;
    EXPECT_EQ(unwoken, 0) << "leak delay " << delay;
  }
}

// In slow acquisition the first point of a sweep started by the trigger is the one the board
// took at the trigger, not a value left from before.
TEST_P(BoardLoopbackTest, SlowSweepsFreeAndTriggeredTakeOnePointPerInterval) {
  State_StimBase.AllowSlowAq = true;
  for (ParamDescriptor& p : Settings_Setup.AdcTheo) {
    p.Source = 16;  // the scales typed in, kept between the slow points
    p.EnteredValue = 1.0;
  }
  for (uint8_t mode : {uint8_t(0), uint8_t(1), uint8_t(2)}) Record(1.0, mode, 0.1);
  ExpectDesignedLevels(6);
}

// A break while a sweep still waits for its trigger drops that sweep quietly; the sweeps
// recorded before it stay in the file as they were.
TEST_P(BoardLoopbackTest, ABreakBeforeTheTriggerKeepsTheSweepsBefore) {
  StimulationRecord* s = Sequence("Break", 1e-4, {0.002, 0.003, 0.002}, {-0.02, 0.05, 0.01});
  s->NumberSweeps = 2;
  s->TriggerMode = 2;  // every sweep waits
  Refresh(s);
  qm::test::SweepRoadRig rig(&clock);
  qm::test::SweepRoadRig::Options o;
  int waited = 0;
  o.onPass = [&](int64_t) {
    if (AqDescr_StimRun.TriggerWait && ++waited == 50) FireTrigger();
    if (waited == 100) State_StimBase.RunState = 4;  // the control window's Break
    return false;
  };
  (void)rig.Run(s, o);
  State_StimBase.RunState = 0;
  EXPECT_EQ(waited, 100);
  EXPECT_FALSE(LineShown("Storing traces failed.")) << qm::console_record::Text();
  ExpectDesignedLevels(1);
}

// 100.03 us is realised as 100 us by every board (whole ticks of 1, 1.25 and 5 us): too close
// to the request to be announced, and still the interval the samples are taken at. Every
// sweep of the series, the first one too, stores it, and so does the stored stimulation.
TEST_P(BoardLoopbackTest, EverySweepStoresTheIntervalTheBoardRealised) {
  const NearestIntervalProc saved = NearestInterval_CheckStim;
  NearestInterval_CheckStim = NearestSampleInterval_StimGen;  // as the program installs it
  const double d = 1e-3;
  StimulationRecord* s = Sequence("Rounded", 100.03e-6, {2 * d, 3 * d, 2 * d}, {-0.02, 0.05, 0.01});
  s->NumberSweeps = 2;
  Refresh(s);
  qm::test::SweepRoadRig rig(&clock);
  const auto r = rig.Run(s);
  NearestInterval_CheckStim = saved;
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  ExpectDesignedLevels(2);
  TreeHandle& h = *State_StimBase.CurrTree;
  ASSERT_EQ(Entries_Tree(h.StimRoot), 1);
  EXPECT_NEAR(static_cast<StimulationRecord*>(Get_Tree(h.StimRoot, 1))->SampleInterval, 1e-4,
              1e-12);
  void* series = Get_Tree(Get_Tree(h.DataRoot, 1), 1);
  ASSERT_EQ(Entries_Tree(series), 2);
  for (int32_t w = 1; w <= 2; ++w) {
    auto* trace = static_cast<TraceRecord*>(Get_Tree(Get_Tree(series, w), 1));
    EXPECT_NEAR(trace->XInterval, 1e-4, 1e-12) << "sweep " << w;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, BoardLoopbackTest,
    ::testing::Values(BoardCase{"Itc16", pf::SimItcKind::Itc16, ITC16_ITCBase},
                      BoardCase{"Itc18", pf::SimItcKind::Itc18, ITC18_ITCBase},
                      BoardCase{"Itc1600", pf::SimItcKind::Itc1600, ITC1600_ITCBase},
                      BoardCase{"Tarvix", pf::SimItcKind::Itc18, Tarvix_ITCBase}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace


