// A sweep broken off before the program first saw its samples: the program's look finds none
// yet, the samples arrive, and the stop keeps what the board holds then. The sweep kept must
// carry its start time like any other sweep (it was stored with time 0, and its series with
// the time of the set-up instead of the first sweep's).
#include <gtest/gtest.h>

#include "Pulsed.h"
#include "StimRun.h"
#include "SweepRoadRig.h"
#include "SweepSeriesFixture.h"

namespace {

class BreakStampTest : public qm::test::SweepSeriesTest {};

TEST_F(BreakStampTest, ASweepBrokenOffBeforeTheFirstLookIsStampedWithItsStart) {
  OpenFile();
  OpenBoard();
  clock.SetAutoStep(0);  // the board's samples arrive only when the test moves the clock
  StimulationRecord* s = Sequence("Stamp", 1e-4, {0.002, 0.003, 0.002}, {0.0, 0.05, 0.0});
  qm::test::SweepRoadRig rig(&clock);
  AcquisitionDescriptor& a = AqDescr_StimRun;
  InitAqDescr_StimRun();
  char label[32] = "";
  ASSERT_TRUE(SetupSweep_StimRun(label, s, true, 1, true, false, false));
  const double start = rig.Now();
  double now = start;
  ASSERT_TRUE(StartSweep_StimRun(true, now, a.NextSweepTime));

  State_StimBase.RunState = 4;  // the control window's Break
  double resume = 0;
  bool running = true;
  // The pass looks before the first sample is there: the sweep ends with the break ...
  EXPECT_FALSE(StillAcquiring_StimRun(resume, now, running));
  ASSERT_EQ(a.Sweep->Time, 0.0) << "the look saw samples; the case is not made";
  // ... and 2 ms of samples are there when the stop reads what the board holds.
  rig.Advance(0.002);
  clock.SetAutoStep(20000);  // the board's clock runs on while the stop reads
  bool busy = false;
  ASSERT_TRUE(ResumeMainOrLeak_StimRun(now, busy, true, true)) << qm::console_record::Text();
  bool repeat = false;
  (void)EndOfSeries_StimRun(repeat, true);
  InitAqDescr_StimRun();
  State_StimBase.RunState = 0;

  void* series = Get_Tree(Get_Tree(Set().DataRoot, 1), 1);
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(Entries_Tree(series), 1);
  auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, 1));
  auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
  EXPECT_GT(trace->DataPoints, 0);
  EXPECT_LT(trace->DataPoints, 70);
  EXPECT_NEAR(sweep->Time, start, 0.01);
  EXPECT_EQ(static_cast<SeriesRecord*>(series)->Time, sweep->Time);
  EXPECT_NEAR(sweep->Timer, sweep->Time - State_StimBase.TimerStart(), 1e-9);
}

}  // namespace
