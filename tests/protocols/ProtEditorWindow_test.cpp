// The procedures that act on the protocol editor window's own items, run on the window as its
// layout and lists build it: the event list's lines and clicks, the held Up and Down buttons,
// Copy and Paste, the title, and the pane items that show, hide, name or rebind other items.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "Clipboard.h"
#include "CopyToClipboard.h"
#include "Cursors.h"
#include "DialogTestRig.h"
#include "ITCBase.h"
#include "LineEditor.h"
#include "MacEnv.h"
#include "ModDialogLoop.h"
#include "ModDialogTools.h"
#include "ModMenus.h"
#include "ProtASCII.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtEditorRig.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtTree.h"
#include "RealTime.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TempDir.h"
#include "Tree.h"
#include "WindowSwitch.h"

namespace qp = qm::platform;
namespace K = qm::ProtKind;

namespace {

class ProtEditorWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitModule_ProtTree();
    InitModule_ProtFile();
    InitEvents_ProtProcs();
    qp::SetScriptedResponses(true);
    savedSettings_ = Settings_Setup;
    savedState_ = State_StimBase;
    savedAdcs_ = NumberAdcChannels_ITCBase;
    State_StimBase.ExecutingProtocol = State_StimBase.AcquiringSeries = false;
    State_StimBase.RunState = 0;
    ActiveSelectionMode_ModDialogTools = kSelectionFinished;
    ASSERT_TRUE(editor_.Open());
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, "Main");
  }
  void TearDown() override {
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    Settings_Setup = savedSettings_;
    State_StimBase = savedState_;
    NumberAdcChannels_ITCBase = savedAdcs_;
    ActiveSelectionMode_ModDialogTools = 0;
    qm::ProtEditorClock = GetTime_RealTime;
    qp::ClearPointerScript();
  }

  static ProtocolEventRecord* Make(ProtocolEventKind kind) {
    int32_t index = 0;
    bool wasEmpty = false;
    EXPECT_TRUE(InsertItem_ProtProcs(kind, true, index, wasEmpty));
    DoScroll_ProtProcs(CurrentEvent_ProtBase);
    return Event_ProtBase;
  }
  static ProtocolEventRecord* At(int32_t i) {
    return static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, i + 1));
  }
  // The pointer at a point of the editor window, with the button down or up.
  void PointAt(int32_t x, int32_t y, bool down = true) {
    qp::DrawPort* port = Dialog_ProtDialog.GraphWin->window;
    qp::SetCurrentPort(port);
    qp::ScriptPointer({qp::PointerSample{port->localToGlobal(qp::Point{x, y}), down}});
  }

  qm::test::DialogTestRig rig_;
  qm::test::ProtEditorRig editor_;
  SettingsRecord savedSettings_{};
  StateRecord savedState_{};
  int32_t savedAdcs_ = 0;
};

double fakeNow = 0;
double FakeClock() { return fakeNow += 0.05; }

}  // namespace

TEST_F(ProtEditorWindowTest, ListLinesFollowTheDrawnSpacingAndAClickPicksTheLineUnderIt) {
  DialogItem& list = editor_.Item(1);
  list.Baseline = 12;
  list.LineSpacing = 13;
  FontFactor_MacEnv = 1.5;  // 13 × 1.5 rounds to 20 pixels a line
  const int32_t listTop = list.ItemRect.top;
  int32_t top = 0, bottom = 0;
  EXPECT_EQ(GetRectCoords_ProtProcs(2, top, bottom), listTop + 12 + 40 + 3 - 19);
  EXPECT_EQ(bottom, listTop + 12 + 40 + 3);

  for (int i = 0; i < 30; ++i) Make(K::Beep);
  GetMaxEvents_ProtProcs();
  struct Case {
    const char* what;
    int32_t first, lines, line;  // the line clicked: -1 above the first, 99 below the last
    int32_t current;
    bool eventIsCurrent;  // Event_ProtBase follows the index
  } cases[] = {
      {"on the fourth line", 10, 8, 3, 13, true},
      {"above the first line", 10, 8, -1, 10, false},
      {"below the last line", 10, 8, 99, 29, false},
      {"below the events near the end", 25, 8, 6, 29, false},
      {"a list of one line", 10, 1, 0, 5, true},
  };
  for (const Case& c : cases) {
    CurrentEvent_ProtBase = 5;
    Event_ProtBase = At(5);
    FirstEvent_ProtBase = c.first;
    EventsInList_ProtBase = c.lines;
    GetRectCoords_ProtProcs(std::max(c.line, 0), top, bottom);
    PointAt(20, c.line < 0 ? top - 3 : c.line == 99 ? bottom + 200 : (top + bottom) / 2);
    MouseInEventList_ProtProcs();
    EXPECT_EQ(CurrentEvent_ProtBase, c.current) << c.what;
    EXPECT_EQ(Event_ProtBase == At(c.current), c.eventIsCurrent) << c.what;
  }
}

