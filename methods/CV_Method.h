#pragma once
// The cyclic voltammetry method.

// Module initialisation, in the fixed start-up order.
void InitModule_CV_Method();
