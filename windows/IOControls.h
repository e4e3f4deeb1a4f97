#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_IOControls;
#include <cstdint>

#include "DigitizerRecord.h"

// Shows the digital input word when the window is set up.
void UpdateDigIn_IOControls(uint16_t word);
// The stored voltages of DA channels 0..7 back to 0, redisplayed.
void ResetDacs_IOControls();
// Redisplays the readings that changed.
void Refresh_IOControls();
// Rebuilds the serial part after the serial settings changed.
void RecreateSerial_IOControls();

// Redisplays the user parameter fields.
void UpdateUsers_IOControls();
// Redisplays the field of user value n + 1.
void UpdateValue_IOControls(int32_t n);
// Sets DA channel dac: scaled treats value as a value in the channel's unit (converted to volts
// by the channel's factor and offset), else as volts; the window shows the new value.
void SetDacWithScaleOption_IOControls(int32_t dac, double value, bool scaled);
// The present output of DA channel dac, in the channel's unit when scaled, else in volts.
double DacValue_IOControls(int32_t dac, bool scaled);
// Sets (high) or clears one bit of the digital output word within the usable bits.
void SetDig_IOControls(int32_t bit, bool high);

// Rebuilds the internal and external solution lists from the solution base.
void UpdateSolutionMenus_IOControls();

// Module initialisation, in the fixed start-up order.
void InitModule_IOControls();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_IOControls();
