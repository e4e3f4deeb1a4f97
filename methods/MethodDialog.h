#pragma once
// The window of the electrochemical methods.

// Module initialisation, in the fixed start-up order.
void InitModule_MethodDialog();
// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_MethodDialog();

void Show_MethodDialog();
// Builds the protocol methods window; TRUE when it exists.
bool Initialize_MethodDialog();
void ToFront_MethodDialog();
// Redraws the window from the selected series when it is open.
void Update_MethodDialog();
