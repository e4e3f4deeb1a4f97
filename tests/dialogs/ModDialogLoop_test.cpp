// The main loop: idle passes, polling from long operations, the event log, and how window
// events reach dialogs and change (or keep) the active one.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ANSIEvents.h"
#include "AppRuntime.h"
#include "ControlLink.h"
#include "DialogTestRig.h"
#include "Events.h"
#include "Windows.h"
#include "IOFiles.h"
#include "MacEnv.h"
#include "ModDialogLoop.h"
#include "RealTime.h"
#include "StateRecord.h"
#include "TermIO.h"
#include "TermWindow.h"

namespace {

using qm::test::DialogTestRig;
using qm::test::SpecDialog;

std::vector<KeyCode> filtered;  // the key code of every filter run
std::vector<bool> fromLoop;
bool* quitFlag = nullptr;
int quitAfter = 0;
void Filter(TerminalRecord*, DialogRecord*, KeyCode& key, uint8_t&, ModifierSet&, bool main) {
  filtered.push_back(key);
  fromLoop.push_back(main);
  if (quitFlag != nullptr && int(filtered.size()) >= quitAfter) *quitFlag = true;
}

SpecDialog* closing = nullptr;  // the dialog a callback acts on

// What the dialogs' before-event callbacks saw: (dialog tag, key code).
std::vector<std::pair<char, KeyCode>> seen;

// The next read of any terminal delivers this event of this window.
void Inject(KeyCode key, qm::platform::Window* window, uint8_t character = 0) {
  Again_ANSIEvents = true;
  AgainKey_ANSIEvents = key;
  AgainCharacter_ANSIEvents = character;
  AgainModifiers_ANSIEvents = 0;
  FoundWindow_ANSIEvents = window;
  LastKeyCode_ANSIBase = key;  // a re-delivery repeats the last event read
}

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitAllModules_ModDialogLoop();
    UserEventFilter_ModDialogTools = Filter;
    filtered.clear();
    fromLoop.clear();
    seen.clear();
    quitFlag = nullptr;
    Terminated_MacEnv = false;
  }
  void TearDown() override {
    Again_ANSIEvents = false;
    FoundWindow_ANSIEvents = nullptr;
    Terminated_MacEnv = false;
    InitAllModules_ModDialogLoop();
  }
  // Two open dialogs, A (older) and B (newer); their before-event callbacks note the events.
  void OpenTwo(SpecDialog& a, SpecDialog& b) {
    ASSERT_TRUE(a.Open("LoopA"));
    ASSERT_TRUE(b.Open("LoopB"));
    a.record.Procs.BeforeEvent = [](KeyCode& k, uint8_t&, ModifierSet&) { seen.push_back({'A', k}); };
    b.record.Procs.BeforeEvent = [](KeyCode& k, uint8_t&, ModifierSet&) { seen.push_back({'B', k}); };
  }

  // Passes of the main loop until every queued event is taken, and one more.
  static void Passes() {
    qm::platform::Event ev;
    for (int i = 0; i < 100 && qm::platform::PeekEvent(qm::platform::kAllEvents, ev); ++i)
      (void)DoPoll_ModDialogLoop(false);
    (void)DoPoll_ModDialogLoop(false);
  }

  DialogTestRig rig;
};

TEST_F(LoopTest, AnIdlePassRunsTheFilterAndFlushesDialogs) {
  SpecDialog d({{kButtonItem, "Go", "Go", 10, 40, 60, 20}});
  ASSERT_TRUE(d.Open("Idle"));
  qm::dialog::SetActive(d.record.Terminal, &d.record);
  // Let the window events of opening go by.
  for (int i = 0; i < 20 && DoPoll_ModDialogLoop(true); ++i) {
  }
  filtered.clear();
  d.record.NeedsUpdate = true;
  EXPECT_FALSE(DoPoll_ModDialogLoop(true));
  EXPECT_EQ(filtered, std::vector<KeyCode>{0});
  EXPECT_TRUE(fromLoop[0]);
  EXPECT_FALSE(d.record.NeedsUpdate);
}

