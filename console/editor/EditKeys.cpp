/*
 * Carries out the editor's commands, most of which take a repeat count. A typical command works
 * out a target position with the EditUtility routines, files an undo record, and then leaves the
 * change of cursor, text and screen to EditDisplay. Deletions also keep their last piece of text
 * in holders for the Undelete commands, and cut or copied ranges go to a named paste buffer. The
 * order matters: ranges are stored or copied while their text is still in the buffer, and a
 * selection is switched off before the redraw that should show it plain.
 */
#include "EditKeys.h"

#include <algorithm>
#include <string>

#include "Buffer.h"
#include "BufferText.h"
#include "EditDisplay.h"
#include "EditState.h"
#include "EditUndo.h"
#include "EditUtility.h"
#include "Encode.h"
#include "ScrapUtil.h"
#include "Strings.h"

using qm::editor::GetLine;
using qm::editor::LineCount;
using qm::editor::LineLength;

namespace {

// The organization in which the paste buffer is opened, and the one Read_EditKeys demands of its
// source.
constexpr BufferOrganization kText = 3;
const char kPaste[] = "Edit.Paste";

// L and C return references to the shared cursor variables, so assigning to them moves the cursor
// without drawing anything.
int32_t& L() { return CursorLine_EditState; }
int32_t& C() { return CursorColumn_EditState; }
// At least 1, so that the cursor has a line to stand on even when the buffer has none.
int32_t LastLine() { return std::max<int32_t>(1, LineCount()); }

// The high index passed is that of the closing NUL, which keeps it at 0 or above for an empty
// text.
void Say(const std::string& text) { Message_EditDisplay(text.c_str(), int(text.size())); }

// The line break is kept as a flag beside the text, not as a character in it. An empty text has
// high index -1, so the terminator is set by hand.
void SetHolder(char* holder, int high, bool& cr, const std::string& text, bool lineBreak) {
  Assign_Strings(holder, high, text.c_str(), int(text.size()) - 1);
  if (text.empty()) holder[0] = '\0';
  cr = lineBreak;
}

// Records a deletion from the cursor to (line, column): one short text with a count of 1,
// the range otherwise.
void StoreDeletion(uint8_t kind, int32_t n, const char* holder, int high, bool cr, int32_t line,
                   int32_t column, bool wholeLine = false) {
  if (n == 1) {
    StoreString_EditUndo(kind, holder, high, cr, wholeLine);
  } else {
    // The positions refer to the buffer as it stands, so this has to run before the deletion.
    StoreRange_EditUndo(kind, L(), C(), line, column);
  }
}

bool SamePosition(int32_t line, int32_t column) { return line == L() && column == C(); }

// Drops the oldest lines when m more would reach the buffer's maximum.
bool ExceedsMaxRecords_56(int32_t m) {
  BufferHandle buf = EditBuffer_EditState;
  if (buf == nullptr) return false;
  // Reaching the maximum counts as too many: 998 lines and 2 more against a maximum of 1000 drop
  // the 2 oldest. The sum is taken in 64 bits so that a large count cannot overflow.
  if (int64_t(LineCount()) + m < GetMaxRecords_BufferText(buf)) return false;
  Remove_BufferText(buf, 1, m);
  // A cursor on a dropped line goes to the start of the buffer; otherwise it moves up with its
  // text.
  if (L() <= m) {
    L() = 1, C() = 1;
  } else {
    L() -= m;
  }
  return true;
}

void InsertLine_57(int32_t n, const std::string& text) {
  // Room is made before the insertion, since it renumbers the lines and may move the cursor.
  const bool madeRoom = ExceedsMaxRecords_56(n);
  int32_t line = 0, column = 0;
  InsertLine_EditUtility(n, text.c_str(), int(text.size()) - 1, line, column);
  if (!madeRoom) {
    Insert_EditDisplay(line, column);
  } else {
    // Dropped lines have shifted the whole buffer against the screen, so the row shifts of
    // Insert_EditDisplay would start from a wrong picture. Everything is drawn anew instead.
    MoveCursor_EditDisplay(line, column);
    NewDisplay_EditDisplay();
  }
}

// The cursor must still be at the old place when Insert_EditDisplay runs, since it takes the start
// of the new text from there and the end from line and column.
void InsertText(const std::string& text, int32_t n) {
  int32_t line = 0, column = 0;
  InsertString_EditUtility(n, text.c_str(), int(text.size()) - 1, line, column);
  Insert_EditDisplay(line, column);
}

void ReadFromBuffer_58(BufferHandle source, int32_t n) {
  if (source == nullptr) return;
  // Taken once before the loop, so each copy asks for the same room.
  const int32_t m = RecordCount_BufferText(source);
  bool madeRoom = false;
  for (int32_t i = 0; i < n; ++i) {
    if (ExceedsMaxRecords_56(m)) madeRoom = true;
    BufferRead_EditUtility(source);
  }
  if (madeRoom) {
    NewDisplay_EditDisplay();
  } else {
    InsertionPoint_EditDisplay();
  }
}

void DoReset_59() {
  if (!SelectActive_EditState) return;
  // Switched off before the redraw, because Redraw_EditDisplay highlights the range as long as the
  // flag is set.
  SelectActive_EditState = false;
  if (SelectLine_EditState == L() && SelectColumn_EditState == C()) return;
  int32_t sl, sc, el, ec;
  GetSelectRange_EditUtility(sl, sc, el, ec);
  Redraw_EditDisplay(sl, sc, el, ec);
}

// Inserting an empty text as a line n times adds n line breaks.
void DoReturn_60(int32_t n) {
  Store_EditUndo(1);
  InsertLine_57(n, std::string());
}

void DoAppend_61() {
  BufferHandle paste = Enter_Buffer(kPaste, kText);
  if (paste == nullptr) return;
  int32_t sl, sc, el, ec;
  GetSelectRange_EditUtility(sl, sc, el, ec);
  BufferWrite_EditUtility(paste, sl, sc, el, ec);
  PutPasteBuffer_ScrapUtil();
  // The range has been copied by now. One end of the selection is the cursor, so deleting up to
  // the other end removes exactly that range.
  SelectActive_EditState = false;
  Delete_EditDisplay(SelectLine_EditState, SelectColumn_EditState);
}

// Blanks to the next word of the line above, or to the next tab stop.
int32_t NextWordTab_64() {
  const int32_t c = std::max<int32_t>(1, C());
  const int32_t interval = std::max<int32_t>(1, TabInterval_EditState);
  // Distance to the next tab stop, the answer when the line above offers no later word. With
  // interval 8 and column 3 it is 6, which leads to column 9.
  int32_t d = interval - (c - 1) % interval;
  if (L() > 1) {
    const std::string above = GetLine(EditBuffer_EditState, L() - 1);
    const int32_t len = int32_t(above.size());
    if (len > 1) {
      // Index p starts at the character above the cursor, passes the rest of that word and then
      // the blanks. Above "int  value" from column 1 it stops at index 5, so 5 blanks put the
      // cursor under the v.
      int32_t p = c - 1;
      while (p < len && above[std::size_t(p)] != ' ') ++p;
      while (p < len && above[std::size_t(p)] == ' ') ++p;
      if (p < len) {
        d = p + 1 - c;
        // Limited to the room left in the line; the caller inserts nothing when that is 0 or less.
        return std::min(d, qm::editor::kMaxLine - LineLength(L()));
      }
    }
  }
  return d;
}

// Blanks to the n-th next tab stop, as many stops as the line can take.
int32_t FixHorizontalTab_65(int32_t n) {
  const int32_t c = std::max<int32_t>(1, C());
  const int32_t interval = std::max<int32_t>(1, TabInterval_EditState);
  const int32_t d = interval - (c - 1) % interval;
  const int32_t len = LineLength(L());
  // Not even the first stop fits, so no blanks are inserted at all.
  if (d + len > qm::editor::kMaxLine) return 0;
  const int64_t room = qm::editor::kMaxLine - d - len;
  int64_t m = int64_t(n) - 1;
  // Column 3, interval 8 and a count of 5 ask for 6 + 4 * 8 blanks. With room for 20 after the
  // first stop, 2 further stops fit and the result is 22.
  if (room < m * interval) m = room / interval;
  return int32_t(d + m * interval);
}

void DoPaste_66(int32_t n) { ReadFromBuffer_58(GetPasteBuffer_ScrapUtil(), n); }

std::string Search() { return qm::editor::Text(SearchString_EditState, 255); }

bool AtSearch() { return AtString_EditUtility(SearchString_EditState); }

// Asks for a buffer name; empty when the input was broken off or not ended properly.
std::string AskName(const char* prompt) {
  char name[256] = "";
  KeyCode k = 0;
  uint8_t ch = 0;
  ModifierSet m = 0;
  if (!InquireText_EditDisplay(prompt, int(std::char_traits<char>::length(prompt)), name, 255, k,
                               ch, m))
    return {};
  // Key 2 with character 13, or key 17, ends a name properly. With another ending the user gets
  // the message, and the empty result makes the callers stop.
  if (!((k == 2 && ch == 13) || k == 17)) {
    Say("Name must be terminated with RETURN or ENTER");
    return {};
  }
  return qm::editor::Text(name, 255);
}

}  // namespace

