#pragma once
#include <cstdint>

// Line end of written text lines: 0 CR, 1 CR LF, 2 LF.
extern uint8_t LineEndMode_IOBase;
