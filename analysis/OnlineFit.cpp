#include "OnlineFit.h"

#include <cstring>
#include <limits>
#include <string>

#include "Parser.h"
#include "StimDecode.h"
#include "Strings.h"

namespace {
struct EquationPoint {
  double x;
  double y;
};

// X and Y are the only names the equation can use until the analysis's own names exist.
bool PointNames(bool mode, const char* name, const char*, int, int32_t&, double, bool& isValue,
                double& value, char* errorText, int errorHigh, void* context) {
  const auto* p = static_cast<const EquationPoint*>(context);
  if (mode && std::strncmp(name, "X", 26) == 0) {
    isValue = true;
    value = p->x;
    return true;
  }
  if (mode && std::strncmp(name, "Y", 26) == 0) {
    isValue = true;
    value = p->y;
    return true;
  }
  Assign_Strings(errorText, errorHigh, "Unknown token");
  return false;
}
}  // namespace

// stub: until OnlineFit is built
int32_t ComputeTraceEquation_OnlineFit(void* context, double xStart, double xInterval,
                                       int32_t points, int32_t indexOffset, float* samples,
                                       const char* equation, int equationHigh, TraceDataProc,
                                       char* message, int high) {
  if ((context && !samples) || (!context && points > 1)) {
    Assign_Strings(message, high, "Equation: calling with illegal parameters");
    return 0;
  }
  for (int32_t i = 0; i < points; ++i) {
    EquationPoint p{xStart + double(i + indexOffset) * xInterval, samples ? samples[i] : 0.0};
    double result = 0;
    int32_t position = 0;
    if (!StringToReal_Parser(equation, equationHigh, result, message, high, position,
                             PointNames, &p))
      return 0;
    if (samples) samples[i] = float(result);
  }
  return points;
}

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

// stub: until OnlineFit is built; the plain stimulus amplitude (no imaging traces).
double SegmentAmplitude_OnlineFit(const SweepRecord* sweep, const TraceRecord* trace,
                                  void* stimulation, void* segment) {
  if (!sweep || !trace || !stimulation || !segment) return kNaN;
  return SegmentAmplitude_StimDecode(sweep, trace, stimulation, segment);
}

// stub: until OnlineFit is built
double ComputeMean_OnlineFit(const TraceRecord*, const float*, int32_t) { return kNaN; }

// stub: until OnlineFit is built
double SolutionToValue_OnlineFit(const TraceRecord*, bool) { return kNaN; }

// stub: until OnlineFit is built
bool ComputeAutoPeak_OnlineFit(AnalysisFunctionRecord&, void*, void*, TraceRecord*, void*,
                               const float*, int32_t, int32_t, int32_t&, int32_t&) {
  return false;
}

// stub: until OnlineFit is built
double MinMax_OnlineFit(AnalysisFunctionRecord&, void*, void*, TraceRecord*, void*, void*, void*,
                        const float*, int32_t, int32_t, int32_t, int32_t) {
  return kNaN;
}

// stub: until OnlineFit is built
double ComputeAnodicIntegral_OnlineFit(const float*, int32_t) { return kNaN; }

// stub: until OnlineFit is built
double ComputeCathodicIntegral_OnlineFit(const float*, int32_t) { return kNaN; }

// stub: until OnlineFit is built
double ComputeThresholdTime_OnlineFit(AnalysisFunctionRecord&, const TraceRecord*, double,
                                      const float*, int32_t, int32_t, int32_t, int32_t) {
  return kNaN;
}

// stub: until OnlineFit is built
double ComputeThresholdCrossings_OnlineFit(double, const float*, int32_t, int32_t, uint8_t) {
  return kNaN;
}

// stub: until OnlineFit is built
double ComputeThresholdAmpl_OnlineFit(AnalysisFunctionRecord&, void*, void*, void*, TraceRecord*,
                                      int32_t, double, const float*, int32_t, int32_t, int32_t,
                                      char*, int) {
  return kNaN;
}

// stub: until OnlineFit is built
double RiseTimeFit_OnlineFit(void*, void*, TraceRecord*, AnalysisFunctionRecord&) { return kNaN; }
