// The replay operations: module state, selection forwarding to the Replay window, and the
// replay display of stored and just-acquired sweeps.
#include "TreeProcs.h"

#include "ControlLink.h"
#include "DialogUt.h"
#include "Display.h"
#include "FastGraph.h"
#include "ModDialogLoop.h"
#include "OnlineRun.h"
#include "OsciDialog.h"
#include "ParamsWindowLink.h"
#include "PgfDialog.h"
#include "ProtRun.h"
#include "Pulsed.h"
#include "RemoteLink.h"
#include "ReplayLink.h"
#include "SettingsRecord.h"
#include "StimRecords.h"
#include "StateRecord.h"
#include "StimDecode.h"
#include "StimRun.h"
#include "Strings.h"
#include "TermIO.h"
#include "TraceExtensions.h"
#include "Tree.h"
#include "TreeDialog.h"
#include "TreeTools.h"
#include "TreeProcsLocal.h"

bool Replaying_TreeProcs = false;
char LabelToMark_TreeProcs[32] = {};

namespace {

bool OfflineMode_24 = true;   // stored data is shown; FALSE only while an acquired sweep is
bool DoAnalyze_22 = true;     // the display walk runs the analysis on each sweep
// Set while an acquired sweep is shown; a stored-data walk that finds it set afterwards was
// interrupted by the acquisition and stops.
bool Interrupt_23 = false;

using qm::replay::FileOpen;
using qm::replay::MarkedOnly;
using qm::replay::T;

// A stored-data walk stops when an acquired sweep was shown while it polled events.
bool Interrupted() {
  if (OfflineMode_24 && Interrupt_23) {
    qm::WriteNoticeLine("Interrupting replay for acquisition... ");
    Interrupt_23 = false;
    return true;
  }
  return false;
}

int32_t SweepCountOf(void* series, void* sweep) {
  if (OfflineMode_24) return Entries_Tree(series);
  TreeHandle* t = T();
  if (!t || !sweep) return 0;
  auto* stim = static_cast<StimulationRecord*>(
      Get_Tree(t->StimRoot, static_cast<SweepRecord*>(sweep)->StimCount));
  return stim ? stim->NumberSweeps : 0;
}

// Shows one sweep with its traces from the last to the first and runs the analysis on it.
bool ShowSweep(void* group, void* series, void* sweep, bool advance) {
  const bool newSeries = series != State_Display.LastSeries || !State_Display.LastTraceValid;
  MoveSelection_TreeProcs(series, sweep, SweepLevel_Pulsed);
  if (State_StimBase.RunState == 2) return true;
  UpdateStatistics_OsciDialog(group, series, sweep, nullptr, SweepCountOf(series, sweep));
  // Stored sweeps are read from the file; an acquired sweep still holds its samples.
  const bool fromFile = OfflineMode_24;
  if (!LoadTracesAndDrawGrids_Display(series, sweep, fromFile, false, true)) return false;
  State_Display.LastTraceValid = true;
  State_Display.LastSeries = series;
  State_Display.LastSweep = sweep;
  // The picture reaches the screen once, when all traces are drawn.
  const bool deferred = State_Display.DeferScreenCopy;
  State_Display.DeferScreenCopy = true;
  bool ok = true;
  for (int32_t i = Entries_Tree(sweep); ok && i >= 1; --i) {
    auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    MoveSelection_TreeProcs(sweep, trace, TraceLevel_Pulsed);
    if (State_StimBase.RunState == 2) continue;
    // The grid set-up above has just loaded every shown trace into its slot: drawn from there.
    // A trace that is not shown (the X half of a parametric pair) is read from the file.
    ok = IsVisible_Display(trace) ? Trace_Display(group, series, sweep, trace, false)
                                  : LoadTrace_Display(series, sweep, trace, fromFile);
  }
  State_Display.DeferScreenCopy = deferred;
  if (!ok) return false;
  if (GraphWindow window = GetOffScreenWindow_Display()) Update_FastGraph(window);
  MarkForUpdate_Display();
  State_Display.LastSweepComplete = true;
  if (DoAnalyze_22 && (!MarkedOnly() || GetMark_Tree(sweep))) {
    void* stim = T() ? Get_Tree(T()->StimRoot, static_cast<SweepRecord*>(sweep)->StimCount)
                     : nullptr;
    if (OfflineMode_24) {
      OfflineAnalysis_OnlineRun(series, sweep, stim, newSeries, advance);
    } else {
      const int32_t number = static_cast<SweepRecord*>(sweep)->SweepCount;
      const auto* s = static_cast<const StimulationRecord*>(stim);
      OnlineAnalysis_OnlineRun(series, sweep, stim, number == 1, s && number >= s->NumberSweeps);
    }
  }
  return !qm::ControlWindow.aborted();
}

// Holds while the run state is wait; FALSE when a stop, break or terminate is found.
bool HoldWhileWaiting() {
  while (State_StimBase.RunState == 1) {
    Poll_ModDialogLoop();
    if (State_StimBase.QuitRequested) break;
  }
  return State_StimBase.RunState < 3;
}

// Every sweep of the series, skipping unmarked ones in marked-only mode.
bool WalkSeries(void* group, void* series) {
  for (int32_t i = 1; i <= Entries_Tree(series); ++i) {
    void* sweep = Get_Tree(series, i);
    if (MarkedOnly() && !GetMark_Tree(sweep)) continue;
    if (Interrupted()) return false;
    if (!ShowSweep(group, series, sweep, true)) return false;
    if (!HoldWhileWaiting()) return false;
  }
  return State_StimBase.RunState < 3;
}

// The parameter lines of a shown target at its level, when "ShowTreeInfo" asks for them (in
// marked-only mode only for a marked node). Below the node its first children stand in.
void WriteTreeInfo(int32_t level, void* node) {
  TreeHandle* t = T();
  if (!t || !node || !Settings_Setup.ShowTreeInfo || (MarkedOnly() && !GetMark_Tree(node))) return;
  void* chain[5] = {t->DataRoot, nullptr, nullptr, nullptr, nullptr};
  chain[level] = node;
  for (int32_t l = level; l > 0; --l) chain[l - 1] = GetParent_Tree(chain[l]);
  for (int32_t l = level; l < 4 && chain[l] && Entries_Tree(chain[l]) > 0; ++l)
    chain[l + 1] = Get_Tree(chain[l], 1);
  using Info = void (*)(void*, void*, void*, void*, void*);
  const qm::ParamsWindowHooks& w = qm::ParamsWindow;
  const Info info[5] = {w.rootInfo, w.groupInfo, w.seriesInfo, w.sweepInfo, w.traceInfo};
  info[level](chain[0], chain[1], chain[2], chain[3], chain[4]);
}

bool DoDisplaySeries(void* group, void* series) {
  MoveSelection_TreeProcs(group, series, SeriesLevel_Pulsed);
  WriteTreeInfo(SeriesLevel_Pulsed, series);
  const bool ok = WalkSeries(group, series);
  if (State_StimBase.RunState == 2) State_StimBase.RunState = 0;
  return ok;
}

bool DoDisplayGroup(void* group) {
  MoveSelection_TreeProcs(GetParent_Tree(group), group, GroupLevel_Pulsed);
  WriteTreeInfo(GroupLevel_Pulsed, group);
  for (int32_t i = 1; i <= Entries_Tree(group); ++i) {
    void* series = Get_Tree(group, i);
    if (MarkedOnly() && !GetMark_Tree(series)) continue;
    if (!DoDisplaySeries(group, series)) return false;
  }
  return true;
}

}  // namespace

