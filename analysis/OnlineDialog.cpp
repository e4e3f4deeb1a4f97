/*
 * Runs the Analysis window: builds the dialog, ties its items to the active method, function and
 * graph, and takes the user's edits into those records. Many items point straight at record
 * fields, so BindItems has to run again when the active records change. Values shown in another
 * form than stored go through file-level copies, which a Show procedure fills from the record and
 * a Changed procedure writes back. CheckModification_71 judges an edit and can refuse it.
 * InitModules_OnlineDialog resets the state and installs the hooks before Initialize_OnlineDialog
 * opens the window; Shutdown_OnlineDialog releases the analysis pool and the helper modules.
 */
#include "OnlineDialog.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "AnalysisHooks.h"
#include "Alert.h"
#include "ControlLink.h"
#include "CopyToClipboard.h"
#include "CursorUt.h"
#include "DialogUt.h"
#include "Display.h"
#include "FormulaLink.h"
#include "ModDialogIcons.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "OnlineBase.h"
#include "OnlineEntries.h"
#include "OnlineFile.h"
#include "OnlineFill.h"
#include "OnlineFunction.h"
#include "OnlineGraphs.h"
#include "OnlineProcs.h"
#include "OnlineRun.h"
#include "OnlineScale.h"
#include "ParametricPlot.h"
#include "OsciDialog.h"
#include "ProtFill.h"
#include "ProtRun.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimRun.h"
#include "Strings.h"
#include "TellTaleFile.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeTools.h"

using namespace qm::online;

DialogRecord GraphDialog1_OnlineDialog = {};
DialogRecord GraphDialog2_OnlineDialog = {};
DialogRecord Dialog_OnlineDialog = {};

