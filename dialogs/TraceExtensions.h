// dialogs/TraceExtensions.h
// What the trace lists, the data tree and the replay ask of the acquisition extensions about
// computed traces: whether a trace is a lock-in, chirp or imaging result, the names of the
// result kinds, the lock-in fields of a series. The extensions (methods/LockIn, methods/Chirp,
// methods/SqVoltammetry, photometry/Photometry) install their procedures when they initialise,
// so that the layers below them name none of them. Until then each entry answers by the
// computed-trace kinds alone: source kind 4 with result numbers 1 .. 20 lock-in, 21 .. 28
// chirp, 31 .. 60 imaging; names "LockIn-n", "Chirp-n", "Photo-n", "SWV-n"; no extended lock-in
// mode, no photometry channel, no imaging application; the lock-in parameters of a series are
// zeroed and carried in a file by their field walk.
#pragma once
#include <cstdint>
#include <string>

struct LockInParams;
struct SeriesRecord;
struct TraceRecord;

namespace qm {

struct TraceExtensionHooks {
  // lock-in (methods/LockIn)
  bool (*isLockInTrace)(const TraceRecord& trace);
  void (*lockInName)(int32_t n, char* text, int high);  // appends the name of result n (from 1)
  bool (*lockInExtendedMode)(int32_t& mode);
  void (*initLockInSeries)(SeriesRecord& series);
  // The field walk of the 68-byte record at offset of the record codec's current image.
  void (*processLockInParams)(LockInParams& params, int32_t offset);
  // chirp (methods/Chirp)
  bool (*isChirpTrace)(const TraceRecord& trace);
  void (*chirpName)(int32_t n, char* text, int high);  // from 21
  // photometry and imaging (photometry/Photometry)
  bool (*isImagingTrace)(const TraceRecord& trace);
  bool (*isPhotoChannel)(void* channel);  // a stimulus channel (StimChannelRecord)
  void (*photometryName)(int32_t n, char* text, int high);  // from 1
  // A replayed target was selected at time (s); the trace is nil or the shown imaging trace.
  void (*imagingTargetSelected)(const TraceRecord* trace, double time);
  // square-wave voltammetry (methods/SqVoltammetry)
  void (*sqVoltammetryName)(int32_t n, char* text, int high);
};

extern TraceExtensionHooks TraceExtensions;
// The field walk of the lock-in record (68 bytes at offset of the record codec's current
// image); processLockInParams's default, and the lock-in's own walk.
void LockInParamsFields(LockInParams& params, int32_t offset);
// The name of imaging result n from 0: five kinds (W1, W2, W3, R, Ca) for each region of
// interest in turn, named by the kind's photometry name, "_" and the region's number from 1.
std::string ImagingResultName(int32_t n);
// Puts every entry back to its default (tests).
void ResetTraceExtensions();

}  // namespace qm
