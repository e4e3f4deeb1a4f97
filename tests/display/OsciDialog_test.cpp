/*
 * Drives the oscilloscope window the way a user or a macro would and checks the results in
 * settings, item records, alerts and pixels. A test sets the globals that shape the layout, opens
 * the dialog, adds sweeps to a data tree, selects and shows one, then plays actions on items
 * looked up by their macro names. The settings record, the display state with its trace slots, and
 * the pointer-mode flags are shared globals, so the order of calls matters: layout settings come
 * before opening, and the data file is opened before sweeps are added if their samples are to be
 * read back from it. Expected numbers are mostly small hand calculations from ramps and flat
 * traces with known limits.
 */
#include "OsciDialog.h"

#include <gtest/gtest.h>

#include <iterator>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Beep.h"
#include "CopyToClipboard.h"
#include "Cursors.h"
#include "CursorUt.h"
#include "DataFile.h"
#include "DialogTestRig.h"
#include "OsciSceneFixture.h"
#include "Display.h"
#include "DisplayFileListener.h"
#include "FileIO.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "ModDialogTools.h"
#include "ModMenus.h"
#include "OnlineBase.h"
#include "OsciBase.h"
#include "OsciProcs.h"
#include "Pulsed.h"
#include "ScriptedResponder.h"
#include "Setup.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace qp = qm::platform;
using namespace qm::osci;

namespace {

bool IsRed(qp::Color16 c) { return c.red > 60000 && c.green < 2000 && c.blue < 2000; }

// A program clock that moves on by itself each time it is read, so that a held page arrow
// repeats without waiting.
double fakeNow = 0;
// Each read moves the time on by 0.05 s, so a wait of 0.2 s passes after about four reads. The
// time keeps running between calls, which is why a test that measures elapsed time sets fakeNow to
// 0 first.
double FakeClock() { return fakeNow += 0.05; }
void NoPause() {}

// Fixture for all tests here. It keeps one group and one current series; AddSweep, Select and Show
// work on the `series` member, so a test that assigns a new series to it redirects all three.
class OsciDialogTest : public qm::test::OsciSceneFixture {
 protected:
  // Leaves the dialog closed, so that a test can still change settings such as the channel count
  // or the window width before Open builds the items from them.
  void SetUp() override {
    StartOsciScene([](SettingsRecord& s) {
      for (int i = 0; i < kTraceSlots_Setup; ++i) {
        s.DimmedTraceRGB[i] = RGBColor{40000, 40000, 40000};
        s.AutoGain[i] = 1;
        s.AutoOffset[i] = 0;
        s.DigBandwidth[i] = 0;
      }
      s.GridMode = 3;
      s.GridXdigits = s.GridYdigits = 6;
      s.ZeroLine = false;
      s.FreezeZeroLine = false;
      s.TBufScale[0] = s.TBufScale[1] = s.TBufScale[2] = s.TBufScale[3] = 0;
    });
    // A fatal assertion inside StartOsciScene returns from that function alone. Without this check
    // the lines below would go on with a tree that may not exist.
    if (HasFatalFailure()) return;
    qm::OsciPageClock = FakeClock;
    qm::OsciPagePause = NoPause;
    group = static_cast<GroupRecord*>(Get_Tree(tree.DataRoot, 1));
    ASSERT_TRUE(AddSeries_TreeTools(tree.DataTree, group, series, 0));
    series->PageWidth = 0.1;  // 100 samples of 1 ms
  }
  void TearDown() override { EndOsciScene(); }

  struct NewNodes {
    GroupRecord* group = nullptr;
    SeriesRecord* series = nullptr;
    SweepRecord* sweep = nullptr;
    TraceRecord* trace = nullptr;
  };
  // A new group holding series `series` with sweep `sweep` and its first trace (trace nil when
  // the tree could not take them).
  NewNodes NewSweepWithTrace(int32_t series, int32_t sweep) {
    NewNodes n;
    // The chain stops at the first node that cannot be added, so group, series or sweep may be set
    // even when the call fails as a whole. Callers therefore test just the trace, which is cleared
    // on failure.
    if (!AddGroup_TreeTools(tree.DataTree, tree.DataRoot, n.group, 0, 0) ||
        !AddSeries_TreeTools(tree.DataTree, n.group, n.series, series) ||
        !AddSweep_TreeTools(tree.DataTree, n.series, n.sweep, sweep) ||
        !AddTrace_TreeTools(tree.DataTree, n.sweep, n.trace, 1))
      n.trace = nullptr;
    return n;
  }
  // Builds the window from the settings in force now and makes it the current dialog. To see
  // another layout, a test calls Shutdown_OsciDialog, changes the settings and calls this again. A
  // failed assertion ends this helper, not the test that called it.
  void Open() {
    InitModule_OsciDialog();
    ASSERT_TRUE(Initialize_OsciDialog());
    DialogPtr_ModDialog = &Dialog_OsciDialog;
  }

  // Has to run before AddSweep for the samples to go to disk; AddSweep looks at
  // tree.DataFile.IsOpen to decide. It also supplies the file name that the window title shows.
  void OpenDataFile() {
    path = rig.dir.file("cell.dat");
    ASSERT_TRUE(Open_IOBytes(path.c_str(), int(path.size()), nullptr,
                             ReadMode_IOBase | WriteMode_IOBase | CreateMode_IOBase,
                             tree.DataFile));
    DataFileHeader header{};
    ASSERT_TRUE(WriteHeader_DataFile(header, tree.DataFile, true, false));
    tree.WritePosition = 256;
    Assign_Strings(tree.DataFileName, "cell.dat");
  }

  // A sweep of traces with counts 1 .. n, 1 ms apart, stored in the open data file.
  SweepRecord* AddSweep(const std::vector<std::vector<float>>& traces, double range = 1) {
    // With an open file the samples are written out and then dropped from memory, so showing the
    // sweep has to load them again. Without one, the trace keeps pointing at the copy in `held`.
    // The range is the trace's full scale: with 10, a zoom of 1 shows -10 to 10.
    SweepRecord* sweep = nullptr;
    EXPECT_TRUE(AddSweep_TreeTools(tree.DataTree, series, sweep, 0));
    // The series' own sweep count is kept in step with the tree by hand, since the sweep was added
    // directly and not by an acquisition.
    series->NumberSweeps = Entries_Tree(series);
    for (size_t j = 0; j < traces.size(); ++j) {
      TraceRecord* t = nullptr;
      EXPECT_TRUE(AddTrace_TreeTools(tree.DataTree, sweep, t, int32_t(j + 1)));
      // The argument is often a temporary, so the trace points at this copy, which lives on in the
      // fixture, and not at the caller's vector.
      held.push_back(traces[j]);
      t->TraceCount = int32_t(j + 1);
      t->XInterval = 0.001;
      t->DataBuffer = held.back().data();
      t->DataPoints = t->LoadedPoints = int32_t(traces[j].size());
      t->YRange = range;
      t->DataFormat = 2;
      if (tree.DataFile.IsOpen) {
        EXPECT_TRUE(StoreTrace_DataFile(t, false, false, true));
        // Clearing both the pointer and the loaded count marks the samples as not in memory;
        // leaving either would let a test pass without reading the file.
        t->DataBuffer = nullptr;
        t->LoadedPoints = 0;
      }
    }
    return sweep;
  }
  static std::vector<float> Flat(int32_t n, float v) { return std::vector<float>(size_t(n), v); }
  // Both ends are hit exactly because the step is divided by n - 1: Ramp(100, -1, 3) starts at -1
  // and its sample 99 is 3. For that reason n must be at least 2.
  static std::vector<float> Ramp(int32_t n, float from, float to) {
    std::vector<float> r(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) r[size_t(i)] = from + (to - from) * float(i) / float(n - 1);
    return r;
  }
  TraceRecord* TraceOf(void* sweep, int32_t i) {
    return static_cast<TraceRecord*>(Get_Tree(sweep, i));
  }
  // Makes the sweep and its first trace the current target in the tree. Level 3 stands for a sweep
  // and level 2 for the whole series, which the copy tests use; LastDisplayKind is set to match,
  // so that a later redraw repeats the same kind of display.
  void Select(void* sweep, int32_t level) {
    tree.CurrGroup = group;
    tree.CurrSeries = series;
    tree.CurrSweep = sweep;
    tree.CurrTrace = TraceOf(sweep, 1);
    tree.CurrLevel = level;
    tree.LastDisplayKind = level;
  }
  bool Show(void* sweep) { return Sweep_Display(group, series, sweep, true, false, false); }
  // A stored sweep of one flat trace, shown.
  void ShowASweep() {
    OpenDataFile();
    SweepRecord* sweep = AddSweep({Flat(100, 0.5f)});
    Select(sweep, 3);
    ASSERT_TRUE(Show(sweep));
  }

