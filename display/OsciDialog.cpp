// The oscilloscope window: creation and callbacks, freeze, wipe, overlays, the trace choice
// with its colour and filter, the pointer modes, the statistics line and the title. The Y and X
// fields are in OsciDialogScale.cpp.
#include "OsciDialog.h"

#include <cstdio>

#include "Alert.h"
#include "Continuous.h"
#include "CursorUt.h"
#include "DialogUt.h"
#include "Display.h"
#include "FastGraph.h"
#include "Graphics.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OsciBase.h"
#include "OsciFill.h"
#include "OsciLocal.h"
#include "OsciProcs.h"
#include "ProtRun.h"
#include "Pulsed.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "TreeTools.h"

// While this record's Open flag is false, Item() returns null, so the helpers that go through it
// quietly do nothing.
DialogRecord Dialog_OsciDialog;
// This is a trace count, not a position in the trace list; SetSelectedTrace_59 and
// UpdateSelectedTrace_58 convert between the two.
int32_t SelectedTrace_OsciDialog = 1;

using namespace qm::osci;

namespace qm::osci {

// Null stands for three cases alike: the window is closed, the number has no item, or the item's
// kind is kNotKnownItem. Callers therefore test the pointer and need not test Open.
DialogItem* Item(int32_t n) {
  if (!Dialog_OsciDialog.Open) return nullptr;
  DialogItem* item = qm::dialog::ItemOf(&Dialog_OsciDialog, n);
  return item && item->Kind != kNotKnownItem ? item : nullptr;
}

void Redraw(int32_t n) {
  if (Item(n)) UpdateItem_ModDialog(&Dialog_OsciDialog, n);
}

// The two directions use opposite orders: an item is marked visible before it is drawn, but is
// still marked visible while HideItem_ModDialog runs. An item already in the wanted state is not
// redrawn, so a changed text needs its own Redraw.
void ShowItem(int32_t n, bool show) {
  DialogItem* item = Item(n);
  if (!item || item->Visible == show) return;
  if (show) {
    item->Visible = true;
    Redraw(n);
  } else {
    HideItem_ModDialog(&Dialog_OsciDialog, n);
    item->Visible = false;
  }
}

// A missing item reads as 0, which a caller can't tell from a field that holds 0.
double FieldValue(int32_t n) {
  const DialogItem* item = Item(n);
  return item ? item->OwnStore.LReal : 0;
}

void SetFieldValue(int32_t n, double value) {
  if (DialogItem* item = Item(n)) item->OwnStore.LReal = value;
}

}  // namespace qm::osci

