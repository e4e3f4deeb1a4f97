// The replay operations that write result series: averaging sweeps and series, duplicating
// targets, collapsing one-sweep series, compressing traces and deconvolution. Results are
// appended as new series (in the data file or, when that is not writable, in the temporary
// data file) with copies of their stimulation and amplifier state.
#include "TreeProcs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Alert.h"
#include "AmplTree.h"
#include "DataFile.h"
#include "DataTempFile.h"
#include "Decode.h"
#include "DialogUt.h"
#include "Display.h"
#include "FileIO.h"
#include "InputDialog.h"
#include "Mouse.h"
#include "Pulsed.h"
#include "SECMBase.h"
#include "SECMFiles.h"
#include "StimRecords.h"
#include "StateRecord.h"
#include "StimDecode.h"
#include "SystemServices.h"
#include "Strings.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeProcsLocal.h"
#include "TreeTools.h"
#include "VectorReal.h"
#include "ControlLink.h"
#include "TraceExtensions.h"

using qm::replay::MarkedOnly;
using qm::replay::T;

namespace {

SeriesRecord* AverageSeriesPtr_10 = nullptr;
SweepRecord* AverageSweepPtr_11 = nullptr;
void* LastSourceGroup_12 = nullptr;
void* LastSourceSeries_13 = nullptr;
void* LastSourceSweep_14 = nullptr;
void* LastTargetGroup_15 = nullptr;
SeriesRecord* LastTargetSeries_16 = nullptr;
SweepRecord* LastTargetSweep_17 = nullptr;
StimulationRecord* LastTargetStim_18 = nullptr;
int16_t Compression_8 = 2;
int16_t MaxCompression_9 = 0;
int32_t TraceCommpression_21[33] = {};
// The trace counts given a factor in the series being compressed, and the channels whose
// compression factor was multiplied for it.
bool PreparedCounts_[33] = {};
std::vector<StimChannelRecord*> MultipliedChannels_;
// A trace was compressed by the compression under way.
bool CompressedAny_ = false;
// A duplication wants a new group for the first series of each source group.
bool NewGroupWanted_19 = false;

void ClearAveraging();

void ClearResultPointers() {
  ClearAveraging();
  AverageSeriesPtr_10 = nullptr;
  AverageSweepPtr_11 = nullptr;
  LastSourceGroup_12 = LastSourceSeries_13 = LastSourceSweep_14 = nullptr;
  LastTargetGroup_15 = nullptr;
  LastTargetSeries_16 = nullptr;
  LastTargetSweep_17 = nullptr;
  LastTargetStim_18 = nullptr;
  NewGroupWanted_19 = false;
}

StimulationRecord* StimOf(void* sweep) {
  TreeHandle* t = T();
  if (!t || !sweep) return nullptr;
  return static_cast<StimulationRecord*>(
      Get_Tree(t->StimRoot, static_cast<SweepRecord*>(sweep)->StimCount));
}

void Prefix(char (&label)[32], const char* prefix) {
  if (!prefix[0] || label[0] == prefix[0]) return;
  std::string s = std::string(prefix) + std::string(label, strnlen(label, sizeof label));
  Assign_Strings(label, std::string_view(s));
}

struct Saved {
  bool redraw = false;
  CursorShape cursor = 0;
};

// ---- preparation and finishing --------------------------------------------------------------

bool ProcessPrepare_87(bool markedOnly, Saved& saved) {
  // Results go into the group a series may be recording into, behind its samples: they would
  // take the place of its next sweep in the file and in the tree files.
  if (State_StimBase.AcquiringSeries) {
    WriteAlertLine_TermIO("Cannot compute while acquiring! ");
    return false;
  }
  if (markedOnly && !TargetHasMarks_TreeProcs()) return false;
  ClearResultPointers();
  saved.cursor = GetCursorShape_Mouse();
  TreeHandle& t = *T();
  void* last = SearchLast_Tree(t.DataRoot, GroupLevel_Pulsed);
  if (!last) {
    WriteAlertLine_TermIO("No Group found!");
    return false;
  }
  BlockAsyncUpdates_DialogUt(saved.redraw);
  qm::StartRunning("computing");
  Wipe_Display();
  // Results go behind the samples still listed, but never in front of removed samples that
  // the file still holds: an append does not write over them.
  const int32_t writePosition = t.WritePosition;
  bool changed = false;
  RemoveNonStored_FileIO(last, changed, true);
  if (ResetCurrWritePos_DataFile() < writePosition) t.WritePosition = writePosition;
  State_StimBase.MarkedOnly = markedOnly;
  State_StimBase.MarkedTargetsOnly = true;
  return true;
}

void ProcessFinish_88(const Saved& saved) {
  State_StimBase.MarkedOnly = false;
  State_StimBase.MarkedTargetsOnly = false;
  FlushTraces_Display();
  UpdateTreeWindow_TreeProcs();
  qm::ControlWindow.stopRunning();
  SetCursorShape_Mouse(saved.cursor);
  RestoreAsyncUpdates_DialogUt(saved.redraw);
}

void RemoveSeries(void* series) {
  // A removal restricted to marks would leave the unmarked traces of a result behind.
  const bool marked = State_StimBase.MarkedOnly;
  State_StimBase.MarkedOnly = false;
  (void)Remove_FileIO(series, true, false);
  State_StimBase.MarkedOnly = marked;
}

// How far the data tree reached before an operation appended its results: the groups of the
// root, the series of the last group and the stimulations.
struct TreeExtent {
  int32_t groups = 0;
  int32_t series = 0;
  int32_t stims = 0;
};

TreeExtent ExtentOfTree() {
  TreeHandle& t = *T();
  TreeExtent e;
  e.groups = Entries_Tree(t.DataRoot);
  e.series = Entries_Tree(Get_Tree(t.DataRoot, e.groups));
  e.stims = Entries_Tree(t.StimRoot);
  return e;
}

// Takes away every result appended after `before`, the groups made for them included, so that
// a failed operation leaves the tree as it found it. Results are removed last first: each
// removal renumbers only what follows it.
void RemoveResultsAfter(const TreeExtent& before) {
  TreeHandle& t = *T();
  const bool marked = State_StimBase.MarkedOnly;
  State_StimBase.MarkedOnly = false;
  for (;;) {
    const int32_t groups = Entries_Tree(t.DataRoot);
    if (groups < before.groups) break;
    void* group = Get_Tree(t.DataRoot, groups);
    const int32_t count = Entries_Tree(group);
    if (groups == before.groups && count <= before.series) break;
    if (groups > before.groups) {
      (void)Remove_FileIO(group, false, false);
    } else {
      (void)Remove_FileIO(Get_Tree(group, count), true, false);
    }
    // A node that could not be removed must not hold the loop.
    if (Entries_Tree(t.DataRoot) == groups &&
        (groups > before.groups || Entries_Tree(group) == count)) {
      if (groups > before.groups && Entries_Tree(group) == 0) {
        Delete_Tree(t.DataTree, group);
        continue;
      }
      break;
    }
  }
  // A result that failed before it held a sweep leaves its stimulation copy unowned.
  for (int32_t n = Entries_Tree(t.StimRoot); n > before.stims; --n) {
    void* stim = Get_Tree(t.StimRoot, n);
    Delete_Tree(t.StimTree, stim);
  }
  State_StimBase.MarkedOnly = marked;
}

// ---- result creation --------------------------------------------------------------------------

GroupRecord* CreateGroup(GroupRecord* source) {
  TreeHandle& t = *T();
  GroupRecord* group = nullptr;
  if (!AddGroup_TreeTools(t.DataTree, t.DataRoot, group, source->ExperimentNumber, 0)) return nullptr;
  *group = *source;
  SetMark_Tree(group, false);
  group->GroupCount = Entries_Tree(t.DataRoot);
  return group;
}

// A series appended to the last group (or to a new group) as a copy of the source series, with
// its own copy of the stimulation of the source's first sweep.
SeriesRecord* CreateSeries(void* sourceGroup, void* sourceSeries, int32_t sweepCount,
                           const char* prefix, bool newGroup, StimulationRecord*& stimCopy) {
  TreeHandle& t = *T();
  stimCopy = nullptr;
  void* group = SearchLast_Tree(t.DataRoot, GroupLevel_Pulsed);
  if (newGroup && (Entries_Tree(group) == 0 || !t.TempFile.IsOpen)) {
    GroupRecord* g = CreateGroup(static_cast<GroupRecord*>(sourceGroup));
    if (!g) return nullptr;
    if (g->Label[0] == '\0') Assign_Strings(g->Label, "TempData");
    group = g;
  }
  if (!group) {
    WriteAlertLine_TermIO("No Group found!");
    return nullptr;
  }
  void* first = Get_Tree(sourceSeries, 1);
  if (!first) {
    WriteAlertLine_TermIO("No Sweep found!");
    return nullptr;
  }
  StimulationRecord* stim = StimOf(first);
  if (!stim) {
    WriteAlertLine_TermIO("No Stimulation found!");
    return nullptr;
  }
  SeriesRecord* series = nullptr;
  if (!AddSeries_TreeTools(t.DataTree, static_cast<GroupRecord*>(group), series, 0)) {
    WriteAlertLine_TermIO("No Series added!");
    return nullptr;
  }
  const int32_t stims = Entries_Tree(t.StimRoot);
  if (!Copy_Tree(t.StimTree, stim, t.StimRoot, stims + 1)) {
    WriteAlertLine_TermIO("Allocation of sequence in StimTree failed");
    RemoveSeries(series);
    return nullptr;
  }
  stimCopy = static_cast<StimulationRecord*>(Get_Tree(t.StimRoot, stims + 1));
  if (!stimCopy) {
    WriteAlertLine_TermIO("No Stimulation added");
    RemoveSeries(series);
    return nullptr;
  }
  const int32_t n = Entries_Tree(group);
  *series = *static_cast<SeriesRecord*>(sourceSeries);
  SetMark_Tree(series, false);
  series->NumberSweeps = sweepCount;
  if (n > 1) series->SeriesCount = static_cast<SeriesRecord*>(Get_Tree(group, n - 1))->SeriesCount + 1;
  Prefix(series->Label, prefix);
  if (series->AmplStateRef > 0 && t.AmplTree) {
    if (void* ampl = GetSeries_AmplTree(series->AmplStateRef)) {
      if (!Copy_Tree(t.AmplTree, ampl, t.AmplRoot, Entries_Tree(t.AmplRoot) + 1)) {
        WriteAlertLine_TermIO("Allocation of amplifier records failed");
        RemoveSeries(series);
        return nullptr;
      }
    }
  }
  return series;
}

SweepRecord* CreateSweep(SweepRecord* source, SeriesRecord* series, StimulationRecord* stim,
                         int32_t number) {
  TreeHandle& t = *T();
  SweepRecord* sweep = nullptr;
  if (!AddSweep_TreeTools(t.DataTree, series, sweep, number)) return nullptr;
  *sweep = *source;
  SetMark_Tree(sweep, false);
  sweep->SweepCount = number;
  sweep->StimCount = GetEntry_Tree(stim);
  return sweep;
}

// A copy of the source trace in the sweep; with reset its samples are zeros of its length (in
// REAL), with store they are appended to its file.
TraceRecord* CreateTrace(TraceRecord* source, SweepRecord* sweep, bool store, bool reset) {
  TreeHandle& t = *T();
  int32_t bytes = 0;
  const int32_t slot = std::clamp(source->TraceCount, 0, 36);
  if (!AllocateTempBuffer_Display(slot, bytes)) return nullptr;
  TraceRecord* trace = nullptr;
  if (!AddTrace_TreeTools(t.DataTree, sweep, trace, source->TraceNumber)) {
    WriteAlertLine_TermIO("No Trace added");
    return nullptr;
  }
  *trace = *source;
  bool useTemp = false;
  if (!UseIt_DataTempFile(useTemp)) return nullptr;
  trace->InTempFile = useTemp;
  SetMark_Tree(trace, false);
  trace->DataBuffer = nullptr;
  trace->DataHeap = nullptr;
  trace->LoadedPoints = 0;
  trace->FirstLoadedPoint = 0;
  if (reset) {
    trace->DataPoints = std::min(trace->DataPoints, State_StimBase.MaxSamplePoints);
    trace->DataPoints = std::min(trace->DataPoints, bytes / 4);
    trace->Data = 0;
    trace->DataCRC = 0;
    trace->AverageCount = 0;
    trace->DataFormat = 2;
    trace->ZeroData = 0.0;
    // The zeros are all it holds until something is averaged into it: the source's range of
    // values would describe samples that are not there.
    trace->ValidYrange = false;
    trace->YMin = trace->YMax = 0.0;
    auto* samples = State_StimBase.DisplayTraces[slot].Samples;
    std::fill(samples, samples + trace->DataPoints, 0.0f);
    trace->DataBuffer = samples;
    trace->LoadedPoints = trace->DataPoints;
    trace->DataFactor = 1.0;
    trace->WorkFactor = 1.0;
    trace->WorkOffset = 0.0;
  }
  if (store) {
    const bool ok = StoreTrace_DataFile(trace, false, true, true);
    trace->DataBuffer = nullptr;
    trace->LoadedPoints = 0;
    FlushTrace_Display(slot);
    if (!ok) {
      WriteAlertLine_TermIO("Storing trace failed.");
      return nullptr;
    }
  }
  return trace;
}

bool CreateTraces(SweepRecord* source, SweepRecord* sweep, bool store, bool reset) {
  for (int32_t i = 1; i <= Entries_Tree(source); ++i)
    if (!CreateTrace(static_cast<TraceRecord*>(Get_Tree(source, i)), sweep, store, reset))
      return false;
  return true;
}

SeriesRecord* CreateSeriesAndSweeps(void* sourceGroup, void* sourceSeries, const char* prefix,
                                    bool newGroup, bool allSweeps, bool store, bool reset) {
  const int32_t count = allSweeps ? Entries_Tree(sourceSeries) : 1;
  StimulationRecord* stim = nullptr;
  SeriesRecord* series = CreateSeries(sourceGroup, sourceSeries, count, prefix, newGroup, stim);
  if (!series) return nullptr;
  for (int32_t i = 1; i <= count; ++i) {
    auto* source = static_cast<SweepRecord*>(Get_Tree(sourceSeries, i));
    if (!source) {
      WriteAlertLine_TermIO("Sweep not found!");
      RemoveSeries(series);
      return nullptr;
    }
    SweepRecord* sweep = CreateSweep(source, series, stim, i);
    if (!sweep || !CreateTraces(source, sweep, store, reset)) {
      RemoveSeries(series);
      return nullptr;
    }
  }
  return series;
}

// ---- averaging ----------------------------------------------------------------------------------

// Each result trace's count of averaged sweeps point by point, for the averaging under way: a
// sweep shorter than the others counts only at the points it holds.
std::map<const TraceRecord*, std::vector<qm::PointCountRun>> PointCounts_;
// Traces longer than a result trace can hold, averaged over their first points only: how many,
// the longest of them and the points kept.
int32_t CutTraces_ = 0;
int32_t LongestCut_ = 0;
int32_t KeptPoints_ = 0;

void ClearAveraging() {
  PointCounts_.clear();
  CutTraces_ = LongestCut_ = KeptPoints_ = 0;
}

// The count samples of a trace loaded into display slot `slot`, in the slot's memory where the
// averaging may change them: a trace that holds its samples in memory of its own is loaded as
// that memory, which stays as it is (points it lacks are 0).
bool LoadIntoSlot(void* sweep, TraceRecord* trace, int32_t slot, int32_t count, float*& samples) {
  float* loaded = nullptr;
  if (!LoadTempTrace_DataFile(sweep, trace, slot, loaded, count, 0, true, false) || !loaded)
    return false;
  samples = State_StimBase.DisplayTraces[slot].Samples;
  if (loaded != samples) {
    const int32_t have = std::clamp(trace->LoadedPoints, 0, count);
    std::copy(loaded, loaded + have, samples);
    std::fill(samples + have, samples + count, 0.0f);
  }
  return true;
}

bool SameInterval(double a, double b) {
  return a == b || std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

// "trace 1 of sweep 2 of series 3 of group 1", as the Replay window lists it.
std::string TracePlace(void* sweep, const TraceRecord* trace) {
  void* series = GetParent_Tree(sweep);
  void* group = series ? GetParent_Tree(series) : nullptr;
  std::string place = "trace " + std::to_string(trace->TraceCount) + " of sweep " +
                      std::to_string(static_cast<SweepRecord*>(sweep)->SweepCount);
  if (series) place += " of series " + std::to_string(static_cast<SeriesRecord*>(series)->SeriesCount);
  if (group) place += " of group " + std::to_string(static_cast<GroupRecord*>(group)->GroupCount);
  return place;
}

// The result's points hold the mean over the sweeps that reach them, in any order: the counts
// are kept point by point as the trace buffers' Accumulate keeps them, and a source longer than
// the result lengthens it (its samples then go behind the file's others). Point i of a trace
// lies at i times its sample interval: only sweeps of one interval have their points at the
// same times, so a sweep at another interval stops the average (its result is removed) and the
// alert names both intervals.
bool AverageInto(void* sourceSweep, TraceRecord* source, void* resultSweep, TraceRecord* result) {
  if (result->AverageCount <= 0) {
    // Nothing averaged in yet: the result takes its time base from its first sweep.
    result->XInterval = source->XInterval;
  } else if (!SameInterval(source->XInterval, result->XInterval)) {
    WriteAlertLine_TermIO("Sweeps at different sample intervals are not averaged: " +
                          TracePlace(sourceSweep, source) + " is sampled at " +
                          qm::SecondsText(source->XInterval) + ", the average holds sweeps at " +
                          qm::SecondsText(result->XInterval) + ".");
    return false;
  }
  const int32_t slot = std::clamp(result->TraceCount, 1, 36);
  int32_t sourceBytes = 0, resultBytes = 0;
  if (!AllocateTempBuffer_Display(0, sourceBytes) || !AllocateTempBuffer_Display(slot, resultBytes))
    return false;
  const int32_t limit =
      std::min({State_StimBase.MaxSamplePoints, sourceBytes / 4, resultBytes / 4});
  const int32_t n = std::min(source->DataPoints, limit);
  const int32_t held = std::clamp(result->DataPoints, 0, limit);
  if (n <= 0) return true;
  float* x = nullptr;
  float* r = nullptr;
  // A sweep that cannot be read stops the average: left out, it would give a mean of fewer
  // sweeps than were marked, with nothing in the result to show it.
  if (!LoadIntoSlot(sourceSweep, source, 0, n, x)) return false;
  if (held > 0) {
    if (!LoadIntoSlot(resultSweep, result, slot, held, r)) return false;
  } else {
    r = State_StimBase.DisplayTraces[slot].Samples;
  }
  if (source->DataPoints > limit) {
    ++CutTraces_;
    LongestCut_ = std::max(LongestCut_, source->DataPoints);
    KeptPoints_ = limit;
  }
  const int32_t points = std::max(held, n);
  std::fill(r + held, r + points, 0.0f);
  // A source that never counted its sweeps still stands for one.
  const int32_t s = std::max(source->AverageCount, 1);
  const int32_t a = std::max(result->AverageCount, 0);
  auto known = PointCounts_.find(result);
  if (known == PointCounts_.end()) {
    std::vector<qm::PointCountRun> runs;
    if (a > 0 && held > 0) runs.push_back({held, a});
    known = PointCounts_.emplace(result, std::move(runs)).first;
  }
  std::vector<qm::PointCountRun>& runs = known->second;
  // The result keeps one zero offset, the mean of its sweeps'. The samples are averaged as the
  // display shows them, each less its own zero offset, and stored with the result's added, so
  // that a point only some sweeps reach shows their mean there as well.
  const double zs = source->ZeroData;
  const double zr = a > 0 ? result->ZeroData : zs;
  const double zero = (zs * s + zr * a) / (double(s) + a);
  const bool shift = std::isfinite(zs) && std::isfinite(zr) && std::isfinite(zero);
  if (shift && zr != zs) Offset_VectorReal(x, x, n, zr - zs);
  qm::TakeIntoPointMean(runs, r, x, n, s);
  const int32_t covered = runs.empty() ? 0 : std::min(runs.back().End, points);
  if (shift && zero != zr) Offset_VectorReal(r, r, covered, zero - zr);
  void* const buffer = result->DataBuffer;
  const int32_t loaded = result->LoadedPoints;
  const int32_t stored = result->DataPoints;
  result->DataBuffer = r;
  result->LoadedPoints = points;
  // A result that grows gets its samples appended whole: in place they would run over the
  // samples stored behind it.
  const bool grows = points > stored;
  if (grows) result->DataPoints = points;
  const bool ok = StoreTrace_DataFile(result, !grows, true, true);
  if (!ok) result->DataPoints = stored;
  result->DataBuffer = buffer;
  result->LoadedPoints = loaded;
  FlushTrace_Display(0);
  FlushTrace_Display(slot);
  if (!ok) {
    WriteAlertLine_TermIO("Storing traces failed.");
    return false;
  }
  result->ZeroData = zero;
  result->AverageCount = s + a;
  return true;
}

bool AverageSweepTrace(void* group, void* series, void* sweep, TraceRecord* trace) {
  if (MarkedOnly() && !GetMark_Tree(trace)) return true;
  if (!AverageSweepPtr_11) {
    AverageSeriesPtr_10 = CreateSeriesAndSweeps(group, series, "*", true, false, true, true);
    if (!AverageSeriesPtr_10) return false;
    AverageSweepPtr_11 = static_cast<SweepRecord*>(Get_Tree(AverageSeriesPtr_10, 1));
  }
  TraceRecord* result = nullptr;
  // A marked trace whose trace count the first sweep lacks (deleted there, or a partial copy)
  // gets its own result trace rather than being left out.
  if (!TraceCountToTrace_Display(AverageSweepPtr_11, trace->TraceCount, result) &&
      !(result = CreateTrace(trace, AverageSweepPtr_11, true, true)))
    return false;
  return AverageInto(sweep, trace, AverageSweepPtr_11, result);
}

bool AverageSeriesTrace(void* group, void* series, void* sweep, TraceRecord* trace) {
  if (MarkedOnly() && !GetMark_Tree(trace)) return true;
  if (!AverageSeriesPtr_10) {
    AverageSeriesPtr_10 = CreateSeriesAndSweeps(group, series, "*", true, true, true, true);
    if (!AverageSeriesPtr_10) return false;
  }
  const int32_t number = static_cast<SweepRecord*>(sweep)->SweepCount;
  void* result = Get_Tree(AverageSeriesPtr_10, number);
  if (!result || static_cast<SweepRecord*>(result)->SweepCount != number) {
    result = nullptr;
    for (int32_t i = 1; i <= Entries_Tree(AverageSeriesPtr_10) && !result; ++i) {
      void* w = Get_Tree(AverageSeriesPtr_10, i);
      if (static_cast<SweepRecord*>(w)->SweepCount == number) result = w;
    }
  }
  if (!result) return true;
  TraceRecord* target = nullptr;
  if (!TraceCountToTrace_Display(result, trace->TraceCount, target) &&
      !(target = CreateTrace(trace, static_cast<SweepRecord*>(result), true, true)))
    return false;
  return AverageInto(sweep, trace, result, target);
}

// ---- duplicating --------------------------------------------------------------------------------

bool DuplicateTrace(void* group, void* series, void* sweep, TraceRecord* trace) {
  if (MarkedOnly() && !GetMark_Tree(trace)) return true;
  TreeHandle& t = *T();
  if (group != LastSourceGroup_12) {
    LastSourceGroup_12 = group;
    LastSourceSeries_13 = nullptr;
    NewGroupWanted_19 = true;
  }
  if (series != LastSourceSeries_13) {
    StimulationRecord* stim = nullptr;
    SeriesRecord* copy = CreateSeries(group, series, static_cast<SeriesRecord*>(series)->NumberSweeps,
                                      "", NewGroupWanted_19, stim);
    if (!copy) return false;
    NewGroupWanted_19 = false;
    LastSourceSeries_13 = series;
    LastTargetSeries_16 = copy;
    LastTargetGroup_15 = GetParent_Tree(copy);
    LastTargetStim_18 = stim;
    LastSourceSweep_14 = nullptr;
  }
  if (sweep != LastSourceSweep_14) {
    auto* source = static_cast<SweepRecord*>(sweep);
    LastTargetSweep_17 = CreateSweep(source, LastTargetSeries_16, LastTargetStim_18, source->SweepCount);
    if (!LastTargetSweep_17) return false;
    LastSourceSweep_14 = sweep;
  }
  TraceRecord* copy = CreateTrace(trace, LastTargetSweep_17, false, false);
  if (!copy) return false;
  int64_t position = copy->InTempFile ? GetWritePos_DataTempFile() : t.WritePosition;
  if (position < 0) return false;
  const int64_t start = position;
  FileHandle& source = GetCurrFileHandle_DataFile(*trace);
  FileHandle& target = GetCurrFileHandle_DataFile(*copy);
  if (!CopyTrace_DataFile(copy, !IsLittleEndian(), position, source, target)) return false;
  copy->Data = int32_t(start);
  if (!copy->InTempFile) t.WritePosition = int32_t(position);
  return true;
}

// ---- walking the marked targets ---------------------------------------------------------------

using TraceVisitor = bool (*)(void* group, void* series, void* sweep, TraceRecord* trace);

// Results are appended while the walk runs: only the children present at its start are visited.
bool WalkSeries(void* group, void* series, TraceVisitor visit) {
  const int32_t sweeps = Entries_Tree(series);
  for (int32_t i = 1; i <= sweeps; ++i) {
    void* sweep = Get_Tree(series, i);
    SetWaitCursor_Mouse();
    const int32_t traces = Entries_Tree(sweep);
    for (int32_t j = 1; j <= traces; ++j)
      if (!visit(group, series, sweep, static_cast<TraceRecord*>(Get_Tree(sweep, j)))) return false;
    if (qm::ControlWindow.aborted()) return false;
  }
  return State_StimBase.RunState < 3;
}

bool WalkGroup(void* group, TraceVisitor visit) {
  const int32_t count = Entries_Tree(group);
  for (int32_t i = 1; i <= count; ++i)
    if (!WalkSeries(group, Get_Tree(group, i), visit)) return false;
  return true;
}

// The marked targets below the selected root, group or series; FALSE when a step failed or the
// user stopped; refused (FALSE, with the alert) at the sweep and trace levels.
bool WalkSelection(TraceVisitor visit, bool& refused) {
  TreeHandle& t = *T();
  refused = false;
  switch (t.CurrLevel) {
    case RootLevel_Pulsed: {
      const int32_t count = Entries_Tree(t.CurrRoot);
      for (int32_t i = 1; i <= count; ++i)
        if (!WalkGroup(Get_Tree(t.CurrRoot, i), visit)) return false;
      return true;
    }
    case GroupLevel_Pulsed: return WalkGroup(t.CurrGroup, visit);
    case SeriesLevel_Pulsed: return WalkSeries(t.CurrGroup, t.CurrSeries, visit);
    default:
      OK_Alert("The selection in the tree must be a series, group, or root!");
      refused = true;
      return false;
  }
}

// Results appended are stored with the set's trees before they are told done; on a set open
// read-only they go to its temporary file and stay in memory, which the user, or the partner
// whose line computed them, is told.
void KeepResults(const TreeExtent& before) {
  const TreeExtent after = ExtentOfTree();
  if (after.groups != before.groups || after.series != before.series) qm::replay::KeepEdit();
}

bool RunOnMarked(TraceVisitor visit, bool averaging) {
  TreeHandle* t = T();
  if (!qm::replay::FileOpen() || !t->SelectionTarget) return false;
  GetRelatives_TreeTools(*t, t->SelectionTarget);
  Saved saved;
  if (!ProcessPrepare_87(true, saved)) return false;
  const TreeExtent before = ExtentOfTree();
  bool refused = false;
  const bool ok = WalkSelection(visit, refused);
  if (!ok && !refused) {
    RemoveResultsAfter(before);
    AverageSeriesPtr_10 = nullptr;
    AverageSweepPtr_11 = nullptr;
    WriteAlertLine_TermIO(averaging ? "Averaging not completed: its result was removed."
                                    : "Duplicating not completed: its copies were removed.");
  }
  ProcessFinish_88(saved);
  if (ok && averaging && CutTraces_ > 0)
    qm::WriteLeftOutLine("The average holds the first " + std::to_string(KeptPoints_) +
                         " points (Max. Sample Points) of " + std::to_string(CutTraces_) +
                         (CutTraces_ == 1 ? " trace" : " traces") + " of up to " +
                         std::to_string(LongestCut_) + " points.");
  // The counts point by point belong to this averaging's results: a later one starts anew.
  ClearAveraging();
  if (ok) KeepResults(before);
  return true;
}

// ---- collapsing ---------------------------------------------------------------------------------

bool CheckStimulus(SweepRecord* sweep, StimulationRecord* stim) {
  std::vector<StimChannelRecord*> channels;
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    auto* channel = static_cast<StimChannelRecord*>(GetTraceDASource_StimDecode(*trace, stim));
    if (!channel) {
      WriteAlertLine_TermIO("Source stimulus channel not found.");
      return false;
    }
    if (std::find(channels.begin(), channels.end(), channel) == channels.end())
      channels.push_back(channel);
  }
  bool increments = false;
  for (StimChannelRecord* c : channels)
    for (int32_t k = 1; k <= Entries_Tree(c); ++k) {
      auto* seg = static_cast<StimSegmentRecord*>(Get_Tree(c, k));
      increments = increments || seg->DeltaVIncrement != 0 || seg->DeltaTIncrement != 0;
    }
  if (!increments) return true;
  if (sweep->SweepCount > 1) {
    WriteAlertLine_TermIO("Only Series without stimulus increments can be collapsed.");
    return false;
  }
  // The first sweep of a series plays its stimulus without increments: it stays the same
  // when it is collected with others.
  for (StimChannelRecord* c : channels)
    for (int32_t k = 1; k <= Entries_Tree(c); ++k) {
      auto* seg = static_cast<StimSegmentRecord*>(Get_Tree(c, k));
      seg->DeltaVIncrement = seg->DeltaTIncrement = 0;
    }
  return true;
}

bool CollapseSeries(void* series) {
  SetWaitCursor_Mouse();
  if (MarkedOnly() && !GetMark_Tree(series)) return true;
  if (Entries_Tree(series) != 1) {
    WriteAlertLine_TermIO("Only Series with 1 sweep can be collapsed.");
    return false;
  }
  auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, 1));
  if (MarkedOnly() && !GetMark_Tree(sweep)) return true;
  StimulationRecord* stim = StimOf(sweep);
  if (!stim) {
    WriteAlertLine_TermIO("No Stimulation found!");
    return false;
  }
  if (!CheckStimulus(sweep, stim)) return false;
  TreeHandle& t = *T();
  if (LastTargetSeries_16) {
    const int32_t n = Entries_Tree(LastTargetSeries_16);
    if (!Copy_Tree(t.DataTree, sweep, LastTargetSeries_16, n + 1)) {
      WriteAlertLine_TermIO("Moving Sweep failed.");
      return false;
    }
    auto* copy = static_cast<SweepRecord*>(Get_Tree(LastTargetSeries_16, n + 1));
    copy->SweepKind |= 1;
    SetMark_Tree(copy, false);
    copy->StimCount = LastTargetSweep_17->StimCount;
    copy->SweepCount = LastTargetSweep_17->SweepCount + 1;
    // The copied traces keep their file offsets: their samples stay where they are.
    for (int32_t i = 1; i <= Entries_Tree(copy); ++i) {
      auto* tr = static_cast<TraceRecord*>(Get_Tree(copy, i));
      tr->DataBuffer = nullptr;
      tr->DataHeap = nullptr;
      tr->LoadedPoints = 0;
    }
    LastTargetSweep_17 = copy;
    ++LastTargetStim_18->NumberSweeps;
    LastTargetSeries_16->NumberSweeps = Entries_Tree(LastTargetSeries_16);
    // The source sweep goes whole, marked traces or not; the copies keep its samples' place.
    const bool marked = State_StimBase.MarkedOnly;
    State_StimBase.MarkedOnly = false;
    (void)Remove_FileIO(sweep, true, false);
    State_StimBase.MarkedOnly = marked;
  } else {
    LastTargetSeries_16 = static_cast<SeriesRecord*>(series);
    LastTargetSweep_17 = sweep;
    LastTargetStim_18 = stim;
    stim->NumberSweeps = 1;
    Prefix(LastTargetSeries_16->Label, "*");
  }
  Prefix(LastTargetSweep_17->Label, "*");
  return true;
}