  // The item a macro names, 0 when there is none.
  int32_t Named(const std::string& name) {
    // Starts at 1 because entry 0 is the window itself: its text is the title and its rectangle
    // the window's size. That also leaves 0 free to mean "no such item".
    for (int32_t i = 1; i <= Dialog_OsciDialog.ItemCount; ++i)
      if (name == ItemVector_OsciBase[i]->IDName) return i;
    return 0;
  }
  // A wrong name fails the test but does not stop it; the reference returned is then entry 0, the
  // window, so that the caller still has a valid record to read.
  DialogItem& ItemNamed(const std::string& name) {
    const int32_t n = Named(name);
    EXPECT_NE(n, 0) << name;
    return *ItemVector_OsciBase[n];
  }
  // Plays an action on a named item as a macro does; modifiers as held with it.
  void Play(const std::string& name, MacroValue value = {}, ModifierSet modifiers = 0) {
    MacroItem action{};
    action.ItemNumber = int16_t(Named(name));
    // Returns from Play only, so after a failure here the test carries on without the action
    // having been played.
    ASSERT_NE(action.ItemNumber, 0) << name;
    action.Value = value;
    action.Modifiers = modifiers;
    PlaybackItem_ModDialog(&Dialog_OsciDialog, action, true);
  }
  void Press(const std::string& name, ModifierSet modifiers = 0) { Play(name, {}, modifiers); }
  // The value's form depends on the item: a switch reads its state from the first byte, a number
  // field takes LReal (see Type), and the trace choice takes Int16.
  void Switch(const std::string& name, bool on) {
    MacroValue v{};
    v.Bytes[0] = on ? 1 : 0;
    Play(name, v);
  }
  void Type(const std::string& name, double value) {
    MacroValue v{};
    v.LReal = value;
    Play(name, v);
  }
  // Reads what the field itself holds, not the setting behind it. Comparing both shows whether a
  // refused entry was also taken back from the field.
  double Field(const std::string& name) { return ItemNamed(name).OwnStore.LReal; }

  qp::DrawPort& Port() { return *Dialog_OsciDialog.GraphWin->window; }
  // Pixels of the drawing area that are not its background.
  int32_t Painted() {
    // The area is inset by two pixels on each side so that its frame is not counted. The result is
    // a plain count of non-white pixels: equal counts are taken as an unchanged picture, a larger
    // one as something drawn on top.
    const Rect r = ItemVector_OsciBase[kOsciWindow]->ItemRect;
    int32_t n = 0;
    for (int32_t v = r.top + 2; v < r.bottom - 2; ++v)
      for (int32_t h = r.left + 2; h < r.right - 2; ++h) n += Port().pixel(h, v) == qp::kWhite16 ? 0 : 1;
    return n;
  }
  static std::vector<std::string>& Alerts() { return qm::ConsoleAlertLines(); }

