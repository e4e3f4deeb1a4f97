/*
 * Runs the sweep set-up on a lock-in sine stimulus and checks that a calibration the clamp mode
 * does not allow stops it before a series is added, while an allowed one lets it through and puts
 * the lock-in settings on the stimulus. The hooks and settings are global, so the fixture installs
 * them for each test and undoes them afterwards. A test opens a file, builds the sequence and
 * initialises the acquisition descriptor before it sets up a sweep.
 */
#include <gtest/gtest.h>

#include <string>

#include "Alert.h"
#include "LockIn.h"
#include "ChannelExtensions.h"
#include "LockInCalc.h"
#include "MethodHooks.h"
#include "SweepExtensions.h"
#include "TraceExtensions.h"
#include "SweepSeriesFixture.h"

namespace {

// The series set-up asks the lock-in about every input of a lock-in stimulus.
class LockInSeriesTest : public qm::test::SweepSeriesTest {
 protected:
  void SetUp() override {
    SweepSeriesTest::SetUp();
    // Saved before the tests edit lock-in settings, so that TearDown can put back exactly what was
    // there.
    savedSettings = Settings_Setup;
    InitModule_LockInCalc();
    qm::InstallLockInHooks();  // the sweep road asks the lock-in through these
  }
  void TearDown() override {
    qm::ResetSweepExtensions();
    qm::ResetTraceExtensions();
    qm::ResetChannelExtensions();
    Settings_Setup = savedSettings;
    SweepSeriesTest::TearDown();
  }
  // DA-0 / AD-0 at 10 us: one stored 10 ms sine of 1 ms cycles, used for the lock-in.
  StimulationRecord* SineSequence() {
    // 10 ms at 10 us is 1000 samples; a 1 ms cycle takes 100 of them, so the segment holds ten
    // whole cycles.
    StimulationRecord* s = Sequence("Sine", 1e-5, {0.01});
    Segment(s, 1, 1)->Class = SegmentClass::Sine;
    StimChannelRecord* c = Channel(s, 1);
    c->StimToDacID |= LockInBit_Stim;
    c->SineMode = 2;
    c->SineCycle = 1e-3;
    c->SineAmplitude = 0.01;
    c->UseForLockIn = true;
    s->LockInOn = true;
    return s;
  }
  int32_t Series() {
    void* group = Get_Tree(Set().DataRoot, Entries_Tree(Set().DataRoot));
    return Entries_Tree(group);
  }
  SettingsRecord savedSettings{};
};

TEST_F(LockInSeriesTest, ACalculatedCalibrationInCurrentClampStopsTheSeries) {
  OpenFile();
  StimulationRecord* s = SineSequence();
  Channel(s, 1)->AmplMode = 2;
  LockInPtr_LockInCalc->LockIn_Calibration = 1;
  char label[32] = "";
  InitAqDescr_StimRun();
  const int32_t before = Series();
  EXPECT_FALSE(SetupSweep_StimRun(label, s, true, 1, true, false, false));
  bool refused = false, stopped = false;
  // Other alerts may be shown as well, so each message is searched for and not expected at a fixed
  // position.
  for (const std::string& a : qm::AlertsShown()) {
    refused = refused ||
              a == "LockIn: \"Calculated Calibration\" not allowed in current clamp mode.";
    stopped = stopped || a == "SetupSeries - illegal LockIn parameters.";
  }
  EXPECT_TRUE(refused);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(Series(), before);

  // Measured calibration passes, and the stimulus takes the imposed reversal potential.
  qm::ResetAlertScript();
  // The channel is still in current clamp; only the calibration changes, which pins the earlier
  // refusal on it.
  LockInPtr_LockInCalc->LockIn_Calibration = 0;
  LockInPtr_LockInCalc->LockIn_SetVrev = true;
  LockInPtr_LockInCalc->LockIn_Vrev = 0.05;
  InitAqDescr_StimRun();
  ASSERT_TRUE(SetupSweep_StimRun(label, s, true, 1, true, false, false))
      << qm::console_record::Text();
  auto* played = static_cast<StimChannelRecord*>(Get_Tree(AqDescr_StimRun.FileStimulation, 1));
  ASSERT_NE(played, nullptr);
  EXPECT_DOUBLE_EQ(played->LockInVRev, 0.05);
  bool repeat = false;
  EndOfSeries_StimRun(repeat, true);
}

}  // namespace
