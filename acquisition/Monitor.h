#pragma once
// The monitor of acquisition inputs.

// Module initialisation, in the fixed start-up order.
void InitModule_Monitor();
