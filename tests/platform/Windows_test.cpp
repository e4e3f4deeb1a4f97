#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "DrawPort.h"
#include "Events.h"
#include "Picture.h"
#include "TempDir.h"
#include "Windows.h"
#include "AppRuntime.h"
#include "Beep.h"
#include "Cursors.h"
#include "SysPlatform.h"

using namespace qm::platform;

namespace {

// The drawing the acceptance checks: a line, a framed oval, an inverted rectangle, text.
void DrawScene(DrawPort& p) {
  p.moveTo(10, 10);
  p.lineTo(110, 10);
  p.oval(ShapeVerb::Frame, MakeRect(20, 20, 80, 60));
  p.setPenMode(kPenXor);
  p.rect(ShapeVerb::Paint, MakeRect(60, 40, 120, 80));
  p.setPenMode(kPenCopy);
  p.setTextFont(kCourierFontNumber);
  p.setTextSize(12);
  p.setTextMode(kTextOr);
  p.moveTo(130, 30);
  p.drawText("Quellmar");
}

struct WindowFixture : ::testing::Test {
  void SetUp() override {
    ResetEventQueue();
    WindowSpec s;
    s.bounds = MakeRect(100, 100, 300, 200);
    s.title = "Test";
    w = Window::create(s);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->updateRegion().empty());  // a new window asks to be drawn
    w->beginUpdate();
    w->endUpdate();
    DiscardEvents(kAllEvents, 0);
  }
  void TearDown() override {
    Window::destroy(w);
    ResetEventQueue();
  }
  Window* w = nullptr;
};

}  // namespace

TEST_F(WindowFixture, DrawingGoesToTheBackingImageAndItsPng) {
  DrawPort& p = w->port();
  EXPECT_EQ(p.bounds(), MakeRect(0, 0, 200, 100));
  DrawScene(p);
  EXPECT_EQ(p.pixel(10, 10), kBlack16);      // line start
  EXPECT_EQ(p.pixel(110, 10), kBlack16);     // line end
  EXPECT_EQ(p.pixel(111, 10), kWhite16);
  EXPECT_EQ(p.pixel(20, 40), kBlack16);      // left end of the oval
  EXPECT_EQ(p.pixel(40, 40), kWhite16);      // inside the oval
  EXPECT_EQ(p.pixel(100, 70), kBlack16);     // inverted white
  EXPECT_EQ(p.pixel(79, 40), kWhite16);      // oval edge inside the inverted rectangle: inverted back
  int ink = 0;
  for (int v = 15; v < 35; ++v)
    for (int h = 130; h < 200; ++h) ink += p.pixel(h, v) == kBlack16;
  EXPECT_GT(ink, 40);                        // the text left its glyphs

  qm::test::TempDir dir;
  ASSERT_TRUE(p.savePng(dir.file("scene.png")));
  const std::string png = qm::test::ReadFileBytes(dir.file("scene.png"));
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");

  // The same drawing recorded as a picture replays to the same pixels.
  auto rec = MakeImagePort(200, 100);
  ASSERT_TRUE(rec->beginPicture(rec->bounds()));
  DrawScene(*rec);
  EXPECT_EQ(rec->pixel(10, 10), kWhite16);   // recording draws nothing
  auto pic = rec->endPicture();
  ASSERT_NE(pic, nullptr);
  auto replay = MakeImagePort(200, 100);
  ASSERT_TRUE(DrawPicture(*pic, *replay, replay->bounds()));
  for (int v = 0; v < 100; ++v)
    for (int h = 0; h < 200; ++h) ASSERT_EQ(replay->pixel(h, v), p.pixel(h, v)) << h << "," << v;
}

