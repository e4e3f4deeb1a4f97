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

// Undoes the temporary settings of an automatic compensation; none is kept yet.
void ResetTempState_ZorvAuto();
// Ten acquisitions of 512 samples in blocks of 64: the variance about the block means and the
// variance of the block means, in ADC units squared.
void MeasureVariance_ZorvAuto(int32_t adc, double interval, double& within, double& means,
                              bool muxAdc);
// The rms current noise (A) within 6.4 ms blocks, and that of the block means (slow noise
// such as mains hum), of the current monitor.
double MeasureNoise_ZorvAuto();
double Measure50HzNoise_ZorvAuto();