// ---- direction and motions -------------------------------------------------------------------

void SetForward_EditKeys(int32_t) { Forward_EditState = true; }
// The direction lasts until it is set again, here or by the key that ends the Find prompt.
// Character, word, line and section motions, searches and the case change depend on it.
void SetBackwards_EditKeys(int32_t) { Forward_EditState = false; }

void Char_EditKeys(int32_t n) {
  Store_EditUndo(0);
  int32_t line = 0, column = 0;
  if (Forward_EditState) {
    CharsForward_EditUtility(n, line, column);
  } else {
    CharsBackward_EditUtility(n, line, column);
  }
  MoveCursor_EditDisplay(line, column);
}

void Word_EditKeys(int32_t n) {
  Store_EditUndo(0);
  // The third result matters to the word deletions, which save text with it; a motion ignores it.
  int32_t line = 0, column = 0, last = 0;
  if (Forward_EditState) {
    WordsForward_EditUtility(n, line, column, last);
  } else {
    WordsBackward_EditUtility(n, line, column, last);
  }
  MoveCursor_EditDisplay(line, column);
}

void EOL_EditKeys(int32_t n) {
  Store_EditUndo(0);
  int32_t target;
  if (Forward_EditState) {
    target = C() <= LineLength(L()) ? L() + n - 1 : L() + n;
    target = std::min(target, LastLine());
  } else {
    if (L() <= 1) {
      MoveCursor_EditDisplay(1, 1);
      return;
    }
    target = std::max<int32_t>(1, L() - n);
  }
  MoveCursor_EditDisplay(target, LineLength(target) + 1);
}

