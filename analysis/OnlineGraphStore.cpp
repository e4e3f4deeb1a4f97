// Storing the active analysis graph as a series of X and Y traces of the open data file, so
// that its points replay, measure and export like recorded data.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Alert.h"
#include "DataFile.h"
#include "DataTempFile.h"
#include "DialogUt.h"
#include "ExportLink.h"
#include "FileIO.h"
#include "ModDialog.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineFill.h"
#include "OnlineGraphs.h"
#include "OnlineRun.h"
#include "ParametricPlot.h"
#include "PgfPool.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimRecords.h"
#include "StoreEdits.h"
#include "Strings.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace {

using Values = std::vector<float>;

// Sends the text with its length to the exporters' message hook. The step that fails reports here
// and returns false; its callers pass the false on without a second message.
void Report(const std::string& text) { qm::Exporters.errorMessage(text.c_str(), int(text.size())); }

// What one store works on.
struct Store {
  int32_t graph = 0;
  // The record pointers here are borrowed: the trees of this data file own the records, so a
  // record that is removed must also be cleared here.
  TreeHandle* data = nullptr;
  AnalysisGraphRecord* g = nullptr;
  SeriesRecord* series = nullptr;
  // Either the stimulation that the first sweep of an existing series refers to, or one made by
  // NewStimulation; the sweeps need it before they are added.
  StimulationRecord* stimulation = nullptr;
  // Set by NewStimulation alone, so it stays nil when sweeps are appended to a series that has its
  // stimulation already.
  StimSegmentRecord* lastSegment = nullptr;
  double range = 0.0;     // of the X values stored last (the largest over parametric rows)
  // Of the pair stored last, not the largest: each CompletePair overwrites it, and it ends up as
  // the sample interval of a new stimulation.
  double interval = 0.0;
};

std::string Label(const char* s, int high) { return qm::dialog::Text(s, high); }

// A row of a graph holds no X when its function had no value for that sweep; such points go
// behind every number, so that the numbers before them still come out ascending.
bool After(float a, float b) { return a > b || (std::isnan(a) && !std::isnan(b)); }

// Insertion sort of the pairs by ascending X; equal X keep their order.
void SortData_21(Values& x, Values& y) {
  // Each pass moves the pair at i down past the larger X before it. With X 3, 1, 2 and Y a, b, c
  // the result is X 1, 2, 3 and Y b, c, a. An empty or one-point set is left as it is.
  for (size_t i = 1; i < x.size(); ++i) {
    const float kx = x[i], ky = y[i];
    size_t j = i;
    // The index is unsigned, so j > 0 has to be tested before x[j - 1] is read.
    while (j > 0 && After(x[j - 1], kx)) {
      x[j] = x[j - 1];
      y[j] = y[j - 1];
      --j;
    }
    x[j] = kx;
    y[j] = ky;
  }
}

// Adds an empty sweep to the series and ties it to the stimulation, which must therefore exist
// already. The sweep takes the time of the series until a source sweep gives a better one.
bool AppendSweep(Store& s, SweepRecord*& sweep) {
  if (!AddSweep_TreeTools(s.data->DataTree, s.series, sweep, 0)) {
    Report("Adding sweep failed.");
    return false;
  }
  // The entry number of the stimulation below its root; a later append reads it back from the
  // first sweep to find the same stimulation again.
  sweep->StimCount = GetEntry_Tree(s.stimulation);
  sweep->Time = s.series->Time;
  // Not a number marks a timer that is not set yet; AppendParametricSweep_28 tests for it before
  // it copies the time of a source sweep.
  sweep->Timer = std::numeric_limits<double>::quiet_NaN();
  return true;
}

