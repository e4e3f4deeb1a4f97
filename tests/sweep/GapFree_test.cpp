#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Alert.h"
#include "FileCalls.h"
#include "GapFree.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimRun.h"
#include "Strings.h"
#include "SweepRoadRig.h"
#include "SweepSeriesFixture.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

using qm::test::Reopened;
using qm::test::SweepRoadRig;

class GapFreeTest : public qm::test::SweepSeriesTest {
 protected:
  void SetUp() override {
    SweepSeriesTest::SetUp();
    InitModule_GapFree();
    const std::string folder = dir.file("tmp") + "/";
    ASSERT_TRUE(qm::platform::MakeFolder(folder));
    Assign_Strings(Settings_Setup.TempPath, folder);
  }
  void TearDown() override {
    Shutdown_GapFree();
    SweepSeriesTest::TearDown();
  }
  // 10 ms at 0 V, 20 ms at -80 mV, 10 ms at 0 V at 0.1 ms, gap-free.
  StimulationRecord* Steps(int32_t sweeps, int32_t leaks, double leakDelay) {
    StimulationRecord* s = Sequence("Stream", 1e-4, {0.01, 0.02, 0.01}, {0.0, -0.08, 0.0});
    s->GapFreeMode = true;
    s->NumberSweeps = sweeps;
    s->NumberLeaks = leaks;
    s->LeakDelay = leakDelay;
    Channel(s, 1)->LeakOn = leaks > 0;
    Refresh(s);
    return s;
  }
  bool SetUpSeries(StimulationRecord* s) {
    char label[32] = "";
    InitAqDescr_StimRun();
    return SetupSweep_StimRun(label, s, true, 1, true, false, false);
  }
};

