#include "ExpBase.h"

// stub: until ExpBase is built
char FileName_ExpBase[256] = {};
// stub: until ExpBase is built
bool AutoOverwrite_ExpBase = false;
// stub: until ExpBase is built
bool IsProtExport_ExpBase = false;
