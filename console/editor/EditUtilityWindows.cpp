// The editor's buffers and their windows: which buffer is shown in which window, and the
// editing state of every buffer that is not current.
#include <algorithm>
#include <cstring>
#include <string>

#include "ANSITerm.h"
#include "BufferText.h"
#include "DrawPort.h"
#include "EditDisplay.h"
#include "EditState.h"
#include "EditUtility.h"
#include "Graphics.h"
#include "ModWindow.h"
#include "Mouse.h"
#include "ScrollBars.h"
#include "Shell.h"
#include "Strings.h"

// Keeps the editor's current buffer in the EditState variables and parks the state of the others
// in a record in each buffer's tag field. A switch saves the live variables into the outgoing
// record and then loads the incoming one, so a load without a prior save loses the cursor,
// selection and view. Window events travel the other way, from platform window to its owner
// terminal, to that terminal's user object, to the buffer, and are dropped when the buffer's
// record does not agree. Closing a window clears the handles in the record but leaves the
// placement and editing state for a later reopening.
WindowParameters DefaultWindowDescr_EditUtility;

namespace {

namespace qp = qm::platform;

static_assert(sizeof(BufferWindowState) <= sizeof(BufferDescriptor::tag),
              "the window record lives in the buffer's tag field");

// The organization value IsTextBuffer accepts; closing, saving and event routing pass over buffers
// with another value.
constexpr uint8_t kText = 3;
constexpr int32_t kDefaultKind = 8;   // title, grow and zoom boxes
constexpr int32_t kCascadeStep = 16;  // pixels between cascaded windows

// Multiplier for the cascade. It starts at 1, so the first window with a default placement lies 16
// pixels below and right of it, at top 62 and left 36.
int32_t OpenWindows_3 = 1;

// The record is zeroed before the read, so a nil buffer gives a record that IsOpen rejects and
// that SetState_30 turns into the default state.
BufferWindowState ReadState(BufferHandle buffer) {
  BufferWindowState s;
  std::memset(static_cast<void*>(&s), 0, sizeof s);
  if (buffer != nullptr) GetTagField_Buffer(buffer, &s, int32_t(sizeof s));
  return s;
}

// Replaces the whole record. Callers therefore start from ReadState and change their own fields,
// or they would wipe the handles, placement or cursor kept by others.
void WriteState(BufferHandle buffer, const BufferWindowState& s) {
  if (buffer != nullptr) SetTagField_Buffer(buffer, &s, int32_t(sizeof s));
}

// Compares addresses with the list of existing windows and does not look through the pointer, so a
// recorded window that is gone can still be asked about.
bool IsLiveWindow(qp::Window* w) {
  if (w == nullptr) return false;
  for (qp::Window* x : qp::Window::all())
    if (x == w) return true;
  return false;
}

// The open test. The recorded platform window is checked among the live ones first, so a
// window removed by other means is never looked into.
bool IsOpen(const BufferWindowState& s) {
  if (s.terminal == nullptr || s.window == nullptr || !IsLiveWindow(s.macWindow)) return false;
  WindowRecord* r = qm::FindWindowRecord(s.macWindow);
  // Being in the live list is not enough, since an address can be used again by a later window.
  // The viewport and the platform window must still name each other as they did when the record
  // was made.
  return r != nullptr && r->rootViewport == s.window && GetMacWindow_ModWindow(s.window) == s.macWindow;
}

bool IsTextBuffer(BufferHandle buffer) {
  return buffer != nullptr && GetOrganization_Buffer(buffer) == kText;
}

bool Live(TerminalRecord* t) { return t != nullptr && qm::terminal::IsTerminal(t); }

// The list buffer has a fixed title, other buffers show their name. The array starts zeroed and
// the length is capped at 32, so the result is bounded even when a name fills its space.
std::string Title(BufferHandle buffer) {
  char name[33] = {};
  if (buffer == List_Shell) {
    std::memcpy(name, ListTitle_Shell, sizeof ListTitle_Shell);
  } else {
    GetName_Buffer(buffer, name, 31);
  }
  return std::string(name, strnlen(name, 32));
}

// Copies what belongs to one buffer. The search direction is not among these fields: it carries
// over from buffer to buffer, except that SetDefaultState_29 sets it to forward.
void StoreEditParameters_31(BufferWindowState& s) {
  s.cursorLine = CursorLine_EditState;
  s.cursorColumn = CursorColumn_EditState;
  s.desiredColumn = DesiredColumn_EditState;
  s.selectActive = SelectActive_EditState;
  s.selectLine = SelectLine_EditState;
  s.selectColumn = SelectColumn_EditState;
  s.firstLine = FirstLine_EditState;
  s.firstColumn = FirstColumn_EditState;
  s.windowHeight = WindowHeight_EditState;
  s.windowWidth = WindowWidth_EditState;
  s.windowBandSize = WindowBandSize_EditState;
}

void SaveTargetState_33() {
  if (EditBuffer_EditState == nullptr) return;
  // Reading first keeps the terminal, window, signature and placement, which have no counterpart
  // among the live variables.
  BufferWindowState s = ReadState(EditBuffer_EditState);
  StoreEditParameters_31(s);
  WriteState(EditBuffer_EditState, s);
}

void SetDefaultState_29(BufferHandle buffer) {
  EditBuffer_EditState = buffer;
  CursorLine_EditState = 1;
  CursorColumn_EditState = 1;
  DesiredColumn_EditState = 1;
  Forward_EditState = true;
  FirstLine_EditState = 1;
  // Lines and columns count from 1, but this is the number of columns scrolled off at the left:
  // screen column c shows text column FirstColumn + c.
  FirstColumn_EditState = 0;
  SelectActive_EditState = false;
}

// Loads a buffer's record into the live variables and picks the terminal and window to draw in. It
// overwrites them without saving, so callers that still need the old state save it first.
void SetState_30(BufferHandle buffer) {
  BufferWindowState s = ReadState(buffer);
  const int32_t count = buffer != nullptr ? RecordCount_BufferText(buffer) : 0;
  if (s.cursorLine > count) {
    // A buffer that shrank pulls the cursor up to its last line, to the end of that line at
    // most; an emptied buffer keeps the cursor on its first line.
    s.cursorLine = std::max<int32_t>(1, count);
    s.cursorColumn = std::min<int32_t>(std::max<int32_t>(1, s.cursorColumn),
                                       int32_t(qm::editor::GetLine(buffer, s.cursorLine).size()) + 1);
    if (s.firstLine > s.cursorLine) s.firstLine = s.cursorLine;
  }
  if (s.firstColumn < 0) s.firstColumn = 0;
  // A record without a band size takes over the one in force for the previous buffer.
  if (s.windowBandSize <= 0) s.windowBandSize = WindowBandSize_EditState;
  EditBuffer_EditState = buffer;
  CursorLine_EditState = s.cursorLine;
  CursorColumn_EditState = s.cursorColumn;
  DesiredColumn_EditState = s.desiredColumn;
  SelectActive_EditState = s.selectActive;
  SelectLine_EditState = s.selectLine;
  SelectColumn_EditState = s.selectColumn;
  FirstLine_EditState = s.firstLine;
  FirstColumn_EditState = s.firstColumn;
  WindowHeight_EditState = s.windowHeight;
  WindowWidth_EditState = s.windowWidth;
  WindowBandSize_EditState = s.windowBandSize;
  // Without an open window of its own the buffer is edited in the console's terminal and window.
  if (IsOpen(s)) {
    Console_EditState = s.terminal;
    Window_EditState = s.window;
  } else {
    Console_EditState = RootTerminal_Shell;
    Window_EditState = RootWindow_Shell;
  }
  // A first line below 1 marks a record that was never filled from the editor. Its zero cursor and
  // view are replaced by the defaults, while the terminal and window chosen above stay.
  if (s.firstLine >= 1) return;
  SetDefaultState_29(buffer);
}

// The state for close and save: a text buffer with an open window; the placement follows the
// live window (moved or resized) unless it is the console's window.
bool GetBufferWindowState_32(BufferHandle buffer, BufferWindowState& s) {
  if (!IsTextBuffer(buffer)) return false;
  s = ReadState(buffer);
  if (!IsOpen(s)) return false;
  if (s.window != RootWindow_Shell) GetWindowParameters_ModWindow(s.window, s.placement);
  return true;
}

// Called back by the terminal, whose user object is the buffer passed to SetEventProcs_ANSITerm
// when the window was made.
void UpdateProc_39(TerminalRecord* t) {
  if (t != nullptr) UpdateBuffer_EditUtility(static_cast<BufferHandle>(t->userObject), false);
}

void ResizeProc_40(TerminalRecord* t) {
  if (t == nullptr) return;
  // A resize makes that buffer the current one, brings its window forward and redraws it,
  // whichever buffer was being edited before.
  SetupBuffer_EditUtility(static_cast<BufferHandle>(t->userObject), true, false, true);
  ResetCursorPosition_EditDisplay();
}

// Makes the window first and the terminal inside it. When the terminal fails the window is removed
// again, so a FALSE result leaves nothing behind and the handles in s are untouched.
bool DoCreateEditTerminal_42(BufferHandle buffer, int32_t resource, int32_t kind, bool inFront,
                             bool closeBox, bool visible, BufferWindowState& s) {
  const std::string title = Title(buffer);
  GraphWindow w = Create_ModWindow(resource, s.placement, kind, title.c_str(),
                                   int(title.size()) - 1, inFront, closeBox, visible);
  if (w == nullptr) return false;
  TerminalRecord* t = Create_ANSITerm(true, w);
  if (t == nullptr) {
    Remove_ModWindow(w);
    return false;
  }
  qm::PutBytes(s.signature, "EDIT\0\0\0\0");
  s.window = w;
  s.terminal = t;
  s.macWindow = GetMacWindow_ModWindow(w);
  Create_ScrollBars(t);
  // The owner is what MacWindowToBufferHandle_43 follows from an event's window back to the
  // terminal and its buffer.
  if (s.macWindow != nullptr) s.macWindow->setOwner(t);
  SetEventProcs_ANSITerm(t, UpdateProc_39, ResizeProc_40, buffer);
  if (inFront) Show_ScrollBars(t, true);
  return true;
}

// Platform window to buffer and terminal: the window's reference value is a live terminal whose
// user object is a text buffer with this window open.
bool MacWindowToBufferHandle_43(qp::Window* window, BufferHandle& buffer, TerminalRecord*& t) {
  // Both results are nil unless all tests pass, so callers may not use them after FALSE. The owner
  // is checked to be a live terminal before its user object is read.
  buffer = nullptr;
  t = nullptr;
  if (!IsLiveWindow(window)) return false;
  auto* candidate = static_cast<TerminalRecord*>(window->owner());
  if (!Live(candidate)) return false;
  auto* b = static_cast<BufferHandle>(candidate->userObject);
  if (!IsTextBuffer(b)) return false;
  const BufferWindowState s = ReadState(b);
  if (!IsOpen(s) || s.macWindow != window) return false;
  buffer = b;
  t = candidate;
  return true;
}

}  // namespace

