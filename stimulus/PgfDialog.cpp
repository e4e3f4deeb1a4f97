#include "PgfDialog.h"

// stub: until PgfDialog is built
DialogRecord Dialog_PgfDialog = {};
