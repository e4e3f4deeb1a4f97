#include "TreeUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Buffer.h"
#include "Events.h"
#include "GraphTestWindow.h"
#include "MacEnv.h"
#include "TermIO.h"
#include "Tree.h"

namespace qp = qm::platform;
using qm::test::GraphTestWindow;

namespace {

// The texts of the boxes: a name per node ("N" and the level unless set), a number per node
// (empty unless set); every box drawn is noted.
struct Labels {
  std::map<void*, std::string> names;
  std::map<void*, std::string> numbers;
  void* highlighted = nullptr;
  std::vector<void*> drawn;
};

void Field(void* node, int32_t level, void* user, char* name, int nameHigh, char* number,
           int numberHigh, bool& highlight) {
  Labels& l = *static_cast<Labels*>(user);
  l.drawn.push_back(node);
  const auto n = l.names.find(node);
  const std::string text = n != l.names.end() ? n->second : "N" + std::to_string(level);
  std::snprintf(name, size_t(nameHigh) + 1, "%s", text.c_str());
  const auto k = l.numbers.find(node);
  std::snprintf(number, size_t(numberHigh) + 1, "%s",
                k != l.numbers.end() ? k->second.c_str() : "");
  highlight = node == l.highlighted;
}

// Components that survive the 8-bit image unchanged.
constexpr RGBColor kBox{0xCCCC, 0xCCCC, 0xFFFF};
constexpr RGBColor kCurrent{0xFFFF, 0xCCCC, 0x3333};
constexpr RGBColor kLine{0x0000, 0x8080, 0x0000};
constexpr RGBColor kBack{0xEEEE, 0xEEEE, 0xEEEE};

qp::Color16 C(RGBColor c) {
  return {c.red, c.green, c.blue};
}

class TreeUtilTest : public ::testing::Test {
protected:
  void SetUp() override {
    window = std::make_unique<GraphTestWindow>(900, 900);
    area = CreateWindowInt_Graphics(window->root, 0, 0, 600, 400);
    InitModule_TreeUtil();
    qm::ConsoleAlertLines().clear();
    const int32_t sizes[5] = {16, 16, 16, 16, 16};
    tree = Define_Tree("TreeUtilTest", 5, sizes, sizes, nullptr, nullptr, nullptr);
    root = Create_Tree(tree, nullptr);
    ASSERT_NE(root, nullptr);
  }
  void TearDown() override {
    Close_TreeUtil(view);
    Shutdown_TreeUtil();
    Shutdown_Tree(tree);
    ScreenFactor_MacEnv = 1.0;
    theEvent_MacEnv = qp::Event{};
    window.reset();
  }

  std::vector<void*> Add(void* parent, int n) {
    std::vector<void*> v;
    for (int i = 0; i < n; ++i)
      v.push_back(Create_Tree(tree, parent));
    return v;
  }
  // root - group - series - sweeps, each sweep with the given number of traces.
  void Chain(int sweepCount, int traces) {
    group = Add(root, 1)[0];
    series = Add(group, 1)[0];
    sweeps = Add(series, sweepCount);
    for (void* s : sweeps)
      Add(s, traces);
  }
  bool Init(int32_t width, int32_t height, int32_t left, int32_t right) {
    ResizeWindowInt_Graphics(area, 0, 0, width, height);
    return Initialize_TreeUtil(view, left, right, area, Field, &labels, kBox, kCurrent, kLine,
                               kBack);
  }
  // A window height that gives the lines per page asked for.
  void InitWithLines(int32_t lines, int32_t right) {
    for (int32_t h = 100; h < 900; ++h) {
      ASSERT_TRUE(Init(600, h, 0, right));
      if (view->LinesPerPage == lines) return;
    }
    FAIL() << "no window height gives " << lines << " lines";
  }
  bool Select(void* a, void* c) {
    anchor = a;
    current = c;
    return InitSelect_TreeUtil(view, anchor, current);
  }
  bool Do(uint8_t command, bool show = false, bool set = false, bool clear = false) {
    return Process_TreeUtil(view, anchor, current, command, show, set, clear);
  }