// While nothing runs, an idle pass of the main loop rests until input or a wake, a few times
// a second at the most instead of at every tick; a pass of a running series, of a long
// operation's poll or of a modal loop waits one tick as before.
TEST_F(LoopTest, AnIdlePassRestsWhileNothingRuns) {
  SpecDialog d({{kButtonItem, "Go", "Go", 10, 40, 60, 20}});
  ASSERT_TRUE(d.Open("Rest"));
  qm::dialog::SetActive(d.record.Terminal, &d.record);
  for (int i = 0; i < 20 && DoPoll_ModDialogLoop(true); ++i) {
  }
  auto passes = [](int n, bool fromMainLoop) {
    const double t0 = GetTime_RealTime();
    for (int i = 0; i < n; ++i) (void)DoPoll_ModDialogLoop(fromMainLoop);
    return GetTime_RealTime() - t0;
  };
  EXPECT_GE(passes(3, true), 0.85);
  State_StimBase.AcquiringSeries = true;
  EXPECT_LT(passes(10, true), 2.5);
  State_StimBase.AcquiringSeries = false;
  EXPECT_LT(passes(10, false), 2.5);
}

TEST_F(LoopTest, PollRunsPassesAtMostOncePerIncrement) {
  SpecDialog d({{kButtonItem, "Go", "Go", 10, 40, 60, 20}});
  ASSERT_TRUE(d.Open("Poll"));
  qm::dialog::SetActive(d.record.Terminal, &d.record);
  for (int i = 0; i < 20 && DoPoll_ModDialogLoop(true); ++i) {
  }
  // A long increment keeps the test independent of the machine's load.
  SetPollIncrement_ModDialogLoop(5.0);
  (void)DoPoll_ModDialogLoop(true);
  filtered.clear();
  // Within the increment after a pass: nothing at all, also with an event waiting.
  Inject('6', d.record.MacWindow);
  EXPECT_FALSE(Poll_ModDialogLoop());
  EXPECT_TRUE(filtered.empty());
  Again_ANSIEvents = false;
  fromLoop.clear();
  // Later without an event: the filter runs every time, not from the main loop.
  SetPollIncrement_ModDialogLoop(0.0);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Poll_ModDialogLoop());
  EXPECT_EQ(filtered, (std::vector<KeyCode>{0, 0, 0}));
  EXPECT_EQ(fromLoop, (std::vector<bool>{false, false, false}));
  // With an event waiting: one pass that reads it.
  Inject('6', d.record.MacWindow);
  EXPECT_TRUE(Poll_ModDialogLoop());
  EXPECT_EQ(filtered.back(), '6');
  // That pass set the next poll time again.
  SetPollIncrement_ModDialogLoop(5.0);
  (void)DoPoll_ModDialogLoop(true);
  filtered.clear();
  EXPECT_FALSE(Poll_ModDialogLoop());
  EXPECT_TRUE(filtered.empty());
}

// A long step of the program's own work (a series' pass that draws its sweep, a partner's line)
// looks at the loop: it keeps the windows drawn and takes a run request (a Break for the step),
// but a key or click that would start a command (the quit key, which asks a question) stays
// queued, behind nothing, for the main loop after the step.
TEST_F(LoopTest, APollFromInsideTheWorkLeavesTheUsersInputForTheMainLoop) {
  SpecDialog d({{kButtonItem, "Go", "Go", 10, 40, 60, 20}});
  ASSERT_TRUE(d.Open("Work"));
  qm::dialog::SetActive(d.record.Terminal, &d.record);
  for (int i = 0; i < 20 && DoPoll_ModDialogLoop(true); ++i) {
  }
  SetPollIncrement_ModDialogLoop(0.0);
  namespace pf = qm::platform;
  const auto queueKey = [](uint8_t character) {
    pf::Event ev;
    ev.kind = pf::kEventKeyDown;
    ev.message = character;
    ev.when = pf::Ticks();
    pf::QueueEvent(ev);
  };
  pf::Event waiting;
  queueKey('q');
  {
    const qm::dialog::WorkScope work;
    filtered.clear();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(Poll_ModDialogLoop());
    EXPECT_EQ(filtered, (std::vector<KeyCode>{0, 0, 0}));
    EXPECT_TRUE(pf::PeekEvent(pf::EventMaskOf(pf::kEventKeyDown), waiting));
    // A run request at the head of the input is taken.
    qm::ControlWindow.runRequest = [](const pf::Event& e) { return pf::EventCharacter(e) == 'q'; };
    EXPECT_TRUE(Poll_ModDialogLoop());
    EXPECT_EQ(filtered.back(), 2);
    qm::ResetControlWindow();
    // Another key waits again; the main loop's own read takes it.
    queueKey('x');
    EXPECT_FALSE(Poll_ModDialogLoop());
  }
  filtered.clear();
  EXPECT_TRUE(DoPoll_ModDialogLoop(true));
  EXPECT_EQ(filtered, std::vector<KeyCode>{2});
  EXPECT_FALSE(pf::PeekEvent(pf::EventMaskOf(pf::kEventKeyDown), waiting));
}

