/*
 * Supplies formula evaluation with the names that depend on program state and fetches the samples
 * behind tr[..] and tb[..]. The parser calls ParserExtension_ParserProcs for a name, first in a
 * parse phase (mode true) with the formula text and then, for functions, in an apply phase with
 * the computed argument. Everything a name may read beyond the global records comes through one
 * ParserExtensionArgs, which has to be initialised before its fields are set. Its TraceCountToData
 * pointer decides whether a trace is looked up in a stored file, with loading on demand, or in the
 * memory of the sweep just acquired. The module's initialisation hands two ready-made evaluators
 * to the online analysis and to the fit as hooks.
 */
#include "ParserProcs.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "Amplifier.h"
#include "DataFile.h"
#include "Display.h"
#include "MacEnv.h"
#include "ModDialog.h"
#include "MacroItem.h"
#include "ModDialogUt.h"
#include "OnlineFit.h"
#include "OnlineRun.h"
#include "OsciBase.h"
#include "OsciDialog.h"
#include "Parser.h"
#include "ProtMacros.h"
#include "Pulsed.h"
#include "RemoteLink.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TempBuffer.h"
#include "TermIO.h"
#include "TraceBuffer.h"

namespace {

// The result is FALSE on every call, so a caller can store the message and leave in one return
// statement. Give is the counterpart for success.
bool Fail(char* errorText, int errorHigh, std::string_view message) {
  Assign_Strings(errorText, errorHigh, message);
  return false;
}

bool FailIndex(char* errorText, int errorHigh) {
  return Fail(errorText, errorHigh, "Incorrect function index");
}

// The argument of a function rounded to the nearest integer, halves away from zero; FALSE for
// a value no index can be.
bool RoundedIndex(double argument, int32_t& index) {
  // The limit lies below 2147483647, so the cast to int32_t stays defined. The isfinite test is
  // needed for NaN, which would pass the comparison. 2.5 becomes 3 and -2.5 becomes -3.
  if (!std::isfinite(argument) || std::fabs(argument) > 2.0e9) return false;
  index = int32_t(std::round(argument));
  return true;
}

// Setting isValue is what tells the parser that the name is settled. A plain TRUE without it means
// a known function that still waits for its argument.
bool Give(double result, bool& isValue, double& value) {
  value = result;
  isValue = true;
  return true;
}

// icon[descriptor]: the numeric value of the dialog item named. A password item is never read:
// its content must not leak into a formula's result or a macro's log.
bool IconValue(const char* text, int textHigh, int32_t& position, double& value,
               char* errorText, int errorHigh) {
  char descriptor[80] = {};
  if (!ExtractArgumentsString_Parser(text, textHigh, position, descriptor, 79, errorText,
                                     errorHigh))
    return false;
  DialogRecord* dialog = nullptr;
  MacroItem source{};
  // The item is located before its value is read, so that a password item can be refused first. It
  // gets the same message as an unknown descriptor, and the error does not tell the two apart.
  if (!qm::Remote.getDialogItem(descriptor, 79, 0, dialog, source)) return FailIndex(errorText, errorHigh);
  if (source.ItemNumber != -2) {
    const DialogItem* item = qm::dialog::ItemOf(dialog, source.ItemNumber);
    if (item == nullptr || item->Password) return FailIndex(errorText, errorHigh);
  }
  // The detailed reason goes into a local message and is dropped. The formula's user sees the
  // general index error instead.
  bool isNumber = true;
  char message[128];
  if (!GetItemValue_ProtMacros(descriptor, 79, false, false, value, isNumber, nullptr, -1,
                               message, 127))
    return FailIndex(errorText, errorHigh);
  return true;
}

// The trace count of a trace ID: the entry of the oscilloscope's trace list with this text, for
// the shown trace counts; 0 when none is equal.
int32_t TraceIdToCount(const char* id) {
  // Counts are 1-based. When several entries carry the same text, the lowest count wins, and empty
  // entries are skipped so that they cannot match.
  const int32_t shown = Settings_Setup.ShownTraces;
  for (int32_t k = 1; k <= shown; ++k) {
    char entry[80] = {};
    GetListText_ModDialogUt(&Dialog_OsciDialog, qm::osci::kDispTrace, k, entry);
    if (entry[0] != 0 && EqualCap_Strings(entry, 79, id, 79)) return k;
  }
  return 0;
}

// Sample Index of the trace of count i.
bool TraceValue(ParserExtensionArgs& a, int32_t i, double& value, char* errorText,
                int errorHigh) {
  // The count is checked before the shortcut below, so a trace number out of range is an error
  // even when there is no sweep to read.
  if (i < 1 || i > Settings_Setup.ShownTraces) return FailIndex(errorText, errorHigh);
  // Without a point or a sweep the value is 0 and not an error, so a formula containing tr[..] can
  // still be evaluated.
  if (a.Index < 0 || a.Sweep == nullptr) {
    value = 0;
    return true;
  }
  TraceRecord* trace = nullptr;
  float* data = nullptr;
  // Goes in as the number of samples needed and comes back as the number available. With Index 10
  // the request is 11; a trace of 10 samples brings back 10, and the test below refuses the access
  // because 10 >= 10.
  int32_t points = a.Index + 1;
  const TraceCountToDataAdrProc lookup =
      a.TraceCountToData ? a.TraceCountToData : Offline_TraceCountToDataAdr_ParserProcs;
  if (!lookup(i, a.Sweep, trace, data, points, errorText, errorHigh)) return false;
  // A successful lookup does not guarantee samples: the online one returns TRUE with whatever
  // DataBuffer holds, null included.
  if (data == nullptr)
    return Fail(errorText, errorHigh, "Data of trace-" + std::to_string(i) + " not found");
  if (a.Index >= points)
    return Fail(errorText, errorHigh, "Overflow of data index of trace-" + std::to_string(i));
  value = double(data[a.Index]);
  return true;
}

// Sample Index of trace buffer i (1 .. 4).
bool BufferValue(const ParserExtensionArgs& a, int32_t i, double& value, char* errorText,
                 int errorHigh) {
  // Formulas count the buffers from 1, Trace_TraceBuffer from 0. No sweep is needed here, so only
  // a negative Index gives the value 0.
  if (i < 1 || i > 4) return FailIndex(errorText, errorHigh);
  if (a.Index < 0) {
    value = 0;
    return true;
  }
  const TraceRecord* trace = Trace_TraceBuffer(i - 1);
  if (trace == nullptr || trace->DataBuffer == nullptr)
    return Fail(errorText, errorHigh, "Buffer-" + std::to_string(i) + " not found");
  if (a.Index >= trace->LoadedPoints)
    return Fail(errorText, errorHigh, "Data index of buffer-" + std::to_string(i) + " overflow");
  value = double(static_cast<const float*>(trace->DataBuffer)[a.Index]);
  return true;
}

// tr in the parse phase: TRUE with isValue when the bracket that follows holds a trace ID.
bool TraceById(ParserExtensionArgs& a, const char* text, int textHigh, int32_t& position,
               bool& isValue, double& value, char* errorText, int errorHigh, bool& byId) {
  byId = false;
  // Looks ahead with its own index and leaves position alone until an ID is certain. For "tr[ 2]"
  // it stops at the digit and returns TRUE without a value, so the number arrives later as
  // argument. For "tr[Imon]" the letter selects the ID path. An index expression that begins with
  // a letter, such as tr[v[1]], is therefore read as an ID too.
  int32_t p = position + 1;
  while (p <= textHigh && text[p] == ' ') ++p;
  if (p > textHigh || (text[p] != '(' && text[p] != '[' && text[p] != '{')) return true;
  ++p;
  while (p <= textHigh && text[p] == ' ') ++p;
  // The cast matters because isalpha is undefined for negative char values, which characters
  // beyond ASCII can have.
  if (p > textHigh || !std::isalpha(static_cast<unsigned char>(text[p]))) return true;
  byId = true;
  char id[80] = {};
  if (!ExtractArgumentsString_Parser(text, textHigh, position, id, 79, errorText, errorHigh))
    return false;
  // Trim_ParserProcs leaves trailing tabs in place, so they are removed separately before the ID
  // is compared with the list.
  Trim_ParserProcs(id);
  TrimTrailing_Strings(id, '\t');
  const int32_t count = TraceIdToCount(id);
  // An ID that names no trace has been consumed all the same and chooses no trace.
  if (count == 0) return FailIndex(errorText, errorHigh);
  double result = 0;
  if (!TraceValue(a, count, result, errorText, errorHigh)) return false;
  return Give(result, isValue, value);
}

}  // namespace

