#pragma once
#include <cstdint>

// A rectangle in global screen coordinates.
struct Rect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

// A window's content rectangle in global screen coordinates with its text font and size.
struct WindowParameters {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
  int16_t font;
  int16_t size;
};

int32_t MenuBarHeight_ModWindow();
