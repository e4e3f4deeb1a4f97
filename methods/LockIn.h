#pragma once
// The software lock-in as the rest of the program sees it: which stimulus channels and data
// traces belong to it, the sine and square-wave values of a lock-in stimulus, the names, labels
// and units of its result traces, the checks that decide whether a sequence can be measured
// (with the repairs the user accepts), the calibration record stored with every series and
// amplifier state, the protocol's LockIn event, and the start-up, configuration and shutdown of
// the lock-in.
//
// A lock-in stimulus is a DA channel with the "use for LockIn" bit of its StimToDacID. A
// lock-in channel is a virtual AD channel (AD mode 4) whose AD channel number 1 .. 14 is the
// kind of the one result it produces; its link names the channel it is computed from. A
// lock-in trace is a computed trace of kind 1 .. 14 (kinds 21 .. 28 are the chirp's).
#include "ModDialog.h"

extern DialogRecord Dialog_LockIn;

// The lock-in section of the configuration file, in the keyed text file's direction.
bool ProcessSettings_LockIn(bool toDisk);

#include <cstdint>

#include "LockInParams.h"

// Reads or writes the 68-byte record at the offset of the record codec's current image, in the
// codec's current mode.
void ProcessParams_LockIn(LockInParams& params, int32_t offset);

struct TraceRecord;
struct SeriesRecord;
// A new series: every value 0 but the total attenuation 1.0.
void InitSeriesParams_LockIn(SeriesRecord& series);
// Copies the present calibration into every amplifier state of the amplifier-state series with
// that key; nothing for a key without states.
void StoreValues_LockIn(int32_t amplStateKey);

// ---- channels and traces ----------------------------------------------------------------------
// Channels are StimChannelRecords, stimulations StimulationRecords.

bool IsLockInChannel_LockIn(void* channel);
bool IsLockInTrace_LockIn(const TraceRecord& trace);
bool IsLockInAverage_LockIn(const TraceRecord& trace);  // the Avg result (kind 7)
bool IsLockInStimulus_LockIn(void* channel);
// The square wave has its own positive duration (square mode not 2, factor at least 0.001).
bool UseDurationFactor_LockIn(void* channel);
// The square wave takes the sine wave's amplitude and cycle (both modes 2).
bool UseSineParameters_LockIn(void* channel);
// The lock-in mode is off.
bool IsOff_LockIn();
// The lock-in mode of the extended feature set; FALSE (mode 0) without it.
bool ExtendedMode_LockIn(int32_t& mode);

// Stimulus values of a lock-in DA channel, in s and V, with parameter sources substituted.
double GetSineAmplitude_LockIn(void* channel);
double GetSquarePosAmplitude_LockIn(void* channel);
double GetSquareNegAmplitude_LockIn(void* channel);
double GetLockInTheoAmplitude_LockIn(void* channel);
double GetDurationFactor_LockIn(void* channel);
double GetSineCycleDuration_LockIn(void* channel, double fallback);
double GetSquareCycleDuration_LockIn(void* channel, double fallback);
double GetLockInCycle_LockIn(void* channel);

// The trace name of result kind n ("-" for any other value) into the text.
void GetName_LockIn(int32_t n, char* text, int high);
// Label and unit of a result trace of the kind, by its recording mode and amplifier; other
// kinds change nothing.
void GetLabel_LockIn(TraceRecord& trace, int32_t kind);
// Label, unit and delay of a new result trace of the lock-in AD channel `channel`.
void FillTraceFields_LockIn(TraceRecord* trace, void* stimulation, void* channel);
// The compression, unit and build instruction every lock-in AD channel takes.
void GetStimDefaults_LockIn(void* stimulation, void* channel);
// The stimulus channel a lock-in or chirp result trace was computed from; nil when none.
void* GetSelfChannel_LockIn(const TraceRecord& trace, void* stimulation);

// ---- sequence checks ------------------------------------------------------------------------

// A lock-in AD channel's link; with repair it may be mended.
bool ValidLockInChannel_LockIn(void* stimulation, void* channel, bool repair);
// A lock-in stimulus channel: points per cycle, segment durations in whole averaged cycles.
// Unless silent the user is asked once whether to adjust; silent adjusts every mismatch.
bool PgfCheck_LockIn(void* stimulation, void* channel, bool silent);
// The series set-up's check of a lock-in stimulus `daSource` read by AD channel `channel`;
// FALSE when its parameters cannot be used.
bool Verify_LockIn(void* stimulation, void* daSource, void* channel);

// ---- computation --------------------------------------------------------------------------
// SeriesRecord, SweepRecord, StimulationRecord. With cvOnly only the CV and GP traces are made
// again from the stored Real(Y) and Imag(Y) traces.
bool ComputeSweep_LockIn(void* series, void* sweep, void* stimulation, bool recompute,
                         bool cvOnly);
bool ComputeTrace_LockIn(void* series, void* sweep, TraceRecord* trace, void* stimulation,
                         bool recompute);
// Ends a pending calibration run (at the end of every series).
void CheckCalibration_LockIn();

// ---- protocol event and settings -------------------------------------------------------------

struct LockInEventParams;
// The protocol's LockIn event: default ranges of CM, GM and GS, and the console writing.
void ExecuteLockIn_LockIn(const LockInEventParams& params);
// The amplifier kind of the settings in the present numbering, found by its name.
void ToRAM_LockIn();

// ---- start-up, configuration and shutdown ---------------------------------------------------

// Module initialisation, in the fixed start-up order.
void InitModules_LockIn();
// Starts the lock-in and builds its configuration window; TRUE when it exists.
bool Initialize_LockIn(bool activated);
// Opens the configuration window when windows may be switched, else beeps.
void Configure_LockIn();
void Hide_LockIn();
// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_LockIn();