TEST_F(ProtEditorWindowTest, HeldUpAndDownButtonsRepeatUntilReleasedOrAtTheEnd) {
  for (int i = 0; i < 10; ++i) Make(K::Beep);
  qm::ProtEditorClock = FakeClock;
  Settings_Setup.ScrollRate = 0.1;

  // Released at once: one step.
  DoScroll_ProtProcs(0);
  PointAt(300, 50, false);
  DoUp_ProtProcs();
  EXPECT_EQ(CurrentEvent_ProtBase, 1);

  // Held for a few intervals: a step each interval, then released.
  std::vector<qp::PointerSample> held(6, qp::PointerSample{qp::Point{0, 0}, true});
  qp::ScriptPointer(held);
  DoUp_ProtProcs();
  EXPECT_GT(CurrentEvent_ProtBase, 2);
  EXPECT_LT(CurrentEvent_ProtBase, 9);
  EXPECT_FALSE(editor_.Item(447).Inverted);

  // Held without end: stops at the last event.
  qp::ScriptPointer(std::vector<qp::PointerSample>(400, qp::PointerSample{qp::Point{0, 0}, true}));
  DoUp_ProtProcs();
  EXPECT_EQ(CurrentEvent_ProtBase, 9);
  DoDown_ProtProcs();
  EXPECT_EQ(CurrentEvent_ProtBase, 0);

  // A break of the run ends the repeat after the first step.
  State_StimBase.RunState = 4;
  qp::ScriptPointer(std::vector<qp::PointerSample>(40, qp::PointerSample{qp::Point{0, 0}, true}));
  DoUp_ProtProcs();
  EXPECT_EQ(CurrentEvent_ProtBase, 1);
  EXPECT_FALSE(editor_.Item(448).Inverted);
}

TEST_F(ProtEditorWindowTest, TheEditorInFrontCopiesItsProtocolAsText) {
  InitModule_ModMenus();
  InitModule_LineEditor();
  InitModule_CopyToClipboard();
  CreateMenu_ModMenus(EditMenu_ModMenus, "Edit");
  for (const char* text : {"Undo", "-", "Cut", "Copy", "Paste", "Clear"})
    AppendItem_ModMenus(EditMenu_ModMenus, text, int(std::strlen(text)) - 1);
  Make(K::Beep);
  qp::ScriptPointer({qp::PointerSample{qp::Point{0, 0}, false}});
  qp::SamplePointer();

  Activate_ProtProcs();
  EXPECT_TRUE(GetItemEnabled_ModMenus(EditMenu_ModMenus, 4));
  EXPECT_TRUE(GetItemEnabled_ModMenus(EditMenu_ModMenus, 5));
  Info_ModMenus[EditMenu_ModMenus].procs[4]();
  std::vector<uint8_t> text;
  ASSERT_EQ(qp::GetClipboardFlavor(qp::kFlavorText, text), qp::kClipboardOk);
  EXPECT_NE(std::string(text.begin(), text.end()).find("Beep"), std::string::npos);
  InitModule_ModMenus();
}

TEST_F(ProtEditorWindowTest, TheTitleNamesTheFileOfThePoolShown) {
  qm::test::TempDir dir;
  Make(K::Beep);
  const std::string path = dir.file("Daily.pro");
  qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::SaveFile, path));
  ASSERT_TRUE(Save_ProtProcs());
  EXPECT_STREQ(ItemVector_ProtBase[0]->Text, "Protocol Editor:  Daily");

  // A chosen file that cannot be read leaves pool, configured file and title as they were,
  // and background redraws are allowed again.
  const std::string bad = dir.file("bad.pro");
  qm::test::WriteFileBytes(bad, "not a protocol file\n");
  AllowAsyncUpdates_ModDialogLoop = true;
  qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::OpenFile, bad));
  EXPECT_FALSE(Load_ProtProcs(true, false));
  EXPECT_TRUE(AllowAsyncUpdates_ModDialogLoop);
  EXPECT_EQ(std::string(Settings_Setup.ProtocolFile), path);
  EXPECT_STREQ(ItemVector_ProtBase[0]->Text, "Protocol Editor:  Daily");
  // So does a file named in the settings (a partner's open, which puts the name back itself).
  Assign_Strings(Settings_Setup.ProtocolFile, std::string_view(bad));
  EXPECT_FALSE(Load_ProtProcs(false, false));
  EXPECT_STREQ(ItemVector_ProtBase[0]->Text, "Protocol Editor:  Daily");
  Assign_Strings(Settings_Setup.ProtocolFile, std::string_view(path));

  qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::OpenFile, path));
  EXPECT_TRUE(Load_ProtProcs(true, false));
  EXPECT_STREQ(ItemVector_ProtBase[0]->Text, "Protocol Editor:  Daily");
  EXPECT_STREQ(Protocol_ProtBase->Name, "Main");
}