// ---- lifecycle and window forwarding ------------------------------------------------------------

bool Initialize_TreeProcs() { return Initialize_TreeDialog(); }

void InitModules_TreeProcs() {
  Replaying_TreeProcs = false;
  OfflineMode_24 = true;
  DoAnalyze_22 = true;
  Interrupt_23 = false;
  LabelToMark_TreeProcs[0] = '\0';
  qm::replay::InitEdits();
  qm::replay::InitResults();
  InitModule_TreeDialog();
  // Sweep acquisition selects and shows every sweep it acquires through these.
  qm::SweepRoadServices& road = qm::SweepRoad();
  road.NewSelection = [](void* sweep) { NewSelection_TreeProcs(sweep, false); };
  road.ResetSelection = [] { ResetSelection_TreeProcs(); };
  road.DisplayOnlineSweep = DisplayOnlineSweep_TreeProcs;
  road.DisplaySeries = DisplaySeries_TreeProcs;
  road.UpdateParameters = UpdateParameters_TreeProcs;
  road.UpdateStatistics = [](void* group, void* series, void* sweep, int32_t sweeps) {
    UpdateStatistics_OsciDialog(group, series, sweep, nullptr, sweeps);
  };
  road.FirstDisplayPage = [] {
    AbsolutePageNumber_Display();
    UpdatePageNumber_Display();
  };
  // A protocol labels the selected sweep and asks whether it is the last of its series.
  qm::RunServices.labelSelectedSweep = LabelSelectedSweep_TreeProcs;
  qm::RunServices.selectedSweepIsLast = SelectedSweepIsLast_TreeProcs;
}

void Shutdown_TreeProcs() {
  if (TreeHandle* t = T()) DeleteTrees_TreeTools(*t);
  Shutdown_TreeDialog();
}

void BringToFront_TreeProcs() {
  BringToFront_TreeDialog();
  UpdateParameters_TreeProcs();
}

