/*
 * Computes, scales, draws and exports curves whose X and Y values are both derived from traces of
 * stored sweeps. A row of a graph's value store names the sweep and the trace parts;
 * GetFunctionData_21 turns one part into values, and DoLoadOne_27 pairs two of them in the shared
 * buffers XBuffer_4 and YBuffer_5. Ranging, drawing and the exports build on these two steps, so
 * each load overwrites the curve before it. The function kind decides the category, and with it
 * whether the buffers hold singles or doubles. Output of the Igor and matrix exports goes through
 * replaceable hooks.
 */
#include "ParametricPlot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "Alert.h"
#include "Buffer.h"
#include "DataFile.h"
#include "Decode.h"
#include "Display.h"
#include "GraphPoly.h"
#include "Graphics.h"
#include "Mouse.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineFill.h"
#include "OnlineFit.h"
#include "OnlineRun.h"
#include "OnlineSpectrum.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimDecode.h"
#include "StimRun.h"
#include "Strings.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeTools.h"
#include "VectorLongReal.h"
#include "VectorReal.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Ten units in the last place inside the largest finite double: the start of a range that any
// value narrows.
constexpr double kLargest = 1.797693134862314e308;
constexpr int32_t kHistoBins = 1024;
// One flag per graph and entry, laid out graph by graph: entry e of graph g is at g *
// Entries_OnlineTree + e, as Selected reads it.
constexpr int32_t kSelections = Graphs_OnlineTree * Entries_OnlineTree;

// ---- module state ---------------------------------------------------------------------------

float HistoBuffer_3[kHistoBins];
// Untyped because spectra are stored as doubles and the other categories as singles. Both buffers
// are reused for every curve, so a pointer into them is good until the next load.
void* XBuffer_4 = nullptr;
void* YBuffer_5 = nullptr;
// Takes samples read from the data file for traces that are not in memory.
float* TraceBuffer_6 = nullptr;
int32_t BufferSize_7 = 0;          // bytes of each buffer
BufferHandle bufferHeap_ = nullptr;  // the heap the buffers came from

// ---- services of higher modules -------------------------------------------------------------

void NoLine(const char*, int32_t) {}
void PlainGraphName(int32_t graph, char* name, int high) {
  Assign_Strings(name, high, "Graph_" + std::to_string(graph + 1));
}
void NoTags(int32_t, int32_t, const char*, int) {}
void NoValue(double) {}
void NoWrite() {}
void PlainAlert(const char* text, int high) { OK_Alert(text, high); }

constexpr qm::ParametricPlotServices kDefaultHooks = {NoLine, PlainGraphName, NoTags,
                                                      NoValue, NoWrite, PlainAlert};
qm::ParametricPlotServices hooks_ = kDefaultHooks;

// ---- small helpers ----------------------------------------------------------------------------

SettingsRecord& S() { return Settings_Setup; }
bool Valid(double x) { return std::isfinite(x); }
bool GraphOk(int32_t g) { return g >= 0 && g < Graphs_OnlineTree; }
bool EntryOk(int32_t e) { return e >= 0 && e < Entries_OnlineTree; }

enum Category : int { kPoint = 0, kSpectrum = 1, kTrace = 2, kHistogram = 3 };

// The category fixes the number format in the buffers and which kinds may be paired in an entry.
// Kinds not listed yield a single value per sweep and have no curve here.
Category GetFunctionCategory_15(uint8_t kind) {
  switch (kind) {
    case 25: case 39: case 40: case 41: case 42: case 43: case 44: case 45: case 46: case 47:
    case 70: case 78:
      return kTrace;
    case 48: case 49: return kSpectrum;
    case 50: case 51: return kHistogram;
    default: return kPoint;
  }
}

// The trace kinds except 25, which applies the "Ramps only" choice itself in ComputeStimulus_19
// and must not be filtered twice.
bool RampFilterKind(uint8_t kind) { return (kind >= 39 && kind <= 47) || kind == 70 || kind == 78; }

AnalysisFunctionRecord* FunctionAt(int32_t n) {
  AnalysisFunctionRecord* f = nullptr;
  return GetFunction_OnlineFill(n, f) ? f : nullptr;
}

// The capacity in singles; a buffer holds half as many doubles.
int32_t FloatCapacity() { return BufferSize_7 / 4; }

bool MarkedReplay() { return State_StimBase.MarkedOnly || State_Display.ShowMarkedOnly; }

// ---- buffers ------------------------------------------------------------------------------------

void FreeBuffer(void*& block) {
  // The block is returned with the current BufferSize_7, so the size and the heap may change only
  // while no buffer exists.
  if (block && bufferHeap_) Deallocate_Buffer(bufferHeap_, BufferSize_7, block);
  block = nullptr;
}

// One buffer of BufferSize_7 bytes; the size is taken from the state record when no buffer
// exists, so that buffers taken later never hold less than the first ones.
bool AllocateOne(void*& block) {
  if (block) return true;
  // Remembers whether a size was set by an earlier call. If so, a failure writes just the terminal
  // line, so that repeated drawing does not raise the alert box again and again.
  const bool sized = BufferSize_7 > 0;
  if (!XBuffer_4 && !YBuffer_5 && !TraceBuffer_6) {
    // Computed in 64 bits and capped at the largest multiple of 8 that fits in 32 bits, so a huge
    // sample limit cannot overflow the byte count.
    const int64_t bytes = int64_t(State_StimBase.MaxSamplePoints) * 4;
    BufferSize_7 = int32_t(std::clamp<int64_t>(bytes, 0, std::numeric_limits<int32_t>::max() & ~7));
  }
  BufferHandle heap = qm::MainRecordHeap();
  // All buffers must come from one heap, since FreeBuffer knows only bufferHeap_. If the main heap
  // has changed while a buffer is still held, the allocation is refused.
  if (heap && BufferSize_7 > 0 && (!bufferHeap_ || heap == bufferHeap_))
    Allocate_Buffer(heap, BufferSize_7, block);
  if (block) {
    bufferHeap_ = heap;
    return true;
  }
  static constexpr char kText[] = "ParametricPlot: draw buffer could not be allocated.";
  if (!sized) hooks_.memoryAlert(kText, int(sizeof kText) - 1);
  WriteAlertLine_TermIO(kText);
  return false;
}

bool AllocateDrawBuffer_14() { return AllocateOne(XBuffer_4) && AllocateOne(YBuffer_5); }

bool AllocateTraceBuffer() {
  void* block = TraceBuffer_6;
  const bool ok = AllocateOne(block);
  TraceBuffer_6 = static_cast<float*>(block);
  return ok;
}

// ---- samples of a trace -------------------------------------------------------------------------

// The part of a trace held in memory: data[0] is trace sample `first`.
struct Held {
  const float* data = nullptr;
  int32_t first = 0;
  int32_t count = 0;
};

Held HeldOf(const TraceRecord* t, const float* data) {
  Held h;
  h.data = data;
  // With LoadedPoints above 0 only a section is in memory, starting at FirstLoadedPoint; otherwise
  // the data are taken as the whole trace from sample 0.
  const bool loaded = t->LoadedPoints > 0;
  h.first = loaded ? t->FirstLoadedPoint : 0;
  h.count = loaded ? t->LoadedPoints : t->DataPoints;
  return h;
}

