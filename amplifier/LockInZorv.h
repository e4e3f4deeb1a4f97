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
// Whether the amplifier index still names the amplifier the calculated calibration was made
// for (amplifier state, index).
bool ValidAmplIndex_LockInZorv(void* amplifierState, int32_t amplIndex);
// The amplifier's check of a lock-in series (amplifier state, AD channel of the parent trace).
bool ValidZorvParams_LockInZorv(void* amplifierState, int32_t adChannel, bool paramsValid,
                                bool quiet, int32_t amplIndex);
bool CheckExternalCalibParams_LockInZorv();
// May store a calculated attenuation and phase in the lock-in's calibration state (amplifier
// state, StimulationRecord, the stimulus and parent StimChannelRecords, TraceRecord).
bool CalculatedCalibration_LockInZorv(void* amplifierState, void* stimulation, void* stimChannel,
                                      void* parentChannel, void* parentTrace);
bool DefaultCalibration_LockInZorv();
void GetLockInParams_LockInZorv();
void GetZorvLStateParams_LockInZorv();
// The amplifier's compensation state for the lock-in (amplifier state): whether it gives one,
// the series-resistance compensation fraction, the membrane conductance, C-slow and the series
// conductance (in: the trace's values), and whether C-slow and Rs compensation are on.
// Nothing here: the outs keep the caller's values.
void GetZorvComputeParams_LockInZorv(void* amplifierState, bool& paramsValid, double& rsFraction,
                                     double& gMembrane, double& cSlow, double& gSeries,
                                     bool& cSlowOn, bool& rsCompOn);
