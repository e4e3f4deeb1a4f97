#include "ExpPrinter.h"

#include <cmath>
#include <cstring>
#include <string>

#include "DialogUt.h"
#include "Display.h"
#include "ExpASCII.h"
#include "ExpBase.h"
#include "ForAll.h"
#include "Graphics.h"
#include "IOBase.h"
#include "Mouse.h"
#include "OnlineBase.h"
#include "OnlineExport.h"
#include "OnlineGraphs.h"
#include "OnlineProcs.h"
#include "OnlineRun.h"
#include "OsciDialog.h"
#include "Printer.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace {

constexpr char kBusy[] = "Cannot print: already printing.";
constexpr char kFailed[] = "Error while printing.";

// What is printed in a walk: 0 traces only, 1 analysis graphs only, 2 traces followed by the
// graphs of each series.
constexpr uint8_t kTraces = 0, kGraphs = 1, kBoth = 2;
// Which analysis graphs: all, those that do not overlay series, those that do.
constexpr int kAllGraphs = 0, kSeriesGraphs = 1, kOverlaidGraphs = 2;

// A print job is open from the first panel placed until the last page is finished.
bool JobOpen_1 = false;
bool Aborted_2 = false;
GraphWindow PrinterWindow_3 = nullptr;
int32_t PageIndex_4 = 1;
bool NewPageRequired_5 = true;
bool NewFrameRequired_6 = false;
bool NewAnalSeries_7 = true;
bool PropertiesSet_8 = false;
uint8_t PrintPhase_9 = kTraces;
// The PDF a caller named for the next printout (qm::PrintToFile); empty: none.
std::string CallersPdf_10;

// The sweep the walk shows whole on the screen (PrintSweep_16): its traces are there already.
void* SweepOnScreen = nullptr;

SettingsRecord& S() { return Settings_Setup; }
qm::PrinterLayout& Layout() { return Settings_Setup.PrinterParams; }

// A layout read from a damaged configuration could hold no rows or columns.
int32_t Rows() { return Layout().Across >= 1 ? Layout().Across : 1; }
int32_t Columns() { return Layout().Down >= 1 ? Layout().Down : 1; }
double LeftMargin() { return Layout().Fraction[0]; }
double RightMargin() { return Layout().Fraction[1]; }
double TopMargin() { return Layout().Fraction[2]; }
double BottomMargin() { return Layout().Fraction[3]; }

// The printing flag: set while the printer draws; it also refuses a second print.
void SetPrinting(bool on) { State_Display.Printing = on; }
bool Busy() { return JobOpen_1 || State_Display.Printing || PageWindow_Printer() != nullptr; }

int32_t Level() { return TargetLevel_ExpBase; }

// ---- the job and its pages ------------------------------------------------------------------

// The panel window over the page; every panel is placed by NextPage_9 before anything is drawn.
bool CreatePanel() {
  PrinterWindow_3 = CreateWindow_Graphics(PageWindow_Printer(), 0.1, 0.0, 1.0, 1.0);
  return PrinterWindow_3 != nullptr;
}

// A PDF that could not be made or written is the failed file of the printout's report.
bool NotePdfFailure() {
  std::string path;
  const int16_t code = qm::LastPrintFileFailure(path);
  qm::NoteExportFileFailure(path, code);
  return code != 0;
}

// Closes page, document and job; FALSE when the document could not be completed.
bool FinishPrinting_7() {
  bool ok = true;
  if (JobOpen_1) {
    ClosePage_Printer();  // removes the page with its panel
    ok = qm::LastPrintError() == 0;
    NotePdfFailure();
    CloseJob_Printer();
  }
  JobOpen_1 = false;
  PrinterWindow_3 = nullptr;
  return ok;
}

