#include "OsciDialog.h"

// stub: until OsciDialog is built
DialogRecord Dialog_OsciDialog = {};

// stub: until OsciDialog is built
void HandleMultiChannels_OsciDialog() {}
