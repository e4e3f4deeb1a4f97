/*
 * Turns events, given as a key code, a character and a modifier set, into editing commands.
 * ProcessCommand_Editor offers an event first to MacEvent_14 for windows and mouse, then handles
 * the GOLD prefix and the repeat count, and passes what remains to Gold or Plain, which call the
 * EditKeys routines. The prefix and count are module variables that live from one event to the
 * next. Edit_Editor and EditLoop_Editor fetch the events; both expect Initialize_Editor to have
 * set up the shared EditState variables. Macros are run through the trace variables there, which
 * the macro routines here start, rewind and stop.
 */
#include "Editor.h"

#include <algorithm>
#include <string>

#include "ANSIEvents.h"
#include "ANSITerm.h"
#include "Cursors.h"
#include "Decode.h"
#include "EditDisplay.h"
#include "EditKeys.h"
#include "EditState.h"
#include "EditUndo.h"
#include "EditUtility.h"
#include "IOFiles.h"
#include "MacEnv.h"
#include "ModWindow.h"
#include "Mouse.h"
#include "ScrapUtil.h"
#include "Shell.h"
#include "Strings.h"

using qm::editor::GetLine;
using qm::editor::Terminal;

namespace {

// Set by a GOLD key and held while digits follow. The next command, a handled window or mouse
// event, or the escape character ends it.
bool GoldSet_4 = false;
// Repeat count for the coming command. It returns to 1 when a key arrives with no GOLD pending.
int32_t Count_2 = 1;
// TRUE once a digit was typed after GOLD, which tells a typed count from the initial 1.
bool DoRepeatCount_5 = false;
// Passes of the macro still to run, the present one included.
int32_t MacroRepeatCount_3 = 0;

constexpr ModifierSet kCommand = 0x01;
// Three of the modifiers have two bits. The tests use & against the whole mask, so either bit is
// enough.
constexpr ModifierSet kShift = 0x02 | 0x20;
constexpr ModifierSet kCaps = 0x04;
constexpr ModifierSet kOption = 0x08 | 0x40;
constexpr ModifierSet kControl = 0x10 | 0x80;

void Say(const std::string& text) { Message_EditDisplay(text.c_str(), int(text.size()) - 1); }

void InitModule_24() {
  GoldSet_4 = false;
  // A count of 0 does no harm to commands: the next key without GOLD sets it to 1, and Gold and
  // Plain raise smaller values to 1 for their repeats.
  Count_2 = 0;
  DoRepeatCount_5 = false;
}

// Prefers the window behind the drawing viewport and falls back to the terminal's own window; nil
// when the editor has neither.
qm::platform::Window* EditorWindow() {
  if (Window_EditState != nullptr) return GetMacWindow_ModWindow(Window_EditState);
  return Console_EditState != nullptr ? Console_EditState->window : nullptr;
}

// Compares the window of the event with the editor's, so that clicks in another window do not move
// the cursor here.
bool IsOwnWindow_13() {
  qm::platform::Window* w = Terminal.activeWindow();
  return w != nullptr && w == EditorWindow();
}

// Two key codes act as GOLD and are treated alike.
bool IsGoldKey_16(KeyCode k) { return k == 21 || k == 35; }

void BooleanMessage_17(const char* label, bool value) {
  Say(std::string(label) + (value ? ": ON." : ": OFF."));
}

void InvalidKeyAlert_19(KeyCode k, uint8_t ch, ModifierSet m) {
  std::string text = "Invalid key: " + std::to_string(int(k)) + ", " + std::to_string(int(ch));
  if (m & kCommand) text += ", command";
  if (m & kShift) text += ", shift";
  if (m & kCaps) text += ", cap";
  if (m & kOption) text += ", option";
  if (m & kControl) text += ", control";
  Say(text.substr(0, 80));
}

bool InEditContent_18() {
  TerminalRecord* t = Console_EditState;
  if (t == nullptr || t->window == nullptr) return false;
  // The pointer counts only while the editor's window is in front. Its position is made relative
  // to the window's content before it is compared with the text area, whose right and bottom edges
  // are excluded.
  if (qm::platform::Window::front() != t->window) return false;
  const qm::platform::Point p = qm::platform::PointerLocation();
  const qm::platform::Rect content = t->window->contentRect();
  const int32_t h = p.h - content.left, v = p.v - content.top;
  return h >= t->textRect.left && h < t->textRect.right && v >= t->textRect.top &&
         v < t->textRect.bottom;
}

bool IsLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Selects the word, or the number with its decimal point, under the cursor.
void SelectWord_12() {
  Reset_EditKeys(1);
  const int32_t L = CursorLine_EditState, c0 = CursorColumn_EditState;
  const std::string line = GetLine(EditBuffer_EditState, L);
  const int32_t len = int32_t(line.size());
  // Columns count from 1. A column outside the line gives 0, which belongs to no character class,
  // so both scans stop there.
  auto at = [&](int32_t c) -> unsigned char {
    return c >= 1 && c <= len ? (unsigned char)line[std::size_t(c - 1)] : 0;
  };
  // After the scan to the left this tells whether the last letter or digit passed was a digit. It
  // decides whether points and apostrophes extend the run to the right.
  bool digit = false;
  int32_t c = c0;
  // In "x = 12.5;" with the cursor on the 5 in column 8, the scan passes 5, the point, 2 and 1,
  // stops at the blank in column 4 and steps back to 5. The scan to the right stops at the
  // semicolon in column 9, so the range from 5 to 9 selects 12.5.
  while (c > 1) {
    const unsigned char ch = at(c);
    if (IsLetter(ch) || ch == '_' || ch >= 128) {
      digit = false;
      --c;
    } else if (IsDigit(ch)) {
      digit = true;
      --c;
    } else if (ch == '.' && digit) {
      --c;
    } else {
      ++c;
      break;
    }
  }
  ClearUndo_EditUndo();
  SelectActive_EditState = true;
  SelectLine_EditState = L;
  SelectColumn_EditState = c;
  c = c0;
  while (c <= len) {
    const unsigned char ch = at(c);
    if (IsDigit(ch) || IsLetter(ch) || ch == '^' || ch == '_') {
      ++c;
    } else if (ch == '.' && digit) {
      // An apostrophe continues a run that counts as a number, unless the cursor started on one.
      // The scan to the left does not cross apostrophes.
      ++c;
    } else if (ch == '\'' && digit && at(c0) != '\'') {
      ++c;
    } else if (ch >= 128 && !digit) {
      ++c;
    } else {
      break;
    }
  }
  CursorColumn_EditState = c;
  DesiredColumn_EditState = c;
  // When nothing was found to the right of the starting column, as on a blank, no selection is
  // left active.
  SelectActive_EditState = c != c0;
  Redraw_EditDisplay(L, 1, L, c);
}

// With shift held the selection survives, so the jump that follows extends it instead of dropping
// it.
void ConditionalReset_21(ModifierSet m) {
  if (SelectActive_EditState && !(m & kShift)) Reset_EditKeys(1);
}

// Puts the cursor's line where UndeleteLine finds it, without removing it from the text, and steps
// to the next line. A second call replaces the first line rather than adding to it.
void CopyLine_20() {
  const int32_t N = qm::editor::LineCount();
  const int32_t L = CursorLine_EditState;
  std::string text;
  if (L >= N) {
    text = GetLine(EditBuffer_EditState, N);
    // The last line has no line break after it to carry along, and the cursor goes to its end
    // since there is no next line. For the other lines the break is noted as part of the copy.
    DeletedLineCR_EditState = false;
    MoveCursor_EditDisplay(std::max<int32_t>(1, N), int32_t(text.size()) + 1);
  } else {
    text = GetLine(EditBuffer_EditState, L);
    DeletedLineCR_EditState = true;
    MoveCursor_EditDisplay(L + 1, 1);
  }
  Assign_Strings(DeletedLine_EditState, 255, text.c_str(), int(text.size()) - 1);
  // An empty text is passed with highest index -1, so the terminator is set here explicitly.
  if (text.empty()) DeletedLine_EditState[0] = '\0';
}

// An active selection is left alone, so a series of shifted moves keeps the starting point of the
// first.
void StartSelection() {
  if (!SelectActive_EditState) Select_EditKeys(1);
}

void InterpretCursorKeys_15(KeyCode k, ModifierSet m, int32_t n) {
  // Left and right are carried out partly by commands that follow the current direction, such as
  // Word. The direction is therefore set for the call and restored at the end, or an arrow key
  // would change the user's setting.
  const bool saved = Forward_EditState;
  switch (k) {
    case 3:
      if (m & kShift) {
        StartSelection();
        ArrowUp_EditKeys(n);
      } else {
        MoveUp_EditKeys(n);
      }
      return;
    case 4:
      if (m & kOption) {
        // Follows the direction in force, since the up and down keys do not set one.
        ToNextLine_EditKeys(n);
      } else if (m & kShift) {
        StartSelection();
        ArrowDown_EditKeys(n);
      } else {
        MoveDown_EditKeys(n);
      }
      return;
    case 5:
      Forward_EditState = false;
      if (m & kControl) {
        ToNextLine_EditKeys(n);
      } else if (m & kOption) {
        Word_EditKeys(n);
      } else if (m & kShift) {
        StartSelection();
        ArrowLeft_EditKeys(n);
      } else {
        MoveLeft_EditKeys(n);
      }
      break;
    // Both callers send codes 3 to 6, so this is key 6, the move to the right.
    default:
      Forward_EditState = true;
      if (m & kControl) {
        EOL_EditKeys(n);
      } else if (m & kOption) {
        Word_EditKeys(n);
      } else if (m & kShift) {
        StartSelection();
        ArrowRight_EditKeys(n);
      } else {
        MoveRight_EditKeys(n);
      }
      break;
  }
  Forward_EditState = saved;
}

// Window and mouse events; FALSE in `handled` for keys.
bool MacEvent_14(KeyCode k, uint8_t ch, ModifierSet m, bool& handled) {
  // The result is separate from handled: FALSE as result ends Edit_Editor's loop, and of the
  // events here 53 and 55 give it. ProcessCommand_Editor looks at the result only when handled is
  // TRUE.
  handled = true;
  const bool own = IsOwnWindow_13();
  qm::platform::Window* active = Terminal.activeWindow();
  switch (k) {
    case 0:
    case 1: return true;
    case 48: {
      if (!own) return true;
      // Shift starts or extends a selection up to the clicked cell, command leaves an active one
      // in place, and a plain click drops it.
      if (m & kShift) {
        StartSelection();
      } else if (!(m & kCommand) && SelectActive_EditState) {
        Reset_EditKeys(1);
      }
      int32_t row = 0, column = 0;
      Terminal.mouseCell(Console_EditState, row, column);
      MessageClear_EditDisplay();
      Position_EditKeys(row, column);
      return true;
    }
    case 49:
      if (!own) return true;
      SelectWord_12();
      MessageClear_EditDisplay();
      return true;
    case 50: {
      if (!own) return true;
      if (SelectActive_EditState) Reset_EditKeys(1);
      const int32_t line = CursorLine_EditState;
      // The selection begins in column 1 and ends in column 1 of the next line, so the line break
      // is included.
      DoMoveCursor_EditDisplay(line, 1, 0);
      Select_EditKeys(1);
      DoMoveCursor_EditDisplay(line + 1, 1, 1);
      return true;
    }
    case 51: {
      int32_t row = 0, column = 0;
      Terminal.mouseCell(Console_EditState, row, column);
      // Once a selection is active, further events of this kind just move its end to the pointer.
      if (SelectActive_EditState || (m & kCommand)) {
        Position_EditKeys(row, column);
        return true;
      }
      // The screen column plus the columns scrolled off is the text column. With FirstColumn 0, a
      // cursor in column 5 and the pointer in column 5 of row 1, at the top of the text, no
      // selection is started.
      const bool sameColumn = FirstColumn_EditState + column == CursorColumn_EditState;
      const bool atEdge = (row == 1 && FirstLine_EditState == 1) ||
                          FirstLine_EditState + row >= qm::editor::LineCount();
      if (sameColumn && atEdge) return true;
      Select_EditKeys(1);
      Position_EditKeys(row, column);
      return true;
    }
    case 52: ActivateWindow_EditUtility(active, false); return true;
    case 53: ActivateWindow_EditUtility(active, true); return false;
    case 54: UpdateMacWindow_EditUtility(active); return true;
    case 55:
      ProcessingKeyWindow_ANSITerm = false;
      BringToFront_EditUtility(active);
      return false;
    case 56: return true;
    case 58:
      if (!own) return true;
      // Setting up the same buffer again saves its state, reloads it and redraws for the window as
      // it is now, without bringing the window forward.
      SetupBuffer_EditUtility(EditBuffer_EditState, true, false, false);
      Terminal.resizeScrollBars(Console_EditState);
      ResetCursorPosition_EditDisplay();
      return true;
    case 60: CloseFrontWindow_EditUtility(); return true;
    case 61: return true;
    // The character carries the flag here: 0 deactivates, anything else activates.
    case 62: ActivateWindow_EditUtility(active, ch != 0); return true;
    default: handled = false; return true;
  }
}

void Gold(KeyCode k, uint8_t ch, ModifierSet m, int32_t raw) {
  // Repeats run at least once; raw is kept for the one command that takes the number itself.
  const int32_t n = std::max<int32_t>(1, raw);
  if (k < 2 || k > 39) {
    Message_EditDisplay("Invalid key following GOLD");
    return;
  }
  if (k == 2) {
    switch (ch) {
      case '!': Undo_EditKeys(n); return;
      case '#': CopyToPaste_EditKeys(n); return;
      case '$': CutThenPaste_EditKeys(n); return;
      case '@': CutToPaste_EditKeys(n); return;
      case 'C': case 'c': Clear_EditKeys(n); return;
      case 'F': case 'f': Find_EditKeys(n); return;
      case 'L': case 'l': MacroLearn_Editor(); return;
      case 'R': case 'r': Read_EditKeys(n); return;
      case 'S': case 's': MacroStop_Editor(); return;
      case 'T': case 't':
        FixHorizontalTab_EditState = !FixHorizontalTab_EditState;
        // The message shows the opposite of the variable: a FALSE value is announced as "Align
        // TAB: ON."
        BooleanMessage_17("Align TAB", !FixHorizontalTab_EditState);
        return;
      case 'W': case 'w': Write_EditKeys(n); return;
      case 'X': case 'x': MacroExecute_Editor(n); return;
      default: Message_EditDisplay("Invalid key following GOLD"); return;
    }
  }
  switch (k) {
    case 3: case 4: case 5: case 6: InterpretCursorKeys_15(k, m, n); return;
    case 7: OpenLine_EditKeys(n); return;
    case 8: ChangeCase_EditKeys(n); return;
    case 9: DeleteEOL_EditKeys(n); return;
    // To reach this with a number, GOLD is pressed again after the digits: GOLD, 6, 5, GOLD and
    // this key pass 65.
    case 10: SpecialInsert_EditKeys(raw); return;  // the count is the character code
    case 11: Bottom_EditKeys(n); return;
    case 12: Top_EditKeys(n); return;
    case 13: Paste_EditKeys(n); return;
    case 14: return;
    case 16: Replace_EditKeys(n); return;
    case 17: Substitute_EditKeys(n); return;
    case 18: UndeleteWord_EditKeys(n); return;
    case 19: UndeleteChar_EditKeys(n); return;
    case 20:
      Reset_EditKeys(n);
      InsertionPoint_EditDisplay();
      return;
    case 22: FindSelection_EditKeys(n); return;
    case 23: Find_EditKeys(n); return;
    case 24: UndeleteLine_EditKeys(n); return;
    default:
      if (k >= 25) {
        Message_EditDisplay("Undefined function key with GOLD.");
      } else {
        Message_EditDisplay("Invalid key following GOLD");
      }
      return;
  }
}

void Plain(KeyCode k, uint8_t ch, ModifierSet m, int32_t raw) {
  const int32_t n = std::max<int32_t>(1, raw);
  if (k < 2 || k > 47) {
    InvalidKeyAlert_19(k, ch, m);
    return;
  }
  if (k == 2) {
    switch (ch) {
      case 8: MoveToBOL_EditKeys(n); return;
      case 9:
        // The option modifier reverses the tab setting for this one tab; the second flip restores
        // it.
        if (m & kOption) FixHorizontalTab_EditState = !FixHorizontalTab_EditState;
        HorizontalTab_EditKeys(n);
        if (m & kOption) FixHorizontalTab_EditState = !FixHorizontalTab_EditState;
        return;
      case 10: DeletePrevWord_EditKeys(n); return;
      case 13: Return_EditKeys(n); return;
      case 21: DeleteBOL_EditKeys(n); return;
      case 23: Rewrite_EditKeys(n); return;
      case 27:
        if (m & kOption) {
          DeleteEOL_EditKeys(n);
        } else {
          DeleteBOL_EditKeys(n);
        }
        return;
      case 28: DoSearchLine_EditState = false; return;
      case 29: DoSearchLine_EditState = true; return;
      default:
        // Control characters without a command of their own are refused, so they do not get into
        // the text. Everything from 32 up is inserted n times.
        if (ch < 32) {
          InvalidKeyAlert_19(k, ch, m);
        } else {
          InsertCharacter_EditKeys(ch, n);
        }
        return;
    }
  }
  switch (k) {
    case 3: case 4: case 5: case 6: InterpretCursorKeys_15(k, m, n); return;
    case 7: ToNextLine_EditKeys(n); return;
    case 8: Word_EditKeys(n); return;
    case 9: EOL_EditKeys(n); return;
    case 10: Char_EditKeys(n); return;
    case 11: SetForward_EditKeys(n); return;
    case 12: SetBackwards_EditKeys(n); return;
    case 13: Cut_EditKeys(n); return;
    case 14: InsertionPoint_EditDisplay(); return;
    case 15: Section_EditKeys(n); return;
    case 16: Append_EditKeys(n); return;
    case 17:
      if (m & kOption) {
        Reset_EditKeys(n);
      } else {
        Select_EditKeys(n);
      }
      InsertionPoint_EditDisplay();
      return;
    case 18: DeleteWord_EditKeys(n); return;
    case 19: DeleteChar_EditKeys(n); return;
    case 20:
      Select_EditKeys(n);
      InsertionPoint_EditDisplay();
      return;
    case 22: Help_EditKeys(n); return;
    case 23: FindNext_EditKeys(n); return;
    case 24: DeleteLine_EditKeys(n); return;
    case 25: UndeleteLine_EditKeys(1); return;
    case 26:
      // Going to the start of the line first makes the deletion cover the whole line. The repeat
      // count is not used here.
      MoveToBOL_EditKeys(1);
      DeleteLine_EditKeys(1);
      return;
    case 27: CopyLine_20(); return;
    case 40:
      ConditionalReset_21(m);
      Top_EditKeys(n);
      return;
    case 41:
      ConditionalReset_21(m);
      Bottom_EditKeys(n);
      return;
    case 42:
    case 43: {
      ConditionalReset_21(m);
      // Section follows the current direction, so key 42 sets it backward and key 43 forward for
      // this call, and the user's direction is put back afterwards.
      const bool saved = Forward_EditState;
      Forward_EditState = k == 43;
      Section_EditKeys(n);
      Forward_EditState = saved;
      return;
    }
    case 44: Help_EditKeys(n); return;
    case 46:
      // An active selection comes before the modifiers: it is deleted whole, and the option,
      // control and repeat count are ignored. Key 47 below follows the same order.
      if (SelectActive_EditState) {
        DeleteSelection_EditUndo();
      } else if (m & kOption) {
        DeletePrevWord_EditKeys(n);
      } else if (m & kControl) {
        UndeleteWord_EditKeys(n);
      } else {
        Rubout_EditKeys(n);
      }
      return;
    case 47:
      if (SelectActive_EditState) {
        DeleteSelection_EditUndo();
      } else if (m & kOption) {
        DeleteWord_EditKeys(n);
      } else if (m & kControl) {
        UndeleteWord_EditKeys(n);
      } else {
        DeleteChar_EditKeys(n);
      }
      return;
    default: InvalidKeyAlert_19(k, ch, m); return;  // F4 to F10, F12 to F15, 45
  }
}

}  // namespace