bool StartPrinting_6() {
  if (!PropertiesSet_8 || State_StimBase.ShowAlerts) {
    if (!PagePropertiesTraces_ExpPrinter()) {
      Aborted_2 = true;
      return false;
    }
  }
  // The PDF a caller named is offered; else one of the data beside the data file, where its
  // exports go.
  if (!CallersPdf_10.empty()) {
    qm::OfferPrintFile(CallersPdf_10);
    CallersPdf_10.clear();
  } else if (const TreeHandle* t = State_StimBase.CurrTree;
             t && Length_Strings(t->DataFilePath) > 0) {
    char pdf[256] = {};
    Assign_Strings(pdf, t->DataFilePath);
    StripExtension_IOBase(pdf);
    Concat_Strings(pdf, ".pdf");
    qm::OfferPrintFile(std::string_view(pdf, size_t(Length_Strings(pdf))));
  }
  if (!NewJob_Printer()) {
    Aborted_2 = true;
    return false;
  }
  if (!StartPage_Printer(GetOnScreenWindow_Display())) {
    // A PDF that cannot be made is a failure to report, not a printout the user called off.
    Aborted_2 = !NotePdfFailure();
    CloseJob_Printer();
    return false;
  }
  JobOpen_1 = true;
  if (!CreatePanel()) {
    FinishPrinting_7();
    return false;
  }
  PageIndex_4 = 1;
  return true;
}

// Ends the current page: the GLP footer, then the next page or (final) the end of the job.
bool PrintPage_8(bool final) {
  if (!JobOpen_1) {
    PageIndex_4 = 1;
    return true;
  }
  if (State_StimBase.GLPMode && PageIndex_4 > 1 && PrinterWindow_3) {
    ResizeWindow_Graphics(PrinterWindow_3, LeftMargin(), BottomMargin(), 1.0 - RightMargin(),
                          1.0 - TopMargin());
    SetFont_Graphics(PrinterWindow_3, Layout().Font, Layout().FontSize, 0);
    SetScaling_Graphics(PrinterWindow_3, 0, 0, 1, 1);
    SetRGBForeColor_Graphics(PrinterWindow_3, Black_Graphics);
    Text_Graphics(PrinterWindow_3, 0, 0, Username_ExpBase,
                  int(strnlen(Username_ExpBase, sizeof Username_ExpBase)) - 1);
  }
  PageIndex_4 = 1;
  if (final) return FinishPrinting_7();
  // The panel lies on the page's drawing port, which the next page replaces: it is made anew.
  RemoveWindow_Graphics(PrinterWindow_3);
  PrinterWindow_3 = nullptr;
  if (!NewPage_Printer() || !CreatePanel()) return false;
  return true;
}

// Places the next panel of the grid, opening the job or beginning a page where needed.
bool NextPage_9() {
  if (!JobOpen_1 && !StartPrinting_6()) return false;
  const int32_t rows = Rows(), columns = Columns();
  if (PageIndex_4 > rows * columns && !PrintPage_8(false)) return false;
  if (!PrinterWindow_3) return false;
  const int32_t n = PageIndex_4;
  const int32_t c = (n - 1) % columns, r = (n - 1) / columns;
  PageIndex_4 = n + 1;
  const double left = LeftMargin(), right = RightMargin();
  const double top = TopMargin(), bottom = BottomMargin();
  const double w = (1.0 - left - right) / columns;
  double h = (1.0 - top - bottom) / rows;
  if (State_StimBase.GLPMode) h *= 0.96;  // room for the footer
  const double width = columns > 1 ? 0.94 * w : w;
  const double height = rows > 1 ? 0.96 * h : h;
  const double x = left + c * w;
  const double y = 1.0 - top - r * h;
  ResizeWindow_Graphics(PrinterWindow_3, x, y - height, x + width, y);
  NewPageRequired_5 = false;
  NewFrameRequired_6 = true;
  return true;
}

// ---- panel decoration -------------------------------------------------------------------------