void ToNextLine_EditKeys(int32_t n) {
  Store_EditUndo(0);
  if (Forward_EditState) {
    const int32_t N = LastLine();
    // With too few lines left the cursor goes to the end of the last line, not to its start.
    if (int64_t(L()) + n > N) {
      MoveCursor_EditDisplay(N, LineLength(N) + 1);
    } else {
      MoveCursor_EditDisplay(L() + n, 1);
    }
    return;
  }
  if (C() > 1) --n;
  MoveCursor_EditDisplay(std::max<int32_t>(1, L() - n), 1);
}

void Section_EditKeys(int32_t n) {
  ClearUndo_EditUndo();
  // A section is the window less its band, so height 20, band 3 and a count of 2 move 34 lines.
  // The product is taken in 64 bits and then limited to the buffer.
  const int64_t k = int64_t(n) * (WindowHeight_EditState - WindowBandSize_EditState);
  const int64_t line64 = Forward_EditState ? std::min<int64_t>(L() + k, LastLine())
                                           : std::max<int64_t>(L() - k, 1);
  const int32_t line = std::max<int32_t>(1, int32_t(line64));
  const int32_t desired = DesiredColumn_EditState;
  const int32_t end = LineLength(line) + 1;
  if (end < desired) {
    MoveCursor_EditDisplay(line, end);
    // MoveCursor_EditDisplay has just set the desired column to the shorter line's end, so the
    // wanted one is put back.
    DesiredColumn_EditState = desired;
  } else {
    MoveCursor_EditDisplay(line, desired);
  }
}

void Top_EditKeys(int32_t) {
  ClearUndo_EditUndo();
  MoveCursor_EditDisplay(1, 1);
}

void Bottom_EditKeys(int32_t) {
  ClearUndo_EditUndo();
  MoveCursor_EditDisplay(LastLine(), LineLength(LastLine()) + 1);
}

void MoveToBOL_EditKeys(int32_t) {
  Store_EditUndo(0);
  MoveCursor_EditDisplay(L(), 1);
}

// Keeps the column the user started from across short lines. With 40 desired, a line of 10
// characters puts the cursor in column 11, and a following line of 60 brings it back to 40.
void MoveUpOrDown_EditKeys(int32_t line) {
  const int32_t desired = DesiredColumn_EditState;
  int32_t column = std::min(desired, LineLength(line) + 1);
  // Also limited to the right edge of the window, so going up or down never scrolls the view to
  // the right.
  column = std::min(column, FirstColumn_EditState + WindowWidth_EditState);
  MoveCursor_EditDisplay(line, std::max<int32_t>(1, column));
  DesiredColumn_EditState = desired;
}

void ArrowUp_EditKeys(int32_t n) {
  ClearUndo_EditUndo();
  // The 64-bit difference keeps a very large count from overflowing before it is limited.
  MoveUpOrDown_EditKeys(int32_t(std::max<int64_t>(1, int64_t(L()) - n)));
}

void ArrowDown_EditKeys(int32_t n) {
  ClearUndo_EditUndo();
  MoveUpOrDown_EditKeys(int32_t(std::min<int64_t>(int64_t(L()) + n, LastLine())));
}

// Goes left whatever the direction flag says, unlike Char_EditKeys. An active selection stays and
// follows the cursor.
void ArrowLeft_EditKeys(int32_t n) {
  Store_EditUndo(0);
  int32_t line = 0, column = 0;
  CharsBackward_EditUtility(n, line, column);
  MoveCursor_EditDisplay(line, column);
}

void ArrowRight_EditKeys(int32_t n) {
  Store_EditUndo(0);
  int32_t line = 0, column = 0;
  CharsForward_EditUtility(n, line, column);
  MoveCursor_EditDisplay(line, column);
}

// The selection is dropped before moving; the Arrow commands keep it and so extend it.
void MoveUp_EditKeys(int32_t n) {
  Reset_EditKeys(1);
  ArrowUp_EditKeys(n);
}

void MoveDown_EditKeys(int32_t n) {
  Reset_EditKeys(1);
  ArrowDown_EditKeys(n);
}

