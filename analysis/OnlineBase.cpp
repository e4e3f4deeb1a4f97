#include "OnlineBase.h"

// stub: until OnlineBase is built
bool UseAssignedPool_OnlineBase = false;
