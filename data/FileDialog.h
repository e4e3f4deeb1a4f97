#pragma once
// The data file window.

// Module initialisation, in the fixed start-up order.
void InitModule_FileDialog();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_FileDialog();
