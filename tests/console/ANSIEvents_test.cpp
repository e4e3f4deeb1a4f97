#include "ANSIEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "AppRuntime.h"
#include "Events.h"
#include "MacEnv.h"
#include "Menus.h"
#include "ModMenus.h"
#include "ScriptedResponder.h"
#include "TerminalTestWindow.h"
#include "Windows.h"

namespace pf = qm::platform;

namespace {

pf::Event Key(uint8_t character, uint8_t virtualKey, uint16_t modifiers = 0,
              uint16_t kind = pf::kEventKeyDown) {
  pf::Event e;
  e.kind = kind;
  e.message = uintptr_t(character) | uintptr_t(virtualKey) << 8;
  e.modifiers = modifiers;
  e.when = pf::Ticks();
  return e;
}

TEST(ANSIEventsTranslation, KeysGiveTheirCodesInBothKeypadModes) {
  const uint16_t cmd = pf::kModCommand, ctl = pf::kModControl;
  struct Case {
    uint8_t character, vk;
    uint16_t modifiers;
    bool application;
    KeyCode key;
    uint8_t out;
  } cases[] = {
      {28, 0x7B, cmd, false, 5, 0},     // command-left arrow
      {29, 0x7C, cmd, false, 6, 0},
      {30, 0x7E, cmd, false, 3, 0},
      {31, 0x7D, cmd, false, 4, 0},
      {8, 0x33, cmd, false, 47, 0},     // command-Delete
      {'/', 0x2C, cmd, false, 44, 0},
      {'?', 0x2C, cmd | pf::kModShift, false, 44, 0},
      {'q', 0x0C, cmd, false, 61, 0},
      {'5', 0x17, ctl, false, 29, 0},   // control-5 is F5
      {'0', 0x1D, ctl, false, 34, 0},
      {'1', 0x12, ctl, true, 25, 0},
      {1, 0x00, ctl, false, 2, 1},      // control-A
      {'7', 0x59, 0, false, 2, '7'},    // keypad 7
      {'7', 0x59, 0, true, 14, 0},
      {'0', 0x52, 0, true, 7, 0},
      {'9', 0x5C, 0, true, 16, 0},
      {3, 0x4C, 0, false, 2, 13},       // keypad Enter
      {3, 0x4C, 0, true, 17, 0},
      {'.', 0x41, 0, false, 2, '.'},
      {',', 0x41, 0, true, 20, 0},
      {'-', 0x4E, 0, true, 18, 0},
      {27, 0x35, 0, false, 2, 27},      // Escape
      {27, 0x35, 0, true, 2, 27},
      {16, 0x7A, 0, false, 25, 0},      // F1
      {16, 0x71, 0, true, 39, 0},       // F15
      {1, 0x73, 0, false, 40, 0},       // Home
      {4, 0x77, 0, true, 41, 0},
      {11, 0x74, 0, false, 42, 0},
      {12, 0x79, 0, false, 43, 0},
      {5, 0x72, 0, false, 44, 0},       // Help
      {127, 0x75, 0, false, 47, 0},     // forward delete
      {8, 0x33, 0, false, 46, 0},
      {3, 0x34, 0, false, 17, 0},
      {28, 0x7B, 0, false, 5, 0},
      {30, 0x00, 0, false, 3, 0},       // an arrow character without its key
      {13, 0x24, 0, false, 2, 13},
      {'a', 0x00, 0, true, 2, 'a'},
  };
  for (const Case& c : cases) {
    KeyCode key = 99;
    uint8_t out = 99;
    TranslateCharacterCode_ANSIEvents(Key(c.character, c.vk, c.modifiers), c.application, key, out);
    EXPECT_EQ(key, c.key) << int(c.character) << " vk " << int(c.vk);
    EXPECT_EQ(out, c.out) << int(c.character) << " vk " << int(c.vk);
  }
}

int runs = 0;
int16_t ranItem = 0;
void Record() {
  ++runs;
  ranItem = SelectedItem_ModMenus;
}

struct ANSIEventsTest : ::testing::Test {
  void SetUp() override {
    pf::ResetEventQueue();
    pf::ResetMenus();
    pf::ResetResponder();
    InitModule_ModMenus();
    InitModule_ANSIEvents();
    runs = 0;
    ranItem = 0;
  }
  void TearDown() override {
    pf::ResetEventQueue();
    InitModule_ModMenus();
  }
  // Polls until an event is reported or the queue is empty.
  static KeyCode Poll(TerminalRecord* t, uint8_t& character) {
    KeyCode key = 0;
    ModifierSet m = 0;
    for (int i = 0; i < 5; ++i)
      if (NextEvent_ANSIEvents(t, key, character, m)) return key;
    return 0;
  }
};

TEST_F(ANSIEventsTest, CommandKeysDispatchTheirMenuItemOncePerPress) {
  qm::test::TerminalTestWindow w(300, 200);
  w.terminal->keypadApplication = false;
  MenuHandle edit = 0;
  CreateMenu_ModMenus(edit, "Edit");
  AppendMenu_ModMenus(edit);
  AppendItem_ModMenus(edit, "Undo");
  AppendItem_ModMenus(edit, "Keep");
  SetItemProc_ModMenus(edit, 2, Record);
  SetCommandKey_ModMenus(edit, 2, 'K');
  pf::QueueEvent(Key('k', 0x28, pf::kModCommand));
  uint8_t c = 9;
  EXPECT_EQ(Poll(w.terminal, c), 61);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ranItem, 2);
  EXPECT_EQ(ActiveWindow_ANSITerm(), nullptr);
  // Held down, the key repeats its code but not its command.
  pf::QueueEvent(Key('k', 0x28, pf::kModCommand, pf::kEventAutoKey));
  EXPECT_EQ(Poll(w.terminal, c), 61);
  EXPECT_EQ(runs, 1);
  // A disabled item is not run.
  EnableItem_ModMenus(edit, 2, false);
  pf::QueueEvent(Key('k', 0x28, pf::kModCommand));
  EXPECT_EQ(Poll(w.terminal, c), 61);
  EXPECT_EQ(runs, 1);
  // Plain keys report their character, and the keypad follows the terminal's mode.
  pf::QueueEvent(Key('7', 0x59));
  EXPECT_EQ(Poll(w.terminal, c), 2);
  EXPECT_EQ(c, '7');
  w.terminal->keypadApplication = true;
  pf::QueueEvent(Key('7', 0x59));
  EXPECT_EQ(Poll(w.terminal, c), 14);
  EXPECT_EQ(LastKeyCode_ANSIBase, 14);
  // Re-delivery gives the same triple once.
  ReadAgain_ANSITerm(w.terminal);
  EXPECT_TRUE(Poll_ANSITerm(w.terminal));
  EXPECT_EQ(Poll(w.terminal, c), 14);
  EXPECT_FALSE(Again_ANSIEvents);
  KeyCode key = 5;
  ModifierSet m = 0;
  EXPECT_FALSE(NextEvent_ANSIEvents(nullptr, key, c, m));
  EXPECT_EQ(key, 5);
}

