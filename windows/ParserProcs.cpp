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

void InitExtensionArgs_ParserProcs(ParserExtensionArgs& args) {
  // stub: until ParserProcs is built; the stored-data trace access is not there yet.
  args = ParserExtensionArgs{};
  args.TraceCountToData = OnlinePulsed_TraceCountToDataAdr_ParserProcs;
}

#include <cstring>

// stub: until ParserProcs is built; knows the amplitude of a DAC-scaling equation (AMPL) and
// the point values of a trace (X, Y, DT, I).
bool ParserExtension_ParserProcs(bool, const char* name, const char*, int, int32_t&, double,
                                 bool& isValue, double& value, char* errorText, int errorHigh,
                                 void* context) {
  isValue = false;
  const auto* args = static_cast<const ParserExtensionArgs*>(context);
  auto is = [&](const char* n) { return std::strncmp(name, n, 26) == 0; };
  if (args) {
    if (args->AmplMode && is("AMPL")) value = args->Ampl, isValue = true;
    else if (args->TraceMode && is("X")) value = args->X, isValue = true;
    else if (args->TraceMode && is("Y")) value = args->Y, isValue = true;
    else if (args->TraceMode && is("DT")) value = args->Dt, isValue = true;
    else if (args->TraceMode && is("I")) value = args->Index, isValue = true;
  }
  if (isValue) return true;
  Assign_Strings(errorText, errorHigh, "Unknown token");
  return false;
}
