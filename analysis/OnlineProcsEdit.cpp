// The editing of the analysis methods in the Analysis window: the method, function and graph
// rows, new, copied, moved and deleted methods and functions with every reference renumbered,
// the function and graph items bound to the active records, the axis modes and limits, the
// shared X axis, overlay and wrap, and the four entries of the active graph.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Alert.h"
#include "DialogUt.h"
#include "Display.h"
#include "FormulaLink.h"
#include "InputDialog.h"
#include "LogUtil.h"
#include "ModDialogUt.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineEntries.h"
#include "OnlineFill.h"
#include "OnlineFunction.h"
#include "OnlineGraphs.h"
#include "OnlineProcs.h"
#include "OnlineProcsLocal.h"
#include "OnlineRun.h"
#include "OnlineScale.h"
#include "Decode.h"
#include "ParametricPlot.h"
#include "Parser.h"
#include "PgfProcs.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"

using namespace qm::online;
using namespace qm::online::procs;

namespace {

// The three rows count differently. The active method is stored as its row, 1 to 4, and its
// position is row plus scroll offset. The active function is stored as its absolute number from 1,
// the active graph as its absolute index from 0. Code that moves a row has to convert accordingly.
constexpr int32_t kMethodRows = 4;
constexpr int32_t kFunctionRows = 4;
constexpr int32_t kGraphRows = 3;
constexpr int32_t kReachableGraphs = 12;  // the graph row reaches graphs 1 .. 12
constexpr int32_t kPage = 3;
// Popup values count from 0 and list positions from 1, so value 17 and position 18 are the same
// line. Values 0 to 15 stand for functions 1 to 16, and value 16 is the separator between them and
// this last line.
constexpr int32_t kSelectByIndex = 17;    // the entry popups' last entry
constexpr int32_t kEntryListLast = 18;    // its 1-based list position

// The values the graph popups showed when they were bound: a change is acted on only once.
bool shownActive_[kGraphRows];
// "YTrace" shows the active function's trace as a position in the trace list.
uint8_t traceSelection_ = 0;
// The "SharedX" box of a graph in no window.
bool noSharedX_ = false;
// An entry popup left on "Select by index..." while its selection was still going on.
bool indexPending_ = false;

DialogRecord* D() { return &Dialog_OnlineDialog; }

// Answers null for items the dialog does not know, so the helpers built on it skip an absent item
// instead of writing into it.
DialogItem* ItemAt(int32_t item) {
  DialogItem* i = qm::dialog::ItemOf(D(), item);
  return i && i->Kind != kNotKnownItem ? i : nullptr;
}

// Does nothing while the window is closed, so record changes can call it without checking first.
void Redraw(int32_t item) {
  if (D()->Open && ItemAt(item)) UpdateItem_ModDialog(D(), item);
}

bool Selecting() { return GetSelectionMode_ModDialog() == kStillSelecting; }

// A null item is accepted, which lets callers pass the result of ItemAt directly. The field is
// cleared first so that no tail of a longer earlier text remains behind the new one.
void SetText(DialogItem* item, const std::string& text) {
  if (!item) return;
  std::memset(item->Text, 0, sizeof item->Text);
  Assign_Strings(item->Text, 79, text.c_str(), int(text.size()));
}

// Null without an active method or with an index outside the method's graphs. Callers test the
// result before touching scaling or entries.
AnalysisGraphRecord* ActiveGraph() {
  if (!OnlineMethod_OnlineBase || ActiveGraphIndex_OnlineBase < 0 ||
      ActiveGraphIndex_OnlineBase >= Graphs_OnlineTree)
    return nullptr;
  return &OnlineMethod_OnlineBase->Graphs[ActiveGraphIndex_OnlineBase];
}

// Window 0 means that the graph is in no window; a missing root or an index out of range gives the
// same answer.
uint8_t WindowOf(int32_t g) {
  return OnlineRoot_OnlineBase && g >= 0 && g < Graphs_OnlineTree ? OnlineRoot_OnlineBase->GraphWindow[g]
                                                                  : 0;
}

AnalysisFunctionRecord* FunctionAt(int32_t n) {
  AnalysisFunctionRecord* f = nullptr;
  return GetFunction_OnlineFill(n, f) ? f : nullptr;
}

// Counts the functions the user edits. A method may hold more nodes after these, which
// TruncateMethod_72 removes, so new and copied functions are inserted at this count plus one and
// not at the end of the tree.
int32_t Visible() { return GetVisibleFunctions_67(OnlineMethod_OnlineBase); }

// Ties an item to a variable and its handlers. Many of the variables lie inside the active
// function or graph record, so the binding has to be renewed whenever another record becomes
// active or the old one is deleted.
void Rebind(int32_t item, void* variable, DialogProc execute, DialogProc update = nullptr) {
  if (ItemAt(item)) FillProcField_ModDialogUt(D(), item, variable, execute, update);
}

// ---- function references ---------------------------------------------------------------------

bool LeftIsFunction(uint8_t k) { return (k >= 29 && k <= 32) || k == 65 || k == 100 || k == 101; }
// Kinds whose right operand is a function number. The set differs from the one for the left
// operand: kind 33, for instance, refers to a function on the right but not on the left, so its
// left operand must not be renumbered.
bool RightIsFunction(uint8_t k) { return (k >= 29 && k <= 38) || k == 65 || k == 73 || k == 74; }

// Every number that names a function of the active method goes through renumber; entries get
// told when the function they plot is gone (renumber answers -1).
template <class Renumber>
void RenumberReferences(Renumber renumber) {
  // Works on the tree as it is after the function was deleted or moved, so a moved function's own
  // operands are renumbered too and a deleted one is no longer visited. Call it once for each
  // change; a second pass would shift the numbers again.
  AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
  if (!m) return;
  for (AnalysisGraphRecord& g : m->Graphs)
    for (GraphEntryRecord& e : g.Entries) {
      for (int16_t* r : {&e.XFunction, &e.YFunction}) {
        const int32_t n = renumber(*r);
        if (n < 0) {
          // The entry is switched off but keeps its old number here. DoDeleteFunction_OnlineProcs
          // afterwards lowers numbers that lie beyond the functions left.
          e.EntryOn = false;
        } else {
          *r = int16_t(n);
        }
      }
    }
  for (int32_t i = 1; i <= Entries_Tree(m); ++i) {
    auto* f = static_cast<AnalysisFunctionRecord*>(Get_Tree(m, i));
    if (!f) continue;
    // A reference to a function that is gone becomes 0. The cast returns the number to the field's
    // own type, as the fields passed in may differ in width.
    auto fix = [&](auto& field) {
      const int32_t n = renumber(int32_t(field));
      field = static_cast<std::remove_reference_t<decltype(field)>>(n < 0 ? 0 : n);
    };
    // Operands are renumbered just for the kinds that use them as function numbers; in other kinds
    // the same field holds something else and has to stay as it is.
    if (LeftIsFunction(f->Kind)) fix(f->LeftOperand);
    if (RightIsFunction(f->Kind)) fix(f->RightOperand);
    // For cursor source and anchor 0 names no function, so it is left out of the renumbering.
    if (f->CursorSource != 0) fix(f->CursorSource);
    if (f->CursorAnchor != 0) fix(f->CursorAnchor);
  }
}

// Function p moved to q: the references follow it, the functions between move up or down.
int32_t FixupEntryIndex_108(int32_t r, int32_t p, int32_t q) {
  // Moving function 2 to 4 turns reference 2 into 4, 3 into 2 and 4 into 3, while 5 stays. Moving
  // 4 to 2 turns 4 into 2, 2 into 3 and 3 into 4.
  if (r == p) return q;
  if (p < q && r > p && r <= q) return r - 1;
  if (p > q && r >= q && r < p) return r + 1;
  return r;
}

// ---- method row ----------------------------------------------------------------------------

int32_t MethodCount() { return OnlineRoot_OnlineBase ? Entries_Tree(OnlineRoot_OnlineBase) : 0; }

// Makes a new method, or a copy of the active one, at the end of the pool and leaves it active.
// The caller still has to scroll to it, since the row and the window are not updated here. False
// means that no new method was made active.
bool CreateOnline_112(bool copy) {
  AnalysisRootRecord* root = OnlineRoot_OnlineBase;
  // With two methods present the proposal for a new one is "Method-3"; a copy of "Test" is
  // proposed as "Test-3".
  std::string proposal = copy && OnlineMethod_OnlineBase
                             ? qm::dialog::Text(OnlineMethod_OnlineBase->Name) + "-"
                             : std::string("Method-");
  proposal += std::to_string(MethodCount() + 1);
  char name[32] = {};
  Assign_Strings(name, 31, proposal.c_str(), int(proposal.size()));
  // The name is settled before the tree is touched, so a refusal leaves the pool without a
  // half-made method.
  if (!UniqueName_97(name, root, nullptr, true)) return false;
  if (copy && OnlineMethod_OnlineBase && root) {
    if (!Copy_Tree(OnlinePool_OnlineBase, OnlineMethod_OnlineBase, root, MethodCount() + 1)) {
      OK_Alert("Copying of Analysis Method failed");
      return false;
    }
    // The count is read again after the copy was appended, so it is now the position of the copy.
    // The active function must move along, or it would still point into the source method.
    OnlineMethod_OnlineBase = static_cast<AnalysisMethodRecord*>(Get_Tree(root, MethodCount()));
    OnlineFunction_OnlineBase = static_cast<AnalysisFunctionRecord*>(Get_Tree(OnlineMethod_OnlineBase, 1));
    OnlineMethod_OnlineBase->Expanded = 0;
  } else if (!qm::online::AllocateOnline()) {
    OK_Alert("New analysis method could not be allocated");
    return false;
  }
  // Written last, because the copy arrives with the name of its source and AllocateOnline fills in
  // a default name.
  std::memcpy(OnlineMethod_OnlineBase->Name, name, sizeof name);
  return true;
}

// Modes 0 to 3 scroll left, right, to the beginning and to the end. Mode 4 makes a method first
// and then goes to the end; mode 5 activates the method at the current row without scrolling.
void ScrollOnline_113(uint8_t mode) {
  if (!OnlineRoot_OnlineBase) return;
  if (mode == 4) {
    if (!CreateOnline_112(false)) return;
    mode = 3;
  }
  if (mode <= 3)
    DoScroll_PgfProcs(ActiveMethodIndex_OnlineBase, MethodScrollOffset_OnlineBase, MethodCount(),
                      kMethodRows, kPage, false, mode);
  auto* m = static_cast<AnalysisMethodRecord*>(
      Get_Tree(OnlineRoot_OnlineBase, MethodScrollOffset_OnlineBase + ActiveMethodIndex_OnlineBase));
  // A row with no method behind it gets a new one. If that is refused, the method in use stays
  // active.
  if (!m) {
    if (!CreateOnline_112(false)) return;
    m = OnlineMethod_OnlineBase;
  }
  // The switch comes before the reinitialisation, which expands and shows whatever method is
  // active by then. It also returns the function and graph rows to their first entries.
  SwitchMethod_96(m);
  UpdateActiveGraph_OnlineDialog();
  ReInitialize_99(true);
}

// A method copy carries only the functions the user edits.
void TruncateMethod_72(AnalysisMethodRecord* m) {
  if (!m) return;
  WriteToLogString_LogUtil("OnlineProcs.TruncateMethod", m->Name);
  const int32_t visible = GetVisibleFunctions_67(m);
  // A visible count below 1 is left alone, as the loop would otherwise empty the method.
  if (visible < 1 || Entries_Tree(m) <= visible) return;
  // Deleting from the end keeps the positions of the remaining nodes valid. With 4 visible
  // functions out of 12, nodes 12 down to 5 go.
  for (int32_t i = Entries_Tree(m); i > visible; --i) {
    void* f = Get_Tree(m, i);
    // The active function may be one of those deleted. Its pointer is dropped before the node is
    // freed and set to the first function after the loop.
    if (f == OnlineFunction_OnlineBase) OnlineFunction_OnlineBase = nullptr;
    Delete_Tree(OnlinePool_OnlineBase, f);
  }
  m->Expanded = 0;
  if (!OnlineFunction_OnlineBase)
    OnlineFunction_OnlineBase = static_cast<AnalysisFunctionRecord*>(Get_Tree(m, 1));
}

// ---- function row ----------------------------------------------------------------------------

void ScrollFunction_105(uint8_t mode) {
  // Modes 0 to 3 scroll the row as for methods. Other modes keep the active function and move the
  // offset just far enough to show it.
  AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
  if (!m) return;
  int32_t row = ActiveFunctionIndex_OnlineBase - FunctionScrollOffset_OnlineBase;
  if (mode <= 3) {
    DoScroll_PgfProcs(row, FunctionScrollOffset_OnlineBase, Visible(), kFunctionRows, kPage,
                      false, mode);
  } else {
    // The active function stays in sight.
    if (row > kFunctionRows) {
      // With function 7 active and offset 0 the row would be 7, so the offset becomes 3 and the
      // function appears in row 4.
      FunctionScrollOffset_OnlineBase = ActiveFunctionIndex_OnlineBase - kFunctionRows;
      row = kFunctionRows;
    } else if (row < 1) {
      // With function 2 active and offset 4 the row would be -2, so the offset becomes 1 and the
      // function appears in row 1.
      FunctionScrollOffset_OnlineBase = std::max(0, ActiveFunctionIndex_OnlineBase - 1);
      row = ActiveFunctionIndex_OnlineBase - FunctionScrollOffset_OnlineBase;
    }
  }
  ActiveFunctionIndex_OnlineBase = FunctionScrollOffset_OnlineBase + row;
  // When there is no function at that number, the previous active function stays in use instead of
  // becoming null.
  if (AnalysisFunctionRecord* f = FunctionAt(ActiveFunctionIndex_OnlineBase))
    OnlineFunction_OnlineBase = f;
  UpdateFunction_OnlineProcs(true);
}

// ---- graph row ---------------------------------------------------------------------------------

void UpdateSharedX_74();
void CheckWrap_77(bool verbose);

void ScrollGraph_106(uint8_t mode) {
  // The graph index counts from 0 and the scroll row from 1, hence the added 1 here and the
  // subtracted 1 afterwards. Offset 3 and row 2 give index 4, shown as "Graph 5".
  int32_t row = ActiveGraphIndex_OnlineBase - GraphScrollOffset_OnlineBase + 1;
  if (mode <= 3 || mode == 5)
    DoScroll_PgfProcs(row, GraphScrollOffset_OnlineBase, kReachableGraphs, kGraphRows, kPage, false,
                      mode);
  ActiveGraphIndex_OnlineBase = GraphScrollOffset_OnlineBase + row - 1;
  UpdateActiveGraph_OnlineDialog();
  // The items must be bound to the new graph before the shared axis box and the wrap check,
  // because both read the active graph and may redraw its items.
  UpdateFunction_OnlineProcs(true);
  UpdateSharedX_74();
  CheckWrap_77(false);
}

// Graph to takes the X axis of graph from: the wrap mode and the whole scaling.
void CopyXScaling_75(int32_t from, int32_t to) {
  AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
  if (!m || from == to) return;
  // Wrap travels with the scaling because its validity depends on the X axis; see CheckWrap_77.
  m->Graphs[to].Wrap = m->Graphs[from].Wrap;
  m->Graphs[to].XScaling = m->Graphs[from].XScaling;
}

// Each window has its own flag in the method. The pointer leads into the active method's record
// and is null for a graph in no window, so it must be fetched again after a change of method or
// graph.
bool* SharedXFlag() {
  AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
  const uint8_t w = WindowOf(ActiveGraphIndex_OnlineBase);
  if (!m || w == 0) return nullptr;
  return w == 2 ? &m->SharedXWindow2 : &m->SharedXWindow1;
}

void UpdateSharedX_74() {
  DialogItem* box = ItemAt(kSharedX);
  if (!box) return;
  bool* flag = SharedXFlag();
  // The stand-by variable is cleared each time, so the disabled box of a graph in no window shows
  // off, even after an earlier click on it.
  noSharedX_ = false;
  Rebind(kSharedX, flag ? flag : &noSharedX_, SetSharedX_OnlineProcs);
  box->Enabled = flag != nullptr;
  Redraw(kSharedX);
}

// ---- axis modes, overlay, wrap -----------------------------------------------------------------

bool ScaleRecsAreValid_79() { return ActiveGraph() != nullptr; }

// "Fixed with last Min/Max" fixes the axis at the limits it last had as fixed; a fixed axis has
// no nice values. TRUE when the limits changed.
bool DoSetScaleMode_81(GraphScalingRecord& s) {
  // While a popup selection is still going on its value is provisional, so neither mode nor limits
  // are changed yet.
  if (Selecting()) return false;
  bool changed = false;
  // With FixedMin -1 and FixedMax 1, choosing mode 3 or 4 leaves mode 0 with Min -1 and Max 1. The
  // fixed limits come from CopyXfixed_OnlineProcs and CopyYfixed_OnlineProcs.
  if (s.ScaleMode == 3 || s.ScaleMode == 4) {
    s.ScaleMode = 0;
    s.Min = s.FixedMin;
    s.Max = s.FixedMax;
    changed = true;
  }
  if (s.ScaleMode == 0) s.NiceValues = false;
  // Follows the change of mode because it tests the final one: leaving the fixed mode on either
  // axis switches Wrap off, with a line on the console.
  CheckWrap_77(true);
  return changed;
}

void SetXScaleMode_82() {
  SyncSharedX_OnlineProcs();
  if (!ScaleRecsAreValid_79()) return;
  if (DoSetScaleMode_81(ActiveGraph()->XScaling)) {
    Redraw(kXMin);
    Redraw(kXMax);
    Redraw(kXScale);
  }
  // The redraw synchronises the shared X axis once more, so limits just taken from the fixed ones
  // also reach the other graphs before the window is drawn.
  RedrawActiveGraph_OnlineProcs();
}

void SetYScaleMode_83() {
  if (!ScaleRecsAreValid_79()) return;
  if (DoSetScaleMode_81(ActiveGraph()->YScaling)) {
    Redraw(kYMin);
    Redraw(kYMax);
    Redraw(kYScale);
  }
  RedrawActiveGraph_OnlineProcs();
}

// Together with CheckOvrlSwp_111 this keeps one rule: Overlay on implies OverlaySweeps on.
// Switching Overlay on therefore raises the other flag.
void CheckOverlay_110() {
  AnalysisGraphRecord* g = ActiveGraph();
  if (!g || Selecting()) return;
  if (g->Overlay) {
    g->OverlaySweeps = true;
    Redraw(kOvrlSwp);
  }
}

// The other half of the rule: without OverlaySweeps the Overlay flag cannot stay on.
void CheckOvrlSwp_111() {
  AnalysisGraphRecord* g = ActiveGraph();
  if (!g || Selecting()) return;
  if (!g->OverlaySweeps) {
    g->Overlay = false;
    Redraw(kOverlay);
  }
}

// "Wrap" has no meaning for graphs of whole traces: it is hidden for them.
void HideShowWrapItem_76(bool wrap) {
  // Nothing happens when the item already has the wanted state, which matters because CheckWrap_77
  // calls this on every pass through it that finds an X function.
  DialogItem* item = ItemAt(kWrap);
  if (!item || item->Visible == wrap) return;
  if (!wrap) HideItem_ModDialog(D(), kWrap);
  HideShow_OnlineFill(kWrap, wrap);
  Redraw(kWrap);
}

// The X function of the first entry decides. If it is exportable, Wrap is cleared and its item
// hidden; otherwise Wrap survives only with ScaleMode 0 on both axes and ScaleType 0 on X. Verbose
// is for changes made by the user, quiet for refreshes.
void CheckWrap_77(bool verbose) {
  AnalysisGraphRecord* g = ActiveGraph();
  if (!g || Selecting()) return;
  const AnalysisFunctionRecord* x = FunctionAt(g->Entries[0].XFunction);
  // Without a valid first X function nothing is decided, and the shared X axis is not synchronised
  // here either.
  if (!x) return;
  if (IsExportable_ParametricPlot(*x)) {
    g->Wrap = 0;
    HideShowWrapItem_76(false);
  } else {
    if (g->Wrap != 0 && (g->XScaling.ScaleMode != 0 || g->YScaling.ScaleMode != 0 ||
                         g->XScaling.ScaleType != 0)) {
      g->Wrap = 0;
      if (verbose)
        WriteAlertLine_TermIO(
            "  ## Wrap deactivated: requires fixed X- and Y-scaling, and linear X-axis ! ## ");
      if (GetActiveItem_ModDialog(D()) != kWrap) Redraw(kWrap);
    }
    HideShowWrapItem_76(true);
  }
  // Wrap may just have been cleared, and it is part of what graphs sharing an X axis take from the
  // active one.
  SyncSharedX_OnlineProcs();
}

void DoCheckWrap_78() { CheckWrap_77(true); }

// ---- entries -----------------------------------------------------------------------------------

int16_t PopupValue(int16_t number) { return int16_t(number <= 16 ? number - 1 : kSelectByIndex); }

// Loads two forms of each entry: the copy holds the true function number, the display value the
// popup position. Both are needed because a position of 17 does not tell which function is meant.
// A stored number below 1 is read as 1.
void GetGraphEntries_84() {
  AnalysisGraphRecord* g = ActiveGraph();
  if (!g) return;
  for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
    XWaveCopy_OnlineBase[e] = std::max<int16_t>(1, g->Entries[e].XFunction);
    YWaveCopy_OnlineBase[e] = std::max<int16_t>(1, g->Entries[e].YFunction);
    XWaveDisp_OnlineBase[e] = PopupValue(XWaveCopy_OnlineBase[e]);
    YWaveDisp_OnlineBase[e] = PopupValue(YWaveCopy_OnlineBase[e]);
  }
}