  SeriesRecord* series = nullptr;
};

// ---- layout ----------------------------------------------------------------------------------

TEST_F(OsciDialogTest, TheWindowHasItsFortyThreeNamedItemsInOrder) {
  Open();
  const char* names[] = {
      "MoveLLeft", "MoveLRight", "ToNotebook", "MoveRLeft", "MoveRRight", "OsciWindow",
      "Username", "Measure", "Scan", "Cursors", "Statistics", "Freeze", "Repaint", "Wipe",
      "OverlSer", "OverlSwp", "DispTraceCol", "DispTrace", "DFilter", "ResetY", "YScale",
      "YCenter", "YOffset", "ResetX", "AutoSweep", "AutoYScaleSeries", "Xmin", "Xmax", "ResetP",
      "PageLeft", "Page", "PageRight", "YScaleInc", "YScaleDec", "YOffsetInc", "YOffsetDec",
      "XmaxT", "XminT", "DFilterT", "YScaleT", "YOffsetT", "PageH", "WindowSwitch"};
  // Must be fatal, because the loop below indexes both the item vector and the 43 names by this
  // count. Items are numbered from 1 and the names from 0, hence names[i - 1].
  ASSERT_EQ(Dialog_OsciDialog.ItemCount, 43);
  for (int32_t i = 1; i <= 43; ++i) EXPECT_STREQ(ItemVector_OsciBase[i]->IDName, names[i - 1]);
  EXPECT_EQ(std::string(ItemVector_OsciBase[0]->Text).substr(0, 12), "Oscilloscope");
  // The switcher list is out of sight until the icon configuration mode asks for it.
  EXPECT_LT(ItemNamed("WindowSwitch").ItemRect.right, 0);
  // Without an analysis function the pointer buttons are hidden.
  for (const char* hidden : {"MoveLLeft", "ToNotebook", "MoveRRight", "Cursors"})
    EXPECT_FALSE(ItemNamed(hidden).Visible) << hidden;
}

// The channel count is read when the window is built, so the test closes and reopens it between
// the two layouts. With two channels the items above the filter are gone and it moves up; with one
// channel they return and it sits lower again.
TEST_F(OsciDialogTest, SeveralChannelsLeaveOutTheTraceChoice) {
  Settings_Setup.MultiChannels = 2;
  Open();
  EXPECT_EQ(Named("DispTrace"), 0);
  EXPECT_EQ(Named("DispTraceCol"), 0);
  // The items below close the gap.
  const int16_t gapped = ItemVector_OsciBase[kDFilter]->ItemRect.top;
  Shutdown_OsciDialog();
  Settings_Setup.MultiChannels = 1;
  Open();
  EXPECT_NE(Named("DispTrace"), 0);
  EXPECT_GT(ItemVector_OsciBase[kDFilter]->ItemRect.top, gapped);
}

TEST_F(OsciDialogTest, WideningMovesTheRightColumnAndTheTopRightButtonsOnly) {
  Open();
  auto rects = [] {
    std::vector<Rect> r;
    // Starts at 0 to include the window, so that the index into the vector is the item number.
    for (int32_t i = 0; i <= 43; ++i) r.push_back(ItemVector_OsciBase[i]->ItemRect);
    return r;
  };
  const std::vector<Rect> before = rects();
  // Resizing takes two steps: the new right edge is written into the window's own rectangle, then
  // the Resize procedure lays out the items from it. Writing the rectangle alone moves nothing.
  ItemVector_OsciBase[0]->ItemRect.right = int16_t(ItemVector_OsciBase[0]->ItemRect.right + 100);
  Dialog_OsciDialog.Procs.Resize(0);
  const std::vector<Rect> after = rects();
  for (int32_t i : {kFreeze, kWipe, kRepaint, kOverlSwp, kDispTrace, kYScale, kPageRight, kXmax})
    EXPECT_EQ(after[size_t(i)].left, before[size_t(i)].left + 100) << i;
  for (int32_t i : {kMoveLLeft, kToNotebook, kMoveRRight, kStatistics, kMeasure, kCursors})
    EXPECT_EQ(after[size_t(i)].left, before[size_t(i)].left) << i;
  EXPECT_EQ(after[kOsciWindow].right, before[kOsciWindow].right + 100);
  // Resizing writes the new width back to the settings: 525 is the opening width of 425 plus the
  // 100 added above.
  EXPECT_EQ(Settings_Setup.OsciWidth, 525);
  EXPECT_NE(ItemVector_OsciBase[kOsciWindow]->KindPart.OnscreenWindow, nullptr);
}

// The top row at the width this program's defaults give the window (367) and narrower:
// "Freeze" and its neighbours follow the right edge, the statistics line makes room, and no
// switch lies over another. Widening gives the statistics line its width back.
TEST_F(OsciDialogTest, TheTopRowKeepsEverySwitchClearAtNarrowWidths) {
  // Listed from left to right as they stand on screen, because the check compares each item's
  // right edge with the left edge of the next. Edges may touch but not cross.
  const int32_t row[] = {kStatistics, kMeasure, kScan, kCursors, kFreeze, kRepaint, kWipe};
  auto clear = [&](const char* when) {
    for (size_t i = 0; i + 1 < std::size(row); ++i) {
      const Rect& a = ItemVector_OsciBase[row[i]]->ItemRect;
      const Rect& b = ItemVector_OsciBase[row[i + 1]]->ItemRect;
      EXPECT_LE(a.right, b.left) << when << ": " << ItemVector_OsciBase[row[i]]->IDName;
    }
    EXPECT_LE(ItemVector_OsciBase[kWipe]->ItemRect.right, ItemVector_OsciBase[0]->ItemRect.right)
        << when;
  };
  Settings_Setup.OsciWidth = 367;
  Open();
  clear("367");
  // Setting QM_KEEP_PNG to a directory keeps a picture of the narrow window there for looking at;
  // the checks do not depend on it.
  if (const char* out = std::getenv("QM_KEEP_PNG")) {
    EXPECT_TRUE(Dialog_OsciDialog.GraphWin->window->savePng(std::string(out) + "/Osci367.png"));
  }
  const int16_t narrow = int16_t(ItemVector_OsciBase[kStatistics]->ItemRect.right -
                                 ItemVector_OsciBase[kStatistics]->ItemRect.left);
  // The statistics line gives up width first, but keeps at least 40 of its 127 pixels.
  EXPECT_LT(narrow, 127);
  EXPECT_GE(narrow, 40);
  // The order counts. 340 squeezes the row after it had been wide, and 400 must then bring the
  // full 127 back, which fails if a resize shrinks the line from its last width instead of working
  // from the full one.
  for (int16_t width : {500, 340, 400}) {
    ItemVector_OsciBase[0]->ItemRect.right = width;
    Dialog_OsciDialog.Procs.Resize(0);
    clear(std::to_string(width).c_str());
  }
  EXPECT_EQ(ItemVector_OsciBase[kStatistics]->ItemRect.right -
                ItemVector_OsciBase[kStatistics]->ItemRect.left,
            127);
}

// Two variants are compared with the plain layout. The user name line pushes the statistics line
// down and takes its height from the drawing area. The amplifier-only variant drops the right-hand
// column, and the drawing area grows into that space.
TEST_F(OsciDialogTest, TheUserNameLineAndTheAmplifierOnlyVariantChangeTheLayout) {
  Open();
  const Rect plain = ItemVector_OsciBase[kOsciWindow]->ItemRect;
  const Rect statistics = ItemVector_OsciBase[kStatistics]->ItemRect;
  EXPECT_FALSE(ItemVector_OsciBase[kUsername]->Visible);
  Shutdown_OsciDialog();
  State_StimBase.GLPMode = true;
  Assign_Strings(Settings_Setup.Username, "A. Person");
  Open();
  const DialogItem& name = ItemNamed("Username");
  EXPECT_TRUE(name.Visible);
  EXPECT_STREQ(static_cast<const char*>(name.Variable), "A. Person");
  EXPECT_LE(name.ItemRect.bottom, ItemNamed("Statistics").ItemRect.top);
  EXPECT_GT(ItemNamed("Statistics").ItemRect.top, statistics.top);
  EXPECT_LT(ItemNamed("OsciWindow").ItemRect.bottom - ItemNamed("OsciWindow").ItemRect.top,
            plain.bottom - plain.top);
  Shutdown_OsciDialog();
  State_StimBase.GLPMode = false;
  AmplOnly_StimBase = true;
  Open();
  // The flag is global, so it is put back at once; the checks below need just the items that were
  // built while it was set.
  AmplOnly_StimBase = false;
  for (const char* hidden : {"Statistics", "Freeze", "YScale", "PageH"})
    EXPECT_FALSE(ItemNamed(hidden).Visible) << hidden;
  // The two kinds of absence differ: hidden items keep their names and can be found, while the
  // arrows are not there to be named at all, so a macro addressing them finds nothing.
  EXPECT_EQ(Named("YScaleInc"), 0);  // no arrows in this variant
  EXPECT_GT(ItemNamed("OsciWindow").ItemRect.right, plain.right + 50);
}

// A width of 0 and a height of 12 leave no room for the items. Both are replaced by the design
// size, and the replacement is stored in the settings, so that the next opening starts from usable
// numbers.
TEST_F(OsciDialogTest, AStoredSizeTooSmallForTheLayoutGivesTheDesignSize) {
  Settings_Setup.OsciWidth = 0;
  Settings_Setup.OsciHeight = 12;
  Open();
  EXPECT_EQ(Settings_Setup.OsciWidth, kDesignWidth);
  EXPECT_EQ(Settings_Setup.OsciHeight, kDesignHeight);
  EXPECT_GT(ItemNamed("OsciWindow").ItemRect.right, 200);
}

// ---- statistics and title ------------------------------------------------------------------

TEST_F(OsciDialogTest, TheStatisticsLineNamesTheShownTarget) {
  Open();
  const auto [g2, s, sw, tr] = NewSweepWithTrace(3, 5);
  ASSERT_NE(tr, nullptr);
  tr->TraceCount = 2;
  // The tree hands out the group number, so it is read from the record; series 3 and sweep 5 were
  // asked for above.
  const std::string groupNumber = std::to_string(g2->GroupCount);
  struct Case {
    void *group, *series, *sweep;
    TraceRecord* trace;
    int32_t count;
    std::string line;
  };
  // The line is built from what is known: group_series_sweep, then the trace number in brackets,
  // then "of" and the count. A missing trace drops the brackets and a missing sweep ends the line
  // after the series. A count of 0 drops both the "of" part and the trace number, as the last row
  // shows.
  const Case cases[] = {
      {g2, s, sw, tr, 12, groupNumber + "_3_5 (2) of 12"},
      {g2, s, sw, nullptr, 12, groupNumber + "_3_5 of 12"},
      {g2, s, nullptr, nullptr, 0, groupNumber + "_3"},
      {g2, s, sw, tr, 0, groupNumber + "_3_5"},
  };
  for (const Case& c : cases) {
    UpdateStatistics_OsciDialog(c.group, c.series, c.sweep, c.trace, c.count);
    EXPECT_EQ(std::string(ItemNamed("Statistics").Text), c.line);
  }
}

TEST_F(OsciDialogTest, ARemovalFromTheDataTreeLetsGoOfTheShownTracesAndTheirStatistics) {
  Open();
  const auto [g, s, sw, tr] = NewSweepWithTrace(0, 0);
  ASSERT_NE(tr, nullptr);
  State_StimBase.DisplayTraces[1].Trace = tr;
  UpdateStatistics_OsciDialog(g, s, sw, nullptr, 1);
  ASSERT_STRNE(ItemNamed("Statistics").Text, "");
  // The listener is what ties the data tree to the display: it is told before the nodes go, and
  // clears the slot's pointer so that a later redraw does not follow it into removed records. The
  // listeners are taken off again so that this one does not react in later tests.
  qm::RegisterDisplayFileListener();
  qm::AnnounceDataFile({qm::DataFileNews::Removing});
  qm::RemoveDataFileListeners();
  EXPECT_EQ(State_StimBase.DisplayTraces[1].Trace, nullptr);
  EXPECT_STREQ(ItemNamed("Statistics").Text, "");
}

TEST_F(OsciDialogTest, TheTitleNamesTheFileAndTheSeries) {
  Open();
  SetTitle_OsciDialog(nullptr);
  // rfind with position 0 asks whether the title starts with "no file"; what follows is left open.
  EXPECT_EQ(std::string(ItemVector_OsciBase[0]->Text).rfind("no file", 0), 0u);
  OpenDataFile();
  Assign_Strings(series->Label, "IV curve");
  SetTitle_OsciDialog(series);
  EXPECT_STREQ(ItemVector_OsciBase[0]->Text, "cell.dat / IV curve");
  // The display engine resets it when it forgets its slots.
  FlushTraces_Display();
  EXPECT_STREQ(ItemVector_OsciBase[0]->Text, "cell.dat");
}


// ---- Y scaling ---------------------------------------------------------------------------------

TEST_F(OsciDialogTest, ChannelBandsShareSlotZerosScaling) {
  SettingsRecord& s = Settings_Setup;
  s.MultiChannels = 3;
  s.FreezeZeroLine = true;
  s.DispGain[0] = 1;
  s.DispOffset[0] = 0;
  s.FixedYmin[0] = -2;
  s.FixedYmax[0] = 2;
  s.DigBandwidth[0] = 3000;
  // Works on the settings alone, so the window need not be open. Slot 0 is the master: its zoom,
  // fixed range and filter are spread over slots 1 to 3.
  HandleMultiChannels_OsciDialog();
  const double offsets[] = {1.0 / 3, 0, -1.0 / 3};
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR(s.DispGain[i], 1.0 / 3, 1e-12) << i;
    EXPECT_NEAR(s.DispOffset[i], offsets[i - 1], 1e-12) << i;
    EXPECT_NEAR(s.AutoGain[i], 1.0 / 3, 1e-12) << i;
    EXPECT_EQ(s.DigBandwidth[i], 3000) << i;
    // Each band's own range is slot 0's window, one third of the height.
    EXPECT_NEAR(s.FixedYmax[i] - s.FixedYmin[i], 12, 1e-12) << i;
  }
  // Slot 0 shows -2 to 2, a height of 4. Three bands make each slot's window 12 high, and its
  // position decides where -2 to 2 falls: slot 1 runs from -10 to 2, so the range is its top
  // third; slot 3 runs from -2 to 10, so it is the bottom third.
  EXPECT_NEAR(s.FixedYmin[1], -2 - 2 * 4, 1e-12);  // channel 1 in the top band
  EXPECT_NEAR(s.FixedYmin[3], -2, 1e-12);
  // Without "Freeze Zero Line" the band shift is divided by the band's zoom.
  s.FreezeZeroLine = false;
  HandleMultiChannels_OsciDialog();
  // The shift of the top band is 1/3 and its zoom is 1/3, which gives 1.
  EXPECT_NEAR(s.DispOffset[1], 1.0, 1e-12);
}

