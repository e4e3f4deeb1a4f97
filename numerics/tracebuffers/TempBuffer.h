// numerics/tracebuffers/TempBuffer.h
// Sample arrays lent for traces that are not loaded for display: one array per trace count
// 1 .. 32 in the heap "TempDataBuffer", each remembering the trace it was last lent for, so a
// caller can skip reloading samples that are still there.
#pragma once
#include <cstdint>

#include "Buffer.h"

struct TraceRecord;

constexpr int32_t Slots_TempBuffer = 33; // slot 0 is never lent

extern BufferHandle TempBuffer_TempBuffer;
extern float* TempStart_TempBuffer[Slots_TempBuffer];
extern TraceRecord* TempTrace_TempBuffer[Slots_TempBuffer];

// Lends slot index's array (4 bytes per maximum sample point; bytes is its size) for the trace;
// an index outside 1 .. 32 lends slot 1 and never reports the same trace. sameTrace tells that
// the array was last lent for this very trace. FALSE, with an alert line, for a trace longer
// than the maximum sample points or when memory is short.
bool Get_TempBuffer(TraceRecord* trace, int32_t index, float*& buffer, int32_t& bytes,
                    bool& sameTrace);
// Returns every slot's array to the heap and forgets the traces; the heap stays.
void Clear_TempBuffer();
void Shutdown_TempBuffer();
void InitModule_TempBuffer();