namespace {

// The series name proposed when a graph is stored as data, one per graph.
char seriesNames_[Graphs_OnlineTree][32];

// Values the items show for the records now active (the records hold other forms).
uint16_t graphWin_[2];       // the graph window rows, bit i for graph index i
uint16_t graphsLabel_;       // the label row: the active graph
uint8_t cursorSourcePos_;    // "CursorSource" list position
uint8_t xTracePos_;          // "XTraceAmpl" / "XTraceScale" list position
char fname_[32];             // "FName": UserName, or the derived name while it is empty

DialogRecord* D() { return &Dialog_OnlineDialog; }

// Null for an item the window does not have or whose kind is unknown; callers test for it instead
// of assuming a full layout.
DialogItem* ItemAt(int32_t item) {
  DialogItem* i = qm::dialog::ItemOf(D(), item);
  return i && i->Kind != kNotKnownItem ? i : nullptr;
}

void Redraw(int32_t item) {
  if (ItemAt(item)) UpdateItem_ModDialog(D(), item);
}

// Handlers that test this return early while the user is still selecting, so that a half-made
// choice does not reach the records.
bool Selecting() { return GetSelectionMode_ModDialog() == kStillSelecting; }

// Null without an active method or with an index outside 0 to Graphs_OnlineTree - 1, so a caller
// needs only this one test before it uses the graph.
AnalysisGraphRecord* ActiveGraph() {
  if (!OnlineMethod_OnlineBase || ActiveGraphIndex_OnlineBase < 0 ||
      ActiveGraphIndex_OnlineBase >= Graphs_OnlineTree)
    return nullptr;
  return &OnlineMethod_OnlineBase->Graphs[ActiveGraphIndex_OnlineBase];
}

void Bind(int32_t item, void* variable, DialogProc execute, DialogProc update = nullptr) {
  if (ItemAt(item)) FillProcField_ModDialogUt(D(), item, variable, execute, update);
}

// A list bound to the low byte of a 16-bit field.
void* LowByte(int16_t* field) { return field ? LowByteAdr_ModDialogUt(field, 1) : nullptr; }

// Used at start and again at shutdown. The module reset has to come first: it sets
// UseAssignedPool_OnlineBase to FALSE, and the last line then sets it from the tell-tale file.
void ResetVariables() {
  InitModule_OnlineBase();
  InitVariables_OnlineProcs();
  std::memset(seriesNames_, 0, sizeof seriesNames_);
  graphWin_[0] = graphWin_[1] = 0;
  graphsLabel_ = 0;
  cursorSourcePos_ = xTracePos_ = 0;
  std::memset(fname_, 0, sizeof fname_);
  State_StimBase.OnlineReadOnly = State_StimBase.ConfigLocked;
  UseAssignedPool_OnlineBase = Exists_TellTaleFile("EnableAssignedPool.On");
}

// ---- graph windows -----------------------------------------------------------------------------

void ShowGraphWindows() {
  // Cleared before the root is tested, so that without a pool both rows show no graph at all.
  graphWin_[0] = graphWin_[1] = 0;
  if (!OnlineRoot_OnlineBase) return;
  for (int32_t i = 0; i < Graphs_OnlineTree; ++i) {
    const uint8_t w = OnlineRoot_OnlineBase->GraphWindow[i];
    // Graphs 0 and 2 in window 1 and graph 1 in window 2 give the rows 5 (binary 101) and 2. Other
    // window values leave a graph out of both rows.
    if (w == 1 || w == 2) graphWin_[w - 1] = uint16_t(graphWin_[w - 1] | (1u << i));
  }
}

// A user change of the row of window w (1 or 2): the marked graphs move into it, the cleared
// ones leave it.
void ChangeGraphWindow(int32_t w) {
  AnalysisRootRecord* root = OnlineRoot_OnlineBase;
  // Refused without a pool, and for window 2 while MultiChannels is above 1. The rows are then
  // rebuilt from the records, which takes the user's click back.
  if (!root || (w == 2 && Settings_Setup.MultiChannels > 1)) {
    ShowGraphWindows();
    return;
  }
  // Holds the wanted set for the whole loop; the records are compared with it graph by graph.
  const uint16_t set = graphWin_[w - 1];
  bool changed = false;
  for (int32_t i = 0; i < Graphs_OnlineTree; ++i) {
    const bool marked = (set & (1u << i)) != 0;
    uint8_t& byte = root->GraphWindow[i];
    if (marked && byte != w) {
      // A graph has one window byte, so marking it here takes it out of the other window, which
      // has lost a graph and needs redrawing as well.
      if (byte != 0) MarkAsChanged_OnlineGraphs(byte);
      byte = uint8_t(w);
      changed = true;
    } else if (!marked && byte == w) {
      byte = 0;
      changed = true;
    }
  }
  if (changed) MarkAsChanged_OnlineGraphs(w);
  // Set even when no byte changed: the assignment now counts as made by the user.
  root->WindowsAssigned = true;
  const DialogItem* row = ItemAt(w == 1 ? kGraphWin1 : kGraphWin2);
  // The box clicked last becomes the active graph, but only if it now lies in a window; a graph
  // just cleared does not. -1 stands for no box.
  const int32_t last = row ? row->KindPart.Boxes.LastHit : -1;
  if (last >= 0 && last < Graphs_OnlineTree && root->GraphWindow[last] != 0)
    DoSetOnlineGraph_OnlineProcs(last);
  // Both rows are rebuilt, because a graph that moved has also lost its mark in the other row.
  ShowGraphWindows();
  Redraw(kGraphWin1);
  Redraw(kGraphWin2);
}

void GraphWin1Changed() { ChangeGraphWindow(1); }
void GraphWin2Changed() { ChangeGraphWindow(2); }

void GraphsLabelClicked() {
  const DialogItem* row = ItemAt(kGraphsLabel);
  if (row && row->KindPart.Boxes.LastHit >= 0) DoSetOnlineGraph_OnlineProcs(row->KindPart.Boxes.LastHit);
  // Runs even if no box was hit, so the label row goes back to marking the active graph alone.
  UpdateActiveGraph_OnlineDialog();
}

// ---- function items ----------------------------------------------------------------------------

void ShowCursorSource() {
  const AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  // List positions 0 and 1 are the function's own cursor modes; from 3 on they name the function
  // whose cursors are borrowed, as its number + 2. Source function 4 shows as position 6, and
  // CursorSourceChosen turns 6 back into 4. Without a function the position is 0.
  cursorSourcePos_ = !f ? 0 : f->CursorSource != 0 ? uint8_t(f->CursorSource + 2) : f->CursorMode;
}

void CursorSourceChosen() {
  AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  if (!f || Selecting()) return;
  const int32_t p = cursorSourcePos_;
  // Choosing an own mode drops a borrowed source. Position 2 and the function's own number match
  // neither branch, so a function cannot take itself as its source.
  if (p == 0 || p == 1) {
    f->CursorMode = uint8_t(p);
    f->CursorSource = 0;
  } else if (p > 2 && p - 2 != GetEntry_Tree(f)) {
    f->CursorMode = 0;
    f->CursorSource = uint8_t(p - 2);
    // Fetches the bounds of the new source at once; if the source is usable, its cursor mode
    // replaces the 0 set above.
    CopyCursors_OnlineDialog();
  }
  // A whole-trace kind cannot keep its fit together with cursor mode 1, so the fit is switched off
  // and the cursor item redrawn.
  if (qm::IsWholeTraceKind(f->Kind) && f->DoFit && f->CursorMode == 1) {
    f->DoFit = false;
    Redraw(kCursor);
  }
  // Reads the position back from the record, so that a choice that was not taken disappears from
  // the list.
  ShowCursorSource();
  UpdateFunctionKind_OnlineFill();
}

void BoundsChanged() {
  AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  if (!f || Selecting()) return;
  // For these kinds typed bounds put the function back to cursor mode 0, and functions that borrow
  // its cursors get the new bounds before the cursors are set.
  if (f->Kind >= 84 && f->Kind <= 95) {
    f->CursorMode = 0;
    CopyCursors_OnlineDialog();
  }
  SetCursor_OnlineDialog();
}

void ShowFName() {
  std::memset(fname_, 0, sizeof fname_);
  if (AnalysisFunctionRecord* f = OnlineFunction_OnlineBase) {
    // The derived name is renewed first, since it is what the field shows while the user has given
    // no name.
    FunctionName_OnlineFill(*f);
    Assign_Strings(fname_, f->UserName[0] != '\0' ? f->UserName : f->Name);
  }
}

void FNameChanged() {
  AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  if (!f || Selecting()) return;
  // The whole field is cleared, so nothing of a longer old name stays behind the new end. An
  // emptied field brings the derived name back.
  std::memset(f->UserName, 0, sizeof f->UserName);
  Assign_Strings(f->UserName, fname_);
  FunctionName_OnlineFill(*f);
  ShowFName();
  UpdateFunctionPool_OnlineProcs();
  // The X and Y lists of the graph entries show functions by name, so they are redrawn with it.
  for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
    Redraw(kEnX0 + e);
    Redraw(kEnY0 + e);
  }
}

// Guards RightOperand: XTraceChosen writes a trace there only for these kinds and leaves the
// operand of other kinds alone.
bool XTraceKind(const AnalysisFunctionRecord* f) {
  return f && (f->Kind == 13 || f->Kind == 102 || f->Kind == 105 || f->Kind == 53 ||
               f->Kind == 66 || f->Kind == 79 || f->Kind == 103 || f->Kind == 104);
}

void ShowXTrace() {
  const AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  // The first two positions are no trace; a trace selection sits two places further down.
  // Selection 3 shows as position 5, and XTraceChosen subtracts the 2 again before converting back
  // to a trace count.
  xTracePos_ = !f || f->RightOperand <= 0
                   ? 0
                   : uint8_t(TraceCountToTraceSelection_TraceBuffer(f->RightOperand) + 2);
}

