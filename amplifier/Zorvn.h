// amplifier/Zorvn.h
// Hooks of the amplifier family for sweep acquisition and stimulus generation.
#pragma once
#include <cstdint>

// Whether the amplifier applies its own stimulus scale to the DA channel; when it does, scale
// (DAC units per volt) and offset (DAC units) are written.
bool AmplStimFactor_Zorvn(int32_t dacChannel, double& scale, double& offset);
// The current-clamp stimulus multiplier of a DA channel.
double GetCCMultiplier_Zorvn(int32_t dacChannel);