// Writes back the numbers of every entry, not just the changed one. The copies must therefore
// belong to the active graph, which means GetGraphEntries_84 has to run after a change of graph
// and before this.
void SetGraphEntries_85() {
  AnalysisGraphRecord* g = ActiveGraph();
  if (!g) return;
  for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
    g->Entries[e].XFunction = XWaveCopy_OnlineBase[e];
    g->Entries[e].YFunction = YWaveCopy_OnlineBase[e];
  }
}

std::string Label(int32_t n) {
  char text[65] = {};
  GenerateFunctionLabel_OnlineProcs(text, n, true);
  return qm::dialog::Text(text);
}

// For function 20 labelled "Peak" this gives "Peak (#20)".
std::string IndexedLabel(int32_t n) { return Label(n) + " (#" + std::to_string(n) + ")"; }

// Switches an entry off when its pair of functions cannot be plotted, and says why. It reads the
// record, not the popup copies, so a new choice has to be stored before the call.
void CheckEntry_86(int32_t e) {
  AnalysisGraphRecord* g = ActiveGraph();
  if (!g || e < 0 || e >= Entries_OnlineTree) return;
  GraphEntryRecord& entry = g->Entries[e];
  char message[128] = {};
  if (entry.EntryOn && !IsEntryValid_ParametricPlot(entry, message, int(sizeof message) - 1)) {
    entry.EntryOn = false;
    Redraw(kENr1 + e);
    OK_Alert(qm::dialog::Text(message));
  }
  // Tested even when the entry is off or valid: a parametric graph has ScaleType 0 on both axes.
  if (IsParametric_ParametricPlot(*g)) {
    g->XScaling.ScaleType = 0;
    g->YScaling.ScaleType = 0;
  }
}

