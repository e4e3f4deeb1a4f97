#include "LockIn.h"

// stub: until LockIn is built
DialogRecord Dialog_LockIn = {};

#include "SetupFile.h"

// stub: until LockIn is built; the section's lines are kept as they were read.
bool ProcessSettings_LockIn(bool) {
  return qm::KeepSectionLines("LockIn", {}, "LockIn_");
}
