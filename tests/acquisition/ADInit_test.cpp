// The interface start-up of the board-only program kinds, on simulated Tarvix units.
#include <gtest/gtest.h>

#include <string>

#include "ADInit.h"
#include "Alert.h"
#include "GLP.h"
#include "IOBase.h"
#include "MacEnv.h"
#include "ITC.h"
#include "ITCBase.h"
#include "SettingsRecord.h"
#include "SimTarvixUnit.h"
#include "StimBase.h"
#include "Strings.h"
#include "TarvixInterface.h"
#include "TarvixTools.h"
#include "TarvixToolsFixture.h"
#include "TempDir.h"
#include "TermIO.h"

namespace {

using qm::platform::SimTarvixConfig;

// Fixture that starts every test with the Tarvix kind selected and GLP checking off. Both are
// globals, so a test may change them freely and AfterClose puts them back.
class ADInitTest : public qm::test::TarvixToolsFixture {
 protected:
  void SetUp() override {
    // Copied before the base set-up and the board choice below, so that the restored record is the
    // one found before either ran.
    savedSettings_ = Settings_Setup;
    TarvixToolsFixture::SetUp();
    Settings_Setup.ADBoard = Tarvix_ITCBase;
    Check_GLP = false;
  }
  void AfterClose() override {
    // The interface is shut down first, while the test's own settings are still in place.
    Shutdown_ITC();
    Check_GLP = false;
    Settings_Setup = savedSettings_;
  }
  // The start-up call with the unit's clock running while it initialises.
  bool StartUp() {
    return WithClockRunning([] {
      char device[16] = "";
      char version[16] = "";
      return InitInterface_ADInit(true, device, 15, version, 15);
    });
  }
  SettingsRecord savedSettings_;
};

// Kinds 0 to 3 come back unchanged. NoBoard also yields 0, the same value as kind 0, so only the
// console line tells the fallback from a real choice.
TEST_F(ADInitTest, OnlyTheFourBoardKindsAreHandedOn) {
  for (uint8_t kind = 0; kind <= 3; ++kind) {
    Settings_Setup.ADBoard = kind;
    EXPECT_EQ(GetAmplType_10(), kind);
  }
  EXPECT_TRUE(qm::ConsoleAlertLines().empty());
  Settings_Setup.ADBoard = NoBoard_ITCBase;
  EXPECT_EQ(GetAmplType_10(), 0);
  ASSERT_FALSE(qm::ConsoleAlertLines().empty());
  EXPECT_EQ(qm::ConsoleAlertLines()[0], "unknown AD-board.");
}

TEST_F(ADInitTest, ACurrentUnitStartsWithoutQuestions) {
  ASSERT_NE(rig.Add("S"), nullptr);
  EXPECT_TRUE(StartUp()) << ErrorText_ITCBase;
  EXPECT_EQ(Status_ITC(), 1);
  EXPECT_TRUE(qm::AlertsShown().empty());
  FinishInitialization_ADInit();
  EXPECT_FALSE(State_StimBase.OskelPresent());  // no trigger board on the unit
}

// Firmware 6 counts as outdated. With GLP on, the start fails and the unit still reports that it
// needs updating, which shows that nothing was written.
TEST_F(ADInitTest, AnOutdatedFirmwareIsNotTouchedUnderGLPAndTheStartQuits) {
  SimTarvixConfig c;
  c.RecordFirmware = 6;
  ASSERT_NE(rig.Add("S", c), nullptr);
  Check_GLP = true;
  EXPECT_FALSE(StartUp());
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown()[0], "The firmware of the Tarvix needs to be updated.");
  EXPECT_TRUE(FirmwareNeedsUpdating_TarvixTools());
}

// The same firmware 6 with GLP off is updated, yet the start still returns false because the unit
// must be power-cycled first.
TEST_F(ADInitTest, AnUpdateThatNeedsAPowerCycleEndsTheStart) {
  SimTarvixConfig c;
  c.RecordFirmware = 6;
  ASSERT_NE(rig.Add("S", c), nullptr);
  EXPECT_FALSE(StartUp());
  ASSERT_FALSE(qm::AlertsShown().empty());
  const std::string shown = qm::AlertsShown().back();
  // A position of 0 from rfind means the text begins with this sentence.
  EXPECT_EQ(shown.rfind("Tarvix Firmware has been updated.", 0), 0u) << shown;
  EXPECT_NE(shown.find("You now have to power the Tarvix off,\nthen on again!\n" +
                       std::string(ShortName_MacEnv) + " will now quit."),
            std::string::npos)
      << shown;
}

TEST_F(ADInitTest, ANonStartupCallReportsOnlyWhetherTheInterfaceStarted) {
  char device[16] = "";
  char version[16] = "";
  // No unit: the retry dialog offers the demo mode, and the call reports failure.
  qm::ScriptChoiceAnswer(2);
  EXPECT_FALSE(InitInterface_ADInit(false, device, 15, version, 15));
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back().rfind("Tarvix error: ", 0), 0u) << qm::AlertsShown().back();
  ASSERT_NE(rig.Add("S"), nullptr);
  // The start-up watches the unit over time, so the simulated clock has to advance by itself
  // during the call.
  rig.clock.SetAutoStep(100'000);
  EXPECT_TRUE(CheckADBoard_ADInit());
  rig.clock.SetAutoStep(0);
}

}  // namespace
