#include "Export.h"

#include "DialogUt.h"
#include "Display.h"
#include "ExpASCII.h"
#include "ExpBase.h"
#include "ExpBriselV8.h"
#include "ExpIgor.h"
#include "ExpMatLab.h"
#include "ExpPict.h"
#include "ExpPrinter.h"
#include "ExportLinks.h"
#include "MatFile.h"
#include "ModDialogLoop.h"
#include "OnlineExport.h"
#include "OnlineRun.h"
#include "ParametricPlot.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "StimAgreement.h"
#include "StimRun.h"
#include "Strings.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace {

// Export formats of the setting "ExportTarget".
constexpr int8_t kAscii = 0, kIgor = 1, kMatLab = 2, kPict = 3, kPrinter = 4, kVersion8 = 5;

// The oscilloscope's X window, which the full-sweeps mode widens to the whole sweep and steps.
struct XWindow {
  double startTime, endTime, fixedXmin, fixedXmax;
};

XWindow TakeWindow() {
  const SettingsRecord& s = Settings_Setup;
  return {s.StartTime, s.EndTime, s.FixedXmin, s.FixedXmax};
}

void PutWindow(const XWindow& w) {
  SettingsRecord& s = Settings_Setup;
  s.StartTime = w.startTime;
  s.EndTime = w.endTime;
  s.FixedXmin = w.fixedXmin;
  s.FixedXmax = w.fixedXmax;
}

// The Replay selection filled from its target node; FALSE when a group, series, sweep or trace
// is missing below it. A sweep whose stimulation was lost with a damaged file is exported
// without its stimulus.
// A trace buffer holds data and is shown: the file exports take it.
bool BufferShown() {
  for (int32_t b = 0; b < Buffers_TraceBuffer; ++b) {
    const int32_t count = Index_TraceBuffer(b);
    if (Visible_TraceBuffer(count) && Loaded_TraceBuffer(count)) return true;
  }
  return false;
}

bool FixTarget(TreeHandle* t) {
  if (!t || !t->SelectionTarget) return false;
  GetRelatives_TreeTools(*t, t->SelectionTarget);
  return t->CurrGroup && t->CurrSeries && t->CurrSweep && t->CurrTrace;
}

// An export started while another runs is refused with a report to its own caller; the running
// export's caller must not take that report for its own, so the running export's error comes
// back when it ends.
constexpr char kRefused[] = "Cannot export while exporting... ";
constexpr char kReplaying[] = "Cannot export while replaying... ";
char RunningError_1[1024] = {};
bool Refused_2 = false;

}  // namespace

void InitAllModules_Export() {
  RunningError_1[0] = '\0';
  Refused_2 = false;
  InitModule_ExpBase();
  InitModule_ExpPrinter();
  InitModule_OnlineExport();
  // The online analysis counts its notebook lines for the notebook export.
  qm::OnlineRunHooks().countNotebookLine = CountNotebookLines_ExpASCII;
  // The exports of the analysis graphs' whole-trace curves write through the export file frame.
  qm::ParametricPlotServices& curves = qm::ParametricPlotHooks();
  curves.writeLine = [](const char* text, int32_t count) {
    if (WritingOK_ExpBase) WriteLine_ExpBase(text, count);
  };
  curves.graphName = [](int32_t graph, char* name, int high) {
    MakeGraphName_OnlineExport(nullptr, graph, name, high);
  };
  curves.matrixTags = AppendLongrealArrayTags_MatFile;
  curves.matrixValue = AppendLongReal_MatFile;
  curves.writeMatrix = WriteScratch_MatFile;
  qm::InstallExportLinks();
}

void Shutdown_Export() { CloseFile_ExpBase(false); }

const char* NamedFileExtension_Export(int8_t format, const char*& name) {
  switch (format) {
    case kAscii: name = "ASCII"; return ".asc";
    case kIgor: name = "Igor"; return ".itx";
    case kMatLab: name = "MATLAB"; return ".mat";
    case kPict: name = "picture"; return "";
    case kPrinter: name = "printer"; return ".pdf";
    case kVersion8: name = "version-8"; return ".dat";
    default: name = "unknown"; return nullptr;
  }
}

void DoPrint_Export() {
  SettingsRecord& s = Settings_Setup;
  const int8_t target = s.ExportTarget;
  const int8_t online = s.ExportOnline;
  const bool sweep = s.ExportSweep;
  s.ExportTarget = kPrinter;
  s.ExportOnline = 1;
  s.ExportSweep = true;
  DoExport_Export();
  s.ExportTarget = target;
  s.ExportOnline = online;
  s.ExportSweep = sweep;
  qm::ExportHooks.updateMenus();
}