void PrintHeader_10(const std::string& title, const std::string& comment, bool shrink) {
  GraphWindow w = PrinterWindow_3;
  if (!w) return;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  GetScaling_Graphics(w, x0, y0, x1, y1);
  double step = 1.3 * TextHeight_Graphics(w);
  if (y0 > y1) step = -step;
  const double x = x0 + 0.1 * (x1 - x0);
  double y = y1;
  SetRGBForeColor_Graphics(w, Black_Graphics);
  if (!title.empty()) {
    y -= step;
    Text_Graphics(w, x, y, title.c_str(), int(title.size()) - 1);
  }
  if (Layout().PrintComment && !comment.empty()) {
    y -= step;
    Text_Graphics(w, x, y, comment.c_str(), int(comment.size()) - 1);
    if (shrink && y1 != y0) {
      // The graph drawn next keeps below the header.
      y -= 0.5 * step;
      const double f = (y - y0) / (y1 - y0);
      double px0 = 0, py0 = 0, px1 = 0, py1 = 0;
      GetWindow_Graphics(w, PageWindow_Printer(), px0, py0, px1, py1);
      if (px1 > px0 && f > 0 && f < 1) ResizeWindow_Graphics(w, px0, py0, px1, py0 + f * (py1 - py0));
    }
  }
}

std::string Text(const char* field, size_t capacity) {
  return std::string(field, strnlen(field, capacity));
}

std::string SeriesComment(void* series) {
  return series ? Text(static_cast<SeriesRecord*>(series)->Comment, 80) : std::string();
}

// The data file's name without folder and extension.
std::string DataFileBody() {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t) return {};
  char name[256] = {};
  ExtractNameFromPath_IOBase(t->DataFilePath, 255, name, 255);
  StripExtension_IOBase(name);
  return Text(name, sizeof name);
}

void PrintTitleAndComment_11(void* group, void* series, void* sweep, TraceRecord* trace,
                             int32_t level) {
  const std::string body = DataFileBody();
  char id[64] = {};
  AppendTargetID_DialogUt(id, 63, group, series, sweep, trace);
  std::string title = (body.empty() ? std::string("Root") : body) + "_" + Text(id, sizeof id);
  if (State_StimBase.ExportFullSweeps && !S().OverlayPages)
    title += "/" + std::to_string(std::lround(State_Display.PageNumber));
  if (title.size() > 127) title.resize(127);
  std::string comment;
  if (level >= 2 && level <= 4)
    comment = SeriesComment(series);
  else if (level == 1 && group)
    comment = Text(static_cast<GroupRecord*>(group)->Text, 80);
  PrintHeader_10(title, comment, false);
}

void PrintFrame_12() {
  if (Layout().PrintFrame && PrinterWindow_3) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    GetScaling_Graphics(PrinterWindow_3, x0, y0, x1, y1);
    SetRGBForeColor_Graphics(PrinterWindow_3, Black_Graphics);
    Rectangle_Graphics(PrinterWindow_3, x0, y0, x1, y1);
  }
  NewFrameRequired_6 = false;
}

// ---- analysis graphs ----------------------------------------------------------------------------

bool ActiveOnlineGraphs_13(int kind, bool& window1, bool& window2) {
  window1 = window2 = false;
  if (!SomethingToExport_OnlineExport(kind)) return false;
  SetActive_OnlineRun(window1, window2);
  if (kind != kAllGraphs) {
    const bool overlay = kind == kOverlaidGraphs;
    window1 = window1 && OverlayInGraphs_OnlineExport(1, overlay);
    window2 = window2 && OverlayInGraphs_OnlineExport(2, overlay);
  }
  return window1 || window2;
}

bool ActiveOnlineGraphs_13(int kind) {
  bool w1 = false, w2 = false;
  return ActiveOnlineGraphs_13(kind, w1, w2);
}

bool HasValues(int32_t g) {
  const GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  return d.NewestRow >= 0 && d.Values;
}