void Initialize_EditUtility() {
  // The placement is all zero until this runs, so it must come before a window is opened with
  // useDefault.
  DefaultWindowDescr_EditUtility =
      WindowParameters{46, 20, 472, 536, int16_t(Courier_Graphics), 10};
  OpenWindows_3 = 1;
}

bool CreateEditTerminal_EditUtility(BufferHandle buffer, int32_t resource,
                                    const WindowParameters& placement, int32_t kind, bool inFront,
                                    bool closeBox, bool visible, GraphWindow& window,
                                    TerminalRecord*& terminal) {
  window = nullptr;
  terminal = nullptr;
  if (buffer == nullptr) return false;
  BufferWindowState s = ReadState(buffer);
  s.placement = placement;
  if (!DoCreateEditTerminal_42(buffer, resource, kind, inFront, closeBox, visible, s)) return false;
  window = s.window;
  terminal = s.terminal;
  return true;
}

bool CreateBufferWindow_EditUtility(BufferHandle buffer, const WindowParameters& placement,
                                    int32_t kind, bool useDefault, bool inFront, bool visible) {
  if (buffer == nullptr) return false;
  MessageClear_EditDisplay();
  if (Live(Console_EditState)) CursorHide_ANSITerm(Console_EditState);
  // The save has to precede the read below. If the buffer is the current one, its record would
  // otherwise hold an old cursor and view, and the later writes would store them again.
  SaveEditState_EditUtility();
  BufferWindowState s = ReadState(buffer);
  if (IsOpen(s)) {
    Console_EditState = s.terminal;
    Window_EditState = s.window;
    return false;
  }
  if (useDefault) {
    if (OpenWindows_3 < 1) OpenWindows_3 = 1;
    const int32_t offset = kCascadeStep * OpenWindows_3;
    // A top of 0 means no placement was kept yet. With OpenWindows_3 at 2 the offset is 32, which
    // gives top 78, left 52, bottom 504 and right 568.
    if (s.placement.top == 0) {
      const WindowParameters& d = DefaultWindowDescr_EditUtility;
      s.placement = WindowParameters{int16_t(d.top + offset), int16_t(d.left + offset),
                                     int16_t(d.bottom + offset), int16_t(d.right + offset),
                                     d.font, d.size};
    }
    // A remembered placement is clipped as well, since the screen may have changed since the
    // window was last there.
    ClipToActiveScreen_ModWindow(s.placement);
  } else {
    s.placement = placement;
  }
  // Stored before the window is made, so the placement is kept even when the creation fails.
  WriteState(buffer, s);
  const bool ok =
      DoCreateEditTerminal_42(buffer, 0, kind, inFront && visible, true, visible, s);
  if (ok) {
    // From this second write on the record holds the handles, and IsOpen and the event lookup
    // recognize the window.
    WriteState(buffer, s);
    // The list has a console variable of its own and does not advance the cascade.
    if (buffer == List_Shell) {
      ListConsole_EditState = s.terminal;
    } else {
      ++OpenWindows_3;
    }
  }
  return ok;
}

