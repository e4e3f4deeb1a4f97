// The two analysis graph windows on the offscreen platform: the layout of their cells, the axes,
// units and label formats taken from the method, the limits found after each sweep, what is
// drawn of the points and lines, redrawing, measuring with a scripted pointer, copying to the
// clipboard or a picture file, printing onto a page, and the services installed for the
// continuous acquisition. Checks read the descriptors and the windows' pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Clipboard.h"
#include "Continuous.h"
#include "CopyToClipboard.h"
#include "Cursors.h"
#include "DialogTestRig.h"
#include "Display.h"
#include "DrawPort.h"
#include "Events.h"
#include "GraphBase.h"
#include "LineEditor.h"
#include "MacEnv.h"
#include "ModDialogLoop.h"
#include "ModMenus.h"
#include "OnlineDialog.h"
#include "OnlineRunRig.h"
#include "ParametricPlot.h"
#include "ScriptedResponder.h"
#include "Windows.h"

namespace {

namespace qp = qm::platform;
using qm::test::OnlineRunRig;

double manualNow = 1000;
double ManualClock() { return manualNow; }

// The ports keep 8 bits a channel: colours are compared by their high bytes.
bool Is(qp::Color16 pixel, RGBColor c) {
  return pixel.red >> 8 == c.red >> 8 && pixel.green >> 8 == c.green >> 8 &&
         pixel.blue >> 8 == c.blue >> 8;
}

class GraphWindowsTest : public OnlineRunRig {
 protected:
  void SetUp() override {
    OnlineRunRig::SetUp();
    if (HasFatalFailure()) return;
    savedDisplay = State_Display;
    SettingsRecord& s = Settings_Setup;
    s.Graph1Left = 20;
    s.Graph1Top = 60;
    s.Graph1Width = 400;
    s.Graph1Height = 300;
    s.Graph1Show = true;
    s.Graph2Left = 440;
    s.Graph2Top = 60;
    s.Graph2Width = 300;
    s.Graph2Height = 200;
    s.Graph2Show = true;
    s.MultiChannels = 0;
    InitModule_OnlineGraphs();
    qm::online::GraphClock = ManualClock;
    ASSERT_TRUE(Initialize_OnlineGraphs());
    ASSERT_TRUE(GraphDialog1_OnlineDialog.Open);
    ASSERT_TRUE(GraphDialog2_OnlineDialog.Open);
    x = Value(1);  // function 1: I/O value 1
    y = Value(2);  // function 2: I/O value 2
    Assign_Strings(x->ResultUnit, "s");
    Assign_Strings(y->ResultUnit, "V");
  }
  void TearDown() override {
    qp::ClearPointerScript();
    Shutdown_ParametricPlot();
    Shutdown_OnlineGraphs();
    InitModule_OnlineGraphs();
    State_Display = savedDisplay;
    OnlineRunRig::TearDown();
  }

  // Graph g plots function 2 against function 1 in entry 0, both axes fixed.
  void FixedGraph(int32_t g, double x0, double x1, double y0, double y1, int32_t window = 1) {
    Plot(g, 0, 1, 2);
    root->GraphWindow[g] = uint8_t(window);
    AnalysisGraphRecord& graph = method->Graphs[g];
    for (GraphScalingRecord* s : {&graph.XScaling, &graph.YScaling}) {
      s->ScaleMode = 0;
      s->NiceValues = false;
      s->Labels = false;
      s->Grid = false;
    }
    graph.XScaling.Min = x0;
    graph.XScaling.Max = x1;
    graph.YScaling.Min = y0;
    graph.YScaling.Max = y1;
    graph.Entries[0].Connect = false;
    graph.Entries[0].MarkerType = 5;  // square
    graph.Entries[0].MarkerSize = 5;
  }
  // A sweep whose functions 1 and 2 give x and y.
  void Sweep(double vx, double vy) {
    Settings_Setup.Value[0] = vx;
    Settings_Setup.Value[1] = vy;
    Offline(AddSweep());
  }
  // The replay has shown the last sweep: the windows can be drawn again.
  void Displayed() {
    State_Display.LastTraceValid = true;
    State_Display.LastSeries = series;
    State_Display.LastSweep = sweeps.back();
  }

  static qp::DrawPort& Port(int32_t n) {
    return *(n == 1 ? GraphDialog1_OnlineDialog : GraphDialog2_OnlineDialog).GraphWin->window;
  }
  static GraphDescriptor& D(int32_t g) { return GraphDescr_OnlineGraphs[g]; }
  // The window pixel of a point in graph g's plot area (values as the axes show them).
  static void PixelOf(int32_t g, double vx, double vy, int32_t& h, int32_t& v) {
    WindowToLocal_Graphics(D(g).Graph.plotWindow, vx, vy, h, v);
  }
  // Pixels of the colour within `radius` of a point of graph g.
  static int32_t Near(int32_t g, double vx, double vy, RGBColor c, int32_t radius = 4,
                      int32_t n = 1) {
    int32_t h = 0, v = 0;
    PixelOf(g, vx, vy, h, v);
    int32_t count = 0;
    for (int32_t j = v - radius; j <= v + radius; ++j)
      for (int32_t i = h - radius; i <= h + radius; ++i)
        count += Is(Port(n).pixel(i, j), c) ? 1 : 0;
    return count;
  }
  // Pixels of the colour in the plot area of graph g.
  static int32_t InPlot(int32_t g, RGBColor c, int32_t n = 1) {
    const GraphWindow w = D(g).Graph.plotWindow;
    int32_t count = 0;
    for (int32_t j = w->top; j < w->bottom; ++j)
      for (int32_t i = w->left; i < w->right; ++i) count += Is(Port(n).pixel(i, j), c) ? 1 : 0;
    return count;
  }
  static std::string LastConsoleLine() {
    const std::vector<std::string>& lines = qm::console_record::Lines();
    return lines.empty() ? std::string() : lines.back();
  }