// The window assignments of the 16 graphs, kept while some are taken away for a printout.
struct Assignments {
  uint8_t window[Graphs_OnlineTree] = {};
  void Keep() {
    if (OnlineRoot_OnlineBase) std::memcpy(window, OnlineRoot_OnlineBase->GraphWindow, sizeof window);
  }
  void PutBack() const {
    if (OnlineRoot_OnlineBase) std::memcpy(OnlineRoot_OnlineBase->GraphWindow, window, sizeof window);
  }
};

bool PrintOnline_14(void* series, int kind) {
  AnalysisRootRecord* root = OnlineRoot_OnlineBase;
  AnalysisMethodRecord* method = OnlineMethod_OnlineBase;
  if (!root || !method) return true;
  Assignments kept;
  kept.Keep();
  // Only the graphs of the kind with stored values stay in their windows.
  bool drop[Graphs_OnlineTree] = {};
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
    drop[g] = !GraphActive_OnlineGraphs(g) || !HasValues(g);
    if (kind != kAllGraphs && method->Graphs[g].Overlay != (kind == kOverlaidGraphs)) drop[g] = true;
  }
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g)
    if (drop[g]) root->GraphWindow[g] = 0;
  if (series) Assign_Strings(Username_ExpBase, Text(static_cast<SeriesRecord*>(series)->Username, 80));
  bool ok = true;
  bool window1 = false, window2 = false;
  if (ActiveOnlineGraphs_13(kind, window1, window2)) {
    SetPrinting(true);
    StartPrinting_OnlineGraphs();
    for (int32_t window = 1; window <= 2 && ok; ++window) {
      if (!(window == 1 ? window1 : window2)) continue;
      if (!NextPage_9()) {
        ok = false;
        break;
      }
      PrintFrame_12();
      if (series) PrintHeader_10("", SeriesComment(series), true);
      PrintGraph_OnlineRun(series, PrinterWindow_3, window);
    }
    EndPrinting_OnlineGraphs();
    SetPrinting(false);
  }
  kept.PutBack();
  return ok;
}

// ---- the walk ---------------------------------------------------------------------------------

// The traces a printout leaves out are those the marked-only walk skips.
bool Printed(TraceRecord* trace) { return !(State_StimBase.MarkedOnly && !GetMark_Tree(trace)); }

bool PrintTrace_15(void* group, void* series, void* sweep, TraceRecord* trace) {
  MoveSelection_TreeProcs(sweep, trace, TraceLevel_Pulsed);
  if (!IsVisible_Display(trace) || !Printed(trace))
    return LoadTrace_Display(series, sweep, trace, true);
  if (series) Assign_Strings(Username_ExpBase, Text(static_cast<SeriesRecord*>(series)->Username, 80));
  const bool ownPanel = Level() == TraceLevel_Pulsed || !S().OverlayTraces;
  if (ownPanel) NewPageRequired_5 = true;
  if (sweep != SweepOnScreen && !Trace_Display(group, series, sweep, trace, true)) return false;
  if (PrintPhase_9 == kGraphs) return true;  // the sweep is only evaluated
  for (;;) {
    const bool newPanel = NewPageRequired_5;
    if (newPanel && !NextPage_9()) return false;
    SetPrinting(true);
    // A panel that the sweep's traces share gets their grids and labels first, as the screen
    // lays them: the walk draws the last trace first, whose X scale (a spectrum's
    // frequencies) is not that of the time traces drawn over it.
    bool drawn = true;
    if (newPanel && ownPanel) State_Display.PanelSweep = nullptr;
    if (newPanel && !ownPanel) drawn = PanelGrids_Display(PrinterWindow_3, series, sweep, Printed);
    drawn = drawn &&
            DoTrace_Display(PrinterWindow_3, group, series, sweep, trace, newPanel, false, false);
    SetPrinting(false);
    // A trace that does not reach the paper fails the printout rather than leaving a gap.
    if (!drawn) return false;
    if (Level() != TraceLevel_Pulsed) return true;
    if (NewFrameRequired_6 && ownPanel) {
      PrintTitleAndComment_11(group, series, sweep, trace, TraceLevel_Pulsed);
      PrintFrame_12();
    }
    if (!SetNextPage_ExpASCII(sweep, trace)) return true;
    if (!S().OverlayPages) {
      NewPageRequired_5 = true;
      Erase_Display(true, true);
    }
    if (!Trace_Display(group, series, sweep, trace, true) || qm::ExportHooks.aborted()) return false;
  }
}

