// amplifier/ZorvSelector.h
// The probe selector of a board: switches it between up to 16 probe positions, drives its
// own holding DAC and reads its identification string ("A1B2C3D01x08": serial number, version
// letter, boards served by one selector, "x", probe positions) from its small EEPROM.
//
// Its command words go to the interface's digital output (the state's SelectorPort), keeping
// output bits 0-5: a position word has the position in bits 8-11; an EEPROM-select word bit
// 6 and the select level in bit 11; a holding-nibble word bit 7, the nibble in bits 8-11 and
// its number in bits 12-13; the holding latch word bit 7 and 3 in bits 12-13. The other
// words carry the board in bits 12-13.
#pragma once
#include <cstddef>
#include <cstdint>

// Last-sent values, for display and diagnosis.
extern int32_t SelectorPosition_ZorvSelector;  // zero-based
extern int32_t SelectorBoard_ZorvSelector;
extern bool SelectorEEPROM_ZorvSelector;
extern int32_t SelectorDacUnits_ZorvSelector;

void InitModule_ZorvSelector();
// Reads the selector strings of all boards and sets the number of probe positions; FALSE
// with the reason in message.
bool ActivateSelector_ZorvSelector(char* message, int high);
// Brings in the stored state of position (1..MaxSelectors) and sends it; else nothing.
void SetSelector_ZorvSelector(int32_t position);
// Sends the selector's holding word for the holding potential (V).
void SetSelectorVHold_ZorvSelector(double volts);
// The holding potential limited to what the selector can take (-2.047 .. 2.048 V).
double ClipSelectorHold_ZorvSelector(double volts);
// The chip select of the selector's EEPROM, in the form the EEPROM layer calls.
void SetSelectorEEPROM_ZorvSelector(bool level);

template <std::size_t N> bool ActivateSelector_ZorvSelector(char (&message)[N]) {
  return ActivateSelector_ZorvSelector(message, int(N) - 1);
}
