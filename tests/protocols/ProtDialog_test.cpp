// The protocol editor at work on its window: the event list that keeps the current event in
// view, the guard asked before an item runs, appending events for other modules and the record
// switch that turns recorded actions into Command events.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "DialogTestRig.h"
#include "HoldWindow.h"
#include "MacEnv.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "CV_Method.h"
#include "MethodHooks.h"
#include "PictureCompare.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtEditorRig.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "SettingsRecord.h"
#include "SqVoltammetry.h"
#include "ScriptedResponder.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

namespace K = qm::ProtKind;

namespace {

// A recorder standing in for the macro module: it keeps the procedure that receives the
// recorded actions and writes an action as the window name and the item number.
bool (*recordedTo)(const MacroItem&) = nullptr;
void FakeRecordMode(bool on, bool (*notify)(const MacroItem&), void (*)(), void (*)(),
                    const char*, int, int32_t) {
  RecordingActive_ModDialog = on;
  RelativeChange_ModDialogTools = WasRelativeChange_ModDialogTools = false;
  recordedTo = on ? notify : nullptr;
}
bool FakeItemToText(const MacroItem& item, char* line, int high) {
  std::snprintf(line, std::size_t(high) + 1, "  %s  %d", item.WindowName, int(item.ItemNumber));
  return true;
}

class ProtDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_ProtTree();
    InitModule_ProtFile();
    InitEvents_ProtProcs();
    qm::platform::SetScriptedResponses(true);
    State_StimBase.ExecutingProtocol = false;
    ActiveSelectionMode_ModDialogTools = kSelectionFinished;
    ASSERT_TRUE(editor_.Open());
    Dialog_ProtDialog.Drawable = true;
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    qm::ConsoleAlertLines().clear();
    qm::MacroRecorder = {FakeRecordMode, FakeItemToText};
  }
  void TearDown() override {
    if (RecordingActive_ModDialog) StopMacroRecordMode_ProtDialog();
    RecordingActive_ModDialog = false;
    qm::ResetMacroRecorder();
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
  }
  static ProtocolEventRecord* At(int32_t i) {
    return static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, i + 1));
  }
  static int32_t Events() { return Entries_Tree(Protocol_ProtBase); }
  // Gives the list room for exactly `lines` lines.
  void ListRoomFor(int32_t lines) {
    DialogItem& list = editor_.Item(1);
    FontFactor_MacEnv = 1.0;
    list.LineSpacing = 12;
    list.ItemRect.bottom = list.ItemRect.top + lines * 12 + 5;
  }
  static std::vector<std::string> Lines() {
    std::vector<std::string> out;
    std::string text = EventListText_ProtDialog(), line;
    for (char c : text) {
      if (c == '\n') {
        out.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    EXPECT_TRUE(line.empty()) << "every line ends with a line feed";
    return out;
  }

  qm::test::DialogTestRig rig_;
  qm::test::ProtEditorRig editor_;
};

TEST_F(ProtDialogTest, AnEmptyProtocolShowsOneUndefinedLineWithTheFrameOnIt) {
  ListRoomFor(10);
  UpdateEventList_ProtDialog();
  EXPECT_EQ(Lines(), std::vector<std::string>{"Undefined"});
  EXPECT_EQ(Event_ProtBase, nullptr);
  EXPECT_EQ(CurrentEvent_ProtBase, 0);
  int32_t top = 0, bottom = 0;
  GetRectCoords_ProtProcs(0, top, bottom);
  EXPECT_EQ(editor_.Item(2).ItemRect.top, top);
  EXPECT_EQ(editor_.Item(2).ItemRect.bottom, bottom);
}

TEST_F(ProtDialogTest, TheListScrollsTheCurrentEventIntoViewWithALineAboveIt) {
  ListRoomFor(10);
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(AppendEvent_ProtDialog(K::Beep, "", -1));
  GetMaxEvents_ProtProcs();
  ASSERT_EQ(Events(), 25);
  ASSERT_EQ(MaxEvents_ProtBase, 25);
  At(3)->SwitchedOff = true;
  struct Case {
    int32_t current, first;
    const char* firstLine;
    std::size_t lines;
  } cases[] = {
      {0, 0, "  1:  ", 10},
      {24, 17, " 18:  ", 8},  // at the end the list stops at two empty lines
      {5, 4, "  5:  ", 10},
      {6, 4, "  5:  ", 10},   // still in view: the list stays
      {2, 1, "  2:  ", 10},
  };
  for (const Case& c : cases) {
    CurrentEvent_ProtBase = c.current;
    UpdateEventList_ProtDialog();
    EXPECT_EQ(FirstEvent_ProtBase, c.first) << c.current;
    EXPECT_EQ(EventsInList_ProtBase, 10);
    EXPECT_EQ(Event_ProtBase, At(c.current));
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), c.lines) << c.current;
    EXPECT_EQ(lines[0].substr(0, 6), c.firstLine) << c.current;
    int32_t top = 0, bottom = 0;
    GetRectCoords_ProtProcs(c.current - c.first, top, bottom);
    EXPECT_EQ(editor_.Item(2).ItemRect.top, top) << c.current;
  }
  EXPECT_EQ(Lines()[2].substr(0, 6), "  #:  ") << "a switched-off event has no number";

  ListRoomFor(1);
  UpdateEventList_ProtDialog();
  EXPECT_EQ(EventsInList_ProtBase, 2) << "a list too small still counts two lines";

  Dialog_ProtDialog.Drawable = false;  // iconized: only the positions follow
  const std::string before = EventListText_ProtDialog();
  CurrentEvent_ProtBase = 20;
  UpdateEventList_ProtDialog();
  EXPECT_EQ(FirstEvent_ProtBase, 0);
  EXPECT_EQ(EventsInList_ProtBase, MaxEvents_ProtBase + 1);
  EXPECT_EQ(Event_ProtBase, At(20));
  EXPECT_EQ(EventListText_ProtDialog(), before);
}