void ShowWindow_TreeProcs() {
  ShowWindow_TreeDialog();
  UpdateParameters_TreeProcs();
}

void FileOpenedOrMerged_TreeProcs() { FileOpenedOrMerged_TreeDialog(); }
void FileClosed_TreeProcs() { FileClosed_TreeDialog(); }
void ScaleDialogPos_TreeProcs(bool read) { ScaleDialogPos_TreeDialog(read); }

void UpdateTreeWindow_TreeProcs() {
  ResetTreeWindow_TreeDialog();
  UpdateParameters_TreeProcs();
}

void UpdateParameters_TreeProcs() {
  if (State_StimBase.TestVavarMode != 0) return;
  TreeHandle* t = T();
  if (t)
    qm::ParamsWindow.target(t, t->CurrGroup, t->CurrSeries, t->CurrSweep, t->CurrTrace,
                            t->CurrLevel);
  SetTitle_OsciDialog(t && State_Display.LastSweepComplete ? t->CurrSeries : nullptr);
  // Only a change of the replayed sequence redraws the editor: a walk moves every sweep.
  UpdateReplay_PgfDialog(false);
  qm::ReplayLinks.methodWindowFollows();
}

// ---- selection ------------------------------------------------------------------------------------

void NewSelection_TreeProcs(void* node, bool clear) {
  TreeHandle* t = T();
  if (!t || !node) return;
  GetRelatives_TreeTools(*t, node);
  NewSelection_TreeDialog(node, clear);
  UpdateParameters_TreeProcs();
}

void qm::SelectAtItsLevel(void* node) {
  TreeHandle* t = T();
  if (!t || !node) return;
  GetRelatives_TreeTools(*t, node);
  qm::tree::SelectAtItsLevel(node);
  UpdateParameters_TreeProcs();
}

void MoveTreeLevel_TreeProcs() {
  if (!T()) return;
  MoveRight_TreeDialog(T()->CurrLevel);
  UpdateParameters_TreeProcs();
}

void MoveLeft_TreeProcs(int32_t level) {
  MoveLeft_TreeDialog(level);
  UpdateParameters_TreeProcs();
}

void MoveSelection_TreeProcs(void* parent, void* node, int32_t level) {
  MoveSelection_TreeDialog(parent, node, level, OfflineMode_24);
  UpdateParameters_TreeProcs();
}

bool ResetSelection_TreeProcs() {
  ResetSelection_TreeDialog();
  return true;
}

// ---- display ------------------------------------------------------------------------------------

bool ShowAndAnalyze_TreeProcs(bool analyse, bool advance) {
  if (Replaying_TreeProcs) {
    WriteAlertLine_TermIO("Cannot replay while replaying... ");
    return false;
  }
  Interrupt_23 = false;
  TreeHandle* t = T();
  if (!FileOpen() || !t->SelectionTarget) return false;
  GetRelatives_TreeTools(*t, t->SelectionTarget);
  if (!t->CurrTrace) return false;
  // Shown from the file, the sweep or stream being recorded would be read where its samples
  // are not yet, into the memory that holds them.
  if (const std::string refusal = RecordingRefusal_StimRun(t->SelectionTarget, "show");
      !refusal.empty()) {
    WriteAlertLine_TermIO("## " + refusal + " ## ");
    return false;
  }
  // A sequence may ask that replaying its series tells the controlling program.
  if (t->CurrStim && static_cast<StimulationRecord*>(t->CurrStim)->NotifyOnReplay)
    qm::Remote.notifyExternal();
  const int32_t level = t->CurrLevel;
  t->LastDisplayKind = level;
  Replaying_TreeProcs = true;
  DoAnalyze_22 = analyse;
  if (level <= SeriesLevel_Pulsed) {
    qm::StartRunning("replaying");
  } else if (!State_StimBase.AcquiringSeries && !State_StimBase.ExecutingProtocol) {
    State_StimBase.RunState = 0;
  }
  if (!Settings_Setup.FixedXWidth && State_Display.PageNumber > 1 && t->CurrStim) {
    double left = 0, right = 0;
    PageBounds_Display(t->CurrSeries, left, right);
    if (left >= 0.95 * MaxSweepLength_StimDecode(t->CurrStim)) {
      State_Display.PageNumber = 1;
      UpdatePageNumber_Display();
    }
  }
  bool ok = true;
  void* group = t->CurrGroup;
  void* series = t->CurrSeries;
  void* sweep = t->CurrSweep;
  switch (level) {
    case RootLevel_Pulsed:
      WriteTreeInfo(RootLevel_Pulsed, t->CurrRoot);
      for (int32_t i = 1; ok && i <= Entries_Tree(t->CurrRoot); ++i) {
        void* g = Get_Tree(t->CurrRoot, i);
        if (MarkedOnly() && !GetMark_Tree(g)) continue;
        ok = DoDisplayGroup(g);
      }
      break;
    case GroupLevel_Pulsed:
      ok = DoDisplayGroup(group);
      break;
    case SeriesLevel_Pulsed:
      ok = DoDisplaySeries(group, series);
      break;
    case SweepLevel_Pulsed:
      WriteTreeInfo(SweepLevel_Pulsed, sweep);
      ok = ShowSweep(group, series, sweep, advance);
      break;
    default: {
      auto* trace = static_cast<TraceRecord*>(t->CurrTrace);
      UpdateStatistics_OsciDialog(group, series, sweep, trace, Entries_Tree(series));
      WriteTreeInfo(TraceLevel_Pulsed, trace);
      MoveTreeLevel_TreeProcs();
      ok = Trace_Display(group, series, sweep, trace, true);
      if (GraphWindow window = GetOffScreenWindow_Display()) Update_FastGraph(window);
      MarkForUpdate_Display();
      break;
    }
  }
  if (ok) qm::TraceExtensions.imagingTargetSelected(nullptr, 0);
  Replaying_TreeProcs = false;
  DoAnalyze_22 = true;
  if (level <= SeriesLevel_Pulsed) qm::ControlWindow.stopRunning();
  MarkForUpdate_Display();
  UpdateParameters_TreeProcs();
  return ok;
}

