#include "StimBase.h"

// stub: until StimBase is built
StateRecord State_StimBase = {};
// stub: until StimBase is built
int32_t ProgramKind_StimBase = 3;
// stub: until StimBase is built
bool AmplOnly_StimBase = false;
// stub: until StimBase is built
char TextVersion_StimBase[40] = "0.1.0";
