#include "SetupDialog.h"

// stub: until SetupDialog is built
DialogRecord Dialog_SetupDialog = {};