void MoveLeft_EditKeys(int32_t n) {
  if (SelectActive_EditState) {
    ClearUndo_EditUndo();
    int32_t sl, sc, el, ec;
    GetSelectRange_EditUtility(sl, sc, el, ec);
    // The highlight is removed before the cursor moves, because the cursor is one end of the range
    // to be repainted.
    DoReset_59();
    MoveCursor_EditDisplay(sl, sc);
    // Going to the start of the selection uses up one of the steps: with a count of 1 the cursor
    // stops there.
    --n;
  }
  if (n > 0) ArrowLeft_EditKeys(n);
}

void MoveRight_EditKeys(int32_t n) {
  if (SelectActive_EditState) {
    ClearUndo_EditUndo();
    int32_t sl, sc, el, ec;
    GetSelectRange_EditUtility(sl, sc, el, ec);
    DoReset_59();
    // The mirror of MoveLeft_EditKeys: the first step ends at the far end of the selection.
    MoveCursor_EditDisplay(el, ec);
    --n;
  }
  if (n > 0) ArrowRight_EditKeys(n);
}

void Position_EditKeys(int32_t row, int32_t column) {
  ClearUndo_EditUndo();
  // Rows 0 and height + 1 are allowed on purpose: they name the lines just outside the window and
  // let the view follow by one line.
  row = std::clamp<int32_t>(row, 0, WindowHeight_EditState + 1);
  const int32_t line = std::clamp<int32_t>(FirstLine_EditState + row - 1, 1, LastLine());
  const int32_t col = std::clamp<int32_t>(FirstColumn_EditState + column, 1, LineLength(line) + 1);
  // A band of 0 keeps the view still when the place is close to the window's edge.
  DoMoveCursor_EditDisplay(line, col, 0);
}

// ---- selection -------------------------------------------------------------------------------

void Select_EditKeys(int32_t) {
  ClearUndo_EditUndo();
  // A second Select leaves the existing fixed end where it is.
  if (SelectActive_EditState) {
    Message_EditDisplay("Select range already active.");
    return;
  }
  // The cursor's place becomes the fixed end, so the selection starts empty and grows as the
  // cursor moves.
  SelectActive_EditState = true;
  SelectLine_EditState = L();
  SelectColumn_EditState = C();
}

void Reset_EditKeys(int32_t) {
  ClearUndo_EditUndo();
  DoReset_59();
}

// ---- deletion --------------------------------------------------------------------------------
// A deletion that would remove nothing (at either end of the buffer) leaves the holders and the
// undo record alone.

void DeleteChar_EditKeys(int32_t n) {
  int32_t line = 0, column = 0;
  CharsForward_EditUtility(n, line, column);
  if (SamePosition(line, column)) return;
  // A forward target in column 1 means that the last thing passed was a line break, which goes
  // into the holder as the flag.
  if (column == 1) {
    SetHolder(DeletedChar_EditState, 1, DeletedCharCR_EditState, "", true);
  } else {
    // The last character passed is the one before the target: for target column 5 it is index 3.
    // With a count above 1 the holder gets just this last one.
    SetHolder(DeletedChar_EditState, 1, DeletedCharCR_EditState,
              GetLine(EditBuffer_EditState, line).substr(std::size_t(column - 2), 1), false);
  }
  StoreDeletion(11, n, DeletedChar_EditState, 1, DeletedCharCR_EditState, line, column);
  Delete_EditDisplay(line, column);
}

void Rubout_EditKeys(int32_t n) {
  int32_t line = 0, column = 0;
  CharsBackward_EditUtility(n, line, column);
  if (SamePosition(line, column)) return;
  const std::string text = GetLine(EditBuffer_EditState, line);
  // The target is behind the text of its line, so the last step back crossed a line break.
  // Otherwise the character at the target is the last one rubbed out.
  if (column > int32_t(text.size())) {
    SetHolder(DeletedChar_EditState, 1, DeletedCharCR_EditState, "", true);
  } else {
    SetHolder(DeletedChar_EditState, 1, DeletedCharCR_EditState,
              text.substr(std::size_t(column - 1), 1), false);
  }
  StoreDeletion(10, n, DeletedChar_EditState, 1, DeletedCharCR_EditState, line, column);
  Delete_EditDisplay(line, column);
}

void DeleteWord_EditKeys(int32_t n) {
  int32_t line = 0, column = 0, last = 0;
  WordsForward_EditUtility(n, line, column, last);
  if (SamePosition(line, column)) return;
  // The last word lies on the target line from last up to column - 1: last 5 and column 9 save 4
  // characters from index 4. Without such text the holder records a line break if the target is on
  // another line.
  if (last < column) {
    const std::string text = GetLine(EditBuffer_EditState, line);
    SetHolder(DeletedWord_EditState, 255, DeletedWordCR_EditState,
              text.substr(std::min<std::size_t>(std::size_t(last - 1), text.size()),
                          std::size_t(column - last)),
              false);
  } else {
    SetHolder(DeletedWord_EditState, 255, DeletedWordCR_EditState, "", line != L());
  }
  StoreDeletion(11, n, DeletedWord_EditState, 255, DeletedWordCR_EditState, line, column);
  Delete_EditDisplay(line, column);
}