namespace {

DialogRecord* D() { return &Dialog_OsciDialog; }

bool AnyPointerMode() {
  const CursorFlags& f = Flags_CursorUt;
  return f.AnalysisCursors || f.Measure || f.Scan;
}

// ---- freeze, wipe ---------------------------------------------------------------------------

void DoUnfreeze(bool redraw) {
  // The switch is cleared before any drawing, so Frozen_OsciDialog already answers false while the
  // display is erased and the last sweep is drawn again.
  if (DialogItem* freeze = Item(kFreeze)) qm::dialog::SetBoundBoolean(freeze, false);
  Redraw(kFreeze);
  Erase_Display(true, true);
  if (redraw) DrawLast_OsciProcs();
}

// The switch has toggled its value already.
void ToggleFreeze_23() {
  if (!Dialog_OsciDialog.Open) return;
  // Unfreezing calls DoUnfreeze directly: the switch is already off here, so Unfreeze_OsciDialog
  // would find nothing frozen and return without redrawing.
  if (qm::dialog::BoundBoolean(Item(kFreeze)))
    Freeze_OsciDialog();
  else
    DoUnfreeze(true);
}

void HandleWipe_62() {
  // With Shift held, a wipe also goes back to page 1. The small margin keeps a page number that
  // differs from 1 only by rounding from counting as a later page. AbsolutePageNumber_Display runs
  // while the old number is still in place.
  if (ShiftKey_OsciProcs() && State_Display.PageNumber > 1.0000001) {
    AbsolutePageNumber_Display();
    State_Display.PageNumber = 1;
    UpdatePageNumber_Display();
  }
  // No redraw is asked for, because the wipe that follows would remove the picture at once.
  Unfreeze_OsciDialog(false);
  Wipe_Display();
}

void SetOverlaySweeps_46() {
  // Switching the sweep overlay off takes OverlayAll with it, before the overlays are updated from
  // both settings.
  if (!Settings_Setup.OverlaySweeps) Settings_Setup.OverlayAll = false;
  UpdateOverlays_OsciProcs();
}

// ---- the trace choice -------------------------------------------------------------------------

RGBColor SelectedColor() {
  // An index outside the colour table gives black instead of reading past its end.
  const int32_t t = SelectedTrace_OsciDialog;
  return t >= 0 && t < kTraceSlots_Setup ? Settings_Setup.TraceRGB[t] : Black_Graphics;
}

// A small patch near the top right corner of the drawing area in the selected trace's colour.
void PaintTraceColor_56() {
  const DialogItem* area = Item(kOsciWindow);
  GraphWindow w = area ? area->KindPart.OnscreenWindow : nullptr;
  if (!w) return;
  double left = 0, bottom = 0, right = 0, top = 0;
  GetScaling_Graphics(w, left, bottom, right, top);
  // The patch is placed in the window's current scaling, so its size on screen does not depend on
  // the units. With X from 0 to 100 and Y from -1 to 1, dx is 10 and dy is 0.2, and the patch
  // covers 90 to 95 by 0.8 to 0.9.
  const double dx = 0.1 * (right - left), dy = 0.1 * (top - bottom);
  SetRGBForeColor_Graphics(w, SelectedColor());
  FilledRectangle_Graphics(w, right - dx, top - dy, right - dx / 2, top - dy / 2);
}

void SetTraceItemColor_57() {
  if (DialogItem* bar = Item(kDispTraceCol)) bar->Background = SelectedColor();
}

void UpdateSelectedTrace_58() {
  if (DialogItem* list = Item(kDispTrace))
    list->OwnStore.Byte = TraceCountToTraceSelection_TraceBuffer(SelectedTrace_OsciDialog);
}

// While the user is still moving through the list, only the colour patch follows the choice. The
// trace is configured and the drawing area redrawn once the selection has ended.
void SetSelectedTrace_59() {
  const DialogItem* list = Item(kDispTrace);
  if (!list) return;
  SelectedTrace_OsciDialog = TraceSelectionToTraceCount_TraceBuffer(list->OwnStore.Byte);
  if (GetSelectionMode_ModDialog() == kStillSelecting) {
    PaintTraceColor_56();
    return;
  }
  ConfigureTrace_OsciDialog();
  Redraw(kOsciWindow);
  Redraw(kDispTraceCol);
}

// ---- digital filter -------------------------------------------------------------------------

void UpdateDigFilter_37() {
  SetFieldValue(kDFilter, Settings_Setup.DigBandwidth[SelectedIndex_OsciDialog()]);
}

void SetDigFilter_38() {
  // The bandwidth is stored first, so that the channel handling and the reload of the last sweep
  // both find the new value in the settings.
  Settings_Setup.DigBandwidth[SelectedIndex_OsciDialog()] = FieldValue(kDFilter);
  HandleMultiChannels_OsciDialog();
  ReloadLast_OsciProcs();
}

// ---- pointer modes ----------------------------------------------------------------------------

void ShowCursorItems_24() {
  // Brings the buttons into line with the mode flags, which the caller must have set beforehand.
  // It also ends a freeze, with a redraw, whichever mode is chosen.
  CursorFlags& f = Flags_CursorUt;
  Unfreeze_OsciDialog(true);
  // Without an analysis function all three modes are dropped, but the method goes on: with every
  // flag false, the code below hides the buttons and the cursor switch.
  if (OnlineFunction_OnlineBase == nullptr && AnyPointerMode()) {
    WriteAlertLine_TermIO("An analysis function must be selected beforehand!");
    f.AnalysisCursors = f.Measure = f.Scan = false;
    Redraw(kMeasure);
    Redraw(kScan);
  }
  bool bounds = false, notebook = false;
  const char* right[2] = {nullptr, nullptr};
  // The right-hand buttons change their labels with the mode. Analysis cursors over the whole
  // trace have no bounds to move, so the buttons get their text but stay hidden.
  if (f.AnalysisCursors) {
    bounds = !f.WholeTrace;
    right[0] = "<-", right[1] = "->";
  } else if (f.Measure) {
    bounds = notebook = true;
    right[0] = "v", right[1] = "^";
  } else if (f.Scan) {
    bounds = notebook = true;
    right[0] = "<<-", right[1] = "->>";
  }
  if (right[0]) {
    // Stepping from kMoveRLeft by i relies on kMoveRRight being the next item number (4 and 5).
    for (int32_t i = 0; i < 2; ++i)
      if (DialogItem* b = Item(kMoveRLeft + i)) Assign_Strings(b->Text, 79, right[i], 3);
  }
  for (int32_t i : {kMoveLLeft, kMoveLRight, kMoveRLeft, kMoveRRight}) ShowItem(i, bounds);
  ShowItem(kToNotebook, notebook);
  ShowItem(kCursors, f.AnalysisCursors);
  // ShowItem skips buttons that are already visible, so a change from "v" to "<<-" would not
  // appear without these redraws.
  if (bounds) {
    Redraw(kMoveRLeft);
    Redraw(kMoveRRight);
  }
}

// A switch that has just disappeared leaves no trace behind.
void ShowHideCursorItem_26() {
  DialogItem* item = Item(kCursors);
  if (!item) return;
  if (Flags_CursorUt.AnalysisCursors) {
    Redraw(kCursors);
    return;
  }
  // The switch is marked visible just for the call that paints its place in the window's
  // background colour, and is hidden again right after.
  item->Visible = true;
  PaintItem_ModDialog(D(), kCursors, Settings_Setup.WBackRGB);
  item->Visible = false;
  // In a window narrower than the design "Freeze" has moved left into the switch's place: the
  // items that share it are drawn again over the painted background.
  const qm::platform::Rect gone = qm::dialog::PortRect(item->ItemRect);
  // The loop starts at 1 because item 0 is the template, whose rectangle is the whole window.
  for (int32_t i = 1; i <= D()->ItemCount; ++i) {
    const DialogItem* other = Item(i);
    if (i == kCursors || !other || !other->Visible) continue;
    if (!qm::dialog::PortRect(other->ItemRect).intersect(gone).empty()) Redraw(i);
  }
}

// Clearing the whole flag record also resets WholeTrace. It must come before ShowCursorItems_24,
// which reads the flags to decide what to hide. The Measure and Scan switches are not redrawn
// here; CursorsOff_OsciDialog does that itself.
void SetCursorsOff_27() {
  ResetCursorPropertiesProc_CursorUt();
  CopyCursors_OnlineDialog();
  Flags_CursorUt = {};
  ShowCursorItems_24();
  ShowHideCursorItem_26();
  UpdateWindow_OsciDialog();
}

// Drops the modes when no analysis function is selected, but draws nothing and gives no message,
// unlike ShowCursorItems_24. It serves as the update procedure of the three switches.
void UpdateCursors_25() {
  if (OnlineFunction_OnlineBase != nullptr) return;
  CursorFlags& f = Flags_CursorUt;
  f.AnalysisCursors = f.Measure = f.Scan = false;
}

// Expects the flag of the given item to be set or cleared already. The chain clears one other mode
// at most, which is enough while the modes exclude each other: with Measure on, a click on Scan
// leaves both flags true, and the second branch clears Measure.
void DoCursors_28(int32_t item, bool show) {
  CursorFlags& f = Flags_CursorUt;
  if (item != kCursors && f.AnalysisCursors) {
    f.AnalysisCursors = false;
    Redraw(kCursors);
  } else if (item != kMeasure && f.Measure) {
    f.Measure = false;
    Redraw(kMeasure);
  } else if (item != kScan && f.Scan) {
    f.Scan = false;
    Redraw(kScan);
  }
  const bool on = item == kCursors ? f.AnalysisCursors : item == kMeasure ? f.Measure : f.Scan;
  // A switch that was just turned off and a missing trace end the same way, with all modes off.
  if (!on || !GetTrace_CursorUt()) {
    SetCursorsOff_27();
    return;
  }
  // Measure is the one mode that passes this point during continuous acquisition.
  if (Running_Continuous()) {
    if (f.AnalysisCursors) {
      WriteAlertLine_TermIO("Cannot drag cursors during continuous acquisition!");
      return;
    }
    if (f.Scan) {
      WriteAlertLine_TermIO("Cannot scan during continuous acquisition!");
      return;
    }
  }
  ResetMeasure_CursorUt();
  ShowCursorItems_24();
  ShowHideCursorItem_26();
  // The window is updated before the cursors are shown, the same order as in DoUpdateWindow_45,
  // because the update copies the stored picture to the screen.
  UpdateWindow_OsciDialog();
  ShowCursors_CursorUt(show);
}

void OsciCursors_29() { DoCursors_28(kCursors, false); }

void SetScan_30() {
  Flags_CursorUt.WholeTrace = false;
  // Scan is refused here, before DoCursors_28 could switch off another mode, so a running Measure
  // stays on and only the Scan switch falls back.
  if (Running_Continuous() && Flags_CursorUt.Scan) {
    WriteAlertLine_TermIO("Cannot scan during continuous acquisition!");
    Flags_CursorUt.Scan = false;
    Redraw(kScan);
    return;
  }
  DoCursors_28(kScan, false);
}

// ---- drawing area -------------------------------------------------------------------------------

void DoUpdateWindow_45() {
  UpdateWindow_OsciDialog();
  if (AnyPointerMode()) UpdateCursors_CursorUt();
}

// ---- callbacks ----------------------------------------------------------------------------------

// Called with the clicked item before it runs; never stops it.
bool HelpProc_60(int32_t item) {
  // Items 1 to 6 and 8 to 10 work with the pointer modes and leave them on. A click on another
  // item, such as Freeze (12), first ends the mode.
  if ((item >= kMoveLLeft && item <= kOsciWindow) || (item >= kMeasure && item <= kCursors))
    return false;
  if (item == kDispTrace) PaintTraceColor_56();
  CursorsOff_OsciDialog();
  return false;
}

void ResizeProc_50(int32_t kind) {
  if (kind != 0 || Dialog_OsciDialog.Iconized) return;
  const DialogItem* t = qm::dialog::ItemOf(D(), 0, true);
  if (!t) return;
  SettingsRecord& s = Settings_Setup;
  const int32_t width = t->ItemRect.right - t->ItemRect.left;
  const int32_t height = t->ItemRect.bottom - t->ItemRect.top;
  // The settings still hold the old size here and serve as the base for moving the items. They
  // take the new size only at the end; stored earlier, old and new would be equal.
  ResizeItems_OsciFill(width, height, s.OsciWidth, s.OsciHeight);
  CreateItemWindow_ModDialogUt(D(), kOsciWindow);
  Erase_Display(false, true);
  s.OsciWidth = int16_t(width);
  s.OsciHeight = int16_t(height);
}

void Activate_48() {
  SetCopyToClipboard_OsciProcs();
  UpdateCursors_25();
}

void Deactivate_47() { CursorsOff_OsciDialog(); }

bool HideDialog_61(int32_t) {
  Hide_ModDialog(D());
  return true;
}

void ResetColors_31() {
  if (!Dialog_OsciDialog.Open) return;
  CustomColors_OsciFill();
  Update_ModDialog(D());
}

bool BroadcastCall_49(int32_t message) {
  return AnswerBroadcast_DialogUt(D(), message, ResetColors_31, nullptr, kWindowSwitch);
}

// Items the window lacks are skipped. A null variable means that no program variable is tied to
// the item; the filter field, for instance, exchanges its value through its two procedures.
void Bind(int32_t item, void* variable, DialogProc execute, DialogProc update) {
  if (Item(item)) FillProcField_ModDialogUt(D(), item, variable, execute, update);
}

void FillProcs_64() {
  SettingsRecord& s = Settings_Setup;
  CursorFlags& f = Flags_CursorUt;
  Bind(kMoveLLeft, nullptr, MoveLeftBoundLeft_CursorUt, nullptr);
  Bind(kMoveLRight, nullptr, MoveLeftBoundRight_CursorUt, nullptr);
  Bind(kToNotebook, nullptr, ToNotebook_CursorUt, nullptr);
  Bind(kMoveRLeft, nullptr, MoveRightBoundLeft_CursorUt, nullptr);
  Bind(kMoveRRight, nullptr, MoveRightBoundRight_CursorUt, nullptr);
  Bind(kOsciWindow, nullptr, HandleMouseClick_CursorUt, DoUpdateWindow_45);
  if (DialogItem* area = Item(kOsciWindow)) area->Executable = true;
  if (Item(kUsername)) FillEdittextField_ModDialogUt(D(), kUsername, s.Username, 79);
  Bind(kMeasure, &f.Measure, SetMeasure_OsciDialog, UpdateCursors_25);
  Bind(kScan, &f.Scan, SetScan_30, UpdateCursors_25);
  Bind(kCursors, &f.AnalysisCursors, OsciCursors_29, UpdateCursors_25);
  Bind(kFreeze, nullptr, ToggleFreeze_23, nullptr);
  Bind(kRepaint, nullptr, Repaint_OsciProcs, nullptr);
  Bind(kWipe, nullptr, HandleWipe_62, nullptr);
  Bind(kOverlSer, &s.OverlayAll, UpdateOverlays_OsciDialog, nullptr);
  Bind(kOverlSwp, &s.OverlaySweeps, SetOverlaySweeps_46, nullptr);
  Bind(kDispTraceCol, nullptr, nullptr, SetTraceItemColor_57);
  Bind(kDispTrace, nullptr, SetSelectedTrace_59, UpdateSelectedTrace_58);
  Bind(kDFilter, nullptr, SetDigFilter_38, UpdateDigFilter_37);
  Bind(kResetY, nullptr, ResetY_OsciProcs, nullptr);
  Bind(kYCenter, nullptr, AutoCenter_OsciProcs, nullptr);
  Bind(kResetX, nullptr, ResetX_OsciProcs, nullptr);
  Bind(kAutoSweep, nullptr, AutoYScaleSweep_OsciProcs, nullptr);
  Bind(kAutoYScaleSeries, nullptr, AutoYScaleSeries_OsciProcs, nullptr);
  Bind(kResetP, nullptr, ResetPage_53, nullptr);
  Bind(kPageLeft, nullptr, MoveLeft_OsciProcs, nullptr);
  Bind(kPage, &State_Display.PageNumber, SetPage_OsciProcs, nullptr);
  Bind(kPageRight, nullptr, MoveRight_OsciProcs, nullptr);
  Bind(kWindowSwitch, &s.WindowSwitch[79], SwitchToWindow_OsciProcs, nullptr);
  qm::osci::BindScaleItems();
  if (DialogItem* left = Item(kPageLeft)) {
    left->DrawProc = LeftArrow_DialogUt;
    left->NoTracking = true;
  }
  if (DialogItem* right = Item(kPageRight)) {
    right->DrawProc = RightArrow_DialogUt;
    right->NoTracking = true;
  }
  if (DialogItem* list = Item(kWindowSwitch)) list->ClickExecutes = true;
  ShowCursorItems_24();
  DoConfigureTrace_51();
  ConfigureXWidth_OsciDialog();
  // The callbacks not replaced here are passed back as they stand in the record, so this call
  // keeps them.
  DialogCallbacks& p = Dialog_OsciDialog.Procs;
  SetProcs_ModDialog(D(), HelpProc_60, ResizeProc_50, Activate_48, Deactivate_47, p.BeforeEvent,
                     p.NotProcessed, p.AfterEvent, p.PrepareUpdate, HideDialog_61,
                     BroadcastCall_49, p.ExecuteCheck);
}

}  // namespace

