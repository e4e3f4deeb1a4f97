/*
 * Checks a terminal's two scroll bars in a test window: where they sit, how a text position
 * becomes a bar value, and how a click becomes a position again. The position lives in the globals
 * FirstLine_EditState and FirstColumn_EditState. Update_ScrollBars carries it into the bars, and
 * Track_ScrollBars carries a click at theEvent_MacEnv.where back into it. A test therefore sets
 * lines and position, updates the bars, places a click on a part of a bar and tracks it.
 */
#include "ScrollBars.h"

#include "BufferText.h"
#include "EditState.h"
#include "MacEnv.h"
#include "TerminalTestWindow.h"

#include <gtest/gtest.h>

using qm::test::TerminalTestWindow;

namespace {

// The rectangle is top, left, bottom, right. A width of 300 gives d = 300 - 16 + 2 = 286 and e =
// 286 / 4 = 71, so the bar starts at 286 - 71 = 215. At width 150 a quarter of 136 is only 34,
// which is raised to 60; at width 70 the bar takes all 56.
TEST(ScrollBars, LeftPosition) {
  EXPECT_EQ(LeftPosition_ScrollBars(Rect{0, 0, 200, 300}), 215);  // d 286, e 71
  EXPECT_EQ(LeftPosition_ScrollBars(Rect{0, 0, 200, 70}), 0);     // d 56, e 56
  EXPECT_EQ(LeftPosition_ScrollBars(Rect{0, 0, 200, 150}), 76);   // e raised to 60
}

class ScrollBarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w = std::make_unique<TerminalTestWindow>(600, 400, true);
    t = w->terminal;
    ASSERT_NE(t, nullptr);
    Create_ScrollBars(t);
    ASSERT_NE(t->verticalBar, nullptr);
    Console_EditState = t;
    SetSize_ANSITerm(t);
    EditBuffer_EditState = Create_Buffer("Scroll.Text", BufferOrganization(3));
    // Lines count from 1 and columns from 0, so the vertical value is the first line less 1 while
    // the horizontal value is the first column itself.
    FirstLine_EditState = 1;
    FirstColumn_EditState = 0;
    Scrolled_EditState = false;
    gInBackground_MacEnv = false;
  }
  void Lines(int32_t n) {
    // Records are numbered from 1, so this range empties the buffer and the loop leaves exactly n
    // lines.
    Remove_BufferText(EditBuffer_EditState, 1, RecordCount_BufferText(EditBuffer_EditState));
    for (int32_t i = 0; i < n; ++i) Append_BufferText(EditBuffer_EditState, "text");
  }
  // Puts the event's point on a local point of the window.
  void ClickAt(int32_t h, int32_t v) {
    theEvent_MacEnv.where = w->Port().localToGlobal(qm::platform::Point{h, v});
  }
  std::unique_ptr<TerminalTestWindow> w;
  TerminalRecord* t = nullptr;
};

TEST_F(ScrollBarsTest, Geometry) {
  const ScrollBarRecord* v = t->verticalBar;
  const ScrollBarRecord* h = t->horizontalBar;
  // The vertical bar spans 585 to 601 across and ends at 386; the horizontal one ends at 586 and
  // starts at 385. The two frames overlap by one pixel where they meet.
  EXPECT_EQ(v->bounds.left, 600 - 16 + 1);
  EXPECT_EQ(v->bounds.top, -1);
  EXPECT_EQ(v->bounds.right, 601);
  EXPECT_EQ(v->bounds.bottom, 400 - 16 + 2);
  EXPECT_EQ(h->bounds.left, LeftPosition_ScrollBars(Rect{0, 0, 400, 600}));
  EXPECT_EQ(h->bounds.top, 400 - 16 + 1);
  EXPECT_EQ(h->bounds.right, 600 - 16 + 2);
  // The bars are drawn into the window's image: the frame is black.
  EXPECT_EQ(w->Port().pixel(v->bounds.left, 100), qm::platform::kBlack16);
}