void XTraceChosen() {
  AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  if (!XTraceKind(f) || Selecting()) return;
  // Positions 0 and 1 both store 0, and ShowXTrace then displays either as position 0.
  f->RightOperand = xTracePos_ < 2 ? int16_t(0)
                                   : int16_t(TraceSelectionToTraceCount_TraceBuffer(uint8_t(xTracePos_ - 2)));
  ShowXTrace();
}

// After the equation editor's Done: the function's name follows its new equation.
void EquationEdited() {
  AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  if (!f) return;
  FunctionName_OnlineFill(*f);
  ShowFName();
  Redraw(kFName);
  Redraw(kParseText);
}

void ParseEditPressed() {
  AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  if (!f) return;
  const char* prompt =
      f->Kind == 78 ? "Analysis Trace Equation:" : "Analysis Operation Equation:";
  // The editor works on the equation in the record itself, with up to 63 characters.
  // EquationEdited is passed along to refresh the name and both text items after Done, so nothing
  // after this call may count on the new text.
  qm::Formulas.editEquation(f->Equation, 63, prompt, f->Kind == 78, false, EquationEdited);
}

void ParseTextChanged() {
  if (!OnlineFunction_OnlineBase || Selecting()) return;
  // The names are refreshed only if the check accepts the text; otherwise the shown name and the
  // function pool stay as they were.
  if (CheckParserText_OnlineProcs(true)) {
    ShowFName();
    Redraw(kFName);
    UpdateFunctionPool_OnlineProcs();
  }
}

void BaselineChanged() {
  if (!Selecting()) UpdateFunctionKind_OnlineFill();
}

void SwitchToWindow() { qm::Switcher.listSwitch(Settings_Setup.WindowSwitch[80]); }

// "XScale" and "YScale": a short text of the scale mode with a drop shadow.
void DrawScaleMode(int32_t item) {
  DialogItem* i = ItemAt(item);
  const AnalysisGraphRecord* g = ActiveGraph();
  if (!i || !g) return;
  // Any mode other than 1 and 2 reads as "Fixed". Only the item's text is written here; the mode
  // byte in the graph record is left alone.
  const uint8_t mode = (item == kXScale ? g->XScaling : g->YScaling).ScaleMode;
  Assign_Strings(i->Text, mode == 1 ? "Auto Ser." : mode == 2 ? "Auto Swp." : "Fixed");
  DrawNewText_ModDialog(item, 0);
  DrawDropShadow_ModDialogIcons(item);
}

// ---- the check before a change -----------------------------------------------------------------

bool In(int32_t item, std::initializer_list<int32_t> items) {
  for (int32_t i : items)
    if (i == item) return true;
  return false;
}

// A function row below the method's last function makes a new function, as "NewFunction"
// does.
bool NewFunctionRow(int32_t item) {
  // The function rows lie two item numbers apart, so an odd distance from kAna1 is some other item
  // and not a row.
  if (item < kAna1 || item > kAna4 || (item - kAna1) % 2 != 0 || !OnlineMethod_OnlineBase)
    return false;
  // With 4 functions scrolled out above, item kAna1 + 4 is the third row and stands for function 4
  // + 2 + 1 = 7; if the method shows 6 functions, a click there makes a new one.
  const int32_t n = FunctionScrollOffset_OnlineBase + (item - kAna1) / 2 + 1;
  return n > ShownFunctions_OnlineProcs();
}

// Refused while a protocol runs as well as while a series is acquired; the list of
// BlockedWhileAcquiring applies to acquisition alone.
bool BlockedWhileRunning(int32_t item) {
  return In(item, {kAssign, kLoad, kSave, kMerge, kDelete, kNew, kCopy, kMove, kName, kGrCopy,
                   kNewFunction, kCopyFunction, kDelFunction, kMoveFunction, kType}) ||
         NewFunctionRow(item);
}

bool BlockedWhileAcquiring(int32_t item) {
  return In(item, {kGrSave, kPrint, kCursor, kScMore}) || (item >= kEMore0 && item <= kEMore0 + 3);
}

// Decides which items count as an edit of the analysis: for these CheckModification_71 tests the
// read-only state and sets the modified mark. A new item that writes into a method, function or
// graph record belongs in this list.
bool ChangesAnalysis(int32_t item) {
  // The function's result unit and cursor anchor and the graph entries' boxes are fields of
  // the method like the others: their edits count as changes too.
  return In(item, {kGraphWin1, kGraphWin2, kCopyToPool, kDelete, kNew, kCopy, kMove, kName,
                   kGr1Active, kGr2Active, kGr3Active, kGrCopy, kNewFunction, kCopyFunction,
                   kDelFunction, kMoveFunction, kCursor, kLBound, kRBound, kYTrace, kXOffs, kYOffs,
                   kConstant, kLeftOp, kRightOp, kSourceVal, kTargetVal, kDoFit, kNotebook,
                   kCursorSource, kBaseline, kSearchDir, kAvgPoints, kXTraceAmpl, kXTraceScale,
                   kParseEdit, kParseText, kFName, kXMin, kXMax, kXScale, kYMin, kYMax, kYScale,
                   kScMore, kOverlay, kOvrlSwp, kSharedX, kWrap, kEMore0, kResultUnit,
                   kCursorAnker}) ||
         (item >= kEnX0 && item <= kEnX0 + 3) || (item >= kEnY0 && item <= kEnY0 + 3) ||
         (item >= kENr1 && item <= kENr1 + 3) || NewFunctionRow(item);
}

