#include "OnlineRun.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "LongMath.h"
#include "Alert.h"
#include "Buffer.h"
#include "Continuous.h"
#include "Decode.h"
#include "DialogUt.h"
#include "Display.h"
#include "IOFiles.h"
#include "LinReg.h"
#include "LogUtil.h"
#include "ModDialogLoop.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineFill.h"
#include "OnlineFit.h"
#include "OnlineGraphs.h"
#include "OnlineRunLocal.h"
#include "ParametricPlot.h"
#include "Parser.h"
#include "ProtRun.h"
#include "Pulsed.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimDecode.h"
#include "Strings.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeTools.h"
#include "VectorLongReal.h"
#include "VectorReal.h"

using namespace qm::run;

bool qm::run::Plotted_16[2] = {};
bool qm::run::Cleared_17 = true;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Ten units in the last place inside the largest finite double: the start of a normalisation
// range that any value widens.
constexpr double kLargest = 1.797693134862314e308;
constexpr int32_t kNoteResults = 16;
constexpr int32_t kDescriptions = 2048;

static_assert(sizeof(GraphValueRow) % 8 == 0, "rows of a value store lie on 8-byte boundaries");

struct NoteDescription {
  char Name[32];
  char Unit[8];
};
static_assert(sizeof(NoteDescription) == 40);

// ---- module state ---------------------------------------------------------------------------

double* ResultMatrixPtr_3 = nullptr;
int32_t ResultMatrixSize_4 = 0;      // bytes
BufferHandle matrixHeap_ = nullptr;  // the heap the matrix came from
// The run's counters and last results besides the matrix and the descriptions, in one record
// so that an export's run and the user's can trade them whole.
struct LastResults {
  double timeStart = 0;
  int32_t resultNumber = 0;
  int32_t sweepNumber = 0;
  char firstSend[2048];
  char send[2048];
  char noteHeader[2048];
  char noteText[2048];
  double noteResults[kNoteResults];
  int32_t noteCount = 0;
  uint8_t sendMode = 0;
  bool newSeries = true;
  // Whether the series being analysed has a method, in the sequence-driven modes.
  bool seriesHasMethod = true;
  // The method a sequence's name made active last (compared, never followed): nil while the
  // active method is the one the user chose.
  const AnalysisMethodRecord* chosenBySequence = nullptr;
};
LastResults last_;
double& TimeStart_2 = last_.timeStart;
int32_t& ResultNumber_5 = last_.resultNumber;
int32_t& SweepNumber_6 = last_.sweepNumber;
char (&FirstSendAnalysisText_7)[2048] = last_.firstSend;
char (&SendAnalysisText_8)[2048] = last_.send;
char (&NoteResultsHeader_9)[2048] = last_.noteHeader;
char (&NoteResultsText_10)[2048] = last_.noteText;
NoteDescription NoteResultsDescr_11[kDescriptions];
double (&NoteResults_12)[kNoteResults] = last_.noteResults;
int32_t& NoteResultsCount_13 = last_.noteCount;
uint8_t& SendAnalysiMode_14 = last_.sendMode;
bool& NewSeries_15 = last_.newSeries;
bool& SeriesHasMethod_18 = last_.seriesHasMethod;
const AnalysisMethodRecord*& ChosenBySequence_19 = last_.chosenBySequence;
BufferHandle storeHeap_[Graphs_OnlineTree] = {};  // the heap each value store came from
// Per graph, the series whose sweeps its rows hold, each with the highest of them in Sweep. A
// sweep beyond that, as is every sweep just recorded, has no row to replace, so that the rows
// are searched only for a sweep evaluated again. The list may name rows that are gone since
// (a ring that wrapped, rows taken out), but never misses one.
std::vector<GraphEntrySource> storedSeries_[Graphs_OnlineTree];

// ---- services of higher modules -------------------------------------------------------------

void NoUpdateValue(int32_t) {}
bool PlainFormula(const char* text, int high, void*, double& result, int32_t& function,
                  char* message, int messageHigh, int32_t& position) {
  function = 0;
  return StringToReal_Parser(text, high, result, message, messageHigh, position,
                             EmptyExtensionProc_Parser, nullptr);
}
void NoNotebookCount() {}
void NoReply(const char*, int) {}
double NoCycle(void*) { return 0; }
double NoAmplitude(void*) { return kNaN; }

constexpr qm::OnlineRunServices kDefaultHooks = {NoUpdateValue, PlainFormula, NoNotebookCount,
                                                  NoReply,       NoCycle,      NoAmplitude};
qm::OnlineRunServices hooks_ = kDefaultHooks;

// ---- small helpers ----------------------------------------------------------------------------

SettingsRecord& S() { return Settings_Setup; }
bool Valid(double x) { return std::isfinite(x); }


AnalysisMethodRecord* Method() { return OnlineMethod_OnlineBase; }
AnalysisFunctionRecord* FunctionAt(int32_t n) {
  AnalysisMethodRecord* m = Method();
  return m ? static_cast<AnalysisFunctionRecord*>(Get_Tree(m, n)) : nullptr;
}
TreeHandle* Data() { return State_StimBase.CurrTree; }

int64_t RowSize() { return AlignedSize_Buffer(int64_t(sizeof(GraphValueRow))); }
int32_t Capacity(const GraphDescriptor& d) {
  return d.Values ? int32_t(d.AllocatedBytes / RowSize()) : 0;
}
bool RowStored(const GraphDescriptor& d, int32_t row) {
  return d.Values && row >= 0 && row <= d.HighestRow && row < Capacity(d);
}
bool GraphOk(int32_t g) { return g >= 0 && g < Graphs_OnlineTree; }
bool EntryOk(int32_t e) { return e >= 0 && e < Entries_OnlineTree; }

// The I/O value n (1 .. 32) when source names one, else the given constant.
double GetConstantValue_57(int16_t source, double constant) {
  const int32_t n = source & 0xFF;
  return n >= 1 && n <= 32 ? S().Value[n - 1] : constant;
}

// ---- result matrix --------------------------------------------------------------------------

void DeallocateMatrix_27() {
  if (matrixHeap_ && ResultMatrixSize_4 > 0 && ResultMatrixPtr_3) {
    void* block = ResultMatrixPtr_3;
    Deallocate_Buffer(matrixHeap_, ResultMatrixSize_4, block);
  }
  ResultMatrixPtr_3 = nullptr;
  ResultMatrixSize_4 = 0;
  matrixHeap_ = nullptr;
}

bool AllocateMatrix_28(int32_t n) {
  BufferHandle heap = qm::MainRecordHeap();
  void* block = nullptr;
  if (heap && n > 0 && int64_t(n) * 8 <= std::numeric_limits<int32_t>::max())
    Allocate_Buffer(heap, int64_t(n) * 8, block);
  if (!block) {
    if (ResultMatrixPtr_3)
      WriteAlertLine_TermIO("Allocating Analysis storage failed");
    else
      OK_Alert("Allocating Analysis storage failed");
    return false;
  }
  DeallocateMatrix_27();
  ResultMatrixPtr_3 = static_cast<double*>(block);
  matrixHeap_ = heap;
  ResultMatrixSize_4 = n * 8;
  S().OnlineResults = n;
  Set_VectorLongReal(ResultMatrixPtr_3, n, kNaN);
  return true;
}

int32_t MatrixEntries() { return ResultMatrixPtr_3 ? ResultMatrixSize_4 / 8 : 0; }

void ClearResults_34() {
  if (ResultMatrixPtr_3) Set_VectorLongReal(ResultMatrixPtr_3, MatrixEntries(), kNaN);
}

// ---- value stores -----------------------------------------------------------------------------

void DeallocateValues_29(int32_t g) {
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  if (d.Values && storeHeap_[g]) {
    void* block = d.Values;
    Deallocate_Buffer(storeHeap_[g], d.AllocatedBytes, block);
  }
  d.Values = nullptr;
  storeHeap_[g] = nullptr;
  d.AllocatedBytes = 0;
  d.NewestRow = -1;
  d.HighestRow = -1;
  storedSeries_[g].clear();
}

void DeallocateAllValues_30() {
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g) DeallocateValues_29(g);
}

bool AllocateValues_31(int32_t g, int32_t rows, bool extend) {
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  const int64_t size = RowSize();
  if (d.AllocatedBytes > 0 && int64_t(d.NewestRow) * size < d.AllocatedBytes) return true;
  const int64_t count = (extend ? d.AllocatedBytes / size : 0) + int64_t(rows);
  if (count < S().OnlineMaxSwp) {
    OK_Alert("\"Analysis Sweeps\" must be >= \"Max. Sweep Redrawn\"");
    return false;
  }
  const int64_t bytes = count * size;
  BufferHandle heap = qm::MainRecordHeap();
  void* block = nullptr;
  if (heap && count > 0 && bytes <= std::numeric_limits<int32_t>::max())
    Allocate_Buffer(heap, bytes, block);
  if (!block) {
    if (d.Values)
      WriteAlertLine_TermIO("Allocating Analysis storage expansion failed");
    else
      OK_Alert("Allocating Analysis storage failed");
    return false;
  }
  if (d.Values) {
    std::memcpy(block, d.Values, size_t(std::min<int64_t>(bytes, d.AllocatedBytes)));
    if (bytes <= d.AllocatedBytes) {
      if (d.NewestRow >= count) d.NewestRow = int32_t(count - 1);
      if (d.HighestRow > d.NewestRow) d.HighestRow = d.NewestRow;
    }
    void* old = d.Values;
    Deallocate_Buffer(storeHeap_[g], d.AllocatedBytes, old);
  }
  d.Values = static_cast<GraphValueRow*>(block);
  d.AllocatedBytes = int32_t(bytes);
  storeHeap_[g] = heap;
  return true;
}

void ScrollValues_32(int32_t g) {
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  const int32_t limit = IsParametric_OnlineRun(g) ? S().OnlineMaxSwp : S().OnlineSweeps;
  if (d.NewestRow >= limit) d.NewestRow = 0;
}

bool CheckAllocValues_33(int32_t g) {
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  if (!d.Values && !AllocateValues_31(g, S().OnlineSweeps, false)) {
    WriteAlertLine_TermIO("Analysis storage: out of memory");
    return false;
  }
  if (IsParametric_OnlineRun(g)) {
    ScrollValues_32(g);
  } else if (d.NewestRow >= S().OnlineSweeps) {
    if (!S().OnlineExtend)
      ScrollValues_32(g);
    else if (!AllocateValues_31(g, 1024, true))
      return false;
  }
  // Settings changed since the store was made must not lead past its end: the ring starts over.
  if (d.NewestRow >= Capacity(d)) d.NewestRow = 0;
  return true;
}

// ---- the sweeps the rows come from ------------------------------------------------------------

