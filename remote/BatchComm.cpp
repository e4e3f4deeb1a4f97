#include "BatchComm.h"

// stub: until BatchComm is built
bool WriteToTermIO_BatchComm = true;

// stub: until BatchComm is built
bool GetSender_BatchComm() { return false; }
// stub: until BatchComm is built
bool GetPolling_BatchComm() { return false; }
