/*
 * Plays user edits into the online analysis window and checks what arrives in the root, method and
 * function records, in the axes and in the alert lines. Small helpers pack a value for one kind of
 * item and hand it to Change, which sends it through the dialog module; Activate first makes a
 * function the active one, whose record the edits then alter. Window, settings and program state
 * are globals, so a test sets the state it depends on before it plays an edit.
 */
#include "OnlineDialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "AnalysisWindowFixture.h"
#include "CursorUt.h"
#include "Display.h"
#include "MacroItem.h"
#include "OnlineEntries.h"
#include "OnlineGraphs.h"
#include "OsciDialog.h"
#include "Pulsed.h"
#include "Strings.h"
#include "TempDir.h"
#include "TermIO.h"
#include "TreeDefs.h"
#include "TreeFiles.h"
#include "TreeTools.h"

using namespace qm::online;

namespace {

using qm::test::Function;

class OnlineDialogTest : public qm::test::AnalysisWindowFixture {
 protected:
  // A user change: the value the item holds is kept for undo, then the new value is set and
  // the item executed, as playback does.
  void Change(int32_t item, const MacroValue& value) {
    DialogRecord* d = &Dialog_OnlineDialog;
    DialogPtr_ModDialog = d;
    StoreItemValue_ModDialog(d, item, d->LastAction, false);
    MacroItem action{};
    action.ItemNumber = int16_t(item);
    action.Value = value;
    PlaybackItem_ModDialog(d, action, true);
  }
  void ChangeReal(int32_t item, double v) {
    MacroValue value{};
    value.LReal = v;
    Change(item, value);
  }
  void Choose(int32_t item, uint8_t position) {
    MacroValue value{};
    value.Bytes[0] = position;
    Change(item, value);
  }
  // The set has one bit per graph, graph 1 in bit 0: 0b010 is graph 2 alone.
  void SetRow(int32_t item, uint16_t set) {
    MacroValue value{};
    value.Words[0] = set;
    Change(item, value);
  }
  void Press(int32_t item) { Change(item, MacroValue{}); }
  bool AlertLine(const std::string& text) {
    for (const std::string& l : qm::ConsoleAlertLines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // Returns the record in the pool rather than f, so a test sees there what the window's items
  // changed.
  AnalysisFunctionRecord* Activate(const AnalysisFunctionRecord& f) {
    OnlineFunction_OnlineBase = Add(f);
    BindItems();
    ActivateFunctionKind_OnlineFill(false);
    return OnlineFunction_OnlineBase;
  }
};

TEST_F(OnlineDialogTest, TheWindowOpensAtItsPlaceAndTakesTheRememberedMethod) {
  // An analysis file of three methods.
  for (const char* name : {"IV", "Ramp", "Tail"}) {
    auto* m = static_cast<AnalysisMethodRecord*>(Create_Tree(pool, root));
    FillDefaultMethod_OnlineProcs(root, m);
    Assign_Strings(m->Name, name);
    FillDefaultFunction_OnlineProcs(Create_Tree(pool, m), 8);
  }
  qm::test::TempDir dir;
  const std::string file = dir.file("methods.onl");
  ASSERT_EQ(Store_TreeFiles(file.c_str(), int(file.size()), nullptr, pool, true), 0);
  Assign_Strings(Settings_Setup.OnlineFile, file.c_str(), int(file.size()));
  // The window loads its own pool from the file; the test's pool stays the test's.
  OnlinePool_OnlineBase = nullptr;
  OnlineRoot_OnlineBase = nullptr;
  OnlineMethod_OnlineBase = nullptr;
  Settings_Setup.OnlineLeft = 30;
  Settings_Setup.OnlineTop = 80;

  struct Case {
    int16_t slot, offset;
    int32_t slotAfter, offsetAfter;
    const char* active;
  };
  // Slot and offset together pick the method: slot 2 at offset 2 is the third, Tail, and both
  // values stay. Slot 3 at offset 2 would be the fourth of three, so the window falls back to slot
  // 1, offset 0 and the method Def-1.
  for (const Case c : {Case{2, 2, 2, 2, "Tail"}, Case{3, 2, 1, 0, "Def-1"}}) {
    SCOPED_TRACE(c.slot);
    Settings_Setup.ActiveMethodIndex = c.slot;
    Settings_Setup.MethodScrollOffset = c.offset;
    ASSERT_TRUE(Initialize_OnlineDialog());
    EXPECT_EQ(ActiveMethodIndex_OnlineBase, c.slotAfter);
    EXPECT_EQ(MethodScrollOffset_OnlineBase, c.offsetAfter);
    ASSERT_NE(OnlineMethod_OnlineBase, nullptr);
    EXPECT_STREQ(OnlineMethod_OnlineBase->Name, c.active);
    int16_t left = 0, top = 0, width = 0, height = 0;
    GetDialogPosition_ModDialogUt(&Dialog_OnlineDialog, left, top, width, height);
    EXPECT_EQ(width, 429);
    EXPECT_EQ(left, 30);
    EXPECT_EQ(top, 80);
    Shutdown_ModDialog(&Dialog_OnlineDialog);
    Shutdown_OnlineEntries();
  }
}

TEST_F(OnlineDialogTest, GraphWindowRowsMoveGraphsBetweenTheWindows) {
  Open();
  root->GraphWindow[0] = 1;
  root->GraphWindow[1] = 2;
  root->GraphWindow[2] = 2;
  Update_ModDialog(&Dialog_OnlineDialog);
  // Graphs 2 and 3 are in window 2, which sets bits 1 and 2.
  EXPECT_EQ(*static_cast<uint16_t*>(Item(kGraphWin2)->Variable), 0b110);

  // Graph 1 leaves window 1, graph 2 comes over from window 2.
  GraphWindowChanged[1] = GraphWindowChanged[2] = false;
  // Row 1 now holds graph 2 alone. Graph 1 drops to 0, shown in neither window; graph 2 goes from
  // 2 to 1, so both windows count as changed and row 2 shrinks from 0b110 to 0b100.
  SetRow(kGraphWin1, 0b010);
  EXPECT_EQ(root->GraphWindow[0], 0);
  EXPECT_EQ(root->GraphWindow[1], 1);
  EXPECT_EQ(root->GraphWindow[2], 2);
  EXPECT_TRUE(GraphWindowChanged[1]);
  EXPECT_TRUE(GraphWindowChanged[2]);
  EXPECT_TRUE(root->WindowsAssigned);
  EXPECT_EQ(*static_cast<uint16_t*>(Item(kGraphWin2)->Variable), 0b100);

  // With several channels window 2 keeps its graphs.
  Settings_Setup.MultiChannels = 2;
  // The second set asks for graph 1 alone in window 2, yet graph 1 stays at 0 and graph 3 at 2:
  // that set is not applied.
  ApplyGraphWindows(0b010, 0b001);
  EXPECT_EQ(root->GraphWindow[0], 0);
  EXPECT_EQ(root->GraphWindow[2], 2);
}

TEST_F(OnlineDialogTest, CursorLinksFollowTheListAndTheKinds) {
  Open();
  Add(Function(10));
  AnalysisFunctionRecord* mean = Activate(Function(10));  // function 2
  mean->CursorMode = 1;
  // Function n stands at position n + 2 of the list, so 4 is the active function 2. It cannot
  // follow itself, and the choice leaves mode and source alone.
  Choose(kCursorSource, 2 + 2);  // itself
  EXPECT_EQ(mean->CursorMode, 1);
  EXPECT_EQ(mean->CursorSource, 0);
  // Following function 1 takes its cursors.
  auto* first = static_cast<AnalysisFunctionRecord*>(Get_Tree(method, 1));
  first->LeftBound = 0.3;
  first->RightBound = 0.6;
  Choose(kCursorSource, 1 + 2);
  EXPECT_EQ(mean->CursorSource, 1);
  EXPECT_EQ(mean->CursorMode, 0);
  EXPECT_EQ(mean->LeftBound, 0.3);
  EXPECT_EQ(mean->RightBound, 0.6);
  EXPECT_FALSE(Item(kLBound)->Enabled);

  AnalysisFunctionRecord* trace = Activate(Function(39));
  trace->DoFit = true;
  Choose(kCursorSource, 1);
  EXPECT_EQ(trace->CursorMode, 1);
  EXPECT_FALSE(trace->DoFit);

  AnalysisFunctionRecord* ap = Activate(Function(85));
  ap->CursorMode = 1;
  // With kind 85 a typed bound is taken and puts CursorMode back from 1 to 0.
  ChangeReal(kLBound, 0.1);
  EXPECT_EQ(ap->LeftBound, 0.1);
  EXPECT_EQ(ap->CursorMode, 0);
}

// Bounds typed in the wrong order measure nothing (NaN): the bound that would cross the other
// is refused with both bounds named, and the range stays as it was.
TEST_F(OnlineDialogTest, BoundsTypedInTheWrongOrderAreToldAndNotTaken) {
  Open();
  AnalysisFunctionRecord* mean = Activate(Function(10));
  ChangeReal(kLBound, 0.4);
  ChangeReal(kRBound, 0.6);
  qm::ConsoleAlertLines().clear();
  ChangeReal(kRBound, 0.3);
  EXPECT_EQ(mean->RightBound, 0.6);
  EXPECT_TRUE(AlertLine("right bound")) << qm::ConsoleAlertLines().size();
  qm::ConsoleAlertLines().clear();
  ChangeReal(kLBound, 0.7);
  EXPECT_EQ(mean->LeftBound, 0.4);
  EXPECT_TRUE(AlertLine("left bound"));
  // In order, and equal, they are taken.
  qm::ConsoleAlertLines().clear();
  // Each edit is judged against the other bound as it stands: 0.6 meets the right bound of 0.6 and
  // is allowed, and then 0.9 lies beyond the new left bound.
  ChangeReal(kLBound, 0.6);
  ChangeReal(kRBound, 0.9);
  EXPECT_EQ(mean->LeftBound, 0.6);
  EXPECT_EQ(mean->RightBound, 0.9);
  EXPECT_TRUE(qm::ConsoleAlertLines().empty());
}

TEST_F(OnlineDialogTest, TheCursorButtonRefusesAParametricTraceRelativeToTheSegment) {
  Body_TreeDefs();
  TreeHandle data{};
  ClearTreeHandle_TreeTools(data);
  ASSERT_TRUE(CreateTrees_TreeTools(data));
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  ASSERT_TRUE(AddGroup_TreeTools(data.DataTree, data.DataRoot, group, 0, 0));
  ASSERT_TRUE(AddSeries_TreeTools(data.DataTree, group, series, 0));
  ASSERT_TRUE(AddSweep_TreeTools(data.DataTree, series, sweep, 0));
  TraceRecord *x = nullptr, *y = nullptr;
  ASSERT_TRUE(AddTrace_TreeTools(data.DataTree, sweep, x, 1));
  ASSERT_TRUE(AddTrace_TreeTools(data.DataTree, sweep, y, 2));
  x->TraceCount = 1;
  y->TraceCount = 2;
  x->Ordinary = y->Ordinary = 0;
  // Trace 2 takes trace 1 as its X axis, which makes it parametric; trace 1 has no X trace.
  x->XTrace = 0;
  y->XTrace = 1;
  Open();
  AnalysisFunctionRecord* mean = Activate(Function(10));
  mean->TraceCount = 2;
  // The button judges the sweep last displayed, so the display state must name the sweep built
  // here.
  State_Display.LastSweep = sweep;
  State_Display.LastTraceValid = true;
  Flags_CursorUt = CursorFlags{};
  Press(kCursor);
  EXPECT_TRUE(AlertLine("Parametric traces require \"Cursors Relative to Trace\". "));
  EXPECT_FALSE(Flags_CursorUt.AnalysisCursors);
  // The display state points into the data tree and must let go of it before the tree is deleted.
  State_Display = DisplayEngineState{};
  DeleteTrees_TreeTools(data);
}

TEST_F(OnlineDialogTest, AutomaticRangingKeepsFixedAxesAndTheNameShowsTheDerivedOne) {
  Open();
  AnalysisGraphRecord& g = method->Graphs[2];
  g.XScaling.ScaleMode = 2;
  g.XScaling.Min = 1.0;
  // The last argument picks the axis, true for X. In mode 2 the value is stored as it comes, NaN
  // included, and a number then replaces the NaN.
  SetMinValue_OnlineDialog(2, NAN, true);
  EXPECT_TRUE(std::isnan(g.XScaling.Min));
  SetMinValue_OnlineDialog(2, -4.0, true);
  EXPECT_EQ(g.XScaling.Min, -4.0);
  // Mode 0 is a fixed axis: neither the NaN nor 9.0 displaces the maximum of 3.0.
  g.YScaling.ScaleMode = 0;
  g.YScaling.Max = 3.0;
  SetMaxValue_OnlineDialog(2, NAN, false);
  SetMaxValue_OnlineDialog(2, 9.0, false);
  EXPECT_EQ(g.YScaling.Max, 3.0);

  AnalysisFunctionRecord* max = Activate(Function(8));
  Update_ModDialog(&Dialog_OnlineDialog);
  EXPECT_STREQ(static_cast<char*>(Item(kFName)->Variable), "Max");
  // Until now the field showed the name derived from kind 8. Text typed over it becomes the user
  // name, which then serves as the function's name too.
  std::strcpy(static_cast<char*>(Item(kFName)->Variable), "Peak");
  Execute_ModDialog(&Dialog_OnlineDialog, kFName);
  EXPECT_STREQ(max->UserName, "Peak");
  EXPECT_STREQ(max->Name, "Peak");
}

TEST_F(OnlineDialogTest, ChangesAreGuardedWhileRunningAndWhileReadOnly) {
  Open();
  AnalysisFunctionRecord* mean = Activate(Function(10));
  State_StimBase.ExecutingProtocol = true;
  Press(kNew);
  EXPECT_TRUE(AlertLine("This analysis operation is not allowed while executing or acquiring. "));
  qm::ConsoleAlertLines().clear();
  Press(kGrSave);  // allowed: it goes as far as finding no data file open
  Press(kPrint);
  EXPECT_FALSE(AlertLine("not allowed"));
  EXPECT_TRUE(AlertLine("Cannot store graph: No data file is open."));
  State_StimBase.ExecutingProtocol = false;

  State_StimBase.AcquiringSeries = true;
  Press(kCursor);
  EXPECT_TRUE(AlertLine("This analysis function is not allowed while acquiring. "));
  State_StimBase.AcquiringSeries = false;

  State_StimBase.OnlineReadOnly = true;
  qm::ConsoleAlertLines().clear();
  // Expanded serves as a tell-tale: a change that is taken sets it to 0, so a 1 left standing
  // shows that the refused edit did not get that far.
  method->Expanded = 1;
  ChangeReal(kLBound, 0.4);
  EXPECT_TRUE(AlertLine("Cannot modify read-only analysis."));
  EXPECT_EQ(mean->LeftBound, 0.0);
  EXPECT_FALSE(State_StimBase.OnlineModified);
  EXPECT_EQ(method->Expanded, 1);

  // The assigned pool may be changed whatever the analysis pool's state.
  Settings_Setup.OnlineControl = 2;
  // With OnlineControl 2 the same edit passes despite the read-only flag. It folds the method up
  // but does not mark the analysis as modified.
  ChangeReal(kLBound, 0.4);
  EXPECT_EQ(mean->LeftBound, 0.4);
  EXPECT_FALSE(State_StimBase.OnlineModified);
  EXPECT_EQ(method->Expanded, 0);

  Settings_Setup.OnlineControl = 0;
  State_StimBase.OnlineReadOnly = false;
  ChangeReal(kRBound, 0.8);
  EXPECT_EQ(mean->RightBound, 0.8);
  EXPECT_TRUE(State_StimBase.OnlineModified);
}

}  // namespace
