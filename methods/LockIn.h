#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_LockIn;

// The lock-in section of the configuration file.
bool ProcessSettings_LockIn(bool toDisk);

#include <cstdint>

// The lock-in calibration of a series in its 68-byte stored form. Until the lock-in module
// gives it its fields, the bytes are carried as they were read.
struct LockInParams {
  uint8_t Raw[68];
};

// Reads or writes the 68-byte record at the offset of the record codec's current image, in the
// codec's current mode.
void ProcessParams_LockIn(LockInParams& params, int32_t offset);
