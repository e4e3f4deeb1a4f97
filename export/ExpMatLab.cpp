// The MATLAB exporter: one MAT-file of double matrices, a matrix "Trace_g_s_w_t" (time or X,
// samples and, with "ExportStimulus", the stimulus) per exported trace in the order of the
// walk, each series' analysis graphs behind its sweeps, the overlaid analysis graphs behind the
// walk, and one matrix per visible trace buffer, named by its trace's label.
#include "ExpMatLab.h"

#include "DialogUt.h"
#include "ExpASCII.h"
#include "ExpBase.h"
#include "ForAll.h"
#include "MatFile.h"
#include "Mouse.h"
#include "OnlineExport.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace {

constexpr int32_t kBuffers = 4;

// The trace writer.
bool WriteTrace_5(void* group, void* series, void* sweep, TraceRecord* trace) {
  if (!Settings_Setup.ExportSweep) return true;
  if (State_StimBase.MarkedOnly && !GetMark_Tree(trace)) return true;
  SetWaitOrWatchCursor_Mouse();
  char name[32] = "Trace_";
  AppendTargetID_DialogUt(name, 31, group, series, sweep, trace);
  return WriteTrace_MatFile(name, 31, group, series, sweep, trace);
}

// DoWriteSweep_4: the sweep is shown (and analysed) even where none of its traces is written.
bool DoWriteSweep_4(void* group, void* series, void* sweep, bool) {
  if (State_StimBase.MarkedOnly && !GetMark_Tree(sweep) && !State_StimBase.MarkedTargetsOnly)
    return true;
  SetWaitOrWatchCursor_Mouse();
  SetStartPage_ExpASCII();
  if (!DisplaySweep_TreeProcs(group, series, sweep)) return false;
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    if (ShowTrace_ExpASCII(trace) && !WriteTrace_5(group, series, sweep, trace)) return false;
  }
  return true;
}

// The sweep-target writer.
bool WriteSweepTarget_6(void* group, void* series, void* sweep, bool flag) {
  if (State_StimBase.MarkedOnly && !GetMark_Tree(series)) return true;
  if (!DoWriteSweep_4(group, series, sweep, flag)) return false;
  if (Settings_Setup.ExportOnline == 1 && ParametricPlotToExport_OnlineExport())
    return Export_OnlineExport(series, 0);
  return true;
}

// The series writer: its sweeps, then its analysis graphs.
bool WriteSeries_7(void* group, void* series, bool flag) {
  MoveSelection_TreeProcs(group, series, SeriesLevel_Pulsed);
  if (!InSeries_ForAll(group, series, DoWriteSweep_4, flag)) return false;
  if (ExportOnline_OnlineExport(series, 1)) return Export_OnlineExport(series, 1);
  return true;
}

// The group writer.
bool WriteGroup_8(void* group, bool flag) {
  MoveSelection_TreeProcs(GetParent_Tree(group), group, GroupLevel_Pulsed);
  return InGroup_ForAll(group, WriteSeries_7, flag);
}

// WriteTraceBuffers_3: the visible buffers; their results leave the export's as it is.
void WriteTraceBuffers_3() {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t) return;
  for (int32_t b = 0; b < kBuffers; ++b) {
    const int32_t count = Index_TraceBuffer(b);
    if (!Visible_TraceBuffer(count) || !Loaded_TraceBuffer(count)) continue;
    TraceRecord* trace = Trace_TraceBuffer(b);
    if (!trace) continue;
    (void)WriteTrace_MatFile(trace->Label, 31, t->CurrGroup, t->CurrSeries, t->CurrSweep, trace);
  }
}

}  // namespace

void DoExport_ExpMatLab() {
  const CursorShape cursor = GetCursorShape_Mouse();
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t) return;
  // The target as the dispatcher fixed it; the walks move the Replay selection.
  void* root = t->CurrRoot;
  void* group = t->CurrGroup;
  void* series = t->CurrSeries;
  void* sweep = t->CurrSweep;
  auto* trace = static_cast<TraceRecord*>(t->CurrTrace);
  if (!SelectFile_ExpASCII("MAT file", ".mat")) return;
  if (!Open_MatFile(FileName_ExpBase)) {
    qm::ReportExportFailure("Opening MAT-file");
    SetCursorShape_Mouse(cursor);
    return;
  }
  qm::ExportHooks.startRunning("exporting");
  MoveTreeLevel_TreeProcs();
  BlockAsyncUpdates_DialogUt(OldAsyncUpdates_ExpBase);
  UpdateAll_DialogUt();
  bool ok = false;
  switch (TargetLevel_ExpBase) {
    case RootLevel_Pulsed: ok = InRoot_ForAll(root, WriteGroup_8, false); break;
    case GroupLevel_Pulsed: ok = WriteGroup_8(group, false); break;
    case SeriesLevel_Pulsed: ok = WriteSeries_7(group, series, false); break;
    case SweepLevel_Pulsed: ok = WriteSweepTarget_6(group, series, sweep, false); break;
    case TraceLevel_Pulsed: ok = WriteTrace_5(group, series, sweep, trace); break;
    default: ErrorMessage_ExpBase("illegal Tree level.", false, false); break;
  }
  if (ok && TargetLevel_ExpBase <= SeriesLevel_Pulsed && ExportOnline_OnlineExport(nullptr, 2))
    ok = Export_OnlineExport(nullptr, 2);
  WriteTraceBuffers_3();
  ok = Close_MatFile(ok) && ok;
  if (ok)
    MoveLeft_TreeProcs(TargetLevel_ExpBase);
  else
    qm::ReportExportFailure("Problems generating MAT-file.");
  qm::ExportHooks.stopRunning();
  SetCursorShape_Mouse(cursor);
}
