#include "PulsedV8.h"

void Body_PulsedV8() {}  // stub: until PulsedV8 is built
