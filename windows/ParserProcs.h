// windows/ParserProcs.h
// The program's formula names: everything a formula may name beyond the parser's own functions
// and constants (the point values of a trace, the traces by count or ID, the trace buffers, the
// analysis results, the amplifier parameters, the user values, dialog items and the amplitude
// of a DA scaling), the two ways to find a trace's samples by its trace count, and the help text
// that lists all of it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ParserExtensionArgs.h"

struct TraceRecord;

// Clears every flag and number, no sweep, and the stored-data trace lookup below.
void InitExtensionArgs_ParserProcs(ParserExtensionArgs& args);

// The program's name hook for StringToReal_Parser; context is a ParserExtensionArgs. Writes
// LastFunction for f[i]; reads everything else.
bool ParserExtension_ParserProcs(bool mode, const char* name, const char* text, int textHigh,
                                 int32_t& position, double argument, bool& isValue,
                                 double& value, char* errorText, int errorHigh, void* context);

// Traces of a stored data file: the samples in memory or in the display slot, else the trace
// loaded into the shared temporary buffer (its record is put back as it was). points := the
// samples available. FALSE with data nil and a message ("Trace-" n " not found", "Out of memory
// while allocating buffer for trace-" n, "Trace-" n " failed to load").
bool Offline_TraceCountToDataAdr_ParserProcs(int32_t traceCount, void* sweep,
                                             TraceRecord*& trace, float*& data, int32_t& points,
                                             char* message, int high);
// The sweep just acquired, whose traces are in memory; points := the trace's count when points
// was 0 or larger. FALSE with data nil and "Trace-" n " not found" when missing.
bool OnlinePulsed_TraceCountToDataAdr_ParserProcs(int32_t traceCount, void* sweep,
                                                  TraceRecord*& trace, float*& data,
                                                  int32_t& points, char* message, int high);

// The formula help on the console, with the trace and amplitude names when asked for.
void WriteHelp_ParserProcs(const char* title, bool traceVariables, bool amplitude);
// Removes leading blanks, then leading tabs, then trailing blanks.
void Trim_ParserProcs(char* text, int high);
template <std::size_t N> void Trim_ParserProcs(char (&text)[N]) { Trim_ParserProcs(text, int(N) - 1); }

// Gives the online analysis the program's formula names.
void InitModule_ParserProcs();
