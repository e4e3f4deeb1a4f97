#include "Photometry.h"

// stub: until Photometry is built
DialogRecord Dialog_Photometry = {};

#include <string>
#include "Strings.h"

void GetName_Photometry(int32_t n, char* text, int high) {
  // stub: until Photometry is built
  std::string s = "Photo-" + std::to_string(n);
  Concat_Strings(text, high, s.c_str(), int(s.size()));
}

#include "SetupFile.h"

// stub: until Photometry is built; the section's lines are kept as they were read.
bool ProcessSettings_Photometry(bool) {
  return qm::KeepSectionLines("Photometry", {}, "Photo_");
}

#include "Pulsed.h"

bool IsPhotoChannel_Photometry(void*) {
  // stub: until Photometry is built
  return false;
}

bool IsImagingTrace_Photometry(const TraceRecord& trace) {
  // stub: until Photometry is built
  return trace.SourceKind == 4 && trace.SourceNumber >= 31 && trace.SourceNumber <= 60;
}

// stub: until Photometry is built
void InitModule_Photometry() {}

// stub: until Photometry is built
void Shutdown_Photometry() {}

// stub: until Photometry is built; without a configured device the value stays as it is.
double WavelengthToVolts_Photometry(double wavelength) { return wavelength; }

// stub: until Photometry is built; no device, no resting wavelength.
double GetResting_Photometry() { return 0; }

// stub: until Photometry is built; every channel is accepted.
bool ValidPhotoChannel_Photometry(void*, void*, bool, char* message, int high) {
  if (message && high >= 0) message[0] = 0;
  return true;
}
