// amplifier/ZorvError.cpp
#include "ZorvError.h"

// Holds the family's one shared error code, zero at start.
uint8_t Error_ZorvError = 0;

void Body_ZorvError() {}