bool PrintSweep_16(void* group, void* series, void* sweep, bool flag) {
  SetWaitOrWatchCursor_Mouse();
  MoveSelection_TreeProcs(series, sweep, SweepLevel_Pulsed);
  if (State_StimBase.MarkedOnly && !HasMarkedChildren_ExpBase(sweep)) return true;
  const bool ownPanel = Level() == SweepLevel_Pulsed || !S().OverlaySweeps;
  if (ownPanel) NewPageRequired_5 = true;
  bool analyse = PrintPhase_9 != kTraces && Level() <= SeriesLevel_Pulsed;
  SetStartPage_ExpASCII();
  UpdateStatistics_OsciDialog(group, series, sweep, nullptr, Entries_Tree(series));
  for (;;) {
    // The screen shows the sweep (each page of it) as it shows any sweep: the grids laid from
    // its first trace, the traces drawn from the last to the first. Drawn there trace by trace
    // in the walk's order, after the export wiped the screen, it would take the grid and X
    // scale of the last trace, a spectrum's frequencies, and keep them after the printout.
    if (!Sweep_Display(group, series, sweep, true, false, false)) return false;
    SweepOnScreen = sweep;
    const bool walked = InSweep_ForAll(group, series, sweep, PrintTrace_15, flag);
    SweepOnScreen = nullptr;
    if (!walked) return false;
    State_Display.LastSweepComplete = true;
    if (PrintPhase_9 != kGraphs && NewFrameRequired_6 && ownPanel) {
      PrintTitleAndComment_11(group, series, sweep, nullptr, SweepLevel_Pulsed);
      PrintFrame_12();
    }
    if (analyse) {
      TreeHandle* t = State_StimBase.CurrTree;
      void* stim = t ? Get_Tree(t->StimRoot, static_cast<SweepRecord*>(sweep)->StimCount) : nullptr;
      OfflineAnalysis_OnlineRun(series, sweep, stim, NewAnalSeries_7, true);
      analyse = false;
    }
    if (PrintPhase_9 != kGraphs && ownPanel && SetNextPage_ExpASCII(sweep, nullptr)) {
      if (!S().OverlayPages) {
        NewPageRequired_5 = true;
        Erase_Display(true, true);
      }
      continue;
    }
    NewAnalSeries_7 = false;
    return true;
  }
}

bool PrintSeries_17(void* group, void* series, bool flag) {
  MoveSelection_TreeProcs(group, series, SeriesLevel_Pulsed);
  if (State_StimBase.MarkedOnly && !HasMarkedChildren_ExpBase(series)) return true;
  NewAnalSeries_7 = true;
  if (!S().OverlayAll) NewPageRequired_5 = true;
  if (!InSeries_ForAll(group, series, PrintSweep_16, flag)) return false;
  const bool owner = !S().OverlayAll || Level() == SeriesLevel_Pulsed;
  if (NewFrameRequired_6 && PrintPhase_9 != kGraphs && owner) {
    PrintTitleAndComment_11(group, series, nullptr, nullptr, SeriesLevel_Pulsed);
    PrintFrame_12();
  }
  if (PrintPhase_9 != kTraces && ActiveOnlineGraphs_13(kSeriesGraphs)) {
    NewPageRequired_5 = true;
    if (!PrintOnline_14(series, kSeriesGraphs)) return false;
    if (NewFrameRequired_6 && owner) PrintFrame_12();
  }
  return true;
}