bool CollapseGroup(void* group) {
  for (int32_t i = 1; i <= Entries_Tree(group);) {
    const int32_t before = Entries_Tree(group);
    if (!CollapseSeries(Get_Tree(group, i))) return false;
    if (Entries_Tree(group) == before) ++i;  // a series merged away frees its place
  }
  return true;
}

// ---- compressing --------------------------------------------------------------------------------

// The factor of each trace count of the sweep not yet given one in this series. A channel
// recorded into several traces (a leak trace beside its main trace) is compressed once.
void PrepareCompression(void* sweep) {
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    auto* tr = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    if (tr->TraceCount < 0 || tr->TraceCount > 32 || PreparedCounts_[tr->TraceCount])
      continue;
    // An unmarked trace is left as it is; a marked one of its count in a later sweep is not.
    if (MarkedOnly() && !GetMark_Tree(tr)) continue;
    PreparedCounts_[tr->TraceCount] = true;
    int32_t& factor = TraceCommpression_21[tr->TraceCount];
    auto* channel = LastTargetStim_18 ? static_cast<StimChannelRecord*>(
                                            GetTraceADSource_StimDecode(*tr, LastTargetStim_18))
                                      : nullptr;
    if (!channel) {
      factor = 0;
    } else if (MaxCompression_9 > 0) {
      const int32_t c = std::max(channel->CompressionFactor, 1);
      factor = (MaxCompression_9 + c - 1) / c;
    } else {
      factor = Compression_8;
      if (!qm::TraceExtensions.isLockInTrace(*tr) && !qm::TraceExtensions.isChirpTrace(*tr) &&
          std::find(MultipliedChannels_.begin(), MultipliedChannels_.end(), channel) ==
              MultipliedChannels_.end()) {
        channel->CompressionFactor *= Compression_8;
        MultipliedChannels_.push_back(channel);
      }
    }
  }
}

