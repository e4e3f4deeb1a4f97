// amplifier/ZorvAuto.h
// What the automatic compensations share: the temporary state of the amplifier settings a
// measurement changes, and the sampling of the amplifier's monitors.
#pragma once
#include <cstdint>

#include "ZorvScaleFiles.h"

// The lookup table of the automatic C-fast compensation of the active board and position.
extern CFastTable CFastTable_ZorvAuto;

void InitTempState_ZorvAuto();
// Mean of a monitor in volts: points + 12 samples (16 to 400) at 100 us, the first 10 and
// the last 2 left out; through the multiplexer ADC the multiplexer's offset is added.
double Sample_ZorvAuto(int32_t channel, int32_t points, bool viaMux);
// The current monitor in amperes.
double ReadImon_ZorvAuto(int32_t points);
