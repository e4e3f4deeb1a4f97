#pragma once
#include <cstdint>

#include "Buffer.h"
#include "Graphics.h"
#include "Windows.h"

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

// The record of one program window: ties the platform window to its graphics heap and its root
// viewport. stub: until ModWindow is built (only the record is declared so far)
struct WindowRecord {
  char signature[8];                     // "WIND" and four NULs
  qm::platform::Window* window;          // nullptr for a printed page
  BufferHandle graphicsHeap;             // viewports and polyline stores come from here
  GraphWindow rootViewport;
  int32_t windowDefinition;
  int32_t pixelDepth;
  int32_t scaleFactor;                   // 1 on screen; the page's factor when printing
  RGBColor defaultForeground;
  RGBColor defaultBackground;
  GraphWindow activeViewport;            // whose drawing state the port carries
  int16_t savedRect[4];                  // top, left, bottom, right
  int16_t customZoomRect[4];
  bool customZoom;
  bool zoomAllowed;
  bool zoomed;
};
