#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Alert.h"
#include "AppRuntime.h"
#include "Shell.h"
#include "Buffer.h"
#include "CommandLine.h"
#include "ControlDialog.h"
#include "DataFile.h"
#include "Pulsed.h"
#include "DataFileSetup.h"
#include "FileDialog.h"
#include "FileIO.h"
#include "FontsDialog.h"
#include "ITC.h"
#include "IOFiles.h"
#include "IconWindow.h"
#include "LineColors.h"
#include "MacEnv.h"
#include "ModDialog.h"
#include "ScriptedResponder.h"
#include "Setup.h"
#include "StartDialog.h"
#include "Startup.h"
#include "StimBase.h"
#include "Strings.h"
#include "TSInitialize.h"
#include "TermIO.h"
#include "TreeTools.h"
#include "TempDir.h"
#include "TermWindow.h"
#include "Tessaro.h"
#include "OsciDialog.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfProcs.h"
#include "TreeDialog.h"
#include "WindowSwitch.h"

namespace pf = qm::platform;

namespace {

std::vector<std::string> steps;
int loops = 0;
bool startDialogShown = false;
std::string header;

void Observe(const char* step) { steps.emplace_back(step); }

// Stands for the main loop: the user picks the ITC-18 in the start dialog and continues.
void ContinueWithITC18() {
  ++loops;
  startDialogShown = FirstDialogPtr_StimBase == &Dialog_StartDialog;
  if (!startDialogShown) return;
  header = qm::start_dialog::Header();
  Execute_ModDialog(&Dialog_StartDialog, 21);
  qm::start_dialog::Continue();
}

// The same, with Continue pressed a second time, as a key repeated while the start-up runs.
void ContinueTwice() {
  ContinueWithITC18();
  if (startDialogShown) qm::start_dialog::Continue();
}

class StartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The frame as the program's entry sets it up, up to the point where it runs the starter.
    pf::EnsureRuntime();
    Body_MacEnv();
    Body_Shell();
    Initialize_MacEnv();
    steps.clear();
    loops = 0;
    startDialogShown = false;
    header.clear();
    qm::ResetAlertScript();
    pf::ResetResponder();
    Assign_Strings(LongName_MacEnv, "Quellmar");
    ASSERT_TRUE(SetDirectory_IOFiles(dir.path()));
    qm::SetStartupObserver(Observe);
    qm::tessaro::SetMainLoopForTests(ContinueWithITC18);
    qm::SetExitStatus(0);
  }
  void TearDown() override {
    qm::tessaro::SetMainLoopForTests(nullptr);
    Shutdown_TSInitialize();
    qm::SetStartupObserver(nullptr);
    qm::ResetAlertScript();
    pf::ResetResponder();
    Shutdown_MacEnv();
  }
  // The steps among the given ones, in the order they came.
  static std::vector<std::string> Only(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& s : steps)
      if (std::find(names.begin(), names.end(), s) != names.end()) out.push_back(s);
    return out;
  }
  qm::test::TempDir dir;
};

// A fresh start: defaults, the start dialog, the full start-up on the chosen board, the loop.
TEST_F(StartTest, FreshStartAsksForTheBoardAndRunsTheFullStartUp) {
  EXPECT_TRUE(Run_Tessaro(3, false));
  EXPECT_TRUE(startDialogShown);
  EXPECT_EQ(header, "Select AD/DA-board to use:");
  const std::vector<std::string> messages = {
      "Initializing Quellmar ...",      "Loading Configuration ...",
      "Initializing IconWindow ...",    "Initializing Notebook ...",
      "Initializing ITC-18 ... ",       "Initializing Control Window ...",
      "Initializing Menus ...",         "Loading Keys File ..."};
  EXPECT_EQ(Only(messages), messages);
  // The start dialog's choice is 1; the hardware step leaves the model undefined, as the
  // amplifier behind the interface is an external one.
  EXPECT_EQ(Settings_Setup.ActiveAmpl, 10);
  EXPECT_EQ(Settings_Setup.ADBoard, 1);
  EXPECT_EQ(Status_ITC(), 1);
  EXPECT_EQ(loops, 1);
  EXPECT_EQ(qm::ExitStatus(), 0);
  EXPECT_LT(State_StimBase.RunState, 5);
}

