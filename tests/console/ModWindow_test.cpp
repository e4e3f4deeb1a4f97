#include "ModWindow.h"

#include "ANSITerm.h"
#include "AppRuntime.h"
#include "Buffer.h"
#include "GraphBase.h"
#include "IOBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qp = qm::platform;

namespace {

bool Same(const WindowParameters& a, const WindowParameters& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right &&
         a.font == b.font && a.size == b.size;
}

std::string Show(const WindowParameters& p) {
  return std::to_string(p.top) + "," + std::to_string(p.left) + "," + std::to_string(p.bottom) +
         "," + std::to_string(p.right) + " size " + std::to_string(p.size);
}

TEST(ModWindowFit, ToScreen) {
  const qp::Rect screen = qp::MakeRect(0, 0, 1024, 768);
  struct Case {
    WindowParameters in;
    const qp::Rect* device;
    WindowParameters want;
  };
  const Case cases[] = {
      {{10, -50, 100, 5000, 0, 4}, &screen, {25, 1, 100, 1023, 0, 6}},
      {{100, 2000, 200, 2100, 0, 12}, &screen, {100, 1003, 200, 1023, 0, 12}},
      {{900, 10, 950, 300, 0, 60}, &screen, {757, 10, 767, 300, 0, 48}},
      {{100, 600, 200, 900, 0, 9}, nullptr, {100, 600, 200, 639, 0, 9}},  // 640 by 480
  };
  for (const Case& c : cases) {
    WindowParameters p = c.in;
    qm::FitToScreen(c.device, 22, p);
    EXPECT_TRUE(Same(p, c.want)) << Show(p);
  }
}

// A window whose place was stored on a larger screen comes back within reach, keeping its
// size; a window the user can reach on any screen is left where it is.
TEST(ModWindowFit, KeepsWindowsWithinReach) {
  const std::vector<qp::Rect> one{qp::MakeRect(0, 0, 1280, 900)};
  const std::vector<qp::Rect> two{qp::MakeRect(0, 0, 1280, 900),
                                  qp::MakeRect(1280, 0, 2560, 900)};
  struct Case {
    const std::vector<qp::Rect>* screens;
    WindowParameters in;
    bool moved;
    WindowParameters want;
  };
  const Case cases[] = {
      // Beyond the right and the bottom edge (left 1400, top 950, 638 by 90).
      {&one, {950, 1400, 1040, 2038, 0, 9}, true, {860, 1240, 950, 1878, 0, 9}},
      // Above the screen and far to the left.
      {&one, {-300, -900, -100, -100, 0, 9}, true, {44, -760, 244, 40, 0, 9}},
      // Under the menu bar.
      {&one, {10, 100, 200, 400, 0, 9}, true, {44, 100, 234, 400, 0, 9}},
      // Mostly off the screen, but enough of the title bar on it: stays.
      {&one, {850, 1200, 1400, 1800, 0, 9}, false, {850, 1200, 1400, 1800, 0, 9}},
      {&one, {100, 100, 300, 400, 0, 9}, false, {100, 100, 300, 400, 0, 9}},
      // On a second screen: stays; beyond both: back on the first.
      {&two, {10, 1400, 200, 2000, 0, 9}, false, {10, 1400, 200, 2000, 0, 9}},
      {&two, {100, 2600, 300, 3000, 0, 9}, true, {100, 1240, 300, 1640, 0, 9}},
  };
  for (const Case& c : cases) {
    WindowParameters p = c.in;
    EXPECT_EQ(qm::KeepReachable(*c.screens, 22, p), c.moved) << Show(c.in);
    EXPECT_TRUE(Same(p, c.want)) << Show(c.in) << " -> " << Show(p);
  }
}

// A place stored on a larger screen comes back whole on the screen at hand, moved first and
// shrunk only where the screen is smaller than the window; a place whole on the screen stays.
// A window over a kept-clear rectangle (the control window's rows) moves off it: where it fits
// whole with the least move, else where most of it fits.
TEST(ModWindowFit, PlacesWindowsWholeOnTheScreenAndOffTheKeptRectangles) {
  const std::vector<qp::Rect> small{qp::MakeRect(0, 0, 1024, 768)};
  const std::vector<qp::Rect> smallest{qp::MakeRect(0, 0, 800, 600)};
  const std::vector<qp::Rect> two{qp::MakeRect(0, 0, 1280, 900),
                                  qp::MakeRect(1280, 0, 2560, 900)};
  const std::vector<qp::Rect> none;
  // The control window along the bottom of each screen (638 by 78).
  const std::vector<qp::Rect> control768{qp::MakeRect(2, 690, 640, 768)};
  const std::vector<qp::Rect> control600{qp::MakeRect(2, 522, 640, 600)};
  struct Case {
    const char* what;
    const std::vector<qp::Rect>* screens;
    const std::vector<qp::Rect>* keep;
    WindowParameters in;
    bool moved;
    WindowParameters want;
  };
  const Case cases[] = {
      {"whole and clear", &small, &control768, {100, 100, 300, 400, 0, 9}, false,
       {100, 100, 300, 400, 0, 9}},
      {"just above the kept one", &small, &control768, {368, 2, 668, 553, 0, 9}, false,
       {368, 2, 668, 553, 0, 9}},
      {"control window below the edge", &small, &none, {728, 2, 806, 640, 0, 9}, true,
       {690, 2, 768, 640, 0, 9}},
      {"40 pixels on the screen", &small, &control768, {44, 984, 575, 1588, 0, 9}, true,
       {44, 420, 575, 1024, 0, 9}},
      {"under the menu bar", &small, &none, {10, 100, 200, 400, 0, 9}, true,
       {44, 100, 234, 400, 0, 9}},
      {"taller than the screen", &small, &none, {10, 10, 910, 310, 0, 9}, true,
       {44, 10, 768, 310, 0, 9}},
      {"whole but over the kept one", &small, &control768, {600, 2, 768, 376, 0, 9}, true,
       {500, 2, 668, 376, 0, 9}},
      {"moved onto the screen, then above the kept one", &small, &control768,
       {592, 2, 895, 553, 0, 9}, true, {365, 2, 668, 553, 0, 9}},
      {"beside the kept one moves it least", &small, &control768, {592, 554, 777, 793, 0, 9},
       true, {583, 641, 768, 880, 0, 9}},
      {"shrunk above it where nothing whole fits", &smallest, &control600,
       {44, 984, 575, 1588, 0, 9}, true, {44, 196, 500, 800, 0, 9}},
      {"whole on the second screen", &two, &none, {30, 1400, 200, 2000, 0, 9}, false,
       {30, 1400, 200, 2000, 0, 9}},
      {"onto the screen showing most of it", &two, &none, {100, 1200, 300, 1400, 0, 9}, true,
       {100, 1280, 300, 1480, 0, 9}},
      {"beyond both: the first screen", &two, &none, {100, 2600, 300, 3000, 0, 9}, true,
       {100, 880, 300, 1280, 0, 9}},
  };
  for (const Case& c : cases) {
    WindowParameters p = c.in;
    EXPECT_EQ(qm::PlaceWhole(*c.screens, 22, *c.keep, p), c.moved) << c.what;
    EXPECT_TRUE(Same(p, c.want)) << c.what << ": " << Show(c.in) << " -> " << Show(p);
  }
}

class ModWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qp::EnsureRuntime();
    InitModule_Buffer();
    Initialize_IOBase();
    Initialize_Graphics();
    Initialize_ANSITerm();
  }
  void TearDown() override {
    Remove_ModWindow(window);
    InitModule_Graphics();
    qp::SetCurrentPort(nullptr);
    InitModule_Buffer();
  }
  GraphWindow Make(WindowParameters& p, bool visible = false) {
    window = Create_ModWindow(0, p, kZoomDocumentDefinition, "Record test", true, true, visible);
    return window;
  }
  GraphWindow window = nullptr;
};

