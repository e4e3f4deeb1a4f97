// stimulus/ChannelExtensions.h
// What the stimulus decoding, the sequence checks and the vavar-generator editor ask of the
// acquisition extensions about the channels of a sequence: the lock-in and chirp quantities of
// a channel, their checks and defaults, the photometry channels, and the extension windows of
// the editor. Channels are StimChannelRecord and sequences StimulationRecord, passed as void*
// as the extensions take them. The extensions (methods/LockIn, methods/LockInPgf, methods/Chirp,
// methods/ChirpPgf, photometry/Photometry, photometry/PhotometryPgf) install their procedures
// when they initialise, so that the stimulus modules name none of them. Until then:
//   - a lock-in channel is a virtual AD channel of result kind 1 .. 14, a chirp channel one of
//     kind 21 .. 28; their quantities are the channel's own fields, an amplitude source 1 taking
//     the holding and a source from 2 a parameter of the sequence's first row;
//   - every channel passes its checks unchanged, no defaults are given;
//   - there is no photometry device (resting wavelength 0) and a channel made a photometry or
//     imaging signal records it unless another channel of the sequence does;
//   - no extension window opens, and none is open.
#pragma once
#include <cstdint>

struct TraceRecord;

namespace qm {

struct ChannelExtensionHooks {
  // lock-in (methods/LockIn)
  bool (*isLockInChannel)(void* channel);
  double (*sineAmplitude)(void* channel);
  double (*sineCycleDuration)(void* channel, double fallback);
  double (*squareCycleDuration)(void* channel, double fallback);
  double (*squarePosAmplitude)(void* channel);
  double (*squareNegAmplitude)(void* channel);
  double (*durationFactor)(void* channel);
  bool (*validLockInChannel)(void* stimulation, void* channel, bool repair);
  void (*lockInStimDefaults)(void* stimulation, void* channel);
  bool (*lockInPgfCheck)(void* stimulation, void* channel, bool repair);
  // The stimulus channel of the AD input a lock-in or chirp result trace was computed from.
  void* (*lockInSelfChannel)(const TraceRecord& trace, void* stimulation);
  // chirp (methods/Chirp)
  bool (*isChirpChannel)(void* channel);
  double (*chirpAmplitude)(void* channel);
  bool (*validChirpChannel)(void* stimulation, void* channel, bool repair, char* message,
                            int high);
  void (*chirpStimDefaults)(void* stimulation, void* channel);
  bool (*checkChirpChannel)(void* stimulation, void* channel, bool repair);
  // photometry and imaging (photometry/Photometry)
  bool (*validPhotoChannel)(void* stimulation, void* channel, bool repair, char* message,
                            int high);
  // A channel whose DA output sets the wavelength: repaired to the light source's output
  // where it is wrong (still FALSE then), FALSE with the reason when its cycle lacks segments.
  bool (*validStimChannel)(void* channel, char* message, int high);
  double (*photoResting)();
  // The unit of the light source's wavelength values (up to 8 characters; empty without one).
  void (*photoUnit)(char* unit, int high);
  bool (*setPhotoChannel)(void* stimulation, void* channel, int32_t kind, bool report);
  // The extension windows over the editor (methods/LockInPgf, methods/ChirpPgf,
  // photometry/PhotometryPgf): open one for the editor's current channel, cancel it, whether it
  // is open, and the editor's note that it took the front back from it.
  void (*openSineWindow)();
  void (*openSquareWindow)();
  void (*openChirpWindow)();
  void (*openPhotometryWindow)();
  void (*cancelLockInWindow)();
  void (*cancelChirpWindow)();
  void (*cancelPhotometryWindow)();
  bool (*inLockInWindow)();
  bool (*inChirpWindow)();
  bool (*inPhotometryWindow)();
  void (*leftLockInWindow)();
  void (*leftChirpWindow)();
  void (*leftPhotometryWindow)();
};

extern ChannelExtensionHooks ChannelExtensions;
// Puts every entry back to its default (tests).
void ResetChannelExtensions();

}  // namespace qm