void UpdateMarkerColor_88() {
  AnalysisGraphRecord* g = ActiveGraph();
  if (!g) return;
  const int32_t active = GetActiveItem_ModDialog(D());
  // SetInvertFlag_DialogUt is given an item number without a dialog, so the current dialog is set
  // to this window for the loop. It is put back before CheckEntry_86, which may open an alert.
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
    DialogItem* box = ItemAt(kENr1 + e);
    if (!box) continue;
    box->Background = g->Entries[e].Color;
    SetInvertFlag_DialogUt(kENr1 + e);
  }
  DialogPtr_ModDialog = previous;
  if (active >= kENr1 && active < kENr1 + Entries_OnlineTree && !Selecting())
    CheckEntry_86(active - kENr1);
}

// Beyond checking the entry this also checks Wrap, as the wrap rule is read from the active
// graph's entries.
void EntryBoxChanged() {
  const int32_t active = GetActiveItem_ModDialog(D());
  if (active >= kENr1 && active < kENr1 + Entries_OnlineTree && !Selecting()) {
    CheckEntry_86(active - kENr1);
    CheckWrap_77(false);
  }
}

void UpdateFunctionList_89(int32_t e, bool xAxis) {
  const int32_t item = (xAxis ? kEnX0 : kEnY0) + e;
  if (!ItemAt(item)) return;
  const int32_t visible = Visible();
  // The popup has a fixed set of 16 function lines. Those without a function get a placeholder
  // name and are disabled, so they cannot be mistaken for real ones.
  for (int32_t i = 1; i <= 16; ++i) {
    const std::string text = i <= visible ? Label(i) : "Function-" + std::to_string(i);
    ChangeListText_ModDialogUt(D(), item, i, text.c_str(), int(text.size()) - 1);
    EnableItemInList_ModDialogUt(D(), item, i, i <= visible);
  }
  const int16_t disp = xAxis ? XWaveDisp_OnlineBase[e] : YWaveDisp_OnlineBase[e];
  const int16_t number = xAxis ? XWaveCopy_OnlineBase[e] : YWaveCopy_OnlineBase[e];
  // When the entry plots a function above 16, the last line shows that function with its number
  // instead of the invitation to select. If the label is empty the line stays empty.
  const std::string last = disp <= 16 ? std::string("Select by index...")
                                      : (Label(number).empty() ? std::string() : IndexedLabel(number));
  // The length argument is the index of the last character, so an empty text passes -1;
  // Assign_Strings in SetText gets the size instead.
  ChangeListText_ModDialogUt(D(), item, kEntryListLast, last.c_str(), int(last.size()) - 1);
}