// Replaces the whole record, so call it before setting any field of your own.
void InitExtensionArgs_ParserProcs(ParserExtensionArgs& args) {
  args = ParserExtensionArgs{};
  args.TraceCountToData = Offline_TraceCountToDataAdr_ParserProcs;
}

// There are three outcomes: FALSE with a message, TRUE with isValue and the value, or TRUE without
// isValue in the parse phase, which accepts the name as a function. Names are compared in
// capitals, exactly as passed in.
bool ParserExtension_ParserProcs(bool mode, const char* name, const char* text, int textHigh,
                                 int32_t& position, double argument, bool& isValue,
                                 double& value, char* errorText, int errorHigh, void* context) {
  isValue = false;
  auto* a = static_cast<ParserExtensionArgs*>(context);
  // Reads at most 26 characters, so a name that fills its field without a terminator is not
  // overrun.
  const std::string_view n(name, strnlen(name, 26));
  auto unknown = [&] {
    return EmptyExtensionProc_Parser(mode, name, text, textHigh, position, argument, isValue,
                                     value, errorText, errorHigh, context);
  };
  // The empty name must be turned away here, because the switch below reads n[0].
  if (a == nullptr || n.empty()) return unknown();
  // Only the first four characters are compared. The descriptor stands in the formula text and is
  // not a number, so the value has to be fetched in the parse phase; the apply phase does not know
  // the name.
  if (n.substr(0, 4) == "ICON") {
    if (!mode) return unknown();
    double result = 0;
    if (!IconValue(text, textHigh, position, result, errorText, errorHigh)) return false;
    return Give(result, isValue, value);
  }
  // Outside trace mode the point names, tr and tb fall through to unknown(), as a misspelt name
  // does.
  const bool trace = a->TraceMode;
  int32_t i = 0;
  // The functions: known in the parse phase, their value from the argument in the apply phase.
  auto function = [&](bool known) -> int {  // -1 not this kind, 0 parse phase, 1 apply
    if (!known) return -1;
    return mode ? 0 : 1;
  };
  switch (n[0]) {
    case 'A':
      if (n == "AMPL" && a->AmplMode) return Give(a->Ampl, isValue, value);
      break;
    case 'D':
      if (n == "DT" && trace) return Give(a->Dt, isValue, value);
      break;
    case 'F':
      if (n == "F") {
        if (mode) return true;
        if (!RoundedIndex(argument, i) || i < 1 || i > Settings_Setup.OnlineResults)
          return FailIndex(errorText, errorHigh);
        // Set only after the range check, so it holds a valid index. EvaluateAnalysisFormula
        // passes it on to its caller.
        a->LastFunction = i;
        return Give(GetLastResult_OnlineRun(i), isValue, value);
      }
      break;
    case 'I':
      if (n == "I" && trace) return Give(double(a->Index), isValue, value);
      break;
    case 'P':
      if (n == "P") {
        if (mode) return true;
        double result = 0;
        char line[128] = {};
        // The order of the tests keeps an invalid index away from the amplifier query. p[1] asks
        // for parameter 0, p[32] for 31.
        if (!RoundedIndex(argument, i) || i < 1 || i > 32 ||
            !GetParamValue_Amplifier(i - 1, result, line, 127))
          return FailIndex(errorText, errorHigh);
        return Give(result, isValue, value);
      }
      break;
    case 'Q':
      if (n == "Q" && trace) return Give(a->Q, isValue, value);
      break;
    case 'T':
      if (n == "TB" && trace) {
        // function(true) is 0 in the parse phase, so this is the same early exit as the mode test
        // of the other functions.
        if (function(true) == 0) return true;
        double result = 0;
        if (!RoundedIndex(argument, i)) return FailIndex(errorText, errorHigh);
        if (!BufferValue(*a, i, result, errorText, errorHigh)) return false;
        return Give(result, isValue, value);
      }
      if (n == "TR" && trace) {
        if (mode) {
          bool byId = false;
          return TraceById(*a, text, textHigh, position, isValue, value, errorText, errorHigh,
                           byId);
        }
        double result = 0;
        if (!RoundedIndex(argument, i)) return FailIndex(errorText, errorHigh);
        if (!TraceValue(*a, i, result, errorText, errorHigh)) return false;
        return Give(result, isValue, value);
      }
      break;
    case 'V':
      if (n == "V") {
        if (mode) return true;
        // v[1] reads Value[0] and v[32] reads Value[31]; anything else would index outside that
        // range.
        if (!RoundedIndex(argument, i) || i < 1 || i > 32) return FailIndex(errorText, errorHigh);
        return Give(Settings_Setup.Value[i - 1], isValue, value);
      }
      break;
    case 'X':
      if (n == "X") {
        // Tested before trace mode, so within a piecewise equation x is RangeX even when TraceMode
        // is set as well. XAllowed is off while a bound is evaluated, since a bound must not
        // depend on x.
        if (a->RangeMode) {
          if (!a->XAllowed) return Fail(errorText, errorHigh, "X not allowed in range expression");
          return Give(a->RangeX, isValue, value);
        }
        if (trace) return Give(a->X, isValue, value);
      }
      break;
    case 'Y':
      if (n == "Y" && trace) return Give(a->Y, isValue, value);
      break;
    default:
      break;
  }
  return unknown();
}

