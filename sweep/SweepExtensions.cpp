/*
 * Supplies a neutral procedure for every entry of the hook table, so a caller can call through
 * SweepExtensions without testing an entry for null. Most of them do nothing or return a fixed
 * answer; the chirp default alone computes a waveform. The table starts as a copy of the constant
 * defaults, and an extension replaces entries by assigning to it.
 */
#include "SweepExtensions.h"

#include <cmath>

#include "StimRecords.h"

namespace qm {

namespace {

bool LockInAccepted(void*, void*, void*) { return true; }
void NoCalibrationKept(int32_t) {}
void NoCalibrationRuns() {}
void ChannelFieldsKept(TraceRecord*, void*, void*) {}
void TraceFieldsKept(TraceRecord*, void*) {}

bool NoContinuousLockIn(void*, int32_t*, int32_t) { return false; }
bool NoLockInSweep(void*, void*, void*) { return false; }
void NoLockInChunk(void*, void*, int32_t, int32_t, TraceRecord*) {}
void NothingPending() {}
// Both outputs are cleared so that a caller ignoring the FALSE finds no stale count or parent.
bool NoLockInResults(const TraceRecord*, int32_t& results, TraceRecord*& parent) {
  results = 0;
  parent = nullptr;
  return false;
}

void LinearChirp(void*, void* channel, void*, int32_t, double duration, int32_t count,
                 float* destination, int32_t& preChirp) {
  // Set ahead of the early return, so it is defined even when nothing is filled.
  preChirp = 0;
  const auto* c = static_cast<const StimChannelRecord*>(channel);
  if (!c || !destination || count <= 0) return;
  const double f0 = c->ChirpStartFreq, f1 = c->ChirpEndFreq;
  const double dt = duration / count;
  // The ratio f1 / f0 needs both frequencies above 0; otherwise mode 1 falls back to the linear
  // sweep.
  const bool exponential = c->ChirpMode == 1 && f0 > 0 && f1 > 0;
  double phase = 0;
  for (int32_t j = 0; j < count; ++j) {
    // The last sample lies one dt before the end: 10 to 110 Hz over 1 s in 4 samples uses 10, 35,
    // 60 and 85 Hz.
    const double t = j * dt;
    const double fraction = duration > 0 ? t / duration : 0;
    const double f = exponential ? f0 * std::pow(f1 / f0, fraction) : f0 + (f1 - f0) * fraction;
    destination[j] = float(std::sin(phase));
    // Adding up the phase keeps the wave continuous while f changes; the first sample is sin(0) =
    // 0.
    phase += 6.283185307179585 * f * dt;
  }
}

// TRUE because FALSE would report a failed computation.
bool NoSpectra(void*, void*, void*, bool) { return true; }
double WavelengthAsIs(double wavelength) { return wavelength; }
bool NoAdjustment(void*, char*, int) { return true; }
void PhotoFieldsKept(void*, void*, TraceRecord*, void*, void*) {}
void RecordedAsIs(void*, void*, void*, void*, TraceRecord*, int32_t&, bool) {}
void PointsAsRecorded(void*, void*, float*, const float*, const float*, int32_t) {}
void NoCamera() {}
bool NothingToWaitFor(bool) { return true; }
bool NoFramesToWaitFor() { return true; }
bool NoFrames(bool) { return true; }
int32_t NoChunkFrames(float* const*, int32_t, int32_t) { return 0; }

// Designated initialisers must follow the member order of the struct, and an entry left out would
// be a null pointer.
constexpr SweepExtensionHooks kDefaults{
    .verifyLockIn = LockInAccepted,
    .storeLockInValues = NoCalibrationKept,
    .checkLockInCalibration = NoCalibrationRuns,
    .fillLockInTrace = ChannelFieldsKept,
    .setupContinuousLockIn = NoContinuousLockIn,
    .initContinuousLockInSweep = NoLockInSweep,
    .computeLockInChunk = NoLockInChunk,
    .clearLockInChunks = NothingPending,
    .computeLockInResults = NothingPending,
    .continuousLockInSweepDone = NothingPending,
    .finishContinuousLockIn = NothingPending,
    .lockInChunkResults = NoLockInResults,
    .fillChirpTrace = ChannelFieldsKept,
    .chirpTemplate = LinearChirp,
    .computeChirpSweep = NoSpectra,
    .fillSWVTrace = TraceFieldsKept,
    .wavelengthToVolts = WavelengthAsIs,
    .adjustStimulus = NoAdjustment,
    .fillPhotoTrace = PhotoFieldsKept,
    .computePhotoTraces = RecordedAsIs,
    .computePhotoPoints = PointsAsRecorded,
    .imagingSweepStart = NoCamera,
    .imagingSweepAcquired = NothingToWaitFor,
    .imagingSeriesAcquired = NoFramesToWaitFor,
    .imagingStopAcquisition = NoCamera,
    .imagingProcessData = NoFrames,
    .imagingProcessChunk = NoChunkFrames,
};

}  // namespace

SweepExtensionHooks SweepExtensions = kDefaults;

// Drops all installed procedures at once; an extension must install its own again afterwards.
void ResetSweepExtensions() { SweepExtensions = kDefaults; }

}  // namespace qm
