/*
 * Lends sample arrays out of one private heap, one per slot, and notes with each slot the trace it
 * was last lent for. Get_TempBuffer creates the heap and the slot's array at first use, and the
 * remembered trace lets a later request learn that its samples may still be there. All arrays
 * share one size taken from the run's maximum sample points, so a change of that limit empties
 * every slot before a new array is taken.
 */
#include "TempBuffer.h"

#include <algorithm>
#include <climits>

#include "Pulsed.h"
#include "StateRecord.h"
#include "TermIO.h"

// Each slot's array and remembered trace are cleared together, so a newly allocated array never
// reports the same trace.
BufferHandle TempBuffer_TempBuffer = nullptr;
float* TempStart_TempBuffer[Slots_TempBuffer];
TraceRecord* TempTrace_TempBuffer[Slots_TempBuffer];

namespace {

// The size of the arrays in the heap, so each goes back with the size it was taken with.
int32_t BlockBytes_1 = 0;

void ForgetSlots_2() {
  for (int32_t s = 0; s < Slots_TempBuffer; ++s) {
    TempStart_TempBuffer[s] = nullptr;
    TempTrace_TempBuffer[s] = nullptr;
  }
}

} // namespace

bool Get_TempBuffer(TraceRecord* trace, int32_t index, float*& buffer, int32_t& bytes,
                    bool& sameTrace) {
  buffer = nullptr;
  bytes = 0;
  sameTrace = false;
  if (!trace) return false;
  if (trace->DataPoints > State_StimBase.MaxSamplePoints) {
    WriteAlertLine_TermIO("Number of data cannot be > Max. Sample Points!");
    return false;
  }
  if (index < 1 || index > 32) {
    index = 1;
    // Forgetting the trace first makes the comparison further down fail, so a caller with an index
    // out of range always reloads its samples.
    TempTrace_TempBuffer[1] = nullptr;
  }
  // Computed in 64 bits, then capped at the largest multiple of 4 an int32_t holds: 1000 points
  // give 4000 bytes, a negative maximum gives 0.
  const int64_t size =
      std::min<int64_t>(4 * int64_t(std::max(State_StimBase.MaxSamplePoints, 0)), INT32_MAX / 4 * 4);
  // The run's limits changed (only between runs): arrays of the old size are not reused.
  if (TempBuffer_TempBuffer && BlockBytes_1 != size) Clear_TempBuffer();
  if (!TempBuffer_TempBuffer) {
    TempBuffer_TempBuffer = Create_Buffer("TempDataBuffer", 2);
    if (!TempBuffer_TempBuffer) {
      WriteAlertLine_TermIO("Error: temp. data buffer could not be created.");
      return false;
    }
  }
  // Set only after Clear_TempBuffer has run, because that call hands the old arrays back with the
  // old size.
  BlockBytes_1 = int32_t(size);
  float*& block = TempStart_TempBuffer[index];
  if (!block && size > 0) Allocate_Buffer(TempBuffer_TempBuffer, size, block);
  // A maximum of zero sample points also ends here, since nothing was allocated for it.
  if (!block) {
    WriteAlertLine_TermIO("Error: temp. data buffer could not be allocated.");
    Delete_Buffer(TempBuffer_TempBuffer);
    ForgetSlots_2();
    return false;
  }
  // The comparison must come before the slot takes the new trace, or it would always be true.
  sameTrace = TempTrace_TempBuffer[index] == trace;
  TempTrace_TempBuffer[index] = trace;
  buffer = block;
  bytes = int32_t(size);
  return true;
}

void Clear_TempBuffer() {
  if (!TempBuffer_TempBuffer) return;
  for (int32_t s = 0; s < Slots_TempBuffer; ++s) {
    if (TempStart_TempBuffer[s])
      Deallocate_Buffer(TempBuffer_TempBuffer, BlockBytes_1, TempStart_TempBuffer[s]);
    TempStart_TempBuffer[s] = nullptr;
    TempTrace_TempBuffer[s] = nullptr;
  }
}

void Shutdown_TempBuffer() {
  if (TempBuffer_TempBuffer) Delete_Buffer(TempBuffer_TempBuffer);
  TempBuffer_TempBuffer = nullptr;
  ForgetSlots_2();
}

void InitModule_TempBuffer() {
  TempBuffer_TempBuffer = nullptr;
  BlockBytes_1 = 0;
  ForgetSlots_2();
}
