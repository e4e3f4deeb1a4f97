#pragma once
// The item configuration window: a command-click on an item of a configurable dialog opens it
// for that item; the user changes the item's rectangle, text position, caption, unit, length
// and digits, font, size, style, justification, colours, command keys, number format and flags,
// or (item 0) the window's place and size. Also the capture of a key combination typed by the
// user, and the saving of a window's picture.
#include <cstdint>

#include "ANSIBase.h"
#include "ModDialog.h"

// Opens (or brings to the front) the configuration window for the dialog's item; updateOthers
// redraws windows that are not dialogs.
void ConfigureDialog_ModDialogConfig(DialogRecord* dialog, const int32_t& item,
                                     DialogProc updateOthers);
// Lets the user type a key combination into the item (whose text shows the key): TRUE with the
// key (or no key, after command-Delete) in key, character and modifiers; FALSE when cancelled.
bool SelectKey_ModDialogConfig(DialogRecord* dialog, int32_t item, KeyCode& key,
                               uint8_t& character, ModifierSet& modifiers, bool anyModifier);

void InitModule_ModDialogConfig();
void Shutdown_ModDialogConfig();

namespace qm::config {
// The configuration window and the item it configures (0: the window of that dialog).
DialogRecord* Window();
DialogRecord* ConfiguredDialog();
int32_t SelectedItem();
}  // namespace qm::config
