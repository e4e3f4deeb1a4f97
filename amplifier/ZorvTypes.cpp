// amplifier/ZorvTypes.cpp
#include "ZorvTypes.h"

// Defined once here; FillTraceParams_Zorvn reads its Mode for new traces.
AmplifierState State_ZorvTypes;

void Body_ZorvTypes() {}
