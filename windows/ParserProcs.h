// windows/ParserProcs.h
// Names the formula evaluator can resolve beyond its own: traces of the sweep just acquired,
// the online analysis' results and the I/O values.
#pragma once
#include <cstdint>

struct TraceRecord;

// The trace of trace count in the sweep and its samples; points := the trace's available count
// when points was 0 or larger. FALSE with data nil and "Trace-" n " not found" when missing.
bool OnlinePulsed_TraceCountToDataAdr_ParserProcs(int32_t traceCount, void* sweep,
                                                  TraceRecord*& trace, float*& data,
                                                  int32_t& points, char* message, int high);

#include "ParserExtensionArgs.h"

void InitExtensionArgs_ParserProcs(ParserExtensionArgs& args);
// The program's name hook for StringToReal_Parser; context is a ParserExtensionArgs.
bool ParserExtension_ParserProcs(bool mode, const char* name, const char* text, int textHigh,
                                 int32_t& position, double argument, bool& isValue,
                                 double& value, char* errorText, int errorHigh, void* context);

// Gives the online analysis the program's formula names.
void InitModule_ParserProcs();
