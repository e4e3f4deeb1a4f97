#pragma once
// "Line Colors": the drawing colour and the dimmed colour of every trace slot and trace
// buffer, the grid and label colour and the colour of fitted curves. Changes stay in the
// dialog until Done (or its close box) stores them and the windows redraw.
#include "Graphics.h"
#include "ModDialog.h"

void Select_LineColors();
bool InitDialog_LineColors();
void InitModule_LineColors();
void Shutdown_LineColors();

namespace qm::line_colors {
DialogRecord* Record();
// The colour held for an item place (1 .. 77).
RGBColor Colour(int32_t place);
// What picking the colour for an item place does (the picker's answer given).
void Picked(int32_t place, const RGBColor& colour);
}  // namespace qm::line_colors