// Adds one trace for the X or Y values of an entry and fills in all but its data. The source gives
// the recording conditions and may be nil, as for summary graphs, whose points come from many
// sweeps. On false the trace may already hang in the sweep; taking it out is left to the caller's
// undo.
bool AppendTrace_25(Store& s, SweepRecord* sweep, const TraceRecord* source, int32_t entry,
                    bool yTrace, TraceRecord*& trace) {
  if (!AddTrace_TreeTools(s.data->DataTree, sweep, trace, 0)) {
    Report("Adding trace failed.");
    return false;
  }
  if (source) {
    trace->InternalSolution = source->InternalSolution;
    trace->AverageCount = source->AverageCount;
    trace->RecordingMode = source->RecordingMode;
    trace->AmplIndex = source->AmplIndex;
    trace->ZeroData = source->ZeroData;
    trace->Bandwidth = source->Bandwidth;
    trace->PipetteResistance = source->PipetteResistance;
    trace->CellPotential = source->CellPotential;
    trace->SealResistance = source->SealResistance;
    trace->CSlow = source->CSlow;
    trace->GSeries = source->GSeries;
    trace->RsValue = source->RsValue;
    trace->GLeak = source->GLeak;
    trace->MConductance = source->MConductance;
    trace->ExternalSolution = source->ExternalSolution;
    trace->Aux248 = source->Aux248;
    trace->Aux256 = source->Aux256;
    trace->Aux264 = source->Aux264;
    trace->Aux280 = source->Aux280;
    trace->XPosition = source->XPosition;
    trace->YPosition = source->YPosition;
    trace->ZPosition = source->ZPosition;
    trace->Holding = source->Holding;
    trace->Aux424 = source->Aux424;
    trace->Aux432 = source->Aux432;
    std::memcpy(trace->Text440, source->Text440, sizeof trace->Text440);
    std::memcpy(trace->Text472, source->Text472, sizeof trace->Text472);
  }
  trace->DataFormat = 2;
  trace->Ordinary = 0;
  trace->OwnXAxis = true;
  trace->SourceKind = 4;
  trace->SourceNumber = 0;
  trace->DAChannel = 1;
  trace->AdcChannel = 1;
  trace->SecondChannel = 1;
  // The bit is added to the present ones, so that what AddTrace_TreeTools has set stays.
  trace->DataKind = uint16_t(trace->DataKind | (1u << 2));
  trace->Kind = 5;
  trace->Enumerator = yTrace ? 1 : 0;
  // The values are stored as the graph shows them, so reading them back must not scale them.
  trace->DataFactor = 1.0;

  const GraphEntryRecord& e = s.g->Entries[entry];
  AnalysisFunctionRecord* f = nullptr;
  std::string label = yTrace ? "Y_" : "X_";
  // Cleared first, so that the unit is empty and the label is the bare "Y_" or "X_" when the entry
  // has no such function.
  std::memset(trace->YUnit, 0, sizeof trace->YUnit);
  if (GetFunction_OnlineFill(yTrace ? e.YFunction : e.XFunction, f)) {
    FunctionName_OnlineFill(*f);
    label += Label(f->Name, 31);
    Assign_Strings(trace->YUnit, 7, f->ResultUnit, 7);
  }
  std::memset(trace->Label, 0, sizeof trace->Label);
  Assign_Strings(trace->Label, 31, label.c_str(), int(label.size()));
  // The Y trace also names the unit of its X values, which come from the X function of the same
  // entry.
  if (yTrace) {
    std::memset(trace->XUnit, 0, sizeof trace->XUnit);
    AnalysisFunctionRecord* xf = nullptr;
    if (GetFunction_OnlineFill(e.XFunction, xf)) Assign_Strings(trace->XUnit, 7, xf->ResultUnit, 7);
  }
  const GraphDescriptor& d = GraphDescr_OnlineGraphs[s.graph];
  // The larger magnitude of the two axis limits: an axis from -5 to 2 gives 5. It comes from the
  // graph's axis, not from the values stored.
  trace->YRange = yTrace ? std::max(std::fabs(d.YMin), std::fabs(d.YMax))
                         : std::max(std::fabs(d.XMin), std::fabs(d.XMax));

  // The trace count is tested after this call, when the trace has its units, label and range. A
  // count outside 1 to the shown traces ends the whole store.
  Trace_to_TcKind_DialogUt(s.series, sweep, trace, s.stimulation, true, false);
  if (trace->TraceCount < 1 || trace->TraceCount > Settings_Setup.ShownTraces) {
    OK_Alert("Not enough unassigned traces. Increase \"Max. Shown Traces\" in Configuration.");
    return false;
  }
  return true;
}

// Writes the values as the data of a trace already in the tree. The trace borrows the vector as
// its buffer for the time of the call, so the vector must not change until this returns.
bool StoreData(TraceRecord* trace, Values& values) {
  bool useTemp = false;
  if (!UseIt_DataTempFile(useTemp)) return false;
  trace->InTempFile = useTemp;
  trace->ValidYrange = false;
  const int32_t n = int32_t(values.size());
  GetTraceYrange_DataFile(*trace, values.data(), n);
  trace->DataPoints = n;
  trace->DataBuffer = values.data();
  trace->LoadedPoints = n;
  trace->FirstLoadedPoint = 0;
  const bool ok = StoreTrace_DataFile(trace, false, false, true);
  // Taken back after success and failure alike: the vector belongs to the caller and is soon gone,
  // and the trace record in the tree would keep a dangling pointer.
  trace->DataBuffer = nullptr;
  trace->LoadedPoints = 0;
  if (!ok) Report("Storing graph data failed.");
  return ok;
}

