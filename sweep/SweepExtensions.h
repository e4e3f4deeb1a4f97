// sweep/SweepExtensions.h
// What the series set-up, the stimulus generation and the sweep acquisition ask of the
// acquisition extensions: the lock-in checks and calibration, the chirp waveform, the fields of
// new lock-in, chirp and photometry traces, the photometry device's wavelengths and the imaging
// frames taken with the sweeps. Sequences are StimulationRecord, channels StimChannelRecord,
// segments StimSegmentRecord, series and sweeps SeriesRecord and SweepRecord, passed as void*
// as the extensions take them. The extensions (methods/LockIn, methods/Chirp,
// photometry/Photometry) install their procedures when they initialise, so that the sweep
// modules name none of them. Until then every lock-in stimulus is accepted, no calibration is
// kept or run and continuous acquisition computes no lock-in; a chirp segment is a linear
// frequency sweep (exponential in chirp mode 1) from the channel's start to its end frequency
// without pre-chirp and no spectrum is computed; new traces (lock-in, chirp, square-wave
// voltammetry results) keep the fields of their channel;
// there is no photometry device (a wavelength stays as it is, a sequence needs
// no adjustment, traces stay as recorded) and no camera (nothing to wait for, no frames).
#pragma once
#include <cstdint>

struct TraceRecord;

namespace qm {

struct SweepExtensionHooks {
  // lock-in (methods/LockIn)
  bool (*verifyLockIn)(void* stimulation, void* daSource, void* channel);
  void (*storeLockInValues)(int32_t amplStateKey);
  void (*checkLockInCalibration)();
  void (*fillLockInTrace)(TraceRecord* trace, void* stimulation, void* channel);
  // gap-free lock-in (methods/LockInCalc): continuous acquisition hands each chunk over
  // (stimulation, trace, segment as above; nonStored: its skipped-sample counters per trace
  // count). lockInChunkResults: the result points made so far for a linked result trace, and
  // its parent trace; FALSE when the trace is linked to no context.
  bool (*setupContinuousLockIn)(void* stimulation, int32_t* nonStored, int32_t count);
  bool (*initContinuousLockInSweep)(void* stimulation, void* sweep, void* series);
  void (*computeLockInChunk)(void* stimulation, void* segment, int32_t chunkStart,
                             int32_t chunkCount, TraceRecord* trace);
  void (*clearLockInChunks)();
  void (*computeLockInResults)();
  void (*continuousLockInSweepDone)();
  void (*finishContinuousLockIn)();
  bool (*lockInChunkResults)(const TraceRecord* trace, int32_t& results, TraceRecord*& parent);
  // chirp (methods/Chirp)
  void (*fillChirpTrace)(TraceRecord* trace, void* stimulation, void* channel);
  // Fills count samples at destination with the unit chirp of the channel for the segment of
  // sweep n lasting duration seconds; preChirp: the samples placed just before destination.
  void (*chirpTemplate)(void* stimulation, void* channel, void* segment, int32_t n,
                        double duration, int32_t count, float* destination, int32_t& preChirp);
  // The chirp spectra of a sweep into its chirp traces (offline FALSE: during acquisition);
  // FALSE when a computation failed.
  bool (*computeChirpSweep)(void* series, void* sweep, void* stimulation, bool offline);
  // square-wave voltammetry (methods/SqVoltammetry): the fields of a new computed trace that
  // is one of its results; other traces are left as they are
  void (*fillSWVTrace)(TraceRecord* trace, void* stimulation);
  // photometry and imaging (photometry/Photometry)
  double (*wavelengthToVolts)(double wavelength);
  bool (*adjustStimulus)(void* stimulation, char* message, int high);
  void (*fillPhotoTrace)(void* series, void* sweep, TraceRecord* trace, void* stimulation,
                         void* channel);
  void (*computePhotoTraces)(void* stimulation, void* channel, void* series, void* sweep,
                             TraceRecord* trace, int32_t& points, bool wholeSweep);
  // The same for `count` points of a photometry trace of the channel while a sweep is computed
  // piece by piece: a wavelength trace's points (at target) lose their background, a ratio or
  // calcium trace's points are made of the wavelength traces' points at the same times (w1,
  // w2); the series keeps the parameters they were computed with.
  void (*computePhotoPoints)(void* series, void* channel, float* target, const float* w1,
                             const float* w2, int32_t count);
  void (*imagingSweepStart)();
  bool (*imagingSweepAcquired)(bool wait);
  bool (*imagingSeriesAcquired)();
  void (*imagingStopAcquisition)();
  bool (*imagingProcessData)(bool wholeSweep);
  // Continuous recording: the imaging application's values of the running sweep that have
  // come, whole cycles of them, into `buffers` (indexed by trace count, `count` entries; nil
  // for traces that are not imaging traces), each from its start; the number of cycles
  // written into each.
  int32_t (*imagingProcessChunk)(float* const* buffers, int32_t count, int32_t chunkLength);
};

extern SweepExtensionHooks SweepExtensions;
// Puts every entry back to its default (tests).
void ResetSweepExtensions();

}  // namespace qm