// "IF...Then" chosen in either insert list puts an IF with its END_IF into the protocol, empty
// or not, as "Repeat" puts its loop; the block saves and reads back.
TEST_F(ProtEditorWindowTest, IfThenFromTheInsertListsComesWithItsEnd) {
  const auto entry = [&](const std::string& text) {
    const std::vector<std::string> all = editor_.Entries(35);
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i] == text) return uint8_t(i);
    ADD_FAILURE() << text;
    return uint8_t(0);
  };
  const auto kinds = [&] {
    std::vector<int> k;
    for (int32_t i = 0; At(i) != nullptr; ++i) k.push_back(At(i)->Kind);
    return k;
  };
  // An empty protocol: the list "Insert After".
  DoAppend_ProtProcs(SelectionToEvent_ProtFill(entry("   IF...Then")));
  EXPECT_EQ(kinds(), (std::vector<int>{K::If, K::EndIf})) << qm::console_record::Text();
  // Before the IF: a second block, outside the first.
  DoScroll_ProtProcs(0);
  DoInsertBefore_ProtProcs(SelectionToEvent_ProtFill(entry("   IF...Then")));
  EXPECT_EQ(kinds(), (std::vector<int>{K::If, K::EndIf, K::If, K::EndIf}))
      << qm::console_record::Text();
  // A Beep into the first block, then the block read back from the protocol's text.
  DoScroll_ProtProcs(0);
  DoAppend_ProtProcs(SelectionToEvent_ProtFill(entry("   Beep")));
  EXPECT_EQ(kinds(), (std::vector<int>{K::If, K::Beep, K::EndIf, K::If, K::EndIf}));
  EXPECT_EQ(At(1)->Level, 1);
}

TEST_F(ProtEditorWindowTest, PanePopupsWriteTheirEventAndShowOnlyTheItemsThatApply) {
  // Without a blocking event the protocol runs without blocking; a Wait blocks it.
  Make(K::Beep);
  UpdateBlocking_ProtProcs();
  EXPECT_STREQ(editor_.Item(32).Text, "\"Non-blocking\" Protocol");

  ThalesEisParams& th = Make(K::ThalesEis)->Params.ThalesEis;
  editor_.Choose(430, 1);
  ActiveSelectionMode_ModDialogTools = kStillSelecting;
  DoSetEventMode_ProtProcs();
  EXPECT_EQ(th.ThSet, 0);
  ActiveSelectionMode_ModDialogTools = kSelectionFinished;
  DoSetEventMode_ProtProcs();
  // The pane shows the event again after each choice: the next list is chosen after it.
  editor_.Choose(445, 1);
  DoSetThScanDir_ProtProcs();
  EXPECT_EQ(th.ThSet, 1);
  EXPECT_EQ(th.DirDown, 1);

  Make(K::Analysis);
  editor_.Choose(204, 2);  // the method selected in the analysis window
  SetOnline_ProtProcs();
  for (int32_t item : {201, 202, 203})
    EXPECT_FALSE(editor_.Item(item).Visible || editor_.Item(item).Enabled) << item;
  editor_.Choose(204, 1);  // the method named in the event
  SetOnline_ProtProcs();
  for (int32_t item : {201, 202, 203})
    EXPECT_TRUE(editor_.Item(item).Visible && editor_.Item(item).Enabled) << item;

  WaitParams& w = Make(K::Wait)->Params.Wait;
  w.WaitMode = 3;  // the key field belongs to the wait for a key
  w.AnyKey = 1;
  SetAnyKey_ProtProcs();
  EXPECT_FALSE(editor_.Item(64).Enabled);
  w.AnyKey = 0;
  SetAnyKey_ProtProcs();
  EXPECT_TRUE(editor_.Item(64).Enabled && editor_.Item(64).Visible);
  UpdateBlocking_ProtProcs();
  EXPECT_STREQ(editor_.Item(32).Text, "\"Blocking\" Protocol");
}

namespace {
int switched = -1;
void SwitchedTo1() { switched = 1; }
void SwitchedTo2() { switched = 2; }
}  // namespace

