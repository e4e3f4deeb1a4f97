// Loading stored traces with the leak added back and the display corrections applied.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "DataFile.h"
#include "Display.h"
#include "Filter.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "TempBuffer.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "TraceProperty.h"
#include "Tree.h"
#include "TreeTools.h"
#include "VectorReal.h"

namespace {

constexpr int32_t kMaxTracesPerSweep = 32;
constexpr uint16_t kLeakTraceKind = 1u << 1;
constexpr uint16_t kRefCorrection = 1u << 10;

bool IsLeakTrace(const TraceRecord& t) { return (t.DataKind & kLeakTraceKind) != 0; }

void SubtractZero(TraceRecord& trace, float* samples, int32_t count) {
  // A non-number offset counts as set, as every other non-zero offset.
  if (!Settings_Setup.SubtractZero || trace.ZeroData == 0 || !samples || count <= 0) return;
  Offset_VectorReal(samples, samples, count, -trace.ZeroData);
}

bool DoLoadTempTrace_51(void* sweep, TraceRecord* trace, int32_t slot, float*& samples,
                        int32_t& count, int32_t maxPoints, int32_t firstPoint, FileHandle& file,
                        bool showAlerts, bool subtractZero) {
  samples = nullptr;
  count = 0;
  int32_t bytes = 0;
  if (!trace || !AllocateTempBuffer_Display(slot, bytes)) {
    WriteAlertLine_TermIO("LoadTempTrace - temp. allocation failed.");
    return false;
  }
  if (trace->DataHeap) {
    samples = static_cast<float*>(trace->DataBuffer);
    count = trace->LoadedPoints;
    return true;
  }
  float* slotSamples = State_StimBase.DisplayTraces[slot].Samples;
  // The record keeps no reference to the slot's memory and its loaded range and Y range stay.
  const TraceRecord saved = *trace;
  trace->DataBuffer = slotSamples;
  trace->BufferBytes = bytes;
  const bool loaded =
      DoLoadRawTrace_50(file, sweep, trace, nullptr, maxPoints, firstPoint, false, showAlerts);
  count = loaded ? trace->LoadedPoints : 0;
  *trace = saved;
  if (!loaded) {
    WriteAlertLine_TermIO("LoadTempTrace - trace could not be loaded.");
    return false;
  }
  samples = slotSamples;
  if (subtractZero) SubtractZero(*trace, samples, count);
  return true;
}

// takeOff: the leak is taken off the trace's samples again (they become the stored ones).
bool UndoLeakSubtraction_52(void* sweep, TraceRecord* trace, FileHandle& file, bool showAlerts,
                            bool takeOff = false) {
  if (Settings_Setup.SubtractLeak || trace->LeakTraces <= 0 || trace->LeakNumber <= 0 ||
      IsLeakTrace(*trace))
    return true;
  TraceRecord* leak = nullptr;
  if (!GetLeakTrace_Display(sweep, trace, leak) || !leak) return false;
  // A leak trace shorter than its main trace corrects what it covers: a range of the main
  // trace behind its end has nothing to add, and loads as stored.
  if (trace->FirstLoadedPoint >= leak->DataPoints) return true;
  float* leakSamples = nullptr;
  int32_t count = 0;
  if (!DoLoadTempTrace_51(sweep, leak, 0, leakSamples, count, trace->LoadedPoints,
                          trace->FirstLoadedPoint, file, showAlerts, true))
    return false;
  // A leak trace shorter than its main trace corrects what it covers.
  count = std::min(count, trace->LoadedPoints);
  auto* samples = static_cast<float*>(trace->DataBuffer);
  if (takeOff)
    Subtract_VectorReal(samples, leakSamples, samples, count);
  else
    Add_VectorReal(samples, leakSamples, samples, count);
  return true;
}

bool LoadLeakCorrectedTrace_53(void* sweep, TraceRecord* trace, BufferHandle heap,
                               FileHandle& file, int32_t maxPoints, int32_t firstPoint,
                               bool allocate, bool showAlerts) {
  if (!trace) return false;
  if (GetEntry_Tree(trace) > kMaxTracesPerSweep) {
    WriteAlertLine_TermIO("LoadTrace - trace > max. traces.");
    return false;
  }
  return DoLoadRawTrace_50(file, sweep, trace, heap, maxPoints, firstPoint, allocate,
                           showAlerts) &&
         UndoLeakSubtraction_52(sweep, trace, file, showAlerts);
}

// addBack: the reference is added to the trace's samples again (they become the stored ones).
bool SubtractReferenceTrace_54(void* sweep, TraceRecord* trace, bool addBack = false) {
  if (!trace) return false;
  TreeHandle* set = State_StimBase.CurrTree;
  void* reference = set ? set->ReferenceSeries : nullptr;
  if (!reference) {
    WriteAlertLine_TermIO("No Reference Series selected to be subtracted!");
    return false;
  }
  const int32_t tc = trace->TraceCount;
  if (tc < 0 || tc > kMaxTracesPerSweep || (Settings_Setup.DrawKind[tc] & kRefCorrection) == 0 ||
      trace->FirstLoadedPoint != 0)
    return true;
  const int32_t number = sweep ? static_cast<SweepRecord*>(sweep)->SweepCount : 0;
  void* refSweep = nullptr;
  for (int32_t i = 1; i <= Entries_Tree(reference) && !refSweep; ++i)
    if (static_cast<SweepRecord*>(Get_Tree(reference, i))->SweepCount == number)
      refSweep = Get_Tree(reference, i);
  if (!refSweep) {
    WriteAlertLine_TermIO("Corresponding sweep in Reference Series not found!");
    return false;
  }
  TraceRecord* ref = nullptr;
  for (int32_t i = 1; i <= Entries_Tree(refSweep) && !ref; ++i) {
    auto* r = static_cast<TraceRecord*>(Get_Tree(refSweep, i));
    if (r->TraceCount == tc) ref = r;
  }
  if (!ref) {
    WriteAlertLine_TermIO("Corresponding Trace in Reference Series not found!");
    return false;
  }
  float* buffer = nullptr;
  int32_t bytes = 0;
  bool same = false;
  if (!Get_TempBuffer(ref, 1, buffer, bytes, same)) return false;
  // The reference trace borrows the shared buffer for this load only; its record is then as it
  // was, so it never claims samples its own buffer does not hold.
  const TraceRecord saved = *ref;
  ref->DataBuffer = buffer;
  ref->BufferBytes = bytes;
  ref->DataHeap = nullptr;
  const bool loaded = LoadLeakCorrectedTrace_53(refSweep, ref, nullptr,
                                                GetCurrFileHandle_DataFile(*ref), ref->DataPoints,
                                                0, false, true);
  const int32_t count = ref->LoadedPoints;
  *ref = saved;
  if (!loaded) return false;
  if (count != trace->LoadedPoints) {
    WriteAlertLine_TermIO("Traces are not of equal length!");
    return false;
  }
  auto* samples = static_cast<float*>(trace->DataBuffer);
  if (addBack)
    Add_VectorReal(samples, buffer, samples, count);
  else
    Subtract_VectorReal(samples, buffer, samples, count);
  return true;
}

bool SubtractTraceBuffer_55(TraceRecord* trace) {
  if (!trace) return false;
  const int32_t k = TBufferCorrIndex_TraceProperty(trace->TraceCount);
  if (k > 0) TraceSubtraction_TraceBuffer(trace, k - 1);
  return true;
}

}  // namespace

