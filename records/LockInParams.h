// records/LockInParams.h
// The lock-in calibration of a series as a data file's series and amplifier-state records keep
// it. Pure data, so that the data trees can hold it without pulling in the lock-in's
// procedures (methods/LockIn reads and writes it through the record codec).
#pragma once
#include <cstdint>

// The lock-in calibration of a series in its 68-byte stored form. Until the lock-in module
// gives it its fields, the bytes are carried as they were read.
struct LockInParams {
  uint8_t Raw[68];
};
