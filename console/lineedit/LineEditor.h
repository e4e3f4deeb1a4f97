#pragma once
// The one-line editor: every single line the user types outside the text editor proper (the
// text fields of dialogs, the editor's prompt line) is edited here. One interpreter turns
// events into editing steps on a text of at most 255 characters (cursor motions, insertion or
// overwriting, deletions, a ring of the last ten lines, whole-text selection, cut, copy and
// paste through the paste buffer) and decides when the edit ends. How the steps look is left
// to a front end: the graphics one draws the field in a viewport with a blinking cursor and
// mouse placement; the terminal one echoes the line on the editor's terminal, showing at most
// DisplayLength_LineEditor columns (the last of them is the overflow column, which shows the
// text's last character while the cursor stands at the end of a longer text).
#include <cstddef>
#include <cstdint>

#include "ANSIBase.h"
#include "DrawTypes.h"
#include "Graphics.h"

struct TerminalRecord;

using FilterProc_LineEditorType = void (*)(KeyCode& key, uint8_t& character,
                                           ModifierSet& modifiers);

extern char InputBuffer_LineEditor[256];
extern bool Editting_LineEditor;          // a line edit runs; the Edit menu sends Cut/Copy/Paste
extern bool Inserting_LineEditor;         // insert (TRUE) or overwrite mode, kept between edits
// The last event; after an edit it is the event that ended it (Tab, Return, a click...).
extern KeyCode LastKeyCode_LineEditor;
extern uint8_t LastKeyChar_LineEditor;
extern ModifierSet LastModifiers_LineEditor;
// Sees every event before it is interpreted; key code 0 or 1 makes the editor ignore it.
extern FilterProc_LineEditorType FilterProc_LineEditor;
extern char Stack_LineEditor[10][256];    // the history ring
extern int32_t StackIndex_LineEditor;     // the ring slot of the line being edited
extern int32_t DisplayLength_LineEditor;  // columns of the terminal field (79)

// Back to the start-up state: not editing, insert mode, empty history, the dummy filter.
void InitModule_LineEditor();

// Edits the text in a field of the viewport whose baseline starts at (x, y) and is `width`
// world units wide, until a finishing event. `maxLength` is limited to the text's capacity.
void ReadGraphicsString_LineEditor(GraphWindow viewport, double x, double y, double width,
                                   char* text, int high, int32_t maxLength,
                                   const qm::platform::Rect& clip);
// The same with the whole text selected at the start.
void ReadClearGraphicsString_LineEditor(GraphWindow viewport, double x, double y, double width,
                                        char* text, int high, int32_t maxLength,
                                        const qm::platform::Rect& clip);

// Clipboard requests for the running edit; carried out in place of the next event.
void DoCopy_LineEditor();
void DoCut_LineEditor();
void DoPaste_LineEditor();
void DummyFilter_LineEditor(KeyCode& key, uint8_t& character, ModifierSet& modifiers);

// Terminal input on the editor's terminal (Console_EditState), starting at its cursor.
void ReadString_LineEditor(char* text, int high);
void ReadClearString_LineEditor(char* text, int high);
// The editor's prompt line: whole text selected, keys through the editor's event source (macro
// record and replay); a mouse or window event ends it at once and leaves the text unchanged.
void ReadEditorString_LineEditor(char* text, int high);

template <std::size_t N> void ReadString_LineEditor(char (&t)[N]) {
  ReadString_LineEditor(t, int(N) - 1);
}
template <std::size_t N> void ReadClearString_LineEditor(char (&t)[N]) {
  ReadClearString_LineEditor(t, int(N) - 1);
}
template <std::size_t N> void ReadEditorString_LineEditor(char (&t)[N]) {
  ReadEditorString_LineEditor(t, int(N) - 1);
}

namespace qm::lineedit {

// While TRUE the running edit is a password: every character that reaches the text becomes
// '*', paste, copy and cut are refused, the history keys do nothing and the ring keeps an
// empty line instead of the text. The dialog framework sets it around a password item.
extern bool PasswordEdit;

// While TRUE, Escape ends the running edit with the text it started with (a cancelled edit)
// instead of deleting what lies before the cursor. The dialog framework sets it around the
// editing of an item in place, where Escape cancels the edit.
extern bool EscapeCancels;

// The terminal operations of the terminal front end and its event source. They are the
// terminal module's by default; tests put recording ones in their place.
struct TerminalOps {
  void (*write)(TerminalRecord*, const char* text, int high);
  void (*cub)(TerminalRecord*, int32_t n);
  void (*cuf)(TerminalRecord*, int32_t n);
  void (*cursorShow)(TerminalRecord*);
  void (*cursorOn)(TerminalRecord*);
  bool (*nextEvent)(TerminalRecord*, KeyCode&, uint8_t&, ModifierSet&);
  void (*readAgain)(TerminalRecord*);
};

extern TerminalOps Terminal;
const TerminalOps& RealTerminal();

}  // namespace qm::lineedit
