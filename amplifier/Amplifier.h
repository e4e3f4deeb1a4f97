#pragma once
#include "ModDialog.h"

extern DialogRecord* DialogPtr_Amplifier;

// Sets the amplifier-related channel defaults in the settings.
void InitAdcAndDac_Amplifier();
// Sets the amplifier module's default settings.
void SetInitSettings_Amplifier();
