#pragma once
#include <cstdint>
#include "ModWindow.h"

// Top of the usable screen for dialogs: the menu bar height plus 22.
int32_t TopOrigin_ModDialogTools();
// Scales a global window rectangle: vertically about the top origin, horizontally about 0.
void ScaleCoords_ModDialogTools(Rect& rect, double factor);

#include "ANSIBase.h"
// The line editor's filter for the time one edit-text item is edited. While a password is read
// (qm::lineedit::PasswordEdit) the line editor sees only '*' for printable characters, and
// cursor, keypad and function keys are consumed.
void FilterGlueProc_24(KeyCode& key, uint8_t& character, ModifierSet& modifiers);
