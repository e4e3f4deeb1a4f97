#include "CV_Method.h"

// stub: until CV_Method is built
void InitModule_CV_Method() {}
