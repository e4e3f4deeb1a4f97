#pragma once
#include <cstdint>

struct TraceRecord;

// Centres the display of the trace (scale index) on the value.
void SetTraceCenter_OsciProcs(TraceRecord* trace, double value, int32_t scaleIndex);