// ---- lifecycle ----------------------------------------------------------------------------------

bool Initialize_OsciDialog() {
  SettingsRecord& s = Settings_Setup;
  // A stored size too small to hold the layout gives the window its design size.
  if (s.OsciWidth < kDesignWidth / 2 || s.OsciHeight < kDesignHeight / 2) {
    // Both sizes are replaced when either is too small. The limits are 200 and 144 (289 / 2 in
    // whole numbers), so a stored 199 by 300 becomes 400 by 289.
    s.OsciWidth = kDesignWidth;
    s.OsciHeight = kDesignHeight;
  }
  // The vertical position passed is OsciTop plus the height, so the height must be settled before
  // this call.
  if (!InitializeRecord_ModDialogUt(D(), ItemVector_OsciBase, true, true, "Oscilloscope",
                                    "Oscilloscope", s.DialogFont, s.DialogFontSize, kItemCount,
                                    s.OsciLeft, int16_t(s.OsciTop + s.OsciHeight), s.OsciWidth,
                                    s.OsciHeight, 900)) {
    OK_Alert("Cannot setup OsciDialog");
    return false;
  }
  if (!Initialize_ModDialog(D(), 0, FillDialog_OsciFill, CreateMenuLists_OsciFill, true, true,
                            false, s.OsciShow, false, "O")) {
    OK_Alert("Cannot initialize OsciDialog");
    return false;
  }
  // This window is made the current dialog while its procedures are filled in, and the previous
  // one is put back afterwards.
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  FillProcs_64();
  DialogPtr_ModDialog = previous;
  // A trace buffer cleared from the Buffer menu leaves the picture as Repaint draws it.
  qm::RepaintOscilloscope = Repaint_OsciProcs;
  CheckAllValues_ModDialogUt(D());
  Update_ModDialog(D());
  UpdateWindowPosition_ModDialogUt(D());
  Erase_Display(false, true);
  // The size the window really has is read back into the settings, since ResizeProc_50 takes them
  // as the old size at the next resize.
  if (const DialogItem* t = qm::dialog::ItemOf(D(), 0, true)) {
    Settings_Setup.OsciWidth = int16_t(t->ItemRect.right - t->ItemRect.left);
    Settings_Setup.OsciHeight = int16_t(t->ItemRect.bottom - t->ItemRect.top);
  }
  StoreAndAlert_ModDialog(D(), "Oscilloscope");
  return true;
}