GraphEntrySource SourceOf(void* series, int32_t sweepNumber) {
  return {GetEntry_Tree(GetParent_Tree(series)), GetEntry_Tree(series), sweepNumber,
          static_cast<const SeriesRecord*>(series)->Time};
}
bool SameSeries(const GraphEntrySource& a, const GraphEntrySource& b) {
  return a.Group == b.Group && a.Series == b.Series && a.SeriesTime == b.SeriesTime;
}
bool SameSweep(const GraphEntrySource& a, const GraphEntrySource& b) {
  return SameSeries(a, b) && a.Sweep == b.Sweep;
}

// The sweep's series in graph g's list, nil when it is not there; the series stored last is
// looked at first.
GraphEntrySource* StoredSeries(int32_t g, const GraphEntrySource& sweep) {
  std::vector<GraphEntrySource>& list = storedSeries_[g];
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (SameSeries(*it, sweep)) return &*it;
  return nullptr;
}

void NoteStored(int32_t g, const GraphEntrySource& sweep) {
  if (GraphEntrySource* known = StoredSeries(g, sweep))
    known->Sweep = std::max(known->Sweep, sweep.Sweep);
  else
    storedSeries_[g].push_back(sweep);
}

// Takes the rows of the sweep out of graph g's store; the others keep their order, the oldest
// in row 0. Each entry carries its sweep, since sorting moves entries between rows, and each
// column holds one entry per stored row, so the columns stay aligned. The graph is erased and
// drawn again without them. Gives where the sweep's row was, the row that now holds the one
// after it; -1 when no row held the sweep.
int32_t DropSweep(int32_t g, const GraphEntrySource& sweep) {
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  const GraphEntrySource* known = StoredSeries(g, sweep);
  if (!known || sweep.Sweep > known->Sweep || !RowStored(d, d.NewestRow)) return -1;
  GraphValueRow* rows = d.Values;
  const int32_t count = std::min(d.HighestRow, Capacity(d) - 1) + 1;
  auto fromSweep = [&](const GraphValueEntry& e) { return SameSweep(e.Source, sweep); };
  if (std::none_of(rows, rows + count,
                   [&](const GraphValueRow& row) { return fromSweep(row.Entries[0]); }))
    return -1;
  // A ring that wrapped is put in order first.
  if (d.NewestRow < count - 1) std::rotate(rows, rows + d.NewestRow + 1, rows + count);
  int32_t kept = 0, place = -1;
  for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
    kept = 0;
    for (int32_t r = 0; r < count; ++r) {
      if (fromSweep(rows[r].Entries[e])) {
        if (place < 0) place = kept;
        continue;
      }
      if (kept != r) rows[kept].Entries[e] = rows[r].Entries[e];
      ++kept;
    }
  }
  d.NewestRow = d.HighestRow = kept - 1;
  d.Cleared = true;
  d.DrawAll = !IsParametric_OnlineRun(g) || Method()->Graphs[g].OverlaySweeps;
  return place;
}

void ClearNormY_89(int32_t g) {
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
    d.NormMax[e] = -kLargest;
    d.NormMin[e] = kLargest;
  }
}

// The stored Y values of a normalised entry stay normalised: a value that widens the range
// takes every stored value of the entry back to raw and normalises it again with the new range.
// A range of one value (max = min) gives 0, so a series' first point is kept.
void NormalizeEntry_72(int32_t g, int32_t e, double& y) {
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  const uint8_t mode = Method()->Graphs[g].Normalize;
  const double oldMax = d.NormMax[e], oldMin = d.NormMin[e];
  const bool grewMax = y > oldMax;
  const bool grewMin = mode == 2 && y < oldMin;
  if (grewMax || grewMin) d.Rescale = true;
  // Every stored row but the one being written, also the older rows of a wrapped ring.
  const int32_t n = d.NewestRow;
  const int32_t last = std::min(std::max(d.HighestRow, n - 1), Capacity(d) - 1);
  auto each = [&](auto change) {
    for (int32_t r = 0; r <= last; ++r) {
      if (r == n) continue;
      double& v = d.Values[r].Entries[e].Point.Y;
      v = change(v);
    }
  };
  if (mode == 2 && (grewMax || grewMin))
    each([&](double v) { return v * (oldMax - oldMin) + oldMin; });
  else if (mode == 1 && grewMax)
    each([&](double v) { return v * oldMax; });
  if (grewMax) d.NormMax[e] = y;
  if (grewMin) d.NormMin[e] = y;
  const double max = d.NormMax[e], min = d.NormMin[e];
  if (mode == 2) {
    auto normal = [&](double v) { return max == min ? 0.0 : (v - min) / (max - min); };
    if (grewMax || grewMin) each(normal);
    y = normal(y);
  } else if (mode == 1) {
    if (grewMax) each([&](double v) { return v / max; });
    y = y / max;
  }
}

// One insertion step: the newest point of entry e moves back to its place in X order.
void SortEntry_73(int32_t g, int32_t e) {
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  const int32_t ring = std::min(std::max(d.NewestRow, d.HighestRow) + 1, Capacity(d));
  if (ring < 1) return;
  // The entry moves with the sweep it came from.
  const GraphValueEntry entry = d.Values[d.NewestRow].Entries[e];
  int32_t position = d.NewestRow;
  for (;;) {
    const int32_t previous = (position - 1 + ring) % ring;
    if (previous == d.NewestRow) break;
    GraphValueEntry& before = d.Values[previous].Entries[e];
    if (!(before.Point.X > entry.Point.X)) break;
    d.Values[position].Entries[e] = before;
    before = entry;
    position = previous;
    d.Cleared = true;
    d.DrawAll = true;
  }
}

void CopyEntryParams_71(const AnalysisFunctionRecord* f, GraphTracePart& part) {
  part = GraphTracePart{};
  if (!f) {
    part.Kind = 39;
    return;
  }
  part.TraceCount = f->TraceCount;
  part.LeftOperand = f->LeftOperand;
  part.FirstSample = f->SegmentStart;
  part.Samples = f->SegmentPoints;
  std::memcpy(part.Equation, f->Equation, sizeof part.Equation);
  part.Kind = f->Kind;
  part.NoFit = f->DoFit ? 1 : 0;
}

// Frequency (48) follows the trace of its density (49), and a histogram's amplitudes (50) and
// bins (51) share bins and trace, whichever of the two is on X.
void PairFunctions(AnalysisFunctionRecord* a, AnalysisFunctionRecord* b) {
  for (int pass = 0; pass < 2; ++pass) {
    if (a->Kind == 48 && b->Kind == 49) a->TraceCount = b->TraceCount;
    if (a->Kind == 50 && b->Kind == 51) {
      a->LeftOperand = b->LeftOperand;
      b->TraceCount = a->TraceCount;
    }
    std::swap(a, b);
  }
}

}  // namespace

bool qm::run::StoreFunctionResultsToGraph_74(void* series, int32_t sweepNumber, int32_t g,
                                              bool reset, bool plotOnly) {
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  AnalysisMethodRecord* m = Method();
  if (!m || !series) return false;
  const AnalysisGraphRecord& graph = m->Graphs[g];
  const GraphEntrySource source = SourceOf(series, sweepNumber);
  int32_t place = -1;  // where the sweep's earlier row was
  if (reset) {
    d.NewestRow = 0;
    d.HighestRow = 0;
    d.FirstGroup = 0;
    d.FirstSeries = 0;
    ClearNormY_89(g);
    if (!plotOnly) storedSeries_[g].clear();
  } else {
    // A sweep evaluated again (shown, printed or selected once more) is one point of the
    // graph, not a second copy; other sweeps and series are overlaid as they come.
    if (!plotOnly) place = DropSweep(g, source);
    ++d.NewestRow;
  }
  if (d.FirstGroup < 1 || d.FirstSeries < 1) {
    d.FirstGroup = source.Group;
    d.FirstSeries = source.Series;
  }
  if (!CheckAllocValues_33(g)) {
    --d.NewestRow;
    return false;
  }
  GraphValueRow& row = d.Values[d.NewestRow];
  for (GraphValueEntry& entry : row.Entries) {
    entry.Source = source;
    entry.Point = GraphPoint{kNaN, kNaN};
  }
  bool stored = false;
  if (IsParametric_OnlineRun(g)) {
    for (GraphValueEntry& entry : row.Entries) {
      entry.Pair = GraphTracePair{};
      CopyEntryParams_71(nullptr, entry.Pair.X);
      CopyEntryParams_71(nullptr, entry.Pair.Y);
    }
    for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
      const GraphEntryRecord& on = graph.Entries[e];
      AnalysisFunctionRecord* x = FunctionAt(on.XFunction);
      AnalysisFunctionRecord* y = FunctionAt(on.YFunction);
      if (!on.EntryOn || !x || !y) continue;
      PairFunctions(x, y);
      GraphTracePair& pair = row.Entries[e].Pair;
      CopyEntryParams_71(x, pair.X);
      CopyEntryParams_71(y, pair.Y);
      stored = true;
    }
  } else {
    for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
      const GraphEntryRecord& on = graph.Entries[e];
      if (!on.EntryOn) continue;
      const double x = GetLastResult_OnlineRun(on.XFunction);
      double y = GetLastResult_OnlineRun(on.YFunction);
      if (graph.Normalize != 0 && Valid(y)) NormalizeEntry_72(g, e, y);
      // After the first point of a row, the later entries keep their places even without a
      // value, so that an entry's column stays aligned with the sweeps.
      if (stored || (Valid(x) && Valid(y))) {
        row.Entries[e].Point = GraphPoint{x, y};
        if (graph.Sort) SortEntry_73(g, e);
        stored = true;
      }
    }
  }
  if (!stored) {
    --d.NewestRow;
  } else if (!plotOnly) {
    NoteStored(g, source);
    // The new point takes the old one's place, so that the line through the points keeps the
    // order of the sweeps. A sorted graph has put it in place already, and of a whole-trace
    // graph the newest row is the one drawn alone.
    if (place >= 0 && place < d.NewestRow && !graph.Sort && !IsParametric_OnlineRun(g))
      std::rotate(d.Values + place, d.Values + d.NewestRow, d.Values + d.NewestRow + 1);
  }
  d.HighestRow = std::max(d.HighestRow, d.NewestRow);
  return true;
}

void qm::run::SetClearedFlags_90(int32_t g) {
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  d.Cleared = true;
  d.FullRedraw = false;
  d.Folded = false;
  d.Rescale = false;
  d.AxesChanged = true;
  d.DrawEnabled = false;
  d.DrawAll = false;
  d.WrapIndex = 0;
  d.NewestRow = -1;
  d.HighestRow = -1;
  d.MethodNumber = 0;
  d.FirstGroup = 0;
  d.FirstSeries = 0;
  ClearNormY_89(g);
  storedSeries_[g].clear();
}

void qm::run::SetAllClearedFlags_91() {
  SweepNumber_6 = 0;
  Cleared_17 = true;
  Plotted_16[0] = Plotted_16[1] = false;
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g) SetClearedFlags_90(g);
}

// ---- the user's analysis while an export runs --------------------------------------------------

