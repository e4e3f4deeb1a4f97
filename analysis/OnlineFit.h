// analysis/OnlineFit.h
// Measurements on the cursor-bounded samples of one trace (means, extrema with their time or
// stimulus position, charges, threshold crossings, action-potential measures), the stimulus
// amplitude of a segment, the value of a trace's solution, and trace equations evaluated over
// the samples of a trace.
//
// Every measurement reads the samples handed to it and writes only its result (and, where said,
// the function's AnchorPosition and bounds). Copies go to the scratch vector of the state record
// (State_StimBase.ScratchVector); a range that does not fit there gives NaN. The function
// record's DoFit holds the stored "no fit" flag: TRUE leaves the cubic refinement of an
// extremum out.
#pragma once
#include <cstdint>

#include "OnlineTree.h"

struct SweepRecord;
struct TraceRecord;
// The samples and point count of the trace of a trace count in the sweep (context); FALSE with
// a message when there is none.
using TraceDataProc = bool (*)(int32_t traceCount, void* context, TraceRecord*& trace,
                               float*& data, int32_t& points, char* message, int high);

// Evaluates the equation once per point and writes each result over the point (samples[0] is
// the point of index firstIndex). The equation sees "x" (from xStart in steps of xInterval),
// "y" (the point's value before it is replaced), "Q" (the running trapezoidal integral of the
// values before the call), "dt" (the slope to the point) and "i" (the index), and with a sweep
// as context the traces TR[k] through proc. Returns the number of points replaced: the point
// count, or on failure (with the message) the points computed before the one that failed.
// Nil samples are allowed only for a single point without a context.
int32_t ComputeTraceEquation_OnlineFit(void* context, double xStart, double xInterval,
                                       int32_t points, int32_t firstIndex, float* samples,
                                       const char* equation, int equationHigh,
                                       TraceDataProc proc, char* message, int high);

// ---- measurements on the cursor-bounded samples of one trace --------------------------------
// NaN is "no value" throughout.

// The stimulus amplitude of the segment (StimSegmentRecord) for the sweep; for an imaging trace
// its excitation wavelength.
double SegmentAmplitude_OnlineFit(const SweepRecord* sweep, const TraceRecord* trace,
                                  void* stimulation, void* segment);
// The mean of the valid samples; NaN for none.
double ComputeMean_OnlineFit(const TraceRecord* trace, const float* samples, int32_t count);
// The value of the trace's internal (TRUE) or external solution: the solution base's when it
// has the solution, else the value stored with the trace.
double SolutionToValue_OnlineFit(const TraceRecord* trace, bool internal);
// Finds the bounds of a peak in the segment (samples from the segment start, segmentPoints of
// them); TRUE with the first and last sample (trace indices) and the function's bounds set.
bool ComputeAutoPeak_OnlineFit(AnalysisFunctionRecord& function, void* series, void* sweep,
                               TraceRecord* trace, void* stimulation, const float* samples,
                               int32_t segmentStart, int32_t segmentPoints, int32_t& first,
                               int32_t& last);
// The value, time or stimulus position of the extremum by the function's kind (samples from
// the first index on, last - first + 1 of them).
double MinMax_OnlineFit(AnalysisFunctionRecord& function, void* series, void* sweep,
                        TraceRecord* trace, void* stimulation, void* daChannel, void* segment,
                        const float* samples, int32_t segmentStart, int32_t segmentPoints,
                        int32_t first, int32_t last);
// Sums of the positive samples, and of the magnitudes of the negative ones; unscaled.
double ComputeAnodicIntegral_OnlineFit(const float* samples, int32_t count);
double ComputeCathodicIntegral_OnlineFit(const float* samples, int32_t count);
// The time of the first crossing of the threshold in the function's search direction, the
// means of `averaged` points compared.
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
// One action-potential measure by the function's kind (84 .. 95) over the function's segment
// and the next, less the baseline of the segment before.
double RiseTimeFit_OnlineFit(void* stimulation, void* sweep, TraceRecord* trace,
                             AnalysisFunctionRecord& function);

namespace qm {

// The point names of a trace equation.
struct TraceEquationPoint {
  void* sweep;            // nil: no traces by trace count
  TraceDataProc traceData;
  double x, y, q, dt;
  int32_t index;
};

// What the measurements need of modules above them. Each has a harmless default; the owner
// installs its own when it initialises.
struct OnlineFitServices {
  // Evaluates an equation at one point of a trace with the program's formula names (the
  // formula names). The default knows the point's own names (x, y, Q, dt, i).
  bool (*evaluatePoint)(const char* text, int high, TraceEquationPoint& point, double& result,
                        char* message, int messageHigh);
  // Photometry: whether a trace is an imaging trace, and its excitation wavelength in a sweep.
  // The defaults know no imaging traces.
  bool (*isImagingTrace)(const TraceRecord& trace);
  double (*imagingWavelength)(const TraceRecord& trace, int32_t sweepNumber, void* stimulation);
  // The numeric value of a solution number in the open set's solutions; FALSE when the set
  // holds none of that number (the default: no solutions), and the trace's own value is taken.
  bool (*solutionValue)(int32_t number, double& value);
};
OnlineFitServices& OnlineFitHooks();
void ResetOnlineFitHooks();

}  // namespace qm
