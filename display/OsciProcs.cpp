// The oscilloscope's operations: redrawing the last display, centring and automatic Y
// scaling, resetting the scales, pages and the page arrows, and the copy of the shown display
// to the clipboard or a picture file.
#include "OsciProcs.h"

#include <algorithm>
#include <cmath>

#include "Alert.h"
#include "Continuous.h"
#include "ControlLink.h"
#include "CopyToClipboard.h"
#include "Cursors.h"
#include "DataFile.h"
#include "DialogUt.h"
#include "Display.h"
#include "InputDialog.h"
#include "MainMenus.h"
#include "ModDialog.h"
#include "Mouse.h"
#include "OsciBase.h"
#include "OsciDialog.h"
#include "OsciLocal.h"
#include "Pulsed.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "SysTime.h"
#include "TermIO.h"
#include "TraceProperty.h"
#include "Tree.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace qm {
OsciClockProc OsciPageClock = GetTime_RealTime;
OsciPauseProc OsciPagePause = [] { Mach_Sleep(0.005); };
}  // namespace qm

using namespace qm::osci;

namespace {

SettingsRecord& S() { return Settings_Setup; }
DisplayEngineState& E() { return State_Display; }

bool HasLastSweep() { return E().LastTraceValid && E().LastSeries && E().LastSweep; }

TraceRecord* Child(void* sweep, int32_t i) { return static_cast<TraceRecord*>(Get_Tree(sweep, i)); }

// Every trace of the sweep is in the file (a redraw reads from there).
bool SweepStored_24(void* sweep) {
  if (!sweep) return false;
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i)
    if (!GetStore_Tree(Get_Tree(sweep, i))) return false;
  return true;
}

void DoDrawLast_25(bool erase, bool flush) {
  Unfreeze_OsciDialog(false);
  SyncTBufScale_TraceProperty();
  if (State_StimBase.AcquiringSeries) {
    if (erase) Erase_Display(true, true);
    return;
  }
  if (flush) FlushTraces_Display();
  if (erase) Erase_Display(true, true);
  // A sweep shown while frozen became the last sweep without any of its traces being drawn:
  // the last drawn trace is then another sweep's, or none, and is replaced by the trace the
  // sweep's display draws last (its first), so that the sweep is drawn again and no trace is
  // drawn under another sweep's name.
  void* sweep = E().LastSweep;
  if (E().LastSweepComplete && E().LastTraceValid && sweep && Entries_Tree(sweep) > 0 &&
      (!E().LastTrace || GetParent_Tree(E().LastTrace) != sweep))
    E().LastTrace = Child(sweep, 1);
  const TreeHandle* tree = State_StimBase.CurrTree;
  const int32_t level = tree ? tree->CurrLevel : 0;
  const bool color3D = (S().Graph3D & Graph3DColor_Display) != 0;
  if (E().LastSweepComplete && (level <= SweepLevel_Pulsed || color3D)) {
    if (SweepStored_24(E().LastSweep)) {
      if (color3D && S().OverlaySweeps && GetSelectionMode_ModDialog() == kStillSelecting)
        LastSeries_Display();
      else
        LastSweep_Display();
    }
  } else {
    if (E().LastTraceValid && E().LastTrace && GetStore_Tree(E().LastTrace)) LastTrace_Display();
  }
  UpdatePageNumber_Display();
}

// The zero offset the held samples have lost: the trace's cached Y range is of its samples as
// recorded, and the series range takes this off again.
double ZeroOffset(const TraceRecord* t) { return S().SubtractZero ? t->ZeroData : 0; }

// Keeps a range of held samples as the trace's cached Y range.
void KeepRange(TraceRecord* t, double min, double max) {
  t->YMin = min + ZeroOffset(t);
  t->YMax = max + ZeroOffset(t);
  t->ValidYrange = true;
}

// The trace's range over the given held samples, computed afresh without disturbing its cache
// unless asked to keep it; FALSE when no valid range results.
bool FreshRange(TraceRecord* t, const float* data, int32_t count, double& min, double& max,
                bool keep) {
  const double savedMin = t->YMin, savedMax = t->YMax;
  const bool savedValid = t->ValidYrange;
  t->ValidYrange = false;
  GetTraceYrange_DataFile(*t, data, count);
  const bool ok = t->ValidYrange;
  min = t->YMin;
  max = t->YMax;
  if (keep && ok) KeepRange(t, min, max);
  if (!keep || !ok) {
    t->YMin = savedMin;
    t->YMax = savedMax;
    t->ValidYrange = savedValid;
  }
  return ok;
}

