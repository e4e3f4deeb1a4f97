#include "Zorvn.h"

// stub: until Zorvn is built; the external amplifier applies no stimulus scale.
bool AmplStimFactor_Zorvn(int32_t, double&, double&) { return false; }

// stub: until Zorvn is built
double GetCCMultiplier_Zorvn(int32_t) { return 1.0; }
