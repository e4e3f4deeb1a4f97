// dialogs/GraphicsUt.h
// Window fractions to world coordinates and back, and a text placed at one of nine anchors.
#pragma once
#include <cstddef>

#include "Graphics.h"

double XValue_GraphicsUt(GraphWindow w, double f);
double YValue_GraphicsUt(GraphWindow w, double f);
double XFraction_GraphicsUt(GraphWindow w, double x);
double YFraction_GraphicsUt(GraphWindow w, double y);
// The baseline start (tx, ty) at which the text, in the window's current font, stands at the
// anchor point (x, y). Anchor: column anchor mod 3 (left, centre, right), row anchor div 3
// (top, middle, baseline); 0 .. 8.
void GetTextPos_GraphicsUt(GraphWindow w, double x, double y, const char* text, int high,
                           int anchor, double& tx, double& ty);
template <std::size_t N>
void GetTextPos_GraphicsUt(GraphWindow w, double x, double y, const char (&t)[N], int anchor,
                           double& tx, double& ty) {
  GetTextPos_GraphicsUt(w, x, y, t, int(N) - 1, anchor, tx, ty);
}
