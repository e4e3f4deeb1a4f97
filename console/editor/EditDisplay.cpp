/*
 * Brings the screen into line with the view variables after each cursor move, insertion, deletion
 * or scroll. A change first settles FirstLine_EditState, then shifts the rows that survive, and
 * then has Redraw_EditDisplay paint the remaining range with the lines as they now stand in the
 * buffer. Insert_EditDisplay expects a buffer that already holds the new text and a cursor still
 * at its start, while Delete_EditDisplay changes the buffer itself. Output goes through the
 * replaceable Terminal table and is held back when DrawingAllowed is false. InputKey_EditDisplay
 * supplies the keys, from the terminal or from TraceData_EditState.
 */
#include "EditDisplay.h"

#include <algorithm>
#include <string>

#include "ANSIEvents.h"
#include "BufferText.h"
#include "Decode.h"
#include "EditKeys.h"
#include "EditState.h"
#include "EditUndo.h"
#include "EditUtility.h"
#include "Editor.h"
#include "LineEditor.h"
#include "ModWindow.h"
#include "ScrollBars.h"
#include "Strings.h"

namespace qm::editor {

namespace {
// Gives Validate_ModWindow the exact function type that the validate entry of TerminalOps needs.
void ValidateWindow(GraphWindow w) { Validate_ModWindow(w); }
}  // namespace

// The initialisers are matched to TerminalOps by position alone. Several entries share a type,
// insertLines and deleteLines for example, so a swapped pair would still compile.
const TerminalOps& RealTerminal() {
  static const TerminalOps ops{CUP_ANSITerm,       Write_ANSITerm,      SGR_ANSITerm,
                               ELe_ANSITerm,       IL_ANSITerm,         DL_ANSITerm,
                               DECSTBM_ANSITerm,   EDc_ANSITerm,        StartMessage_ANSITerm,
                               EndMessage_ANSITerm, ClearMessage_ANSITerm, CursorShow_ANSITerm,
                               Update_ScrollBars,  ValidateWindow,          NextEvent_ANSITerm,
                               ReadAgain_ANSITerm, GetMouseCUP_ANSITerm, Resize_ScrollBars,
                               ActiveWindow_ANSITerm};
  return ops;
}

// A copy, so putting other operations into Terminal leaves RealTerminal() intact for restoring
// them.
TerminalOps Terminal = RealTerminal();

// State 1 is replay, where InputKey_EditDisplay takes its keys from the table. Learning, state 2,
// draws as usual.
bool DrawingAllowed() { return !(TraceState_EditState == 1 && !TraceUpdate_EditState); }

}  // namespace qm::editor

using qm::editor::DrawingAllowed;
using qm::editor::GetLine;
using qm::editor::LineCount;
using qm::editor::Terminal;

