// amplifier/ZorvAmpInit.cpp
#include "ZorvAmpInit.h"

// stub: until ZorvAmpInit is built
bool ScaleFileLoaded_ZorvAmpInit = false;