bool PrintGroup_18(void* group, bool flag) {
  MoveSelection_TreeProcs(GetParent_Tree(group), group, GroupLevel_Pulsed);
  if (State_StimBase.MarkedOnly && !HasMarkedChildren_ExpBase(group)) return true;
  if (!S().OverlayAll) NewPageRequired_5 = true;
  if (!InGroup_ForAll(group, PrintSeries_17, flag)) return false;
  if (NewFrameRequired_6 && (!S().OverlayAll || Level() == GroupLevel_Pulsed)) {
    if (PrintPhase_9 != kGraphs) PrintTitleAndComment_11(group, nullptr, nullptr, nullptr, GroupLevel_Pulsed);
    PrintFrame_12();
  }
  return true;
}

bool PrintRoot_19(void* root) {
  if (!InRoot_ForAll(root, PrintGroup_18, false)) return false;
  if (NewFrameRequired_6) {
    if (PrintPhase_9 != kGraphs) PrintTitleAndComment_11(nullptr, nullptr, nullptr, nullptr, RootLevel_Pulsed);
    PrintFrame_12();
  }
  return true;
}

bool DoPrintActiveGraph_20(void* series) {
  const int32_t g = ActiveGraphIndex_OnlineBase;
  AnalysisRootRecord* root = OnlineRoot_OnlineBase;
  AnalysisMethodRecord* method = OnlineMethod_OnlineBase;
  bool printable = g >= 0 && g < Graphs_OnlineTree && root && method &&
                   GraphActive_OnlineGraphs(g) && (root->GraphWindow[g] == 1 || root->GraphWindow[g] == 2);
  if (printable) {
    for (const GraphEntryRecord& e : method->Graphs[g].Entries)
      if (e.EntryOn) GraphDescr_OnlineGraphs[g].Active = true;
  }
  if (!printable) {
    Aborted_2 = true;  // said here; no second report
    const std::string message = "Cannot print graph " + std::to_string(g) + ": nothing to process.";
    ErrorMessage_ExpBase(message, false, true);
    return false;
  }
  Assignments kept;
  kept.Keep();
  const int32_t window = root->GraphWindow[g];
  bool active[Graphs_OnlineTree] = {};
  for (int32_t other = 0; other < Graphs_OnlineTree; ++other) {
    active[other] = GraphDescr_OnlineGraphs[other].Active;
    if (other == g) continue;
    root->GraphWindow[other] = 0;
    GraphDescr_OnlineGraphs[other].Active = false;
  }
  StartPrinting_OnlineGraphs();
  bool ok = NextPage_9();
  if (ok) {
    PrintFrame_12();
    PrintGraph_OnlineRun(series, PrinterWindow_3, window);
  }
  EndPrinting_OnlineGraphs();
  for (int32_t other = 0; other < Graphs_OnlineTree; ++other)
    if (other != g) GraphDescr_OnlineGraphs[other].Active = active[other];
  kept.PutBack();
  return ok;
}

// The panel state of a new printout.
void ResetPanels() {
  SweepOnScreen = nullptr;
  State_Display.PanelSweep = nullptr;
  PrinterWindow_3 = nullptr;
  JobOpen_1 = false;
  NewPageRequired_5 = true;
  NewFrameRequired_6 = false;
  NewAnalSeries_7 = true;
  Aborted_2 = false;
}

void* SelectedSeries() {
  TreeHandle* t = State_StimBase.CurrTree;
  return t ? t->CurrSeries : nullptr;
}

}  // namespace

bool qm::LastPrintCancelled() { return Aborted_2 && Error_ExpBase[0] == 0; }

void qm::PrintToFile(std::string_view path) { CallersPdf_10 = std::string(path); }