// A refused change puts back what the user changed.
bool Refuse(int32_t item, const char* line) {
  if (line) WriteAlertLine_TermIO(line, int(std::strlen(line)));
  // The old value is put back only if the last action was on this very item; otherwise the stored
  // value belongs to another one. FALSE is returned so that a check can end with this call.
  if (D()->LastAction.ItemNumber == item) RestoreLastValue_ModDialog(D());
  return false;
}

// The tests run from the cheapest refusal to the one with side effects: the analysis is marked as
// modified only after every other test has let the change pass.
bool CheckModification_71(int32_t item) {
  // An item that cannot be executed is refused without a message.
  if (!IsExecutable_51(D(), item)) return Refuse(item, nullptr);
  const StateRecord& s = State_StimBase;
  const bool acquiring = s.AcquiringSeries;
  if ((s.ExecutingProtocol || acquiring) && BlockedWhileRunning(item))
    return Refuse(item, "This analysis operation is not allowed while executing or acquiring. ");
  if (acquiring && BlockedWhileAcquiring(item))
    return Refuse(item, "This analysis function is not allowed while acquiring. ");
  // The bounds hold the value typed by now: a left bound right of the right one leaves the
  // range without a sample, and every result of the function NaN.
  if (const AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
      f && (item == kLBound || item == kRBound) && f->LeftBound > f->RightBound) {
    char left[32] = {}, right[32] = {};
    // Bounds are fractions of the range and are shown as percentages: a left bound of 0.6 against
    // a right one of 0.4 is reported as "60.0 %" and "40.0 %". Equal bounds pass the test.
    std::snprintf(left, sizeof left, "%.1f %%", 100 * f->LeftBound);
    std::snprintf(right, sizeof right, "%.1f %%", 100 * f->RightBound);
    const std::string line =
        item == kLBound
            ? std::string("The left bound (") + left + ") lies right of the right bound (" +
                  right + "): a range in this order holds no sample; the bound is not taken."
            : std::string("The right bound (") + right + ") lies left of the left bound (" +
                  left + "): a range in this order holds no sample; the bound is not taken.";
    return Refuse(item, line.c_str());
  }
  if (ChangesAnalysis(item)) {
    // With the online control at 2 neither the read-only state nor the modified mark applies.
    if (Settings_Setup.OnlineControl != 2) {
      if (s.OnlineReadOnly) return Refuse(item, "Cannot modify read-only analysis.");
      State_StimBase.OnlineModified = true;
    }
    // Cleared for every accepted edit, also when the modified mark was left alone.
    if (OnlineMethod_OnlineBase) OnlineMethod_OnlineBase->Expanded = 0;
  }
  return true;
}

// ---- window procedures -------------------------------------------------------------------------

void StorePosition() {
  // The dialog's record is brought up to date first, because the position stored in the settings
  // is read from it.
  UpdateWindowPosition_ModDialogUt(D());
  int16_t left = 0, top = 0, width = 0, height = 0;
  GetDialogPosition_ModDialogUt(D(), left, top, width, height);
  Settings_Setup.OnlineLeft = left;
  Settings_Setup.OnlineTop = top;
}

void Resized(int32_t) { StorePosition(); }

void CopyListing() { ToClipboard_OnlineFill(); }

void Activated() { SetCopyPasteProcs_CopyToClipboard(true, CopyListing, false, nullptr); }

void Deactivated() { Expand_OnlineProcs(); }

void AfterEvent(KeyCode&, uint8_t&, ModifierSet&) {
  // Remembers which entry list was used last; other items leave the remembered one as it is.
  const int32_t last = LastSelectedItem_ModDialog;
  if ((last >= kEnX0 && last <= kEnX0 + 3) || (last >= kEnY0 && last <= kEnY0 + 3)) {
    LastEntrySelection_OnlineBase = last;
    GetGraphEntry_OnlineProcs();
  }
}

bool Closed(int32_t) {
  // Closing only hides the window: its record and bindings stay for the next time it is shown,
  // until Shutdown_OnlineDialog takes it down.
  Hide_ModDialog(D());
  return false;
}

void ResetColors() {
  if (!Dialog_OnlineDialog.Open) return;
  SetColors_DialogUt(D(), CustomColors_OnlineFill);
  Update_ModDialog(D());
}

bool Broadcast(int32_t message) {
  return AnswerBroadcast_DialogUt(D(), message, ResetColors, nullptr, kWindowSwitch);
}

