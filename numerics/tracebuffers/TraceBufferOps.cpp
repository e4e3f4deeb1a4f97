// numerics/tracebuffers/TraceBufferOps.cpp
// The operations on the trace buffers: adding stored traces into the target buffer, the running
// mean of accumulated traces, scaling, equations, clearing, and writing a buffer back over a
// stored trace; also the protocol's trace buffer event.
#include "TraceBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "DataFile.h"
#include "Decode.h"
#include "Encode.h"
#include "Display.h"
#include "FileIO.h"
#include "GraphPoly.h"
#include "Graphics.h"
#include "InputDialog.h"
#include "OnlineRun.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"
#include "VectorReal.h"
#include "FormulaLink.h"

namespace {

constexpr uint16_t kVirtualTrace = 4; // DataKind bit of a computed trace

bool ValidIndex(int32_t i) {
  return i >= 0 && i < Buffers_TraceBuffer;
}

TreeHandle* Tree() {
  return State_StimBase.CurrTree;
}

bool HasStorage(int32_t i) {
  return ValidIndex(i) && Current_TraceBuffer[i].Samples && *Current_TraceBuffer[i].Samples;
}

// Samples the buffer's storage can take: never past the block it was given.
int32_t Capacity(int32_t i) {
  return std::max(Current_TraceBuffer[i].AllocBytes, 0) / 4;
}

// The trace lookup of a buffer equation while no sweep is selected.
bool NoSweepSelected(int32_t traceCount, void*, TraceRecord*& trace, float*& data,
                     int32_t& points, char* message, int high) {
  trace = nullptr;
  data = nullptr;
  points = 0;
  Assign_Strings(message, high,
                 "Trace-" + std::to_string(traceCount) + ": no sweep selected in the Replay window");
  return false;
}

// The shared scratch vector when it is large enough for count samples, else a copy of our own.
float* Scratch(int32_t count, std::vector<float>& own) {
  const StateRecord& st = State_StimBase;
  if (st.ScratchVector && int64_t(st.ScratchSize) >= 4 * int64_t(count))
    return static_cast<float*>(st.ScratchVector);
  own.resize(size_t(count));
  return own.data();
}

void ScaleSamples(float* samples, int32_t n, double factor, double offset) {
  for (int32_t k = 0; k < n; ++k)
    samples[k] = float(double(samples[k]) * factor + offset);
}

// The two steps of the running mean, each rounded to single as the buffer stores it: with
// removing FALSE b := b*w, then b := b + s*f (a trace taken in); with removing TRUE
// b := b + s*f, then b := b*w (a trace taken out). Fixed-length blocks over arrays that do not
// alias let the compiler vectorise the loop; overlapping arrays take the plain loop.
constexpr int32_t kMeanBlock = 64;

template <bool Removing>
inline void MeanBlock(float* __restrict b, const float* __restrict s, int32_t n, double w,
                      double f) {
  for (int32_t k = 0; k < n; ++k) {
    if constexpr (Removing) {
      const float removed = float(double(b[k]) + double(s[k]) * f);
      b[k] = float(double(removed) * w);
    } else {
      const float scaled = float(double(b[k]) * w);
      b[k] = float(double(scaled) + double(s[k]) * f);
    }
  }
}

template <bool Removing>
void MeanOver(float* b, const float* s, int32_t n, double w, double f) {
  const bool apart = b + n <= s || s + n <= b;
  if (!apart) {
    for (int32_t k = 0; k < n; ++k) MeanBlock<Removing>(b + k, s + k, 1, w, f);
    return;
  }
  int32_t k = 0;
  for (; n - k >= kMeanBlock; k += kMeanBlock) MeanBlock<Removing>(b + k, s + k, kMeanBlock, w, f);
  MeanBlock<Removing>(b + k, s + k, n - k, w, f);
}

void RunningMean(float* b, const float* s, int32_t n, double w, double f, bool removing) {
  if (removing)
    MeanOver<true>(b, s, n, w, f);
  else
    MeanOver<false>(b, s, n, w, f);
}

// The point counts with a run boundary at count: points up to count that held no trace get a
// run of count 0.
void SplitRunsAt(std::vector<qm::PointCountRun>& runs, int32_t count) {
  if (runs.empty() || runs.back().End < count) {
    runs.push_back({count, 0});
    return;
  }
  for (size_t r = 0; r < runs.size(); ++r) {
    const int32_t start = r == 0 ? 0 : runs[r - 1].End;
    if (runs[r].End == count) return;
    if (start < count && runs[r].End > count) {
      runs.insert(runs.begin() + std::ptrdiff_t(r), {count, runs[r].Count});
      return;
    }
  }
}

void MergeRuns(std::vector<qm::PointCountRun>& runs) {
  std::vector<qm::PointCountRun> merged;
  for (const qm::PointCountRun& r : runs) {
    if (!merged.empty() && merged.back().Count == r.Count)
      merged.back().End = r.End;
    else
      merged.push_back(r);
  }
  // Points past the last trace held hold none.
  while (!merged.empty() && merged.back().Count == 0) merged.pop_back();
  runs = std::move(merged);
}

// The sample operation itself; the buffer has already room for count samples. The running mean
// works point by point over the traces that hold the point: a trace shorter or longer than the
// others counts only where it has samples, so the mean is the same in whatever order the traces
// come, and a point past a shorter trace keeps the mean of the traces that reach it.
void Combine(int32_t index, TraceBufferDescriptor& b, float* buffer, const float* s,
             int32_t count) {
  int32_t& c = b.AccumulateCount;
  std::vector<qm::PointCountRun>& runs = qm::TraceBufferPointCounts[index];
  if (b.Operation < 1 || b.Operation > 4) {
    b.Failed = false;
    return;
  }
  if (b.Operation == 3) {
    qm::TakeIntoPointMean(runs, buffer, s, count, 1);
    ++c;
    return;
  }
  SplitRunsAt(runs, count);
  int32_t from = 0;
  for (qm::PointCountRun& run : runs) {
    if (from >= count) break;
    const int32_t n = run.End - from;
    float* bk = buffer + from;
    const float* sk = s + from;
    int32_t& k = run.Count;
    switch (b.Operation) {
    case 1:
      Add_VectorReal(sk, bk, bk, n);
      if (k == 0) k = 1;
      break;
    case 2:
      Subtract_VectorReal(bk, sk, bk, n);
      if (k > 0) --k;
      break;
    case 4:
      if (k > 1) {
        RunningMean(bk, sk, n, double(k) / double(k - 1), -1.0 / double(k), true);
        --k;
      } else if (k == 1) {
        // The one trace left is taken back out as source minus buffer.
        Subtract_VectorReal(sk, bk, bk, n);
        k = 0;
      }
      break;
    }
    from = run.End;
  }
  MergeRuns(runs);
  switch (b.Operation) {
  case 1:
    if (c == 0) c = 1;
    break;
  case 2:
    if (c > 0) --c;
    break;
  case 4:
    if (c > 0) --c;
    break;
  }
}

// Samples are combined by their index, and sample i of a trace lies at i times its sample
// interval: a buffer holding traces meets only traces of its own interval, whose samples lie
// at the same times as its own. Any other is refused, with both intervals named; `holds` says
// what the buffer holds, `done` what would have been done with the trace.
bool SameInterval(int32_t index, const TraceRecord& trace, const char* holds, const char* done) {
  const double held = Current_TraceBuffer[index].Trace.XInterval, dx = trace.XInterval;
  if (held == dx || std::fabs(held - dx) <= 1e-9 * std::max(std::fabs(held), std::fabs(dx)))
    return true;
  WriteAlertLine_TermIO("Trace Buffer " + std::to_string(index + 1) + " holds " + holds +
                        " sampled at " + qm::SecondsText(held) + ": trace " +
                        std::to_string(trace.TraceCount) + ", sampled at " + qm::SecondsText(dx) +
                        ", is not " + done +
                        " (traces are combined point by point only at one sample interval).");
  return false;
}

bool SameTimeBase(int32_t index, const TraceRecord& trace) {
  const TraceBufferDescriptor& b = Current_TraceBuffer[index];
  if (b.Points <= 0 || b.Trace.TraceCount <= 32 || b.Operation < 1 || b.Operation > 4)
    return true;
  static const char* const kDone[] = {"", "added", "subtracted", "accumulated", "deaccumulated"};
  return SameInterval(index, trace, "traces", kDone[b.Operation]);
}

// The buffer's scale factor and offset applied to its first Points samples, then refreshed.
void ScaleBuffer(int32_t i, double factor, double offset) {
  if (!HasStorage(i)) return;
  TraceBufferDescriptor& b = Current_TraceBuffer[i];
  ScaleSamples(*b.Samples, std::min(b.Points, Capacity(i)), factor, offset);
  qm::RefreshTraceBuffer(i);
}

// Redraws a stored trace after its samples were replaced.
void RedrawReplaced(TraceRecord* trace) {
  TreeHandle* t = Tree();
  if (!trace || !t) return;
  const SettingsRecord& s = Settings_Setup;
  const int32_t slot = trace->TraceCount;
  if (s.OverlayTraces || s.OverlaySweeps) {
    // The overlay keeps what is drawn: the old curve is drawn over in the background colour
    // before the new one is drawn.
    if (GraphWindow window = GetOffScreenWindow_Display();
        window && slot >= 0 && slot < kTraceSlots_Setup) {
      SetRGBForeColor_Graphics(window, s.OsciBackRGB);
      Draw_GraphPoly(window, slot);
      Clear_GraphPoly(window, slot);
    }
    FlushTrace_Display(slot);
    Trace_Display(t->CurrGroup, t->CurrSeries, t->CurrSweep, trace, true);
  } else {
    FlushTrace_Display(slot);
    if (trace == t->CurrTrace) {
      Erase_Display(false, true);
      LastTrace_Display();
    }
  }
}

} // namespace