void DeletePrevWord_EditKeys(int32_t n) {
  int32_t line = 0, column = 0, last = 0;
  WordsBackward_EditUtility(n, line, column, last);
  if (SamePosition(line, column)) return;
  // Here the target comes first, so the saved word runs from column up to last - 1.
  if (column < last) {
    const std::string text = GetLine(EditBuffer_EditState, line);
    SetHolder(DeletedWord_EditState, 255, DeletedWordCR_EditState,
              text.substr(std::min<std::size_t>(std::size_t(column - 1), text.size()),
                          std::size_t(last - column)),
              false);
  } else {
    SetHolder(DeletedWord_EditState, 255, DeletedWordCR_EditState, "", line != L());
  }
  StoreDeletion(10, n, DeletedWord_EditState, 255, DeletedWordCR_EditState, line, column);
  Delete_EditDisplay(line, column);
}

void DeleteLine_EditKeys(int32_t n) {
  const int32_t N = LineCount();
  if (L() > N) return;  // after the last line: nothing to delete
  int32_t endLine, endColumn, touched;
  bool cr;
  if (int64_t(L()) + n <= N) {
    endLine = L() + n, endColumn = 1, cr = true, touched = L() + n - 1;
  } else {
    endLine = N, endColumn = LineLength(N) + 1, cr = false, touched = N;
  }
  if (SamePosition(endLine, endColumn)) return;
  std::string text = GetLine(EditBuffer_EditState, touched);
  // Only text from the cursor on is deleted in the cursor's own line. The limit keeps substr from
  // throwing when the cursor is behind the text.
  if (touched == L()) text = text.substr(std::min<std::size_t>(std::size_t(C() - 1), text.size()));
  SetHolder(DeletedLine_EditState, 255, DeletedLineCR_EditState, text, cr);
  // The deleted text is the holder's text and, with CR, the line break after it; it goes into
  // the undo store as it stood in the line, never as a line of its own in front of the break.
  StoreDeletion(11, n, DeletedLine_EditState, 255, cr, endLine, endColumn);
  Delete_EditDisplay(endLine, endColumn);
}

void DeleteEOL_EditKeys(int32_t n) {
  const int32_t N = LineCount();
  if (L() > N) return;
  int32_t l = L(), c = C();
  for (int32_t i = 0; i < n; ++i) {
    // Each step either goes to the line's end or, when already there, crosses the break. From
    // inside a line, 1 deletes the rest, 2 also the break, and 3 also the text of the next line.
    if (c > LineLength(l)) {
      if (l >= N) break;
      ++l, c = 1;
    } else {
      c = LineLength(l) + 1;
    }
  }
  if (SamePosition(l, c)) return;
  // Column 1 can only be reached by crossing a break, since a step within a line ends behind its
  // text. An empty line is crossed the same way.
  if (c == 1) {
    SetHolder(DeletedLine_EditState, 255, DeletedLineCR_EditState, "", true);
  } else {
    const std::string text = GetLine(EditBuffer_EditState, l);
    // The holder takes text from the last line touched: from the cursor on if that is its own
    // line, else from the start.
    const int32_t from = l == L() ? C() : 1;
    SetHolder(DeletedLine_EditState, 255, DeletedLineCR_EditState,
              text.substr(std::min<std::size_t>(std::size_t(from - 1), text.size())), false);
  }
  StoreDeletion(11, n, DeletedLine_EditState, 255, DeletedLineCR_EditState, l, c);
  Delete_EditDisplay(l, c);
}

void DeleteBOL_EditKeys(int32_t n) {
  if (EraseWithinLine_EditState) {
    if (C() == 1) {
      Message_EditDisplay("Escape erases within the line only.");
      return;
    }
    // With the limit to the line in force, a larger count would reach into the lines above.
    n = 1;
  }
  const int32_t base = (C() == 1 && L() > 1) ? L() - 1 : L();
  const int32_t start = int32_t(std::max<int64_t>(1, int64_t(base) - n + 1));
  if (SamePosition(start, 1)) return;
  // Within the line the holder gets the text before the cursor. Further up it gets the topmost
  // line touched, whole and with its break.
  if (start == L()) {
    SetHolder(DeletedLine_EditState, 255, DeletedLineCR_EditState,
              GetLine(EditBuffer_EditState, L()).substr(0, std::size_t(C() - 1)), false);
  } else {
    SetHolder(DeletedLine_EditState, 255, DeletedLineCR_EditState,
              GetLine(EditBuffer_EditState, start), true);
  }
  // Filed as a deletion backward, like a rubout: a repeated one takes the text before the last
  // one, so it goes in front of what the undo holds.
  StoreDeletion(10, n, DeletedLine_EditState, 255, DeletedLineCR_EditState, start, 1);
  Delete_EditDisplay(start, 1);
}

