/*
 * Draws a grid of equal character cells with a blinking cursor into a window, for terminal records
 * taken from a named heap buffer. Written text first joins a queue in the record; Update_ANSITerm
 * draws it and advances the column, so code that depends on position, attribute or geometry
 * flushes before it goes on. Hiding the cursor passes through that flush too, then inverts the
 * cell back. SelectPort loads the record's font, colours and clip into the port before drawing.
 * Initialize_ANSITerm must succeed before Create_ANSITerm can return a record.
 */
#include "ANSITerm.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Buffer.h"
#include "EditState.h"
#include "Events.h"
#include "MacEnv.h"
#include "ScrollBars.h"
#include "Strings.h"
#include "SysTime.h"

namespace qp = qm::platform;

// 2 draws a block and 1 a bar; with any other value nothing is drawn, though cursorDrawn still
// toggles.
uint8_t CursorShape_ANSITerm = 2;
bool EnableApplicationMode_ANSITerm = true;
bool ProcessingKeyWindow_ANSITerm = false;
bool ReportFrontClick_ANSITerm = true;

namespace {

BufferHandle TerminalHeap_2 = nullptr;
// The tick count after which the next blink inversion is due.
uint32_t BlinkTime_3 = 0;  // ticks; one value shared by all terminals

constexpr char kHeapName[] = "ANSITerm.Heap";
constexpr int32_t kQueueSize = 256;

int16_t Clamp16(int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); }

qp::DrawPort* PortOf(TerminalRecord* t) {
  return t->graphicsWindow != nullptr ? t->graphicsWindow->window : nullptr;
}

RGBColor WindowBackground(TerminalRecord* t) {
  GraphWindow g = t->graphicsWindow;
  if (g != nullptr && g->owner != nullptr) return g->owner->defaultBackground;
  return White_Graphics;
}

qp::Color16 ToColor16(RGBColor c) { return qp::Color16{c.red, c.green, c.blue}; }

// The background is settled first, because the foreground is then picked as white or black for
// contrast with it. Attribute 1 swaps in the highlight colour, while attribute 2 keeps the
// window's background and changes only the erase pattern.
void ApplyAttribute(TerminalRecord* t, qp::DrawPort& port) {
  RGBColor back = WindowBackground(t);
  qp::Pattern8 pattern = qp::kSolidPattern;  // erasing fills with the background colour
  if (t->attribute == 2) {
    pattern = qp::kEmptyPattern;  // erasing fills with the foreground colour: inverse
  } else if (t->attribute == 1) {
    back = HiliteColor_Graphics;
  }
  const RGBColor fore = ColorLessThanThreshold_Graphics(back) ? White_Graphics : Black_Graphics;
  port.setForeColor(ToColor16(fore));
  port.setBackColor(ToColor16(back));
  port.setBackPattern(pattern);
  port.setTextMode(int16_t(t->textMode));
}

// Cursor inversion: the block inverts the cell, the bar a one-pixel line left of it.
void DoInvertCursor_53(TerminalRecord* t) {
  const uint32_t now = Tick_Count();
  // A column equal to columns passes, so the cursor can stand just behind the last cell after a
  // full line. In the background a drawn cursor may still be erased, but no new one appears. The
  // early exit also moves the blink deadline on, so the next attempt waits a full interval.
  if (t->column > t->columns || t->column < 0 || t->line >= t->bottomMargin || t->line < 0 ||
      (gInBackground_MacEnv && !t->cursorDrawn)) {
    t->cursorDrawn = false;
    BlinkTime_3 = now + qp::CaretBlinkTicks();
    return;
  }
  qm::terminal::SelectPort(t);
  if (qp::DrawPort* port = PortOf(t)) {
    const int32_t left = t->textLeft + t->column * t->charWidth;
    const int32_t top = t->textTop + t->line * t->lineHeight;
    if (CursorShape_ANSITerm == 2) {
      port->rect(qp::ShapeVerb::Invert,
                 qp::MakeRect(left, top, left + t->charWidth, top + t->lineHeight));
    } else if (CursorShape_ANSITerm == 1) {
      port->rect(qp::ShapeVerb::Invert, qp::MakeRect(left - 1, top, left, top + t->lineHeight));
    }
  }
  // Inverting twice restores the pixels, so this one routine both draws and erases; cursorDrawn
  // must match the screen or the next call does the opposite of what is wanted.
  t->cursorDrawn = !t->cursorDrawn;
  BlinkTime_3 = now + qp::CaretBlinkTicks();
}