TEST_F(ProtDialogTest, TheGuardRefusesEditsWhileRunningOrReadOnlyAndMarksThePoolModified) {
  struct Case {
    const char* item;
    bool executing, readOnly, allowed;
    const char* alert;  // "" none
  } cases[] = {
      {"Step", true, false, true, ""},
      {"WriteEvents", true, false, true, ""},
      {"Load", true, false, false, "Cannot run: protocol is already executing. "},
      {"Name", true, false, false, "Cannot run: protocol is already executing. "},
      {"Load", false, true, true, ""},
      {"Merge", false, true, true, ""},
      {"Save", false, true, true, ""},
      {"Name", false, true, false, "Cannot modify read-only protocol."},
      {"New", false, true, false, "Cannot modify read-only protocol."},
      {"Copy", false, true, false, "Cannot modify read-only protocol."},
      {"Delete", false, true, false, "Cannot modify read-only protocol."},
      {"DelEvent", false, true, false, "Cannot modify read-only protocol."},
      {"InsertAfter", false, true, false, "Cannot modify read-only protocol."},
      {"Skip", false, true, false, "Cannot modify read-only protocol."},
  };
  for (const Case& c : cases) {
    const int32_t n = editor_.Find(c.item);
    ASSERT_NE(n, 0) << c.item;
    DialogItem& item = editor_.Item(n);
    item.Executable = item.Visible = item.Enabled = true;
    State_StimBase.ExecutingProtocol = c.executing;
    State_StimBase.ProtReadOnly = c.readOnly;
    ProtocolRoot_ProtBase->Modified = false;
    qm::ConsoleAlertLines().clear();
    EXPECT_EQ(EditAllowed_ProtDialog(n), c.allowed) << c.item;
    EXPECT_EQ(qm::ConsoleAlertLines().empty() ? "" : qm::ConsoleAlertLines().back(),
              std::string(c.alert))
        << c.item;
    EXPECT_FALSE(ProtocolRoot_ProtBase->Modified) << c.item;
  }
  State_StimBase.ExecutingProtocol = State_StimBase.ProtReadOnly = false;
  const int32_t name = editor_.Find("Name");
  EXPECT_TRUE(EditAllowed_ProtDialog(name));
  EXPECT_TRUE(ProtocolRoot_ProtBase->Modified) << "an accepted edit marks the pool";

  ProtocolRoot_ProtBase->Modified = false;
  editor_.Item(name).Enabled = false;
  qm::ConsoleAlertLines().clear();
  EXPECT_FALSE(EditAllowed_ProtDialog(name));
  EXPECT_TRUE(qm::ConsoleAlertLines().empty()) << "a disabled item is refused silently";
  EXPECT_FALSE(ProtocolRoot_ProtBase->Modified);
}

