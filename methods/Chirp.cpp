#include "Chirp.h"

// stub: until Chirp is built
DialogRecord Dialog_Chirp = {};

#include "SetupFile.h"

// stub: until Chirp is built; the section's lines are kept as they were read.
bool ProcessSettings_Chirp(bool) {
  return qm::KeepSectionLines("Chirp", {}, "Chirp_");
}
