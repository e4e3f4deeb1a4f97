#pragma once
// The impedance spectroscopy method.

// Module initialisation, in the fixed start-up order.
void InitModule_EIS_Method();
// Refreshes the remaining-time display while an impedance event runs.
void UpdateTimeTic_EIS_Method();