// A cursor already on screen is left alone and only gets a fresh interval, so it stays visible
// while output keeps arriving.
void DoCursorShow_54(TerminalRecord* t) {
  if (t->cursorDrawn)
    BlinkTime_3 = Tick_Count() + qp::CaretBlinkTicks();
  else
    DoInvertCursor_53(t);
}

void DoSGR_55(TerminalRecord* t, int32_t attribute) {
  // Any attribute other than 1 or 2 is stored as 0, the plain style.
  t->attribute = attribute == 1 || attribute == 2 ? attribute : 0;
  t->textMode = attribute == 2 ? 4 : 0;
  qm::terminal::SelectPort(t);
}

}  // namespace

// ---- our helpers ---------------------------------------------------------------------------------

bool qm::terminal::IsTerminal(const void* record) { return qm::HasSignature(record, "ANSI"); }

Rect qm::terminal::PortRect(TerminalRecord* t) {
  qp::DrawPort* port = PortOf(t);
  if (port == nullptr) return Rect{};
  const qp::Rect b = port->bounds();
  return Rect{Clamp16(b.top), Clamp16(b.left), Clamp16(b.bottom), Clamp16(b.right)};
}

// Does nothing without a window. The clip comes from the record, so a change to clipRect takes
// effect at the next selection.
void qm::terminal::SelectPort(TerminalRecord* t) {
  qp::DrawPort* port = PortOf(t);
  if (port == nullptr) return;
  qp::SetCurrentPort(port);
  GraphWindow g = t->graphicsWindow;
  // The port no longer carries a viewport's state: the next viewport drawing sets its own.
  if (g->owner != nullptr) g->owner->activeViewport = nullptr;
  // A missing owner or a factor of 0 or less counts as 1; a size of 9 with factor 2 selects 18.
  const int32_t scale = g->owner != nullptr && g->owner->scaleFactor > 0 ? g->owner->scaleFactor : 1;
  port->setTextFont(int16_t(g->font & 0xFFFF));
  port->setTextSize(int16_t(g->size * scale));
  port->setTextFace(0);
  port->normalizePen();
  ApplyAttribute(t, *port);
  port->clipToRect(qp::MakeRect(t->clipRect.left, t->clipRect.top, t->clipRect.right,
                                t->clipRect.bottom));
}

void qm::terminal::SetClip(TerminalRecord* t, const Rect& r) {
  t->clipRect = r;
  SelectPort(t);
}

// ---- record ----------------------------------------------------------------------------------------

bool Initialize_ANSITerm() {
  CursorShape_ANSITerm = 2;
  EnableApplicationMode_ANSITerm = true;
  ProcessingKeyWindow_ANSITerm = false;
  ReportFrontClick_ANSITerm = true;
  BlinkTime_3 = 0;
  TerminalHeap_2 = Lookup_Buffer(kHeapName);
  // An existing buffer of this name is reused, so initialising again keeps the same heap; one with
  // another organisation is refused.
  if (TerminalHeap_2 == nullptr) {
    TerminalHeap_2 = Create_Buffer(kHeapName, BufferOrganization(2));
  } else if (GetOrganization_Buffer(TerminalHeap_2) != 2) {
    TerminalHeap_2 = nullptr;
    return false;
  }
  return TerminalHeap_2 != nullptr;
}

