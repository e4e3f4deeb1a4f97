#pragma once
// The batch command modules and the batch transport.

// Module initialisation, in the fixed start-up order.
void InitModules_TSComm();
// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Close_TSComm();

// Opens the configured batch channel.
void Activate_TSComm();
// One step of the batch channel.
void Process_TSComm();
