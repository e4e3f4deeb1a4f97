#include <gtest/gtest.h>

#include <functional>

#include "Cursors.h"
#include "Events.h"
#include "Menus.h"
#include "ScriptedResponder.h"
#include "Windows.h"

using namespace qm::platform;

namespace {

struct MenusFixture : ::testing::Test {
  void SetUp() override {
    ResetMenus();
    ResetResponder();
    ResetEventQueue();
    ASSERT_TRUE(CreateMenu(2, "File"));
    AppendMenuItem(2, "Open...");
    AppendMenuItem(2, "-");
    AppendMenuItem(2, "Quit");
    SetMenuItemCommandKey(2, 1, 'O');
    SetMenuItemCommandKey(2, 3, 'Q');
    ASSERT_TRUE(CreateMenu(3, "Edit"));
    AppendMenuItem(3, "Undo");
    AppendMenuItem(3, "Copy");
    SetMenuItemCommandKey(3, 2, 'c');
    ASSERT_TRUE(CreateMenu(4, "Recent"));
    AppendMenuItem(4, "Data (1)");
    SetMenuItemCommandKey(4, 1, '1');
    AppendMenuItem(2, "Recent");
    SetMenuItemSubmenu(2, 4, 4);
    InsertMenuInBar(2);
    InsertMenuInBar(3);
  }
};

TEST_F(MenusFixture, ItemsAreBuiltEnabledAndChecked) {
  EXPECT_FALSE(CreateMenu(2, "Again"));  // ids are unique
  EXPECT_FALSE(CreateMenu(0, "Zero"));
  EXPECT_EQ(CountMenuItems(2), 4);
  EXPECT_TRUE(IsMenuSeparator(2, 2));
  EXPECT_FALSE(MenuItemEnabled(2, 2));
  EnableMenuItem(2, 2, true);  // a separator line never becomes choosable
  EXPECT_FALSE(MenuItemEnabled(2, 2));

  InsertMenuItem(3, 0, "Redo");
  EXPECT_EQ(MenuItemText(3, 1), "Redo");
  EXPECT_EQ(MenuItemText(3, 3), "Copy");
  DeleteMenuItem(3, 1);
  EXPECT_EQ(MenuItemText(3, 1), "Undo");
  SetMenuItemText(3, 1, "Undo Typing");
  EXPECT_EQ(MenuItemText(3, 1), "Undo Typing");

  CheckMenuItem(3, 2, true);
  EXPECT_TRUE(MenuItemChecked(3, 2));
  EXPECT_FALSE(MenuItemChecked(3, 1));
  EXPECT_EQ(MenuItemSubmenu(2, 4), 4);
  EXPECT_EQ(MenuBarMenus(), (std::vector<int16_t>{2, 3}));

  // A Help menu stays at the right end of the bar.
  ASSERT_TRUE(CreateMenu(9, "Help"));
  InsertMenuInBar(9);
  ASSERT_TRUE(CreateMenu(5, "Windows"));
  InsertMenuInBar(5);
  EXPECT_EQ(MenuBarMenus(), (std::vector<int16_t>{2, 3, 5, 9}));
  DisposeMenu(4);
  EXPECT_EQ(MenuItemSubmenu(2, 4), 0);
}

TEST_F(MenusFixture, CommandKeysGiveTheMenuResult) {
  EXPECT_EQ(MenuForCommandKey('Q'), 2 * 65536 + 3);
  EXPECT_EQ(MenuForCommandKey('C'), 3 * 65536 + 2);   // letters match in either case
  EXPECT_EQ(MenuForCommandKey('1'), 4 * 65536 + 1);   // found in a submenu of a menu in the bar
  EXPECT_EQ(MenuForCommandKey('Z'), 0);
  EnableMenuItem(3, 2, false);
  EXPECT_EQ(MenuForCommandKey('c'), 0);
  EnableMenuItem(3, 2, true);
  EnableMenuItem(3, 0, false);  // the whole menu
  EXPECT_EQ(MenuForCommandKey('c'), 0);
  EXPECT_FALSE(MenuItemEnabled(3, 0));
  RemoveMenuFromBar(2);
  EXPECT_EQ(MenuForCommandKey('Q'), 0);
}

TEST_F(MenusFixture, TrackingTheBarAnswersFromTheScript) {
  DrawMenuBar();
  const Rect edit = MenuTitleRect(3);
  ASSERT_FALSE(edit.empty());
  EXPECT_EQ(edit.top, MainScreenRect().top);
  const Point inEdit{edit.left + 3, edit.top + 3};
  EXPECT_EQ(MenuTitleAt(inEdit), 3);

  QueueAnswer(AnswerMenu("", "Copy"));
  EXPECT_EQ(TrackMenuBar(inEdit), MenuResult(3, 2));
  EXPECT_EQ(HilitedMenuTitle(), 3);

  // A disabled item cannot be chosen; the transcript says why.
  EnableMenuItem(3, 1, false);
  QueueAnswer(AnswerMenu("", "Undo"));
  EXPECT_EQ(TrackMenuBar(inEdit), 0);
  EXPECT_EQ(Transcript().back().answer, "disabled: Undo");
  // The user may slide to another title; items of submenus are reached as well.
  QueueAnswer(AnswerMenu("File", "Data (1)"));
  EXPECT_EQ(TrackMenuBar(inEdit), MenuResult(4, 1));
  // Unanswered: nothing chosen.
  EXPECT_EQ(TrackMenuBar(inEdit), 0);
  EXPECT_FALSE(Transcript().back().scripted);
}

int gOpen = 0, gClose = 0, gTimer = 0;

TEST_F(MenusFixture, PopUpGivesTheEntryOrZero) {
  gOpen = gClose = gTimer = 0;
  SetMenuOpenHandler([](bool open) { (open ? gOpen : gClose)++; });
  SetMenuTimerHandler([] { gTimer++; }, 6);
  ASSERT_TRUE(CreateMenu(20, "Fonts"));
  for (const char* f : {"Courier", "Helvetica", "Times"}) AppendMenuItem(20, f);
  QueueAnswer(AnswerMenu("", "Times"));
  EXPECT_EQ(TrackPopUpMenu(20, Point{100, 100}, 1), MenuResult(20, 3));
  QueueAnswer(AnswerMenu("", ""));   // dismissed
  EXPECT_EQ(TrackPopUpMenu(20, Point{100, 100}, 1), 0);
  EXPECT_EQ(TrackPopUpMenu(21, Point{100, 100}, 1), 0);  // no such menu
  EXPECT_EQ(gOpen, 2);
  EXPECT_EQ(gClose, 2);
  EXPECT_GE(gTimer, 2);
  EXPECT_EQ(Transcript().front().title, "Fonts");
  EXPECT_EQ(Transcript().front().buttons, (std::vector<std::string>{"Courier", "Helvetica", "Times"}));
}

std::vector<int32_t> gTargets;

TEST_F(MenusFixture, PopUpReportsTheItemUnderThePointerAndRunsATimerItsOpeningInstalls) {
  gTargets.clear();
  gTimer = 0;
  // The timer comes with the opening of a menu and goes with its closing.
  SetMenuOpenHandler([](bool open) {
    SetMenuTimerHandler(open ? +[] { gTimer++; } : MenuTimerHandler(nullptr), 3);
  });
  SetMenuTargetHandler([](int16_t menu, int16_t item) { gTargets.push_back(MenuResult(menu, item)); });
  ASSERT_TRUE(CreateMenu(20, " "));
  for (const char* f : {"One", "-", "Three"}) AppendMenuItem(20, f);
  EnableMenuItem(20, 3, false);
  QueueAnswer(AnswerMenu("", "One"));
  EXPECT_EQ(TrackPopUpMenu(20, Point{100, 100}, 1), MenuResult(20, 1));
  QueueAnswer(AnswerMenu("", "Three"));  // disabled: the pointer rests on it, nothing is chosen
  EXPECT_EQ(TrackPopUpMenu(20, Point{100, 100}, 1), 0);
  ScriptedAnswer away = AnswerMenu("", "One");
  away.accept = false;  // over One, then released outside the menu
  QueueAnswer(away);
  EXPECT_EQ(TrackPopUpMenu(20, Point{100, 100}, 1), 0);
  QueueAnswer(AnswerMenu("", "-"));  // a separator is passed over but never chosen
  EXPECT_EQ(TrackPopUpMenu(20, Point{100, 100}, 1), 0);
  QueueAnswer(AnswerMenu("", ""));
  EXPECT_EQ(TrackPopUpMenu(20, Point{100, 100}, 1), 0);
  EXPECT_EQ(gTargets, (std::vector<int32_t>{MenuResult(20, 1), MenuResult(20, 3), MenuResult(20, 1),
                                            MenuResult(20, 2)}));
  EXPECT_EQ(gTimer, 5);
}

TEST_F(MenusFixture, AClickIntoTheBarWindowIsAMenuBarEvent) {
  DrawMenuBar();
  const Rect file = MenuTitleRect(2);
  const Rect screen = MainScreenRect();
  ASSERT_TRUE(SendMouseToMenuBar(Point{file.left + 4 - screen.left, 5}, true));
  Event ev;
  ASSERT_TRUE(FetchEvent(EventMaskOf(kEventMouseDown), 0, ev));
  Window* w = nullptr;
  EXPECT_EQ(FindWindowPart(ev.where, w), WindowPart::MenuBar);
  EXPECT_EQ(MenuTitleAt(ev.where), 2);
}

}  // namespace

