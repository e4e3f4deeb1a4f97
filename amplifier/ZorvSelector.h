// amplifier/ZorvSelector.h
// The probe selector of a rack: switches between probe positions with their holding values.
#pragma once
#include <cstdint>

// Last-sent values, for display and diagnosis.
extern int32_t SelectorPosition_ZorvSelector;  // zero-based
extern int32_t SelectorBoard_ZorvSelector;
extern bool SelectorEEPROM_ZorvSelector;
extern int32_t SelectorDacUnits_ZorvSelector;

void SetSelector_ZorvSelector(int32_t position);
// The holding potential of the active position, told on every change (V).
void SetSelectorVHold_ZorvSelector(double volts);
// The holding potential limited to what the selector can give at the active position.
double ClipSelectorHold_ZorvSelector(double volts);