// "TRACE_g_s_w_t - Series: label", as the compress messages name a trace.
std::string CompressedTraceName(void* group, void* series, void* sweep, const TraceRecord* trace) {
  auto* s = static_cast<SeriesRecord*>(series);
  return "TRACE_" + std::to_string(static_cast<GroupRecord*>(group)->GroupCount) + "_" +
         std::to_string(s->SeriesCount) + "_" +
         std::to_string(static_cast<SweepRecord*>(sweep)->SweepCount) + "_" +
         std::to_string(trace->TraceCount) + " - Series: " +
         std::string(s->Label, strnlen(s->Label, sizeof s->Label));
}

bool CompressTrace(void* group, void* series, void* sweep, TraceRecord* trace) {
  if (MarkedOnly() && !GetMark_Tree(trace)) return true;
  TreeHandle& t = *T();
  if (!trace->InTempFile && !t.Writable) {
    WriteAlertLine_TermIO("Trace is read-only: " + CompressedTraceName(group, series, sweep, trace));
    return false;
  }
  if (series != LastTargetSeries_16) {
    // A trace count the preparing sweep lacks must not inherit an earlier series' factor.
    std::fill(std::begin(TraceCommpression_21), std::end(TraceCommpression_21), 0);
    std::fill(std::begin(PreparedCounts_), std::end(PreparedCounts_), false);
    MultipliedChannels_.clear();
    LastTargetSeries_16 = static_cast<SeriesRecord*>(series);
    LastTargetStim_18 = StimOf(sweep);
    PrepareCompression(sweep);
  } else if (trace->TraceCount >= 0 && trace->TraceCount <= 32 &&
             !PreparedCounts_[trace->TraceCount]) {
    // A sweep of the series may hold a trace count its first sweep lacks (a trace deleted
    // there, or a partial copy): its factor comes from this sweep.
    PrepareCompression(sweep);
  }
  const int32_t count = trace->TraceCount;
  const int32_t factor = count >= 0 && count <= 32 ? TraceCommpression_21[count] : 0;
  if (factor <= 1) return true;
  // A trace shorter than the factor would keep no point at all and lose its samples: it is
  // left as it is, and the other traces are compressed.
  if (trace->DataPoints < factor) {
    if (trace->DataPoints > 0)
      WriteAlertLine_TermIO("Trace not compressed, it has fewer points (" +
                            std::to_string(trace->DataPoints) + ") than the factor (" +
                            std::to_string(factor) + "): " +
                            CompressedTraceName(group, series, sweep, trace));
    return true;
  }
  if (!CompressTrace_DataFile(trace, factor)) return false;
  CompressedAny_ = true;
  return true;
}

