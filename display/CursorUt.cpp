#include "CursorUt.h"

// stub: until CursorUt is built
void InitModule_CursorUt() {}