void InitModule_OsciDialog() {
  SelectedTrace_OsciDialog = 1;
  ClearRecord_ModDialogUt(D());
  // The protocol runner wipes, erases and refreshes the oscilloscope through these: "Wipe at
  // Start", a SetOsci event's wipe, overlay and subtraction switches.
  qm::RunServices.wipeDisplay = Wipe_Display;
  // The lambda supplies the two arguments, as the service is called without any.
  qm::RunServices.eraseDisplay = [] { Erase_Display(true, true); };
  qm::RunServices.flushTraces = FlushTraces_Display;
  qm::RunServices.updateOverlays = UpdateOverlays_OsciDialog;
}

void Shutdown_OsciDialog() { Shutdown_ModDialog(D()); }

// ---- freeze -------------------------------------------------------------------------------------

bool Frozen_OsciDialog() {
  return Dialog_OsciDialog.Open && qm::dialog::BoundBoolean(Item(kFreeze));
}

// Sets only the switch and leaves the picture alone; code that must respect the freeze asks
// Frozen_OsciDialog.
void Freeze_OsciDialog() {
  DialogItem* freeze = Item(kFreeze);
  if (!freeze) return;
  qm::dialog::SetBoundBoolean(freeze, true);
  Redraw(kFreeze);
}

// Does nothing unless the window is frozen, so callers need not check first.
void Unfreeze_OsciDialog(bool redraw) {
  if (Frozen_OsciDialog()) DoUnfreeze(redraw);
}