// A dialog flushes after each item it draws, the clock every second: a flush repaints what was
// drawn since the last one, not the whole window; with nothing known drawn, all of it.
TEST_F(WindowFixture, AFlushRepaintsWhatWasDrawn) {
  DrawPort& p = w->port();
  w->flush();
  p.rect(ShapeVerb::Paint, MakeRect(30, 20, 50, 30));
  p.rect(ShapeVerb::Frame, MakeRect(60, 20, 70, 40));
  w->flush();
  const Rect r = w->lastFlushed();
  EXPECT_TRUE(r.left >= 28 && r.top >= 18 && r.right <= 72 && r.bottom <= 42 && !r.empty())
      << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  EXPECT_EQ(p.pixel(40, 25), kBlack16);
  w->flush();
  EXPECT_EQ(w->lastFlushed(), MakeRect(0, 0, 200, 100));
}

TEST_F(WindowFixture, KeysArriveAsTheClassicKeyEvents) {
  struct Case { const char* key; uint16_t mods; uint8_t vkey; uint8_t ch; };
  const Case cases[] = {
      {"C", kModCommand, 0x08, 'c'},   // Ctrl+C is Command-C with the plain character
      {"KP7", 0, 0x59, '7'},
      {"F11", 0, 0x67, 16},
      {"A", 0, 0x00, 'a'},
      {"A", kModShift, 0x00, 'A'},
      {"A", kModControl, 0x00, 1},     // Meta+A: the control character
      {"5", kModControl, 0x17, '5'},
      {"KPEnter", 0, 0x4C, 3},
      {"KP.", 0, 0x41, '.'},
      {"Clear", 0, 0x47, 27},
      {"Return", 0, 0x24, 13},
      {"Escape", 0, 0x35, 27},
      {"Backspace", 0, 0x33, 8},
      {"ForwardDelete", 0, 0x75, 127},
      {"Left", 0, 0x7B, 28},
      {"Up", 0, 0x7E, 30},
      {"Home", 0, 0x73, 1},
      {"PageDown", 0, 0x79, 12},
      {"F1", 0, 0x7A, 16},
      {"F15", 0, 0x71, 16},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SendKeyToWindow(w, c.key, c.mods)) << c.key;
    Event ev;
    ASSERT_TRUE(FetchEvent(EventMaskOf(kEventKeyDown), 0, ev)) << c.key;
    EXPECT_EQ(ev.kind, kEventKeyDown);
    EXPECT_EQ(EventVirtualKey(ev), c.vkey) << c.key;
    EXPECT_EQ(EventCharacter(ev), c.ch) << c.key;
    EXPECT_EQ(ev.modifiers & 0xFF00, c.mods) << c.key;
  }
  // The key-up events were queued too; the usual mask leaves them out.
  Event ev;
  EXPECT_FALSE(FetchEvent(0xFFEF, 0, ev));
  EXPECT_EQ(ev.kind, kEventNull);
  EXPECT_TRUE(FetchEvent(EventMaskOf(kEventKeyUp), 0, ev));
  // A held key repeats as auto-key.
  DiscardEvents(kAllEvents, 0);
  SendKeyToWindow(w, "X", 0, true);
  ASSERT_TRUE(FetchEvent(0xFFEF, 0, ev));
  EXPECT_EQ(ev.kind, kEventAutoKey);
}