// The kinds of function the anchor list offers as selectable; the other lines are shown disabled.
bool AnchorCapable(uint8_t k) {
  return k == 7 || k == 8 || k == 9 || k == 14 || k == 53 || k == 66 || k == 75 || k == 76 ||
         k == 77 || k == 79 || k == 103 || k == 104;
}

void UpdateAnkerList_90() {
  if (!ItemAt(kCursorAnker)) return;
  // The list has 16 function lines, so functions above 16 do not appear as anchors.
  const int32_t visible = std::min(Visible(), int32_t(16));
  for (int32_t i = 1; i <= 16; ++i) {
    const AnalysisFunctionRecord* f = i <= visible ? FunctionAt(i) : nullptr;
    const std::string text = f ? Label(i) : "Function-" + std::to_string(i);
    // Function i sits at list position i + 1; the first line of the list is left as it is.
    ChangeListText_ModDialogUt(D(), kCursorAnker, i + 1, text.c_str(), int(text.size()) - 1);
    EnableItemInList_ModDialogUt(D(), kCursorAnker, i + 1, f && AnchorCapable(f->Kind));
  }
}

// Why the entry cannot take the function chosen in the item (its X or Y list) while it is on;
// empty when it can.
std::string EntryRefusal(int32_t e, int32_t item, int16_t function) {
  AnalysisGraphRecord* g = ActiveGraph();
  if (!g || e < 0 || e >= Entries_OnlineTree || !g->Entries[e].EntryOn) return {};
  // The check runs on a copy with the one function replaced, so asking does not alter the graph.
  // An entry that is off takes any choice, which is how both functions can be changed one after
  // the other.
  GraphEntryRecord trial = g->Entries[e];
  if (item >= kEnX0 && item < kEnX0 + Entries_OnlineTree)
    trial.XFunction = function;
  else
    trial.YFunction = function;
  char message[128] = {};
  if (IsEntryValid_ParametricPlot(trial, message, int(sizeof message) - 1)) return {};
  return qm::dialog::Text(message) +
         " The choice is not taken; switch the entry off to change both of its functions.";
}

// An entry's popup was chosen (value: its position, copy: the function it named).
void SetGraphEntry_87(int32_t e, int32_t item, int16_t& value, int16_t& copy) {
  if (Selecting()) return;
  LastEntrySelection_OnlineBase = 0;
  indexPending_ = false;
  std::string last;
  if (value == kSelectByIndex) {
    // After a cancelled selection the popup would still show the last line, so it goes back to the
    // function stored before.
    if (LastSelectionMode_ModDialog == kSelectionCancelled) {
      value = PopupValue(copy);
      Redraw(item);
      return;
    }
    const int32_t n = Number_Alert("Enter function index:", copy);
    // Numbers outside 1 to the visible count are reported and the old choice is restored. The test
    // comes before the narrowing to 16 bits.
    if (n < 1 || n > Visible()) {
      OK_Alert("There is no function with index " + std::to_string(n) + ".");
      value = PopupValue(copy);
      Redraw(item);
      return;
    }
    copy = int16_t(n);
    last = IndexedLabel(n);
    // A number that has a line of its own moves the popup there: entering 5 gives value 4, while
    // entering 20 keeps value 17. The last line names the entered function in both cases.
    if (n <= 16) value = int16_t(n - 1);
  } else if (value >= 0 && value < 16) {
    copy = int16_t(value + 1);
    last = "Select by index...";
  } else {
    value = PopupValue(copy);  // the separator
    Redraw(item);
    return;
  }
  // A function that a switched-on entry cannot show with its other one is refused: the entry
  // keeps both functions and stays on, as it was.
  if (const std::string refusal = EntryRefusal(e, item, copy); !refusal.empty()) {
    const bool xAxis = item >= kEnX0 && item < kEnX0 + Entries_OnlineTree;
    // The copy already holds the refused number. Loading the copies again from the unchanged
    // record undoes it, and the list text and item are then restored from them.
    GetGraphEntries_84();
    UpdateFunctionList_89(e, xAxis);
    Redraw(item);
    OK_Alert(refusal);
    return;
  }
  ChangeListText_ModDialogUt(D(), item, kEntryListLast, last.c_str(), int(last.size()) - 1);
  // Storing must precede both checks, since they read the entries from the record.
  SetGraphEntries_85();
  CheckEntry_86(e);
  CheckWrap_77(false);
  Redraw(item);
  Redraw(kGrSave);
}

void EntryChosen(int32_t item) {
  const bool xAxis = item >= kEnX0 && item < kEnX0 + Entries_OnlineTree;
  const int32_t e = item - (xAxis ? kEnX0 : kEnY0);
  if (e < 0 || e >= Entries_OnlineTree) return;
  // Remembered so that GetGraphEntry_OnlineProcs can complete a "Select by index..." choice that
  // was still in progress when this ran. SetGraphEntry_87 clears it once a choice is handled.
  LastEntrySelection_OnlineBase = item;
  int16_t& value = xAxis ? XWaveDisp_OnlineBase[e] : YWaveDisp_OnlineBase[e];
  int16_t& copy = xAxis ? XWaveCopy_OnlineBase[e] : YWaveCopy_OnlineBase[e];
  if (Selecting()) {
    indexPending_ = value == kSelectByIndex;
    return;
  }
  SetGraphEntry_87(e, item, value, copy);
}

