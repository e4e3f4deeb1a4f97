#include "LockIn.h"

// stub: until LockIn is built
DialogRecord Dialog_LockIn = {};

#include "Bytes.h"

// stub: until LockIn is built; the bytes are moved unswapped.
void ProcessParams_LockIn(LockInParams& params, int32_t offset) {
  ProcessPoly8_Bytes(offset, params.Raw, int32_t(sizeof params.Raw));
}