// ---- statistics and title -----------------------------------------------------------------------

void UpdateStatistics_OsciDialog(void* group, void* series, void* sweep, TraceRecord* trace,
                                 int32_t count) {
  DialogItem* item = Item(kStatistics);
  if (!item) return;
  item->Text[0] = '\0';
  AppendTargetID_DialogUt(item->Text, 79, group, series, sweep, nullptr);
  // For trace 2 in a series of 12 sweeps the target's name is followed by " (2) of 12". Without a
  // sweep, or with a count of 0, the name stands alone.
  if (sweep && count > 0) {
    char tail[48];
    if (trace) {
      std::snprintf(tail, sizeof tail, " (%d)", int(trace->TraceCount));
      Concat_Strings(item->Text, 79, tail, int(sizeof tail) - 1);
    }
    std::snprintf(tail, sizeof tail, " of %d", int(count));
    Concat_Strings(item->Text, 79, tail, int(sizeof tail) - 1);
  }
  Redraw(kStatistics);
}

void SetTitle_OsciDialog(void* series) {
  if (AmplOnly_StimBase || !Dialog_OsciDialog.Open) return;
  char title[129] = {};
  const TreeHandle* tree = State_StimBase.CurrTree;
  if (tree && tree->DataFile.IsOpen)
    Assign_Strings(title, tree->DataFileName, 255);
  else
    Assign_Strings(title, "no file");
  // The label follows the file part even when no file is open, as in "no file / " and then the
  // label.
  if (series) {
    Concat_Strings(title, " / ");
    Concat_Strings(title, static_cast<SeriesRecord*>(series)->Label, 31);
  }
  DialogItem* t = qm::dialog::ItemOf(D(), 0, true);
  Assign_Strings(t->Text, title, 128);
  SetTitle_ModDialog(D(), t->Text, 79);
}

