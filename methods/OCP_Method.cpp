#include "OCP_Method.h"

// stub: until OCP_Method is built
void InitModule_OCP_Method() {}