bool CompressSweep(void* group, void* series, void* sweep) {
  SetWaitCursor_Mouse();
  for (int32_t j = 1; j <= Entries_Tree(sweep); ++j)
    if (!CompressTrace(group, series, sweep, static_cast<TraceRecord*>(Get_Tree(sweep, j))))
      return false;
  return !qm::ControlWindow.aborted();
}

bool CompressSeries(void* group, void* series) {
  for (int32_t i = 1; i <= Entries_Tree(series); ++i)
    if (!CompressSweep(group, series, Get_Tree(series, i))) return false;
  return State_StimBase.RunState < 3;
}

bool CompressGroup(void* group) {
  for (int32_t i = 1; i <= Entries_Tree(group); ++i)
    if (!CompressSeries(group, Get_Tree(group, i))) return false;
  return true;
}

// ---- deconvolution ------------------------------------------------------------------------------

// The inverse of first-order smoothing in the processing direction; the first output equals the
// first input.
void Deconvolve(const float* x, float* y, int32_t n, bool forward, float f) {
  if (n <= 0) return;
  float p = forward ? x[0] : x[n - 1];
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = forward ? k : n - 1 - k;
    const float numerator = x[j] - p * f;
    y[j] = float(double(numerator) / (1.0 - double(f)));
    p = x[j];
  }
}

