#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_Calculator;

// Redraws the calculator window with the current equation list.
void Update_Calculator();
// stub: until Calculator is built; the number of refreshes asked for.
extern int StubUpdates_Calculator;

// Module initialisation, in the fixed start-up order.
void InitModule_Calculator();
// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_Calculator();

// Takes the notebook's number format.
void SetFormatting_Calculator();
bool Initialize_Calculator();