namespace {

TerminalRecord* T() { return Console_EditState; }

// The terminal's write takes the index of the last character, not a length: "abc" is passed with
// 2. An empty text would give -1 and is skipped.
void Put(const std::string& s) {
  if (!s.empty()) Terminal.write(T(), s.data(), int(s.size()) - 1);
}

// Columns a to b - 1 of a line (1-based, clipped to the line).
std::string Columns(const std::string& line, int32_t a, int32_t b) {
  a = std::max<int32_t>(a, 1);
  b = std::min<int32_t>(b, int32_t(line.size()) + 1);
  // Covers a reversed range and one that starts past the text. For "abc" with a = 5 and b = 9, b
  // is clipped to 4 and the result is empty; without this test substr would throw.
  if (b <= a) return {};
  return line.substr(std::size_t(a - 1), std::size_t(b - a));
}

// Strict order of two positions: equal ones are not before each other. The ranges here exclude
// their end, so a range whose start is not before its end is empty.
bool Before(int32_t l1, int32_t c1, int32_t l2, int32_t c2) {
  return l1 < l2 || (l1 == l2 && c1 < c2);
}

// Places the terminal cursor, and shows the cursor's line and column when asked.
void SetCursor_17() {
  if (!DrawingAllowed() || T() == nullptr) return;
  // The position is shown in the message area, so it gives way while a message stands there.
  if (ShowLineNumbers_EditState && !MessageActive_EditState) {
    char text[41] = "line: ";
    char number[16];
    number[0] = '\0';
    Integer_Decode(CursorLine_EditState, number, 0);
    Concat_Strings(text, 40, number, 15);
    Concat_Strings(text, 40, ";  column: ");
    number[0] = '\0';
    Integer_Decode(CursorColumn_EditState, number, 0);
    Concat_Strings(text, 40, number, 15);
    Terminal.startMessage(T());
    Terminal.write(T(), text, Length_Strings(text, 40) - 1);
    Terminal.endMessage(T());
  }
  const int32_t row = CursorLine_EditState - FirstLine_EditState + 1;
  const int32_t right = FirstColumn_EditState + WindowWidth_EditState;
  if (CursorColumn_EditState > right) {
    Terminal.cup(T(), row, right + 1);
  } else {
    // With FirstColumn_EditState 10, buffer column 15 lies in screen column 5.
    Terminal.cup(T(), row, CursorColumn_EditState - FirstColumn_EditState);
  }
}

void UpdateBars() {
  if (DrawingAllowed() && T() != nullptr) Terminal.updateScrollBars(T());
}

void ScrollOneLine_18(int32_t oldFirst) {
  const int32_t h = WindowHeight_EditState;
  if (DrawingAllowed()) {
    Terminal.cup(T(), 1, 1);
    if (FirstLine_EditState > oldFirst) {
      Terminal.deleteLines(T(), 1);
      Redraw_EditDisplay(FirstLine_EditState + h - 1, 1, FirstLine_EditState + h, 1);
    } else {
      Terminal.insertLines(T(), 1);
      Redraw_EditDisplay(FirstLine_EditState, 1, FirstLine_EditState + 1, 1);
    }
  }
  UpdateBars();
}

// Goes through MoveUpOrDown_EditKeys rather than ArrowUp_EditKeys, so the desired column is kept
// and the undo record is not cleared.
void ArrowUp_20() { MoveUpOrDown_EditKeys(std::max<int32_t>(1, CursorLine_EditState - 1)); }

void ArrowDown_19() {
  MoveUpOrDown_EditKeys(std::max<int32_t>(1, std::min(CursorLine_EditState + 1, LineCount())));
}

// The message covers the terminal's last row (not a strip of its own).
bool MessageUsesLastRow() {
  const TerminalRecord* t = T();
  if (t == nullptr) return false;
  return !t->wholeWindow || t->graphicsWindow == nullptr || t->graphicsWindow->size > 14;
}

}  // namespace

