#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "Alert.h"
#include "Events.h"
#include "IOBase.h"
#include "IOControls.h"
#include "ITC.h"
#include "ITCBase.h"
#include "ItcLibrary.h"
#include "Monitor.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "SimClock.h"
#include "SimItcDevices.h"
#include "StimBase.h"
#include "Strings.h"
#include "TarvixSimRig.h"
#include "TempDir.h"
#include "TermIO.h"

namespace {

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDir = DefaultDir_IOBase;
    Assign_Strings(DefaultDir_IOBase, (dir.path() + "/").c_str(), 255);
    savedSettings = Settings_Setup;
    savedDigitizer = IO_Digitizer;
    State_StimBase = StateRecord{};
    InitModule_ITCBase();
    InitModule_ITC();
    InitModule_Monitor();
    qm::ResetAlertScript();
    SettingsRecord& s = Settings_Setup;
    s.CurrentIn = 0;
    s.VoltageIn = 1;
    IO_Digitizer.Adc[1].Factor = 10;
    // AD channel 0's gain comes from a table: thresholds 5, 2, 0, values 10, 20, 50, closing 100.
    s.AdcTheo[0] = ParamDescriptor{};
    Assign_Strings(s.AdcTheo[0].LookupTable, "Gain.table");
    s.AdcTheo[0].Source = 0;
    for (int i = 1; i < 16; ++i) s.AdcTheo[i].Source = 16;
    LookupTable& t = IO_Digitizer.AdcTables[0];
    t = LookupTable{};
    t.Factor = 1.0;
    t.Last = 2;
    t.Loaded = true;
    const double pairs[4][2] = {{5, 10}, {2, 20}, {0, 50}, {0, 100}};
    for (int i = 0; i < 4; ++i) t.Entries[i] = {pairs[i][0], pairs[i][1]};
  }
  void TearDown() override {
    Shutdown_ITC();
    qm::platform::ResetSimItcDevices();
    Settings_Setup = savedSettings;
    IO_Digitizer = savedDigitizer;
    State_StimBase = StateRecord{};
    Assign_Strings(DefaultDir_IOBase, savedDir.c_str(), 255);
  }
  // One update with the inputs at level volts (no interface open).
  void UpdateAt(double level) {
    State_StimBase.SimulatedInput() = level;
    State_StimBase.LastMonitorTime() = 0;
    AllParameters_Monitor(0, true, false, false);
  }
  qm::test::TempDir dir;
  std::string savedDir;
  SettingsRecord savedSettings;
  IODigitizer savedDigitizer;
};

TEST_F(MonitorTest, ATableGivesTheValueOfTheFirstThresholdExceeded) {
  const struct {
    double volts, gain;
  } cases[] = {{3, 20}, {6, 10}, {2, 50}, {-1, 100}, {NAN, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volts);
    UpdateAt(c.volts);
    EXPECT_EQ(IO_Digitizer.Adc[0].Factor, c.gain);
  }
  // Without the interface the voltage input reads the level over its scale factor.
  UpdateAt(5);
  EXPECT_DOUBLE_EQ(State_StimBase.AdcValues[1], 0.5);
  // A linear entry: volts x factor + offset, kept as the last value.
  ParamDescriptor& t = Settings_Setup.Temperature;
  t = ParamDescriptor{};
  t.Source = 0;
  t.Factor = 4;
  t.Offset = 1;
  UpdateAt(2.5);
  EXPECT_DOUBLE_EQ(t.Value, 11);
  EXPECT_DOUBLE_EQ(t.EnteredValue, 11);
  // Source 16 shows the last value; any other source shows 0 and keeps it.
  t.Source = 16;
  UpdateAt(0);
  EXPECT_DOUBLE_EQ(t.Value, 11);
  t.Source = 20;
  UpdateAt(0);
  EXPECT_DOUBLE_EQ(t.Value, 0);
  EXPECT_DOUBLE_EQ(t.EnteredValue, 11);
}

TEST_F(MonitorTest, UpdatesComeAtMostEveryThreeTenthsOfASecond) {
  UpdateAt(3);
  EXPECT_EQ(IO_Digitizer.Adc[0].Factor, 20);
  State_StimBase.SimulatedInput() = 6;
  State_StimBase.LastMonitorTime() = GetTime_RealTime() - 0.2;
  AllParameters_Monitor(0, true, false, false);
  EXPECT_EQ(IO_Digitizer.Adc[0].Factor, 20);
  State_StimBase.LastMonitorTime() = 0;  // another part forces the next update
  AllParameters_Monitor(0, true, false, false);
  EXPECT_EQ(IO_Digitizer.Adc[0].Factor, 10);
  // The program clock set back an hour (a resynchronisation at the end of daylight saving):
  // the update of a moment ago lies in its future, and the next update still comes at once.
  UpdateAt(3);
  Resync_RealTime(-3600.0);
  State_StimBase.SimulatedInput() = 6;
  AllParameters_Monitor(0, true, false, false);
  EXPECT_EQ(IO_Digitizer.Adc[0].Factor, 10);
  Resync_RealTime(3600.0);
  // The analysis program never updates.
  State_StimBase.NoAcquisition = true;
  UpdateAt(3);
  EXPECT_EQ(IO_Digitizer.Adc[0].Factor, 10);
}

