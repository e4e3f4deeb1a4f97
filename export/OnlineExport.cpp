/*
 * Writes the results of the online analysis into the open export file as an ASCII table, Igor text
 * commands or MATLAB matrices, chosen by the export target in the settings. An export runs twice
 * over the graphs: PrepareToExport_26 first selects the entries of the plain graphs, then those of
 * the parametric ones, and the writer in use reads that selection from shared state. Rows come
 * from ForEachDo_OnlineRun and values from GetResult_X_OnlineRun and GetResult_Y_OnlineRun. Mode 2
 * stands for graphs that overlay series; other modes take the graphs that do not. The query
 * functions tell a caller beforehand whether there is anything to write, and one of them can raise
 * a one-time alert.
 */
#include "OnlineExport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "Decode.h"
#include "DialogUt.h"
#include "ExpASCII.h"
#include "ExpBase.h"
#include "ExpIgor.h"
#include "IgorBinary.h"
#include "MatFile.h"
#include "Mouse.h"
#include "OnlineBase.h"
#include "OnlineFill.h"
#include "OnlineGraphs.h"
#include "OnlineRun.h"
#include "ParametricPlot.h"
#include "DataTreeRecords.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"

namespace {

// Width of a value column. Numbers, right-aligned titles and the blanks of exhausted graphs share
// it, so that the ASCII columns stay in line.
constexpr int kNumberWidth = 16;
constexpr int kIndexWidth = 7;
constexpr int kSelections = Graphs_OnlineTree * Entries_OnlineTree;
constexpr char kNoData[] = " ## No analysis data to export ## ";

// TRUE until the first report of missing analysis data in an export.
bool FirstAlert_2 = true;

// The graphs and entries chosen for the current form, and the highest row index over them.
bool Selected_3[kSelections] = {};
// Stays -1 while no graph qualifies, so that a loop from 0 up to it runs no round.
int32_t HighestRow_4 = -1;

const SettingsRecord& S() { return Settings_Setup; }

// Stops at the capacity when no terminating zero is found, so a text that fills its whole field is
// still read within bounds. The view points into the caller's buffer and must not outlive it.
std::string_view Field(const char* text, size_t capacity) {
  return std::string_view(text, strnlen(text, capacity));
}
template <size_t N> std::string_view Field(const char (&text)[N]) { return Field(text, N); }

// Can be null. PrepareToExport_26, ExportASCII_23 and ExportIgor_20 test for it; AddToGraph_22 and
// FinishGraph_25 do not and rely on ExportIgor_20 having done so.
AnalysisMethodRecord* Method() { return OnlineMethod_OnlineBase; }

// Null for a number without a function. Loops that count up from 1 take the first null as the end
// of the list.
const AnalysisFunctionRecord* Function(int32_t n) {
  AnalysisFunctionRecord* f = nullptr;
  return GetFunction_OnlineFill(n, f) ? f : nullptr;
}

// The function's shown name: the user's name, else the kind's.
std::string_view FunctionName(const AnalysisFunctionRecord& f) {
  return f.UserName[0] != '\0' ? Field(f.UserName) : Field(f.Name);
}

// One flat array, graph after graph. The parametric exporters receive the same array, so the index
// rule must stay the same on both sides.
bool& Selected(int32_t g, int32_t e) { return Selected_3[g * Entries_OnlineTree + e]; }

// "_", the group's number, "_", the series' number; nothing without a series.
std::string TreeIndices(void* series) {
  if (!series) return {};
  char id[64] = {};
  AppendTargetID_DialogUt(id, 63, GetParent_Tree(series), series, nullptr, nullptr);
  return "_" + std::string(Field(id));
}

// Turns any text into a wave name by the rule of CheckWaveName_IgorBinary: at most 31 characters,
// other signs than letters, digits and "_" replaced. An empty text gives a usable name too, never
// an empty one.
std::string Legal(std::string_view text) {
  char name[41] = {};
  Assign_Strings(name, text);
  CheckWaveName_IgorBinary(name);
  return std::string(name, strnlen(name, sizeof name));
}

// The data file's name without folder and extension.
std::string DataFileBody() {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t) return {};
  char name[256] = {};
  ExtractNameFromPath_IOBase(t->DataFilePath, 255, name, 255);
  StripExtension_IOBase(name);
  return std::string(Field(name));
}