void Redraw_EditDisplay(int32_t fl, int32_t fc, int32_t tl, int32_t tc) {
  if (!DrawingAllowed() || T() == nullptr) return;
  if (FirstColumn_EditState < 0) FirstColumn_EditState = 0;
  const int32_t first = FirstLine_EditState, h = WindowHeight_EditState;
  const int32_t R = FirstColumn_EditState + WindowWidth_EditState;
  if (WindowWidth_EditState < 1 || h < 1) return;
  // The end is exclusive, so R + 1 still takes in the last visible column R.
  if (tc > R) tc = R + 1;
  // A start beyond the right edge has nothing to show on its own row, so painting begins with the
  // next line.
  if (fc > R) fl = fl + 1, fc = 1;
  if (fl < first) {
    fl = first, fc = 1;
  } else if (fl >= first + h) {
    SetCursor_17();
    return;
  }
  if (tl < first) {
    SetCursor_17();
    return;
  }
  // An end below the window becomes the start of the line after the last row.
  if (tl >= first + h) tl = first + h, tc = 1;
  if (!Before(fl, fc, tl, tc)) {
    SetCursor_17();
    return;
  }
  bool highlight = false;
  int32_t hsl = 0, hsc = 0, hel = 0, hec = 0;
  if (SelectActive_EditState) {
    GetSelectRange_EditUtility(hsl, hsc, hel, hec);
    // Two ranges that exclude their ends overlap exactly when each starts before the other ends.
    if (Before(fl, fc, hel, hec) && Before(hsl, hsc, tl, tc)) {
      highlight = true;
      if (Before(hsl, hsc, fl, fc)) {
        hsl = fl, hsc = fc;
      } else if (hsc > R) {
        // A selection that starts beyond the edge is drawn from column R on, so the '|' of the cut
        // line shows the highlight.
        hsc = R;
      }
      if (Before(tl, tc, hel, hec)) {
        hel = tl, hec = tc;
      } else if (hec > R) {
        hec = R;
      }
    }
  }
  // The start column counts for the first row alone; later rows begin at 1. The line tl is entered
  // just when tc is above 1, so a range ending at column 1 leaves that row untouched.
  for (int32_t i = fl, c = fc; i < tl || (i == tl && c < tc); ++i, c = 1) {
    std::string line = GetLine(EditBuffer_EditState, i);
    // A line of exactly R characters still fits and is shown without the mark. With R = 80, a line
    // of 100 shows 79 characters and '|'.
    if (int32_t(line.size()) > R) {
      line.resize(std::size_t(R));
      line.back() = '|';
    }
    Terminal.cup(T(), i - first + 1, c - FirstColumn_EditState);
    if (highlight && i == hsl) {
      Put(Columns(line, c, hsc));
      Terminal.sgr(T(), 1);
      // Moves the start on past what was written, so the steps below continue on the same row with
      // the highlight on.
      c = std::max(c, hsc);
    }
    if (highlight && i == hel) {
      Put(Columns(line, c, hec));
      Terminal.sgr(T(), 0);
      c = std::max(c, hec);
    }
    // Rows before tl are painted to their end and the rest is erased, which removes leftovers of a
    // longer old text. On the row tl the text from tc on stays as it is.
    if (i < tl) {
      Put(Columns(line, c, int32_t(line.size()) + 1));
      Terminal.eraseToEnd(T());
    } else {
      Put(Columns(line, c, tc));
    }
  }
  // A highlight running to the end of the range can end at column 1 of the unpainted line tl, so
  // the loop never switches it off.
  Terminal.sgr(T(), 0);
  SetCursor_17();
}

// Moves the cursor to where it already is. This brings the view back to it after a scroll or a
// change of the text, and makes its column the desired one.
void InsertionPoint_EditDisplay() {
  DoMoveCursor_EditDisplay(CursorLine_EditState, CursorColumn_EditState,
                           WindowBandSize_EditState);
  UpdateBars();
}

void MoveCursor_EditDisplay(int32_t line, int32_t column) {
  DoMoveCursor_EditDisplay(line, column, WindowBandSize_EditState);
}

