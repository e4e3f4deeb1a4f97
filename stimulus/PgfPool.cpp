#include "PgfPool.h"

void FillDefaultRoot_PgfPool(void*) {
  // stub: until PgfPool is built
}