TerminalRecord* Create_ANSITerm(bool wholeWindow, GraphWindow graphicsWindow) {
  if (graphicsWindow == nullptr) return nullptr;
  // The pool may have been released since the heap was found.
  if (TerminalHeap_2 == nullptr || Lookup_Buffer(kHeapName) != TerminalHeap_2) return nullptr;
  TerminalRecord* t = nullptr;
  Allocate_Buffer(TerminalHeap_2, int64_t(sizeof(TerminalRecord)), t);
  if (t == nullptr) return nullptr;
  // The calls below already flush the queue and test the cursor, so queueCount, line, column and
  // cursorDrawn must be zero by then.
  std::memset(static_cast<void*>(t), 0, sizeof(TerminalRecord));
  qm::PutBytes(t->signature, "ANSI\0\0\0\0");
  t->graphicsWindow = graphicsWindow;
  t->window = graphicsWindow->owner != nullptr ? graphicsWindow->owner->window : nullptr;
  t->scrollFactor = 1.0;
  t->cursorEnabled = true;
  t->changed = true;
  t->keypadApplication = true;
  t->wholeWindow = wholeWindow;
  t->mouseLine = 1;
  t->mouseColumn = 1;
  t->savedTop = -1;
  // Must precede DoSGR_55, which selects the port and clips to this rectangle; SetSize_ANSITerm
  // then narrows it to the text area.
  t->clipRect = qm::terminal::PortRect(t);
  BlinkTime_3 = 0;
  DoSGR_55(t, 0);
  SetSize_ANSITerm(t);
  return t;
}

void Close_ANSITerm(TerminalRecord* t) {
  if (t == nullptr || !qm::terminal::IsTerminal(t)) return;
  // Draws what is still queued and erases the cursor while the record and its window are still
  // usable.
  CursorHide_ANSITerm(t);
  qm::scrollbars::Dispose(t);
  // A reference value left pointing here would name freed memory; it goes back to the window.
  if (t->window != nullptr && t->window->owner() == t) {
    WindowRecord* r = t->graphicsWindow != nullptr ? t->graphicsWindow->owner : nullptr;
    // The window record takes over only if it still refers to this same window; otherwise the
    // reference is cleared.
    t->window->setOwner(r != nullptr && r->window == t->window ? r : nullptr);
  }
  // Clearing the first byte makes IsTerminal reject the record, even when the heap is gone and the
  // deallocation below is skipped.
  t->signature[0] = 0;
  if (TerminalHeap_2 != nullptr && Lookup_Buffer(kHeapName) == TerminalHeap_2)
    Deallocate_Buffer(TerminalHeap_2, int64_t(sizeof(TerminalRecord)), t);
}

// ---- geometry ------------------------------------------------------------------------------------

void SetSize_ANSITerm(TerminalRecord* t) {
  if (t == nullptr) return;
  // Queued text belongs to the old cell size, so it is drawn before the metrics change.
  Update_ANSITerm(t);
  qm::terminal::SelectPort(t);
  if (qp::DrawPort* port = PortOf(t)) {
    const qp::FontMetrics m = port->fontMetrics();
    t->ascent = m.ascent;
    t->descent = m.descent;
    t->widMax = m.widMax;
    t->leading = m.leading;
    t->lineHeight = m.ascent + m.descent;
    t->charWidth = port->textWidth("M");
  }
  // A font without height or width would make every cell computation divide by zero.
  if (t->lineHeight < 1) t->lineHeight = 1;
  if (t->charWidth < 1) t->charWidth = 1;
  // The oversized bottom stands for the whole height; DECSTBM_ANSITerm cuts it down to the lines
  // that fit.
  DECSTBM_ANSITerm(t, 1, 32767);
  t->changed = true;
  if (t == Console_EditState) {
    WindowWidth_EditState = t->columns;
    WindowHeight_EditState = t->lines;
    // Keeps the band within a third of the console's height: 24 lines allow at most 8.
    if (t->lines / 3 < WindowBandSize_EditState) WindowBandSize_EditState = t->lines / 3;
  }
}

