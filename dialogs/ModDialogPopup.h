#pragma once
// The popup menus of list items. While a popup is open the platform's menu tracking holds the
// main loop, so a timer keeps the program's periodic work running and the entry under the
// pointer is previewed: the list's value follows the pointer (with selection mode "still
// selecting") until the popup closes.
#include <cstdint>

// Executes a list item of the current dialog: a click on a dialog in front opens the popup;
// a command key or a replayed action (the value is set already) only runs the item.
void PopupMenu_ModDialogPopup(int32_t item);
// Clears the module state and installs the menu handlers (opening, closing, entry under the
// pointer) with the platform.
void InitModule_ModDialogPopup();