namespace {

constexpr int32_t kValues = 32;

// The state of the run as one user of it sees it: each graph's descriptor with its store (the
// block, the heap it came from and the series its rows hold) but without its window side, the
// run's counters, the method in use with the axis ranges of its graphs, which the automatic
// modes write, and the last results: the result matrix (what "GetParameters Online-n", the
// formulas, the protocols and the methods read), the notebook results, the texts of the batch
// replies and the flags of the sweep being evaluated.
struct RunState {
  GraphDescriptor graphs[Graphs_OnlineTree];
  BufferHandle heaps[Graphs_OnlineTree];
  std::vector<GraphEntrySource> series[Graphs_OnlineTree];
  bool plotted[2];
  bool cleared;
  AnalysisMethodRecord* method;
  double xMin[Graphs_OnlineTree], xMax[Graphs_OnlineTree];
  double yMin[Graphs_OnlineTree], yMax[Graphs_OnlineTree];
  std::vector<double> matrix;
  LastResults last;
  std::vector<NoteDescription> descriptions;
  bool online;
  double values[kValues];  // the I/O values, of which those the export wrote are put back
};

// The settings an export borrows for its walk, and the default folder: the version-8 set is
// written with the leak subtracted and the zero offset not, the pictures and printouts are
// drawn without overlays and greyed traces, the pages step the oscilloscope's X window through
// the sweeps, and the pictures and waves are written into the default folder. A sweep recorded
// meanwhile is processed and shown with the user's: the leak and the zero offset decide what
// its display and analysis see, a continuous sweep breaks on its trace less the zero offset,
// and a series start sets the X window back to the display's; a file the user or a partner
// names is found in the user's folder. The export goes on with its own.
struct Borrowed {
  bool subtractLeak, subtractZero, grayBackTrace, overlayTraces, overlaySweeps, overlayAll;
  bool fixedXWidth, exportStimulus;
  int8_t exportOnline;
  double startTime, endTime, fixedXmin, fixedXmax;
  std::string folder;
};

Borrowed TakeBorrowed() {
  const SettingsRecord& s = S();
  char folder[256] = {};
  if (!GetDirectory_IOFiles(folder, 255)) folder[0] = '\0';
  return {s.SubtractLeak, s.SubtractZero, s.GrayBackTrace, s.OverlayTraces, s.OverlaySweeps,
          s.OverlayAll, s.FixedXWidth, s.ExportStimulus, s.ExportOnline, s.StartTime, s.EndTime,
          s.FixedXmin, s.FixedXmax, std::string(folder, strnlen(folder, sizeof folder))};
}

void PutBorrowed(const Borrowed& b) {
  SettingsRecord& s = S();
  s.SubtractLeak = b.subtractLeak;
  s.SubtractZero = b.subtractZero;
  s.GrayBackTrace = b.grayBackTrace;
  s.OverlayTraces = b.overlayTraces;
  s.OverlaySweeps = b.overlaySweeps;
  s.OverlayAll = b.overlayAll;
  s.FixedXWidth = b.fixedXWidth;
  s.ExportStimulus = b.exportStimulus;
  s.ExportOnline = b.exportOnline;
  s.StartTime = b.startTime;
  s.EndTime = b.endTime;
  s.FixedXmin = b.fixedXmin;
  s.FixedXmax = b.fixedXmax;
  char folder[256] = {};
  if (b.folder.empty() || !GetDirectory_IOFiles(folder, 255) ||
      std::string_view(folder, strnlen(folder, sizeof folder)) == b.folder)
    return;
  Assign_Strings(folder, b.folder);
  (void)SetDirectory_IOFiles(folder, 255);
}

// Each borrowed setting as a stretch served meanwhile left it where one changed it (from what
// the user had as the export began), else as the export left it: what an export sets for the
// user once it ends (the picture export's common path as the default folder) stays.
Borrowed Merged(const Borrowed& start, const Borrowed& served, Borrowed exported) {
  auto take = [](auto& to, const auto& before, const auto& after) {
    if (after != before) to = after;
  };
  take(exported.subtractLeak, start.subtractLeak, served.subtractLeak);
  take(exported.subtractZero, start.subtractZero, served.subtractZero);
  take(exported.grayBackTrace, start.grayBackTrace, served.grayBackTrace);
  take(exported.overlayTraces, start.overlayTraces, served.overlayTraces);
  take(exported.overlaySweeps, start.overlaySweeps, served.overlaySweeps);
  take(exported.overlayAll, start.overlayAll, served.overlayAll);
  take(exported.fixedXWidth, start.fixedXWidth, served.fixedXWidth);
  take(exported.exportStimulus, start.exportStimulus, served.exportStimulus);
  take(exported.exportOnline, start.exportOnline, served.exportOnline);
  take(exported.startTime, start.startTime, served.startTime);
  take(exported.endTime, start.endTime, served.endTime);
  take(exported.fixedXmin, start.fixedXmin, served.fixedXmin);
  take(exported.fixedXmax, start.fixedXmax, served.fixedXmax);
  take(exported.folder, start.folder, served.folder);
  return exported;
}

// While an export runs, the user's state waits in user and the live state is the export's;
// while the dialog loop serves the program meanwhile (a sweep recorded, a partner's command, a
// click), the user's state is live and the export's waits in exporting. valuesWritten: the I/O
// values the export's evaluation wrote (bit n for value n + 1). The borrowed settings wait
// beside them.
struct Held {
  bool held = false;
  bool serving = false;  // the user's state is live during an export
  RunState user;
  RunState exporting;
  Borrowed userSettings{};
  Borrowed exportSettings{};
  Borrowed userAtStart{};
  // The oscilloscope's scenes; userDrew: a stretch served meanwhile showed a sweep in the
  // user's.
  OsciScene userScene;
  OsciScene exportScene;
  bool userDrew = false;
  uint64_t drawings = 0;  // the oscilloscope's count of drawings as the serving began
  uint32_t valuesWritten = 0;
  void* drawnSeries = nullptr;  // the sweep the windows show the user's graphs for
  void* drawnSweep = nullptr;
};
Held held_;

bool InPool(const AnalysisMethodRecord* m) {
  AnalysisRootRecord* root = OnlineRoot_OnlineBase;
  for (int32_t i = 1; m && root && i <= Entries_Tree(root); ++i)
    if (Get_Tree(root, i) == m) return true;
  return false;
}

bool ExportLive() { return held_.held && !held_.serving; }

void NoteValueWritten(int32_t n) {
  if (ExportLive() && n >= 0 && n < kValues) held_.valuesWritten |= 1u << n;
}

// Copies the live state into `to`; the stores move with it and the live graphs hold none.
void Store(RunState& to) {
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
    GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
    to.graphs[g] = d;
    to.heaps[g] = storeHeap_[g];
    to.series[g].clear();
    to.series[g].swap(storedSeries_[g]);
    d.Values = nullptr;
    d.AllocatedBytes = 0;
    storeHeap_[g] = nullptr;
  }
  to.plotted[0] = Plotted_16[0];
  to.plotted[1] = Plotted_16[1];
  to.cleared = Cleared_17;
  to.method = Method();
  for (int32_t g = 0; to.method && g < Graphs_OnlineTree; ++g) {
    const AnalysisGraphRecord& graph = to.method->Graphs[g];
    to.xMin[g] = graph.XScaling.Min;
    to.xMax[g] = graph.XScaling.Max;
    to.yMin[g] = graph.YScaling.Min;
    to.yMax[g] = graph.YScaling.Max;
  }
  to.matrix.assign(ResultMatrixPtr_3, ResultMatrixPtr_3 + MatrixEntries());
  to.last = last_;
  to.descriptions.assign(NoteResultsDescr_11,
                         NoteResultsDescr_11 + std::clamp(NoteResultsCount_13, 0, kDescriptions));
  to.online = IsOnlineAnalysis_OnlineBase;
  std::memcpy(to.values, S().Value, sizeof to.values);
}

// Makes `from` the live state; its stores become the live graphs' (the live ones must have
// gone), the live graphs keep their window side (the windows may have been set up anew
// meanwhile). The method is put in place as it is, without the Analysis window.
void Load(RunState& from) {
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
    GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
    const GraphRecord graph = d.Graph;
    const GraphWindow cell = d.Cell;
    d = from.graphs[g];
    d.Graph = graph;
    d.Cell = cell;
    storeHeap_[g] = from.heaps[g];
    storedSeries_[g].clear();
    storedSeries_[g].swap(from.series[g]);
    from.graphs[g].Values = nullptr;
    from.graphs[g].AllocatedBytes = 0;
    from.heaps[g] = nullptr;
  }
  Plotted_16[0] = from.plotted[0];
  Plotted_16[1] = from.plotted[1];
  Cleared_17 = from.cleared;
  if (InPool(from.method)) {
    OnlineMethod_OnlineBase = from.method;
    for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
      AnalysisGraphRecord& graph = from.method->Graphs[g];
      graph.XScaling.Min = from.xMin[g];
      graph.XScaling.Max = from.xMax[g];
      graph.YScaling.Min = from.yMin[g];
      graph.YScaling.Max = from.yMax[g];
    }
  }
  // A matrix made anew meanwhile (another "OnlineResults") takes what fits.
  if (ResultMatrixPtr_3)
    std::copy_n(from.matrix.begin(), std::min<size_t>(from.matrix.size(), size_t(MatrixEntries())),
                ResultMatrixPtr_3);
  last_ = from.last;
  std::copy(from.descriptions.begin(), from.descriptions.end(), NoteResultsDescr_11);
  IsOnlineAnalysis_OnlineBase = from.online;
}

void FreeStores(RunState& state) {
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
    GraphDescriptor& d = state.graphs[g];
    if (d.Values && state.heaps[g]) {
      void* block = d.Values;
      Deallocate_Buffer(state.heaps[g], d.AllocatedBytes, block);
    }
    d.Values = nullptr;
    state.heaps[g] = nullptr;
    state.series[g].clear();
  }
}

void FreeKeptStores() {
  FreeStores(held_.user);
  FreeStores(held_.exporting);
  held_.userScene.picture.reset();
  held_.exportScene.picture.reset();
  held_.held = held_.serving = false;
}

// The I/O values the export wrote take the values of `from`, which the user had.
void PutValuesBack(const double (&from)[kValues], bool show) {
  for (int32_t n = 0; n < kValues; ++n) {
    if (!(held_.valuesWritten & (1u << n))) continue;
    S().Value[n] = from[n];
    if (show) hooks_.updateValue(n);
  }
}

// The dialog loop serves the program during an export: the user's state comes in, and goes
// out again with what was served meanwhile (a sweep recorded is a point of the user's graphs,
// and the windows show them for that sweep once the export ends).
//
// The oscilloscope is the user's while the serving lasts: a recording draws on its own picture
// and page, and the export goes on from the target, the page and the picture it showed last. A
// sweep of another series shown meanwhile (a recording's) would otherwise make the export's
// next sweep the first of a new series, whose evaluation begins the export's graphs anew and
// loses the results of the sweeps before it, and would put the export back on the first page
// of the sweep it takes page by page. The traces the export drew last are not the user's to
// grey out or to draw over.
void PutUsersScene(bool show) {
  PutScene_Display(held_.userScene, show);
  ForgetDrawnTraces_Display();
}