// Both traces start at the X minimum, in steps that spread the X range over the points. Points
// without an X are left out of the range: one of them would make the whole X axis unknown.
void CompletePair(Store& s, TraceRecord* y, TraceRecord* x, const Values& xs) {
  double lo = 0.0, hi = 0.0;
  bool any = false;
  // With X 2, 4, no value, 10 the start is 2 and the range 8. The interval is 8 / 3, as the point
  // without an X still counts as a point.
  for (const float v : xs) {
    if (!std::isfinite(v)) continue;
    // The first finite value sets both limits; starting from the zeros would pull 0 into the range
    // of values that lie all above or below it. Without any finite value the start and range stay
    // 0.
    lo = any ? std::min<double>(lo, v) : v;
    hi = any ? std::max<double>(hi, v) : v;
    any = true;
  }
  const double range = hi - lo;
  // Fewer than two points have no step. The test also keeps the unsigned size() - 1 of an empty
  // set from wrapping round.
  const double interval = xs.size() < 2 ? 0.0 : range / double(xs.size() - 1);
  x->XStart = y->XStart = lo;
  x->XInterval = y->XInterval = interval;
  // The Y trace finds its X values by this number, so both traces have to be in the sweep by now.
  y->XTrace = x->TraceNumber;
  s.range = std::max(s.range, range);
  s.interval = interval;
}

// Stores one entry as a Y trace followed by its X trace. Both vectors must have the same length,
// and sorting rearranges them in place for the caller too.
bool StorePair(Store& s, SweepRecord* sweep, int32_t entry, const TraceRecord* ySource,
               const TraceRecord* xSource, Values& xs, Values& ys) {
  TraceRecord *y = nullptr, *x = nullptr;
  if (!AppendTrace_25(s, sweep, ySource, entry, true, y)) return false;
  if (!AppendTrace_25(s, sweep, xSource, entry, false, x)) return false;
  if (s.g->Sort) {
    // The pairs are sorted before either trace is written; sorting between the two writes would
    // break the match of point i in one trace with point i in the other.
    SortData_21(xs, ys);
    x->DataKind = uint16_t(x->DataKind | (1u << 7));
  }
  if (!StoreData(y, ys) || !StoreData(x, xs)) return false;
  CompletePair(s, y, x, xs);
  return true;
}

// Puts the whole graph into one sweep, with a pair of traces for each entry shown and one point
// for each row.
bool AppendSummarySweep_26(Store& s) {
  SweepRecord* sweep = nullptr;
  if (!AppendSweep(s, sweep)) return false;
  s.range = 0.0;
  for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
    if (!s.g->Entries[e].EntryOn) continue;
    Values xs, ys;
    // Both start at zero for each entry, so that the walk over the rows begins anew.
    int32_t row = 0, state = 0;
    while (ForEachDo_OnlineRun(s.graph, true, row, state)) {
      // X and Y are added together for every row, even when one has no value, which keeps the two
      // vectors equally long.
      xs.push_back(float(GetResult_X_OnlineRun(row, s.graph, e)));
      ys.push_back(float(GetResult_Y_OnlineRun(row, s.graph, e)));
    }
    s.range = 0.0;  // the last entry's range is given back
    if (!StorePair(s, sweep, e, nullptr, nullptr, xs, ys)) return false;
  }
  return true;
}

// Copies the loaded values, which are doubles or floats as isLReal tells, into floats of our own.
// StorePair can then sort them without touching the loaded buffers. A count of 0 or less gives an
// empty vector.
Values ToReals(void* values, int32_t count, bool isLReal) {
  Values out(size_t(std::max(count, 0)));
  for (int32_t i = 0; i < count; ++i)
    out[size_t(i)] = isLReal ? float(static_cast<double*>(values)[i]) : static_cast<float*>(values)[i];
  return out;
}