  // The layout as the metrics give it.
  double X(int32_t level) const {
    return (view->FirstShown != 0 ? view->LeftOffset : 0.0) +
           view->ColumnWidth * (level - view->FirstShown);
  }
  double Y(int32_t line) const { return view->Top - view->LineHeight * (line - 1); }
  double Cy(int32_t line) const { return Y(line) + view->HalfBoxHeight; }
  double MarkerX(int32_t level) const { return X(level + 1) - view->Indent; }

  qp::Color16 At(double x, double y) const {
    int32_t h = 0, v = 0;
    WindowToLocal_Graphics(area, x, y, h, v);
    return window->port->pixel(h, v);
  }
  // Inside a box, left of its name.
  qp::Color16 Fill(int32_t level, int32_t line) const {
    return At(X(level) + 0.4 * view->Margin, Cy(line));
  }
  // The name's text cell above its letters (names starting with "o").
  qp::Color16 Cell(int32_t level, int32_t line) const {
    const double h = TextHeight_Graphics(area);
    return At(X(level) + view->Margin + 2 * view->PixelWidth,
              Y(line) + view->BaselineOffset + 0.9 * h);
  }
  int32_t Count(qp::Color16 c, double x1, double y1, double x2, double y2) const {
    int32_t l, t, r, b;
    WindowToLocal_Graphics(area, x1, y2, l, t);
    WindowToLocal_Graphics(area, x2, y1, r, b);
    int32_t n = 0;
    for (int32_t v = t; v <= b; ++v)
      for (int32_t h = l; h <= r; ++h)
        n += window->port->pixel(h, v) == c ? 1 : 0;
    return n;
  }
  std::vector<qp::Color16> Pixels() const {
    std::vector<qp::Color16> p;
    for (int32_t v = 0; v < 400; ++v)
      for (int32_t h = 0; h < 600; ++h)
        p.push_back(window->port->pixel(h, v));
    return p;
  }
  void Click(double x, double y) {
    int32_t h = 0, v = 0;
    WindowToGlobal_Graphics(area, x, y, h, v);
    theEvent_MacEnv = qp::Event{};
    theEvent_MacEnv.kind = qp::kEventMouseDown;
    theEvent_MacEnv.where = {h, v};
  }
  bool ClickBox(int32_t level, int32_t line, bool set = false, bool clear = false) {
    Click(X(level) + 0.5 * view->BoxWidth, Y(line) + 0.5 * view->BoxHeight);
    return Do(qm::kTreeClick, false, set, clear);
  }

  std::unique_ptr<GraphTestWindow> window;
  GraphWindow area = nullptr;
  TreePtr tree = nullptr;
  void* root = nullptr;
  void* group = nullptr;
  void* series = nullptr;
  std::vector<void*> sweeps;
  Labels labels;
  TreeView view = nullptr;
  void* anchor = nullptr;
  void* current = nullptr;
};

TEST_F(TreeUtilTest, SetUpMeasuresTheFontAndFitsTheColumns) {
  ASSERT_TRUE(Init(600, 400, 0, 4));
  const double h = TextHeight_Graphics(area);
  const double m = TextWidth_Graphics(area, "m");
  const double box =
      TextWidth_Graphics(area, "Sweep  ") + TextWidth_Graphics(area, "999") + 1.5 * m;
  EXPECT_NEAR(view->BoxWidth, box, 1e-12);
  EXPECT_NEAR(view->BoxHeight, 1.39 * h, 1e-12);
  EXPECT_NEAR(view->ColumnWidth, box + 2 * m, 1e-12);
  EXPECT_NEAR(view->Top, 1 - 0.95 * 1.28 * 1.39 * h, 1e-12);
  EXPECT_EQ(view->LinesPerPage, int32_t(0.95 / (1.28 * 1.39 * h)) + 1);
  int32_t columns = 5;
  while (columns * (box + m) > 1 - m + 0.5 * box)
    --columns;
  EXPECT_EQ(view->LastShown, columns - 1);
  EXPECT_TRUE(view->Ready);
  EXPECT_NE(Lookup_Buffer("TreeHeapName"), nullptr);

  // The owner sets the view up again through the same pointer; the record is reused.
  const TreeView first = view;
  ASSERT_TRUE(Init(600, 400, -1, 4));
  EXPECT_EQ(view, first);
  EXPECT_EQ(GetLeftLevel_TreeUtil(view), 0);
  EXPECT_EQ(GetRightLevel_TreeUtil(view), 4);
  EXPECT_EQ(view->FirstShown, -1);
  // The root's column is the second one, behind the left offset.
  ASSERT_TRUE(Select(root, root));
  EXPECT_EQ(Fill(0, 1), C(kCurrent));
  EXPECT_NEAR(X(0), view->LeftOffset + view->ColumnWidth, 1e-12);

  // The screen factor widens the name and number room.
  ScreenFactor_MacEnv = 1.5;
  ASSERT_TRUE(Init(600, 400, 0, 4));
  EXPECT_NEAR(view->NameWidth, 1.5 * TextWidth_Graphics(area, "Sweep  "), 1e-12);

  Close_TreeUtil(view);
  EXPECT_EQ(view, nullptr);
  Close_TreeUtil(view); // nil: nothing
  Shutdown_TreeUtil();
  EXPECT_EQ(Lookup_Buffer("TreeHeapName"), nullptr);
  EXPECT_EQ(GetLeftLevel_TreeUtil(nullptr), -1);
  EXPECT_EQ(GetRightLevel_TreeUtil(nullptr), -1);
}

TEST_F(TreeUtilTest, TooNarrowWindowLeavesTheViewNotReady) {
  ASSERT_FALSE(Init(40, 400, 0, 4));
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->Ready);
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
  EXPECT_EQ(qm::ConsoleAlertLines()[0], "Window too small !!!");
  EXPECT_FALSE(Select(root, root));
  for (uint8_t command : {1, 3, 4, 6, 11})
    EXPECT_FALSE(Do(command)) << int(command);
  EXPECT_FALSE(Process_TreeUtil(nullptr, anchor, current, 4, false, false, false));
  EXPECT_FALSE(InitSelect_TreeUtil(nullptr, anchor, current));
}

