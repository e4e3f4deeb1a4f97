#pragma once
// The application's module start-up and shutdown.

void Body_TSInitialize();
// Initialises every module in the fixed order, once per run and before the configuration is
// read: the first list, the program's identity, the second list, then the batch channel.
void InitAllModules_TSInitialize();
// The application's module shutdown, run from the after-procedure stack at the end, however
// the run ends: the batch transport closes first, then the modules in their fixed order.
void Shutdown_TSInitialize();
