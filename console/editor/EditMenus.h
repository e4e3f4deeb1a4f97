#pragma once
// The program's Edit menu.
// stub: until EditMenus is built (only the text of the Undo item)
#include <cstddef>

// Sets the text of the Edit menu's first item (the Undo item).
void SetUndoText_EditMenus(const char* text, int high);
template <std::size_t N> void SetUndoText_EditMenus(const char (&text)[N]) {
  SetUndoText_EditMenus(text, int(N) - 1);
}
