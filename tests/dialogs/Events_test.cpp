// Events on dialog items: clicks with button tracking, command keys across dialogs, TAB and
// Enter, window events, dragging values and items with a scripted pointer, and the replay of
// recorded actions with the one-step undo.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ANSIEvents.h"
#include "ANSITerm.h"
#include "AppRuntime.h"
#include "Cursors.h"
#include "DialogTestRig.h"
#include "ModDialogConfig.h"
#include "Events.h"
#include "LineEditor.h"
#include "MacEnv.h"
#include "Menus.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "ModMenus.h"
#include "ScriptedResponder.h"
#include "TermIO.h"
#include "TypedKeys.h"

namespace qp = qm::platform;

namespace {

using qm::test::DialogTestRig;
using qm::test::SpecDialog;

// What the execute procedures saw.
struct Seen {
  // Taken from the globals while the procedure runs, because they are put back when it returns:
  // the tests find ActiveItem_ModDialogTools at 0 again after a click or a replay.
  DialogRecord* dialog;
  int32_t item;
  uint8_t mode;
  // The code of the event that caused the run: '0' for a mouse click, the macro's own key code for
  // a replayed action.
  uint8_t key;
};
// Shared by all tests and emptied in SetUp. Several tests also clear it halfway, so that a later
// size check counts just the runs of the next step.
std::vector<Seen> runs;
void Note() {
  runs.push_back({DialogPtr_ModDialog, ActiveItem_ModDialogTools,
                  ActiveSelectionMode_ModDialogTools, ActiveKey_ModDialogTools});
}

// Filled through RecordProc_ModDialogTools, which SetUp points at NoteRecord. Besides real item
// numbers it receives -1 for a key that nobody took and -2 for the event '='.
std::vector<std::pair<DialogRecord*, int32_t>> recorded;
void NoteRecord(DialogRecord* d, int32_t item) {
  recorded.push_back({d, item});
}

// Filled by NoteResize in the tests that install it as the dialog's Resize callback. Item 0 stands
// for the window itself, a positive number for the item that was resized.
std::vector<int32_t> resized;
void NoteResize(int32_t item) {
  resized.push_back(item);
}

// The line editor's input: the queued keys, then Return.
std::deque<EventTriple> typed;
void NoReadAgain(TerminalRecord*) {}
// Queues text for the scripted line editor as events with key code 2, the code these tests use for
// character keys. It must be called before the click or key that opens the editor, since the
// editor reads its input while that event is processed.
void Type(const std::string& s) {
  for (char c : s)
    typed.push_back(EventTriple{2, uint8_t(c), 0});
}

// Fixture for the tests that drive a dialog by events. The event queue, the pointer script and the
// hooks are global, so they are reset before each test, and the queue and the script after it as
// well; otherwise a leftover click or pointer sample would reach the next dialog.
class EventTest : public ::testing::Test {
protected:
  void SetUp() override {
    qp::ResetEventQueue();
    qp::ClearPointerScript();
    // Makes the line editor read from the typed queue instead of the window system. A test that
    // wants real queued keys has to switch the terminal back itself.
    qm::test::TypeIntoLineEditor<&typed>(NoReadAgain);
    runs.clear();
    recorded.clear();
    resized.clear();
    RecordProc_ModDialogTools = NoteRecord;
  }
  void TearDown() override {
    qp::ClearPointerScript();
    qp::ResetEventQueue();
    // Sets the line editor up anew, because SetUp, and one of the tests, replaced its terminal.
    InitModule_LineEditor();
  }

  // Lets the dialog's pending window events go by, so that the next read is the test's own.
  static void Drain(SpecDialog& t) {
    KeyCode k = 0;
    uint8_t c = 0;
    ModifierSet m = 0;
    // Stops at the first read that finds nothing. The bound of 20 keeps a dialog that goes on
    // producing events from hanging the test.
    for (int i = 0; i < 20; ++i)
      if (!NextEvent_ANSITerm(t.record.Terminal, k, c, m)) break;
  }
  // A sample at an absolute place, converted from the dialog's coordinates to the screen's. The
  // last member is false for that reason; samples that hold an offset from the previous place are
  // written out in the tests with true there.
  static qp::PointerSample At(SpecDialog& t, int32_t x, int32_t y, bool down,
                              uint16_t modifiers = 0) {
    return qp::PointerSample{t.Port().localToGlobal(qp::Point{x, y}), down, modifiers, false};
  }
  static void QueueClick(SpecDialog& t, qp::Point local, uint16_t modifiers) {
    qp::Event ev;
    ev.kind = qp::kEventMouseDown;
    // Clicks queued in one go get nearly the same time, which is what makes two of them a double
    // click.
    ev.when = qp::Ticks();
    ev.where = t.Port().localToGlobal(local);
    ev.modifiers = modifiers;
    qp::QueueEvent(ev);
  }
  // A mouse-down read as the main loop reads it and handed to the dialog; extra clicks are
  // queued behind it (a second click within the double-click time), and then what `after`
  // queues (the keys of a user quicker than the program).
  static bool Click(SpecDialog& t, qp::Point local, uint16_t modifiers = 0, int clicks = 1,
                    const std::function<void()>& after = {}) {
    Drain(t);
    // Forgets the end of the last double-click time, so that a click made shortly after another
    // Click call is not taken for its second half.
    MouseDoubleTime_2 = 0;
    for (int i = 0; i < clicks; ++i)
      QueueClick(t, local, modifiers);
    // Must come before the first read, so that the keys already wait behind the clicks when the
    // dialog handles the first of them.
    if (after) after();
    KeyCode k = 0;
    uint8_t c = 0;
    ModifierSet m = 0;
    // Other window events may still come ahead of the click, so up to 20 reads are made until the
    // mouse-down code '0' turns up.
    for (int i = 0; i < 20 && k != '0'; ++i)
      NextEvent_ANSITerm(t.record.Terminal, k, c, m);
    // EXPECT and not ASSERT, because the fatal form returns without a value and does not compile
    // in a function that returns bool.
    EXPECT_EQ(k, '0');
    // Only the first click is handed over. A second one stays in the queue, where the dialog
    // itself has to find it while it handles the first.
    return Process_ModDialog(&t.record, k, c, m, nullptr);
  }
  static qp::Point Centre(const Rect& r) {
    return qp::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  DialogTestRig rig;
};

// ---- clicks ------------------------------------------------------------------------------------

TEST_F(EventTest, AButtonCountsOnlyWhenReleasedInside) {
  SpecDialog t({{kButtonItem, "Go", "Go", 20, 50, 80, 24}});
  ASSERT_TRUE(t.Open("Track"));
  DialogItem& go = t.Item(1);
  go.ExecuteProc = Note;
  const qp::Point in = Centre(go.ItemRect);
  // Far enough to the right to lie outside the button, at the same height as the press.
  const int32_t outX = go.ItemRect.right + 30;

  // Pressed inside, dragged out and released there. The click still returns true because it hit
  // the item, but the procedure does not run, nothing is recorded and the button is not left
  // inverted.
  qp::ScriptPointer({At(t, in.h, in.v, true), At(t, outX, in.v, true), At(t, outX, in.v, false)});
  EXPECT_TRUE(Click(t, in));
  EXPECT_TRUE(runs.empty());
  EXPECT_FALSE(go.Inverted);

  // The pointer leaves the button and comes back before the release. Only the place of the release
  // decides, so this one counts and gives the first entry in both lists.
  qp::ScriptPointer({At(t, in.h, in.v, true), At(t, outX, in.v, true), At(t, in.h, in.v, false)});
  EXPECT_TRUE(Click(t, in));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].item, 1);
  EXPECT_EQ(runs[0].mode, kSelectionFinished);
  EXPECT_EQ(runs[0].key, '0');
  EXPECT_FALSE(go.Inverted);
  EXPECT_EQ(LastSelectionMode_ModDialog, kSelectionFinished);
  EXPECT_EQ(ActiveItem_ModDialogTools, 0);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].second, 1);

  // Outside every item, and while an abort is pending, a click does nothing.
  EXPECT_FALSE(Click(t, qp::Point{go.ItemRect.right + 40, go.ItemRect.bottom + 40}));
  // A global flag, which has to be cleared again at once or the clicks of later tests would be
  // ignored too.
  AbortAction_ModDialog = true;
  EXPECT_FALSE(Click(t, in));
  AbortAction_ModDialog = false;
  EXPECT_EQ(runs.size(), 1u);
}