bool ShowSelection_TreeProcs(bool analyse) { return ShowAndAnalyze_TreeProcs(analyse, false); }
void ShowTarget_TreeProcs() { ShowAndAnalyze_TreeProcs(true, true); }

bool DisplaySweep_TreeProcs(void* group, void* series, void* sweep) {
  if (Replaying_TreeProcs) {
    WriteAlertLine_TermIO("Cannot replay while replaying... ");
    return false;
  }
  Interrupt_23 = false;
  if (!sweep) return false;
  Replaying_TreeProcs = true;
  const bool ok = ShowSweep(group, series, sweep, true);
  Replaying_TreeProcs = false;
  return ok;
}

bool DisplaySeries_TreeProcs(void* group, void* series, bool) {
  if (!series) return false;
  return DoDisplaySeries(group, series);
}

bool DisplayOnlineSweep_TreeProcs(void* group, void* series, void* sweep, bool advance) {
  if (!sweep) return false;
  bool saved = false;
  BlockAsyncUpdates_DialogUt(saved);
  TreeHandle* t = T();
  if (t) t->LastDisplayKind = SeriesLevel_Pulsed;
  const SettingsRecord& s = Settings_Setup;
  const int32_t position = GetEntry_Tree(sweep);
  bool redrawPrevious = false;
  if (!State_Display.Erased) {
    bool erase = !(s.OverlayAll || (position != 1 && s.OverlaySweeps));
    if (s.AutoYScaling && Entries_Tree(series) >= 2 && !erase) {
      for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
        auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, i));
        FindSeriesYrange_Display(series, trace);
        if (NewSeriesYrange_Display(trace)) erase = redrawPrevious = true;
      }
    }
    if (erase) Erase_Display(false, true);
  }
  if (t && (State_Display.Erased || position == 1)) t->LastDisplayKind = SweepLevel_Pulsed;
  // A nested display keeps the state of a walk it interrupts; that walk stops at its next test.
  const bool wasReplaying = Replaying_TreeProcs;
  Replaying_TreeProcs = true;
  OfflineMode_24 = false;
  Interrupt_23 = true;
  if (redrawPrevious)
    for (int32_t i = 1; i < position; ++i)
      DoSweep_Display(group, series, Get_Tree(series, i), false, false, false, false);
  const bool ok = ShowSweep(group, series, sweep, advance);
  OfflineMode_24 = true;
  Replaying_TreeProcs = wasReplaying;
  if (!wasReplaying) Interrupt_23 = false;
  RestoreAsyncUpdates_DialogUt(saved);
  return ok;
}

bool qm::replay::MarkedOnly() {
  return State_StimBase.MarkedOnly || State_Display.ShowMarkedOnly;
}

void* qm::replay::SelectedTarget() {
  TreeHandle* t = T();
  if (!t) return nullptr;
  if (t->SelectionTarget) GetRelatives_TreeTools(*t, t->SelectionTarget);
  switch (t->CurrLevel) {
    case RootLevel_Pulsed: return t->CurrRoot;
    case GroupLevel_Pulsed: return t->CurrGroup;
    case SeriesLevel_Pulsed: return t->CurrSeries;
    case SweepLevel_Pulsed: return t->CurrSweep;
    case TraceLevel_Pulsed: return t->CurrTrace;
    default: return nullptr;
  }
}