namespace qm {

void TakeIntoPointMean(std::vector<PointCountRun>& runs, float* mean, const float* samples,
                       int32_t count, int32_t weight) {
  if (count <= 0 || weight <= 0 || !mean || !samples) return;
  SplitRunsAt(runs, count);
  int32_t from = 0;
  for (PointCountRun& run : runs) {
    if (from >= count) break;
    const int32_t n = run.End - from;
    float* m = mean + from;
    const float* x = samples + from;
    int32_t& k = run.Count;
    if (k <= 0) {
      // The first traces at these points: what the points held before is added, as Add does.
      Add_VectorReal(x, m, m, n);
      k = weight;
    } else {
      const double total = double(k) + double(weight);
      RunningMean(m, x, n, double(k) / total, double(weight) / total, false);
      k += weight;
    }
    from = run.End;
  }
  MergeRuns(runs);
}

void HideTraceBuffer(int32_t index) {
  if (!ValidIndex(index)) return;
  TreeHandle* t = Tree();
  if (t) DrawTBuffer_Display(t->CurrSeries, t->CurrSweep, index, true);
  TraceBufferDrawingBlocked = true;
}

void ShowTraceBuffer(int32_t index) {
  TraceBufferDrawingBlocked = false;
  TreeHandle* t = Tree();
  if (ValidIndex(index) && t) DrawTBuffer_Display(t->CurrSeries, t->CurrSweep, index, false);
}

void ApplyTraceBufferOperation(int32_t index, void* group, void* series, void* sweep,
                               TraceRecord* trace) {
  if (!HasStorage(index)) return;
  TraceBufferDescriptor& b = Current_TraceBuffer[index];
  b.Failed = trace == nullptr;
  if (b.Failed) return;
  const int32_t slot = trace->TraceCount;
  bool loaded = false;
  // A stored trace whose samples are not in memory (a marked trace of a sweep never shown, or an
  // event's source whose slot was just forgotten) is read from the data file.
  const bool fromFile = !trace->DataBuffer || trace->LoadedPoints <= 0;
  if (!b.InEvent && CanBeVisible_Display(trace))
    loaded = Trace_Display(group, series, sweep, trace, fromFile);
  // Without an oscilloscope to draw into, the trace still has to be in its slot.
  if (slot < 0 || slot > 36 || State_StimBase.DisplayTraces[slot].Trace != trace)
    loaded = LoadTrace_Display(series, sweep, trace, fromFile);
  else
    loaded = true;
  if (!loaded || slot < 0 || slot > 36) {
    b.Failed = true;
    return;
  }
  int32_t start = 0, count = 0;
  SlotDisplayRange(slot, start, count);
  count = std::min(count, Capacity(index));
  const float* source = State_StimBase.DisplayTraces[slot].Samples;
  if (count < 1 || !source) {
    b.Failed = true;
    return;
  }
  source += start;
  if (!SameTimeBase(index, *trace)) {
    b.Failed = true;
    return;
  }
  std::vector<float> own;
  b.Points = std::max(b.Points, count);
  if (b.Trace.TraceCount <= 32) AdoptTraceRecord(index, trace);
  if (b.InEvent && b.ScaleSource) {
    // The source's own samples stay as stored: the scaling works on a copy.
    float* copy = Scratch(count, own);
    Copy_VectorReal(source, copy, count);
    ScaleSamples(copy, count, Settings_Setup.TBufFactor[index], Settings_Setup.TBufOffset[index]);
    source = copy;
  }
  Combine(index, b, *b.Samples, source, count);
}

void TraceOperationTraceBuffer(int8_t operation) {
  const int32_t i = CheckedTraceBufferTarget();
  TreeHandle* t = Tree();
  if (i < 0 || i >= Buffers_TraceBuffer) return;
  TraceRecord* trace = nullptr;
  const int32_t level = t ? t->CurrLevel : -1;
  if (level == 4) {
    trace = static_cast<TraceRecord*>(t->CurrTrace);
  } else if (level == 3) {
    const int32_t position = Current_TraceBuffer[i].SourceTrace;
    if (!t->CurrSweep || position < 1 || position > Entries_Tree(t->CurrSweep)) return;
    trace = static_cast<TraceRecord*>(Get_Tree(t->CurrSweep, position));
  } else {
    OK_Alert("The selection in the Replay window is neither a Trace nor a Sweep!");
    return;
  }
  if (!trace) return;
  HideTraceBuffer(i);
  Current_TraceBuffer[i].Operation = operation;
  ApplyTraceBufferOperation(i, t->CurrGroup, t->CurrSeries, t->CurrSweep, trace);
  RefreshTraceBuffer(i);
  ShowTraceBuffer(i);
  UpdateMenu_TraceBuffer();
}

namespace {
void RedrawLastSweep() { LastSweep_Display(); }
}  // namespace

void (*RepaintOscilloscope)() = RedrawLastSweep;

void ClearTraceBuffer() {
  const int32_t i = CheckedTraceBufferTarget();
  if (i < 0) return;
  HideTraceBuffer(i);
  TraceBufferDrawingBlocked = false;
  InitializeTraceBuffer(i, false);
  UnlinkTraceBuffer(i);
  // Erasing the buffer painted the background over whatever it crossed, traces and grid lines
  // alike: the picture is drawn again at once.
  if (State_Display.LastTrace != nullptr && RepaintOscilloscope != nullptr) RepaintOscilloscope();
  UpdateMenu_TraceBuffer();
}

void SelectTraceBufferTarget(int32_t index, bool allocate) {
  if (!ValidIndex(index)) return;
  TraceBufferTarget = index;
  if (!allocate) return;
  if (!HasStorage(index)) AllocateTraceBuffer(index);
  if (!TraceBufferHoldsData(index)) InitializeTraceBuffer(index, false);
}

void ClearAllTraceBuffers() {
  const int32_t remembered = TraceBufferTarget;
  for (int32_t i = 0; i < Buffers_TraceBuffer; ++i) {
    SelectTraceBufferTarget(i, true);
    ClearTraceBuffer();
  }
  TraceBufferTarget = remembered;
  if (TraceBufferMenu != 0)
    for (int16_t k = 1; k <= Buffers_TraceBuffer; ++k)
      CheckItem_ModMenus(TraceBufferMenu, k, false);
  UpdateMenu_TraceBuffer();
}

void ScaleTraceBuffer() {
  const int32_t i = CheckedTraceBufferTarget();
  if (i < 0) return;
  SettingsRecord& s = Settings_Setup;
  // The dialog reads each field as a whole finite number (SI prefixes count) and asks again
  // for a field that is none: scaling by it could not be undone.
  double f = s.TBufFactor[i], o = s.TBufOffset[i];
  const std::string title = "Apply to Trace Buffer " + std::to_string(i + 1) + ":";
  if (!Two_InputDialog(title.c_str(), "Scale Factor:", &f, kInputLongReal, "Offset:", &o,
                       kInputLongReal))
    return;
  s.TBufFactor[i] = f;
  s.TBufOffset[i] = o;
  if (!HasStorage(i)) return;
  HideTraceBuffer(i);
  ScaleBuffer(i, f, o);
  ShowTraceBuffer(i);
}

void ApplyEquationTraceBuffer(int32_t index, bool modal) {
  if (!ValidIndex(index)) return;
  if (!TraceBufferHoldsData(index)) {
    const std::string m = "No data available in Trace Buffer " + std::to_string(index + 1) + ".";
    if (modal)
      OK_Alert(m);
    else
      WriteAlertLine_TermIO(m.c_str(), int(m.size()) - 1);
    return;
  }
  TraceBufferDescriptor& b = Current_TraceBuffer[index];
  HideTraceBuffer(index);
  char message[81] = {};
  const char* equation = Settings_Setup.TBufEquation[index];
  const int32_t points = std::min({b.Trace.LoadedPoints, b.Points, Capacity(index)});
  // TR[k] reads trace k of the sweep selected in the Replay window, loaded from the file as
  // the formulas of stored data are (the lookup the formula names bring). Without a selected
  // sweep the equation gets a context of its own whose lookup says so: a formula without a
  // sweep would read every TR[k] as 0.
  TreeHandle* t = Tree();
  void* sweep = t ? t->CurrSweep : nullptr;
  static char noSweep = 0;
  const int32_t changed =
      qm::Formulas.traceEquation(sweep ? sweep : &noSweep, b.Trace.XStart, b.Trace.XInterval,
                                 points, 0, *b.Samples, equation, 127,
                                 sweep ? nullptr : NoSweepSelected, message, 80);
  // An equation that stops part way (a trace it reads ends before the buffer) has changed the
  // points before that one: done, with the points it left as they were, so that nobody applies
  // it again over the changed ones. One that changed nothing (it does not parse, a name it
  // reads is not there) is refused with the cause.
  if (message[0] != '\0') {
    const std::string head = "Trace Buffer " + std::to_string(index + 1) + ": the equation \"" +
                             std::string(equation, strnlen(equation, 128)) + "\" ";
    const std::string cause(message, strnlen(message, sizeof message));
    if (changed <= 0) {
      WriteAlertLine_TermIO(head + "is not applied, the buffer is left as it was: " + cause);
    } else {
      const std::string rest = changed + 1 == points
                                   ? "point " + std::to_string(changed) + " is left as it was"
                                   : "points " + std::to_string(changed) + " to " +
                                         std::to_string(points - 1) + " are left as they were";
      qm::WriteLeftOutLine(head + "changed points 0 to " + std::to_string(changed - 1) + " of " +
                           std::to_string(points) + "; " + rest + ": " + cause);
    }
  }
  RefreshTraceBuffer(index);
}

bool ReplaceTraceWithBuffer(TraceRecord* trace) {
  const int32_t i = CheckedTraceBufferTarget();
  if (!trace) return false;
  if (!TraceBufferHoldsData(i)) {
    WriteAlertLine_TermIO("Trace cannot be replaced: Trace Buffer " + std::to_string(i + 1) +
                          " holds no trace.");
    return false;
  }
  TreeHandle* t = Tree();
  if (!t || !t->DataFile.IsOpen || !t->Writable) {
    WriteAlertLine_TermIO("Trace cannot be replaced: data file is read-only.");
    return false;
  }
  if (State_StimBase.GLPMode && !(trace->DataKind & kVirtualTrace)) {
    WriteAlertLine_TermIO("Only \"virtual\" traces can be replaced.");
    return false;
  }
  // The samples are written back from the trace's start: a trace held from a later sample on
  // (a page of a long recording) would land over its own first samples.
  if (trace->FirstLoadedPoint != 0) {
    WriteAlertLine_TermIO("Trace cannot be replaced: only a part of it is loaded.");
    return false;
  }
  // Written index by index, a buffer of another interval would put its samples at other times
  // than they were taken (50-us samples over a 100-us trace: its first half over the whole).
  const TraceBufferDescriptor& b = Current_TraceBuffer[i];
  if (b.Trace.TraceCount > 32 && !SameInterval(i, *trace, "a trace", "replaced")) return false;
  auto* samples = static_cast<float*>(trace->DataBuffer);
  int32_t held = samples ? trace->LoadedPoints : 0;
  if (trace->BufferBytes > 0) held = std::min(held, trace->BufferBytes / 4);
  held = std::max(held, 0);
  const int32_t n = std::clamp(std::min(b.Points, Capacity(i)), 0, held);
  // The buffer holds the trace as the display showed it, its corrections made (the leak put
  // back or the zero offset, a reference or a trace buffer taken off); the file gets the
  // trace's own values, the corrections undone, so that the trace read back shows the buffer's
  // values and writing back what was just added changes nothing. The samples after the
  // buffer's are the trace's own.
  std::vector<float> own(samples, samples + held);
  Copy_VectorReal(*b.Samples, own.data(), n);
  const int32_t loaded = trace->LoadedPoints, bytes = trace->BufferBytes;
  trace->DataBuffer = own.data();
  trace->LoadedPoints = held;
  trace->BufferBytes = 4 * held;
  const bool undone = held > 0 && TakeOffCorrections_DataFile(GetParent_Tree(trace), trace);
  int32_t first = -1;
  double lowest = 0, highest = 0;
  const int32_t unheld =
      undone ? UnheldSamples_DataFile(*trace, own.data(), held, first, lowest, highest) : 0;
  const bool stored = undone && unheld == 0 && StoreTrace_DataFile(trace, true, false, true);
  trace->DataBuffer = samples;
  trace->LoadedPoints = loaded;
  trace->BufferBytes = bytes;
  if (held > 0 && !undone) {
    WriteAlertLine_TermIO("Trace cannot be replaced: a trace its display corrects it with cannot "
                          "be read.");
    return false;
  }
  if (unheld > 0) {
    // Stored, such values would be held at the format's end or become 0 without a word.
    const std::string unit(trace->YUnit, strnlen(trace->YUnit, sizeof trace->YUnit));
    const auto value = [&unit](double v) {
      if (std::isnan(v)) return std::string("NaN");
      char text[40];
      std::snprintf(text, sizeof text, "%.7g", v);
      return std::string(text) + (std::isfinite(v) && !unit.empty() ? " " + unit : "");
    };
    WriteAlertLine_TermIO("Trace cannot be replaced: " + std::to_string(unheld) +
                          (unheld == 1 ? " value of the buffer lies" : " values of the buffer lie") +
                          " outside the " + value(lowest) + " to " +
                          value(highest) + " its " + (trace->DataFormat == 0 ? "16" : "32") +
                          "-bit samples hold (the first, " + value(own[size_t(first)]) +
                          ", at point " + std::to_string(first) + ").");
    return false;
  }
  if (!stored) {
    WriteAlertLine_TermIO("Storing traces failed.");
  } else {
    Copy_VectorReal(*b.Samples, samples, n);
  }
  // The slot forgets the trace so that its samples are loaded again; the curve drawn from them
  // stays known, so that a redraw under overlays can draw over it.
  if (trace->TraceCount >= 0 && trace->TraceCount <= 32) {
    DisplayTraceSlot& slot = State_StimBase.DisplayTraces[trace->TraceCount];
    if (slot.Trace == trace) {
      slot.Trace = nullptr;
      slot.DataOffset = -1;
    }
  }
  // The record in the tree file is rewritten now, not at the next store of the tree; a record
  // whose samples did not reach the file is left as the file has it.
  if (stored && Settings_Setup.FileFlush == 2) ReplaceTrace_FileIO(trace);
  ApplyFilterToTrace_DataFile(trace);
  return stored;
}

void ReplaceSelectedTraceWithBuffer() {
  TreeHandle* t = Tree();
  auto* trace = t ? static_cast<TraceRecord*>(t->CurrTrace) : nullptr;
  ReplaceTraceWithBuffer(trace);
  if (trace) RedrawReplaced(trace);
}

} // namespace qm