TEST_F(EventTest, AMultiCheckTogglesTheBoxHitAndNothingBetweenBoxes) {
  SpecDialog t({{kMultiCheckItem, "Bits", "", 10, 40, 200, 20}});
  ASSERT_TRUE(t.Open("Multi"));
  DialogItem& bits = t.Item(1);
  bits.ExecuteProc = Note;
  bits.Precision = 4;
  bits.OwnStore.Set16 = 0;
  bits.KindPart.Boxes.Pitch = 20; // boxes spaced apart, as a labelled row has them
  // A reference, so that the LastHit checks below read what the latest click left there.
  const BoxGeometry& g = bits.KindPart.Boxes;
  const int32_t boxWidth = g.Box.right - g.Box.left;
  // The click into the gap goes one pixel right of the first box. Were the pitch no wider than the
  // box and its frame, that point would belong to a box and the second half would test nothing.
  ASSERT_GT(g.Pitch, boxWidth + 2) << "no gap between the boxes";
  const int32_t y = (g.Box.top + g.Box.bottom) / 2;

  // The middle of the second box: one pitch right of the first box's left edge, plus half a box.
  // Boxes count from 0, so the hit is box 1 and sets bit 1, 0b10.
  const int32_t second = g.Box.left + g.Pitch + boxWidth / 2;
  qp::ScriptPointer({At(t, second, y, false)});
  EXPECT_TRUE(Click(t, qp::Point{second, y}));
  EXPECT_EQ(bits.OwnStore.Set16, 0b10);
  EXPECT_EQ(g.LastHit, 1);
  ASSERT_EQ(runs.size(), 1u);

  const int32_t gap = g.Box.right + 1; // just right of the first box's grown frame
  qp::ScriptPointer({At(t, gap, y, false)});
  // The click is still taken, as it lies within the item, but LastHit becomes -1, the set stays as
  // it was, and there is neither a run nor a record.
  EXPECT_TRUE(Click(t, qp::Point{gap, y}));
  EXPECT_EQ(bits.OwnStore.Set16, 0b10);
  EXPECT_EQ(g.LastHit, -1);
  EXPECT_EQ(runs.size(), 1u);
  EXPECT_EQ(recorded.size(), 1u);
}

TEST_F(EventTest, AClickDragsAValueAndADoubleClickEditsItAsText) {
  SpecDialog t({{kDragItem, "Gain", "", 20, 50, 100, 20}}, [](DialogRecord* d) {
    FillDragField_ModDialogUt(d, 1, "", 1, kLongRealValue, 8, 2, 1, -100, 100, 1, false, 0);
  });
  ASSERT_TRUE(t.Open("Drag"));
  DialogItem& gain = t.Item(1);
  gain.ExecuteProc = Note;
  gain.OwnStore.LReal = 5;
  const qp::Point c = Centre(gain.ItemRect);

  // Held, moved up by 4 pixels (two steps of 1 at 2 pixels a step), released.
  qp::PointerSample up{qp::Point{0, -4}, true, 0, true};
  // An offset of nothing with the button up: the release adds no movement of its own.
  qp::PointerSample release{qp::Point{0, 0}, false, 0, true};
  qp::ScriptPointer({At(t, c.h, c.v, true), At(t, c.h, c.v, true), up, release});
  EXPECT_TRUE(Click(t, c));
  // Screen coordinates grow downwards, so -4 is upwards: 4 pixels at 2 a step are two steps of 1,
  // and 5 becomes 7. The procedure runs once live during the drag and once at the release.
  EXPECT_DOUBLE_EQ(gain.OwnStore.LReal, 7);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].mode, kStillSelecting);
  EXPECT_EQ(runs[1].mode, kSelectionFinished);
  EXPECT_EQ(LastSelectionMode_ModDialog, kSelectionFinished);
  // The item just dragged becomes the default edit item, the one that Enter opens and from which
  // TAB goes on.
  EXPECT_EQ(t.record.DefaultEditItem, 1);

  runs.clear();
  Type("42\r");
  qp::ScriptPointer({At(t, c.h, c.v, true)});
  // Two clicks: the dialog finds the second one waiting and opens the value for typing. The
  // scripted editor then reads 42 and Return, and the procedure runs once, with no live run before
  // it.
  EXPECT_TRUE(Click(t, c, 0, 2));
  EXPECT_DOUBLE_EQ(gain.OwnStore.LReal, 42);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].mode, kSelectionFinished);
}

// A tap on a touchpad: press and release are both queued before the program looks at the
// press, so the button is up when the click is handled. A tap still counts, and a double tap
// opens the value for typing; there Command-A selects the whole text, which the keys typed
// then replace. The keys come through the window system's queue as a user's do.
TEST_F(EventTest, ATapOnAValueCountsAndCommandASelectsItsTextForTyping) {
  SpecDialog t({{kDragItem, "Scale", "", 20, 50, 120, 20}}, [](DialogRecord* d) {
    FillDragField_ModDialogUt(d, 1, "", 3, kLongRealValue, 10, 6, 1e-9, 0, 1000, 1, false, 0);
  });
  ASSERT_TRUE(t.Open("Tap"));
  DialogItem& scale = t.Item(1);
  scale.ExecuteProc = Note;
  const qp::Point c = Centre(scale.ItemRect);
  // The button is already up in the only sample, as it is when press and release were both queued
  // before the program looked.
  qp::ScriptPointer({At(t, c.h, c.v, false)});

  scale.OwnStore.LReal = 1e-9;
  EXPECT_TRUE(Click(t, c));
  ASSERT_EQ(runs.size(), 1u) << "a tap is lost";
  EXPECT_EQ(runs[0].mode, kSelectionFinished);
  // A tap executes the item but must leave the value alone, since the pointer did not move.
  EXPECT_DOUBLE_EQ(scale.OwnStore.LReal, 1e-9);

  // Replaces the scripted input that SetUp installed, so that the editor reads the key-down events
  // queued below. TearDown sets the line editor up again.
  qm::lineedit::Terminal = qm::lineedit::RealTerminal();
  auto key = [](uint8_t character, uint16_t modifiers) {
    qp::Event ev;
    ev.kind = qp::kEventKeyDown;
    ev.message = character;
    ev.when = qp::Ticks();
    ev.modifiers = modifiers;
    qp::QueueEvent(ev);
  };
  struct Case {
    const char* typed;
    double value;  // afterwards, from 1n
  };
  const Case cases[] = {
      {"1e-4", 1e-4},  // an AD scale
      {"340", 340},    // a wavelength
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    // Each case starts from the same small value, so the result cannot come from the case before.
    scale.OwnStore.LReal = 1e-9;
    EXPECT_TRUE(Click(t, c, 0, 2, [&] {
      // Command-A has to come ahead of the digits, since it is the selected text that they
      // replace. Return, character 13, ends the entry.
      key('a', qp::kModCommand);
      for (const char* p = k.typed; *p != 0; ++p) key(uint8_t(*p), 0);
      key(13, 0);
    }));
    EXPECT_DOUBLE_EQ(scale.OwnStore.LReal, k.value);
  }
}

// The wait for a possible second click on a value lasts the system's double-click time: the
// program's work (the user event filter with an empty event, as on an idle pass) goes on during
// it, so that a recording's next sweep is not held back by a click into a field.
int32_t passesBeforeTheSecondClickTime = 0;
// Counts the filter's calls with an empty event, key 0, before the end of the double-click time.
// The difference is cast to a signed number, so the comparison also holds when the tick counter
// wraps: with the end at tick 130, tick 100 gives -30 and counts, tick 130 gives 0 and does not.
void CountPasses(TerminalRecord*, DialogRecord*, KeyCode& key, uint8_t&, ModifierSet&, bool) {
  if (key == 0 && int32_t(qp::Ticks() - MouseDoubleTime_2) < 0) ++passesBeforeTheSecondClickTime;
}

