#pragma once
// Properties of traces by kind.
#include <cstdint>

// The trace-buffer correction chosen for a trace count (bits 11 to 13 of its "DrawKind" flags):
// 0 none, k > 0 subtracts trace buffer k - 1. 0 for a count outside 0 .. 36.
int32_t TBufferCorrIndex_TraceProperty(int32_t traceCount);

// Each trace buffer whose "TBufScale" entry names a trace count (above 0) takes that trace's
// six display scaling values into its own entries 33 .. 36.
void SyncTBufScale_TraceProperty();

// Module initialisation, in the fixed start-up order.
void InitModule_TraceProperty();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_TraceProperty();

// The Trace Properties dialog: built once by the menu set-up (TRUE when it could be made), shown by
// its Display-menu item.
bool Initialize_TraceProperty();
void Show_TraceProperty();
