// analysis/OnlineFit.h
// Fits and equation evaluation of the online analysis.
#pragma once
#include <cstdint>

#include "OnlineTree.h"

struct SweepRecord;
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

// ---- measurements on the cursor-bounded samples of one trace --------------------------------
// NaN is "no value" throughout.

// The stimulus amplitude of the segment (StimSegmentRecord) for the sweep.
double SegmentAmplitude_OnlineFit(const SweepRecord* sweep, const TraceRecord* trace,
                                  void* stimulation, void* segment);
// The mean of the valid samples.
double ComputeMean_OnlineFit(const TraceRecord* trace, const float* samples, int32_t count);
// The value of the trace's internal (TRUE) or external solution.
double SolutionToValue_OnlineFit(const TraceRecord* trace, bool internal);
// Finds the bounds of a peak in the segment (samples from the segment start); TRUE with the
// first and last sample (trace indices) when found.
bool ComputeAutoPeak_OnlineFit(AnalysisFunctionRecord& function, void* series, void* sweep,
                               TraceRecord* trace, void* stimulation, const float* samples,
                               int32_t segmentStart, int32_t segmentPoints, int32_t& first,
                               int32_t& last);
// The value, time or stimulus position of the extremum by the function's kind (samples from
// the first index on).
double MinMax_OnlineFit(AnalysisFunctionRecord& function, void* series, void* sweep,
                        TraceRecord* trace, void* stimulation, void* daChannel, void* segment,
                        const float* samples, int32_t segmentStart, int32_t segmentPoints,
                        int32_t first, int32_t last);
// Sums of the positive samples, and of the magnitudes of the negative ones.
double ComputeAnodicIntegral_OnlineFit(const float* samples, int32_t count);
double ComputeCathodicIntegral_OnlineFit(const float* samples, int32_t count);
// The time of the first crossing of the threshold.
double ComputeThresholdTime_OnlineFit(AnalysisFunctionRecord& function, const TraceRecord* trace,
                                      double threshold, const float* samples, int32_t count,
                                      int32_t averaged, int32_t segmentStart, int32_t first);
// The number of crossings of the threshold in the direction (0 both, 1 rising, 2 falling).
double ComputeThresholdCrossings_OnlineFit(double threshold, const float* samples,
                                           int32_t count, int32_t averaged, uint8_t direction);
// The X position of the first crossing (the X trace's value, or the stimulus amplitude when
// xTraceCount is below 1); the X unit is written into unit.
double ComputeThresholdAmpl_OnlineFit(AnalysisFunctionRecord& function, void* stimulation,
                                      void* series, void* sweep, TraceRecord* trace,
                                      int32_t xTraceCount, double threshold,
                                      const float* samples, int32_t count, int32_t averaged,
                                      int32_t first, char* unit, int unitHigh);
// One action-potential measure by the function's kind (84 .. 95).
double RiseTimeFit_OnlineFit(void* stimulation, void* sweep, TraceRecord* trace,
                             AnalysisFunctionRecord& function);
