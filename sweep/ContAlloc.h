// sweep/ContAlloc.h
// The two memory blocks every series is acquired into: the ADC block, one raw-sample buffer per
// entry of the AD channel list, and the trace block, one REAL buffer per trace of a sweep. The
// blocks are grown when a series needs more and otherwise reused (stale contents and all), so
// that an experiment allocates them once. Addresses handed out stay valid until the next
// allocation.
#pragma once
#include <cstdint>

constexpr int32_t AdcTableSize_ContAlloc = 22;  // entries 0 .. 21
constexpr int32_t TrcTableSize_ContAlloc = 33;  // entries 0 .. 32; 0 .. 31 are used

extern int32_t AdcBuffers;   // ADC buffers in use; 0 when nothing is allocated
extern int32_t TrcBuffers;   // trace buffers in use
extern int16_t* AdcBuffer[AdcTableSize_ContAlloc];  // entry 0 is the ADC block's start
extern uint8_t* TrcBuffer[TrcTableSize_ContAlloc];  // region starts; entry 0 the trace block's
extern int32_t TrcSizes[TrcTableSize_ContAlloc];    // REAL points of each trace buffer
extern int32_t AdcTotalBytes;  // bytes of the ADC block; 0 none
extern int32_t TrcTotalBytes;  // bytes of the trace block; 0 none
extern int32_t AdcSizes[AdcTableSize_ContAlloc];    // samples of each ADC buffer

// Bytes in front of a trace buffer's samples (the continuous display writes one REAL there).
int32_t ReservedBytes_ContAlloc();
int32_t AdcBufCount_ContAlloc();
int32_t TrcBufCount_ContAlloc();
// 0-based; nil outside 0 .. 21.
int16_t* AdcBufferAdr_ContAlloc(int32_t index);
// Trace buffer 1 .. 32: the address of its samples; nil outside.
float* TrcBufferAdr_ContAlloc(int32_t number);
// Bytes of samples trace buffer 1 .. 32 holds; 0 outside.
int32_t AllocatedBytes_ContAlloc(int32_t number);
// The ADC address table handed to the interface's start and read calls.
int16_t** AdcBufArray_ContAlloc();
// Sizes both blocks for the acquisition descriptor's stimulation (a normal series).
bool AllocateAdcAndTraceBuffers_ContAlloc();
// Equal-sized buffers for a continuous series.
bool AllocateBuffers_ContAlloc(int32_t traceBuffers, int32_t adcBuffers, int32_t points,
                               int32_t samples);
// Returns both blocks to the heap (program shutdown).
void DeallocateTraceAndAdcBuffers_ContAlloc();
// Empties every table without touching the heap.
void InitModule_ContAlloc();