TEST_F(OsciDialogTest, TogglingFreezeZeroLineTwiceRestoresEveryOffset) {
  Open();
  SettingsRecord& s = Settings_Setup;
  // Each slot gets its own zoom and offset, so mixing up slots would show. No zoom is 0, because
  // going back divides by it.
  for (int i = 0; i < kTraceSlots_Setup; ++i) {
    s.DispGain[i] = 0.5 + i;
    s.DispOffset[i] = 0.01 * i - 0.1;
  }
  const SettingsRecord before = s;
  s.FreezeZeroLine = true;
  ConfigureFreezeZero_OsciDialog();
  // Freezing the zero line multiplies each offset by its zoom: slot 3 goes from -0.07 to -0.07 *
  // 3.5 = -0.245. Unfreezing divides again, which brings back -0.07.
  EXPECT_NEAR(s.DispOffset[3], before.DispOffset[3] * 3.5, 1e-12);
  s.FreezeZeroLine = false;
  ConfigureFreezeZero_OsciDialog();
  for (int i = 0; i < kTraceSlots_Setup; ++i)
    EXPECT_NEAR(s.DispOffset[i], before.DispOffset[i], 1e-12) << i;
}

TEST_F(OsciDialogTest, TheArrowsZoomAndShiftTheFixedRange) {
  Settings_Setup.FixedYScale = true;
  Settings_Setup.FixedYmin[1] = -10;
  Settings_Setup.FixedYmax[1] = 10;
  Open();
  EXPECT_STREQ(ItemNamed("YScaleT").Text, "Y-max");
  EXPECT_STREQ(ItemNamed("YOffsetT").Text, "Y-min");
  struct Step {
    const char* arrow;
    double min, max;
  };
  // Each step starts from the range the one before left. Zooming in halves the range about its
  // middle, -10..10 to -5..5, and zooming out doubles it. Shifting the offset up lowers both
  // limits by a tenth of the height, 2 of 20, which moves the trace up on the screen.
  const Step steps[] = {{"YScaleInc", -5, 5}, {"YScaleDec", -10, 10}, {"YOffsetInc", -12, 8},
                        {"YOffsetDec", -10, 10}};
  for (const Step& st : steps) {
    Press(st.arrow);
    EXPECT_NEAR(Settings_Setup.FixedYmin[1], st.min, 1e-12) << st.arrow;
    EXPECT_NEAR(Settings_Setup.FixedYmax[1], st.max, 1e-12) << st.arrow;
    // In the fixed mode this field shows the lower limit instead of an offset.
    EXPECT_NEAR(Field("YOffset"), st.min, 1e-12) << st.arrow;
  }
}

TEST_F(OsciDialogTest, ThePlainModeArrowsAndFieldsKeepTheirLimits) {
  Open();
  SettingsRecord& s = Settings_Setup;
  EXPECT_STREQ(ItemNamed("YScaleT").Text, "Y-scale");
  Press("YScaleInc");
  EXPECT_EQ(s.DispGain[1], 2);
  Press("YOffsetInc");
  EXPECT_NEAR(s.DispOffset[1], 0.05, 1e-12);  // 0.1 divided by the zoom
  s.FreezeZeroLine = true;
  Press("YOffsetDec");
  // With the zero line frozen the step is a full 0.1 and is not divided by the zoom of 2: 0.05 -
  // 0.1 = -0.05.
  EXPECT_NEAR(s.DispOffset[1], -0.05, 1e-12);
  // The zoom cannot go below 1e-32 outside the fixed mode: a zoom of zero or below is refused
  // with the field's limits and the zoom in force stays.
  Type("YScale", -3);
  EXPECT_EQ(s.DispGain[1], 2);
  EXPECT_EQ(Field("YScale"), 2);
  EXPECT_EQ(qm::ConsoleAlertLines().back(),
            "the item \"YScale\" of the window \"O\" takes 0.00 to 3.40E+38, not -3.00: nothing set");
  // Positive but below the lower limit, so it is refused like the negative entry; 1e-20 lies above
  // the limit and is taken as it is. The alert prints that tiny limit as 0.00.
  Type("YScale", 1e-40);
  EXPECT_EQ(s.DispGain[1], 2);
  Type("YScale", 1e-20);
  EXPECT_EQ(s.DispGain[1], 1e-20);
  // The offset field shows twice the stored offset.
  EXPECT_EQ(ItemNamed("YOffset").Scale, 2);
}

TEST_F(OsciDialogTest, AutoScalingFitsTheTraceWithFivePercentMargins) {
  Open();
  OpenDataFile();
  SweepRecord* sweep = AddSweep({Ramp(100, -1, 3)}, 10);
  Select(sweep, 3);
  ASSERT_TRUE(Show(sweep));
  Press("AutoSweep");
  const SettingsRecord& s = Settings_Setup;
  // The ramp runs from -1 to 3, a height of 4; five percent is 0.2 on each side, which gives -1.2
  // to 3.2.
  EXPECT_NEAR(s.FixedYmin[1], -1.2, 1e-6);
  EXPECT_NEAR(s.FixedYmax[1], 3.2, 1e-6);
  // The plain mode's zoom is worked out for the same window: full scale is -10 to 10, so 20
  // divided by the new height of 4.4.
  EXPECT_NEAR(s.DispGain[1], 20 / 4.4, 1e-6);
  // The plain mode now shows the same window, drawn again.
  const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[1];
  EXPECT_NEAR(slot.YBottom, -1.2, 1e-6);
  EXPECT_NEAR(slot.YTop, 3.2, 1e-6);
  EXPECT_GT(Painted(), 0);
}