TEST_F(ProtDialogTest, AppendedEventsFollowTheCurrentOneAndAnEmptyCommandTakesTheText) {
  qm::ResetAlertScript();
  EXPECT_FALSE(AppendEvent_ProtDialog(K::Series, "x", 0));
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(), "This event kind is not implemented.");
  EXPECT_EQ(Events(), 0);

  EXPECT_TRUE(AppendEvent_ProtDialog(K::Command, "", -1)) << "nothing to do";
  EXPECT_EQ(Events(), 0);

  ASSERT_TRUE(AppendEvent_ProtDialog(K::Beep, "Bell", 3));
  EXPECT_EQ(Event_ProtBase->Kind, K::Beep);
  EXPECT_STREQ(Event_ProtBase->Params.Text.Text, "") << "a Beep keeps no text";

  ASSERT_TRUE(AppendEvent_ProtDialog(K::Command, "Osc  Go", 6, false));
  ASSERT_TRUE(AppendEvent_ProtDialog(K::Command, "Osc  Stop", 8, false));
  ASSERT_EQ(Events(), 3) << "a Command holding a text gets a new one after it";
  EXPECT_EQ(CurrentEvent_ProtBase, 2);
  EXPECT_STREQ(At(1)->Params.Text.Text, "Osc  Go");
  EXPECT_STREQ(At(2)->Params.Text.Text, "Osc  Stop");
  EXPECT_TRUE(ProtocolRoot_ProtBase->Modified);

  Clear_Strings(Event_ProtBase->Params.Text.Text);
  ASSERT_TRUE(AppendEvent_ProtDialog(K::Command, "Osc  Clear", 9, false));
  EXPECT_EQ(Events(), 3) << "an empty current Command is filled";
  EXPECT_STREQ(At(2)->Params.Text.Text, "Osc  Clear");

  const std::string longText(120, 'a');
  ASSERT_TRUE(AppendEvent_ProtDialog(K::Annotation, longText.c_str(), 119));
  EXPECT_EQ(std::strlen(Event_ProtBase->Params.Text.Text), 79u);
}

