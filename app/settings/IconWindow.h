#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_IconWindow;

// Module initialisation, in the fixed start-up order.
void InitModule_IconWindow();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_IconWindow();
