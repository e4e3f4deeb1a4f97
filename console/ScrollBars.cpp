/*
 * Draws, hit-tests and tracks the vertical and horizontal scroll bars of a terminal window,
 * turning clicks into scrolling and the view's position back into thumb positions. Updates flow
 * one way: DoUpdate_8 derives maximum, activation and value from the edit state, and the Set
 * functions redraw a bar only when something changed. Track_ScrollBars runs the other way, from
 * the click through FindPart to an action procedure or the thumb loop, which change the edit
 * state. Both directions share the terminal's scrollFactor, which squeezes long buffers onto the
 * bar, and Scrolling_5, which freezes the range while the button is held. Both bars are created
 * and disposed of together, so a null verticalBar means the terminal has none.
 */
#include "ScrollBars.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "AppRuntime.h"
#include "BufferText.h"
#include "Cursors.h"
#include "EditDisplay.h"
#include "EditState.h"
#include "MacEnv.h"

namespace qp = qm::platform;

// Thickness of a bar, and also the length of each arrow box and of the thumb, so drawing,
// hit-testing and placing must all use this one value.
int32_t ScrollBarWidth_ScrollBars = 16;

namespace {

using ActionProc = void (*)(TerminalRecord* t, int16_t part);

bool Scrolling_5 = false;              // a bar is being tracked: the update sets values only
// Set on each call of Track_ScrollBars; Dispose clears it so that it does not outlive its
// terminal.
TerminalRecord* ScrollTerminal_2 = nullptr;
ActionProc ScrollVerticallyUPP_4 = nullptr;
ActionProc ScrollHorizontallyUPP_3 = nullptr;

qp::DrawPort* PortOf(TerminalRecord* t) {
  return t->graphicsWindow != nullptr ? t->graphicsWindow->window : nullptr;
}

qp::Rect ToPlatform(const Rect& r) { return qp::MakeRect(r.left, r.top, r.right, r.bottom); }

// The bar's long axis: start and end pixel (end exclusive).
void Axis(const ScrollBarRecord* bar, int32_t& start, int32_t& end) {
  start = bar->vertical ? bar->bounds.top : bar->bounds.left;
  end = bar->vertical ? bar->bounds.bottom : bar->bounds.right;
}

// An inactive bar or one with an empty range shows no thumb and no arrow triangles, and FindPart
// reports no part on it.
bool HasThumb(const ScrollBarRecord* bar) { return bar->active && bar->maximum > bar->minimum; }

// The thumb's start along the axis.
int32_t ThumbStart(const ScrollBarRecord* bar) {
  const int32_t w = ScrollBarWidth_ScrollBars;
  int32_t start, end;
  Axis(bar, start, end);
  // Two arrow boxes and the thumb take 3 * w; the rest is the way the thumb can move. For a bar
  // from -1 to 286 with w 16 that is 287 - 48 = 239 pixels; value 50 in a range of 0 to 100 then
  // puts the thumb at -1 + 16 + 119 = 134.
  const int32_t travel = std::max<int32_t>(0, end - start - 3 * w);
  const int32_t range = bar->maximum - bar->minimum;
  // std::clamp needs minimum <= maximum: SetMaximum keeps it so, and callers come here only for a
  // bar that passed HasThumb.
  const int32_t value = std::clamp(bar->value, bar->minimum, bar->maximum);
  return start + w + (range > 0 ? int32_t(int64_t(value - bar->minimum) * travel / range) : 0);
}

// Cuts a slice out of the bar between two positions on its long axis, keeping its full thickness,
// so drawing code need not tell the two directions apart.
qp::Rect Span(const ScrollBarRecord* bar, int32_t from, int32_t to) {
  const Rect& b = bar->bounds;
  return bar->vertical ? qp::MakeRect(b.left, from, b.right, to)
                       : qp::MakeRect(from, b.top, to, b.bottom);
}

// Here first means the up or left arrow. Without active only the frame is drawn, which is how a
// bar with nothing to scroll looks.
void DrawArrow(qp::DrawPort& port, const qp::Rect& box, bool vertical, bool first, bool active) {
  port.rect(qp::ShapeVerb::Frame, box);
  if (!active) return;
  const int32_t ch = (box.left + box.right) / 2, cv = (box.top + box.bottom) / 2;
  std::vector<qp::Point> tri;
  if (vertical && first) tri = {{ch, cv - 3}, {ch - 4, cv + 2}, {ch + 4, cv + 2}};
  if (vertical && !first) tri = {{ch, cv + 3}, {ch - 4, cv - 2}, {ch + 4, cv - 2}};
  if (!vertical && first) tri = {{ch - 3, cv}, {ch + 2, cv - 4}, {ch + 2, cv + 4}};
  if (!vertical && !first) tri = {{ch + 3, cv}, {ch - 2, cv - 4}, {ch - 2, cv + 4}};
  port.polygon(qp::ShapeVerb::Paint, tri);
}

void DrawBar(qp::DrawPort& port, const ScrollBarRecord* bar) {
  if (!bar->visible) return;
  const qp::Rect box = ToPlatform(bar->bounds);
  if (box.empty()) return;
  const int32_t w = ScrollBarWidth_ScrollBars;
  int32_t start, end;
  Axis(bar, start, end);
  port.rect(qp::ShapeVerb::Fill, box, &qp::kEmptyPattern);
  port.rect(qp::ShapeVerb::Frame, box);
  // Drawing degrades with length: below 2 * w (32 pixels) only the empty frame, below 3 * w (48)
  // the arrows without a thumb.
  if (end - start < 2 * w) return;
  DrawArrow(port, Span(bar, start, start + w), bar->vertical, true, HasThumb(bar));
  DrawArrow(port, Span(bar, end - w, end), bar->vertical, false, HasThumb(bar));
  if (!HasThumb(bar) || end - start < 3 * w) return;
  port.rect(qp::ShapeVerb::Fill, Span(bar, start + w, end - w).inset(1, 1).intersect(box),
            &qp::kGrey50Pattern);
  const int32_t thumb = ThumbStart(bar);
  const qp::Rect t = Span(bar, thumb, thumb + w);
  port.rect(qp::ShapeVerb::Fill, t, &qp::kEmptyPattern);
  port.rect(qp::ShapeVerb::Frame, t);
}

void DrawGrowBox(TerminalRecord* t, qp::DrawPort& port) {
  if (t->window != nullptr && !t->window->hasGrowBox()) return;
  const qp::Rect p = port.bounds();
  const int32_t w = ScrollBarWidth_ScrollBars;
  // The box reaches one pixel past the port's right and bottom edges, so its outer frame lines
  // fall outside the visible area, as those of the bars do.
  const qp::Rect box = qp::MakeRect(p.right - w + 1, p.bottom - w + 1, p.right + 1, p.bottom + 1);
  port.rect(qp::ShapeVerb::Fill, box, &qp::kEmptyPattern);
  port.rect(qp::ShapeVerb::Frame, box);
  port.rect(qp::ShapeVerb::Frame, qp::MakeRect(box.left + 3, box.top + 3, box.left + 10, box.top + 10));
  port.rect(qp::ShapeVerb::Frame, qp::MakeRect(box.left + 5, box.top + 5, box.left + 13, box.top + 13));
}

// Runs f with the clip on the whole port in black on white, then back to the terminal's clip.
template <class F> void WithWholePort(TerminalRecord* t, F f) {
  qp::DrawPort* port = PortOf(t);
  if (port == nullptr) return;
  // Selecting the terminal's port first and again at the end matters: the clip, colours and pen
  // set in between are for the bars and must not leak into the drawing of text.
  qm::terminal::SelectPort(t);
  port->clipToRect(port->bounds());
  port->setForeColor(qp::kBlack16);
  port->setBackColor(qp::kWhite16);
  port->setBackPattern(qp::kSolidPattern);
  port->normalizePen();
  f(*port);
  qm::terminal::SelectPort(t);
}

void Redraw(TerminalRecord* t, ScrollBarRecord* bar) {
  if (t == nullptr || bar == nullptr || !bar->visible) return;
  WithWholePort(t, [&](qp::DrawPort& port) { DrawBar(port, bar); });
}

// Erases the bar at its current bounds, so call it before PlaceBars moves them. It must run inside
// WithWholePort, which has already made sure that graphicsWindow is not null.
void HideBar(TerminalRecord* t, ScrollBarRecord* bar, qp::DrawPort& port) {
  if (bar == nullptr) return;
  if (bar->visible) {
    const WindowRecord* r = t->graphicsWindow->owner;
    const RGBColor back = r != nullptr ? r->defaultBackground : White_Graphics;
    port.setBackColor(qp::Color16{back.red, back.green, back.blue});
    port.rect(qp::ShapeVerb::Erase, ToPlatform(bar->bounds));
    // Back to white, because the caller goes on drawing in the same WithWholePort pass and bars
    // expect black on white.
    port.setBackColor(qp::kWhite16);
  }
  bar->visible = false;
}

// Bounds overlap the port's edge by one pixel to hide the outer frame line, and each bar ends on
// the first line of the grow box so that the two share it: in a port 300 high the vertical bar
// runs from -1 to 286 and the grow box starts at 285. Nothing is drawn here.
void PlaceBars(TerminalRecord* t) {
  const Rect p = qm::terminal::PortRect(t);
  const int32_t w = ScrollBarWidth_ScrollBars;
  if (ScrollBarRecord* v = t->verticalBar)
    v->bounds = Rect{int16_t(p.top - 1), int16_t(p.right - w + 1), int16_t(p.bottom - w + 2),
                     int16_t(p.right + 1)};
  if (ScrollBarRecord* h = t->horizontalBar)
    h->bounds = Rect{int16_t(p.bottom - w + 1), int16_t(LeftPosition_ScrollBars(p)),
                     int16_t(p.bottom + 1), int16_t(p.right - w + 2)};
}

// The bar update: values, and unless a bar is being tracked also maxima and activation.
void DoUpdate_8(TerminalRecord* t, bool front) {
  ScrollBarRecord* v = t->verticalBar;
  int32_t excess = RecordCount_BufferText(EditBuffer_EditState) - WindowHeight_EditState;
  if (excess > 0) {
    int32_t value = FirstLine_EditState;
    if (excess > 255) {
      t->scrollFactor = 256.0 / excess;
      value = int32_t(std::lround(t->scrollFactor * FirstLine_EditState));
      excess = 255;
    } else {
      t->scrollFactor = 1.0;
    }
    // The maximum first: a value is always pinned to the bar's range.
    if (!Scrolling_5) {
      qm::scrollbars::SetMaximum(t, v, excess);
      qm::scrollbars::SetActive(t, v, true);
    }
    qm::scrollbars::SetValue(t, v, value - 1);
  } else {
    qm::scrollbars::SetActive(t, v, false);
  }
  if (ScrollBarRecord* h = t->horizontalBar) {
    // The horizontal bar is usable only below 254 columns; its value is the first column shown,
    // unscaled.
    if (t->columns < 254) {
      if (!Scrolling_5) {
        qm::scrollbars::SetMaximum(t, h, t->columns);
        qm::scrollbars::SetActive(t, h, true);
      }
      qm::scrollbars::SetValue(t, h, FirstColumn_EditState);
    } else {
      qm::scrollbars::SetActive(t, h, false);
    }
  }
  (void)front;  // drawing always clips to the bar itself
}

void ScrollTextVertically_10(TerminalRecord*, int16_t part) {
  switch (part) {
    case kScrollPartUpArrow: Scroll_EditDisplay(3); break;
    case kScrollPartDownArrow: Scroll_EditDisplay(4); break;
    case kScrollPartPageUp: Scroll_EditDisplay(42); break;
    case kScrollPartPageDown: Scroll_EditDisplay(43); break;
    default: break;
  }
}

void ScrollTextHorizontally_11(TerminalRecord* t, int16_t part) {
  // b is the number of columns to move left, so it is negative for a move to the right.
  int32_t b = 0;
  switch (part) {
    case kScrollPartUpArrow: b = 1; break;
    case kScrollPartDownArrow: b = -1; break;
    case kScrollPartPageUp: b = t->columns / 2; break;
    case kScrollPartPageDown: b = -(t->columns / 2); break;
    default: return;
  }
  // Stops at column 0: from first column 10 with 80 columns, a page left asks for 40 but moves 10.
  // At column 0 b becomes 0 and nothing is redisplayed.
  if (b > FirstColumn_EditState) b = FirstColumn_EditState;
  if (b != 0) {
    FirstColumn_EditState -= b;
    NewDisplay_EditDisplay();
  }
}

// The value a thumb released at a point along the axis stands for.
int32_t ValueAt(const ScrollBarRecord* bar, int32_t along, int32_t grabOffset) {
  const int32_t w = ScrollBarWidth_ScrollBars;
  int32_t start, end;
  Axis(bar, start, end);
  const int32_t travel = end - start - 3 * w;
  if (travel <= 0) return bar->value;
  const int32_t pos = std::clamp(along - grabOffset - (start + w), 0, travel);
  return bar->minimum + int32_t((int64_t(pos) * (bar->maximum - bar->minimum) + travel / 2) / travel);
}

// Thumb tracking: the thumb follows the pointer while the button is held; the view moves
// only when the button is released on the thumb.
void TrackThumb_Common(TerminalRecord* t, ScrollBarRecord* bar, qp::Point start) {
  qp::DrawPort* port = PortOf(t);
  // Where on the thumb it was grabbed; subtracting this later keeps the thumb from jumping to the
  // pointer when the drag begins.
  const int32_t grab = (bar->vertical ? start.v : start.h) - ThumbStart(bar);
  qp::Point at = start;
  while (qp::PointerButtonDown()) {
    qp::PumpQtUntil(1, nullptr, nullptr);
    at = port->globalToLocal(qp::PointerLocation());
    qm::scrollbars::SetValue(t, bar, ValueAt(bar, bar->vertical ? at.v : at.h, grab));
  }
  // The thumb stops at the ends of its travel but the pointer does not, so releasing far past an
  // end, or beside the bar, also counts as off the thumb and leaves the view alone.
  if (qm::scrollbars::FindPart(bar, at.h, at.v) != kScrollPartThumb) return;
  if (bar->vertical) {
    const double factor = t->scrollFactor > 0 ? t->scrollFactor : 1.0;
    int32_t line = int32_t((bar->value + 1) / factor);
    // A long buffer is scaled onto the bar's 256 steps, and scaled back its ends miss the first
    // and the last page by a line or more: the thumb at the top shows the first line, at the
    // bottom the last page (the view keeps it full).
    if (bar->value <= bar->minimum)
      line = 1;
    else if (bar->value >= bar->maximum)
      line = RecordCount_BufferText(EditBuffer_EditState) + 1;
    SetPosition_EditDisplay(line, 0);
  } else {
    FirstColumn_EditState = bar->value;
    NewDisplay_EditDisplay();
  }
}

void TrackVerticalThumb_9(TerminalRecord* t, qp::Point start) {
  TrackThumb_Common(t, t->verticalBar, start);
}

void TrackHorizontalThumb_12(TerminalRecord* t, qp::Point start) {
  TrackThumb_Common(t, t->horizontalBar, start);
}

// Arrow and page parts: the action runs once and then repeatedly while the button is held
// over the same part.
void TrackPart(TerminalRecord* t, ScrollBarRecord* bar, int16_t part, ActionProc action) {
  qp::DrawPort* port = PortOf(t);
  // Runs before the button is looked at, so even the shortest click scrolls once.
  action(t, part);
  while (qp::PointerButtonDown()) {
    qp::PumpQtUntil(2, nullptr, nullptr);
    const qp::Point at = port->globalToLocal(qp::PointerLocation());
    // The part is tested afresh each round against the thumb's present place: once paging has
    // brought the thumb under the pointer the part no longer matches and the repeating stops.
    if (qm::scrollbars::FindPart(bar, at.h, at.v) == part) action(t, part);
  }
}

}  // namespace

