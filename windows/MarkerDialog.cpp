#include "MarkerDialog.h"

// stub: until MarkerDialog is built
DialogRecord Dialog_MarkerDialog = {};