// Sets the margins, counted from 1, and recomputes the text area, grid size and clip from them.
// The flush and cursor hide happen even when the margins are refused; a region needs at least two
// lines, so top 5 with bottom 5 changes nothing else.
void DECSTBM_ANSITerm(TerminalRecord* t, int32_t top, int32_t bottom) {
  if (t == nullptr) return;
  CursorHide_ANSITerm(t);
  if (top < 1 || top >= bottom) return;
  t->topMargin = top;
  t->bottomMargin = bottom;
  t->savedTop = -1;
  const int32_t lh = std::max<int32_t>(1, t->lineHeight);
  const int32_t cw = std::max<int32_t>(1, t->charWidth);
  int32_t insetRight = 2, insetTop = 3, insetBottom = 0;
  insetTop += (top - 1) * lh;
  if (t->wholeWindow) {
    insetRight += ScrollBarWidth_ScrollBars;
    insetBottom += ScrollBarWidth_ScrollBars;
  }
  int32_t areaTop, areaLeft, areaBottom, areaRight;
  if (t->wholeWindow) {
    const Rect p = qm::terminal::PortRect(t);
    areaTop = p.top, areaLeft = p.left, areaBottom = p.bottom, areaRight = p.right;
  } else {
    GraphWindow g = t->graphicsWindow;
    areaTop = g->top, areaLeft = g->left, areaBottom = g->bottom, areaRight = g->right;
  }
  t->textTop = areaTop + insetTop;
  t->textLeft = areaLeft + 5;
  t->textBottom = areaBottom - insetBottom;
  t->textRight = areaRight - insetRight;
  // Only whole cells count. For an area 300 high and 500 wide, not a whole window, with top 1 and
  // cells of 12 by 6, this gives (300 - 3) / 12 = 24 lines and (498 - 5 - 1) / 6 = 82 columns.
  t->lines = std::max<int32_t>(0, (t->textBottom - t->textTop) / lh);
  t->columns = std::max<int32_t>(0, (t->textRight - t->textLeft - 1) / cw);
  if (t->columns >= 256) t->columns = 255;
  if (t->lines < t->bottomMargin) t->bottomMargin = t->lines;
  t->textRect.top = Clamp16(t->textTop);
  // One pixel left of the text, so that the bar cursor in column 0 lies inside the clip.
  t->textRect.left = Clamp16(t->textLeft - 1);
  t->textRect.bottom = Clamp16(int64_t(t->textTop) + int64_t(t->bottomMargin) * lh);
  t->textRect.right = Clamp16(t->textRight);
  qm::terminal::SetClip(t, t->textRect);
}

// ---- output --------------------------------------------------------------------------------------

void Write_ANSITerm(TerminalRecord* t, const char* text, int high) {
  if (t == nullptr || text == nullptr) return;
  // high is the last index, not a length: -1 writes nothing, and a NUL ends the text earlier.
  for (int i = 0; i <= high && text[i] != 0; ++i) {
    // A full queue is drawn at once to make room, so long text goes out in pieces of 256.
    if (t->queueCount >= kQueueSize) Update_ANSITerm(t);
    const auto c = static_cast<unsigned char>(text[i]);
    char stored = text[i];
    // Control characters are not carried out: a tab is stored as an underscore and the others as
    // code 8, so each still takes one cell.
    if (c == 9)
      stored = '_';
    else if (c < 32)
      stored = char(8);
    t->queue[t->queueCount++] = stored;
  }
}

// A negative column hides the start of the text. With column -3 and five queued characters, three
// are skipped, two are drawn at the left edge and the column becomes 2.
void Update_ANSITerm(TerminalRecord* t) {
  if (t == nullptr) return;
  qm::terminal::SelectPort(t);
  const int32_t baseline = t->textTop + t->line * t->lineHeight + t->ascent;
  int32_t x = t->textLeft;
  int32_t skip = 0;
  if (t->column > 0)
    x = t->textLeft + t->column * t->charWidth;
  else
    skip = -t->column;
  if (skip < t->queueCount) {
    // Must come before the column advances, since the inversion finds the cell from the current
    // column; text drawn over an inverted cell would spoil the later erase.
    if (t->cursorDrawn) DoInvertCursor_53(t);
    if (qp::DrawPort* port = PortOf(t)) {
      port->moveTo(x, baseline);
      port->drawText(std::string_view(t->queue + skip, std::size_t(t->queueCount - skip)));
    }
  }
  // Skipped characters count too, and there is no wrapping: the column may run past the last cell.
  t->column += t->queueCount;
  t->queueCount = 0;
}

