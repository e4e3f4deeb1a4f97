#pragma once
// Hooks of the software lock-in for the amplifier: the external amplifier needs no amplifier
// calibration of its own, so the checks pass and nothing is computed here.
#include <cstdint>

// Set by Initialize_LockInZorv.
extern bool IsActive_LockInZorv;
// The lock-in mode that the lock-in calculation takes for its parameter record.
extern uint8_t Mode_LockInZorv;

void SetMode_LockInZorv(uint8_t mode);
void Initialize_LockInZorv(bool flag);
bool CheckSeries_LockInZorv(void* stimulation, int32_t channel1, int32_t channel2);
int32_t GetAmplIndex_LockInZorv(void* state);
bool ValidAmplIndex_LockInZorv(int32_t a, int32_t b);
// The amplifier's check of a lock-in series (amplifier state, AD channel of the parent trace).
bool ValidZorvParams_LockInZorv(void* amplifierState, int32_t adChannel, bool paramsValid,
                                bool quiet, int32_t amplIndex);
bool CheckExternalCalibParams_LockInZorv();
bool CalculatedCalibration_LockInZorv(double a, double b, double c, double d, double e);
bool DefaultCalibration_LockInZorv();
void GetLockInParams_LockInZorv();
void GetZorvLStateParams_LockInZorv();
// Nothing: the outs keep the caller's values.
void GetZorvComputeParams_LockInZorv(void* record, double& a, double& b, double& c, double& d,
                                     double& e, double& f, double& g);