void Initialize_Editor() {
  Body_EditState();
  // The editor starts in the console's window with no current buffer, so the first
  // SetupBuffer_EditUtility has nothing to save. SetState_30 reads the console's handles again
  // whenever a buffer without its own window is made current.
  Console_EditState = RootTerminal_Shell;
  Window_EditState = RootWindow_Shell;
  ListConsole_EditState = nullptr;
  EditBuffer_EditState = nullptr;
  CursorLine_EditState = CursorColumn_EditState = DesiredColumn_EditState = 1;
  SelectActive_EditState = false;
  SelectLine_EditState = SelectColumn_EditState = 1;
  FirstLine_EditState = 1;
  FirstColumn_EditState = 0;
  Forward_EditState = true;
  WindowBandSize_EditState = 1;
  TabInterval_EditState = 3;
  FixHorizontalTab_EditState = false;
  ShowLineNumbers_EditState = false;
  DoSearchLine_EditState = false;
  SearchString_EditState[0] = '\0';
  MessageActive_EditState = false;
  MessageText_EditState[0] = '\0';
  Scrolled_EditState = false;
  DeletedChar_EditState[0] = '\0';
  DeletedCharCR_EditState = false;
  DeletedWord_EditState[0] = '\0';
  DeletedWordCR_EditState = false;
  DeletedLine_EditState[0] = '\0';
  DeletedLineCR_EditState = false;
  TraceState_EditState = 0;
  TraceEntry_EditState = 0;
  TraceLimit_EditState = 0;
  TraceUpdate_EditState = true;
  GoldSet_4 = false;
  Count_2 = 1;
  DoRepeatCount_5 = false;
  MacroRepeatCount_3 = 0;
  Initialize_EditUndo();
  Initialize_EditUtility();
}

