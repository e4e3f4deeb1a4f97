// records/ParserExtensionArgs.h
// The variable context that travels with every formula evaluation of the program (DA scaling
// equations, protocol event equations, computed traces): pure data, so that the callers fill
// it without pulling in the procedures of its owner (windows/ParserProcs, which resolves the
// names it offers).
#pragma once
#include <cstdint>

struct TraceRecord;

using TraceCountToDataAdrProc = bool (*)(int32_t traceCount, void* sweep, TraceRecord*& trace,
                                         float*& data, int32_t& points, char* message, int high);

// The variable context that travels with every formula evaluation; each caller sets what its
// setting offers after InitExtensionArgs_ParserProcs.
struct ParserExtensionArgs {
  bool RangeMode;      // the formula is a piece of a piecewise equation
  bool XAllowed;
  double RangeX;
  int32_t LastFunction;
  bool TraceMode;      // evaluated over the points of a trace
  void* Sweep;
  TraceCountToDataAdrProc TraceCountToData;
  double X, Y, Q, Dt;
  int32_t Index;
  bool AmplMode;       // the formula converts an amplitude: AMPL is known
  double Ampl;
};
