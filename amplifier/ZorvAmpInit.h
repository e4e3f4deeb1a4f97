// amplifier/ZorvAmpInit.h
// Initialisation of the amplifier family with its check for life.
#pragma once
#include <cstdint>

// A scale record, a C-fast table was loaded from a file or the EEPROM.
extern bool ScaleFileLoaded_ZorvAmpInit;
extern bool CFastFileLoaded_ZorvAmpInit;
// The calibration file names last formed or used.
extern char ScaleFileName_ZorvAmpInit[256];
extern char CFastFileName_ZorvAmpInit[256];
// Where a calibration file or EEPROM record is read into and built.
constexpr int32_t FileBufferSize_ZorvAmpInit = 10240;
extern uint8_t FileBuffer_ZorvAmpInit[FileBufferSize_ZorvAmpInit];
