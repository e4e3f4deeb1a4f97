#include "MethodDialog.h"

// stub: until MethodDialog is built
void InitModule_MethodDialog() {}

// stub: until MethodDialog is built
void Shutdown_MethodDialog() {}
