#include "EIS_Method.h"

// stub: until EIS_Method is built
void InitModule_EIS_Method() {}

// stub: until EIS_Method is built
void UpdateTimeTic_EIS_Method() {}