// A trace whose held samples are all one finite level has no range of its own; it gets a
// narrow band around that level (a thousandth of its full scale each way), so that automatic
// scaling still brings it into view. FALSE when the samples differ or none is finite.
bool FlatRange(const TraceRecord* t, const float* data, int32_t count, double& min, double& max) {
  double level = 0;
  bool seen = false;
  for (int32_t i = 0; i < count; ++i) {
    if (!std::isfinite(data[i])) continue;
    if (seen && double(data[i]) != level) return false;
    level = data[i];
    seen = true;
  }
  if (!seen) return false;
  const double half = 0.001 * (t->YRange > 0 ? t->YRange : std::max(std::fabs(level), 1.0));
  min = level - half;
  max = level + half;
  return min < max;
}

void AutoYScale_23(bool seriesArg) {
  if (Running_Continuous()) {
    AutoYScaleSweep_Continuous();
    return;
  }
  if (!HasLastSweep()) return;
  const bool series = seriesArg && !State_StimBase.AcquiringSeries;
  void* lastSeries = E().LastSeries;
  void* lastSweep = E().LastSweep;
  const int32_t count = SelectedTrace_OsciDialog;
  TraceRecord* trace = nullptr;
  if (!TraceCountToTrace_Display(lastSweep, count, trace)) return;
  int32_t first = 0, n = 0;
  GetDataRange_Display(trace, first, n);
  const float* data = GetTraceData_Display(lastSeries, lastSweep, trace, false);
  if (n < 2 || !data) return;
  if (count >= 0 && count < kTraceSlots_Setup) {
    S().AutoGain[count] = 1;
    S().AutoOffset[count] = 0;
  }
  double min = 0, max = 0;
  if (!FreshRange(trace, data + first, n, min, max, false) &&
      !FlatRange(trace, data + first, n, min, max))
    return;
  const bool autoY = S().AutoYScaling && !S().FixedYScale;
  if (series || autoY) {
    const int32_t position = GetEntry_Tree(trace);
    for (int32_t i = 1; i <= Entries_Tree(lastSeries); ++i) {
      void* sweep = Get_Tree(lastSeries, i);
      TraceRecord* t = position >= 1 && position <= Entries_Tree(sweep) ? Child(sweep, position)
                                                                      : nullptr;
      if (!t) break;
      bool loaded = false;
      if (series && LoadTrace_Display(lastSeries, sweep, t, true)) {
        loaded = true;
        const float* d = GetTraceData_Display(lastSeries, sweep, t, false);
        const int32_t m = std::min(n, std::max(t->LoadedPoints - first, 0));
        double lo = 0, hi = 0;
        bool ok = d && m >= 2 && FreshRange(t, d + first, m, lo, hi, autoY);
        if (d && m >= 2 && !ok && FlatRange(t, d + first, m, lo, hi)) {
          ok = true;
          if (autoY) KeepRange(t, lo, hi);
        }
        if (ok && !autoY) {
          MinMax_Display(lo, min, max);
          MinMax_Display(hi, min, max);
        }
      }
      if ((!series || !loaded) && autoY) KeepRange(t, min, max);
    }
    if (autoY) {
      FindSeriesYrange_Display(lastSeries, trace);
      min = trace->SeriesYMin;
      max = trace->SeriesYMax;
    }
  }
  SetTraceMinMax_OsciProcs(trace, max, min, count);
  if (series && S().OverlaySweeps) {
    Erase_Display(true, true);
    LastSeries_Display();
  } else {
    DrawLast_OsciProcs();
  }
}

void AutoCenterTrace_22(int32_t count) {
  TraceRecord* t = nullptr;
  if (TraceCountToTrace_Display(E().LastSweep, count, t) && IsVisible_Display(t))
    SetTraceCenter_OsciProcs(t, CenterOffset_Display(t, 1), count);
}