bool EnterServing() {
  if (!ExportLive()) return false;
  Store(held_.exporting);
  held_.exportSettings = TakeBorrowed();
  PutBorrowed(held_.userSettings);
  Load(held_.user);
  PutValuesBack(held_.user.values, false);
  held_.serving = true;
  TakeScene_Display(held_.exportScene);
  PutUsersScene(false);
  held_.drawings = State_Display.Drawings;
  return true;
}

void LeaveServing(bool entered) {
  if (!entered || !held_.held || !held_.serving) return;
  Store(held_.user);
  held_.userSettings = TakeBorrowed();
  PutBorrowed(held_.exportSettings);
  Load(held_.exporting);
  PutValuesBack(held_.exporting.values, false);
  held_.serving = false;
  OsciScene& user = held_.userScene;
  TakeScene_Display(user);
  if (State_Display.Drawings != held_.drawings) {
    held_.userDrew = true;
    if (user.valid && user.series && user.sweep) {
      held_.drawnSeries = user.series;
      held_.drawnSweep = user.sweep;
    }
  }
  PutScene_Display(held_.exportScene, false);
}

}  // namespace

void SetGraphsAside_OnlineRun() {
  Held& h = held_;
  if (h.held) return;
  h.held = true;
  h.serving = false;
  h.valuesWritten = 0;
  // The export's results go to stores of its own; its results and counters start from the
  // user's, as a sweep shown would.
  Store(h.user);
  h.userSettings = h.userAtStart = TakeBorrowed();
  TakeScene_Display(h.userScene);
  h.userDrew = false;
  const DisplayEngineState& e = State_Display;
  const bool shown = e.LastTraceValid && e.LastSeries && e.LastSweep;
  h.drawnSeries = shown ? e.LastSeries : nullptr;
  h.drawnSweep = shown ? e.LastSweep : nullptr;
  SetAllClearedFlags_91();
}

void PutGraphsBack_OnlineRun() {
  Held& h = held_;
  if (!h.held) return;
  const bool drew[2] = {Plotted_16[0], Plotted_16[1]};
  DeallocateAllValues_30();
  FreeStores(h.exporting);
  // The settings the export borrowed are as it left them for the user, with what the
  // stretches served meanwhile changed; and where a sweep was shown meanwhile (a
  // recording's), the oscilloscope shows what it was left with, as with no export drawn in
  // between. Otherwise it goes on showing what the export showed last.
  PutBorrowed(Merged(h.userAtStart, h.userSettings, TakeBorrowed()));
  if (h.userDrew) PutUsersScene(true);
  h.userScene.picture.reset();
  h.exportScene.picture.reset();
  Load(h.user);
  PutValuesBack(h.user.values, true);
  h.held = h.serving = false;
  AnalysisMethodRecord* m = h.user.method;
  if (InPool(m)) {
    // A method the export made active (its series' sequence names another) gives way in the
    // Analysis window too.
    AnalysisRootRecord* root = OnlineRoot_OnlineBase;
    auto* shown = static_cast<AnalysisMethodRecord*>(
        Get_Tree(root, ActiveMethodIndex_OnlineBase + MethodScrollOffset_OnlineBase));
    if (shown && shown != m) {
      OnlineMethod_OnlineBase = shown;
      (void)SelectAnalysis_OnlineDialog(m->Name, int(sizeof m->Name) - 1);
      OnlineMethod_OnlineBase = m;
    }
    // The Analysis window shows the ranges again.
    for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
      SetMinValue_OnlineDialog(g, h.user.xMin[g], true);
      SetMaxValue_OnlineDialog(g, h.user.xMax[g], true);
      SetMinValue_OnlineDialog(g, h.user.yMin[g], false);
      SetMaxValue_OnlineDialog(g, h.user.yMax[g], false);
    }
  }
  // Each window is drawn again from the graphs it showed; one that showed none but was drawn
  // into by the export is emptied.
  bool async = false;
  BlockAsyncUpdates_DialogUt(async);
  for (int32_t w = 1; w <= 2; ++w) {
    if (h.user.plotted[w - 1]) {
      const int32_t sweepIndex = h.drawnSweep ? GetEntry_Tree(h.drawnSweep) : 1;
      DoDraw_81(h.drawnSeries, nullptr, sweepIndex, true, true, true, false, true, w, 0);
    } else if (drew[w - 1]) {
      ClearWindow_OnlineGraphs(w);
    }
  }
  RestoreAsyncUpdates_DialogUt(async);
}

