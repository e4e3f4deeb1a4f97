#pragma once
// The interface start-up for the program kinds that drive only an AD/DA board: the configured
// board handed to the amplifier family's initialisation, the Tarvix firmware brought up to
// date at start-up, the Oskel trigger board found, and the "AD-board" menu.
#include <cstdint>

void InstallMenu_ADInit();
// Hands the configured board kind to the amplifier family's AD module.
void SetAmplType_ADInit();
// Starts the interface (with the retry dialog; "Exit" offered at start-up). deviceNumber is
// the serial number asked for, and the one found; eepromVersion receives the unit's text.
// At start-up: FALSE when the program is to quit; otherwise FALSE when the start failed.
bool InitInterface_ADInit(bool startup, char* deviceNumber, int deviceHigh, char* eepromVersion,
                          int versionHigh);
void FinishInitialization_ADInit();
// The configured board, tried once without any dialog.
bool CheckADBoard_ADInit();
void Shutdown_ADInit();
void InitAllModules_ADInit();

// The configured board kind 0..3; anything else is reported and taken as 0.
uint8_t GetAmplType_10();