// Binds what stays the same for the life of the window: buttons, scroll arrows and variables of
// this module or the settings. Whatever depends on the active records is left to BindItems, called
// at the end.
void FillProcs_72() {
  SettingsRecord& s = Settings_Setup;
  Bind(kGraphWin1, &graphWin_[0], GraphWin1Changed, ShowGraphWindows);
  Bind(kGraphWin2, &graphWin_[1], GraphWin2Changed, ShowGraphWindows);
  Bind(kGraphsLabel, &graphsLabel_, GraphsLabelClicked);
  if (DialogItem* row = ItemAt(kGraphsLabel)) {
    // The boxes are labelled from 1, while LastHit and the bits of the row count graphs from 0.
    row->KindPart.Boxes.LabelBase = 1;
    row->DrawProc = MultiCheckLabel_ModDialogIcons;
  }
  Bind(kAssign, nullptr, qm::online::DoAssign);
  Bind(kDuplicate, nullptr, qm::online::DoDuplicate);
  Bind(kCopyToPool, nullptr, qm::online::DoCopyToPool);
  Bind(kLoad, nullptr, DoLoad_OnlineProcs);
  Bind(kSave, nullptr, DoSave_OnlineProcs);
  Bind(kMerge, nullptr, DoMerge_OnlineProcs);
  Bind(kDelete, nullptr, DoDeleteOnline_OnlineProcs);
  Bind(kNew, nullptr, DoNewOnline_OnlineProcs);
  Bind(kCopy, nullptr, DoCopyOnline_OnlineProcs);
  Bind(kMove, nullptr, DoMoveOnline_OnlineProcs);
  // Method and function slots each lie two item numbers apart, so slot 3 is kOA1 + 6 and kAna1 +
  // 6.
  for (int32_t slot = 0; slot < 4; ++slot) {
    Bind(kOA1 + 2 * slot, nullptr, DoSetOnlinePool_OnlineProcs);
    Bind(kAna1 + 2 * slot, nullptr, DoSetActiveFunction_OnlineProcs);
  }
  Bind(kOABegin, nullptr, DoBeginOnlineScroll_OnlineProcs);
  Bind(kOAPageLeft, nullptr, DoLeftOnlineScroll_OnlineProcs);
  Bind(kOAPageRight, nullptr, DoRightOnlineScroll_OnlineProcs);
  Bind(kOAEnd, nullptr, DoEndOnlineScroll_OnlineProcs);
  Bind(kFuncBegin, nullptr, DoBeginFunctionScroll_OnlineProcs);
  Bind(kFuncPageLeft, nullptr, DoLeftFunctionScroll_OnlineProcs);
  Bind(kFuncPageRight, nullptr, DoRightFunctionScroll_OnlineProcs);
  Bind(kFuncEnd, nullptr, DoEndFunctionScroll_OnlineProcs);
  Bind(kGraphBegin, nullptr, DoBeginGraphScroll_OnlineProcs);
  Bind(kGraphPageLeft, nullptr, DoLeftGraphScroll_OnlineProcs);
  Bind(kGraphPageRight, nullptr, DoRightGraphScroll_OnlineProcs);
  Bind(kGraphEnd, nullptr, DoEndGraphScroll_OnlineProcs);
  for (int32_t i : {kOABegin, kOAPageLeft, kFuncBegin, kFuncPageLeft, kGraphBegin, kGraphPageLeft})
    if (DialogItem* b = ItemAt(i)) b->DrawProc = LeftArrow_DialogUt;
  for (int32_t i : {kOAPageRight, kOAEnd, kFuncPageRight, kFuncEnd, kGraphPageRight, kGraphEnd})
    if (DialogItem* b = ItemAt(i)) b->DrawProc = RightArrow_DialogUt;
  Bind(kNewFunction, nullptr, DoNewFunction_OnlineProcs);
  Bind(kCopyFunction, nullptr, DoCopyFunction_OnlineProcs);
  Bind(kDelFunction, nullptr, DoDeleteFunction_OnlineProcs);
  Bind(kMoveFunction, nullptr, DoMoveFunction_OnlineProcs);
  Bind(kListFunction, nullptr, ListFunction_OnlineFill);
  Bind(kChangeFuncKind, nullptr, DoChangeActiveFunction_OnlineProcs);
  Bind(kCursor, nullptr, SetCursor_OnlineDialog);
  Bind(kGrSave, nullptr, qm::online::StoreActiveGraph);
  Bind(kGrCopy, nullptr, CopyGraph_OnlineProcs);
  Bind(kPrint, nullptr, DoPrint_OnlineProcs);
  Bind(kScMore, nullptr, SetScalingProperties_OnlineProcs);
  for (int32_t slot = 0; slot < 3; ++slot) Bind(kGr1 + slot, nullptr, SetOnlineGraph_OnlineProcs);
  for (int32_t e = 0; e < Entries_OnlineTree; ++e)
    Bind(kEMore0 + e, nullptr, SetEntryProperties_OnlineProcs);
  Bind(kWindowSwitch, &s.WindowSwitch[80], SwitchToWindow);
  Bind(kOnlineControl, &qm::online::ControlPosition, qm::online::ControlChosen,
       qm::online::ShowControl);
  BindItems();
}

}  // namespace

