#include "LockIn.h"

// stub: until LockIn is built
DialogRecord Dialog_LockIn = {};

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
