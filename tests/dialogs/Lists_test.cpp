// List items: the entries kept in step in the entry vector and the popup menu, and the popup
// with its live preview, toggle entries and the ways it ends.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DialogTestRig.h"
#include "Events.h"
#include "Menus.h"
#include "Cursors.h"
#include "ModDialogLoop.h"
#include "Mouse.h"
#include "Windows.h"
#include "ModDialog.h"
#include "ModDialogMouse.h"
#include "ModDialogPopup.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "ScriptedResponder.h"

namespace qp = qm::platform;

namespace {

using qm::test::DialogTestRig;
using qm::test::SpecDialog;

std::string ListText(DialogRecord* d, int32_t item, int32_t entry) {
  char text[80] = "x";
  GetListText_ModDialogUt(d, item, entry, text);
  return text;
}

// The entries as the vector holds them, and as the menu shows them.
std::vector<std::string> Vector(DialogItem& item) {
  std::vector<std::string> out;
  for (int i = 0; i < item.KindPart.List.EntryCount; ++i)
    out.push_back(item.KindPart.List.Entries[i].Text);
  return out;
}
std::vector<std::string> Menu(DialogItem& item) {
  std::vector<std::string> out;
  const int16_t menu = item.KindPart.List.PopupMenu;
  for (int16_t i = 1; i <= qp::CountMenuItems(menu); ++i) out.push_back(qp::MenuItemText(menu, i));
  return out;
}

class ListTest : public ::testing::Test {
 protected:
  DialogTestRig rig;
};

TEST_F(ListTest, EntriesGrowAndStayInStepWithTheMenu) {
  SpecDialog t({{kListItem, "Channel", "", 10, 40, 100, 20},
                {kFramedNumberItem, "Number", "", 10, 70, 100, 20}},
               {}, [](DialogRecord* d) { CreateMenuList_ModDialogUt(d, 1, " ch"); });
  ASSERT_TRUE(t.Open("Lists"));
  DialogRecord* d = &t.record;
  DialogItem& list = t.Item(1);
  EXPECT_EQ(list.KindPart.List.MenuID, 32767);
  EXPECT_EQ(qp::MenuTitle(list.KindPart.List.PopupMenu), " ");
  std::vector<std::string> want;
  for (int i = 1; i <= 21; ++i) {
    const std::string text = "Entry " + std::to_string(i);
    AddListItem_ModDialogUt(d, 1, text.c_str(), int(text.size()) - 1);
    want.push_back(text);
    if (i == 10) {
      EXPECT_EQ(list.KindPart.List.Capacity, 10);
    } else if (i == 11) {
      EXPECT_EQ(list.KindPart.List.Capacity, 20);
    }
  }
  EXPECT_EQ(list.KindPart.List.Capacity, 40);
  EXPECT_EQ(Vector(list), want);
  EXPECT_EQ(Menu(list), want);

  // A separator, a long text, characters with a meaning elsewhere, leading blanks.
  const std::string longText(90, 'L');
  AddListItem_ModDialogUt(d, 1, "-", 0);
  AddListItem_ModDialogUt(d, 1, longText.c_str(), 89);
  AddListItem_ModDialogUt(d, 1, "  (a)/b;<c>", 10);
  EXPECT_FALSE(ItemEnabled_ModDialogUt(d, 1, 22));
  EXPECT_TRUE(qp::IsMenuSeparator(list.KindPart.List.PopupMenu, 22));
  EXPECT_EQ(std::string(list.KindPart.List.Entries[22].Text), std::string(77, 'L'));
  EXPECT_EQ(qp::MenuItemText(list.KindPart.List.PopupMenu, 24), "  (a)/b;<c>");
  EXPECT_EQ(ListText(d, 1, 24), "(a)/b;<c> ch");  // no leading blanks, the suffix behind
  EXPECT_EQ(ListText(d, 1, 0), "");
  EXPECT_EQ(ListText(d, 1, 25), "");
  EXPECT_EQ(ListText(d, 2, 1), "");  // not a list

  // Changing, disabling and removing entries (from the middle as well).
  ChangeListText_ModDialogUt(d, 1, 2, "Second", 5);
  ChangeListText_ModDialogUt(d, 1, 3, "", -1);
  EXPECT_EQ(qp::MenuItemText(list.KindPart.List.PopupMenu, 3), " ");
  EnableItemInList_ModDialogUt(d, 1, 4, false);
  EXPECT_FALSE(qp::MenuItemEnabled(list.KindPart.List.PopupMenu, 4));
  EXPECT_FALSE(ItemEnabled_ModDialogUt(d, 1, 4));
  RemoveItemFromList_ModDialogUt(d, 1, 2);
  RemoveItemFromList_ModDialogUt(d, 1, 24);  // beyond the count now: nothing
  ASSERT_EQ(list.KindPart.List.EntryCount, 23);
  EXPECT_EQ(Vector(list)[0], "Entry 1");
  EXPECT_EQ(Vector(list)[1], "");
  EXPECT_EQ(Vector(list)[2], "Entry 4");
  EXPECT_FALSE(ItemEnabled_ModDialogUt(d, 1, 3));  // the disabled entry moved with its text
  for (int32_t i = 1; i <= 23; ++i) {
    const std::string menu = qp::MenuItemText(list.KindPart.List.PopupMenu, int16_t(i));
    EXPECT_EQ(Vector(list)[size_t(i - 1)], menu == " " ? "" : menu) << i;
    EXPECT_EQ(ItemEnabled_ModDialogUt(d, 1, i),
              qp::MenuItemEnabled(list.KindPart.List.PopupMenu, int16_t(i)))
        << i;
  }

  // Only lists with their menu take entries.
  AddListItem_ModDialogUt(d, 2, "x", 0);
  EXPECT_EQ(t.Item(2).KindPart.List.EntryCount, 0);
}

// What the list's execute procedure saw on each run.
struct Run {
  uint8_t mode;
  uint8_t index;
  int16_t secondary;
};
std::vector<Run> runs;
DialogItem* watched = nullptr;
void Record() {
  runs.push_back(Run{GetSelectionMode_ModDialog(), watched->OwnStore.Byte,
                     *watched->KindPart.List.SecondaryAdr});
}

class PopupTest : public ListTest {
 protected:
  void SetUp() override {
    dialog = std::make_unique<SpecDialog>(
        std::vector<qm::test::ItemSpec>{{kListItem, "Mode", "", 10, 40, 120, 20}},
        [](DialogRecord*) {},
        [](DialogRecord* d) {
          CreateMenuList_ModDialogUt(d, 1, "");
          for (const char* e : {"One", "Two", "-", "Four", "T0", "T1", "T2", "Off"})
            AddListItem_ModDialogUt(d, 1, e, int(std::string(e).size()) - 1);
        });
    ASSERT_TRUE(dialog->Open("Popup"));
    d = &dialog->record;
    item = &dialog->Item(1);
    FillProcField_ModDialogUt(d, 1, nullptr, Record, nullptr);
    watched = item;
    runs.clear();
    ActiveItem_ModDialogTools = 1;
  }
  // A click on the list, answered by the scripted menu answer.
  void Click(const qp::ScriptedAnswer& answer) {
    qp::QueueAnswer(answer);
    ActiveKey_ModDialogTools = '0';
    PopupMenu_ModDialogPopup(1);
  }

