#include "ITCBase.h"

int32_t FIFOLength_ITCBase = 16384;  // stub: until ITCBase is built
