#pragma once
// Terminals: grids of fixed-width character cells drawn into a program window. A terminal
// keeps no text: owners (the editor, the console writer, dialogs, the notebook) keep theirs in
// text buffers and draw it through these operations, which carry the names of the VT100
// control functions they stand for (nothing parses escape sequences).
//
// Output is queued (up to 256 characters) and drawn in one text run at the cursor before
// anything moves the cursor, changes the geometry or erases. Cursor positions passed in are
// 1-based; the record keeps them 0-based from the top of the scroll region. Every operation
// accepts nullptr and then does nothing (queries leave their outputs unchanged).
#include <cstddef>
#include <cstdint>

#include "Graphics.h"
#include "ModWindow.h"
#include "Windows.h"

struct TerminalRecord;
struct ScrollBarRecord;

using TerminalProc = void (*)(TerminalRecord* terminal);

struct TerminalRecord {
  char signature[8];                 // "ANSI" and four NULs
  qm::platform::Window* window;      // the window drawn into
  GraphWindow graphicsWindow;        // the window's handle (root viewport or a viewport in it)
  TerminalProc updateProc;           // called for an update event of the window, or nullptr
  TerminalProc resizeProc;           // called after the window was resized or zoomed
  void* userObject;                  // the owner's data (the editor keeps its buffer here)
  ScrollBarRecord* verticalBar;
  ScrollBarRecord* horizontalBar;
  double scrollFactor;               // vertical bar scale, 1.0 at creation
  int16_t lastEventV, lastEventH;    // global point of the last reported event
  Rect textRect;                     // the scroll region's drawing area, window coordinates
  int16_t ascent, descent, widMax, leading;  // of the window's font
  char queue[256];                   // output waiting to be drawn at the cursor
  uint32_t doubleClickDeadline;      // ticks
  int32_t queueCount;                // 0 to 256
  int32_t lineHeight;                // ascent + descent
  int32_t charWidth;                 // width of 'M'
  int32_t textMode;                  // 0 copy, 4 inverted copy
  int32_t line;                      // cursor, 0-based from the top of the scroll region
  int32_t column;                    // 0 or less at drawing time: -column queued characters
                                     // are not drawn
  int32_t lines;                     // whole lines in the text area
  int32_t columns;                   // whole columns, at most 255
  int32_t mouseLine, mouseColumn;    // 1-based cell of the last click or drag
  int32_t textLeft, textRight, textTop, textBottom;  // pixel edges of the text area
  int32_t topMargin, bottomMargin;   // the scroll region as last set
  int32_t savedTop;                  // text top while a message is shown; -1 without one
  int32_t savedLine, savedColumn;    // cursor saved while a message is shown
  bool changed;                      // needs re-measuring and a full redraw
  bool cursorDrawn;                  // the cursor is inverted on the screen now
  bool cursorEnabled;                // the cursor is to be shown and to blink
  bool keypadApplication;            // the keypad reports its own codes
  bool wholeWindow;                  // owns the whole window and has scroll bars
  // Kept for drawing: the text attribute selected last and the clip the terminal draws in
  // (the text rectangle, or the message strip while one is open).
  int32_t attribute;
  Rect clipRect;
};

// Text cursor shape of all terminals: 2 block, 1 vertical bar, other values none.
extern uint8_t CursorShape_ANSITerm;
// Allows terminals to put their keypad into application mode.
extern bool EnableApplicationMode_ANSITerm;
// The stored mouse-down is to be processed again as a click in the (now front) window.
extern bool ProcessingKeyWindow_ANSITerm;
// After a click into a back window is reported, the same click comes again as a content click.
extern bool ReportFrontClick_ANSITerm;