// Stores the trace pairs that one row stands for. The sweep is made with the first pair found, so
// a row that brings nothing new leaves no empty sweep behind; seen is shared by all rows of the
// store.
bool AppendParametricSweep_28(Store& s, int32_t row, SweepRecord*& sweep,
                              std::vector<std::vector<int32_t>>& seen) {
  for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
    int32_t pair[5] = {};
    if (!s.g->Entries[e].EntryOn || !qm::online::TracePairAt(s.graph, e, row, pair)) continue;
    // The entry is part of the key: the same pair met again in a later row is skipped, while two
    // entries that plot the same pair are both stored.
    std::vector<int32_t> key = {e, pair[0], pair[1], pair[2], pair[3], pair[4]};
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    SweepRecord* source = nullptr;
    TraceRecord *ySource = nullptr, *xSource = nullptr;
    void *xValues = nullptr, *yValues = nullptr;
    int32_t count = 0;
    bool isLReal = false;
    // Loaded before the sweep is made, so that a failure here does not add an empty one.
    if (!LoadOne_ParametricPlot(s.graph, e, row, source, ySource, xSource, xValues, yValues,
                                count, isLReal)) {
      Report("Target Entry could not be loaded.");
      return false;
    }
    if (!sweep && !AppendSweep(s, sweep)) return false;
    Values xs = ToReals(xValues, count, isLReal), ys = ToReals(yValues, count, isLReal);
    if (!StorePair(s, sweep, e, ySource, xSource, xs, ys)) return false;
    // The first source with a valid timer dates the sweep; for the entries after it the timer is
    // finite and the time stays.
    if (!std::isfinite(sweep->Timer) && source) {
      sweep->Time = source->Time;
      sweep->Timer = source->Timer;
    }
  }
  return true;
}

// Makes one sweep for each row that still has pairs to store. The rows are all walked when sweeps
// are overlaid or shift is held, otherwise the choice is left to ForEachDo_OnlineRun.
bool AppendParametricSweeps_29(Store& s) {
  constexpr ModifierSet kShiftKeys = 2 | 32;  // either shift key
  const bool all = s.g->OverlaySweeps || (KeyDown_ModDialog() & kShiftKeys) != 0;
  std::vector<std::vector<int32_t>> seen;
  int32_t row = 0, state = 0;
  while (ForEachDo_OnlineRun(s.graph, all, row, state)) {
    SweepRecord* sweep = nullptr;
    if (!AppendParametricSweep_28(s, row, sweep, seen)) return false;
  }
  return true;
}

// A title comes first, then the name used last time, then a plain number. Graph index 0 with the
// title "IV" proposes "IV_1", and without title or earlier name "Graph_1".
std::string ProposedName(int32_t graph, const AnalysisGraphRecord& g, const char* remembered) {
  if (g.Header[0] != '\0') return Label(g.Header, 31) + "_" + std::to_string(graph + 1);
  if (remembered[0] == '\0') return "Graph_" + std::to_string(graph + 1);
  return Label(remembered, 31);
}

GroupRecord* LastGroup(TreeHandle* t) {
  // Children are numbered from 1, so the count is also the number of the last one.
  const int32_t n = Entries_Tree(t->DataRoot);
  return n > 0 ? static_cast<GroupRecord*>(Get_Tree(t->DataRoot, n)) : nullptr;
}

// The series of that label, walking back from the last; multiple tells that an earlier one
// bears it too.
SeriesRecord* FindSeries(TreeHandle* t, const std::string& name, bool& multiple) {
  SeriesRecord* found = nullptr;
  multiple = false;
  for (int32_t gi = Entries_Tree(t->DataRoot); gi >= 1; --gi) {
    void* group = Get_Tree(t->DataRoot, gi);
    for (int32_t si = Entries_Tree(group); si >= 1; --si) {
      auto* series = static_cast<SeriesRecord*>(Get_Tree(group, si));
      if (Label(series->Label, 31) != name) continue;
      // The search ends at the second match: the caller refuses an ambiguous name, so further ones
      // do not matter.
      if (found) {
        multiple = true;
        return found;
      }
      found = series;
    }
  }
  return found;
}

