// amplifier/ZorvError.h
// The amplifier family's error code: 0 none, 1 interface error, 2 and above the family's own
// (18 timeout, 19 no convergence, 25 a setter refused a choice). Callers read it after a call.
#pragma once
#include <cstdint>

extern uint8_t Error_ZorvError;

void Body_ZorvError();