// ---- function items ---------------------------------------------------------------------------

void UpdateOperand_109() {
  // The operands are normalised first because the button labels are made from the function as it
  // then is.
  CheckOperands_OnlineProcs(OnlineFunction_OnlineBase);
  UpdateFunctionPool_OnlineProcs();
}

// The graph buttons name their graphs and mark the active one; the popups under them switch
// their graphs.
void ShowGraphRow() {
  AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
  for (int32_t slot = 0; slot < kGraphRows; ++slot) {
    const int32_t g = GraphScrollOffset_OnlineBase + slot;
    if (DialogItem* button = ItemAt(kGr1 + slot)) {
      SetText(button, "Graph " + std::to_string(g + 1));
      qm::dialog::SetBoundBoolean(button, g == ActiveGraphIndex_OnlineBase);
    }
    // This snapshot is what SetOnlineWindow_OnlineProcs compares with. It has to be refreshed when
    // the row scrolls or another method becomes active, or a mere redisplay would look like a
    // click.
    shownActive_[slot] = m && g < Graphs_OnlineTree && m->Graphs[g].Active;
  }
}

void RedrawFunctionItems() {
  for (int32_t slot = 0; slot < kGraphRows; ++slot) {
    Redraw(kGr1 + slot);
    Redraw(kGr1Active + slot);
  }
  for (int32_t item : {kXMin, kXMax, kXScale, kYMin, kYMax, kYScale, kOverlay, kOvrlSwp, kWrap,
                       kSharedX})
    Redraw(item);
}

void ShowTrace() {
  const AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  // Without an active function the list stands at its first position.
  traceSelection_ = f ? TraceCountToTraceSelection_TraceBuffer(f->TraceCount) : 0;
}

}  // namespace

// ---- shared with the other parts of the module -------------------------------------------------

void qm::online::procs::SwitchMethod_96(AnalysisMethodRecord* method) {
  if (!method) return;
  OnlineMethod_OnlineBase = method;
  const int32_t position = GetEntry_Tree(method);
  // Row and offset are changed just when they do not already point at the method, so a method
  // chosen by a click keeps its row. Position 6 reached otherwise becomes row 4 with offset 2;
  // position 3 becomes row 3 with offset 0.
  if (position != ActiveMethodIndex_OnlineBase + MethodScrollOffset_OnlineBase) {
    // The method row shows the method: at its own row when it is among the first four.
    ActiveMethodIndex_OnlineBase = std::min(position, kMethodRows);
    MethodScrollOffset_OnlineBase = position - ActiveMethodIndex_OnlineBase;
  }
  // Function and graph of the previous method mean nothing here, so both rows start again at the
  // first. This has to happen before the window is updated, which reads these indices.
  ActiveFunctionIndex_OnlineBase = 1;
  FunctionScrollOffset_OnlineBase = 0;
  OnlineFunction_OnlineBase = static_cast<AnalysisFunctionRecord*>(Get_Tree(method, 1));
  ActiveGraphIndex_OnlineBase = 0;
  GraphScrollOffset_OnlineBase = 0;
  if (D()->Open) {
    if (DialogItem* name = ItemAt(kName)) {
      SetText(name, qm::dialog::Text(method->Name));
      Redraw(kName);
    }
    UpdateActiveGraph_OnlineDialog();
    UpdateFunction_OnlineProcs(true);
  } else {
    UpdateFunction_OnlineProcs(false);
  }
}

// Brings the whole window in line with the pool after a change of methods. Expansion comes first,
// so that the rows and items filled after it show the records as expanded. The active function and
// graph return to the first, because SetOnlinePool_OnlineProcs goes through SwitchMethod_96.
void qm::online::procs::ReInitialize_99(bool update) {
  Expand_OnlineProcs();
  SetOnlinePool_OnlineProcs(update);
  UpdateFunction_OnlineProcs(update);
  UpdateFunctionPool_OnlineProcs();
  UpdateWave_OnlineProcs();
  UpdateSharedX_74();
  CheckWrap_77(false);
}

// ---- method row ------------------------------------------------------------------------------

void SetOnlinePool_OnlineProcs(bool update) {
  // The method at the remembered row, else the method in use.
  auto* atRow = OnlineRoot_OnlineBase
                    ? static_cast<AnalysisMethodRecord*>(Get_Tree(
                          OnlineRoot_OnlineBase, ActiveMethodIndex_OnlineBase + MethodScrollOffset_OnlineBase))
                    : nullptr;
  SwitchMethod_96(atRow ? atRow : OnlineMethod_OnlineBase);
  UpdateOnlinePool_OnlineProcs(update);
}

void UpdateOnlinePool_OnlineProcs(bool update) {
  if (!D()->Open) return;
  for (int32_t row = 1; row <= kMethodRows; ++row) {
    const int32_t n = row + MethodScrollOffset_OnlineBase;
    // Items come in pairs, the button and then its number, hence the step of 2: row 3 has its
    // button at kOA1 + 4 and its number at kOA1 + 5.
    const int32_t item = kOA1 + 2 * (row - 1);
    auto* m = OnlineRoot_OnlineBase ? static_cast<AnalysisMethodRecord*>(Get_Tree(OnlineRoot_OnlineBase, n))
                                    : nullptr;
    if (DialogItem* button = ItemAt(item)) {
      // With no methods at all the first button still reads "OA-1"; other empty rows are blank.
      SetText(button, m ? qm::dialog::Text(m->Name) : n == 1 ? std::string("OA-1") : std::string());
      qm::dialog::SetBoundBoolean(button, row == ActiveMethodIndex_OnlineBase);
    }
    SetText(ItemAt(item + 1), std::to_string(n));
    if (update) {
      Redraw(item);
      Redraw(item + 1);
    }
  }
}

void SetOnline_OnlineProcs() { ScrollOnline_113(5); }

void DoSetOnlinePool_OnlineProcs() {
  const int32_t item = GetActiveItem_ModDialog(D());
  RestoreLastValue_ModDialog(D());
  // The division undoes the pairing of button and number: item kOA1 + 4 is row 3. Choosing a row
  // with no method behind it makes a new one.
  const int32_t row = (item - kOA1) / 2 + 1;
  if (row < 1 || row > kMethodRows) return;
  if (OnlineRoot_OnlineBase && Get_Tree(OnlineRoot_OnlineBase, row + MethodScrollOffset_OnlineBase)) {
    ActiveMethodIndex_OnlineBase = row;
    ScrollOnline_113(5);
  } else if (CreateOnline_112(false)) {
    ScrollOnline_113(3);
  }
}

void DoBeginOnlineScroll_OnlineProcs() { ScrollOnline_113(2); }
void DoLeftOnlineScroll_OnlineProcs() { ScrollOnline_113(0); }
void DoRightOnlineScroll_OnlineProcs() { ScrollOnline_113(1); }
void DoEndOnlineScroll_OnlineProcs() { ScrollOnline_113(3); }

void DoNewOnline_OnlineProcs() {
  if (CreateOnline_112(false)) ScrollOnline_113(3);
}

void DoCopyOnline_OnlineProcs() {
  if (!OnlineMethod_OnlineBase) return;
  // The source is cut to its visible functions first, so the copy does not inherit the others. Its
  // Expanded mark is cleared at the same time.
  TruncateMethod_72(OnlineMethod_OnlineBase);
  if (CreateOnline_112(true)) ScrollOnline_113(3);
}