// Run this after a change of method, function, graph, pool or graph scroll. The items hold raw
// pointers into the records, so without it an edit would still go into the record that was active
// before, or into a freed one.
void qm::online::BindItems() {
  if (!Dialog_OnlineDialog.Open) return;
  AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
  AnalysisGraphRecord* g = ActiveGraph();
  // The name field edits its own text: the method takes it only once it is found unique.
  Bind(kName, nullptr, DoNameOnline_OnlineProcs);
  if (DialogItem* name = ItemAt(kName)) {
    FillEdittextField_ModDialogUt(D(), kName, nullptr, -1);
    // The item is bound to no variable, so its text has to be cleared and filled by hand from the
    // method's name.
    std::memset(name->Text, 0, sizeof name->Text);
    if (m) Assign_Strings(name->Text, m->Name);
  }
  Bind(kFName, fname_, FNameChanged, ShowFName);
  // One less than the 32 bytes of the buffer, which leaves room for the closing zero.
  if (ItemAt(kFName)) FillEdittextField_ModDialogUt(D(), kFName, fname_, 31);
  Bind(kResultUnit, nullptr, nullptr);
  if (f && ItemAt(kResultUnit)) FillEdittextField_ModDialogUt(D(), kResultUnit, f->ResultUnit, 7);
  Bind(kParseText, nullptr, ParseTextChanged);
  if (f && ItemAt(kParseText)) FillEdittextField_ModDialogUt(D(), kParseText, f->Equation, 63);
  Bind(kParseEdit, nullptr, ParseEditPressed);
  // Has no variable of its own: the two procedures carry the trace between item and function.
  Bind(kYTrace, nullptr, SetTraceCount_OnlineProcs, UpdateTraceCount_OnlineProcs);
  Bind(kLeftOp, f ? &f->LeftOperand : nullptr, SetTraceCount_OnlineProcs);
  Bind(kRightOp, f ? &f->RightOperand : nullptr, SetTraceCount_OnlineProcs);
  Bind(kConstant, f ? &f->Constant : nullptr, nullptr);
  Bind(kXOffs, f ? &f->XSegmentOffset : nullptr, nullptr);
  Bind(kYOffs, f ? &f->YSegmentOffset : nullptr, nullptr);
  Bind(kLBound, f ? &f->LeftBound : nullptr, BoundsChanged);
  Bind(kRBound, f ? &f->RightBound : nullptr, BoundsChanged);
  Bind(kSourceVal, f ? LowByte(&f->SourceValue) : nullptr, UpdateFunctionKind_OnlineFill);
  Bind(kTargetVal, f ? LowByte(&f->TargetValue) : nullptr, UpdateFunctionKind_OnlineFill);
  Bind(kNotebook, f ? &f->ToNotebook : nullptr, nullptr);
  Bind(kDoFit, f ? &f->DoFit : nullptr, CheckDoFit_OnlineProcs);
  Bind(kCursorSource, &cursorSourcePos_, CursorSourceChosen, ShowCursorSource);
  Bind(kCursorAnker, f ? LowByte(&f->CursorAnchor) : nullptr, nullptr);
  Bind(kBaseline, f ? &f->Baseline : nullptr, BaselineChanged);
  Bind(kSearchDir, f ? &f->SearchDirection : nullptr, nullptr);
  // Shares LeftOperand with the left operand item above, so an edit of either changes the same
  // field; here the value is made odd afterwards.
  Bind(kAvgPoints, f ? &f->LeftOperand : nullptr, MakeAvgPointsOdd_OnlineFill);
  // The amplitude and the scale item share one position, so both show the same trace choice.
  Bind(kXTraceAmpl, &xTracePos_, XTraceChosen, ShowXTrace);
  Bind(kXTraceScale, &xTracePos_, XTraceChosen, ShowXTrace);
  Bind(kXMin, g ? &g->XScaling.Min : nullptr, CopyXfixed_OnlineProcs);
  Bind(kXMax, g ? &g->XScaling.Max : nullptr, CopyXfixed_OnlineProcs);
  Bind(kYMin, g ? &g->YScaling.Min : nullptr, CopyYfixed_OnlineProcs);
  Bind(kYMax, g ? &g->YScaling.Max : nullptr, CopyYfixed_OnlineProcs);
  Bind(kXScale, g ? &g->XScaling.ScaleMode : nullptr, nullptr);
  Bind(kYScale, g ? &g->YScaling.ScaleMode : nullptr, nullptr);
  for (int32_t i : {kXScale, kYScale})
    if (DialogItem* item = ItemAt(i)) item->DrawProc = DrawScaleMode;
  Bind(kOverlay, g ? &g->Overlay : nullptr, nullptr);
  Bind(kOvrlSwp, g ? &g->OverlaySweeps : nullptr, nullptr);
  Bind(kWrap, g ? reinterpret_cast<uint8_t*>(&g->Wrap) : nullptr, nullptr);
  // The shared X axis is a property of the window and not of the graph. A graph in window 2
  // switches that window's flag; one in window 1 or in no window switches the flag of window 1.
  const bool window2 = OnlineRoot_OnlineBase && g &&
                       OnlineRoot_OnlineBase->GraphWindow[ActiveGraphIndex_OnlineBase] == 2;
  Bind(kSharedX, m ? (window2 ? &m->SharedXWindow2 : &m->SharedXWindow1) : nullptr,
       SetSharedX_OnlineProcs);
  for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
    Bind(kENr1 + e, g ? &g->Entries[e].EntryOn : nullptr, nullptr);
    // The lists work on positions kept outside the graph record, and their procedures carry a
    // choice over into it.
    Bind(kEnX0 + e, LowByte(&XWaveDisp_OnlineBase[e]), SetGraphXEntry_OnlineProcs);
    Bind(kEnY0 + e, LowByte(&YWaveDisp_OnlineBase[e]), SetGraphYEntry_OnlineProcs);
  }
  for (int32_t slot = 0; slot < 3; ++slot) {
    // The three slots show consecutive graphs from the scroll offset on. With 16 graphs and an
    // offset of 14 they are 14, 15 and 16; the last does not exist and is bound to nothing.
    const int32_t index = GraphScrollOffset_OnlineBase + slot;
    Bind(kGr1Active + slot,
         m && index < Graphs_OnlineTree ? &m->Graphs[index].Active : nullptr,
         SetOnlineWindow_OnlineProcs);
  }
}

// ---- exported ----------------------------------------------------------------------------------

void SetMinValue_OnlineDialog(int32_t graph, double value, bool xAxis) {
  if (!OnlineMethod_OnlineBase || graph < 0 || graph >= Graphs_OnlineTree) return;
  GraphScalingRecord& a = xAxis ? OnlineMethod_OnlineBase->Graphs[graph].XScaling
                                : OnlineMethod_OnlineBase->Graphs[graph].YScaling;
  // Fixed scaling keeps the limits the user typed. An equal value returns before the redraw; NaN
  // equals nothing, so it is stored and redrawn on each call.
  if (a.ScaleMode == 0 || (value == a.Min && !std::isnan(value))) return;
  a.Min = value;
  // The limit is stored in either case; only the window item is left alone while the graph is
  // drawn to the clipboard.
  if (!State_Display.DrawingToClipboard) Redraw(xAxis ? kXMin : kYMin);
}

// Works on the upper limit alone. A caller that sets both limits has the new minimum beside the
// old maximum until this second call.
void SetMaxValue_OnlineDialog(int32_t graph, double value, bool xAxis) {
  if (!OnlineMethod_OnlineBase || graph < 0 || graph >= Graphs_OnlineTree) return;
  GraphScalingRecord& a = xAxis ? OnlineMethod_OnlineBase->Graphs[graph].XScaling
                                : OnlineMethod_OnlineBase->Graphs[graph].YScaling;
  if (a.ScaleMode == 0 || (value == a.Max && !std::isnan(value))) return;
  a.Max = value;
  if (!State_Display.DrawingToClipboard) Redraw(xAxis ? kXMax : kYMax);
}