TEST_F(WindowFixture, QueueOrderMasksUpdatesAndNullEvents) {
  Event ev;
  EXPECT_FALSE(FetchEvent(kAllEvents, 0, ev));
  EXPECT_EQ(ev.kind, kEventNull);
  EXPECT_NE(ev.modifiers & kModButtonUp, 0);

  SendMouseToWindow(w, Point{5, 6}, true);
  SendMouseToWindow(w, Point{5, 6}, false);
  SendKeyToWindow(w, "B", 0);
  ASSERT_TRUE(PeekEvent(kAllEvents, ev));
  EXPECT_EQ(ev.kind, kEventMouseDown);
  EXPECT_EQ(ev.where, (Point{105, 106}));   // global
  Window* hit = nullptr;
  EXPECT_EQ(FindWindowPart(ev.where, hit), WindowPart::Content);
  EXPECT_EQ(hit, w);
  // A mask takes the key first and leaves the mouse events in order.
  ASSERT_TRUE(FetchEvent(EventMaskOf(kEventKeyDown), 0, ev));
  EXPECT_EQ(EventCharacter(ev), 'b');
  ASSERT_TRUE(FetchEvent(kAllEvents, 0, ev));
  EXPECT_EQ(ev.kind, kEventMouseDown);
  ASSERT_TRUE(FetchEvent(kAllEvents, 0, ev));
  EXPECT_EQ(ev.kind, kEventMouseUp);
  DiscardEvents(kAllEvents, 0);

  // Invalidating a part gives an update event until the update begins.
  w->invalidate(MakeRect(10, 10, 20, 20));
  ASSERT_TRUE(FetchEvent(EventMaskOf(kEventUpdate), 0, ev));
  EXPECT_EQ(EventWindow(ev), w);
  ASSERT_TRUE(PeekEvent(EventMaskOf(kEventUpdate), ev));
  const Region r = w->beginUpdate();
  EXPECT_EQ(r.bounds(), MakeRect(10, 10, 20, 20));
  w->port().rect(ShapeVerb::Paint, w->port().bounds());  // limited to the update region
  w->endUpdate();
  EXPECT_EQ(w->port().pixel(15, 15), kBlack16);
  EXPECT_EQ(w->port().pixel(25, 25), kWhite16);
  EXPECT_FALSE(PeekEvent(EventMaskOf(kEventUpdate), ev));

  // A hidden window gets no updates; growing a window invalidates the new part.
  w->resize(250, 120);
  ASSERT_TRUE(FetchEvent(EventMaskOf(kEventUpdate), 0, ev));
  EXPECT_EQ(w->updateRegion().bounds(), MakeRect(0, 0, 250, 120));
  EXPECT_EQ(w->contentRect(), MakeRect(100, 100, 350, 220));
  w->hide();
  EXPECT_FALSE(PeekEvent(EventMaskOf(kEventUpdate), ev));
}

// A press into a window of a program in the background brings the program forward: the
// resume comes before the press, whenever the window system tells that it has the focus.
TEST_F(WindowFixture, APressAfterASuspendComesAfterAResume) {
  Event suspend;
  suspend.kind = kEventSuspendResume;
  suspend.message = kSuspendResumeMessage;
  QueueEvent(suspend);
  Event ev;
  ASSERT_TRUE(FetchEvent(kAllEvents, 0, ev));
  EXPECT_EQ(ev.message & 1, 0u);
  SendMouseToWindow(w, Point{5, 6}, true);
  SendMouseToWindow(w, Point{5, 6}, false);
  SendMouseToWindow(w, Point{5, 6}, true);
  std::vector<std::pair<uint16_t, bool>> got;  // kind, resume
  while (FetchEvent(kAllEvents, 0, ev))
    got.emplace_back(ev.kind, ev.kind == kEventSuspendResume && (ev.message & 1) != 0);
  EXPECT_EQ(got, (std::vector<std::pair<uint16_t, bool>>{{kEventSuspendResume, true},
                                                         {kEventMouseDown, false},
                                                         {kEventMouseUp, false},
                                                         {kEventMouseDown, false}}));
}

