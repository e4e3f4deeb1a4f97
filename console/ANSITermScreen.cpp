// Terminal screen operations: cursor movement, scrolling, insertion and deletion of lines and
// characters, erasing, clearing, and the message line. A terminal keeps no copy of its text,
// so every operation works on the window's pixels; insertion and deletion move pixels with one
// scroll of a rectangle.
#include "ANSITerm.h"

#include <algorithm>

#include "EditState.h"
#include "ScrollBars.h"

namespace qp = qm::platform;

namespace {

qp::DrawPort* PortOf(TerminalRecord* t) {
  return t->graphicsWindow != nullptr ? t->graphicsWindow->window : nullptr;
}

int32_t LineTop(TerminalRecord* t) { return t->textTop + t->line * t->lineHeight; }
int32_t CellLeft(TerminalRecord* t) { return t->textLeft + t->column * t->charWidth; }

// Scrolls a rectangle (left, top, right, bottom) by (dh, dv); the vacated part takes the
// current background.
void ScrollArea(TerminalRecord* t, int32_t l, int32_t tp, int32_t r, int32_t b, int32_t dh,
                int32_t dv) {
  // An empty or reversed rectangle ends here, as when the cursor stands at or past the right edge.
  if (r <= l || b <= tp) return;
  qm::terminal::SelectPort(t);
  if (qp::DrawPort* port = PortOf(t)) port->scrollRect(qp::MakeRect(l, tp, r, b), dh, dv);
}

void EraseArea(TerminalRecord* t, int32_t l, int32_t tp, int32_t r, int32_t b) {
  if (r <= l || b <= tp) return;
  qm::terminal::SelectPort(t);
  if (qp::DrawPort* port = PortOf(t)) port->rect(qp::ShapeVerb::Erase, qp::MakeRect(l, tp, r, b));
}

void ScrollText(TerminalRecord* t, int32_t top, int32_t dv) {
  const Rect& r = t->textRect;
  ScrollArea(t, r.left, top, r.right, r.bottom, 0, dv);
}

// Erases from the text's left edge to the right edge of the cursor cell.
void EraseLineStart(TerminalRecord* t) {
  const int32_t top = LineTop(t);
  // With cells 7 wide and the cursor at column 3, the erased part ends at textLeft + 28, so the
  // cursor's own cell goes too.
  EraseArea(t, t->textRect.left, top, CellLeft(t) + t->charWidth, top + t->lineHeight);
}

void EraseLineEnd(TerminalRecord* t) {
  const int32_t top = LineTop(t);
  EraseArea(t, CellLeft(t), top, t->textRect.right, top + t->lineHeight);
}

// The message line: the terminal's last line, or a strip at the bottom of a whole-window
// terminal beside its horizontal scroll bar.
void DoStartMessage_56(TerminalRecord* t, bool redrawBar) {
  CursorHide_ANSITerm(t);
  t->savedLine = t->line;
  t->savedColumn = t->column;
  // A saved top below 0 would read as "no message" in EndMessage, hence the limit at 0.
  t->savedTop = std::max<int32_t>(0, t->textTop);
  if (!t->wholeWindow || t->graphicsWindow->size > 14) {
    CUP_ANSITerm(t, t->lines, 1);
    ELe_ANSITerm(t);
    return;
  }
  const int32_t w16 = ScrollBarWidth_ScrollBars;
  Rect rect = qm::terminal::PortRect(t);
  rect.top = int16_t(rect.bottom - 14);
  t->textTop = rect.bottom - (w16 - 3);
  bool coversBar = false;
  if (t->horizontalBar != nullptr) {
    int32_t w = LeftPosition_ScrollBars(rect) - rect.left;
    // Too little room beside the bar: the strip then runs over it. In a window 500 wide it becomes
    // 485 wide.
    if (w < 120) {
      w = (rect.right - rect.left) - 15;
      coversBar = true;
    }
    rect.right = int16_t(rect.left + w);
  } else {
    rect.right = int16_t(rect.right - (w16 - 1));
  }
  // Whole columns less one: 485 pixels at 7 each give 69, so 68 is stored. The divisor is kept at
  // 1 or more for a font not yet measured.
  WindowWidth_EditState = (rect.right - rect.left) / std::max<int32_t>(1, t->charWidth) - 1;
  // The strip lies outside the text rectangle, so the clip has to change before the erase.
  qm::terminal::SetClip(t, rect);
  EraseArea(t, rect.left, rect.top, rect.right, rect.bottom);
  CUP_ANSITerm(t, 1, 1);
  if (redrawBar && coversBar) {
    ScrollBarRecord* bar = t->horizontalBar;
    // The flag is raised for this one call, as the erase above has wiped the bar, and then gets
    // its former value back.
    const bool visible = bar->visible;
    bar->visible = true;
    qm::scrollbars::DrawControls(t);
    bar->visible = visible;
  }
}

}  // namespace