bool ExecuteEvent_TraceBuffer(double scale, double offset, const char* equation, int high,
                              uint8_t source, uint8_t index, uint8_t operation, uint8_t replace,
                              uint8_t scaleBottom, uint8_t scaling, uint8_t clear, uint8_t osci,
                              uint8_t analysis) {
  // scaling is the event's kind (0 none, 1 scale, 2 equation); scaleBottom 0 scales the source
  // before the operation, 1 the buffer after it.
  const uint8_t kind = scaling;
  const uint8_t mode = scaleBottom;
  if (index >= Buffers_TraceBuffer) {
    WriteAlertLine_TermIO("Illegal target buffer in Trace Buffer event!");
    return false;
  }
  const int32_t remembered = qm::TraceBufferTarget;
  bool done = true;
  const int32_t i = index;
  qm::TraceBufferTarget = i;
  TraceBufferDescriptor& b = Current_TraceBuffer[i];
  SettingsRecord& s = Settings_Setup;
  TreeHandle* t = State_StimBase.CurrTree;
  void* group = t ? t->CurrGroup : nullptr;
  void* series = t ? t->CurrSeries : nullptr;
  void* sweep = t ? t->CurrSweep : nullptr;
  if (clear) qm::InitializeTraceBuffer(i, false);
  if (osci) qm::HideTraceBuffer(i);
  if (operation != 0) {
    TraceRecord* from = nullptr;
    if (!sweep || !TraceCountToTrace_Display(sweep, int32_t(source) + 1, from)) {
      WriteAlertLine_TermIO("Illegal/empty source trace/buffer in Trace Buffer event!");
      qm::TraceBufferTarget = remembered;
      return false;
    }
    if (!HasStorage(i)) {
      if (!qm::AllocateTraceBuffer(i)) {
        qm::TraceBufferTarget = remembered;
        return false;
      }
      qm::InitializeTraceBuffer(i, false);
    }
    b.Operation = int8_t(operation);
    b.InEvent = true;
    b.ScaleSource = kind == 1 && mode == 0;
    if (b.ScaleSource) {
      s.TBufFactor[i] = scale;
      s.TBufOffset[i] = offset;
    }
    if (from->TraceCount >= 0 && from->TraceCount <= 32) FlushTrace_Display(from->TraceCount);
    qm::ApplyTraceBufferOperation(i, group, series, sweep, from);
    b.ScaleSource = false;
    b.InEvent = false;
    if (b.Failed) {
      WriteAlertLine_TermIO("Error while processing TraceBuffer event !");
      done = false;
    }
    qm::RefreshTraceBuffer(i);
  }
  if (kind == 1 && mode == 1) {
    s.TBufFactor[i] = scale;
    s.TBufOffset[i] = offset;
    ScaleBuffer(i, scale, offset);
  }
  if (kind == 2) {
    Assign_Strings(s.TBufEquation[i], 127, equation ? equation : "", equation ? high : -1);
    qm::ApplyEquationTraceBuffer(i, false);
  }
  TraceRecord* replaced = nullptr;
  if (replace != 0 && sweep && replace <= 32 && TraceCountToTrace_Display(sweep, replace, replaced)) {
    done = qm::ReplaceTraceWithBuffer(replaced) && done;
    if (osci) RedrawReplaced(replaced);
  } else if (replace != 0) {
    // The trace to be replaced is not in the sweep: nothing is written.
    WriteAlertLine_TermIO("Illegal/empty replaced trace in Trace Buffer event!");
    done = false;
  }
  if (osci) qm::ShowTraceBuffer(i);
  if (analysis && HasParametric_OnlineRun())
    OnlinePlot_OnlineRun(series, sweep, t ? t->CurrStim : nullptr, false);
  qm::TraceBufferTarget = remembered;
  UpdateMenu_TraceBuffer();
  return done;
}