// The held samples from trace sample `from` on, at most `wanted` of them.
int32_t SamplesFrom(const Held& h, int32_t from, int32_t wanted, const float*& p) {
  p = nullptr;
  // A start outside the held section gives 0 rather than a shifted part, because the X and Y
  // values would no longer match. With samples 1000 to 1499 held, a request for 400 from 1200 gets
  // data + 200 and 300 samples.
  if (!h.data || from < h.first || from >= h.first + h.count || wanted < 1) return 0;
  p = h.data + (from - h.first);
  return std::min(wanted, h.first + h.count - from);
}

// The samples of a trace count in the sweep for the trace equations of the curves.
bool TraceCountToData(int32_t traceCount, void* sweep, TraceRecord*& trace, float*& data,
                      int32_t& points, char* message, int high) {
  trace = nullptr;
  data = nullptr;
  TraceRecord* t = nullptr;
  if (sweep && TraceCountToTrace_Display(sweep, traceCount, t) && t) {
    if (float* d = GetTraceData_Display(GetParent_Tree(sweep), sweep, t, true)) {
      const int32_t own = t->LoadedPoints > 0 ? t->LoadedPoints : t->DataPoints;
      // points goes in and out: 0 asks for everything there is, and a larger request is cut to the
      // points the trace has.
      if (points == 0 || points > own) points = own;
      trace = t;
      data = d;
      return true;
    }
  }
  Assign_Strings(message, high, "Trace-" + std::to_string(traceCount) + " not found");
  return false;
}

// ---- the data of a function ------------------------------------------------------------------

void GetHistoRange_17(int32_t g, int32_t e, const TraceRecord* t, int32_t bins, double& range,
                      double& width) {
  // The range is kept per entry in the descriptor because the bin edges (kind 51) and the counts
  // (kind 50) are computed in separate calls and must agree. Changed axes reset it to the range of
  // this trace; otherwise, with Rescale on, it can only grow.
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  range = d.HistoRange[e];
  if (d.AxesChanged || (d.Rescale && range < t->YRange)) range = t->YRange;
  d.HistoRange[e] = range;
  // The bins cover -range to +range: a range of 10 with 100 bins gives a width of 0.2.
  width = bins > 0 ? 2 * range / bins : 0;
}

// The stimulus channel of the trace in the sweep's stimulation, or nil.
void* StimulusChannel(const TraceRecord* t, void* sweep, void*& stimulation) {
  // Cleared first, so the caller gets nil for both when the tree, the stimulus root or the sweep
  // is absent.
  stimulation = nullptr;
  TreeHandle* tree = State_StimBase.CurrTree;
  if (!tree || !tree->StimRoot || !sweep) return nullptr;
  stimulation = Get_Tree(tree->StimRoot, static_cast<SweepRecord*>(sweep)->StimCount);
  return stimulation ? GetTraceDASource_StimDecode(*t, stimulation) : nullptr;
}

// Walks the stored segments of the trace's stimulus channel: each gets its first sample, its
// points limited to the trace, and its record.
template <class Visit> void WalkSegments(const TraceRecord* t, void* sweep, Visit visit) {
  void* stimulation = nullptr;
  void* channel = StimulusChannel(t, sweep, stimulation);
  if (!channel || !(t->XInterval > 0)) return;
  const int32_t n0 = static_cast<SweepRecord*>(sweep)->SweepCount;
  const int32_t segments = Entries_Tree(channel);
  for (int32_t k = 1; k <= segments; ++k) {
    void* segment = Get_Tree(channel, k);
    int32_t before = 0, points = 0;
    SegmentPoints_StimDecode(n0, stimulation, channel, t->XInterval, k, before, points);
    // Segments without a position or without points are not visited, so the visitors do not count
    // them in their running position.
    if (before < 0 || points <= 0) continue;
    // points stays the full length of the segment while n is what fits in the trace. For a trace
    // of 1000 points, a segment of 300 points starting at 900 gives n = 100, yet the slope of a
    // ramp must still be taken over 300.
    const int32_t n = std::min(points, t->DataPoints - before);
    if (!visit(stimulation, segment, points, std::max(n, 0))) return;
  }
}

bool IsRamp(void* segment) {
  return segment && static_cast<StimSegmentRecord*>(segment)->Class == SegmentClass::Ramp;
}

// The stimulus at every sample of the trace from the part's first sample on; with "Ramps only"
// the ramps alone, and only as far as the part's samples.
int32_t ComputeStimulus_19(const TraceRecord* t, void* sweep, const GraphTracePart& part,
                           float* out) {
  const int32_t capacity = FloatCapacity();
  // Pre-filled so that places no segment writes read as NaN and not as values of the curve before.
  Set_VectorReal(out, std::min(t->DataPoints, capacity), kNaN);
  const bool rampsOnly = part.NoFit != 0;
  const int32_t from = part.FirstSample;
  const int32_t end = rampsOnly ? from + std::max(part.Samples, 0) : t->DataPoints;
  auto* sw = static_cast<const SweepRecord*>(sweep);
  int32_t p = 0, written = 0;
  double previous = 0;
  WalkSegments(t, sweep, [&](void* stimulation, void* segment, int32_t points, int32_t n) {
    const double a = SegmentAmplitude_OnlineFit(sw, t, stimulation, segment);
    // p is the position of the segment in the trace, and a segment may begin before the part does.
    // The values are written without gaps, so out[0] belongs to the first sample kept.
    const int32_t start = std::max(p, from);  // the first sample written
    const int32_t c = std::min(p + n, end) - start;
    if (c > 0) {
      if (IsRamp(segment)) {
        const double slope = (a - previous) / points;
        // The ramp reaches its amplitude at its last sample and not one later: from 0 to 100 in 50
        // points the slope is 2, the first value 2 and the last 100. Starting 10 samples into it
        // gives 2 * 11 = 22.
        double v = previous + slope * (start - p + 1);
        for (int32_t i = 0; i < c && written < capacity; ++i, v += slope) out[written++] = float(v);
      } else if (!rampsOnly) {
        for (int32_t i = 0; i < c && written < capacity; ++i) out[written++] = float(a);
      }
    }
    // Position and amplitude advance for skipped segments too, since a ramp starts from the level
    // of the segment before it.
    p += n;
    previous = a;
    return true;
  });
  return written;
}

// Keeps only the samples of ramp segments: the values in v (count of them) begin at trace
// sample `from`.
int32_t RampSegmentsOnly_20(const TraceRecord* t, void* sweep, float* v, int32_t from,
                            int32_t count) {
  int32_t p = 0, kept = 0;
  WalkSegments(t, sweep, [&](void*, void* segment, int32_t, int32_t n) {
    if (IsRamp(segment)) {
      // a and b are the bounds of the ramp within v. With from = 100 and a ramp over samples 150
      // to 249, they are 50 and 150, and these 100 values move down to v[kept].
      const int32_t a = std::max(p, from) - from;
      const int32_t b = std::min(p + n - from, count);
      if (b > a) {
        // Source and target may overlap. kept never exceeds a, so the move does not overwrite
        // values of later ramps.
        std::memmove(v + kept, v + a, size_t(b - a) * sizeof(float));
        kept += b - a;
      }
    }
    p += n;
    // Ends the walk once the segments lie behind the values given.
    return p - from < count;
  });
  return kept;
}