// A pass that finds no input makes up its null event from what the input last reported: on a
// real display, asking the pointer and the keyboard would be two round trips to the X server
// sixty times a second. The wait for input ends at the earliest wake asked for, also in a
// resting wait, and no later than its limit without one.
TEST_F(WindowFixture, AnIdleWaitAsksTheWindowSystemNothingAndEndsAtItsWake) {
  SendMouseToWindow(w, Point{5, 6}, true);
  SendMouseToWindow(w, Point{5, 6}, false);
  DiscardEvents(kAllEvents, 0);
  const uint64_t asked = WindowSystemQueries();
  Event ev;
  for (int pass = 0; pass < 20; ++pass) {
    ASSERT_FALSE(FetchEvent(kAllEvents, 0, ev));
    EXPECT_EQ(ev.where, (Point{105, 106}));
    EXPECT_NE(ev.modifiers & kModButtonUp, 0);
  }
  w->invalidate(MakeRect(10, 10, 20, 20));
  ASSERT_TRUE(FetchEvent(EventMaskOf(kEventUpdate), 0, ev));
  EXPECT_EQ(WindowSystemQueries(), asked);

  auto waited = [&](double rest) {
    RestingWait resting(rest);
    const double t0 = MonotonicSeconds();
    EXPECT_FALSE(FetchEvent(EventMaskOf(kEventKeyDown), 1, ev));
    return MonotonicSeconds() - t0;
  };
  WakeAfter(0.05);
  const double woken = waited(60);
  EXPECT_GE(woken, 0.045);
  EXPECT_LT(woken, 30);
  EXPECT_GT(SecondsToWake(), 1e6);  // the wake came and is forgotten
  EXPECT_GE(waited(0.2), 0.195);
}

// Work that must come at most so often (the input monitor's readings) may wait for another
// wake due a little later (the clock's second), and one wake serves both; alone, or with the
// other wake beyond what it may wait, it wakes at its own time. A wake not due yet is kept
// when an earlier one comes.
TEST(Wakes, AWakeThatMayWaitIsServedByAnotherDueMeanwhile) {
  ASSERT_TRUE(EnsureRuntime());
  const auto near = [](double seconds, double expected) {
    return std::fabs(seconds - expected) < 0.05;
  };
  ResetEventQueue();
  WakeAfter(0.3, 0.2);
  EXPECT_TRUE(near(SecondsToWake(), 0.3)) << SecondsToWake();
  WakeAfter(0.45);
  EXPECT_TRUE(near(SecondsToWake(), 0.45)) << SecondsToWake();
  ResetEventQueue();
  WakeAfter(0.3, 0.2);
  WakeAfter(0.8);
  EXPECT_TRUE(near(SecondsToWake(), 0.3)) << SecondsToWake();
  // A chain: each later wake must fall within what every earlier one may wait.
  ResetEventQueue();
  WakeAfter(0.2, 0.3);
  WakeAfter(0.4, 2.0);
  WakeAfter(0.8);
  EXPECT_TRUE(near(SecondsToWake(), 0.4)) << SecondsToWake();

  ResetEventQueue();
  WakeAfter(0.05);
  WakeAfter(30);
  {
    RestingWait resting(5);
    Event ev;
    EXPECT_FALSE(FetchEvent(EventMaskOf(kEventKeyDown), 1, ev));
  }
  EXPECT_GT(SecondsToWake(), 20);
  EXPECT_LT(SecondsToWake(), 31);
  ResetEventQueue();
}

TEST(WindowsOrder, SelectingSendsDeactivateThenActivate) {
  ResetEventQueue();
  WindowSpec s;
  s.bounds = MakeRect(50, 60, 150, 160);
  s.title = "One";
  Window* a = Window::create(s);
  s.title = "Two";
  s.bounds = MakeRect(400, 60, 500, 160);
  Window* b = Window::create(s);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(Window::front(), b);
  DiscardEvents(kAllEvents, 0);
  a->select();
  EXPECT_EQ(Window::front(), a);
  Event ev;
  ASSERT_TRUE(FetchEvent(EventMaskOf(kEventActivate), 0, ev));
  EXPECT_EQ(EventWindow(ev), b);
  EXPECT_EQ(ev.modifiers & kModActivate, 0);
  ASSERT_TRUE(FetchEvent(EventMaskOf(kEventActivate), 0, ev));
  EXPECT_EQ(EventWindow(ev), a);
  EXPECT_NE(ev.modifiers & kModActivate, 0);
  Window* hit = nullptr;
  EXPECT_EQ(FindWindowPart(Point{5, 5}, hit), WindowPart::MenuBar);
  EXPECT_EQ(FindWindowPart(Point{148, 158}, hit), WindowPart::GrowBox);
  EXPECT_EQ(FindWindowPart(Point{700, 500}, hit), WindowPart::Desk);
  Window::destroy(a);
  Window::destroy(b);
  ResetEventQueue();
}