// Moving is copying to the new place and deleting the old node, so the method's address changes
// and pointers to it must be taken again.
void DoMoveOnline_OnlineProcs() {
  AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
  AnalysisRootRecord* root = OnlineRoot_OnlineBase;
  if (!m || !root) {
    OK_Alert("No analysis method selected!");
    return;
  }
  const int32_t p = GetEntry_Tree(m);
  const int32_t n = MethodCount();
  int32_t value = Number_Alert("Position to which to move:", p);
  if (value < 1) value = 1;
  // The insertion position counts with the old node still present. Moving method 2 of 5 to 4
  // inserts at 5; deleting the old node then brings the copy to 4. Moving it to 1 inserts at 1. A
  // value of 9 is capped to 6 and ends at 5.
  int32_t t = value > p ? value + 1 : value;
  if (t > n + 1) t = n + 1;
  if (t == p) {
    LastSelectedItem_ModDialog = 0;
  } else if (!Copy_Tree(OnlinePool_OnlineBase, m, root, t)) {
    OK_Alert("Moving of analysis method failed !");
  } else {
    // Has to come while the old record still exists, before it is deleted.
    ForgetEdits(m);
    void* old = m;
    Delete_Tree(OnlinePool_OnlineBase, old);
    const int32_t q = value > p ? t - 1 : t;
    auto* moved = static_cast<AnalysisMethodRecord*>(Get_Tree(root, q));
    OnlineMethod_OnlineBase = moved;
    SwitchMethod_96(moved);
    ScrollOnline_113(5);
  }
  ReInitialize_99(true);
}

// ---- function row ----------------------------------------------------------------------------

void UpdateFunctionPool_OnlineProcs() {
  if (!D()->Open) return;
  for (int32_t row = 1; row <= kFunctionRows; ++row) {
    // Rows past the last function get an empty label but still show their number.
    const int32_t n = FunctionScrollOffset_OnlineBase + row;
    const int32_t item = kAna1 + 2 * (row - 1);
    if (DialogItem* button = ItemAt(item)) {
      SetText(button, Label(n));
      qm::dialog::SetBoundBoolean(button, n == ActiveFunctionIndex_OnlineBase);
    }
    SetText(ItemAt(item + 1), std::to_string(n));
    Redraw(item);
    Redraw(item + 1);
  }
}

void DoSetActiveFunction_OnlineProcs() {
  const int32_t item = GetActiveItem_ModDialog(D());
  const int32_t row = (item - kAna1) / 2 + 1;
  if (row < 1 || row > kFunctionRows || !OnlineMethod_OnlineBase) return;
  const int32_t n = FunctionScrollOffset_OnlineBase + row;
  // Rows below the last visible function act as a request for a new one.
  if (n > Visible()) {
    DoNewFunction_OnlineProcs();
    return;
  }
  ActiveFunctionIndex_OnlineBase = n;
  ScrollFunction_105(5);
  SetCursor_OnlineDialog();
}

int32_t ShownFunctions_OnlineProcs() { return OnlineMethod_OnlineBase ? Visible() : 0; }

void DoBeginFunctionScroll_OnlineProcs() { ScrollFunction_105(2); }
void DoLeftFunctionScroll_OnlineProcs() { ScrollFunction_105(0); }
void DoRightFunctionScroll_OnlineProcs() { ScrollFunction_105(1); }
void DoEndFunctionScroll_OnlineProcs() { ScrollFunction_105(3); }

void DoNewFunction_OnlineProcs() {
  AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
  if (!m) return;
  // Inserted directly after the visible functions, ahead of further nodes the method may hold, so
  // that it is counted as one the user edits.
  void* f = Insert_Tree(OnlinePool_OnlineBase, m, Visible() + 1);
  if (!f) return;
  FillDefaultFunction_OnlineProcs(f, 7);
  m->Expanded = 0;
  // Scrolling to the end makes the new function the active one before its kind is chosen.
  DoEndFunctionScroll_OnlineProcs();
  SetFunctionKind_OnlineFunction(true);
}

void DoCopyFunction_OnlineProcs() {
  AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
  AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  if (!m || !f) {
    OK_Alert("No analysis function selected!");
    return;
  }
  // Placed after the last visible function, the copy leaves the numbers of the visible ones
  // unchanged, so no references are renumbered.
  if (!Copy_Tree(OnlinePool_OnlineBase, f, m, Visible() + 1))
    WriteLine_TermIO("ERROR Analysis: Copy failed");
  m->Expanded = 0;
  ScrollFunction_105(3);
}

void DoChangeActiveFunction_OnlineProcs() {
  if (AnalysisFunctionRecord* f = FunctionAt(ActiveFunctionIndex_OnlineBase))
    OnlineFunction_OnlineBase = f;
  SetFunctionKind_OnlineFunction(false);
  UpdateFunction_OnlineProcs(true);
}

void ReturnFromFunctionKind_OnlineProcs(bool accepted) {
  AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  // A target value left from the previous kind is not carried into kinds 39 to 51.
  if (f && f->Kind >= 39 && f->Kind <= 51) f->TargetValue = 0;
  UpdateFunction_OnlineProcs(true);
  if (accepted) CheckGraphEntries_OnlineProcs();
}

// Deleting a function renumbers what named the functions after it, as moving does: the entries
// that plotted it are switched off, operands, cursor sources and anchors naming it become 0.
void DoDeleteFunction_OnlineProcs() {
  AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
  AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  if (!m || !f) return;
  if (Visible() <= 1) {
    OK_Alert("Cannot delete all functions.");
    return;
  }
  // The position is read and the function cancelled while its node still exists; after the
  // deletion neither would be possible.
  const int32_t p = GetEntry_Tree(f);
  Cancel_OnlineFunction(f);
  void* node = f;
  Delete_Tree(OnlinePool_OnlineBase, node);
  OnlineFunction_OnlineBase = nullptr;
  const int32_t count = Entries_Tree(m);
  // Deleting function 3 of 5 turns references to 5 into 4 and to 4 into 3. Entries that plotted 3
  // are switched off, and operands naming it become 0.
  RenumberReferences([p, count](int32_t r) {
    if (r == p) return -1;
    return r > p ? r - 1 : std::min(r, std::max(count, 1));
  });
  // The entries that plotted it keep a number the method still has.
  for (AnalysisGraphRecord& g : m->Graphs)
    for (GraphEntryRecord& e : g.Entries) {
      // After deleting function 5 of 5, an entry that plotted it still holds 5 and is lowered to
      // 4, though it stays off.
      if (e.XFunction > count) e.XFunction = int16_t(std::max(count, 1));
      if (e.YFunction > count) e.YFunction = int16_t(std::max(count, 1));
    }
  if (ActiveFunctionIndex_OnlineBase > 1) --ActiveFunctionIndex_OnlineBase;
  OnlineFunction_OnlineBase = FunctionAt(ActiveFunctionIndex_OnlineBase);
  // Deleting function 5 with offset 4 makes 4 active, which would lie above the row. The offset
  // goes back by one page of four rows to 0.
  if (FunctionScrollOffset_OnlineBase >= ActiveFunctionIndex_OnlineBase)
    FunctionScrollOffset_OnlineBase = std::max(0, FunctionScrollOffset_OnlineBase - 4);
  char message[128] = {};
  // A remaining pair may have become invalid through the deletion, for example by an operand set
  // to 0. Such entries are switched off in every graph without an alert; the message is not shown.
  for (int32_t gi = 0; gi < Graphs_OnlineTree; ++gi)
    for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
      GraphEntryRecord& entry = m->Graphs[gi].Entries[e];
      if (entry.EntryOn && !IsEntryValid_ParametricPlot(entry, message, int(sizeof message) - 1)) {
        entry.EntryOn = false;
        if (gi == ActiveGraphIndex_OnlineBase) Redraw(kENr1 + e);
      }
    }
  m->Expanded = 0;
  UpdateWave_OnlineProcs();
  ScrollFunction_105(5);
}

