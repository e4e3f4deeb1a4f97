#include "StimGen.h"

// stub: until StimGen is built
void InitModule_StimGen() {}
