#include "OnlineBase.h"

// stub: until OnlineBase is built
bool UseAssignedPool_OnlineBase = false;

// stub: until OnlineBase is built
int16_t ActiveMethodIndex_OnlineBase() { return 0; }
// stub: until OnlineBase is built
int16_t MethodScrollOffset_OnlineBase() { return 0; }

// stub: until OnlineBase is built
void* OnlineFunction_OnlineBase = nullptr;