bool ProcessCommand_Editor(KeyCode& k, uint8_t& ch, ModifierSet& m) {
  SetCursor_Editor();
  // Undo information refers to positions in one buffer and would not fit the text of another.
  if (UndoOwner_EditUndo != EditBuffer_EditState) ClearUndo_EditUndo();
  if (k == 0 || k == 1) return true;
  bool handled = false;
  const bool result = MacEvent_14(k, ch, m, handled);
  if (handled) {
    Terminal.cursorShow(Console_EditState);
    // A window or mouse event between GOLD and its key drops the prefix, and with it the count
    // typed so far.
    GoldSet_4 = false;
    return result;
  }
  if (!GoldSet_4) {
    Count_2 = 1;
    DoRepeatCount_5 = false;
  }
  // Done before the command runs, so that a message the command itself shows stays visible until
  // the next key.
  MessageClear_EditDisplay();
  if (IsGoldKey_16(k)) {
    GoldSet_4 = true;
    DoRepeatCount_5 = false;
    return true;
  }
  if (GoldSet_4 && k == 2 && ch >= '0' && ch <= '9') {
    // The first digit replaces the initial 1. A second GOLD clears this flag, so digits after it
    // begin a new number.
    if (!DoRepeatCount_5) {
      Count_2 = 0;
      DoRepeatCount_5 = true;
    }
    // The count is not bounded by the keys, only by its type.
    const int64_t next = int64_t(Count_2) * 10 + (ch - '0');
    // The product is formed in 64 bits and held at the largest int32_t, so further digits leave
    // the count at 2147483647 instead of overflowing.
    Count_2 = int32_t(std::min<int64_t>(next, INT32_MAX));
    char text[32] = "Repeat count: ";
    char number[16] = "";
    Cardinal_Decode(uint32_t(Count_2), number, 0);
    Concat_Strings(text, 31, number, 15);
    Message_EditDisplay(text);
    return true;
  }
  if (GoldSet_4 && k == 2 && ch == 27) {
    GoldSet_4 = false;
    Message_EditDisplay("Repeat count cancelled");
    return true;
  }
  // After a typed count the next key is a plain one: GOLD, 1, 2 and key 9 run Plain with 12.
  // Pressing GOLD again before the key clears DoRepeatCount_5 but keeps the count, so Gold runs
  // with 12.
  if (GoldSet_4 && DoRepeatCount_5) GoldSet_4 = false;
  if (GoldSet_4) {
    // Cleared before the call, so the prefix applies to one command and IsGold_Editor is already
    // FALSE while that command runs.
    GoldSet_4 = false;
    Gold(k, ch, m, Count_2);
  } else {
    Plain(k, ch, m, Count_2);
  }
  Terminal.cursorShow(Console_EditState);
  return true;
}

