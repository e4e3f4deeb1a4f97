#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_LockIn;

// The lock-in section of the configuration file.
bool ProcessSettings_LockIn(bool toDisk);

#include <cstdint>

#include "LockInParams.h"

// Reads or writes the 68-byte record at the offset of the record codec's current image, in the
// codec's current mode.
void ProcessParams_LockIn(LockInParams& params, int32_t offset);

struct TraceRecord;
// TRUE for a computed lock-in result trace (computed kinds 1 .. 20).
bool IsLockInTrace_LockIn(const TraceRecord& trace);
// The stimulus channel of the AD input that a lock-in or chirp result trace was computed from.
void* GetSelfChannel_LockIn(const TraceRecord& trace, void* stimulation);
// Appends the name of lock-in result trace n (from 1).
void GetName_LockIn(int32_t n, char* text, int high);

struct SeriesRecord;
// Clears the series' lock-in parameters (total attenuation 1.0).
void InitSeriesParams_LockIn(SeriesRecord& series);

// The lock-in mode of the configuration's extended lock-in settings; FALSE when the settings
// have no extended fields.
bool ExtendedMode_LockIn(int32_t& mode);

// The lock-in quantities of a stimulus channel (StimChannelRecord) that stimulus decoding
// reads, with the channel's parameter sources substituted.
bool IsLockInChannel_LockIn(void* channel);   // a virtual AD channel of a lock-in result kind
double GetSineAmplitude_LockIn(void* channel);
double GetSineCycleDuration_LockIn(void* channel, double fallback);
double GetSquareCycleDuration_LockIn(void* channel, double fallback);
double GetSquarePosAmplitude_LockIn(void* channel);
double GetSquareNegAmplitude_LockIn(void* channel);
double GetDurationFactor_LockIn(void* channel);

// Module initialisation, in the fixed start-up order.
void InitModules_LockIn();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_LockIn();

bool Initialize_LockIn(bool show);
void Configure_LockIn();

// The sequence checks of lock-in channels (StimulationRecord, StimChannelRecord).
// A lock-in AD channel's link; may repair it.
bool ValidLockInChannel_LockIn(void* stimulation, void* channel, bool repair);
// The defaults of a lock-in AD channel (compression, unit, name).
void GetStimDefaults_LockIn(void* stimulation, void* channel);
// A lock-in stimulus channel: points per cycle, durations in whole cycles; may adjust.
bool PgfCheck_LockIn(void* stimulation, void* channel, bool repair);

// The series set-up's lock-in questions. A lock-in stimulus on `daSource` read by AD channel
// `channel` (StimChannelRecord, of `stimulation`); FALSE when its parameters cannot be used.
bool Verify_LockIn(void* stimulation, void* daSource, void* channel);
// Copies the present lock-in calibration into the amplifier states of the series with that key.
void StoreValues_LockIn(int32_t amplStateKey);
// Ends a pending calibration run (at the end of every series).
void CheckCalibration_LockIn();
// Label, unit and X scaling of a new lock-in result trace of AD channel `channel`.
void FillTraceFields_LockIn(TraceRecord* trace, void* stimulation, void* channel);
