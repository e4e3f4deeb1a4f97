#pragma once
// The photometry part of the stimulus.

// Module initialisation, in the fixed start-up order.
void InitModule_PhotometryPgf();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_PhotometryPgf();
