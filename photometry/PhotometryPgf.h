#pragma once
#include <cstdint>

#include "ModDialog.h"
// The photometry and imaging part of the stimulus: the cycle layout of the wavelength and
// camera channels, its expansion over the sweep, the imaging parameters, the ROI AD channels
// and the parameters editor over the vavar-generator window.
//
// Stimulation and channel arguments are records of a stimulus tree (StimulationRecord,
// StimChannelRecord) passed as void*, as elsewhere in the photometry modules. A message
// argument is a text of capacity high + 1 that receives a failure message.

// Module initialisation, in the fixed start-up order: the overlapped readout on, five binning
// modes labelled "      1" .. "      5", no extension open.
void InitModule_PhotometryPgf();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_PhotometryPgf();

// ---- The sequence layout ----

// The members of a channel's StimToDacID that mark the wavelength and the camera channel.
constexpr int32_t WavelengthMember_PhotometryPgf = 4;
constexpr int32_t ImagingMember_PhotometryPgf = 7;

// The imaging parameters of a stimulation, in seconds and the light source's unit. DeadTime
// and Resting are only read (they are settings of the light source).
struct ImagingParams_PhotometryPgf {
  double DeadTime = 0;
  double Resting = 0;
  double W1 = 0, W2 = 0, W3 = 0;
  double StartWait = 0;
  double Exposure1 = 0, Exposure2 = 0, Exposure3 = 0;
  double Readout = 0;
  double CycleTime = 0;
  bool Adapt = false;
  int32_t Cycles = 0;
  int32_t RoiCount = 0;
  int32_t Binning = 0;
  int32_t Rows = 0;
};

// Start segments ahead of a channel's first cycle: 1 in camera mode, 0 otherwise.
int32_t StartSegments_PhotometryPgf();

// The first channel with a DA output whose StimToDacID holds `member` (4 wavelength, 7
// camera) and its 1-based index; FALSE with channel nullptr and index 0 when there is none.
bool GetTargetDASource_PhotometryPgf(void* stimulation, int32_t member, void*& channel,
                                     int32_t& index);

// The duration of an imaging cycle: the sweep 1 durations of segments 2 to 10, up to the
// first missing one.
double GetCycleDuration_PhotometryPgf(void* stimulation, void* channel);

// The length (s) of the channel's first cycle, sweep 1 durations; FALSE when a cycle segment is
// missing or (photometry on) segment 1 or 2 is not longer than the dead time plus one sample.
// alert: report each fault, and take out duration increments and scan rates.
bool GetCycleLength_PhotometryPgf(void* stimulation, void* channel, bool alert, double& length);

// The midpoint (s from the sweep's start) of segment n (from 1): sweep 1 durations of the
// segments before it plus half its stored duration; 0 when the segment is missing.
double GetTimePosition_PhotometryPgf(void* stimulation, void* channel, int32_t segment);

// The compression of an imaging AD channel of `mode` (11..15): one point per cycle of
// `cycleDuration`, taken in the middle of its wavelength's exposure (R and Ca between the
// exposures of W1 and W2). factor in samples, offset negative samples.
void GetImagingCompressionFields_PhotometryPgf(void* stimulation, void* camera,
                                               double cycleDuration, int32_t mode,
                                               int32_t& factor, int32_t& offset);

// The segment exists and its stored duration is above 0.
bool DurationNotZero_PhotometryPgf(void* channel, int32_t segment);

// Exposures per imaging cycle (0..3): camera segments 3, 6, 9 longer than half a sample.
int32_t GetFramesPerCycle_PhotometryPgf(void* stimulation, void* camera);

// The cycles of a wavelength or camera channel (its CyclesPerSweep, at least 0).
int32_t GetCyclesPerSweep_PhotometryPgf(void* channel);

// The wavelength of an imaging W1, W2 or W3 trace (mode 11, 12, 13), truncated to an integer;
// 0 without a wavelength channel, with ImagingKind 5 or for another mode.
int32_t GetImagingWavelength_PhotometryPgf(void* stimulation, int32_t mode);

// The channel (StimChannelRecord) holds at least its SegmentsPerCycle segments (in imaging at
// least 2); FALSE for nullptr.
bool EnoughSegments_PhotometryPgf(void* channel);

