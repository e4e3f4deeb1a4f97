#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_ParserDialog;

// Module initialisation, in the fixed start-up order.
void InitModule_ParserDialog();
// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_ParserDialog();

bool InitDialog_ParserDialog();

// The equation editor on a text of highest index high, with the prompt; result receives the
// value of a test evaluation. TRUE when the user accepted an edited equation.
bool Edit_ParserDialog(char* text, int high, const char* prompt, int promptHigh, double& result);