TEST_F(EventTest, TheWaitForASecondClickServesTheProgramsWork) {
  SpecDialog t({{kDragItem, "Scale", "", 20, 50, 120, 20}}, [](DialogRecord* d) {
    FillDragField_ModDialogUt(d, 1, "", 3, kLongRealValue, 10, 6, 1e-9, 0, 1000, 1, false, 0);
  });
  ASSERT_TRUE(t.Open("Wait"));
  DialogItem& scale = t.Item(1);
  scale.ExecuteProc = Note;
  const qp::Point c = Centre(scale.ItemRect);
  qp::ScriptPointer({At(t, c.h, c.v, false)});
  // The filter is a global hook, so the one in place is kept and put back right after the click.
  const EventFilterProc saved = UserEventFilter_ModDialogTools;
  UserEventFilter_ModDialogTools = CountPasses;
  passesBeforeTheSecondClickTime = 0;
  EXPECT_TRUE(Click(t, c));
  UserEventFilter_ModDialogTools = saved;
  EXPECT_EQ(runs.size(), 1u);
  // Only more than zero is asked for, because the number of passes depends on the speed of the
  // machine.
  EXPECT_GT(passesBeforeTheSecondClickTime, 0);
}

TEST_F(EventTest, UndoAfterASwitchClickRestoresWithoutExecuting) {
  SpecDialog t({{kSwitchItem, "Power", "Power", 20, 50, 80, 24}});
  ASSERT_TRUE(t.Open("Undo"));
  DialogItem& power = t.Item(1);
  power.ExecuteProc = Note;
  power.OwnStore.Boolean = false;
  const qp::Point c = Centre(power.ItemRect);
  qp::ScriptPointer({At(t, c.h, c.v, false)});
  EXPECT_TRUE(Click(t, c));
  EXPECT_TRUE(power.OwnStore.Boolean);
  EXPECT_EQ(runs.size(), 1u);

  // The undo writes back the value from before the click and does not run the procedure: the
  // switch is off again and the count of runs stays at 1.
  RestoreLastValue_ModDialog(&t.record);
  EXPECT_FALSE(power.OwnStore.Boolean);
  EXPECT_EQ(runs.size(), 1u);
}

TEST_F(EventTest, AClickOnAListOpensItsPopupAndUndoReturnsTheEntry) {
  SpecDialog t({{kListItem, "Range", "", 10, 40, 100, 20}}, {}, [](DialogRecord* d) {
    CreateMenuList_ModDialogUt(d, 1, "");
    for (const char* e : {"1 mV", "2 mV", "5 mV"})
      AddListItem_ModDialogUt(d, 1, e, 9);
  });
  ASSERT_TRUE(t.Open("Popup"));
  DialogItem& range = t.Item(1);
  range.ExecuteProc = Note;
  range.OwnStore.Byte = 0;
  const qp::Point c = Centre(range.ItemRect);
  // The choice must be queued before the click, because the popup asks for it while the click is
  // being processed.
  qp::QueueAnswer(qp::AnswerMenu("", "5 mV"));
  qp::ScriptPointer({At(t, c.h, c.v, false)});
  EXPECT_TRUE(Click(t, c));
  // Entries count from 0, so "5 mV", the third, is stored as 2.
  EXPECT_EQ(range.OwnStore.Byte, 2);
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.back().mode, kSelectionFinished);
  EXPECT_EQ(runs.back().key, '0');

  // The undo is measured against this count and not a fixed number, as the test leaves open how
  // often a popup choice runs the procedure.
  const size_t ran = runs.size();
  RestoreLastValue_ModDialog(&t.record);
  EXPECT_EQ(range.OwnStore.Byte, 0);
  EXPECT_EQ(runs.size(), ran);
}

// ---- keys ---------------------------------------------------------------------------------------

TEST_F(EventTest, CommandKeysPreferTheDialogProcessedThenTheNewest) {
  // Held by pointer so that each dialog record keeps its address while the vector grows; a, b and
  // c below, and the comparisons with them, rely on that.
  std::vector<std::unique_ptr<SpecDialog>> dialogs;
  for (const char* name : {"KeyA", "KeyB", "KeyC"}) {
    dialogs.push_back(std::make_unique<SpecDialog>(
        std::vector<qm::test::ItemSpec>{{kButtonItem, "Go", "Go", 10, 40, 60, 20}}));
    ASSERT_TRUE(dialogs.back()->Open(name));
    // The same key in all three dialogs: key code 2, character 'k', modifiers 1. Which button runs
    // is therefore decided by the search order alone.
    SetCommandKey_ModDialogUt(&dialogs.back()->record, 1, 2, 'k', 1, false, false);
    dialogs.back()->Item(1).ExecuteProc = Note;
  }
  DialogRecord* a = &dialogs[0]->record;
  DialogRecord* b = &dialogs[1]->record;
  DialogRecord* c = &dialogs[2]->record;
  // Clears both lists and then hands the key to the given dialog, so the checks after it see this
  // one press only.
  auto press = [&](DialogRecord* d) {
    runs.clear();
    recorded.clear();
    return Process_ModDialog(d, 2, 'k', 1, nullptr);
  };
  // Null unless exactly one procedure ran, so a key that executed in two dialogs at once fails the
  // comparison as well.
  auto ranIn = [&]() { return runs.size() == 1 ? runs[0].dialog : nullptr; };

  EXPECT_TRUE(press(a));
  EXPECT_EQ(ranIn(), a);
  EXPECT_TRUE(press(b));
  EXPECT_EQ(ranIn(), b);
  EXPECT_EQ(DialogPtr_ModDialog, b);

  // With its own button disabled, dialog a no longer takes the key. Both b and c could, and c wins
  // because it was opened last.
  dialogs[0]->Item(1).Enabled = false;
  EXPECT_TRUE(press(a));
  EXPECT_EQ(ranIn(), c); // the newest of the others

  // Front only: behind, the key falls through to the other dialogs.
  dialogs[2]->Item(1).KeyOnlyInFront = true;
  // Now c is skipped although it is the newest, and the search goes on to b, which has no such
  // condition.
  c->InFront = false;
  EXPECT_TRUE(press(a));
  EXPECT_EQ(ranIn(), b);
  c->InFront = true;
  EXPECT_TRUE(press(a));
  EXPECT_EQ(ranIn(), c);

  // A hidden item never matches; a key nobody takes is recorded as item -1.
  c->InFront = false;
  dialogs[1]->Item(1).Visible = false;
  // No taker is left: a is disabled, b hidden and c not in front. The key comes back unprocessed
  // and is recorded for the dialog it was handed to.
  EXPECT_FALSE(press(a));
  EXPECT_TRUE(runs.empty());
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0], std::make_pair(a, -1));
  // With command keys switched off for the dialog the key is not even recorded, unlike a key that
  // was searched for and not found.
  a->CommandKeysActive = false;
  EXPECT_FALSE(press(a));
  EXPECT_TRUE(recorded.empty());
}

