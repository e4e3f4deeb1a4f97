/*
 * Checks which cursor is shown for each shape and how mouse events turn into buttons and world
 * coordinates. Cursor state and theEvent_MacEnv are global, so the fixture initialises the module
 * before and after each test. The animation tests depend on real time: they expect no step within
 * a short interval and one after it has passed.
 */
#include "Mouse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Cursors.h"
#include "Events.h"
#include "GraphTestWindow.h"
#include "MacEnv.h"
#include "RealTime.h"

namespace qp = qm::platform;
using qm::test::GraphTestWindow;

namespace {

class MouseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qp::EnsureRuntime();
    InitModule_RealTime();
    ShowHelp_8 = false;
    Initialize_Mouse();
  }
  void TearDown() override {
    theEvent_MacEnv = qp::Event{};
    ShowHelp_8 = false;
    Initialize_Mouse();
  }
};

TEST_F(MouseTest, WaitCursorAdvancesAtMostOncePerSecond) {
  SetCursorShape_Mouse(1);
  EXPECT_EQ(GetCursorShape_Mouse(), 1);
  EXPECT_EQ(qp::ShownCursorNumber(), 3000);
  // The thousand calls fall within one second, so the frame stays at 3000; the sleep of 1010 ms
  // below lets a single step through.
  for (int i = 0; i < 1000; ++i) SetWaitOrWatchCursor_Mouse();
  EXPECT_EQ(qm::WaitFrame(), 3000);
  SetCursorShape_Mouse(1);  // already active: no restart
  std::this_thread::sleep_for(std::chrono::milliseconds(1010));
  SetWaitOrWatchCursor_Mouse();
  EXPECT_EQ(qm::WaitFrame(), 3001);
  EXPECT_EQ(qp::ShownCursorNumber(), 3001);
  // Another shape in between restarts the wait animation; the watch resumes where it was.
  SetCursorShape_Mouse(2);
  EXPECT_EQ(GetCursorShape_Mouse(), 2);
  const int32_t watch = qm::WatchFrame();
  SetCursorShape_Mouse(0);
  SetCursorShape_Mouse(2);
  EXPECT_EQ(qm::WatchFrame(), watch);
  SetCursorShape_Mouse(1);
  EXPECT_EQ(qm::WaitFrame(), 3000);
  // A shape number that is not known falls back to the arrow, 0.
  SetCursorShape_Mouse(9);
  EXPECT_EQ(GetCursorShape_Mouse(), 0);
}

TEST_F(MouseTest, CrossCursorsCycleAndHelpArrowWaitsForTheArrow) {
  // The index counts from 5003, so 2 gives 5005 and 7 gives 5010. With true the next cross is
  // taken instead, at most once in half a second.
  SelectCrossCursor_Mouse(2, false);
  EXPECT_EQ(qm::CrossCursorNumber(), 5005);
  EXPECT_EQ(GetCursorShape_Mouse(), 4);
  SelectCrossCursor_Mouse(0, true);  // 5006 does not exist: back to the first cross
  EXPECT_EQ(qm::CrossCursorNumber(), 5003);
  SelectCrossCursor_Mouse(0, true);  // within half a second: nothing
  EXPECT_EQ(qm::CrossCursorNumber(), 5003);
  SelectCrossCursor_Mouse(7, false);  // the help arrow's number exists and is used
  EXPECT_EQ(qm::CrossCursorNumber(), 5010);
  EXPECT_EQ(qp::ShownCursorNumber(), 5010);

  SetCursorShape_Mouse(1);
  // Turning help on leaves the wait cursor alone; 5010 only replaces the arrow, once that is set.
  SetHelpCursor_Mouse(true);
  EXPECT_EQ(qp::ShownCursorNumber(), 3000);
  SetArrowCursor_Mouse();
  EXPECT_EQ(qp::ShownCursorNumber(), 5010);
  SetHelpCursor_Mouse(false);
  EXPECT_EQ(qp::ShownCursorNumber(), -1);
  SetEditCursor_Mouse();
  EXPECT_EQ(GetCursorShape_Mouse(), 3);
  EXPECT_EQ(qp::ShownCursorNumber(), 5002);
}

TEST_F(MouseTest, MouseDownEventGivesButtonsWorldPointAndInside) {
  GraphTestWindow tw(200, 100);
  GraphWindow v = CreateWindowInt_Graphics(tw.root, 10, 10, 110, 60);
  // The edges at 10, 110 and 60 are excluded, leaving 99 by 49 pixels. Scaling to 98 and 48 makes
  // one unit one pixel: h 50 gives x 39, and v 30 gives y 29, as y grows upwards.
  SetScaling_Graphics(v, 0, 0, 98, 48);
  // Events carry global positions, so the local test points are shifted by the window's origin.
  const qp::Point origin = tw.port->localToGlobal({0, 0});
  struct Case {
    uint16_t kind, modifiers;
    int32_t h, v;
    MouseButtons buttons;
    bool inside;
  } cases[] = {
      {qp::kEventMouseDown, qp::kModShift | qp::kModCommand, 50, 30, 34, true},
      {qp::kEventMouseDown, 0, 50, 30, 1, true},
      {qp::kEventMouseDown, 0, 10, 30, 1, false},  // on the left edge: outside
      {qp::kEventKeyDown, 0, 50, 30, 0, false},
  };
  for (const Case& c : cases) {
    theEvent_MacEnv = qp::Event{};
    theEvent_MacEnv.kind = c.kind;
    theEvent_MacEnv.modifiers = c.modifiers;
    theEvent_MacEnv.where = {origin.h + c.h, origin.v + c.v};
    double x = -1, y = -1;
    // The 99 proves that buttons are written even for a key event, which must give 0.
    MouseButtons b = 99;
    EXPECT_EQ(ReadEvent_Mouse(tw.root, v, x, y, b), c.inside) << c.h;
    EXPECT_EQ(b, c.buttons);
    if (c.kind == qp::kEventMouseDown) {
      EXPECT_NEAR(x, c.h - 11, 1e-9);
      EXPECT_NEAR(y, 48 - (c.v - 11), 1e-9);
    }
  }
  double x, y;
  MouseButtons b;
  EXPECT_FALSE(Read_Mouse(nullptr, v, x, y, b));
  // The pointer is inside with no button held: Read_Mouse returns true for the place while buttons
  // are 0.
  qp::NotePointer({origin.h + 50, origin.v + 30}, false);
  EXPECT_TRUE(Read_Mouse(tw.root, v, x, y, b));
  EXPECT_EQ(b, 0);
}

}  // namespace