// With channels stacked in bands, showing a range or centring on a value of one channel puts
// that range or value in the middle of each channel's own band, in all three Y modes and with
// the zero line frozen or not (a small model of the bands checks each slot's window).
TEST_F(OsciDialogTest, RangesAndCentresLandInTheMiddleOfEachChannelsBand) {
  Open();
  OpenDataFile();
  SweepRecord* sweep = AddSweep({Ramp(100, 1, 3), Ramp(100, 1, 3), Ramp(100, 1, 3)}, 10);
  for (int32_t i = 1; i <= 3; ++i) {
    // The series range is filled in by hand to match the ramps, so that the automatic mode has a
    // range to work from.
    TraceOf(sweep, i)->SeriesYMin = 1;
    TraceOf(sweep, i)->SeriesYMax = 3;
  }
  for (const int16_t n : {int16_t(1), int16_t(2), int16_t(3)}) {
    for (const int mode : {0, 1, 2}) {  // plain, fixed, automatic
      for (const bool freeze : {false, true}) {
        for (const bool centre : {false, true}) {
          SCOPED_TRACE(testing::Message() << n << " channels, mode " << mode << ", freeze "
                                          << freeze << (centre ? ", centred" : ", range"));
          SettingsRecord& s = Settings_Setup;
          s.MultiChannels = n;
          s.FreezeZeroLine = freeze;
          s.FixedYScale = mode == 1;
          s.AutoYScaling = mode == 2;
          for (int32_t i = 0; i <= 3; ++i) {
            // Reset for each combination, because the calls under test write into these same
            // settings and would otherwise carry the last result over.
            s.DispGain[i] = 1, s.DispOffset[i] = 0, s.AutoGain[i] = 1, s.AutoOffset[i] = 0;
            s.FixedYmin[i] = -10, s.FixedYmax[i] = 10;
          }
          HandleMultiChannels_OsciDialog();
          // Both calls name a single trace, yet each channel's window is checked below. The target
          // value is 2.5 when centring; the range is passed as maximum 3, minimum 1, so its middle
          // is 2.
          if (centre) SetTraceCenter_OsciProcs(TraceOf(sweep, 1), 2.5, 1);
          else SetTraceMinMax_OsciProcs(TraceOf(sweep, 1), 3, 1, 1);
          for (int32_t i = 1; i <= n; ++i) {
            TraceRecord* t = TraceOf(sweep, i);
            DisplayTraceSlot& slot = State_StimBase.DisplayTraces[i];
            slot.YBottom = slot.YTop = 0;  // the automatic mode keeps a window it finds close
            SetYScaling_Display(series, t, false, true);
            // A slot's window covers the whole stack, so one band is an n-th of it. With three
            // channels, channel 1 starts two band heights above the bottom and channel 3 at the
            // bottom itself.
            const double h = (slot.YTop - slot.YBottom) / n;
            const double bandBottom = slot.YBottom + h * (n - i);  // channel 1 on top
            // The automatic window's 2% margins widen the whole stack, not each band.
            const double tolerance = mode == 2 ? 0.02 * n * h : 1e-9;
            EXPECT_NEAR(bandBottom + h / 2, centre ? 2.5 : 2, tolerance) << "channel " << i;
            if (!centre && mode != 2) {
              // The range from 1 to 3 is 2 high, and five percent on each side makes 2.2. The
              // automatic mode is left out because it adds margins of its own.
              EXPECT_NEAR(h, 2.2, 1e-9) << "channel " << i;
            }
          }
        }
      }
    }
  }
}

// A constant trace (a holding level, a looped-back step's plateau) has no height of its own:
// each Y mode must still show it inside a window of some height around its level.
TEST_F(OsciDialogTest, AutoScalingAFlatTraceShowsItsLevelInAWindowOfSomeHeight) {
  struct Case {
    bool automatic, fixed, series;
  };
  Open();
  OpenDataFile();
  for (const Case c : {Case{false, false, false}, Case{true, false, false},
                       Case{true, false, true}, Case{false, true, false}}) {
    SCOPED_TRACE(testing::Message() << "auto " << c.automatic << " fixed " << c.fixed
                                    << " series " << c.series);
    // A fresh series for each case keeps the series button from seeing the sweeps of earlier
    // cases. The page width belongs to the series, so it has to be set again.
    ASSERT_TRUE(AddSeries_TreeTools(tree.DataTree, group, series, 0));
    series->PageWidth = 0.1;
    SweepRecord* sweep = AddSweep({Flat(100, 0.5f)}, 10);
    Settings_Setup.AutoYScaling = c.automatic;
    Settings_Setup.FixedYScale = c.fixed;
    // With a full scale of 10, a zoom of 100 shows just -0.1 to 0.1, the same as the fixed range
    // below. The level of 0.5 is out of sight in either mode until the button is pressed.
    Settings_Setup.DispGain[1] = 100;  // zoomed in far away from the level
    Settings_Setup.DispOffset[1] = 0;
    Settings_Setup.FixedYmin[1] = -0.1;
    Settings_Setup.FixedYmax[1] = 0.1;
    Select(sweep, 3);
    ASSERT_TRUE(Show(sweep));
    Press(c.series ? "AutoYScaleSeries" : "AutoSweep");
    const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[1];
    EXPECT_LT(slot.YBottom, 0.5);
    EXPECT_GT(slot.YTop, 0.5);
    EXPECT_GT(Settings_Setup.FixedYmax[1], Settings_Setup.FixedYmin[1]);
    EXPECT_GT(Painted(), 0);
  }
}

// With "Subtract Zero" the held samples have lost the trace's zero offset, while its cached Y
// range, which the automatic mode's series range is taken from, is of the samples as recorded.
TEST_F(OsciDialogTest, AutomaticScalingWithTheZeroSubtractedKeepsTheTraceInView) {
  Open();
  OpenDataFile();
  Settings_Setup.SubtractZero = true;
  Settings_Setup.AutoYScaling = true;
  SweepRecord* sweep = AddSweep({Ramp(100, 1, 5)}, 10);  // shown as -1 .. 3
  TraceRecord* trace = TraceOf(sweep, 1);
  // Set before the sweep is shown, so that the offset is already known when the samples are loaded
  // and the zero is taken off.
  trace->ZeroData = 2;
  Select(sweep, 3);
  ASSERT_TRUE(Show(sweep));
  const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[1];
  for (const char* button : {"AutoSweep", "AutoYScaleSeries"}) {
    SCOPED_TRACE(button);
    Press(button);
    // The shown samples run from -1 to 3; the automatic mode's two percent of 4 adds 0.08 on each
    // side. A window taken from the cached 1 to 5 without the offset would miss the lower part of
    // the trace.
    EXPECT_NEAR(slot.YBottom, -1.08, 1e-6);
    EXPECT_NEAR(slot.YTop, 3.08, 1e-6);
    // The cached range must stay as recorded: scaling takes the offset into account when it uses
    // the range and does not write the shifted values back.
    EXPECT_EQ(trace->YMin, 1);
    EXPECT_EQ(trace->YMax, 5);
  }
}

TEST_F(OsciDialogTest, AutoScalingASeriesWidensToEverySweep) {
  Open();
  OpenDataFile();
  AddSweep({Ramp(100, -4, 0)}, 10);
  SweepRecord* last = AddSweep({Ramp(100, -1, 3)}, 10);
  Select(last, 3);
  ASSERT_TRUE(Show(last));
  Press("AutoYScaleSeries");
  // The two sweeps together span -4 to 3, a height of 7, and five percent of that is 0.35. Just
  // the second sweep was shown, so the first one's range has to be found without it being on the
  // screen.
  EXPECT_NEAR(Settings_Setup.FixedYmin[1], -4.35, 1e-6);
  EXPECT_NEAR(Settings_Setup.FixedYmax[1], 3.35, 1e-6);
}

