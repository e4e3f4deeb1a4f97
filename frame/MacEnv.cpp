#include "MacEnv.h"

// stub: until MacEnv is built
char ShortName_MacEnv[40] = "Quellmar";
// stub: until MacEnv is built
char LongName_MacEnv[40] = "Quellmar";
// stub: until MacEnv is built
double ScreenFactor_MacEnv = 1.0;
