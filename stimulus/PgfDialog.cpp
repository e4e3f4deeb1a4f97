#include "PgfDialog.h"

// stub: until PgfDialog is built
DialogRecord Dialog_PgfDialog = {};

// stub: until PgfDialog is built
void InitModules_PgfDialog() {}

// stub: until PgfDialog is built
void Shutdown_PgfDialog() {}

// stub: until PgfDialog is built
void UpdateWindow_PgfDialog() {}

// stub: until PgfDialog is built
bool Initialize_PgfDialog() {
  return true;
}