// The page offset in the plain mode that puts the value into the middle of the window, the
// trace's own Y offset included.
// The plain-mode offset that puts centre in the middle of the picture. With channels stacked in
// bands the offset is stored for slot 0 and spread over the bands, each shown with a gain n
// times smaller, so the band's own gain is the one that places it.
double PlainOffset(double centre, double gain, double range, double yOffset) {
  const int32_t n = S().MultiChannels;
  if (n > 1) gain /= n;
  const double frozen = -(centre * gain + yOffset) / (2 * range);
  return S().FreezeZeroLine ? frozen : frozen / gain;
}

bool EndOfPage_26() {
  if (!E().LastTraceValid) return true;
  const double last = GetLastPage_Display(E().LastSeries, E().LastSweep);
  if (last > E().PageNumber) return false;
  // A sweep shorter than one page ends on the first page, not on a fraction of it.
  E().PageNumber = std::max(last, 1.0);
  return true;
}

// Pages move in steps of a tenth; rounding keeps them on that grid.
double OnGrid(double page) { return std::round(page * 1e6) / 1e6; }

// Waits until the given time while the button is held; FALSE when it was released or the user
// stopped the task.
bool HeldUntil(double until) {
  for (;;) {
    qm::platform::SamplePointer();
    if (!ButtonDown_Mouse() || qm::ControlWindow.aborted()) return false;
    if (qm::OsciPageClock() >= until) return true;
    qm::OsciPagePause();
  }
}

void DoMove_27(int32_t item) {
  if (State_StimBase.AcquiringSeries) {
    WriteAlertLine_TermIO("Cannot move page while acquiring!");
    return;
  }
  const bool right = item == kPageRight;
  const bool single = !ButtonDown_Mouse();
  const double step = S().OverlayPages ? 1 : 0.1;
  AbsolutePageNumber_Display();
  UpdatePageNumber_Display();
  double t = qm::OsciPageClock();
  for (;;) {
    double& page = E().PageNumber;
    if (right) {
      // At the end a beep and no change: the page drawn stays the page the field shows.
      const double drawn = page;
      if (EndOfPage_26()) {
        page = drawn;
        Beep_Alert();
        break;
      }
      page = OnGrid(page + step);
    } else {
      page = std::max(1.0, OnGrid(page - step));
    }
    DoDrawLast_25(!S().OverlayPages, true);
    if (S().OverlayPages || single || (!right && page <= 1)) break;
    if (!HeldUntil(t + 0.2)) break;
    t += 0.2;
    if (DialogItem* button = Item(item)) {
      button->Inverted = true;
      Redraw(item);
    }
  }
  if (DialogItem* button = Item(item)) button->Inverted = false;
  Redraw(item);
  Dialog_OsciDialog.DefaultEditItem = kPage;
}

// The replay selection names a trace: something can be copied.
bool SelectionComplete() {
  const TreeHandle* t = State_StimBase.CurrTree;
  return t && t->CurrGroup && t->CurrSeries && t->CurrSweep && t->CurrTrace;
}

void CopyModes(bool& seriesMode, bool& sweepMode) {
  const int32_t shown = State_StimBase.CurrTree ? State_StimBase.CurrTree->LastDisplayKind : 4;
  seriesMode = S().OverlaySweeps && shown <= SeriesLevel_Pulsed;
  sweepMode = S().OverlayTraces && shown <= SweepLevel_Pulsed;
}

void ToClipboard_20() {
  if (OptionCopyDialog_CopyToClipboard()) return;
  if (E().Erased || !SelectionComplete()) return;
  const TreeHandle* t = State_StimBase.CurrTree;
  bool seriesMode = false, sweepMode = false;
  CopyModes(seriesMode, sweepMode);
  char name[257] = {};
  DefaultName_CopyToClipboard(name, 256);
  Concat_Strings(name, 256, "_");
  AppendTargetID_DialogUt(name, 256, t->CurrGroup, t->CurrSeries,
                          seriesMode ? nullptr : t->CurrSweep,
                          seriesMode || sweepMode ? nullptr : t->CurrTrace);
  GraphWindow window = GetOnScreenWindow_Display();
  bool saved = false;
  if (!window || !SetOutput_CopyToClipboard(window, saved, name)) return;
  DrawToClipboard_OsciProcs();
  ResetOutput_CopyToClipboard(window, saved);
  Erase_Display(true, true);
  Repaint_OsciProcs();
}