bool IsGold_Editor() { return GoldSet_4; }

void MacroLearn_Editor() {
  ClearUndo_EditUndo();
  // The trace states used here are 0 for idle, 1 for running and 2 for learning. Learning begins
  // at entry 0; the old length stays in TraceLimit until MacroStop_Editor sets the new one.
  TraceState_EditState = 2;
  TraceEntry_EditState = 0;
  Message_EditDisplay("Learning a macro ...");
}

void MacroExecute_Editor(int32_t count) {
  ClearUndo_EditUndo();
  if (TraceState_EditState == 2) {
    Message_EditDisplay("Macro execution not allowed in macro definition.  Ignored.");
    if (TraceEntry_EditState > 0) --TraceEntry_EditState;
  } else if (TraceLimit_EditState <= 0) {
    Message_EditDisplay("No macro defined.");
  } else {
    // Only prepares the run: the entry goes back to the start and the number of passes is noted.
    // No command is carried out in this call.
    TraceState_EditState = 1;
    TraceEntry_EditState = 0;
    MacroRepeatCount_3 = count;
  }
}

void MacroStop_Editor() {
  ClearUndo_EditUndo();
  switch (TraceState_EditState) {
    case 2:
      TraceState_EditState = 0;
      // The entries counted while learning become the macro's length; with none,
      // MacroExecute_Editor reports that no macro is defined.
      TraceLimit_EditState = TraceEntry_EditState;
      Message_EditDisplay("Stop learning a macro.");
      break;
    case 1:
      // While a macro runs, this call marks the end of one pass. With a count of 3 the first two
      // calls leave 2 and 1 and rewind to entry 0; the third leaves 0 and returns to idle.
      if (--MacroRepeatCount_3 > 0) {
        TraceEntry_EditState = 0;
      } else {
        TraceState_EditState = 0;
        // With trace updates off the display is drawn once here, after the last pass.
        if (!TraceUpdate_EditState) NewDisplay_EditDisplay();
      }
      break;
    default: Message_EditDisplay("No macro definition in progress."); break;
  }
}