TEST_F(ProtDialogTest, RecordedActionsBecomeCommandEventsAndRelativeMarksOnlyWhileOn) {
  State_StimBase.ProtReadOnly = true;
  EXPECT_FALSE(SetMacroRecordMode_ProtDialog(true));
  EXPECT_EQ(qm::ConsoleAlertLines().back(), "Cannot modify read-only protocol.");
  State_StimBase.ProtReadOnly = false;
  State_StimBase.ExecutingProtocol = true;
  EXPECT_FALSE(SetMacroRecordMode_ProtDialog(true));
  EXPECT_EQ(qm::ConsoleAlertLines().back(), "Cannot record a macro while executing a protocol !");
  State_StimBase.ExecutingProtocol = false;
  EXPECT_FALSE(RecordingActive_ModDialog);

  ASSERT_TRUE(SetMacroRecordMode_ProtDialog(true));
  ASSERT_NE(recordedTo, nullptr);
  MacroItem action{};
  Assign_Strings(action.WindowName, "Osc");
  action.ItemNumber = 7;
  EXPECT_TRUE(recordedTo(action));
  ASSERT_EQ(Events(), 1);
  EXPECT_STREQ(Event_ProtBase->Params.Text.Text, "Osc  7") << "without the indentation";
  EXPECT_EQ(qm::console_record::Lines().back(), "  Osc  7");

  Assign_Strings(Dialog_ProtDialog.WindowName, "Protocol Editor");
  const char* editor = CombinedNames_MacEnv ? Dialog_ProtDialog.IDName : Dialog_ProtDialog.WindowName;
  MacroItem toggle{};
  Assign_Strings(toggle.WindowName, editor, 78);
  toggle.ItemNumber = 42;
  EXPECT_FALSE(recordedTo(toggle)) << "relative mode off";
  EXPECT_EQ(Events(), 1);

  RelativeChange_ModDialogTools = true;
  EXPECT_TRUE(recordedTo(toggle));
  ASSERT_EQ(Events(), 2);
  EXPECT_EQ(std::string(Event_ProtBase->Params.Text.Text), std::string(editor) + "  41");
  EXPECT_FALSE(RelativeChange_ModDialogTools);
  EXPECT_FALSE(WasRelativeChange_ModDialogTools);

  // Nothing of a password field reaches the console or the protocol.
  const int32_t field = editor_.Find("MacroText");
  ASSERT_NE(field, 0);
  ASSERT_EQ(editor_.Item(field).Kind, kEditTextItem);
  editor_.Item(field).Password = true;
  MacroItem secret{};
  Assign_Strings(secret.WindowName, editor, 78);
  secret.ItemNumber = int16_t(field);
  const std::size_t consoleLines = qm::console_record::Lines().size();
  EXPECT_FALSE(recordedTo(secret));
  EXPECT_EQ(Events(), 2);
  EXPECT_EQ(qm::console_record::Lines().size(), consoleLines);
  editor_.Item(field).Password = false;
  EXPECT_TRUE(recordedTo(secret)) << "the same field without a password is recorded";

  StopMacroRecordMode_ProtDialog();
  EXPECT_FALSE(RecordingActive_ModDialog);
  EXPECT_EQ(qm::ConsoleAlertLines().back(), "Recording macros aborted. ");
}

}  // namespace

namespace {

TEST_F(ProtDialogTest, TheRecordSwitchSaysHowToStopAndRelativeIsOfferedOnlyWhileRecording) {
  DialogItem& record = editor_.Item(40);
  DialogItem& toggle = editor_.Item(42);
  ASSERT_NE(record.Variable, nullptr);
  ASSERT_NE(toggle.Variable, nullptr);
  const auto on = [](const DialogItem& item) { return *static_cast<const bool*>(item.Variable); };

  ToggleRelative_ProtDialog();
  EXPECT_FALSE(RelativeChange_ModDialogTools) << "no relative change without a recording";

  ASSERT_TRUE(SetMacroRecordMode_ProtDialog(true));
  EXPECT_STREQ(record.Text, "Stop Recording");
  EXPECT_TRUE(on(record));
  EXPECT_TRUE(toggle.Enabled);
  ToggleRelative_ProtDialog();
  EXPECT_TRUE(RelativeChange_ModDialogTools);
  EXPECT_TRUE(on(toggle));

  // Choosing another protocol ends the recording; the switch and the relative mode follow.
  StopMacroRecordMode_ProtDialog();
  EXPECT_EQ(qm::ConsoleAlertLines().back(), "Recording macros aborted. ");
  EXPECT_STREQ(record.Text, "Record Macros");
  EXPECT_FALSE(on(record));
  EXPECT_FALSE(toggle.Enabled);
  EXPECT_FALSE(on(toggle));

  State_StimBase.ProtReadOnly = true;
  EXPECT_FALSE(SetMacroRecordMode_ProtDialog(true));
  EXPECT_STREQ(record.Text, "Record Macros");
  EXPECT_FALSE(toggle.Enabled);
  State_StimBase.ProtReadOnly = false;
}

}  // namespace