// ---- exported ------------------------------------------------------------------------------------

void InitModule_ScrollBars() {
  ScrollBarWidth_ScrollBars = 16;
  Scrolling_5 = false;
  ScrollTerminal_2 = nullptr;
  ScrollVerticallyUPP_4 = ScrollTextVertically_10;
  ScrollHorizontallyUPP_3 = ScrollTextHorizontally_11;
}

// The horizontal bar takes the right quarter of the bottom edge, but at least (w - 1) * 4 = 60
// pixels, or the whole of d if that is less. A port 500 wide gives d 486 and a bar of 121 pixels
// from 365; one 200 wide gives d 186 and the least of 60, from 126.
int32_t LeftPosition_ScrollBars(const Rect& portRect) {
  const int32_t w = ScrollBarWidth_ScrollBars;
  const int32_t d = (portRect.right - portRect.left) - w + 2;
  int32_t e = d / 4;
  if (e < (w - 1) * 4) e = std::min(d, (w - 1) * 4);
  return portRect.left + d - e;
}

void Create_ScrollBars(TerminalRecord* t) {
  if (t == nullptr || PortOf(t) == nullptr) return;
  // Frees earlier bars first, so calling this again for the same terminal does not leak them.
  qm::scrollbars::Dispose(t);
  auto* v = new (std::nothrow) ScrollBarRecord{};
  auto* h = new (std::nothrow) ScrollBarRecord{};
  // Both bars or neither: the rest of the code tests only verticalBar to learn whether the
  // terminal has bars. Deleting a null pointer does nothing.
  if (v == nullptr || h == nullptr) {
    delete v;
    delete h;
    return;
  }
  v->vertical = true;
  for (ScrollBarRecord* bar : {v, h}) {
    bar->visible = true;
    bar->active = true;
  }
  t->verticalBar = v;
  t->horizontalBar = h;
  PlaceBars(t);
  WithWholePort(t, [&](qp::DrawPort& port) {
    DrawBar(port, v);
    DrawBar(port, h);
  });
}