TEST(WindowsOrder, PlacingBehindAnotherWindowKeepsItInFront) {
  ResetEventQueue();
  WindowSpec s;
  s.bounds = MakeRect(50, 60, 150, 160);
  s.title = "Back";
  Window* back = Window::create(s);
  s.title = "Front";
  Window* front = Window::create(s);
  ASSERT_TRUE(back && front);
  back->placeBehind(front);
  EXPECT_EQ(Window::front(), front);
  back->placeBehind(nullptr);  // no other window: to the front
  EXPECT_EQ(Window::front(), back);
  front->placeBehind(back);
  const std::vector<Window*> order = Window::all();
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], back);
  EXPECT_EQ(order[1], front);
  Window::destroy(back);
  Window::destroy(front);
  ResetEventQueue();
}

TEST(WindowsZoom, ZoomOutAndBackRestoresTheUserState) {
  WindowSpec s;
  s.bounds = MakeRect(50, 60, 150, 160);
  s.title = "Zoom";
  Window* w = Window::create(s);
  ASSERT_NE(w, nullptr);
  w->setStandardState(MakeRect(10, 30, 400, 300));
  w->zoom(true);
  EXPECT_TRUE(w->zoomedOut());
  EXPECT_EQ(w->contentRect(), MakeRect(10, 30, 400, 300));
  EXPECT_EQ(w->port().bounds(), MakeRect(0, 0, 390, 270));
  w->zoom(false);
  EXPECT_EQ(w->contentRect(), MakeRect(50, 60, 150, 160));
  Window::destroy(w);
  ResetEventQueue();
}

// A user drags a window's frame. A window without grow and zoom box keeps the size the program
// gives it (the program would take the drag for a grow of a window it never lays out again, and
// keep the dragged size in its settings); a window with a grow box takes the dragged size, but
// not below the smallest the program allows.
TEST(WindowsFrame, AFrameDragKeepsToTheProgramsSizes) {
  ResetEventQueue();
  WindowSpec s;
  s.bounds = MakeRect(50, 60, 250, 160);
  s.title = "Fixed";
  s.growBox = s.zoomBox = false;
  Window* fixed = Window::create(s);
  s.title = "Grows";
  s.growBox = s.zoomBox = true;
  Window* grows = Window::create(s);
  ASSERT_TRUE(fixed && grows);
  EXPECT_FALSE(FrameResizable(fixed));
  EXPECT_TRUE(FrameResizable(grows));

  // The program still sizes the fixed window; the frame does not.
  fixed->resize(220, 120);
  EXPECT_EQ(fixed->contentRect(), MakeRect(50, 60, 270, 180));
  DiscardEvents(kAllEvents, 0);
  ResizeFrame(fixed, 400, 300);
  EXPECT_EQ(fixed->contentRect(), MakeRect(50, 60, 270, 180));
  Event ev;
  EXPECT_FALSE(FetchEvent(EventMaskOf(kEventMouseDown), 0, ev));

  Rect limits;  // left, top: the smallest width and height; right, bottom: the largest
  limits.left = 84;
  limits.top = 32;
  limits.right = limits.bottom = 32767;
  struct Drag {
    int32_t width, height, grownWidth, grownHeight;
  };
  for (const Drag& d : {Drag{300, 200, 300, 200}, Drag{20, 10, 84, 32}, Drag{40, 90, 84, 90}}) {
    SCOPED_TRACE(d.width);
    // A window resized from behind another one comes to the front: the program would take the
    // grow for a click that only brings it forward, and lose it.
    fixed->bringToFront();
    ResizeFrame(grows, d.width, d.height);
    EXPECT_EQ(Window::front(), grows);
    ASSERT_TRUE(FetchEvent(EventMaskOf(kEventMouseDown), 0, ev));
    Window* hit = nullptr;
    ASSERT_EQ(FindWindowPart(ev.where, hit), WindowPart::GrowBox);
    EXPECT_EQ(hit, grows);
    int32_t width = 0, height = 0;
    ASSERT_TRUE(grows->trackGrow(ev.where, limits, width, height));
    EXPECT_EQ(width, d.grownWidth);
    EXPECT_EQ(height, d.grownHeight);
  }
  Window::destroy(fixed);
  Window::destroy(grows);
  ResetEventQueue();
}

