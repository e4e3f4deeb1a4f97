// amplifier/ZorvInit.h
// The start-up front end of the amplifier family: the interface and amplifier opened and
// initialised, with a retry dialog, and the start completed once the interface is open.
#pragma once
#include <cstdint>

// Opens and initialises the AD/DA interface and the amplifier. On a failure with retry
// allowed the interface's error text is offered with the exit button (exitLabel; none when
// empty), "Repeat" and "Continue"; "Repeat" tries again. failed: the interface did not start;
// quit: the user chose the exit button.
void InitializeInterface_ZorvInit(uint8_t amplifierKind, uint8_t boardKind, bool third,
                                  bool retryAllowed, const char* exitLabel, bool& failed,
                                  bool& quit);
// Completes the start after the interface is open: board counts, serial numbers, board states.
void FinishInitialization_ZorvInit(bool interfaceClosed, char boardVersion, int32_t firstRack,
                                   int32_t secondRack);
// Module start of the amplifier family, in its fixed order.
void InitAllModules_ZorvInit();
void Shutdown_ZorvInit();
