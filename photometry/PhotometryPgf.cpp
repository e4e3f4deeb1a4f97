#include "PhotometryPgf.h"
#include "PhotometryHooks.h"

// stub: until PhotometryPgf is built
void InitModule_PhotometryPgf() { qm::InstallPhotometryPgfHooks(); }

// stub: until PhotometryPgf is built
void Shutdown_PhotometryPgf() {}

bool InPgfExtension_PhotometryPgf = false;

// stub: until PhotometryPgf is built
void Show_PhotometryPgf() {}

// stub: until PhotometryPgf is built
void DoCancel_PhotometryPgf() { InPgfExtension_PhotometryPgf = false; }