namespace {

// ---- texts ----------------------------------------------------------------------------------

template <std::size_t N> bool Empty(const char (&text)[N]) { return text[0] == '\0'; }
template <std::size_t N> void Separator(char (&text)[N]) {
  Concat_Strings(text, S().ASCIISeparator);
}

void AddNotebookText_37(const char (&name)[33], const char (&unit)[9]) {
  if (!NewSeries_15 || !S().IncludeAnaHeaders) return;
  char(&header)[2048] = NoteResultsHeader_9;
  if (Empty(header)) Assign_Strings(header, "Sweep #");
  Separator(header);
  const int32_t unitLength = Length_Strings(unit);
  const int32_t w = Length_Strings(name) + (unitLength > 0 ? unitLength + 2 : 0);
  for (int32_t k = w; k <= S().NotebookDigits; ++k) Concat_Strings(header, " ");
  Concat_Strings(header, name);
  if (unitLength > 0) {
    Concat_Strings(header, "[");
    Concat_Strings(header, unit);
    Concat_Strings(header, "]");
  }
}

void AppendValue_35(char (&text)[2048], double value, bool integer) {
  if (!Empty(text)) Separator(text);
  Concat_Strings(text, " ");
  const int16_t digits = S().NotebookDigits;
  if (integer) {
    Integer_Decode(RoundInt32_LongMath(value), text, digits);
  } else if (S().ScientUnits) {
    Scientific_Decode(value, text, digits);
  } else {
    // A number without a prefix letter has a blank in its place: the blank goes in front, so
    // that the column stays aligned with the numbers that have one.
    char number[81] = {};
    Engineering_Decode(value, number, digits);
    const int32_t n = Length_Strings(number);
    if (n > 0 && number[n - 1] == ' ') {
      number[n - 1] = '\0';
      Concat_Strings(text, " ");
    }
    Concat_Strings(text, number);
  }
}

void AppendHeader_36(char (&text)[2048], const char (&name)[33], const char (&unit)[9]) {
  if (!Empty(text)) Separator(text);
  Concat_Strings(text, name);
  if (unit[0] != '\0') {
    Concat_Strings(text, "[");
    Concat_Strings(text, unit);
    Concat_Strings(text, "]");
  }
}

// Delivers the one result of a function: notebook text, batch text, I/O value, result matrix.
void PutInMatrix_38(AnalysisFunctionRecord* f, double value, bool integer, std::string_view name,
                    std::string_view unit) {
  char n[33] = {}, u[9] = {};
  Assign_Strings(n, name);
  Assign_Strings(u, unit);
  if (f->ToNotebook) {
    if (NewSeries_15) {
      AddNotebookText_37(n, u);
      if (NoteResultsCount_13 < kDescriptions) {
        NoteDescription& descr = NoteResultsDescr_11[NoteResultsCount_13];
        std::memset(&descr, 0, sizeof descr);
        std::memcpy(descr.Name, n, sizeof descr.Name);
        std::memcpy(descr.Unit, u, sizeof descr.Unit);
      }
    }
    AppendValue_35(NoteResultsText_10, value, integer);
    if (NoteResultsCount_13 < kNoteResults) NoteResults_12[NoteResultsCount_13] = value;
    ++NoteResultsCount_13;
  }
  if (SendAnalysiMode_14 == 2 || (SendAnalysiMode_14 == 1 && f->ToNotebook)) {
    if (NewSeries_15) AppendHeader_36(FirstSendAnalysisText_7, n, u);
    AppendValue_35(SendAnalysisText_8, value, integer);
  }
  const int32_t target = f->TargetValue & 0xFF;
  if (target >= 1 && target <= 32) {
    S().Value[target - 1] = value;
    hooks_.updateValue(target - 1);
    NoteValueWritten(target - 1);
  }
  if (ResultMatrixPtr_3 && ResultNumber_5 > 0 && ResultNumber_5 <= S().OnlineResults &&
      ResultNumber_5 <= MatrixEntries()) {
    ResultMatrixPtr_3[ResultNumber_5 - 1] = value;
    ++ResultNumber_5;
  }
}

// A fixed string's text: up to its first NUL or all its characters.
template <std::size_t N> std::string_view View(const char (&text)[N]) {
  return std::string_view(text, strnlen(text, N));
}

// The function's own name and unit.
void Deliver(AnalysisFunctionRecord* f, double value, bool integer = false) {
  PutInMatrix_38(f, value, integer, View(f->Name), View(f->ResultUnit));
}

template <std::size_t N> void SetUnit(char (&unit)[N], const char* a, int aHigh,
                                      const char* b = nullptr, int bHigh = 0,
                                      const char* c = nullptr, int cHigh = 0) {
  char built[N] = {};
  Assign_Strings(built, a, aHigh);
  if (b) Concat_Strings(built, b, bHigh);
  if (c) Concat_Strings(built, c, cHigh);
  std::memcpy(unit, built, N);
}
template <std::size_t N, std::size_t A> void SetUnit(char (&unit)[N], const char (&a)[A]) {
  SetUnit(unit, a, int(A) - 1);
}
template <std::size_t N, std::size_t A, std::size_t B>
void SetUnit(char (&unit)[N], const char (&a)[A], const char (&b)[B]) {
  SetUnit(unit, a, int(A) - 1, b, int(B) - 1);
}
template <std::size_t N, std::size_t A, std::size_t B, std::size_t C>
void SetUnit(char (&unit)[N], const char (&a)[A], const char (&b)[B], const char (&c)[C]) {
  SetUnit(unit, a, int(A) - 1, b, int(B) - 1, c, int(C) - 1);
}

// ---- trace, channels, segment and sample range ----------------------------------------------

bool IsAutoPeak_26(const AnalysisFunctionRecord& f) {
  switch (f.Kind) {
    case 7: case 8: case 9: case 14: case 53: case 75: case 76: case 103: case 104:
      return f.Baseline == 2;
    default:
      return false;
  }
}

struct Pointers {
  TraceRecord* trace = nullptr;
  StimChannelRecord* da = nullptr;
  StimChannelRecord* ad = nullptr;
  void* segment = nullptr;
  int32_t segmentNumber = 0;
};

bool GetPointers_39(const AnalysisFunctionRecord& f, void* sweep, void* stimulation, Pointers& p) {
  p = Pointers{};
  if (!sweep || !TraceCountToTrace_Display(sweep, f.TraceCount, p.trace) || !p.trace) {
    p.trace = nullptr;
    return false;
  }
  if (!stimulation) return false;
  p.da = static_cast<StimChannelRecord*>(GetTraceDASource_StimDecode(*p.trace, stimulation));
  p.ad = static_cast<StimChannelRecord*>(GetTraceADSource_StimDecode(*p.trace, stimulation));
  if (!p.da || !p.ad) return false;
  p.segmentNumber = UseYSegment_OnlineRun(f)
                        ? p.ad->RelYSegment + f.YSegmentOffset + AbsoluteYSegOffset_OnlineBase
                        : p.ad->RelXSegment + f.XSegmentOffset + AbsoluteXSegOffset_OnlineBase;
  p.segment = Get_Tree(p.da, p.segmentNumber);
  return p.segment != nullptr;
}

struct Bounds {
  int32_t segmentStart = 0;
  double length = 0;  // samples, not rounded
  int32_t first = 0;
  int32_t last = -1;
};

void GetTraceBounds_58(AnalysisFunctionRecord& f, const SweepRecord* sweep,
                       const TraceRecord* trace, void* stimulation, const Pointers& p, Bounds& b) {
  b = Bounds{};
  if (IsExportable_ParametricPlot(f) && f.CursorMode == 1) f.DoFit = false;
  double duration = 0;
  if (f.CursorMode == 1) {
    duration = trace->DataPoints * trace->XInterval;
  } else {
    SegmentLength_StimDecode(sweep->SweepCount, stimulation, p.da, trace->XInterval,
                             p.segmentNumber, b.segmentStart, duration);
  }
  b.length = trace->XInterval > 0 ? duration / trace->XInterval : 0;
  // The first sample is the nearest to the left bound, the last the one the right bound lies
  // in; a bound a rounding error from a sample's edge is on that edge.
  using qm::SampleIndex;
  using qm::SampleRounding;
  if (IsAutoPeak_26(f)) {
    f.LeftBound = 0;
    f.RightBound = 1.0;
    b.first = b.segmentStart;
    b.last = b.segmentStart + SampleIndex(b.length, SampleRounding::Down) - 1;
  } else {
    b.first = b.segmentStart + SampleIndex(f.LeftBound * b.length, SampleRounding::Nearest);
    b.last = b.segmentStart + SampleIndex(f.RightBound * b.length, SampleRounding::Down) - 1;
    AnalysisFunctionRecord* anchor = f.CursorAnchor > 0 ? FunctionAt(f.CursorAnchor) : nullptr;
    if (anchor && trace->XInterval > 0) {
      const int32_t shift =
          SampleIndex(anchor->AnchorPosition / trace->XInterval, SampleRounding::Nearest);
      b.first += shift;
      b.last += shift;
    }
  }
  if (b.first < 0) b.first = 0;
  if (b.last >= trace->DataPoints) b.last = trace->DataPoints - 1;
}

// The samples at hand: the loaded part of the trace (sample 0 of data is trace sample first).
struct Samples {
  const float* data = nullptr;
  int32_t first = 0;
  int32_t count = 0;
  bool Has(int32_t i) const { return data && i >= first && i < first + count; }
  const float* At(int32_t i) const { return data + (i - first); }
};

bool GetSamples(void* series, void* sweep, TraceRecord* trace, Samples& s) {
  s = Samples{};
  s.data = GetTraceData_Display(series, sweep, trace, true);
  if (!s.data) return false;
  const bool loaded = trace->LoadedPoints > 0;
  s.first = loaded ? trace->FirstLoadedPoint : 0;
  s.count = loaded ? trace->LoadedPoints : trace->DataPoints;
  return true;
}

double BaselineCorrectionForIntegral_56(const float* samples, int32_t count, uint8_t baseline) {
  if (baseline != 1 || count < 2) return 0;
  return 0.5 * (double(samples[0]) + double(samples[count - 1])) * count;
}

template <std::size_t N> int Hi(const char (&)[N]) { return int(N) - 1; }

// Kinds 13 "Slope", 102 "Intercept" and 105 "Tau".
double Regression(AnalysisFunctionRecord& f, void* series, void* sweep, TraceRecord* trace,
                  const Samples& s, int32_t first, int32_t points) {
  TraceRecord* second = nullptr;
  if (f.RightOperand < 1) {
    if (IsParametricXTrace_Display(trace))
      second = GetParametricYTrace_Display(sweep, trace);
    else if (IsParametricYTrace_Display(trace))
      second = GetParametricXTrace_Display(sweep, trace);
    else
      second = trace;
  } else if (!TraceCountToTrace_Display(sweep, f.RightOperand, second)) {
    second = nullptr;
  }
  if (!second) {
    WriteAlertLine_TermIO("Second trace not found!");
    return kNaN;
  }
  const double dt = trace->XInterval;
  if (NewSeries_15) {
    if (f.Kind == 105)
      SetUnit(f.ResultUnit, second->XUnit);
    else if (f.Kind == 102)
      SetUnit(f.ResultUnit, trace->YUnit);
    else if (second == trace)
      SetUnit(f.ResultUnit, trace->YUnit, "/", trace->XUnit);
    else
      SetUnit(f.ResultUnit, trace->YUnit, "/", second->YUnit);
  }
  double slope = 0, offset = 0, slopeError = 0, offsetError = 0, r2 = 0;
  const float* y = s.At(first);
  if (second == trace) {
    int32_t count = points;
    if (f.Kind == 105)
      RealLnY_LinReg(y, count, points, 0.0, slope, offset, slopeError, offsetError, r2);
    else
      RealY_LinReg(y, count, points, slope, offset, slopeError, offsetError, r2);
    if (f.Kind == 13) return dt > 0 ? slope / dt : kNaN;
    if (f.Kind == 102) {
      const double start = trace->OwnXAxis && dt > 0 ? trace->XStart / dt : 0.0;
      return offset - slope * (first + start);
    }
    return slope != 0 ? std::fabs(dt / slope) : kNaN;
  }
  Samples x;
  if (!GetSamples(series, sweep, second, x)) return kNaN;
  // Both traces over the bounded range, as far as the shorter one and the samples at hand go.
  const int32_t end = std::min({first + points, trace->DataPoints, second->DataPoints,
                                s.first + s.count, x.first + x.count});
  if (!x.Has(first)) return kNaN;
  int32_t count = end - first;
  if (count < 1) return kNaN;
  if (f.Kind == 105)
    RealLnXY_LinReg(x.At(first), y, 0, count, count, slope, offset, slopeError, offsetError, r2);
  else
    RealXY_LinReg(x.At(first), y, 0, count, count, slope, offset, slopeError, offsetError, r2);
  if (f.Kind == 13) return slope;
  if (f.Kind == 102) return offset;
  return slope != 0 ? std::fabs(1.0 / slope) : kNaN;
}

void EvaluateTrace_59(AnalysisFunctionRecord& f, void* series, void* sweep, void* stimulation) {
  auto* sw = static_cast<SweepRecord*>(sweep);
  Pointers p;
  Samples s;
  if (!GetPointers_39(f, sweep, stimulation, p) || !GetSamples(series, sweep, p.trace, s)) {
    Deliver(&f, kNaN);
    return;
  }
  TraceRecord* trace = p.trace;
  const uint8_t k = f.Kind;
  const double dt = trace->XInterval;
  if (k == 98) {
    f.SegmentPoints = 1;
    f.SegmentStart = 0;
    double x = GetConstantValue_57(f.SourceValue, f.Constant);
    if (trace->OwnXAxis) x -= trace->XStart;
    const int32_t i = dt > 0 ? qm::SampleIndex(x / dt, qm::SampleRounding::Nearest) : -1;
    double result = kNaN;
    if (i >= 0 && i < trace->DataPoints) {
      f.SegmentStart = i;
      if (s.Has(i)) result = *s.At(i);
    }
    if (NewSeries_15) SetUnit(f.ResultUnit, trace->YUnit);
    Deliver(&f, result);
    return;
  }
  Bounds b;
  GetTraceBounds_58(f, sw, trace, stimulation, p, b);
  // Only the samples at hand are measured.
  auto clip = [&] {
    b.first = std::max(b.first, s.first);
    b.last = std::min(b.last, s.first + s.count - 1);
    f.SegmentStart = b.first;
    f.SegmentPoints = std::max(b.last - b.first + 1, 0);
  };
  clip();
  if (f.SegmentPoints < 1) {
    Deliver(&f, kNaN);
    return;
  }
  double result = kNaN;
  const int32_t n = f.SegmentPoints;
  switch (k) {
    case 7: case 8: case 9: case 14: case 53: case 75: case 76: case 103: case 104: {
      const int32_t segmentPoints = qm::SampleIndex(b.length, qm::SampleRounding::Nearest);
      if (IsAutoPeak_26(f)) {
        int32_t first = 0, last = 0;
        const bool found = s.Has(b.segmentStart) &&
                           ComputeAutoPeak_OnlineFit(
                               f, series, sweep, trace, stimulation, s.At(b.segmentStart),
                               b.segmentStart,
                               std::min(segmentPoints, s.first + s.count - b.segmentStart), first,
                               last);
        if (found) {
          b.first = first;
          b.last = last;
          clip();
        } else {
          WriteAlertLine_TermIO("Automatic Peak Detection failed. Please check your Cursor Bounds");
        }
        if (f.SegmentPoints < 1) break;
      }
      result = MinMax_OnlineFit(f, series, sweep, trace, stimulation, p.da, p.segment,
                                s.At(b.first), b.segmentStart, segmentPoints, b.first, b.last);
      if (NewSeries_15) {
        if (k == 14 || k == 75 || k == 76)
          SetUnit(f.ResultUnit, trace->XUnit);
        else if (k == 53 || k == 103 || k == 104)
          SetUnit(f.ResultUnit, p.da->DacUnit);
        else
          SetUnit(f.ResultUnit, trace->YUnit);
      }
      break;
    }
    case 10:
      result = ComputeMean_OnlineFit(trace, s.At(b.first), n);
      if (NewSeries_15) SetUnit(f.ResultUnit, trace->YUnit);
      break;
    case 11: {
      const float* bounded = s.At(b.first);
      result = (Sum_VectorReal(bounded, n, true) -
                BaselineCorrectionForIntegral_56(bounded, n, f.Baseline)) *
               dt;
      if (NewSeries_15) SetUnit(f.ResultUnit, trace->YUnit, trace->XUnit);
      break;
    }
    case 12: {
      double mean = 0;
      result = Variance_VectorReal(s.At(b.first), n, mean);
      if (NewSeries_15) SetUnit(f.ResultUnit, trace->YUnit, "^2");
      break;
    }
    case 13: case 102: case 105:
      result = Regression(f, series, sweep, trace, s, b.first, n);
      break;
    case 15: case 16: {
      const float* bounded = s.At(b.first);
      const double baseline = BaselineCorrectionForIntegral_56(bounded, n, f.Baseline);
      result = k == 15 ? (ComputeAnodicIntegral_OnlineFit(bounded, n) - baseline) * dt
                       : (ComputeCathodicIntegral_OnlineFit(bounded, n) + baseline) * dt;
      if (NewSeries_15) SetUnit(f.ResultUnit, trace->YUnit, trace->XUnit);
      break;
    }
    case 77:
      result = ComputeThresholdTime_OnlineFit(
          f, trace, GetConstantValue_57(f.SourceValue, f.Constant), s.At(b.first), n,
          f.LeftOperand, b.segmentStart, b.first);
      break;
    case 66: case 79: {
      const double level = k == 66 ? 0.0 : GetConstantValue_57(f.SourceValue, f.Constant);
      result = ComputeThresholdAmpl_OnlineFit(f, stimulation, series, sweep, trace, f.RightOperand,
                                              level, s.At(b.first), n, f.LeftOperand, b.first,
                                              f.ResultUnit, Hi(f.ResultUnit));
      break;
    }
    case 99:
      result = ComputeThresholdCrossings_OnlineFit(GetConstantValue_57(f.SourceValue, f.Constant),
                                                   s.At(b.first), n, f.LeftOperand,
                                                   f.SearchDirection);
      break;
    default:  // 84 .. 95, the action-potential measures
      result = RiseTimeFit_OnlineFit(stimulation, sweep, trace, f);
      if (NewSeries_15) {
        if (k == 84 || k == 85 || k == 87)
          SetUnit(f.ResultUnit, trace->YUnit);
        else if (k == 90 || k == 93)
          SetUnit(f.ResultUnit, trace->YUnit, "/", trace->XUnit);
        else
          SetUnit(f.ResultUnit, trace->XUnit);
      }
      break;
  }
  Deliver(&f, result);
}

// ---- the other function kinds -----------------------------------------------------------------

// Kinds 1, 2, 3 and 24: seconds since midnight of the time, less the origin.
void DoTime_46(AnalysisFunctionRecord& f, double time, double origin) {
  Deliver(&f, SecSinceMidnight_RealTime(time) - origin);
}

// Kinds 4, 5, 6, 26, 54, 68 and 107: quantities of the stimulus segment, named with its number.
void DoSegment(AnalysisFunctionRecord& f, void* sweep, void* stimulation) {
  auto* sw = static_cast<SweepRecord*>(sweep);
  double result = kNaN;
  Pointers p;
  if (GetPointers_39(f, sweep, stimulation, p)) {
    const int32_t n = sw->SweepCount;
    TraceRecord* trace = p.trace;
    switch (f.Kind) {
      case 4:
        result = SegmentAmplitude_OnlineFit(sw, trace, stimulation, p.segment);
        if (NewSeries_15) SetUnit(f.ResultUnit, p.da->DacUnit);
        break;
      case 5:
        result = SegmentDuration_StimDecode(n, stimulation, p.da, p.segment);
        break;
      case 6: {
        if (static_cast<StimSegmentRecord*>(p.segment)->Class != SegmentClass::Ramp) break;
        const double d = SegmentDuration_StimDecode(n, stimulation, p.da, p.segment);
        if (d == 0) break;
        const double a1 = SegmentAmplitude_OnlineFit(sw, trace, stimulation, p.segment);
        if (void* before = Get_Tree(p.da, p.segmentNumber - 1))
          result = (a1 - SegmentAmplitude_OnlineFit(sw, trace, stimulation, before)) / d;
        break;
      }
      case 26: {
        int32_t offset = 0, count = 0;
        SegmentSamples_StimDecode(n, stimulation, p.da, p.segmentNumber, offset, count);
        result = trace->TimeOffset + trace->XStart + offset * trace->XInterval;
        break;
      }
      case 54: {
        int32_t before = 0, points = 0;
        SegmentPoints_StimDecode(n, stimulation, p.da, trace->XInterval, p.segmentNumber, before,
                                 points);
        result = before * trace->XInterval;
        break;
      }
      case 68: {
        const double cycle = hooks_.lockInCycle(p.da);
        if (cycle != 0) result = 1.0 / cycle;
        break;
      }
      default:  // 107
        result = hooks_.sineAmplitude(p.da);
        break;
    }
  }
  char name[33] = {};
  Assign_Strings(name, f.Name);
  char number[12] = {};
  Integer_Decode(p.segmentNumber, number, 0);
  Concat_Strings(name, number);
  PutInMatrix_38(&f, result, false, View(name), View(f.ResultUnit));
}

void DoTraceParams_55(AnalysisFunctionRecord& f, void* sweep) {
  TraceRecord* t = nullptr;
  double result = kNaN;
  if (sweep && TraceCountToTrace_Display(sweep, f.TraceCount, t) && t) {
    switch (f.Kind) {
      case 17: result = t->CSlow; break;
      case 18:
        // Kinds 0 and 1 store the series conductance, shown as its resistance.
        if (ProgramKind_StimBase > 1)
          result = t->GSeries;
        else
          result = t->GSeries > 0 ? 1.0 / t->GSeries : 0.0;
        break;
      case 21: result = t->Aux248; break;  // the lock-in means CM, GM and GS, and the phase
      case 22: result = t->Aux256; break;
      case 23: result = t->Aux280; break;
      case 67: result = t->Aux264; break;
      case 55: result = t->CellPotential; break;
      case 56: result = t->SealResistance; break;
      case 57: result = t->RsValue; break;
      case 58: result = t->GLeak; break;
      case 59: result = t->MConductance; break;
      case 62: result = t->InternalSolution; break;
      case 63: result = t->ExternalSolution; break;
      case 71: result = SolutionToValue_OnlineFit(t, true); break;
      case 72: result = SolutionToValue_OnlineFit(t, false); break;
      case 80: result = t->XPosition; break;
      case 81: result = t->YPosition; break;
      case 82: result = t->ZPosition; break;
      case 83: result = t->TraceNumber; break;
      case 106: result = t->ZeroData; break;
      default: break;
    }
  }
  Deliver(&f, result);
}

void DoSweepParams_54(AnalysisFunctionRecord& f, void* series, void* sweep) {
  const auto* sw = static_cast<const SweepRecord*>(sweep);
  const auto* se = static_cast<const SeriesRecord*>(series);
  const uint8_t k = f.Kind;
  int32_t parameter = -1;
  if (k == 19 || k == 20) parameter = k - 19;
  if (k >= 108 && k <= 115) parameter = k - 106;
  double result = kNaN;
  if (parameter >= 0) {
    result = sw->SwUserParams[parameter];
    // The unit is the series' unit of that parameter: the last 8 of its 40 characters.
    char unit[9] = {};
    std::memcpy(unit, se->SwUserParamDescr[parameter] + 32, 8);
    std::memset(f.ResultUnit, 0, sizeof f.ResultUnit);
    std::memcpy(f.ResultUnit, unit, sizeof f.ResultUnit);
  } else if (k == 60) {
    result = sw->Temperature;
  } else if (k == 61) {
    result = sw->PipPressure;
  } else if (k == 64) {
    result = sw->DigitalIn;
  }
  Deliver(&f, result);
}

void DoScanParams_53(AnalysisFunctionRecord& f, void* series, void* sweep) {
  const auto* se = static_cast<const SeriesRecord*>(series);
  const auto* group = static_cast<const GroupRecord*>(GetParent_Tree(series));
  const double matrixY = se->Scan.MatrixYIndex;
  double result = kNaN;
  switch (f.Kind) {
    case 96: result = se->Scan.MatrixXIndex; break;
    case 97: result = matrixY; break;
    case 100:
      if (group)
        result = GetLastResult_OnlineRun(f.LeftOperand) +
                 group->MatrixHeight * S().GraphdX * matrixY;
      break;
    default: {  // 101
      TraceRecord* t = nullptr;
      if (group && sweep && TraceCountToTrace_Display(sweep, f.TraceCount, t) && t)
        result = GetLastResult_OnlineRun(f.LeftOperand) +
                 (group->MatrixHeight / group->MatrixWidth) * S().GraphdY * matrixY * t->YRange;
      break;
    }
  }
  Deliver(&f, result);
}

void DoOpEquationMode_60(AnalysisFunctionRecord& f, void* sweep) {
  double result = kNaN;
  int32_t named = 0, position = 0;
  char message[81] = {};
  if (hooks_.evaluateFormula(f.Equation, Hi(f.Equation), sweep, result, named, message,
                             Hi(message), position)) {
    if (AnalysisFunctionRecord* other = named > 0 ? FunctionAt(named) : nullptr;
        other && other->Kind != 28)
      f.TraceCount = other->TraceCount;
  } else {
    result = kNaN;
    char line[160] = {};
    Assign_Strings(line, message);
    Concat_Strings(line, " at position ");
    Integer_Decode(position + 1, line, 0);
    WriteAlertLine_TermIO(line);
  }
  Deliver(&f, result);
}

void DoOperatorMode_62(AnalysisFunctionRecord& f) {
  const uint8_t k = f.Kind;
  const double a = GetLastResult_OnlineRun(f.LeftOperand);
  const double b = GetLastResult_OnlineRun(f.RightOperand);
  AnalysisFunctionRecord* right = FunctionAt(f.RightOperand);
  AnalysisFunctionRecord* left = FunctionAt(f.LeftOperand);
  if (right && right->Kind != 28)
    f.TraceCount = right->TraceCount;
  else if (k >= 29 && k <= 32 && left && left->Kind != 28)
    f.TraceCount = left->TraceCount;
  const bool twoOperands = (k >= 29 && k <= 32) || k == 65;
  double result = kNaN;
  if (twoOperands ? Valid(a) && Valid(b) : Valid(b)) {
    switch (k) {
      case 29: result = a + b; break;
      case 30: result = a - b; break;
      case 31: result = a * b; break;
      case 32: result = a / b; break;
      case 33: result = std::fabs(b); break;
      case 34: result = std::log10(b); break;
      case 35: result = std::sqrt(b); break;
      case 36: result = 1.0 / b; break;
      case 37: result = 1.0 / std::log10(b); break;
      case 38: result = 1.0 / std::sqrt(b); break;
      case 73: result = std::atan(b); break;
      case 74: result = 1.0 / std::atan(b); break;
      default: {  // 65: bit a of b, both as 16-bit values
        const int32_t i = int16_t(RoundInt32_LongMath(a) & 0xFFFF);
        const int32_t w = RoundInt32_LongMath(b) & 0xFFFF;
        const int32_t bit = ((i % 32) + 32) % 32;
        result = bit < 16 && (w & (1 << bit)) != 0 ? 1.0 : 0.0;
        break;
      }
    }
  }
  if (NewSeries_15 && f.UserName[0] == '\0') FunctionName_OnlineFill(f);
  Deliver(&f, result);
}

void EvaluateFunction(AnalysisFunctionRecord& f, void* series, void* sweep, void* stimulation) {
  auto* sw = static_cast<SweepRecord*>(sweep);
  const uint8_t k = f.Kind;
  switch (k) {
    case 0: Deliver(&f, sw->SweepCount, true); return;
    case 1: DoTime_46(f, sw->Time, TimeStart_2); return;
    case 2: DoTime_46(f, sw->Timer, 0); return;
    case 3: DoTime_46(f, sw->Time, 0); return;
    case 24:
      DoTime_46(f, sw->Time,
                SecSinceMidnight_RealTime(static_cast<SeriesRecord*>(series)->Time));
      return;
    case 4: case 5: case 6: case 26: case 54: case 68: case 107:
      DoSegment(f, sweep, stimulation);
      return;
    case 17: case 18: case 21: case 22: case 23: case 55: case 56: case 57: case 58: case 59:
    case 62: case 63: case 67: case 71: case 72: case 80: case 81: case 82: case 83: case 106:
      DoTraceParams_55(f, sweep);
      return;
    case 19: case 20: case 60: case 61: case 64: case 108: case 109: case 110: case 111:
    case 112: case 113: case 114: case 115:
      DoSweepParams_54(f, series, sweep);
      return;
    case 96: case 97: case 100: case 101:
      DoScanParams_53(f, series, sweep);
      return;
    case 27: DoOpEquationMode_60(f, sweep); return;
    case 28: Deliver(&f, GetConstantValue_57(f.SourceValue, f.Constant)); return;
    case 29: case 30: case 31: case 32: case 33: case 34: case 35: case 36: case 37: case 38:
    case 65: case 73: case 74:
      DoOperatorMode_62(f);
      return;
    case 52: Deliver(&f, SweepNumber_6, true); return;
    case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 16:
    case 53: case 66: case 75: case 76: case 77: case 79: case 84: case 85: case 86: case 87:
    case 88: case 89: case 90: case 91: case 92: case 93: case 94: case 95: case 98: case 99:
    case 102: case 103: case 104: case 105:
      EvaluateTrace_59(f, series, sweep, stimulation);
      return;
    default:
      // Whole traces, spectra, histograms and unknown kinds have no single value.
      f.ToNotebook = false;
      PutInMatrix_38(&f, kNaN, false, "unknown", "");
      return;
  }
}

// ---- the run ----------------------------------------------------------------------------------

bool MarkedReplay() { return State_StimBase.MarkedOnly || State_Display.ShowMarkedOnly; }

bool IsFirstSweep_86(void* series, void* sweep) {
  const int32_t position = GetEntry_Tree(sweep);
  if (!MarkedReplay()) return position == 1;
  for (int32_t i = 1; i < position; ++i)
    if (GetMark_Tree(Get_Tree(series, i))) return false;
  return true;
}

bool IsLastSweep_87(void* series, void* sweep) {
  const int32_t position = GetEntry_Tree(sweep);
  const int32_t count = Entries_Tree(series);
  if (!MarkedReplay()) return position == count;
  for (int32_t i = position + 1; i <= count; ++i)
    if (GetMark_Tree(Get_Tree(series, i))) return false;
  return true;
}

// In the sequence-driven modes, a new series selects the method its stimulation names; in the
// assigned mode a method found only in the analysis pool is first copied into the data file.
// A series whose stimulation names no method there (a named one that is missing is reported)
// goes on with the method the user chose; but when the active method is one another sequence
// chose, the series is not analysed at all (FALSE, for each of its sweeps): that method's
// functions would measure it as one of theirs (a lock-in sweep becoming a point of an I-V
// graph).
bool GetOnlinePtr_82(void* sweep, bool newSeries) {
  const int8_t mode = S().OnlineControl;
  if (mode != 1 && mode != 2) return SeriesHasMethod_18 = true;
  if (!newSeries) return SeriesHasMethod_18;
  SeriesHasMethod_18 = true;
  TreeHandle* t = Data();
  if (!t || !t->StimRoot) return true;
  auto* stim = static_cast<StimulationRecord*>(
      Get_Tree(t->StimRoot, static_cast<SweepRecord*>(sweep)->StimCount));
  if (!stim) return true;
  char* name = stim->AnalysisName;
  bool found = SelectAnalysis_OnlineDialog(name, Hi(stim->AnalysisName));
  if (!found && mode == 2 && !State_StimBase.AcquiringSeries && name[0] != '\0') {
    WriteToLog_LogUtil("OnlineRun.GetOnlinePtr -> OnlineDialog.CopyOnlinePlot");
    if (!CopyOnlinePlot_OnlineDialog(name, Hi(stim->AnalysisName)))
      WriteAlertLine_TermIO("Allocation of Analysis-Plot failed");
    else
      found = SelectAnalysis_OnlineDialog(name, Hi(stim->AnalysisName));
  }
  if (found) {
    ChosenBySequence_19 = OnlineMethod_OnlineBase;
    return true;
  }
  if (name[0] != '\0')
    WriteAlertLine_TermIO("Analysis method \"" +
                          std::string(name, strnlen(name, sizeof stim->AnalysisName)) +
                          "\" not found.");
  SeriesHasMethod_18 = OnlineMethod_OnlineBase != ChosenBySequence_19;
  return SeriesHasMethod_18;
}

void GetParametricPointsAndOffsets_84(void* sweep, void* stimulation) {
  auto* sw = static_cast<SweepRecord*>(sweep);
  AnalysisFunctionRecord* f = nullptr;
  for (int32_t n = 1; GetFunction_OnlineFill(n, f); ++n) {
    if (!IsExportable_ParametricPlot(*f)) continue;
    Pointers p;
    if (!GetPointers_39(*f, sweep, stimulation, p)) continue;
    Bounds b;
    GetTraceBounds_58(*f, sw, p.trace, stimulation, p, b);
    f->SegmentPoints = b.last - b.first + 1;
    f->SegmentStart = b.first;
  }
}

void AnalyzeSweep_83(void* series, void* sweep, void* stimulation) {
  ClearResults_34();
  for (char* text : {NoteResultsHeader_9, NoteResultsText_10, FirstSendAnalysisText_7,
                     SendAnalysisText_8})
    text[0] = '\0';
  ResultNumber_5 = 1;
  NoteResultsCount_13 = 0;
  bool notebook = false;
  AnalysisFunctionRecord* f = nullptr;
  for (int32_t n = 1; (f = FunctionAt(n)) != nullptr; ++n) {
    f->AnchorPosition = 0;
    EvaluateFunction(*f, series, sweep, stimulation);
    notebook = notebook || f->ToNotebook;
  }
  if (!notebook) return;
  if (NewSeries_15 && !Empty(NoteResultsHeader_9)) {
    WriteLine_TermIO(NoteResultsHeader_9);
    hooks_.countNotebookLine();
  }
  if (!Empty(NoteResultsText_10)) {
    char line[2048] = {};
    Integer_Decode(static_cast<SweepRecord*>(sweep)->SweepCount, line, 7);
    Separator(line);
    Concat_Strings(line, NoteResultsText_10);
    std::memcpy(NoteResultsText_10, line, sizeof line);
    WriteLine_TermIO(NoteResultsText_10);
    hooks_.countNotebookLine();
  }
}

// What a plot-only run may write into a store: its indices, its normalisation range and the
// rows a new point would take. All of it is put back afterwards, so that the plot leaves the
// stores as they were, also the oldest row of a full ring.
struct StoreSnapshot {
  int32_t newest, highest, firstGroup, firstSeries;
  double normMax[Entries_OnlineTree], normMin[Entries_OnlineTree];
  int32_t rows[2];
  GraphValueRow saved[2];
};

void TakeSnapshot(int32_t g, StoreSnapshot& s) {
  const GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  s.newest = d.NewestRow;
  s.highest = d.HighestRow;
  s.firstGroup = d.FirstGroup;
  s.firstSeries = d.FirstSeries;
  std::memcpy(s.normMax, d.NormMax, sizeof s.normMax);
  std::memcpy(s.normMin, d.NormMin, sizeof s.normMin);
  s.rows[0] = 0;
  s.rows[1] = d.NewestRow + 1;
  for (int i = 0; i < 2; ++i) {
    if (s.rows[i] >= Capacity(d)) s.rows[i] = -1;
    if (s.rows[i] >= 0) s.saved[i] = d.Values[s.rows[i]];
  }
}

void PutBack(int32_t g, const StoreSnapshot& s) {
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  for (int i = 1; i >= 0; --i)
    if (s.rows[i] >= 0 && s.rows[i] < Capacity(d)) d.Values[s.rows[i]] = s.saved[i];
  d.NewestRow = s.newest;
  d.HighestRow = s.highest;
  d.FirstGroup = s.firstGroup;
  d.FirstSeries = s.firstSeries;
  std::memcpy(d.NormMax, s.normMax, sizeof s.normMax);
  std::memcpy(d.NormMin, s.normMin, sizeof s.normMin);
}

// The run of one sweep; FALSE when nothing was evaluated.
bool DoAnalysis_85(void* series, void* sweep, void* stimulation, bool newSeriesRequest, bool last,
                   bool count, bool plotOnly, bool start, bool online) {
  if (!OnlineRoot_OnlineBase || S().OnlineControl == 3 || !series || !sweep) return false;
  bool async = false;
  BlockAsyncUpdates_DialogUt(async);
  IsOnlineAnalysis_OnlineBase = online;
  const bool newSeries = newSeriesRequest && start;
  NewSeries_15 = newSeries;
  if (!GetOnlinePtr_82(sweep, newSeries)) {
    // Nothing of another method's results may pass for this sweep's.
    ClearResults_34();
    IsOnlineAnalysis_OnlineBase = false;
    RestoreAsyncUpdates_DialogUt(async);
    return false;
  }
  Cleared_17 = plotOnly;
  AnalysisMethodRecord* m = Method();
  if (plotOnly || (newSeries && S().WipeAtStart)) {
    bool window1 = false, window2 = false;
    SetActive_OnlineRun(window1, window2);
    bool overlaid = false;
    for (int32_t g = 0; m && g < Graphs_OnlineTree; ++g) {
      const GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
      if (d.Active && m->Graphs[g].Overlay && !d.Cleared && ResultNumber_5 > 0) overlaid = true;
    }
    if (!overlaid) {
      TimeStart_2 = SecSinceMidnight_RealTime(static_cast<SweepRecord*>(sweep)->Time);
      SweepNumber_6 = 0;
    }
    for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
      GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
      if (!d.Active || !m || !m->Graphs[g].Overlay) d.Cleared = true;
    }
  }
  ++SweepNumber_6;
  GetParametricPointsAndOffsets_84(sweep, stimulation);
  if (!plotOnly) AnalyzeSweep_83(series, sweep, stimulation);
  static StoreSnapshot snapshots[Graphs_OnlineTree];
  if (plotOnly)
    for (int32_t g = 0; g < Graphs_OnlineTree; ++g) TakeSnapshot(g, snapshots[g]);
  DoDraw_81(series, nullptr, GetEntry_Tree(sweep), newSeries, false, last, plotOnly, start, 1, 2);
  Cleared_17 = false;
  if (plotOnly)
    for (int32_t g = 0; g < Graphs_OnlineTree; ++g) PutBack(g, snapshots[g]);
  if (!count && SweepNumber_6 > 0) --SweepNumber_6;
  IsOnlineAnalysis_OnlineBase = false;
  RestoreAsyncUpdates_DialogUt(async);
  return !plotOnly;
}

