#pragma once
// The impedance spectroscopy method.

// Module initialisation, in the fixed start-up order.
void InitModule_EIS_Method();
