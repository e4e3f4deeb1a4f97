#include "Chirp.h"

// stub: until Chirp is built
DialogRecord Dialog_Chirp = {};

#include <string>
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

#include "Stim.h"
#include "StimDecode.h"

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
void InitModules_Chirp() {}

// stub: until Chirp is built
void Shutdown_Chirp() {}

// stub: until Chirp is built; every chirp channel is accepted as it is.
bool ValidChirpChannel_Chirp(void*, void*, bool, char* message, int high) {
  if (message && high >= 0) message[0] = 0;
  return true;
}
// stub: until Chirp is built
void GetStimDefaults_Chirp(void*, void*) {}
// stub: until Chirp is built
bool CheckChannel_Chirp(void*, void*, bool) { return true; }
