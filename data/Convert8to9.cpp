#include "Convert8to9.h"

// stub: until Convert8to9 is built
void InitOldModules_Convert8to9() {}
