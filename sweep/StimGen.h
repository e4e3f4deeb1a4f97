#pragma once
// Stimulus generation for a sweep.

// Module initialisation, in the fixed start-up order.
void InitModule_StimGen();