// The window system enlarges a window's frame: the image behind it grows at once to the new
// size, keeps what was drawn, shows the window's own background in the added part (whatever
// colour the owner drew with last) and asks for that part to be drawn.
TEST(WindowsFrame, AnEnlargedFrameShowsTheWindowsBackgroundUntilTheOwnerDraws) {
  ResetEventQueue();
  WindowSpec s;
  s.bounds = MakeRect(40, 60, 240, 160);
  s.title = "Grows";
  Window* w = Window::create(s);
  ASSERT_NE(w, nullptr);
  const Color16 grey{0xCCCC, 0xCCCC, 0xCCCC}, yellow{0xFFFF, 0xCCCC, 0x0000};
  w->setBackground(grey);
  w->beginUpdate();
  w->port().setBackColor(grey);
  w->port().rect(ShapeVerb::Erase, w->port().bounds());
  w->port().setBackColor(yellow);  // an item's colour, left set by its drawing
  w->port().rect(ShapeVerb::Erase, MakeRect(0, 0, 20, 20));
  w->endUpdate();
  DiscardEvents(kAllEvents, 0);

  ResizeFrame(w, 300, 180);
  EXPECT_EQ(w->port().bounds(), MakeRect(0, 0, 300, 180));
  EXPECT_EQ(w->port().pixel(5, 5), yellow);  // kept
  EXPECT_EQ(w->port().pixel(100, 50), grey);
  for (const Point p : {Point{250, 20}, Point{20, 150}, Point{299, 179}}) {
    EXPECT_EQ(w->port().pixel(p.h, p.v), grey) << p.h << "," << p.v;
    EXPECT_TRUE(w->updateRegion().contains(p)) << p.h << "," << p.v;
  }
  EXPECT_FALSE(w->updateRegion().contains(Point{100, 50}));
  Event ev;
  EXPECT_TRUE(FetchEvent(EventMaskOf(kEventMouseDown), 0, ev));  // the grow the owner gets
  Window::destroy(w);
  ResetEventQueue();
}