void DoMoveFunction_OnlineProcs() {
  AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
  AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  if (!m || !f) {
    OK_Alert("No analysis function selected!");
    return;
  }
  const int32_t p = GetEntry_Tree(f);
  const int32_t visible = Visible();
  int32_t value = Number_Alert("Position to which to move:", p);
  if (value < 1) value = 1;
  // The same reckoning as for methods, but limited to the visible functions: moving 2 to 4 inserts
  // at 5 and ends at 4 once the old node is gone.
  int32_t t = value > p ? value + 1 : value;
  if (t > visible + 1) t = visible + 1;
  if (t == p) {
    LastSelectedItem_ModDialog = 0;
    return;
  }
  if (!Copy_Tree(OnlinePool_OnlineBase, f, m, t)) {
    OK_Alert("Moving of analysis function failed !");
    return;
  }
  Cancel_OnlineFunction(f);
  void* old = f;
  Delete_Tree(OnlinePool_OnlineBase, old);
  const int32_t q = value > p ? t - 1 : t;
  // Runs after the old node is deleted, with the final position q, so that each function is
  // renumbered once.
  RenumberReferences([p, q](int32_t r) { return FixupEntryIndex_108(r, p, q); });
  m->Expanded = 0;
  // The offset starts from 0 and the scroll call then moves it as far as needed: a function moved
  // to 7 ends in row 4 with offset 3.
  FunctionScrollOffset_OnlineBase = 0;
  ActiveFunctionIndex_OnlineBase = q;
  OnlineFunction_OnlineBase = FunctionAt(q);
  ScrollFunction_105(5);
}

// ---- binding the window ------------------------------------------------------------------------

void UpdateFunction_OnlineProcs(bool update) {
  if (!D()->Open) return;
  // The general binding comes first; the Rebind calls after it replace the handlers of items that
  // need their own. Without an active function the later ones are left out.
  qm::online::BindItems();
  AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  if (!f) return;
  Rebind(kLeftOp, &f->LeftOperand, SetTraceCount_OnlineProcs, UpdateOperand_109);
  Rebind(kRightOp, &f->RightOperand, SetTraceCount_OnlineProcs, UpdateOperand_109);
  Rebind(kYTrace, &traceSelection_, SetTraceCount_OnlineProcs, UpdateTraceCount_OnlineProcs);
  ShowTrace();
  ShowGraphRow();
  AnalysisGraphRecord* g = ActiveGraph();
  if (ActiveGraphIndex_OnlineBase >= GraphScrollOffset_OnlineBase &&
      ActiveGraphIndex_OnlineBase < GraphScrollOffset_OnlineBase + kGraphRows)
    GetGraphEntries_84();
  if (!g) {
    WriteAlertLine_TermIO("Graph Index out of range.");
  } else {
    Rebind(kWrap, reinterpret_cast<uint8_t*>(&g->Wrap), DoCheckWrap_78);
    Rebind(kXScale, &g->XScaling.ScaleMode, SetXScaleMode_82);
    Rebind(kYScale, &g->YScaling.ScaleMode, SetYScaleMode_83);
    Rebind(kOverlay, &g->Overlay, CheckOverlay_110);
    Rebind(kOvrlSwp, &g->OverlaySweeps, CheckOvrlSwp_111);
    UpdateWave_OnlineProcs();
  }
  // Runs after the operands and graph items are bound to the active records, so the kind's changes
  // to the window act on the right ones.
  ActivateFunctionKind_OnlineFill(update);
  if (update) {
    UpdateWave_OnlineProcs();
    RedrawFunctionItems();
    UpdateFunctionPool_OnlineProcs();
  }
}

void UpdateWave_OnlineProcs() {
  if (!D()->Open || !ActiveGraph()) return;
  // The popup copies are loaded first, because the lists built below take both their last line and
  // their number from them.
  GetGraphEntries_84();
  AnalysisGraphRecord* g = ActiveGraph();
  for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
    Rebind(kENr1 + e, &g->Entries[e].EntryOn, EntryBoxChanged, UpdateMarkerColor_88);
    UpdateFunctionList_89(e, true);
    UpdateFunctionList_89(e, false);
    Redraw(kENr1 + e);
    Redraw(kEnX0 + e);
    Redraw(kEnY0 + e);
  }
  UpdateAnkerList_90();
  Redraw(kCursorAnker);
}

void UpdateTraceCount_OnlineProcs() { ShowTrace(); }

void SetTraceCount_OnlineProcs() {
  AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  if (!f || Selecting()) return;
  // The handler is shared with the operand items. The trace is taken from the list just when the
  // list itself was used; an operand change must not write a trace back.
  if (GetActiveItem_ModDialog(D()) == kYTrace)
    f->TraceCount = int16_t(TraceSelectionToTraceCount_TraceBuffer(traceSelection_));
  CheckOperands_OnlineProcs(f);
  UpdateWave_OnlineProcs();
  UpdateFunctionPool_OnlineProcs();
}

void CheckDoFit_OnlineProcs() {
  AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  if (f && IsExportable_ParametricPlot(*f) && f->DoFit && f->CursorMode == 1) {
    // Both cursor items are redrawn, as the one for the source is affected by the mode as well.
    f->CursorMode = 0;
    Redraw(kCursor);
    Redraw(kCursorSource);
  }
}

bool CheckParserText_OnlineProcs(bool verbose) {
  AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  if (!f) return false;
  // Leading blanks and tabs and trailing blanks are removed, and the result is stored in the
  // function whether or not it proves valid. An equation of blanks becomes empty.
  std::string equation = qm::dialog::Text(f->Equation);
  const size_t first = equation.find_first_not_of(" \t");
  equation = first == std::string::npos ? std::string() : equation.substr(first);
  while (!equation.empty() && equation.back() == ' ') equation.pop_back();
  std::memset(f->Equation, 0, sizeof f->Equation);
  Assign_Strings(f->Equation, 63, equation.c_str(), int(equation.size()));
  // The equation is checked by evaluating it with the last sweep, so the result depends on the
  // data present as well as on the syntax.
  ParserExtensionArgs args{};
  qm::Formulas.initExtensionArgs(args);
  args.TraceCountToData = qm::Formulas.traceData;
  args.Sweep = State_Display.LastSweep;
  args.TraceMode = f->Kind == 78;
  double value = 0;
  char message[128] = {};
  int32_t position = 0;
  const bool ok = StringToReal_Parser(f->Equation, int(sizeof f->Equation) - 1, value, message,
                                      int(sizeof message) - 1, position, qm::Formulas.nameHook,
                                      &args);
  if (verbose) {
    if (ok) {
      FunctionName_OnlineFill(*f);
      char number[32] = {};
      Engineering_Decode(value, number, 9);
      WriteLine_TermIO("Equation result = " + qm::dialog::Text(number));
    } else {
      // The parser's position counts from 0 and the message from 1.
      OK_Alert(qm::dialog::Text(message) + " at position " + std::to_string(position + 1));
    }
  }
  return ok;
}

// ---- graph row ------------------------------------------------------------------------------

void SetOnlineGraph_OnlineProcs() {
  const int32_t slot = GetActiveItem_ModDialog(D()) - kGr1;
  if (slot < 0 || slot >= kGraphRows) return;
  ActiveGraphIndex_OnlineBase = GraphScrollOffset_OnlineBase + slot;
  ScrollGraph_106(5);
}

void DoSetOnlineGraph_OnlineProcs(int32_t g) {
  if (g < 0 || g >= kReachableGraphs) return;
  ActiveGraphIndex_OnlineBase = g;
  // The row moves by whole groups of three: index 7 gives offset 6, so graphs 7, 8 and 9 are shown
  // and "Graph 8" is marked.
  GraphScrollOffset_OnlineBase = (g / kGraphRows) * kGraphRows;
  ScrollGraph_106(5);
}

