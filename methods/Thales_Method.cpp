#include "Thales_Method.h"

// stub: until Thales_Method is built
void InitModule_Thales_Method() {}

// stub: until Thales_Method is built
void PeriodicTask_Thales_Method() {}
