#pragma once
// The items of the oscilloscope window and their numbers.
#include <cstdint>

struct DialogItem;

// Item 0 is the template; items 1 .. 43 are the window's items.
extern DialogItem* ItemVector_OsciBase[44];

namespace qm::osci {

enum Item : int32_t {
  kMoveLLeft = 1,
  kMoveLRight = 2,
  kToNotebook = 3,
  kMoveRLeft = 4,
  kMoveRRight = 5,
  kOsciWindow = 6,
  kUsername = 7,
  kMeasure = 8,
  kScan = 9,
  kCursors = 10,
  kStatistics = 11,
  kFreeze = 12,
  kRepaint = 13,
  kWipe = 14,
  kOverlSer = 15,
  kOverlSwp = 16,
  kDispTraceCol = 17,
  kDispTrace = 18,
  kDFilter = 19,
  kResetY = 20,
  kYScale = 21,
  kYCenter = 22,
  kYOffset = 23,
  kResetX = 24,
  kAutoSweep = 25,
  kAutoYScaleSeries = 26,
  kXmin = 27,
  kXmax = 28,
  kResetP = 29,
  kPageLeft = 30,
  kPage = 31,
  kPageRight = 32,
  kYScaleInc = 33,
  kYScaleDec = 34,
  kYOffsetInc = 35,
  kYOffsetDec = 36,
  kXmaxT = 37,
  kXminT = 38,
  kDFilterT = 39,
  kYScaleT = 40,
  kYOffsetT = 41,
  kPageH = 42,
  kWindowSwitch = 43
};
inline constexpr int32_t kItemCount = 43;

// The size the layout is designed for; the stored window size is reached by resizing.
inline constexpr int16_t kDesignWidth = 400;
inline constexpr int16_t kDesignHeight = 289;

}  // namespace qm::osci
