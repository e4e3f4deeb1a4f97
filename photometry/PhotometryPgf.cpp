#include "PhotometryPgf.h"

// stub: until PhotometryPgf is built
void InitModule_PhotometryPgf() {}

// stub: until PhotometryPgf is built
void Shutdown_PhotometryPgf() {}

bool InPgfExtension_PhotometryPgf = false;

// stub: until PhotometryPgf is built
void Show_PhotometryPgf() {}

// stub: until PhotometryPgf is built
void DoCancel_PhotometryPgf() { InPgfExtension_PhotometryPgf = false; }