TEST_F(TreeUtilTest, NumbersAndNamesAsDrawn) {
  const std::vector<void*> groups = Add(root, 3);
  ASSERT_TRUE(Init(600, 400, 0, 4));
  auto draw = [&] {
    Select(root, root);
    return Pixels();
  };
  // An empty number shows a blank and the node's position; the root never shows one.
  labels.numbers[root] = "7";
  const std::vector<qp::Color16> own = draw();
  labels.numbers = {{groups[0], " 1"}, {groups[1], " 2"}, {groups[2], " 3"}};
  EXPECT_EQ(draw(), own);
  labels.numbers[groups[2]] = " 4";
  EXPECT_NE(draw(), own);
  labels.numbers.clear();

  // A long name is cut a character at a time until it fits beside the number.
  const double room = view->BoxWidth - view->NumberWidth - view->Margin;
  std::string longName = "ooooooooooooooooooooooooooooooooooooo";
  std::string cut = longName;
  while (TextWidth_Graphics(area, cut.c_str(), int(cut.size()) - 1) > room)
    cut.pop_back();
  ASSERT_LT(cut.size(), longName.size());
  labels.names[groups[0]] = longName;
  const std::vector<qp::Color16> cutByView = draw();
  labels.names[groups[0]] = cut;
  EXPECT_EQ(draw(), cutByView);

  // Never below one character, however narrow the room.
  ScreenFactor_MacEnv = 0.01;
  ASSERT_TRUE(Init(600, 400, 0, 4));
  labels.names[groups[0]] = "WWWWWWWW";
  const std::vector<qp::Color16> one = draw();
  labels.names[groups[0]] = "W";
  EXPECT_EQ(draw(), one);
  labels.names[groups[0]] = "";
  EXPECT_NE(draw(), one);
}

// A number wider than the room kept for three digits (series or sweep 1000 on) pushes the name
// aside: between the cut name and the number a margin of the box's own colour shows, so that
// neither runs into the other.
TEST_F(TreeUtilTest, LongNumbersAndNamesDoNotOverlap) {
  void* node = Add(root, 1)[0];
  ASSERT_TRUE(Init(600, 400, 0, 4));
  labels.names[node] = "oooooooooooooooooooooooooooooo";
  for (const char* number : {" 12", " 1000", " 12345"}) {
    labels.numbers[node] = number;
    Select(root, root);
    const double numberLeft = X(1) + view->BoxWidth - view->Margin -
                              TextWidth_Graphics(area, number, int(std::strlen(number)) - 1);
    // A band just left of the number, over the middle of the text's height.
    const double x1 = numberLeft - 0.8 * view->Margin, x2 = numberLeft - 0.4 * view->Margin;
    const double y1 = Y(1) + 0.3 * view->BoxHeight, y2 = Y(1) + 0.7 * view->BoxHeight;
    int32_t l, t, r, b;
    WindowToLocal_Graphics(area, x1, y2, l, t);
    WindowToLocal_Graphics(area, x2, y1, r, b);
    ASSERT_LE(l, r);
    ASSERT_LE(t, b);
    EXPECT_EQ(Count(C(kBox), x1, y1, x2, y2), (r - l + 1) * (b - t + 1)) << number;
  }
}