void ConcatTime_OsciDialog(char* text, int high, double time) {
  char clock[41] = {};
  ToTime_RealTime(time, clock, true);
  Concat_Strings(text, high, clock, 40);
}

// ---- pointer modes -----------------------------------------------------------------------------

void CursorsOff_OsciDialog() {
  // Leaving early matters because each click on an ordinary item and each deactivation comes
  // through here; without it, every one would update the whole window.
  if (!AnyPointerMode()) return;
  SetCursorsOff_27();
  Redraw(kMeasure);
  Redraw(kScan);
}

void SetCursors_OsciDialog() { DoCursors_28(kCursors, true); }

void SetMeasure_OsciDialog() {
  Flags_CursorUt.WholeTrace = false;
  DoCursors_28(kMeasure, false);
}

// ---- drawing area --------------------------------------------------------------------------------

void UpdateWindow_OsciDialog() {
  const DialogItem* area = Item(kOsciWindow);
  GraphWindow on = area ? area->KindPart.OnscreenWindow : nullptr;
  // When the area's output goes to another device, the clipboard drawing replaces the screen
  // update.
  if (on && GetOutputDevice_Graphics(on) != 0) {
    DrawToClipboard_OsciProcs();
    return;
  }
  // Without a valid last trace there is no picture to restore, so the area is erased. Otherwise
  // the off-screen picture, if one is used, is copied without drawing the traces again.
  if (!State_Display.LastTraceValid || !on) {
    Erase_Display(true, false);
  } else if (UseOffscreen_DialogUt(D(), kOsciWindow)) {
    Update_FastGraph(area->KindPart.OffscreenWindow);
    MarkForUpdate_Display();
  }
  // The first button stands for all four, since ShowCursorItems_24 shows and hides them together.
  // The run from 1 to 5 also takes in kToNotebook.
  if (const DialogItem* first = Item(kMoveLLeft); first && first->Visible)
    for (int32_t i = kMoveLLeft; i <= kMoveRRight; ++i) Redraw(i);
}

void UpdateOverlays_OsciDialog() { UpdateOverlays_OsciProcs(); }