  std::unique_ptr<SpecDialog> dialog;
  DialogRecord* d = nullptr;
  DialogItem* item = nullptr;
};

int idlePasses = 0;
void CountIdlePasses(TerminalRecord*, DialogRecord* dialog, KeyCode& key, uint8_t&, ModifierSet&,
                     bool fromMainLoop) {
  if (key == 0 && !fromMainLoop && dialog == DialogPtr_ModDialog) ++idlePasses;
}

TEST_F(PopupTest, ChoosingPreviewsThenSelects) {
  ASSERT_TRUE(d->InFront);
  item->OwnStore.Byte = 0;
  // While the popup is open the program's periodic work goes on (timer and pointer moves).
  UserEventFilter_ModDialogTools = CountIdlePasses;
  idlePasses = 0;
  Click(qp::AnswerMenu("", "Four"));
  EXPECT_EQ(idlePasses, 2);
  // The preview ran while the pointer rested on the entry, the choice once more at the end.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].mode, kStillSelecting);
  EXPECT_EQ(runs[0].index, 3);
  EXPECT_EQ(runs[1].mode, kSelectionFinished);
  EXPECT_EQ(item->OwnStore.Byte, 3);
  EXPECT_STREQ(item->Text, "Four");
  EXPECT_EQ(MenuHookItem_ModDialogTools, 0);
  EXPECT_FALSE(qp::MenuItemChecked(item->KindPart.List.PopupMenu, 1));  // marks cleared again

  // The selected entry again: no run unless a click executes the list.
  runs.clear();
  Click(qp::AnswerMenu("", "Four"));
  EXPECT_EQ(runs.size(), 1u);  // the preview only
  item->ClickExecutes = true;
  runs.clear();
  Click(qp::AnswerMenu("", "Four"));
  EXPECT_EQ(runs.size(), 2u);

  // Resting on a disabled entry or a separator changes nothing.
  item->ClickExecutes = false;
  EnableItemInList_ModDialogUt(d, 1, 2, false);
  runs.clear();
  Click(qp::AnswerMenu("", "Two"));
  Click(qp::AnswerMenu("", "-"));
  EXPECT_EQ(item->OwnStore.Byte, 3);
  ASSERT_EQ(runs.size(), 2u);  // both popups ended without a choice: cancelled runs
  EXPECT_EQ(runs[0].mode, kSelectionCancelled);
}

TEST_F(PopupTest, DismissingRestoresWhatThePreviewChanged) {
  item->KindPart.List.FirstToggle = 5;
  item->OwnStore.Byte = 1;
  *item->KindPart.List.SecondaryAdr = 0b101;
  qp::ScriptedAnswer away = qp::AnswerMenu("", "One");
  away.accept = false;  // over "One", then released outside the menu
  Click(away);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].index, 0);  // the preview
  EXPECT_EQ(runs[1].mode, kSelectionCancelled);
  EXPECT_EQ(runs[1].index, 1);
  EXPECT_EQ(item->OwnStore.Byte, 1);
  EXPECT_EQ(*item->KindPart.List.SecondaryAdr, 0b101);
  EXPECT_EQ(qp::Transcript().back().answer, "none");
}

