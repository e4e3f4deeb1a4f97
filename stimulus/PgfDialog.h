#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_PgfDialog;

// Module initialisation, in the fixed start-up order.
void InitModules_PgfDialog();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_PgfDialog();

// Redraws the editor's stimulus picture.
void UpdateWindow_PgfDialog();
bool Initialize_PgfDialog();