// The transforms of the trace kinds on n values in place; the number of values.
int32_t PerformMath_18(int32_t g, int32_t e, const GraphTracePart& part, const TraceRecord* t,
                       void* sweep, float* v, int32_t n) {
  const double dt = t->XInterval;
  // Works in two steps: the first switch forms the integral, derivative, equation or histogram,
  // the second applies the reciprocal or logarithm to that result. Kind 42, for instance, is the
  // reciprocal of the integral and kind 41 that of the samples. The caller passes at least one
  // value.
  int32_t count = n;
  switch (part.Kind) {
    case 40: case 42: case 44: case 46: {
      double q = 0;
      // v[k] is overwritten by the running integral, so the original sample is kept in previous
      // for the next trapezoid. Samples 1, 3, 5 at an interval of 0.5 give 1 and 3, one value
      // fewer than there were samples.
      float previous = v[0];
      for (int32_t k = 0; k + 1 < n; ++k) {
        const float next = v[k + 1];
        const double term = (double(previous) + double(next)) * dt / 2;
        // A term that is not finite is left out, so one bad sample does not turn the rest of the
        // integral into NaN.
        if (Valid(term)) q += term;
        v[k] = float(q);
        previous = next;
      }
      count = n - 1;
      break;
    }
    case 70:
      // The difference to the next sample can be stored in place because v[k] is not read again;
      // the last sample has no successor and drops out.
      for (int32_t k = 0; k + 1 < n; ++k) v[k] = float((double(v[k + 1]) - double(v[k])) / dt);
      count = n - 1;
      break;
    case 78: {
      char message[129] = {};
      char equation[65] = {};
      std::memcpy(equation, part.Equation, sizeof part.Equation);
      count = ComputeTraceEquation_OnlineFit(sweep, t->XStart, dt, n, part.FirstSample, v,
                                             equation, int(sizeof equation) - 1,
                                             TraceCountToData, message, int(sizeof message) - 1);
      // A curve the equation could not finish is not drawn in part.
      if (message[0] != '\0') {
        WriteAlertLine_TermIO(message);
        count = 0;
      }
      break;
    }
    case 50: {
      // Kind 51 applies the same three limits, which keeps edges and counts equally long.
      const int32_t bins = std::min<int32_t>(part.LeftOperand, std::min(kHistoBins, FloatCapacity()));
      if (bins < 1) return 0;
      double range = 0, width = 0;
      GetHistoRange_17(g, e, t, bins, range, width);
      if (!(width > 0)) return 0;
      int32_t below = 0, above = 0;
      // The counts go through HistoBuffer_3 because v still holds the samples being counted.
      Histogram_VectorReal(v, n, range, width, HistoBuffer_3, bins, below, above);
      Copy_VectorReal(HistoBuffer_3, v, bins);
      count = bins;
      break;
    }
    default:  // 39, 41, 43, 45: the samples as they are
      break;
  }
  switch (part.Kind) {
    case 41: case 42:
      for (int32_t k = 0; k < count; ++k) v[k] = float(1.0 / double(v[k]));
      break;
    case 43: case 44:
      for (int32_t k = 0; k < count; ++k) {
        const double a = std::fabs(double(v[k]));
        // The logarithm is taken of the absolute value, with a floor for values at or near zero:
        // ln(1e-32) is -73.682724, and the decadic form below stops at -32. This keeps minus
        // infinity out of the curve.
        v[k] = a <= 1e-32 ? -73.682724f : float(std::log(a));
      }
      break;
    case 45: case 46:
      for (int32_t k = 0; k < count; ++k) {
        const double a = std::fabs(double(v[k]));
        v[k] = a <= 1e-32 ? -32.0f : float(std::log10(a));
      }
      break;
    default:
      break;
  }
  return count;
}

// The values of one part for the trace it names, from the samples held.
int32_t ComputePart(int32_t g, int32_t e, void* buffer, void* sweep, const GraphTracePart& part,
                    TraceRecord* t, const Held& held) {
  // One buffer seen in two ways: the spectral kinds write doubles, the other kinds singles. The
  // reader has to go by the category of the kind.
  auto* out = static_cast<float*>(buffer);
  auto* lines = static_cast<double*>(buffer);
  const int32_t capacity = FloatCapacity();
  const int32_t from = part.FirstSample;
  const double dt = t->XInterval;
  const float* p = nullptr;
  int32_t count = 0;
  switch (part.Kind) {
    case 47: {
      const int32_t n = std::clamp(part.Samples, 0, capacity);
      // The time axis is computed without reading samples: at an interval of 0.001 and no offset,
      // a part from sample 200 starts at 0.2. It may be longer than the data held; DoLoadOne_27
      // cuts both sides to the shorter one.
      double t0 = t->TimeOffset + from * dt;
      if (t->OwnXAxis) t0 += t->XStart;
      for (int32_t i = 0; i < n; ++i) out[i] = float(t0 + i * dt);
      count = n;
      break;
    }
    case 48: case 49: {
      const int32_t n = SamplesFrom(held, from, part.Samples, p);
      // The lines are doubles, so half the single capacity is the limit.
      if (GetOutputPointsPerSpectrum_OnlineSpectrum(n) > capacity / 2) return 0;
      count = part.Kind == 48 ? ComputeFrequency_OnlineSpectrum(lines, p, n, dt)
                              : ComputeDensity_OnlineSpectrum(lines, p, n, dt);
      break;
    }
    case 51: {
      const int32_t bins = std::min<int32_t>(part.LeftOperand, std::min(kHistoBins, capacity));
      if (bins < 1) return 0;
      double range = 0, width = 0;
      GetHistoRange_17(g, e, t, bins, range, width);
      // Each value is the lower edge of its bin: for a range of 10 and a width of 0.2, -10, then
      // -9.8.
      for (int32_t i = 0; i < bins; ++i) out[i] = float(i * width - range);
      count = bins;
      break;
    }
    case 25:
      count = ComputeStimulus_19(t, sweep, part, out);
      break;
    default: {
      // Point kinds have no samples to offer, so they end here with an empty result.
      if (GetFunctionCategory_15(part.Kind) == kPoint) return 0;
      const int32_t n = std::min(SamplesFrom(held, from, part.Samples, p), capacity);
      if (n < 1) return 0;
      Copy_VectorReal(p, out, n);
      count = PerformMath_18(g, e, part, t, sweep, out, n);
      break;
    }
  }
  // Filtering comes after the transform, so integrals and derivatives are formed over the unbroken
  // trace. Value k still belongs to sample from + k at this point, which the filter relies on.
  if (part.NoFit != 0 && RampFilterKind(part.Kind))
    count = RampSegmentsOnly_20(t, sweep, out, from, count);
  return count;
}

