// amplifier/ZorvSelector.cpp
#include "ZorvSelector.h"

// stub: until ZorvSelector is built
int32_t SelectorPosition_ZorvSelector = 0;
int32_t SelectorBoard_ZorvSelector = 0;
bool SelectorEEPROM_ZorvSelector = false;
int32_t SelectorDacUnits_ZorvSelector = 0;

// stub: until ZorvSelector is built; no probe selector answers.
void SetSelector_ZorvSelector(int32_t) {}

// stub: until ZorvSelector is built
void SetSelectorVHold_ZorvSelector(double) {}

// stub: until ZorvSelector is built; nothing limits the holding potential.
double ClipSelectorHold_ZorvSelector(double volts) {
  return volts;
}
