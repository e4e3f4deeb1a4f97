#include "Photometry.h"

// stub: until Photometry is built
DialogRecord Dialog_Photometry = {};

#include "SetupFile.h"

// stub: until Photometry is built; the section's lines are kept as they were read.
bool ProcessSettings_Photometry(bool) {
  return qm::KeepSectionLines("Photometry", {}, "Photo_");
}