TEST_F(PopupTest, ToggleEntriesFlipTheirBitAndKeepTheSelection) {
  item->KindPart.List.FirstToggle = 5;
  item->OwnStore.Byte = 3;
  *item->KindPart.List.SecondaryAdr = 0b001;
  Click(qp::AnswerMenu("", "T2"));  // entry 7: bit 2
  EXPECT_EQ(*item->KindPart.List.SecondaryAdr, 0b101);
  EXPECT_EQ(item->OwnStore.Byte, 3);
  EXPECT_EQ(runs.back().mode, kSelectionFinished);
  Click(qp::AnswerMenu("", "Two"));  // entry 2: an ordinary entry
  EXPECT_EQ(item->OwnStore.Byte, 1);
  EXPECT_EQ(*item->KindPart.List.SecondaryAdr, 0b101);
}

bool markedOne = false, markedT0 = false, markedT2 = false;
void SeeMarks() {
  if (GetSelectionMode_ModDialog() != kStillSelecting) return;  // only while the menu is open
  const int16_t menu = watched->KindPart.List.PopupMenu;
  markedOne = qp::MenuItemChecked(menu, 1);
  markedT0 = qp::MenuItemChecked(menu, 5);
  markedT2 = qp::MenuItemChecked(menu, 7);
}

TEST_F(PopupTest, CheckMarksShowTheSelectionAndTheToggles) {
  item->ExecuteProc = SeeMarks;
  item->KindPart.List.FirstToggle = 5;
  item->OwnStore.Byte = 0;
  *item->KindPart.List.SecondaryAdr = 0b100;
  Click(qp::AnswerMenu("", "Four"));  // SeeMarks runs during the preview, menu open
  EXPECT_TRUE(markedOne);
  EXPECT_FALSE(markedT0);
  EXPECT_TRUE(markedT2);
}

TEST_F(PopupTest, ACommandKeyRunsTheListWithoutThePopup) {
  item->OwnStore.Byte = 2;  // set by the key already
  const size_t shown = qp::Transcript().size();
  ActiveKey_ModDialogTools = 2;
  PopupMenu_ModDialogPopup(1);
  EXPECT_EQ(qp::Transcript().size(), shown);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].mode, kSelectionFinished);
  EXPECT_EQ(runs[0].index, 2);
}

// ---- the toolkit's list, worked by the pointer through the event loop ----------------------

