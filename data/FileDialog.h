#pragma once
// The start-up dialog "Get File": create a new data file, modify or read an existing one, or go
// on without one. The program's start-up shows it and runs it modally until the user chose;
// the choice goes to the data file controller.
#include "ModDialog.h"

extern DialogRecord Dialog_FileDialog;

// Describes and creates the dialog (once; TRUE at once when it is open).
bool InitDialog_FileDialog();
// Shows the dialog in front with its done flags cleared; FALSE in the amplifier-only variants
// or when it cannot be made.
bool Initialize_FileDialog();

// Module initialisation, in the fixed start-up order.
void InitModule_FileDialog();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_FileDialog();