// Unlike DataFileBody, the extension stays, since this name is shown in the ASCII header and is
// not part of a wave name.
std::string DataFileName() {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t) return {};
  char name[256] = {};
  ExtractNameFromPath_IOBase(t->DataFilePath, 255, name, 255);
  return std::string(Field(name));
}

std::string GraphName(void* series, int32_t g) {
  char name[41] = {};
  MakeGraphName_OnlineExport(series, g, name, 40);
  return std::string(Field(name));
}

// The title is built from the data file's name, whereas GraphName starts from the export file's
// body; the two differ when the export file is named otherwise.
std::string GraphTitle(void* series, int32_t g) {
  return Legal(DataFileBody() + TreeIndices(series) + "_Online" + std::to_string(g + 1));
}

// A negative row leaves the row number out, as for summary waves that hold all rows. Graph, entry
// and row count from 0 here and from 1 in the name: body "abc", no series, g 0, e 1, row 2 and a
// function "Peak" give "abc_1_2_3_Peak_X" for the X wave.
std::string WaveName(void* series, int32_t g, int32_t e, int32_t row,
                     const AnalysisFunctionRecord& f, bool x) {
  std::string text = std::string(Field(FileBody_ExpBase)) + TreeIndices(series) + "_" +
                     std::to_string(g + 1) + "_" + std::to_string(e + 1) + "_";
  if (row >= 0) text += std::to_string(row + 1) + "_";
  text += std::string(FunctionName(f));
  text += x ? "_X" : "_Y";
  return Legal(text);
}

// A number 16 characters wide: exponent form always, or by "ScientUnits".
std::string Number(double value, bool exponent) {
  char text[40] = {};
  if (exponent || S().ScientUnits)
    Scientific_Decode(value, text, kNumberWidth);
  else
    Engineering_Decode(value, text, kNumberWidth);
  return std::string(Field(text));
}

std::string RightAligned(std::string_view text, bool quoted) {
  char line[128] = {};
  char source[64] = {};
  Assign_Strings(source, text);
  ConcatNDigits_ExpASCII(line, 127, source, 63, kNumberWidth, quoted);
  return std::string(Field(line));
}

// Passes through the shared line buffer Work_ExpBase, so a line being assembled there must be
// finished with AddWork_ExpASCII before this is called.
void WriteLine(std::string_view text) {
  Assign_Strings(Work_ExpBase, text);
  AddWork_ExpASCII();
}

// Selects the entries that are on of every graph that holds a row, is parametric exactly when
// asked and overlays series exactly in mode 2; TRUE when one was selected.
bool PrepareToExport_26(bool parametric, int mode) {
  // Clears the former selection before anything else, even when there is no method. A writer must
  // therefore finish with the plain graphs before it asks for the parametric ones.
  SetWaitOrWatchCursor_Mouse();
  std::fill(std::begin(Selected_3), std::end(Selected_3), false);
  HighestRow_4 = -1;
  AnalysisMethodRecord* m = Method();
  if (!m) return false;
  bool any = false;
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
    const GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
    AnalysisGraphRecord& graph = m->Graphs[g];
    // A graph without a newest row or without a value store has nothing to read and is passed
    // over.
    if (d.NewestRow < 0 || !d.Values) continue;
    if (IsParametric_ParametricPlot(graph) != parametric) continue;
    if (graph.Overlay != (mode == 2)) continue;
    for (int32_t e = 0; e < Entries_OnlineTree; ++e)
      if (graph.Entries[e].EntryOn) {
        Selected(g, e) = true;
        any = true;
      }
    // Raised for a graph with no entry switched on as well; the ASCII table then meets rows
    // without a selected column and drops them.
    HighestRow_4 = std::max(HighestRow_4, d.HighestRow);
  }
  return any;
}

bool GraphSelected(int32_t g) {
  for (int32_t e = 0; e < Entries_OnlineTree; ++e)
    if (Selected(g, e)) return true;
  return false;
}

// ---- ASCII ------------------------------------------------------------------------------------

