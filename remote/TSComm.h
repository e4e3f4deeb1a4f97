#pragma once
// The batch command modules and the batch transport.

// Module initialisation, in the fixed start-up order.
void InitModules_TSComm();
// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Close_TSComm();