// The values of one part of a stored pair into buffer; 0 when there are none. trace: the trace
// the part names.
int32_t GetFunctionData_21(int32_t g, int32_t e, void* buffer, void* series, void* sweep,
                           const GraphTracePart& part, TraceRecord*& trace) {
  trace = nullptr;
  TraceRecord* t = nullptr;
  if (!buffer || !sweep || !TraceCountToTrace_Display(sweep, part.TraceCount, t) || !t ||
      t->TraceCount == 0)
    return 0;
  trace = t;
  // Samples already in memory are used directly; the rest of the function deals with traces that
  // have to be read from the file.
  if (const float* data = GetTraceData_Display(series, sweep, t, false))
    return ComputePart(g, e, buffer, sweep, part, t, HeldOf(t, data));
  // The sweep being acquired has no samples stored yet.
  if (State_StimBase.AcquiringSeries && sweep == AqDescr_StimRun.Sweep) return 0;
  if (!AllocateTraceBuffer()) return 0;
  // The trace record is borrowed for the load: it is pointed at TraceBuffer_6 and restored below
  // whether the load succeeds or not. Without that it would keep referring to a shared buffer that
  // the next load overwrites.
  const TraceRecord saved = *t;
  t->DataBuffer = TraceBuffer_6;
  t->DataHeap = nullptr;
  t->BufferBytes = BufferSize_7;
  t->LoadedPoints = 0;
  t->FirstLoadedPoint = 0;
  // Cut to the smallest of the trace length, the sample limit and the buffer size, so a part that
  // starts beyond these points yields nothing.
  const int32_t points =
      std::min({t->DataPoints, State_StimBase.MaxSamplePoints, FloatCapacity()});
  int32_t count = 0;
  if (points > 0 && LoadTrace_DataFile(sweep, t, nullptr, points, 0, false, false) &&
      t->LoadedPoints > 0)
    count = ComputePart(g, e, buffer, sweep, part, t, HeldOf(t, TraceBuffer_6));
  *t = saved;
  return count;
}

// The stored pair of entry e in a row whose sweep still exists and whose part has a trace.
const GraphTracePair* GetEntryParams_24(int32_t g, int32_t e, int32_t row, bool xPart,
                                        void*& series, void*& sweep) {
  if (!GetEntryTarget_OnlineRun(g, e, row, series, sweep)) return nullptr;
  const GraphTracePair& pair = GraphDescr_OnlineGraphs[g].Values[row].Entries[e].Pair;
  // A part whose TraceCount is 0 or less names no trace, so the row is skipped for this axis.
  return (xPart ? pair.X : pair.Y).TraceCount > 0 ? &pair : nullptr;
}

// The curve of entry e in a row into the two buffers.
bool DoLoadOne_27(int32_t g, int32_t e, int32_t row, void*& series, void*& sweep,
                  TraceRecord*& xTrace, TraceRecord*& yTrace, int32_t& count, bool& isLReal) {
  xTrace = yTrace = nullptr;
  count = 0;
  isLReal = false;
  if (!GraphOk(g) || !EntryOk(e) || !GetEntryTarget_OnlineRun(g, e, row, series, sweep))
    return false;
  const GraphTracePair pair = GraphDescr_OnlineGraphs[g].Values[row].Entries[e].Pair;
  const int32_t nx = GetFunctionData_21(g, e, XBuffer_4, series, sweep, pair.X, xTrace);
  const int32_t ny = GetFunctionData_21(g, e, YBuffer_5, series, sweep, pair.Y, yTrace);
  // A curve needs two points on each side; anything shorter is treated as absent.
  if (nx < 2 || ny < 2) return false;
  const Category category = GetFunctionCategory_15(pair.X.Kind);
  // A method edited since the sweep was stored may pair categories that do not fit.
  if (category != GetFunctionCategory_15(pair.Y.Kind)) return false;
  // Both sides may differ in length, as an integral has one value fewer than its time axis: 1000
  // and 999 give 999 pairs.
  count = std::min(nx, ny);
  switch (category) {
    case kHistogram:
      return true;
    case kSpectrum:
      isLReal = true;
      return true;
    case kTrace: {
      // Long time traces are thinned by powers of two to about four points per pixel.
      const int32_t size = WindowMaxSize_OnlineGraphs(g);
      // Thinning needs a real time axis on both sides. Parametric traces, a missing window size
      // and a useless interval leave the curve at full length.
      if (!S().CompressVectors || size <= 0 || !xTrace || !yTrace ||
          IsParametricTrace_Display(xTrace) || IsParametricTrace_Display(yTrace) ||
          !(xTrace->XInterval > 0))
        return true;
      // For a window of 500 pixels the limit is 1999. A page 20000 intervals wide is halved to
      // 10000, 5000, 2500 and 1250, so f becomes 16. The page width counts, not the number of
      // points, so the thinning does not depend on how much of the trace a part covers.
      const double limit = 4.0 * size - 1;
      int32_t f = 1;
      double m = static_cast<SeriesRecord*>(series)->PageWidth / xTrace->XInterval;
      while (m > limit && f < (1 << 24)) {
        f *= 2;
        m /= 2;
      }
      if (f > 1) {
        // Points beyond the last full group of f are dropped. X and Y go through the same
        // reduction, so their values stay paired.
        const int32_t reduced = count / f;
        Compress_VectorReal(static_cast<float*>(XBuffer_4), static_cast<float*>(XBuffer_4),
                            reduced * f, f, 1.0, 0.0);
        Compress_VectorReal(static_cast<float*>(YBuffer_5), static_cast<float*>(YBuffer_5),
                            reduced * f, f, 1.0, 0.0);
        count = reduced;
      }
      return true;
    }
    default:
      return false;
  }
}

// ---- ranges -----------------------------------------------------------------------------------

// The smallest and largest valid value of n values (singles, or doubles for spectra).
bool GetLimits_22(const void* values, int32_t n, bool isLReal, double& minimum, double& maximum) {
  double lo = kNaN, hi = kNaN;
  int32_t a = 0, b = 0;
  if (isLReal)
    Limits_VectorLongReal(static_cast<const double*>(values), n, lo, hi, a, b, true);
  else
    Limits_VectorReal(static_cast<const float*>(values), n, lo, hi, a, b, true);
  // Without two finite limits the range of the caller stays as it was, so an empty curve does not
  // spoil it.
  if (!Valid(lo) || !Valid(hi)) return false;
  minimum = std::min(minimum, lo);
  maximum = std::max(maximum, hi);
  return true;
}

// The edges of the first and the last bin that hold counts.
bool GetHistoLimits_23(const float* edges, const float* counts, int32_t bins, double& minimum,
                       double& maximum) {
  // edges and counts belong together bin by bin. With edges -1, -0.5, 0, 0.5 and counts 0, 3, 2, 0
  // the range widens to -0.5 and 0.
  bool found = false;
  int32_t i = -1;
  for (int32_t k = 0; k <= bins - 3; ++k)
    if (counts[k] > 0.1f) {
      i = k;
      break;
    }
  if (i >= 0) {
    minimum = std::min(minimum, double(edges[i]));
    found = true;
  }
  for (int32_t j = bins - 1; j > i; --j)
    if (counts[j] > 0.1f) {
      maximum = std::max(maximum, double(edges[j]));
      found = true;
      break;
    }
  return found;
}

