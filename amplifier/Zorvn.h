// amplifier/Zorvn.h
// Hooks of the amplifier family for sweep acquisition and stimulus generation.
#pragma once
#include <cstdint>

// Whether the amplifier applies its own stimulus scale to the DA channel; when it does, scale
// (DAC units per volt) and offset (DAC units) are written.
bool AmplStimFactor_Zorvn(int32_t dacChannel, double& scale, double& offset);
// The current-clamp stimulus multiplier of a DA channel.
double GetCCMultiplier_Zorvn(int32_t dacChannel);

struct TraceRecord;
// Fills the sweep's amplifier state under the series' key for the sweep number.
bool FillAmplState_Zorvn(void* stimulation, int32_t key, int32_t sweepNumber);
// Adds the series' amplifier state; the key that names it (0: none).
int32_t AddAmplSeries_Zorvn(void* stimulation, bool store);
// The factor and offset that turn the AD samples of the trace into its unit; slow acquisition
// hands in volts instead of AD units.
void FixupAdcFactor_Zorvn(TraceRecord* trace, int32_t adc, double& factor, double& offset,
                          bool slow);
// Refreshes the amplifier's readings after a series.
void UpdateAfterAq_Zorvn();