// The window as the start-up builds it, over a pool of one protocol.
class ProtDialogWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModules_ProtDialog();  // as the start-up does, with the runner's services of the editor
    qm::platform::SetScriptedResponses(true);
    ActiveSelectionMode_ModDialogTools = kSelectionFinished;
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    ProtocolRoot_ProtBase->Modified = false;  // as after loading a pool
    Settings_Setup.ProtShow = true;
    qm::ConsoleAlertLines().clear();
  }
  void TearDown() override {
    Shutdown_ProtDialog();
    ShutdownPool_ProtProcs();
    DialogPtr_ModDialog = nullptr;
    qm::ResetRunnerServices();
  }
  // Uses the item as the framework does when the user clicks it: the guard first.
  static void Use(int32_t n) {
    DialogPtr_ModDialog = &Dialog_ProtDialog;
    ActiveItem_ModDialogTools = n;
    SafeExecution_ModDialogTools(n, ItemVector_ProtBase[n]->ExecuteProc);
  }

  qm::test::DialogTestRig rig_;
  qm::test::ProtEditorRig editor_;
};

TEST_F(ProtDialogWindowTest, OpensOverThePoolAndTheGuardStopsEditsOfAReadOnlyPool) {
  State_StimBase.SetupReadOnly = true;  // a read-only configuration makes the pool read-only
  ASSERT_TRUE(Initialize_ProtDialog());
  ASSERT_TRUE(Dialog_ProtDialog.Open);
  EXPECT_STREQ(Dialog_ProtDialog.IDName, "Protocol");
  EXPECT_TRUE(State_StimBase.ProtReadOnly);
  EXPECT_EQ(Dialog_ProtDialog.Procs.ExecuteCheck, &EditAllowed_ProtDialog);
  EXPECT_STREQ(EventListText_ProtDialog(), "Undefined\n");
  EXPECT_STREQ(editor_.Named("RecordMacro").Text, "Record Macros");
  EXPECT_FALSE(editor_.Named("ToggleRelative").Enabled);
  EXPECT_FALSE(editor_.Named("RunBack").Visible);

  EXPECT_FALSE(ProtocolRoot_ProtBase->Modified) << "opening the window changes nothing";
  const int32_t protocols = Entries_Tree(ProtocolRoot_ProtBase);
  for (const char* name : {"New", "Copy"}) {
    qm::ConsoleAlertLines().clear();
    DialogItem& item = editor_.Named(name);
    ASSERT_NE(item.ExecuteProc, nullptr) << name;
    Use(editor_.Find(name));
    ASSERT_FALSE(qm::ConsoleAlertLines().empty()) << name;
    EXPECT_EQ(qm::ConsoleAlertLines().back(), "Cannot modify read-only protocol.") << name;
    EXPECT_EQ(Entries_Tree(ProtocolRoot_ProtBase), protocols) << name;
    EXPECT_FALSE(ProtocolRoot_ProtBase->Modified) << name;
  }

  // Writable again, the same button adds a protocol (under the proposed name) and marks the pool.
  State_StimBase.ProtReadOnly = false;
  qm::ConsoleAlertLines().clear();
  qm::platform::QueueAnswer(qm::platform::AnswerItem(qm::platform::PromptKind::Dialog, 1));
  Use(editor_.Find("Copy"));
  EXPECT_EQ(Entries_Tree(ProtocolRoot_ProtBase), protocols + 1);
  EXPECT_TRUE(ProtocolRoot_ProtBase->Modified);

  // Closing only hides the window. Ending it leaves the pool, which a window built again shows
  // with its current protocol; the end of the program frees the pool.
  ASSERT_NE(Dialog_ProtDialog.Procs.Close, nullptr);
  EXPECT_TRUE(Dialog_ProtDialog.Procs.Close(0));
  EXPECT_TRUE(Dialog_ProtDialog.Open);
  ProtocolRecord* current = Protocol_ProtBase;
  Shutdown_ProtDialog();
  EXPECT_FALSE(Dialog_ProtDialog.Open);
  ASSERT_NE(ProtocolRoot_ProtBase, nullptr);
  EXPECT_EQ(Entries_Tree(ProtocolRoot_ProtBase), protocols + 1);
  ASSERT_TRUE(Initialize_ProtDialog());
  EXPECT_EQ(Protocol_ProtBase, current);
  EXPECT_EQ(Entries_Tree(ProtocolRoot_ProtBase), protocols + 1);
  EXPECT_TRUE(ProtocolRoot_ProtBase->Modified);
  Shutdown_ProtDialog();
  ShutdownPool_ProtProcs();
  EXPECT_EQ(ProtocolTree_ProtBase, nullptr);
}

