// amplifier/ZorvSelector.cpp
#include "ZorvSelector.h"

// stub: until ZorvSelector is built
int32_t SelectorPosition_ZorvSelector = 0;
int32_t SelectorBoard_ZorvSelector = 0;
bool SelectorEEPROM_ZorvSelector = false;
int32_t SelectorDacUnits_ZorvSelector = 0;

// stub: until ZorvSelector is built; no probe selector answers.
void SetSelector_ZorvSelector(int32_t) {}
