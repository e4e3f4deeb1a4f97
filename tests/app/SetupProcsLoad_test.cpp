/*
 * Follows the settings from program start to storing: loading the configuration file or going on
 * without one, repairing values out of range, allocating the scratch memory, activating the
 * settings and writing them back. The tests share the global settings and state records, and user
 * answers are queued before the call that asks for them. A round trip stores marked values, calls
 * InitModule_SetupProcs and loads again, so that what is found afterwards comes from the file.
 * Results are read from the records, the alerts and the console text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "FileCalls.h"
#include "IOFiles.h"
#include "MacEnv.h"
#include "ScriptedResponder.h"
#include "Setup.h"
#include "SetupFile.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "Strings.h"
#include "SetupRig.h"
#include "TempDir.h"
#include "TermIO.h"
#include "TermWindow.h"

namespace pf = qm::platform;

namespace {

SettingsRecord& S() { return Settings_Setup; }

class SetupProcsLoadTest : public qm::test::SetupRig {
protected:
  // Clears the flag before loading, so a true afterwards was set by the load itself. A value the
  // caller gives the variable beforehand has no effect.
  bool Load(bool& showStartDialog) {
    showStartDialog = false;
    return LoadSettings_SetupProcs(showStartDialog);
  }

  std::string Console() { return qm::console_record::Text(); }
};

// ---- loading at start ------------------------------------------------------------------------

TEST_F(SetupProcsLoadTest, MissingFileGoesOnWithDefaultsUnlessTheUserQuits) {
  struct Case {
    const char* name;
    // Used as an index into the buttons array below; 0 queues no answer at all, which must end the
    // same way as Set Defaults.
    int button;          // 1 Quit, 2 Find File, 3 Set Defaults, 0 unanswered (the default)
    bool cancelChooser;  // Find File, then cancel
    bool result;
  };
  const Case cases[] = {
      {"unanswered", 0, false, true},
      {"Set Defaults", 3, false, true},
      {"Find File then cancel", 2, true, true},
      {"Quit", 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qm::ResetAlertScript();
    pf::ResetResponder();
    qm::console_record::Clear();
    InitModule_SetupProcs();
    // Zero is out of range, so finding 16 after the load proves that the checks ran although no
    // file was read.
    S().ShownTraces = 0;  // the checks after loading run also without a file
    const char* buttons[] = {"", "Quit", "Find File", "Set Defaults"};
    if (c.button != 0) pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, buttons[c.button]));
    // Answers are queued in the order of the prompts: first the button of the dialog, then the
    // file chooser which that button opens.
    if (c.cancelChooser) pf::QueueAnswer(pf::AnswerCancel(pf::PromptKind::OpenFile));
    bool showStartDialog = false;
    EXPECT_EQ(Load(showStartDialog), c.result) << pf::TranscriptText();
    ASSERT_FALSE(qm::AlertsShown().empty());
    EXPECT_EQ(qm::AlertsShown()[0], "Default CONFIGURATION File not found:");
    // After Quit the load returns false and the program does not go on, so the state of the
    // settings is not checked.
    if (!c.result) continue;
    EXPECT_TRUE(showStartDialog);
    EXPECT_FALSE(SettingsValid_SetupProcs);
    EXPECT_TRUE(S().DefaultsAtStart);  // the pools then start from their default files
    EXPECT_EQ(S().ShownTraces, 16);
    // The welcome text names a configuration file after a successful load, as the next test shows,
    // and must leave it out here.
    Welcome_SetupProcs();
    EXPECT_NE(Console().find("Welcome to Quellmar - v1.0"), std::string::npos) << Console();
    EXPECT_EQ(Console().find("Configuration file"), std::string::npos);
  }
}

TEST_F(SetupProcsLoadTest, FindFileLoadsTheChosenConfiguration) {
  // The value 7 marks the stored file. InitModule_SetupProcs runs before the load, so finding 7
  // again shows that the chosen file was read.
  S().ShownValues = 7;
  S().NeverStored = false;
  const std::string other = dir.file("elsewhere.set");
  ASSERT_TRUE(qm::StoreSetupFile(other.c_str(), int(other.size()) - 1));
  InitModule_SetupProcs();

  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Find File"));
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, other));
  bool showStartDialog = true;
  ASSERT_TRUE(Load(showStartDialog));
  EXPECT_TRUE(SettingsValid_SetupProcs);
  EXPECT_EQ(S().ShownValues, 7);
  EXPECT_FALSE(S().DefaultsAtStart);
  // The chosen file becomes the current settings file, not just the source of this one load.
  EXPECT_STREQ(SettingsFile_StimBase, other.c_str());
  Welcome_SetupProcs();
  EXPECT_NE(Console().find("Configuration file: \""), std::string::npos) << Console();
}

TEST_F(SetupProcsLoadTest, ChecksAfterLoadingRepairOutOfRangeValues) {
  // The repairs differ in kind: ShownValues 33 goes back to 4, while ShownListValues 40 is cut to
  // its upper limit of 32.
  S().ShownValues = 33;
  S().ShownTraces = 0;
  S().ShownListValues = 40;
  // OverlayAll implies the other two overlay switches, so the contradictory pair set below must
  // come back as true.
  S().OverlayAll = true;
  S().OverlaySweeps = false;
  S().OverlayTraces = false;
  S().MinWaitTime = -1;
  S().IgorOS = 2;
  S().NeverStored = false;
  for (int slot = 0; slot < kTraceSlots_Setup; ++slot) S().DrawKind[slot] = 0;
  S().DrawKind[5] = 1;  // slot 5 shown, no slot with reference correction
  ASSERT_TRUE(qm::StoreSetupFile(SettingsFile_StimBase));
  InitModule_SetupProcs();

  bool showStartDialog = true;
  ASSERT_TRUE(Load(showStartDialog));
  ASSERT_TRUE(SettingsValid_SetupProcs);
  EXPECT_FALSE(showStartDialog);  // kind 3, stored by a user
  EXPECT_EQ(S().ShownValues, 4);
  EXPECT_EQ(S().ShownTraces, 16);
  EXPECT_EQ(S().ShownListValues, 32);
  EXPECT_TRUE(S().OverlaySweeps);
  EXPECT_TRUE(S().OverlayTraces);
  EXPECT_DOUBLE_EQ(S().MinWaitTime, 0.1);
  EXPECT_EQ(S().IgorOS, 0);
  EXPECT_EQ(S().DrawKind[5], 1);
  // Slot 1 receives bit 10 (1024) because no slot carried it. That does not make it a shown trace:
  // the first shown one is still slot 5, whose value 1 is unchanged.
  EXPECT_EQ(S().DrawKind[1], 1u << 10);
  EXPECT_EQ(State_StimBase.FirstShownTrace, 5);

  // ShownValues 0 is a valid choice.
  S().ShownValues = 0;
  ASSERT_TRUE(qm::StoreSetupFile(SettingsFile_StimBase));
  ASSERT_TRUE(Load(showStartDialog));
  EXPECT_EQ(S().ShownValues, 0);
}

// A hand-edited file may spell a number "nan" or "inf", which the number reader takes: the
// waits and the window factor must still come out usable.
TEST_F(SetupProcsLoadTest, NumbersThatAreNoNumbersAreRepairedToo) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // NaN compares false with any number, so a check written only as "below the minimum" would let
  // it pass. Infinity passes such a check as well, which is why both are tried along with negative
  // values.
  const double cases[][4] = {
      // MinWaitTime, ScrollRate, WindowScaling read; WindowScaling after the checks
      {nan, nan, nan, 0.0},
      {inf, inf, inf, 0.0},
      {-inf, -inf, -2.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    InitModule_SetupProcs();
    S().NeverStored = false;
    S().MinWaitTime = c[0];
    S().ScrollRate = c[1];
    S().WindowScaling = c[2];
    ASSERT_TRUE(qm::StoreSetupFile(SettingsFile_StimBase));
    // Drops the bad values from memory, so the ones to be repaired are those read back from the
    // file.
    InitModule_SetupProcs();
    // Set anew for each case, so that a factor changed by one case cannot carry over; the rejected
    // WindowScaling must leave it at 1.0.
    ScreenFactor_MacEnv = 1.0;
    bool showStartDialog = true;
    ASSERT_TRUE(Load(showStartDialog));
    ASSERT_TRUE(SettingsValid_SetupProcs);
    EXPECT_DOUBLE_EQ(S().MinWaitTime, 0.1);
    EXPECT_DOUBLE_EQ(S().ScrollRate, 0.1);
    EXPECT_EQ(S().WindowScaling, c[3]);
    EXPECT_EQ(ScreenFactor_MacEnv, 1.0);
  }
}

// ---- buffer limits and activation -----------------------------------------------------------

// Each limit the settings pass is repaired, and every change is told, in the notebook and (from
// the configuration window) in one alert: the rule, the setting, what it was and what it is
// now; a setting raised to keep the rule with another (the stimulus points with the sample
// points) is told as well, not only the last rule broken.
TEST_F(SetupProcsLoadTest, BufferLimitsAreRepairedAndEveryChangeIsTold) {
  // Gives the three limits before the check, the same three after it, and the messages in the
  // order they are told.
  struct Case {
    int traces;
    int32_t samples, stims;
    int wantTraces;
    int32_t wantSamples, wantStims;
    std::vector<std::string> told;
  };
  const std::string raised = "Max. Stim. Points must be >= Max. Sample Points: Max. Stim. Points "
                             "(Max.Stim.Traces x Points) ";
  // The sample points are repaired before the stimulus points are compared with them. In the third
  // case 200000000 samples are cut to 104857600, and the 100000 stimulus points are then raised to
  // that repaired value, which gives two messages. A trace count outside 2 to 9 becomes 9 on
  // either side, so 1 turns into 9 and not into 2. The last case sits exactly on the lower limits
  // and is accepted without a message.
  const Case cases[] = {
      {1, 500000, 2000000, 9, 500000, 2000000,
       {"Max. Stim. Traces must be >= 2 and <= 9: Max. Stim. Traces 1 is now 9."}},
      {10, 500000, 2000000, 9, 500000, 2000000,
       {"Max. Stim. Traces must be >= 2 and <= 9: Max. Stim. Traces 10 is now 9."}},
      {4, 200000000, 100000, 4, 104857600, 104857600,
       {"Max. Sample Points must be <= 104857600: Max. Sample Points 200000000 is now 104857600.",
        raised + "100000 is now 104857600."}},
      {5, 100000000, 2000000, 5, 100000000, 100000000, {raised + "2000000 is now 100000000."}},
      {4, 500000, 500000000, 4, 500000, 419430400,
       {"Max. Stim. Points must be <= 419430400: Max. Stim. Points 500000000 is now 419430400."}},
      {4, 100, 2000000, 4, 16382, 2000000,
       {"Max. Sample Points must be >= 16382: Max. Sample Points 100 is now 16382."}},
      {2, 16382, 16382, 2, 16382, 16382, {}},
  };
  // The repairs and the console lines are the same in both modes; the flag decides only whether an
  // alert is shown as well.
  for (const bool alert : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.samples) + " " + std::to_string(c.stims) +
                   (alert ? " alert" : " start"));
      qm::ResetAlertScript();
      qm::ConsoleAlertLines().clear();
      S().MaxStimTraces = uint8_t(c.traces);
      S().NextMaxSamplePoints = c.samples;
      S().NextMaxStimPoints = c.stims;
      CheckMaxStimAndSampePoints_SetupProcs(alert);
      EXPECT_EQ(S().MaxStimTraces, c.wantTraces);
      EXPECT_EQ(S().NextMaxSamplePoints, c.wantSamples);
      EXPECT_EQ(S().NextMaxStimPoints, c.wantStims);
      EXPECT_EQ(qm::ConsoleAlertLines(), c.told);
      if (c.told.empty() || !alert) {
        EXPECT_TRUE(qm::AlertsShown().empty());
        continue;
      }
      // Several changes share a single alert, so its text is searched for each message instead of
      // being compared whole.
      ASSERT_EQ(qm::AlertsShown().size(), 1u);
      for (const std::string& line : c.told)
        EXPECT_NE(qm::AlertsShown()[0].find(line), std::string::npos) << qm::AlertsShown()[0];
    }
  }
}

// The limits named Next in the settings become the working limits in the state record here. The
// scratch size 8000016 equals 4 times the 2000000 stimulus points plus 16.
TEST_F(SetupProcsLoadTest, InitializeAllocatesTheScratchVectorAndSetsTheWorkingLimits) {
  ASSERT_EQ(S().NextMaxSamplePoints, 500000);
  ASSERT_EQ(S().NextMaxStimPoints, 2000000);
  S().AdcTheo[3].EnteredValue = 0;
  S().AdcTheo[4].EnteredValue = 2.5;
  ASSERT_TRUE(Initialize_SetupProcs());
  const StateRecord& st = State_StimBase;
  ASSERT_NE(st.ScratchHeap, nullptr);
  EXPECT_STREQ(st.ScratchHeap->name, "ScratchHeap.OR");
  EXPECT_NE(st.ScratchVector, nullptr);
  EXPECT_EQ(st.ScratchSize, 8000016);
  EXPECT_EQ(st.MaxSamplePoints, 500000);
  EXPECT_EQ(st.MaxStimPoints, 2000000);
  EXPECT_EQ(st.StimBufferCount, S().MaxStimTraces);
  // An entered value of 0 becomes a working value of 1.0, while 2.5 is taken over as it is.
  EXPECT_DOUBLE_EQ(S().AdcTheo[3].Value, 1.0);
  EXPECT_DOUBLE_EQ(S().AdcTheo[4].Value, 2.5);

  // A second start does not keep the first heap.
  ASSERT_TRUE(Initialize_SetupProcs());
  // The name must lead to the heap that the state record now holds, so a heap left from the first
  // start would be found here.
  EXPECT_EQ(Lookup_Buffer("ScratchHeap.OR", 14), State_StimBase.ScratchHeap);
  Shutdown_SetupProcs();
  EXPECT_EQ(State_StimBase.ScratchHeap, nullptr);
  EXPECT_EQ(Lookup_Buffer("ScratchHeap.OR", 14), nullptr);
  Shutdown_SetupProcs();  // harmless twice
}

TEST_F(SetupProcsLoadTest, ActivationAppliesTheNotebookLengthWithinItsRange) {
  struct Case {
    int32_t length, stored;
    bool applied;
  };
  for (const Case c : {Case{500, 1000, true}, Case{200000, 100000, true}, Case{0, 0, false},
                       Case{5000, 5000, true}}) {
    SCOPED_TRACE(c.length);
    // No case uses 4321, so finding it afterwards means the window length was left alone. That is
    // what a NotebookLength of 0 does, while 200000 is cut to 100000 in the settings and the
    // window alike.
    SetMaxLength_TermWindow(4321);
    S().NotebookLength = c.length;
    ActivateSettings_SetupProcs();
    EXPECT_EQ(S().NotebookLength, c.stored);
    EXPECT_EQ(GetMaxLength_TermWindow(), c.applied ? c.stored : 4321);
  }
}

// Mode 2 is kept although the interface is closed, so the choice is not lost, whereas the unknown
// mode 7 falls back to 0.
TEST_F(SetupProcsLoadTest, SoundModeTwoWaitsForTheInterface) {
  S().SoundMode = 2;  // the interface is closed in the tests
  OpenSound_SetupProcs();
  EXPECT_EQ(S().SoundMode, 2);
  S().SoundMode = 7;
  OpenSound_SetupProcs();
  EXPECT_EQ(S().SoundMode, 0);
}

// ---- storing ---------------------------------------------------------------------------------

TEST_F(SetupProcsLoadTest, StoredSettingsLoadAgainUnchanged) {
  S().ShownValues = 9;
  S().OnlineMaxSwp = 250;
  S().ActiveAmpl = 3;
  Assign_Strings(S().Username, "tester");
  ASSERT_TRUE(StoreSettings_SetupProcs(false, false));
  EXPECT_FALSE(S().NeverStored);
  // Copied after the store, because storing can itself change the record in memory, as the next
  // test shows with CommonPath.
  const SettingsRecord stored = S();

  InitModule_SetupProcs();
  bool showStartDialog = true;
  ASSERT_TRUE(Load(showStartDialog));
  EXPECT_TRUE(SettingsValid_SetupProcs);
  EXPECT_FALSE(showStartDialog);
  EXPECT_EQ(S().ShownValues, 9);
  EXPECT_EQ(S().OnlineMaxSwp, 250);
  EXPECT_EQ(S().ActiveAmpl, 3);
  EXPECT_STREQ(S().Username, "tester");
  EXPECT_STREQ(S().CommonPath, stored.CommonPath);
  EXPECT_STREQ(S().DataFile, stored.DataFile);
}

// A file named StoreDef.On in the folder is enough to change what storing does: ActiveAmpl goes
// from 3 to 10, CommonPath is emptied and NeverStored stays true, while ShownValues keeps its 9.
TEST_F(SetupProcsLoadTest, StoreDefSwitchStoresADefaultConfiguration) {
  qm::test::WriteFileBytes(dir.file("StoreDef.On"), "\n");
  S().ActiveAmpl = 3;
  S().ShownValues = 9;
  // Kept before the store, which empties CommonPath; the expected file name is built from it
  // afterwards.
  const std::string home = S().CommonPath;
  ASSERT_TRUE(StoreSettings_SetupProcs(false, false));
  EXPECT_TRUE(S().NeverStored);
  EXPECT_EQ(S().ActiveAmpl, 10);
  EXPECT_EQ(std::string(SettingsFile_StimBase), home + "Quellmar.set");
  EXPECT_STREQ(S().CommonPath, "");  // a default configuration names no folder

  InitModule_SetupProcs();
  bool showStartDialog = false;
  ASSERT_TRUE(Load(showStartDialog));
  ASSERT_TRUE(SettingsValid_SetupProcs);
  EXPECT_TRUE(S().NeverStored);
  EXPECT_EQ(S().ActiveAmpl, 10);
  EXPECT_EQ(S().ShownValues, 9);
  // The loaded file still says NeverStored, so the start dialog is asked for; after an ordinary
  // store, as in the test before, it is not.
  EXPECT_TRUE(showStartDialog);
}

TEST_F(SetupProcsLoadTest, LockedOrFailedStoreLeavesTheOldFile) {
  ASSERT_TRUE(StoreSettings_SetupProcs(false, false));
  const std::string path = SettingsFile_StimBase;
  const std::string before = qm::test::ReadFileBytes(path);
  ASSERT_FALSE(before.empty());

  S().ShownValues = 11;
  // Either flag alone must block the store. Each is cleared again right after the call, before an
  // ASSERT can end the test, so the second pass tries the other flag by itself.
  for (bool* flag : {&State_StimBase.SetupReadOnly, &State_StimBase.UserActionsDisabled}) {
    qm::ConsoleAlertLines().clear();
    *flag = true;
    EXPECT_FALSE(StoreSettings_SetupProcs(false, false));
    *flag = false;
    ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
    EXPECT_EQ(qm::ConsoleAlertLines()[0], "Cannot save settings: Configuration is locked.");
    EXPECT_EQ(qm::test::ReadFileBytes(path), before);
  }

  // This time the store gets as far as writing and fails there. The old file must keep its exact
  // bytes, so the new contents may not be written over it before they are complete.
  pf::FailFileCall(pf::FileCall::Write, 1, 28 /* ENOSPC */);
  EXPECT_FALSE(StoreSettings_SetupProcs(false, false));
  // Ends the forced failure before the file is read back for the comparison.
  pf::ResetFileCalls();
  EXPECT_EQ(qm::test::ReadFileBytes(path), before);
}

}  // namespace