// The X window of slot 1 becomes the fixed X window, so the picture stays where it is.
void FixedXOn() {
  const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[1];
  S().FixedXWidth = true;
  S().FixedXmin = slot.XMin + E().XCoordCorrection;
  S().FixedXmax = slot.XMax + E().XCoordCorrection;
  ConfigureXWidth_OsciDialog();
  DrawLast_OsciProcs();
}

}  // namespace

// ---- small services -----------------------------------------------------------------------

bool ShiftKey_OsciProcs() {
  KeyCode key = 0;
  uint8_t character = 0;
  ModifierSet modifiers = 0;
  GetActiveKey_ModDialog(key, character, modifiers);
  return (modifiers & 2u) != 0;
}

void UpdateMenus_OsciProcs() { Update_MainMenus(); }

void DrawLast_OsciProcs() { DoDrawLast_25(true, false); }

void ReloadLast_OsciProcs() { DoDrawLast_25(true, true); }

void Repaint_OsciProcs() { ShowSelection_TreeProcs(false); }

void SwitchToWindow_OsciProcs() {
  if (const DialogItem* list = Item(kWindowSwitch))
    qm::Switcher.listSwitch(*static_cast<const uint8_t*>(list->Variable));
}

void SetCopyToClipboard_OsciProcs() {
  SetCopyPasteProcs_CopyToClipboard(true, ToClipboard_20, false, nullptr);
}

void DrawToClipboard_OsciProcs() {
  if (E().Erased || !SelectionComplete()) return;
  bool seriesMode = false, sweepMode = false;
  CopyModes(seriesMode, sweepMode);
  void* group = E().LastGroup;
  void* series = E().LastSeries;
  E().LastTraceValid = false;
  E().DrawingToClipboard = true;
  if (seriesMode && series) {
    const CursorShape shape = GetCursorShape_Mouse();
    SetWatchCursor_Mouse();
    for (int32_t i = 1; i <= Entries_Tree(series); ++i)
      if (!DoSweep_Display(group, series, Get_Tree(series, i), true, false, false, true)) break;
    SetCursorShape_Mouse(shape);
  } else if (sweepMode) {
    Sweep_Display(group, series, E().LastSweep, true, false, true);
  } else {
    Trace_Display(group, series, E().LastSweep, E().LastTrace, true);
  }
  E().DrawingToClipboard = false;
}

void UpdateOverlays_OsciProcs() {
  SettingsRecord& s = S();
  if (s.OverlayAll) s.OverlaySweeps = true;
  if (s.OverlaySweeps) s.OverlayTraces = true;
  if (Running_Continuous() && !s.OverlaySweeps && !Frozen_OsciDialog()) Erase_Display(false, true);
  UpdateMenus_OsciProcs();
  Redraw(kOverlSer);
  Redraw(kOverlSwp);
}

// ---- scaling ------------------------------------------------------------------------------------

void ResetX_OsciProcs() {
  SettingsRecord& s = S();
  const bool wasFixed = s.FixedXWidth;
  bool accepted = true;
  if (wasFixed) {
    accepted = Two_InputDialog("X-coords (Cancel = auto):", "X-min:", &s.FixedXmin,
                               kInputLongReal, "X-max:", &s.FixedXmax, kInputLongReal);
    s.FixedXWidth = accepted;
  } else {
    s.StartTime = 0;
    s.EndTime = 1;
    State_StimBase.DisplayStartTime = 0;
    State_StimBase.DisplayEndTime = 1;
  }
  E().PageNumber = 1;
  DrawLast_OsciProcs();
  if (wasFixed && !accepted)
    FixedXOn();
  else
    UpdatePageNumber_Display();
}

void ResetY_OsciProcs() {
  SettingsRecord& s = S();
  const bool all = ShiftKey_OsciProcs();
  const int32_t only = SelectedIndex_OsciDialog();
  for (int32_t i = all ? 0 : only; i <= (all ? kTraceSlots_Setup - 1 : only); ++i) {
    if (s.FixedYScale) {
      TraceRecord* t = nullptr;
      if (E().LastSweep && TraceCountToTrace_Display(E().LastSweep, i, t)) {
        s.FixedYmax[i] = t->YRange - t->YOffset;
        s.FixedYmin[i] = -t->YRange - t->YOffset;
      }
    } else if (s.AutoYScaling) {
      s.AutoGain[i] = 1;
      s.AutoOffset[i] = 0;
    } else {
      s.DispGain[i] = 1;
      s.DispOffset[i] = 0;
    }
  }
  HandleMultiChannels_OsciDialog();
  DrawLast_OsciProcs();
  Redraw(kYScale);
  Redraw(kYOffset);
}

