#include "ModDialogPopup.h"

// stub: until ModDialogPopup is built
void InitModule_ModDialogPopup() {}