TEST_F(ProtDialogWindowTest, TraceRowsAndTheListFontFollowTheConfiguration) {
  Settings_Setup.ShownTraces = 20;
  ASSERT_TRUE(Initialize_ProtDialog());
  EXPECT_EQ(editor_.Named("SetOTraces").Precision, 16);
  EXPECT_EQ(editor_.Named("SetOTraces2").Precision, 4) << "the boxes beyond 16";
  EXPECT_FALSE(editor_.Named("SetOTracesH").Executable) << "a label row";

  // The font broadcast gives the event list its own font and spacing again.
  Settings_Setup.ProtListFontSize = 14;
  ASSERT_NE(Dialog_ProtDialog.Procs.Broadcast, nullptr);
  EXPECT_TRUE(Dialog_ProtDialog.Procs.Broadcast(3));
  EXPECT_EQ(editor_.Item(1).Size, 14);
  EXPECT_EQ(editor_.Item(1).LineSpacing, DefaultLineSpacing_ModDialogUt(14));
}

TEST_F(ProtDialogWindowTest, TheMethodPanesRunTheirMethodsChecks) {
  qm::InstallMethodFrameHooks();
  ASSERT_TRUE(Initialize_ProtDialog());
  qm::BindEditorMethodItems = nullptr;
  EXPECT_EQ(editor_.Named("SqWaveFreq").ExecuteProc, &CheckWaveFrequence_SqVoltammetry);
  EXPECT_EQ(editor_.Named("SqWaveFreq").UpdateProc, &UpdateWaveFrequence_SqVoltammetry);
  EXPECT_EQ(editor_.Named("CVKeep").ExecuteProc, &CheckInput_CV_Method);
  EXPECT_EQ(editor_.Named("CVKeep").UpdateProc, &EnableItems_CV_Method);
}

namespace {

// A pool of three protocols, the first with a few events (the third of them current).
void MakeSmallPool() {
  Assign_Strings(Protocol_ProtBase->Name, "Main");
  ASSERT_TRUE(AppendEvent_ProtDialog(K::Annotation, "warm up", 6));
  ASSERT_TRUE(AppendEvent_ProtDialog(K::Beep, "", -1));
  ASSERT_TRUE(AppendEvent_ProtDialog(K::Command, "Osc  Go", 6));
  ASSERT_TRUE(AppendEvent_ProtDialog(K::Beep, "", -1));
  ASSERT_TRUE(AppendEvent_ProtDialog(K::Command, "Osc  Stop", 8));
  ProtocolRecord* main = Protocol_ProtBase;
  ASSERT_TRUE(CreateNew_ProtProcs("Rest", 3));
  ASSERT_TRUE(AppendEvent_ProtDialog(K::Beep, "", -1));
  ASSERT_TRUE(CreateNew_ProtProcs("Ramp", 3));
  ActivateProtocol_ProtProcs(main);
  CurrentEvent_ProtBase = 2;
  ProtocolRoot_ProtBase->Modified = false;
}

std::string Bound(const DialogItem& item) {
  return item.Variable != nullptr ? static_cast<const char*>(item.Variable) : "";
}

}  // namespace