void Send(const char* line, int high) {
  hooks_.sendReply(line, high);
}

void SendAnalysisResults_88(std::string_view command, void* series, void* sweep) {
  if (SendAnalysiMode_14 == 0 || S().BatchCommKind == 0 || !State_StimBase.BatchActive) return;
  const auto* group = static_cast<const GroupRecord*>(GetParent_Tree(series));
  const auto* se = static_cast<const SeriesRecord*>(series);
  const auto* sw = static_cast<const SweepRecord*>(sweep);
  char line[2112] = {};
  auto start = [&] {
    line[0] = '\0';
    Concat_Strings(line, command);
    Integer_Decode(group ? group->GroupCount : 0, line, 0);
    Concat_Strings(line, ", ");
    Integer_Decode(se->SeriesCount, line, 0);
  };
  if (NewSeries_15) {
    start();
    Concat_Strings(line, ", 0, \"SweepTime[s],");
    Concat_Strings(line, S().ASCIISeparator);
    Concat_Strings(line, FirstSendAnalysisText_7);
    Concat_Strings(line, "\"");
    Send(line, Hi(line));
  }
  start();
  Concat_Strings(line, ", ");
  Integer_Decode(sw->SweepCount, line, 0);
  Concat_Strings(line, ", ");
  char time[16] = {};
  ToTime_RealTime(sw->Time, time, true);
  Concat_Strings(line, time);
  Concat_Strings(line, ", ");
  Concat_Strings(line, SendAnalysisText_8);
  Send(line, Hi(line));
}

