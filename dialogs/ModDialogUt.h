#pragma once
#include <cstdint>
#include <cstddef>
#include "ANSIBase.h"
#include "ModDialog.h"

// The open dialog's window place in layout units; unchanged variables when it is not open.
void GetDialogPosition_ModDialogUt(DialogRecord* dialog, int16_t& left, int16_t& top,
                                   int16_t& width, int16_t& height);

// The short text of a key with its modifier prefixes ("sh-com-F5", "return", "a"); FALSE and
// an empty text for a key code without a name. The text is cut at its capacity.
bool KeyToString_ModDialogUt(KeyCode code, uint8_t character, ModifierSet modifiers, char* text,
                             int high);
template <std::size_t N>
bool KeyToString_ModDialogUt(KeyCode code, uint8_t character, ModifierSet modifiers,
                             char (&text)[N]) {
  return KeyToString_ModDialogUt(code, character, modifiers, text, int(N) - 1);
}

// Appends an entry (at most 77 characters) to the popup of a list item.
void AddListItem_ModDialogUt(DialogRecord* dialog, int32_t item, const char* text, int high);