TEST_F(OsciDialogTest, SwitchingTheFixedScaleKeepsThePictureWhereItIs) {
  Open();
  OpenDataFile();
  SweepRecord* sweep = AddSweep({Flat(100, 0.25f), Flat(100, -0.5f)}, 2);
  TraceOf(sweep, 2)->YOffset = 0.5;  // an own Y offset must not move the picture
  Settings_Setup.DispGain[1] = 4;
  Settings_Setup.DispOffset[1] = 0.1;
  Settings_Setup.DispGain[2] = 0.5;
  Settings_Setup.DispOffset[2] = -0.2;
  Select(sweep, 3);
  ASSERT_TRUE(Show(sweep));
  auto windows = [] {
    // The order is bottom and top of slot 1, then bottom and top of slot 2, so entries 2 and 3
    // used below belong to slot 2.
    std::vector<double> w;
    for (int i : {1, 2})
      w.insert(w.end(), {State_StimBase.DisplayTraces[i].YBottom, State_StimBase.DisplayTraces[i].YTop});
    return w;
  };
  const std::vector<double> shown = windows();
  // Goes to the fixed mode and back, once for each way of storing the offset. On the way in the
  // drawn window becomes the fixed range; on the way out zoom and offset are worked out from that
  // range. The redraws recompute the slots' windows, so the comparison covers the stored settings
  // and not an old picture.
  for (bool freezeZero : {false, true}) {
    Settings_Setup.FreezeZeroLine = freezeZero;
    Settings_Setup.FixedYScale = true;
    ConfigureFixedYScale_OsciDialog();
    EXPECT_EQ(Settings_Setup.FixedYmin[2], shown[2]);
    EXPECT_EQ(Settings_Setup.FixedYmax[2], shown[3]);
    DrawLast_OsciProcs();
    Settings_Setup.FixedYScale = false;
    ConfigureFixedYScale_OsciDialog();
    DrawLast_OsciProcs();
    const std::vector<double> after = windows();
    for (size_t k = 0; k < shown.size(); ++k) EXPECT_NEAR(after[k], shown[k], 1e-9) << k;
  }
}

TEST_F(OsciDialogTest, ABufferDrawnWithATracesScalingDisablesTheYControls) {
  // Entry 0 belongs to trace 33, the first buffer. Trace 34 keeps 0, so choosing it shows the
  // controls coming back.
  Settings_Setup.TBufScale[0] = 1;
  Open();
  MacroValue v{};
  // The item takes a position in its list, not a trace number, so the number is translated first.
  v.Int16 = int16_t(TraceCountToTraceSelection_TraceBuffer(33));
  Play("DispTrace", v);
  EXPECT_EQ(SelectedTrace_OsciDialog, 33);
  for (const char* name : {"YScale", "YOffset", "ResetY", "YCenter"})
    EXPECT_FALSE(ItemNamed(name).Enabled) << name;
  v.Int16 = int16_t(TraceCountToTraceSelection_TraceBuffer(34));
  Play("DispTrace", v);
  EXPECT_TRUE(ItemNamed("YScale").Enabled);
  EXPECT_EQ(ItemNamed("DispTraceCol").Background, Settings_Setup.TraceRGB[34]);
}

TEST_F(OsciDialogTest, TheFilterOfSharedChannelsIsSetOnSlotZeroAndSpread) {
  Open();
  Type("DFilter", 2000);
  EXPECT_EQ(Settings_Setup.DigBandwidth[1], 2000);
  // With a single channel the filter goes to the selected trace's slot and slot 0 stays untouched.
  // With two channels, the second half of the test, it is set on slot 0 and copied to both
  // channels.
  EXPECT_EQ(Settings_Setup.DigBandwidth[0], 0);
  Shutdown_OsciDialog();
  Settings_Setup.MultiChannels = 2;
  Open();
  Type("DFilter", 500);
  for (int i : {0, 1, 2}) EXPECT_EQ(Settings_Setup.DigBandwidth[i], 500) << i;
  Type("DFilter", 0);
  EXPECT_STREQ(ItemNamed("DFilter").Text, "Off");
}

// ---- X range ----------------------------------------------------------------------------------

TEST_F(OsciDialogTest, ARefusedStartTimeLeavesFieldAndSettingsAsTheyWere) {
  Open();
  Settings_Setup.StartTime = 0.2;
  Settings_Setup.EndTime = 0.5;
  // The settings were changed directly, so the fields have to be loaded from them before an entry
  // can be compared with the old value.
  Update_ModDialog(&Dialog_OsciDialog);
  EXPECT_STREQ(ItemNamed("XminT").Text, "Start Time");
  Type("Xmin", 0.6);
  // A start of 0.6 lies after the end of 0.5. The refusal has to undo the field as well, or the
  // window would show a start time that is not in force.
  EXPECT_EQ(Alerts().back(), "StartTime cannot be after EndTime!");
  EXPECT_EQ(Settings_Setup.StartTime, 0.2);
  EXPECT_EQ(Settings_Setup.EndTime, 0.5);
  EXPECT_EQ(Field("Xmin"), 0.2);
  Type("Xmin", 0.1);
  EXPECT_EQ(Settings_Setup.StartTime, 0.1);
  // An accepted start time is also passed on to the display state, which holds its own copy.
  EXPECT_EQ(State_StimBase.DisplayStartTime, 0.1);
}

TEST_F(OsciDialogTest, ResetXWithFixedXCancelledKeepsFixedXOnTheWholeSweep) {
  Open();
  OpenDataFile();
  SweepRecord* sweep = AddSweep({Flat(100, 0.25f)});
  Select(sweep, 3);
  ASSERT_TRUE(Show(sweep));
  Settings_Setup.FixedXWidth = true;
  Settings_Setup.FixedXmin = 0.02;
  Settings_Setup.FixedXmax = 0.03;
  ConfigureXWidth_OsciDialog();
  EXPECT_STREQ(ItemNamed("XminT").Text, "X-min");
  Press("ResetX");
  EXPECT_TRUE(Settings_Setup.FixedXWidth);
  // The sweep has 100 samples of 1 ms, so the narrow 0.02 to 0.03 opens up to 0 to 0.1 while the
  // fixed mode stays on.
  EXPECT_NEAR(Settings_Setup.FixedXmin, 0, 1e-9);
  EXPECT_NEAR(Settings_Setup.FixedXmax, 0.1, 1e-9);
}


// ---- pointer modes ----------------------------------------------------------------------------

TEST_F(OsciDialogTest, OnlyOnePointerModeIsOnAndOtherClicksEndIt) {
  AnalysisFunctionRecord function{};
  function.TraceCount = 1;
  OnlineFunction_OnlineBase = &function;
  Open();
  ShowASweep();  // the pointer modes work on a shown trace
  SetCursors_OsciDialog();
  // Setting the flag does not touch the buttons; SetCursors_OsciDialog brings them in line with
  // the flags.
  Flags_CursorUt.AnalysisCursors = true;
  SetCursors_OsciDialog();
  EXPECT_TRUE(ItemNamed("Cursors").Visible);
  EXPECT_FALSE(ItemNamed("ToNotebook").Visible);
  Switch("Measure", true);
  const CursorFlags& f = Flags_CursorUt;
  // Turning one mode on clears the other two flags, and the buttons follow: "To Notebook" takes
  // the place of "Cursors".
  EXPECT_TRUE(f.Measure);
  EXPECT_FALSE(f.AnalysisCursors);
  EXPECT_FALSE(f.Scan);
  EXPECT_TRUE(ItemNamed("ToNotebook").Visible);
  EXPECT_FALSE(ItemNamed("Cursors").Visible);
  EXPECT_STREQ(ItemNamed("MoveRLeft").Text, "v");
  // A click on the drawing area or a bound button keeps the mode; others end it.
  for (int32_t item : {kOsciWindow, kMoveLLeft, kScan}) {
    // The Help procedure is handed the number of the item clicked before the item acts. It returns
    // false whether it ends the mode or not, so the mode flag is what tells the two outcomes
    // apart.
    EXPECT_FALSE(Dialog_OsciDialog.Procs.Help(item));
    EXPECT_TRUE(f.Measure) << item;
  }
  // The empty name stands for item 0, a click that hits no item. The mode is switched on again in
  // each round because the round before has ended it.
  for (const char* other : {"DispTrace", "Freeze", ""}) {
    Switch("Measure", true);
    ASSERT_TRUE(f.Measure);
    EXPECT_FALSE(Dialog_OsciDialog.Procs.Help(*other ? Named(other) : 0));
    EXPECT_FALSE(f.Measure) << other;
    EXPECT_FALSE(ItemNamed("MoveLLeft").Visible) << other;
  }
}