TEST_F(StartTest, ASecondContinueDoesNotStartTheStartUpAgain) {
  qm::tessaro::SetMainLoopForTests(ContinueTwice);
  EXPECT_TRUE(Run_Tessaro(3, false));
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "Initializing IconWindow ..."), 1);
  EXPECT_TRUE(qm::AlertsShown().empty() ||
              qm::AlertsShown().back().find("already exists") == std::string::npos);
  EXPECT_EQ(qm::ExitStatus(), 0);
  EXPECT_LT(State_StimBase.RunState, 5);
}

// A start that ends in the start dialog has not started: the program exits non-zero, whether
// the dialog's Quit or the system's quit request ended it.
TEST_F(StartTest, QuittingTheStartDialogExitsNonZero) {
  using Loop = void (*)();
  const std::pair<const char*, Loop> ways[] = {
      {"Quit", [] { Execute_ModDialog(&Dialog_StartDialog, 2); }},
      {"a quit request", [] { QuitProc_MacEnv(); }},
  };
  for (const auto& [way, loop] : ways) {
    SCOPED_TRACE(way);
    qm::SetExitStatus(0);
    Shutdown_TSInitialize();
    qm::tessaro::SetMainLoopForTests(loop);
    EXPECT_TRUE(Run_Tessaro(3, false));
    EXPECT_EQ(FirstDialogPtr_StimBase, &Dialog_StartDialog);
    EXPECT_EQ(qm::ExitStatus(), 1);
    Terminated_MacEnv = false;
  }
}

// The analysis program never asks for hardware, and its start-up stops at the fit window,
// which the analysis link cannot build: no main loop, a non-zero exit.
TEST_F(StartTest, AnalysisProgramStopsAtTheFitWindowWithoutALoop) {
  EXPECT_TRUE(Run_Tessaro(1, false));
  EXPECT_FALSE(std::count(steps.begin(), steps.end(), "Initializing Menus ..."));
  ASSERT_FALSE(steps.empty());
  EXPECT_NE(std::find(steps.begin(), steps.end(), "Initializing Fit Window ..."), steps.end());
  // Forced to 1 at the start, then undefined after the hardware step, which opened nothing.
  EXPECT_EQ(Settings_Setup.ActiveAmpl, 10);
  EXPECT_EQ(Status_ITC(), 0);
  EXPECT_TRUE(State_StimBase.HardwareDemo);
  EXPECT_EQ(loops, 0);
  EXPECT_EQ(State_StimBase.RunState, 5);
  EXPECT_NE(qm::ExitStatus(), 0);
}

// A ".dat" file named on the command line is tried read-only; a file that cannot be opened
// leads to the start-up file dialog.
TEST_F(StartTest, CommandLineDataFileIsTakenAndItsFailureReported) {
  bool failed = false;
  CommandLine_MacEnv[0] = 0;
  EXPECT_FALSE(DataFromCommandLine_TSInitialize(failed));
  EXPECT_FALSE(failed);
  const std::string missing = dir.file("Missing.dat");
  const std::string line = "\"" + missing + "\"";
  Assign_Strings(CommandLine_MacEnv, line.c_str(), int(line.size()) - 1);
  EXPECT_TRUE(DataFromCommandLine_TSInitialize(failed));
  EXPECT_TRUE(failed);
  EXPECT_EQ(std::string(Settings_Setup.DataFile), missing);
  EXPECT_TRUE(State_StimBase.CurrTree == nullptr || !State_StimBase.CurrTree->DataFile.IsOpen);
}

// What the start tells of a name `typed` ending in "\xC5\x82.dat": its U+0142 has no 8-bit form.
std::string CannotCarry(const std::string& typed) {
  return "File could not be opened: \"" + typed + "\": character " +
         std::to_string(typed.size() - 5) +
         " of it (U+0142) has no form in the program's 8-bit text (Mac Roman).";
}

// A data file named on the command line with a character the program's text cannot hold was
// left out of the command line: the start tells why, the name shown as typed, and goes on as
// after a file that could not be opened.
TEST_F(StartTest, ACommandLineDataFileTheProgramCannotNameIsToldAsTyped) {
  const std::string typed = dir.file("zelle_\xC5\x82.dat");
  qm::test::SetArguments({typed});
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Alert, "OK"));
  bool failed = false;
  EXPECT_TRUE(DataFromCommandLine_TSInitialize(failed));
  EXPECT_TRUE(failed);
  ASSERT_FALSE(pf::Transcript().empty());
  const pf::TranscriptEntry& alert = pf::Transcript().back();
  ASSERT_EQ(alert.typed.size(), 1u);
  EXPECT_EQ(alert.typed[0], CannotCarry(typed));
  // Told once.
  failed = false;
  EXPECT_FALSE(DataFromCommandLine_TSInitialize(failed));
  EXPECT_FALSE(failed);
}

