#include "HelpDialog.h"

// stub: until HelpDialog is built
void InitModule_HelpDialog() {}

// stub: until HelpDialog is built
void Shutdown_HelpDialog() {}