  qm::test::DialogTestRig rig;
  DisplayEngineState savedDisplay{};
  AnalysisFunctionRecord* x = nullptr;
  AnalysisFunctionRecord* y = nullptr;
};

// ---- layout ---------------------------------------------------------------------------------------

TEST_F(GraphWindowsTest, StackedCellsKeepTheRowOfAGraphThatIsOff) {
  Plot(0, 0, 1, 2);
  Plot(2, 0, 1, 2);
  Plot(5, 0, 1, 2);
  method->Graphs[2].Active = false;
  Plot(3, 0, 1, 2);
  root->GraphWindow[3] = 2;
  GraphInit_OnlineGraphs(nullptr, true, true);
  EXPECT_TRUE(qm::ConsoleAlertLines().empty());
  // Window 1: three rows of 100 pixels, graph 2 (off) keeps the middle one.
  for (int32_t g : {0, 2, 5}) ASSERT_NE(D(g).Cell, nullptr) << g;
  EXPECT_EQ(D(0).Cell->top, 0);
  EXPECT_EQ(D(2).Cell->top, 100);
  EXPECT_EQ(D(5).Cell->top, 200);
  EXPECT_EQ(D(5).Cell->bottom, 300);
  EXPECT_EQ(D(0).Cell->right, 401);
  // Window 2: graph 3 alone takes it whole.
  ASSERT_NE(D(3).Cell, nullptr);
  EXPECT_EQ(D(3).Cell->bottom - D(3).Cell->top, 200);
  EXPECT_FALSE(RecreateGraphs_OnlineGraphs(false, true, true));
  EXPECT_EQ(WindowMaxSize_OnlineGraphs(0), 400);
  EXPECT_EQ(WindowMaxSize_OnlineGraphs(3), 300);
  EXPECT_EQ(WindowMaxSize_OnlineGraphs(7), 0);  // in no window
}

TEST_F(GraphWindowsTest, MultiChannelCellsPairTheGraphsOfEachChannel) {
  Settings_Setup.MultiChannels = 2;
  for (int32_t g = 0; g < 4; ++g) Plot(g, 0, 1, 2);
  Plot(4, 0, 1, 2);
  root->GraphWindow[4] = 2;
  Plot(5, 0, 1, 2);
  GraphInit_OnlineGraphs(nullptr, true, true);
  // Two columns, one row per channel: graph 3 is the right graph of channel 2.
  ASSERT_NE(D(3).Cell, nullptr);
  EXPECT_EQ(D(3).Cell->left, 201);
  EXPECT_EQ(D(3).Cell->top, 150);
  EXPECT_EQ(D(0).Cell->left, 0);
  // Window 2 has no rows: its first graph ends the pass without a message, and graph 5 after
  // it is set up in neither window.
  EXPECT_EQ(D(4).Cell, nullptr);
  EXPECT_EQ(D(5).Cell, nullptr);
  EXPECT_TRUE(qm::ConsoleAlertLines().empty());

  // Graphs 0 and 1 off: no columns, window 1 stays empty.
  Shutdown_OnlineGraphs();
  InitModule_OnlineGraphs();
  ASSERT_TRUE(Initialize_OnlineGraphs());
  method->Graphs[0].Active = method->Graphs[1].Active = false;
  GraphInit_OnlineGraphs(nullptr, true, false);
  for (int32_t g = 0; g < 4; ++g) EXPECT_EQ(D(g).Cell, nullptr) << g;
}

TEST_F(GraphWindowsTest, AGraphThatCannotBeCreatedSaysSoAndEndsThePass) {
  for (int32_t g = 0; g < 8; ++g) Plot(g, 0, 1, 2);
  Shutdown_OnlineGraphs();
  InitModule_OnlineGraphs();
  Settings_Setup.Graph1Height = 40;  // 5 pixels a row
  ASSERT_TRUE(Initialize_OnlineGraphs());
  GraphInit_OnlineGraphs(nullptr, true, false);
  EXPECT_EQ(qm::ConsoleAlertLines(),
            (std::vector<std::string>{"Error: \"Analysis Graph could not be created.\"",
                                      "There might be to many graphs in the Analysis Window?",
                                      "Increasing the height of the Analysis window might help."}));
  EXPECT_EQ(D(0).Graph.plotWindow, nullptr);
  EXPECT_EQ(D(1).Cell, nullptr);
  // Active without its plot area: the next drawing asks for the window to be rebuilt.
  bool w1 = false, w2 = false;
  SetActive_OnlineRun(w1, w2);
  EXPECT_TRUE(RecreateGraphs_OnlineGraphs(false, true, false));
}

TEST_F(GraphWindowsTest, WindowsAreRebuiltWhenMarkedOrResized) {
  FixedGraph(0, 0, 10, 0, 10);
  Sweep(5, 5);
  ASSERT_NE(D(0).Cell, nullptr);
  EXPECT_FALSE(RecreateGraphs_OnlineGraphs(false, true, true));
  MarkAsChanged_OnlineGraphs(1);
  EXPECT_TRUE(RecreateGraphs_OnlineGraphs(false, true, false));
  EXPECT_FALSE(qm::online::GraphWindowChanged[1]);
  EXPECT_FALSE(RecreateGraphs_OnlineGraphs(false, true, false));  // done once
  EXPECT_TRUE(RecreateGraphs_OnlineGraphs(true, false, true));  // forced

  // A window under 20 pixels high leaves graphs and item alone; a real resize shuts them down.
  DialogRecord& w = GraphDialog1_OnlineDialog;
  DialogItem* t = qm::dialog::ItemOf(&w, 0, true);
  const Rect kept = t->ItemRect;
  t->ItemRect.bottom = int16_t(t->ItemRect.top + 15);
  w.Procs.Resize(0);
  EXPECT_NE(D(0).Cell, nullptr);
  EXPECT_FALSE(qm::online::GraphWindowChanged[1]);
  t->ItemRect = kept;
  t->ItemRect.right = int16_t(t->ItemRect.left + 500);
  w.Procs.Resize(0);
  EXPECT_EQ(D(0).Cell, nullptr);
  EXPECT_TRUE(qm::online::GraphWindowChanged[1]);
  EXPECT_EQ(qm::dialog::ItemOf(&w, 2)->ItemRect.right, 500);
  Sweep(6, 6);  // rebuilt at the next drawing
  ASSERT_NE(D(0).Cell, nullptr);
  EXPECT_EQ(D(0).Cell->right, 501);
}

// A graph window the window system resizes (a frame dragged, the window manager) keeps its
// empty look without a sweep, and with one draws its graphs again at once over its whole new
// size: nothing waits for "Repaint".
TEST_F(GraphWindowsTest, AWindowResizedByTheWindowSystemIsDrawnAgainAtOnce) {
  DialogRecord& w = GraphDialog1_OnlineDialog;
  ASSERT_TRUE(ForceActive_ModDialogLoop(&w));
  const auto resize = [&w](int32_t width, int32_t height) {
    qp::ResizeFrame(w.MacWindow, width, height);
    for (int i = 0; i < 40; ++i) DoPoll_ModDialogLoop(true);
    const qp::Rect c = w.MacWindow->contentRect();
    ASSERT_EQ(c.right - c.left, width);
  };
  // No sweep yet: the grown window shows the empty graph area it showed before (the cleared
  // graphs of a new data file), to its new corner, and so does a later update of the window.
  ClearGraphs_OnlineRun();
  const qp::Color16 empty = Port(1).pixel(10, 10);
  ASSERT_TRUE(Is(empty, White_Graphics));
  resize(480, 340);
  for (const qp::Point p : {qp::Point{10, 10}, qp::Point{390, 290}, qp::Point{470, 330}})
    EXPECT_EQ(Port(1).pixel(p.h, p.v), empty) << p.h << "," << p.v;
  Update_ModDialog(&w);
  EXPECT_EQ(Port(1).pixel(470, 330), empty);
  // A displayed sweep: its graph is drawn again in the rebuilt cell.
  FixedGraph(0, 0, 10, 0, 10);
  Sweep(5, 5);
  Displayed();
  resize(520, 380);
  ASSERT_NE(D(0).Cell, nullptr);
  EXPECT_EQ(D(0).Cell->right, 521);
  EXPECT_GT(InPlot(0, Red_Graphics), 0);
}

// The title and the names of the Y entries stand on lines of their own above the plot: the top
// tick label, half a line above the plot, leaves them whole.
TEST_F(GraphWindowsTest, TitleAndEntryNamesStandAboveTheTopTickLabel) {
  for (const bool titled : {false, true}) {
    SCOPED_TRACE(titled ? "with a title" : "without a title");
    FixedGraph(0, 0, 10, 0, 10);
    AnalysisGraphRecord& graph = method->Graphs[0];
    Assign_Strings(graph.Header, titled ? "Nyquist Plot" : "");
    graph.YScaling.Labels = true;
    MarkAsChanged_OnlineGraphs(1);
    Sweep(5, 5);
    ASSERT_NE(D(0).Cell, nullptr);
    double x0, y0, x1, plotTop;
    GetWindow_Graphics(D(0).Graph.plotWindow, D(0).Cell, x0, y0, x1, plotTop);
    const double line = 1.2 * TextHeight_Graphics(D(0).Cell);
    const int lines = titled ? 2 : 1;  // the title, one entry's name
    EXPECT_LE(plotTop + 0.6 * TextHeight_Graphics(D(0).Cell), 1.0 - lines * line);
  }
}

// ---- axes, units, label formats ---------------------------------------------------------------

TEST_F(GraphWindowsTest, TimeAbscissaeGetTimeOfDayLabelsFrom600Seconds) {
  AnalysisFunctionRecord* time = Add(1);  // function 3: "Time"
  FixedGraph(0, 0, 599, 0, 1);
  method->Graphs[0].Entries[0].XFunction = 3;
  struct Case {
    double min, max;
    uint8_t format;
    int16_t digits;
  };
  for (const Case& c : {Case{0, 599, 4, 6}, Case{597, 600, 6, 6}, Case{596.5, 600, 6, 6},
                        Case{596, 600, 6, 0}, Case{0, 600, 6, 0}}) {
    method->Graphs[0].XScaling.Min = c.min;
    method->Graphs[0].XScaling.Max = c.max;
    SetGraphScale_OnlineGraphs(0);
    EXPECT_EQ(D(0).Graph.xAxis.labelFormat, c.format) << c.max - c.min;
    EXPECT_EQ(D(0).Graph.xAxis.digits, c.digits) << c.max - c.min;
  }
  (void)time;
}

TEST_F(GraphWindowsTest, UnitsComeFromTheFirstEntryOnUnlessSwitchedOff) {
  FixedGraph(0, 0, 1, 0, 1);
  AnalysisGraphRecord& g = method->Graphs[0];
  SetGraphScale_OnlineGraphs(0);
  EXPECT_STREQ(D(0).Graph.xAxis.unit, "s");
  EXPECT_STREQ(D(0).Graph.yAxis.unit, "V");
  g.XScaling.NoUnit = true;
  SetGraphScale_OnlineGraphs(0);
  EXPECT_STREQ(D(0).Graph.xAxis.unit, "");
  EXPECT_STREQ(D(0).Graph.yAxis.unit, "V");
  g.YScaling.NoUnit = true;
  SetGraphScale_OnlineGraphs(0);
  EXPECT_STREQ(D(0).Graph.yAxis.unit, "");
  // All entries off: no units, engineering labels.
  g.XScaling.NoUnit = g.YScaling.NoUnit = false;
  g.Entries[0].EntryOn = false;
  SetGraphScale_OnlineGraphs(0);
  EXPECT_STREQ(D(0).Graph.xAxis.unit, "");
  EXPECT_EQ(D(0).Graph.xAxis.labelFormat, 4);
  // A method read from a file carries no nice tick count: 5 ticks are drawn.
  g.XScaling.NiceValues = true;
  g.XScaling.NiceTics = 0;
  SetGraphScale_OnlineGraphs(0);
  EXPECT_EQ(D(0).Graph.xAxis.tickCount, 5);
}

// ---- limits -----------------------------------------------------------------------------------------

TEST_F(GraphWindowsTest, ALogAxisRangesOverTheValuesItCanShow) {
  FixedGraph(0, 0, 1, 0, 5);
  AnalysisGraphRecord& g = method->Graphs[0];
  g.XScaling.ScaleMode = 2;
  g.XScaling.ScaleType = 1;
  const double xs[] = {-1, 0, 10, 100};
  for (int i = 0; i < 4; ++i) Sweep(xs[i], i + 1);
  EXPECT_EQ(D(0).XMin, 10);
  EXPECT_EQ(D(0).XMax, 100);
  EXPECT_EQ(g.XScaling.Min, 10);  // the Analysis window shows the automatic limits
  EXPECT_EQ(g.XScaling.Max, 100);
  // The points at 10 and 100 are drawn at the ends; -1 and 0 nowhere.
  EXPECT_GT(Near(0, 1, 3, Red_Graphics), 0);
  EXPECT_GT(Near(0, 2, 4, Red_Graphics), 0);
  EXPECT_EQ(InPlot(0, Red_Graphics), Near(0, 1, 3, Red_Graphics, 6) + Near(0, 2, 4, Red_Graphics, 6));
}

TEST_F(GraphWindowsTest, AutomaticLimitsOfEqualValuesAndIncludeZero) {
  FixedGraph(0, 0, 1, 0, 1);
  AnalysisGraphRecord& g = method->Graphs[0];
  g.YScaling.ScaleMode = 2;
  struct Case {
    std::vector<double> ys;
    bool includeZero;
    double lo, hi;
  };
  // Values of no range are widened around the value, 0 by the width the axis had (1 from the
  // first case), so that its point stands inside the graph.
  const std::vector<Case> cases = {{{5, 5}, false, 4.5, 5.5},
                                   {{0, 0}, false, -0.5, 0.5},
                                   {{2, 8}, true, 0, 8},
                                   {{-8, -2}, true, -8, 0},
                                   {{2, 8}, false, 2, 8},
                                   // A series of one sweep (or of one value) keeps the range
                                   // that shows it inside, instead of one made around the value.
                                   {{5}, false, 2, 8},
                                   {{-2, 6}, false, -2, 6},
                                   {{0}, false, -2, 6},
                                   // On the range's edge the point would lie on the axis.
                                   {{6}, false, 5.4, 6.6},
                                   {{0}, false, -0.6, 0.6}};
  for (const Case& c : cases) {
    g.YScaling.IncludeZero = c.includeZero;
    NewSeries();
    g.Overlay = false;
    for (double v : c.ys) Sweep(0.5, v);
    EXPECT_DOUBLE_EQ(D(0).YMin, c.lo) << c.ys[0] << " " << c.includeZero;
    EXPECT_DOUBLE_EQ(D(0).YMax, c.hi) << c.ys[0] << " " << c.includeZero;
  }
}

// A first series of one sweep at 0 V and 0 A (the "Test" sequence's step of 0 V on a fresh
// method, whose automatic axes start at 0 to 1): both axes are made around the point, which is
// drawn whole in the middle of the plot, not in the corner on the axes.
TEST_F(GraphWindowsTest, AOneSweepSeriesAtZeroStandsInTheMiddleOfItsAxes) {
  FixedGraph(0, 0, 1, 0, 1);
  AnalysisGraphRecord& g = method->Graphs[0];
  g.XScaling.ScaleMode = g.YScaling.ScaleMode = 2;
  g.Entries[0].Color = Blue_Graphics;
  Sweep(0, 0);
  EXPECT_EQ(D(0).XMin, -0.5);
  EXPECT_EQ(D(0).XMax, 0.5);
  EXPECT_EQ(D(0).YMin, -0.5);
  EXPECT_EQ(D(0).YMax, 0.5);
  // The Analysis window shows the ranges.
  EXPECT_EQ(g.XScaling.Min, -0.5);
  EXPECT_EQ(g.YScaling.Max, 0.5);
  int32_t h = 0, v = 0;
  PixelOf(0, 0, 0, h, v);
  const GraphWindow plot = D(0).Graph.plotWindow;
  EXPECT_NEAR(h, (plot->left + plot->right) / 2, 2);
  EXPECT_NEAR(v, (plot->top + plot->bottom) / 2, 2);
  // The square of 5 pixels, all of it inside the plot.
  EXPECT_GE(Near(0, 0, 0, Blue_Graphics, 3), 16);
}

// The first series after the start is one sweep of +0.4 V giving 78.4 pA: the automatic axes
// still have the 0 to 1 every graph starts with, which hold both values but would draw the
// current on the bottom axis line. Each point stands a tenth of the plot or more inside it, as
// after any earlier series.
TEST_F(GraphWindowsTest, AFirstOneSweepSeriesStandsInsideItsAxes) {
  FixedGraph(0, 0, 1, 0, 1);
  AnalysisGraphRecord& g = method->Graphs[0];
  g.XScaling.ScaleMode = g.YScaling.ScaleMode = 2;
  g.Entries[0].Color = Blue_Graphics;
  InitGraphProperties_OnlineGraphs(method, 0);  // as the method's activation at the start
  ASSERT_EQ(D(0).YMin, 0);
  ASSERT_EQ(D(0).YMax, 1);
  Sweep(0.4, 78.4e-12);
  struct Axis {
    const char* name;
    double value, low, high;
  };
  for (const Axis& a : {Axis{"X", 0.4, D(0).XMin, D(0).XMax},
                        Axis{"Y", 78.4e-12, D(0).YMin, D(0).YMax}}) {
    ASSERT_LT(a.low, a.high) << a.name;
    const double at = (a.value - a.low) / (a.high - a.low);
    EXPECT_GE(at, 0.1) << a.name << " " << a.low << " .. " << a.high;
    EXPECT_LE(at, 0.9) << a.name << " " << a.low << " .. " << a.high;
  }
  // The Analysis window shows the range the graph draws.
  EXPECT_EQ(g.YScaling.Min, D(0).YMin);
  EXPECT_EQ(g.YScaling.Max, D(0).YMax);
  // On the screen: the point's pixel a tenth of the plot's height off its bottom and top,
  // and its square drawn whole.
  int32_t h = 0, v = 0;
  PixelOf(0, 0.4, 78.4e-12, h, v);
  const GraphWindow plot = D(0).Graph.plotWindow;
  const int32_t height = plot->bottom - plot->top;
  EXPECT_GE(plot->bottom - v, height / 10) << v << " in " << plot->top << " .. " << plot->bottom;
  EXPECT_GE(v - plot->top, height / 10) << v << " in " << plot->top << " .. " << plot->bottom;
  EXPECT_GE(Near(0, 0.4, 78.4e-12, Blue_Graphics, 3), 16);
}

TEST_F(GraphWindowsTest, ASharedXAxisFollowsTheFirstGraphUnlessItIsFixed) {
  FixedGraph(0, 0, 1, 0, 10);
  FixedGraph(1, 0, 1, 0, 10);
  method->SharedXWindow1 = true;
  method->Graphs[0].XScaling.ScaleMode = 2;  // after each sweep
  method->Graphs[1].XScaling.ScaleMode = 1;  // after the series: not ranged before its end
  // Three sweeps of a series evaluated one by one: the first two are not its last.
  auto first2of3 = [&](double x0, double x1) {
    const size_t at = sweeps.size();
    for (int i = 0; i < 3; ++i) AddSweep();
    Settings_Setup.Value[0] = x0;
    Offline(sweeps[at]);
    Settings_Setup.Value[0] = x1;
    Offline(sweeps[at + 1]);
  };
  Settings_Setup.Value[1] = 5;
  first2of3(5, 6);  // the second drawing gives graph 1 the limits graph 0 had after the first
  EXPECT_EQ(D(0).XMin, 5);
  EXPECT_EQ(D(0).XMax, 6);
  EXPECT_EQ(D(1).XMin, 4.5);
  EXPECT_EQ(D(1).XMax, 5.5);
  EXPECT_EQ(method->Graphs[1].XScaling.Min, 4.5);

  // A fixed first graph leaves the others alone.
  method->Graphs[0].XScaling.ScaleMode = 0;
  method->Graphs[0].XScaling.Min = 0;
  method->Graphs[0].XScaling.Max = 10;
  NewSeries();
  first2of3(7, 8);
  EXPECT_EQ(D(0).XMin, 0);
  EXPECT_EQ(D(1).XMin, 4.5);
  EXPECT_EQ(D(1).XMax, 5.5);
}

TEST_F(GraphWindowsTest, AutoAfterASeriesDrawsAtTheLastSweep) {
  FixedGraph(0, 0, 1, 0, 1);
  AnalysisGraphRecord& g = method->Graphs[0];
  g.XScaling.ScaleMode = g.YScaling.ScaleMode = 1;
  for (int i = 0; i < 3; ++i) AddSweep();
  const double values[3][2] = {{1, 10}, {2, 30}, {3, 20}};
  for (int i = 0; i < 2; ++i) {
    Settings_Setup.Value[0] = values[i][0];
    Settings_Setup.Value[1] = values[i][1];
    Offline(sweeps[size_t(i)]);
    EXPECT_EQ(InPlot(0, Red_Graphics), 0) << i;
  }
  Settings_Setup.Value[0] = 3;
  Settings_Setup.Value[1] = 20;
  Offline(sweeps[2]);
  EXPECT_EQ(D(0).XMin, 1);
  EXPECT_EQ(D(0).XMax, 3);
  EXPECT_EQ(D(0).YMin, 10);
  EXPECT_EQ(D(0).YMax, 30);
  for (const auto& p : values) EXPECT_GT(Near(0, p[0], p[1], Red_Graphics), 0) << p[0];
}

TEST_F(GraphWindowsTest, AFixedGraphStartsAnewAtASeriesWithoutOverlay) {
  FixedGraph(0, 0, 10, 0, 10);
  method->Graphs[0].Overlay = false;
  Sweep(2, 2);
  Sweep(8, 8);
  EXPECT_GT(Near(0, 2, 2, Red_Graphics), 0);
  EXPECT_GT(Near(0, 8, 8, Red_Graphics), 0);
  NewSeries();
  Sweep(5, 5);
  EXPECT_EQ(D(0).NewestRow, 0);
  EXPECT_EQ(D(0).HighestRow, 0);
  EXPECT_EQ(Near(0, 2, 2, Red_Graphics), 0);  // erased
  EXPECT_EQ(Near(0, 8, 8, Red_Graphics), 0);
  EXPECT_GT(Near(0, 5, 5, Red_Graphics), 0);
}

TEST_F(GraphWindowsTest, WrapAndWipeStartsTheNextWindowWithTheNewestPoint) {
  FixedGraph(0, 0, 10, 0, 10);
  method->Graphs[0].Wrap = 1;
  Sweep(9.5, 5);
  EXPECT_GT(Near(0, 9.5, 5, Red_Graphics), 0);
  Sweep(10.5, 5);
  EXPECT_EQ(D(0).XMin, 10);
  EXPECT_EQ(D(0).XMax, 20);
  EXPECT_EQ(D(0).Graph.xAxis.minimum, 10);
  EXPECT_EQ(D(0).NewestRow, 0);
  EXPECT_EQ(D(0).HighestRow, 0);
  EXPECT_EQ(GetResult_X_OnlineRun(0, 0, 0), 10.5);
  EXPECT_EQ(Near(0, 19.5, 5, Red_Graphics), 0);  // where 9.5 was: erased
  EXPECT_GT(Near(0, 10.5, 5, Red_Graphics), 0);
}

TEST_F(GraphWindowsTest, WrapWithoutWipeKeepsTheDrawingAndRelabelsTheAxis) {
  FixedGraph(0, 0, 10, 0, 10);
  method->Graphs[0].Wrap = 2;
  Sweep(9.5, 5);
  Sweep(10.5, 5);
  EXPECT_EQ(D(0).HighestRow, 1);
  EXPECT_EQ(D(0).Graph.xAxis.minimum, 10);
  EXPECT_EQ(D(0).Graph.xAxis.maximum, 20);
  EXPECT_GT(Near(0, 19.5, 5, Red_Graphics), 0);  // the earlier point stays on the screen
  EXPECT_GT(Near(0, 10.5, 5, Red_Graphics), 0);  // the new one in the new window
  // The labels were drawn anew: the strip below the axis shows "10", not "0" at the left end.
  char label[80] = {};
  qm::TickLabel_Graph(D(0).Graph.xAxis, D(0).Graph.xAxis.minimum, label, 79);
  EXPECT_NE(std::string(label).find("10"), std::string::npos);
}

// ---- entries ------------------------------------------------------------------------------------------

TEST_F(GraphWindowsTest, EntriesDrawLinesMarkersOrBothAndBreakAtMissingPoints) {
  FixedGraph(0, 0, 10, 0, 10);
  GraphEntryRecord& red = method->Graphs[0].Entries[0];
  red.Connect = true;
  red.MarkerType = 0;  // "Point": lines only
  GraphEntryRecord& blue = method->Graphs[0].Entries[1];
  blue = red;
  blue.Color = Blue_Graphics;
  blue.Connect = false;
  blue.MarkerType = 5;
  blue.YFunction = 3;
  AnalysisFunctionRecord* third = Value(3);
  (void)third;
  GraphEntryRecord& green = method->Graphs[0].Entries[2];
  green = red;
  green.Color = Green_Graphics;
  green.YFunction = 4;
  Value(4);
  struct Row {
    double x, r, b, g;
  };
  const double nan = std::nan("");
  const Row rows[] = {{1, 2, 5, 8}, {5, 2, 5, nan}, {9, 2, 5, 6}};
  for (int i = 0; i < 3; ++i) AddSweep();
  for (int i = 0; i < 3; ++i) {
    Settings_Setup.Value[0] = rows[i].x;
    Settings_Setup.Value[1] = rows[i].r;
    Settings_Setup.Value[2] = rows[i].b;
    Settings_Setup.Value[3] = rows[i].g;
    Offline(sweeps[size_t(i)]);
    if (i == 1) {
      // Before the last sweep only the newest point is drawn, joined to the one before it.
      EXPECT_GT(Near(0, 3, 2, Red_Graphics, 2), 0);
      EXPECT_EQ(Near(0, 7, 2, Red_Graphics, 2), 0);
      EXPECT_EQ(InPlot(0, Green_Graphics), 0);
    }
  }
  // Red: a line through y = 2, no squares around its points.
  EXPECT_GT(Near(0, 3, 2, Red_Graphics, 2), 0);
  EXPECT_GT(Near(0, 7, 2, Red_Graphics, 2), 0);
  // Blue: a square at each point and nothing between them.
  for (double px : {1.0, 5.0, 9.0}) EXPECT_GT(Near(0, px, 5, Blue_Graphics, 3), 0) << px;
  EXPECT_EQ(Near(0, 3, 5, Blue_Graphics, 2), 0);
  EXPECT_EQ(Near(0, 7, 5, Blue_Graphics, 2), 0);
  // Green: the missing middle point breaks its line.
  EXPECT_EQ(Near(0, 5, 7, Green_Graphics, 3), 0);
  EXPECT_EQ(InPlot(0, Green_Graphics), 0);  // no two neighbours: no line at all

  // The same rows redrawn at once give the same picture.
  const int32_t red0 = InPlot(0, Red_Graphics), blue0 = InPlot(0, Blue_Graphics);
  Displayed();
  ClearGraphs_OnlineGraphs();
  EXPECT_EQ(InPlot(0, Red_Graphics), 0);
  DrawLast_OnlineRun(1);
  EXPECT_EQ(InPlot(0, Red_Graphics), red0);
  EXPECT_EQ(InPlot(0, Blue_Graphics), blue0);
}

TEST_F(GraphWindowsTest, LegendsAndZeroLinesAreDrawnInTheCell) {
  FixedGraph(0, -10, 10, -10, 10);
  AnalysisGraphRecord& g = method->Graphs[0];
  Assign_Strings(y->Name, "Amplitude");
  g.YScaling.Labels = true;
  g.XScaling.ZeroLine = true;
  Sweep(-9, -9);
  // The legend runs from the top left of centre, in the entry's colour.
  const GraphWindow cell = D(0).Cell;
  int32_t legend = 0;
  for (int32_t v = cell->top; v < cell->top + 20; ++v)
    for (int32_t h = cell->left + 70; h < cell->left + 200; ++h)
      legend += Is(Port(1).pixel(h, v), Red_Graphics) ? 1 : 0;
  EXPECT_GT(legend, 5);
  // The X zero line runs up the plot at x = 0 in the axis colour.
  EXPECT_GT(Near(0, 0, 5, Settings_Setup.GridRGB, 1), 0);
  EXPECT_GT(Near(0, 0, -5, Settings_Setup.GridRGB, 1), 0);
}

// ---- redraw and clearing --------------------------------------------------------------------------

TEST_F(GraphWindowsTest, RedrawNeedsADisplayedSweepAndSomethingPlotted) {
  FixedGraph(0, 0, 10, 0, 10);
  FixedGraph(1, 0, 10, 0, 10, 2);
  method->Graphs[1].Active = false;
  Sweep(5, 5);
  EXPECT_TRUE(HasGraph_OnlineRun(0));
  EXPECT_FALSE(HasGraph_OnlineRun(1));
  ClearGraphs_OnlineGraphs();
  DrawLast_OnlineRun(1);  // no sweep displayed yet
  EXPECT_EQ(InPlot(0, Red_Graphics), 0);
  Displayed();
  MarkAsChanged_OnlineGraphs(2);
  DrawLast_OnlineRun(2);  // window 2 plotted nothing: not even rebuilt
  EXPECT_TRUE(qm::online::GraphWindowChanged[2]);
  DrawLast_OnlineRun(1);
  EXPECT_GT(InPlot(0, Red_Graphics), 0);
  // Clearing: the graph's store and its cell; a graph that does not exist is left alone.
  ClearGraph_OnlineRun(16);
  ClearGraph_OnlineRun(0);
  EXPECT_EQ(D(0).NewestRow, -1);
  EXPECT_EQ(InPlot(0, Red_Graphics), 0);
  Sweep(5, 5);
  ClearGraphs_OnlineRun();
  EXPECT_FALSE(HasGraph_OnlineRun(0));
  EXPECT_EQ(InPlot(0, Red_Graphics), 0);
}

// ---- measuring ---------------------------------------------------------------------------------------

class GraphMeasureTest : public GraphWindowsTest {
 protected:
  void SetUp() override {
    GraphWindowsTest::SetUp();
    if (HasFatalFailure()) return;
    FixedGraph(0, 0, 10, 0, 10);
    Sweep(5, 5);
    qm::console_record::Clear();
  }
  qp::Point Global(double vx, double vy) {
    int32_t h = 0, v = 0;
    WindowToGlobal_Graphics(D(0).Graph.plotWindow, vx, vy, h, v);
    return {h, v};
  }
  // Presses at `from`, moves through `path` with the button held and releases.
  void Drag(qp::Point from, const std::vector<qp::Point>& path) {
    std::vector<qp::PointerSample> samples;
    for (const qp::Point& p : path) samples.push_back({p, true, 0, false});
    samples.push_back({path.empty() ? from : path.back(), false, 0, false});
    qp::ScriptPointer(samples);
    qp::WarpPointer(from);
    theEvent_MacEnv = qp::Event{};
    theEvent_MacEnv.kind = qp::kEventMouseDown;
    theEvent_MacEnv.where = from;
    DialogItem* area = qm::dialog::ItemOf(&GraphDialog1_OnlineDialog, 2);
    area->ExecuteProc();
    qp::ClearPointerScript();
    theEvent_MacEnv = qp::Event{};
  }
};

TEST_F(GraphMeasureTest, AClickReleasedAtOnceWritesNothing) {
  const size_t before = qm::console_record::Lines().size();
  Drag(Global(3, 3), {});
  EXPECT_EQ(qm::console_record::Lines().size(), before);
}

TEST_F(GraphMeasureTest, ADragWritesOneLineWithThePositionAndLaterItsDistanceFromTheStart) {
  const size_t before = qm::console_record::Lines().size();
  Drag(Global(3, 4), {Global(3, 4)});
  ASSERT_EQ(qm::console_record::Lines().size(), before + 1);
  const std::regex plain(R"(  +(\S+) ?s,  +(\S+) ?V)");
  std::smatch p;
  const std::string first = LastConsoleLine();
  ASSERT_TRUE(std::regex_match(first, p, plain)) << first;
  EXPECT_NEAR(std::stod(p[1]), 3, 0.05);
  EXPECT_NEAR(std::stod(p[2]), 4, 0.05);

  manualNow += 0.2;
  Drag(Global(3, 4), {Global(3, 4), Global(5, 4), Global(6, 8)});
  ASSERT_EQ(qm::console_record::Lines().size(), before + 2);  // one more line, replaced since
  const std::string line = LastConsoleLine();
  const std::regex moved(
      R"(  +(\S+) ?s,  +(\S+) ?V,   diff: +(\S+) ?s,  +(\S+) ?V  )");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, moved)) << line;
  EXPECT_NEAR(std::stod(m[1]), 6, 0.05);
  EXPECT_NEAR(std::stod(m[2]), 8, 0.05);
  EXPECT_NEAR(std::stod(m[3]), 3, 0.05);
  EXPECT_NEAR(std::stod(m[4]), 4, 0.05);
}