void SGR_ANSITerm(TerminalRecord* t, int32_t attribute) {
  if (t == nullptr) return;
  // Flushes first, so that text already queued is drawn in the old attribute.
  CursorHide_ANSITerm(t);
  DoSGR_55(t, attribute);
}

// ---- cursor --------------------------------------------------------------------------------------

void CursorOn_ANSITerm(TerminalRecord* t) {
  if (t == nullptr) return;
  Update_ANSITerm(t);
  t->cursorEnabled = true;
  DoCursorShow_54(t);
}

void CursorOff_ANSITerm(TerminalRecord* t) {
  if (t == nullptr) return;
  // Hiding comes first and does not depend on cursorEnabled, so no block is left on screen.
  CursorHide_ANSITerm(t);
  t->cursorEnabled = false;
}

void CursorShow_ANSITerm(TerminalRecord* t) {
  if (t == nullptr) return;
  Update_ANSITerm(t);
  if (t->cursorEnabled) DoCursorShow_54(t);
}

void CursorHide_ANSITerm(TerminalRecord* t) {
  if (t == nullptr) return;
  Update_ANSITerm(t);
  if (t->cursorDrawn) DoInvertCursor_53(t);
}

void DoCursorHide_ANSITerm(TerminalRecord* t) { CursorHide_ANSITerm(t); }

void InvertCursor_ANSITerm(TerminalRecord* t) {
  if (t == nullptr) return;
  Update_ANSITerm(t);
  // A disabled cursor that is still drawn may be inverted once more, which erases it.
  if (t->cursorEnabled || t->cursorDrawn) DoInvertCursor_53(t);
}

void DoBlinkCursor_ANSITerm(TerminalRecord* t) {
  if (t == nullptr) return;
  // A terminal whose cursor is off (every dialog's) must not show it: the event loop blinks the
  // active terminal, and the block would flash over the dialog's first item.
  if (!t->cursorEnabled && !t->cursorDrawn) return;
  // The signed difference stays right when the tick counter wraps. With a deadline of 100, tick
  // 100 is too early and tick 101 inverts, which also sets the next deadline.
  if (int32_t(BlinkTime_3 - Tick_Count()) < 0) DoInvertCursor_53(t);
  // The main loop's rest ends for the next blink.
  qp::WakeAfter(int32_t(BlinkTime_3 - Tick_Count()) / 60.0);
}

void BlinkCursor_ANSITerm(TerminalRecord* t) {
  if (t == nullptr) return;
  Update_ANSITerm(t);
  if (t->cursorEnabled || t->cursorDrawn) DoBlinkCursor_ANSITerm(t);
}

// ---- small ones ----------------------------------------------------------------------------------

void DECKPAM_ANSITerm(TerminalRecord* t) {
  if (t != nullptr) t->keypadApplication = true;
}

void DECKPNM_ANSITerm(TerminalRecord* t) {
  if (t != nullptr) t->keypadApplication = false;
}

// Only stores the pointers; userObject stays the caller's, as Close_ANSITerm does not release it.
void SetEventProcs_ANSITerm(TerminalRecord* t, TerminalProc update, TerminalProc resize,
                            void* userObject) {
  if (t == nullptr) return;
  t->updateProc = update;
  t->resizeProc = resize;
  t->userObject = userObject;
}

void GetSize_ANSITerm(TerminalRecord* t, int32_t& lines, int32_t& columns) {
  if (t == nullptr) return;
  lines = t->lines;
  columns = t->columns;
}

void GetCUP_ANSITerm(TerminalRecord* t, int32_t& line, int32_t& column) {
  if (t == nullptr) return;
  // Queued characters count as written: from column 0 with five queued, the reported column is 6.
  Update_ANSITerm(t);
  line = t->line + 1;
  column = t->column + 1;
}

void GetMouseCUP_ANSITerm(TerminalRecord* t, int32_t& line, int32_t& column) {
  if (t == nullptr) return;
  // Passed on without adding 1, unlike the cursor position; a new terminal reports 1 and 1.
  line = t->mouseLine;
  column = t->mouseColumn;
}

void BringToFront_ANSITerm(TerminalRecord* t) {
  if (t != nullptr) BringToFront_ModWindow(t->graphicsWindow);
}
