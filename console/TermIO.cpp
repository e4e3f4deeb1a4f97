#include "TermIO.h"

#include "ANSITerm.h"
#include "Alert.h"
#include "Buffer.h"
#include "ConsoleLink.h"
#include "BufferText.h"
#include "Decode.h"
#include "DrawPort.h"
#include "EditState.h"
#include "EditUtility.h"
#include "RealTime.h"
#include "Shell.h"
#include "Strings.h"
#include "SystemServices.h"

#include <algorithm>
#include <cstring>

bool Written_TermIO = false;

namespace {

constexpr int kLineHigh = 255; // the accumulator keeps 255 characters
constexpr int kFieldHigh = 79; // numbers are formatted in an 80-character string

char BufferString_2[kLineHigh + 1];
bool NewLine_3 = true;
bool Storing_ = false;  // a line of the writers goes into "List"
bool highlight = false;
std::vector<std::string> alertLines;

// The pool under the console buffer can be released (Shutdown_Buffer at the end of the run,
// InitModule_Buffer in tests); the handle is used only while it still names "/Shell/List".
TextBuffer ListStore() {
  if (List_Shell == nullptr) return nullptr;
  if (Lookup_Buffer("/Shell/List") != List_Shell) return nullptr;
  return List_Shell;
}

void StoreLine() {
  if (TextBuffer list = ListStore()) {
    const int32_t before = RecordCount_BufferText(list);
    Storing_ = true;
    Append_BufferText(list, BufferString_2);
    Storing_ = false;
    // A full store drops its oldest line: every line moves up by one number while the window
    // keeps showing the same text.
    const int32_t first = FirstShownLine_EditUtility(list);
    if (first > 1 && RecordCount_BufferText(list) == before)
      SetFirstShownLine_EditUtility(list, first - 1);
  }
  BufferString_2[0] = 0;
}

// The terminal that shows "List", or nullptr; a closed terminal is no longer used.
TerminalRecord* ListTerminal() {
  TerminalRecord* t = ListConsole_EditState;
  return qm::terminal::IsTerminal(t) ? t : nullptr;
}

// Keeps the caller's drawing port across the console's own drawing.
class SavedPort {
 public:
  SavedPort() : port_(qm::platform::CurrentPort()) {}
  ~SavedPort() { qm::platform::SetCurrentPort(port_); }
  SavedPort(const SavedPort&) = delete;
  SavedPort& operator=(const SavedPort&) = delete;

 private:
  qm::platform::DrawPort* port_;
};

// The console writes on the bottom line of its terminal: the cursor goes to column 1 of the
// scroll region's last line, and a new line scrolls the region up by one.
//
// When the terminal is the notebook's window, its screen is also the editor's view of "List"
// (row r shows line first + r - 1), which every redraw of the window draws again. The new line
// then goes on the row after the last stored line, so the screen stays that view: the bottom
// line once the notebook fills the window, the row below the last line before that. A scroll
// moves the view's first line along, and a window that shows another part of the notebook
// (scrolled back, or from before lines were removed) is first redrawn at its end.
void BottomOfScreen_23() {
  TerminalRecord* t = ListTerminal();
  if (t == nullptr) return;
  SavedPort saved;
  TextBuffer list = ListStore();
  const int32_t rows = t->bottomMargin;
  int32_t first = list != nullptr && qm::editor::WindowState(list).terminal == t
                      ? FirstShownLine_EditUtility(list)
                      : 0;
  if (first < 1 || rows < 1) {
    CUP_ANSITerm(t, 2147483647, 1);
    NEL_ANSITerm(t);
    return;
  }
  const int32_t next = RecordCount_BufferText(list) + 1;  // the line about to be written
  if (next < first || next - first > rows) {
    UpdateBuffer_EditUtility(list, true);
    first = FirstShownLine_EditUtility(list);
  }
  const int32_t row = next - first + 1;
  if (row > rows) {
    CUP_ANSITerm(t, rows, 1);
    NEL_ANSITerm(t);
    SetFirstShownLine_EditUtility(list, first + 1);
  } else {
    CUP_ANSITerm(t, row, 1);
    ELe_ANSITerm(t);
  }
  // A view scrolled to the right shows each line from its first shown column on; the new
  // line is drawn the same way (the terminal skips the characters left of the window).
  const int32_t firstColumn = list == EditBuffer_EditState
                                  ? FirstColumn_EditState
                                  : qm::editor::WindowState(list).firstColumn;
  if (firstColumn > 0) CUP_ANSITerm(t, t->line + 1, 1 - firstColumn);
}

void WritePart(const char* text, int high);
void NewLine();

// A line break inside the text (a multi-line alert message) starts a new console line: drawn
// as a character it would show as a box.
void DoWriteString_24(const char* text, int high) {
  if (text == nullptr || high < 0) return;
  const int n = int(strnlen(text, std::size_t(high) + 1));
  int start = 0;
  for (int i = 0; i < n; ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    if (i > start) WritePart(text + start, i - start - 1);
    NewLine();
    start = i + 1;
  }
  if (start == 0) WritePart(text, high);
  else if (start < n) WritePart(text + start, n - start - 1);
}

// A text longer than the line has room for goes on on further lines: every character is kept.
void WritePart(const char* text, int high) {
  const int n = text == nullptr || high < 0 ? 0 : int(strnlen(text, std::size_t(high) + 1));
  int at = 0;
  do {
    if (NewLine_3) BottomOfScreen_23();
    const int room = kLineHigh - int(strnlen(BufferString_2, sizeof BufferString_2));
    if (room <= 0) {
      NewLine();
      continue;
    }
    const int part = std::min(n - at, room);
    if (part > 0) {
      Concat_Strings(BufferString_2, kLineHigh, text + at, part - 1);
      if (TerminalRecord* t = ListTerminal()) {
        SavedPort saved;
        Write_ANSITerm(t, text + at, part - 1);
        Update_ANSITerm(t);
      }
    }
    at += part;
    Written_TermIO = true;
    NewLine_3 = false;
    if (at < n) NewLine();
  } while (at < n);
}
template <std::size_t N> void DoWriteString_24(const char (&text)[N]) {
  DoWriteString_24(text, int(N) - 1);
}

void WriteField(const char (&field)[kFieldHigh + 1]) {
  DoWriteString_24(field, kFieldHigh);
}

void NewLine() {
  StoreLine();
  if (NewLine_3) BottomOfScreen_23();
  Written_TermIO = true;
  NewLine_3 = true;
}

} // namespace

