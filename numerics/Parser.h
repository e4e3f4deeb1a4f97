#pragma once
// The formula parser: one arithmetic formula, given as text, evaluated to one long real in a
// single pass, with names defined by the caller's hook. The module also keeps the list of
// stored equations ("@name formula" lines, with optional "#name params" lines).
#include <cstddef>
#include <cstdint>

#include "Buffer.h"

// The caller's name hook. mode TRUE: name lookup while scanning (position on the name's last
// character; may be moved forward to consume text that belongs to the name); set isValue and
// write the variable's value, or isValue FALSE for a one-argument function. mode FALSE:
// evaluate the function `name` at argument into value. FALSE fails the evaluation with the
// hook's errorText.
using ParserExtensionProc = bool (*)(bool mode, const char* name /* 26 characters */,
                                     const char* text, int textHigh, int32_t& position,
                                     double argument, bool& isValue, double& value,
                                     char* errorText, int errorHigh, void* context);

// One operand with the operator in front of it.
struct FormulaToken {
  double Value;
  ParserExtensionProc Hook;
  void* Context;
  int32_t Depth;     // brackets open where the token stands
  int32_t Priority;  // of the operator in front, 0 to 4
  char Name[26];     // identifier read for this token, upper case
  uint8_t Operator;  // 1 to 13
  uint8_t Function;  // 1 none, 14 to 31
  bool HasValue;
};

extern BufferHandle EquationsHandle_Parser;  // the stored equations; nil when none exist

// TRUE with the value in result; FALSE with result NaN, a message in errorText and position
// (0-based, in the text scanned) where scanning stopped.
bool StringToReal_Parser(const char* text, int textHigh, double& result, char* errorText,
                         int errorHigh, int32_t& position, ParserExtensionProc hook,
                         void* context);
template <std::size_t N, std::size_t M>
bool StringToReal_Parser(const char (&text)[N], double& result, char (&errorText)[M],
                         int32_t& position, ParserExtensionProc hook, void* context) {
  return StringToReal_Parser(text, int(N) - 1, result, errorText, int(M) - 1, position, hook,
                             context);
}

namespace qm {
// Where a failure at `position` begins for a reader of the formula: a failed name stops on the
// name's last character, so this is the name's first letter; any other position is returned
// as it is.
int32_t FormulaErrorStart(const char* text, int textHigh, int32_t position);
}  // namespace qm

// The hook of callers that define no names: "Unknown token".
bool EmptyExtensionProc_Parser(bool mode, const char* name, const char* text, int textHigh,
                               int32_t& position, double argument, bool& isValue,
                               double& value, char* errorText, int errorHigh, void* context);

// For hooks: reads the bracketed text after a name whose last character is at position.
bool ExtractArgumentsString_Parser(const char* text, int textHigh, int32_t& position,
                                   char* argument, int argumentHigh, char* errorText,
                                   int errorHigh);

int32_t FindEquation_Parser(const char* name, int nameHigh, char* text, int textHigh);
int32_t FindEquationAndParams_Parser(const char* name, int nameHigh, char* text, int textHigh,
                                     char* params, int paramsHigh);
int32_t ReplaceEquation_Parser(const char* name, int nameHigh, const char* text, int textHigh);
int32_t ReplaceEquationAndParams_Parser(const char* name, int nameHigh, const char* text,
                                        int textHigh, const char* params, int paramsHigh);
void AppendEquation_Parser(const char* name, int nameHigh, const char* text, int textHigh);
void AppendEquationAndParams_Parser(const char* name, int nameHigh, const char* text,
                                    int textHigh, const char* params, int paramsHigh);

void InitModule_Parser();  // no equation list; seeds the random generator (-2, generator 0)
void Shutdown_Parser();    // frees the equation list