// The default window (367 wide) is narrower than the design: "Freeze" moves left over the place
// of the hidden "Cursors" switch, which a pointer mode paints over when it leaves no trace.
TEST_F(OsciDialogTest, APointerModeLeavesTheButtonsBesideTheHiddenCursorsSwitchDrawn) {
  AnalysisFunctionRecord function{};
  function.TraceCount = 1;
  OnlineFunction_OnlineBase = &function;
  Settings_Setup.OsciWidth = 367;
  Open();
  ShowASweep();
  ASSERT_FALSE(ItemNamed("Cursors").Visible);
  // The hidden switch lies right beside "Freeze" at this width.
  const Rect freeze = ItemNamed("Freeze").ItemRect;
  // Without this closeness the test would prove nothing, since painting over the hidden switch
  // could not reach "Freeze" in the first place.
  ASSERT_LE(freeze.left - ItemNamed("Cursors").ItemRect.right, 2);
  auto look = [&] {
    std::vector<qp::Color16> out;
    for (int32_t v = freeze.top; v < freeze.bottom; ++v)
      for (int32_t h = freeze.left; h < freeze.right; ++h) out.push_back(Port().pixel(h, v));
    return out;
  };
  const std::vector<qp::Color16> before = look();
  for (const char* mode : {"Measure", "Scan"}) {
    Switch(mode, true);
    ASSERT_TRUE(Flags_CursorUt.Measure || Flags_CursorUt.Scan) << mode;
    // The pixels are compared as a whole inside EXPECT_TRUE, so a difference gives one short
    // message and not a dump of both pictures.
    EXPECT_TRUE(look() == before) << mode;
    Switch(mode, false);
    EXPECT_TRUE(look() == before) << mode;
  }
}

TEST_F(OsciDialogTest, PointerModesNeedAnAnalysisFunction) {
  Open();
  Switch("Measure", true);
  const std::vector<std::string>& alerts = Alerts();
  // The alert is looked for anywhere in the list, so others may follow it.
  EXPECT_NE(std::find(alerts.begin(), alerts.end(),
                      "  ## Cannot select: no analysis function selected. ## "),
            alerts.end());
  const CursorFlags& f = Flags_CursorUt;
  EXPECT_FALSE(f.Measure || f.Scan || f.AnalysisCursors);
  // The switch was already flipped by the click, so its own state has to be turned back together
  // with the flags; otherwise it would look on while no mode is active.
  EXPECT_FALSE(qm::dialog::BoundBoolean(&ItemNamed("Measure")));
}

TEST_F(OsciDialogTest, TheWholeTraceFlagHidesTheBoundButtonsButNotCursors) {
  AnalysisFunctionRecord function{};
  function.TraceCount = 1;
  OnlineFunction_OnlineBase = &function;
  Open();
  ShowASweep();
  Flags_CursorUt.AnalysisCursors = true;
  Flags_CursorUt.WholeTrace = true;
  SetCursors_OsciDialog();
  for (const char* hidden : {"MoveLLeft", "MoveLRight", "MoveRLeft", "MoveRRight", "ToNotebook"})
    EXPECT_FALSE(ItemNamed(hidden).Visible) << hidden;
  EXPECT_TRUE(ItemNamed("Cursors").Visible);
}

// ---- freeze, wipe, overlays ----------------------------------------------------------------

TEST_F(OsciDialogTest, FreezeStopsDrawingAndUnfreezingDrawsTheLastDisplayFromTheFile) {
  Open();
  OpenDataFile();
  SweepRecord* first = AddSweep({Flat(100, 0.5f)});
  Select(first, 3);
  ASSERT_TRUE(Show(first));
  const int32_t painted = Painted();
  ASSERT_GT(painted, 0);
  Switch("Freeze", true);
  EXPECT_TRUE(Frozen_OsciDialog());
  EXPECT_EQ(Painted(), painted);  // freezing keeps the picture
  SweepRecord* second = AddSweep({Flat(100, -0.5f)});
  // While frozen, showing a sweep reports success but neither paints nor changes the slots, so
  // callers need not treat it as an error.
  EXPECT_TRUE(Show(second));
  EXPECT_EQ(Painted(), painted);
  EXPECT_EQ(State_StimBase.DisplayTraces[1].Trace, TraceOf(first, 1));
  Switch("Freeze", false);
  EXPECT_FALSE(Frozen_OsciDialog());
  // Unfreezing repeats the display from before the freeze, the first sweep, and not the one that
  // was asked for in between. Its samples were dropped after storing, so they come from the file.
  EXPECT_EQ(State_Display.LastSweep, first);
  EXPECT_EQ(Painted(), painted);
  // The window runs from -1 to 1, so a level of 0.5 lies a quarter of the height below the top.
  // Three rows either way allow for rounding.
  const int32_t row = ItemVector_OsciBase[kOsciWindow]->ItemRect.top + 1 +
                      (ItemVector_OsciBase[kOsciWindow]->ItemRect.bottom -
                       ItemVector_OsciBase[kOsciWindow]->ItemRect.top) / 4;
  int32_t red = 0;
  for (int32_t v = row - 3; v <= row + 3; ++v) red += IsRed(Port().pixel(150, v)) ? 1 : 0;
  EXPECT_GT(red, 0);
}

TEST_F(OsciDialogTest, WipeWithShiftReturnsToTheFirstPage) {
  Open();
  UpdateStatistics_OsciDialog(group, series, nullptr, nullptr, 0);
  struct Case {
    double page, after;
  };
  // A page number that differs from 1 by no more than rounding counts as the first page already
  // and is left as it is; 3 goes back to 1.
  for (Case c : {Case{3, 1}, Case{1.00000005, 1.00000005}}) {
    State_Display.PageNumber = c.page;
    Press("Wipe", 2);
    EXPECT_EQ(State_Display.PageNumber, c.after);
  }
  EXPECT_STREQ(ItemNamed("Statistics").Text, "");
  State_Display.PageNumber = 3;
  Press("Wipe");
  EXPECT_EQ(State_Display.PageNumber, 3);
}

TEST_F(OsciDialogTest, TheOverlaySwitchesKeepTheirChain) {
  Open();
  SettingsRecord& s = Settings_Setup;
  // The three switches form a chain: overlaying series needs overlaid sweeps, and those need
  // overlaid traces. Turning one on turns on those it needs; turning sweeps off takes series with
  // it but leaves traces alone.
  Switch("OverlSer", true);
  EXPECT_TRUE(s.OverlayAll && s.OverlaySweeps && s.OverlayTraces);
  Switch("OverlSwp", false);
  EXPECT_FALSE(s.OverlaySweeps);
  EXPECT_FALSE(s.OverlayAll);
  EXPECT_TRUE(s.OverlayTraces);
}

// ---- pages -----------------------------------------------------------------------------------

