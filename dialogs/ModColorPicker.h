#pragma once
// The colour picker of the platform and two colour routines: the dimmed form of a colour and
// the colours of a 16-entry index palette.
#include <cstdint>
#include "Graphics.h"

// Shows the colour chooser with the prompt "Color Picker" at h + 100, v + 3 (h and v of 0 or
// below count as 80), starting from colour; the colour becomes the chosen one on OK and stays
// as it was on Cancel.
void GetColor_ModColorPicker(RGBColor& colour, int32_t h, int32_t v);
// Colour number index (0 to 15) of the 16-colour palette; black for any other index.
void WIN32sIndexToColor_ModColorPicker(int32_t index, RGBColor& rgb);
// Each component moved halfway towards white.
void MakeDimmedRGB_ModColorPicker(const RGBColor& colour, RGBColor& dimmed);