TEST_F(GraphMeasureTest, ANewMeasurementWaitsATenthOfASecond) {
  Drag(Global(3, 4), {Global(3, 4)});
  const size_t after = qm::console_record::Lines().size();
  manualNow += 0.05;
  Drag(Global(2, 2), {Global(2, 2), Global(7, 7)});
  EXPECT_EQ(qm::console_record::Lines().size(), after);
  manualNow += 0.06;
  Drag(Global(2, 2), {Global(2, 2)});
  EXPECT_EQ(qm::console_record::Lines().size(), after + 1);
  // Outside every plot area: no graph, nothing.
  manualNow += 1;
  Drag(qp::Point{Global(0, 0).h - 30, Global(0, 0).v + 20}, {Global(5, 5)});
  EXPECT_EQ(qm::console_record::Lines().size(), after + 1);
}

// ---- copying ----------------------------------------------------------------------------------------

class GraphCopyTest : public GraphWindowsTest {
 protected:
  void SetUp() override {
    GraphWindowsTest::SetUp();
    if (HasFatalFailure()) return;
    InitModule_ModMenus();
    InitModule_LineEditor();
    InitModule_CopyToClipboard();
    CreateMenu_ModMenus(EditMenu_ModMenus, "Edit");
    for (const char* text : {"Undo", "-", "Cut", "Copy", "Paste", "Clear"})
      AppendItem_ModMenus(EditMenu_ModMenus, text, int(std::strlen(text)) - 1);
    FixedGraph(0, 0, 10, 0, 10);
    Sweep(5, 5);
    Displayed();
    qp::ClearClipboard();
  }
  void TearDown() override {
    InitModule_LineEditor();
    InitModule_ModMenus();
    GraphWindowsTest::TearDown();
  }
  void Hold(uint16_t modifiers) {
    qp::ScriptPointer({{{5, 5}, false, modifiers}});
    qp::SamplePointer();
  }
  // The Edit menu's Copy with window 1 in front.
  void Copy() {
    GraphDialog1_OnlineDialog.Procs.Activate();
    Info_ModMenus[EditMenu_ModMenus].procs[4]();
  }
  static bool ClipboardHasPicture() {
    int32_t size = 0;
    return qp::ClipboardFlavorSize(qp::kFlavorPicture, size) == qp::kClipboardOk && size > 0;
  }
};