TEST_F(GapFreeTest, TheChecksRefuseWhatAStreamCannotRun) {
  struct Case {
    const char* what;
    int32_t sweeps;
    bool continuous;
    uint8_t trigger, leakMode;
    const char* message;
  };
  const Case cases[] = {
      {"fine", 3, false, 1, 0, ""},
      {"continuous segment", 2, true, 0, 0,
       "GapFree: Number of Sweeps must be set to 1 if continuous segments are used."},
      {"trigger per sweep", 2, false, 2, 0, "Illegal trigger mode for gap-free acquisition."},
      {"hardware leak", 2, false, 0, 1, "Hardware leak not allowed for gap-free acquisition."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StimulationRecord* s = Steps(c.sweeps, 0, 0);
    Segment(s, 1, 3)->Class = c.continuous ? SegmentClass::Continuous : SegmentClass::Constant;
    s->TriggerMode = c.trigger;
    s->LeakCompMode = c.leakMode;
    Refresh(s);
    char message[128] = "x";
    EXPECT_EQ(CheckStimulus_GapFree(s, message), c.message[0] == 0);
    EXPECT_STREQ(message, c.message);
  }
  // A single pulse runs as a normal series despite the flag.
  OpenFile();
  StimulationRecord* single = Steps(1, 0, 0);
  ASSERT_TRUE(SetUpSeries(single)) << qm::console_record::Text();
  EXPECT_FALSE(IsGapFree_GapFree());
  EXPECT_FALSE(IsAcquiring_GapFree());
  int32_t available = 0;
  bool running = false, timedOut = false;
  int16_t* buffers[22] = {};
  EXPECT_FALSE(AvailableSamples_GapFree(available, running, timedOut));
  EXPECT_FALSE(ReadSamples_GapFree(10, buffers));
  bool repeat = false;
  EndOfSeries_StimRun(repeat, true);
}

TEST_F(GapFreeTest, LeakPulsesAndSweepsLieInTheStreamAsTheSweepRoadRunsThem) {
  OpenFile();
  // Two sweeps, two leaks 10 ms before the main vavar: L L M L L M, the main vavars 100
  // holding samples after the last leak, the sweeps back to back.
  StimulationRecord* s = Steps(2, 2, -0.01);
  ASSERT_TRUE(SetUpSeries(s)) << qm::console_record::Text();
  ASSERT_TRUE(IsAcquiring_GapFree());
  ASSERT_EQ(qm::gapfree::BlockCount(), 6);
  const AqBlock& second = qm::gapfree::Block(1);
  EXPECT_EQ(second.Wait, 100);
  EXPECT_EQ(qm::gapfree::Block(0).Wait, 0);
  for (int32_t i = 1; i < 6; ++i) {
    const AqBlock& before = qm::gapfree::Block(i - 1);
    EXPECT_EQ(qm::gapfree::Block(i).Start, before.Start + before.Samples + before.Wait) << i;
  }
  EXPECT_EQ(qm::gapfree::Block(3).Start, qm::gapfree::Block(2).Start + qm::gapfree::Block(2).Samples);
  bool repeat = false;
  EndOfSeries_StimRun(repeat, true);

  // A sweep interval shorter than the pulses of a sweep cannot be kept.
  StimulationRecord* tight = Steps(2, 0, 0);
  tight->SweepInterval = 0.02;
  EXPECT_FALSE(SetUpSeries(tight));
  EXPECT_TRUE(LineShown("GapFree: Sweep Interval must be at least sweep duration (or zero)."));
  EXPECT_FALSE(IsAcquiring_GapFree());
}

TEST_F(GapFreeTest, EveryVavarIsReadBackFromTheStreamAsIfAcquiredAlone) {
  OpenFile();
  // Without an open interface the stream's samples are its stimulus: every stored sweep must
  // be its own stimulus, none lost and none repeated.
  StimulationRecord* s = Steps(3, 0, 0);
  Segment(s, 1, 2)->DeltaVIncrement = 0.01;
  Refresh(s);
  SweepRoadRig rig(nullptr, 0.002);
  const SweepRoadRig::Result r = rig.Run(s);
  ASSERT_FALSE(r.setupFailed) << qm::console_record::Text();
  ASSERT_FALSE(r.stepFailed) << qm::console_record::Text();
  EXPECT_EQ(r.sweepsDisplayed, 3);
  EXPECT_FALSE(IsAcquiring_GapFree());
  const std::vector<std::vector<float>> traces = Reopened();
  ASSERT_EQ(traces.size(), 3u);
  for (size_t w = 0; w < 3; ++w) {
    ASSERT_EQ(traces[w].size(), 400u) << w;
    const double step = -0.08 + 0.01 * double(w);
    for (size_t i = 0; i < 400; ++i)
      ASSERT_NEAR(traces[w][i], i >= 100 && i < 300 ? step : 0.0, 1.0 / 3200) << w << " " << i;
  }
}

TEST_F(GapFreeTest, TheTemporaryFileIsTheProgramsOwnAndGoesAtTheEnd) {
  OpenFile();
  // A series that would pass 2 GB is refused before anything is written.
  StimulationRecord* huge = Sequence("Huge", 2e-5, {60.0});
  huge->GapFreeMode = true;
  huge->NumberSweeps = 400;
  Refresh(huge);
  EXPECT_FALSE(SetUpSeries(huge));
  bool shown = false;
  for (const std::string& l : qm::AlertsShown())
    shown = shown || l.find("GapFree - Temporary Stimulus Template file size exceeds 2 GB limit.") == 0;
  EXPECT_TRUE(shown);
  qm::platform::PathInfo info;
  const std::string name = std::string(Settings_Setup.TempPath) + "TempTemplate.tmp";
  ASSERT_TRUE(qm::platform::StatPath(name, info, false));
  EXPECT_EQ(info.size, 0);
  EXPECT_EQ(info.permissions, 0600u);

  // After program end the file is gone.
  EXPECT_TRUE(Shutdown_GapFree());
  EXPECT_FALSE(qm::platform::StatPath(name, info, false));

  // A symbolic link in its place is refused and left alone.
  const std::string target = dir.file("elsewhere");
  std::error_code error;
  std::filesystem::create_symlink(target, name, error);
  ASSERT_FALSE(error);
  InitModule_GapFree();
  StimulationRecord* s = Steps(2, 0, 0);
  qm::ResetAlertScript();
  EXPECT_FALSE(SetUpSeries(s));
  shown = false;
  for (const std::string& l : qm::AlertsShown())
    shown = shown || l.find("Error creating temporary template file") != std::string::npos;
  EXPECT_TRUE(shown);
  ASSERT_TRUE(qm::platform::StatPath(name, info, false));
  EXPECT_TRUE(info.isLink);
  EXPECT_FALSE(qm::platform::StatPath(target, info, false));
  qm::platform::RemovePath(name);
}

}  // namespace
