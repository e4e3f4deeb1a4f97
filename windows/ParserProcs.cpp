#include "ParserProcs.h"

#include "Display.h"
#include "Pulsed.h"
#include "Strings.h"

#include <string>

// stub: until ParserProcs is built
bool OnlinePulsed_TraceCountToDataAdr_ParserProcs(int32_t traceCount, void* sweep,
                                                  TraceRecord*& trace, float*& data,
                                                  int32_t& points, char* message, int high) {
  trace = nullptr;
  data = nullptr;
  if (sweep && TraceCountToTrace_Display(sweep, traceCount, trace) && trace->DataBuffer) {
    data = static_cast<float*>(trace->DataBuffer);
    const int32_t own = trace->LoadedPoints > 0 ? trace->LoadedPoints : trace->DataPoints;
    if (points == 0 || points > own) points = own;
    return true;
  }
  trace = nullptr;
  Assign_Strings(message, high, "Trace-" + std::to_string(traceCount) + " not found");
  return false;
}
