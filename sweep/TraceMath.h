#pragma once
// Arithmetic on acquired traces.

// Module initialisation, in the fixed start-up order.
void InitModule_TraceMath();