// Chooses the new first line e so that the cursor keeps band lines of distance from the window's
// edges, then takes the least drawing that does: a full redraw when columns shift or too little of
// the old view remains, otherwise a shift by d rows. The state is updated even when drawing is
// off.
void DoMoveCursor_EditDisplay(int32_t a, int32_t b, int32_t band) {
  const int32_t n = LineCount(), h = WindowHeight_EditState;
  if (b < 1) b = 1;
  int32_t e;
  if (h >= n || a <= band) {
    e = 1;
  } else if (a > n - band) {
    // Near the end the last page is shown full: 100 lines in a window of 20 start at 81.
    e = n - h + 1;
  } else {
    e = FirstLine_EditState;
    if (a < FirstLine_EditState + band) e = a - band;
    if (a >= FirstLine_EditState + h - band) e = a + band - h + 1;
  }
  const int32_t oldLine = CursorLine_EditState, oldColumn = CursorColumn_EditState;
  CursorLine_EditState = a;
  CursorColumn_EditState = b;
  DesiredColumn_EditState = b;
  Scrolled_EditState = false;
  const int32_t d = std::abs(FirstLine_EditState - e);
  // A sideways shift changes each row, so everything is redrawn. To the left the cursor lands in
  // screen column 1; to the right in the last one: column 95 at width 80 gives
  // FirstColumn_EditState 15.
  if (b <= FirstColumn_EditState || b > FirstColumn_EditState + WindowWidth_EditState) {
    FirstColumn_EditState = b <= FirstColumn_EditState ? b - 1 : b - WindowWidth_EditState;
    FirstLine_EditState = e;
    NewDisplay_EditDisplay();
    return;
  }
  if (d >= h || oldLine < e || oldLine > e + h - 1) {
    FirstLine_EditState = e;
    DrawDisplay_EditDisplay();
    return;
  }
  // The cursor is one end of the selection, so the highlight changes just between its old and new
  // positions. This runs before the shift, while the rows still match the old first line.
  if (SelectActive_EditState) {
    if (Before(a, b, oldLine, oldColumn)) {
      Redraw_EditDisplay(a, b, oldLine, oldColumn);
    } else {
      Redraw_EditDisplay(oldLine, oldColumn, a, b);
    }
  }
  if (e < FirstLine_EditState) {
    if (DrawingAllowed()) {
      Terminal.cup(T(), 1, 1);
      Terminal.insertLines(T(), d);
    }
    FirstLine_EditState = e;
    Redraw_EditDisplay(e, 1, e + d, 1);
  } else if (e > FirstLine_EditState) {
    if (DrawingAllowed()) {
      Terminal.cup(T(), 1, 1);
      Terminal.deleteLines(T(), d);
    }
    FirstLine_EditState = e;
    Redraw_EditDisplay(e + h - d, 1, e + h, 1);
  }
  SetCursor_17();
  UpdateBars();
}

// Makes room for the k new lines in two ways: g rows are pushed down below the cursor's row, and
// the rest comes from scrolling the rows above it up. Only the lines from the old cursor position
// to the new one are then painted.
void Insert_EditDisplay(int32_t nl, int32_t nc) {
  const int32_t ol = CursorLine_EditState, oc = CursorColumn_EditState;
  CursorLine_EditState = nl;
  CursorColumn_EditState = nc;
  DesiredColumn_EditState = nc;
  // Keeps the selection's fixed end on its text. Inserting two characters at column 3 moves an end
  // at column 7 to 9; an end exactly at the insertion point stays.
  if (SelectLine_EditState > ol) {
    SelectLine_EditState += nl - ol;
  } else if (SelectLine_EditState == ol && SelectColumn_EditState > oc) {
    SelectLine_EditState = nl;
    SelectColumn_EditState = nc + SelectColumn_EditState - oc;
  }
  const int32_t h = WindowHeight_EditState;
  int32_t k = nl - ol;
  bool whole = false;
  if (k > 0) {
    const int32_t r = ol - FirstLine_EditState + 1;
    const int32_t last = FirstLine_EditState + h - 1;
    const int32_t mid = FirstLine_EditState + h / 2;
    // The buffer already holds the new lines, so k is taken off to get the old count.
    const int32_t before = LineCount() - k;
    int32_t g = 0;
    // Empty rows at the bottom are used up first. Without them, a cursor above the middle lets
    // rows move down until it reaches the middle.
    if (before < last) {
      g = last - before;
    } else if (ol < mid) {
      g = mid - ol;
    }
    if (g > 0) {
      g = std::min(g, k);
      // When g reaches h - r no row below the cursor survives, so shifting is pointless and the
      // redraw covers them.
      if (g < h - r && DrawingAllowed()) {
        Terminal.cup(T(), r + 1, 1);
        Terminal.insertLines(T(), g);
      }
      k -= g;
    }
    if (k != 0) {
      if (k < r) {
        if (DrawingAllowed()) {
          // The region ends at the cursor's row so that the rows below it hold still. It is set
          // back to the full height at once, since later shifts rely on that.
          Terminal.scrollRegion(T(), 1, r);
          Terminal.cup(T(), 1, 1);
          Terminal.deleteLines(T(), k);
          Terminal.scrollRegion(T(), 1, h);
        }
      } else {
        // The rows above the cursor cannot make room: nothing of the old view stays.
        whole = true;
      }
    }
  }
  FirstLine_EditState += k;
  if (whole) {
    DrawDisplay_EditDisplay();
  } else {
    Redraw_EditDisplay(ol, oc, nl + 1, 1);
  }
  InsertionPoint_EditDisplay();
}