void DoBeginGraphScroll_OnlineProcs() { ScrollGraph_106(2); }
void DoLeftGraphScroll_OnlineProcs() { ScrollGraph_106(0); }
void DoRightGraphScroll_OnlineProcs() { ScrollGraph_106(1); }
void DoEndGraphScroll_OnlineProcs() { ScrollGraph_106(3); }

void SetOnlineWindow_OnlineProcs() {
  AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
  if (!m || Selecting()) return;
  const int32_t slot = GetActiveItem_ModDialog(D()) - kGr1Active;
  if (slot < 0 || slot >= kGraphRows) return;
  const int32_t g = GraphScrollOffset_OnlineBase + slot;
  if (g >= Graphs_OnlineTree) return;
  const bool on = m->Graphs[g].Active;
  // The handler can run without a real change of the box. Comparing with the value last shown
  // keeps the work below from being done twice.
  if (on == shownActive_[slot]) return;
  shownActive_[slot] = on;
  if (Settings_Setup.MultiChannels >= 2) MarkAsChanged_OnlineGraphs(1);
  ActiveGraphIndex_OnlineBase = g;
  if (on && GraphActive_OnlineGraphs(g)) {
    const uint8_t w = WindowOf(g);
    int32_t lowest = g;
    // A graph switched on takes its X axis from the first graph before it in the same window,
    // whether or not the window shares its axis. With none before it, lowest stays g and
    // CopyXScaling_75 does nothing.
    for (int32_t h = 0; h < g; ++h)
      if (WindowOf(h) == w) {
        lowest = h;
        break;
      }
    CopyXScaling_75(lowest, g);
    Update_ModDialog(D());
  }
  // The items follow the graph that became active.
  ScrollGraph_106(5);
  // Switching off ends here; expansion and drawing of both windows follow just for a graph
  // switched on.
  if (!on) return;
  Expand_OnlineProcs();
  DrawLast_OnlineRun(1);
  DrawLast_OnlineRun(2);
}

void CopyGraph_OnlineProcs() {
  AnalysisGraphRecord* g = ActiveGraph();
  if (!g) return;
  int16_t index = 0;
  if (!One_InputDialog("Index of Graph from which to copy:", "Index:", &index, kInputInteger)) return;
  // The index asked for counts from 1. One out of range, or the active graph's own, is ignored
  // without a message. Otherwise the whole record is taken over, entries and Active flag included.
  if (index < 1 || index > Graphs_OnlineTree || index - 1 == ActiveGraphIndex_OnlineBase) return;
  *g = OnlineMethod_OnlineBase->Graphs[index - 1];
  UpdateFunction_OnlineProcs(true);
}

void SetSharedX_OnlineProcs() {
  UpdateSharedX_74();
  // Switching the box on gives the other graphs the active graph's axis at once. Switching it off
  // changes nothing in them; they keep the axis they last took.
  SyncSharedX_OnlineProcs();
}

// The axis goes one way, from the active graph to the others shown in its window. A graph that is
// not shown neither gives nor receives it.
void SyncSharedX_OnlineProcs() {
  if (Selecting()) return;
  const bool* flag = SharedXFlag();
  if (!flag || !*flag) return;
  const int32_t active = ActiveGraphIndex_OnlineBase;
  if (!GraphActive_OnlineGraphs(active)) return;
  const uint8_t w = WindowOf(active);
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g)
    if (g != active && WindowOf(g) == w && GraphActive_OnlineGraphs(g)) CopyXScaling_75(active, g);
}

void CopyXfixed_OnlineProcs() {
  AnalysisGraphRecord* g = ActiveGraph();
  if (!g || Selecting()) return;
  // Limits count as fixed just in mode 0. Those of other modes are not recorded, so
  // DoSetScaleMode_81 can later bring back the last fixed ones.
  if (g->XScaling.ScaleMode == 0) {
    g->XScaling.FixedMin = g->XScaling.Min;
    g->XScaling.FixedMax = g->XScaling.Max;
  }
  SyncSharedX_OnlineProcs();
}

void CopyYfixed_OnlineProcs() {
  AnalysisGraphRecord* g = ActiveGraph();
  if (!g || Selecting()) return;
  if (g->YScaling.ScaleMode == 0) {
    g->YScaling.FixedMin = g->YScaling.Min;
    g->YScaling.FixedMax = g->YScaling.Max;
  }
}

// ---- entries ----------------------------------------------------------------------------------

void SetGraphXEntry_OnlineProcs() { EntryChosen(GetActiveItem_ModDialog(D())); }
void SetGraphYEntry_OnlineProcs() { EntryChosen(GetActiveItem_ModDialog(D())); }

void GetGraphEntry_OnlineProcs() {
  const int32_t item = LastEntrySelection_OnlineBase;
  const bool entryPopup = (item >= kEnX0 && item < kEnX0 + Entries_OnlineTree) ||
                          (item >= kEnY0 && item < kEnY0 + Entries_OnlineTree);
  if (entryPopup && indexPending_ && LastSelectionMode_ModDialog != kSelectionCancelled) {
    // Relies on the X popups being numbered below the Y popups, after the range test above has
    // excluded other items.
    const bool xAxis = item < kEnY0;
    const int32_t e = item - (xAxis ? kEnX0 : kEnY0);
    int16_t& value = xAxis ? XWaveDisp_OnlineBase[e] : YWaveDisp_OnlineBase[e];
    int16_t& copy = xAxis ? XWaveCopy_OnlineBase[e] : YWaveCopy_OnlineBase[e];
    // Completes an index choice that EntryChosen could not finish because the selection was still
    // going on. Whatever the outcome, the pending state is cleared afterwards so that it is not
    // handled again.
    if (value == kSelectByIndex && !Selecting()) SetGraphEntry_87(e, item, value, copy);
  }
  indexPending_ = false;
  LastEntrySelection_OnlineBase = 0;
}

void CheckGraphEntries_OnlineProcs() {
  for (int32_t e = 0; e < Entries_OnlineTree; ++e) CheckEntry_86(e);
}

void SetEntryProperties_OnlineProcs() {
  const int32_t k = GetActiveItem_ModDialog(D()) - kEMore0;
  AnalysisGraphRecord* g = ActiveGraph();
  if (!g || k < 0 || k >= Entries_OnlineTree) return;
  // Hands over the address of the entry inside the active graph's record.
  SetEntryProperties_OnlineEntries(&g->Entries[k]);
  RedrawActiveGraph_OnlineProcs();
}

void SetScalingProperties_OnlineProcs() {
  UpdateWindowPosition_ModDialogUt(D());
  int16_t left = 0, top = 0, width = 0, height = 0;
  GetDialogPosition_ModDialogUt(D(), left, top, width, height);
  // The window's position is remembered in the settings before the scaling window is opened, and
  // just while this one is open.
  if (D()->Open) {
    Settings_Setup.OnlineLeft = left;
    Settings_Setup.OnlineTop = top;
  }
  SetScaleProperties_OnlineScale();
}

// ---- redraw and print -------------------------------------------------------------------------

void RedrawActiveGraph_OnlineProcs() {
  if (Selecting()) return;
  // The order matters: the axis is shared first, then the methods are expanded, and the drawing
  // uses the result. A graph in no window leads to no drawing.
  SyncSharedX_OnlineProcs();
  Expand_OnlineProcs();
  const uint8_t w = WindowOf(ActiveGraphIndex_OnlineBase);
  if (w == 1 || w == 2) DrawLast_OnlineRun(w);
}

void DoPrint_OnlineProcs() {
  // Expansion comes first so that the graphs printed are the expanded ones.
  Expand_OnlineProcs();
  qm::online::PrintGraphs();
}

// Returns this module's own memory to its starting values; the pool, the records and the window
// are not touched.
void qm::online::procs::ResetEditState() {
  for (bool& b : shownActive_) b = false;
  traceSelection_ = 0;
  noSharedX_ = false;
  indexPending_ = false;
}