// Finds or creates the heap "ANSITerm.Heap" and sets the input defaults; FALSE when a buffer of
// that name has another organisation or cannot be made.
bool Initialize_ANSITerm();
TerminalRecord* Create_ANSITerm(bool wholeWindow, GraphWindow graphicsWindow);
void Close_ANSITerm(TerminalRecord* t);
void SetSize_ANSITerm(TerminalRecord* t);
void DECSTBM_ANSITerm(TerminalRecord* t, int32_t top, int32_t bottom);
void Write_ANSITerm(TerminalRecord* t, const char* text, int high);
template <std::size_t N> void Write_ANSITerm(TerminalRecord* t, const char (&text)[N]) {
  Write_ANSITerm(t, text, int(N) - 1);
}
void Update_ANSITerm(TerminalRecord* t);
// 0 normal, 1 highlighted, 2 inverse.
void SGR_ANSITerm(TerminalRecord* t, int32_t attribute);
void CursorOn_ANSITerm(TerminalRecord* t);
void CursorOff_ANSITerm(TerminalRecord* t);
void CursorShow_ANSITerm(TerminalRecord* t);
void CursorHide_ANSITerm(TerminalRecord* t);
void DoCursorHide_ANSITerm(TerminalRecord* t);
void InvertCursor_ANSITerm(TerminalRecord* t);
void DoBlinkCursor_ANSITerm(TerminalRecord* t);
void BlinkCursor_ANSITerm(TerminalRecord* t);
void DECKPAM_ANSITerm(TerminalRecord* t);
void DECKPNM_ANSITerm(TerminalRecord* t);
void SetEventProcs_ANSITerm(TerminalRecord* t, TerminalProc update, TerminalProc resize,
                            void* userObject);
void GetSize_ANSITerm(TerminalRecord* t, int32_t& lines, int32_t& columns);
void GetCUP_ANSITerm(TerminalRecord* t, int32_t& line, int32_t& column);
void GetMouseCUP_ANSITerm(TerminalRecord* t, int32_t& line, int32_t& column);
void BringToFront_ANSITerm(TerminalRecord* t);

// Screen operations (cursor movement, scrolling, insertion, deletion, erasing).
void CUU_ANSITerm(TerminalRecord* t, int32_t n);
void CUD_ANSITerm(TerminalRecord* t, int32_t n);
void CUF_ANSITerm(TerminalRecord* t, int32_t n);
void CUB_ANSITerm(TerminalRecord* t, int32_t n);
void CUP_ANSITerm(TerminalRecord* t, int32_t line, int32_t column);
void IND_ANSITerm(TerminalRecord* t);
void RI_ANSITerm(TerminalRecord* t);
void NEL_ANSITerm(TerminalRecord* t);
void IL_ANSITerm(TerminalRecord* t, int32_t n);
void DL_ANSITerm(TerminalRecord* t, int32_t n);
void ICH_ANSITerm(TerminalRecord* t, int32_t n);
void DCH_ANSITerm(TerminalRecord* t, int32_t n);
void ECH_ANSITerm(TerminalRecord* t, int32_t n);
void ELb_ANSITerm(TerminalRecord* t);
void ELc_ANSITerm(TerminalRecord* t);
void ELe_ANSITerm(TerminalRecord* t);
void EDb_ANSITerm(TerminalRecord* t);
void EDe_ANSITerm(TerminalRecord* t);
void EDc_ANSITerm(TerminalRecord* t);
// The message line: the terminal's last line, or a strip at the bottom of a whole-window
// terminal beside its horizontal scroll bar (text size 14 or less).
void StartMessage_ANSITerm(TerminalRecord* t);
void EndMessage_ANSITerm(TerminalRecord* t);
void ClearMessage_ANSITerm(TerminalRecord* t);

namespace qm::terminal {

// Makes the terminal's window the current port with the terminal's font, text mode,
// attribute colours and clip.
void SelectPort(TerminalRecord* t);
// Sets the clip the terminal draws in (window coordinates) and applies it.
void SetClip(TerminalRecord* t, const Rect& r);
// The clip of the whole window's port.
Rect PortRect(TerminalRecord* t);
// TRUE when the record is a live terminal.
bool IsTerminal(const void* record);

}  // namespace qm::terminal
