#pragma once
// Plain value types shared by the drawing port, windows and events: points and rectangles in
// pixels (right and bottom edges exclusive), 16-bit colours and 8x8 patterns.
#include <array>
#include <cstdint>

namespace qm::platform {

struct Point {
  int32_t h = 0;  // horizontal, grows to the right
  int32_t v = 0;  // vertical, grows downwards
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  bool contains(Point p) const { return p.h >= left && p.h < right && p.v >= top && p.v < bottom; }
  Rect offset(int32_t dh, int32_t dv) const { return {top + dv, left + dh, bottom + dv, right + dh}; }
  Rect inset(int32_t dh, int32_t dv) const { return {top + dv, left + dh, bottom - dv, right - dh}; }
  Rect intersect(const Rect& o) const;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Makes a rectangle from left, top, right, bottom (the order drawing code usually has them in).
inline Rect MakeRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return Rect{top, left, bottom, right};
}

inline Rect Rect::intersect(const Rect& o) const {
  Rect r{top > o.top ? top : o.top, left > o.left ? left : o.left,
         bottom < o.bottom ? bottom : o.bottom, right < o.right ? right : o.right};
  if (r.empty()) return Rect{};
  return r;
}

// A colour with three 16-bit components (0..65535).
struct Color16 {
  uint16_t red = 0, green = 0, blue = 0;
  friend bool operator==(const Color16&, const Color16&) = default;
};

inline constexpr Color16 kWhite16{65535, 65535, 65535};
inline constexpr Color16 kBlack16{0, 0, 0};

// An 8x8 one-bit pattern; row 0 first, bit 7 of each byte is the leftmost pixel. A set bit
// draws the foreground, a clear bit the background (or nothing, depending on the mode).
using Pattern8 = std::array<uint8_t, 8>;
inline constexpr Pattern8 kSolidPattern{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr Pattern8 kEmptyPattern{0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr Pattern8 kGrey50Pattern{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
inline constexpr Pattern8 kGrey25Pattern{0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22};
inline constexpr Pattern8 kGrey75Pattern{0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD};

}  // namespace qm::platform
