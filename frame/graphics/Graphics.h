#pragma once
#include <cstdint>

// A colour: three 16-bit components, 0..65535.
struct RGBColor {
  uint16_t red;
  uint16_t green;
  uint16_t blue;
};

inline bool operator==(const RGBColor& a, const RGBColor& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

extern RGBColor White_Graphics;
extern RGBColor Black_Graphics;
extern RGBColor Red_Graphics;
extern RGBColor Green_Graphics;
extern RGBColor Blue_Graphics;
extern RGBColor Yellow_Graphics;

// Font family numbers of the named fonts.
extern int32_t Helvetica_Graphics;
extern int32_t Courier_Graphics;
extern int32_t Paladino_Graphics;
