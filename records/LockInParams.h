// records/LockInParams.h
// The lock-in calibration of a series as a data file's series and amplifier-state records keep
// it. Pure data, so that the data trees can hold it without pulling in the lock-in's
// procedures (methods/LockIn reads and writes it through the record codec).
#pragma once
#include <cstdint>

// The lock-in calibration stored with each series and each amplifier state: the corrections in
// force when the series was recorded, so that its results can be computed again with them.
// On file 68 bytes: the seven LReals at 0 .. 48, 8 reserved bytes (zeros), the two BOOLEANs
// at 64 and 65, the two bytes at 66 and 67.
struct LockInParams {
  double IntPhase;        // degrees, of the measured calibration; 0 when it was not valid
  double IntAttenuation;  // of the measured calibration; 0 when it was not valid
  double PLPhase;         // degrees, of the piecewise-linear method; 0 when it was not used
  double PLValue1;
  double PLValue2;
  double TotPhaseShift;   // degrees, the phase correction the computation applied
  double TotAttenuation;  // the attenuation the computation applied; 1.0 in a new series
  bool CalibValid;        // the measured calibration was valid
  bool PLUsed;            // the piecewise-linear calibration was done and used
  uint8_t LMode;          // lock-in mode (LockIn_LMode)
  uint8_t Calibration;    // calibration mode (LockIn_Calibration)
};
