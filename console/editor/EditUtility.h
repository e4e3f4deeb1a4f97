#pragma once
// Text operations of the keypad editor on its current buffer (EditBuffer_EditState): ordering
// the selection into a range, copying a range into another text buffer, inserting a buffer,
// repeated strings or lines at the cursor, searching, and positions a number of characters or
// words away from the cursor. Only BufferRead_EditUtility draws (through the display).
//
// A range is a start and an end position with the start not after the end; its text is the
// characters from the start up to (not including) the end, with one line break for every line
// boundary it crosses. Words are separated by blanks only. Lines hold at most 255 characters.
//
// The module also manages the editor's buffers and their windows (making a buffer current,
// window activation, update and closing).
#include <cstddef>
#include <cstdint>
#include <string>

#include "ANSITerm.h"
#include "Buffer.h"
#include "Graphics.h"
#include "ModWindow.h"
#include "Windows.h"

void GetSelectRange_EditUtility(int32_t& startLine, int32_t& startColumn, int32_t& endLine,
                                int32_t& endColumn);
// Appends the text of the range to the target as lines (the target is not emptied first).
void BufferWrite_EditUtility(BufferHandle target, int32_t startLine, int32_t startColumn,
                             int32_t endLine, int32_t endColumn);
// Inserts the source's text at the cursor and moves the cursor (and the view) to its end.
void BufferRead_EditUtility(BufferHandle source);
// Moves the cursor to the next occurrence in the current direction (case-sensitive, no wrap).
bool FindString_EditUtility(const char* pattern, int high);
bool AtString_EditUtility(const char* pattern, int high);
int32_t CharsForward_EditUtility(int32_t count, int32_t& line, int32_t& column);
void CharsBackward_EditUtility(int32_t count, int32_t& line, int32_t& column);
void WordsForward_EditUtility(int32_t count, int32_t& line, int32_t& column,
                              int32_t& lastWordColumn);
void WordsBackward_EditUtility(int32_t count, int32_t& line, int32_t& column,
                               int32_t& lastWordColumn);
// Both change the buffer only: they return where the cursor belongs.
void InsertString_EditUtility(int32_t count, const char* text, int high, int32_t& line,
                              int32_t& column);
void InsertLine_EditUtility(int32_t count, const char* text, int high, int32_t& line,
                            int32_t& column);

template <std::size_t N> bool FindString_EditUtility(const char (&p)[N]) {
  return FindString_EditUtility(p, int(N) - 1);
}
template <std::size_t N> bool AtString_EditUtility(const char (&p)[N]) {
  return AtString_EditUtility(p, int(N) - 1);
}

// Buffers and windows.
void Initialize_EditUtility();
// Makes a window with a terminal for the buffer without recording it in the buffer (the
// console). FALSE (window and terminal nil) when either cannot be made.
bool CreateEditTerminal_EditUtility(BufferHandle buffer, int32_t resource, WindowParameters& params,
                                    int32_t kind, bool inFront, bool closeBox, bool visible,
                                    GraphWindow& window, TerminalRecord*& terminal);
// Makes the buffer current, saving the previous one's state.
void SetupBuffer_EditUtility(BufferHandle buffer, bool redraw, bool scrollToEnd, bool toFront);
void ActivateWindow_EditUtility(qm::platform::Window* window, bool active);
bool UpdateMacWindow_EditUtility(qm::platform::Window* window);
bool BringToFront_EditUtility(qm::platform::Window* window);
BufferHandle CloseFrontWindow_EditUtility();

namespace qm::editor {

constexpr int kMaxLine = 255;  // characters a buffer line holds in the editor

// Line n of the buffer (empty beyond its end), at most kMaxLine characters.
std::string GetLine(BufferHandle buffer, int32_t n);
// Stores the text (cut to kMaxLine characters) as line n; FALSE when the buffer refuses.
bool PutLine(BufferHandle buffer, int32_t n, const std::string& text);
int32_t LineCount();                    // of the current buffer
int32_t LineLength(int32_t n);          // of the current buffer
// A text given as (array, highest index): the characters up to the first NUL.
std::string Text(const char* s, int high);

}  // namespace qm::editor
