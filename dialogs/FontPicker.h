#pragma once
// The font picker: a modal window with the installed fonts, a size and a live sample.
#include <cstdint>

// Runs the picker with its top-left corner at left, top (each 80 when below 1), as a document
// window or a plain box, starting from the font and size given; on Done they receive the
// chosen font number and size, on Cancel (or when the window cannot be made) they stay.
void GetFont_FontPicker(int16_t& font, int16_t& size, bool documentWindow, int32_t left,
                        int32_t top);