TEST_F(ANSIEventsTest, DoubleClicksNeedBothDistancesBelowSix) {
  qm::test::TerminalTestWindow w(300, 200);
  w.terminal->window->show();
  w.terminal->window->select();
  uint8_t c = 0;
  while (Poll(w.terminal, c) != 0) {  // the window's first update and activation
  }
  const pf::Rect content = w.terminal->window->contentRect();
  auto click = [&](int32_t dh, int32_t dv) {
    pf::Event down;
    down.kind = pf::kEventMouseDown;
    down.where = {content.left + 100 + dh, content.top + 100 + dv};
    down.when = pf::Ticks();
    pf::Event up = down;
    up.kind = pf::kEventMouseUp;
    pf::QueueEvent(down);
    pf::QueueEvent(up);
    uint8_t c = 0;
    const KeyCode k = Poll(w.terminal, c);
    const KeyCode r = Poll(w.terminal, c);  // the release
    EXPECT_EQ(r, 0);
    return k;
  };
  // Clicks into the text area: 48, then 49, 50, and 48 again.
  EXPECT_EQ(click(0, 0), 48);
  EXPECT_EQ(click(2, -3), 49);
  EXPECT_EQ(click(0, 0), 50);
  EXPECT_EQ(click(0, 0), 48);
  EXPECT_EQ(ActiveWindow_ANSITerm(), w.terminal->window);
  // Far apart in both directions (the differences would cancel out in a sum): no double click.
  EXPECT_EQ(click(10, -8), 48);
  EXPECT_EQ(click(13, -5), 49);
}