bool OpenBufferWindow_EditUtility(BufferHandle buffer, bool inFront) {
  // With useDefault set the placement argument is not looked at; the kept or cascaded one decides.
  return CreateBufferWindow_EditUtility(buffer, DefaultWindowDescr_EditUtility, kDefaultKind,
                                        true, inFront, true);
}

bool CloseBufferWindow_EditUtility(BufferHandle buffer) {
  BufferWindowState s;
  // This also reads the live placement into s while the window still exists, so that a reopening
  // with useDefault finds its old place. The cursor and view written below are those last saved:
  // for the current buffer, save the editing state before calling.
  if (!GetBufferWindowState_32(buffer, s)) return false;
  // The editor must not keep drawing into a terminal that goes away.
  const bool wasTarget = Console_EditState == s.terminal;
  // The console's terminal and window are shared by buffers without a window, so they outlive the
  // close. For others the terminal goes before the window it draws in.
  if (s.terminal != RootTerminal_Shell) Close_ANSITerm(s.terminal);
  if (s.window != RootWindow_Shell) {
    s.signature[0] = 0;
    Remove_ModWindow(s.window);
  }
  if (buffer == List_Shell) ListConsole_EditState = nullptr;
  if (wasTarget) {
    Console_EditState = RootTerminal_Shell;
    Window_EditState = RootWindow_Shell;
  }
  // With the handles cleared, IsOpen fails for this record and late events for the window find no
  // buffer.
  s.terminal = nullptr;
  s.window = nullptr;
  s.macWindow = nullptr;
  --OpenWindows_3;
  WriteState(buffer, s);
  return true;
}