bool DeconvoluteSweeps(SeriesRecord* source, SeriesRecord* copy, int32_t position, float f) {
  auto* firstSweep = Get_Tree(source, 1);
  auto* firstTrace = static_cast<TraceRecord*>(Get_Tree(firstSweep, position));
  if (!firstTrace) return false;
  if (firstTrace->DataFormat != 2) {
    WriteLine_TermIO("Wrong Data Format");
    return false;
  }
  if (source->Scan.ScanAlternate) WriteLine_TermIO("Alternate Scan");
  std::vector<float> work;
  for (int32_t i = 1; i <= Entries_Tree(source); ++i) {
    void* sweep = Get_Tree(source, i);
    void* dupSweep = Get_Tree(copy, i);
    auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, position));
    auto* dup = static_cast<TraceRecord*>(Get_Tree(dupSweep, position));
    if (!trace || !dup) return false;
    float* x = nullptr;
    if (!LoadTempTrace_DataFile(sweep, trace, 0, x, trace->DataPoints, 0, true, false) || !x)
      return false;
    // The working copy is sized for this sweep's trace, which may be longer than the first.
    const int32_t n = trace->DataPoints;
    work.assign(x, x + n);
    float* y = nullptr;
    if (!LoadTempTrace_DataFile(dupSweep, dup, 0, y, dup->DataPoints, 0, true, false) || !y)
      return false;
    const int32_t m = std::min(n, dup->DataPoints);
    std::vector<float> out(work.size());
    Deconvolve(work.data(), out.data(), n, i % 2 == 1, f);
    // Odd sweeps run from the first point, even ones from the last of each trace.
    const int32_t shift = i % 2 == 1 ? 0 : n - m;
    const int32_t dshift = i % 2 == 1 ? 0 : dup->DataPoints - m;
    std::copy(out.begin() + shift, out.begin() + shift + m, y + dshift);
    void* const buffer = dup->DataBuffer;
    const int32_t loaded = dup->LoadedPoints;
    dup->DataBuffer = y;
    dup->LoadedPoints = dup->DataPoints;
    const bool ok = StoreTrace_DataFile(dup, true, true, true);
    dup->DataBuffer = buffer;
    dup->LoadedPoints = loaded;
    FlushTrace_Display(0);
    if (!ok) {
      WriteAlertLine_TermIO("Storing traces failed.");
      return false;
    }
  }
  return true;
}

}  // namespace