// Gives a new series the time, comment, parameters and amplifier state of the series the graph
// began with. Group and series numbers start at 1; with a smaller number or a missing record the
// new series keeps its defaults.
void TakeOverSource(const GraphDescriptor& d, TreeHandle* t, SeriesRecord* series) {
  void* group = d.FirstGroup > 0 ? Get_Tree(t->DataRoot, d.FirstGroup) : nullptr;
  auto* source = group && d.FirstSeries > 0
                     ? static_cast<SeriesRecord*>(Get_Tree(group, d.FirstSeries))
                     : nullptr;
  // Copying a record onto itself is pointless, and memcpy does not allow overlapping ranges.
  if (!source || source == series) return;
  series->Time = source->Time;
  std::memcpy(series->Comment, source->Comment, sizeof series->Comment);
  series->AmplStateFlag = source->AmplStateFlag;
  series->AmplStateRef = source->AmplStateRef;
  std::memcpy(series->SwUserParamDescr, source->SwUserParamDescr, sizeof series->SwUserParamDescr);
  std::memcpy(series->SeUserParamDescr, source->SeUserParamDescr, sizeof series->SeUserParamDescr);
  std::memcpy(series->SeUserParams, source->SeUserParams, sizeof series->SeUserParams);
  series->LockIn = source->LockIn;
  series->AmplState = source->AmplState;
  series->Scan = source->Scan;
}

// A stimulation of one channel with one segment per entry shown.
bool NewStimulation(Store& s, const std::string& name) {
  // Each entry shown gets a channel of its own with a single segment. On failure the part built so
  // far stays in s.stimulation, where the caller's undo finds and deletes it.
  TreeHandle* t = s.data;
  s.stimulation = static_cast<StimulationRecord*>(Create_Tree(t->StimTree, t->StimRoot));
  if (!s.stimulation) {
    Report("Adding sequence failed.");
    return false;
  }
  FillDefaultStimulation_PgfPool(s.stimulation, name.c_str());
  for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
    if (!s.g->Entries[e].EntryOn) continue;
    auto* c = static_cast<StimChannelRecord*>(Create_Tree(t->StimTree, s.stimulation));
    if (!c) {
      Report("Adding channel failed.");
      return false;
    }
    FillDefaultChannel_PgfPool(c);
    c->LinkChannel = 1;
    std::memset(c->AdcUnit, 0, sizeof c->AdcUnit);
    std::memset(c->DacUnit, 0, sizeof c->DacUnit);
    c->AdcChannel = 0;
    c->AdcMode = 4;
    c->AmplMode = 0;
    c->DacMode = 0;
    c->DacChannel = 0;
    c->StimToDacID = 0;
    c->CompressionMode = 1;
    auto* segment = static_cast<StimSegmentRecord*>(Create_Tree(t->StimTree, c));
    if (!segment) {
      Report("Adding segment failed.");
      return false;
    }
    FillDefaultStimSegment_PgfPool(s.stimulation, segment);
    s.lastSegment = segment;
  }
  return true;
}