BufferHandle CloseFrontWindow_EditUtility() {
  BufferHandle buffer;
  TerminalRecord* t;
  if (!MacWindowToBufferHandle_43(qp::Window::front(), buffer, t)) return nullptr;
  MessageClear_EditDisplay();
  // Must come before the close, which reads the record again and writes it back.
  SaveEditState_EditUtility();
  return CloseBufferWindow_EditUtility(buffer) ? buffer : nullptr;
}

bool BufferWindowIsOpen_EditUtility(BufferHandle buffer) {
  return IsTextBuffer(buffer) && IsOpen(ReadState(buffer));
}

void SaveEditState_EditUtility() { SaveTargetState_33(); }

// Refreshes the kept placement from the live window; the stored cursor and view are written back
// as they were. FALSE without an open window.
bool SaveBufferState_EditUtility(BufferHandle buffer) {
  BufferWindowState s;
  if (!GetBufferWindowState_32(buffer, s)) return false;
  WriteState(buffer, s);
  return true;
}

// Works without an open window too, and then sets where the next opening with useDefault puts it.
// While a window of its own is open, closing or SaveBufferState_EditUtility replaces this value
// with the live placement.
void SaveWindowSize_EditUtility(BufferHandle buffer, const WindowParameters& placement) {
  if (buffer == nullptr) return;
  BufferWindowState s = ReadState(buffer);
  s.placement = placement;
  WriteState(buffer, s);
}