TEST_F(ScrollBarsTest, LongBuffersAreScaledOntoTheBar) {
  const int32_t height = WindowHeight_EditState;
  Lines(1000 + height);
  FirstLine_EditState = 500;
  Update_ScrollBars(t);
  EXPECT_DOUBLE_EQ(t->scrollFactor, 0.256);
  EXPECT_EQ(t->verticalBar->value, 127);
  EXPECT_EQ(t->verticalBar->maximum, 255);
  EXPECT_TRUE(t->verticalBar->active);

  // Releasing the thumb where it is shows line 500 first again.
  FirstLine_EditState = 1;
  const ScrollBarRecord* v = t->verticalBar;
  int32_t thumb = -1;
  // The thumb's place is not computed here but searched for from the top, 8 pixels in, which is
  // the middle of the 16 pixel wide bar.
  for (int32_t y = v->bounds.top; y < v->bounds.bottom && thumb < 0; ++y)
    if (qm::scrollbars::FindPart(v, v->bounds.left + 8, y) == kScrollPartThumb) thumb = y;
  ASSERT_GE(thumb, 0);
  ClickAt(v->bounds.left + 8, thumb + 2);
  EXPECT_TRUE(Track_ScrollBars(t));
  EXPECT_EQ(FirstLine_EditState, 500);
  EXPECT_TRUE(Scrolled_EditState);

  // The thumb at either end of the scaled bar shows the first line or the last page: the scaled
  // line fell short of both (line 3 for the top, the last page less its last line for the bottom).
  for (const int32_t end : {1001, 1}) {
    SCOPED_TRACE(end);
    FirstLine_EditState = end;
    Update_ScrollBars(t);
    EXPECT_EQ(t->verticalBar->value, end == 1 ? 0 : 255);
    FirstLine_EditState = 500;
    thumb = -1;
    for (int32_t y = v->bounds.top; y < v->bounds.bottom && thumb < 0; ++y)
      if (qm::scrollbars::FindPart(v, v->bounds.left + 8, y) == kScrollPartThumb) thumb = y;
    ASSERT_GE(thumb, 0);
    ClickAt(v->bounds.left + 8, thumb + 2);
    EXPECT_TRUE(Track_ScrollBars(t));
    EXPECT_EQ(FirstLine_EditState, end);
  }

  // 100 lines past the window fit the bar's steps, so no scaling is needed and each step is one
  // line.
  Lines(100 + height);
  FirstLine_EditState = 10;
  Update_ScrollBars(t);
  EXPECT_EQ(t->verticalBar->value, 9);
  EXPECT_EQ(t->verticalBar->maximum, 100);
  EXPECT_DOUBLE_EQ(t->scrollFactor, 1.0);

  // When the text just fills the window there is nothing to scroll to.
  Lines(height);
  Update_ScrollBars(t);
  EXPECT_FALSE(t->verticalBar->active);
}

// With more lines than the bar has steps, the thumb released at the bottom shows the last
// lines, and released in place keeps the view where it was.
TEST_F(ScrollBarsTest, AScaledThumbReachesTheEnd) {
  const int32_t height = WindowHeight_EditState;
  const ScrollBarRecord* v = t->verticalBar;
  for (const int32_t excess : {300, 1000, 5000, 19999}) {
    Lines(excess + height);
    // The last possible first line must come back exactly. The middle one may be off by about the
    // lines one bar step covers: 2 for an excess of 300, 79 for 19999.
    for (const int32_t first : {excess + 1, excess / 2}) {
      SCOPED_TRACE(std::to_string(excess) + " lines past the window, first " +
                   std::to_string(first));
      FirstLine_EditState = first;
      Update_ScrollBars(t);
      int32_t thumb = -1;
      for (int32_t y = v->bounds.top; y < v->bounds.bottom && thumb < 0; ++y)
        if (qm::scrollbars::FindPart(v, v->bounds.left + 8, y) == kScrollPartThumb) thumb = y;
      ASSERT_GE(thumb, 0);
      // Moving the view away first makes a release that sets nothing fail.
      FirstLine_EditState = 1;
      ClickAt(v->bounds.left + 8, thumb + 2);
      EXPECT_TRUE(Track_ScrollBars(t));
      if (first == excess + 1)
        EXPECT_EQ(FirstLine_EditState, first);
      else
        EXPECT_NEAR(FirstLine_EditState, first, excess / 256 + 1);
    }
  }
}