void Delete_EditDisplay(int32_t line, int32_t column) {
  BufferHandle buf = EditBuffer_EditState;
  if (buf == nullptr) return;
  // The shifts below count rows from the cursor, so a view that was scrolled away returns to it
  // first.
  if (DrawingAllowed()) InsertionPoint_EditDisplay();
  int32_t sl, sc, el, ec;
  if (Before(CursorLine_EditState, CursorColumn_EditState, line, column)) {
    sl = CursorLine_EditState, sc = CursorColumn_EditState, el = line, ec = column;
  } else if (Before(line, column, CursorLine_EditState, CursorColumn_EditState)) {
    sl = line, sc = column, el = CursorLine_EditState, ec = CursorColumn_EditState;
  } else {
    return;
  }
  // Lines joined into one that would be too long stay as they are: the deletion is refused,
  // and so is its undo, which would bring back text that never went.
  if (el > sl) {
    // Nothing has been changed up to here, so refusing needs no repair. Starting at column 11 of a
    // longer line gives a head of 10, and ending at column 5 of a 30-character line a tail of 26.
    // A deletion within one line cannot lengthen it and skips the test.
    const int64_t head = std::min<int64_t>(std::max(sc, 1) - 1, GetLine(buf, sl).size());
    const int64_t tail = std::max<int64_t>(0, int64_t(GetLine(buf, el).size()) - (ec - 1));
    if (!qm::editor::LineFits(head + tail)) {
      ClearUndo_EditUndo();
      return;
    }
  }
  CursorLine_EditState = sl;
  CursorColumn_EditState = sc;
  DesiredColumn_EditState = CursorColumn_EditState;
  // Moves the selection's fixed end along with its text. For a deletion from (3, 5) to (5, 2), an
  // end at (5, 6) becomes (3, 9); an end inside the deleted text falls back to its start.
  if (SelectLine_EditState > el) {
    SelectLine_EditState -= el - sl;
  } else if (SelectLine_EditState == el && SelectColumn_EditState >= ec) {
    SelectLine_EditState = sl;
    SelectColumn_EditState = sc + SelectColumn_EditState - ec;
  } else if (Before(sl, sc, SelectLine_EditState, SelectColumn_EditState)) {
    SelectLine_EditState = sl;
    SelectColumn_EditState = sc;
  }
  // Both lines are read before the removal below, which renumbers the lines.
  const std::string first = GetLine(buf, sl);
  const std::string lastLine = GetLine(buf, el);
  const std::string head = sc < 2 ? std::string() : Columns(first, 1, sc);
  const std::string tail = Columns(lastLine, ec, int32_t(lastLine.size()) + 1);
  const int32_t k = el - sl;
  if (k > 0) Remove_BufferText(buf, sl, k);
  if (RecordCount_BufferText(buf) < sl) {
    Append_BufferText(buf, head.c_str(), int(head.size()));
  } else {
    qm::editor::PutLine(buf, sl, head + tail);
  }
  // The buffer and the cursor are complete at this point; what follows concerns the view and the
  // screen.
  if (!DrawingAllowed()) return;
  const int32_t h = WindowHeight_EditState;
  if (k > 0) {
    const int32_t oldFirst = FirstLine_EditState;
    const int32_t oldLast = oldFirst + h - 1;
    int32_t last = oldLast;
    // Lines that lay below the window before the deletion; adding k restores the old count.
    const int32_t below = std::max<int32_t>(0, LineCount() + k - last);
    const int32_t mid = FirstLine_EditState + h / 2 - 1;
    int32_t dn = mid < el ? std::min({el - mid, k, below}) : 0;
    int32_t up = k - dn;
    // There are just FirstLine_EditState - 1 lines above the window; what they cannot fill is
    // taken from below.
    if (up > FirstLine_EditState - 1) {
      up = FirstLine_EditState - 1;
      dn = k - up;
    }
    if (up > 0) {
      FirstLine_EditState -= up;
      last -= up;
      if (oldFirst < sl) {
        Terminal.scrollRegion(T(), 1, sl - FirstLine_EditState + 1);
        Terminal.cup(T(), 1, 1);
        Terminal.insertLines(T(), up);
        Terminal.scrollRegion(T(), 1, h);
        Redraw_EditDisplay(FirstLine_EditState, 1, FirstLine_EditState + up, 1);
      } else {
        // The rows kept their places, so line sl's row still shows what was below it: it is
        // drawn whole, not only from the cursor on.
        Redraw_EditDisplay(FirstLine_EditState, 1, sl + 1, 1);
      }
    }
    if (dn > 0) {
      // Rows below the deletion are still on the screen and can be moved up. Otherwise every row
      // after line sl has new text.
      if (el < oldLast) {
        Terminal.cup(T(), sl - FirstLine_EditState + 2, 1);
        Terminal.deleteLines(T(), dn);
        Redraw_EditDisplay(last - dn + 1, 1, last + 1, 1);
      } else {
        Redraw_EditDisplay(sl + 1, 1, last + 1, 1);
      }
    }
  }
  Redraw_EditDisplay(CursorLine_EditState, CursorColumn_EditState, CursorLine_EditState + 1, 1);
  InsertionPoint_EditDisplay();
}

