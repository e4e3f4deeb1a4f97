#include "ParserProcs.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "Display.h"
#include "OnlineFit.h"
#include "OnlineRun.h"
#include "Parser.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "Strings.h"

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

namespace {

bool Fail(char* errorText, int errorHigh, std::string_view message) {
  Assign_Strings(errorText, errorHigh, message);
  return false;
}

// The index in brackets after a name (F[k], V[k], TR[k]): itself a formula, rounded.
bool Index(const char* text, int textHigh, int32_t& position, int32_t& index, char* errorText,
           int errorHigh, void* context) {
  char argument[256] = {};
  if (!ExtractArgumentsString_Parser(text, textHigh, position, argument, 255, errorText,
                                     errorHigh))
    return false;
  double value = 0;
  int32_t at = 0;
  if (!StringToReal_Parser(argument, 255, value, errorText, errorHigh, at,
                           ParserExtension_ParserProcs, context))
    return false;
  if (!std::isfinite(value) || std::fabs(value) > 1e9)
    return Fail(errorText, errorHigh, "Illegal index");
  index = int32_t(std::lround(value));
  return true;
}

}  // namespace

// stub: until ParserProcs is built; knows the amplitude of a DAC-scaling equation (AMPL), the
// point values of a trace (X, Y, Q, DT, I), the analysis results F[k], the I/O values V[k] and
// the samples of the traces TR[k] at the point's index.
bool ParserExtension_ParserProcs(bool mode, const char* name, const char* text, int textHigh,
                                 int32_t& position, double, bool& isValue, double& value,
                                 char* errorText, int errorHigh, void* context) {
  isValue = false;
  auto* args = static_cast<ParserExtensionArgs*>(context);
  auto is = [&](const char* n) { return std::strncmp(name, n, 26) == 0; };
  if (args && mode) {
    if (args->AmplMode && is("AMPL")) value = args->Ampl, isValue = true;
    else if (args->TraceMode && is("X")) value = args->X, isValue = true;
    else if (args->TraceMode && is("Y")) value = args->Y, isValue = true;
    else if (args->TraceMode && is("Q")) value = args->Q, isValue = true;
    else if (args->TraceMode && is("DT")) value = args->Dt, isValue = true;
    else if (args->TraceMode && is("I")) value = args->Index, isValue = true;
    if (isValue) return true;
    int32_t k = 0;
    if (is("F")) {
      if (!Index(text, textHigh, position, k, errorText, errorHigh, context)) return false;
      args->LastFunction = k;
      value = GetLastResult_OnlineRun(k);
      isValue = true;
      return true;
    }
    if (is("V")) {
      if (!Index(text, textHigh, position, k, errorText, errorHigh, context)) return false;
      if (k < 1 || k > 32) return Fail(errorText, errorHigh, "Value index out of range");
      value = Settings_Setup.Value[k - 1];
      isValue = true;
      return true;
    }
    if (is("TR")) {
      if (!Index(text, textHigh, position, k, errorText, errorHigh, context)) return false;
      TraceRecord* trace = nullptr;
      float* data = nullptr;
      int32_t points = 0;
      if (!args->TraceCountToData ||
          !args->TraceCountToData(k, args->Sweep, trace, data, points, errorText, errorHigh))
        return false;
      value = args->Index >= 0 && args->Index < points
                  ? double(data[args->Index])
                  : std::numeric_limits<double>::quiet_NaN();
      isValue = true;
      return true;
    }
  }
  return Fail(errorText, errorHigh, "Unknown token");
}

namespace {

// A formula of the online analysis, with the sweep being evaluated for TR[k].
bool EvaluateAnalysisFormula(const char* text, int high, void* sweep, double& result,
                             int32_t& function, char* message, int messageHigh,
                             int32_t& position) {
  ParserExtensionArgs args;
  InitExtensionArgs_ParserProcs(args);
  args.Sweep = sweep;
  const bool ok = StringToReal_Parser(text, high, result, message, messageHigh, position,
                                      ParserExtension_ParserProcs, &args);
  function = args.LastFunction;
  return ok;
}

// A trace equation at one point: the point's names, the formula names and, with a sweep, its
// traces by trace count.
bool EvaluateTracePoint(const char* text, int high, qm::TraceEquationPoint& point,
                        double& result, char* message, int messageHigh) {
  ParserExtensionArgs args;
  InitExtensionArgs_ParserProcs(args);
  args.TraceMode = true;
  args.Sweep = point.sweep;
  args.TraceCountToData = point.traceData;
  args.X = point.x;
  args.Y = point.y;
  args.Q = point.q;
  args.Dt = point.dt;
  args.Index = point.index;
  int32_t position = 0;
  return StringToReal_Parser(text, high, result, message, messageHigh, position,
                             ParserExtension_ParserProcs, &args);
}

}  // namespace

void InitModule_ParserProcs() {
  qm::OnlineRunHooks().evaluateFormula = EvaluateAnalysisFormula;
  qm::OnlineFitHooks().evaluatePoint = EvaluateTracePoint;
}