void SetMatrixLimits_OnlineDialog() { SetMatrixLimits_OnlineFill(); }

// Hands out the stored text itself, so a caller can edit it in place. The index is not tested and
// has to lie in 0 to Graphs_OnlineTree - 1.
char (&qm::online::SeriesName(int32_t graph))[32] { return seriesNames_[graph]; }

void qm::online::ApplyGraphWindows(uint16_t window1, uint16_t window2) {
  graphWin_[0] = window1;
  // Window 1 has to be finished before window2 is written, because this call rebuilds both rows
  // from the records. A graph in both sets ends in window 2: sets 3 and 2 leave graph 0 in window
  // 1 and graph 1 in window 2.
  ChangeGraphWindow(1);
  graphWin_[1] = window2;
  ChangeGraphWindow(2);
}

void UpdateActiveGraph_OnlineDialog() {
  const int32_t active = ActiveGraphIndex_OnlineBase;
  // One bit for the active graph: index 3 gives 8. An index out of range leaves the row empty.
  graphsLabel_ = active >= 0 && active < Graphs_OnlineTree ? uint16_t(1u << active) : 0;
  const uint8_t window = OnlineRoot_OnlineBase && active >= 0 && active < Graphs_OnlineTree
                             ? OnlineRoot_OnlineBase->GraphWindow[active]
                             : 0;
  const bool shown = GraphActive_OnlineGraphs(active);
  for (int32_t w = 1; w <= 2; ++w)
    if (DialogItem* row = ItemAt(w == 1 ? kGraphWin1 : kGraphWin2)) {
      // The highlight appears only in the row of the window that holds the graph, and only if the
      // graph is active; -1 removes it from the other row.
      const bool mark = shown && window == w;
      row->HighlightStart = int16_t(mark ? active : -1);
      row->HighlightEnd = int16_t(mark ? active : -1);
    }
  Redraw(kGraphsLabel);
  Redraw(kGraphWin1);
  Redraw(kGraphWin2);
  Redraw(kGrSave);
}

// Brings functions that borrow their cursors up to date with their sources. They are taken in
// ascending number, so if 3 borrows from 2 and 2 from 1, one call carries the bounds of 1 through
// to 3.
void CopyCursors_OnlineDialog() {
  AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
  if (!m) return;
  bool copied = false;
  for (int32_t i = 1; i <= Entries_Tree(m); ++i) {
    auto* f = static_cast<AnalysisFunctionRecord*>(Get_Tree(m, i));
    if (!CursorSourceVisible_OnlineFill(*f) || f->CursorSource == 0) continue;
    AnalysisFunctionRecord* source = nullptr;
    // A source that is gone or has no cursor choice of its own is passed over, and the borrowing
    // function keeps its last bounds.
    if (!GetFunction_OnlineFill(f->CursorSource, source) || !CursorSourceVisible_OnlineFill(*source))
      continue;
    // CursorSource itself is not touched, so the link stays and a later change of the source is
    // copied again.
    f->CursorMode = source->CursorMode;
    f->LeftBound = source->LeftBound;
    f->RightBound = source->RightBound;
    f->CursorAnchor = source->CursorAnchor;
    copied = true;
  }
  if (copied) {
    Redraw(kLBound);
    Redraw(kRBound);
    Redraw(kCursorAnker);
  }
}

// Puts the cursors of the active function on the oscilloscope. The tests that can end the call
// come before the window is raised and the flags are set, so a refused call leaves both alone.
void SetCursor_OnlineDialog() {
  AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  const DisplayEngineState& d = State_Display;
  if (!f || !d.LastTraceValid || !d.LastSweep) return;
  int32_t count = f->TraceCount;
  // With multiple channels the trace selected in the data tree takes the place of the function's
  // own trace.
  if (Settings_Setup.MultiChannels >= 1 && State_StimBase.CurrTree &&
      State_StimBase.CurrTree->CurrTrace)
    count = static_cast<TraceRecord*>(State_StimBase.CurrTree->CurrTrace)->TraceCount;
  TraceRecord* trace = nullptr;
  if (!TraceCountToTrace_Display(d.LastSweep, count, trace) || !trace) return;
  if (IsParametricTrace_Display(trace)) {
    if (IsParametricYTrace_Display(trace)) {
      // A parametric Y trace needs its X trace; without one the call ends with a message.
      trace = GetParametricXTrace_Display(d.LastSweep, trace);
      if (!trace) {
        WriteAlertLine_TermIO("Cannot find associated parametric x-trace. ");
        return;
      }
    }
    if (f->CursorMode != 1) {
      WriteAlertLine_TermIO("Parametric traces require \"Cursors Relative to Trace\". ");
      return;
    }
  }
  const DialogItem* cursor = ItemAt(kCursor);
  if (!cursor || !cursor->Enabled) return;
  BringToFront_ModDialog(&Dialog_OsciDialog);
  Flags_CursorUt.AnalysisCursors = true;
  const DialogItem* lbound = ItemAt(kLBound);
  // Bounds that cannot be edited mean that the function uses the whole trace. Its range is then
  // set to 0 to 1, unless it borrows its cursors, since those bounds come from the source.
  Flags_CursorUt.WholeTrace = !lbound || !lbound->Enabled;
  if (Flags_CursorUt.WholeTrace && f->CursorSource == 0) {
    f->LeftBound = 0.0;
    f->RightBound = 1.0;
  }
  // Called last, with both flags already set for it.
  SetCursors_OsciDialog();
}