bool qm::replay::AverageTraceInto(void* sourceSweep, TraceRecord* source, void* resultSweep,
                                  TraceRecord* result) {
  return AverageInto(sourceSweep, source, resultSweep, result);
}

void qm::replay::InitResults() {
  ClearResultPointers();
  Compression_8 = 2;
  MaxCompression_9 = 0;
  std::fill(std::begin(TraceCommpression_21), std::end(TraceCommpression_21), 0);
  std::fill(std::begin(PreparedCounts_), std::end(PreparedCounts_), false);
  MultipliedChannels_.clear();
  CompressedAny_ = false;
}

void AverageSweep_TreeProcs() { (void)RunOnMarked(AverageSweepTrace, true); }
void AverageSeries_TreeProcs() { (void)RunOnMarked(AverageSeriesTrace, true); }
void Duplicate_TreeProcs() { (void)RunOnMarked(DuplicateTrace, false); }

void Collapse_TreeProcs() {
  TreeHandle* t = T();
  if (!qm::replay::FileOpen() || !t->SelectionTarget) return;
  GetRelatives_TreeTools(*t, t->SelectionTarget);
  Saved saved;
  if (!ProcessPrepare_87(true, saved)) return;
  switch (t->CurrLevel) {
    case RootLevel_Pulsed:
      for (int32_t i = 1; i <= Entries_Tree(t->CurrRoot); ++i)
        if (!CollapseGroup(Get_Tree(t->CurrRoot, i))) break;
      break;
    case GroupLevel_Pulsed: (void)CollapseGroup(t->CurrGroup); break;
    case SeriesLevel_Pulsed: (void)CollapseSeries(t->CurrSeries); break;
    default: OK_Alert("The selection in the tree must be a series, group, or root!"); break;
  }
  ProcessFinish_88(saved);
  // A collecting series was found: labels were marked and sweeps gathered into it, which a set
  // open read-only keeps in memory only.
  if (LastTargetSeries_16) qm::replay::KeepEdit();
}