bool LoadTrace_DataFile(void* sweep, TraceRecord* trace, BufferHandle heap, int32_t count,
                        int32_t first, bool allocate, bool showAlerts) {
  if (!trace) {
    WriteAlertLine_TermIO("Trace is NIL.");
    return false;
  }
  return LoadLeakCorrectedTrace_53(sweep, trace, heap, GetCurrFileHandle_DataFile(*trace), count,
                                   first, allocate, showAlerts) &&
         ApplySettingsToTrace_DataFile(sweep, trace);
}

bool LoadTempTrace_DataFile(void* sweep, TraceRecord* trace, int32_t slot, float*& samples,
                            int32_t maxPoints, int32_t firstPoint, bool showAlerts,
                            bool subtractZero) {
  samples = nullptr;
  if (!trace) return false;
  int32_t count = 0;
  return DoLoadTempTrace_51(sweep, trace, slot, samples, count, maxPoints, firstPoint,
                            GetCurrFileHandle_DataFile(*trace), showAlerts, subtractZero);
}

bool ApplySettingsToTrace_DataFile(void* sweep, TraceRecord* trace) {
  if (!trace) return false;
  SubtractZeroData_DataFile(trace);
  if (Settings_Setup.SubRefSeries && !SubtractReferenceTrace_54(sweep, trace)) return false;
  bool ok = ApplyFilterToTrace_DataFile(trace);
  if (Settings_Setup.SubTBuffers) ok = SubtractTraceBuffer_55(trace) && ok;
  return ok;
}