// The data range of one axis over the switched-on entries, all rows or the newest.
bool GetMinMax_25(int32_t g, const AnalysisGraphRecord& graph, bool xAxis, bool allRows,
                  double& minimum, double& maximum) {
  // Starts reversed, so that the first value found replaces both ends. When nothing is found the
  // result is FALSE and the two values are meaningless.
  minimum = kLargest;
  maximum = -kLargest;
  bool found = false;
  // The axis asked for is loaded into its usual buffer. The other buffer serves only histogram
  // edges, whose limits depend on the counts of the partner axis.
  void* own = xAxis ? XBuffer_4 : YBuffer_5;
  void* other = xAxis ? YBuffer_5 : XBuffer_4;
  for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
    if (!graph.Entries[e].EntryOn) continue;
    int32_t row = 0, state = 0;
    while (ForEachDo_OnlineRun(g, allRows, row, state)) {
      void *series = nullptr, *sweep = nullptr;
      const GraphTracePair* pair = GetEntryParams_24(g, e, row, xAxis, series, sweep);
      if (!pair) continue;
      const GraphTracePart& part = xAxis ? pair->X : pair->Y;
      TraceRecord* t = nullptr;
      const int32_t n = GetFunctionData_21(g, e, own, series, sweep, part, t);
      if (n < 2) continue;
      if (part.Kind == 51) {
        const int32_t counts =
            GetFunctionData_21(g, e, other, series, sweep, xAxis ? pair->Y : pair->X, t);
        if (GetHistoLimits_23(static_cast<float*>(own), static_cast<float*>(other),
                              std::min(n, counts), minimum, maximum))
          found = true;
      } else if (GetLimits_22(own, n, GetFunctionCategory_15(part.Kind) == kSpectrum, minimum,
                              maximum)) {
        found = true;
      }
    }
  }
  if (found) {
    // Leaves 2% of the span free at either end: 0 to 100 becomes -2 to 102. A constant curve gets
    // no margin.
    const double margin = std::fabs(maximum - minimum) * 0.02;
    minimum -= margin;
    maximum += margin;
  }
  return found;
}

// The mean of the first values of the first switched-on entry that has a curve in row 0,
// m - h to m + h.
bool GetMeanAtStart_26(int32_t g, const AnalysisGraphRecord& graph, bool xAxis, double h,
                       double& minimum, double& maximum) {
  void* own = xAxis ? XBuffer_4 : YBuffer_5;
  for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
    if (!graph.Entries[e].EntryOn) continue;
    void *series = nullptr, *sweep = nullptr;
    const GraphTracePair* pair = GetEntryParams_24(g, e, 0, xAxis, series, sweep);
    if (!pair) continue;
    const GraphTracePart& part = xAxis ? pair->X : pair->Y;
    TraceRecord* t = nullptr;
    // At most the first 100 values are averaged, and those not finite are passed over. A mean of 5
    // with h = 10 gives -5 to 15, so the axis moves but keeps its span.
    const int32_t n = std::min(GetFunctionData_21(g, e, own, series, sweep, part, t), 100);
    // An entry that names a trace but gives no values ends the search; later entries are not
    // tried.
    if (n < 1) return false;
    const bool isLReal = GetFunctionCategory_15(part.Kind) == kSpectrum;
    double sum = 0;
    int32_t valid = 0;
    for (int32_t i = 0; i < n; ++i) {
      const double v = isLReal ? static_cast<double*>(own)[i] : double(static_cast<float*>(own)[i]);
      if (Valid(v)) {
        sum += v;
        ++valid;
      }
    }
    if (valid == 0) return false;
    const double m = sum / valid;
    minimum = m - h;
    maximum = m + h;
    return true;
  }
  return false;
}

// ---- drawing ----------------------------------------------------------------------------------

void DrawOne_28(int32_t g, int32_t e, int32_t row, const GraphDescriptor& d,
                const AnalysisGraphRecord& graph) {
  void *series = nullptr, *sweep = nullptr;
  if (!GetEntryTarget_OnlineRun(g, e, row, series, sweep)) return;
  // While marked sweeps alone are replayed, the others stay in the store but are not drawn.
  if (MarkedReplay() && !GetMark_Tree(sweep)) return;
  TraceRecord *xTrace = nullptr, *yTrace = nullptr;
  int32_t count = 0;
  bool isLReal = false;
  if (!DoLoadOne_27(g, e, row, series, sweep, xTrace, yTrace, count, isLReal)) return;
  GraphWindow w = d.Graph.plotWindow;
  if (!w) return;
  const GraphEntryRecord& entry = graph.Entries[e];
  const int32_t tc = yTrace ? yTrace->TraceCount : 0;
  // With TraceColor set the colour follows the trace number of the Y side, provided it is a valid
  // index above 0; otherwise the colour of the entry is used.
  SetRGBForeColor_Graphics(w, entry.TraceColor && tc > 0 && tc < kTraceSlots_Setup
                                  ? S().TraceRGB[tc]
                                  : entry.Color);
  // Spectra are drawn as a line whatever marker the entry has.
  if (isLReal) {
    PolyvectorLongReal_GraphPoly(w, static_cast<double*>(XBuffer_4),
                                 static_cast<double*>(YBuffer_5), count, false);
    return;
  }
  auto* x = static_cast<float*>(XBuffer_4);
  auto* y = static_cast<float*>(YBuffer_5);
  // An entry without a marker must be drawn as a line or nothing would show; with a marker the
  // line is added on request.
  if (entry.MarkerType == 0 || entry.Connect) PolyvectorReal_GraphPoly(w, x, y, count, false);
  if (entry.MarkerType == 0) return;
  // Set after the line is drawn, so that the marker colour does not affect it.
  SetMarkerColor_OnlineGraphs(g, e, w);
  SetMarker_Graphics(w, entry.MarkerType);
  SetMarkerSize_Graphics(w, entry.MarkerSize);
  MarkerListReal_GraphPoly(w, x, y, count, false);
}

// ---- export -----------------------------------------------------------------------------------

// The values a curve holds for the export: count of them, singles or doubles.
struct Curve {
  const void* values;
  int32_t count;
  bool isLReal;
  double At(int32_t i) const {
    return isLReal ? static_cast<const double*>(values)[i]
                   : double(static_cast<const float*>(values)[i]);
  }
};

void WriteLine(const std::string& line) { hooks_.writeLine(line.data(), int32_t(line.size())); }

// A value in exponent form right-aligned in 16 characters.
std::string Scientific(double v) {
  char text[40] = {};
  Scientific_Decode(v, text, 16);
  return text;
}

// Text right-aligned in a field of width characters, in double quotes when quoted; a longer
// text whole.
void AppendField(std::string& line, std::string_view text, int width, bool quoted) {
  // The quotes count in the width: a six-letter text in a field of 16 gets 8 spaces, then the text
  // in quotes. The padding stands outside the quotes.
  if (quoted) width -= 2;
  if (int(text.size()) < width) line.append(size_t(width) - text.size(), ' ');
  if (quoted) line += '"';
  line += text;
  if (quoted) line += '"';
}

template <std::size_t N> std::string_view View(const char (&text)[N]) {
  // Fields in the records may be filled to the last byte, so the length is bounded by the array
  // size.
  return std::string_view(text, strnlen(text, N));
}

