#pragma once
// Scroll bars of a whole-window terminal: a vertical bar at the right edge and a horizontal bar
// at the right end of the bottom edge (the rest of that edge is free for the message strip).
// They show and change the editor's view of its current buffer: the first line and the first
// column shown. The bars are drawn by this module into the window's image.
#include <cstdint>

#include "ANSITerm.h"
#include "ModWindow.h"

// One scroll bar. Its range is at most 0 to 255; long buffers are mapped onto it by the
// terminal's scroll factor.
struct ScrollBarRecord {
  Rect bounds;       // window coordinates; right and bottom exclusive
  int32_t value;
  int32_t minimum;
  int32_t maximum;
  bool visible;
  bool active;       // inactive bars show no thumb and take no clicks
  bool vertical;
};

// Parts of a bar a point can lie on.
inline constexpr int16_t kScrollPartNone = 0;
inline constexpr int16_t kScrollPartUpArrow = 20;     // left arrow of a horizontal bar
inline constexpr int16_t kScrollPartDownArrow = 21;   // right arrow
inline constexpr int16_t kScrollPartPageUp = 22;      // page left
inline constexpr int16_t kScrollPartPageDown = 23;    // page right
inline constexpr int16_t kScrollPartThumb = 129;

// Width of a bar in pixels.
extern int32_t ScrollBarWidth_ScrollBars;

void InitModule_ScrollBars();
void Create_ScrollBars(TerminalRecord* t);
void Update_ScrollBars(TerminalRecord* t);
void Show_ScrollBars(TerminalRecord* t, bool show);
void Resize_ScrollBars(TerminalRecord* t);
// Tracks a click (the point of theEvent_MacEnv) on a bar; TRUE when a bar took it.
bool Track_ScrollBars(TerminalRecord* t);
// The left edge of the horizontal bar for a port rectangle.
int32_t LeftPosition_ScrollBars(const Rect& portRect);

namespace qm::scrollbars {

// The part of a bar under a point in window coordinates (kScrollPartNone when the bar is
// hidden, inactive or elsewhere).
int16_t FindPart(const ScrollBarRecord* bar, int32_t h, int32_t v);
// Draws the grow box and both bars of the terminal's window (with the clip on the whole port).
void DrawControls(TerminalRecord* t);
// Frees the terminal's bars (with its window or its terminal).
void Dispose(TerminalRecord* t);
void SetValue(TerminalRecord* t, ScrollBarRecord* bar, int32_t value);
void SetMaximum(TerminalRecord* t, ScrollBarRecord* bar, int32_t maximum);
void SetActive(TerminalRecord* t, ScrollBarRecord* bar, bool active);

}  // namespace qm::scrollbars