// The corner a grow box covers may hold an item of a dialog (the control window's last-page
// arrows): a press there that does not resize the window reaches the content as a click.
TEST_F(ANSIEventsTest, AClickInTheGrowCornerThatResizesNothingIsAContentClick) {
  qm::test::TerminalTestWindow w(300, 200);
  w.terminal->window->show();
  w.terminal->window->select();
  ASSERT_TRUE(w.terminal->window->hasGrowBox());
  uint8_t c = 0;
  while (Poll(w.terminal, c) != 0) {
  }
  const pf::Rect content = w.terminal->window->contentRect();
  pf::Event down;
  down.kind = pf::kEventMouseDown;
  down.where = {content.right - 4, content.bottom - 4};
  down.when = pf::Ticks();
  pf::Window* hit = nullptr;
  ASSERT_EQ(pf::FindWindowPart(down.where, hit), pf::WindowPart::GrowBox);
  pf::Event up = down;
  up.kind = pf::kEventMouseUp;
  pf::QueueEvent(down);
  pf::QueueEvent(up);
  EXPECT_EQ(Poll(w.terminal, c), 48);
  EXPECT_EQ(LastKeyCode_ANSIBase, 48);
  EXPECT_EQ(w.terminal->window->contentRect().width(), content.width());
  EXPECT_EQ(Poll(w.terminal, c), 0);  // the release
  Dragging_ANSIEvents = false;
}

// A click into a window behind the front one is reported as such ('7'), then delivered again
// as a content click, however the window system orders its own activation of the clicked
// window: a click-to-focus window manager activates it before the press reaches the program,
// the toolkit on X11 without one right after the press; either way before the program reads
// the press. The next click into the window, now in front, is a content click at once.
TEST_F(ANSIEventsTest, AClickIntoABackWindowIsReportedThenDeliveredAgain) {
  enum class Way { Queued, ActivatedFirst, ActivatedAfter };
  for (const Way way : {Way::Queued, Way::ActivatedFirst, Way::ActivatedAfter}) {
    SCOPED_TRACE(way == Way::Queued           ? "queued"
                 : way == Way::ActivatedFirst ? "activated before the press"
                                              : "activated after the press");
    qm::test::TerminalTestWindow w(300, 200);
    pf::Window* back = w.terminal->window;
    back->show();
    pf::WindowSpec spec;
    spec.bounds = pf::Rect{100, 600, 300, 800};
    spec.title = "Front";
    pf::Window* front = pf::Window::create(spec);
    ASSERT_NE(front, nullptr);
    front->show();
    front->select();
    uint8_t c = 0;
    while (Poll(w.terminal, c) != 0) {
    }
    if (pf::Window::front() != front) {
      pf::Window::destroy(front);
      GTEST_SKIP() << "the platform did not bring the second window to the front";
    }
    const pf::Rect content = back->contentRect();
    const pf::Point local{50, 50};
    if (way == Way::Queued) {
      pf::Event down;
      down.kind = pf::kEventMouseDown;
      down.where = {content.left + local.h, content.top + local.v};
      down.when = pf::Ticks();
      pf::QueueEvent(down);
    } else {
      if (way == Way::ActivatedFirst) ASSERT_TRUE(pf::ActivateFromWindowSystem(back));
      ASSERT_TRUE(pf::SendMouseToWindow(back, local, true));
      if (way == Way::ActivatedAfter) ASSERT_TRUE(pf::ActivateFromWindowSystem(back));
      ASSERT_TRUE(pf::SendMouseToWindow(back, local, false));
      if (pf::Window::front() != back) {
        pf::Window::destroy(front);
        GTEST_SKIP() << "the platform did not activate the window on its own";
      }
    }
    ReportFrontClick_ANSITerm = true;
    KeyCode key = Poll(w.terminal, c);
    while (key == 52 || key == 53) key = Poll(w.terminal, c);  // the window system's activation
    EXPECT_EQ(key, 55);
    EXPECT_EQ(ActiveWindow_ANSITerm(), back);
    EXPECT_EQ(Poll(w.terminal, c), 48);  // the same click, now as a content click
    EXPECT_FALSE(ProcessingKeyWindow_ANSITerm);
    if (way != Way::Queued) {
      while (Poll(w.terminal, c) != 0) {  // the release
      }
      ASSERT_TRUE(pf::SendMouseToWindow(back, local, true));
      ASSERT_TRUE(pf::SendMouseToWindow(back, local, false));
      key = Poll(w.terminal, c);
      EXPECT_TRUE(key == 48 || key == 49) << key;
    }
    Dragging_ANSIEvents = false;
    pf::Window::destroy(front);
    pf::ResetEventQueue();
  }
}