void SetCursor_Editor() {
  if (InEditContent_18()) {
    SetEditCursor_Mouse();
  } else {
    SetArrowCursor_Mouse();
  }
}

void EditShell_Editor() {
  InitModule_24();
  std::string uncarried;  // told at a paste, not at the start
  ReadPasteBuffer_ScrapUtil(uncarried);
  // The startup procedure is optional; without one, this returns after the paste buffer was read.
  if (StartupProc_Shell != nullptr) StartupProc_Shell();
}

bool Edit_Editor(KeyCode& k, uint8_t& ch, ModifierSet& m) {
  do {
    InputKey_EditDisplay(k, ch, m);
  } while (ProcessCommand_Editor(k, ch, m));
  // The loop ends when an activation event (53 or 55) makes ProcessCommand_Editor return FALSE.
  // The event that ended it is left in k, ch and m for the caller.
  return false;
}

void EditLoop_Editor() {
  // A prefix left over from an earlier loop must not change the meaning of the first key.
  GoldSet_4 = false;
  HideLogo_MacEnv();
  SetupBuffer_EditUtility(EditBuffer_EditState, true, false, true);
  InsertionPoint_EditDisplay();
  while (!Terminated_MacEnv) {
    KeyCode k = 0;
    uint8_t ch = 0;
    ModifierSet m = 0;
    InputKey_EditDisplay(k, ch, m);
    // The result is ignored, so window activation does not end this loop. Only Terminated_MacEnv
    // does, tested before the next event is fetched.
    ProcessCommand_Editor(k, ch, m);
  }
}

// Shows nothing itself: it returns the current directory, empties both texts and sets the number
// and flag to 0 and FALSE. It also reads the paste buffer, as EditShell_Editor does.
void StartupMessage_Editor(char* directory, int directoryHigh, char* first, int firstHigh,
                           char* second, int secondHigh, int32_t& number, bool& flag) {
  GetDirectory_IOFiles(directory, directoryHigh);
  std::string uncarried;  // told at a paste, not at the start
  ReadPasteBuffer_ScrapUtil(uncarried);
  Clear_Strings(first, firstHigh);
  Clear_Strings(second, secondHigh);
  number = 0;
  flag = false;
}