void InitModule_TermIO() {
  BufferString_2[0] = 0;
  NewLine_3 = true;
  Written_TermIO = false;
  highlight = false;
  alertLines.clear();
  // Base and frame report through these; they cannot include the console.
  qm::InstallConsoleLink({&WriteString_TermIO, &WriteLn_TermIO, &WriteAlertLine_TermIO});
}

void WriteString_TermIO(const char* text, int high) {
  DoWriteString_24(text, high);
}

void Write_TermIO(char c) {
  const char text[2] = {c, 0};
  DoWriteString_24(text, 0);
}

void WriteLn_TermIO() { NewLine(); }

void WriteLine_TermIO(const char* text, int high) {
  WriteString_TermIO(text, high);
  WriteLn_TermIO();
}

void WriteInt_TermIO(int32_t value, int32_t width) {
  char field[kFieldHigh + 1] = "";
  Integer_Decode(value, field, width);
  WriteField(field);
}

void WriteCard_TermIO(uint32_t value, int32_t width) {
  char field[kFieldHigh + 1] = "";
  Cardinal_Decode(value, field, width);
  WriteField(field);
}

// Addresses are 64 bits wide here; those that fit 32 bits print exactly as cardinals.
void WriteAddress_TermIO(const void* address, int32_t width) {
  const uint64_t value = reinterpret_cast<uintptr_t>(address);
  if (value <= UINT32_MAX) {
    WriteCard_TermIO(uint32_t(value), width);
    return;
  }
  char digits[24];
  int n = 0;
  for (uint64_t v = value; v != 0; v /= 10)
    digits[n++] = char('0' + v % 10);
  char field[kFieldHigh + 1] = "";
  int length = 0;
  if (width > kFieldHigh) width = kFieldHigh;
  if (width > 0 && n > width) {
    for (; length < width; ++length)
      field[length] = '*';
  } else {
    for (int i = n; i < width; ++i)
      field[length++] = ' ';
    while (n > 0)
      field[length++] = digits[--n];
  }
  field[length] = 0;
  WriteField(field);
}

void WriteHex_TermIO(uint32_t value, int32_t width) {
  int32_t needed = 1;
  for (uint32_t v = value >> 4; v != 0; v >>= 4)
    ++needed;
  if (width < needed) width = needed;
  char field[kFieldHigh + 1] = "";
  Hexadecimal_Decode(value, field, width);
  WriteField(field);
}

void WriteReal_TermIO(double x, int32_t width, int32_t digits) {
  const int32_t n = digits + 7;
  char field[kFieldHigh + 1] = "";
  if (width < n) {
    // A width of 0 or less writes nothing.
    for (int32_t i = 0; i < width && i < kFieldHigh; ++i)
      field[i] = '*';
    field[width > 0 ? (width < kFieldHigh ? width : kFieldHigh) : 0] = 0;
  } else {
    int32_t blanks = width - n;
    if (blanks > kFieldHigh) blanks = kFieldHigh;
    for (int32_t i = 0; i < blanks; ++i)
      field[i] = ' ';
    field[blanks] = 0;
    Scientific_Decode(x, field, n);
  }
  WriteField(field);
}

void WriteRealFixed_TermIO(double x, int32_t width, int32_t decimals) {
  char field[kFieldHigh + 1] = "";
  Fixed_Decode(x, field, width, decimals);
  WriteField(field);
}

