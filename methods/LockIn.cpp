#include "LockIn.h"

// stub: until LockIn is built
DialogRecord Dialog_LockIn = {};
