#include "LockIn.h"

// stub: until LockIn is built
DialogRecord Dialog_LockIn = {};

#include "MethodHooks.h"
#include "SetupFile.h"

// stub: until LockIn is built; the section's lines are kept as they were read.
bool ProcessSettings_LockIn(bool) {
  return qm::KeepSectionLines("LockIn", {}, "LockIn_");
}

#include "Bytes.h"

// stub: until LockIn is built; the bytes are moved unswapped.
void ProcessParams_LockIn(LockInParams& params, int32_t offset) {
  ProcessPoly8_Bytes(offset, params.Raw, int32_t(sizeof params.Raw));
}

#include "Pulsed.h"

bool IsLockInTrace_LockIn(const TraceRecord& trace) {
  // stub: until LockIn is built
  return trace.SourceKind == 4 && trace.SourceNumber >= 1 && trace.SourceNumber <= 20;
}

#include <string>
#include "Strings.h"

void GetName_LockIn(int32_t n, char* text, int high) {
  // stub: until LockIn is built
  std::string s = "LockIn-" + std::to_string(n);
  Concat_Strings(text, high, s.c_str(), int(s.size()));
}

#include <cstring>

void InitSeriesParams_LockIn(SeriesRecord& series) {
  // stub: until LockIn is built; the parameters' fields are not known here yet.
  std::memset(series.LockIn.Raw, 0, sizeof series.LockIn.Raw);
}

bool ExtendedMode_LockIn(int32_t& mode) {
  // stub: until LockIn is built; the lock-in settings have no extended fields yet.
  mode = 0;
  return false;
}

#include "StimDecode.h"
#include "StimRecords.h"

namespace {
const StimChannelRecord* Channel(void* p) { return static_cast<const StimChannelRecord*>(p); }

// A channel value with its source: 1 the holding, 2 and above a pool parameter of row 0.
double Sourced(const StimChannelRecord& c, double value, uint8_t source) {
  if (source == 1) return c.Holding;
  return VoltageParameter_StimDecode(value, source, 0);
}

// The square wave takes the sine wave's cycle and amplitude.
bool SharesSine(const StimChannelRecord& c) { return c.SineMode == 2 && c.SquareMode == 2; }
}  // namespace

bool IsLockInChannel_LockIn(void* channel) {
  // stub: until LockIn is built
  const StimChannelRecord* c = Channel(channel);
  return c && c->AdcMode == 4 && c->AdcChannel >= 1 && c->AdcChannel <= 14;
}

double GetSineAmplitude_LockIn(void* channel) {
  // stub: until LockIn is built
  const StimChannelRecord* c = Channel(channel);
  return c ? Sourced(*c, c->SineAmplitude, c->SineAmplSource) : 0;
}

double GetSineCycleDuration_LockIn(void* channel, double fallback) {
  // stub: until LockIn is built
  const StimChannelRecord* c = Channel(channel);
  if (c && (c->SineMode == 0 || c->SineMode == 2)) return c->SineCycle;
  return fallback;
}

double GetSquareCycleDuration_LockIn(void* channel, double fallback) {
  // stub: until LockIn is built
  const StimChannelRecord* c = Channel(channel);
  if (!c) return fallback;
  if (SharesSine(*c)) return c->SineCycle;
  if (c->SquareMode == 0 || c->SquareMode == 2) return c->SquareCycle;
  return fallback;
}

double GetDurationFactor_LockIn(void* channel) {
  // stub: until LockIn is built
  const StimChannelRecord* c = Channel(channel);
  if (c && c->SquareMode != 2 && c->SquareDurFactor >= 0.001) return c->SquareDurFactor;
  return 0.5;
}

double GetSquarePosAmplitude_LockIn(void* channel) {
  // stub: until LockIn is built
  const StimChannelRecord* c = Channel(channel);
  if (!c) return 0;
  if (SharesSine(*c)) return GetSineAmplitude_LockIn(channel);
  return Sourced(*c, c->SquarePosAmpl, c->SquarePosSource);
}

double GetSquareNegAmplitude_LockIn(void* channel) {
  // stub: until LockIn is built
  const StimChannelRecord* c = Channel(channel);
  if (!c) return 0;
  if (SharesSine(*c)) return -GetSineAmplitude_LockIn(channel);
  if (c->SquareMode != 2 && c->SquareDurFactor >= 0.001)
    return Sourced(*c, c->SquareNegAmpl, c->SquareNegSource);
  return -Sourced(*c, c->SquarePosAmpl, c->SquarePosSource);
}

// stub: until LockIn is built
void InitModules_LockIn() { qm::InstallLockInHooks(); }

// stub: until LockIn is built
void Shutdown_LockIn() {}

// stub: until LockIn is built
bool Initialize_LockIn(bool show) {
  (void)show;
  return true;
}

// stub: until LockIn is built
void Configure_LockIn() {}

// stub: until LockIn is built; every lock-in channel is accepted as it is.
bool ValidLockInChannel_LockIn(void*, void*, bool) { return true; }
// stub: until LockIn is built
void GetStimDefaults_LockIn(void*, void*) {}
// stub: until LockIn is built
bool PgfCheck_LockIn(void*, void*, bool) { return true; }

// stub: until LockIn is built (the result trace's own AD source stands for its input channel)
void* GetSelfChannel_LockIn(const TraceRecord& trace, void* stimulation) {
  return GetTraceADSource_StimDecode(trace, stimulation);
}

// stub: until LockIn is built; every lock-in stimulus is accepted.
bool Verify_LockIn(void*, void*, void*) { return true; }
// stub: until LockIn is built; there is no calibration to keep.
void StoreValues_LockIn(int32_t) {}
// stub: until LockIn is built; no calibration runs.
void CheckCalibration_LockIn() {}
// stub: until LockIn is built; the trace keeps the fields of its channel.
void FillTraceFields_LockIn(TraceRecord*, void*, void*) {}