// The next reading is due a period after the last; it may wait a little for another wake due
// soon after (the control window's clock), so that the main loop wakes once for both.
TEST_F(MonitorTest, TheNextReadingMayWaitForAWakeDueSoonAfter) {
  const auto near = [](double seconds, double expected) {
    return std::fabs(seconds - expected) < 0.05;
  };
  for (const double other : {0.38, 0.9}) {
    SCOPED_TRACE(other);
    qm::platform::ResetEventQueue();
    UpdateAt(3);
    EXPECT_TRUE(near(qm::platform::SecondsToWake(), 0.3)) << qm::platform::SecondsToWake();
    qm::platform::WakeAfter(other);
    EXPECT_TRUE(near(qm::platform::SecondsToWake(), other < 0.4 ? other : 0.3))
        << qm::platform::SecondsToWake();
  }
  qm::platform::ResetEventQueue();
}

TEST_F(MonitorTest, ChannelsOutsideTheInputsAreNeverRead) {
  Settings_Setup.CurrentIn = 16;
  Settings_Setup.VoltageIn = -1;
  UpdateAt(3);  // must not write outside the readings
  IO_Digitizer.Adc[1].Factor = 0;
  Settings_Setup.VoltageIn = 1;
  UpdateAt(3);
  EXPECT_EQ(State_StimBase.AdcValues[1], 0);  // no scale: 0, not infinity
}

TEST_F(MonitorTest, TheTellTaleSwitchesTheMonitorOffUnlessGLP) {
  qm::test::WriteFileBytes(dir.file("Monitor.Off"), "\n");
  InitModule_Monitor();
  IO_Digitizer.Adc[0].Factor = 1;
  UpdateAt(6);
  EXPECT_EQ(IO_Digitizer.Adc[0].Factor, 1);
  State_StimBase.GLPMode = true;
  UpdateAt(6);
  EXPECT_EQ(IO_Digitizer.Adc[0].Factor, 10);
  State_StimBase.GLPMode = false;  // enabled for good
  UpdateAt(3);
  EXPECT_EQ(IO_Digitizer.Adc[0].Factor, 20);
}

// On the default rig's unit every reading of the inputs is a short run of the unit. A reading
// takes the inputs and the digital input words in one run and shows what two runs, the inputs
// and then the digital word, showed: the same voltages, words and parameter values.
TEST_F(MonitorTest, AReadingOfTheTarvixUnitIsOneRunAndShowsWhatTwoRunsShowed) {
  qm::test::TarvixSimRig rig;
  qm::platform::SimTarvixConfig config;
  config.ModelCellOn = true;
  qm::platform::SimTarvixUnit* unit = rig.Add("Sim", config);
  ASSERT_NE(unit, nullptr);
  Settings_Setup.ADBoard = Tarvix_ITCBase;
  InitModule_ITCBase();
  InitModule_ITC();
  rig.clock.SetAutoStep(100'000);  // the layer's start-up watches the unit for a while
  ASSERT_TRUE(InitInterface_ITC(Tarvix_ITCBase));
  rig.clock.SetAutoStep(0);
  ASSERT_EQ(Status_ITC(), 1);
  // A holding on the cell, settled, and a word on the digital output that loops back.
  SetDacReal_ITC(0, 0.5);
  SetDacReal_ITC(1, -0.25);
  SetDigValue_ITC(0x00A5);
  rig.clock.Advance(1'000'000'000);
  ParamDescriptor& t = Settings_Setup.Temperature;
  t = ParamDescriptor{};
  t.Source = 0;
  t.Factor = 4;
  t.Offset = 1;

  auto runs = [&] {
    int32_t n = 0;
    for (const qm::platform::SimTransfer& x : unit->Transfers())
      if (x.Write && x.Address == 0x200000) ++n;
    return n;
  };
  const int32_t before = runs();
  State_StimBase.LastMonitorTime() = 0;
  AllParameters_Monitor(0, true, false, false);
  EXPECT_EQ(runs() - before, 1);
  const StateRecord shown = State_StimBase;
  const double temperature = t.Value;

  double volts[16] = {};
  uint16_t words[2] = {};
  ASSERT_TRUE(ReadAll_ITC(volts, 15, words, 1e-5));
  const uint16_t word = ReadDigitalIO_ITC();
  EXPECT_NE(word, 0);
  EXPECT_EQ(uint16_t(shown.DigitalIn[0]), word);
  EXPECT_EQ(uint16_t(shown.DigitalIn[1]), words[1]);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(shown.AdcValues[i], volts[i]) << i;
  EXPECT_NE(volts[0], 0);
  EXPECT_EQ(temperature, volts[0] * 4 + 1);
}

TEST_F(MonitorTest, AFailingReadShutsTheInterfaceDown) {
  qm::platform::ResetSimItcDevices();
  qm::platform::ManualSimClock clock;
  clock.SetAutoStep(20000);
  qm::platform::SetSimItcClock(&clock);
  Settings_Setup.ADBoard = ITC18_ITCBase;
  ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase));
  ASSERT_EQ(Status_ITC(), 1);
  State_StimBase.LastMonitorTime() = 0;
  AllParameters_Monitor(0, true, false, false);
  EXPECT_EQ(Status_ITC(), 1);
  EXPECT_TRUE(qm::AlertsShown().empty());

  qm::platform::FailItcCall("ITC18_Start", qm::platform::kItcBadArgument, 100);
  State_StimBase.LastMonitorTime() = 0;
  AllParameters_Monitor(0, true, false, false);
  EXPECT_EQ(Status_ITC(), 0);
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(), "The ITC-18 failed to acquire and was shutdown!");
  qm::platform::SetSimItcClock(nullptr);
}

}  // namespace