TEST_F(EventTest, TabMovesToTheNextEditItemAndEnterEditsTheDefault) {
  SpecDialog t({{kEditTextItem, "First", "", 10, 40, 120, 20},
                {kButtonItem, "Go", "Go", 150, 40, 60, 20},
                {kDragItem, "Off", "", 10, 70, 120, 20},
                {kEditTextItem, "Last", "", 10, 100, 120, 20}});
  ASSERT_TRUE(t.Open("Tab"));
  DialogRecord* d = &t.record;
  for (int i = 1; i <= 4; ++i)
    t.Item(i).ExecuteProc = Note;
  // An item that cannot execute is passed over by TAB, although it is a value that could be
  // edited.
  t.Item(3).Executable = false;
  // TAB with caps lock is a command key of the button; Enter is one as well.
  SetCommandKey_ModDialogUt(d, 2, 2, 9, 4, false, false);
  d->DefaultEditItem = 1;

  // From item 1 TAB skips the button, which has no text to edit, and item 3, and lands on 4. No
  // text is queued, so the editor gets its Return at once and the item runs.
  EXPECT_TRUE(Process_ModDialog(d, 2, 9, 0, nullptr));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].item, 4);
  EXPECT_EQ(d->DefaultEditItem, 4);
  EXPECT_TRUE(Process_ModDialog(d, 2, 9, 0, nullptr)); // wraps round to the first
  EXPECT_EQ(runs.back().item, 1);

  runs.clear();
  // The same character with modifiers 4 matches the button's command key, which goes before the
  // TAB movement. The default edit item therefore stays at 1.
  EXPECT_TRUE(Process_ModDialog(d, 2, 9, 4, nullptr));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].item, 2);
  EXPECT_EQ(d->DefaultEditItem, 1);

  runs.clear();
  SetCommandKey_ModDialogUt(d, 2, 17, 0, 0, false, false);
  // 0 means that there is no default edit item. Enter, key code 17, then does nothing and is
  // returned unprocessed, even though the button has it as its command key.
  d->DefaultEditItem = 0;
  EXPECT_FALSE(Process_ModDialog(d, 17, 0, 0, nullptr));
  EXPECT_TRUE(runs.empty());
  d->DefaultEditItem = 4;
  Type("Cell 9\r");
  EXPECT_TRUE(Process_ModDialog(d, 17, 0, 0, nullptr));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].item, 4);
  EXPECT_STREQ(t.Item(4).Text, "Cell 9");
}

TEST_F(EventTest, ListKeysStepOverDisabledEntries) {
  SpecDialog t({{kListItem, "Range", "", 10, 40, 100, 20}}, {}, [](DialogRecord* d) {
    CreateMenuList_ModDialogUt(d, 1, "");
    for (const char* e : {"1 mV", "2 mV", "-", "5 mV"})
      AddListItem_ModDialogUt(d, 1, e, 9);
  });
  ASSERT_TRUE(t.Open("ListKeys"));
  DialogRecord* d = &t.record;
  DialogItem& range = t.Item(1);
  range.ExecuteProc = Note;
  SetListCommandKeys_ModDialogUt(d, 1, 2, '+', 2, '-', 0, false, false);
  // The entries count from 0 and the separator is entry 2. From 1 the plus key goes to 3, and from
  // 3 the minus key goes back to 1, over the separator both times.
  range.OwnStore.Byte = 1;
  EXPECT_TRUE(Process_ModDialog(d, 2, '+', 0, nullptr));
  EXPECT_EQ(range.OwnStore.Byte, 3); // over the separator
  // The key is taken although there is nowhere to go. The value stays, and the procedure does not
  // run for a step that changed nothing.
  EXPECT_TRUE(Process_ModDialog(d, 2, '+', 0, nullptr));
  EXPECT_EQ(range.OwnStore.Byte, 3); // no entry after the last
  EXPECT_EQ(runs.size(), 1u);
  EXPECT_TRUE(Process_ModDialog(d, 2, '-', 0, nullptr));
  EXPECT_EQ(range.OwnStore.Byte, 1);
  EXPECT_EQ(runs.size(), 2u);
}

TEST_F(EventTest, WindowEventsRunTheCallbacksOfTheirOwnWindowOnly) {
  // Static, because the callbacks are plain function pointers and their lambdas cannot capture
  // locals. Static values outlive the test, so they are reset before use in case it is repeated in
  // one run.
  static int activations, deactivations, helps;
  static std::vector<int32_t> closes;
  activations = deactivations = helps = 0;
  closes.clear();
  SpecDialog t({{kButtonItem, "Go", "Go", 10, 40, 60, 20}});
  ASSERT_TRUE(t.Open("Window"));
  DialogRecord* d = &t.record;
  d->Procs.Activate = [] { ++activations; };
  d->Procs.Deactivate = [] { ++deactivations; };
  d->Procs.Resize = NoteResize;
  d->Procs.Close = [](int32_t item) {
    closes.push_back(item);
    return false;
  };
  d->Procs.Help = [](int32_t) {
    ++helps;
    return true;
  };
  // The dialog learns from FoundWindow_ANSIEvents which window an event is for, so that and the
  // last key code have to be set before the event is processed.
  auto event = [&](KeyCode key, qp::Window* window, uint8_t character = 0) {
    LastKeyCode_ANSIBase = key;
    FoundWindow_ANSIEvents = window;
    return Process_ModDialog(d, key, character, 0, nullptr);
  };
  // Starts inactive so that the first '5' is a real change. The second is taken too but finds the
  // dialog active already, and the callback is not called again.
  d->Active = false;
  EXPECT_TRUE(event('5', d->MacWindow));
  EXPECT_TRUE(event('5', d->MacWindow));
  EXPECT_EQ(activations, 1);
  EXPECT_TRUE(d->Active && d->InFront);
  EXPECT_FALSE(event('4', nullptr)); // another window's
  EXPECT_TRUE(d->Active);
  EXPECT_TRUE(event('4', d->MacWindow));
  EXPECT_EQ(deactivations, 1);
  EXPECT_FALSE(d->Active || d->InFront);
  EXPECT_TRUE(event(':', d->MacWindow));
  EXPECT_EQ(resized, std::vector<int32_t>{0});
  EXPECT_FALSE(event('<', d->MacWindow)); // the close callback refuses
  EXPECT_EQ(closes, std::vector<int32_t>{0});
  // Help is served without a window of its own, while the deactivation above was refused when the
  // window was not the dialog's.
  EXPECT_TRUE(event(',', nullptr));
  EXPECT_EQ(helps, 1);
  EXPECT_FALSE(event('=', nullptr));
  // The whole list is compared, so this also shows that none of the window events before '=' was
  // recorded.
  EXPECT_EQ(recorded, (std::vector<std::pair<DialogRecord*, int32_t>>{{d, -2}}));
  // While the program is terminating, the event ends a modal dialog as aborted. The flag is global
  // and is cleared directly after the call.
  Terminated_MacEnv = true;
  EXPECT_FALSE(event('6', d->MacWindow));
  Terminated_MacEnv = false;
  EXPECT_TRUE(d->ModalDone && d->ModalAborted);
}

// ---- dragging values
// ------------------------------------------------------------------------------

