#include "PgfPool.h"

#include <cstdint>
#include <cstring>

#include "StimBase.h"

// stub: until PgfPool is built; version, flag, sample limit, version text.
void FillDefaultRoot_PgfPool(void* root) {
  if (!root) return;
  auto* bytes = static_cast<uint8_t*>(root);
  const int32_t version = 1000, flag = 1;
  std::memcpy(bytes + 0, &version, 4);
  std::memcpy(bytes + 8, &flag, 4);
  std::memcpy(bytes + 12, &State_StimBase.SampleLimit, 4);
  std::memcpy(bytes + 16, TextVersion_StimBase, 32);
}
