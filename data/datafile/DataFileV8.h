#pragma once
// The raw-data file of the version-8 export: no header, the samples of each exported sweep
// back to back (main trace, its leak trace, the second trace), 2 bytes a point in this
// processor's byte order. It is the export's file (IOHandle_ExpBase).
#include "Pulsed.h"
#include "PulsedV8.h"

// Creates the file as the export file (FileName_ExpBase, written under a temporary name). The
// open data file's own files are refused as target, so an export can never touch the data it
// reads. FALSE after an export error.
bool Open_DataFileV8(const char* path);
// complete: the file takes its name, replacing an earlier one; otherwise an earlier file of
// that name stays as it was (see CloseFile_ExpBase).
bool Close_DataFileV8(bool complete = true);

// Writes the exported traces of the sweep at the file's end position and fills the old sweep's
// data offset, point count, trace flags and second scaling factor. A second trace is written
// only when the sweep's conversion marked the sweep for one. Only int16 traces are written. FALSE after an export error; samples already written stay.
bool StoreSweepData_DataFileV8(SweepRecord* sweep, V8SweepRecord* oldSweep);
