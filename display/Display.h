// display/Display.h
// The oscilloscope's drawing of sweeps and traces, and the 37 trace slots (State_StimBase's
// DisplayTraces) that hold the samples of what is shown.
#pragma once
#include <cstdint>

struct TraceRecord;

// Finishes the display of the traces drawn so far: slots 0 .. 32 forget what they hold.
void FlushTraces_Display();
// Clears the oscilloscope.
void Wipe_Display();
// The main trace that a leak trace belongs to: the trace of the same sweep whose number is the
// leak trace's leak partner. FALSE when there is none.
bool GetLeakToMainTrace_Display(TraceRecord* leak, TraceRecord*& main);

// Makes sure slot 0 .. 36 has its sample memory (8 bytes per maximum sample point, kept for the
// run); bytes is its size. FALSE for a slot out of range or when memory is short.
bool AllocateTempBuffer_Display(int32_t slot, int32_t& bytes);
// The sweep's trace of that trace count (the child at that position when its count matches,
// else the first child that has it); for counts above 32 the trace buffer's record.
bool TraceCountToTrace_Display(void* sweep, int32_t count, TraceRecord*& trace);
// Fills the trace's slot: trace buffers through the trace-buffer module, other traces from
// their samples in memory or, with fromFile, from the data file. The slot's visible window
// becomes the whole trace.
bool LoadTrace_Display(void* series, void* sweep, TraceRecord* trace, bool fromFile);
// The slot forgets the trace it holds.
void FlushTrace_Display(int32_t slot);
