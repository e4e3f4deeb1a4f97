#include "PhotometryPgf.h"

// stub: until PhotometryPgf is built
void InitModule_PhotometryPgf() {}

// stub: until PhotometryPgf is built
void Shutdown_PhotometryPgf() {}
