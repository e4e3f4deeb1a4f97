#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Alert.h"
#include "IOFiles.h"
#include "MacEnv.h"
#include "ScriptedResponder.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "Strings.h"
#include "TSInitialize.h"
#include "TempDir.h"

namespace pf = qm::platform;

namespace {

struct Step {
  std::string name;
  int runState;
  bool quit;
};
std::vector<Step> steps;

void Observe(const char* step) {
  steps.push_back({step, State_StimBase.RunState, State_StimBase.QuitRequested});
}

class TSInitializeTest : public ::testing::Test {
protected:
  void SetUp() override {
    steps.clear();
    qm::ResetAlertScript();
    pf::ResetResponder();
    Assign_Strings(LongName_MacEnv, "Quellmar");
    ProgramKind_StimBase = 3;
    AmplOnly_StimBase = false;
    ASSERT_TRUE(SetDirectory_IOFiles(dir.path()));
    qm::SetStartupObserver(Observe);
  }
  void TearDown() override {
    qm::SetStartupObserver(nullptr);
    qm::ResetAlertScript();
    pf::ResetResponder();
  }
  qm::test::TempDir dir;
};

// A run that ends at the configuration file: the modules were initialised, no window was
// built, and the whole shutdown list still runs in its order.
TEST_F(TSInitializeTest, RunEndedAtTheConfigurationFileStillShutsEverythingDown) {
  Body_TSInitialize();
  InitAllModules_TSInitialize();
  EXPECT_STREQ(ProgramName_StimBase, "Quellmar");
  EXPECT_FALSE(State_StimBase.GLPMode);
  EXPECT_EQ(State_StimBase.RunState, 0);

  const std::string missing = dir.file("Quellmar.set");
  Assign_Strings(SettingsFile_StimBase, missing.c_str(), int(missing.size()) - 1);
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Quit"));
  bool showStartDialog = false;
  ASSERT_FALSE(LoadSettings_SetupProcs(showStartDialog));

  steps.clear();
  Shutdown_TSInitialize();
  ASSERT_EQ(steps.size(), 4u);
  // The batch transport closes while the run state is still untouched ...
  EXPECT_EQ(steps[0].name, "Close_TSComm");
  EXPECT_EQ(steps[0].runState, 0);
  // ... then the run is terminated before the data file module, the first one, goes away.
  EXPECT_EQ(steps[1].name, "Shutdown_FileIO");
  EXPECT_EQ(steps[1].runState, 5);
  EXPECT_TRUE(steps[1].quit);
  EXPECT_EQ(steps[2].name, "Shutdown_MainInitUt");
  EXPECT_EQ(steps[3].name, "Shutdown_TSInitialize");
  EXPECT_EQ(State_StimBase.ScratchHeap, nullptr);
}

// The console shell installs the shutdown without ever initialising the modules.
TEST_F(TSInitializeTest, ShutdownWithoutInitialisationIsHarmless) {
  Shutdown_TSInitialize();
  Shutdown_TSInitialize();
  ASSERT_EQ(steps.size(), 8u);
  EXPECT_EQ(steps.back().name, "Shutdown_TSInitialize");
}

}  // namespace
