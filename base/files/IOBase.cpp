#include "IOBase.h"

// stub: until IOBase is built
uint8_t LineEndMode_IOBase = 2;