TEST_F(LoopTest, PollAnswersAtOnceAfterTheClockWasSetBack) {
  SpecDialog d({{kButtonItem, "Go", "Go", 10, 40, 60, 20}});
  ASSERT_TRUE(d.Open("Back"));
  qm::dialog::SetActive(d.record.Terminal, &d.record);
  for (int i = 0; i < 20 && DoPoll_ModDialogLoop(true); ++i) {
  }
  SetPollIncrement_ModDialogLoop(5.0);
  (void)DoPoll_ModDialogLoop(true);
  // The program clock goes back an hour (the end of daylight saving): the next poll time now
  // lies an hour ahead, yet a click waiting during a long operation is read at once.
  Resync_RealTime(-3600.0);
  filtered.clear();
  Inject('6', d.record.MacWindow);
  const bool read = Poll_ModDialogLoop();
  Resync_RealTime(3600.0);
  EXPECT_TRUE(read);
  ASSERT_FALSE(filtered.empty());
  EXPECT_EQ(filtered.back(), '6');
}

int KeyLines(const std::string& prefix) {
  int n = 0;
  for (const std::string& line : qm::console_record::Lines()) n += line.rfind(prefix, 0) == 0;
  return n;
}

TEST_F(LoopTest, WriteKeyOnLogsEveryEventRead) {
  SpecDialog d({{kButtonItem, "Go", "Go", 10, 40, 60, 20}});
  ASSERT_TRUE(d.Open("Logged"));
  ASSERT_TRUE(SetDirectory_IOFiles(rig.dir.path()));
  bool quit = false;
  quitFlag = &quit;
  // Without the tell-tale file nothing is logged.
  quitAfter = 2;
  Inject('6', d.record.MacWindow);
  qm::console_record::Clear();
  Execute_ModDialogLoop(d.record.Terminal, &d.record, Filter, quit);
  EXPECT_EQ(KeyLines("KeyUpdate"), 0);

  std::ofstream(rig.dir.path() + "/WriteKey.On") << "\n";
  quit = false;
  filtered.clear();
  quitAfter = 3;
  Inject('6', d.record.MacWindow);
  qm::console_record::Clear();
  Execute_ModDialogLoop(d.record.Terminal, &d.record, Filter, quit);
  EXPECT_TRUE(quit);
  int events = 0;
  for (KeyCode k : filtered) events += k != 0;
  EXPECT_GE(events, 1);
  EXPECT_GE(KeyLines("KeyUpdate"), 1) << qm::console_record::Text();
  // Every event read has its line (idle passes have none).
  int logged = 0;
  for (const std::string& line : qm::console_record::Lines())
    logged += line.rfind("Key", 0) == 0 || line.rfind("Mouse", 0) == 0;
  EXPECT_GE(logged, events) << qm::console_record::Text();
}

TEST_F(LoopTest, AModalDialogRunsMainPassesAndGivesTheActiveOneBack) {
  SpecDialog a({{kButtonItem, "Go", "Go", 10, 40, 60, 20}});
  SpecDialog b({{kButtonItem, "Go", "Go", 10, 40, 60, 20}});
  OpenTwo(a, b);
  ASSERT_TRUE(ForceActive_ModDialogLoop(&a.record));
  for (int i = 0; i < 20 && DoPoll_ModDialogLoop(true); ++i) {
  }  // the window events of bringing A forward
  ASSERT_EQ(qm::dialog::ActiveDialog(), &a.record);
  closing = &b;
  static int passes = 0;
  passes = 0;
  UserEventFilter_ModDialogTools = [](TerminalRecord*, DialogRecord* d, KeyCode&, uint8_t&,
                                      ModifierSet&, bool) {
    // B is the active dialog while it runs modally; it ends itself after a few passes.
    EXPECT_EQ(d, &closing->record);
    if (++passes == 4) closing->record.ModalDone = true;
  };
  bool stop = false;
  ModalDialog_ModDialogLoop(&b.record, stop);
  EXPECT_EQ(passes, 4);
  EXPECT_EQ(qm::dialog::ActiveDialog(), &a.record);
  EXPECT_EQ(qm::dialog::ActiveTerminal(), a.record.Terminal);
  closing = nullptr;

  // Redraws for the platform may be held back.
  AllowAsyncUpdates_ModDialogLoop = false;
  EXPECT_FALSE(UpdateKnownWindow_ModDialogLoop(a.record.MacWindow));
  AllowAsyncUpdates_ModDialogLoop = true;
  EXPECT_TRUE(UpdateKnownWindow_ModDialogLoop(a.record.MacWindow));
  EXPECT_FALSE(UpdateKnownWindow_ModDialogLoop(nullptr));
}

