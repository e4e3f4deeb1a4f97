/*
 * Wraps the platform's colour chooser and adds two small colour conversions that keep no state.
 */
#include "ModColorPicker.h"

#include "ColorChooser.h"

void GetColor_ModColorPicker(RGBColor& colour, int32_t h, int32_t v) {
  if (h <= 0) h = 80;
  if (v <= 0) v = 80;
  // The chooser works on a copy, which is written back only when it reports success.
  qm::platform::Color16 c{colour.red, colour.green, colour.blue};
  if (qm::platform::ChooseColor("Color Picker", {h + 100, v + 3}, c))
    colour = {c.red, c.green, c.blue};
}

void WIN32sIndexToColor_ModColorPicker(int32_t index, RGBColor& rgb) {
  static const RGBColor palette[16] = {{0, 0, 0},
                                       {32768, 0, 0},
                                       {0, 32768, 0},
                                       {32768, 32768, 0},
                                       {0, 0, 32768},
                                       {32768, 0, 32768},
                                       {0, 32768, 32768},
                                       {32768, 32768, 32768},
                                       {49152, 49152, 49152},
                                       {65535, 0, 0},
                                       {0, 65535, 0},
                                       {65535, 65535, 0},
                                       {0, 0, 65535},
                                       {65535, 0, 65535},
                                       {0, 65535, 65535},
                                       {65535, 65535, 65535}};
  // The range is tested before the table is read, so a negative index is harmless.
  rgb = (index >= 0 && index < 16) ? palette[index] : RGBColor{0, 0, 0};
}

void MakeDimmedRGB_ModColorPicker(const RGBColor& colour, RGBColor& dimmed) {
  // The sum can reach 131070 and needs more than 16 bits; 0 becomes 32767, 32768 becomes 49151 and
  // 65535 stays.
  auto half = [](uint16_t c) { return uint16_t((uint32_t(c) + 65535u) / 2u); };
  // The new colour is complete before it is assigned, so both parameters may name the same
  // variable.
  dimmed = {half(colour.red), half(colour.green), half(colour.blue)};
}
