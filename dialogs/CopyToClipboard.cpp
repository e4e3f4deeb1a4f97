#include "CopyToClipboard.h"

// stub: until CopyToClipboard is built
void InitModule_CopyToClipboard() {}
