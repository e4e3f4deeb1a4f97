#include "LockInDialog.h"

// stub: until LockInDialog is built
void InitModule_LockInDialog() {}

// stub: until LockInDialog is built; there is no window to build.
bool Initialize_LockInDialog() { return true; }

// stub: until LockInDialog is built
void Configure_LockInDialog() {}

// stub: until LockInDialog is built
void Shutdown_LockInDialog() {}