bool PagePropertiesTraces_ExpPrinter() {
  qm::PrinterLayout& p = Layout();
  bool frame = p.PrintFrame, comment = p.PrintComment;
  int32_t rows = p.Across, columns = p.Down, font = p.Font, size = p.FontSize;
  double left = p.Fraction[0], right = p.Fraction[1], top = p.Fraction[2], bottom = p.Fraction[3];
  double analysisHeight = 0;
  if (!GetSettings_Printer(true, false, "Print Frame", "Print Comment", frame, comment, rows,
                           columns, font, size, left, right, top, bottom, analysisHeight))
    return false;
  p.PrintFrame = frame;
  p.PrintComment = comment;
  p.Across = int16_t(rows);
  p.Down = int16_t(columns);
  p.Font = int16_t(font);
  p.FontSize = int16_t(size);
  p.Fraction[0] = left;
  p.Fraction[1] = right;
  p.Fraction[2] = top;
  p.Fraction[3] = bottom;
  PropertiesSet_8 = true;
  return true;
}

void Print_ExpPrinter() {
  if (Busy()) {
    ErrorMessage_ExpBase(kBusy, false, true);
    return;
  }
  ResetPanels();
  const CursorShape cursor = GetCursorShape_Mouse();
  SettingsRecord& s = S();
  const bool printTraces = s.ExportSweep;
  const bool printAnalysis =
      OnlinePool_OnlineBase != nullptr && Level() <= SeriesLevel_Pulsed && s.ExportOnline != 0;
  if (!printTraces && !printAnalysis) {
    ErrorMessage_ExpBase("Neither Traces nor Analysis to print!", false, true);
    return;
  }
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t) return;
  void* root = t->CurrRoot;
  void* group = t->CurrGroup;
  void* series = t->CurrSeries;
  void* sweep = t->CurrSweep;
  auto* trace = static_cast<TraceRecord*>(t->CurrTrace);

  const bool all = s.OverlayAll, sweeps = s.OverlaySweeps, traces = s.OverlayTraces;
  if (State_StimBase.ExportFullSweeps) {
    s.OverlayTraces = true;
    s.OverlaySweeps = false;
    s.OverlayAll = false;
    UpdateOverlays_OsciDialog();
  }
  qm::ExportHooks.startRunning("printing");
  MoveTreeLevel_TreeProcs();
  BlockAsyncUpdates_DialogUt(OldAsyncUpdates_ExpBase);
  UpdateAll_DialogUt();

  bool ok = false;
  switch (Level()) {
    case RootLevel_Pulsed:
    case GroupLevel_Pulsed:
      PrintPhase_9 = !printTraces ? kGraphs : (s.OverlayAll || !printAnalysis) ? kTraces : kBoth;
      ok = Level() == RootLevel_Pulsed ? PrintRoot_19(root) : PrintGroup_18(group, true);
      if (ok && printAnalysis && PrintPhase_9 != kGraphs) {
        // The second walk evaluates every sweep again and prints the graphs of each series.
        PrintPhase_9 = kGraphs;
        ok = Level() == RootLevel_Pulsed ? PrintRoot_19(root) : PrintGroup_18(group, true);
      }
      break;
    case SeriesLevel_Pulsed:
      PrintPhase_9 = !printTraces ? kGraphs : printAnalysis ? kBoth : kTraces;
      ok = PrintSeries_17(group, series, true);
      break;
    case SweepLevel_Pulsed:
      PrintPhase_9 = kTraces;
      ok = PrintSweep_16(group, series, sweep, true);
      break;
    case TraceLevel_Pulsed:
      SetStartPage_ExpASCII();
      PrintPhase_9 = kTraces;
      ok = PrintTrace_15(group, series, sweep, trace);
      break;
    default:
      Aborted_2 = true;
      ErrorMessage_ExpBase("Illegal tree level.", false, true);
      break;
  }
  if (ok && Level() <= SeriesLevel_Pulsed && ActiveOnlineGraphs_13(kOverlaidGraphs))
    ok = PrintOnline_14(SelectedSeries(), kOverlaidGraphs);
  const bool finished = PrintPage_8(true);
  ok = ok && finished;
  FinishPrinting_7();  // a failed page change leaves the job to be closed here

  s.OverlayAll = all;
  s.OverlaySweeps = sweeps;
  s.OverlayTraces = traces;
  UpdateOverlays_OsciDialog();
  SetPrinting(false);
  State_Display.PanelSweep = nullptr;
  qm::ExportHooks.stopRunning();
  SetCursorShape_Mouse(cursor);
  if (ok)
    MoveLeft_TreeProcs(Level());
  else if (!Aborted_2)
    qm::ReportExportFailure(kFailed);
}