TEST_F(ModWindowTest, CreateFillsTheRecordAndRemoveClearsIt) {
  WindowParameters p{200, 100, 100, 400, 22, 10};  // bottom above top: exchanged
  ASSERT_NE(Make(p), nullptr);
  EXPECT_EQ(p.top, 100);
  EXPECT_EQ(p.bottom, 200);
  qp::Window* mac = GetMacWindow_ModWindow(window);
  ASSERT_NE(mac, nullptr);
  WindowRecord* r = window->owner;
  EXPECT_EQ(mac->owner(), r);
  EXPECT_TRUE(qm::HasSignature(r, "WIND"));
  EXPECT_EQ(qm::FindWindowRecord(mac), r);
  EXPECT_EQ(r->rootViewport, window);
  EXPECT_EQ(r->scaleFactor, 1);
  EXPECT_TRUE(r->zoomAllowed);
  EXPECT_FALSE(r->zoomed);
  EXPECT_EQ(window->right, 300);
  EXPECT_EQ(window->bottom, 100);
  EXPECT_EQ(window->font, 22);
  EXPECT_EQ(window->size, 10);
  EXPECT_GT(GetColors_ModWindow(window), 0);

  // Found through a terminal's record as well.
  TerminalRecord* t = Create_ANSITerm(false, window);
  mac->setOwner(t);
  EXPECT_EQ(qm::FindWindowRecord(mac), r);
  mac->setOwner(r);
  Close_ANSITerm(t);

  // A viewport that is not the root changes nothing.
  GraphWindow child = CreateWindowInt_Graphics(window, 10, 10, 50, 50);
  ASSERT_NE(child, nullptr);
  GraphWindow copy = child;
  Remove_ModWindow(copy);
  EXPECT_EQ(copy, child);

  const std::size_t before = qp::Window::all().size();
  Remove_ModWindow(window);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(r->signature[0], 0);
  EXPECT_EQ(qp::Window::all().size(), before - 1);
  EXPECT_EQ(qm::FindWindowRecord(nullptr), nullptr);
}