// The user's hand while a list is open: the program's periodic work runs while the list is
// open (the list's timer), and each of its passes plays one step of the hand. A list left open
// with the button up is noted, and closed by a click beside it after a while, so that a test
// of a list that does not close ends.
struct Hand {
  std::vector<std::function<void()>> steps;
  size_t next = 0;
  bool opened = false;
  bool openWithButtonUp = false;
  int openPasses = 0;
} hand;

void Play(TerminalRecord*, DialogRecord*, KeyCode&, uint8_t&, ModifierSet&, bool) {
  const qp::Rect open = qp::OpenPopUpMenuRect();
  if (open.empty()) return;
  hand.opened = true;
  ++hand.openPasses;
  if (!qp::PointerButtonDown()) hand.openWithButtonUp = true;
  if (hand.next < hand.steps.size()) {
    hand.steps[hand.next++]();
  } else if (hand.openPasses > 20) {
    const qp::Point beside{open.right + 40, open.top};
    qp::SendMouseToPopUpMenu(beside, qp::PointerMotion::Down);
    qp::SendMouseToPopUpMenu(beside, qp::PointerMotion::Up);
  }
}

void ReleaseInPlace() { qp::SendMouseToPopUpMenu(qp::PointerLocation(), qp::PointerMotion::Up); }
qp::Point EntryCentre(int16_t entry) {
  const qp::Rect r = qp::OpenPopUpMenuItemRect(entry);
  return qp::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class LivePressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitAllModules_ModDialogLoop();
    qp::ResetEventQueue();
    list = std::make_unique<SpecDialog>(
        std::vector<qm::test::ItemSpec>{{kListItem, "YTrace", "", 10, 40, 120, 20}},
        [](DialogRecord*) {},
        [](DialogRecord* d) {
          CreateMenuList_ModDialogUt(d, 1, "");
          for (int i = 1; i <= 20; ++i) {
            const std::string e = "Trace " + std::to_string(i);
            AddListItem_ModDialogUt(d, 1, e.c_str(), int(e.size()) - 1);
          }
        });
    other = std::make_unique<SpecDialog>(
        std::vector<qm::test::ItemSpec>{{kButtonItem, "Go", "Go", 10, 40, 60, 20}});
    ASSERT_TRUE(list->Open("PressList"));
    ASSERT_TRUE(other->Open("PressOther"));
    item = &list->Item(1);
    FillProcField_ModDialogUt(&list->record, 1, nullptr, Record, nullptr);
    watched = item;
    runs.clear();
    hand = Hand{};
    UserEventFilter_ModDialogTools = Play;
    qp::RunLivePopUpMenus(true);
  }
  void TearDown() override {
    qp::RunLivePopUpMenus(false);
    qp::ClearPointerScript();
    qp::ResetEventQueue();
    gInBackground_MacEnv = false;
    list.reset();
    other.reset();
    InitAllModules_ModDialogLoop();
  }
  // The list field's centre, local and on the screen.
  qp::Point Local() const {
    const Rect& r = item->ItemRect;
    return qp::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  void Button(bool down) { ASSERT_TRUE(qp::SendMouseToWindow(list->record.MacWindow, Local(), down)); }
  // Passes of the main loop until every queued event is taken, and one more.
  void Passes() {
    qp::Event ev;
    for (int i = 0; i < 100 && qp::PeekEvent(qp::kAllEvents, ev); ++i) (void)DoPoll_ModDialogLoop(false);
    (void)DoPoll_ModDialogLoop(false);
  }

  DialogTestRig rig;
  std::unique_ptr<SpecDialog> list, other;
  DialogItem* item = nullptr;
};

// Pressed and held without moving, the list opens, also when the program was in the background
// until the press (the window system tells the program it is in front again only after the
// press); released where it was pressed, nothing is chosen and the list closes.
TEST_F(LivePressTest, APressWithoutMovingOpensTheListAndItsReleaseClosesIt) {
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "after a suspend" : "in front");
    ASSERT_TRUE(ForceActive_ModDialogLoop(&list->record));
    Passes();
    if (background) {
      qp::Event suspend;
      suspend.kind = qp::kEventSuspendResume;
      suspend.message = qp::kSuspendResumeMessage;
      qp::QueueEvent(suspend);
      Passes();
      ASSERT_TRUE(gInBackground_MacEnv);
    }
    item->OwnStore.Byte = 2;
    runs.clear();
    hand = Hand{};
    hand.steps = {ReleaseInPlace};
    Button(true);
    Passes();
    EXPECT_TRUE(hand.opened);
    EXPECT_FALSE(hand.openWithButtonUp);
    EXPECT_LE(hand.openPasses, 2);  // the release closed it
    EXPECT_TRUE(qp::OpenPopUpMenuRect().empty());
    EXPECT_EQ(item->OwnStore.Byte, 2);
    EXPECT_STREQ(item->Text, "Trace 3");
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.back().mode, kSelectionCancelled);
    EXPECT_FALSE(gInBackground_MacEnv);
  }
}

