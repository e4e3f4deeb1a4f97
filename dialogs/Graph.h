#pragma once
// Graphs with axes, and scale bars.
#include <cstddef>
#include <cstdint>

#include "Graphics.h"

// kind 0 nearest, 1 up, 2 down (1, 2 or 5 times a power of ten); 3 up and 4 down on a grid of
// tenths of the decade.
double NiceValue_Graph(double x, int32_t kind);
// Scale bars: x, y the origin as fractions of the window; length a fraction of the window's
// width (X) or height (Y), rounded to a nice value; style 0 .. 5.
void DrawXScaleBar_Graph(GraphWindow w, int32_t style, double x, double y, double length,
                         const char* unit, int32_t digits);
void DrawYScaleBar_Graph(GraphWindow w, int32_t style, double x, double y, double length,
                         const char* unit, int32_t digits);