bool Offline_TraceCountToDataAdr_ParserProcs(int32_t traceCount, void* sweep,
                                             TraceRecord*& trace, float*& data, int32_t& points,
                                             char* message, int high) {
  trace = nullptr;
  data = nullptr;
  if (sweep == nullptr || !TraceCountToTrace_Display(sweep, traceCount, trace) || !trace) {
    const std::string n = std::to_string(traceCount);
    // The lookup may have touched trace before failing, so the caller gets a clean null and no
    // points.
    trace = nullptr;
    points = 0;
    return Fail(message, high, "Trace-" + n + " not found");
  }
  data = GetTraceData_Display(nullptr, sweep, trace, false);
  if (data != nullptr) {
    points = trace->LoadedPoints;
    return true;
  }
  const std::string n = std::to_string(traceCount);
  float* buffer = nullptr;
  int32_t bytes = 0;
  bool same = false;
  // When same is set, the buffer already holds this trace and the load below is skipped.
  if (!Get_TempBuffer(trace, traceCount, buffer, bytes, same) || buffer == nullptr)
    return Fail(message, high, "Out of memory while allocating buffer for trace-" + n);
  // The count is the smallest of the trace's points, the acquisition limit when one is set, and
  // what fits into the buffer at 4 bytes a sample. 1500 points need 6000 bytes; in a buffer of
  // 4000 they are cut to 1000. The 64-bit product avoids an overflow for large counts.
  int32_t count = trace->DataPoints;
  if (State_StimBase.MaxSamplePoints > 0 && count > State_StimBase.MaxSamplePoints)
    count = State_StimBase.MaxSamplePoints;
  if (int64_t(count) * 4 > bytes) count = bytes / 4;
  if (!same) {
    // The trace borrows the shared buffer for this load only; its record is then as it was,
    // on every path, so it never claims samples its own buffer does not hold.
    void* const savedBuffer = trace->DataBuffer;
    BufferDescriptor* const savedHeap = trace->DataHeap;
    const int32_t savedBytes = trace->BufferBytes;
    const int32_t savedLoaded = trace->LoadedPoints;
    const int32_t savedFirst = trace->FirstLoadedPoint;
    trace->DataBuffer = buffer;
    trace->BufferBytes = bytes;
    trace->DataHeap = nullptr;
    const bool loaded = LoadTrace_DataFile(sweep, trace, nullptr, count, 0, false, true);
    // Must be read before the restore below, which puts the old LoadedPoints back.
    if (loaded) count = trace->LoadedPoints;
    trace->DataBuffer = savedBuffer;
    trace->DataHeap = savedHeap;
    trace->BufferBytes = savedBytes;
    trace->LoadedPoints = savedLoaded;
    trace->FirstLoadedPoint = savedFirst;
    // Tested only after the record is restored. For a count outside 1 .. Slots_TempBuffer - 1,
    // entry 1 is the one cleared.
    if (!loaded) {
      // The slot must not claim a trace it does not hold.
      TempTrace_TempBuffer[traceCount >= 1 && traceCount < Slots_TempBuffer ? traceCount : 1] =
          nullptr;
      return Fail(message, high, "Trace-" + n + " failed to load");
    }
  }
  points = count;
  data = buffer;
  return true;
}