// The separator and the function's name with its unit in brackets, quoted, in 16 characters.
void AddFunctionName(std::string& line, int32_t number) {
  line += View(S().ASCIISeparator);
  std::string title;
  // An unknown function still writes its separator and an empty quoted field, so the columns of
  // the header line keep their places.
  if (const AnalysisFunctionRecord* f = FunctionAt(number)) {
    title = View(f->Name);
    if (f->ResultUnit[0] != '\0') title += "[" + std::string(View(f->ResultUnit)) + "]";
  }
  AppendField(line, title, 16, true);
}

void WriteIgorWave(const char* name, int high, const Curve& c,
                   const AnalysisFunctionRecord* function) {
  const std::string wave(name, size_t(Length_Strings(name, high)));
  WriteLine("WAVES " + wave);
  WriteLine("BEGIN");
  for (int32_t i = 0; i < c.count; ++i) WriteLine(Scientific(c.At(i)));
  WriteLine("END");
  const std::string unit = function ? std::string(View(function->ResultUnit)) : std::string();
  // Attaches the unit to the data of the wave; a missing function leaves it empty.
  WriteLine("X SetScale d 0,0,\"" + unit + "\", " + wave);
  WriteLine("");
}

// The number of stored rows of graph g in ring order.
int32_t RowCount(int32_t g) {
  int32_t rows = 0, row = 0, state = 0;
  while (ForEachDo_OnlineRun(g, true, row, state)) ++rows;
  return rows;
}

// The points of the X or Y part of entry e in a row.
int32_t GetEntryPoints_29(int32_t g, int32_t e, int32_t row, bool xPart) {
  const GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  // The store may be missing or shorter than the row asked for, and in both cases there are no
  // points.
  if (!d.Values || d.HighestRow < 0 || row < 0 || row > d.HighestRow) return 0;
  const GraphTracePair& pair = d.Values[row].Entries[e].Pair;
  const GraphTracePart& part = xPart ? pair.X : pair.Y;
  if (part.TraceCount <= 0) return 0;
  void *series = nullptr, *sweep = nullptr;
  TraceRecord* t = nullptr;
  // The trace pointer is reset when the sweep or trace is gone; the cases below then fall back to
  // fixed sizes or 0.
  if (!GetEntryTarget_OnlineRun(g, e, row, series, sweep) ||
      !TraceCountToTrace_Display(sweep, part.TraceCount, t))
    t = nullptr;
  switch (GetFunctionCategory_15(part.Kind)) {
    case kHistogram: return kHistoBins;
    // Without the trace the largest possible spectrum is assumed, 512 lines from blocks of 1024.
    case kSpectrum: return t ? GetOutputPointsPerSpectrum_OnlineSpectrum(t->DataPoints) : 512;
    case kTrace: return t ? t->DataPoints : 0;
    default: return 0;
  }
}

// The largest number of points (P) and of bytes (B) a column of entry e needs, by row 0.
void CheckEntryMaxPoints_30(int32_t g, int32_t e, int32_t& P, int64_t& B) {
  const GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  // P and B are raised and not set, so one pair of variables collects the maxima of several
  // entries. A trace of 10000 points asks for 40000 bytes, a spectrum of 512 lines for 4096.
  for (bool xPart : {true, false}) {
    if (GetEntryPoints_29(g, e, 0, xPart) == 0) continue;
    const GraphTracePart& part =
        xPart ? d.Values[0].Entries[e].Pair.X : d.Values[0].Entries[e].Pair.Y;
    int32_t points = 0, bytes = 4;
    switch (GetFunctionCategory_15(part.Kind)) {
      case kHistogram: points = kHistoBins; break;
      case kSpectrum:
        points = GetEntryPoints_29(g, e, 0, xPart);
        bytes = 8;
        break;
      default: {
        int32_t row = 0, state = 0;
        while (ForEachDo_OnlineRun(g, true, row, state)) {
          const int32_t n = GetEntryPoints_29(g, e, row, xPart);
          // Looking for a longer trace ends at the first row without points.
          if (n == 0) break;
          points = std::max(points, n);
        }
        break;
      }
    }
    P = std::max(P, points);
    B = std::max(B, int64_t(points) * bytes);
  }
}

bool Selected(const bool (&selection)[kSelections], int32_t g, int32_t e) {
  return selection[g * Entries_OnlineTree + e];
}

// The curve of entry e in a row, or FALSE.
bool LoadCurve(int32_t g, int32_t e, int32_t row, Curve& x, Curve& y) {
  if (!AllocateDrawBuffer_14()) return false;
  void *series = nullptr, *sweep = nullptr;
  TraceRecord *xTrace = nullptr, *yTrace = nullptr;
  int32_t count = 0;
  bool isLReal = false;
  if (!DoLoadOne_27(g, e, row, series, sweep, xTrace, yTrace, count, isLReal)) return false;
  x = {XBuffer_4, count, isLReal};
  y = {YBuffer_5, count, isLReal};
  return true;
}

}  // namespace

// ---- validity ---------------------------------------------------------------------------------

bool IsEntryValid_ParametricPlot(GraphEntryRecord& entry, char* message, int high) {
  if (message && high >= 0) message[0] = '\0';
  // The entry itself is corrected here: an unset function number becomes 1, so checking an entry
  // can change the record.
  if (entry.XFunction <= 0) entry.XFunction = 1;
  if (entry.YFunction <= 0) entry.YFunction = 1;
  const AnalysisFunctionRecord* x = FunctionAt(entry.XFunction);
  const AnalysisFunctionRecord* y = FunctionAt(entry.YFunction);
  if (!x || !y) {
    Assign_Strings(message, high, "NIL function.");
    return false;
  }
  const Category cx = GetFunctionCategory_15(x->Kind), cy = GetFunctionCategory_15(y->Kind);
  if (cx == cy) {
    // A histogram needs bin edges on one axis and counts on the other, hence two different kinds.
    if (cx == kHistogram && x->Kind != y->Kind) return true;
    if (cx == kTrace) {
      // With the flag on one side alone, RampSegmentsOnly_20 would shorten only that side and the
      // X and Y values would no longer belong to the same samples.
      if (x->DoFit == y->DoFit) return true;
      Assign_Strings(message, high, "The \"Ramps\" flag must be equal in both entries.");
      return false;
    }
    // Two point functions are a valid entry as well, though without a curve;
    // IsGraphable_ParametricPlot sorts those out.
    if (cx == kPoint || cx == kSpectrum) return true;
  }
  Assign_Strings(message, high, "Entry contains invalid combination of function types.");
  return false;
}

bool IsGraphValid_ParametricPlot(AnalysisGraphRecord& graph) {
  char message[81] = {};
  // One usable entry is enough. The search stops there, so later entries are not checked or
  // corrected.
  for (GraphEntryRecord& e : graph.Entries)
    if (e.EntryOn && IsEntryValid_ParametricPlot(e, message, int(sizeof message) - 1))
      return true;
  return false;
}

bool IsExportable_ParametricPlot(const AnalysisFunctionRecord& function) {
  return GetFunctionCategory_15(function.Kind) != kPoint;
}

bool IsExportable_ParametricPlot(const AnalysisFunctionRecord* function) {
  return function && IsExportable_ParametricPlot(*function);
}