// The continuous recording's intermediate plots of whole-trace graphs.
void ContinuousPlot(void* series, void* sweep, bool first) {
  OnlinePlot_OnlineRun(series, sweep, Run_Continuous.Stimulation, first);
}

}  // namespace

double qm::run::TransformToAxisType_63(double v, uint8_t type) {
  if (!Valid(v)) return v;
  switch (type) {
    case 1: return std::log10(v);
    case 2: return 1.0 / v;
    case 3: return std::sqrt(v);
    case 4: return v * v;
    default: return v;
  }
}

bool qm::run::CheckValidAxisValue_64(double v, uint8_t type) {
  return Valid(TransformToAxisType_63(v, type));
}

// ---- exported ---------------------------------------------------------------------------------

void OnlineAnalysis_OnlineRun(void* series, void* sweep, void* stimulation, bool first,
                              bool last) {
  SendAnalysiMode_14 = SendOnlineAnalysis_OnlineBase;
  if (DoAnalysis_85(series, sweep, stimulation, first, last, true, false, true, true))
    SendAnalysisResults_88("GetOnlineAnalysis ", series, sweep);
  SendAnalysiMode_14 = 0;
}

void OfflineAnalysis_OnlineRun(void* series, void* sweep, void* stimulation, bool newSeries,
                               bool count) {
  if (!series || !sweep) return;
  const bool last = IsLastSweep_87(series, sweep);
  const bool request = newSeries || IsFirstSweep_86(series, sweep);
  SendAnalysiMode_14 = SendOfflineAnalysis_OnlineBase;
  if (DoAnalysis_85(series, sweep, stimulation, request, last, count, false, true, false))
    SendAnalysisResults_88("GetOfflineAnalysis ", series, sweep);
  SendAnalysiMode_14 = 0;
}

