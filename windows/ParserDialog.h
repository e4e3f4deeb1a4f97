#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_ParserDialog;

// Module initialisation, in the fixed start-up order.
void InitModule_ParserDialog();
// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_ParserDialog();

bool InitDialog_ParserDialog();
