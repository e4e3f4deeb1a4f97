#include "FileDialog.h"

// stub: until FileDialog is built
void InitModule_FileDialog() {}

// stub: until FileDialog is built
void Shutdown_FileDialog() {}