void Compress_TreeProcs() {
  for (;;) {
    if (!Two_InputDialog("Compress marked traces:", "factor:", &Compression_8, kInputInteger,
                         "max. compression (0: off):", &MaxCompression_9, kInputInteger))
      return;
    if (Compression_8 >= 1) break;
    OK_Alert("Compression Factor must be >= 1.");
  }
  TreeHandle* t = T();
  if (!qm::replay::FileOpen() || !t->SelectionTarget) return;
  GetRelatives_TreeTools(*t, t->SelectionTarget);
  Saved saved;
  if (!ProcessPrepare_87(true, saved)) return;
  CompressedAny_ = false;
  void* group = t->CurrGroup;
  void* series = t->CurrSeries;
  void* sweep = t->CurrSweep;
  switch (t->CurrLevel) {
    case RootLevel_Pulsed:
      for (int32_t i = 1; i <= Entries_Tree(t->CurrRoot); ++i)
        if (!CompressGroup(Get_Tree(t->CurrRoot, i))) break;
      break;
    case GroupLevel_Pulsed: (void)CompressGroup(group); break;
    case SeriesLevel_Pulsed: (void)CompressSeries(group, series); break;
    case SweepLevel_Pulsed: (void)CompressSweep(group, series, sweep); break;
    default:
      (void)CompressTrace(group, series, sweep, static_cast<TraceRecord*>(t->CurrTrace));
      break;
  }
  ProcessFinish_88(saved);
  // Only traces of the temporary file are compressed on a set open read-only: in memory only.
  if (CompressedAny_) qm::replay::KeepEdit();
}

