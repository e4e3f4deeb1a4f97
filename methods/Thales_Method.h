#pragma once
// The link to the Thales impedance workstation.

// Module initialisation, in the fixed start-up order.
void InitModule_Thales_Method();

void PeriodicTask_Thales_Method();
