#pragma once
// The "LockIn Configuration" window (window ID "LockIn"; its record is Dialog_LockIn of
// LockIn): the lock-in's mode, phase range, calibration and manual corrections, parent trace,
// the result traces to create with their default y ranges, amplifier set, reversal potential
// and cycles to skip, the measured-calibration and PL-phase runs, and the recomputation of the
// lock-in (or of the CV and GP traces alone) of every marked target of the data tree. Every
// value it edits lives in the lock-in settings and so goes into the configuration file.
#include <cstdint>

struct EisParams;
struct TraceRecord;

// Sets the module state to its initial values and clears the window's record.
void InitModule_LockInDialog();
// Builds the window; TRUE when it exists.
bool Initialize_LockInDialog();
// Opens the window, or tells why it cannot be opened.
void Configure_LockInDialog();
// Hides the window; TRUE. Also the window's close procedure.
bool HideDialog_LockInDialog(int32_t any);
void Shutdown_LockInDialog();
// Sets the manual phase shift and attenuation; a value that changed (or a NaN) is redrawn.
void UpdateManualCorrection_LockInDialog(double phase, double attenuation);
// Recomputes the lock-in of the marked targets below the replay selection: every result
// (cvOnly FALSE) or the CV and GP traces from the stored Real(Y) and Imag(Y) traces.
void ComputeMarked_LockInDialog(bool cvOnly);

namespace qm {
// The impedance table's correction of one recomputed sweep: the table of the amplifier that
// recorded the trace, the row of the frequency and the current range in use set the manual
// phase shift and attenuation. Tests put a table of their own in its place.
using ImpedanceCorrectionProc = void (*)(const EisParams& event, double frequency,
                                         const TraceRecord* trace);
extern ImpedanceCorrectionProc ImpedanceCorrection_LockInDialog;
void DefaultImpedanceCorrection_LockInDialog(const EisParams& event, double frequency,
                                             const TraceRecord* trace);
}  // namespace qm
