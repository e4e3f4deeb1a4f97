#pragma once
#include <cstdint>
#include "Graphics.h"

// Colour number index (0 to 15) of the 16-colour palette; black for any other index.
void WIN32sIndexToColor_ModColorPicker(int32_t index, RGBColor& rgb);
// Each component moved halfway towards white.
void MakeDimmedRGB_ModColorPicker(const RGBColor& colour, RGBColor& dimmed);