// ---- insertion -------------------------------------------------------------------------------

void InsertCharacter_EditKeys(uint8_t character, int32_t n) {
  Store_EditUndo(1);
  InsertText(std::string(1, char(character)), n);
  InsertionPoint_EditDisplay();
}

void SpecialInsert_EditKeys(int32_t n) {
  Store_EditUndo(1);
  // The count serves as the character code, brought into 0 to 255 even when negative: 321 gives 65
  // and -1 gives 255. Multiples of 256 give 0 and are refused.
  const int32_t code = ((n % 256) + 256) % 256;
  if (code == 0) {
    Message_EditDisplay("Illegal character value for Special Insert.");
    return;
  }
  InsertText(std::string(1, char(code)), 1);
}

void Return_EditKeys(int32_t n) {
  DoReturn_60(n);
  InsertionPoint_EditDisplay();
}

void OpenLine_EditKeys(int32_t n) {
  // The place is remembered before the insertion, so that the cursor can go back in front of the
  // new line breaks.
  const int32_t line = L(), column = C();
  DoReturn_60(n);
  // Limited to the last line, because making room may have dropped old lines from the buffer.
  MoveCursor_EditDisplay(std::min(line, LastLine()), column);
}

namespace {
void Undelete(const char* holder, int high, bool cr, int32_t n) {
  Store_EditUndo(1);
  const std::string text = qm::editor::Text(holder, high);
  // With the flag the text comes back with its line break, and an empty text gives the bare break.
  // Without flag and text there is nothing to insert.
  if (cr) {
    InsertLine_57(n, text);
  } else if (!text.empty()) {
    InsertText(text, n);
  }
}
}  // namespace

void UndeleteChar_EditKeys(int32_t n) {
  Undelete(DeletedChar_EditState, 1, DeletedCharCR_EditState, n);
}
void UndeleteWord_EditKeys(int32_t n) {
  Undelete(DeletedWord_EditState, 255, DeletedWordCR_EditState, n);
}
void UndeleteLine_EditKeys(int32_t n) {
  Undelete(DeletedLine_EditState, 255, DeletedLineCR_EditState, n);
}

void HorizontalTab_EditKeys(int32_t n) {
  Store_EditUndo(1);
  // The count works with fixed tab stops only; a tab to the next word is inserted once.
  const int32_t w = FixHorizontalTab_EditState ? FixHorizontalTab_65(n) : NextWordTab_64();
  if (w > 0) InsertText(std::string(std::size_t(w), ' '), 1);
}