TEST_F(GraphCopyTest, WithoutASeriesNothingIsCopied) {
  Hold(0);
  Copy();
  EXPECT_FALSE(ClipboardHasPicture());
}

TEST_F(GraphCopyTest, TheWindowGoesToTheClipboardAndWithShiftToAPictFile) {
  data.CurrGroup = group;
  data.CurrSeries = series;
  Hold(0);
  Copy();
  EXPECT_TRUE(ClipboardHasPicture());
  EXPECT_EQ(GetOutputDevice_Graphics(D(0).Cell), 0);
  EXPECT_GT(InPlot(0, Red_Graphics), 0);  // drawn again on the screen

  const std::string file = rig.dir.path() + "/graphs.Pict";
  qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::SaveFile, file));
  Hold(qp::kModShift);
  Copy();
  EXPECT_TRUE(qp::TranscriptContains("_Anal1_1_1.Pict"));
  ASSERT_TRUE(std::filesystem::exists(file));
  if (std::system("command -v identify > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "ImageMagick's identify is not installed (make deps installs imagemagick)";
  }
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(
      popen(("identify -ping '" + file + "' 2>&1").c_str(), "r"), pclose);
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  EXPECT_NE(out.find(" PICT "), std::string::npos) << out;
}

// ---- printing --------------------------------------------------------------------------------------

