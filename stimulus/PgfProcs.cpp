#include "PgfProcs.h"

// stub: until PgfProcs is built
void CopyToPool_PgfProcs() {}

// stub: until PgfProcs is built
bool ChangeFiles_PgfProcs(bool store) {
  (void)store;
  return true;
}