// A data file of one stored sweep at `data`, closed, the modules left as a start finds them.
void WriteOneSweepSet(const std::string& data) {
  {
    qm::test::InitDataFileModules();
    State_StimBase = {};
    State_StimBase.ShowAlerts = false;
    std::vector<uint8_t> scratch;
    qm::test::SetSampleRoom(scratch, 1000);
    qm::test::DataFileSettings(true, 4);
    qm::test::SetDataFile(data);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    // One stored sweep, so that closing keeps the file.
    TreeHandle& t = *State_StimBase.CurrTree;
    auto* group = static_cast<GroupRecord*>(Get_Tree(t.DataRoot, Entries_Tree(t.DataRoot)));
    SeriesRecord* series = nullptr;
    SweepRecord* sweep = nullptr;
    TraceRecord* trace = nullptr;
    ASSERT_TRUE(AddSeries_TreeTools(t.DataTree, group, series, 0));
    ASSERT_TRUE(AddSweep_TreeTools(t.DataTree, series, sweep, 0));
    ASSERT_TRUE(AddTrace_TreeTools(t.DataTree, sweep, trace, 0));
    std::vector<float> samples(100, 0.5f);
    trace->DataBuffer = samples.data();
    trace->DataPoints = trace->LoadedPoints = 100;
    trace->XInterval = 1e-4;
    trace->TraceCount = 1;
    ASSERT_TRUE(StoreTrace_DataFile(trace, false, false, true));
    trace->DataBuffer = nullptr;
    trace->LoadedPoints = 0;
    CloseFiles_FileIO(true);
    // The set's trees go too, before the start below makes its modules new.
    DeleteTrees_TreeTools(*State_StimBase.CurrTree);
    State_StimBase = {};
  }
}

// A data file named in "ReadDataFile.On" beside the program is opened read-only at start,
// without the start-up file dialog.
TEST_F(StartTest, ReadDataFileTellTaleOpensTheNamedFileReadOnly) {
  const std::string data = dir.file("Kept.dat");
  WriteOneSweepSet(data);
  if (HasFatalFailure()) return;
  qm::test::WriteFileBytes(dir.file("ReadDataFile.On"), data + "\n");
  EXPECT_TRUE(Run_Tessaro(3, false));
  EXPECT_EQ(std::string(Settings_Setup.DataFile), data);
  ASSERT_NE(State_StimBase.CurrTree, nullptr);
  std::string said;
  for (const std::string& a : qm::AlertsShown()) said += a + " | ";
  for (const std::string& a : qm::ConsoleAlertLines()) said += a + " | ";
  EXPECT_TRUE(State_StimBase.CurrTree->DataFile.IsOpen) << said;
  EXPECT_FALSE(State_StimBase.CurrTree->Writable);
  EXPECT_NE(FirstDialogPtr_StimBase, &Dialog_FileDialog);
  CloseFiles_FileIO(false);
}

// A name on the command line that the program's text cannot carry is told, as typed, also when
// "ReadDataFile.On" opens the set at the start.
TEST_F(StartTest, ACommandLineNameTheProgramCannotCarryIsToldBesideReadDataFile) {
  const std::string data = dir.file("Kept.dat");
  WriteOneSweepSet(data);
  if (HasFatalFailure()) return;
  qm::test::WriteFileBytes(dir.file("ReadDataFile.On"), data + "\n");
  const std::string typed = dir.file("zelle_\xC5\x82.dat");
  qm::test::SetArguments({typed});
  EXPECT_TRUE(Run_Tessaro(3, false));
  ASSERT_NE(State_StimBase.CurrTree, nullptr);
  EXPECT_TRUE(State_StimBase.CurrTree->DataFile.IsOpen);
  EXPECT_EQ(std::string(Settings_Setup.DataFile), data);
  std::vector<std::string> typedAlerts;
  for (const pf::TranscriptEntry& e : pf::Transcript())
    typedAlerts.insert(typedAlerts.end(), e.typed.begin(), e.typed.end());
  EXPECT_EQ(std::count(typedAlerts.begin(), typedAlerts.end(), CannotCarry(typed)), 1);
  CloseFiles_FileIO(false);
}

