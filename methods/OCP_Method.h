#pragma once
// The open-circuit potential method.

// Module initialisation, in the fixed start-up order.
void InitModule_OCP_Method();