bool ExportASCII_23(void* series, int mode) {
  const std::string sep(Field(S().ASCIISeparator));
  const bool headers = S().ASCIIHeaders;
  AnalysisMethodRecord* m = Method();
  if (!m) return true;
  if (headers)
    WriteLine("OnlineAnalysis: " + DataFileName() +
              (mode == 2 ? std::string(" - overlayed graph(s)") : TreeIndices(series)));
  if (PrepareToExport_26(false, mode)) {
    if (headers) {
      // The names line repeats the graph's header over both columns of an entry, X and Y, so that
      // it has as many fields as the titles line below it.
      std::string names = "Summary", titles = "\"Index\"";
      for (int32_t g = 0; g < Graphs_OnlineTree; ++g)
        for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
          if (!Selected(g, e)) continue;
          const std::string header = RightAligned(Field(m->Graphs[g].Header), true);
          names += sep + header + sep + header;
          titles += sep;
          AddFunctionName_OnlineExport(titles, m->Graphs[g].Entries[e].XFunction);
          titles += sep;
          AddFunctionName_OnlineExport(titles, m->Graphs[g].Entries[e].YFunction);
        }
      WriteLine(names);
      WriteLine(titles);
    }
    // Each graph keeps its own iteration position, because the table walks all selected graphs
    // side by side, one step per table row.
    int32_t row[Graphs_OnlineTree] = {}, state[Graphs_OnlineTree] = {};
    bool has[Graphs_OnlineTree] = {};
    const std::string blanks(kNumberWidth, ' ');
    for (int32_t r = 0; r <= HighestRow_4 && WritingOK_ExpBase; ++r) {
      std::string line;
      for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
        if (!GraphSelected(g)) continue;
        // Advances once per graph and table row, ahead of the entry loop, so that all entries of a
        // graph show the same row.
        has[g] = ForEachDo_OnlineRun(g, true, row[g], state[g]);
        for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
          if (!Selected(g, e)) continue;
          // The first selected entry puts the row index in front; a line that is still empty after
          // all graphs had no selected entry.
          if (line.empty()) {
            char index[24] = {};
            Integer_Decode(r, index, kIndexWidth);
            line = Field(index);
          }
          // A graph that has run out of rows gets blanks of full width, which keeps the columns of
          // the graphs to its right in place.
          if (has[g])
            line += sep + Number(GetResult_X_OnlineRun(row[g], g, e), false) + sep +
                    Number(GetResult_Y_OnlineRun(row[g], g, e), false);
          else
            line += sep + blanks + sep + blanks;
        }
      }
      if (!line.empty()) WriteLine(line);
    }
  }
  // Replaces the selection by the parametric graphs, so it has to follow the summary table.
  if (!PrepareToExport_26(true, mode)) return true;
  // Each whole-trace block names its graph and functions in its own header line, above the
  // column pairs of its rows; a title line for all blocks would name them a second time, over
  // columns it does not match.
  return ExportToASCII_ParametricPlot(Selected_3);
}

// ---- MATLAB -----------------------------------------------------------------------------------

bool ExportMatLab_24(void* series, int mode) {
  // One matrix per graph with an X and a Y column for each selected entry. With two entries on and
  // a highest row of 9, the header states 10 x 4 and 40 values must follow.
  if (PrepareToExport_26(false, mode)) {
    for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
      int32_t k = 0;
      for (int32_t e = 0; e < Entries_OnlineTree; ++e)
        if (Selected(g, e)) ++k;
      if (k == 0) continue;
      const int32_t rows = GraphDescr_OnlineGraphs[g].HighestRow + 1;
      if (rows <= 0) continue;
      char name[41] = {};
      MakeGraphName_OnlineExport(series, g, name, 40);
      AppendLongrealArrayTags_MatFile(rows, 2 * k, name, 40);
      for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
        if (!Selected(g, e)) continue;
        // The values of a MAT-file matrix lie column after column, so the rows are walked afresh
        // for X and again for Y.
        for (int side = 0; side < 2; ++side) {
          int32_t row = 0, state = 0, n = 0;
          // The count is tested first: a value beyond the stated rows would shift the columns
          // after it.
          while (n < rows && ForEachDo_OnlineRun(g, true, row, state)) {
            AppendLongReal_MatFile(side == 0 ? GetResult_X_OnlineRun(row, g, e)
                                             : GetResult_Y_OnlineRun(row, g, e));
            ++n;
          }
          // The matrix holds the rows its header states.
          for (; n < rows; ++n) AppendLongReal_MatFile(std::nan(""));
        }
      }
      // A failed write is not returned from here. The MAT-file writer remembers it, and
      // MatFileFailed and Close_MatFile give it to the caller.
      WriteScratch_MatFile();
    }
  }
  if (!PrepareToExport_26(true, mode)) return true;
  return ExportToMatLab_ParametricPlot(Selected_3);
}