// Reads only what is in memory and loads nothing, so data may be null on success and callers have
// to test it.
bool OnlinePulsed_TraceCountToDataAdr_ParserProcs(int32_t traceCount, void* sweep,
                                                  TraceRecord*& trace, float*& data,
                                                  int32_t& points, char* message, int high) {
  trace = nullptr;
  data = nullptr;
  if (sweep && TraceCountToTrace_Display(sweep, traceCount, trace) && trace) {
    data = static_cast<float*>(trace->DataBuffer);
    const int32_t own = trace->LoadedPoints > 0 ? trace->LoadedPoints : trace->DataPoints;
    // With 100 samples present, a request of 0 or 250 becomes 100, while 11 stays 11.
    if (points == 0 || points > own) points = own;
    return true;
  }
  trace = nullptr;
  return Fail(message, high, "Trace-" + std::to_string(traceCount) + " not found");
}

// The texts are separate from the names ParserExtension_ParserProcs accepts, so a name added or
// changed there needs its line here as well. The two flags correspond to TraceMode and AmplMode.
void WriteHelp_ParserProcs(const char* title, bool traceVariables, bool amplitude) {
  const std::string example = CombinedNames_MacEnv ? "E VHold" : "Amplifier_VHold";
  WriteLine_TermIO(std::string_view(""));
  WriteLine_TermIO(std::string(title ? title : "") + " - Operations:");
  static const char* const kOperations[] = {
      "   +, -, *, /, ^ (power), % (remainder)",
      "   & (and), nor, or, xor (bit operations)",
      "   >, <, = (boolean operations: true=1, false=0)",
      "   abs, rad, deg, round, trunc, ceil, floor",
      "   exp, sqrt, ln, log",
      "   sin, cos, tan, asin, acos, atan",
      "   random",
      "   f[i] (i = analysis function index, 1..n)",
      "   p[i] (i = amplifier parameter index, 1..n)",
      "   v[i] (i = value index, 1..n)"};
  for (const char* line : kOperations) WriteLine_TermIO(std::string_view(line));
  WriteLine_TermIO("   icon[icon descriptor], e.g. 'icon[" + example + "]'");
  if (amplitude) WriteLine_TermIO(std::string_view("   ampl = the given amplitude"));
  if (traceVariables) {
    static const char* const kTrace[] = {
        "   x = trace x-value, i.e. 'x-axis value = x-start + index * x-increment'",
        "   y = trace y-value, i.e. 'amplitude'",
        "   Q = integral up to the respective index,",
        "        i.e. SUM ( y[i] + y[i-1] ) / 2 * dx",
        "   dt = differential between present and preceding y-value,",
        "        i.e. ( y[i] - y[i-1] ) / dx",
        "   i = the given x-axis index",
        "   tr[i] = the y-value of trace with trace-count i, or given trace-ID",
        "   tb[i] = the y-value of i'th buffer"};
    for (const char* line : kTrace) WriteLine_TermIO(std::string_view(line));
  }
  static const char* const kRest[] = {
      "Constants:",
      "   e, pi",
      "Standard operation priorities and bracketing",
      "Example:",
      "   pi + 1.23*sqrt(4^2)",
      "Special case:",
      "   @ as the first character will replace the given label",
      "   by the formula in the equation file with that label."};
  for (const char* line : kRest) WriteLine_TermIO(std::string_view(line));
}