void UpdateBounds_OnlineDialog() {
  Redraw(kLBound);
  Redraw(kRBound);
}

void InitModules_OnlineDialog() {
  // Comes first, so that the hooks and modules set up below start from cleared variables.
  ResetVariables();
  // The sweep road copies a series' method into the data file; the stimulation's name takes
  // the exact spelling of the method found, so the name passed is the stimulation's own text.
  qm::SweepRoad().CopyOnlinePlot = [](const char* name) {
    return CopyOnlinePlot_OnlineDialog(const_cast<char*>(name), 31);
  };
  qm::RunServices.analysisEvent = [](const AnalysisEventParams& p) {
    // The length passed is one less than the name's array, which leaves room for the closing zero.
    return ExecuteEvent_OnlineDialog(p.MethodName, int(sizeof p.MethodName) - 1, p.MethodMode,
                                     p.AnalysisWipe, p.GraphsShow != 0, uint16_t(p.GraphSet1),
                                     uint16_t(p.GraphSet2));
  };
  qm::RunServices.clearGraphs = ClearGraphs_OnlineRun;
  // Reads the flag at each call, so a later change of it is seen by the editor.
  qm::EditorExtensions.assignedPool = [] { return UseAssignedPool_OnlineBase; };
  InitModule_OnlineGraphs();
  InitModule_OnlineRun();
  InitModule_ParametricPlot();
  // Clears the dialog record, so this has to happen before Initialize_OnlineDialog fills it.
  ClearRecord_ModDialogUt(D());
  InitModule_OnlineFile();
  InitModule_OnlineEntries();
  InitModule_OnlineFunction();
  InitModule_OnlineScale();
  qm::InstallAnalysisHooks();
}

bool Load_OnlineDialog(bool useSelector) { return Load_OnlineProcs(useSelector); }

bool Initialize_OnlineDialog() {
  SettingsRecord& s = Settings_Setup;
  if (!Initialize_OnlineGraphs()) return false;
  const int16_t height = int16_t(DialogHeight_OnlineFill());
  if (!InitializeRecord_ModDialogUt(D(), ItemVector_OnlineBase, true, true, "Analysis", "Analysis",
                                    s.DialogFont, s.DialogFontSize, ItemCount_OnlineBase,
                                    s.OnlineLeft, int16_t(s.OnlineTop + height), kWindowWidth,
                                    height, 900)) {
    OK_Alert("Cannot setup Analysis Dialog");
    return false;
  }
  if (!Initialize_ModDialog(D(), 0, FillDialog_OnlineFill, CreateMenuLists_OnlineFill, true, true,
                            false, s.OnlineShow, false, "Analysis")) {
    OK_Alert("Cannot initialize Analysis Dialog");
    return false;
  }
  // This dialog is made the current one only while it is filled; the one that was current before
  // is put back afterwards.
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  FillProcs_72();
  FillDragFields_OnlineFill();
  SetProcs_ModDialog(D(), ReturnFALSE_ModDialogUt, Resized, Activated, Deactivated,
                     NoKey_ModDialogUt, NoKey_ModDialogUt, AfterEvent, NoProc_ModDialogUt, Closed,
                     Broadcast, CheckModification_71);
  DialogPtr_ModDialog = previous;
  CheckAllValues_ModDialogUt(D());

  // A failed load is no error: the window then opens without a loaded analysis. With the amplifier
  // alone no file is tried.
  if (!AmplOnly_StimBase && Load_OnlineDialog(false)) {
    const int32_t methods = OnlineRoot_OnlineBase ? Entries_Tree(OnlineRoot_OnlineBase) : 0;
    int32_t slot = s.ActiveMethodIndex, offset = s.MethodScrollOffset;
    // The stored selection may belong to a longer file: slot 3 with offset 4 means method 7, and
    // with only 5 methods loaded it falls back to the first.
    if (slot < 1 || slot > 4 || offset < 0 || offset + slot > methods) {
      slot = 1;
      offset = 0;
    }
    ActiveMethodIndex_OnlineBase = slot;
    MethodScrollOffset_OnlineBase = offset;
    SetOnline_OnlineProcs();
  }
  SetOnlinePool_OnlineProcs(true);
  qm::online::StartOnlineControl();
  // The first binding, in FillProcs_72, ran before the file was loaded; now the items get the
  // records that have become active since.
  BindItems();
  ActivateFunctionKind_OnlineFill(false);
  Update_ModDialog(D());
  if (!Initialize_OnlineRun()) return false;
  StoreAndAlert_ModDialog(D(), "Analysis");
  // The three dialogs are set up in this order, and the first failure skips the rest and makes the
  // whole call fail.
  return InitDialog_OnlineEntries() && InitDialog_OnlineFunction() && InitDialog_OnlineScale();
}

void Shutdown_OnlineDialog() {
  // The assigned pool belongs to the data file, which frees it with its other trees.
  const TreePtr assigned = State_StimBase.CurrTree ? State_StimBase.CurrTree->OnlinePlotTree : nullptr;
  // While the assigned pool is in use, the analysis pool waits in MasterPool_OnlineBase, so that
  // is the one to free.
  TreePtr analysis = OnlinePool_OnlineBase == assigned ? MasterPool_OnlineBase : OnlinePool_OnlineBase;
  if (analysis && analysis != assigned) Shutdown_Tree(analysis);
  // Follows the release of the pool, since it clears the pointers to it; no module shut down below
  // then finds a pointer to freed records there.
  ResetVariables();
  Shutdown_OnlineRun();
  Shutdown_ParametricPlot();
  Shutdown_OnlineEntries();
  Shutdown_OnlineFunction();
  Shutdown_OnlineScale();
  Shutdown_OnlineGraphs();
  Shutdown_ModDialog(D());
}
