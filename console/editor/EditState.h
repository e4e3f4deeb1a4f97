#pragma once
// The keypad editor's whole state: the current buffer, the terminal it is shown in, cursor,
// selection, view, modes, message line, deleted-text holders and the learned macro. The
// editor, the terminals, the scroll bars, the console writer and the notebook window read and
// write these variables directly.
//
// Positions are (line, column) pairs: lines from 1, columns from 1; column c stands before the
// c-th character and column length + 1 is the end of a line. The cursor may stand on the line
// after the last one (line count + 1, column 1), which is where an empty buffer's cursor is.
#include <cstdint>

#include "ANSIBase.h"
#include "ANSITerm.h"
#include "Buffer.h"
#include "Graphics.h"

extern BufferHandle EditBuffer_EditState;          // the current buffer (a text buffer), or nil
extern TerminalRecord* Console_EditState;          // the terminal the editor draws into
extern GraphWindow Window_EditState;               // the window of that terminal
extern TerminalRecord* ListConsole_EditState;      // the terminal of the "List" window, or nil
extern int32_t CursorLine_EditState;
extern int32_t CursorColumn_EditState;
// The column vertical moves try to keep; every cursor placement sets it.
extern int32_t DesiredColumn_EditState;
extern bool SelectActive_EditState;
// The selection anchor; the selection reaches from it to the cursor, in either order.
extern int32_t SelectLine_EditState;
extern int32_t SelectColumn_EditState;
extern int32_t FirstLine_EditState;                // buffer line in the first row, from 1
extern int32_t FirstColumn_EditState;              // columns scrolled off to the left, from 0
extern int32_t WindowHeight_EditState;             // rows of Console_EditState
extern int32_t WindowWidth_EditState;              // columns of Console_EditState
extern int32_t WindowBandSize_EditState;           // lines kept between cursor and edge
extern bool Forward_EditState;                     // TRUE advance, FALSE backup
extern int32_t TabInterval_EditState;
extern bool FixHorizontalTab_EditState;            // FALSE align to the line above, TRUE fix stops
extern bool ShowLineNumbers_EditState;
extern bool DoSearchLine_EditState;                // the find commands read a line number
extern char SearchString_EditState[256];
extern bool MessageActive_EditState;
extern char MessageText_EditState[256];
extern bool Scrolled_EditState;                    // the view moved without the cursor
// The last deleted character, word and line; the CR flags tell that a line break was deleted
// (with the text for lines: a line break followed it).
extern char DeletedChar_EditState[2];
extern bool DeletedCharCR_EditState;
extern char DeletedWord_EditState[256];
extern bool DeletedWordCR_EditState;
extern char DeletedLine_EditState[256];
extern bool DeletedLineCR_EditState;
// While TRUE, the erase to the line's start (Escape) erases only within the cursor's line: at
// the line's start it erases nothing, where it would otherwise take the line above. The
// notebook's window sets it for the keys typed into it: its lines above the cursor are
// finished notes, and one Escape too many after a question must not wipe one off the screen.
extern bool EraseWithinLine_EditState;

// One recorded key of the learned macro.
struct TraceEntry {
  ModifierSet modifiers;
  KeyCode key;
  uint8_t character;
  uint8_t spare;
};
constexpr int32_t TraceSize_EditState = 512;

extern uint8_t TraceState_EditState;               // 0 idle, 1 replaying, 2 learning
extern TraceEntry TraceData_EditState[TraceSize_EditState];
extern int32_t TraceEntry_EditState;               // next entry to record or replay
extern int32_t TraceLimit_EditState;               // entries of the learned macro; 0 none
extern bool TraceUpdate_EditState;                 // the display follows a replay

void Body_EditState();
