/*
 * Edits the scaling options of one graph through working copies in a window that stays open
 * without blocking. SetScaleProperties_OnlineScale creates the window when needed, copies the
 * graph's fields into module variables and shows them; the items are bound to these variables, so
 * user input lands there and not in the graph. HandleDone_8 carries the copies back and rescales
 * and redraws when the method is still the active one, while cancelling just lets go of the graph.
 * TheGraph_4 and method_ point into the pool, so Cancel_OnlineScale has to run before the method's
 * records are freed.
 */
#include "OnlineScale.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "Alert.h"
#include "DialogUt.h"
#include "ModDialogUt.h"
#include "OnlineBase.h"
#include "OnlineGraphs.h"
#include "OnlineProcs.h"
#include "ParametricPlot.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"

DialogRecord Dialog_OnlineScale = {};

namespace {

// The order of the numbers matters: Guarded tests the ranges 5 to 8 and 40 to 43, so renumbering
// items or inserting some there changes what a read-only analysis protects.
enum : int32_t {
  kDone = 1, kCancel = 2, kHeader = 3, kHeaderH = 4, kXMScAx = 5, kYMScAx = 6, kXUnit = 7,
  kYUnit = 8, kUnitH = 9, kXNice = 10, kYNice = 11, kNiceH = 12, kXLabel = 13, kYLabel = 14,
  kLabelH = 15, kNormalize = 16, kNormalizeH = 17, kSort = 18, kSortH = 19, kXCentered = 20,
  kYCentered = 21, kCenteredH = 22, kXIncludeZero = 23, kYIncludeZero = 24, kIncludeZeroH = 25,
  kXZLine = 26, kYZLine = 27, kZLineH = 28, kXLevel = 29, kYLevel = 30, kLevelH = 31,
  kXScType = 32, kYScType = 33, kScTypeH = 34, kXTicNr = 35, kYTicNr = 36, kTicH = 39,
  kXGrid = 40, kXGridFac = 41, kYGrid = 42, kYGridFac = 43, kGridH = 44
};
constexpr int16_t kItems = 45;
constexpr uint8_t kIntegerFormat = 0;
constexpr uint8_t kEngineeringFormat = 3;

DialogItem* items_[kItems + 1];
// The graph being edited: graph graph_ of method method_, from an opening to Done or Cancel.
AnalysisMethodRecord* method_ = nullptr;
int32_t graph_ = 0;
// Nil while no graph is under edit. It is set and cleared together with method_, and HandleDone_8
// writes nothing when it is nil.
AnalysisGraphRecord* TheGraph_4 = nullptr;
// The values the window shows; "Done" writes them into the graph.
GraphScalingRecord x_{}, y_{};
// The opposite of NoUnit in the records: a checked box shows the unit. The value is inverted on
// opening and again on Done.
bool xUnit_ = true, yUnit_ = true;
uint8_t normalize_ = 0;
bool sort_ = false;
char header_[32] = {};

DialogRecord* D() { return &Dialog_OnlineScale; }

// Treats an item of unknown kind like a missing one, so that Bind and SetShown skip it instead of
// touching an unused slot.
DialogItem* ItemAt(int32_t item) {
  DialogItem* i = qm::dialog::ItemOf(D(), item);
  return i && i->Kind != kNotKnownItem ? i : nullptr;
}

// Texts are passed with the index of their last character, not their length: "Unit" gives 3 and an
// empty text gives -1.
void Fill(int32_t item, uint8_t kind, std::string_view id, std::string_view text, int16_t left,
          int16_t bottom, int16_t width, int16_t height, uint8_t justification = 0) {
  FillTextField_ModDialogUt(D(), item, kind, id.data(), int(id.size()) - 1, 0, text.data(),
                            int(text.size()) - 1, left, bottom, width, height);
  if (DialogItem* i = qm::dialog::ItemOf(D(), item)) i->Justification = justification;
}

// A row: its label at the left, the X item and the Y item in their columns.
void Row(int32_t label, std::string_view labelId, std::string_view text, int16_t bottom,
         int32_t xItem, std::string_view xId, int32_t yItem, std::string_view yId, uint8_t kind,
         int16_t width = 14) {
  Fill(label, kTextItem, labelId, text, 6, bottom, 85, 14);
  // Check boxes start at the left edge of their column, other items 17 further right. A list 68
  // wide at 114 ends at 182, which is also the right edge of the axis title (97 + 85).
  const bool box = kind == kCheckBoxItem;
  Fill(xItem, kind, xId, "", box ? 97 : 114, bottom, width, 14);
  Fill(yItem, kind, yId, "", box ? 188 : 205, bottom, width, 14);
}

void FillDialog_11() {
  Fill(kXMScAx, kTextItem, "XMScAx", "X-axis", 97, 17, 85, 14, 1);
  Fill(kYMScAx, kTextItem, "YMScAx", "Y-axis", 188, 17, 85, 14, 1);
  Row(kUnitH, "UnitH", "Unit", 33, kXUnit, "XUnit", kYUnit, "YUnit", kCheckBoxItem);
  Row(kZLineH, "ZLineH", "Zero-line", 49, kXZLine, "XZLine", kYZLine, "YZLine", kCheckBoxItem);
  Row(kLevelH, "LevelH", "Position", 65, kXLevel, "XLevel", kYLevel, "YLevel", kListItem, 68);
  Row(kScTypeH, "ScTypeH", "Mode", 81, kXScType, "XScType", kYScType, "YScType", kListItem, 68);
  Row(kTicH, "TicH", "Tics", 97, kXTicNr, "XTicNr", kYTicNr, "YTicNr", kDragItem, 21);
  Row(kGridH, "GridH", "Grid, Factor", 113, kXGrid, "XGrid", kYGrid, "YGrid", kCheckBoxItem);
  // The factor shares the row of the grid check box: the box covers 97 to 111, so the field
  // starting at 114 just clears it.
  Fill(kXGridFac, kDragItem, "XGridFac", "", 114, 113, 68, 14, 1);
  Fill(kYGridFac, kDragItem, "YGridFac", "", 205, 113, 68, 14, 1);
  Row(kIncludeZeroH, "IncludeZeroH", "Include Zero", 129, kXIncludeZero, "XIncludeZero",
      kYIncludeZero, "YIncludeZero", kCheckBoxItem);
  Row(kNiceH, "NiceH", "Nice Values", 145, kXNice, "XNice", kYNice, "YNice", kCheckBoxItem);
  Row(kCenteredH, "CenteredH", "Centered", 161, kXCentered, "XCentered", kYCentered, "YCentered",
      kCheckBoxItem);
  Row(kLabelH, "LabelH", "Labels", 177, kXLabel, "XLabel", kYLabel, "YLabel", kCheckBoxItem);
  // Row has no justification argument, so the two tic fields get theirs afterwards.
  for (int32_t item : {kXTicNr, kYTicNr})
    if (DialogItem* i = qm::dialog::ItemOf(D(), item)) i->Justification = 1;
  Fill(kHeaderH, kTextItem, "HeaderH", "Header", 6, 195, 85, 16);
  Fill(kHeader, kEditTextItem, "Header", "", 97, 194, 176, 14);
  Fill(kNormalizeH, kTextItem, "NormalizeH", "Normalize", 6, 213, 85, 16);
  Fill(kNormalize, kListItem, "Normalize", "", 97, 212, 176, 14);
  Fill(kSortH, kTextItem, "SortH", "Sort", 6, 228, 85, 14);
  Fill(kSort, kCheckBoxItem, "Sort", "", 97, 228, 14, 14);
  Fill(kDone, kButtonItem, "Done", "Done", 165, 264, 80, 18);
  Fill(kCancel, kButtonItem, "Cancel", "Cancel", 35, 264, 80, 18);
  for (int32_t item : {kXTicNr, kYTicNr})
    FillDragField_ModDialogUt(D(), item, "", kIntegerFormat, kInt16Value, 5, 0, 1, 2, 100, 1.0,
                              false, 0);
  for (int32_t item : {kXGridFac, kYGridFac})
    FillDragField_ModDialogUt(D(), item, "", kEngineeringFormat, kLongRealValue, 6, 9, 0, 0.01, 100,
                              1.0, false, 0);
  SetColors_DialogUt(D(), nullptr);
}

void AddEntries(int32_t item, std::initializer_list<const char*> entries) {
  CreateMenuList_ModDialogUt(D(), item, "");
  for (const char* e : entries) AddListItem_ModDialogUt(D(), item, e, int(std::strlen(e)) - 1);
}

void CreateLists_12() {
  // An axis is placed along the other one, hence the X item offers Y positions and the Y item X
  // positions.
  AddEntries(kXLevel, {"Y-min", "Y-zero", "Y-max"});
  AddEntries(kYLevel, {"X-min", "X-zero", "X-max"});
  // The order has to follow the scale type codes of the axis transform, where 1 is log, 2 inverse,
  // 3 sqrt and 4 square; anything else is drawn unchanged.
  for (int32_t item : {kXScType, kYScType})
    AddEntries(item, {"linear", "log", "inverse", "sqrt", "square"});
  AddEntries(kNormalize, {"None", "y' = y / max", "y' = ( y - min ) / ( max - min )"});
}

// The item keeps the address of the variable, so the variable must outlive the window. Module
// variables do, and a later opening merely assigns new values to them.
void Bind(int32_t item, void* variable, DialogProc execute = nullptr) {
  if (ItemAt(item)) FillProcField_ModDialogUt(D(), item, variable, execute, nullptr);
}

// Sets the flags without drawing. The caller refreshes afterwards, either the one item
// (HandleNormalize_6) or the whole window (SetScaleProperties_OnlineScale).
void SetShown(int32_t item, bool visible, bool enabled) {
  if (DialogItem* i = ItemAt(item)) {
    i->Visible = visible;
    i->Enabled = enabled;
  }
}

// The common end of Done and Cancel. The pointers are dropped last; from then on a call of
// Cancel_OnlineScale returns at once, because no graph is held.
void Finish(bool aborted) {
  D()->ModalDone = true;
  D()->ModalAborted = aborted;
  Hide_ModDialog(D());
  TheGraph_4 = nullptr;
  method_ = nullptr;
}

// Copies just the fields the window edits. The scale mode and the limits of the graph keep their
// values, and NoUnit is set by the caller because its sense is inverted.
void WriteAxis(GraphScalingRecord& to, const GraphScalingRecord& from) {
  to.GridFactor = from.GridFactor;
  to.TicCount = from.TicCount;
  to.Position = from.Position;
  to.ScaleType = from.ScaleType;
  to.NiceValues = from.NiceValues;
  to.Labels = from.Labels;
  to.Centered = from.Centered;
  to.ZeroLine = from.ZeroLine;
  to.Grid = from.Grid;
  to.IncludeZero = from.IncludeZero;
  to.AxisState = 0;  // the tics point inwards again
}

// The records are written for whatever method was opened, but the shared X scaling, the graph
// scale and the drawing are refreshed only if that method is still the active one. Otherwise the
// new values take effect when the method is next used.
void HandleDone_8() {
  AnalysisGraphRecord* g = TheGraph_4;
  AnalysisMethodRecord* m = method_;
  D()->ModalDone = true;
  D()->ModalAborted = false;
  if (g) {
    WriteAxis(g->XScaling, x_);
    WriteAxis(g->YScaling, y_);
    g->XScaling.NoUnit = !xUnit_;
    // Normalised values have no Y unit, so any normalisation sets NoUnit even if the box was
    // checked. The next opening then finds the unit switched off.
    g->YScaling.NoUnit = !yUnit_ || normalize_ != 0;
    g->Normalize = normalize_;
    g->Sort = sort_;
    std::memcpy(g->Header, header_, sizeof g->Header);
    // The header field is copied as 32 raw bytes, so the last one is forced to zero to end the
    // text.
    g->Header[31] = '\0';
    if (m) m->Expanded = 0;
    if (m == OnlineMethod_OnlineBase) {
      SyncSharedX_OnlineProcs();
      SetGraphScale_OnlineGraphs(graph_);
      Expand_OnlineProcs();
      RedrawActiveGraph_OnlineProcs();
    }
  }
  Finish(false);
}

void HandleCancel_7() { Finish(true); }

bool CloseProc_9(int32_t) {
  HandleCancel_7();
  return true;
}

// "Y-unit" has no meaning for a normalised graph: it is erased while one is chosen.
void HandleNormalize_6() {
  // While the user is still moving through the list the choice is not final, so showing or hiding
  // the Y unit waits for the end of the selection.
  if (GetSelectionMode_ModDialog() == kStillSelecting) return;
  const bool on = normalize_ == 0;
  if (on) {
    SetShown(kYUnit, true, true);
    UpdateItem_ModDialog(D(), kYUnit);
  } else {
    // The item is erased while it still counts as visible; the flags follow, so that later updates
    // leave it out.
    HideItem_ModDialog(D(), kYUnit);
    SetShown(kYUnit, false, false);
  }
}

bool Guarded(int32_t item) {
  return item == kHeader || (item >= kXMScAx && item <= kYUnit) || item == kXNice ||
         item == kYNice || item == kXLabel || item == kYLabel || item == kXCentered ||
         item == kYCentered || item == kXIncludeZero || item == kYIncludeZero || item == kXZLine ||
         item == kYZLine || item == kXLevel || item == kYLevel || item == kXScType ||
         item == kYScType || item == kXTicNr || item == kYTicNr ||
         (item >= kXGrid && item <= kYGridFac);
}

// Consulted before an item acts: FALSE stops it.
bool CheckModification_5(int32_t item) {
  // An item that cannot be executed is refused before the read-only test, so it raises no alert
  // and does not mark the analysis as modified.
  if (!IsExecutable_51(D(), item)) return false;
  if (!Guarded(item)) return true;
  if (State_StimBase.OnlineReadOnly) {
    WriteAlertLine_TermIO("Cannot modify read-only analysis.");
    // The item may already have changed its bound variable, so the former value is put back. The
    // test keeps a refusal of one item from undoing the last action on another.
    if (D()->LastAction.ItemNumber == item) RestoreLastValue_ModDialog(D());
    return false;
  }
  // The mark is set as soon as a guarded item acts, not when Done writes the values.
  State_StimBase.OnlineModified = true;
  return true;
}

void Recolour() {
  // A window that is not open has nothing to repaint; FillDialog_11 sets the colours when it is
  // created.
  if (!D()->Open) return;
  SetColors_DialogUt(D(), nullptr);
  Update_ModDialog(D());
}

bool BroadcastCall_10(int32_t message) {
  if (message == 1 || message == 2 || message == 3)
    AnswerBroadcast_DialogUt(D(), message, Recolour, nullptr, 0);
  return true;
}

void FillProcs_13() {
  FillProcField_ModDialogUt(D(), kDone, nullptr, HandleDone_8, nullptr);
  // Return (13) acts as Done and Escape (27) as Cancel.
  SetCommandKey_ModDialogUt(D(), kDone, 2, char(13), 0, true, true);
  FillProcField_ModDialogUt(D(), kCancel, nullptr, HandleCancel_7, nullptr);
  SetCommandKey_ModDialogUt(D(), kCancel, 2, char(27), 0, true, true);
  Bind(kXUnit, &xUnit_);
  Bind(kYUnit, &yUnit_);
  Bind(kXZLine, &x_.ZeroLine);
  Bind(kYZLine, &y_.ZeroLine);
  Bind(kXLevel, &x_.Position);
  Bind(kYLevel, &y_.Position);
  Bind(kXScType, &x_.ScaleType);
  Bind(kYScType, &y_.ScaleType);
  Bind(kXTicNr, &x_.TicCount);
  Bind(kYTicNr, &y_.TicCount);
  Bind(kXGrid, &x_.Grid);
  Bind(kYGrid, &y_.Grid);
  Bind(kXGridFac, &x_.GridFactor);
  Bind(kYGridFac, &y_.GridFactor);
  Bind(kXIncludeZero, &x_.IncludeZero);
  Bind(kYIncludeZero, &y_.IncludeZero);
  Bind(kXNice, &x_.NiceValues);
  Bind(kYNice, &y_.NiceValues);
  Bind(kXCentered, &x_.Centered);
  Bind(kYCentered, &y_.Centered);
  Bind(kXLabel, &x_.Labels);
  Bind(kYLabel, &y_.Labels);
  Bind(kNormalize, &normalize_, HandleNormalize_6);
  Bind(kSort, &sort_);
  Bind(kHeader, nullptr);
  // 31 is the highest index of header_, whose 32nd character is the closing zero.
  if (ItemAt(kHeader)) FillEdittextField_ModDialogUt(D(), kHeader, header_, 31);
  SetProcs_ModDialog(D(), ReturnFALSE_ModDialogUt, NoItem_ModDialogUt, NoProc_ModDialogUt,
                     NoProc_ModDialogUt, NoKey_ModDialogUt, NoKey_ModDialogUt, NoKey_ModDialogUt,
                     NoProc_ModDialogUt, CloseProc_9, BroadcastCall_10, CheckModification_5);
}

// The mode of an axis decides its boxes: a fixed axis has no nice values (cleared in the record
// at once) and may be centred; an automatic axis is never centred.
void ShowAxisMode(GraphScalingRecord& record, GraphScalingRecord& shown, int32_t nice,
                  int32_t centered, int32_t includeZero) {
  const bool fixed = record.ScaleMode == 0;
  if (fixed)
    record.NiceValues = false;
  else
    record.Centered = false;
  // The caller copied the record into shown before the flag above was cleared, so both flags are
  // copied again; otherwise Done would write the old value back.
  shown.NiceValues = record.NiceValues;
  shown.Centered = record.Centered;
  SetShown(nice, !fixed, !fixed);
  SetShown(centered, fixed, fixed);
  SetShown(includeZero, !fixed, !fixed);
}

}  // namespace