void DeconvoluteSeries_TreeProcs() {
  TreeHandle* t = T();
  if (!qm::replay::FileOpen()) return;
  if (t->SelectionTarget) GetRelatives_TreeTools(*t, t->SelectionTarget);
  if (t->CurrLevel != SeriesLevel_Pulsed || !t->CurrSeries) {
    WriteLine_TermIO("SeriesLevel must be selected in Data Tree");
    return;
  }
  float f = DeconvFactor_SECMBase;
  int32_t position = 1;
  if (!Two_InputDialog("Deconvolution Parameters:", "     Factor (0-1)", &f, kInputReal,
                       "     Trace", &position, kInputLongInt))
    return;
  f = std::clamp(f, 0.001f, 0.999f);
  WriteString_TermIO("Deconvolution Factor = ");
  WriteReal_TermIO(f, 20, 10);
  WriteLn_TermIO();
  DeconvFactor_SECMBase = f;
  auto* source = static_cast<SeriesRecord*>(t->CurrSeries);
  void* group = t->CurrGroup;
  Saved saved;
  if (!ProcessPrepare_87(false, saved)) return;
  const TreeExtent before = ExtentOfTree();
  bool ok = WalkSeries(group, source, DuplicateTrace);
  if (ok) {
    auto* copy = static_cast<SeriesRecord*>(SearchLast_Tree(t->DataRoot, SeriesLevel_Pulsed));
    WriteLine_TermIO(std::string_view(source->Label, strnlen(source->Label, sizeof source->Label)));
    ok = copy && copy != source && DeconvoluteSweeps(source, copy, position, f);
  }
  if (!ok) {
    RemoveResultsAfter(before);
    WriteAlertLine_TermIO("Deconvolution not completed: its result was removed.");
  }
  ProcessFinish_88(saved);
  if (ok) KeepResults(before);
}
