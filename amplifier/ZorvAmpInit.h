// amplifier/ZorvAmpInit.h
// Initialisation of the amplifier family with its check for life.
#pragma once

// A calibration was loaded from a file or the EEPROM.
extern bool ScaleFileLoaded_ZorvAmpInit;  // stub: until ZorvAmpInit is built
