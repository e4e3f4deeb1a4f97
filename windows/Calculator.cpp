#include "Calculator.h"

// stub: until Calculator is built
DialogRecord Dialog_Calculator = {};