// ---- Igor text --------------------------------------------------------------------------------

std::string Quoted(std::string_view text, bool annotation) {
  // Declared outside the branch because text is made to point into it and is read after the branch
  // ends. Igor interprets backslashes in annotations itself, after the string has been read, so
  // those texts need each backslash doubled before the string escapes are applied.
  std::string doubled;
  if (annotation) {
    for (char c : text) {
      doubled += c;
      if (c == '\\') doubled += c;
    }
    text = doubled;
  }
  std::string quoted = "\"";
  AppendEscapedString_ExpIgor(quoted, text);
  quoted += '"';
  return quoted;
}

// The X and the Y wave of an entry are written by two equal walks over the rows, which is what
// makes their points pair up.
void WriteSummaryWave_21(int32_t g, int32_t e, int32_t function, const std::string& wave,
                         bool x) {
  WriteLine("WAVES " + wave);
  WriteLine("BEGIN");
  int32_t row = 0, state = 0;
  while (WritingOK_ExpBase && ForEachDo_OnlineRun(g, true, row, state))
    WriteLine(Number(x ? GetResult_X_OnlineRun(row, g, e) : GetResult_Y_OnlineRun(row, g, e),
                     true));
  AppendWaveEnd_OnlineExport(function, wave.c_str());
}

// Adds the entry's Y wave against its X wave to the graph, creating the graph first.
void AddToGraph_22(void* series, int32_t g, int32_t e, const std::string& xWave,
                   const std::string& yWave, bool& created) {
  if (!S().IgorGraph) return;
  const AnalysisGraphRecord& graph = Method()->Graphs[g];
  const GraphEntryRecord& entry = graph.Entries[e];
  const std::string name = GraphName(series, g);
  // The Display command is assembled piece by piece in Work_ExpBase, so no WriteLine may come
  // before AddWork_ExpASCII.
  if (!created) {
    Assign_Strings(Work_ExpBase, "X Display ");
    NextWindowPos_ExpIgor();
    Concat_Strings(Work_ExpBase, WorkHigh_ExpBase, "as ");
    Concat_Strings(Work_ExpBase, WorkHigh_ExpBase, Quoted(GraphTitle(series, g), false));
    AddWork_ExpASCII();
    // DoWindow/C names the top window, so it must follow the Display command that has just made
    // it.
    WriteLine("X DoWindow/C " + name);
    const AnalysisFunctionRecord* fx = Function(entry.XFunction);
    const AnalysisFunctionRecord* fy = Function(entry.YFunction);
    // The label is written at creation, so it names the functions of the graph's first exported
    // entry; later entries only add their traces.
    const std::string label = std::string(fy ? FunctionName(*fy) : std::string_view()) + " vs " +
                              std::string(fx ? FunctionName(*fx) : std::string_view());
    WriteLine("X TextBox/N=" + name + "Label/F=0/A=LT/Y=0 " + Quoted(label, true));
    created = true;
  }
  WriteLine("X AppendToGraph " + yWave + " vs " + xWave);
  AppendMarkerAndColor_ExpIgor(yWave.c_str(), entry.MarkerType, entry.Color, entry.MarkerSize,
                               entry.Connect, entry.MarkerType != 0,
                               GraphDescr_OnlineGraphs[g].HighestRow);
}

// Runs after the last entry of a graph, since its commands name no window and act on the graph on
// top.
void FinishGraph_25(void* series, int32_t g) {
  if (!S().IgorGraph) return;
  const AnalysisGraphRecord& graph = Method()->Graphs[g];
  const GraphScalingRecord& x = graph.XScaling;
  const GraphScalingRecord& y = graph.YScaling;
  // Limits are written for scale mode 0 alone; in other modes Igor keeps its automatic scaling.
  if (x.ScaleMode == 0)
    WriteLine("X SetAxis bottom " + Number(x.Min, true) + "," + Number(x.Max, true));
  if (y.ScaleMode == 0)
    WriteLine("X SetAxis left " + Number(y.Min, true) + "," + Number(y.Max, true));
  if (x.ScaleType == 1) WriteLine("X ModifyGraph log(bottom)=1");
  if (y.ScaleType == 1) WriteLine("X ModifyGraph log(left)=1");
  if (x.Grid) WriteLine("X ModifyGraph grid(bottom)=2");
  if (y.Grid) WriteLine("X ModifyGraph grid(left)=2");
  if (x.ZeroLine) WriteLine("X ModifyGraph zero(bottom)=4");
  if (y.ZeroLine) WriteLine("X ModifyGraph zero(left)=4");
  MoveToLayout_ExpIgor(GraphName(series, g).c_str(), true);
  WriteLine("");
}

