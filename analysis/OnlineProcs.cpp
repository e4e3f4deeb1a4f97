#include "OnlineProcs.h"

#include <cstdint>
#include <cstring>

// stub: until OnlineProcs is built
void FillDefaultRoot_OnlineProcs(void* root) {
  if (!root) return;
  const int32_t version = 11;
  std::memcpy(static_cast<uint8_t*>(root) + 4, &version, 4);
}

// stub: until OnlineProcs is built
bool Save_OnlineProcs() {
  return true;
}