TEST_F(ModWindowTest, FailedCreationLeavesNothing) {
  WindowParameters p{100, 100, 200, 300, 22, 12};
  const std::size_t before = qp::Window::all().size();
  EXPECT_EQ(Create_ModWindow(0, p, 0, "", true, true, false), nullptr);
  EXPECT_EQ(Create_ModWindow(999, p, 0, "No such template", true, true, false), nullptr);
  EXPECT_EQ(qp::Window::all().size(), before);
  // A buffer "Graphics.Heap" that is no heap: there is no graphics heap.
  InitModule_Buffer();
  ASSERT_NE(Create_Buffer("Graphics.Heap", BufferOrganization(0)), nullptr);
  EXPECT_EQ(Create_ModWindow(0, p, 0, "No heap", true, true, false), nullptr);
}

TEST_F(ModWindowTest, ParametersMoveAndSizeTheWindow) {
  WindowParameters p{100, 100, 200, 300, 22, 12};
  ASSERT_NE(Make(p), nullptr);
  WindowParameters q{260, 150, 160, 450, 22, 14};  // bottom above top
  SetWindowParameters_ModWindow(window, q);
  EXPECT_EQ(q.top, 160);
  EXPECT_EQ(q.bottom, 260);
  EXPECT_EQ(window->right, 300);
  EXPECT_EQ(window->bottom, 100);
  WindowParameters read{};
  GetWindowParameters_ModWindow(window, read);
  EXPECT_TRUE(Same(read, q)) << Show(read);

  // The same rectangle does not move the window but still sets font and size.
  WindowParameters same = q;
  same.size = 9;
  SetWindowParameters_ModWindow(window, same);
  GetWindowParameters_ModWindow(window, read);
  EXPECT_EQ(read.size, 9);
  EXPECT_EQ(read.top, 160);
}

// A stored place beyond the screen is moved within reach when the window is made, and a window
// moved out of reach comes back when it is shown or brought to the front.
TEST_F(ModWindowTest, WindowsAreMadeAndShownWithinReach) {
  const qp::Rect s = qp::MainScreenRect();
  const int32_t menuBar = MenuBarHeight_ModWindow();
  auto reachable = [&](const qp::Rect& c) {
    return c.top > s.top + menuBar && c.top <= s.bottom &&
           std::min(c.right, s.right) - c.left >= 40;
  };
  WindowParameters p{int16_t(s.bottom + 50), int16_t(s.right + 120), int16_t(s.bottom + 140),
                     int16_t(s.right + 758), 22, 10};
  ASSERT_NE(Make(p), nullptr);
  qp::Window* mac = GetMacWindow_ModWindow(window);
  EXPECT_TRUE(reachable(mac->contentRect())) << Show(p);
  EXPECT_EQ(mac->contentRect().width(), 638);
  EXPECT_EQ(mac->contentRect().height(), 90);

  for (void (*show)(GraphWindow) : {BringToFront_ModWindow, Show_ModWindow}) {
    Hide_ModWindow(window);
    WindowParameters away{int16_t(s.bottom + 50), int16_t(s.right + 120), int16_t(s.bottom + 140),
                          int16_t(s.right + 758), 22, 10};
    SetWindowParameters_ModWindow(window, away);
    ASSERT_FALSE(reachable(mac->contentRect()));
    show(window);
    EXPECT_TRUE(reachable(mac->contentRect()));
    EXPECT_EQ(mac->contentRect().width(), 638);
  }
}

