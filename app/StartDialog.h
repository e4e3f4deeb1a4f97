#pragma once
// The start dialog "Startup Selection": before any window or hardware exists, the user chooses
// the amplifier or potentiostat model (program kinds 0 to 2) and the AD/DA board, whether the
// board is activated and its bus and board number. Continue stores the choices in the settings
// and runs the full start-up; Quit ends the program.
#include "ModDialog.h"

extern DialogRecord Dialog_StartDialog;

void InitModule_StartDialog();
// Builds and shows the dialog and makes it the first dialog of the main loop; nothing is shown
// when it cannot be built.
void StartMenu_StartDialog();

namespace qm::start_dialog {
// The header text of item 28.
const char* Header();
// The accept button (tests press it without a main loop).
void Continue();
// Continue was pressed: the start-up it launches ran or runs.
bool Continued();
}  // namespace qm::start_dialog
