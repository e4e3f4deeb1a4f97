#pragma once
// Gap-free and continuous recording.

// Module initialisation, in the fixed start-up order.
void InitModule_GapFree();
// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_GapFree();
// Gap-free acquisition is running.
bool IsAcquiring_GapFree();