void OnlinePlot_OnlineRun(void* series, void* sweep, void* stimulation, bool start) {
  const bool first = start && sweep && static_cast<SweepRecord*>(sweep)->SweepCount == 1;
  DoAnalysis_85(series, sweep, stimulation, first, false, false, true, start, true);
}

double GetLastResult_OnlineRun(int32_t n) {
  if (!ResultMatrixPtr_3 || n < 1 || n > S().OnlineResults || n > MatrixEntries()) return kNaN;
  return ResultMatrixPtr_3[n - 1];
}

bool ReallocateMatrix_OnlineRun(int32_t rows, int32_t results) {
  if (results != S().OnlineResults && !AllocateMatrix_28(results)) return false;
  if (rows != S().OnlineSweeps) {
    DeallocateAllValues_30();
    S().OnlineSweeps = rows;
  }
  return true;
}

int32_t GetNoteResultCount_OnlineRun() { return std::min(NoteResultsCount_13, kNoteResults); }

int32_t GetNoteResults_OnlineRun(double* values) {
  const int32_t n = GetNoteResultCount_OnlineRun();
  for (int32_t i = 0; values && i < n; ++i) values[i] = NoteResults_12[i];
  return n;
}

int32_t GetNoteResultsDescr_OnlineRun(char (*descriptions)[40]) {
  const int32_t n = GetNoteResultCount_OnlineRun();
  for (int32_t i = 0; descriptions && i < n; ++i)
    std::memcpy(descriptions[i], &NoteResultsDescr_11[i], 40);
  return n;
}

bool ForEachDo_OnlineRun(int32_t graph, bool allRows, int32_t& row, int32_t& state) {
  if (!GraphOk(graph)) return false;
  const GraphDescriptor& d = GraphDescr_OnlineGraphs[graph];
  const int32_t highest = std::min(d.HighestRow, Capacity(d) - 1);
  const int32_t newest = std::min(d.NewestRow, highest);
  // state: 0 before the first row, 1 in the older part of a wrapped ring, 2 up to the newest,
  // 3 after the single newest row.
  switch (state) {
    case 0:
      if (newest < 0) return false;
      if (!allRows) {
        row = newest;
        state = 3;
      } else if (newest < highest) {
        row = newest + 1;
        state = 1;
      } else {
        row = 0;
        state = 2;
      }
      return true;
    case 1:
      if (row < highest) {
        ++row;
      } else {
        row = 0;
        state = 2;
      }
      return true;
    case 2:
      if (row < newest) {
        ++row;
        return true;
      }
      return false;
    default:
      return false;
  }
}

double GetResult_X_OnlineRun(int32_t row, int32_t graph, int32_t entry) {
  if (!GraphOk(graph) || !EntryOk(entry)) return kNaN;
  const GraphDescriptor& d = GraphDescr_OnlineGraphs[graph];
  return RowStored(d, row) ? d.Values[row].Entries[entry].Point.X : kNaN;
}

double GetResult_Y_OnlineRun(int32_t row, int32_t graph, int32_t entry) {
  if (!GraphOk(graph) || !EntryOk(entry)) return kNaN;
  const GraphDescriptor& d = GraphDescr_OnlineGraphs[graph];
  return RowStored(d, row) ? d.Values[row].Entries[entry].Point.Y : kNaN;
}

bool GetEntryTarget_OnlineRun(int32_t graph, int32_t entry, int32_t row, void*& series,
                              void*& sweep) {
  series = sweep = nullptr;
  if (!GraphOk(graph) || !EntryOk(entry)) return false;
  const GraphDescriptor& d = GraphDescr_OnlineGraphs[graph];
  TreeHandle* t = Data();
  if (!RowStored(d, row) || !t || !t->DataRoot) return false;
  const GraphValueEntry& e = d.Values[row].Entries[entry];
  void* group = Get_Tree(t->DataRoot, e.Source.Group);
  series = group ? Get_Tree(group, e.Source.Series) : nullptr;
  sweep = series ? Get_Tree(series, e.Source.Sweep) : nullptr;
  return sweep && e.Pair.X.TraceCount > 0 && e.Pair.Y.TraceCount > 0;
}

bool qm::online::TracePairAt(int32_t graph, int32_t entry, int32_t row, int32_t (&key)[5]) {
  if (!GraphOk(graph) || !EntryOk(entry)) return false;
  const GraphDescriptor& d = GraphDescr_OnlineGraphs[graph];
  if (!RowStored(d, row)) return false;
  const GraphValueEntry& e = d.Values[row].Entries[entry];
  key[0] = e.Source.Group;
  key[1] = e.Source.Series;
  key[2] = e.Source.Sweep;
  key[3] = e.Pair.X.TraceCount;
  key[4] = e.Pair.Y.TraceCount;
  return true;
}

int32_t qm::online::OnlineSweepIndex() { return SweepNumber_6; }

bool qm::online::WrapOne(int32_t g) {
  if (!GraphOk(g) || !GraphActive_OnlineGraphs(g) || !Method()) return false;
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  const AnalysisGraphRecord& graph = Method()->Graphs[g];
  if (!RowStored(d, d.NewestRow)) return false;
  for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
    if (!graph.Entries[e].EntryOn) continue;
    const double x = TransformToAxisType_63(d.Values[d.NewestRow].Entries[e].Point.X,
                                         graph.XScaling.ScaleType);
    if (!Valid(x) || (x >= d.XMin && x <= d.XMax)) continue;
    const double w = graph.XScaling.Max - graph.XScaling.Min;
    if (!(w != 0)) continue;
    const int32_t k = TruncInt32_LongMath(x / w + 1e-6);
    d.XMin = w * k;
    d.XMax = w * k + w;
    if (k != d.WrapIndex) {
      d.WrapIndex = k;
      return true;
    }
  }
  return false;
}

bool UseYSegment_OnlineRun(const AnalysisFunctionRecord& function) {
  const uint8_t k = function.Kind;
  return !((k >= 4 && k <= 6) || k == 26 || k == 54);
}

void InitModule_OnlineRun() {
  ResultMatrixPtr_3 = nullptr;
  ResultMatrixSize_4 = 0;
  matrixHeap_ = nullptr;
  ResultNumber_5 = 0;
  Plotted_16[0] = Plotted_16[1] = false;
  NewSeries_15 = true;
  SeriesHasMethod_18 = true;
  ChosenBySequence_19 = nullptr;
  TimeStart_2 = 0;
  SendAnalysiMode_14 = 0;
  NoteResultsCount_13 = 0;
  for (char* text : {NoteResultsHeader_9, NoteResultsText_10, FirstSendAnalysisText_7,
                     SendAnalysisText_8})
    text[0] = '\0';
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
    GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
    d.Values = nullptr;
    d.AllocatedBytes = 0;
    d.NewestRow = d.HighestRow = -1;
    d.FirstGroup = d.FirstSeries = 0;
    storeHeap_[g] = nullptr;
  }
  held_ = Held{};
  qm::dialog::Served = {EnterServing, LeaveServing};
  SetAllClearedFlags_91();
  qm::RunServices.lastAnalysisResult = GetLastResult_OnlineRun;
  qm::ContinuousDisplay().Plot = ContinuousPlot;
  qm::ContinuousDisplay().HasParametric = HasParametric_OnlineRun;
}

bool Initialize_OnlineRun() {
  if (!AllocateMatrix_28(S().OnlineResults)) return false;
  ClearGraphs_OnlineRun();
  return true;
}

void Shutdown_OnlineRun() {
  FreeKeptStores();
  DeallocateAllValues_30();
  DeallocateMatrix_27();
}

qm::OnlineRunServices& qm::OnlineRunHooks() { return hooks_; }
void qm::ResetOnlineRunHooks() { hooks_ = kDefaultHooks; }