TEST_F(GraphWindowsTest, PrintingDrawsOnThePageAndGivesTheScreenItsGraphsBack) {
  FixedGraph(0, 0, 10, 0, 10);
  FixedGraph(1, 0, 10, 0, 10);
  Sweep(5, 5);
  const GraphWindow screenCell = D(0).Cell;
  const int32_t onScreen = InPlot(0, Red_Graphics);
  ASSERT_GT(onScreen, 0);

  WindowRecord page{};
  std::memcpy(page.signature, "WIND\0\0\0\0", 8);
  page.graphicsHeap = WorkspaceHandle_GraphBase();
  page.pixelDepth = 32;
  page.scaleFactor = 1;
  page.defaultForeground = Black_Graphics;
  page.defaultBackground = White_Graphics;
  std::unique_ptr<qp::DrawPort> paper = qp::MakeImagePort(600, 800);
  GraphWindow sheet = qm::CreateRootViewport(&page, paper.get(), 600, 800);
  ASSERT_NE(sheet, nullptr);
  SetScaling_Graphics(sheet, 0, 0, 600, 800);

  StartPrinting_OnlineGraphs();
  PrintGraph_OnlineRun(series, sheet, 1);
  // Graph 0 takes the upper half of the page, graph 1 the lower.
  ASSERT_NE(D(0).Cell, nullptr);
  EXPECT_LT(D(0).Cell->top, D(1).Cell->top);
  EXPECT_LT(D(0).Cell->bottom, 420);
  int32_t red = 0;
  for (int32_t v = 0; v < 800; ++v)
    for (int32_t h = 0; h < 600; ++h) red += Is(paper->pixel(h, v), Red_Graphics) ? 1 : 0;
  EXPECT_GT(red, 0);
  EndPrinting_OnlineGraphs();
  EXPECT_EQ(D(0).Cell, screenCell);
  EXPECT_EQ(InPlot(0, Red_Graphics), onScreen);  // the screen was left alone
  qm::DisposeRootViewport(sheet);
}

