#pragma once
// The steps of one lab day on the default simulated rig (the Tarvix unit with the model cell
// behind it), played through the program's real paths only: its start-up, windows, menus,
// protocols and the batch channel, with the scripted responder answering the dialogs.
// Every step starts the whole program in a child process of its own (run it with InChild: the
// program starts once per process) in one program folder `home`, so each step finds what the
// steps before it left on disk. A step's failures are test failures in the child, which then
// exits with 1. What a later step must compare with (values the program showed) a step leaves
// in the program folder beside the program's own files.
#include <string>

namespace qm::test::labday {

// 1. The first start: the missing configuration answered with its defaults, the start
// dialog's default board taken, a new data file; quit with "Save and Exit" (LabDayStart.cpp).
void FirstStart(const std::string& home);
// A later start in the same folder asks nothing before the start-up file dialog.
void LaterStartAsksNothing(const std::string& home);

// 2. The analysis method made in the Analysis window and stored in the method file; the
// protocol (the I-V family, then a lock-in series) made in the protocol editor and stored in
// the pool (LabDayRecord.cpp).
void MakeMethodAndProtocol(const std::string& home);
// 3. The protocol run from the program: every sweep stored, the online graph filled, the
// lock-in traces recorded (LabDayRecord.cpp).
void RunTheProtocol(const std::string& home);
// 4. The series exported as ASCII, MAT and Igor binary waves; the graph printed to a PDF
// (LabDayExport.cpp).
void ExportAndPrint(const std::string& home);
// 5. A Python client on the batch channel starts a series, asks for the last analysis
// result, sets a marker and stops the series (LabDayRemote.cpp).
void DriveFromABatchClient(const std::string& home);
// 6. "Save and Exit", a new start reopening the data file (LabDayReopen.cpp).
void SaveExitAndReopen(const std::string& home);
// 7. SIGKILL during a long continuous sweep, a new start reading the file (LabDayReopen.cpp).
void KillDuringALongSweepAndReopen(const std::string& home);

}  // namespace qm::test::labday