void WriteEngineering_TermIO(double x, int32_t width, int32_t digits) {
  char field[kFieldHigh + 1] = "";
  int32_t blanks = width - digits;
  if (blanks > kFieldHigh) blanks = kFieldHigh;
  int32_t i = 0;
  for (; i < blanks; ++i)
    field[i] = ' ';
  field[i] = 0;
  Engineering_Decode(x, field, digits);
  WriteField(field);
}

void WriteSet16_TermIO(uint16_t set, int32_t width) {
  char field[kFieldHigh + 1] = "";
  Set16_Decode(set, field, width, width);
  WriteField(field);
}

void WriteSet32_TermIO(uint32_t set, int32_t width) {
  char field[kFieldHigh + 1] = "";
  Set32_Decode(set, field, width, width);
  WriteField(field);
}

void WriteTime_TermIO(double time) {
  char text[32] = "";
  ToTime_RealTime(time, text, true);
  DoWriteString_24(text, 31);
}

void WriteDate_TermIO(double time) {
  char text[32] = "";
  ToDate_RealTime(time, text, true, true);
  DoWriteString_24(text, 31);
}

void WriteBoolean_TermIO(bool value) {
  if (value)
    DoWriteString_24(" TRUE");
  else
    DoWriteString_24("FALSE");
}

namespace {
void HighlightedLine(const char* line, int high) {
  Flush_TermIO();
  SetHighlight_TermIO(true);
  WriteLine_TermIO(line, high);
  SetHighlight_TermIO(false);
}

void ToldLine(qm::AlertKind kind, std::string_view line) {
  HighlightedLine(qm::ViewText(line), qm::ViewHigh(line));
  alertLines.emplace_back(line);
  qm::RecordAlert(kind, line);
  Sys_Beep(1);
}
} // namespace

void WriteAlertLine_TermIO(const char* line, int high) {
  if (line != nullptr && high >= 0)
    return ToldLine(qm::AlertKind::Failure, {line, strnlen(line, std::size_t(high) + 1)});
  HighlightedLine(line, high);
  Sys_Beep(1);
}

namespace qm {
void WriteNoticeLine(std::string_view line) { ToldLine(AlertKind::Notice, line); }
void WriteLeftOutLine(std::string_view line) { ToldLine(AlertKind::LeftOut, line); }
} // namespace qm

// The attribute applies to the editor's console terminal and to the terminal the console
// echoes on (the notebook's window, also while the editor works in another window); without
// either only the state is kept.
void SetHighlight_TermIO(bool on) {
  highlight = on;
  SavedPort saved;
  TerminalRecord* t = Console_EditState;
  if (qm::terminal::IsTerminal(t)) SGR_ANSITerm(t, on ? 1 : 0);
  TerminalRecord* list = ListTerminal();
  if (list != nullptr && list != t) SGR_ANSITerm(list, on ? 1 : 0);
}

void Flush_TermIO() {
  if (BufferString_2[0] != 0) StoreLine();
  Written_TermIO = false;
  NewLine_3 = true;
}

void ClearScreen_TermIO() {
  StoreLine();
  if (TextBuffer list = ListStore()) {
    Storing_ = true;
    Append_BufferText(list, " (* ------------------------------------------------------------ *) ");
    Storing_ = false;
  }
  if (TerminalRecord* t = ListTerminal()) {
    SavedPort saved;
    EDc_ANSITerm(t);
  }
  Written_TermIO = true;
  NewLine_3 = true;
}

// Pushes the drawing of the editor's window to the screen at once.
void ForceUpdate_TermIO() {
  if (ListTerminal() != nullptr) ForceUpdate_Graphics(Window_EditState);
}

namespace qm {
bool ConsoleStoring() { return Storing_; }

std::vector<std::string>& ConsoleAlertLines() {
  return alertLines;
}
} // namespace qm

namespace qm::console_record {

const std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  lines.clear();
  TextBuffer list = ListStore();
  const int32_t count = RecordCount_BufferText(list);
  for (int32_t n = 1; n <= count; ++n) {
    char line[kLineHigh + 2] = "";
    Get_BufferText(list, n, line, kLineHigh + 1);
    lines.emplace_back(line, strnlen(line, sizeof line));
  }
  return lines;
}

const std::string& Pending() {
  static std::string pending;
  pending.assign(BufferString_2);
  return pending;
}

std::string Text() {
  std::string text;
  for (const std::string& line : Lines())
    text += line + "\n";
  return text + Pending();
}

void Clear() {
  if (ListStore() == nullptr) {
    Enter_Buffer("/Shell", 1);
    List_Shell = Enter_Buffer("/Shell/List", 3);
    SetMaxRecords_BufferText(List_Shell, 20000);
  }
  if (TextBuffer list = ListStore()) Remove_BufferText(list, 1, RecordCount_BufferText(list));
  InitModule_TermIO();
}

} // namespace qm::console_record
