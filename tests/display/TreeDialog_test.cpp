#include "TreeDialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "CursorUt.h"
#include "DataFile.h"
#include "DialogTestRig.h"
#include "OsciSceneFixture.h"
#include "Display.h"
#include "DisplayFileListener.h"
#include "FileIO.h"
#include "Graphics.h"
#include "IOBytes.h"
#include "MacEnv.h"
#include "MacrosTools.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "OnlineBase.h"
#include "OsciBase.h"
#include "OsciDialog.h"
#include "OsciProcs.h"
#include "Pulsed.h"
#include "Setup.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeProcs.h"
#include "TreeTools.h"
#include "TreeUtil.h"
#include "Cursors.h"
#include "Stim.h"
#include "StimRun.h"
#include "TreeViewLayout.h"

namespace qp = qm::platform;
using namespace qm::tree;

namespace {

double fakeNow = 0;
double FakeClock() { return fakeNow += 0.05; }

// A data file of one group with two series (three sweeps and two sweeps of two traces each),
// the oscilloscope and the Replay window open.
class ReplayTest : public qm::test::OsciSceneFixture {
 protected:
  void SetUp() override {
    StartOsciScene([](SettingsRecord& s) {
      ReplayWindowSettings(s);
      s.ScrollRate = 0.1;
    });
    if (HasFatalFailure()) return;
    OpenDataFile();
    group = static_cast<GroupRecord*>(Get_Tree(tree.DataRoot, 1));
    Assign_Strings(group->Label, "Cell");
    seriesA = AddSeries("IV", 3, 0.5f);
    seriesB = AddSeries("Ramp", 2, -0.5f);
    for (void* n = tree.DataRoot; n;) {
      SetShowChildren_Tree(n, true);
      int32_t level = 0;
      n = GetNextNode_Tree(n, level);
    }

    InitModules_TreeProcs();
    InitModule_OsciDialog();
    ASSERT_TRUE(Initialize_OsciDialog());
    ASSERT_TRUE(Initialize_TreeProcs());
    ReplayClock = FakeClock;
    FileOpenedOrMerged_TreeProcs();
    NewSelection_TreeProcs(tree.DataRoot, true);
    qm::ConsoleAlertLines().clear();
  }
  void TearDown() override { EndOsciScene(); }

  void OpenDataFile() {
    path = rig.dir.file("cell.dat");
    ASSERT_TRUE(Open_IOBytes(path.c_str(), int(path.size()), nullptr,
                             ReadMode_IOBase | WriteMode_IOBase | CreateMode_IOBase,
                             tree.DataFile));
    DataFileHeader header{};
    ASSERT_TRUE(WriteHeader_DataFile(header, tree.DataFile, true, false));
    tree.WritePosition = 256;
    // The set's tree files go beside it, as they do beside a file the program opened.
    Assign_Strings(tree.DataFilePath, std::string_view(path));
    Assign_Strings(tree.DataFileName, "cell.dat");
  }

  // A series of sweeps whose trace 1 is flat at level and trace 2 at -level, stored in the file.
  SeriesRecord* AddSeries(const char* label, int32_t sweeps, float level) {
    SeriesRecord* series = nullptr;
    EXPECT_TRUE(AddSeries_TreeTools(tree.DataTree, group, series, 0));
    Assign_Strings(series->Label, std::string_view(label));
    series->PageWidth = 0.1;
    for (int32_t k = 0; k < sweeps; ++k) {
      SweepRecord* sweep = nullptr;
      EXPECT_TRUE(AddSweep_TreeTools(tree.DataTree, series, sweep, 0));
      for (int32_t j = 1; j <= 2; ++j) {
        TraceRecord* t = nullptr;
        EXPECT_TRUE(AddTrace_TreeTools(tree.DataTree, sweep, t, j));
        held.emplace_back(100, j == 1 ? level : -level);
        t->TraceCount = j;
        t->XInterval = 0.001;
        t->DataBuffer = held.back().data();
        t->DataPoints = t->LoadedPoints = 100;
        t->YRange = 1;
        t->DataFormat = 2;
        EXPECT_TRUE(StoreTrace_DataFile(t, false, false, true));
        t->DataBuffer = nullptr;
        t->LoadedPoints = 0;
      }
    }
    series->NumberSweeps = sweeps;
    return series;
  }

