#include "PgfFill.h"

// stub: until PgfFill is built
void UpdateZorvLists_PgfFill(bool) {}

// stub: until PgfFill is built
void UpdateLockIn_PgfFill() {}