void PrintGraphs_ExpPrinter() {
  if (Busy()) {
    ErrorMessage_ExpBase(kBusy, false, true);
    return;
  }
  qm::ForgetExportFileFailure();
  SettingsRecord& s = S();
  const int8_t online = s.ExportOnline;
  s.ExportOnline = 1;
  ResetSomethingToExport_OnlineExport();
  if (!SomethingToExport_OnlineExport(kAllGraphs)) {
    ErrorMessage_ExpBase("Cannot print: nothing to export.", false, true);
  } else {
    qm::ExportHooks.startRunning("printing");
    bool asyncUpdates = false;
    BlockAsyncUpdates_DialogUt(asyncUpdates);
    ResetPanels();
    const CursorShape cursor = GetCursorShape_Mouse();
    const bool printed = PrintOnline_14(SelectedSeries(), kAllGraphs);
    const bool finished = PrintPage_8(true);
    const bool ok = printed && finished;
    FinishPrinting_7();
    SetPrinting(false);
    qm::ExportHooks.stopRunning();
    RestoreAsyncUpdates_DialogUt(asyncUpdates);
    SetCursorShape_Mouse(cursor);
    if (!ok && !Aborted_2) qm::ReportExportFailure(kFailed);
  }
  s.ExportOnline = online;
}

void PrintActiveGraph_ExpPrinter() {
  ResetSomethingToExport_OnlineExport();
  if (!SomethingToExport_OnlineExport(kAllGraphs)) {
    const std::string message =
        "Cannot print graph " + std::to_string(ActiveGraphIndex_OnlineBase) + ": nothing to export.";
    ErrorMessage_ExpBase(message, false, true);
    return;
  }
  if (Busy()) {
    ErrorMessage_ExpBase(kBusy, false, true);
    return;
  }
  qm::ForgetExportFileFailure();
  SettingsRecord& s = S();
  qm::ExportHooks.startRunning("printing");
  bool asyncUpdates = false;
  BlockAsyncUpdates_DialogUt(asyncUpdates);
  ResetPanels();
  const CursorShape cursor = GetCursorShape_Mouse();
  const int8_t online = s.ExportOnline;
  s.ExportOnline = 1;
  SetPrinting(true);
  const bool printed = DoPrintActiveGraph_20(SelectedSeries());
  const bool finished = PrintPage_8(true);
  const bool ok = printed && finished;
  FinishPrinting_7();
  SetPrinting(false);
  s.ExportOnline = online;
  qm::ExportHooks.stopRunning();
  RestoreAsyncUpdates_DialogUt(asyncUpdates);
  SetCursorShape_Mouse(cursor);
  if (!ok && !Aborted_2) qm::ReportExportFailure(kFailed);
}

void InitModule_ExpPrinter() {
  SweepOnScreen = nullptr;
  PrinterWindow_3 = nullptr;
  JobOpen_1 = false;
  PropertiesSet_8 = false;
  Aborted_2 = false;
  PageIndex_4 = 1;
  PrintPhase_9 = kTraces;
  CallersPdf_10.clear();
  qm::online::PrintGraphs = PrintGraphs_ExpPrinter;
}
