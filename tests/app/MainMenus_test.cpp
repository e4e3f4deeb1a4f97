/*
 * Drives the menu bar and the quit dialogue without a user: tests set the global state and
 * settings, build the menus, run an item's procedure or an update call, and read back texts, marks
 * and enabled flags. Dialogs take their answers from a queue filled beforehand, and the transcript
 * and alert list record what was asked. Because the menus, settings and run state are global, the
 * fixtures reset them around each test. The quit tests add a configuration file in a temporary
 * folder and injected write failures, to see when the file is stored and whether the program ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "Alert.h"
#include "AppRuntime.h"
#include "DataTempFile.h"
#include "EncodeUt.h"
#include "FileCalls.h"
#include "IOFiles.h"
#include "InputDialog.h"
#include "MacEnv.h"
#include "FileIO.h"
#include "MainMenus.h"
#include "MenuFileListener.h"
#include "MenuProcs.h"
#include "Menus.h"
#include "ModMenus.h"
#include "ProtBase.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "ScriptedResponder.h"
#include "Setup.h"
#include "SetupProcs.h"
#include "Startup.h"
#include "StimBase.h"
#include "Strings.h"
#include "TempDir.h"
#include "TermIO.h"
#include "TermWindow.h"
#include "TreeTools.h"

namespace pf = qm::platform;
namespace mm = qm::main_menus;

namespace {

// Gives each test freshly initialised menu modules, default settings and a temporary working
// folder. It leaves the menus unbuilt, because some tests must change the program kind or the
// naming mode first. The helpers look items up by their text, so tests need not know item numbers
// that vary with the program kind.
class MainMenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pf::EnsureRuntime();
    pf::ResetMenus();
    pf::ResetResponder();
    qm::ResetAlertScript();
    CombinedNames_MacEnv = false;
    InitModule_ModMenus();
    InitModule_TermWindow();
    InitModule_MainMenus();
    InitModule_EncodeUt();
    InitModule_InputDialog();
    State_StimBase = {};
    ProgramKind_StimBase = BoardOnlyKind_StimBase;
    AmplOnly_StimBase = false;
    Assign_Strings(ProgramName_StimBase, "Quellmar");
    InitSettings_SetupProcs(false);
    ProtocolRoot_ProtBase = nullptr;
    // Makes the temporary folder current, so files created under a relative name land there. If
    // this fails the test stops before it can write elsewhere.
    ASSERT_TRUE(SetDirectory_IOFiles(dir.path()));
  }
  void TearDown() override {
    // The menu modules are initialised again so that handles and item states of this test's menus
    // do not reach the next one.
    InitModule_MainMenus();
    InitModule_TermWindow();
    InitModule_ModMenus();
    CombinedNames_MacEnv = false;
    State_StimBase = {};
    qm::ResetAlertScript();
    pf::ResetResponder();
  }
  void Build() {
    // An ASSERT in a helper returns from the helper only. The calling test continues with its next
    // line even when the menus could not be installed.
    ASSERT_TRUE(InstallMenus_MainMenus());
    InitializeHelp_MainMenus();
  }
  static std::vector<std::string> BarTitles() {
    std::vector<std::string> titles;
    for (int16_t id : pf::MenuBarMenus()) {
      char t[80];
      GetMenuText_ModMenus(id, t, 79);
      titles.push_back(t);
    }
    return titles;
  }
  static std::string Text(MenuHandle m, int16_t item) {
    char t[80] = "";
    GetItemText_ModMenus(m, item, t);
    return t;
  }
  static std::string Name(MenuHandle m, int16_t item) {
    char t[80] = "";
    GetItemName_ModMenus(m, item, t);
    return t;
  }
  // Items count from 1, so 0 can mean that the text is absent. The match is exact, including
  // leading spaces: "  Delete Target" is found only with its two blanks. With duplicate texts the
  // first item wins.
  static int16_t Find(MenuHandle m, const std::string& text) {
    for (int16_t i = 1; i <= CountItems_ModMenus(m); ++i)
      if (Text(m, i) == text) return i;
    return 0;
  }
  // Runs an item's procedure as a menu choice would.
  static void Choose(MenuHandle m, const std::string& text) {
    // The item is looked up afresh at each choice, since an earlier choice may have changed the
    // texts. An absent text fails here instead of handing item 0 to the menu procedure.
    const int16_t item = Find(m, text);
    ASSERT_NE(item, 0) << text;
    ExecuteMenuProc_ModMenus(m, item);
  }
  qm::test::TempDir dir;
};

TEST_F(MainMenusTest, BoardOnlyProgramBuildsItsBarInOrder) {
  Build();
  const std::vector<std::string> expected = {"File",   "Edit",     "Windows",   "Replay", "Display",
                                             "Buffer", "Notebook", "Protocols", "Help"};
  std::vector<std::string> titles = BarTitles();
  // Drops titles outside the expected list before comparing, so additional menus in the bar do not
  // fail the test. A missing, repeated or misplaced expected title still does.
  titles.erase(std::remove_if(titles.begin(), titles.end(),
                              [&](const std::string& t) {
                                return std::find(expected.begin(), expected.end(), t) ==
                                       expected.end();
                              }),
               titles.end());
  EXPECT_EQ(titles, expected);

  EXPECT_EQ(CountItems_ModMenus(ReplayMenu_MainMenus), 29);
  EXPECT_EQ(Text(ReplayMenu_MainMenus, 4), "Reference Series");
  EXPECT_EQ(Find(DisplayMenu_MainMenus, "Show Leak Traces"), 0);
  EXPECT_EQ(Find(DisplayMenu_MainMenus, "Subtract Leak Traces"), 0);

  const MenuHandle p = mm::Ids().protocols;
  EXPECT_EQ(CountItems_ModMenus(p), 31);
  for (int16_t n = 1; n <= 28; ++n) {
    // The execute items are consecutive: number 1 sits at firstExecute itself and number 28 at
    // firstExecute + 27. They are all disabled here, where SetUp has left ProtocolRoot_ProtBase
    // null.
    const int16_t item = int16_t(mm::Ids().firstExecute + n - 1);
    EXPECT_EQ(Text(p, item), "Execute " + std::to_string(n));
    EXPECT_FALSE(GetItemEnabled_ModMenus(p, item));
  }
  // The File menu ends with the quit item on Q.
  const int16_t last = int16_t(CountItems_ModMenus(FileMenu_ModMenus));
  EXPECT_EQ(Text(FileMenu_ModMenus, last), "Quit");
  char key = 0;
  GetCommandKey_ModMenus(FileMenu_ModMenus, last, key);
  EXPECT_EQ(key, 'Q');
  EXPECT_NE(Find(Menu_TermWindow, "Auto Store"), 0);
}

TEST_F(MainMenusTest, CombinedNamesComeFromTheTextsAsBuilt) {
  // Has to be set before Build, as the names are formed while the menus are built. A name joins
  // the menu title and the item text without its blanks: "  Show Target" in Replay becomes
  // "Replay_ShowTarget".
  CombinedNames_MacEnv = true;
  Build();
  EXPECT_EQ(Name(FileMenu_ModMenus, 2), "File_OpenReadOnly");
  EXPECT_EQ(Name(ReplayMenu_MainMenus, Find(ReplayMenu_MainMenus, "  Show Target")),
            "Replay_ShowTarget");
  EXPECT_EQ(Name(mm::Ids().labeling, 9), "Labeling_GridLabelsPgf");
  // These names cannot be derived from the final texts: the item shown as "Execute 1" is named
  // "Protocols_ExecuteProtocol1". The name therefore has to be kept from the build and not
  // recomputed after the texts change.
  for (int16_t n = 1; n <= 28; ++n)
    EXPECT_EQ(Name(mm::Ids().protocols, int16_t(mm::Ids().firstExecute + n - 1)),
              "Protocols_ExecuteProtocol" + std::to_string(n));
}

TEST_F(MainMenusTest, AmplifierOnlyVariantsBuildNoAcquisitionMenus) {
  ProgramKind_StimBase = PatchClampKind_StimBase;
  AmplOnly_StimBase = true;
  Build();
  for (const std::string& t : BarTitles())
    for (const char* absent : {"File", "Replay", "Display", "Buffer", "Protocols"})
      EXPECT_NE(t, absent);
  // The handle stays 0 when the menu is not built, so code that runs in this variant cannot assume
  // a File menu.
  EXPECT_EQ(FileMenu_ModMenus, 0);
  EXPECT_EQ(Find(Menu_TermWindow, "Auto Store"), 0);
  EXPECT_NE(Find(Menu_TermWindow, "Scientific Notation"), 0);
}

// The first computed trace of a read-only file opens its temporary file: from then on the
// Replay menu offers to delete such traces, and no longer once the file is closed.
TEST_F(MainMenusTest, ReplayDeleteFollowsTheTemporaryFileOfAReadOnlyFile) {
  Build();
  // After the one Update_MainMenus call below, the test makes no further update itself. The
  // changes in the Delete items must therefore arrive through this listener when the temporary
  // file opens and closes.
  qm::RegisterMenuFileListener();
  TreeHandle tree{};
  tree.DataFile.IsOpen = true;
  tree.Writable = false;
  Assign_Strings(tree.DataFilePath, std::string_view(dir.file("cell1.dat")));
  State_StimBase.CurrTree = &tree;
  Update_MainMenus();
  const MenuHandle r = ReplayMenu_MainMenus;
  const int16_t del = Find(r, "Delete");
  EXPECT_FALSE(GetItemEnabled_ModMenus(r, del));
  bool use = false;
  ASSERT_TRUE(UseIt_DataTempFile(use));
  EXPECT_TRUE(use);
  EXPECT_TRUE(GetItemEnabled_ModMenus(r, del));
  EXPECT_TRUE(GetItemEnabled_ModMenus(r, Find(r, "  Delete Target")));
  CloseAndDelete_DataTempFile();
  EXPECT_FALSE(GetItemEnabled_ModMenus(r, del));
  // The listener and the pointer to the local tree are dropped while the tree still exists. Left
  // in place, they would refer to a dead stack object once the test returns.
  qm::RemoveDataFileListeners();
  State_StimBase.CurrTree = nullptr;
}

TEST_F(MainMenusTest, StateFollowsTheOpenFileTheRunStateAndTheExportSettings) {
  Build();
  TreeHandle tree{};
  // Only the flag is set and no file is opened, which is enough because the menu state is worked
  // out from the fields of the tree record.
  tree.DataFile.IsOpen = true;
  tree.Writable = false;
  State_StimBase.CurrTree = &tree;
  UpdateFileMenu_MainMenus();
  Update_MainMenus();
  const MenuHandle r = ReplayMenu_MainMenus;
  const int16_t del = Find(r, "Delete");
  const int16_t delTarget = Find(r, "  Delete Target");
  EXPECT_FALSE(GetItemEnabled_ModMenus(FileMenu_ModMenus, Find(FileMenu_ModMenus, "Merge...")));
  EXPECT_FALSE(GetItemEnabled_ModMenus(FileMenu_ModMenus, Find(FileMenu_ModMenus, "Update File")));
  for (int16_t i = 1; i <= 3; ++i) EXPECT_FALSE(GetItemEnabled_ModMenus(mm::Ids().import, i));
  EXPECT_FALSE(GetItemEnabled_ModMenus(r, del));
  EXPECT_FALSE(GetItemEnabled_ModMenus(r, delTarget));
  EXPECT_TRUE(GetItemEnabled_ModMenus(r, Find(r, "Show")));

  // Computed traces of a read-only file go to a temporary file: they may be deleted.
  tree.TempFile.IsOpen = true;
  tree.StoreAnalysisTree = true;
  UpdateFileMenu_MainMenus();
  Update_MainMenus();
  EXPECT_TRUE(GetItemEnabled_ModMenus(r, del));
  EXPECT_TRUE(GetItemEnabled_ModMenus(r, delTarget));
  EXPECT_TRUE(GetItemEnabled_ModMenus(FileMenu_ModMenus, Find(FileMenu_ModMenus, "Update File")));

  // Waiting disables the whole menu without touching its items; leaving wait restores it.
  State_StimBase.RunState = 1;
  Update_MainMenus();
  EXPECT_FALSE(pf::MenuItemEnabled(r, 0));
  EXPECT_FALSE(GetItemEnabled_ModMenus(r, del));
  // GetItemEnabled_ModMenus combines the item's own flag with that of the whole menu, which is
  // item 0. So it answers false while waiting although the stored flag is still true, and that
  // stored flag is what allows the state to return without being recomputed item by item.
  EXPECT_TRUE(Info_ModMenus[r].enabled[del]);
  State_StimBase.RunState = 0;
  Update_MainMenus();
  EXPECT_TRUE(pf::MenuItemEnabled(r, 0));
  EXPECT_TRUE(GetItemEnabled_ModMenus(r, del));

  Assign_Strings(Settings_Setup.ASCIISeparator, ", ");
  // Target 3 is PICT. The heading item shows the target's name, and the full sweep and time items,
  // which do not apply to it, must be disabled.
  Settings_Setup.ExportTarget = 3;
  Update_MainMenus();
  EXPECT_TRUE(GetItemChecked_ModMenus(mm::Ids().asciiForm, 2));
  EXPECT_FALSE(GetItemChecked_ModMenus(mm::Ids().asciiForm, 1));
  EXPECT_EQ(Text(r, mm::Ids().exportFormat), "Export Format: PICT");
  EXPECT_FALSE(GetItemEnabled_ModMenus(r, Find(r, "Export Full Sweep")));
  EXPECT_FALSE(GetItemEnabled_ModMenus(mm::Ids().exportTarget, mm::Ids().firstTimeItem));

  // The data file controller's news that the File menu's offers changed reaches the menu.
  qm::RegisterMenuFileListener();
  // The tree is now writable and has no temporary file, but no update is called directly. Only the
  // announcement below can make Merge available.
  tree.Writable = true;
  tree.TempFile.IsOpen = false;
  qm::AnnounceDataFile({qm::DataFileNews::MenusChanged});
  EXPECT_TRUE(GetItemEnabled_ModMenus(FileMenu_ModMenus, Find(FileMenu_ModMenus, "Merge...")));
  qm::RemoveDataFileListeners();
  State_StimBase.CurrTree = nullptr;
}

TEST_F(MainMenusTest, DisplayAndExportCommandsKeepTheirSettingsConsistent) {
  Build();
  SettingsRecord& s = Settings_Setup;
  const MenuHandle d = DisplayMenu_MainMenus;
  // All three start switched on, so turning off the trace overlay has to take the other two with
  // it. Its menu marks must follow as well, not just the settings.
  s.OverlayTraces = s.OverlaySweeps = s.OverlayAll = true;
  Choose(d, "Overlay Traces");
  EXPECT_FALSE(s.OverlayTraces);
  EXPECT_FALSE(s.OverlaySweeps);
  EXPECT_FALSE(s.OverlayAll);
  EXPECT_FALSE(GetItemChecked_ModMenus(d, Find(d, "Overlay Sweeps")));

  // The two scaling modes exclude each other. From auto on and fixed off, choosing fixed gives off
  // and on, and choosing auto then gives on and off again.
  s.AutoYScaling = true;
  s.FixedYScale = false;
  Choose(d, "Fixed Y-scale");
  EXPECT_FALSE(s.AutoYScaling);
  EXPECT_TRUE(s.FixedYScale);
  Choose(d, "Auto Y-scale");
  EXPECT_TRUE(s.AutoYScaling);
  EXPECT_FALSE(s.FixedYScale);

  s.ScientUnits = false;
  const int16_t digits = s.NotebookDigits;
  // Chosen twice, on and then off: whatever the first choice does to the number of digits, the
  // second has to undo it exactly.
  Choose(Menu_TermWindow, "Scientific Notation");
  Choose(Menu_TermWindow, "Scientific Notation");
  EXPECT_EQ(s.NotebookDigits, digits);

  const MenuHandle t = mm::Ids().exportTarget;
  Choose(t, "ASCII");
  // Online export and stimulus export are given non-default values under ASCII, so that the switch
  // to PICT has something to reset: 2 becomes 0 and true becomes false.
  s.ExportOnline = 2;
  s.ExportStimulus = true;
  Choose(t, "PICT");
  EXPECT_EQ(s.ExportTarget, 3);
  EXPECT_EQ(s.ExportOnline, 0);
  EXPECT_FALSE(s.ExportStimulus);

  Choose(t, "Igor Pro");
  // A layout needs graphs. Turning layouts on therefore turns graphs on too, and turning graphs
  // off removes the layouts, so layouts without graphs cannot result from either choice.
  s.IgorGraph = s.IgorLayout = false;
  Choose(t, "Igor - Make Layouts");
  EXPECT_TRUE(s.IgorGraph);
  EXPECT_TRUE(s.IgorLayout);
  Choose(t, "Igor - Make Graphs");
  EXPECT_FALSE(s.IgorGraph);
  EXPECT_FALSE(s.IgorLayout);

  // The labeling headings change nothing.
  s.GridMode = 2;
  Choose(mm::Ids().labeling, "Oscilloscope:");
  EXPECT_EQ(s.GridMode, 2);
  Choose(mm::Ids().labeling, "   No Labels");
  EXPECT_EQ(s.GridMode, 3);
}

TEST_F(MainMenusTest, AProtocolsDisplaySwitchesAreCheckedInTheDisplayMenu) {
  Build();
  SettingsRecord& s = Settings_Setup;
  // Both switches are off and the menu is brought up to date before the event runs. The marks
  // found afterwards can then only come from the event, which has to refresh the menu itself since
  // no update call follows it.
  s.ShowTreeInfo = s.SubtractZero = false;
  Update_MainMenus();
  const MenuHandle d = DisplayMenu_MainMenus;
  ProtocolEventRecord event{};
  event.Kind = qm::ProtKind::SetOsci;
  event.Params.SetOsci.Info = 1;
  event.Params.SetOsci.Zero = 1;
  char reply[256] = "";
  EXPECT_TRUE(Process_NonBlocking_Event_ProtRun(nullptr, &event, "", -1, false, reply, 255));
  EXPECT_TRUE(GetItemChecked_ModMenus(d, Find(d, "Show Tree Info")));
  EXPECT_TRUE(GetItemChecked_ModMenus(d, Find(d, "Subtract Zero Offset")));
}

// Choosing when the trees are written while a series records is taken without a refusal on
// the console: the trees are written when the series allows it.
TEST_F(MainMenusTest, WriteTreeFilesChoiceWhileAcquiringIsTakenWithoutARefusal) {
  Build();
  TreeHandle tree{};
  ClearTreeHandle_TreeTools(tree);
  ASSERT_TRUE(CreateTrees_TreeTools(tree));
  GroupRecord* group = nullptr;
  ASSERT_TRUE(AddGroup_TreeTools(tree.DataTree, tree.DataRoot, group, 1, 0));
  for (int n = 0; n < 2; ++n) {
    SeriesRecord* series = nullptr;
    ASSERT_TRUE(AddSeries_TreeTools(tree.DataTree, group, series, 0));
  }
  tree.DataFile.IsOpen = true;
  tree.Writable = true;
  State_StimBase.CurrTree = &tree;
  // Together with the open, writable tree these two flags put the program in the state of a series
  // being recorded to file, without any acquisition running.
  State_StimBase.StoreData = true;
  State_StimBase.AcquiringSeries = true;
  const MenuHandle m = mm::Ids().flush;
  for (const char* choice : {"After Series", "After Sweeps"}) {
    SCOPED_TRACE(choice);
    // Reset on each pass so that the second choice is not measured against the first one's result.
    // The console lines are cleared for the same reason.
    Settings_Setup.FileFlush = 0;
    qm::ConsoleAlertLines().clear();
    Choose(m, choice);
    // The setting counts from 0 while menu items count from 1, so the item at position 2 stores 1.
    // Inserting or reordering items in this menu would change the meaning of stored settings.
    EXPECT_EQ(Settings_Setup.FileFlush, Find(m, choice) - 1);
    EXPECT_TRUE(GetItemChecked_ModMenus(m, Find(m, choice)));
    EXPECT_TRUE(qm::ConsoleAlertLines().empty()) << qm::ConsoleAlertLines().front();
  }
  // The hand-set open flag and the current tree pointer are cleared before the trees are freed, so
  // nothing global refers to deleted records.
  tree.DataFile.IsOpen = false;
  State_StimBase.CurrTree = nullptr;
  DeleteTrees_TreeTools(tree);
}

TEST_F(MainMenusTest, VersionEightTraceDialogRefusesEqualTracesAndCancelKeepsThem) {
  Settings_Setup.ExpTrace1 = 1;
  Settings_Setup.ExpTrace2 = 2;
  pf::ScriptedAnswer same = pf::AnswerItem(pf::PromptKind::Dialog, 1);
  // Fields 6 and 8 hold the two trace numbers, and item 1 confirms. Entering 5 in both triggers
  // the refusal, after which the dialog stays in use and needs another answer.
  same.texts = {{6, "5"}, {8, "5"}};
  pf::QueueAnswer(same);
  // The alert takes an answer from the same queue as the dialog. Without this entry it would
  // consume the Cancel meant for the dialog.
  pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 1));  // the alert's OK
  pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 2));  // then Cancel
  SetBriselTraces_MenuProcs();
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown()[0], "The first and second trace cannot be the same.");
  EXPECT_EQ(Settings_Setup.ExpTrace1, 1);
  EXPECT_EQ(Settings_Setup.ExpTrace2, 2);
}

// ---- quitting ----------------------------------------------------------------------------------

class QuitTest : public MainMenusTest {
 protected:
  // Extends the base fixture with the exit question and storing on exit switched on, and a
  // configuration path in the temporary folder. Tests that want no question or no store change
  // these settings themselves.
  void SetUp() override {
    MainMenusTest::SetUp();
    Settings_Setup.VerifyExit = true;
    Settings_Setup.StoreOnExit = true;
    const std::string file = dir.file("Quellmar.set");
    // The length argument is the index of the last character, hence the size minus one.
    Assign_Strings(SettingsFile_StimBase, file.c_str(), int(file.size()) - 1);
    // The flag that ends the main loop is global, so it is cleared before and after each test. A
    // value left by an earlier quit would otherwise look like this test's result.
    Terminated_MacEnv = false;
  }
  void TearDown() override {
    Terminated_MacEnv = false;
    MainMenusTest::TearDown();
  }
  // Returns a pointer into the transcript, or null when no dialog was shown. Read it before the
  // responder is reset, because the entry belongs to the transcript and not to the caller.
  static const pf::TranscriptEntry* FirstAlert() {
    for (const pf::TranscriptEntry& e : pf::Transcript())
      if (e.kind == pf::PromptKind::Dialog) return &e;
    return nullptr;
  }
  // Judged by content: a missing file and an empty one both count as not stored. A file opened but
  // never filled, as after a failed write, therefore does not pass as a saved configuration.
  bool Stored() const { return qm::test::ReadFileBytes(dir.file("Quellmar.set")).size() > 0; }
};

TEST_F(QuitTest, SaveAndExitStoresTheConfigurationAndEndsTheLoop) {
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save and Exit"));
  VerifyShutdown_MainMenus();
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0],
            "Exit Quellmar:\r- Exit:\r    save modified files first.\r- Save and Exit:\r"
            "    save Configuration file as well.");
  const pf::TranscriptEntry* alert = FirstAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_NE(std::find(alert->buttons.begin(), alert->buttons.end(), "Save and Exit"),
            alert->buttons.end());
  EXPECT_NE(std::find(alert->buttons.begin(), alert->buttons.end(), "Exit"), alert->buttons.end());
  EXPECT_NE(std::find(alert->buttons.begin(), alert->buttons.end(), "Cancel"),
            alert->buttons.end());
  EXPECT_TRUE(Stored());
  // A completed quit leaves run state 5 as well as the termination flag. The cancelled quit in the
  // next test must leave them at 0 and false.
  EXPECT_EQ(State_StimBase.RunState, 5);
  EXPECT_TRUE(Terminated_MacEnv);
}

TEST_F(QuitTest, CancelAndAFailedPoolSaveLeaveEverythingAsItWas) {
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Cancel"));
  VerifyShutdown_MainMenus();
  EXPECT_FALSE(Stored());
  EXPECT_EQ(State_StimBase.RunState, 0);
  EXPECT_FALSE(Terminated_MacEnv);

  // The pool cannot be stored (there is none): the quit is abandoned before the configuration.
  State_StimBase.PgfModified = true;
  qm::ResetAlertScript();
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save and Exit"));
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save"));
  EXPECT_FALSE(AskToQuit_MainMenus("Exit", true));
  EXPECT_NE(std::find(qm::AlertsShown().begin(), qm::AlertsShown().end(),
                      "The PGF-pool was modified:"),
            qm::AlertsShown().end());
  EXPECT_FALSE(Stored());
  EXPECT_FALSE(Terminated_MacEnv);
}

TEST_F(QuitTest, ALockedConfigurationOffersOnlyExitAndIsNotStored) {
  // With a read-only setup the explanation of the two ways to exit is left out of the text, along
  // with the "Save and Exit" button.
  State_StimBase.SetupReadOnly = true;
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
  VerifyShutdown_MainMenus();
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0], "Exit Quellmar:");
  const pf::TranscriptEntry* alert = FirstAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(std::find(alert->buttons.begin(), alert->buttons.end(), "Save and Exit"),
            alert->buttons.end());
  EXPECT_FALSE(Stored());
  EXPECT_TRUE(Terminated_MacEnv);

  // Without the question, StoreOnExit still never blocks the quit of a locked configuration.
  Terminated_MacEnv = false;
  Settings_Setup.VerifyExit = false;
  // No answer is queued, because with VerifyExit off no question should come. StoreOnExit is still
  // on from SetUp, so the read-only state alone has to prevent the store.
  EXPECT_TRUE(AskToQuit_MainMenus("Exit", true));
  EXPECT_FALSE(Stored());
}

// A configuration that cannot be stored at quit is asked about, naming its file and the
// cause: Cancel stays, Retry stores it once there is room, "Exit without saving" ends without it.
TEST_F(QuitTest, AConfigurationThatCannotBeStoredAsksToRetryOrToExitWithoutSaving) {
  Settings_Setup.VerifyExit = false;  // no first question: the store comes at once
  const std::string question = "Error saving Configuration File \"" + dir.file("Quellmar.set") +
                               "\": disk full\rThe settings changed since the start are not kept.";
  struct Case {
    const char* answer;
    bool persisting;  // the disk stays full
    bool ends, stored;
  };
  for (const Case c : {Case{"Cancel", true, false, false}, Case{"Retry", false, true, true},
                       Case{"Exit without saving", true, true, false}}) {
    SCOPED_TRACE(c.answer);
    // Each pass starts without the file, so Stored reports on this pass alone. Removing a file
    // that does not exist is not an error, which covers the first pass.
    std::filesystem::remove(dir.file("Quellmar.set"));
    qm::ResetAlertScript();
    pf::ResetResponder();
    // The first write fails with a full disk. With persisting false only that one fails, so the
    // second attempt after Retry succeeds; with true the later writes would fail as well.
    pf::FailFileCall(pf::FileCall::Write, 1, ENOSPC, c.persisting);
    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, c.answer));
    EXPECT_EQ(AskToQuit_MainMenus("Exit", true), c.ends);
    // The injected failure is lifted right after the quit attempt so that it does not reach file
    // calls made later. Exactly one question may have been shown: a successful Retry must not ask
    // again.
    pf::ResetFileCalls();
    EXPECT_EQ(qm::AlertsShown(), std::vector<std::string>{question});
    const pf::TranscriptEntry* alert = FirstAlert();
    ASSERT_NE(alert, nullptr);
    for (const char* button : {"Retry", "Exit without saving", "Cancel"})
      EXPECT_NE(std::find(alert->buttons.begin(), alert->buttons.end(), button),
                alert->buttons.end())
          << button;
    EXPECT_EQ(Stored(), c.stored);
  }
}

// A controlling program's Shutdown stores the configuration without a question; when it cannot,
// the answer names the file and the cause and the program ends with a non-zero status.
TEST_F(QuitTest, APartnersShutdownStoresTheConfigurationOrSaysWhyNot) {
  // The exit status belongs to the whole test process. Setting it to 0 first shows that the 1
  // comes from the failed store, and setting it back at the end keeps it from becoming the status
  // of the test run.
  qm::SetExitStatus(0);
  EXPECT_EQ(mm::StoreForShutdown(), "");
  EXPECT_TRUE(Stored());
  EXPECT_EQ(qm::ExitStatus(), 0);
  std::filesystem::remove(dir.file("Quellmar.set"));
  pf::FailFileCall(pf::FileCall::Write, 1, ENOSPC, true);
  // The answer has the same first line as the question at quit, but without the sentence about
  // lost settings. An empty answer means that the store succeeded.
  EXPECT_EQ(mm::StoreForShutdown(),
            "Error saving Configuration File \"" + dir.file("Quellmar.set") + "\": disk full");
  pf::ResetFileCalls();
  EXPECT_TRUE(qm::AlertsShown().empty());  // nobody need be at the screen
  EXPECT_FALSE(Stored());
  EXPECT_EQ(qm::ExitStatus(), 1);
  qm::SetExitStatus(0);
}

TEST_F(QuitTest, QuitRequestIsRefusedWhileUserActionsAreDisabled) {
  // The request is dropped silently: neither a question nor an alert appears, so no answer is
  // queued.
  State_StimBase.UserActionsDisabled = true;
  mm::SystemShutdown();
  EXPECT_TRUE(qm::AlertsShown().empty());
  EXPECT_FALSE(Terminated_MacEnv);
}

}  // namespace