void InitModule_OnlineScale() {
  ClearRecord_ModDialogUt(D());
  for (DialogItem*& i : items_) i = nullptr;
  method_ = nullptr;
  TheGraph_4 = nullptr;
  graph_ = 0;
}

bool InitDialog_OnlineScale() {
  // The window is built once, and later calls end here. A failed setup returns FALSE before any
  // procedure is bound, so the next call tries again from the start.
  if (D()->Open) return true;
  const SettingsRecord& s = Settings_Setup;
  bool ok = InitializeRecord_ModDialogUt(D(), items_, false, false, "Scale Properties",
                                         "OnlineScale", s.DialogFont, s.DialogFontSize, kItems, 60,
                                         332, 280, 272, 0);
  if (ok)
    ok = Initialize_ModDialog(D(), 1, FillDialog_11, CreateLists_12, false, true, false, false,
                              true, "");
  if (!ok) {
    OK_Alert("OnlineScale: setup failed");
    return false;
  }
  // Has to follow the setup, because Bind looks the items up and skips those that do not exist
  // yet.
  FillProcs_13();
  if (WriteAllDialogs_ModDialog) StoreAndAlert_ModDialog(D(), "OnlineScale");
  return true;
}

void SetScaleProperties_OnlineScale() {
  AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
  const int32_t g = ActiveGraphIndex_OnlineBase;
  if (!m || g < 0 || g >= Graphs_OnlineTree) return;
  if (!InitDialog_OnlineScale()) return;
  // Calling this again while the window is open moves it to the graph now active; edits of the
  // former graph that were not confirmed with Done are overwritten.
  method_ = m;
  graph_ = g;
  TheGraph_4 = &m->Graphs[g];
  AnalysisGraphRecord& graph = *TheGraph_4;
  x_ = graph.XScaling;
  y_ = graph.YScaling;
  ShowAxisMode(graph.XScaling, x_, kXNice, kXCentered, kXIncludeZero);
  ShowAxisMode(graph.YScaling, y_, kYNice, kYCentered, kYIncludeZero);
  // The label of a row stays visible but is enabled only when at least one of the two boxes of the
  // row is shown.
  const auto anyShown = [](int32_t a, int32_t b) {
    const DialogItem* x = ItemAt(a);
    const DialogItem* y = ItemAt(b);
    return (x && x->Visible) || (y && y->Visible);
  };
  SetShown(kNiceH, true, anyShown(kXNice, kYNice));
  SetShown(kCenteredH, true, anyShown(kXCentered, kYCentered));
  SetShown(kIncludeZeroH, true, anyShown(kXIncludeZero, kYIncludeZero));
  xUnit_ = !graph.XScaling.NoUnit;
  yUnit_ = !graph.YScaling.NoUnit;
  normalize_ = graph.Normalize;
  sort_ = graph.Sort;
  std::memcpy(header_, graph.Header, sizeof header_);
  header_[31] = '\0';
  // Parametric curves are drawn with the linear polyline calls, so the mode lists are shown but
  // disabled for such graphs.
  const bool scaleTypes = !IsParametric_ParametricPlot(graph);
  SetShown(kXScType, true, scaleTypes);
  SetShown(kYScType, true, scaleTypes);
  SetShown(kYUnit, true, normalize_ == 0);
  // Cancel_OnlineScale takes ModalDone as the sign that the window has already finished, so it
  // must be reset at each opening.
  D()->ModalDone = false;
  D()->ModalAborted = false;
  if (!BringToFront_ModDialog(D())) {
    OK_Alert("OnlineGraph: BringToFront failed");
    return;
  }
  Update_ModDialog(D());
}

void Cancel_OnlineScale(const AnalysisMethodRecord* method) {
  // A nil method matches whatever is under edit; another method than the one held leaves the
  // window alone.
  if (!TheGraph_4 || (method && method != method_)) return;
  if (D()->Open && !D()->ModalDone)
    Finish(true);
  else {
    TheGraph_4 = nullptr;
    method_ = nullptr;
  }
}

void Shutdown_OnlineScale() {
  Shutdown_ModDialog(D());
  TheGraph_4 = nullptr;
  method_ = nullptr;
}
