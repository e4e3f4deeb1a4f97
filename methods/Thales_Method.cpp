#include "Thales_Method.h"

// stub: until Thales_Method is built
void InitModule_Thales_Method() {}