void Update_ScrollBars(TerminalRecord* t) {
  // In the background the bars are left as they are; values catch up at the next update in the
  // foreground.
  if (t == nullptr || t->verticalBar == nullptr || gInBackground_MacEnv) return;
  DoUpdate_8(t, t->window != nullptr && qp::Window::front() == t->window);
}

void Show_ScrollBars(TerminalRecord* t, bool show) {
  if (t == nullptr || t->verticalBar == nullptr) return;
  WithWholePort(t, [&](qp::DrawPort& port) {
    DrawGrowBox(t, port);
    for (ScrollBarRecord* bar : {t->verticalBar, t->horizontalBar}) {
      if (bar == nullptr) continue;
      // A program in the background shows no bars even when asked to; the grow box is drawn in
      // either case.
      if (show && !gInBackground_MacEnv) {
        bar->visible = true;
        DrawBar(port, bar);
      } else {
        HideBar(t, bar, port);
      }
    }
  });
}

void Resize_ScrollBars(TerminalRecord* t) {
  if (t == nullptr || t->verticalBar == nullptr) return;
  WithWholePort(t, [&](qp::DrawPort& port) {
    for (ScrollBarRecord* bar : {t->verticalBar, t->horizontalBar}) {
      if (bar == nullptr) continue;
      // HideBar clears visible, so it is kept and put back: the old place is erased, but a shown
      // bar is drawn again at its new place and a hidden one stays hidden.
      const bool visible = bar->visible;
      HideBar(t, bar, port);
      bar->visible = visible;
    }
    PlaceBars(t);
    for (ScrollBarRecord* bar : {t->verticalBar, t->horizontalBar})
      if (bar != nullptr) DrawBar(port, bar);
  });
}

