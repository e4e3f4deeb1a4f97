// Graphs: rounding of values and axis limits, tick labels with units, and what a drawn graph
// and a scale bar put on the pixels.
#include "Graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EncodeUt.h"
#include "GraphTestWindow.h"
#include "GraphicsUt.h"

namespace qp = qm::platform;
using qm::test::GraphTestWindow;

namespace {

TEST(Graph, NiceValueRoundsOnTheOneTwoFiveAndTenthDecadeGrids) {
  const struct {
    double x;
    int kind;
    double expected;
  } cases[] = {
      {3.4, 0, 2},    {-3.4, 0, -2},   {7.3, 1, 10},  {7.3, 2, 5},     {1.00000005, 1, 1},
      {47, 3, 50},    {47, 4, 45},     {-47, 3, -45}, {-47, 4, -50},   {0.123, 3, 0.14},
      {0.123, 4, 0.12}, {0.001, 0, 0.001}, {950, 2, 500}, {9.9999999, 2, 10},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(NiceValue_Graph(c.x, c.kind), c.expected, 1e-12) << c.x << " kind " << c.kind;
  for (int kind = 0; kind <= 4; ++kind) {
    EXPECT_EQ(NiceValue_Graph(0, kind), 0);
    EXPECT_EQ(NiceValue_Graph(std::nan(""), kind), 0);
  }
}

TEST(Graph, NiceValuesChoosesRoundLimitsAndATickCount) {
  const struct {
    double lo, hi;
    double wantLo, wantHi;
    int32_t ticks;
  } cases[] = {
      {0.3, 7.6, 0, 8, 9},     {-3.7, 8.2, -4, 9, 14}, {-8.2, -3.7, -9, -3, 7},
      {0, 1, 0, 1, 6},         {2, 2, 2, 2, 5},        {3, 0, 3, 0, 5}, // reversed: untouched
      {-1, 0, -1, 0, 6},       {0, 0.0033, 0, 0.0035, 8},
  };
  for (const auto& c : cases) {
    double lo = c.lo, hi = c.hi;
    int32_t ticks = 0;
    NiceValues_Graph(lo, hi, 5, ticks);
    EXPECT_NEAR(lo, c.wantLo, 1e-12) << c.lo << ".." << c.hi;
    EXPECT_NEAR(hi, c.wantHi, 1e-12) << c.lo << ".." << c.hi;
    EXPECT_EQ(ticks, c.ticks) << c.lo << ".." << c.hi;
  }
}

TEST(Graph, EngineeringTextsJoinTheirUnits) {
  const struct {
    const char* text;
    const char* unit;
    const char* joined;
  } cases[] = {
      {"1.5m", "V", "1.5mV"}, {"1.5m", " V", "1.5 mV"}, {"1.5 ", "V", "1.5V"},
      {"1.5 ", " V", "1.5 V"}, {"", " V", " V"},        {"2.0k", "", "2.0k"},
      // Exponent form has no prefix letter to move: its last digit stays in place.
      {"1.00E+27", " V", "1.00E+27 V"}, {"1.00E-25", "A", "1.00E-25A"},
  };
  for (const auto& c : cases) {
    char t[41];
    std::snprintf(t, sizeof t, "%s", c.text);
    qm::JoinUnit_Graph(t, 40, c.unit, int(std::strlen(c.unit)) - 1);
    EXPECT_EQ(std::string(t), c.joined) << '"' << c.text << "\" + \"" << c.unit << '"';
  }
}

TEST(Graph, TickLabelsByFormatAndSide) {
  InitModule_EncodeUt();  // the prefix letters
  AxisRecord x{};
  x.minimum = -1;
  x.maximum = 1;
  x.labelFormat = 4;
  x.digits = 6;
  std::snprintf(x.unit, sizeof x.unit, "%s", " V");
  char label[81];
  qm::TickLabel_Graph(x, 0.5, label, 80);
  EXPECT_EQ(std::string(label), "  500. mV ");  // horizontal: a blank on both sides
  qm::TickLabel_Graph(x, 1e-5, label, 80);       // within 1e-4 of the span: zero
  EXPECT_EQ(std::string(label), "  0.00 V ");
  AxisRecord y = x;
  y.vertical = true;
  y.labelFormat = 2;
  y.digits = 2;
  std::snprintf(y.unit, sizeof y.unit, "%s", "pA");
  qm::TickLabel_Graph(y, 2.5, label, 80);
  EXPECT_EQ(std::string(label), "2.50pA");  // vertical: no leading blanks
  y.labelFormat = 5;
  qm::TickLabel_Graph(y, 2.5, label, 80);
  EXPECT_EQ(std::string(label), "pA");
}

class DrawnGraph : public ::testing::Test {
 protected:
  DrawnGraph() : tw(400, 300) {
    InitModule_EncodeUt();
    SetScaling_Graphics(tw.root, 0, 0, 1, 1);
  }
  bool Dark(GraphWindow w, double x, double y, int dh = 0, int dv = 0) {
    int32_t h, v;
    WindowToLocal_Graphics(w, x, y, h, v);
    return tw.port->pixel(h + dh, v + dv) != qp::kWhite16;
  }
  GraphTestWindow tw;
};

TEST_F(DrawnGraph, BoxedGraphWithGridDrawsAxesTicksAndGridLines) {
  GraphRecord g{};
  ASSERT_TRUE(Create_Graph(g, tw.root, 0.2, 0.2, 0.9, 0.9, 0, 0, 10, 100, 0, 0, 0, 9, 0, 9));
  g.axisMode = 0;
  g.xAxis.tickCount = 6;
  g.xAxis.grid = true;
  RescaleGraphWindow_Graph(g, 0, 0, 10, 100, 0, 0);
  ClearWindow_Graphics(tw.root);
  DrawGraph_Graph(g);
  GraphWindow f = g.frameWindow;
  // Axis line along the bottom and the frame axis along the top of the plot.
  EXPECT_TRUE(Dark(f, 5.1, 0));
  EXPECT_TRUE(Dark(f, 5.1, 100));
  EXPECT_TRUE(Dark(f, 0, 50));
  EXPECT_TRUE(Dark(f, 10, 50));
  // Six ticks point up into the plot from the x axis; nothing between them just above it.
  for (int i = 0; i <= 5; ++i) EXPECT_TRUE(Dark(f, 2.0 * i, 0, 0, -2)) << i;
  EXPECT_FALSE(Dark(f, 1.0, 0, 0, -2));
  // Grid lines at every tick across the plot, dashed: some dark pixels in a short run of rows.
  auto gridAt = [&](double x) {
    int dark = 0;
    for (int dv = 0; dv < 12; ++dv) dark += Dark(f, x, 50, 0, dv) ? 1 : 0;
    return dark;
  };
  EXPECT_GT(gridAt(4.0), 0);
  EXPECT_LT(gridAt(4.0), 12);  // dashed, not solid
  EXPECT_EQ(gridAt(5.0), 0);
  Delete_Graph(g);
  EXPECT_EQ(g.frameWindow, nullptr);
  EXPECT_EQ(g.plotWindow, nullptr);
}

TEST_F(DrawnGraph, CreationOutsideTheParentFailsWithoutWindows) {
  GraphRecord g{};
  EXPECT_FALSE(Create_Graph(g, tw.root, -0.5, 0.2, 0.9, 0.9, 0, 0, 1, 1, 0, 0, 0, 9, 0, 9));
  EXPECT_EQ(g.plotWindow, nullptr);
  EXPECT_EQ(g.frameWindow, nullptr);
  DrawGraph_Graph(g);  // draws nothing, no crash
}

TEST_F(DrawnGraph, ScaleBarStyleFourHasTwoEndMarksAndItsLabelBelow) {
  ClearWindow_Graphics(tw.root);
  DrawXScaleBar_Graph(tw.root, 4, 0.2, 0.5, 0.3, " s", 2);
  // Length 0.3 of the width rounds to 0.2 (nearest 1-2-5); the bar starts a gap right of x.
  const double gap = 0.006 * 1.6;
  const double from = 0.2 + gap, to = from + 0.2;
  GraphWindow w = tw.root;
  EXPECT_TRUE(Dark(w, (from + to) / 2, 0.5));
  EXPECT_TRUE(Dark(w, from, 0.5, 0, -3));  // end marks reach above the bar
  EXPECT_TRUE(Dark(w, to, 0.5, 0, -3));
  EXPECT_FALSE(Dark(w, (from + to) / 2, 0.5, 0, -3));
  EXPECT_FALSE(Dark(w, from - 0.02, 0.5));
  // The label "200 ms" sits below the bar, centred on it.
  int32_t h, v;
  WindowToLocal_Graphics(w, (from + to) / 2, 0.5, h, v);
  EXPECT_GT(tw.CountNot(qp::kWhite16, h - 20, v + 3, h + 20, v + 30), 20);
  EXPECT_EQ(tw.CountNot(qp::kWhite16, h - 20, v - 30, h + 20, v - 1), 0);
  DrawScaleBar_Graph(nullptr, 4, 0, 0, 0.1, 0.1, "", 0, "", 0, 4, 4);  // nil window: nothing
}

TEST_F(DrawnGraph, TextAnchorsPlaceTheBaselineStart) {
  SetFont_Graphics(tw.root, 0, 12, 0);
  const double w = TextWidth_Graphics(tw.root, "Hello");
  const double h = TextHeight_Graphics(tw.root);
  double tx, ty;
  GetTextPos_GraphicsUt(tw.root, 0.5, 0.5, "Hello", 1, tx, ty);
  EXPECT_DOUBLE_EQ(tx, 0.5 - w / 2);
  EXPECT_DOUBLE_EQ(ty, 0.5 - h);
  GetTextPos_GraphicsUt(tw.root, 0.5, 0.5, "Hello", 8, tx, ty);
  EXPECT_DOUBLE_EQ(tx, 0.5 - w);
  EXPECT_DOUBLE_EQ(ty, 0.5);
  EXPECT_DOUBLE_EQ(XValue_GraphicsUt(tw.root, 0.25), 0.25);
  EXPECT_DOUBLE_EQ(YFraction_GraphicsUt(tw.root, 0.75), 0.75);
}

} // namespace