// Checks and asks first, then changes the tree: it finds or makes the series and its stimulation,
// adds the sweeps, and last fills in the fields that depend on them. True means the sweeps are in
// the tree; the result of writing the tree files is not passed on.
bool DoSaveGraph_30(int32_t graph, char (&remembered)[32]) {
  TreeHandle* t = State_StimBase.CurrTree;
  AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
  if (!t || !t->DataRoot || !t->DataTree || !t->DataFile.IsOpen) {
    Report("Cannot store graph: No data file is open.");
    return false;
  }
  if (!m || graph < 0 || graph >= Graphs_OnlineTree) return false;
  Store s;
  s.graph = graph;
  s.data = t;
  s.g = &m->Graphs[graph];
  const GraphDescriptor& d = GraphDescr_OnlineGraphs[graph];
  // HighestRow counts from 0: a highest row of 4 means 5 rows. Without a value store there are
  // none.
  const int32_t n = d.Values ? d.HighestRow + 1 : 0;  // the rows the store holds
  const bool parametric = IsParametric_OnlineRun(graph);
  const std::string number = std::to_string(graph + 1);
  if (parametric && n < 1) {
    Report("Cannot store graph " + number + ": at least 1 trace pair is required.");
    return false;
  }
  // One point has no X step to spread a range over, whereas a single row of a parametric graph
  // brings a whole trace pair.
  if (!parametric && n < 2) {
    Report("Cannot store graph " + number + ": at least 2 points are required.");
    return false;
  }

  char name[32] = {};
  const std::string proposed = ProposedName(graph, *s.g, remembered);
  Assign_Strings(name, 31, proposed.c_str(), int(proposed.size()));
  if (!EditString_Alert("Series name to store to:", name)) return false;
  // The parameter is a reference to the array, so sizeof gives its 32 bytes and not the size of a
  // pointer. The name is remembered only once the user has accepted it.
  std::memset(remembered, 0, sizeof remembered);
  Assign_Strings(remembered, name);
  const std::string label = Label(name, 31);

  bool treeChanged = false;
  // Done before the search by name, so that no pointer to a series is held while records are being
  // removed.
  if (GroupRecord* last = LastGroup(t)) {
    const int32_t before = Entries_Tree(last);
    bool selectionChanged = false;
    RemoveNonStored_FileIO(last, selectionChanged, true);
    treeChanged = Entries_Tree(last) != before || selectionChanged;
  }

  bool multiple = false;
  s.series = FindSeries(t, label, multiple);
  if (multiple) {
    Report("Cannot store graph: Multiple series with name \"" + label + "\" exists.");
    return false;
  }
  if (s.series) {
    const int answer = Choice_Alert("Series \"" + label + "\" already exists.", "Replace", "Append",
                                    "Cancel", 3);
    // Both 3, the Cancel button, and 0 leave the series as it is.
    if (answer == 3 || answer == 0) return false;
    if (answer == 1) {
      if (!Remove_FileIO(s.series, true, false)) {
        Report("Error replacing series.");
        return false;
      }
      // Cleared since the record is gone; the nil also makes the code below create a new series,
      // at the end of the last group.
      s.series = nullptr;
      treeChanged = true;
    }
  }
  bool newSeries = false, newStimulation = false;
  // Removes the stimulation and the series if this call made them; a series or stimulation found
  // in the file is not deleted.
  auto undo = [&] {
    if (newStimulation && s.stimulation) {
      void* node = s.stimulation;
      Delete_Tree(t->StimTree, node);
    }
    if (newSeries && s.series) Remove_FileIO(s.series, true, false);
    if (newSeries || newStimulation) UpdateTreeWindow_TreeProcs();
  };
  if (!s.series) {
    GroupRecord* group = LastGroup(t);
    if (!group && !AddGroup_TreeTools(t->DataTree, t->DataRoot, group, 0, 0)) group = nullptr;
    if (!group || !AddSeries_TreeTools(t->DataTree, group, s.series, 0)) {
      Report("Adding series failed.");
      return false;
    }
    newSeries = true;
    treeChanged = true;
    TakeOverSource(d, t, s.series);
    std::memset(s.series->Label, 0, sizeof s.series->Label);
    Assign_Strings(s.series->Label, name);
  }
  // Sweeps appended to a series share the stimulation of its first sweep. A series without sweeps,
  // or without that record, gets a new one.
  if (Entries_Tree(s.series) > 0) {
    auto* first = static_cast<SweepRecord*>(Get_Tree(s.series, 1));
    s.stimulation = static_cast<StimulationRecord*>(Get_Tree(t->StimRoot, first->StimCount));
  }
  if (!s.stimulation) {
    // Set before the call, so that undo also deletes a stimulation that was only partly built.
    newStimulation = true;
    if (!NewStimulation(s, label)) {
      undo();
      return false;
    }
  }
  const bool ok = parametric ? AppendParametricSweeps_29(s) : AppendSummarySweep_26(s);
  if (!ok) {
    undo();
    return false;
  }
  s.series->NumberSweeps = Entries_Tree(s.series);
  // An existing series keeps its page width, and a stimulation that older sweeps use keeps its
  // timing; only records made here take the values of the new data.
  if (newSeries) s.series->PageWidth = s.range;
  if (newStimulation) {
    s.stimulation->SampleInterval = s.interval;
    if (s.lastSegment) s.lastSegment->Duration = s.range;
  }
  if (treeChanged) UpdateTreeWindow_TreeProcs();
  // The graph's series is on the disk with the set's trees before the store is done, so that
  // the sweeps recorded next pair with the stimulus records the tree files list; on a set open
  // read-only it lies in the temporary file, in memory only, which is told.
  TellEditNotStored_FileIO();
  (void)StoreTrees_StoreEdits();
  return true;
}

}  // namespace

// Stores the graph that is active now. SeriesName gives the text buffer of that graph, which
// proposes the name and receives the accepted one. The result is dropped, as there is nothing left
// to do on failure.
void qm::online::StoreActiveGraph() {
  const int32_t graph = ActiveGraphIndex_OnlineBase;
  if (graph < 0 || graph >= Graphs_OnlineTree) return;
  DoSaveGraph_30(graph, qm::online::SeriesName(graph));
}