TEST_F(EventTest, DragStepsFollowTheIncrementRules) {
  SpecDialog t({{kDragItem, "Value", "", 10, 40, 100, 20}});
  ASSERT_TRUE(t.Open("Steps"));
  DialogItem& item = t.Item(1);
  struct Case {
    const char* what;
    uint8_t type;
    double initialFactor, step, minimum, maximum, start;
    std::vector<int32_t> moves; // pixels, upwards positive, one drag
    double expected;
  };
  // Two pixels make one step. With a factor the step is a share of the value: 100 becomes 110, and
  // the reversal cuts 0.1 to 0.025, so 110 * 0.975 = 107.25. Without one it is the plain step: 6
  // pixels from 10 by 5 would give 25 and are held at 12. Snapping comes after the step: 0.3 + 0.5
  // = 0.8, whose nearest multiple of 0.5 is 1.0. The int16 would reach 35200 and is held by its
  // type, well inside the given limits.
  const std::vector<Case> cases = {
      {"relative up", kLongRealValue, 0.1, 0.01, -1e6, 1e6, 100, {2}, 110},
      {"reversal is finer", kLongRealValue, 0.1, 0.01, -1e6, 1e6, 100, {2, -2}, 107.25},
      {"one pixel", kLongRealValue, 0, 1, -1e6, 1e6, 10, {1}, 10},
      {"two pixels", kLongRealValue, 0, 1, -1e6, 1e6, 10, {2}, 11},
      {"back and forth", kLongRealValue, 0, 1, -1e6, 1e6, 10, {1, -1}, 10},
      {"past the maximum", kLongRealValue, 0, 5, 0, 12, 10, {6}, 12},
      {"below the minimum", kInt32Value, 0, 5, -3, 12, 0, {-2}, -3},
      {"no grid without a step", kLongRealValue, 0.1, 0, -1e6, 1e6, 1.0 / 3, {2}, 1.1 / 3},
      {"snapped to the step", kLongRealValue, 0, 0.5, -1e6, 1e6, 0.3, {2}, 1.0},
      {"int16 held, not wrapped", kInt16Value, 0.1, 1, -1e9, 1e9, 32000, {2}, 32767},
      {"Boolean: one step is nothing", kBooleanValue, 0, 1, 0, 1, 0, {2}, 0},
      {"Boolean: two steps switch", kBooleanValue, 0, 1, 0, 1, 0, {4}, 1},
  };
  DialogState state{};
  // The increment routine is given only an item number, so the dialog has to be made the current
  // one first. ResetState_ModDialogTools at the end of the test gets the same state back.
  ASSERT_TRUE(GetState_ModDialogTools(state, &t.record));
  for (const Case& c : cases) {
    item.ValueType = ItemValueType(c.type);
    item.Variable = &item.OwnStore;
    // Emptied before the start value is written, so that no part of the previous case's wider
    // value remains when the type is narrower.
    item.OwnStore = ItemStore{};
    switch (c.type) {
    case kLongRealValue:
      item.OwnStore.LReal = c.start;
      break;
    case kInt32Value:
      item.OwnStore.Int32 = int32_t(c.start);
      break;
    case kInt16Value:
      item.OwnStore.Int16 = int16_t(c.start);
      break;
    default:
      item.OwnStore.Boolean = c.start != 0;
      break;
    }
    item.Minimum = c.minimum;
    item.Maximum = c.maximum;
    DragIncrement& d = item.KindPart.Drag;
    // Written anew for each case, or the factor and direction left by the last drag would count as
    // a reversal in the next. The 0.25 is the cut at a reversal, the 2 the pixels for a step.
    d = DragIncrement{c.step, c.initialFactor, 0, 0.25, 0, 2, 50, 0, false};
    // Kept by the caller over all moves of one drag. It carries the pixels that did not yet make a
    // step, so 1 up and 1 down cancel out and leave the value as it was.
    int32_t accumulator = 0;
    for (int32_t m : c.moves)
      IncrementItemValue_57(1, accumulator, m);
    double got = 0;
    switch (c.type) {
    case kLongRealValue:
      got = item.OwnStore.LReal;
      break;
    case kInt32Value:
      got = item.OwnStore.Int32;
      break;
    case kInt16Value:
      got = item.OwnStore.Int16;
      break;
    default:
      got = item.OwnStore.Boolean ? 1 : 0;
      break;
    }
    // The relative steps are computed in floating point, so 100 * 1.1 need not be exactly 110.
    EXPECT_NEAR(got, c.expected, 1e-12) << c.what;
  }

  // A run of the run length in one direction brings the coarse factor back.
  item.ValueType = kLongRealValue;
  item.OwnStore.LReal = 1000;
  item.Minimum = -1e9;
  item.Maximum = 1e9;
  DragIncrement& d = item.KindPart.Drag;
  d = DragIncrement{0.001, 0.1, 0, 0.25, 0, 2, 0, 0, false}; // run length raised to 20
  int32_t accumulator = 0;
  IncrementItemValue_57(1, accumulator, 2);
  // The first step down after one up is the reversal: the factor drops from 0.1 to 0.1 * 0.25 =
  // 0.025.
  IncrementItemValue_57(1, accumulator, -2);
  EXPECT_DOUBLE_EQ(d.CurrentFactor, 0.025);
  // With the reversal step these make 20 steps in one direction, and the fine factor still holds.
  // It is the next step, the 21st, that brings back 0.1.
  for (int i = 0; i < 19; ++i)
    IncrementItemValue_57(1, accumulator, -2);
  EXPECT_DOUBLE_EQ(d.CurrentFactor, 0.025);
  IncrementItemValue_57(1, accumulator, -2);
  EXPECT_DOUBLE_EQ(d.CurrentFactor, 0.1);
  EXPECT_EQ(d.RunLength, 20);
  ResetState_ModDialogTools(state);
}

TEST_F(EventTest, ATwoWayDragDrivesBothItemsAndPutsThePointerBack) {
  SpecDialog t({{kDrag2Item, "XY", "XY", 10, 40, 40, 30},
                {kDragItem, "X", "", 60, 40, 80, 20},
                {kDragItem, "Y", "", 150, 40, 80, 20}},
               [](DialogRecord* d) {
                 for (int i : {2, 3})
                   FillDragField_ModDialogUt(d, i, "", 1, kInt32Value, 8, 0, 1, -1000, 1000, 1,
                                             false, 0);
               });
  ASSERT_TRUE(t.Open("TwoWay"));
  DialogRecord* d = &t.record;
  DialogItem& pad = t.Item(1);
  // The pad has no value of its own. It names the items that its sideways and its upward movement
  // change.
  pad.KindPart.HItem = 2;
  pad.KindPart.VItem = 3;
  // Each value item's procedure tells its own number.
  t.Item(2).ExecuteProc = [] { runs.push_back({nullptr, 2, GetSelectionMode_ModDialog(), 0}); };
  t.Item(3).ExecuteProc = [] { runs.push_back({nullptr, 3, GetSelectionMode_ModDialog(), 0}); };
  t.Item(2).OwnStore.Int32 = 0;
  t.Item(3).OwnStore.Int32 = 0;
  const RGBColor background = t.Item(3).Background;
  // Away from the middle of the pad on purpose, so that the check of the pointer's final place can
  // tell the starting point from the anchor.
  const qp::Point start{pad.ItemRect.left + 3, pad.ItemRect.top + 3};
  const qp::Point anchor = Centre(pad.ItemRect);

  DialogState state{};
  ASSERT_TRUE(GetState_ModDialogTools(state, d));
  // The movement is measured from the middle of the pad, not from the press: 6 right and 4 up of
  // it give 3 and 2 steps. The last sample still moves 2 pixels left although the button is up,
  // and that movement counts.
  qp::ScriptPointer({At(t, start.h, start.v, true), At(t, anchor.h + 6, anchor.v - 4, true),
                     qp::PointerSample{qp::Point{-2, 0}, false, 0, true}});
  DragMenu_62(1, 2, 3);
  ResetState_ModDialogTools(state);
  EXPECT_EQ(t.Item(2).OwnStore.Int32, 2); // +6 then -2 pixels: three steps, one back
  EXPECT_EQ(t.Item(3).OwnStore.Int32, 2);
  EXPECT_EQ(d->DefaultEditItem, 3);
  EXPECT_EQ(t.Item(3).Background, background);
  EXPECT_EQ(qp::PointerLocation(), t.Port().localToGlobal(start));
  // Live runs see "still selecting"; each value item runs once more when released.
  std::vector<std::pair<int32_t, uint8_t>> seen;
  for (const Seen& r : runs)
    seen.push_back({r.item, r.mode});
  // The first move changes both values and runs both items, the second changes only item 2 and
  // runs only that. The release then runs each once with the finished mode.
  EXPECT_EQ(seen,
            (std::vector<std::pair<int32_t, uint8_t>>{{2, 1}, {3, 1}, {2, 1}, {2, 3}, {3, 3}}));
  EXPECT_EQ(t.Item(3).KindPart.Drag.Direction, 1);
}

// ---- moving and sizing items --------------------------------------------------------------------

