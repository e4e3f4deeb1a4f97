/*
 * Checks two things of the sweep road's shared state: which fields of the global acquisition
 * descriptor a reset clears and which it carries over, and that one stop alert reaches both the
 * console lines and the shown alerts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Alert.h"
#include "ScriptedResponder.h"
#include "StimRun.h"
#include "TermIO.h"

namespace {

TEST(StimRun, TheResetClearsTheSeriesButKeepsListsTextAndSeriesFlags) {
  AcquisitionDescriptor& a = AqDescr_StimRun;
  // Every byte set, as after a series that ended in the middle of a sweep.
  std::memset(&a, 0x11, sizeof a);
  // HasLockIn and HasChirp outlive the reset and are read as booleans below, so they need a real
  // true instead of the fill byte 0x11.
  a.HasLockIn = a.HasChirp = a.Store = a.Demo = a.WaitNextSweep = true;
  std::strcpy(a.SeriesText, "IV curve");
  // Taken after the edits above and before the reset, so it holds exactly what the kept fields
  // must still hold.
  const AcquisitionDescriptor before = a;

  InitAqDescr_StimRun();
  EXPECT_EQ(a.AverageCount, 1);
  EXPECT_EQ(a.SweepProbe, 1);
  EXPECT_EQ(a.SweepProbes, 0);
  EXPECT_EQ(a.SweepNumber, 0);
  EXPECT_EQ(a.LeakIndex, 0);
  EXPECT_EQ(a.MethodIndex, 0);
  EXPECT_EQ(a.NextSweepTime, 0.0);
  EXPECT_EQ(a.VavarEndTime, 0.0);
  EXPECT_EQ(a.VavarState, NoVavar_StimRun);
  EXPECT_EQ(a.Stimulation, nullptr);
  EXPECT_EQ(a.FileStimulation, nullptr);
  EXPECT_EQ(a.Group, nullptr);
  EXPECT_EQ(a.Series, nullptr);
  EXPECT_EQ(a.Sweep, nullptr);
  for (int i = 0; i < ChannelListSize_StimRun; ++i) {
    EXPECT_EQ(a.MainTraces[i], nullptr);
    EXPECT_EQ(a.DacBuffers[i], nullptr);
    EXPECT_EQ(a.AdcSampleBuffers[i], nullptr);
    EXPECT_EQ(a.AfterStimDacValues[i], 0);
  }
  EXPECT_FALSE(a.Store || a.Demo || a.Slow || a.UserSeries || a.WaitNextSweep ||
               a.SweepComplete || a.TimedNextSweep || a.TriggerWait || a.ReadTimedOut);

  EXPECT_EQ(0, std::memcmp(a.DacList, before.DacList, sizeof a.DacList));
  EXPECT_EQ(0, std::memcmp(a.AdcList, before.AdcList, sizeof a.AdcList));
  EXPECT_STREQ(a.SeriesText, "IV curve");
  // Compares eight raw bytes from RepeatPending on, so this depends on the order and size of the
  // fields that follow it.
  EXPECT_EQ(0, std::memcmp(&a.RepeatPending, &before.RepeatPending, 8));
  EXPECT_TRUE(a.HasLockIn);
  EXPECT_TRUE(a.HasChirp);
  // The fill left these non-zero, so a reset that cleared them would fail here.
  EXPECT_EQ(a.SwitchSegment, before.SwitchSegment);
  EXPECT_EQ(a.SeriesProbes, before.SeriesProbes);
  EXPECT_EQ(a.SlowIndex, before.SlowIndex);
  // The descriptor is global and its kept fields still carry the fill, which later tests in this
  // process would otherwise see.
  AqDescr_StimRun = {};
}

TEST(StimRun, AStopAlertGoesToTheConsoleAndToAnOKAlert) {
  qm::platform::SetScriptedResponses(true);
  qm::ResetAlertScript();
  qm::ConsoleAlertLines().clear();
  StopAlert_19("Too many DAC channels: 9");
  // Asserted, not expected, because the next line indexes the first entry.
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
  // The console line may hold more than the message, while the alert must equal it exactly.
  EXPECT_NE(qm::ConsoleAlertLines()[0].find("Too many DAC channels: 9"), std::string::npos);
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0], "Too many DAC channels: 9");
  qm::ResetAlertScript();
}

}  // namespace