TEST_F(TreeUtilTest, BoxColoursMarksConnectorsAndFoldMarkers) {
  Chain(3, 0);
  Add(sweeps[1], 2);
  labels.names[sweeps[0]] = "ooo";
  labels.names[sweeps[2]] = "ooo";
  SetMark_Tree(sweeps[0], true);
  labels.highlighted = sweeps[2];
  ASSERT_TRUE(Init(600, 400, 0, 4));
  ASSERT_EQ(view->LastShown, 4);
  ASSERT_TRUE(Select(root, sweeps[1]));
  // root, group, series and the first sweep share line 1; the second sweep's traces take 2, 3.
  EXPECT_EQ(anchor, root);
  EXPECT_EQ(view->CurrentLine, 2);
  EXPECT_EQ(view->CurrentLevel, 3);
  EXPECT_EQ(Fill(0, 1), C(kBox));
  EXPECT_EQ(Fill(3, 1), C(kBox));
  EXPECT_EQ(Fill(3, 2), C(kCurrent));
  EXPECT_EQ(Fill(4, 3), C(kBox));
  EXPECT_EQ(Fill(3, 4), C(Red_Graphics)); // highlighted
  EXPECT_EQ(At(0.99, 0.5), C(kBack));
  // Marked: the texts are drawn inverted (black cells); unmarked ones on white.
  EXPECT_EQ(Cell(3, 1), C(Black_Graphics));
  EXPECT_EQ(Cell(3, 4), C(White_Graphics));
  // Sweep connectors: the column's vertical line and the stub into each box.
  EXPECT_EQ(At(X(3) - view->Indent, 0.5 * (Cy(1) + Cy(2))), C(kLine));
  EXPECT_EQ(At(X(3) - 0.5 * view->Indent, Cy(4)), C(kLine));
  EXPECT_EQ(At(X(3) - view->Indent, 0.5 * (Cy(4) + Y(5))), C(kBack)); // nothing after the last

  // The second sweep's marker points down while its traces are shown (its wide base along the
  // top of the marker), right while they are hidden (only its edge reaches the top).
  const double mx = MarkerX(3), my = Cy(2), hw = view->MarkerHalfWidth, hh = view->MarkerHalfHeight;
  auto top = [&] { return Count(C(kLine), mx - 2 * hw, my + 0.5 * hh, mx + 2 * hw, my + hh); };
  const int32_t shownTop = top();
  SetShowChildren_Tree(sweeps[1], false);
  ASSERT_TRUE(Select(root, sweeps[2]));
  EXPECT_EQ(view->CurrentLine, 3);
  EXPECT_GT(shownTop, 2 * top());
  EXPECT_GT(Count(C(kLine), mx - hw, my - hh, mx + hw, my + hh), 4);
  EXPECT_EQ(Fill(3, 3), C(Blue_Graphics)); // highlighted and current
  EXPECT_EQ(Fill(4, 2), C(kBack));         // the hidden traces are not drawn
}

TEST_F(TreeUtilTest, MonochromeBoxesAreBlackWhenCurrentElseFramedWhite) {
  Chain(1, 0);
  labels.names[group] = "ooo";
  window->record.pixelDepth = 1;
  ASSERT_TRUE(Init(600, 400, 0, 4));
  ASSERT_TRUE(Select(root, group));
  EXPECT_EQ(Fill(1, 1), C(Black_Graphics));
  EXPECT_EQ(Cell(1, 1), C(White_Graphics)); // black text on white
  EXPECT_EQ(Fill(0, 1), C(White_Graphics));
  EXPECT_EQ(At(X(0), Cy(1)), C(Black_Graphics)); // the frame
  EXPECT_EQ(At(0.99, 0.5), C(White_Graphics));
}

