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
// What it made (sequences, method, protocol, as text) it leaves in kMadeFile.
void MakeMethodAndProtocol(const std::string& home);
// A later start finds them in their files as they were made, and asks nothing.
void FindMethodAndProtocolAgain(const std::string& home);
inline constexpr const char* kMadeFile = "LabDayMade.txt";
// 3. The protocol run from the program: every sweep stored, the online graph filled, the
// lock-in traces recorded (LabDayRecord.cpp). It leaves kValuesFile in the program folder.
void RunTheProtocol(const std::string& home);
// What step 3 leaves for the later steps: a text file of tab-separated lines,
//   DataFile <full path of the data file recorded into>
//   IV <sweep 1..13> <step amplitude, V at the DA output> <mean current, A>   (one per sweep
//       of the I-V family, the online graph's row, its x and y as the program holds them; the
//       lock-in sweep names no method and is not analysed)
//   LockIn <real Y, S> <imaginary Y, S> <membrane capacitance, F>   (the means of the lock-in
//       sweep's result traces, over the stimulus in volts at the DA output; the capacitance
//       derived from them and the I-V slope)
// The data file holds group 1 with series 1 (the I-V family, 13 sweeps, sequence "IV") and
// series 2 (one lock-in sweep, sequence "LockIn": trace 1 the current, traces 2 and 3 the real
// and imaginary admittance). The analysis method "IV" (functions Ampl, Mean, Tau; graph 1 the
// mean current against the step amplitude) is in the program's method file.
inline constexpr const char* kValuesFile = "LabDayValues.txt";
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
