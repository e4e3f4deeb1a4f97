#pragma once
// The application's start-up and shutdown: the fixed module order, the full start-up that
// builds the running program, and opening a data file named at start.

void Body_TSInitialize();
// Initialises every module in the fixed order, once per run and before the configuration is
// read: the first list, the program's identity, the second list, then the batch channel.
void InitAllModules_TSInitialize();
// The application's module shutdown, run from the after-procedure stack at the end, however
// the run ends: the batch transport closes first, then the modules in their fixed order.
void Shutdown_TSInitialize();
// Builds the running program once the configuration is loaded: the window switcher, the
// hardware, every window, the pools, the menus and the keys file, the batch channel, the
// start-up protocol and a data file named at start. Each step shows its message in the
// start-up window first. FALSE at the first step that fails; what was built stays.
bool Initialize_TSInitialize(bool fromStartDialog);
// TRUE when the command line names a ".dat" file; it is opened read-only, and openFailed is
// set when that fails.
bool DataFromCommandLine_TSInitialize(bool& openFailed);