bool IsGraphable_ParametricPlot(AnalysisGraphRecord& graph) {
  if (!IsGraphValid_ParametricPlot(graph)) return false;
  // Testing X suffices for a valid entry, since its Y function has the same category.
  for (const GraphEntryRecord& e : graph.Entries)
    if (e.EntryOn && IsExportable_ParametricPlot(FunctionAt(e.XFunction))) return true;
  return false;
}

bool IsParametric_ParametricPlot(AnalysisGraphRecord& graph) {
  return IsGraphable_ParametricPlot(graph);
}

// ---- ranges and drawing -----------------------------------------------------------------------

void AutoRange_ParametricPlot(int32_t g, AnalysisGraphRecord& graph, GraphDescriptor& d,
                              bool start, bool newSeries) {
  if (!GraphOk(g)) return;
  // Mode 0 is a fixed axis, 1 scales to all stored rows and 2 to the newest sweep. If either axis
  // has mode 1, both automatic axes look at all rows.
  const uint8_t xMode = graph.XScaling.ScaleMode, yMode = graph.YScaling.ScaleMode;
  const bool autoSeries = xMode == 1 || yMode == 1;
  const bool autoSweep = xMode == 2 || yMode == 2;
  const bool bothFixed = xMode == 0 && yMode == 0;
  // True when curves drawn earlier stay in view, which is why the limits may then only widen and
  // older rows have to be included.
  const bool keep = !d.Cleared && (graph.OverlaySweeps || qm::online::PrintingGraphs ||
                                   State_Display.DrawingToClipboard);
  const bool overlayKeep = keep && graph.Overlay;
  if (bothFixed && !keep && start) d.Cleared = true;
  if (!bothFixed && autoSeries && d.DrawAll) d.DrawAll = graph.OverlaySweeps;
  if (!d.Rescale || !AllocateDrawBuffer_14()) return;
  if (start && (!keep || (autoSeries && !overlayKeep))) d.Cleared = true;
  // Decided once, before the axes run. With limits of -2 to 102 and new data from -1 to 110,
  // growing leaves the low end at -2 and moves the high end to 110.
  const bool growOnly = (autoSeries || (autoSweep && keep)) && !d.Cleared;
  const bool allRows = autoSeries || (autoSweep && keep);

  auto axis = [&](GraphScalingRecord& scaling, double& low, double& high, bool xAxis) {
    double lo = 0, hi = 0;
    bool changed = false;
    if (scaling.ScaleMode == 0) {
      if (!scaling.Centered) {
        lo = scaling.Min;
        hi = scaling.Max;
        // Fixed limits are taken over at the start of a series, and only if they differ, so an
        // unchanged axis causes no redraw.
        changed = newSeries && (lo != low || hi != high);
      } else {
        // A centred axis keeps its present span and is moved to the mean of the first values.
        changed = GetMeanAtStart_26(g, graph, xAxis, (high - low) / 2, lo, hi);
      }
    } else if (scaling.ScaleMode == 1 || scaling.ScaleMode == 2) {
      // The X axis may set Cleared after growOnly was decided. The reversed limits let the Y axis
      // take its new range in full even then.
      if (d.Cleared) {
        low = kLargest;
        high = -kLargest;
      }
      changed = GetMinMax_25(g, graph, xAxis, allRows, lo, hi);
      if (changed && scaling.IncludeZero) {
        // Stretches the range to zero: 3 to 8 becomes 0 to 8. It precedes the rounding to nice
        // values so that these start from the final range.
        if (lo > 0) lo = 0;
        if (hi < 0) hi = 0;
      }
    }
    if (!changed) return;
    if (scaling.NiceValues) NiceValues_Graph(lo, hi, scaling.TicCount, scaling.NiceTics);
    const bool takeLow = !growOnly || lo < low;
    const bool takeHigh = !growOnly || hi > high;
    if (takeLow) {
      low = lo;
      SetMinValue_OnlineDialog(g, lo, xAxis);
    }
    if (takeHigh) {
      high = hi;
      SetMaxValue_OnlineDialog(g, hi, xAxis);
    }
    if (takeLow || takeHigh) d.AxesChanged = d.Cleared = true;
  };
  axis(graph.XScaling, d.XMin, d.XMax, true);
  axis(graph.YScaling, d.YMin, d.YMax, false);
  // The rows kept were drawn on the old axes, so they must all be drawn again on the new ones.
  if (autoSweep && d.AxesChanged && keep) d.DrawAll = true;
}

bool Draw_ParametricPlot(int32_t g, GraphDescriptor& d, AnalysisGraphRecord& graph, bool) {
  if (!GraphOk(g) || !AllocateDrawBuffer_14()) return false;
  if (OnlineMethod_OnlineBase) d.MethodNumber = GetEntry_Tree(OnlineMethod_OnlineBase);
  int32_t row = 0, state = 0;
  // Rows form the outer loop, so the curves of a newer sweep lie over those of older ones for all
  // entries. A row without a curve is passed over and does not make the drawing fail.
  while (ForEachDo_OnlineRun(g, d.DrawAll, row, state))
    for (int32_t e = 0; e < Entries_OnlineTree; ++e)
      if (graph.Entries[e].EntryOn) DrawOne_28(g, e, row, d, graph);
  return true;
}

bool LoadOne_ParametricPlot(int32_t graph, int32_t entry, int32_t row, SweepRecord*& sweep,
                            TraceRecord*& yTrace, TraceRecord*& xTrace, void*& xValues,
                            void*& yValues, int32_t& count, bool& isLReal) {
  // The results are cleared first, so a failed load leaves no stale pointers. On success xValues
  // and yValues point into the shared buffers: the caller must not free them and has to use them
  // before the next load.
  sweep = nullptr;
  yTrace = xTrace = nullptr;
  xValues = yValues = nullptr;
  count = 0;
  isLReal = false;
  if (!AllocateDrawBuffer_14()) return false;
  void *series = nullptr, *target = nullptr;
  if (!DoLoadOne_27(graph, entry, row, series, target, xTrace, yTrace, count, isLReal))
    return false;
  sweep = static_cast<SweepRecord*>(target);
  xValues = XBuffer_4;
  yValues = YBuffer_5;
  return true;
}

// ---- exports ----------------------------------------------------------------------------------

void ExportToIgor_ParametricPlot(int32_t graph, int32_t entry, int32_t row,
                                 const AnalysisFunctionRecord* xFunction,
                                 const AnalysisFunctionRecord* yFunction, const char* xName,
                                 int xHigh, const char* yName, int yHigh) {
  Curve x{}, y{};
  // Without a curve neither wave is written, so a reader does not find one half of a pair.
  if (!LoadCurve(graph, entry, row, x, y)) return;
  WriteIgorWave(xName, xHigh, x, xFunction);
  WriteIgorWave(yName, yHigh, y, yFunction);
}