bool ExportIgor_20(void* series, int mode) {
  AnalysisMethodRecord* m = Method();
  if (!m) return true;
  if (PrepareToExport_26(false, mode)) {
    for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
      bool created = false;
      for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
        if (!Selected(g, e)) continue;
        const GraphEntryRecord& entry = m->Graphs[g].Entries[e];
        const AnalysisFunctionRecord* fx = Function(entry.XFunction);
        const AnalysisFunctionRecord* fy = Function(entry.YFunction);
        // Ends the whole Igor export, not just this entry. Lines written before are not taken back
        // here.
        if (!fx || !fy) return false;
        const std::string xWave = WaveName(series, g, e, -1, *fx, true);
        const std::string yWave = WaveName(series, g, e, -1, *fy, false);
        // Both waves must stand in the file before AddToGraph_22 writes the command that refers to
        // them.
        WriteSummaryWave_21(g, e, entry.XFunction, xWave, true);
        WriteSummaryWave_21(g, e, entry.YFunction, yWave, false);
        AddToGraph_22(series, g, e, xWave, yWave, created);
      }
      if (created) FinishGraph_25(series, g);
    }
  }
  if (PrepareToExport_26(true, mode)) {
    // Parametric graphs are named without tree indices, as their curves are.
    for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
      bool created = false;
      for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
        if (!Selected(g, e)) continue;
        const GraphEntryRecord& entry = m->Graphs[g].Entries[e];
        const AnalysisFunctionRecord* fx = Function(entry.XFunction);
        const AnalysisFunctionRecord* fy = Function(entry.YFunction);
        if (!fx || !fy) return false;
        int32_t row = 0, state = 0, n = 0;
        // Each row is a curve with its own pair of waves. Names use the running count n, not the
        // row, so they are numbered 1, 2, 3 without gaps even if the walk skips rows.
        while (ForEachDo_OnlineRun(g, true, row, state)) {
          const std::string xWave = WaveName(nullptr, g, e, n, *fx, true);
          const std::string yWave = WaveName(nullptr, g, e, n, *fy, false);
          ++n;
          ExportToIgor_ParametricPlot(g, e, row, fx, fy, xWave.c_str(), int(xWave.size()),
                                      yWave.c_str(), int(yWave.size()));
          AddToGraph_22(nullptr, g, e, xWave, yWave, created);
        }
      }
      if (created) FinishGraph_25(nullptr, g);
    }
  }
  return true;
}

}  // namespace

void ResetSomethingToExport_OnlineExport() { FirstAlert_2 = true; }

void InitModule_OnlineExport() {
  FirstAlert_2 = true;
  std::fill(std::begin(Selected_3), std::end(Selected_3), false);
  HighestRow_4 = -1;
}

// In modes other than 2, one existing function is enough. Mode 2 goes on until it finds a function
// used by a switched-on entry of an active overlay graph.
bool SomethingToExport_OnlineExport(int mode) {
  if (S().ExportOnline != 1) return false;
  bool anyRow = false;
  for (const GraphDescriptor& d : GraphDescr_OnlineGraphs)
    if (d.NewestRow >= 0 && d.Values) anyRow = true;
  if (!anyRow) return false;
  bool result = false, existed = false;
  AnalysisMethodRecord* m = Method();
  for (int32_t n = 1; !result && Function(n) != nullptr; ++n) {
    existed = true;
    if (mode != 2) {
      result = true;
      break;
    }
    for (int32_t g = 0; g < Graphs_OnlineTree && !result; ++g) {
      const AnalysisGraphRecord& graph = m->Graphs[g];
      if (!graph.Overlay || !GraphActive_OnlineGraphs(g)) continue;
      for (const GraphEntryRecord& e : graph.Entries)
        if (e.EntryOn && (e.XFunction == n || e.YFunction == n)) result = true;
    }
  }
  if (!result) {
    // Reached with existing functions in mode 2 alone, as any function counts as a result in the
    // other modes. The alert appears once until ResetSomethingToExport_OnlineExport; a successful
    // check also uses it up.
    if (!FirstAlert_2 || !existed) return false;
    WriteAlertLine_TermIO(kNoData);
  }
  FirstAlert_2 = false;
  return result;
}

