// numerics/FormulaLink.h
// What the formula users ask of the program's formula names and equations: the names a formula
// may use beyond the parser's own (windows/ParserProcs), the samples of a trace by its trace
// count, the equation of a trace evaluated point by point (analysis/OnlineFit) and the
// equation editor (windows/ParserDialog). The owners install their procedures when they
// initialise, so that the stimulus generation, the computed traces, the trace buffers and the
// protocols name none of their headers. Until then a formula knows AMPL while it converts an
// amplitude and X, Y, DT and I over the points of a trace; a trace count finds the trace of
// that count in the sweep (33 .. 36 the trace buffers) and its loaded samples; a trace equation
// knows X and Y; no equation editor opens.
#pragma once
#include <cstdint>

#include "Parser.h"
#include "ParserExtensionArgs.h"

namespace qm {

struct FormulaHooks {
  // Clears the context and gives it the trace access below.
  void (*initExtensionArgs)(ParserExtensionArgs& args);
  // The name hook of StringToReal_Parser; its context is a ParserExtensionArgs.
  ParserExtensionProc nameHook;
  // The trace of trace count in the sweep and its samples; points := the trace's available
  // count when points was 0 or larger. FALSE with data nil and "Trace-" n " not found".
  TraceCountToDataAdrProc traceData;
  // Evaluates the equation once per point (X from xStart in steps of xInterval, Y the point's
  // value) and writes each result over the point; the number of points written: all of them,
  // or on failure those before the point that failed, with the message (the points from there
  // on are left as they were). Without a context a single point is evaluated and nothing is
  // written.
  int32_t (*traceEquation)(void* context, double xStart, double xInterval, int32_t points,
                           int32_t indexOffset, float* samples, const char* equation,
                           int equationHigh, TraceCountToDataAdrProc proc, char* message,
                           int high);
  // Opens the equation editor on the text and returns at once; after the user's Done the
  // edited text is in place and done is called (never after Cancel).
  void (*editEquation)(char* text, int high, const char* title, bool traceVariables,
                       bool amplitude, void (*done)());
};

extern FormulaHooks Formulas;
// Puts every entry back to its default (tests).
void ResetFormulas();

}  // namespace qm
