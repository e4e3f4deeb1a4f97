#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_Photometry;

#include <cstdint>
// Appends the name of photometry trace n (from 1).
void GetName_Photometry(int32_t n, char* text, int high);
// The photometry section of the configuration file.
bool ProcessSettings_Photometry(bool toDisk);

struct TraceRecord;
// Whether a stimulus channel records a photometry signal.
bool IsPhotoChannel_Photometry(void* channel);
// TRUE for a computed imaging trace (computed kinds 31 .. 60).
bool IsImagingTrace_Photometry(const TraceRecord& trace);
// The excitation wavelength of an imaging trace in sweep n of the stimulation; not-a-number
// when there is none.
double ImagingTraceWavelength_Photometry(const TraceRecord& trace, int32_t sweep,
                                         void* stimulation);
// A replayed target was selected: the imaging application is sent the frame of the selected
// sweep at `time` (of the trace's own frame when an imaging trace is given).
void ImagingTargetSelected_Photometry(const TraceRecord* trace, double time);

// The DA value for a wavelength by the configured photometry device.
double WavelengthToVolts_Photometry(double wavelength);
// The resting wavelength of the photometry settings; 0 without a device.
double GetResting_Photometry();

// Module initialisation, in the fixed start-up order.
void InitModule_Photometry();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_Photometry();

// A photometry AD channel of a sequence (StimulationRecord, StimChannelRecord); TRUE for other
// channels, the reason in `message` when refused.
bool ValidPhotoChannel_Photometry(void* stimulation, void* channel, bool repair, char* message,
                                  int high);

// Makes an AD channel of a sequence record photometry or imaging signal kind (1 ..); FALSE
// when it cannot (report: explain why in an alert).
bool SetPhotoChannel_Photometry(void* stimulation, void* channel, int32_t kind, bool report);

// Adapts a sequence (StimulationRecord) to the photometry device before its series; FALSE with
// the reason in `message`.
bool AdjustStimulus_Photometry(void* stimulation, char* message, int high);

// The photometry side of a recorded sweep. Fills the fields of a new photometry trace of AD
// channel `channel`.
void FillTraceFields_Photometry(void* series, void* sweep, TraceRecord* trace, void* stimulation,
                                void* channel);
// Computes the photometry trace of `channel` in place; points may change.
void ComputePhotoTraces_Photometry(void* stimulation, void* channel, void* series, void* sweep,
                                   TraceRecord* trace, int32_t& points, bool wholeSweep);
// Imaging frames taken with the sweeps: a vavar starts; all frames of the sweep (of the series)
// are in; acquisition stops; the frames' regions go into the imaging traces (FALSE: failed).
void ImagingSweepStart_Photometry();
bool ImagingSweepAcquired_Photometry(bool wait);
bool ImagingSeriesAcquired_Photometry();
void ImagingStopAcquisition_Photometry();
bool ImagingProcessData_Photometry(bool wholeSweep);
// The batch channel ended its communication: with the imaging link on, the user is asked how
// to go on; nothing otherwise.
void ImagingTerminated_Photometry();
