#include "TraceMath.h"

// stub: until TraceMath is built
void InitModule_TraceMath() {}