void CUU_ANSITerm(TerminalRecord* t, int32_t n) {
  if (t == nullptr) return;
  CursorHide_ANSITerm(t);
  t->line = t->line < n ? 0 : t->line - n;
}

void CUD_ANSITerm(TerminalRecord* t, int32_t n) {
  if (t == nullptr) return;
  CursorHide_ANSITerm(t);
  // No limit is applied: the line may pass the bottom margin, where IL and DL do nothing.
  t->line += n;
}

void CUF_ANSITerm(TerminalRecord* t, int32_t n) {
  if (t == nullptr) return;
  CursorHide_ANSITerm(t);
  t->column += n;
}

void CUB_ANSITerm(TerminalRecord* t, int32_t n) {
  if (t == nullptr) return;
  CursorHide_ANSITerm(t);
  t->column = t->column < n ? 0 : t->column - n;
}

void CUP_ANSITerm(TerminalRecord* t, int32_t line, int32_t column) {
  if (t == nullptr) return;
  CursorHide_ANSITerm(t);
  t->line = std::min(line, t->bottomMargin) - 1;
  t->column = std::min(column, t->columns) - 1;
}

void IND_ANSITerm(TerminalRecord* t) {
  if (t == nullptr) return;
  CursorHide_ANSITerm(t);
  if (t->line + 1 < t->bottomMargin)
    ++t->line;
  else
    ScrollText(t, t->textRect.top, -t->lineHeight);
}

void RI_ANSITerm(TerminalRecord* t) {
  if (t == nullptr) return;
  CursorHide_ANSITerm(t);
  if (t->line < 1)
    ScrollText(t, t->textRect.top, t->lineHeight);
  else
    --t->line;
}

void NEL_ANSITerm(TerminalRecord* t) {
  if (t == nullptr) return;
  // IND comes first because waiting output must be drawn at the old column before the column is
  // reset.
  IND_ANSITerm(t);
  t->column = 0;
}

void IL_ANSITerm(TerminalRecord* t, int32_t n) {
  if (t == nullptr) return;
  CursorHide_ANSITerm(t);
  if (n <= 0 || t->line >= t->bottomMargin) return;
  // The product is formed in 64 bits and capped: 3000 lines of 15 pixels make 45000, passed on as
  // 32767. Lines pushed past the bottom are lost and the owner has to redraw them.
  ScrollText(t, LineTop(t), int32_t(std::min<int64_t>(int64_t(n) * t->lineHeight, 32767)));
}

void DL_ANSITerm(TerminalRecord* t, int32_t n) {
  if (t == nullptr) return;
  CursorHide_ANSITerm(t);
  if (n <= 0 || t->line >= t->bottomMargin) return;
  ScrollText(t, LineTop(t), -int32_t(std::min<int64_t>(int64_t(n) * t->lineHeight, 32767)));
  // Deleting lines returns the cursor to the first column; IL leaves the column alone.
  t->column = 0;
}

void ICH_ANSITerm(TerminalRecord* t, int32_t n) {
  if (t == nullptr) return;
  CursorHide_ANSITerm(t);
  if (n <= 0 || t->column >= t->columns) return;
  const int32_t top = LineTop(t);
  ScrollArea(t, CellLeft(t), top, t->textRect.right, top + t->lineHeight,
             int32_t(std::min<int64_t>(int64_t(n) * t->charWidth, 32767)), 0);
}

void DCH_ANSITerm(TerminalRecord* t, int32_t n) {
  if (t == nullptr) return;
  CursorHide_ANSITerm(t);
  if (n <= 0 || t->column >= t->columns) return;
  const int32_t top = LineTop(t);
  // Cells right of the cursor move left and blank ones enter at the right edge; the owner must
  // draw whatever text belongs there.
  ScrollArea(t, CellLeft(t), top, t->textRect.right, top + t->lineHeight,
             -int32_t(std::min<int64_t>(int64_t(n) * t->charWidth, 32767)), 0);
}

