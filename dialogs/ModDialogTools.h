#pragma once
#include <cstdint>
#include "ModWindow.h"

// Top of the usable screen for dialogs: the menu bar height plus 22.
int32_t TopOrigin_ModDialogTools();
// Scales a global window rectangle: vertically about the top origin, horizontally about 0.
void ScaleCoords_ModDialogTools(Rect& rect, double factor);
