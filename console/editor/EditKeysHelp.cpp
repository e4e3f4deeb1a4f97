// The editor's key assignment help: a window showing the control keys, the GOLD letter
// commands, the function keys, the keypad (upper label without GOLD, lower one in capitals
// after GOLD) and the mouse actions, until the next key or click.
#include "EditKeys.h"

#include <cstring>

#include "ANSIEvents.h"
#include "ANSITerm.h"
#include "EditDisplay.h"
#include "EditState.h"
#include "EditUtility.h"
#include "ModWindow.h"
#include "Mouse.h"

namespace {

// Together the three tables hold 12 + 3 + 13 = 28 rows. They are split before the "GOLD T" row so
// that the painter can note which row it lands on. The text of that row must keep its spacing,
// because the highlight columns further down are counted from it.
constexpr const char* kRows1To12[] = {
    "Editor Key Assignments:                   +--------+--------+--------+--------+",
    "                                          |        |  help  | fndnxt |  del l |",
    "Control/H  Beginning of line              |  gold  |        |        |        |",
    "Control/J  Delete previous word           |        | FndSel |  FIND  |  UND L |",
    "Control/U  Delete to beginning of line    +--------+--------+--------+--------+",
    "Control/W  Rewrite screen                 |  back  | section| append |  del w |",
    "                                          |        |        |        |        |",
    "GOLD C     Clear paste buffer             | no gold|  ----  | REPLACE|  UND W |",
    "GOLD D     Delete buffer                  +--------+--------+--------+--------+",
    "GOLD E     Set edit buffer                | advance| backup |   cut  |  del c |",
    "GOLD F     Find                           |        |        |        |        |",
    "GOLD L     Learn macro                    | BOTTOM |   TOP  |  PASTE |  UND C |",
};
constexpr const char* kRows13To15[] = {
    "GOLD M     toggle: one / Multi windows    +--------+--------+--------+--------+",
    "GOLD R     Read from a buffer             |  word  |   eol  |  char  |  enter |",
    "GOLD S     Stop learning macro            |        |        |        |        |",
};
constexpr const char* kRows16To28[] = {
    "GOLD T     Toggle: fix / align TAB        |CHNGCASE| DEL EOL| SPECINS|        |",
    "GOLD W     Write to a buffer              +-----------------+--------+        +",
    "GOLD X     Execute macro                  |      line       | select |        |",
    "F1         Paste line                     |                 |        |        |",
    "F2         Cut line                       |    OPEN LINE    |  RESET |  SUBS  |",
    "F3         Copy line                      +-----------------+--------+--------+",
    "  ",
    "Mouse:     single  click   position cursor and remove text selection",
    "           double  click   select word",
    "           triple  click   select line",
    "           shift + click   expand text selection",
    "           drag            expand text selection",
    "           click or drag   in first or last line will scroll screen up or down.",
};

void Write(TerminalRecord* t, const char* text) {
  // The last argument is the index of the last character, not the length: "FIX" passes 2.
  Write_ANSITerm(t, text, int(std::strlen(text)) - 1);
}

// One row from column 2; rows below the window are dropped and the row number then stays.
void Next_62(const char* text, TerminalRecord* t, int32_t& row) {
  // Since the row stays put once the window is full, a caller can compare a remembered row with
  // the height to learn whether that line was drawn.
  if (row > WindowHeight_EditState) return;
  CUP_ANSITerm(t, row, 2);
  Write(t, text);
  ++row;
}

// Repaints everything from an empty screen, so it can run again for each update event.
void UpdateHelpWindow_63(TerminalRecord* t) {
  SetSize_ANSITerm(t);
  EDc_ANSITerm(t);
  int32_t row = 1;
  for (const char* text : kRows1To12) Next_62(text, t, row);
  for (const char* text : kRows13To15) Next_62(text, t, row);
  // Row of the "GOLD T" line, 16 when all rows before it fit. In a window 10 rows high it stops at
  // 11, which the height test below rejects, so no highlight lands on an unrelated line.
  const int32_t tabRow = row;
  for (const char* text : kRows16To28) Next_62(text, t, row);
  if (tabRow <= WindowHeight_EditState) {
    SGR_ANSITerm(t, 1);
    if (FixHorizontalTab_EditState) {
      // Overwrites the active choice in bold capitals. Text starts in column 2 and "fix" is 19
      // characters into the row, giving column 21; "align" is 25 characters in, giving 27.
      CUP_ANSITerm(t, tabRow, 21);
      Write(t, "FIX");
    } else {
      CUP_ANSITerm(t, tabRow, 27);
      Write(t, "ALIGN");
    }
  }
  StartMessage_ANSITerm(t);
  SGR_ANSITerm(t, 1);
  Write(t, " Strike any key or click the mouse to continue... ");
  // Attribute 0 ends the bold set above, so the next repaint starts with plain text.
  SGR_ANSITerm(t, 0);
}

}  // namespace

void Help_EditKeys(int32_t) {
  CursorHide_ANSITerm(Console_EditState);
  MessageClear_EditDisplay();
  SaveEditState_EditUtility();

  // The widest possible 16-bit rectangle is clipped to the screen, then inset and capped at 576 by
  // 424. A screen area from 0,0 to 1024,768 becomes left 12, top 10, right 588, bottom 434.
  WindowParameters p{-32768, -32768, 32767, 32767, 22, 10};
  ClipToActiveScreen_ModWindow(p);
  p.top = int16_t(p.top + 10);
  p.left = int16_t(p.left + 12);
  if (p.right - p.left > 576) p.right = int16_t(p.left + 576);
  if (p.bottom - p.top > 424) p.bottom = int16_t(p.top + 424);
  GraphWindow window = Create_ModWindow(0, p, kDialogBoxDefinition, "Editor Key Assignment",
                                        true, true, true);
  if (window == nullptr) return;
  TerminalRecord* help = Create_ANSITerm(false, window);
  if (help == nullptr) {
    Remove_ModWindow(window);
    return;
  }

  // The help terminal takes over the editor's global console and size variables while it is up, so
  // the old values are kept here. This comes after both creations, so the failure returns above
  // leave Console_EditState unchanged.
  TerminalRecord* const console = Console_EditState;
  const int32_t width = WindowWidth_EditState;
  const int32_t height = WindowHeight_EditState;
  const int32_t band = WindowBandSize_EditState;
  const CursorShape cursor = GetCursorShape_Mouse();
  Console_EditState = help;
  SetArrowCursor_Mouse();

  // Only nothing, consumed events, updates and (de)activations keep the window up; the event
  // that ends the wait is not passed on.
  for (;;) {
    KeyCode key = 0;
    uint8_t character = 0;
    ModifierSet modifiers = 0;
    NextEvent_ANSITerm(help, key, character, modifiers);
    if (key == 0 || key == 1 || key == 52 || key == 53) continue;
    // Nothing is painted before the loop; the first text also appears through this event.
    if (key == 54) {
      UpdateHelpWindow_63(help);
      continue;
    }
    break;
  }

  SetCursorShape_Mouse(cursor);
  // The editor's console goes back in place before the help terminal is closed, so the global
  // never refers to a closed one.
  Console_EditState = console;
  WindowWidth_EditState = width;
  WindowHeight_EditState = height;
  WindowBandSize_EditState = band;
  Close_ANSITerm(help);
  Remove_ModWindow(window);
  SetupBuffer_EditUtility(EditBuffer_EditState, true, false, true);
}