void NewDisplay_EditDisplay() {
  if (DrawingAllowed() && T() != nullptr) {
    Terminal.sgr(T(), 0);
    Terminal.clearScreen(T());
  }
  DrawDisplay_EditDisplay();
  if (MessageActive_EditState) {
    char text[256];
    // Message_EditDisplay writes into MessageText_EditState, so it is given a copy rather than its
    // own target.
    Assign_Strings(text, MessageText_EditState);
    Message_EditDisplay(text);
  }
  if (DrawingAllowed() && Window_EditState != nullptr) Terminal.validate(Window_EditState);
}

void DrawDisplay_EditDisplay() {
  Redraw_EditDisplay(FirstLine_EditState, 1, FirstLine_EditState + WindowHeight_EditState, 1);
  SetCursor_17();
  UpdateBars();
}

void SetPosition_EditDisplay(int32_t f, int32_t) {
  f = std::min(f, LineCount() + 1 - WindowHeight_EditState);
  f = std::max<int32_t>(f, 1);
  const int32_t old = FirstLine_EditState;
  FirstLine_EditState = f;
  Scrolled_EditState = true;
  if (std::abs(f - old) == 1) {
    ScrollOneLine_18(old);
  } else if (f != old) {
    NewDisplay_EditDisplay();
  }
}

void Scroll_EditDisplay(uint8_t keyCode) {
  const int32_t h = WindowHeight_EditState, band = WindowBandSize_EditState;
  switch (keyCode) {
    case 3: SetPosition_EditDisplay(FirstLine_EditState - 1, 0); break;
    case 4: SetPosition_EditDisplay(FirstLine_EditState + 1, 0); break;
    // A page is the height less the band: 17 lines at height 20 and band 3, so some lines stay in
    // view as context.
    case 42: SetPosition_EditDisplay(FirstLine_EditState + band - h, 0); break;
    case 43: SetPosition_EditDisplay(FirstLine_EditState + h - band, 0); break;
    default: break;
  }
}

void ResetCursorPosition_EditDisplay() {
  if (CursorLine_EditState > WindowBandSize_EditState) {
    ArrowUp_20();
    ArrowDown_19();
  } else {
    ArrowDown_19();
    ArrowUp_20();
  }
  UpdateBars();
}