// Each step runs once, in this order, so mixed white space is not removed completely: " \t x"
// keeps the blank after the tab.
void Trim_ParserProcs(char* text, int high) {
  TrimLeading_Strings(text, high, ' ');
  TrimLeading_Strings(text, high, '\t');
  TrimTrailing_Strings(text, high, ' ');
}

namespace {

// A formula of the online analysis, with the sweep being evaluated for tr[..].
bool EvaluateAnalysisFormula(const char* text, int high, void* sweep, double& result,
                             int32_t& function, char* message, int messageHigh,
                             int32_t& position) {
  // Trace mode also makes x, y, q, dt and i legal names here; they read as the cleared value 0.
  ParserExtensionArgs args;
  InitExtensionArgs_ParserProcs(args);
  // tr[..] reads the first point of the sweep's traces.
  args.TraceMode = true;
  args.Sweep = sweep;
  args.TraceCountToData = OnlinePulsed_TraceCountToDataAdr_ParserProcs;
  const bool ok = StringToReal_Parser(text, high, result, message, messageHigh, position,
                                      ParserExtension_ParserProcs, &args);
  // Copied on failure too. It keeps its cleared value when no f[i] was applied.
  function = args.LastFunction;
  return ok;
}

// A trace equation at one point: the point's names, the formula names and, with a sweep, its
// traces by trace count.
bool EvaluateTracePoint(const char* text, int high, qm::TraceEquationPoint& point,
                        double& result, char* message, int messageHigh) {
  // A fresh context for each point, so nothing carries over from the previous one.
  ParserExtensionArgs args;
  InitExtensionArgs_ParserProcs(args);
  args.TraceMode = true;
  args.Sweep = point.sweep;
  // Without a lookup of its own the point keeps the stored-file lookup set by the initialisation.
  // A null sweep makes tr[..] give 0 for a valid count.
  if (point.traceData) args.TraceCountToData = point.traceData;
  args.X = point.x;
  args.Y = point.y;
  args.Q = point.q;
  args.Dt = point.dt;
  args.Index = point.index;
  // The error position stays local; the caller learns of a failure through the result and the
  // message.
  int32_t position = 0;
  return StringToReal_Parser(text, high, result, message, messageHigh, position,
                             ParserExtension_ParserProcs, &args);
}

}  // namespace

// Both evaluators have internal linkage, so other modules can reach them only through these hooks.
void InitModule_ParserProcs() {
  qm::OnlineRunHooks().evaluateFormula = EvaluateAnalysisFormula;
  qm::OnlineFitHooks().evaluatePoint = EvaluateTracePoint;
}