TEST_F(LoopTest, WindowEventsReachTheirDialogAndKeepOrChangeTheActiveOne) {
  SpecDialog a({{kButtonItem, "Go", "Go", 10, 40, 60, 20}});
  SpecDialog b({{kButtonItem, "Go", "Go", 10, 40, 60, 20}});
  OpenTwo(a, b);
  ASSERT_TRUE(ForceActive_ModDialogLoop(&b.record));
  EXPECT_EQ(qm::dialog::ActiveDialog(), &b.record);

  // An update of the other window goes to that window's dialog; B stays active.
  seen.clear();
  Inject('6', a.record.MacWindow);
  EXPECT_TRUE(DoPoll_ModDialogLoop(true));
  EXPECT_EQ(seen, (std::vector<std::pair<char, KeyCode>>{{'A', '6'}}));
  EXPECT_EQ(qm::dialog::ActiveDialog(), &b.record);
  EXPECT_TRUE(b.record.Active);

  // A click into the other window while B stays in front: consumed, reaches no dialog.
  b.record.StaysInFront = true;
  b.record.Shown = true;
  b.record.InFront = true;
  seen.clear();
  filtered.clear();
  Inject('7', a.record.MacWindow);
  EXPECT_TRUE(DoPoll_ModDialogLoop(true));
  EXPECT_EQ(filtered, std::vector<KeyCode>{1});
  EXPECT_EQ(seen, (std::vector<std::pair<char, KeyCode>>{{'B', 1}}));
  EXPECT_EQ(qm::dialog::ActiveDialog(), &b.record);

  // Without staying in front the click activates A and deactivates B.
  b.record.StaysInFront = false;
  seen.clear();
  Inject('7', a.record.MacWindow);
  EXPECT_TRUE(DoPoll_ModDialogLoop(true));
  EXPECT_EQ(seen, (std::vector<std::pair<char, KeyCode>>{{'A', '7'}}));
  EXPECT_EQ(qm::dialog::ActiveDialog(), &a.record);
  EXPECT_FALSE(b.record.Active);
  EXPECT_TRUE(a.record.Active);
}

TEST_F(LoopTest, ClosingTheActiveDialogByItsCloseBoxLeavesNoActiveDialog) {
  SpecDialog a({{kButtonItem, "Go", "Go", 10, 40, 60, 20}});
  SpecDialog b({{kButtonItem, "Go", "Go", 10, 40, 60, 20}});
  OpenTwo(a, b);
  closing = &b;
  b.record.Procs.Close = [](int32_t) {
    Shutdown_ModDialog(&closing->record);
    return true;
  };
  ASSERT_TRUE(ForceActive_ModDialogLoop(&b.record));
  Inject('<', b.record.MacWindow);
  EXPECT_TRUE(DoPoll_ModDialogLoop(true));
  EXPECT_FALSE(b.record.Open);
  EXPECT_EQ(qm::dialog::ActiveDialog(), nullptr);
  // The closed dialog's terminal is gone: the next passes read through one that lives (A's
  // window comes forward now), and nothing reaches the closed dialog.
  seen.clear();
  filtered.clear();
  for (int i = 0; i < 5; ++i) (void)DoPoll_ModDialogLoop(true);
  for (const auto& [tag, key] : seen) EXPECT_NE(tag, 'B');
  EXPECT_EQ(filtered.size(), 5u);
  closing = nullptr;
}

// How the window system brings a clicked window forward on its own before the program reads
// the press: not at all, a click-to-focus window manager before it hands the press on, the
// toolkit on X11 without one right after the press.
enum class Activation { None, BeforePress, AfterPress };

