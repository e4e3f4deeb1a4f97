#include "Chirp.h"

// stub: until Chirp is built
DialogRecord Dialog_Chirp = {};

#include <string>
#include "MethodHooks.h"
#include "Strings.h"

void GetName_Chirp(int32_t n, char* text, int high) {
  // stub: until Chirp is built
  std::string s = "Chirp-" + std::to_string(n);
  Concat_Strings(text, high, s.c_str(), int(s.size()));
}

#include "SetupFile.h"

// stub: until Chirp is built; the section's lines are kept as they were read.
bool ProcessSettings_Chirp(bool) {
  return qm::KeepSectionLines("Chirp", {}, "Chirp_");
}

#include "Pulsed.h"

bool IsChirpTrace_Chirp(const TraceRecord& trace) {
  // stub: until Chirp is built
  return trace.SourceKind == 4 && trace.SourceNumber >= 21 && trace.SourceNumber <= 28;
}

#include "StimDecode.h"
#include "StimRecords.h"

bool IsChirpChannel_Chirp(void* channel) {
  // stub: until Chirp is built
  const auto* c = static_cast<const StimChannelRecord*>(channel);
  return c && c->AdcMode == 4 && c->AdcChannel >= 21 && c->AdcChannel <= 28;
}

double GetAmplitude_Chirp(void* channel) {
  // stub: until Chirp is built
  const auto* c = static_cast<const StimChannelRecord*>(channel);
  if (!c) return 0;
  if (c->ChirpAmplSource == 1) return c->Holding;
  double v = c->ChirpAmplitude;
  return VoltageParameter_StimDecode(v, c->ChirpAmplSource, 0);
}

// stub: until Chirp is built
void InitModules_Chirp() { qm::InstallChirpHooks(); }

// stub: until Chirp is built
void Shutdown_Chirp() {}

#include <cmath>

// stub: until Chirp is built; a linear (or, in chirp mode 1, exponential) frequency sweep from
// ChirpStartFreq to ChirpEndFreq over the segment, without pre-chirp.
void MakeChirpTemplate_Chirp(void*, void* channel, void*, int32_t, double duration,
                             int32_t count, float* destination, int32_t& preChirp) {
  preChirp = 0;
  const auto* c = static_cast<const StimChannelRecord*>(channel);
  if (!c || !destination || count <= 0) return;
  const double f0 = c->ChirpStartFreq, f1 = c->ChirpEndFreq;
  const double dt = duration / count;
  const bool exponential = c->ChirpMode == 1 && f0 > 0 && f1 > 0;
  double phase = 0;
  for (int32_t j = 0; j < count; ++j) {
    const double t = j * dt;
    const double fraction = duration > 0 ? t / duration : 0;
    const double f = exponential ? f0 * std::pow(f1 / f0, fraction) : f0 + (f1 - f0) * fraction;
    destination[j] = float(std::sin(phase));
    phase += 6.283185307179585 * f * dt;
  }
}

// stub: until Chirp is built; every chirp channel is accepted as it is.
bool ValidChirpChannel_Chirp(void*, void*, bool, char* message, int high) {
  if (message && high >= 0) message[0] = 0;
  return true;
}
// stub: until Chirp is built
void GetStimDefaults_Chirp(void*, void*) {}
// stub: until Chirp is built
bool CheckChannel_Chirp(void*, void*, bool) { return true; }

// stub: until Chirp is built; the trace keeps the fields of its channel.
void FillTraceFields_Chirp(TraceRecord*, void*, void*) {}