namespace {

// ---- the toolkit's popup, worked by the pointer -------------------------------------------

// While the popup is open its timer plays the user's pointer, one step a tick, and notes the
// popup's rectangle; a popup still open after the steps is closed by a release beside it.
struct Pointer {
  std::vector<std::pair<Point, PointerMotion>> steps;  // (0, 0): the pointer where it is
  size_t next = 0;
  int ticks = 0;
  Rect seen;
} pointer;

void Tick() {
  const Rect open = OpenPopUpMenuRect();
  if (open.empty()) return;
  pointer.seen = open;
  ++pointer.ticks;
  if (pointer.next < pointer.steps.size()) {
    auto [at, motion] = pointer.steps[pointer.next++];
    if (at == Point{0, 0}) at = PointerLocation();
    if (at.h < 0) {  // an item: its centre
      const Rect r = OpenPopUpMenuItemRect(int16_t(-at.h));
      at = Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    SendMouseToPopUpMenu(at, motion);
  } else if (pointer.ticks > 10) {
    SendMouseToPopUpMenu(Point{open.right + 40, open.top}, PointerMotion::Up);
  }
}

struct LivePopUpFixture : MenusFixture {
  void SetUp() override {
    MenusFixture::SetUp();
    ASSERT_TRUE(CreateMenu(30, " "));
    for (int i = 1; i <= 60; ++i) AppendMenuItem(30, "Entry " + std::to_string(i));
    EnableMenuItem(30, 4, false);
    SetMenuTimerHandler(Tick, 1);
    RunLivePopUpMenus(true);
  }
  void TearDown() override {
    RunLivePopUpMenus(false);
    ClearPointerScript();
  }
  // The popup opened at the point with the button down there (or up), played by the steps.
  int32_t Track(Point at, std::vector<std::pair<Point, PointerMotion>> steps, bool down = true) {
    pointer = Pointer{};
    pointer.steps = std::move(steps);
    NotePointer(at, down);
    return TrackPopUpMenu(30, at, 1);
  }
};

constexpr Point kHere{0, 0};
constexpr Point Item(int i) { return Point{-i, 0}; }

TEST_F(LivePopUpFixture, TheReleaseEndsThePopUpAndChoosesOnlyWhereThePointerWent) {
  const Point at{100, 100};
  EXPECT_EQ(Track(at, {{kHere, PointerMotion::Up}}), 0);  // released where it was pressed
  EXPECT_EQ(pointer.ticks, 1);
  EXPECT_EQ(Track(at, {{kHere, PointerMotion::Move}, {kHere, PointerMotion::Up}}), 0);
  EXPECT_EQ(Track(at, {{Item(3), PointerMotion::Move}, {Item(3), PointerMotion::Up}}),
            MenuResult(30, 3));
  // Over an entry and back: where it was pressed is now a choice.
  EXPECT_EQ(Track(at, {{Item(2), PointerMotion::Move}, {Item(1), PointerMotion::Move},
                       {Item(1), PointerMotion::Up}}),
            MenuResult(30, 1));
  EXPECT_EQ(Track(at, {{Item(4), PointerMotion::Move}, {Item(4), PointerMotion::Up}}), 0);
  EXPECT_EQ(Track(at, {{Point{700, 5}, PointerMotion::Move}, {Point{700, 5}, PointerMotion::Up}}),
            0);
  EXPECT_EQ(pointer.ticks, 2);
  // A button that came up before the popup could open: a click, nothing opens.
  EXPECT_EQ(Track(at, {}, false), 0);
  EXPECT_EQ(pointer.ticks, 0);
}

// A list that cannot open with its current entry under the pointer (too long for the room
// above and below the button) would be moved by the toolkit so that another entry lies under
// the pointer, and a release there, after a press on the button, chose nothing: the list opens
// beside the pointer instead, so that the entry the user moves onto and releases on is chosen
// and a release in place chooses nothing.
TEST_F(LivePopUpFixture, AListMovedToFitTheScreenOpensBesideThePointer) {
  const Rect s = MainScreenRect();
  for (int32_t v : {s.top + 150, (s.top + s.bottom) / 2, s.bottom - 150}) {
    const Point at{(s.left + s.right) / 2, v};
    int32_t under = -1;  // the entry under the pointer as the list opened
    const auto look = [&under] {
      if (under >= 0 || OpenPopUpMenuRect().empty()) return;
      under = 0;
      const Point p = PointerLocation();
      for (int16_t i = 1; i <= 60; ++i) {
        const Rect r = OpenPopUpMenuItemRect(i);
        if (p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom) under = i;
      }
    };
    // Looked at before the steps play.
    static std::function<void()> first;
    first = look;
    SetMenuTimerHandler([] { first(); Tick(); }, 1);
    EXPECT_EQ(Track(at, {{kHere, PointerMotion::Up}}), 0) << v;
    EXPECT_EQ(under, 0) << "entry " << under << " under the pointer at " << v;
    first = [] {};
    EXPECT_EQ(Track(at, {{Item(7), PointerMotion::Move}, {Item(7), PointerMotion::Up}}),
              MenuResult(30, 7))
        << v;
    EXPECT_GE(pointer.seen.top, s.top);
    EXPECT_LE(pointer.seen.bottom, s.bottom);
  }
}

// A list longer than the screen is high goes into columns on the screen, also when the point
// it opens at lies off the screen.
TEST_F(LivePopUpFixture, ALongListFitsTheScreen) {
  const Rect s = MainScreenRect();
  for (Point at : {Point{s.left + 100, s.top + 100}, Point{s.right + 100, s.top + 100},
                   Point{s.right - 10, s.bottom + 50}}) {
    EXPECT_EQ(Track(at, {{kHere, PointerMotion::Up}}), 0);
    EXPECT_GE(pointer.seen.left, s.left) << at.h << "," << at.v;
    EXPECT_GE(pointer.seen.top, s.top);
    EXPECT_LE(pointer.seen.right, s.right);
    EXPECT_LE(pointer.seen.bottom, s.bottom);
  }
}

}  // namespace