// A window given a place smaller than its content (the room a smaller screen leaves for a
// dialog laid out for a larger one) keeps its whole content and shows a part of it: scrolled,
// the rest comes into the window and the pointer meets the content's point under it. The window system's resize of the frame (the user's own size) gives
// the content the frame's size and scrolls no more.
TEST(WindowsScroll, AWindowSmallerThanItsContentScrollsToEveryPart) {
  ResetEventQueue();
  WindowSpec s;
  s.bounds = MakeRect(50, 60, 350, 260);
  s.title = "Layout";
  Window* w = Window::create(s);
  ASSERT_NE(w, nullptr);
  const Color16 red{0xFFFF, 0, 0};
  w->port().setForeColor(red);
  w->port().rect(ShapeVerb::Paint, MakeRect(140, 180, 160, 200));  // at the content's bottom
  w->flush();

  w->setLeastContent(300, 200);
  w->resize(300, 120);  // the room below its top that the screen has
  EXPECT_EQ(w->contentRect(), MakeRect(50, 60, 350, 260));
  EXPECT_EQ(w->shownRect(), MakeRect(50, 60, 350, 180));
  EXPECT_EQ(w->port().bounds(), MakeRect(0, 0, 300, 200));
  EXPECT_EQ(w->port().pixel(150, 190), red);  // nothing drawn was lost

  // Scrolled to the bottom: the content moves up behind the window, which stays.
  w->scrollTo(Point{0, 500});
  EXPECT_EQ(w->contentRect(), MakeRect(50, -20, 350, 180));
  EXPECT_EQ(w->shownRect(), MakeRect(50, 60, 350, 180));
  // A click on the red square is a click at its point of the content.
  DiscardEvents(kAllEvents, 0);
  ASSERT_TRUE(SendMouseToWindow(w, Point{150, 190}, true, 0));
  Event ev;
  ASSERT_TRUE(FetchEvent(EventMaskOf(kEventMouseDown), 0, ev));
  EXPECT_EQ(ev.where, (Point{50 + 150, -20 + 190}));
  EXPECT_EQ(w->port().globalToLocal(ev.where), (Point{150, 190}));
  Window* hit = nullptr;
  EXPECT_EQ(FindWindowPart(ev.where, hit), WindowPart::Content);
  EXPECT_EQ(hit, w);
  // Above the window, where scrolled-out content lies, the window is not hit.
  EXPECT_NE(FindWindowPart(Point{100, 30}, hit), WindowPart::Content);
  DiscardEvents(kAllEvents, 0);

  // A size the program gives keeps the content; the user's size ends the scrolling.
  w->resize(300, 100);
  EXPECT_EQ(w->port().bounds(), MakeRect(0, 0, 300, 200));
  ResizeFrame(w, 280, 150);
  EXPECT_EQ(w->port().bounds(), MakeRect(0, 0, 280, 150));
  EXPECT_EQ(w->shownRect(), w->contentRect());
  w->resize(200, 100);
  EXPECT_EQ(w->port().bounds(), MakeRect(0, 0, 200, 100));
  Window::destroy(w);
  ResetEventQueue();
}

TEST(SystemHooks, BeepAndWarpReachTheToolboxOnceItRuns) {
  qm::platform::SetBeepHandler(nullptr);
  qm::platform::SetWarpHandler(nullptr);
  ASSERT_TRUE(qm::platform::EnsureRuntime());
  const int32_t before = qm::platform::BeepCount();
  qm::platform::SystemBeep(1);
  EXPECT_EQ(qm::platform::BeepCount(), before + 1);
  qm::platform::WarpPointer(123, 45);
  EXPECT_EQ(qm::platform::PointerLocation(), (qm::platform::Point{123, 45}));
}

TEST(ScriptedPointer, EachSampleReadTakesOneAndARunOutScriptLetsGo) {
  ASSERT_TRUE(EnsureRuntime());
  WarpPointer(Point{100, 100});
  ScriptPointer({PointerSample{Point{10, 20}, true, kModOption, false},
                 PointerSample{Point{5, -3}, true, 0, true},
                 PointerSample{Point{0, 0}, false, kModShift, true}});
  // Before the first sample the hold has begun where the pointer was.
  EXPECT_TRUE(PointerButtonDown());
  EXPECT_EQ(PointerLocation(), (Point{100, 100}));
  EXPECT_EQ(SamplePointer(), (Point{10, 20}));
  EXPECT_EQ(PointerLocation(), (Point{10, 20}));  // reading does not take a sample
  EXPECT_EQ(CurrentModifiers(), kModOption);
  WarpPointer(Point{50, 50});
  EXPECT_EQ(SamplePointer(), (Point{55, 47}));  // relative to where the pointer is
  EXPECT_TRUE(PointerButtonDown());
  EXPECT_EQ(SamplePointer(), (Point{55, 47}));
  EXPECT_FALSE(PointerButtonDown());
  EXPECT_EQ(CurrentModifiers(), kModShift);
  ScriptPointer({});
  EXPECT_TRUE(PointerButtonDown());
  SamplePointer();
  EXPECT_FALSE(PointerButtonDown());
  ClearPointerScript();
  EXPECT_FALSE(PointerScripted());
}
