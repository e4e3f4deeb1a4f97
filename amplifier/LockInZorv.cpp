/*
 * Stands in for an amplifier with fixed answers; the only state is the active flag and the mode
 * byte, which no function here reads back.
 */
#include "LockInZorv.h"

bool IsActive_LockInZorv = false;
uint8_t Mode_LockInZorv = 0;

void SetMode_LockInZorv(uint8_t mode) { Mode_LockInZorv = mode; }
// The argument is ignored, so a call with false also sets the flag.
void Initialize_LockInZorv(bool) { IsActive_LockInZorv = true; }
bool CheckSeries_LockInZorv(void*, int32_t, int32_t) { return true; }
int32_t GetAmplIndex_LockInZorv(void*) { return 1; }
bool ValidAmplIndex_LockInZorv(void*, int32_t) { return true; }
bool ValidZorvParams_LockInZorv(void*, int32_t, bool, bool, int32_t) { return true; }
bool CheckExternalCalibParams_LockInZorv() { return true; }
// True comes back although nothing was stored through the pointers.
bool CalculatedCalibration_LockInZorv(void*, void*, void*, void*, void*) { return true; }
bool DefaultCalibration_LockInZorv() { return false; }
void GetLockInParams_LockInZorv() {}
void GetZorvLStateParams_LockInZorv() {}
// Callers must initialise all seven references beforehand, since none is written.
void GetZorvComputeParams_LockInZorv(void*, bool&, double&, double&, double&, double&, bool&,
                                     bool&) {}