TEST_F(ScrollBarsTest, HorizontalArrowsAndPages) {
  Lines(10);
  Update_ScrollBars(t);
  const ScrollBarRecord* h = t->horizontalBar;
  ASSERT_TRUE(h->active);
  EXPECT_EQ(h->maximum, t->columns);
  const int32_t v = h->bounds.top + 8;

  ClickAt(h->bounds.right - 16 - 3, v);  // page right
  EXPECT_EQ(qm::scrollbars::FindPart(h, h->bounds.right - 19, v), kScrollPartPageDown);
  EXPECT_TRUE(Track_ScrollBars(t));
  EXPECT_EQ(FirstColumn_EditState, t->columns / 2);
  // Tracking has to move the bar as well, since no update runs in between.
  EXPECT_EQ(h->value, t->columns / 2);

  // A page left from column 10 must stop at column 0 and not go negative.
  FirstColumn_EditState = 10;
  Update_ScrollBars(t);
  int32_t page = -1;
  for (int32_t x = h->bounds.left; x < h->bounds.right && page < 0; ++x)
    if (qm::scrollbars::FindPart(h, x, v) == kScrollPartPageUp) page = x;
  ASSERT_GE(page, 0);
  ClickAt(page, v);  // page left
  EXPECT_TRUE(Track_ScrollBars(t));
  EXPECT_EQ(FirstColumn_EditState, 0);

  // A click on an arrow that cannot move further still counts as handled.
  ClickAt(h->bounds.left + 4, v);  // left arrow at column 0
  EXPECT_TRUE(Track_ScrollBars(t));
  EXPECT_EQ(FirstColumn_EditState, 0);
  ClickAt(h->bounds.right - 6, v);  // right arrow
  EXPECT_TRUE(Track_ScrollBars(t));
  EXPECT_EQ(FirstColumn_EditState, 1);

  ClickAt(100, 100);  // the text
  EXPECT_FALSE(Track_ScrollBars(t));
}

TEST_F(ScrollBarsTest, WideTerminalsHaveAnInactiveHorizontalBar) {
  Lines(10);
  // Only the column count changes; the window stays as it is, so the update alone must switch the
  // bar off.
  t->columns = 254;
  Update_ScrollBars(t);
  EXPECT_FALSE(t->horizontalBar->active);
  EXPECT_EQ(qm::scrollbars::FindPart(t->horizontalBar, t->horizontalBar->bounds.left + 30,
                                     t->horizontalBar->bounds.top + 8),
            kScrollPartNone);
}

TEST_F(ScrollBarsTest, HideShowAndResize) {
  Show_ScrollBars(t, false);
  EXPECT_FALSE(t->verticalBar->visible);
  EXPECT_EQ(w->Port().pixel(t->verticalBar->bounds.left, 100), qm::platform::kWhite16);
  Show_ScrollBars(t, true);
  EXPECT_TRUE(t->verticalBar->visible);
  t->window->setOwner(t);  // window events and resizes go to the terminal
  WindowParameters p = w->params;
  // The sum is an int and needs the cast back. The window grows from 600 to 700, which puts the
  // bar's right edge at 701.
  p.right = int16_t(p.right + 100);
  SetWindowParameters_ModWindow(w->window, p);
  EXPECT_EQ(t->verticalBar->bounds.right, 701);
}

TEST(ScrollBarsNil, TerminalsWithoutBarsAreIgnored) {
  // Create_ScrollBars is not called for this window, so each call must cope with missing bars.
  TerminalTestWindow w(300, 200);
  Update_ScrollBars(w.terminal);
  Show_ScrollBars(w.terminal, true);
  Resize_ScrollBars(w.terminal);
  EXPECT_FALSE(Track_ScrollBars(w.terminal));
  EXPECT_FALSE(Track_ScrollBars(nullptr));
}

}  // namespace
