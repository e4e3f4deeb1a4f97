#pragma once
// The item configuration window: a command-click on an item of a configurable dialog opens it
// for that item.
#include <cstdint>

#include "ModDialog.h"

// Opens (or brings to the front) the configuration window for the dialog's item; updateOthers
// redraws windows that are not dialogs.
void ConfigureDialog_ModDialogConfig(DialogRecord* dialog, const int32_t& item,
                                     DialogProc updateOthers);

void InitModule_ModDialogConfig();
void Shutdown_ModDialogConfig();