// ---- the main event filter ------------------------------------------------------------------

bool closeAgrees = true;
bool AskClose(int32_t) { return closeAgrees; }

TEST(MainEventFilter, SwallowsUserActionsWhileTheBatchChannelHoldsTheProgram) {
  State_StimBase = {};
  State_StimBase.UserActionsDisabled = true;
  for (int code = 2; code <= 61; ++code) {
    KeyCode key = KeyCode(code);
    uint8_t ch = 'a';
    ModifierSet mods = 0;
    qm::tessaro::MainEventFilter(nullptr, nullptr, key, ch, mods, false);
    const bool windowEvent = code >= 52 && code <= 60;
    EXPECT_EQ(key, windowEvent ? KeyCode(code) : KeyCode(1)) << code;
  }
  State_StimBase = {};
  // F1 to F4 are not the window switcher's.
  for (int code = 25; code <= 28; ++code) {
    KeyCode key = KeyCode(code);
    uint8_t ch = 0;
    ModifierSet mods = 0;
    qm::tessaro::MainEventFilter(nullptr, nullptr, key, ch, mods, true);
    EXPECT_EQ(key, KeyCode(code));
  }
}

TEST(MainEventFilter, EscapeDeactivatesADialogOnlyWhenItMayClose) {
  State_StimBase = {};
  DialogRecord d{};
  d.Procs.Close = AskClose;
  d.Active = d.InFront = true;
  auto escape = [&](bool fromMainLoop) {
    KeyCode key = 2;
    uint8_t ch = 27;
    ModifierSet mods = 0;
    qm::tessaro::MainEventFilter(nullptr, &d, key, ch, mods, fromMainLoop);
    return key;
  };
  d.StaysInFront = true;
  EXPECT_EQ(escape(true), 2);  // a front-only dialog gets its Escape
  d.StaysInFront = false;
  closeAgrees = false;
  EXPECT_EQ(escape(true), 2);
  EXPECT_TRUE(d.Active);
  closeAgrees = true;
  EXPECT_EQ(escape(false), 2);  // nested polls leave Escape alone
  EXPECT_EQ(escape(true), 1);
  EXPECT_FALSE(d.Active);
  EXPECT_FALSE(d.InFront);
}

// ---- windows of the running program ------------------------------------------------------

class RunningTest : public StartTest {
 protected:
  void SetUp() override {
    StartTest::SetUp();
    ASSERT_TRUE(Run_Tessaro(3, false));
    ASSERT_LT(State_StimBase.RunState, 5);
  }
};

TEST_F(RunningTest, IconWindowRestoresWhatItHidAndTheFrontWindow) {
  ASSERT_TRUE(InitDialog_FontsDialog());  // built hidden
  DialogRecord* fonts = qm::fonts_dialog::Record();
  ASSERT_FALSE(fonts->Shown);
  DoOpen_TermWindow();
  ToFront_TermWindow();
  ASSERT_TRUE(IsInFront_TermWindow());
  qm::control::Services.hideAll();  // the control window's hide button
  EXPECT_TRUE(WindowsHidden_IconWindow);
  EXPECT_TRUE(qm::control::Services.windowsHidden());
  EXPECT_FALSE(Visible_TermWindow);

  // A click into the icon window while the batch channel holds the program restores nothing.
  State_StimBase.UserActionsDisabled = true;
  KeyCode key = '0';
  uint8_t ch = 0;
  ModifierSet mods = 0;
  qm::icon_window::RestoreFilter(key, ch, mods);
  EXPECT_EQ(key, KeyCode('0'));
  EXPECT_TRUE(WindowsHidden_IconWindow);
  State_StimBase.UserActionsDisabled = false;

  qm::icon_window::RestoreFilter(key, ch, mods);
  EXPECT_EQ(key, 1);
  EXPECT_FALSE(WindowsHidden_IconWindow);
  EXPECT_TRUE(Visible_TermWindow);
  EXPECT_TRUE(IsInFront_TermWindow());
  EXPECT_FALSE(fonts->Shown);  // hidden before, hidden after
}

