// analysis/OnlineFit.h
// Fits and equation evaluation of the online analysis.
#pragma once
#include <cstdint>

struct TraceRecord;
using TraceDataProc = bool (*)(int32_t traceCount, void* context, TraceRecord*& trace,
                               float*& data, int32_t& points, char* message, int high);

// Evaluates the equation once per point, X running from xStart in steps of xInterval and Y
// holding the point's current value, and writes each result over the point. Returns the point
// count, 0 on failure with the message. Without a context a single point is evaluated and
// nothing is written.
int32_t ComputeTraceEquation_OnlineFit(void* context, double xStart, double xInterval,
                                       int32_t points, int32_t indexOffset, float* samples,
                                       const char* equation, int equationHigh,
                                       TraceDataProc proc, char* message, int high);
