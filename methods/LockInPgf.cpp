#include "LockInPgf.h"

bool InPgfExtension_LockInPgf = false;

// stub: until LockInPgf is built
void SineExtension_LockInPgf() {}

// stub: until LockInPgf is built
void SquareExtension_LockInPgf() {}

// stub: until LockInPgf is built
void DoCancel_LockInPgf() { InPgfExtension_LockInPgf = false; }

// stub: until LockInPgf is built
void InitModule_LockInPgf() { InPgfExtension_LockInPgf = false; }

// stub: until LockInPgf is built
bool InitDialog_LockInPgf() { return true; }

// stub: until LockInPgf is built
void Shutdown_LockInPgf() {}
