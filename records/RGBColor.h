#pragma once
// A colour as the settings, keyed text files and drawing keep it.
#include <cstdint>

// Three 16-bit components, 0..65535.
struct RGBColor {
  uint16_t red;
  uint16_t green;
  uint16_t blue;
};

inline bool operator==(const RGBColor& a, const RGBColor& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