TEST_F(EventTest, ConfigurationClicksMoveAndResizeItems) {
  // Inner lies within Frame and Other to the right of it, which the last part needs: moving Frame
  // must take Inner along and leave Other.
  SpecDialog t({{kUserItem, "Frame", "", 10, 140, 200, 120},
                {kButtonItem, "Inner", "Inner", 30, 80, 60, 20},
                {kButtonItem, "Other", "Other", 230, 80, 60, 20}});
  ASSERT_TRUE(t.Open("Config"));
  DialogRecord* d = &t.record;
  d->Procs.Resize = NoteResize;
  // Lets clicks with option or command configure the items. It is a global that SetUp does not
  // touch, so the test sets it to 2 before it ends.
  ConfigMode_ModDialogTools = 1;
  const uint16_t option = qp::kModOption;
  const Rect other = t.Item(3).ItemRect;

  // The square at the bottom-right corner resizes (4 pixels high: the item is under 24).
  const qp::Point corner{other.right - 2, other.bottom - 2};
  qp::ScriptPointer({At(t, corner.h + 10, corner.v + 5, true, option),
                     At(t, corner.h + 10, corner.v + 5, false, option)});
  EXPECT_TRUE(Click(t, corner, option));
  // The edge goes to the pointer itself and not by the distance moved. Gripped 2 pixels inside and
  // dragged by 10, the item becomes 8 pixels wider.
  EXPECT_EQ(t.Item(3).ItemRect.right, corner.h + 10);
  EXPECT_EQ(t.Item(3).ItemRect.bottom, corner.v + 5);
  EXPECT_EQ(t.Item(3).ItemRect.left, other.left);
  EXPECT_EQ(resized, std::vector<int32_t>{3});

  // Elsewhere the item moves, kept inside the window; released without option: nothing.
  const Rect sized = t.Item(3).ItemRect;
  const qp::Point middle = Centre(sized);
  // The last sample has no modifiers. The option key is looked at again on release, so letting go
  // of it first gives the move up, though the click counts as taken.
  qp::ScriptPointer({At(t, middle.h + 5000, middle.v - 5000, true, option),
                     At(t, middle.h + 5000, middle.v - 5000, false, 0)});
  EXPECT_TRUE(Click(t, middle, option));
  EXPECT_EQ(t.Item(3).ItemRect.left, sized.left);
  qp::ScriptPointer({At(t, middle.h + 5000, middle.v - 5000, true, option),
                     At(t, middle.h + 5000, middle.v - 5000, false, option)});
  EXPECT_TRUE(Click(t, middle, option));
  const Rect& window = t.Item(0).ItemRect;
  // 5000 pixels up and to the right would leave the window. The item stops at its top and right
  // edges and keeps its size.
  EXPECT_EQ(t.Item(3).ItemRect.top, 0);
  EXPECT_EQ(t.Item(3).ItemRect.right, window.right);
  EXPECT_EQ(t.Item(3).ItemRect.bottom - t.Item(3).ItemRect.top, sized.bottom - sized.top);

  // A command-click opens the item's configuration instead of running it.
  const qp::Point button = Centre(t.Item(2).ItemRect);
  t.Item(2).ExecuteProc = Note;
  qp::ScriptPointer({At(t, button.h, button.v, false, qp::kModCommand)});
  EXPECT_TRUE(Click(t, button, qp::kModCommand));
  EXPECT_TRUE(runs.empty());
  EXPECT_FALSE(t.Item(2).Inverted);
  EXPECT_EQ(qm::config::ConfiguredDialog(), &t.record);
  EXPECT_TRUE(qm::config::Window()->Shown);
  Shutdown_ModDialogConfig();  // its window would take the next clicks

  // Option-command moves an item with what lies inside it.
  const Rect frame = t.Item(1).ItemRect, inner = t.Item(2).ItemRect;
  // Near the top left corner, clear of Inner and of the resizing square at the bottom right.
  const qp::Point grip{frame.left + 4, frame.top + 4};
  const uint16_t both = option | qp::kModCommand;
  qp::ScriptPointer(
      {At(t, grip.h + 7, grip.v + 3, true, both), At(t, grip.h + 7, grip.v + 3, false, both)});
  EXPECT_TRUE(Click(t, grip, both));
  EXPECT_EQ(t.Item(1).ItemRect.left, frame.left + 7);
  EXPECT_EQ(t.Item(2).ItemRect.left, inner.left + 7);
  EXPECT_EQ(t.Item(2).ItemRect.top, inner.top + 3);
  EXPECT_EQ(t.Item(3).ItemRect.top, 0); // outside: stays
  ConfigMode_ModDialogTools = 2;
}

// ---- replay
// --------------------------------------------------------------------------------------

MacroItem Action(int16_t item) {
  // All other members start at zero or false, so a test sets only what it is about. The key and
  // character matter when a key is assigned or passed on, and the key is also what the executed
  // procedure sees.
  MacroItem m{};
  m.ItemNumber = item;
  m.Key = 2;
  m.Character = 'r';
  return m;
}

class ReplayTest : public EventTest {
protected:
  void SetUp() override {
    // Has to come first, as it empties the lists and installs the record hook and the scripted
    // editor before this dialog exists.
    EventTest::SetUp();
    t = std::make_unique<SpecDialog>(
        std::vector<qm::test::ItemSpec>{{kListItem, "Range", "", 10, 40, 100, 20},
                                        {kDragItem, "Count", "", 10, 70, 100, 20},
                                        {kMultiCheckItem, "Bits", "", 10, 100, 200, 20},
                                        {kSwitchItem, "Power", "Power", 150, 40, 80, 20},
                                        {kEditTextItem, "Name", "", 150, 70, 120, 20},
                                        {kDragItem, "Small", "", 150, 100, 100, 20}},
        [](DialogRecord* d) {
          FillDragField_ModDialogUt(d, 2, "", 1, kInt16Value, 8, 0, 1, -1e6, 1e6, 1, false, 0);
          // The upper limit of 1000 is more than a byte holds, and the one of the int16 item above
          // is likewise too wide. What stops these values in the tests is thus the type and not
          // the range.
          FillDragField_ModDialogUt(d, 6, "", 1, kByteValue, 8, 0, 1, 0, 1000, 1, false, 0);
        },
        [](DialogRecord* d) {
          CreateMenuList_ModDialogUt(d, 1, "");
          for (const char* e : {"A", "B", "-", "D"})
            AddListItem_ModDialogUt(d, 1, e, 1);
        });
    ASSERT_TRUE(t->Open("Replay"));
    d = &t->record;
    for (int i = 1; i <= 6; ++i)
      t->Item(i).ExecuteProc = Note;
    t->Item(3).Precision = 8;
    WasRelativeChange_ModDialogTools = false;
    RelativeChange_ModDialogTools = false;
  }
  // Replays with the relative flag as the macro machinery sets it.
  void Play(const MacroItem& m, bool relative, bool execute = true) {
    // Set before each replay, because PlaybackItem_ModDialog switches the flag off again once it
    // has used it.
    WasRelativeChange_ModDialogTools = relative;
    PlaybackItem_ModDialog(d, m, execute);
  }

  std::unique_ptr<SpecDialog> t;
  DialogRecord* d = nullptr;
};

TEST_F(ReplayTest, ListValuesStayOnEnabledEntriesWithinTheList) {
  uint8_t& index = t->Item(1).OwnStore.Byte;
  int16_t& secondary = t->Item(1).KindPart.List.Secondary;
  struct Case {
    const char* what;
    uint8_t start;
    int16_t value;
    uint16_t flags;
    bool relative;
    uint8_t expected;
    int16_t expectedSecondary;
  };
  // Entry 2 is the separator. A relative step goes over it, 1 to 3 and 3 to 1, and stops at the
  // ends, so -5 from 1 gives 0. An absolute choice of it is dropped whole: the flags are not
  // stored either, and the secondary value stays 0.
  const Case cases[] = {
      {"absolute", 0, 1, 0x4, false, 1, 0x4},
      {"absolute onto a disabled entry", 0, 2, 0x4, false, 0, 0},
      {"+1 over the disabled entry", 1, 1, 0x1, true, 3, 0x1},
      {"+1 at the last entry", 3, 1, 0, true, 3, 0},
      {"-1 over the disabled entry", 3, -1, 0, true, 1, 0},
      {"-5 stops at the first", 1, -5, 0, true, 0, 0},
  };
  for (const Case& c : cases) {
    index = c.start;
    secondary = 0;
    MacroItem m = Action(1);
    // The value goes in as an unsigned word, so -5 is stored as 65531, the same 16 bits, and is
    // read back as a signed number.
    m.Value.Words[0] = uint16_t(c.value);
    m.Value.Words[1] = c.flags;
    Play(m, c.relative);
    EXPECT_EQ(index, c.expected) << c.what;
    EXPECT_EQ(secondary, c.expectedSecondary) << c.what;
    EXPECT_FALSE(WasRelativeChange_ModDialogTools) << c.what;
  }
}