void SetupBuffer_EditUtility(BufferHandle buffer, bool redraw, bool scrollToEnd, bool toFront) {
  if (EditBuffer_EditState != nullptr) {
    SaveEditState_EditUtility();
    const bool numbers = ShowLineNumbers_EditState;
    ShowLineNumbers_EditState = false;
    MessageActive_EditState = false;
    // Acts on the outgoing buffer's terminal, so it has to run before SetState_30 changes the
    // target. Line numbers are switched off just for this call and then put back.
    RestoreLastLine_EditDisplay();
    ShowLineNumbers_EditState = numbers;
  }
  MessageActive_EditState = false;
  SetState_30(buffer);
  if (toFront) BringToFront_ModWindow(Window_EditState);
  // Window_EditState may be the console's window here, which then takes the title of the buffer
  // edited in it.
  if (buffer != nullptr && qm::RecordOfRoot(Window_EditState) != nullptr) {
    const std::string title = Title(buffer);
    SetTitle_ModWindow(Window_EditState, title.c_str(), int(title.size()) - 1);
  }
  TerminalRecord* t = Console_EditState;
  if (Live(t)) SetSize_ANSITerm(t);
  if (scrollToEnd) {
    // The display state is brought up to date without drawing; the next update draws it.
    const bool clip = Live(t);
    const Rect kept = clip ? t->clipRect : Rect{};
    if (clip) qm::terminal::SetClip(t, Rect{0, 0, 1, 1});
    const int32_t last = qm::editor::LineCount();
    CursorLine_EditState = last;
    CursorColumn_EditState = int32_t(qm::editor::GetLine(buffer, last).size()) + 1;
    DesiredColumn_EditState = CursorColumn_EditState;
    FirstLine_EditState = std::max<int32_t>(1, CursorLine_EditState - WindowHeight_EditState + 1);
    NewDisplay_EditDisplay();
    InsertionPoint_EditDisplay();
    if (clip) qm::terminal::SetClip(t, kept);
  } else if (redraw) {
    NewDisplay_EditDisplay();
  }
  if (Live(t)) Show_ScrollBars(t, toFront);
}

// Borrows the live variables for the drawing: the current buffer's state is saved, the other one
// loaded and drawn, and the first loaded again. The drawing port is put back too, so the caller
// continues in the port it had.
void UpdateBuffer_EditUtility(BufferHandle buffer, bool scrollToEnd) {
  if (buffer == nullptr) return;
  SaveEditState_EditUtility();
  BufferHandle current = EditBuffer_EditState;
  const bool message = MessageActive_EditState;
  MessageActive_EditState = false;
  qp::DrawPort* port = qp::CurrentPort();
  SetState_30(buffer);
  if (Live(Console_EditState)) SetSize_ANSITerm(Console_EditState);
  // Moves the view but not the cursor, unlike SetupBuffer_EditUtility with the same flag.
  if (scrollToEnd)
    FirstLine_EditState =
        std::max<int32_t>(1, qm::editor::LineCount() - WindowHeight_EditState + 1);
  NewDisplay_EditDisplay();
  if (message && buffer == current) {
    Message_EditDisplay(MessageText_EditState, int(sizeof MessageText_EditState) - 1);
  }
  // Saves the state of the buffer just drawn, including a view moved to the end, before the
  // variables return to the current buffer.
  SaveEditState_EditUtility();
  SetState_30(current);
  qp::SetCurrentPort(port);
}