// A click on a check box of a dialog behind another one: the press went into a window that was
// not in front, whatever the window system did since, so the dialog first hears of a click that
// brings it forward ('7'); only then does the same click reach the box, once. The next click
// goes to the box at once.
TEST_F(LoopTest, AClickIntoADialogBehindBringsItForwardBeforeItReachesTheItem) {
  for (const Activation way : {Activation::None, Activation::BeforePress, Activation::AfterPress}) {
    SCOPED_TRACE(way == Activation::None          ? "no activation"
                 : way == Activation::BeforePress ? "activated before the press"
                                                  : "activated after the press");
    SpecDialog a({{kCheckBoxItem, "Overlay", "Overlay", 10, 40, 90, 20}});
    SpecDialog b({{kButtonItem, "Go", "Go", 10, 40, 60, 20}});
    OpenTwo(a, b);
    qm::platform::Window* back = a.record.MacWindow;
    const qm::platform::Rect frame = back->contentRect();
    back->moveTo(frame.left + 400, frame.top);  // beside B, not under it
    ASSERT_TRUE(ForceActive_ModDialogLoop(&b.record));
    Passes();
    ASSERT_EQ(qm::platform::Window::front(), b.record.MacWindow);
    const Rect& box = a.Item(1).ItemRect;
    const qm::platform::Point at{int16_t(box.left + 5), int16_t((box.top + box.bottom) / 2)};
    a.Item(1).OwnStore.Byte = 0;
    seen.clear();

    if (way == Activation::BeforePress) ASSERT_TRUE(qm::platform::ActivateFromWindowSystem(back));
    ASSERT_TRUE(qm::platform::SendMouseToWindow(back, at, true));
    if (way == Activation::AfterPress) ASSERT_TRUE(qm::platform::ActivateFromWindowSystem(back));
    ASSERT_TRUE(qm::platform::SendMouseToWindow(back, at, false));
    Passes();
    std::vector<KeyCode> clicks;  // what A heard of the click
    for (const auto& [tag, key] : seen)
      if (tag == 'A' && (key == '7' || key == '0')) clicks.push_back(key);
    EXPECT_EQ(clicks, (std::vector<KeyCode>{'7', '0'}));
    EXPECT_EQ(qm::platform::Window::front(), back);
    EXPECT_EQ(qm::dialog::ActiveDialog(), &a.record);
    EXPECT_TRUE(a.record.Active);
    EXPECT_FALSE(b.record.Active);
    EXPECT_EQ(a.Item(1).OwnStore.Byte, 1);

    seen.clear();
    ASSERT_TRUE(qm::platform::SendMouseToWindow(back, at, true));
    ASSERT_TRUE(qm::platform::SendMouseToWindow(back, at, false));
    Passes();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().first, 'A');
    EXPECT_TRUE(seen.front().second == '0' || seen.front().second == '1');  // or a double click
    EXPECT_EQ(a.Item(1).OwnStore.Byte, 0);
    qm::platform::ResetEventQueue();
  }
}

TEST_F(LoopTest, TerminationEndsModalLoopsAndNamesFindDialogs) {
  SpecDialog a({{kButtonItem, "Go", "Go", 10, 40, 60, 20}});
  SpecDialog b({{kButtonItem, "Go", "Go", 10, 40, 60, 20}});
  OpenTwo(a, b);
  DialogRecord* found = nullptr;
  EXPECT_TRUE(WindowNameToDialogPtr_ModDialogLoop("loopa", found));
  EXPECT_EQ(found, &a.record);
  EXPECT_FALSE(WindowNameToDialogPtr_ModDialogLoop("LoopC", found));
  EXPECT_EQ(found, nullptr);

  // A modal poll whose pass procedure terminates the program comes back.
  static int passes = 0;
  passes = 0;
  ModalPoll_ModDialogLoop(&a.record, [] {
    if (++passes == 3) Terminate_ModDialogLoop();
  }, true);
  EXPECT_EQ(passes, 3);
  EXPECT_TRUE(Terminated_MacEnv);
  EXPECT_TRUE(a.record.ModalDone && a.record.ModalAborted);
  EXPECT_TRUE(b.record.ModalDone && b.record.ModalAborted);
  EXPECT_FALSE(DoPoll_ModDialogLoop(true));
}

}  // namespace
