// dialogs/DialogUt.h
// Shared dialog helpers: trace counts (the slots 1 .. 32 under which display, analysis and
// exporters address traces; 33 .. 36 are the trace buffers) and target identifiers.
#pragma once
#include <cstddef>
#include <cstdint>

// Appends the group's number, then "_" and the series' number, "_" and the sweep's number,
// "_" and the trace's trace count, stopping at the first record that is nil.
void AppendTargetID_DialogUt(char* text, int high, void* group, void* series, void* sweep,
                             void* trace);
// The trace count that shows kind and enumerator, else the first free slot (kind 0) whose
// enumerator is the fallback, else -1. Kind 0 with enumerator 32 .. 35 names a trace buffer.
int32_t GetTraceIndex_DialogUt(int32_t kind, int32_t enumerator, int32_t fallback);
// Gives every trace of the sweep without a trace count the first free slot of kind 0.
void AssignDefaultTraceCounts_DialogUt(void* sweep);

// Writes the name of a trace kind and enumerator (menus, lists, labels).
void TcKind_to_String_DialogUt(int32_t kind, int32_t enumerator, char* text, int high);
// The name of menu position p: the trace counts in use, "-", then the trace buffers.
void TraceMenuIndex_to_Name_DialogUt(int32_t p, const char* prefix, char* text, int high);

struct SeriesRecord;
struct SweepRecord;
struct TraceRecord;

// Classifies the trace (kind and enumerator, kept when it has them) and gives it a trace count:
// the slot showing its kind and enumerator, else the free slot for its number, else any free
// slot. A trace that already has a count keeps everything unless force is TRUE; report writes a
// console line for a trace that no slot shows.
void Trace_to_TcKind_DialogUt(SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                              void* stimulation, bool force, bool report);
// The same for a stored trace of the open data file (forced, without report).
void Fill_TcKind_DialogUt(TraceRecord* trace);
// The trace count of the current (current TRUE) or voltage trace of the current amplifier;
// 1 when no slot shows it.
int32_t AmplTrace_to_TraceID_DialogUt(int32_t fallback, bool current);