// Settles the range first: the selection, else the search string if the cursor is on it, else n
// characters in the current direction. Afterwards the cursor stays where it was for the first two
// and moves past the range for the others.
void ChangeCase_EditKeys(int32_t n) {
  int32_t sl, sc, el, ec, nl = L(), nc = C();
  uint8_t kind;
  if (SelectActive_EditState) {
    GetSelectRange_EditUtility(sl, sc, el, ec);
    SelectActive_EditState = false;
    kind = (L() < SelectLine_EditState || C() < SelectColumn_EditState) ? 7 : 6;
  } else if (AtSearch()) {
    sl = el = L(), sc = C(), ec = C() + int32_t(Search().size());
    kind = 7;
  } else if (Forward_EditState) {
    sl = L(), sc = C();
    CharsForward_EditUtility(n, el, ec);
    nl = el, nc = ec;
    kind = 6;
  } else {
    // Going backward, the range includes the character at the cursor. From column 10 a count of 3
    // covers columns 8 to 10, and the cursor ends in column 7.
    CharsForward_EditUtility(1, el, ec);
    if (n < 2) {
      sl = L(), sc = C();
    } else {
      CharsBackward_EditUtility(n - 1, sl, sc);
    }
    const int32_t keepLine = L(), keepColumn = C();
    // CharsBackward_EditUtility counts from the cursor, so the cursor is set to the start of the
    // range for one call and then put back.
    L() = sl, C() = sc;
    CharsBackward_EditUtility(1, nl, nc);
    L() = keepLine, C() = keepColumn;
    kind = 8;
  }
  L() = nl, C() = nc;
  StoreRange_EditUndo(kind, sl, sc, el, ec);
  if (sl < el || (sl == el && sc < ec)) {
    const std::string firstLine = GetLine(EditBuffer_EditState, sl);
    const std::size_t at = std::size_t(sc - 1);
    // The first character decides for the whole range: "Hello" becomes "hello" and "hELLO" becomes
    // "HELLO". If it is not an ASCII letter nothing changes.
    const unsigned char first = at < firstLine.size() ? (unsigned char)firstLine[at] : 0;
    const bool toLower = first >= 'A' && first <= 'Z';
    const bool toUpper = first >= 'a' && first <= 'z';
    if (toLower || toUpper) {
      for (int32_t i = sl; i <= el; ++i) {
        std::string text = GetLine(EditBuffer_EditState, i);
        const std::size_t from = i == sl ? std::size_t(sc - 1) : 0;
        // The end column is exclusive and the last line may be shorter than it says, so it is
        // limited to the text.
        const std::size_t to = i == el ? std::min<std::size_t>(std::size_t(ec - 1), text.size())
                                       : text.size();
        bool changed = false;
        for (std::size_t j = from; j < to; ++j) {
          char& ch = text[j];
          if (toLower && ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a'), changed = true;
          if (toUpper && ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A'), changed = true;
        }
        // Lines without a changed letter are not written back.
        if (changed) qm::editor::PutLine(EditBuffer_EditState, i, text);
      }
    }
  }
  MoveCursor_EditDisplay(nl, nc);
  // Changing case keeps the lengths, so repainting the range is enough. It also takes away the
  // highlight of a selection that was just switched off.
  Redraw_EditDisplay(sl, sc, el, ec);
}

// ---- paste buffer ----------------------------------------------------------------------------

void Cut_EditKeys(int32_t) {
  Store_EditUndo(0);
  if (!SelectActive_EditState) {
    Message_EditDisplay("No select active");
    return;
  }
  BufferHandle paste = Lookup_Buffer(kPaste);
  // The old contents go first, so that the shared append step starts with a fresh buffer.
  // Append_EditKeys leaves this out and adds to what is there.
  if (paste != nullptr) Delete_Buffer(paste);
  DoAppend_61();
}

void Append_EditKeys(int32_t) {
  if (!SelectActive_EditState) {
    Message_EditDisplay("No select range");
    return;
  }
  Store_EditUndo(0);
  DoAppend_61();
}

void Paste_EditKeys(int32_t n) {
  Store_EditUndo(0);
  DoPaste_66(n);
}

void CutThenPaste_EditKeys(int32_t n) {
  Store_EditUndo(2);
  DoPaste_66(n);
}

void CutToPaste_EditKeys(int32_t) {
  if (!SelectActive_EditState) {
    Message_EditDisplay("No select active");
    return;
  }
  Store_EditUndo(4);
  BufferHandle paste = Create_Buffer(kPaste, kText);
  if (paste == nullptr) return;
  int32_t sl, sc, el, ec;
  GetSelectRange_EditUtility(sl, sc, el, ec);
  // Copied before the deletion below, while the range still names the selected text.
  BufferWrite_EditUtility(paste, sl, sc, el, ec);
  SelectActive_EditState = false;
  Delete_EditDisplay(SelectLine_EditState, SelectColumn_EditState);
  PutPasteBuffer_ScrapUtil();
}

void CopyToPaste_EditKeys(int32_t) {
  if (!SelectActive_EditState) {
    Message_EditDisplay("No select active");
    return;
  }
  Store_EditUndo(3);
  BufferHandle paste = Create_Buffer(kPaste, kText);
  if (paste == nullptr) return;
  int32_t sl, sc, el, ec;
  GetSelectRange_EditUtility(sl, sc, el, ec);
  BufferWrite_EditUtility(paste, sl, sc, el, ec);
  // Unlike the cut, this leaves both the text and the selection in place.
  PutPasteBuffer_ScrapUtil();
}

void Clear_EditKeys(int32_t) {
  Store_EditUndo(5);
  BufferHandle paste = Lookup_Buffer(kPaste);
  if (paste != nullptr) Delete_Buffer(paste);
  PutPasteBuffer_ScrapUtil();
  ClearScrap_ScrapUtil();
  Message_EditDisplay("Paste buffer cleared.");
}

void Undo_EditKeys(int32_t) { DoUndo_EditUndo(); }

// ---- reading and writing buffers -------------------------------------------------------------

void Read_EditKeys(int32_t n) {
  const std::string name = AskName("Read from buffer: ");
  // AskName has already told the user about a badly ended name, so nothing more is said.
  if (name.empty()) return;
  BufferHandle source = Lookup_Buffer(name.c_str(), int(name.size()) - 1);
  // Only text buffers hold lines; anything else is refused like a missing buffer.
  if (source == nullptr || GetOrganization_Buffer(source) != kText) {
    Say("Could not open buffer: " + name);
    return;
  }
  // Filed after the source has been accepted, so a failed read leaves the undo record alone.
  Store_EditUndo(1);
  ReadFromBuffer_58(source, n);
}

void Write_EditKeys(int32_t n) {
  Store_EditUndo(0);
  // A selection whose two ends meet is treated like none.
  if (!SelectActive_EditState || (SelectLine_EditState == L() && SelectColumn_EditState == C())) {
    Message_EditDisplay("No select range");
    return;
  }
  const std::string name = AskName("Write to buffer: ");
  if (name.empty()) return;
  BufferHandle target = Enter_Buffer(name.c_str(), int(name.size()) - 1, kText);
  if (target == nullptr) {
    Say("Could not create buffer: " + name);
    return;
  }
  int32_t sl, sc, el, ec;
  GetSelectRange_EditUtility(sl, sc, el, ec);
  // The count writes the same range several times, one copy after the other.
  for (int32_t i = 0; i < n; ++i) BufferWrite_EditUtility(target, sl, sc, el, ec);
  SelectActive_EditState = false;
  NewDisplay_EditDisplay();
}

// ---- search ----------------------------------------------------------------------------------

void Find_EditKeys(int32_t n) {
  char text[256];
  // The prompt edits a copy, so an input that is broken off or left empty keeps the old search
  // string.
  Assign_Strings(text, SearchString_EditState);
  KeyCode k = 0;
  uint8_t ch = 0;
  ModifierSet m = 0;
  if (!InquireText_EditDisplay("Find: ", text, k, ch, m)) return;
  if (Length_Strings(text) == 0) return;
  Assign_Strings(SearchString_EditState, text);
  // The key that ends the prompt can also set the direction: 12 backward, 11 forward. Others leave
  // it as it was.
  if (k == 12) Forward_EditState = false;
  if (k == 11) Forward_EditState = true;
  FindNext_EditKeys(n);
}

void FindNext_EditKeys(int32_t n) {
  const std::string search = Search();
  if (search.empty()) {
    Message_EditDisplay("No search string");
  } else if (DoSearchLine_EditState) {
    int32_t value = 0;
    // In this mode the search string is read as a line number; text that is not a number, zero and
    // negative values are refused.
    if (Integer_Encode(SearchString_EditState, value) == -1 && value > 0) {
      // Lines beyond the end would leave the cursor nowhere: go to the last line instead.
      MoveCursor_EditDisplay(std::min(value, LastLine()), 1);
    } else {
      Message_EditDisplay("False line number");
    }
  } else {
    while (n > 0 && FindString_EditUtility(SearchString_EditState)) --n;
    // Some of the n finds are left over, so the search failed before the count was reached.
    if (n > 0) {
      Message_EditDisplay("Search string not found");
      if (TraceState_EditState == 1) {
        // A failed search ends the replay of a macro. The state must be 0 before the redraw below,
        // because drawing is held back until then and the screen still shows the view from before
        // the replay.
        TraceState_EditState = 0;
        if (!TraceUpdate_EditState) NewDisplay_EditDisplay();
      }
    }
  }
  Store_EditUndo(0);
}

void FindSelection_EditKeys(int32_t n) {
  Store_EditUndo(0);
  if (!SelectActive_EditState || EditBuffer_EditState == nullptr) {
    Message_EditDisplay("No select active ");
    return;
  }
  int32_t sl, sc, el, ec;
  GetSelectRange_EditUtility(sl, sc, el, ec);
  const std::string line = GetLine(EditBuffer_EditState, sl);
  const std::size_t from = std::min<std::size_t>(std::size_t(sc - 1), line.size());
  // Just the part on the first line is searched for when the selection covers several lines.
  const std::size_t to =
      sl == el ? std::min<std::size_t>(std::size_t(ec - 1), line.size()) : line.size();
  const std::string part = to > from ? line.substr(from, to - from) : std::string();
  if (part.empty()) {
    Message_EditDisplay("Selection is empty");
    return;
  }
  Assign_Strings(SearchString_EditState, 255, part.c_str(), int(part.size()) - 1);
  // Done before the cursor is moved, as the range to repaint depends on it.
  DoReset_59();
  if (Forward_EditState) {
    // The search starts at the end of the selection that faces the direction, so as to look beyond
    // the selected text itself.
    L() = el, C() = ec;
  } else {
    L() = sl, C() = sc;
  }
  const bool lineSearch = DoSearchLine_EditState;
  // Switched off for this search, so that a selected number is looked for as text and not taken as
  // a line; the setting is restored afterwards.
  DoSearchLine_EditState = false;
  FindNext_EditKeys(n);
  DoSearchLine_EditState = lineSearch;
}

void Replace_EditKeys(int32_t n) {
  Store_EditUndo(0);
  if (SelectActive_EditState) {
    // With a selection the search string plays no part: the range is deleted and n copies of the
    // paste buffer take its place.
    SelectActive_EditState = false;
    Delete_EditDisplay(SelectLine_EditState, SelectColumn_EditState);
    DoPaste_66(n);
    return;
  }
  if (!AtSearch()) return;
  const int32_t length = int32_t(Search().size());
  for (int32_t i = 0; i < n; ++i) {
    int32_t line = 0, column = 0;
    CharsForward_EditUtility(length, line, column);
    Delete_EditDisplay(line, column);
    DoPaste_66(1);
  }
}

void Substitute_EditKeys(int32_t n) {
  Store_EditUndo(0);
  if (!AtSearch()) return;
  while (n > 0) {
    Replace_EditKeys(1);
    // The next occurrence may start right where the cursor now stands, so that place is tested
    // before searching on. The loop ends early when no further one is found.
    if (!AtSearch() && !FindString_EditUtility(SearchString_EditState)) break;
    --n;
  }
}

void Rewrite_EditKeys(int32_t) { NewDisplay_EditDisplay(); }