// A played choice that names no entry of the list, or one that cannot be chosen now, is
// refused with what the list takes: nothing is chosen and the item does nothing (a partner's
// "Set" line answered as done while nothing was done).
TEST_F(ReplayTest, AListChoiceBeyondItsEntriesOrDisabledIsRefusedWithTheRange) {
  uint8_t& index = t->Item(1).OwnStore.Byte;
  // One past the last entry, one before the first, and the separator. The first two are answered
  // with the range 0 to 3, the third is within it and gets the other message.
  for (int16_t value : {int16_t(4), int16_t(-1), int16_t(2)}) {
    index = 1;
    runs.clear();
    qm::ConsoleAlertLines().clear();
    MacroItem m = Action(1);
    m.Value.Int16 = value;
    Play(m, false);
    EXPECT_EQ(index, 1) << value;
    EXPECT_TRUE(runs.empty()) << value;
    ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u) << value;
    const std::string& said = qm::ConsoleAlertLines().front();
    EXPECT_NE(said.find("\"Range\""), std::string::npos) << said;
    EXPECT_NE(said.find(value == 2 ? "cannot be chosen" : "0 to 3"), std::string::npos) << said;
  }
  // An entry of the list: chosen and done.
  runs.clear();
  qm::ConsoleAlertLines().clear();
  MacroItem m = Action(1);
  m.Value.Int16 = 3;
  Play(m, false);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(runs.size(), 1u);
  EXPECT_TRUE(qm::ConsoleAlertLines().empty());
}

// A number played at a limit as the field shows it, or as a macro line records it, is the limit
// (a partner writing back what Get answered, a macro recorded at the top of a DA range): the
// item takes the limit and runs. Only a number beyond a limit by more than the field's
// rounding is refused with the range, and the item keeps its value and does nothing.
TEST_F(ReplayTest, ANumberTheFieldShowsAtItsLimitPlaysAsTheLimit) {
  static constexpr double kTop = 32767.0 / 3200.0;  // a DA range's top, shown 10.240 V
  SpecDialog w({{kDragItem, "Out", "", 10, 40, 100, 20}, {kDragItem, "Rate", "", 10, 70, 100, 20}},
               [](DialogRecord* v) {
                 FillDragField_ModDialogUt(v, 1, " V", 1, kLongRealValue, 9, 3, 0.001, -10.24,
                                           kTop, 1, true, 0);
                 FillDragField_ModDialogUt(v, 2, " Hz", 3, kRealValue, 12, 7, 1, 1e-3, 2.5e3, 1,
                                           true, 0);
               });
  ASSERT_TRUE(w.Open("Values"));
  // The refusal names the window, and the exact message is compared at the end of the test.
  Assign_Strings(w.record.WindowName, "Values");
  w.Item(1).ExecuteProc = Note;
  w.Item(2).ExecuteProc = Note;
  struct Case {
    int16_t item;
    double played;
    bool taken;
    double held;  // the value the item holds afterwards
  };
  // kTop is 10.2396875, which three decimals show as 10.240. Thus 10.2404 still reads 10.240 and
  // plays as kTop, while 10.2406 reads 10.241 and is refused. The second item is a
  // single-precision value, so its lower limit is compared as float(1e-3).
  const Case cases[] = {
      {1, kTop, true, kTop},         {1, 10.24, true, kTop},       {1, 10.2404, true, kTop},
      {1, -10.2404, true, -10.24},   {1, 10.2406, false, 1.5},     {1, 10.25, false, 1.5},
      {1, -10.241, false, 1.5},      {1, 3.25, true, 3.25},        {2, 2500.4, true, 2500},
      {2, 2.5e3 * 1.001, false, 7},  {2, 0.99999e-3, true, float(1e-3)}, {2, 0.999e-3, false, 7},
  };
  for (const Case& c : cases) {
    // Values that no accepted case ends on, so a refused number shows by the old value being kept.
    w.Item(1).OwnStore.LReal = 1.5;
    w.Item(2).OwnStore.Real = 7;
    runs.clear();
    qm::ConsoleAlertLines().clear();
    MacroItem m = Action(c.item);
    // The macro's value is stored in the form of the item's type: a double for item 1, a float for
    // item 2.
    if (c.item == 1)
      m.Value.LReal = c.played;
    else
      m.Value.Real = float(c.played);
    WasRelativeChange_ModDialogTools = false;
    PlaybackItem_ModDialog(&w.record, m, true);
    const double held = c.item == 1 ? w.Item(1).OwnStore.LReal : w.Item(2).OwnStore.Real;
    // Compared exactly on purpose: a number within the rounding must become the limit itself and
    // not stay slightly beyond it.
    EXPECT_EQ(held, c.held) << c.item << " " << c.played;
    EXPECT_EQ(runs.size(), c.taken ? 1u : 0u) << c.item << " " << c.played;
    EXPECT_EQ(qm::ConsoleAlertLines().size(), c.taken ? 0u : 1u) << c.item << " " << c.played;
  }
  w.Item(1).OwnStore.LReal = 1.5;
  qm::ConsoleAlertLines().clear();
  MacroItem m = Action(1);
  m.Value.LReal = 10.25;
  PlaybackItem_ModDialog(&w.record, m, true);
  EXPECT_EQ(qm::ConsoleAlertLines(),
            std::vector<std::string>{"the item \"Out\" of the window \"Values\" takes -10.240 V to "
                                     "10.240 V, not 10.250 V: nothing set"});
}

TEST_F(ReplayTest, ValuesAreSetByTypeAndExecutedAsAUserActionWould) {
  DialogItem& count = t->Item(2);
  MacroItem m = Action(2);
  m.Value.Int16 = 300;
  Play(m, false);
  EXPECT_EQ(count.OwnStore.Int16, 300);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].item, 2);
  EXPECT_EQ(runs[0].mode, kSelectionFinished);
  EXPECT_EQ(runs[0].key, 2);
  EXPECT_EQ(ActiveItem_ModDialogTools, 0);

  // 32760 + 100 = 32860 does not fit an int16 and would wrap to a negative number.
  count.OwnStore.Int16 = 32760;
  m.Value.Int16 = 100;
  Play(m, true);
  EXPECT_EQ(count.OwnStore.Int16, 32767); // held, not wrapped

  DialogItem& small = t->Item(6);
  // 250 + 10 = 260 is held at 255, and 255 - 300 is then held at 0.
  small.OwnStore.Byte = 250;
  m = Action(6);
  m.Value.Int16 = 10;
  Play(m, true);
  EXPECT_EQ(small.OwnStore.Byte, 255);
  m.Value.Int16 = -300;
  Play(m, true);
  EXPECT_EQ(small.OwnStore.Byte, 0);

  DialogItem& bits = t->Item(3);
  bits.OwnStore.Set16 = 0b0110;
  m = Action(3);
  // For a relative change of boxes the sign says what to do and the number which box: -2 clears
  // bit 2, turning 0b0110 into 0b0010, and 5 sets bit 5. The third word carries the box that was
  // hit.
  m.Value.Int16 = -2;
  m.Value.Words[2] = 2;
  Play(m, true);
  EXPECT_EQ(bits.OwnStore.Set16, 0b0010);
  EXPECT_EQ(bits.KindPart.Boxes.LastHit, 2);
  m.Value.Int16 = 5;
  Play(m, true);
  EXPECT_EQ(bits.OwnStore.Set16, 0b100010);

  m = Action(4);
  m.Value.Bytes[0] = 1;
  Play(m, false);
  EXPECT_TRUE(t->Item(4).OwnStore.Boolean);

  m = Action(5);
  std::strcpy(m.Text, "Cell 7");
  Play(m, false);
  EXPECT_STREQ(t->Item(5).Text, "Cell 7");

  // Without execute the value is set and nothing runs.
  runs.clear();
  m = Action(2);
  m.Value.Int16 = 12;
  Play(m, false, false);
  EXPECT_EQ(count.OwnStore.Int16, 12);
  EXPECT_TRUE(runs.empty());
}

