#include "ParametricPlot.h"

#include "OnlineFill.h"

// stub: until ParametricPlot is built
bool IsExportable_ParametricPlot(const AnalysisFunctionRecord& function) {
  return qm::IsWholeTraceKind(function.Kind);
}

// stub: until ParametricPlot is built
bool LoadOne_ParametricPlot(int32_t, int32_t, int32_t, SweepRecord*& sweep, TraceRecord*& yTrace,
                            TraceRecord*& xTrace, void*& xValues, void*& yValues, int32_t& count,
                            bool& isLReal) {
  sweep = nullptr;
  yTrace = xTrace = nullptr;
  xValues = yValues = nullptr;
  count = 0;
  isLReal = false;
  return false;
}