  void* SweepOf(void* series, int32_t i) { return Get_Tree(series, i); }
  int32_t Named(const std::string& name) { return qm::test::ReplayWindowItem(name); }
  DialogItem& ItemNamed(const std::string& name) {
    const int32_t n = Named(name);
    EXPECT_NE(n, 0) << name;
    return *ItemVector_TreeDialog[n];
  }
  // Runs the item as the framework does for a click ('0'), a double click ('1') or a macro.
  bool Execute(const std::string& name, KeyCode key = '0', ModifierSet modifiers = 0) {
    DialogPtr_ModDialog = &Dialog_TreeDialog;
    return ExecuteItem_71(Named(name), key, 0, modifiers, true, false, qp::Point{0, 0});
  }
  void ChooseLevel(const std::string& list, uint8_t level) {
    MacroItem action{};
    action.ItemNumber = int16_t(Named(list));
    action.Value.Bytes[0] = level;
    PlaybackItem_ModDialog(&Dialog_TreeDialog, action, true);
  }
  // The line on which the view now shows the node (0 when it is not on the page).
  int32_t LineOf(void* node) {
    const auto* v = static_cast<const TreeViewDescriptor*>(tree.TreeView);
    const qm::test::TreeViewLayout drawn = qm::test::TreeViewLayoutFrom(*v, v->FirstDrawn);
    const auto at = drawn.line.find(node);
    return at == drawn.line.end() ? 0 : at->second;
  }
  // A mouse-down on the box of the node at the view's level and line.
  void ClickAt(int32_t level, int32_t line) {
    TreeView v = static_cast<TreeView>(tree.TreeView);
    const double x = (v->FirstShown != 0 ? v->LeftOffset : 0.0) +
                     v->ColumnWidth * (level - v->FirstShown) + 0.5 * v->BoxWidth;
    const double y = v->Top - v->LineHeight * (line - 1) + 0.5 * v->BoxHeight;
    int32_t h = 0, vv = 0;
    WindowToGlobal_Graphics(v->Window, x, y, h, vv);
    theEvent_MacEnv = qp::Event{};
    theEvent_MacEnv.kind = qp::kEventMouseDown;
    theEvent_MacEnv.where = {h, vv};
  }

  // Pixels of the oscilloscope's off-screen picture in the trace colour of trace 1 (red).
  int32_t RedPixels() {
    GraphWindow w = GetOffScreenWindow_Display();
    if (!w) return 0;
    int32_t n = 0;
    for (int32_t v = w->top; v < w->bottom; ++v)
      for (int32_t h = w->left; h < w->right; ++h) {
        const qp::Color16 c = w->window->pixel(h, v);
        n += c.red > 60000 && c.green < 2000 && c.blue < 2000 ? 1 : 0;
      }
    return n;
  }
  // Rows of the off-screen picture crossed by a flat red trace (not just red label text).
  std::vector<int32_t> RedRows() {
    std::vector<int32_t> rows;
    GraphWindow w = GetOffScreenWindow_Display();
    for (int32_t v = w ? w->top : 0; w && v < w->bottom; ++v) {
      int32_t n = 0;
      for (int32_t h = w->left; h < w->right; ++h) {
        const qp::Color16 c = w->window->pixel(h, v);
        n += c.red > 60000 && c.green < 2000 && c.blue < 2000 ? 1 : 0;
      }
      if (n >= 100) rows.push_back(v);
    }
    return rows;
  }
  bool Alerted(const std::string& line) {
    for (const std::string& l : qm::ConsoleAlertLines())
      if (l.find(line) != std::string::npos) return true;
    return false;
  }
  // Pixels of the tree view's area that differ from its background: the drawn nodes.
  int32_t TreePixels() {
    const DialogItem& area = *ItemVector_TreeDialog[kTreeSelect];
    GraphWindow w = area.KindPart.OnscreenWindow;
    if (!w) return 0;
    const RGBColor b = area.Background;
    int32_t n = 0;
    for (int32_t v = w->top; v < w->bottom; ++v)
      for (int32_t h = w->left; h < w->right; ++h) {
        const qp::Color16 c = w->window->pixel(h, v);
        n += std::abs(int32_t(c.red) - b.red) + std::abs(int32_t(c.green) - b.green) +
                         std::abs(int32_t(c.blue) - b.blue) > 3000
                 ? 1
                 : 0;
      }
    return n;
  }