// Escape after a click on an empty spot of a window: the window stays open and shown, is no
// longer active, and the control window comes forward. Whatever the window's close callback
// would do on a close, it only answers whether the window may be left.
TEST_F(RunningTest, EscapeLeavesTheWindowOpenAndBringsTheControlWindowForward) {
  ASSERT_TRUE(Dialog_ControlDialog.Shown);
  // The editor shows a sequence of the pool.
  if (GetCurrentSequence_PgfDialog() == nullptr) {
    ASSERT_NE(PgfPoolRoot_PgfBase, nullptr);
    ASSERT_NE(CreateSequence_PgfProcs("Test"), nullptr);
  }
  ASSERT_TRUE(BringToFront_ModDialog(&Dialog_PgfDialog));
  for (DialogRecord* d : {&Dialog_OsciDialog, &Dialog_TreeDialog, &Dialog_PgfDialog}) {
    ASSERT_TRUE(d->Open) << d->IDName;
    ASSERT_TRUE(BringToFront_ModDialog(d)) << d->IDName;
    d->Active = d->InFront = true;
    KeyCode key = 2;
    uint8_t ch = 27;
    ModifierSet mods = 0;
    qm::tessaro::MainEventFilter(d->Terminal, d, key, ch, mods, true);
    EXPECT_EQ(key, KeyCode(1)) << d->IDName;
    EXPECT_TRUE(d->Open && d->Shown) << d->IDName;
    EXPECT_TRUE(d->MacWindow->visible()) << d->IDName;
    EXPECT_FALSE(d->Active) << d->IDName;
    EXPECT_FALSE(qm::dialog::AskingToClose);
    // The control window lies in front of the window that was left.
    const auto order = pf::Window::all();
    const auto control = std::find(order.begin(), order.end(), Dialog_ControlDialog.MacWindow);
    const auto left = std::find(order.begin(), order.end(), d->MacWindow);
    EXPECT_TRUE(control < left) << d->IDName;
  }
  // A close is still a close.
  EXPECT_TRUE(Close_ModDialog(&Dialog_OsciDialog));
  EXPECT_FALSE(Dialog_OsciDialog.Shown);
}

TEST_F(RunningTest, LineColoursGiveTheDimmedColourWithTheTraceColour) {
  ASSERT_TRUE(InitDialog_LineColors());
  const int32_t trace5 = 2 * 5 + 4;
  qm::line_colors::Picked(trace5, RGBColor{0, 32768, 65535});
  const RGBColor dimmed = qm::line_colors::Colour(trace5 + 1);
  EXPECT_EQ(dimmed, (RGBColor{32767, 49151, 65535}));
  // Nothing reaches the settings before Done.
  EXPECT_NE(Settings_Setup.DimmedTraceRGB[5], dimmed);
  Execute_ModDialog(qm::line_colors::Record(), 1);
  EXPECT_EQ(Settings_Setup.TraceRGB[5], (RGBColor{0, 32768, 65535}));
  EXPECT_EQ(Settings_Setup.DimmedTraceRGB[5], dimmed);
}

TEST_F(RunningTest, FontsTryItThenUndoRestoresTheFourFonts) {
  ASSERT_TRUE(InitDialog_FontsDialog());
  DialogRecord* d = qm::fonts_dialog::Record();
  const SettingsRecord before = Settings_Setup;
  for (int32_t item = 4; item <= 7; ++item) {
    DialogItem* b = qm::dialog::ItemOf(d, item);
    ASSERT_NE(b, nullptr);
    b->Font = int16_t(b->Font + 1);
    b->Size = int16_t(b->Size + 2);
  }
  Execute_ModDialog(d, 3);  // Try It
  EXPECT_EQ(Settings_Setup.DialogFont, before.DialogFont + 1);
  EXPECT_EQ(Settings_Setup.ProtListFontSize, before.ProtListFontSize + 2);
  Execute_ModDialog(d, 2);  // Undo
  EXPECT_EQ(Settings_Setup.DialogFont, before.DialogFont);
  EXPECT_EQ(Settings_Setup.DialogFontSize, before.DialogFontSize);
  EXPECT_EQ(Settings_Setup.TreeFont, before.TreeFont);
  EXPECT_EQ(Settings_Setup.OnlineFontSize, before.OnlineFontSize);
  EXPECT_EQ(Settings_Setup.ProtListFont, before.ProtListFont);
  EXPECT_EQ(Settings_Setup.ProtListFontSize, before.ProtListFontSize);
}

}  // namespace
