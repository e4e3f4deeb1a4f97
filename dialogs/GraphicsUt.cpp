// dialogs/GraphicsUt.cpp
#include "GraphicsUt.h"

#include <algorithm>

// Linear between the window's left and right limits. With limits 10 and 30, f = 0.25 gives 10 +
// 0.25 * 20 = 15; an f outside 0..1 is not clipped and extrapolates.
double XValue_GraphicsUt(GraphWindow w, double f) {
  double x0, y0, x1, y1;
  GetScaling_Graphics(w, x0, y0, x1, y1);
  return x0 + f * (x1 - x0);
}

double YValue_GraphicsUt(GraphWindow w, double f) {
  double x0, y0, x1, y1;
  GetScaling_Graphics(w, x0, y0, x1, y1);
  return y0 + f * (y1 - y0);
}

double XFraction_GraphicsUt(GraphWindow w, double x) {
  double x0, y0, x1, y1;
  GetScaling_Graphics(w, x0, y0, x1, y1);
  // Equal limits leave no width to divide by, so every x then counts as fraction 0.
  return x1 == x0 ? 0.0 : (x - x0) / (x1 - x0);
}

double YFraction_GraphicsUt(GraphWindow w, double y) {
  double x0, y0, x1, y1;
  GetScaling_Graphics(w, x0, y0, x1, y1);
  return y1 == y0 ? 0.0 : (y - y0) / (y1 - y0);
}

void GetTextPos_GraphicsUt(GraphWindow w, double x, double y, const char* text, int high,
                           int anchor, double& tx, double& ty) {
  // After clamping, anchor 5 splits into 5 % 3 = 2, right, and 5 / 3 = 1, middle.
  anchor = std::clamp(anchor, 0, 8);
  const double width = TextWidth_Graphics(w, text, high);
  const double height = TextHeight_Graphics(w);
  switch (anchor % 3) {
    case 0: tx = x; break;
    case 1: tx = x - width / 2; break;
    default: tx = x - width; break;
  }
  switch (anchor / 3) {
    case 0: ty = y - height; break; // the point is the top of the text
    case 1: ty = y - height / 2; break;
    default: ty = y; break;         // the point is the baseline
  }
}