TEST_F(TreeUtilTest, FullPageEndsTheDrawingAndColumnsRunOffTheWindow) {
  Chain(30, 0);
  InitWithLines(20, 3);
  const double column = X(3) - view->Indent;
  const double bottom = 0.08 + view->PixelHeight;
  const double aboveLine1 = 1.0 - 0.1 * view->LineHeight;
  struct Case {
    int start;       // sweep the drawing starts from (0: the root)
    int first, last; // sweeps drawn
    bool fromAbove;  // the sweep column enters from above the window
  } cases[] = {{0, 1, 20, false}, {4, 4, 23, true}, {15, 15, 30, true}};
  for (const Case& c : cases) {
    labels.drawn.clear();
    void* start = c.start == 0 ? root : sweeps[c.start - 1];
    ASSERT_TRUE(Select(start, start));
    EXPECT_EQ(anchor, start);
    for (int i = 1; i <= 30; ++i) {
      const bool drawn =
          std::find(labels.drawn.begin(), labels.drawn.end(), sweeps[i - 1]) != labels.drawn.end();
      EXPECT_EQ(drawn, i >= c.first && i <= c.last) << c.start << " sweep " << i;
    }
    EXPECT_EQ(At(column, aboveLine1), C(c.fromAbove ? kLine : kBack)) << c.start;
    EXPECT_EQ(At(column, bottom), C(c.last < 30 ? kLine : kBack)) << c.start;
  }

  // A start below the last shown column draws from its ancestor there, and from the top of its
  // first-child chain.
  ASSERT_TRUE(Init(600, 400, 0, 2));
  ASSERT_TRUE(Select(sweeps[4], series));
  EXPECT_EQ(anchor, root);
  EXPECT_EQ(view->CurrentLine, 1);
}

TEST_F(TreeUtilTest, StepsScrollVerticallyAtThePageEdges) {
  Chain(30, 0);
  InitWithLines(20, 3);
  ASSERT_TRUE(Select(root, sweeps[17]));
  ASSERT_EQ(view->CurrentLine, 18);
  EXPECT_TRUE(Do(qm::kTreeDown));
  EXPECT_EQ(current, sweeps[18]);
  EXPECT_EQ(view->CurrentLine, 19);
  EXPECT_EQ(anchor, root);
  // From the line above the page's last line: drawn again from the new node, now on line 1.
  EXPECT_TRUE(Do(qm::kTreeDown));
  EXPECT_EQ(current, sweeps[19]);
  EXPECT_EQ(view->CurrentLine, 1);
  EXPECT_EQ(anchor, sweeps[19]);
  EXPECT_EQ(Fill(3, 1), C(kCurrent));
  EXPECT_TRUE(Do(qm::kTreeUp));
  EXPECT_EQ(current, sweeps[18]);
  EXPECT_EQ(anchor, sweeps[18]);
  EXPECT_EQ(view->CurrentLine, 1);
  // Left to the series, which sits on its first sweep's line, above the window: drawn again.
  EXPECT_TRUE(Do(qm::kTreeLeft));
  EXPECT_EQ(current, series);
  EXPECT_EQ(view->CurrentLevel, 2);
  EXPECT_EQ(view->CurrentLine, 1);
  EXPECT_EQ(anchor, root);
  EXPECT_TRUE(Do(qm::kTreeLeft));
  EXPECT_TRUE(Do(qm::kTreeLeft));
  EXPECT_EQ(current, root);
  // Nothing left of the root; commands 2 and above 11 do nothing.
  const std::vector<qp::Color16> before = Pixels();
  EXPECT_TRUE(Do(qm::kTreeLeft));
  EXPECT_FALSE(Do(qm::kTreeNothing));
  EXPECT_FALSE(Do(12));
  EXPECT_FALSE(Do(255));
  EXPECT_EQ(current, root);
  EXPECT_EQ(Pixels(), before);

  // First and last of a level, and pages.
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(Do(qm::kTreeRight));
  EXPECT_EQ(current, sweeps[0]);
  struct Move {
    uint8_t command;
    int sweep;
    void* anchorAfter;
  } moves[] = {{qm::kTreeLast, 30, sweeps[29]},     {qm::kTreeFirst, 1, root},
               {qm::kTreePageDown, 20, sweeps[19]}, {qm::kTreePageDown, 30, sweeps[29]},
               {qm::kTreePageUp, 11, sweeps[10]},   {qm::kTreeShowCurrent, 11, sweeps[10]}};
  for (const Move& m : moves) {
    EXPECT_TRUE(Do(m.command)) << int(m.command);
    EXPECT_EQ(current, sweeps[m.sweep - 1]) << int(m.command);
    EXPECT_EQ(view->CurrentLine, 1) << int(m.command);
    EXPECT_EQ(anchor, m.anchorAfter) << int(m.command);
    EXPECT_EQ(Fill(3, 1), C(kCurrent)) << int(m.command);
  }
}