// Handles the click in theEvent_MacEnv and returns only after the button is released. FALSE means
// that the click hit no usable part of either bar and is still the caller's to deal with.
bool Track_ScrollBars(TerminalRecord* t) {
  ScrollTerminal_2 = t;
  if (t == nullptr || t->verticalBar == nullptr) return false;
  qp::DrawPort* port = PortOf(t);
  if (port == nullptr) return false;
  if (ScrollVerticallyUPP_4 == nullptr) InitModule_ScrollBars();
  const qp::Point at = port->globalToLocal(theEvent_MacEnv.where);
  ScrollBarRecord* v = t->verticalBar;
  ScrollBarRecord* h = t->horizontalBar;
  int16_t part = qm::scrollbars::FindPart(v, at.h, at.v);
  if (part != kScrollPartNone) {
    // Set for the whole time the button is held, so that updates caused by the scrolling leave
    // maximum and activation of a scrollable bar unchanged under the pointer. It must be cleared
    // before DoUpdate_8 below, which is then free to set them again.
    Scrolling_5 = true;
    if (part == kScrollPartThumb) {
      TrackVerticalThumb_9(t, at);
      Scrolling_5 = false;
    } else {
      TrackPart(t, v, part, ScrollVerticallyUPP_4);
      Scrolling_5 = false;
      // SetValue skips a value that has not changed. Moving the thumb to the far end from where it
      // belongs first lets the value from DoUpdate_8 count as a change, so the bar is redrawn.
      qm::scrollbars::SetValue(t, v, FirstLine_EditState == 1 ? 254 : 0);
      DoUpdate_8(t, true);
    }
  } else if (h != nullptr && (part = qm::scrollbars::FindPart(h, at.h, at.v)) != kScrollPartNone) {
    Scrolling_5 = true;
    if (part == kScrollPartThumb) {
      TrackHorizontalThumb_12(t, at);
      Scrolling_5 = false;
    } else {
      TrackPart(t, h, part, ScrollHorizontallyUPP_3);
      Scrolling_5 = false;
      // The same detour as for the vertical bar, with column 0 as the beginning.
      qm::scrollbars::SetValue(t, h, FirstColumn_EditState <= 0 ? 254 : 0);
      DoUpdate_8(t, true);
    }
  } else {
    return false;
  }
  // Set for every click on a part of a bar, even if the view did not move.
  Scrolled_EditState = true;
  return true;
}