TEST_F(OsciDialogTest, AHeldRightArrowScrollsATenthPerStepUntilTheLastPageThenBeepsOnce) {
  Open();
  OpenDataFile();
  SweepRecord* sweep = AddSweep({Ramp(300, -1, 1)});  // three pages
  Select(sweep, 3);
  ASSERT_TRUE(Show(sweep));
  // A default sample has the button down, so this script keeps the arrow held. The released state
  // further down is spelled out with false.
  std::vector<qp::PointerSample> held(400, qp::PointerSample{});
  qp::ScriptPointer(held);
  const int32_t beeps = qp::BeepCount();
  fakeNow = 0;
  Press("PageRight");
  EXPECT_EQ(qp::BeepCount(), beeps + 1);
  // Going from page 1 to page 3 in tenths takes twenty steps. The beep comes when the end is
  // reached, and once, even though the arrow is still held.
  EXPECT_NEAR(State_Display.PageNumber, 3, 1e-9);
  // Twenty steps of 0.2 s.
  EXPECT_NEAR(fakeNow, 20 * 0.2, 0.2);
  // Released at once, one step only.
  qp::ScriptPointer({qp::PointerSample{{0, 0}, false}});
  // Takes the released sample up before the press, so that the arrow finds the button already up
  // and stops after its first step, from 3 to 2.9.
  qp::SamplePointer();
  Press("PageLeft");
  EXPECT_NEAR(State_Display.PageNumber, 2.9, 1e-9);
  EXPECT_EQ(Dialog_OsciDialog.DefaultEditItem, kPage);
}

TEST_F(OsciDialogTest, ASweepShorterThanAPageStaysOnPageOne) {
  Open();
  OpenDataFile();
  SweepRecord* sweep = AddSweep({Ramp(40, -1, 1)});  // four tenths of a page
  Select(sweep, 3);
  ASSERT_TRUE(Show(sweep));
  Type("Page", 3);
  // The sweep fills 0.4 of a page, so its last page would come out below 1; the page number is
  // held at 1, for an entry as well as for the arrow, which just beeps.
  EXPECT_EQ(State_Display.PageNumber, 1);
  qp::ScriptPointer({qp::PointerSample{{0, 0}, false}});
  qp::SamplePointer();
  const int32_t beeps = qp::BeepCount();
  Press("PageRight");
  EXPECT_EQ(qp::BeepCount(), beeps + 1);
  EXPECT_EQ(State_Display.PageNumber, 1);
}

TEST_F(OsciDialogTest, OverlaidPagesMoveAWholePageAndDrawOverThePrevious) {
  Settings_Setup.OverlayPages = true;
  Open();
  OpenDataFile();
  std::vector<float> steps(300);
  // Each page has its own level, 0.5, -0.5 and 0, so the second page's line cannot cover the first
  // one's and the count must grow if both are there.
  for (int i = 0; i < 300; ++i) steps[size_t(i)] = i < 100 ? 0.5f : i < 200 ? -0.5f : 0.f;
  SweepRecord* sweep = AddSweep({steps});
  Select(sweep, 3);
  ASSERT_TRUE(Show(sweep));
  const int32_t one = Painted();
  qp::ScriptPointer(std::vector<qp::PointerSample>(50, qp::PointerSample{}));
  Press("PageRight");
  EXPECT_EQ(State_Display.PageNumber, 2);
  EXPECT_GT(Painted(), one);  // the first page's line is still there
}

TEST_F(OsciDialogTest, PagesDoNotMoveWhileASeriesIsAcquired) {
  Open();
  OpenDataFile();
  SweepRecord* sweep = AddSweep({Ramp(300, -1, 1)});
  Select(sweep, 3);
  ASSERT_TRUE(Show(sweep));
  const int32_t painted = Painted();
  // Both ways of changing the page are refused with their own alert, and the picture must stay as
  // it is, because the acquisition is drawing into it.
  State_StimBase.AcquiringSeries = true;
  Press("PageRight");
  EXPECT_EQ(Alerts().back(), "Cannot move page while acquiring!");
  Type("Page", 2);
  EXPECT_EQ(Alerts().back(), "Cannot set page while acquiring!");
  EXPECT_EQ(Painted(), painted);
  State_StimBase.AcquiringSeries = false;
  Type("Page", 7);  // clipped to the last page
  EXPECT_NEAR(State_Display.PageNumber, 3, 1e-9);
}

// ---- copy ----------------------------------------------------------------------------------

TEST_F(OsciDialogTest, ACopyOfAShownSeriesDrawsEverySweepIntoTheClipboardPicture) {
  Settings_Setup.OverlaySweeps = true;
  Settings_Setup.OverlayTraces = true;
  Open();
  OpenDataFile();
  AddSweep({Flat(100, 0.5f)});
  SweepRecord* last = AddSweep({Flat(100, -0.5f)});
  Select(last, 2);
  ASSERT_TRUE(Show(last));
  // The size of the clipboard picture of one redirected refresh of the drawing area.
  auto copied = [] {
    GraphWindow w = GetOnScreenWindow_Display();
    bool saved = false;
    char name[257] = "copy";
    EXPECT_TRUE(SetOutput_CopyToClipboard(w, saved, name));
    UpdateWindow_OsciDialog();
    ResetOutput_CopyToClipboard(w, saved);
    return PictureHandle_Graphics ? PictureHandle_Graphics->bytes().size() : size_t(0);
  };
  const size_t series = copied();
  // The copy redraws through the normal display code, so it must leave no trace of itself: the
  // clipboard flag is down and the last sweep shown is still the same.
  EXPECT_FALSE(State_Display.DrawingToClipboard);
  EXPECT_EQ(State_Display.LastSweep, last);
  Settings_Setup.OverlaySweeps = false;  // now the sweep alone
  const size_t sweep = copied();
  // The size stands in for the content: with overlaid sweeps both are drawn into the picture, so
  // it must be larger than the one with a single sweep.
  EXPECT_GT(series, sweep);
  EXPECT_GT(sweep, 0u);
  // Nothing is copied from an erased display.
  Erase_Display(true, true);
  EXPECT_LT(copied(), sweep);
}


TEST_F(OsciDialogTest, TheEditMenusCopyWithShiftNamesThePictureAfterTheShownSeries) {
  InitModule_ModMenus();
  InitModule_CopyToClipboard();
  CreateMenu_ModMenus(EditMenu_ModMenus, "Edit");
  // The order of the entries matters, because the copy is called below by its position: "Copy" is
  // the fourth, hence procs[4]. The last argument is the index of the final character, 3 for
  // "Copy".
  for (const char* text : {"Undo", "-", "Cut", "Copy", "Paste", "Clear"})
    AppendItem_ModMenus(EditMenu_ModMenus, text, int(std::strlen(text)) - 1);
  Settings_Setup.OverlaySweeps = true;
  Open();
  OpenDataFile();
  AddSweep({Flat(100, 0.5f)});
  SweepRecord* last = AddSweep({Flat(100, -0.5f)});
  Select(last, 2);
  ASSERT_TRUE(Show(last));
  Dialog_OsciDialog.Procs.Activate();  // installs the window's copy
  const std::string file = rig.dir.path() + "/series.Pict";
  // Queued before the command runs, since the save prompt is answered from this queue. The pointer
  // sample that follows makes Shift the state the command sees.
  qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::SaveFile, file));
  qp::ScriptPointer({{{5, 5}, false, qp::kModShift}});
  qp::SamplePointer();
  Info_ModMenus[EditMenu_ModMenus].procs[4]();
  ASSERT_TRUE(std::filesystem::exists(file));
  // A PICT file begins with a 512-byte header, so anything beyond that size means a picture
  // follows it.
  EXPECT_GT(std::filesystem::file_size(file), 512u);
  // The name ends with the series number and has no sweep number, because the series level was
  // selected above.
  const std::string proposed = "NoName_" + std::to_string(group->GroupCount) + "_" +
                               std::to_string(series->SeriesCount) + ".Pict";
  EXPECT_TRUE(qp::TranscriptText().find(proposed) != std::string::npos) << qp::TranscriptText();
  // The display is shown again on the screen afterwards.
  EXPECT_EQ(GetOutputDevice_Graphics(GetOnScreenWindow_Display()), 0);
  InitModule_ModMenus();
}

}  // namespace