TEST_F(TreeUtilTest, FoldedSubtreesCountOneLine) {
  Chain(3, 4);
  ASSERT_TRUE(Init(600, 400, 0, 4));
  struct Case {
    bool folded;
    int32_t thirdLine;
  } cases[] = {{true, 6}, {false, 9}};
  for (const Case& c : cases) {
    SetShowChildren_Tree(sweeps[1], !c.folded);
    ASSERT_TRUE(Select(root, sweeps[2]));
    EXPECT_EQ(view->CurrentLine, c.thirdLine);
    EXPECT_TRUE(Do(qm::kTreeUp));
    EXPECT_EQ(current, sweeps[1]);
    EXPECT_EQ(view->CurrentLine, 5);
    EXPECT_EQ(Fill(3, 5), C(kCurrent));
    EXPECT_EQ(Fill(3, c.thirdLine), C(kBox));
    EXPECT_TRUE(Do(qm::kTreeDown));
    EXPECT_EQ(current, sweeps[2]);
    EXPECT_EQ(view->CurrentLine, c.thirdLine);
  }

  // Right on hidden children changes nothing, unless they are to be shown first.
  SetShowChildren_Tree(sweeps[1], false);
  ASSERT_TRUE(Select(root, sweeps[1]));
  EXPECT_TRUE(Do(qm::kTreeRight));
  EXPECT_EQ(current, sweeps[1]);
  EXPECT_TRUE(Do(qm::kTreeRight, true));
  EXPECT_TRUE(GetShowChildren_Tree(sweeps[1]));
  EXPECT_EQ(current, Get_Tree(sweeps[1], 1));
  EXPECT_EQ(view->CurrentLine, 5);
  EXPECT_EQ(Fill(4, 8), C(kBox)); // the shown traces
  // Left with the flag hides the parent's children again.
  EXPECT_TRUE(Do(qm::kTreeLeft, true));
  EXPECT_EQ(current, sweeps[1]);
  EXPECT_FALSE(GetShowChildren_Tree(sweeps[1]));
  EXPECT_EQ(Fill(4, 5), C(kBack));
  EXPECT_EQ(Fill(3, 6), C(kBox)); // the third sweep moved up
  // Up and down with the flag unfold the series holding the node they step to.
  void* second = Add(group, 1)[0];
  void* next = Add(second, 2)[0];
  SetShowChildren_Tree(second, false);
  ASSERT_TRUE(Select(root, sweeps[2]));
  EXPECT_TRUE(Do(qm::kTreeDown, true));
  EXPECT_TRUE(GetShowChildren_Tree(second));
  EXPECT_EQ(current, next);
}

TEST_F(TreeUtilTest, SteppingPastTheLastColumnShiftsTheColumns) {
  Chain(2, 2);
  for (int32_t width = 600; width > 100; width -= 4) {
    ASSERT_TRUE(Init(width, 400, 0, 4));
    if (view->LastShown == 2) break;
  }
  ASSERT_EQ(view->LastShown, 2);
  ASSERT_TRUE(Select(root, series));
  EXPECT_TRUE(Do(qm::kTreeRight));
  EXPECT_EQ(current, sweeps[0]);
  EXPECT_EQ(view->FirstShown, 1);
  EXPECT_EQ(view->LastShown, 3);
  EXPECT_EQ(anchor, group);
  EXPECT_EQ(Fill(3, 1), C(kCurrent));
  // The group column is now the leftmost one, behind the left offset.
  EXPECT_EQ(At(view->LeftOffset + 0.4 * view->Margin, Cy(1)), C(kBox));
  EXPECT_TRUE(Do(qm::kTreeLeft));
  EXPECT_TRUE(Do(qm::kTreeLeft));
  EXPECT_EQ(view->FirstShown, 1);
  EXPECT_TRUE(Do(qm::kTreeLeft)); // the root lies left of the columns
  EXPECT_EQ(current, root);
  EXPECT_EQ(view->FirstShown, 0);
  EXPECT_EQ(view->LastShown, 2);
  EXPECT_EQ(Fill(0, 1), C(kCurrent));
}