// ---- our helpers -----------------------------------------------------------------------------------

int16_t qm::scrollbars::FindPart(const ScrollBarRecord* bar, int32_t h, int32_t v) {
  if (bar == nullptr || !bar->visible || !HasThumb(bar)) return kScrollPartNone;
  if (!ToPlatform(bar->bounds).contains(qp::Point{h, v})) return kScrollPartNone;
  const int32_t w = ScrollBarWidth_ScrollBars;
  int32_t start, end;
  Axis(bar, start, end);
  const int32_t along = bar->vertical ? v : h;
  if (along < start + w) return kScrollPartUpArrow;
  if (along >= end - w) return kScrollPartDownArrow;
  const int32_t thumb = ThumbStart(bar);
  if (along < thumb) return kScrollPartPageUp;
  if (along >= thumb + w) return kScrollPartPageDown;
  return kScrollPartThumb;
}

void qm::scrollbars::DrawControls(TerminalRecord* t) {
  if (t == nullptr) return;
  // The window may have changed size since the bars were placed (an update can come before
  // the resize is reported): bars drawn at their old places would cover text and stay there.
  PlaceBars(t);
  WithWholePort(t, [&](qp::DrawPort& port) {
    if (t->verticalBar != nullptr) DrawGrowBox(t, port);
    for (ScrollBarRecord* bar : {t->verticalBar, t->horizontalBar})
      if (bar != nullptr) DrawBar(port, bar);
  });
}

