#pragma once
#include <cstdint>
// The photometry part of the stimulus.

// Module initialisation, in the fixed start-up order.
void InitModule_PhotometryPgf();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_PhotometryPgf();

// TRUE while the photometry or imaging extension window is open over the editor.
extern bool InPgfExtension_PhotometryPgf;
// Opens the extension for the editor's current channel.
void Show_PhotometryPgf();
// Closes the extension, giving the channel back the parameters it had when it opened.
void DoCancel_PhotometryPgf();

// The photometry layout of a stimulation's DA channels (`daSource` a StimChannelRecord):
// the midpoint (s from the sweep's start) of segment n (from 1); imaging frames per cycle;
// cycles per sweep; the imaging wavelength of a role (0 W1, 1 W2, 2 W3).
double GetTimePosition_PhotometryPgf(void* daSource, int32_t segment);
int32_t GetFramesPerCycle_PhotometryPgf(void* stimulation, void* daSource);
int32_t GetCyclesPerSweep_PhotometryPgf(void* daSource);
double GetImagingWavelength_PhotometryPgf(void* daSource, int32_t role);
// Start segments ahead of a channel's first cycle: 1 in camera mode, 0 otherwise.
int32_t StartSegments_PhotometryPgf();
// The channel (StimChannelRecord) holds at least its SegmentsPerCycle segments (in imaging at
// least 2); FALSE for nullptr.
bool EnoughSegments_PhotometryPgf(void* channel);
// The length (s) of the channel's first cycle, sweep 1 durations; FALSE when a cycle segment is
// missing or (photometry on) segment 1 or 2 is not longer than the dead time plus one sample.
// alert: report each fault, and take out duration increments and scan rates.
bool GetCycleLength_PhotometryPgf(void* stimulation, void* channel, bool alert, double& length);
// Adapts a sequence (the series' working copy) to photometry or imaging at a series' start;
// FALSE with the reason in `message`.
bool AdjustStimulus_PhotometryPgf(void* stimulation, char* message, int high);
// The photometry parameters editor over the vavar-generator window; FALSE when it could not
// be made (it reports that itself).
bool InitDialog_PhotometryPgf();

// The extension window's items, for tests and the dialog framework's callers.
#include "ModDialog.h"
namespace qm::photometrypgf {
enum Item : int32_t {
  kDone = 1, kCancel, kPrime, kCheck, kExpand, kTruncate, kMaxCycles, kSegmentNo,
  kStartWaitTime, kWavelength1, kWavelength2, kWavelength3, kExposureTime1, kExposureTime2,
  kExposureTime3, kReadoutTime, kCycleTime, kAdaptMax, kRoiNo, kDeadtime, kBinIndex,
  kRowsToRead, kResting, kMaxCyclesH, kSegmentNoH, kStartWaitTimeH, kWavelength1H,
  kWavelength2H, kWavelength3H, kExposureTime1H, kExposureTime2H, kExposureTime3H,
  kReadoutTimeH, kCycleTimeH, kRoiNoH, kDeadtimeH, kBinIndexH, kRowsToReadH, kRestingH
};
constexpr int32_t kItemCount = kRestingH;
static_assert(kItemCount == 39);
DialogRecord& Dialog();
// The channel the window edits (StimChannelRecord), nullptr before it first opened.
void* EditedChannel();
}  // namespace qm::photometrypgf
