#pragma once
// Keeps the editor's terminal (Console_EditState) showing the current buffer around the
// cursor. Every change of the text or the cursor is followed by a redraw of only what changed;
// rows that keep their text are moved with the terminal's insert-line, delete-line and
// scroll-region operations. Also the editor's message line and its event source, which
// records and replays the learned macro.
//
// Screen row r shows buffer line FirstLine_EditState + r - 1; screen column s shows buffer
// column FirstColumn_EditState + s. A line longer than the right edge is cut there, its last
// shown character replaced by '|'. While a macro replays with TraceUpdate_EditState FALSE the
// operations keep the view variables up to date but send nothing to the terminal.
#include <cstddef>
#include <cstdint>

#include "ANSIBase.h"
#include "ANSITerm.h"
#include "Graphics.h"
#include "Windows.h"

void Redraw_EditDisplay(int32_t fromLine, int32_t fromColumn, int32_t toLine, int32_t toColumn);
void InsertionPoint_EditDisplay();
void MoveCursor_EditDisplay(int32_t line, int32_t column);
void DoMoveCursor_EditDisplay(int32_t line, int32_t column, int32_t band);
// After text was inserted at the cursor, ending before (line, column).
void Insert_EditDisplay(int32_t line, int32_t column);
// Deletes the text between the cursor and the position from the buffer and shows it.
void Delete_EditDisplay(int32_t line, int32_t column);
void NewDisplay_EditDisplay();
void DrawDisplay_EditDisplay();
// Shows the buffer from that line on without moving the cursor; the second argument is unused.
void SetPosition_EditDisplay(int32_t firstLine, int32_t unused);
// Scrolls by a line or a page: key codes 3 up, 4 down, 42 page up, 43 page down.
void Scroll_EditDisplay(uint8_t keyCode);
void ResetCursorPosition_EditDisplay();
void Message_EditDisplay(const char* text, int high);
void MessageClear_EditDisplay();
void RestoreLastLine_EditDisplay();
// Reads a line on the message line after the prompt, editing the text in place. FALSE when a
// window or mouse event ended the input (it is delivered again by the next fetch).
bool InquireText_EditDisplay(const char* prompt, int promptHigh, char* text, int high,
                             KeyCode& key, uint8_t& character, ModifierSet& modifiers);
// The editor's event source: records keys while a macro is learned, replays a learned one.
void InputKey_EditDisplay(KeyCode& key, uint8_t& character, ModifierSet& modifiers);

template <std::size_t P, std::size_t N>
bool InquireText_EditDisplay(const char (&prompt)[P], char (&text)[N], KeyCode& key,
                             uint8_t& character, ModifierSet& modifiers) {
  return InquireText_EditDisplay(prompt, int(P) - 1, text, int(N) - 1, key, character, modifiers);
}
template <std::size_t N> void Message_EditDisplay(const char (&text)[N]) {
  Message_EditDisplay(text, int(N) - 1);
}

namespace qm::editor {

// The terminal operations the display uses. They are the terminal module's by default; tests
// put recording ones in their place.
struct TerminalOps {
  void (*cup)(TerminalRecord*, int32_t line, int32_t column);
  void (*write)(TerminalRecord*, const char* text, int high);
  void (*sgr)(TerminalRecord*, int32_t attribute);
  void (*eraseToEnd)(TerminalRecord*);        // of the row
  void (*insertLines)(TerminalRecord*, int32_t n);
  void (*deleteLines)(TerminalRecord*, int32_t n);
  void (*scrollRegion)(TerminalRecord*, int32_t top, int32_t bottom);
  void (*clearScreen)(TerminalRecord*);
  void (*startMessage)(TerminalRecord*);
  void (*endMessage)(TerminalRecord*);
  void (*clearMessage)(TerminalRecord*);
  void (*cursorShow)(TerminalRecord*);
  void (*updateScrollBars)(TerminalRecord*);
  void (*validate)(GraphWindow);
  bool (*nextEvent)(TerminalRecord*, KeyCode&, uint8_t&, ModifierSet&);
  void (*readAgain)(TerminalRecord*);
  void (*mouseCell)(TerminalRecord*, int32_t& line, int32_t& column);
  void (*resizeScrollBars)(TerminalRecord*);
  qm::platform::Window* (*activeWindow)();   // the window of the last event
};

extern TerminalOps Terminal;
const TerminalOps& RealTerminal();
// TRUE unless a macro replays without display updates.
bool DrawingAllowed();

}  // namespace qm::editor