void ECH_ANSITerm(TerminalRecord* t, int32_t n) {
  if (t == nullptr) return;
  // The cursor is not hidden first, since the erase takes its cell as well. Clearing cursorDrawn
  // afterwards keeps the blank cell from being inverted back.
  Update_ANSITerm(t);
  if (n > 0 && t->column < t->columns) {
    const int32_t top = LineTop(t);
    const int32_t left = CellLeft(t);
    // The right edge is computed in 64 bits, so a huge n ends at the text rectangle's edge instead
    // of overflowing.
    const int64_t right = int64_t(left) + int64_t(n) * t->charWidth;
    EraseArea(t, left, top, int32_t(std::min<int64_t>(right, t->textRect.right)),
              top + t->lineHeight);
  }
  t->cursorDrawn = false;
}

void ELb_ANSITerm(TerminalRecord* t) {
  if (t == nullptr) return;
  Update_ANSITerm(t);
  EraseLineStart(t);
  t->cursorDrawn = false;
}

void ELc_ANSITerm(TerminalRecord* t) {
  if (t == nullptr) return;
  Update_ANSITerm(t);
  const int32_t top = LineTop(t);
  EraseArea(t, t->textRect.left, top, t->textRect.right, top + t->lineHeight);
  // Unlike ELb and ELe, erasing the complete line also moves the cursor to its start.
  t->column = 0;
  t->cursorDrawn = false;
}

void ELe_ANSITerm(TerminalRecord* t) {
  if (t == nullptr) return;
  Update_ANSITerm(t);
  EraseLineEnd(t);
  t->cursorDrawn = false;
}

void EDb_ANSITerm(TerminalRecord* t) {
  if (t == nullptr) return;
  ELb_ANSITerm(t);
  if (t->line > 0) EraseArea(t, t->textRect.left, t->textRect.top, t->textRect.right, LineTop(t));
  t->cursorDrawn = false;
}

void EDe_ANSITerm(TerminalRecord* t) {
  if (t == nullptr) return;
  ELe_ANSITerm(t);
  if (t->line + 1 < t->bottomMargin)
    EraseArea(t, t->textRect.left, LineTop(t) + t->lineHeight, t->textRect.right,
              t->textRect.bottom);
  t->cursorDrawn = false;
}

void EDc_ANSITerm(TerminalRecord* t) {
  if (t == nullptr) return;
  Update_ANSITerm(t);
  bool blank = false;
  if (t->changed) {
    if (t->window != nullptr) {
      t->window->beginUpdate();  // the pending update region is dropped: all is redrawn now
      t->window->endUpdate();
    }
    // The text rectangle may be out of date, so it is measured again before anything is erased by
    // it.
    SetSize_ANSITerm(t);
    if (t->wholeWindow) {
      const Rect p = qm::terminal::PortRect(t);
      // The scroll bars lie outside the text rectangle: the clip is opened for them and narrowed
      // again afterwards.
      qm::terminal::SetClip(t, p);
      EraseArea(t, p.left, p.top, p.right, p.bottom);
      qm::scrollbars::DrawControls(t);
      qm::terminal::SetClip(t, t->textRect);
      // In copy mode the erase of the whole window has covered the text too; in other modes the
      // text area is still erased below.
      blank = t->textMode == 0;
    }
  }
  if (!blank) {
    const Rect& r = t->textRect;
    EraseArea(t, r.left, r.top, r.right, r.bottom);
  }
  t->line = 0;
  t->column = 0;
  t->cursorDrawn = false;
  t->changed = false;
}

void StartMessage_ANSITerm(TerminalRecord* t) {
  if (t == nullptr) return;
  DoStartMessage_56(t, false);
}

void EndMessage_ANSITerm(TerminalRecord* t) {
  if (t == nullptr) return;
  SGR_ANSITerm(t, 0);
  if (t->savedTop < 0) return;
  // The same conditions as at the start, since only the strip changed the clip.
  if (t->wholeWindow && t->graphicsWindow->size <= 14) qm::terminal::SetClip(t, t->textRect);
  WindowWidth_EditState = t->columns;
  t->textTop = t->savedTop;
  t->savedTop = -1;
  CUP_ANSITerm(t, t->savedLine + 1, t->savedColumn + 1);
}

void ClearMessage_ANSITerm(TerminalRecord* t) {
  if (t == nullptr) return;
  SGR_ANSITerm(t, 0);
  // Opening the message area erases it, and closing it at once puts the cursor and width back.
  DoStartMessage_56(t, true);
  EndMessage_ANSITerm(t);
}
