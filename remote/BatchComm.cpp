#include "BatchComm.h"

// stub: until BatchComm is built
bool WriteToTermIO_BatchComm = true;