int updates = 0;
void CountUpdate(TerminalRecord*) { ++updates; }

TEST_F(ANSIEventsTest, UpdatesGoToTheTerminalsProcedureAndInputEndsWithTheProgram) {
  qm::test::TerminalTestWindow w(300, 200);
  updates = 0;
  SetEventProcs_ANSITerm(w.terminal, CountUpdate, nullptr, nullptr);
  w.terminal->window->setOwner(w.terminal);  // the window's events belong to the terminal
  w.terminal->window->show();
  w.terminal->window->invalidate(pf::Rect{0, 0, 200, 300});
  std::vector<int> codes;
  uint8_t c = 0;
  for (KeyCode k; (k = Poll(w.terminal, c)) != 0;) codes.push_back(k);
  EXPECT_GE(updates, 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 54), 0);  // consumed as 1
  EXPECT_NE(std::count(codes.begin(), codes.end(), 1), 0);
  // Flushing right after an update report keeps the last triple.
  LastKeyCode_ANSIBase = 54;
  Flush_ANSITerm();
  EXPECT_EQ(LastKeyCode_ANSIBase, 54);
  LastKeyCode_ANSIBase = 2;
  Flush_ANSITerm();
  EXPECT_EQ(LastKeyCode_ANSIBase, 0);
  // Once the program is ending, waiting for input gives up instead of polling forever.
  Terminated_MacEnv = true;
  KeyCode key = 9;
  Input_ANSITerm(w.terminal, key, c);
  EXPECT_EQ(key, 0);
  Terminated_MacEnv = false;
}

// A dialog keeps a terminal for its events with the text cursor switched off: waiting for
// events must not blink a block into its top-left corner over the first item.
TEST_F(ANSIEventsTest, WaitingForEventsBlinksNoSwitchedOffCursor) {
  qm::test::TerminalTestWindow w(300, 200);
  CursorOff_ANSITerm(w.terminal);
  const int32_t h = w.terminal->textLeft + 1, v = w.terminal->textTop + 1;
  const pf::Color16 before = w.Port().pixel(h, v);
  const uint32_t until = pf::Ticks() + 2 * pf::CaretBlinkTicks() + 2;
  KeyCode key = 0;
  uint8_t c = 0;
  ModifierSet m = 0;
  while (int32_t(pf::Ticks() - until) < 0) {
    (void)NextEvent_ANSIEvents(w.terminal, key, c, m);
    ASSERT_FALSE(w.terminal->cursorDrawn);
    ASSERT_TRUE(w.Port().pixel(h, v) == before);
  }
  // A terminal with its cursor on still blinks it.
  CursorOn_ANSITerm(w.terminal);
  bool blinked = false;
  const uint32_t later = pf::Ticks() + 2 * pf::CaretBlinkTicks() + 2;
  const bool drawn = w.terminal->cursorDrawn;
  while (!blinked && int32_t(pf::Ticks() - later) < 0) {
    (void)NextEvent_ANSIEvents(w.terminal, key, c, m);
    blinked = w.terminal->cursorDrawn != drawn;
  }
  EXPECT_TRUE(blinked);
}

}  // namespace
