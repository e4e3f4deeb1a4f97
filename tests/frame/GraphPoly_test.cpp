#include "GraphPoly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "GraphTestWindow.h"
#include "Picture.h"

namespace qp = qm::platform;
using qm::test::GraphTestWindow;

namespace {

// The row the viewport's real scaling gives a world y.
int16_t RowOf(GraphWindow w, double y) { return int16_t(std::round((y + w->yOffset) * w->yFactor)); }

TEST(GraphPoly, ThousandSamplesOverHundredOneColumnsUseColumnsOfTen) {
  GraphTestWindow tw(100, 120);  // left 0, right 100: 101 columns
  GraphWindow w = tw.root;
  SetScaling_Graphics(w, 0, 0, 1000, 1000);
  std::vector<float> s(1000);
  for (int i = 0; i < 1000; ++i) s[i] = float(i);
  PolylineReal_GraphPoly(w, 3, 0, 1000, s.data(), 1000, true, false, false);
  const PolylineSlot& S = w->slots[3];
  ASSERT_NE(S.store, nullptr);
  EXPECT_FALSE(S.perPoint);
  EXPECT_TRUE(S.increasing);
  EXPECT_EQ(S.startColumn, 1);
  EXPECT_GT(S.count, 90);
  EXPECT_LE(S.count, 101);
  // Step 0.098 pixel: k = 10, so each column holds 10 or 11 samples (column 0: 0..10,
  // column 1: 11..20, column 2: 21..30).
  EXPECT_EQ(S.store[0], RowOf(w, 0));
  EXPECT_EQ(S.store[1], RowOf(w, 10));
  EXPECT_EQ(S.store[3], RowOf(w, 20));
  // A jump between columns: the third column is stretched down to meet the second.
  std::vector<float> jump(1000, 0.0f);
  for (int i = 21; i < 1000; ++i) jump[i] = 500.0f;
  PolylineReal_GraphPoly(w, 4, 0, 1000, jump.data(), 1000, true, false, false);
  const PolylineSlot& J = w->slots[4];
  EXPECT_EQ(J.store[2], RowOf(w, 0));
  EXPECT_EQ(J.store[3], RowOf(w, 0));
  EXPECT_EQ(J.store[4], J.store[3] - 1);
  EXPECT_EQ(J.store[5], RowOf(w, 500));
  EXPECT_EQ(J.store[6], RowOf(w, 500));  // the fourth needed no stretch
  EXPECT_EQ(S.storeSize, (101 + 1) * 4);
  // The spans were drawn: column 1 is dark at its bottom row.
  EXPECT_NE(tw.port->pixel(1, RowOf(w, 0)), qp::kWhite16);
}

TEST(GraphPoly, StepOfOnePixelIsPerPointAndFillsOneEntryMoreThanColumns) {
  GraphTestWindow tw(100, 120);
  GraphWindow w = tw.root;
  SetScaling_Graphics(w, 0, 0, 98, 100);  // one world unit per pixel
  std::vector<double> s(400, 50.0);
  PolylineLongReal_GraphPoly(w, 0, 0, 400, s.data(), 400, true, false, false);
  const PolylineSlot& S = w->slots[0];
  ASSERT_TRUE(S.perPoint);
  EXPECT_EQ(S.storeSize, (101 + 1) * 4);
  // Samples beyond the right edge plus two are dropped before the store is filled.
  EXPECT_EQ(S.count, 100);

  // A trace long enough to reach the column limit writes entries 0..columns.
  SetScaling_Graphics(w, 0, 0, 98, 100);
  std::vector<double> longer(400, 50.0);
  PolylineLongReal_GraphPoly(w, 1, -300, 400, longer.data(), 400, true, false, false);
  const PolylineSlot& L = w->slots[1];
  EXPECT_TRUE(L.perPoint);
  EXPECT_LE(L.count, 101);
  EXPECT_GE(L.count, 100);
  EXPECT_EQ(L.store[2 * L.count + 1], RowOf(w, 50));

  // 0.99996 pixels per sample gives the per-column mode.
  PolylineLongReal_GraphPoly(w, 2, 0, 99.996, s.data(), 100, true, false, false);
  EXPECT_FALSE(w->slots[2].perPoint);
}

TEST(GraphPoly, InvalidNumbersBreakTheLine) {
  GraphTestWindow tw(100, 100);
  GraphWindow w = tw.root;
  SetScaling_Graphics(w, 0, 0, 98, 98);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float s[5] = {50, 50, nan, 50, 50};  // 20 pixels per sample
  PolylineReal_GraphPoly(w, 0, 0, 100, s, 5, true, false, false);
  const PolylineSlot& S = w->slots[0];
  ASSERT_TRUE(S.perPoint);
  EXPECT_EQ(S.count, 4);
  EXPECT_EQ(S.store[5], qm::kNoPoint);
  const int32_t row = RowOf(w, 50);
  EXPECT_NE(tw.port->pixel(11, row), qp::kWhite16);  // between samples 0 and 1
  EXPECT_EQ(tw.port->pixel(31, row), qp::kWhite16);  // the gap around the NaN
  EXPECT_EQ(tw.port->pixel(51, row), qp::kWhite16);
  EXPECT_NE(tw.port->pixel(71, row), qp::kWhite16);

  // Polyvectors break at invalid pairs too.
  ClearWindow_Graphics(w);
  const double xs[4] = {10, 20, 30, 40}, ys[4] = {10, std::nan(""), 10, 10};
  PolyvectorLongReal_GraphPoly(w, xs, ys, 4, false);
  EXPECT_EQ(tw.port->pixel(16, RowOf(w, 10)), qp::kWhite16);
  EXPECT_NE(tw.port->pixel(36, RowOf(w, 10)), qp::kWhite16);
}

TEST(GraphPoly, DenseTraceUsesBlocksAndLimitsPinSamples) {
  GraphTestWindow tw(100, 100);
  GraphWindow w = tw.root;
  SetScaling_Graphics(w, 0, -10, 100, 10);
  std::vector<int16_t> s(100000, 0);
  s[500] = 3;     // first column (1000 samples per column)
  s[1500] = -4;   // second column
  SetScalingInt_Graphics(w, 0, -10, 100, 10);
  PolylineInt16_GraphPoly(w, 0, 0, 100, s.data(), 100000, true, false, false);
  const PolylineSlot& S = w->slots[0];
  EXPECT_FALSE(S.perPoint);
  const auto row = [&](double y) { return int16_t(std::round((y + w->iyOffset) * w->iyFactor)); };
  EXPECT_EQ(S.store[0], row(0));
  EXPECT_EQ(S.store[1], row(3));
  EXPECT_EQ(S.store[2], row(-4));

  // Far outside the world range: pinned at the 16-bit limit, or at the slot's limit row.
  const double far[3] = {1e9, 1e9, 1e9};
  PolylineLongReal_GraphPoly(w, 1, 0, 60, far, 3, true, false, false);
  EXPECT_EQ(w->slots[1].store[1], -32766);
  SetPolylineYLimits_GraphPoly(w, 1, -5, 5);
  PolylineLongReal_GraphPoly(w, 1, 0, 60, far, 3, true, false, false);
  EXPECT_EQ(w->slots[1].store[1], RowOf(w, 5));
}

TEST(GraphPoly, SingleSampleRules) {
  GraphTestWindow tw(100, 100);
  GraphWindow w = tw.root;
  SetScaling_Graphics(w, 0, 0, 98, 98);
  SetMarker_Graphics(w, 1);
  const float one[1] = {50};
  const int16_t oneInt[1] = {0};
  struct Case {
    bool int16, lines, markers;
    int32_t dark;
  } cases[] = {{false, true, false, 0}, {false, true, true, 0}, {false, false, true, 17},
               {true, true, true, 17}, {true, true, false, 0}};
  for (const Case& c : cases) {
    ClearWindow_Graphics(w);
    if (c.int16)
      PolylineInt16_GraphPoly(w, 0, 0, 10, oneInt, 1, c.lines, c.markers, false);
    else
      PolylineReal_GraphPoly(w, 0, 40, 10, one, 1, c.lines, c.markers, false);
    EXPECT_EQ(tw.CountNot(qp::kWhite16, 0, 0, 100, 100), c.dark)
        << c.int16 << c.lines << c.markers;
  }
}

// Samples ten pixels apart starting left of the viewport: the line from the last sample left
// of the edge crosses it, so the first columns show the trace at the rows between the samples;
// the first point kept is placed at its rounded column like every later one.
TEST(GraphPoly, ASparseLineStartingLeftOfTheViewportReachesItsEdge) {
  GraphTestWindow tw(100, 100);
  GraphWindow w = tw.root;
  SetScaling_Graphics(w, 0, 0, 98, 98);  // world x maps to column x + 1
  const float ramp[6] = {0, 10, 20, 30, 40, 50};
  for (const double x0 : {-6.0, -5.4, -9.6}) {
    tw.port->rect(qp::ShapeVerb::Erase, qp::MakeRect(0, 0, 100, 100));
    PolylineReal_GraphPoly(w, 0, x0, 60, ramp, 6, true, false, false);
    // Column 1 is world 0, where the ramp is at -x0.
    int32_t dark = -1;
    for (int32_t v = 0; v < 100 && dark < 0; ++v)
      if (tw.port->pixel(1, v) != qp::kWhite16) dark = v;
    EXPECT_NEAR(dark, RowOf(w, -x0), 1) << "from " << x0;
  }
}

TEST(GraphPoly, RedrawClearLeadingCutAndPrinter) {
  GraphTestWindow tw(100, 100);
  GraphWindow w = tw.root;
  SetScaling_Graphics(w, 0, 0, 98, 98);
  std::vector<float> s(100, 30.0f);
  // Starts 50 world units left of the viewport: those samples are skipped.
  PolylineReal_GraphPoly(w, 5, -51, 100, s.data(), 100, true, true, false);
  EXPECT_EQ(w->slots[5].startColumn, 0);
  const int32_t drawn = tw.CountNot(qp::kWhite16, 0, 0, 100, 100);
  EXPECT_GT(drawn, 40);
  tw.port->rect(qp::ShapeVerb::Erase, qp::MakeRect(0, 0, 100, 100));
  Draw_GraphPoly(w, 5);
  EXPECT_EQ(tw.CountNot(qp::kWhite16, 0, 0, 100, 100), drawn);
  // A cleared slot redraws nothing, not even a stale marker.
  Clear_GraphPoly(w, 5);
  tw.port->rect(qp::ShapeVerb::Erase, qp::MakeRect(0, 0, 100, 100));
  Draw_GraphPoly(w, 5);
  EXPECT_EQ(tw.CountNot(qp::kWhite16, 0, 0, 100, 100), 0);
  // On the printer device a redraw does nothing.
  PolylineReal_GraphPoly(w, 6, 0, 100, s.data(), 100, true, false, false);
  tw.port->rect(qp::ShapeVerb::Erase, qp::MakeRect(0, 0, 100, 100));
  SetOutputDevice_Graphics(w, 1, nullptr, -1);
  Draw_GraphPoly(w, 6);
  EXPECT_EQ(tw.CountNot(qp::kWhite16, 0, 0, 100, 100), 0);
  // Out-of-range slots are ignored.
  PolylineReal_GraphPoly(w, 40, 0, 100, s.data(), 100, true, false, false);
  Draw_GraphPoly(w, -1);
}

TEST(GraphPoly, RecordedPolylinesAreEnclosedInGroupComments) {
  GraphTestWindow tw(100, 100);
  GraphWindow w = tw.root;
  SetScaling_Graphics(w, 0, 0, 98, 98);
  SetOutputDevice_Graphics(w, 3, nullptr, -1);
  std::vector<float> s(1000, 20.0f);
  PolylineReal_GraphPoly(w, 0, 0, 98, s.data(), 1000, true, false, false);
  SetOutputDevice_Graphics(w, 0, nullptr, -1);
  ASSERT_NE(PictureHandle_Graphics, nullptr);
  const auto& b = PictureHandle_Graphics->bytes();
  qp::Rect frame;
  std::vector<qp::PictOp> ops;
  std::string error;
  ASSERT_TRUE(qp::ParsePicture(b.data(), b.size(), frame, ops, error)) << error;
  std::vector<int> kinds;
  for (const qp::PictOp& op : ops)
    if (op.opcode == 0x00A0) kinds.push_back((b[op.offset] << 8) | b[op.offset + 1]);
  ASSERT_EQ(kinds.size(), 2u);
  EXPECT_EQ(kinds[0], 140);
  EXPECT_EQ(kinds[1], 141);
}

}  // namespace
