// amplifier/ZorvPanel.h
// The settings of a Zorv board: each setter turns a setting into DAC words and switch codes
// with the calibration in force, writes them through the register model and stores the
// value actually realised in the live AmplifierState.
#pragma once
#include <cstdint>

#include "ZorvTypes.h"

// Boards with the reference gain trim (letter "Y") have no Rs compensation.
bool HasRefGainTrim_ZorvPanel();
void SetTestDacOut_ZorvPanel(bool on);
// off TRUE disconnects the test DAC from the amplifier.
void SetQTestDac_ZorvPanel(bool off);
// The multiplexer ADC request of a four-board rack.
void SetQMuxAdc_ZorvPanel(bool request);

void GetDefaultState_ZorvPanel();
void LoadTheState_ZorvPanel();