// The cycle count of a wavelength or camera channel: CyclesPerSweep, or with AdaptLength the
// cycles that fit the longest other DA channel (stored into CyclesPerSweep). 0 when the cycle
// length check fails (it alerts).
int32_t GetMaxCycles_PhotometryPgf(void* stimulation, void* channel);

// Whether `daSource` may adapt its cycle count to the longest channel; TRUE when its
// AdaptLength is off. alert: say why not (OK alert). The editor clears its adapt switch on
// FALSE.
bool AllowAdapt_PhotometryPgf(void* stimulation, void* daSource, bool alert);

// Adapts a sequence (the series' working copy) to photometry or imaging at a series' start;
// FALSE with the reason in `message`.
bool AdjustStimulus_PhotometryPgf(void* stimulation, char* message, int high);

// Repeats the first cycle of the wavelength (camera) channel over the sweep in a pool
// stimulation and lays out the ROI channels; FALSE with the reason in `message`. Refreshes
// the editor when the stimulation is the one it shows.
bool ExpandImaging_PhotometryPgf(void* stimulation, char* message, int high);

// Takes the photometry and imaging layout out of a pool stimulation: the ROI channels, then
// the camera and the wavelength channels' roles.
void RemoveImaging_PhotometryPgf(void* stimulation);
// From the last channel down to channel 2: imaging AD channels lose their AD part, and are
// deleted when they have no DA output either (pool stimulation).
void RemoveImagingRoiChannels_PhotometryPgf(void* stimulation);
// Channels of `member` (4 or 7) with a layout, and photometry AD channels without DA output:
// with keep <= 0 they lose the role (deleted when they have no AD part either), with keep > 0
// they keep only their first `keep` segments (pool stimulation).
void RemoveExcess_PhotometryPgf(void* stimulation, int32_t member, int32_t keep);

// The imaging parameters of a stimulation; from-sequence: dead time and resting wavelength
// from the wavelength channel rather than the settings. FALSE only for nullptr.
bool GetImagingParameters_PhotometryPgf(void* stimulation, bool fromSequence,
                                        ImagingParams_PhotometryPgf& params);
// Builds the first cycle of the camera and wavelength channels from the parameters (DeadTime
// and Resting are taken from the settings). setWavelengths: write W1..W3 into the wavelength
// channel. alert: say why the parameters are refused.
bool SetImagingParameters_PhotometryPgf(void* stimulation,
                                        const ImagingParams_PhotometryPgf& params,
                                        bool setWavelengths, bool alert);

// The camera reads a frame out while it exposes the next (on at start); for later
// SetImagingParameters_PhotometryPgf.
void DoEnableOverlapReadout_PhotometryPgf(bool on);
bool IsOverlapReadout_PhotometryPgf();

// Binning labels 0..4 (at most 7 characters; longer ones are cut; other indexes ignored).
void SetBinningLabel_PhotometryPgf(int32_t index, const char* label, int32_t length);
// The number of binning modes offered (clamped to 1..5); rebuilds the editor's binning list.
void UpdateBinningModes_PhotometryPgf(int32_t count);
int32_t BinningCount_PhotometryPgf();
// The label of binning mode `index` (0..4); "" for another index.
const char* BinningLabel_PhotometryPgf(int32_t index);

// ---- The parameters editor (the window over the vavar-generator editor) ----

// TRUE while the photometry or imaging extension window is open over the editor.
extern bool InPgfExtension_PhotometryPgf;
// Opens the extension for the editor's current channel.
void Show_PhotometryPgf();
// Closes the extension, giving the channel back the parameters it had when it opened.
void DoCancel_PhotometryPgf();
// The photometry parameters editor over the vavar-generator window; FALSE when it could not
// be made (it reports that itself).
bool InitDialog_PhotometryPgf();
// Redraws the vavar-generator editor and the extension window (Done replaces Cancel); nothing
// while the window is not built.
void UpdateAll_PhotometryPgf();
// Fills the window's binning list with the present binning labels; nothing while the window is
// not built.
void CreateMenuLists_PhotometryPgf();

// The extension window's items, for tests and the dialog framework's callers.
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