void qm::scrollbars::Dispose(TerminalRecord* t) {
  if (t == nullptr) return;
  if (ScrollTerminal_2 == t) ScrollTerminal_2 = nullptr;
  delete t->verticalBar;
  delete t->horizontalBar;
  t->verticalBar = nullptr;
  t->horizontalBar = nullptr;
}

void qm::scrollbars::SetValue(TerminalRecord* t, ScrollBarRecord* bar, int32_t value) {
  if (bar == nullptr) return;
  // std::clamp is undefined when its upper bound is below the lower one, hence the inner max.
  value = std::clamp(value, bar->minimum, std::max(bar->minimum, bar->maximum));
  if (value == bar->value) return;
  bar->value = value;
  Redraw(t, bar);
}

void qm::scrollbars::SetMaximum(TerminalRecord* t, ScrollBarRecord* bar, int32_t maximum) {
  if (bar == nullptr) return;
  if (maximum < bar->minimum) maximum = bar->minimum;
  if (maximum == bar->maximum) return;
  bar->maximum = maximum;
  // Pulls the value down with the range, so the thumb is never drawn for a value that no longer
  // exists.
  if (bar->value > maximum) bar->value = maximum;
  Redraw(t, bar);
}

void qm::scrollbars::SetActive(TerminalRecord* t, ScrollBarRecord* bar, bool active) {
  if (bar == nullptr || bar->active == active) return;
  bar->active = active;
  Redraw(t, bar);
}