  SeriesRecord* seriesA = nullptr;
  SeriesRecord* seriesB = nullptr;
};

// ---- the window -------------------------------------------------------------------------------

TEST_F(ReplayTest, TheWindowHasItsItemsRateLimitsAndLevelLists) {
  const char* names[] = {
      "TreeSelect", "ShowIt", "MarkIt", "UnmarkIt", "ShowChildren", "HideChildren",
      "NameString", "MarkByName", "Text", "Label", "LowShow", "HighShow", "Tracing", "Visible",
      "ApplyVisible", "Rate", "LowShowH", "HighShowH", "TracingH", "VisibleH", "RateH",
      "ScrollLeft", "ScrollRight", "ScrollHome", "ScrollPageUp", "ScrollUp", "ScrollDown",
      "ScrollPageDown", "ScrollEnd", "ResizeRectDown", "WindowSwitch"};
  ASSERT_EQ(Dialog_TreeDialog.ItemCount, 31);
  for (int32_t i = 1; i <= 31; ++i) EXPECT_STREQ(ItemVector_TreeDialog[i]->IDName, names[i - 1]);
  EXPECT_STREQ(std::string(ItemVector_TreeDialog[0]->Text).substr(0, 6).c_str(), "Replay");
  const DialogItem& rate = ItemNamed("Rate");
  EXPECT_DOUBLE_EQ(rate.Minimum, 0.01);
  EXPECT_DOUBLE_EQ(rate.Maximum, 1);
  EXPECT_FALSE(ItemEnabled_ModDialogUt(&Dialog_TreeDialog, Named("Visible"), 1));  // "Root"
  EXPECT_TRUE(ItemEnabled_ModDialogUt(&Dialog_TreeDialog, Named("Visible"), 2));
  char text[80] = {};
  GetListText_ModDialogUt(&Dialog_TreeDialog, Named("Tracing"), 4, text);
  EXPECT_STREQ(text, "Sweep");
}

// The "Text" button reads "Comment" at series level; the longer caption must fit, and the
// first row's items still stand side by side without overlapping.
TEST_F(ReplayTest, TheFirstRowFitsTheCommentCaption) {
  const DialogItem& text = ItemNamed("Text");
  qp::DrawPort& port = *Dialog_TreeDialog.GraphWin->window;
  port.setTextFont(text.Font);
  port.setTextSize(int16_t(std::lround(text.Size * FontFactor_MacEnv)));
  port.setTextFace(text.Style);
  // The rounded ends take about 3 pixels on each side.
  EXPECT_LE(port.textWidth("Comment") + 6, text.ItemRect.right - text.ItemRect.left);
  int32_t right = 0;
  for (const char* name : {"Text", "Label", "LowShowH", "LowShow", "HighShowH", "HighShow",
                           "TracingH", "Tracing", "VisibleH", "Visible", "ApplyVisible"}) {
    const Rect& r = ItemNamed(name).ItemRect;
    EXPECT_GE(r.left, right) << name;
    right = r.right;
  }
}

// A first start opens the window at the default place's size, narrower than the two rows of
// items: every item must still lie whole inside the window, none over another or the tree.
// At the rows' own width the two rows stay as they are.
TEST_F(ReplayTest, EveryItemFitsTheWindowAtItsFirstSize) {
  const SettingsRecord kept = Settings_Setup;
  const auto kind = ProgramKind_StimBase;
  ProgramKind_StimBase = BoardOnlyKind_StimBase;
  InitSettings_SetupProcs(false);
  const int16_t firstWidth = Settings_Setup.TreeWidth, firstHeight = Settings_Setup.TreeHeight;
  ProgramKind_StimBase = kind;
  Settings_Setup = kept;

  Rect& window = ItemVector_TreeDialog[0]->ItemRect;
  const Rect designed = window;
  std::vector<int32_t> rows;
  for (int32_t i = 2; i <= kItemCount; ++i)
    if (i != kTreeSelect && i != kWindowSwitch && (i < kScrollLeft || i > kResizeRectDown))
      rows.push_back(i);
  auto check = [&](int16_t w, int16_t h) {
    window.right = int16_t(window.left + w);
    window.bottom = int16_t(window.top + h);
    FillWindowAndScrollFields_36();
    const Rect tree = ItemVector_TreeDialog[kTreeSelect]->ItemRect;
    for (int32_t i : rows) {
      const Rect& r = ItemVector_TreeDialog[i]->ItemRect;
      const char* name = ItemVector_TreeDialog[i]->IDName;
      EXPECT_GE(r.left, 0) << name << " at width " << w;
      EXPECT_LE(r.right, w) << name << " at width " << w;
      EXPECT_LE(r.bottom, tree.top) << name << " at width " << w;
      for (int32_t j : rows) {
        const Rect& o = ItemVector_TreeDialog[j]->ItemRect;
        if (j != i) {
          EXPECT_FALSE(r.left < o.right && o.left < r.right && r.top < o.bottom &&
                       o.top < r.bottom)
              << name << " overlaps " << ItemVector_TreeDialog[j]->IDName << " at width " << w;
        }
      }
    }
    return tree.top;
  };
  ASSERT_GT(firstWidth, 0);
  EXPECT_GT(check(firstWidth, firstHeight), 36);
  EXPECT_EQ(check(440, 300), 36);  // the rows' own width keeps two rows
  EXPECT_EQ(ItemVector_TreeDialog[kRate]->ItemRect.right, 438);
  window = designed;
  FillWindowAndScrollFields_36();
}

TEST_F(ReplayTest, ScrollButtonsAndCornerShowOnlyWithADataFile) {
  for (int32_t i = kScrollLeft; i <= kResizeRectDown; ++i)
    EXPECT_TRUE(ItemVector_TreeDialog[i]->Visible) << i;
  Close_IOBytes(tree.DataFile);
  FileClosed_TreeProcs();
  for (int32_t i = kScrollLeft; i <= kResizeRectDown; ++i)
    EXPECT_FALSE(ItemVector_TreeDialog[i]->Visible) << i;
  EXPECT_EQ(tree.TreeView, nullptr);
}

// The trees in memory outlive a close until the next file replaces them: the view is neither
// kept nor built again from them when the window redraws, and a click in the area selects
// nothing. The next file's trees show again.
TEST_F(ReplayTest, AClosedFileLeavesTheTreeEmptyUntilTheNextFile) {
  ASSERT_GT(TreePixels(), 100);
  Close_IOBytes(tree.DataFile);
  FileClosed_TreeProcs();
  EXPECT_EQ(TreePixels(), 0);
  Update_ModDialog(&Dialog_TreeDialog);
  EXPECT_EQ(tree.TreeView, nullptr);
  EXPECT_EQ(TreePixels(), 0);
  void* const selected = tree.SelectionTarget;
  Execute("TreeSelect", '1');
  EXPECT_EQ(tree.SelectionTarget, selected);
  EXPECT_FALSE(State_Display.LastTraceValid);

  OpenDataFile();
  NewSelection_TreeProcs(tree.DataRoot, true);  // what a New or Open announces
  EXPECT_NE(tree.TreeView, nullptr);
  EXPECT_GT(TreePixels(), 100);
}

TEST_F(ReplayTest, TheGroupsAMergeAppendsAreListedAtOnce) {
  const int32_t before = TreePixels();
  GroupRecord* merged = nullptr;
  ASSERT_TRUE(AddGroup_TreeTools(tree.DataTree, tree.DataRoot, merged, 2, 0));
  qm::RegisterDisplayFileListener();
  qm::AnnounceDataFile({qm::DataFileNews::OpenEnded});  // what the end of a merge announces
  qm::RemoveDataFileListeners();
  EXPECT_GT(TreePixels(), before);
}

TEST_F(ReplayTest, ALowWindowPlacesTheTreeAsIfItWereTallEnough) {
  ScreenFactor_MacEnv = 1.4;  // c = 50
  Rect& window = ItemVector_TreeDialog[0]->ItemRect;
  window.bottom = int16_t(window.top + 100);
  FillWindowAndScrollFields_36();
  const int16_t w = int16_t(window.right - window.left);
  const Rect tree = ItemVector_TreeDialog[kTreeSelect]->ItemRect;
  EXPECT_EQ(tree.top, 50);
  EXPECT_EQ(tree.bottom, 135 - 15);
  EXPECT_EQ(tree.right, w - 15);
  EXPECT_EQ(ItemVector_TreeDialog[kResizeRectDown]->ItemRect.bottom, 135);
  EXPECT_EQ(ItemVector_TreeDialog[kScrollDown]->ItemRect.top, 135 - 59);
  EXPECT_EQ(ItemVector_TreeDialog[kScrollUp]->ItemRect.top, 50 + 30);
  EXPECT_EQ(ItemVector_TreeDialog[kScrollLeft]->ItemRect.left, w - 44);
  ScreenFactor_MacEnv = 1.0;
  window.bottom = int16_t(window.top + 300);
  FillWindowAndScrollFields_36();
  EXPECT_EQ(ItemVector_TreeDialog[kTreeSelect]->ItemRect.bottom, 300 - 15);
}

TEST_F(ReplayTest, ChoosingALowerLeftLevelRaisesTheRightLevelAndTracing) {
  Settings_Setup.HighShow = SeriesLevel_Pulsed;
  Settings_Setup.Tracing = GroupLevel_Pulsed;
  ChooseLevel("LowShow", SweepLevel_Pulsed);
  EXPECT_EQ(Settings_Setup.LowShow, SweepLevel_Pulsed);
  EXPECT_EQ(Settings_Setup.HighShow, SweepLevel_Pulsed);
  EXPECT_EQ(Settings_Setup.Tracing, SweepLevel_Pulsed);
  // The view was built again from the sweeps.
  TreeView view = static_cast<TreeView>(tree.TreeView);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(GetLeftLevel_TreeUtil(view), SweepLevel_Pulsed);
  EXPECT_EQ(GetLevel_Tree(tree.SelectionAnchor), SweepLevel_Pulsed);
}

TEST_F(ReplayTest, ApplyWithSeriesVisibleOpensGroupsAndClosesSeries) {
  Settings_Setup.ShowLevel = SeriesLevel_Pulsed;
  Execute("ApplyVisible");
  EXPECT_TRUE(GetShowChildren_Tree(group));
  EXPECT_FALSE(GetShowChildren_Tree(seriesA));
  EXPECT_FALSE(GetShowChildren_Tree(seriesB));
}

// ---- selecting and showing ------------------------------------------------------------------

TEST_F(ReplayTest, DoubleClickShowsASweepFromTheFileSingleClickNever) {
  NewSelection_TreeProcs(SweepOf(seriesA, 2), false);
  EXPECT_EQ(tree.SelectionTarget, SweepOf(seriesA, 2));
  EXPECT_EQ(tree.CurrSeries, seriesA);
  ClickAt(SweepLevel_Pulsed, LineOf(SweepOf(seriesA, 3)));
  Execute("TreeSelect", '0');
  EXPECT_EQ(tree.SelectionTarget, SweepOf(seriesA, 3));
  EXPECT_FALSE(State_Display.LastTraceValid);
  EXPECT_EQ(RedPixels(), 0);

  Execute("TreeSelect", '1');
  EXPECT_TRUE(State_Display.LastSweepComplete);
  EXPECT_EQ(State_Display.LastSweep, SweepOf(seriesA, 3));
  // Drawn from the last trace to the first: trace 1 came last.
  EXPECT_EQ(State_Display.LastTrace, Get_Tree(SweepOf(seriesA, 3), 1));
  EXPECT_GT(RedPixels(), 50);
  EXPECT_NE(std::string(ItemVector_OsciBase[0]->Text).find("cell.dat / IV"), std::string::npos);
  EXPECT_EQ(tree.LastDisplayKind, SweepLevel_Pulsed);
  EXPECT_FALSE(Replaying_TreeProcs);
  // The statistics line names the sweep with the number of sweeps of its series.
  EXPECT_NE(std::string(ItemVector_OsciBase[OsciWindowItem_OsciDialog + 5]->Text).find("of 3"),
            std::string::npos);
}

// A selection the program makes (opening a file selects the root) sets the Text and Label
// buttons as a click does; they must not keep the look of the previous selection's level.
TEST_F(ReplayTest, AProgramSelectionSetsTheTextAndLabelButtons) {
  NewSelection_TreeProcs(SweepOf(seriesA, 2), false);
  ClickAt(SweepLevel_Pulsed, LineOf(SweepOf(seriesA, 3)));
  Execute("TreeSelect", '0');
  ASSERT_EQ(tree.CurrLevel, SweepLevel_Pulsed);
  ASSERT_FALSE(ItemNamed("Text").Enabled);
  struct Case {
    void* node;
    bool textEnabled;
    const char* caption;
    bool labelEnabled;
  } const cases[] = {
      {tree.DataRoot, true, "Text", false},
      {seriesB, true, "Comment", true},
      {SweepOf(seriesB, 1), false, "Text", true},
      {group, true, "Text", true},
  };
  for (const Case& c : cases) {
    NewSelection_TreeProcs(c.node, true);
    EXPECT_EQ(ItemNamed("Text").Enabled, c.textEnabled) << c.caption;
    EXPECT_STREQ(ItemNamed("Text").Text, c.caption);
    EXPECT_EQ(ItemNamed("Label").Enabled, c.labelEnabled) << c.caption;
  }
}

// Series after series, as the sweep road selects each new sweep, the Replay tree keeps its
// place: drawn from the shown top while the page holds the new sweep, so the earlier series stay
// in sight above it; once the page is full the new sweep comes near the bottom with the series
// before it above, never alone at the top of an otherwise empty view.
TEST_F(ReplayTest, TheTreeKeepsItsPlaceAsNewSeriesAreSelected) {
  const auto* v = static_cast<const TreeViewDescriptor*>(tree.TreeView);
  ASSERT_NE(v, nullptr);
  bool pageFull = false;
  for (int32_t n = 1; n <= 12; ++n) {
    SeriesRecord* series = AddSeries(("S" + std::to_string(n)).c_str(), 3, 0.1f);
    for (int32_t k = 1; k <= 3; ++k) NewSelection_TreeProcs(SweepOf(series, k), false);
    ASSERT_TRUE(v->Ready);
    EXPECT_EQ(tree.SelectionTarget, SweepOf(series, 3)) << n;
    EXPECT_GE(v->CurrentLine, 1) << n;
    EXPECT_LT(v->CurrentLine, v->LinesPerPage) << n;
    const qm::test::TreeViewLayout drawn = qm::test::TreeViewLayoutFrom(*v, v->FirstDrawn);
    ASSERT_EQ(drawn.line.count(SweepOf(series, 3)), 1u) << n;
    EXPECT_EQ(drawn.line.at(SweepOf(series, 3)), v->CurrentLine) << n;
    if (!pageFull && v->FirstDrawn == tree.DataRoot) {
      EXPECT_EQ(drawn.line.at(seriesA), 1) << n;  // the first series still in sight
      continue;
    }
    pageFull = true;
    EXPECT_NE(v->FirstDrawn, series) << n;
    EXPECT_GE(v->CurrentLine, v->LinesPerPage - 1 - 3) << n;
  }
  EXPECT_TRUE(pageFull) << "fourteen series of three sweeps and more fill a page";
}

// Buffer > Clear erases the buffer's curve and with it whatever it crossed: the picture is drawn
// again at once, so the trace under the buffer and the grid are whole without a Repaint.
TEST_F(ReplayTest, ClearingATraceBufferLeavesTheTraceAndTheGridWhole) {
  Settings_Setup.GridMode = 3;
  NewSelection_TreeProcs(SweepOf(seriesA, 1), false);
  Execute("TreeSelect", '1');
  GraphWindow w = GetOffScreenWindow_Display();
  ASSERT_NE(w, nullptr);
  auto picture = [&] {
    std::vector<uint64_t> p;
    for (int32_t v = w->top; v < w->bottom; ++v)
      for (int32_t h = w->left; h < w->right; ++h) {
        const qp::Color16 c = w->window->pixel(h, v);
        p.push_back(uint64_t(c.red) << 32 | uint64_t(c.green) << 16 | c.blue);
      }
    return p;
  };
  const std::vector<uint64_t> before = picture();
  ASSERT_GT(RedPixels(), 50);
  // Buffer 1 holds a copy of trace 1 and is drawn over it in its own colour.
  Settings_Setup.TraceRGB[33] = RGBColor{0, 50000, 0};
  Settings_Setup.DrawKind[33] = DrawShow_Display | DrawVector_Display;
  qm::SelectTraceBufferTarget(0, true);
  Current_TraceBuffer[0].SourceTrace = 1;
  qm::TraceOperationTraceBuffer(1);
  ASSERT_LT(RedPixels(), 10) << "the buffer lies over the trace";
  qm::ClearTraceBuffer();
  const std::vector<uint64_t> after = picture();
  ASSERT_EQ(after.size(), before.size());
  int32_t differing = 0;
  for (size_t i = 0; i < after.size(); ++i) differing += after[i] != before[i] ? 1 : 0;
  EXPECT_EQ(differing, 0);
}

// Deleting the clicked series erases the oscilloscope; its statistics line, which named the
// clicked target, must not keep naming the deleted series.
TEST_F(ReplayTest, DeletingASeriesEmptiesTheStatisticsLine) {
  NewSelection_TreeProcs(seriesB, false);
  ClickAt(SeriesLevel_Pulsed, LineOf(seriesB));
  Execute("TreeSelect", '0');
  ASSERT_EQ(tree.SelectionTarget, seriesB);
  const DialogItem& statistics = *ItemVector_OsciBase[StatisticsItem_OsciDialog];
  ASSERT_NE(std::string(statistics.Text).find("_2"), std::string::npos);
  DeleteTarget_TreeProcs();
  EXPECT_EQ(Entries_Tree(group), 1);
  EXPECT_EQ(tree.SelectionTarget, seriesA);
  EXPECT_STREQ(statistics.Text, "");
}

TEST_F(ReplayTest, AutoShowScrollsSweepBySweepButOnlySelectsTheNextSeries) {
  Settings_Setup.AutoShow = true;
  NewSelection_TreeProcs(SweepOf(seriesA, 1), false);
  Execute("ScrollDown");
  EXPECT_EQ(tree.SelectionTarget, SweepOf(seriesA, 2));
  EXPECT_EQ(State_Display.LastSweep, SweepOf(seriesA, 2));
  EXPECT_TRUE(State_Display.LastSweepComplete);

  InitModule_Display();
  NewSelection_TreeProcs(seriesA, false);
  EXPECT_EQ(tree.CurrLevel, SeriesLevel_Pulsed);
  Execute("ScrollDown");
  EXPECT_EQ(tree.SelectionTarget, seriesB);
  EXPECT_FALSE(State_Display.LastTraceValid);
}

TEST_F(ReplayTest, AShowAtTraceLevelDrawsOneTraceAndFollowsToTracing) {
  Settings_Setup.Tracing = TraceLevel_Pulsed;
  void* trace = Get_Tree(SweepOf(seriesB, 2), 2);
  NewSelection_TreeProcs(trace, false);
  ASSERT_EQ(tree.CurrLevel, TraceLevel_Pulsed);
  EXPECT_TRUE(Execute("ShowIt"));
  EXPECT_EQ(State_Display.LastTrace, trace);
  EXPECT_FALSE(State_Display.LastSweepComplete);
  EXPECT_EQ(tree.SelectionTarget, trace);
}

TEST_F(ReplayTest, RefusalsWhileReplayingWaitingOrAcquiring) {
  NewSelection_TreeProcs(SweepOf(seriesA, 1), false);
  Replaying_TreeProcs = true;
  EXPECT_FALSE(ShowAndAnalyze_TreeProcs(true, true));
  EXPECT_FALSE(DisplaySweep_TreeProcs(group, seriesA, SweepOf(seriesA, 1)));
  EXPECT_TRUE(Alerted("Cannot replay while replaying... "));
  EXPECT_FALSE(State_Display.LastTraceValid);
  Replaying_TreeProcs = false;

  // The framework asks the help procedure before a click runs the item.
  State_StimBase.RunState = 1;
  EXPECT_TRUE(Dialog_TreeDialog.Procs.Help(kTreeSelect));
  EXPECT_TRUE(Alerted("## Cannot start a new process while waiting... ## "));
  State_StimBase.RunState = 0;
  State_StimBase.AcquiringSeries = true;
  EXPECT_TRUE(Dialog_TreeDialog.Procs.Help(kScrollDown));
  EXPECT_TRUE(Alerted("## Cannot select while acquiring... ## "));
  EXPECT_FALSE(Dialog_TreeDialog.Procs.Help(kMarkIt));
  State_StimBase.AcquiringSeries = false;
}

TEST_F(ReplayTest, AMacroPlayedBackKeepsItsSelectionAndMaySelectDuringASeries) {
  Settings_Setup.AutoShow = true;
  NewSelection_TreeProcs(SweepOf(seriesA, 2), false);
  PlaybackActive_MacrosTools = true;
  // The recorded click point means nothing now: the selection the playback set is kept and,
  // with "AutoShow", shown.
  ClickAt(SweepLevel_Pulsed, 3);
  Execute("TreeSelect", '0');
  EXPECT_EQ(tree.SelectionTarget, SweepOf(seriesA, 2));
  EXPECT_EQ(State_Display.LastSweep, SweepOf(seriesA, 2));
  EXPECT_TRUE(State_Display.LastSweepComplete);
  // Selecting during a series is refused to the user, not to a played-back macro.
  State_StimBase.AcquiringSeries = true;
  EXPECT_FALSE(Dialog_TreeDialog.Procs.Help(kScrollDown));
  EXPECT_FALSE(Alerted("## Cannot select while acquiring... ## "));
  PlaybackActive_MacrosTools = false;
  EXPECT_TRUE(Dialog_TreeDialog.Procs.Help(kScrollDown));
  EXPECT_TRUE(Alerted("## Cannot select while acquiring... ## "));
  State_StimBase.AcquiringSeries = false;
}

TEST_F(ReplayTest, NextSkipsTheRestOfOneSeriesOnly) {
  NewSelection_TreeProcs(group, false);
  State_StimBase.RunState = 2;  // "next" pressed as the group replay starts
  EXPECT_TRUE(ShowAndAnalyze_TreeProcs(false, true));
  EXPECT_EQ(State_StimBase.RunState, 0);
  // The first series was skipped, the second one shown to its last sweep.
  EXPECT_EQ(State_Display.LastSeries, seriesB);
  EXPECT_EQ(State_Display.LastSweep, SweepOf(seriesB, 2));
}

TEST_F(ReplayTest, ElevenPressesDuringAWalkQueueTenHandledMostRecentFirst) {
  NewSelection_TreeProcs(SweepOf(seriesA, 1), false);
  Replaying_TreeProcs = true;
  for (int i = 0; i < 10; ++i) Execute("ScrollDown");
  Execute("ScrollEnd");  // the eleventh is dropped
  int32_t queued[kStackSize] = {};
  EXPECT_EQ(QueuedPresses(queued, kStackSize), 10);
  EXPECT_EQ(queued[9], kScrollDown);
  EXPECT_EQ(tree.SelectionTarget, SweepOf(seriesA, 1));  // nothing handled yet
  Replaying_TreeProcs = false;

  KeyCode key = 0;
  uint8_t character = 0;
  ModifierSet modifiers = 0;
  Dialog_TreeDialog.Procs.BeforeEvent(key, character, modifiers);
  EXPECT_EQ(tree.SelectionTarget, SweepOf(seriesA, 2));
  EXPECT_EQ(QueuedPresses(queued, kStackSize), 9);
  // A stop request empties the queue.
  State_StimBase.RunState = 3;
  Dialog_TreeDialog.Procs.BeforeEvent(key, character, modifiers);
  EXPECT_EQ(QueuedPresses(queued, kStackSize), 0);
  EXPECT_EQ(tree.SelectionTarget, SweepOf(seriesA, 2));
}

TEST_F(ReplayTest, HoldingScrollDownWithShiftMarksEachSweepAcrossSeries) {
  NewSelection_TreeProcs(SweepOf(seriesA, 1), false);
  // The button stays down until the samples run out; the clock moves past the rate each read.
  qp::ScriptPointer(std::vector<qp::PointerSample>(400, qp::PointerSample{{0, 0}, true, 0}));
  Execute("ScrollDown", '0', 0x02);
  // It stopped at the last sweep of the data tree.
  EXPECT_EQ(tree.SelectionTarget, SweepOf(seriesB, 2));
  for (void* s : {SweepOf(seriesA, 1), SweepOf(seriesA, 2), SweepOf(seriesA, 3),
                  SweepOf(seriesB, 1)})
    EXPECT_TRUE(GetMark_Tree(s));
  qp::ClearPointerScript();

  // "ScrollLeft" never repeats.
  qp::ScriptPointer(std::vector<qp::PointerSample>(50, qp::PointerSample{{0, 0}, true, 0}));
  Execute("ScrollLeft");
  EXPECT_EQ(tree.SelectionTarget, seriesB);
}

TEST_F(ReplayTest, MarkAndUnmarkButtonsTakeTheChildren) {
  NewSelection_TreeProcs(seriesA, false);
  Execute("MarkIt");
  EXPECT_TRUE(GetMark_Tree(SweepOf(seriesA, 3)));
  EXPECT_TRUE(GetMark_Tree(Get_Tree(SweepOf(seriesA, 3), 2)));
  EXPECT_FALSE(GetMark_Tree(seriesB));
  Execute("UnmarkIt");
  EXPECT_FALSE(GetMark_Tree(SweepOf(seriesA, 3)));
}

TEST_F(ReplayTest, ALaterPageIsResetWhenTheLongestSweepEndsBeforeIt) {
  // A stimulation of one channel with one segment; the sweeps of the first series use it.
  auto* stim = static_cast<StimulationRecord*>(Create_Tree(tree.StimTree, tree.StimRoot));
  stim->NumberSweeps = 3;
  stim->SampleInterval = 1e-3;
  auto* channel = static_cast<StimChannelRecord*>(Create_Tree(tree.StimTree, stim));
  channel->DacMode = 1;
  channel->CompressionFactor = 1;
  channel->LinkChannel = 1;
  auto* segment = static_cast<StimSegmentRecord*>(Create_Tree(tree.StimTree, channel));
  segment->Class = SegmentClass::Constant;
  segment->Storage = SegmentStorage::Stored;
  segment->DeltaVFactor = segment->DeltaTFactor = 1;
  for (int32_t i = 1; i <= 3; ++i)
    static_cast<SweepRecord*>(SweepOf(seriesA, i))->StimCount = Entries_Tree(tree.StimRoot);
  seriesA->PageWidth = 2;  // page 6 starts at 10 s
  struct Case {
    double longest;
    double page;
  } cases[] = {{10.5, 1}, {11, 6}};
  for (const Case& c : cases) {
    segment->Duration = c.longest;
    State_Display.PageNumber = 6;
    NewSelection_TreeProcs(SweepOf(seriesA, 1), false);
    ASSERT_EQ(tree.CurrStim, stim);
    ShowAndAnalyze_TreeProcs(false, true);
    EXPECT_DOUBLE_EQ(State_Display.PageNumber, c.page) << c.longest;
  }
  Settings_Setup.FixedXWidth = true;  // a fixed X window keeps its page
  segment->Duration = 10.5;
  State_Display.PageNumber = 6;
  ShowAndAnalyze_TreeProcs(false, true);
  EXPECT_DOUBLE_EQ(State_Display.PageNumber, 6);
}

// ---- acquired sweeps ----------------------------------------------------------------------------

// The sweep being recorded is not in the data file yet: its box says "recording" in place of its
// label until it is recorded whole, the sweeps before it show their labels.
TEST_F(ReplayTest, TheSweepBeingRecordedIsShownAsRecording) {
  auto* recorded = static_cast<SweepRecord*>(SweepOf(seriesB, 2));
  Assign_Strings(recorded->Label, "last");
  Assign_Strings(static_cast<SweepRecord*>(SweepOf(seriesB, 1))->Label, "first");
  const TreeViewDescriptor& v = *static_cast<TreeViewDescriptor*>(tree.TreeView);
  auto name = [&](void* sweep) {
    char text[41] = "", number[41] = "";
    bool highlight = false;
    v.FieldProc(sweep, SweepLevel_Pulsed, v.UserData, text, 40, number, 40, highlight);
    return std::string(text);
  };
  AcquisitionDescriptor& a = AqDescr_StimRun;
  State_StimBase.AcquiringSeries = true;
  a.Group = group;
  a.Series = seriesB;
  a.Sweep = recorded;
  a.SweepComplete = false;
  EXPECT_EQ(name(recorded), "recording");
  EXPECT_EQ(name(SweepOf(seriesB, 1)), "first");
  a.SweepComplete = true;  // recorded whole (and not a series stored sweep by sweep)
  a.Store = false;
  EXPECT_EQ(name(recorded), "last");
  State_StimBase.AcquiringSeries = false;
  a.Group = nullptr;
  a.Series = nullptr;
  a.Sweep = nullptr;
}

TEST_F(ReplayTest, AcquiredSweepsEraseAtTheFirstAndOverlayTheRest) {
  Settings_Setup.OverlayAll = false;
  Settings_Setup.OverlaySweeps = true;
  Settings_Setup.GrayBackTrace = false;  // earlier sweeps keep their colour
  // A series in memory whose trace 1 lies at a different level in every sweep.
  SeriesRecord* series = nullptr;
  ASSERT_TRUE(AddSeries_TreeTools(tree.DataTree, group, series, 0));
  series->PageWidth = 0.1;
  auto acquire = [&](float level) {
    SweepRecord* sweep = nullptr;
    EXPECT_TRUE(AddSweep_TreeTools(tree.DataTree, series, sweep, 0));
    TraceRecord* t = nullptr;
    EXPECT_TRUE(AddTrace_TreeTools(tree.DataTree, sweep, t, 1));
    held.emplace_back(100, level);
    t->TraceCount = 1;
    t->XInterval = 0.001;
    t->DataBuffer = held.back().data();
    t->DataPoints = t->LoadedPoints = 100;
    t->YRange = 1;
    t->DataFormat = 2;
    return sweep;
  };
  EXPECT_TRUE(DisplayOnlineSweep_TreeProcs(group, series, acquire(0.6f), true));
  EXPECT_EQ(tree.LastDisplayKind, SweepLevel_Pulsed);

  EXPECT_TRUE(DisplayOnlineSweep_TreeProcs(group, series, acquire(-0.6f), true));
  EXPECT_EQ(tree.LastDisplayKind, SeriesLevel_Pulsed);
  const std::vector<int32_t> both = RedRows();
  ASSERT_GE(both.size(), 2u);
  EXPECT_GT(both.back() - both.front(), 50);  // two lines far apart: overlaid
  EXPECT_FALSE(Replaying_TreeProcs);
  EXPECT_FALSE(DisplayOnlineSweep_TreeProcs(group, series, nullptr, true));

  // The first sweep of the next series erases again.
  SeriesRecord* next = nullptr;
  ASSERT_TRUE(AddSeries_TreeTools(tree.DataTree, group, next, 0));
  next->PageWidth = 0.1;
  series = next;
  EXPECT_TRUE(DisplayOnlineSweep_TreeProcs(group, series, acquire(0.0f), true));
  const std::vector<int32_t> one = RedRows();
  ASSERT_FALSE(one.empty());
  EXPECT_LT(one.back() - one.front(), 5);
}

TEST_F(ReplayTest, AnAcquiredSweepDuringAWalkLeavesTheWalkStateAndStopsIt) {
  Replaying_TreeProcs = true;  // a walk is polling events when the sweep arrives
  void* sweep = SweepOf(seriesB, 1);
  EXPECT_TRUE(DisplayOnlineSweep_TreeProcs(group, seriesB, sweep, true));
  EXPECT_TRUE(Replaying_TreeProcs);
  Replaying_TreeProcs = false;
  // The interrupted walk stops at its next test.
  EXPECT_FALSE(DisplaySeries_TreeProcs(group, seriesA, false));
  EXPECT_TRUE(Alerted("Interrupting replay for acquisition... "));
}

// The window as a user sees it with a recorded file open; written for a look by eye.
TEST_F(ReplayTest, WindowPicture) {
  NewSelection_TreeProcs(SweepOf(seriesA, 2), false);
  Execute("MarkIt");
  Update_ModDialog(&Dialog_TreeDialog);
  const char* out = std::getenv("QM_REPLAY_PNG");
  if (out) {
    EXPECT_TRUE(Dialog_TreeDialog.GraphWin->window->savePng(out));
    Execute("TreeSelect", '1');
    Update_ModDialog(&Dialog_OsciDialog);
    EXPECT_TRUE(Dialog_OsciDialog.GraphWin->window->savePng(std::string(out) + ".osci.png"));
  }
  // Some of the tree is drawn: the view's area is not blank.
  const Rect r = ItemVector_TreeDialog[kTreeSelect]->ItemRect;
  std::vector<qp::Color16> seen;
  int32_t changes = 0;
  qp::Color16 last = Dialog_TreeDialog.GraphWin->window->pixel(r.left + 5, r.top + 5);
  for (int32_t h = r.left + 1; h < r.right - 1; ++h) {
    const qp::Color16 c = Dialog_TreeDialog.GraphWin->window->pixel(h, r.top + 12);
    changes += c == last ? 0 : 1;
    last = c;
  }
  EXPECT_GT(changes, 4);
}

}  // namespace
