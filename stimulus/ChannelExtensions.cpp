/*
 * Answers questions about a channel's lock-in, chirp and photometry settings straight from its
 * record, for as long as no extension has put its own procedures in place. Callers go through the
 * global table ChannelExtensions, which starts as a copy of the constant kDefaults; an extension
 * overwrites entries, and a reset copies the constant back. The amplitude answers share Sourced,
 * which picks between the holding and a parameter lookup, and the square-wave answers first ask
 * SharesSine whether the sine settings apply.
 */
#include "ChannelExtensions.h"

#include "Alert.h"
#include "StimDecode.h"
#include "StimRecords.h"
#include "Tree.h"

namespace qm {

namespace {

const StimChannelRecord* Channel(void* p) { return static_cast<const StimChannelRecord*>(p); }

// A channel value with its source: 1 the holding, 2 and above a pool parameter of row 0.
double Sourced(const StimChannelRecord& c, double value, uint8_t source) {
  if (source == 1) return c.Holding;
  return VoltageParameter_StimDecode(value, source, 0);
}

// The square wave takes the sine wave's cycle and amplitude.
bool SharesSine(const StimChannelRecord& c) { return c.SineMode == 2 && c.SquareMode == 2; }

bool IsLockInChannel(void* channel) {
  const StimChannelRecord* c = Channel(channel);
  // The two kind ranges, 1 to 14 here and 21 to 28 for chirp, do not overlap, and kind 0, which
  // SetPhotoChannel writes, lies outside both.
  return c && c->AdcMode == 4 && c->AdcChannel >= 1 && c->AdcChannel <= 14;
}
double SineAmplitude(void* channel) {
  const StimChannelRecord* c = Channel(channel);
  return c ? Sourced(*c, c->SineAmplitude, c->SineAmplSource) : 0;
}
double SineCycleDuration(void* channel, double fallback) {
  const StimChannelRecord* c = Channel(channel);
  if (c && (c->SineMode == 0 || c->SineMode == 2)) return c->SineCycle;
  return fallback;
}
double SquareCycleDuration(void* channel, double fallback) {
  const StimChannelRecord* c = Channel(channel);
  if (!c) return fallback;
  // This test has to come first: a shared wave has SquareMode 2, which would also pass the next
  // test and return the square's own cycle.
  if (SharesSine(*c)) return c->SineCycle;
  if (c->SquareMode == 0 || c->SquareMode == 2) return c->SquareCycle;
  return fallback;
}
double DurationFactor(void* channel) {
  const StimChannelRecord* c = Channel(channel);
  // A factor below 0.001 counts as not set: 0.25 is returned as it is, while 0 gives 0.5. Mode 2
  // gives 0.5 whatever the field holds.
  if (c && c->SquareMode != 2 && c->SquareDurFactor >= 0.001) return c->SquareDurFactor;
  return 0.5;
}
double SquarePosAmplitude(void* channel) {
  const StimChannelRecord* c = Channel(channel);
  if (!c) return 0;
  if (SharesSine(*c)) return SineAmplitude(channel);
  return Sourced(*c, c->SquarePosAmpl, c->SquarePosSource);
}
double SquareNegAmplitude(void* channel) {
  const StimChannelRecord* c = Channel(channel);
  if (!c) return 0;
  if (SharesSine(*c)) return -SineAmplitude(channel);
  // Same condition as in DurationFactor: where the duration factor is not used, the negative half
  // mirrors the positive one, so a positive amplitude of 0.02 gives -0.02.
  if (c->SquareMode != 2 && c->SquareDurFactor >= 0.001)
    return Sourced(*c, c->SquareNegAmpl, c->SquareNegSource);
  return -Sourced(*c, c->SquarePosAmpl, c->SquarePosSource);
}
bool Accepted(void*, void*, bool) { return true; }
bool AcceptedWithMessage(void*, void*, bool, char* message, int high) {
  // high is the last index of the buffer, not its size, so 0 still leaves room for the terminator.
  if (message && high >= 0) message[0] = 0;
  return true;
}
void NoDefaults(void*, void*) {}
void* OwnADSource(const TraceRecord& trace, void* stimulation) {
  return GetTraceADSource_StimDecode(trace, stimulation);
}
bool IsChirpChannel(void* channel) {
  const StimChannelRecord* c = Channel(channel);
  return c && c->AdcMode == 4 && c->AdcChannel >= 21 && c->AdcChannel <= 28;
}
double ChirpAmplitude(void* channel) {
  const StimChannelRecord* c = Channel(channel);
  return c ? Sourced(*c, c->ChirpAmplitude, c->ChirpAmplSource) : 0;
}
double NoResting() { return 0; }
// The channel becomes a computed trace of that kind, stored as 4-byte reals, unless another
// channel of the sequence already records the kind.
bool SetPhotoChannel(void* stimulation, void* channel, int32_t kind, bool report) {
  auto* c = static_cast<StimChannelRecord*>(channel);
  if (c == nullptr || kind < 1) return false;
  for (int32_t i = 1; i <= Entries_Tree(stimulation); ++i) {
    const auto* other = static_cast<const StimChannelRecord*>(Get_Tree(stimulation, i));
    // The channel itself is left out of the comparison, so setting it to the kind it already has
    // succeeds. A refusal comes before the first write and leaves the channel as it was.
    if (other != c && other->AdcMode == 4 && other->PhotometryKind == kind) {
      if (report) OK_Alert("This photometry trace is already used!");
      return false;
    }
  }
  c->AdcMode = 4;
  c->AdcChannel = 0;
  c->PhotometryKind = kind;
  c->CompressionMode = 1;
  // CheckChannel in CheckStim.cpp refuses leak storage on a channel whose AdcMode is not 1.
  c->LeakStoreMode = 0;
  return true;
}
void NoWindow() {}
bool NotOpen() { return false; }

// Each entry is filled, so callers need no null test. A new hook needs its default here, at the
// same place as in the struct; left out, it would be a null pointer.
constexpr ChannelExtensionHooks kDefaults{
    .isLockInChannel = IsLockInChannel,
    .sineAmplitude = SineAmplitude,
    .sineCycleDuration = SineCycleDuration,
    .squareCycleDuration = SquareCycleDuration,
    .squarePosAmplitude = SquarePosAmplitude,
    .squareNegAmplitude = SquareNegAmplitude,
    .durationFactor = DurationFactor,
    .validLockInChannel = Accepted,
    .lockInStimDefaults = NoDefaults,
    .lockInPgfCheck = Accepted,
    .lockInSelfChannel = OwnADSource,
    .isChirpChannel = IsChirpChannel,
    .chirpAmplitude = ChirpAmplitude,
    .validChirpChannel = AcceptedWithMessage,
    .chirpStimDefaults = NoDefaults,
    .checkChirpChannel = Accepted,
    .validPhotoChannel = AcceptedWithMessage,
    .validStimChannel = [](void*, char* message, int high) {
      if (message != nullptr && high >= 0) message[0] = 0;
      return true;
    },
    .photoResting = NoResting,
    .photoUnit = [](char* unit, int high) {
      if (unit != nullptr && high >= 0) unit[0] = 0;
    },
    .setPhotoChannel = SetPhotoChannel,
    .openSineWindow = NoWindow,
    .openSquareWindow = NoWindow,
    .openChirpWindow = NoWindow,
    .openPhotometryWindow = NoWindow,
    .cancelLockInWindow = NoWindow,
    .cancelChirpWindow = NoWindow,
    .cancelPhotometryWindow = NoWindow,
    .inLockInWindow = NotOpen,
    .inChirpWindow = NotOpen,
    .inPhotometryWindow = NotOpen,
    .leftLockInWindow = NoWindow,
    .leftChirpWindow = NoWindow,
    .leftPhotometryWindow = NoWindow,
};

}  // namespace

// The initialiser is a constant expression, so the table is filled before dynamic initialisation
// starts and cannot overwrite a procedure installed during it.
ChannelExtensionHooks ChannelExtensions = kDefaults;

void ResetChannelExtensions() { ChannelExtensions = kDefaults; }

}  // namespace qm
