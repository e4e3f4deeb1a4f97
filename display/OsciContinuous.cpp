// display/OsciContinuous.cpp
// Continuous acquisition drawn into the oscilloscope page by page.
#include "OsciContinuous.h"

#include <algorithm>
#include <cmath>

#include "Continuous.h"
#include "Display.h"
#include "DisplayLocal.h"
#include "FastGraph.h"
#include "GraphPoly.h"
#include "Graphics.h"
#include "ModDialog.h"
#include "OnlineRun.h"
#include "OsciBase.h"
#include "OsciDialog.h"
#include "OsciProcs.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Tree.h"

namespace {

using qm::display::OsciItem;
using qm::display::SlotOf;

void Erase_1() { Erase_Display(true, true); }

TraceRecord* At(int32_t position) {
  return position >= 0 && position < TableSize_Continuous - 1 ? Run_Continuous.TraceOrder[position]
                                                              : nullptr;
}

// The slot of the trace gets the page's X window and its Y scaling; an erased slot gets its
// grid and labels again. The page's first point is drawn at xFirst.
void DrawTrace_2(void* series, void* sweep, TraceRecord* trace, double xFirst, double xLeft,
                 double xRight) {
  if (!trace || trace->TraceCount < 1 || trace->TraceCount > 32) return;
  DisplayTraceSlot* slot = SlotOf(trace->TraceCount);
  GraphWindow window = GetOffScreenWindow_Display();
  if (!slot || !window || !IsVisible_Display(trace)) return;
  const double oldWidth = slot->XMax - slot->XMin, oldHeight = slot->YTop - slot->YBottom;
  slot->XMin = xLeft;
  slot->XMax = xRight > xLeft ? xRight : xLeft + 1;
  SetYScaling_Display(series, trace, false, true);
  if (!(slot->YTop > slot->YBottom)) slot->YTop = slot->YBottom + 1;
  if (slot->XMax - slot->XMin != oldWidth || slot->YTop - slot->YBottom != oldHeight)
    slot->Drawn = false;
  SetScaling_Graphics(window, slot->XMin, slot->YBottom, slot->XMax, slot->YTop);
  if (!slot->Drawn) {
    SetScaleAndDrawLabels_75(sweep, trace, trace->TraceCount, State_Display.Erased, window);
    slot->Drawn = true;
  }
  State_Display.Erased = false;
  // The drawing places the held points from the trace's first loaded index on: the window is
  // moved by as much as that place differs from the page's.
  const double shift = trace->FirstLoadedPoint * trace->XInterval - xFirst;
  slot->XMin += shift;
  slot->XMax += shift;
  // The slot lends the trace's page for the drawing, its own memory stays as it is.
  float* const samples = slot->Samples;
  TraceRecord* const held = slot->Trace;
  const int32_t offset = slot->DataOffset;
  slot->Samples = static_cast<float*>(trace->DataBuffer);
  slot->Trace = trace;
  slot->DataOffset = trace->FirstLoadedPoint;
  void* group = series ? GetParent_Tree(series) : nullptr;
  DrawTrace_Display(group, series, sweep, trace, window, false, false);
  slot->Samples = samples;
  slot->Trace = held;
  slot->DataOffset = offset;
  slot->XMin -= shift;
  slot->XMax -= shift;
}

// The sweep's event markers in blue over the page, then the picture to the screen at once.
void FinishUpdate_3(void* sweep) {
  GraphWindow window = GetOffScreenWindow_Display();
  if (!window) return;
  const DisplayTraceSlot& first = State_StimBase.DisplayTraces[1];
  if (first.XMax > first.XMin) {
    SetScaling_Graphics(window, first.XMin, first.YBottom, first.XMax, first.YTop);
    DrawEventMarkers_Display(sweep, window, Blue_Graphics);
  }
  Update_FastGraph(window);
  MarkForUpdate_Display();
}

void ShowPage_4(int32_t page) {
  State_Display.PageNumber = std::max(page, 1);
  UpdatePageNumber_Display();
}

// The last page's traces again, dimmed when the settings grey the traces behind.
void DrawGreyPage_5() {
  GraphWindow window = GetOffScreenWindow_Display();
  if (!window) return;
  const SettingsRecord& s = Settings_Setup;
  for (int32_t p = 0; const TraceRecord* t = At(p); ++p) {
    const int32_t a = t->TraceCount;
    if (a < 1 || a > 32 || !State_StimBase.DisplayTraces[a].Drawn) continue;
    SetRGBForeColor_Graphics(window, s.GrayBackTrace ? s.DimmedTraceRGB[a] : s.TraceRGB[a]);
    Draw_GraphPoly(window, a);
  }
  Update_FastGraph(window);
  MarkForUpdate_Display();
}

bool Selecting_6() { return GetSelectionMode_ModDialog() == 1; }

int32_t SelectedTraceCount_7() { return SelectedTrace_OsciDialog; }

void CenterTrace_8(TraceRecord* trace, double center) {
  if (!trace || !std::isfinite(center)) return;
  SetTraceCenter_OsciProcs(trace, center, GetScaleIndex_Display(trace));
}

void SetTraceRange_9(TraceRecord* trace, double minimum, double maximum) {
  if (!trace || !(maximum > minimum)) return;
  SetTraceMinMax_OsciProcs(trace, maximum, minimum, GetScaleIndex_Display(trace));
}

void BandwidthChanged_10(int32_t traceCount) {
  if (traceCount != SelectedIndex_OsciDialog() || !OsciItem(qm::osci::kDFilter)) return;
  UpdateItem_ModDialog(&Dialog_OsciDialog, qm::osci::kDFilter);
}

void EnableSeriesScaling_11(bool enable) {
  DialogItem* item = OsciItem(qm::osci::kAutoYScaleSeries);
  if (!item || item->Enabled == enable) return;
  item->Enabled = enable;
  UpdateItem_ModDialog(&Dialog_OsciDialog, qm::osci::kAutoYScaleSeries);
}

void FindSeriesRange_12(void* series, TraceRecord* trace) {
  FindSeriesYrange_Display(series, trace);
}

bool ApplySeriesRange_13(TraceRecord* trace) { return NewSeriesYrange_Display(trace); }

// The page stays in the slot: the trace's current points are copied into the slot's own memory.
bool KeepPage_14(TraceRecord* trace) {
  if (!trace || trace->TraceCount < 1 || trace->TraceCount > 32 || !trace->DataBuffer)
    return false;
  int32_t bytes = 0;
  if (!AllocateTempBuffer_Display(trace->TraceCount, bytes)) return false;
  DisplayTraceSlot& slot = State_StimBase.DisplayTraces[trace->TraceCount];
  const int32_t n = std::clamp(trace->LoadedPoints, 0, bytes / 4);
  std::copy_n(static_cast<const float*>(trace->DataBuffer), n, slot.Samples);
  slot.Trace = trace;
  slot.DataOffset = trace->FirstLoadedPoint;
  return true;
}

// The analysis sees every point acquired so far (as many as the trace buffer holds), through
// the display slots as for a stored sweep; afterwards the slots and traces are as before.
void Analyse_15(void* series, void* sweep, bool first, bool last) {
  struct Saved {
    float* samples;
    TraceRecord* trace;
    int32_t offset, loaded, firstLoaded;
  };
  Saved saved[TableSize_Continuous] = {};
  const ContinuousRun& r = Run_Continuous;
  for (int32_t p = 0; TraceRecord* t = At(p); ++p) {
    const int32_t a = t->TraceCount;
    if (a < 1 || a > 32) continue;
    DisplayTraceSlot& slot = State_StimBase.DisplayTraces[a];
    saved[a] = {slot.Samples, slot.Trace, slot.DataOffset, t->LoadedPoints, t->FirstLoadedPoint};
    if (!t->NoCont) {
      t->LoadedPoints = std::clamp(r.PointsDone[a], 0, std::max(r.TracePoints, 0));
      t->FirstLoadedPoint = 0;
    }
    slot.Samples = static_cast<float*>(t->DataBuffer);
    slot.Trace = t;
    slot.DataOffset = t->FirstLoadedPoint;
  }
  const int32_t number = sweep ? static_cast<SweepRecord*>(sweep)->SweepCount : (first ? 1 : 0);
  OnlineAnalysis_OnlineRun(series, sweep, r.Stimulation, number == 1, last);
  for (int32_t p = 0; TraceRecord* t = At(p); ++p) {
    const int32_t a = t->TraceCount;
    if (a < 1 || a > 32) continue;
    DisplayTraceSlot& slot = State_StimBase.DisplayTraces[a];
    slot.Samples = saved[a].samples;
    slot.Trace = nullptr;
    slot.DataOffset = -1;
    t->LoadedPoints = saved[a].loaded;
    t->FirstLoadedPoint = saved[a].firstLoaded;
  }
}

}  // namespace

void InitModule_OsciContinuous() {
  qm::ContinuousDisplayServices& d = qm::ContinuousDisplay();
  d.Erase = Erase_1;
  d.DrawTrace = DrawTrace_2;
  d.FinishUpdate = FinishUpdate_3;
  d.ShowPage = ShowPage_4;
  d.DrawGreyPage = DrawGreyPage_5;
  d.Selecting = Selecting_6;
  d.SelectedTraceCount = SelectedTraceCount_7;
  d.CenterTrace = CenterTrace_8;
  d.SetTraceRange = SetTraceRange_9;
  d.BandwidthChanged = BandwidthChanged_10;
  d.EnableSeriesScaling = EnableSeriesScaling_11;
  d.FindSeriesRange = FindSeriesRange_12;
  d.ApplySeriesRange = ApplySeriesRange_13;
  d.KeepPage = KeepPage_14;
  d.Analyse = Analyse_15;
}
