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

// Buffers and windows (EditUtilityWindows.cpp). Every text buffer keeps a BufferWindowState in
// the first bytes of its tag field: the window it is shown in, if any, and its editing state
// while it is not current. A never-shown buffer has an all-zero record. A buffer's window is
// open when terminal and window are set and the platform window recorded when it was made is
// still the window's platform window.
struct BufferWindowState {
  qm::platform::Window* macWindow;   // the platform window when the window was made
  GraphWindow window;                // the window's root viewport (its handle)
  char signature[8];                 // "EDIT" and four NULs; first character cleared on close
  TerminalRecord* terminal;
  WindowParameters placement;        // global rectangle, font and size
  int32_t cursorLine, cursorColumn, desiredColumn;
  int32_t selectLine, selectColumn;
  int32_t firstLine, firstColumn;
  int32_t windowHeight, windowWidth;
  int32_t windowBandSize;
  bool selectActive;
};

// The default placement of a buffer window (top 46, left 20, bottom 472, right 536, Courier 10).
extern WindowParameters DefaultWindowDescr_EditUtility;

void Initialize_EditUtility();
// Makes a window with a terminal for the buffer without recording it in the buffer (the
// console's window is made this way). FALSE (window and terminal nil) when either cannot be made.
bool CreateEditTerminal_EditUtility(BufferHandle buffer, int32_t resource,
                                    const WindowParameters& placement, int32_t kind, bool inFront,
                                    bool closeBox, bool visible, GraphWindow& window,
                                    TerminalRecord*& terminal);
// Opens a window for the buffer (cascaded from the default placement, or where it was last,
// when useDefault); FALSE when none was made, also when the buffer's window is open already:
// that window then becomes the editor's drawing target.
bool CreateBufferWindow_EditUtility(BufferHandle buffer, const WindowParameters& placement,
                                    int32_t kind, bool useDefault, bool inFront, bool visible);
bool OpenBufferWindow_EditUtility(BufferHandle buffer, bool inFront);
bool CloseBufferWindow_EditUtility(BufferHandle buffer);
// Closes the front window when it is a buffer window and returns its buffer; nil otherwise.
BufferHandle CloseFrontWindow_EditUtility();
bool BufferWindowIsOpen_EditUtility(BufferHandle buffer);
// Makes the buffer current, saving the previous one's state.
void SetupBuffer_EditUtility(BufferHandle buffer, bool redraw, bool scrollToEnd, bool toFront);
// Redraws the buffer's window; the current buffer stays current.
void UpdateBuffer_EditUtility(BufferHandle buffer, bool scrollToEnd);
// The first line the buffer's open window shows (screen row r shows line first + r - 1): the
// live view for the current buffer, the kept state for another; 0 without an open window.
int32_t FirstShownLine_EditUtility(BufferHandle buffer);
// Records that the buffer's open window now shows the text from that line on (the caller has
// moved the window's pixels itself); nothing is drawn.
void SetFirstShownLine_EditUtility(BufferHandle buffer, int32_t first);
void SaveEditState_EditUtility();
bool SaveBufferState_EditUtility(BufferHandle buffer);
void SaveWindowSize_EditUtility(BufferHandle buffer, const WindowParameters& placement);
void ActivateWindow_EditUtility(qm::platform::Window* window, bool active);
bool BringToFront_EditUtility(qm::platform::Window* window);
bool UpdateMacWindow_EditUtility(qm::platform::Window* window);
void ZoomBufferWindow_EditUtility(BufferHandle buffer, bool zoomOut);
// 1 for "Command", 2 for "List", 0 otherwise.
int32_t BufferKind_EditUtility(const char* name, int high);

namespace qm::editor {

constexpr int kMaxLine = 255;  // characters a buffer line holds in the editor

// Line n of the buffer (empty beyond its end), at most kMaxLine characters.
std::string GetLine(BufferHandle buffer, int32_t n);
// Stores the text (cut to kMaxLine characters) as line n; FALSE when the buffer refuses.
bool PutLine(BufferHandle buffer, int32_t n, const std::string& text);
// An edit that would make a line longer than kMaxLine characters is refused, never cut: the
// message line says why. FALSE (told) when a line of `length` characters would be too long.
bool LineFits(int64_t length);
// Whether the lines of `source` fit in at the cursor of the current buffer, in place of the
// `removed` characters at the cursor (told where they do not).
bool FitsAtCursor(BufferHandle source, int32_t removed);
int32_t LineCount();                    // of the current buffer
int32_t LineLength(int32_t n);          // of the current buffer
// A text given as (array, highest index): the characters up to the first NUL.
std::string Text(const char* s, int high);
// The buffer's window record as stored (all zero for a nil buffer).
BufferWindowState WindowState(BufferHandle buffer);

}  // namespace qm::editor