// A procedure played as a macro that puts back the value before its change gets the value the
// replay replaced, not the one of an older user action.
TEST_F(ReplayTest, UndoAfterAReplayRestoresTheValueItReplaced) {
  DialogItem& count = t->Item(2);
  count.OwnStore.Int16 = 3;
  MacroItem m = Action(2);
  m.Value.Int16 = 40;
  Play(m, false);
  m.Value.Int16 = 70;
  Play(m, false);
  ASSERT_EQ(count.OwnStore.Int16, 70);
  // The two replays went 3 to 40 to 70. The undo reaches back one step only, to the 40 that the
  // second one replaced.
  RestoreLastValue_ModDialog(d);
  EXPECT_EQ(count.OwnStore.Int16, 40);
  EXPECT_EQ(runs.size(), 2u);
  // The undo is no action of its own: a second one puts back the same value.
  count.OwnStore.Int16 = 5;
  RestoreLastValue_ModDialog(d);
  EXPECT_EQ(count.OwnStore.Int16, 40);
}

TEST_F(ReplayTest, ItemsThatCannotExecuteTakeNoValue) {
  DialogItem& count = t->Item(2);
  count.OwnStore.Int16 = 1;
  MacroItem m = Action(2);
  m.Value.Int16 = 9;
  // The plus sign turns each lambda into a plain function pointer, which gives the list one common
  // type to loop over.
  for (auto change :
       {+[](DialogItem& i) { i.Visible = false; }, +[](DialogItem& i) { i.Enabled = false; },
        +[](DialogItem& i) { i.Executable = false; },
        +[](DialogItem& i) { i.TempHidden = true; }}) {
    // The whole item is copied and put back, so each round tests one obstacle alone.
    DialogItem saved = count;
    change(count);
    Play(m, false);
    EXPECT_EQ(count.OwnStore.Int16, 1);
    count = saved;
  }
  EXPECT_TRUE(runs.empty());
  // A refusing audit keeps the value as well.
  AuditBeforeProc_ModDialogTools = [](DialogRecord*, int32_t) { return false; };
  Play(m, false);
  EXPECT_EQ(count.OwnStore.Int16, 1);
  // The audit is a global hook and would otherwise go on refusing in the tests that follow.
  AuditBeforeProc_ModDialogTools = NoAuditBefore_ModDialogUt;
}

TEST_F(ReplayTest, KeysAreAssignedAndUnprocessedKeysGoToTheDialog) {
  static std::vector<EventTriple> keys;
  keys.clear();
  d->Procs.NotProcessed = [](KeyCode& k, uint8_t& c, ModifierSet& m) { keys.push_back({k, c, m}); };
  // Item -1 stands for a key that belonged to no item, as the recorder writes it. It reaches the
  // dialog's NotProcessed callback, but only when the replay is to execute.
  MacroItem m = Action(-1);
  m.Modifiers = 1;
  Play(m, false, false);
  EXPECT_TRUE(keys.empty());
  Play(m, false);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].character, 'r');
  EXPECT_EQ(keys[0].modifiers, 1);

  m = Action(4);
  // With this flag the action gives the item a new command key and does not operate it, which is
  // why nothing runs although execute is true.
  m.AssignCommandKey = true;
  m.Modifiers = 1;
  m.KeyOnlyInFront = true;
  Play(m, false);
  EXPECT_EQ(t->Item(4).CmdChar, 'r');
  EXPECT_EQ(t->Item(4).CmdModifiers, 1);
  EXPECT_TRUE(t->Item(4).KeyOnlyInFront);
  EXPECT_TRUE(runs.empty());

  m = Action(1);
  m.AssignCommandKey = true;
  m.ListSecondKey = true;
  // Set before the replay because it changes the outcome: with any modifiers allowed, the
  // character is stored as a capital, 'r' becoming 'R'.
  t->Item(1).AnyModifiers = true;
  Play(m, false);
  EXPECT_EQ(t->Item(1).KindPart.List.SecondKey, 2);
  EXPECT_EQ(t->Item(1).KindPart.List.SecondChar, 'R');
}

int menuRuns = 0;
void MenuRun() {
  ++menuRuns;
}

TEST_F(ReplayTest, MenuSelectionsFindTheirMenuByNameFromMenuTwoOn) {
  // Starts from an empty set of menus, so that the first one created gets the handle 2 which the
  // test relies on.
  InitModule_ModMenus();
  menuRuns = 0;
  MenuHandle tools = 0;
  CreateMenu_ModMenus(tools, "Tools");
  ASSERT_EQ(tools, 2);
  AppendItem_ModMenus(tools, "Run");
  SetItemProc_ModMenus(tools, 1, MenuRun);
  AppendMenu_ModMenus(tools);
  // Menu 1 carries the same name; it is never searched, so menu 2 is found.
  std::strcpy(Info_ModMenus[1].names[0], "Tools");

  // Item -2 stands for a menu selection: the text names the menu and the value is the number of
  // the item in it.
  MacroItem m = Action(-2);
  m.Value.Int32 = 1;
  for (const char* name : {"Nothing", ""}) {
    std::strcpy(m.Text, name);
    Play(m, false);
  }
  EXPECT_EQ(menuRuns, 0);
  // Written in small letters on purpose: the name is found without regard to case.
  std::strcpy(m.Text, "tools");
  Play(m, false, false);
  EXPECT_EQ(menuRuns, 0);
  Play(m, false);
  EXPECT_EQ(menuRuns, 1);
  EnableItem_ModMenus(tools, 1, false);
  Play(m, false);
  EXPECT_EQ(menuRuns, 1); // a disabled item does not run
  m.Value.Int32 = 7;      // no such item
  EnableItem_ModMenus(tools, 1, true);
  Play(m, false);
  EXPECT_EQ(menuRuns, 1);

  m.Value.Int32 = 1;
  // As with dialog items, the flag makes the replay assign the key to the menu item, and the count
  // of runs stays at 1.
  m.AssignCommandKey = true;
  Play(m, false);
  char key = 0;
  GetCommandKey_ModMenus(tools, 1, key);
  EXPECT_EQ(key, 'r');
  EXPECT_EQ(menuRuns, 1);
  // Removes the Tools menu again, whose procedure and key would otherwise stay on for later tests.
  InitModule_ModMenus();
}

TEST_F(ReplayTest, PlaybackStopsAtTheFirstEmptyActionAndProgramExecutionIsFinal) {
  // Item number 0 marks an empty action and ends the replay. The action for item 6 behind it is
  // not reached, and its byte stays 0.
  MacroItem list[3] = {Action(2), Action(0), Action(6)};
  list[0].Value.Int16 = 4;
  list[2].Value.Int16 = 9;
  t->Item(6).OwnStore.Byte = 0;
  Playback_ModDialog(d, list, 2);
  EXPECT_EQ(t->Item(2).OwnStore.Int16, 4);
  EXPECT_EQ(t->Item(6).OwnStore.Byte, 0);

  runs.clear();
  // A different dialog and an impossible item number as the caller's state. During
  // Execute_ModDialog the procedure must see d and 4, and afterwards both globals must be back as
  // they were.
  DialogPtr_ModDialog = &RootDialog_ModDialogTools;
  ActiveItem_ModDialogTools = 77;
  Execute_ModDialog(d, 4);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].dialog, d);
  EXPECT_EQ(runs[0].item, 4);
  EXPECT_EQ(runs[0].mode, kSelectionFinished);
  EXPECT_EQ(DialogPtr_ModDialog, &RootDialog_ModDialogTools);
  EXPECT_EQ(ActiveItem_ModDialogTools, 77);
  // Put back by hand, as SetUp does not reset it and 0 is the value between actions.
  ActiveItem_ModDialogTools = 0;
}

} // namespace
