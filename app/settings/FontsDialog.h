#pragma once
// "Font Selection": the four fonts of the program (dialogs, the replay tree, the analysis
// window and the protocol editor's list). Done and Try It apply the buttons' fonts and make
// every open window take them; Undo goes back to the fonts the dialog found at activation.
#include "ModDialog.h"

// Opens the dialog (created on first use) in front.
void Select_FontsDialog();
// TRUE when the dialog exists (at once when it is open).
bool InitDialog_FontsDialog();
void InitModule_FontsDialog();
void Shutdown_FontsDialog();

namespace qm::fonts_dialog {
DialogRecord* Record();
}  // namespace qm::fonts_dialog
