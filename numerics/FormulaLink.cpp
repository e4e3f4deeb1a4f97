/*
 * Supplies the default hooks that let formulas resolve names, find trace data and recompute
 * samples. The Formulas table starts as a copy of kDefaults, so single entries can be replaced and
 * ResetFormulas restores the whole set. PointEquation evaluates an equation sample by sample, with
 * PointNames answering for the current point; SweepTraceData turns a trace count into a sample
 * pointer by way of FindByCount.
 */
#include "FormulaLink.h"

#include <cstring>
#include <string>

#include "DataTreeRecords.h"
#include "Strings.h"
#include "TraceBuffer.h"
#include "Tree.h"

namespace qm {

namespace {

// Reads the hook from Formulas at each call, so a replaced traceData reaches the parser arguments.
void PlainArgs(ParserExtensionArgs& args) {
  args = ParserExtensionArgs{};
  args.TraceCountToData = Formulas.traceData;
}

bool PointAndAmplitudeNames(bool, const char* name, const char*, int, int32_t&, double,
                            bool& isValue, double& value, char* errorText, int errorHigh,
                            void* context) {
  isValue = false;
  const auto* args = static_cast<const ParserExtensionArgs*>(context);
  // The literals are shorter than 26 characters, so their terminator is compared too and only the
  // whole name matches, case included.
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

// The trace of trace count in the sweep: the child at that place when its count matches, else
// the first child with the count; 33 .. 36 are the trace buffers.
bool FindByCount(void* sweep, int32_t count, TraceRecord*& trace) {
  trace = nullptr;
  if (count > 32) {
    trace = Trace_TraceBuffer(Target_TraceBuffer(count));
    return trace != nullptr;
  }
  const int32_t n = Entries_Tree(sweep);
  if (count >= 1 && count <= n) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, count));
    if (t && t->TraceCount == count) trace = t;
  }
  // Reached with trace still null when the place and the count disagree, for example after
  // children were reordered.
  for (int32_t i = 1; i <= n && !trace; ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    if (t && t->TraceCount == count) trace = t;
  }
  return trace != nullptr;
}

bool SweepTraceData(int32_t traceCount, void* sweep, TraceRecord*& trace, float*& data,
                    int32_t& points, char* message, int high) {
  trace = nullptr;
  data = nullptr;
  if (sweep && FindByCount(sweep, traceCount, trace) && trace->DataBuffer) {
    data = static_cast<float*>(trace->DataBuffer);
    const int32_t own = trace->LoadedPoints > 0 ? trace->LoadedPoints : trace->DataPoints;
    // With 500 points of its own, a request for 0 or 800 becomes 500, while 200 stays.
    if (points == 0 || points > own) points = own;
    return true;
  }
  // The lookup may have found a trace that has no data buffer; clearing it keeps failure results
  // uniform.
  trace = nullptr;
  Assign_Strings(message, high, "Trace-" + std::to_string(traceCount) + " not found");
  return false;
}

struct EquationPoint {
  double x;
  double y;
};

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

int32_t PointEquation(void* context, double xStart, double xInterval, int32_t points,
                      int32_t indexOffset, float* samples, const char* equation, int equationHigh,
                      TraceCountToDataAdrProc, char* message, int high) {
  // Without a context at most one point is evaluated, and samples may then be null.
  if ((context && !samples) || (!context && points > 1)) {
    Assign_Strings(message, high, "Equation: calling with illegal parameters");
    return 0;
  }
  for (int32_t i = 0; i < points; ++i) {
    // With xStart 10, interval 0.5 and offset 4, i = 2 gives x = 13; y is the sample's value
    // before it is overwritten.
    EquationPoint p{xStart + double(i + indexOffset) * xInterval, samples ? samples[i] : 0.0};
    double result = 0;
    int32_t position = 0;
    // On failure the return value counts the finished points, whose samples are already replaced.
    if (!StringToReal_Parser(equation, equationHigh, result, message, high, position, PointNames,
                             &p))
      return i;
    if (samples) samples[i] = float(result);
  }
  return points;
}

void NoEditor(char*, int, const char*, bool, bool, void (*)()) {}

constexpr FormulaHooks kDefaults{
    .initExtensionArgs = PlainArgs,
    .nameHook = PointAndAmplitudeNames,
    .traceData = SweepTraceData,
    .traceEquation = PointEquation,
    .editEquation = NoEditor,
};

}  // namespace

FormulaHooks Formulas = kDefaults;

void ResetFormulas() { Formulas = kDefaults; }

}  // namespace qm