// Looks at the graph settings alone: neither the ExportOnline setting nor the presence of result
// rows is tested.
bool GraphsToExport_OnlineExport() {
  const AnalysisMethodRecord* m = Method();
  if (!m) return false;
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
    if (!GraphActive_OnlineGraphs(g)) continue;
    for (const GraphEntryRecord& e : m->Graphs[g].Entries)
      if (e.EntryOn) return true;
  }
  return false;
}

bool ExportOnline_OnlineExport(void* series, int mode) {
  // The mark counts in mode 1 and with a series given; otherwise unmarked data does not stop the
  // export.
  if (mode == 1 && State_StimBase.MarkedOnly && series && !GetMark_Tree(series)) return false;
  if (S().ExportOnline != 1) return false;
  return SomethingToExport_OnlineExport(mode);
}

// Does not ask whether online export is switched on; ExportOnline_OnlineExport answers that. An
// unknown target writes nothing and counts as success.
bool Export_OnlineExport(void* series, int mode) {
  if (series)
    Assign_Strings(Username_ExpBase,
                   Field(static_cast<SeriesRecord*>(series)->Username));
  switch (S().ExportTarget) {
    case 0: return ExportASCII_23(series, mode);
    case 1: return ExportIgor_20(series, mode);
    case 2: return ExportMatLab_24(series, mode);
    default: return true;
  }
}

bool ParametricPlotToExport_OnlineExport() {
  if (S().ExportOnline != 1) return false;
  for (int32_t n = 1;; ++n) {
    const AnalysisFunctionRecord* f = Function(n);
    if (!f) return false;
    if (IsExportable_ParametricPlot(*f)) return true;
  }
}

// TRUE when the given window shows an active graph with an entry on whose overlay setting equals
// the one asked for.
bool OverlayInGraphs_OnlineExport(int32_t window, bool overlay) {
  AnalysisMethodRecord* m = Method();
  AnalysisRootRecord* root = OnlineRoot_OnlineBase;
  if (!m || !root) return false;
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
    if (root->GraphWindow[g] != window || !GraphActive_OnlineGraphs(g)) continue;
    if (m->Graphs[g].Overlay != overlay) continue;
    for (const GraphEntryRecord& e : m->Graphs[g].Entries)
      if (e.EntryOn) return true;
  }
  return false;
}

// The graph number counts from 1 in the name: body "abc", no series and graph 0 give
// "abc_Online1". The MATLAB matrix and the Igor window of a graph both take their name from here.
void MakeGraphName_OnlineExport(void* series, int32_t graph, char* name, int high) {
  const std::string text = Legal(std::string(Field(FileBody_ExpBase)) + TreeIndices(series) +
                                 "_Online" + std::to_string(graph + 1));
  Assign_Strings(name, high, text);
}

// Adds no separator; the caller does. A unit follows in brackets, as in "Peak[V]". A missing
// function still passes an empty title on, so that the field is not skipped.
void AddFunctionName_OnlineExport(std::string& line, int32_t function) {
  const AnalysisFunctionRecord* f = Function(function);
  std::string title;
  if (f) {
    title = FunctionName(*f);
    const std::string_view unit = Field(f->ResultUnit);
    if (!unit.empty()) title += "[" + std::string(unit) + "]";
  }
  line += RightAligned(title, true);
}

// The scaling command has to come after END, outside the wave's data. For the unit "V" and the
// wave "abc_Y" it reads: X SetScale d 0,0,"V", abc_Y. A missing function gives an empty unit.
void AppendWaveEnd_OnlineExport(int32_t function, const char* wave) {
  const AnalysisFunctionRecord* f = Function(function);
  WriteLine("END");
  WriteLine("X SetScale d 0,0," + Quoted(f ? Field(f->ResultUnit) : std::string_view(), false) +
            ", " + std::string(Field(wave, 64)));
  WriteLine("");
}