// ---- services -----------------------------------------------------------------------------------------

TEST_F(GraphWindowsTest, WholeTraceGraphsAreThinnedToTheWindowAndAskedForByLongSweeps) {
  qm::ResetContinuousDisplay();
  EXPECT_FALSE(qm::ContinuousDisplay().HasParametric());
  InitModule_OnlineRun();
  ASSERT_TRUE(Initialize_OnlineRun());
  EXPECT_FALSE(qm::ContinuousDisplay().HasParametric());

  Add(47);  // function 3: "TraceX"
  Add(39);  // function 4: "Trace"
  Plot(0, 0, 3, 4);
  EXPECT_TRUE(qm::ContinuousDisplay().HasParametric());
  // Segment 2, where the rig's channel puts its ranges, covers the trace.
  Segments({{SegmentClass::Constant, 0.0, 0.0005}, {SegmentClass::Constant, 0.0, 1.0}});
  std::vector<uint8_t> scratch(16 * 20000, 0);
  State_StimBase.ScratchVector = scratch.data();
  State_StimBase.ScratchSize = int32_t(scratch.size());
  State_StimBase.MaxSamplePoints = 20000;
  series->PageWidth = 1.0;
  std::vector<float> ramp(10000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i);
  Offline(AddSweep(ramp));
  // A window of 400 pixels takes about four points per pixel: 10000 points become 1250.
  SweepRecord* sweep = nullptr;
  TraceRecord *xt = nullptr, *yt = nullptr;
  void *xs = nullptr, *ys = nullptr;
  int32_t count = 0;
  bool isLReal = false;
  ASSERT_TRUE(LoadOne_ParametricPlot(0, 0, 0, sweep, yt, xt, xs, ys, count, isLReal));
  EXPECT_EQ(count, 1250);
  root->GraphWindow[0] = 0;  // in no window: every point
  ASSERT_TRUE(LoadOne_ParametricPlot(0, 0, 0, sweep, yt, xt, xs, ys, count, isLReal));
  EXPECT_EQ(count, 10000);
}

}  // namespace
