#include "SerialDialog.h"

// stub: until SerialDialog is built
void DefaultState_SerialDialog() {}
