#pragma once
#include <cstdint>

#include "ModDialog.h"

extern DialogRecord* DialogPtr_Amplifier;

// Sets the amplifier-related channel defaults in the settings.
void InitAdcAndDac_Amplifier();
// Sets the amplifier module's default settings.
void SetInitSettings_Amplifier();

// The amplifier name of a kind for the hardware version letter.
void ToAmplifierName_Amplifier(int32_t kind, char version, char* name, int high);
// The amplifier's section of the configuration file.
bool ProcessSettings_Amplifier(bool toDisk);