TEST_F(ProtDialogWindowTest, NameButtonsAndTheRunnersLinesShowOnTheWindowsItems) {
  MakeSmallPool();
  ASSERT_TRUE(Initialize_ProtDialog());
  EXPECT_EQ(Bound(editor_.Named("Name")), "Main");
  const char* titles[] = {"Main", "Rest", "Ramp", "", "", ""};
  for (int k = 1; k <= 6; ++k) {
    const DialogItem& button = editor_.Item(2 + 2 * k);
    EXPECT_STREQ(button.Text, titles[k - 1]) << k;
    EXPECT_EQ(*static_cast<const bool*>(button.Variable), k == 1) << k;
    EXPECT_STREQ(editor_.Item(3 + 2 * k).Text, std::to_string(k).c_str()) << k;
  }

  // Choosing the third button marks it and names its protocol.
  Use(8);
  EXPECT_STREQ(Protocol_ProtBase->Name, "Ramp");
  EXPECT_EQ(Bound(editor_.Named("Name")), "Ramp");
  EXPECT_FALSE(*static_cast<const bool*>(editor_.Item(4).Variable));
  EXPECT_TRUE(*static_cast<const bool*>(editor_.Item(8).Variable));

  // A name typed into "Name" renames the protocol, and the button follows.
  Assign_Strings(static_cast<char*>(editor_.Named("Name").Variable), 31, "Ramp 2", 5);
  Use(editor_.Find("Name"));
  EXPECT_STREQ(Protocol_ProtBase->Name, "Ramp 2");
  EXPECT_STREQ(editor_.Item(8).Text, "Ramp 2");
  EXPECT_TRUE(ProtocolRoot_ProtBase->Modified);

  // The runner's result, loop status and event counter lines.
  qm::SetResultLine("Key = F1", 7);
  qm::RunServices.redrawResultLine();
  EXPECT_EQ(Bound(editor_.Named("IfResult")), "Key = F1");
  RepeatParams repeat{};
  repeat.RepeatCount = 3;
  repeat.PassCount = 1;
  UpdateRepeatCounter_ProtRun(2, repeat);
  EXPECT_EQ(Bound(editor_.Named("Status")), "Repeat at line 2: 1 of 3");
  ActivateProtocol_ProtProcs(static_cast<ProtocolRecord*>(Get_Tree(ProtocolRoot_ProtBase, 1)));
  CurrentEvent_ProtBase = 3;
  UpdateItem_ModDialog(&Dialog_ProtDialog, editor_.Find("Event"));
  EXPECT_EQ(Bound(editor_.Named("Event")), "4 of 5");
  // The runner's redraw of the list between its events moves the counter with the frame.
  CurrentEvent_ProtBase = 1;
  qm::RunServices.updateEventList();
  EXPECT_EQ(Bound(editor_.Named("Event")), "2 of 5");
}

// "Select PGF-Template" shows its title again after a choice: a new Acquire Series event must
// not seem to hold the sequence chosen for the one before.
TEST_F(ProtDialogWindowTest, ThePgfListShowsItsTitleAfterAChoice) {
  ASSERT_TRUE(Initialize_ProtDialog());
  int32_t index = 0;
  bool wasEmpty = false;
  ASSERT_TRUE(InsertItem_ProtProcs(K::Series, true, index, wasEmpty));
  UpdateEvents_ProtDialog(true);
  DialogItem& list = editor_.Named("PGFList");
  *static_cast<uint8_t*>(list.Variable) = 2;  // the popup's choice
  Use(editor_.Find("PGFList"));
  EXPECT_EQ(*static_cast<const uint8_t*>(list.Variable), 0);
}