void DoExport_Export() {
  if (Exporting_ExpBase) {
    if (!Refused_2) Assign_Strings(RunningError_1, Error_ExpBase);
    Refused_2 = true;
    Error_ExpBase[0] = '\0';
    ErrorMessage_ExpBase(kRefused, false, true);
    return;
  }
  Error_ExpBase[0] = '\0';
  qm::ForgetExportFileFailure();
  Refused_2 = false;
  // An export asked for from inside a display (a partner's command met while the sweep road
  // shows a sweep, or a replay runs) could not show its target and would leave a broken file.
  if (Replaying_TreeProcs) {
    ErrorMessage_ExpBase(kReplaying, false, true);
    return;
  }
  StartTime_ExpBase = 0;
  SettingsRecord& s = Settings_Setup;
  if (!s.ExportSweep && s.ExportOnline == 0) {
    ErrorMessage_ExpBase("Neither Traces nor Analysis to export!", false, true);
    return;
  }
  // The analysis graphs without the traces, with no graph on and no trace buffer shown (which
  // the files take beside the graphs): the file would stay empty.
  if (!s.ExportSweep && s.ExportOnline == 1 && s.ExportTarget != kPrinter &&
      s.ExportTarget != kVersion8 && !GraphsToExport_OnlineExport() && !BufferShown()) {
    ErrorMessage_ExpBase("Analysis - Graphs: no analysis graph is on with an entry to export, "
                         "and neither traces nor trace buffers are exported: no file is written.",
                         false, true);
    return;
  }
  TreeHandle* t = State_StimBase.CurrTree;
  if (!FixTarget(t)) {
    ErrorMessage_ExpBase(" ## No valid Target selected for export ## ", false, false);
    return;
  }
  // Refused before any file is opened: the sweep or stream being recorded is not in the file
  // yet, and its samples in memory are the recording's.
  if (const std::string refusal = RecordingRefusal_StimRun(t->SelectionTarget, "export");
      !refusal.empty()) {
    ErrorMessage_ExpBase(refusal, false, true);
    return;
  }
  // Sweeps whose stimulation the set does not hold are exported without a stimulus (a stimulus
  // column holds no numbers for them, no stimulus waves are written), and the user is told.
  if (s.ExportStimulus && s.ExportSweep &&
      (s.ExportTarget == kAscii || s.ExportTarget == kIgor || s.ExportTarget == kMatLab)) {
    int32_t sweeps = 0;
    const std::string list = qm::SweepsWithoutStimulus(t->SelectionTarget, t->StimRoot, sweeps);
    if (!list.empty())
      qm::WriteLeftOutLine("Export: the stimulus of " + std::to_string(sweeps) +
                           " sweep(s) is not known and is left out: " + list + ".");
  }
  Username_ExpBase[0] = '\0';
  const bool fullSweeps = State_StimBase.ExportFullSweeps;
  if (fullSweeps) {
    if (s.ExportTarget == kPict) {
      char message[80] = "\"Export Full Sweeps\" not available for ";
      Concat_Strings(message, "PICT");
      Concat_Strings(message, " !");
      ErrorMessage_ExpBase(message, 79, false, true);
      return;
    }
    if (!s.OverlayTraces && t->CurrLevel < 4 &&
        (s.ExportTarget == kIgor || s.ExportTarget == kPrinter)) {
      qm::WriteNoticeLine("\"Export Full Sweeps\" requires \"Overlay Traces\" on.");
      s.OverlayTraces = true;
    }
    State_Display.LastTraceValid = false;
  }
  Exporting_ExpBase = true;
  TargetLevel_ExpBase = t->CurrLevel;
  CloseFile_ExpBase(false);
  WritingOK_ExpBase = true;
  NewSeries_ExpBase = true;
  OldAsyncUpdates_ExpBase = AllowAsyncUpdates_ModDialogLoop;
  // The export evaluates what it writes and fills the analysis graphs with the target's
  // results; the user's graphs wait aside and come back when it ends, and so do the settings
  // it borrows for its walk (the X window that the full-sweeps mode widens to the whole sweep
  // and steps, among them), taken before it changes them.
  SetGraphsAside_OnlineRun();
  const XWindow kept = TakeWindow();
  if (fullSweeps) {
    s.StartTime = 0.0;
    s.EndTime = 1.0;
  }
  WipeOscilloscope_Display();
  ResetSomethingToExport_OnlineExport();
  switch (s.ExportTarget) {
    case kAscii: DoExport_ExpASCII(); break;
    case kIgor: DoExport_ExpIgor(); break;
    case kMatLab: DoExport_ExpMatLab(); break;
    case kPict: DoExport_ExpPict(); break;
    case kPrinter: Print_ExpPrinter(); break;
    case kVersion8: DoExport_ExpBriselV8(); break;
    default: break;
  }
  // An exporter that left its file open did not finish it.
  CloseFile_ExpBase(false);
  // The user's X window comes back, also where the pages moved it to start at zero (with what
  // a series started meanwhile made of it).
  if (fullSweeps) PutWindow(kept);
  PutGraphsBack_OnlineRun();
  if (fullSweeps) {
    State_Display.LastTraceValid = false;
    UpdatePageNumber_Display();
  }
  if (Refused_2 && Equal_Strings(Error_ExpBase, kRefused))
    Assign_Strings(Error_ExpBase, RunningError_1);
  Refused_2 = false;
  Exporting_ExpBase = false;
  RestoreAsyncUpdates_DialogUt(OldAsyncUpdates_ExpBase);
  qm::ExportHooks.updateMenus();
}