TEST_F(TreeUtilTest, ClicksMoveMarkAndFold) {
  Chain(3, 0);
  void* traces = Add(sweeps[1], 2)[0];
  SetShowChildren_Tree(sweeps[1], false);
  labels.names[sweeps[0]] = "ooo";
  ASSERT_TRUE(Init(600, 400, 0, 4));
  ASSERT_TRUE(Select(root, root));

  Click(1.5, 0.5); // outside the window
  EXPECT_FALSE(Do(qm::kTreeClick));
  EXPECT_EQ(current, root);

  // Right and down to the clicked box; the marks stay as they were.
  EXPECT_TRUE(ClickBox(3, 3));
  EXPECT_EQ(current, sweeps[2]);
  EXPECT_EQ(view->CurrentLine, 3);
  EXPECT_FALSE(GetMark_Tree(sweeps[2]));
  // Up to a marked box, then clearing the mark.
  EXPECT_TRUE(ClickBox(3, 1, true, false));
  EXPECT_EQ(current, sweeps[0]);
  EXPECT_TRUE(GetMark_Tree(sweeps[0]));
  EXPECT_EQ(Cell(3, 1), C(Black_Graphics));
  EXPECT_TRUE(ClickBox(3, 1, false, true));
  EXPECT_FALSE(GetMark_Tree(sweeps[0]));
  EXPECT_EQ(Cell(3, 1), C(White_Graphics));
  // Left to the series.
  EXPECT_TRUE(ClickBox(2, 1));
  EXPECT_EQ(current, series);
  EXPECT_EQ(view->CurrentLevel, 2);

  // The fold marker of the second sweep unfolds it and makes it current, marks ignored.
  Click(MarkerX(3), Cy(2));
  EXPECT_TRUE(Do(qm::kTreeClick, false, true, false));
  EXPECT_EQ(current, sweeps[1]);
  EXPECT_TRUE(GetShowChildren_Tree(sweeps[1]));
  EXPECT_FALSE(GetMark_Tree(sweeps[1]));
  EXPECT_EQ(Fill(4, 3), C(kBox));
  EXPECT_EQ(Fill(3, 4), C(kBox)); // the third sweep moved down
  // From a trace, a click on its sweep's marker folds the sweep again.
  EXPECT_TRUE(ClickBox(4, 2));
  EXPECT_EQ(current, traces);
  Click(MarkerX(3), Cy(2));
  EXPECT_TRUE(Do(qm::kTreeClick));
  EXPECT_EQ(current, sweeps[1]);
  EXPECT_FALSE(GetShowChildren_Tree(sweeps[1]));
  EXPECT_EQ(Fill(3, 3), C(kBox));

  // With the show-children flag a click unfolds the node and steps into its first child.
  Click(X(3) + 0.5 * view->BoxWidth, Y(2) + 0.5 * view->BoxHeight);
  EXPECT_TRUE(Do(qm::kTreeClick, true));
  EXPECT_TRUE(GetShowChildren_Tree(sweeps[1]));
  EXPECT_EQ(current, traces);
  EXPECT_EQ(view->CurrentLevel, 4);
}

TEST_F(TreeUtilTest, UnfoldingWithoutNodesInTheShownColumnsKeepsTheWindow) {
  // The shown columns start at the sweeps; the folded group holds a series without sweeps.
  group = Add(root, 1)[0];
  series = Add(group, 1)[0];
  SetShowChildren_Tree(group, false);
  ASSERT_TRUE(Init(600, 400, 3, 4));
  ASSERT_TRUE(Select(group, group));
  const std::vector<qp::Color16> before = Pixels();
  EXPECT_TRUE(Do(qm::kTreeRight, true));
  EXPECT_TRUE(GetShowChildren_Tree(group));
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
  EXPECT_EQ(qm::ConsoleAlertLines()[0], "No visible descendants");
  EXPECT_EQ(Pixels(), before);
}

} // namespace