TEST_F(ProtDialogWindowTest, TheCurrentLineOfTheListIsDrawnInverted) {
  MakeSmallPool();
  ASSERT_TRUE(Initialize_ProtDialog());
  ASSERT_TRUE(Dialog_ProtDialog.Drawable);
  ASSERT_EQ(CurrentEvent_ProtBase, 2);
  const Rect frame = editor_.Item(2).ItemRect;
  const Rect list = editor_.Item(1).ItemRect;
  ASSERT_GT(frame.bottom, frame.top);
  // Right of the text, in the middle of the current line and of the line below it.
  const int32_t h = frame.right - 4;
  const int32_t current = (frame.top + frame.bottom) / 2;
  const int32_t below = current + (frame.bottom - frame.top);
  ASSERT_LT(below, list.bottom);
  const auto pixel = [](int32_t x, int32_t y) {
    return Dialog_ProtDialog.GraphWin->window->pixel(x, y);
  };
  const qm::platform::Color16 plain = pixel(h, below);
  const qm::platform::Color16 marked = pixel(h, current);
  EXPECT_EQ(marked.red, uint16_t(0xFFFF - plain.red));
  EXPECT_EQ(marked.green, uint16_t(0xFFFF - plain.green));
  EXPECT_EQ(marked.blue, uint16_t(0xFFFF - plain.blue));

  // Moving on moves the mark: the old line is plain again.
  CurrentEvent_ProtBase = 3;
  UpdateItem_ModDialog(&Dialog_ProtDialog, 1);
  EXPECT_EQ(pixel(h, current), plain);
  EXPECT_EQ(pixel(h, below), marked);
}

// The window over the small pool, against the picture it was checked by eye with: the
// selector with its three protocols, the list of events one a line with the current line
// inverted, the name, the counter, the blocking label and the pane of the current Command event.
TEST_F(ProtDialogWindowTest, TheWindowOverASmallPoolLooksAsItsReferencePicture) {
  if (std::system("command -v compare > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "ImageMagick's compare is not installed";
  MakeSmallPool();
  ASSERT_TRUE(Initialize_ProtDialog());
  qm::dialog::Redraw(&Dialog_ProtDialog, true);
  qm::test::HoldWindowForEyes();
  const std::string name = "ProtEditorSmallPool.png";
  const std::string drawn = rig_.dir.file(name);
  ASSERT_TRUE(Dialog_ProtDialog.GraphWin->window->savePng(drawn));
  if (const char* out = std::getenv("QM_WRITE_REFERENCE")) {
    ASSERT_TRUE(Dialog_ProtDialog.GraphWin->window->savePng(std::string(out) + "/" + name));
    return;
  }
  const std::string reference = std::string(QM_FIXTURES_DIR) + "/" + name;
  EXPECT_TRUE(qm::test::LikeReference(reference, drawn, 40));
}

// Loading the pool's file on behalf of another module (the configuration window, a batch
// command) shows the pool read on the window: its buttons, name and event lines.
TEST_F(ProtDialogWindowTest, LoadingThePoolShowsItOnTheWindow) {
  MakeSmallPool();
  ASSERT_TRUE(Initialize_ProtDialog());
  const std::string path = rig_.dir.file("Small.pro");
  qm::platform::QueueAnswer(qm::platform::AnswerFile(qm::platform::PromptKind::SaveFile, path));
  ASSERT_TRUE(Save_ProtDialog());
  ASSERT_FALSE(ProtocolRoot_ProtBase->Modified);
  const std::string saved = EventListText_ProtDialog();

  // Changed on the window after saving: a fourth protocol, chosen, with an event of its own.
  ASSERT_TRUE(CreateNew_ProtProcs("Extra", 4));
  ASSERT_TRUE(AppendEvent_ProtDialog(K::Beep, "", -1));
  Use(10);
  ASSERT_STREQ(editor_.Item(10).Text, "Extra");
  ASSERT_EQ(Bound(editor_.Named("Name")), "Extra");

  ASSERT_TRUE(Load_ProtDialog(false, false));
  EXPECT_STREQ(editor_.Item(10).Text, "") << "the fourth button is free again";
  const char* titles[] = {"Main", "Rest", "Ramp"};
  for (int k = 1; k <= 3; ++k) EXPECT_STREQ(editor_.Item(2 + 2 * k).Text, titles[k - 1]) << k;
  EXPECT_EQ(Bound(editor_.Named("Name")), Protocol_ProtBase->Name);
  EXPECT_STREQ(Protocol_ProtBase->Name, "Main");
  EXPECT_EQ(EventListText_ProtDialog(), saved);
  EXPECT_FALSE(ProtocolRoot_ProtBase->Modified);
}