int32_t FirstShownLine_EditUtility(BufferHandle buffer) {
  if (!BufferWindowIsOpen_EditUtility(buffer)) return 0;
  return buffer == EditBuffer_EditState ? FirstLine_EditState : ReadState(buffer).firstLine;
}

void SetFirstShownLine_EditUtility(BufferHandle buffer, int32_t first) {
  if (!BufferWindowIsOpen_EditUtility(buffer)) return;
  // A stored 0 would make SetState_30 take the buffer for one never shown and send its cursor back
  // to the start.
  first = std::max<int32_t>(1, first);
  if (buffer == EditBuffer_EditState) {
    FirstLine_EditState = first;
    return;
  }
  BufferWindowState s = ReadState(buffer);
  s.firstLine = first;
  WriteState(buffer, s);
}

void ActivateWindow_EditUtility(qp::Window* window, bool active) {
  BufferHandle buffer;
  TerminalRecord* t;
  if (!MacWindowToBufferHandle_43(window, buffer, t)) return;
  // Hidden on both activation and deactivation; windows that belong to no buffer have already been
  // left alone.
  CursorHide_ANSITerm(t);
  if (active) {
    if (MessageActive_EditState && buffer == EditBuffer_EditState)
      Message_EditDisplay(MessageText_EditState, int(sizeof MessageText_EditState) - 1);
    Update_ScrollBars(t);
  } else {
    SetArrowCursor_Mouse();
  }
  Show_ScrollBars(t, active);
}

bool BringToFront_EditUtility(qp::Window* window) {
  // Runs before the lookup, so the cursor is hidden even when the window turns out not to be a
  // buffer's and the result is FALSE.
  if (Live(Console_EditState)) CursorHide_ANSITerm(Console_EditState);
  BufferHandle buffer;
  TerminalRecord* t;
  if (!MacWindowToBufferHandle_43(window, buffer, t)) return false;
  SetupBuffer_EditUtility(buffer, false, false, true);
  return true;
}

bool UpdateMacWindow_EditUtility(qp::Window* window) {
  BufferHandle buffer;
  TerminalRecord* t;
  if (!MacWindowToBufferHandle_43(window, buffer, t)) return false;
  UpdateBuffer_EditUtility(buffer, false);
  return true;
}

void ZoomBufferWindow_EditUtility(BufferHandle buffer, bool zoomOut) {
  if (buffer == nullptr) return;
  const BufferWindowState s = ReadState(buffer);
  TerminalRecord* t = Console_EditState;
  GraphWindow w = Window_EditState;
  // A buffer without an open window zooms the window the editor currently draws in.
  if (IsOpen(s)) t = s.terminal, w = s.window;
  FirstColumn_EditState = 0;
  if (Live(t) && t->horizontalBar != nullptr) qm::scrollbars::SetValue(t, t->horizontalBar, 0);
  if (zoomOut) {
    ZoomOut_ModWindow(w);
  } else {
    ZoomIn_ModWindow(w);
  }
  // Keeps the zoomed placement for a later reopening; without an open window this does nothing.
  SaveBufferState_EditUtility(buffer);
}

// The comparison is exact, so "list" in small letters gives 0.
int32_t BufferKind_EditUtility(const char* name, int high) {
  const std::string n = qm::editor::Text(name, high);
  if (n == "Command") return 1;
  if (n == "List") return 2;
  return 0;
}

BufferWindowState qm::editor::WindowState(BufferHandle buffer) { return ReadState(buffer); }
