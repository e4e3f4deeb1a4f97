/*
 * Draws into an offscreen child of a graph window and reads the window's port to see when the
 * pixels arrive. Drawing stays in the child's own image until Update_FastGraph copies it, or a
 * polyline call does so when its last argument is true. Resizing the parent gives the child a
 * blank image, so whatever was drawn before is lost and has to be drawn again.
 */
#include "FastGraph.h"

#include <gtest/gtest.h>

#include "GraphPoly.h"
#include "GraphTestWindow.h"

namespace qp = qm::platform;
using qm::test::GraphTestWindow;

namespace {

TEST(FastGraph, OffscreenChildSharesPixelsAndShowsOnlyOnUpdate) {
  GraphTestWindow tw(200, 150);
  GraphWindow p = CreateWindowInt_Graphics(tw.root, 20, 30, 120, 110);
  SetScaling_Graphics(p, 0, 0, 10, 10);
  GraphWindow c = CreateOffscreenWindow_FastGraph(p);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->offscreen);
  EXPECT_EQ(c->left, p->left);
  EXPECT_EQ(c->top, p->top);
  EXPECT_EQ(c->right, p->right);
  EXPECT_EQ(c->bottom, p->bottom);
  int32_t hp, vp, hc, vc;
  WindowToLocal_Graphics(p, 3.3, 7.7, hp, vp);
  WindowToLocal_Graphics(c, 3.3, 7.7, hc, vc);
  EXPECT_EQ(hp, hc);
  EXPECT_EQ(vp, vc);

  Line_Graphics(c, 0, 5, 10, 5);
  EXPECT_EQ(tw.CountNot(qp::kWhite16, 0, 0, 200, 150), 0);
  Update_FastGraph(c);
  // World 0..10 spans columns 21 to 119 of the parent, both ends included: 98 steps, so 99 pixels.
  EXPECT_EQ(tw.CountNot(qp::kWhite16, 0, 0, 200, 150), 10 * 98 / 10 + 1);
  int32_t h, v;
  WindowToLocal_Graphics(p, 5, 5, h, v);
  EXPECT_NE(tw.port->pixel(h, v), qp::kWhite16);

  // Polylines update the window themselves when asked to.
  ClearWindow_Graphics(c);
  // Three samples over 0..9 lie at x = 0, 3 and 6, so x = 5 falls on the line at height 2.
  const float s[3] = {2, 2, 2};
  PolylineReal_GraphPoly(c, 0, 0, 9, s, 3, true, false, true);
  WindowToLocal_Graphics(p, 5, 5, h, v);
  EXPECT_EQ(tw.port->pixel(h, v), qp::kWhite16);  // the cleared image replaced the old line
  WindowToLocal_Graphics(p, 5, 2, h, v);
  EXPECT_NE(tw.port->pixel(h, v), qp::kWhite16);

  Update_FastGraph(p);        // on-screen: nothing
  CopyWindow_FastGraph(c, c);  // same viewport: nothing
  // Device 3 needs no path, so it is the telling case: an offscreen window stays on device 0 and
  // begins no picture.
  SetOutputDevice_Graphics(c, 2, nullptr, -1);
  SetOutputDevice_Graphics(c, 3, nullptr, -1);
  EXPECT_EQ(GetOutputDevice_Graphics(c), 0);
  EXPECT_EQ(PictureHandle_Graphics, nullptr);
}

TEST(FastGraph, ResizingTheParentRebuildsABlankImage) {
  GraphTestWindow tw(200, 150);
  GraphWindow p = CreateWindowInt_Graphics(tw.root, 20, 30, 120, 110);
  GraphWindow c = CreateOffscreenWindow_FastGraph(p);
  ASSERT_NE(c, nullptr);
  FilledRectangle_Graphics(c, 0, 0, 1, 1);
  ResizeWindowInt_Graphics(p, 20, 30, 180, 140);
  EXPECT_EQ(c->right, 180);
  EXPECT_EQ(c->bottom, 140);
  Update_FastGraph(c);
  EXPECT_EQ(tw.CountNot(qp::kWhite16, 0, 0, 200, 150), 0);
  FilledRectangle_Graphics(c, 0, 0, 1, 1);
  Update_FastGraph(c);
  // The unit square runs from one pixel inside the left and top edges up to, but excluding, the
  // last one: 158 by 108.
  EXPECT_EQ(tw.CountNot(qp::kWhite16, 0, 0, 200, 150), (160 - 2) * (110 - 2));
  GraphWindow var = c;
  RemoveWindow_Graphics(var);
  EXPECT_EQ(var, nullptr);
  EXPECT_EQ(p->firstChild, nullptr);
}

}  // namespace