void SetTraceCenter_OsciProcs(TraceRecord* trace, double value, int32_t scaleIndex) {
  SettingsRecord& s = S();
  int32_t i = s.MultiChannels > 1 ? 0 : scaleIndex;
  if (!trace || i < 0 || i >= kTraceSlots_Setup) return;
  if (s.FixedYScale) {
    const double e = value - (s.FixedYmax[i] + s.FixedYmin[i]) / 2;
    s.FixedYmax[i] += e;
    s.FixedYmin[i] += e;
  } else if (s.AutoYScaling) {
    // The automatic window is centred at mid - range x offset / zoom, and a band of n stacked
    // channels moves n times as far per unit of offset.
    const double min = trace->SeriesYMin, max = trace->SeriesYMax;
    const double bands = s.MultiChannels > 1 ? s.MultiChannels : 1;
    if (max > min)
      s.AutoOffset[i] = s.AutoGain[i] * ((max + min) / 2 - value) / ((max - min) * bands);
  } else if (trace->YRange > 0 && s.DispGain[i] != 0) {
    s.DispOffset[i] = PlainOffset(value, s.DispGain[i], trace->YRange, trace->YOffset);
  }
  HandleMultiChannels_OsciDialog();
  Redraw(kYScale);
  Redraw(kYOffset);
}

void AutoCenter_OsciProcs() {
  const bool all = S().MultiChannels <= 1 && ShiftKey_OsciProcs();
  if (Running_Continuous()) {
    AutoCenter_Continuous(all);
    return;
  }
  if (!HasLastSweep()) return;
  if (all) {
    for (int32_t j = 1; j <= Entries_Tree(E().LastSweep); ++j)
      AutoCenterTrace_22(Child(E().LastSweep, j)->TraceCount);
  } else {
    AutoCenterTrace_22(SelectedTrace_OsciDialog);
  }
  Dialog_OsciDialog.DefaultEditItem = kYOffset;
  Redraw(kYScale);
  Redraw(kYOffset);
  DrawLast_OsciProcs();
}

void SetTraceMinMax_OsciProcs(TraceRecord* trace, double maximum, double minimum,
                              int32_t scaleIndex) {
  SettingsRecord& s = S();
  const int32_t n = s.MultiChannels;
  const int32_t i = n > 1 ? 0 : scaleIndex;
  if (i < 0 || i >= kTraceSlots_Setup) return;
  const double m = 0.05 * (maximum - minimum);
  const double top = maximum + m, bottom = minimum - m, h = top - bottom;
  s.AutoGain[i] = 1;
  s.AutoOffset[i] = 0;
  if (trace && trace->YRange > 0 && h > 0) {
    const double R = trace->YRange;
    const double g = 2 * R / h;
    s.DispGain[i] = g;
    s.DispOffset[i] = PlainOffset((top + bottom) / 2, g, R, trace->YOffset);
  }
  s.FixedYmax[i] = top;
  s.FixedYmin[i] = bottom;
  HandleMultiChannels_OsciDialog();
  Redraw(kYScale);
  Redraw(kYOffset);
}

void AutoYScaleSweep_OsciProcs() { AutoYScale_23(false); }

void AutoYScaleSeries_OsciProcs() { AutoYScale_23(true); }

// ---- pages ---------------------------------------------------------------------------------------

void SetPage_OsciProcs() {
  if (State_StimBase.AcquiringSeries) {
    WriteAlertLine_TermIO("Cannot set page while acquiring!");
    return;
  }
  AbsolutePageNumber_Display();
  UpdatePageNumber_Display();
  if (!E().LastTraceValid) return;
  EndOfPage_26();
  DrawLast_OsciProcs();
}

void MoveLeft_OsciProcs() { DoMove_27(kPageLeft); }

void MoveRight_OsciProcs() { DoMove_27(kPageRight); }