bool TakeOffCorrections_DataFile(void* sweep, TraceRecord* trace) {
  if (!trace || !trace->DataBuffer || trace->LoadedPoints <= 0) return false;
  auto* samples = static_cast<float*>(trace->DataBuffer);
  const int32_t count = trace->LoadedPoints;
  // The corrections of LoadTrace_DataFile in the reverse order, each undone; the display
  // filter, which cannot be undone, stays in the samples.
  if (Settings_Setup.SubTBuffers) {
    const int32_t k = TBufferCorrIndex_TraceProperty(trace->TraceCount);
    if (k > 0) TraceSubtraction_TraceBuffer(trace, k - 1, true);
  }
  if (Settings_Setup.SubRefSeries && !SubtractReferenceTrace_54(sweep, trace, true)) return false;
  if (Settings_Setup.SubtractZero && trace->ZeroData != 0)
    Offset_VectorReal(samples, samples, count, trace->ZeroData);
  return UndoLeakSubtraction_52(sweep, trace, GetCurrFileHandle_DataFile(*trace), true, true);
}

void SubtractZeroData_DataFile(TraceRecord* trace) {
  if (trace) SubtractZero(*trace, static_cast<float*>(trace->DataBuffer), trace->LoadedPoints);
}

bool ApplyFilterToTrace_DataFile(TraceRecord* trace) {
  if (!trace) return false;
  const int32_t slot = GetScaleIndex_Display(trace);
  if (slot < 0 || slot >= kTraceSlots_Setup || !(Settings_Setup.DigBandwidth[slot] > 0) ||
      !trace->DataBuffer || trace->LoadedPoints <= 0)
    return true;
  auto* samples = static_cast<float*>(trace->DataBuffer);
  return ApplyFilterToBuffer_DataFile(samples, samples, trace->LoadedPoints,
                                      Settings_Setup.DigBandwidth[slot] * trace->XInterval);
}

bool ApplyFilterToBuffer_DataFile(const float* samples, float* target, int32_t count,
                                  double relativeCorner) {
  if (!samples || !target || count <= 0) return false;
  FilterParameters filter{};
  double fc = relativeCorner;
  const int32_t m = SetGaussFilterParam_Filter(filter, fc, 0.0, false);
  if (m <= 0) return false;
  // The samples go to the scratch vector between m copies of the first and m of the last, so
  // the filter sees steady values beyond both ends.
  const int64_t need = (int64_t(count) + 2 * int64_t(m)) * int64_t(sizeof(float));
  auto* scratch = static_cast<float*>(State_StimBase.ScratchVector);
  if (!scratch || need > State_StimBase.ScratchSize) return false;
  std::fill(scratch, scratch + m, samples[0]);
  std::memmove(scratch + m, samples, size_t(count) * sizeof(float));
  std::fill(scratch + m + count, scratch + 2 * m + count, samples[count - 1]);
  return RealParam_Filter(filter, scratch + m, target, count);
}
