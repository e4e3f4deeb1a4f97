#include "Display.h"

#include <algorithm>

#include "Buffer.h"
#include "DataFile.h"
#include "Pulsed.h"
#include "StimBase.h"
#include "TempBuffer.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "VectorReal.h"

bool GetLeakToMainTrace_Display(TraceRecord* leak, TraceRecord*& main) {
  // stub: until Display is built
  main = nullptr;
  void* sweep = leak ? GetParent_Tree(leak) : nullptr;
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    if (t != leak && t->TraceNumber == leak->LeakTraces) {
      main = t;
      return true;
    }
  }
  return false;
}

void FlushTraces_Display() {
  // stub: until Display is built (the oscilloscope's title is not drawn yet)
  for (int32_t slot = 0; slot <= 32; ++slot)
    FlushTrace_Display(slot);
}

void Wipe_Display() {
  // stub: until Display is built (nothing is drawn yet, so only the state of a full erase)
  for (DisplayTraceSlot& s : State_StimBase.DisplayTraces)
    s.Drawn = false;
  Clear_TempBuffer();
}

bool AllocateTempBuffer_Display(int32_t slot, int32_t& bytes) {
  // stub: until Display is built
  bytes = 0;
  if (slot < 0 || slot >= DisplaySlots_StimBase) {
    WriteAlertLine_TermIO("Display - too may traces to display.");
    return false;
  }
  DisplayTraceSlot& s = State_StimBase.DisplayTraces[slot];
  const int64_t want = 8 * int64_t(State_StimBase.MaxSamplePoints);
  if (s.Samples && s.SampleBytes >= want) {
    bytes = s.SampleBytes;
    return true;
  }
  if (want > 0 && want <= INT32_MAX && !State_StimBase.DisplayHeap)
    State_StimBase.DisplayHeap = Create_Buffer("DisplayHeap", 2);
  float* block = nullptr;
  if (want > 0 && want <= INT32_MAX && State_StimBase.DisplayHeap)
    Allocate_Buffer(State_StimBase.DisplayHeap, want, block);
  if (!block) {
    WriteAlertLine_TermIO("Display: trace buffer could not be allocated.");
    return false;
  }
  s.Samples = block;
  s.SampleBytes = int32_t(want);
  bytes = s.SampleBytes;
  return true;
}

bool TraceCountToTrace_Display(void* sweep, int32_t count, TraceRecord*& trace) {
  // stub: until Display is built
  trace = nullptr;
  if (count > 32) {
    trace = Trace_TraceBuffer(Target_TraceBuffer(count));
    return trace != nullptr;
  }
  const int32_t n = Entries_Tree(sweep);
  if (count >= 1 && count <= n) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, count));
    if (t->TraceCount == count) trace = t;
  }
  for (int32_t i = 1; i <= n && !trace; ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    if (t->TraceCount == count) trace = t;
  }
  return trace != nullptr;
}

bool LoadTrace_Display(void*, void* sweep, TraceRecord* trace, bool fromFile) {
  // stub: until Display is built
  if (!trace) return false;
  const int32_t count = trace->TraceCount;
  if (count > 32) return Loaded_TraceBuffer(count);
  int32_t bytes = 0;
  if (count < 0 || !AllocateTempBuffer_Display(count, bytes)) return false;
  DisplayTraceSlot& s = State_StimBase.DisplayTraces[count];
  if (!fromFile) {
    const int32_t n = std::min(trace->LoadedPoints, bytes / 4);
    if (trace->DataBuffer)
      Copy_VectorReal(static_cast<const float*>(trace->DataBuffer), s.Samples, n);
  } else {
    if (!trace->DataHeap) {
      trace->DataBuffer = s.Samples;
      trace->BufferBytes = bytes;
    }
    const bool held = s.Trace == trace && s.DataOffset == 0 && trace->FirstLoadedPoint == 0 &&
                      trace->LoadedPoints > 0;
    if (!held && !LoadRawTrace_DataFile(sweep, trace, trace->DataHeap, trace->DataPoints, 0,
                                        trace->DataHeap != nullptr, true))
      return false;
  }
  s.Trace = trace;
  s.DataOffset = trace->FirstLoadedPoint;
  // The whole trace is the visible window until the oscilloscope pages.
  s.XMin = 0;
  s.XMax = std::max(trace->DataPoints - 1, 0) * trace->XInterval;
  return true;
}

void FlushTrace_Display(int32_t slot) {
  // stub: until Display is built (no polyline is cached for a slot yet)
  if (slot < 0 || slot >= DisplaySlots_StimBase) return;
  State_StimBase.DisplayTraces[slot].Trace = nullptr;
  State_StimBase.DisplayTraces[slot].DataOffset = -1;
}