bool ExportToMatLab_ParametricPlot(const bool (&selection)[kSelections]) {
  SetWaitOrWatchCursor_Mouse();
  // The size of each matrix has to be announced before its values, hence a first pass that counts
  // columns and points and a second that writes. Two selected entries with 5 rows make 2 * 2 * 5 =
  // 20 columns.
  int32_t columns[Graphs_OnlineTree] = {};
  int32_t P = 0;
  int64_t B = 0;
  int32_t total = 0;
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g)
    for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
      if (!Selected(selection, g, e)) continue;
      columns[g] += 2 * RowCount(g);
      CheckEntryMaxPoints_30(g, e, P, B);
    }
  for (int32_t c : columns) total += c;
  P = std::min(P, State_StimBase.MaxSamplePoints);
  if (total == 0 || P <= 0) return true;
  // Writes exactly P values whatever the curve holds, filling up with NaN, because columns of a
  // matrix must be equally long.
  auto column = [&](const Curve* c) {
    const int32_t n = c ? std::min(c->count, P) : 0;
    for (int32_t i = 0; i < n; ++i) hooks_.matrixValue(c->At(i));
    for (int32_t i = n; i < P; ++i) hooks_.matrixValue(kNaN);
  };
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
    if (columns[g] == 0) continue;
    char name[41] = {};
    hooks_.graphName(g, name, int(sizeof name) - 1);
    hooks_.matrixTags(P, columns[g], name, int(sizeof name) - 1);
    for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
      if (!Selected(selection, g, e)) continue;
      int32_t row = 0, state = 0;
      while (ForEachDo_OnlineRun(g, true, row, state)) {
        SetWaitOrWatchCursor_Mouse();
        Curve x{}, y{};
        // A row whose curve is gone keeps its two columns, as NaN, so that the matrix holds
        // the columns its header states.
        const bool loaded = LoadCurve(g, e, row, x, y);
        column(loaded ? &x : nullptr);
        column(loaded ? &y : nullptr);
      }
    }
  }
  // Called once, after the values of the last graph have been handed over.
  hooks_.writeMatrix();
  return true;
}

bool ExportToASCII_ParametricPlot(const bool (&selection)[kSelections]) {
  SetWaitOrWatchCursor_Mouse();
  int64_t C = 0;
  int32_t P = 0;
  int64_t B = 0;
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g)
    for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
      if (!Selected(selection, g, e)) continue;
      C += 2 * RowCount(g);
      CheckEntryMaxPoints_30(g, e, P, B);
    }
  if (C == 0 || P == 0) return true;
  const int32_t limit = State_StimBase.MaxSamplePoints;
  // The number of lines per entry. With a limit of 16000, 300 points still give 1024 lines, and
  // 20000 points give 16000.
  int32_t L = std::min(P, limit);
  if (P <= limit) L = std::max(L, std::min(1024, limit));

  // Each column slot: its count (Int32), then its values (singles).
  const int64_t slotBytes = B + 4;
  const int64_t bytes = C * slotBytes;
  BufferHandle heap = qm::MainRecordHeap();
  void* table = nullptr;
  // The size is computed in 64 bits, and a table beyond the 32-bit range is refused like a failed
  // allocation.
  if (heap && bytes > 0 && bytes <= std::numeric_limits<int32_t>::max())
    Allocate_Buffer(heap, bytes, table);
  if (!table) {
    OK_Alert("Temp. buffer for export of parametric data could not be allocated.");
    return false;
  }
  // B is a multiple of 4, so the values of a slot are whole singles and the next count stays
  // aligned.
  const int32_t slotValues = int32_t(B / 4);
  auto* base = static_cast<uint8_t*>(table);
  auto slotCount = [&](int64_t j) { return reinterpret_cast<int32_t*>(base + j * slotBytes); };
  auto slotData = [&](int64_t j) { return reinterpret_cast<float*>(base + j * slotBytes + 4); };
  auto fill = [&](int64_t j, const Curve& c) {
    // The slots were sized from estimates, so a longer curve is cut to keep it out of the next
    // slot. Spectra are narrowed to singles here.
    const int32_t n = std::min(c.count, slotValues);
    *slotCount(j) = n;
    float* out = slotData(j);
    for (int32_t i = 0; i < n; ++i) out[i] = float(c.At(i));
  };
  const std::string_view separator = View(S().ASCIISeparator);
  int32_t lines = 0;
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g)
    for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
      if (!Selected(selection, g, e)) continue;
      const AnalysisGraphRecord* graph =
          OnlineMethod_OnlineBase ? &OnlineMethod_OnlineBase->Graphs[g] : nullptr;
      if (S().ASCIIHeaders && graph) {
        std::string line = "Parametric";
        line += separator;
        AppendField(line, View(graph->Header), 16, true);
        AddFunctionName(line, graph->Entries[e].XFunction);
        AddFunctionName(line, graph->Entries[e].YFunction);
        WriteLine(line);
      }
      // The table is filled anew for each entry, starting at column 0; c counts the columns in
      // use.
      int64_t c = 0;
      int32_t row = 0, state = 0;
      while (ForEachDo_OnlineRun(g, true, row, state) && c + 2 <= C) {
        SetWaitOrWatchCursor_Mouse();
        Curve x{}, y{};
        // A row without a curve is left out and takes no columns, unlike in the matrix export. The
        // loop condition has already moved on to the next row.
        if (!LoadCurve(g, e, row, x, y)) continue;
        fill(c, x);
        fill(c + 1, y);
        c += 2;
      }
      for (int32_t k = 0; k < L; ++k) {
        char number[16] = {};
        Integer_Decode(k, number, 7);
        std::string line = number;
        for (int64_t j = 0; j < c; ++j) {
          line += separator;
          if (k < *slotCount(j)) {
            char text[40] = {};
            if (S().ScientUnits)
              Scientific_Decode(double(slotData(j)[k]), text, 16);
            else
              Engineering_Decode(double(slotData(j)[k]), text, 16);
            line += text;
          } else {
            // A column that has ended is filled with blanks as wide as a number, which keeps the
            // columns behind it in line.
            line.append(16, ' ');
          }
        }
        WriteLine(line);
        // Refreshes the cursor at every 256th line, as a long export would otherwise look stalled.
        if ((++lines & 255) == 0) SetWaitOrWatchCursor_Mouse();
      }
    }
  // Must get the same byte count as the allocation; the two early returns above come before a
  // table exists.
  Deallocate_Buffer(heap, bytes, table);
  return true;
}

// ---- module ---------------------------------------------------------------------------------------

void InitModule_ParametricPlot() {
  // Forgets the buffers without releasing them, so it belongs at start-up, before anything is
  // allocated; Shutdown_ParametricPlot is the one that frees.
  XBuffer_4 = nullptr;
  YBuffer_5 = nullptr;
  TraceBuffer_6 = nullptr;
  BufferSize_7 = 0;
  bufferHeap_ = nullptr;
}

void Shutdown_ParametricPlot() {
  FreeBuffer(XBuffer_4);
  FreeBuffer(YBuffer_5);
  void* trace = TraceBuffer_6;
  FreeBuffer(trace);
  TraceBuffer_6 = nullptr;
  // Reset after the three releases, since FreeBuffer needs both the size and the heap.
  BufferSize_7 = 0;
  bufferHeap_ = nullptr;
}

// Returns the live table, so a higher module can replace single hooks and leave the defaults in
// the others.
qm::ParametricPlotServices& qm::ParametricPlotHooks() { return hooks_; }
void qm::ResetParametricPlotHooks() { hooks_ = kDefaultHooks; }
