#pragma once
// The choice of the amplifier probe.

// Module initialisation, in the fixed start-up order.
void InitModule_ProbeSelector();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_ProbeSelector();

// The pool's parameters may have changed (a pool was loaded or its parameter names edited).
void UpdateParams_ProbeSelector();