// Moved onto an entry with the button held, the release chooses it.
TEST_F(LivePressTest, AReleaseOnTheEntryThePointerMovedToChoosesIt) {
  ASSERT_TRUE(ForceActive_ModDialogLoop(&list->record));
  Passes();
  item->OwnStore.Byte = 0;
  hand.steps = {[] { qp::SendMouseToPopUpMenu(EntryCentre(5), qp::PointerMotion::Move); },
                [] { qp::SendMouseToPopUpMenu(EntryCentre(5), qp::PointerMotion::Up); }};
  Button(true);
  Passes();
  EXPECT_TRUE(hand.opened);
  EXPECT_TRUE(qp::OpenPopUpMenuRect().empty());
  EXPECT_EQ(item->OwnStore.Byte, 4);
  EXPECT_STREQ(item->Text, "Trace 5");
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.front().mode, kStillSelecting);  // the preview under the pointer
  EXPECT_EQ(runs.back().mode, kSelectionFinished);
}

// Two clicks, without moving, on a list field low on the screen of a window behind another
// one: the list would have to move up to fit the screen, with another entry than the selected
// one under the pointer. The first click brings the window forward, and neither click leaves
// a list open or changes the value.
TEST_F(LivePressTest, ClicksIntoAWindowBehindAnotherChangeNoValue) {
  const qp::Rect screen = qp::MainScreenRect();
  const qp::Point centre = list->Port().localToGlobal(Local());
  const qp::Rect content = list->record.MacWindow->contentRect();
  list->record.MacWindow->moveTo(content.left, content.top + (screen.bottom - 30 - centre.v));
  ASSERT_TRUE(ForceActive_ModDialogLoop(&other->record));
  Passes();
  ASSERT_NE(qp::Window::front(), list->record.MacWindow);
  item->OwnStore.Byte = 0;
  runs.clear();
  // A user whose list stayed open clicks again where the pointer is.
  hand.steps = {[] {
    qp::SendMouseToPopUpMenu(qp::PointerLocation(), qp::PointerMotion::Down);
    qp::SendMouseToPopUpMenu(qp::PointerLocation(), qp::PointerMotion::Up);
  }};
  Button(true);
  Button(false);
  Passes();
  EXPECT_EQ(qp::Window::front(), list->record.MacWindow);
  if (hand.next == 0) {  // no list opened: the second click goes to the window
    Button(true);
    Button(false);
    Passes();
  }
  EXPECT_FALSE(hand.openWithButtonUp);
  EXPECT_TRUE(qp::OpenPopUpMenuRect().empty());
  EXPECT_EQ(item->OwnStore.Byte, 0);
  EXPECT_STREQ(item->Text, "Trace 1");
  for (const auto& r : runs) EXPECT_EQ(r.index, 0);
}

TEST_F(ListTest, TheMouseIsPlacedAndReadInTheCurrentPort) {
  SpecDialog t({{kDragItem, "Gain", "", 10, 40, 100, 20}});
  ASSERT_TRUE(t.Open("Mouse"));
  DialogState state{};
  ASSERT_TRUE(GetState_ModDialogTools(state, &t.record));
  OpenMouseDevice_ModDialogMouse();
  SetMouseLocation_ModDialogMouse(30, 40);
  int32_t x = 0, y = 0;
  GetMouseLocation_ModDialogMouse(x, y);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
  EXPECT_EQ(qp::PointerLocation(), t.Port().localToGlobal(qp::Point{30, 40}));
  ResetState_ModDialogTools(state);
  // No drag cursors are installed: the cross stands in for them.
  SetDragCursor_ModDialogMouse(true, false);
  EXPECT_EQ(GetCursorShape_Mouse(), 4);
}

}  // namespace
