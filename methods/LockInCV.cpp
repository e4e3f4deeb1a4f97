#include "LockInCV.h"

// stub: until LockInCV is built; the traces stay as they are.
void ComputeCVSweep_LockInCV(void*, void*, void*) {}
