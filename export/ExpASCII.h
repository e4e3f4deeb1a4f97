// export/ExpASCII.h
// The ASCII exporter (".asc": a block of header lines and numbered rows per sweep or trace) and
// the services that every text exporter shares: the choice of the export file, the lines built
// in the work line Work_ExpBase and written through the export file frame (ExpBase.h), and the
// page stepping of the full-sweeps mode, in which an export takes each sweep page by page from
// the oscilloscope.
#pragma once
#include <cstdint>

struct TraceRecord;

// Exports the target that DoExport_Export prepared (format 0).
void DoExport_ExpASCII();

// Chooses FileName_ExpBase for a new export file: the data file's name (or, after a protocol's
// Export event or for the batch command "Export", the name that caller gave) with the extension
// (".asc"). Interactively the save
// dialog shows it and asks before an existing file is replaced; without dialogs an existing file
// is refused with "Output file exists: " and the path unless AutoOverwrite_ExpBase allows it.
// TRUE when chosen; sets WritingOK_ExpBase and FileBody_ExpBase.
bool SelectFile_ExpASCII(const char* prompt, const char* extension);

// Writes the work line as one line of the export file; nothing after a failed write.
void AddWork_ExpASCII();
// Empties the work line and writes it.
void AddEmptyLine_ExpASCII();
// Appends text to target (capacity high + 1) right-aligned in a field of width characters,
// with quotes inside the field when quoted; a longer text is appended whole.
void ConcatNDigits_ExpASCII(char* target, int high, const char* text, int textHigh, int width,
                            bool quoted);
// The online analysis counts every notebook line it writes for a sweep.
void CountNotebookLines_ExpASCII();

// TRUE when the oscilloscope shows the trace (not the X half of a parametric pair) and its
// samples can be had: held by the display, or read from the file when the display's slot has
// gone to another trace since its sweep was shown.
bool ShowTrace_ExpASCII(TraceRecord* trace);
// The trace's samples (REAL) held by the display, with the index of the first point of the
// oscilloscope's current page within them and the number of the page's points; FALSE when the
// page holds none of them or the trace's X-interval is not a positive number.
bool GetDataOffsets_ExpASCII(void* series, void* sweep, TraceRecord* trace, float*& data,
                             int32_t& first, int32_t& count);

// Page stepping of the full-sweeps mode; trace nil means any shown trace of the sweep.
void SetStartPage_ExpASCII();
bool NextPageAvailable_ExpASCII(void* sweep, TraceRecord* trace);
bool SetNextPage_ExpASCII(void* sweep, TraceRecord* trace);