void Message_EditDisplay(const char* text, int high) {
  MessageActive_EditState = true;
  // The text is kept even when drawing is off, so a later NewDisplay_EditDisplay can show it.
  Assign_Strings(MessageText_EditState, text, high);
  if (!DrawingAllowed() || T() == nullptr) return;
  const int32_t w = WindowWidth_EditState;
  if (w > 0 && Length_Strings(MessageText_EditState) > w) {
    // At width 80 a longer text keeps 78 characters and the mark '|', which leaves the last column
    // free.
    MessageText_EditState[w - 1] = '\0';
    MessageText_EditState[w - 2 >= 0 ? w - 2 : 0] = '|';
  }
  Terminal.sgr(T(), 1);
  Terminal.startMessage(T());
  const int n = Length_Strings(MessageText_EditState);
  if (n > 0) Terminal.write(T(), MessageText_EditState, n - 1);
  Terminal.endMessage(T());
  Terminal.sgr(T(), 0);
}

void MessageClear_EditDisplay() {
  if (!MessageActive_EditState) return;
  // Cleared first, because SetCursor_17 at the end of the restore shows the line and column only
  // when no message is active.
  MessageActive_EditState = false;
  RestoreLastLine_EditDisplay();
}

void RestoreLastLine_EditDisplay() {
  if (!DrawingAllowed() || T() == nullptr) return;
  Terminal.clearMessage(T());
  if (MessageUsesLastRow()) {
    const int32_t h = WindowHeight_EditState;
    const int32_t shown = FirstLine_EditState + h - 1;
    // Past the end of the buffer there is no line to paint, so the row is just erased.
    if (shown > LineCount()) {
      Terminal.cup(T(), h, 1);
      Terminal.eraseToEnd(T());
    } else {
      Redraw_EditDisplay(shown, 1, shown + 1, 1);
    }
  }
  SetCursor_17();
}

bool InquireText_EditDisplay(const char* prompt, int promptHigh, char* text, int high,
                             KeyCode& key, uint8_t& character, ModifierSet& modifiers) {
  const int promptLength = Length_Strings(prompt, promptHigh);
  if (T() != nullptr) {
    Terminal.sgr(T(), 1);
    Terminal.startMessage(T());
    if (promptLength > 0) Terminal.write(T(), prompt, promptLength - 1);
  }
  const int32_t saved = DisplayLength_LineEditor;
  // The input field gets what the prompt leaves over, but at least 2 columns: width 80 and a
  // prompt of 11 leave 69.
  DisplayLength_LineEditor = WindowWidth_EditState < promptLength + 2
                                 ? 2
                                 : WindowWidth_EditState - promptLength;
  ReadEditorString_LineEditor(text, high);
  DisplayLength_LineEditor = saved;
  key = LastKeyCode_LineEditor;
  character = LastKeyChar_LineEditor;
  modifiers = LastModifiers_LineEditor;
  if (T() != nullptr) Terminal.endMessage(T());
  RestoreLastLine_EditDisplay();
  SetCursor_17();
  // Codes from 48 on end the input without being an answer; they are handed back for the next
  // fetch.
  if (key < 48) return true;
  Terminal.readAgain(T());
  return false;
}

void InputKey_EditDisplay(KeyCode& key, uint8_t& character, ModifierSet& modifiers) {
  SetCursor_Editor();
  switch (TraceState_EditState) {
    case 1:
      // An entry must lie within both the learned length and the table. When the macro is used up
      // the state returns to 0, and the arguments keep what the caller passed in.
      if (TraceEntry_EditState >= 0 && TraceEntry_EditState < TraceLimit_EditState &&
          TraceEntry_EditState < TraceSize_EditState) {
        const TraceEntry& e = TraceData_EditState[TraceEntry_EditState++];
        key = e.key;
        character = e.character;
        modifiers = e.modifiers;
      } else {
        TraceState_EditState = 0;
      }
      break;
    case 2:
      // Just the codes 2 to 47 go into the macro. When the table is full, keys still reach the
      // caller but are no longer recorded.
      if (Terminal.nextEvent(Console_EditState, key, character, modifiers) && key >= 2 &&
          key < 48 && TraceEntry_EditState >= 0 && TraceEntry_EditState < TraceSize_EditState)
        TraceData_EditState[TraceEntry_EditState++] = TraceEntry{modifiers, key, character, 0};
      break;
    default: Terminal.nextEvent(Console_EditState, key, character, modifiers); break;
  }
}