// A window kept uncovered moves the windows made before it off its content, and the windows
// made after it are placed off it; once it is removed, nothing is kept clear.
TEST_F(ModWindowTest, WindowsStayOffAWindowKeptUncovered) {
  const qp::Rect s = qp::MainScreenRect();
  auto covers = [](const qp::Rect& a, const qp::Rect& b) {
    return a.left < b.right && b.left < a.right && a.top - 22 < b.bottom && b.top - 22 < a.bottom;
  };
  auto whole = [&](const qp::Rect& c) {
    return c.left >= s.left && c.right <= s.right && c.top >= s.top + 44 && c.bottom <= s.bottom;
  };
  // A window over the bottom rows, made before the kept one.
  WindowParameters early{int16_t(s.bottom - 150), int16_t(s.left + 10), int16_t(s.bottom - 10),
                         int16_t(s.left + 310), 22, 10};
  GraphWindow before =
      Create_ModWindow(0, early, kZoomDocumentDefinition, "Before", true, true, true);
  ASSERT_NE(before, nullptr);
  WindowParameters rows{int16_t(s.bottom - 78), int16_t(s.left + 2), int16_t(s.bottom),
                        int16_t(s.left + 640), 22, 10};
  ASSERT_NE(Make(rows, true), nullptr);
  const qp::Rect kept = GetMacWindow_ModWindow(window)->contentRect();
  ASSERT_TRUE(covers(GetMacWindow_ModWindow(before)->contentRect(), kept));
  KeepUncovered_ModWindow(window);
  const qp::Rect moved = GetMacWindow_ModWindow(before)->contentRect();
  EXPECT_FALSE(covers(moved, kept));
  EXPECT_TRUE(whole(moved));
  EXPECT_EQ(moved.width(), 300);
  EXPECT_EQ(moved.height(), 140);
  EXPECT_EQ(GetMacWindow_ModWindow(window)->contentRect(), kept);

  // Made afterwards over it: placed off it.
  WindowParameters late = early;
  GraphWindow after = Create_ModWindow(0, late, kZoomDocumentDefinition, "After", true, true, true);
  ASSERT_NE(after, nullptr);
  EXPECT_FALSE(covers(GetMacWindow_ModWindow(after)->contentRect(), kept));
  EXPECT_EQ(GetMacWindow_ModWindow(after)->contentRect().height(), 140);
  Remove_ModWindow(after);

  // Removed: nothing is kept clear any more.
  Remove_ModWindow(window);
  late = early;
  after = Create_ModWindow(0, late, kZoomDocumentDefinition, "After", true, true, true);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(late.top, early.top);
  EXPECT_EQ(late.left, early.left);
  Remove_ModWindow(after);
  Remove_ModWindow(before);
}

TEST_F(ModWindowTest, ZoomingAndTitles) {
  WindowParameters p{100, 100, 200, 300, 22, 12};
  ASSERT_NE(Make(p), nullptr);
  WindowRecord* r = window->owner;
  r->customZoom = true;
  r->customZoomRect[0] = 50, r->customZoomRect[1] = 60, r->customZoomRect[2] = 350;
  r->customZoomRect[3] = 560;
  ZoomOut_ModWindow(window);
  EXPECT_TRUE(r->zoomed);
  EXPECT_EQ(window->right, 500);
  EXPECT_EQ(window->bottom, 300);
  ZoomOut_ModWindow(window);  // already out
  EXPECT_EQ(r->savedRect[0], 100);
  ZoomIn_ModWindow(window);
  EXPECT_FALSE(r->zoomed);
  EXPECT_EQ(GetMacWindow_ModWindow(window)->contentRect(), qp::MakeRect(100, 100, 300, 200));

  r->zoomAllowed = false;
  Rect out{1, 2, 3, 4};
  DoZoom_ModWindow(window, out, true, false);
  EXPECT_FALSE(r->zoomed);
  EXPECT_EQ(out.top, 1);

  SetTitle_ModWindow(window, "First");
  SetTitle_ModWindow(window, "");
  EXPECT_EQ(GetMacWindow_ModWindow(window)->title(), "First");
}

TEST_F(ModWindowTest, NilHandles) {
  WindowParameters p{};
  GetWindowParameters_ModWindow(nullptr, p);
  SetWindowParameters_ModWindow(nullptr, p);
  Hide_ModWindow(nullptr);
  Show_ModWindow(nullptr);
  BringToFront_ModWindow(nullptr);
  ZoomOut_ModWindow(nullptr);
  EXPECT_FALSE(IsInFront_ModWindow(nullptr));
  EXPECT_EQ(GetMacWindow_ModWindow(nullptr), nullptr);
  EXPECT_EQ(GetColors_ModWindow(nullptr), 0);
  GraphWindow none = nullptr;
  Remove_ModWindow(none);
  EXPECT_EQ(MenuBarHeight_ModWindow(), qp::MenuBarHeight());
}

TEST_F(ModWindowTest, FrontWindow) {
  WindowParameters p{100, 100, 200, 300, 22, 12};
  ASSERT_NE(Make(p, true), nullptr);
  BringToFront_ModWindow(window);
  EXPECT_TRUE(IsInFront_ModWindow(window));
  Hide_ModWindow(window);
  EXPECT_FALSE(IsInFront_ModWindow(window));
}

}  // namespace