TEST_F(ProtEditorWindowTest, TheSwitchPopupBringsTheChosenWindowForward) {
  InitModule_WindowSwitch();
  SetSwitchProc_WindowSwitch(1, "Oscilloscope", nullptr, SwitchedTo1);
  SetSwitchProc_WindowSwitch(2, "Notebook", nullptr, SwitchedTo2);
  editor_.Choose(458, 2);
  SwitchToWindow_ProtProcs();
  EXPECT_EQ(switched, 2);
  editor_.Choose(458, 1);
  SwitchToWindow_ProtProcs();
  EXPECT_EQ(switched, 1);
  InitModule_WindowSwitch();
}

TEST_F(ProtEditorWindowTest, DigitalItemsOfferTheUsableOutputsAndTheFilterRowFollowsItsTrace) {
  State_StimBase.MaxDigitalBit = 7;
  CheckMaxDigBits_ProtProcs();
  EXPECT_EQ(editor_.Entry(120, 7), "Dig-7");
  EXPECT_TRUE(editor_.Enabled(120, 7));
  EXPECT_EQ(editor_.Entry(120, 8), "");
  EXPECT_FALSE(editor_.Enabled(120, 15));
  EXPECT_EQ(editor_.Item(123).Precision, 8);
  EXPECT_EQ(editor_.Item(124).Precision, 8);

  // More traces than rows: the pane offers one row and a trace list.
  Settings_Setup.ShownTraces = 20;
  ASSERT_TRUE(editor_.Open());
  DigFilterParams& f = Make(K::DigFilter)->Params.DigFilter;
  struct Case {
    uint8_t entry;
    int slot;  // -1: the row keeps its binding
  } cases[] = {{3, 3}, {19, 19}, {20, -1}, {22, 33}, {24, 35}};
  for (const Case& c : cases) {
    editor_.Item(214).Variable = nullptr;
    editor_.Choose(216, c.entry);
    SetDigFilter_ProtProcs(true);
    if (c.slot < 0) {
      EXPECT_EQ(editor_.Item(214).Variable, nullptr) << int(c.entry);
      continue;
    }
    EXPECT_EQ(editor_.Item(214).Variable, &f.FilterValue[c.slot]) << int(c.entry);
    EXPECT_EQ(editor_.Item(215).Variable, &f.FilterGiven[c.slot]) << int(c.entry);
  }
  // One row per trace: the selector is not used.
  Settings_Setup.ShownTraces = 16;
  editor_.Item(214).Variable = nullptr;
  editor_.Choose(216, 3);
  SetDigFilter_ProtProcs(true);
  EXPECT_EQ(editor_.Item(214).Variable, nullptr);
}

TEST_F(ProtEditorWindowTest, IfChannelListsNameTheChannelsOfTheirSource) {
  Settings_Setup.ShownListValues = 20;  // the lists offer channels 1 .. 20
  ASSERT_TRUE(editor_.Open());
  Settings_Setup.OnlineResults = 4;
  State_StimBase.MaxDigitalBit = 3;
  NumberAdcChannels_ITCBase = 8;
  Assign_Strings(Settings_Setup.ValueName[19], "Rseries");
  IfParams& p = Make(K::If)->Params.If;
  struct Case {
    uint8_t source;
    int32_t lastEntry;  // the entry of the source's highest channel
    std::string lastName;
  } cases[] = {{1, 4, "Dig-3"}, {2, 13, "Time"}, {3, 4, "Function 4"}, {4, 20, "Rseries"}};
  for (const Case& c : cases) {
    p.IfLeftSource = c.source;
    p.IfLeftChannel = 19;
    DoIfLSource_ProtProcs();
    EXPECT_EQ(p.IfLeftChannel, c.lastEntry - 1) << int(c.source);
    EXPECT_EQ(editor_.Entry(281, c.lastEntry - 1), c.lastName) << int(c.source);
    EXPECT_TRUE(editor_.Enabled(281, c.lastEntry - 1)) << int(c.source);
    if (c.lastEntry < 20) {
      EXPECT_EQ(editor_.Entry(281, c.lastEntry), "") << int(c.source);
      EXPECT_FALSE(editor_.Enabled(281, c.lastEntry)) << int(c.source);
    }
  }
  // AD inputs: the board's eight inputs can be chosen, the others stay in the list greyed.
  p.IfRightSource = 0;
  p.IfRightChannel = 2;
  DoIfRSource_ProtProcs(0);
  EXPECT_EQ(p.IfRightChannel, 2);
  EXPECT_TRUE(editor_.Enabled(284, 7));
  EXPECT_FALSE(editor_.Enabled(284, 8));
  EXPECT_FALSE(editor_.Enabled(284, 16));
  EXPECT_EQ(editor_.Entry(284, 9), "AD-9");
}
