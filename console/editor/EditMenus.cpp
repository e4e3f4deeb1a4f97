#include "EditMenus.h"

#include "ModMenus.h"

void SetUndoText_EditMenus(const char* text, int high) {
  // stub: until EditMenus is built
  if (EditMenu_ModMenus != 0) SetItemText_ModMenus(EditMenu_ModMenus, 1, text, high);
}
