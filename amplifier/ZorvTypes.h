// amplifier/ZorvTypes.h
// The settings record of one Zorv or Dunmar amplifier board and the live copy the panel
// works on. Every physical value is in SI units (volts, amperes, farads, siemens, ohms,
// seconds, hertz); the board storage keeps one copy per board and probe position.
#pragma once
#include <cstdint>

#include "AmplifierState.h"

static_assert(sizeof(bool) == 1);

extern AmplifierState State_ZorvTypes;

void Body_ZorvTypes();
