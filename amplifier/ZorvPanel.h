// amplifier/ZorvPanel.h
// The settings of a Zorv board: each setter turns a setting into DAC words and switch codes
// with the calibration in force, writes them through the register model and stores the value
// actually realised in the live AmplifierState. A setter that refuses a choice sets error 25
// and changes neither the record nor a register. Physical values are in SI units.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ZorvTypes.h"

// ---- the record: defaults, derived fields, channels, loading -----------------------------
void InitModule_ZorvPanel();
void InitializeState_ZorvPanel(AmplifierState& state, uint8_t board, uint8_t eepromKind,
                               uint8_t selector, bool vrefX2, bool cFastHigh,
                               bool refGainTrimOn);
void GetDefaultState_ZorvPanel();
void FillDerivedFields_ZorvPanel(AmplifierState& state);
void CopyZorvAmpBaseFields_ZorvPanel();
void FillAdcAndDac_ZorvPanel(AmplifierState& state);
void LoadTheState_ZorvPanel();
void Reset_ZorvPanel();

// ---- gain, ranges and filters ------------------------------------------------------------
bool HasRefGainTrim_ZorvPanel();
double GetCurrentGain_ZorvPanel(uint8_t range, uint8_t gainIndex);  // V/A
void SetGain_ZorvPanel(uint8_t index);
void SetRange_ZorvPanel(uint8_t range);
void SetProbeOffset_ZorvPanel(uint16_t word);
int16_t GetStimDacOffset_ZorvPanel();
void SetRefGainTrim_ZorvPanel(bool on, int32_t word);
void SetFilter1_ZorvPanel(uint8_t index);
void SetF2Source_ZorvPanel(uint8_t source);
// Writes the filter-2 DACs; frequency returns what they give.
void SetFilter2Dacs_ZorvPanel(double& frequency, uint8_t response);
void SetF2Frequency_ZorvPanel(double frequency);
void SetF2Response_ZorvPanel(uint8_t response);
void SetVmonFilter_ZorvPanel(double frequency);
void SetF2Bandwidth_ZorvPanel(double bandwidth);
void SetStimFilter_ZorvPanel(bool on);
uint8_t SetStimScale_ZorvPanel(double scale);
uint8_t GetExtStimPath_ZorvPanel();
uint8_t SetExtStimPath_ZorvPanel(double scale, uint8_t path);
void SetExternalFilterPath_ZorvPanel(bool on);
double Get_VrefX2_Factor_ZorvPanel(bool on);
void SetVrefX2_ZorvPanel(bool on);
using LoadScaleProc_ZorvPanel = bool (*)();
bool ToggleVrefX2_ZorvPanel(LoadScaleProc_ZorvPanel loadScale);
void SetVmonX100_ZorvPanel(bool on);
void SetBathSense_ZorvPanel(bool on);
void SetTestDacOut_ZorvPanel(bool on);
// off TRUE disconnects the test DAC from the amplifier.
void SetQTestDac_ZorvPanel(bool off);
void SetTestRange_ZorvPanel(uint8_t range);
void SetTestDacPath_ZorvPanel(uint8_t path);
double RealTestGain_ZorvPanel();

// ---- compensations and holding -----------------------------------------------------------
void SetRsOn_ZorvPanel(bool on);
void SetRsValue_ZorvPanel(double ohms);
void SetRsFraction_ZorvPanel(double fraction);
void SetRsSlow_ZorvPanel(bool on);
void SetRsComp_ZorvPanel(double fraction);
void SetRsCorrection_ZorvPanel(double fraction, double correction, bool separate);
uint8_t GetRsMode_ZorvPanel(double tau);
void SetRsMode_ZorvPanel(uint8_t mode);
void SetCFast1_ZorvPanel(double farads);
void SetCFast2_ZorvPanel(double farads);
void SetCFastTau_ZorvPanel(double tau);
double GetCFastTauReal_ZorvPanel(double c1, double c2, double tau);
void SetCFastTauReal_ZorvPanel(double tau);
void SetCFastTot_ZorvPanel(double total);
void SetCFastHigh_ZorvPanel(bool on);
void ToggleCFastRange_ZorvPanel();
void SetCSlowRange_ZorvPanel(uint8_t range);
void SetCSlow_ZorvPanel(double farads);
void SetGSeries_ZorvPanel(double siemens);
void MinimumCSlow_ZorvPanel(uint8_t range, double& farads, double& siemens);
double RealCSlowRange_ZorvPanel();
void SetGLeak_ZorvPanel(double siemens);
void SetVpOffset_ZorvPanel(double volts);
void SetVLiquidJunction_ZorvPanel(double volts);
void SetVHold_ZorvPanel(double volts);

// ---- current clamp and mode switching ----------------------------------------------------
double GetCCStimScale_ZorvPanel();
void SetCCRange_ZorvPanel(uint8_t range, bool applyHold);
void SetCCGain_ZorvPanel(uint8_t gain);
void SetCCOffset_ZorvPanel(uint16_t word);
uint8_t SetCCStimScale_ZorvPanel(double scale);
void SetCCIHold_ZorvPanel(double amps);
void SetCCCFast_ZorvPanel(bool on);
void SetCCSpeed_ZorvPanel(bool fast);
void SetCCTrackHold_ZorvPanel(double volts);
void SetCCTrackTau_ZorvPanel(uint8_t choice);
void SetMode_ZorvPanel(uint8_t mode);
// Fill the caller's digital output buffer with the command words of a mode change so that
// the change happens at sample switchSample; FALSE with the reason in message otherwise.
bool MakeVCModeSwitchTemplate_ZorvPanel(int16_t* buffer, int32_t bufferHigh,
                                        int32_t switchSample, int32_t bufferLength,
                                        char* message, int messageHigh);
bool MakeCCModeSwitchTemplate_ZorvPanel(int16_t* buffer, int32_t bufferHigh,
                                        int32_t switchSample, int32_t bufferLength,
                                        char* message, int messageHigh);

// ---- boards, multiplexer and clipping ----------------------------------------------------
uint8_t GetBoardToSet_ZorvPanel(uint8_t board);
int32_t GetActiveZorvBoards_ZorvPanel();
bool IsQuadro_ZorvPanel();
void StartClippingSkipCount_ZorvPanel(uint8_t board);
void SetZorvBoardLatch_ZorvPanel(uint8_t board);
void SetZorvBoard_ZorvPanel(uint8_t board);
void InitEEPROMReadPort_ZorvPanel();
void MapMuxAdc_ZorvPanel(bool map);
void SetSelector_ZorvPanel(uint8_t position);
void SetMux_ZorvPanel(uint8_t channel);
void SetMuxGain_ZorvPanel(bool on);
int32_t GetMuxAdcOffset_ZorvPanel();
// The multiplexer ADC request of a four-board rack.
void SetQMuxAdc_ZorvPanel(bool request);
void Flush_ZorvPanel();
uint16_t ReadClipping_ZorvPanel();
bool IsClipping_ZorvPanel();
