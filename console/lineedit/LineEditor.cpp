/*
 * Edits one line of text, either at a terminal cursor or in a field of a graphics window. An entry
 * function resets the shared edit state, installs one set of front-end function pointers and loads
 * the caller's text; then it loops: fetch an event, pass it to the filter, interpret it. The
 * interpreter reaches buffer and screen through those pointers, so the key rules are the same for
 * both front ends. The loop ends when finished_13 is set, and the buffer is then copied back to
 * the caller. Since buffer, position and selection are file-level variables, one edit must end
 * before another starts.
 */
#include "LineEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ANSIEvents.h"
#include "ANSITerm.h"
#include "Alert.h"
#include "BufferText.h"
#include "EditDisplay.h"
#include "EditState.h"
#include "Events.h"
#include "MacEnv.h"
#include "Menus.h"
#include "Mouse.h"
#include "ScrapUtil.h"
#include "Strings.h"
#include "SysTime.h"

char InputBuffer_LineEditor[256];
bool Editting_LineEditor = false;
bool Inserting_LineEditor = true;
KeyCode LastKeyCode_LineEditor = 1;
uint8_t LastKeyChar_LineEditor = 0;
ModifierSet LastModifiers_LineEditor = 0;
// Gets the key code, character and modifiers by reference before they are interpreted, so it can
// change them; setting the code to 0 swallows the event. The read loops also call it when no event
// has arrived.
FilterProc_LineEditorType FilterProc_LineEditor = DummyFilter_LineEditor;
// Ring of earlier lines. Each slot holds up to 255 characters and a terminating NUL;
// StackIndex_LineEditor is the slot the current edit will be stored in.
char Stack_LineEditor[10][256];
int32_t StackIndex_LineEditor = 0;
// Width of the terminal field in cells. A text of this length or more shows its first width - 1
// characters, and the last cell shows the text's final character. The terminal cursor stands in
// cell min(position, width - 1), and the terminal functions below all keep to this.
int32_t DisplayLength_LineEditor = 79;

namespace qm::lineedit {

// Neither this flag nor EscapeCancels is cleared at the end of an edit, so a caller that sets one
// must reset it before the next ordinary edit.
bool PasswordEdit = false;
bool EscapeCancels = false;

namespace {
void Write(TerminalRecord* t, const char* text, int high) { Write_ANSITerm(t, text, high); }
}  // namespace

const TerminalOps& RealTerminal() {
  static const TerminalOps ops{Write,         CUB_ANSITerm,       CUF_ANSITerm,
                               CursorShow_ANSITerm, CursorOn_ANSITerm, NextEvent_ANSITerm,
                               ReadAgain_ANSITerm};
  return ops;
}

// A copy of the table, so entries can be replaced without changing the real one. The
// function-local static makes sure the source is built before this initialiser reads it.
TerminalOps Terminal = RealTerminal();

}  // namespace qm::lineedit

namespace {

constexpr int32_t kMaxText = 255;

using qm::lineedit::Terminal;

// Insertion point, counted in characters before it. 0 <= Position_10 <= AktInputLength_9 <= 255
// must hold, because the buffer is indexed with it unchecked.
int32_t Position_10 = 0;
int32_t AktInputLength_9 = 0;
// Set to false by the "Clear" entry points before the edit starts, so StartEdit must leave it
// alone; EndEdit puts it back to true for the next edit.
bool CursorMode_14 = true;   // FALSE: the whole text is selected
bool DeleteAll_15 = true;
bool finished_13 = true;
uint8_t Action_16 = 0;       // 0 none, 1 paste, 2 cut, 3 copy

// The front end.
void (*GoLeft_17)(int32_t n) = nullptr;
void (*GoRight_18)(int32_t n) = nullptr;
void (*Insert_6)(uint8_t c) = nullptr;
void (*Replace_7)(uint8_t c) = nullptr;
void (*Delete_5)(int32_t n) = nullptr;
void (*Restore_19)(const std::string& text) = nullptr;
void (*MouseEvent_20)() = nullptr;
void (*RewriteInputBuffer_21)() = nullptr;

// Graphics front end state.
GraphWindow Target_22 = nullptr;
double XStart_23 = 0, YStart_24 = 0, XLength_25 = 0;
double TextHeight_8 = 0;
std::string DisString_26;
bool VerticalCursor_12 = true;
uint32_t BlinkTime_27 = 0;
bool CursorVisible_4 = false;
uint32_t MouseDoubleTime_3 = 0;
qm::platform::Point MousePosition_2;
qm::platform::Rect Clip_28;

std::string Text() { return std::string(InputBuffer_LineEditor, AktInputLength_9); }

// Cuts at 255 characters so that the NUL still fits in the 256-byte buffer. The position is not
// adjusted: a caller that shortens the text must correct Position_10 itself.
void SetText(const std::string& s) {
  const std::size_t n = std::min<std::size_t>(s.size(), kMaxText);
  std::memcpy(InputBuffer_LineEditor, s.data(), n);
  InputBuffer_LineEditor[n] = '\0';
  AktInputLength_9 = int32_t(n);
}

std::string Cut255(const std::string& s) { return s.substr(0, std::min<std::size_t>(s.size(), kMaxText)); }

// The star itself goes into the buffer, so for typed characters the caller gets stars back and
// must collect the real ones elsewhere, for instance in the filter.
uint8_t Masked(uint8_t c) { return qm::lineedit::PasswordEdit ? uint8_t('*') : c; }

// ---------------------------------------------------------------- terminal front end

TerminalRecord* Term() { return Console_EditState; }

// The terminal takes the index of the last character, not a length, hence size - 1. An empty
// string would give -1 and is dropped here.
void TWrite(const std::string& s) {
  if (s.empty()) return;
  Terminal.write(Term(), s.c_str(), int(s.size()) - 1);
}
void TBack(int32_t n) {
  if (n > 0) Terminal.cub(Term(), n);
}
void TForward(int32_t n) {
  if (n > 0) Terminal.cuf(Term(), n);
}
void TShow() { Terminal.cursorShow(Term()); }

// Moves the terminal cursor only by the cells that are visible. With a width of 79, going from
// position 100 to 70 moves it 78 - 70 = 8 cells, since it stood in the last cell; going from 100
// to 90 does not move it at all.
void AGoLeft_14(int32_t n) {
  const int32_t D = DisplayLength_LineEditor, P = Position_10;
  n = std::min(n, P);
  if (n <= 0) return;
  if (P < D - 1) {
    TBack(n);
  } else if (P - n < D - 1) {
    TBack((D - 1) - (P - n));
  }
  Position_10 = P - n;
  TShow();
}

// Mirror of AGoLeft_14: the cursor stops in the last cell however far the position runs on. From
// 70 to 90 with a width of 79 it moves 78 - 70 = 8 cells.
void AGoRight_15(int32_t n) {
  const int32_t D = DisplayLength_LineEditor, P = Position_10;
  n = std::min(n, AktInputLength_9 - P);
  if (n <= 0) return;
  if (P + n < D - 1) {
    TForward(n);
  } else if (P < D - 1) {
    TForward((D - 1) - P);
  }
  Position_10 = P + n;
  TShow();
}

// Rewrites the text from the insertion point on, then steps back to just after the new character.
// At position 10 of a 20-character text it writes 11 characters and goes back 10.
void AInsert_16(uint8_t c) {
  const int32_t D = DisplayLength_LineEditor, P = Position_10, L = AktInputLength_9;
  if (L >= kMaxText) return;
  std::string s = Text();
  s.insert(std::size_t(P), 1, char(c));
  SetText(s);
  if (P < D - 1) {
    // Once the new text is longer than the field, the rewrite stops before the last cell. That
    // cell already shows the final character, which an insertion further left does not change.
    const int32_t k = (L + 1 <= D) ? L + 1 - P : D - 1 - P;
    TWrite(s.substr(std::size_t(P), std::size_t(k)));
    // Beyond the visible part only an append changes the screen: the new character becomes the
    // final one shown in the last cell. An insertion between hidden characters needs no drawing.
    if (k > 1) TBack(k - 1);
  } else if (P == L) {
    TWrite(std::string(1, char(c)));
    TBack(1);
  }
  Position_10 = P + 1;
  TShow();
}

void AReplace_17(uint8_t c) {
  const int32_t D = DisplayLength_LineEditor, P = Position_10, L = AktInputLength_9;
  if (P >= L) return;
  InputBuffer_LineEditor[P] = char(c);
  if (P < D - 1) {
    TWrite(std::string(1, char(c)));
  } else if (L == P + 1) {
    TWrite(std::string(1, char(c)));
    TBack(1);
  }
  Position_10 = P + 1;
  TShow();
}

// Deletes n characters to the left of the position, closing the gap on screen and blanking the
// cells that become free. Deleting forward is done by the interpreter, which first moves right.
void ADelete_18(int32_t n) {
  const int32_t D = DisplayLength_LineEditor, P = Position_10, L = AktInputLength_9;
  n = std::min(n, P);
  if (n <= 0) return;
  const int32_t q = P - n, t = L - P;
  std::string s = Text();
  s.erase(std::size_t(q), std::size_t(n));
  SetText(s);
  if (q < D - 1) {
    TBack(P >= D ? D - 1 - q : n);
    std::string rewrite = s.substr(std::size_t(q), std::size_t(t)) + std::string(std::size_t(n), ' ');
    // If the old text filled the field, the rewrite ends before the last cell, and one blank is
    // added only when the shorter text no longer reaches that cell. With width 79, length and
    // position 80 and n = 5, the cursor goes back 3 to cell 75, the five blanks are cut to 3 and
    // one is added, which clears cells 75 to 78.
    if (P + t >= D) rewrite.resize(std::size_t(std::max(0, D - 1 - q)));
    if (L >= D && L - n < D) rewrite.push_back(' ');
    TWrite(rewrite);
    TBack(int32_t(rewrite.size()));
  } else if (P == L) {
    // Here the new position is still at or beyond the last cell, so only that cell changes: it
    // shows the new final character, or a blank if the text now ends just before it.
    const int32_t newLength = L - n;
    TWrite(std::string(1, newLength == D - 1 ? ' ' : s[std::size_t(newLength - 1)]));
    TBack(1);
  }
  Position_10 = P - n;
  TShow();
}

// Replaces the whole text and leaves the position at its end. The move to the left must come
// before SetText, because it relies on the old position to find the start of the field. On the
// first call of an edit the position is 0, so the field begins where the terminal cursor stands.
void ARestore_19(const std::string& text) {
  const int32_t D = DisplayLength_LineEditor;
  const int32_t oldLength = AktInputLength_9;
  AGoLeft_14(Position_10);
  SetText(text);
  const int32_t N = AktInputLength_9;
  if (N < D) {
    std::string out = Text();
    // Blanks cover what a longer old text left behind: 30 characters replaced by 12 give 18
    // blanks, and the cursor then goes back 18.
    const int32_t blanks = std::min(oldLength, D) - N;
    if (blanks > 0) out += std::string(std::size_t(blanks), ' ');
    TWrite(out);
    TBack(std::max(0, blanks));
  } else {
    TWrite(Text().substr(0, std::size_t(D - 1)) + InputBuffer_LineEditor[N - 1]);
    TBack(1);
  }
  Position_10 = N;
  TShow();
}

void ARewriteInputBuffer_20() {
  const int32_t D = DisplayLength_LineEditor;
  AGoLeft_14(Position_10);
  const int32_t L = AktInputLength_9;
  TWrite(Text().substr(0, std::size_t(std::min(L, D - 1))));
  if (L >= D) {
    TWrite(std::string(1, InputBuffer_LineEditor[L - 1]));
    TBack(1);
  }
  Position_10 = L;
  TShow();
}

void AMouseEvent_21() {}

void InstallTerminalFrontEnd() {
  GoLeft_17 = AGoLeft_14;
  GoRight_18 = AGoRight_15;
  Insert_6 = AInsert_16;
  Replace_7 = AReplace_17;
  Delete_5 = ADelete_18;
  Restore_19 = ARestore_19;
  MouseEvent_20 = AMouseEvent_21;
  RewriteInputBuffer_21 = ARewriteInputBuffer_20;
}

// ---------------------------------------------------------------- graphics front end

void GGoLeft_28(int32_t n) { Position_10 -= std::clamp(n, 0, Position_10); }
void GGoRight_29(int32_t n) { Position_10 += std::clamp(n, 0, AktInputLength_9 - Position_10); }
void GInsert_30(uint8_t c) {
  if (AktInputLength_9 >= kMaxText) return;
  std::string s = Text();
  s.insert(std::size_t(Position_10), 1, char(c));
  SetText(s);
  ++Position_10;
}
void GReplace_31(uint8_t c) {
  if (Position_10 >= AktInputLength_9) return;
  InputBuffer_LineEditor[Position_10++] = char(c);
}
void GDelete_32(int32_t n) {
  n = std::clamp(n, 0, Position_10);
  if (n == 0) return;
  std::string s = Text();
  s.erase(std::size_t(Position_10 - n), std::size_t(n));
  SetText(s);
  Position_10 -= n;
}
void GRestore_34(const std::string& text) {
  SetText(text);
  Position_10 = AktInputLength_9;
}
void GRewrite_35() { Position_10 = AktInputLength_9; }

double Width(const std::string& s) {
  if (s.empty()) return 0;
  return TextWidth_Graphics(Target_22, s.c_str(), int(s.size()) - 1);
}

void Highlighting_13(GraphWindow w, bool on) {
  if (w == nullptr) return;
  if (on) {
    GetHiliteColor_Graphics();
    if (ColorLessThanThreshold_Graphics(HiliteColor_Graphics)) {
      SetRGBBackColor_Graphics(w, White_Graphics);
      SetInvertedText_Graphics(w, true);
    } else {
      SetInvertedText_Graphics(w, false);
      SetRGBBackColor_Graphics(w, HiliteColor_Graphics);
    }
  } else {
    SetInvertedText_Graphics(w, false);
    SetRGBBackColor_Graphics(w, White_Graphics);
  }
}

// Draws at the place given by Position_10 and DisString_26. Drawing again in white erases the
// cursor, which works only while neither has changed since it was drawn.
void DrawCursor_37(RGBColor colour) {
  if (Target_22 == nullptr) return;
  const double d = 0.1 * TextHeight_8;
  const std::string before = DisString_26.substr(0, std::min<std::size_t>(DisString_26.size(), std::size_t(Position_10)));
  double w = Width(before);
  SetRGBForeColor_Graphics(Target_22, colour);
  // Between two characters the bar is moved one resolution step to the left, away from the
  // following character. The other form is a line below the character at the position, held within
  // the shown string when it would pass the field's width.
  if (VerticalCursor_12) {
    if (Position_10 > 0 && Position_10 < AktInputLength_9) {
      double dx = 0, dy = 0;
      GetResolution_Graphics(Target_22, dx, dy);
      w -= std::fabs(dx);
    }
    Line_Graphics(Target_22, XStart_23 + w, YStart_24 - d, XStart_23 + w, YStart_24 - d + TextHeight_8);
  } else {
    const std::string at = Position_10 < AktInputLength_9
                               ? std::string(1, InputBuffer_LineEditor[Position_10])
                               : std::string(" ");
    const double cw = Width(at);
    if (w + cw > XLength_25) w = Width(DisString_26) - cw;
    Line_Graphics(Target_22, XStart_23 + w, YStart_24 - d, XStart_23 + w + cw, YStart_24 - d);
  }
  SetRGBForeColor_Graphics(Target_22, Black_Graphics);
}

// Characters are dropped from the end until the text fits or 3 are left. If the position lies
// beyond the shown part, the last shown character is replaced by the one before the position, so
// typing stays visible. With 20 characters of which 10 fit, position 15 shows the first 9 and then
// the character at index 14.
void ShowString_36(RGBColor colour, bool highlight) {
  if (Target_22 == nullptr) return;
  DisString_26 = Text();
  VerticalCursor_12 = true;
  bool tooLong = false;
  if (DisString_26.size() > 2 && Width(DisString_26) > XLength_25) {
    tooLong = true;
    while (Width(DisString_26) > XLength_25 && DisString_26.size() > 3) DisString_26.pop_back();
  }
  if (tooLong && Position_10 > int32_t(DisString_26.size()) - 1) {
    DisString_26.back() = InputBuffer_LineEditor[Position_10 - 1];
    VerticalCursor_12 = false;
  }
  // The highlight applies to the text drawn next and is switched off again straight after it, so
  // cursor and later output are not drawn in selection colours.
  if (highlight && !CursorMode_14) Highlighting_13(Target_22, true);
  SetRGBForeColor_Graphics(Target_22, colour);
  if (!DisString_26.empty())
    Text_Graphics(Target_22, XStart_23, YStart_24, DisString_26.c_str(), int(DisString_26.size()) - 1);
  Highlighting_13(Target_22, false);
  SetRGBForeColor_Graphics(Target_22, Black_Graphics);
}

void ShowCursor_38(bool visible) {
  BlinkTime_27 = Tick_Count() + qm::platform::CaretBlinkTicks();
  CursorVisible_4 = visible;
  DrawCursor_37(visible ? Black_Graphics : White_Graphics);
}

// Waits for the next event with the cursor blinking.
void NextEvent_41() {
  ShowCursor_38(true);
  for (;;) {
    LastKeyCode_LineEditor = 0;
    Terminal.nextEvent(Console_EditState, LastKeyCode_LineEditor, LastKeyChar_LineEditor,
                       LastModifiers_LineEditor);
    FilterProc_LineEditor(LastKeyCode_LineEditor, LastKeyChar_LineEditor, LastModifiers_LineEditor);
    // The signed difference keeps the comparison right when the tick counter wraps round.
    if (int32_t(Tick_Count() - BlinkTime_27) >= 0) ShowCursor_38(!CursorVisible_4);
    if (LastKeyCode_LineEditor != 0) break;
  }
  // The cursor is erased before returning, because the caller goes on to change the position and
  // would then no longer find the place where it was drawn.
  ShowCursor_38(false);
}

void GMouseEvent_33() {
  const qm::platform::Event& ev = theEvent_MacEnv;
  // A second click in time and within 3 units of the last one placed in the field selects the
  // whole text, with the position at its end.
  if (int32_t(ev.when - MouseDoubleTime_3) < 0 && std::abs(ev.where.h - MousePosition_2.h) <= 3 &&
      std::abs(ev.where.v - MousePosition_2.v) <= 3) {
    CursorMode_14 = false;
    Position_10 = AktInputLength_9;
    return;
  }
  MouseDoubleTime_3 = ev.when + qm::platform::DoubleClickTicks();
  double x = 0, y = 0;
  MouseButtons buttons = 0;
  const bool inside = ReadEvent_Mouse(Target_22, Target_22, x, y, buttons);
  const double lo = std::min(YStart_24, YStart_24 + TextHeight_8);
  const double hi = std::max(YStart_24, YStart_24 + TextHeight_8);
  // With a downward world axis the height is negative and the field has no vertical extent:
  // every click ends the edit.
  if (!inside || x < XStart_23 || x > XStart_23 + XLength_25 || TextHeight_8 <= 0 || y < lo ||
      y > hi) {
    // A click outside ends the edit and is handed back to the terminal, so that whoever reads next
    // can act on it.
    Terminal.readAgain(Console_EditState);
    finished_13 = true;
    return;
  }
  const double dist = x - XStart_23;
  const std::string s = Text();
  int32_t p = 0;
  double prev = 0;
  // The click goes to the nearer side of a character, by comparing it with the character's middle.
  // With characters 8 wide and a click at 13, the middles 4 and 12 are passed but 20 is not, so
  // the position becomes 2.
  for (int32_t i = 1; i <= AktInputLength_9; ++i) {
    const double cur = Width(s.substr(0, std::size_t(i)));
    if (dist > (prev + cur) / 2) p = i;
    prev = cur;
  }
  Position_10 = p;
  CursorMode_14 = true;
  MousePosition_2 = ev.where;
}

void InstallGraphicsFrontEnd() {
  GoLeft_17 = GGoLeft_28;
  GoRight_18 = GGoRight_29;
  Insert_6 = GInsert_30;
  Replace_7 = GReplace_31;
  Delete_5 = GDelete_32;
  Restore_19 = GRestore_34;
  MouseEvent_20 = GMouseEvent_33;
  RewriteInputBuffer_21 = GRewrite_35;
}

// ---------------------------------------------------------------- the interpreter

void ClipboardAction(uint8_t action, int32_t maxLength) {
  if (action == 3 || action == 2) {
    if (CursorMode_14 || qm::lineedit::PasswordEdit) return;
    CursorMode_14 = true;
    BufferHandle old = Lookup_Buffer("Edit.Paste");
    if (old != nullptr) Delete_Buffer(old);
    TextBuffer paste = Create_Buffer("Edit.Paste", 3);
    if (paste == nullptr) return;
    const std::string s = Text();
    Append_BufferText(paste, s.c_str(), int(s.size()) - 1);
    PutPasteBuffer_ScrapUtil();
    if (action == 2) Restore_19(std::string());
    return;
  }
  if (action != 1 || qm::lineedit::PasswordEdit) return;
  TextBuffer paste = GetPasteBuffer_ScrapUtil();
  if (paste == nullptr) return;
  char line[258] = {};
  if (RecordCount_BufferText(paste) >= 1) Get_BufferText(paste, 1, line, 257);
  std::string pasted(line, strnlen(line, sizeof line));
  // A paste holds to the field's length as typing does: what does not fit is left out, with
  // the same beep, instead of being shown and then cut off silently when the text is taken.
  const auto fit = [&pasted](int32_t room) {
    if (room < 0) room = 0;
    if (pasted.size() <= std::size_t(room)) return;
    pasted.resize(std::size_t(room));
    Beep_Alert();
  };
  if (!CursorMode_14) {
    CursorMode_14 = true;
    fit(maxLength);
    Restore_19(Cut255(pasted));
    return;
  }
  std::string s = Text();
  const int32_t p = Position_10;
  // With a limit of 20, 15 characters present and 8 pasted, 5 are kept. Pasted at position 3, they
  // should leave the position at 8; Restore_19 puts it at the end, 20, so it then moves 12 to the
  // left.
  fit(maxLength - int32_t(s.size()));
  s.insert(std::size_t(p), pasted);
  s = Cut255(s);
  const int32_t after = std::min<int32_t>(p + int32_t(pasted.size()), int32_t(s.size()));
  Restore_19(s);
  GoLeft_17(AktInputLength_9 - after);
}

// Command-A that no menu item claims: the whole text selected, as in every text field (not a
// password's, whose stars stand for a text kept elsewhere). The key reaches the editor as a
// command key (61) without its character, which the event still holds.
bool SelectAllKey() {
  namespace qp = qm::platform;
  const qp::Event& ev = theEvent_MacEnv;
  if (qm::lineedit::PasswordEdit || ev.kind != qp::kEventKeyDown ||
      (ev.modifiers & qp::kModCommand) == 0)
    return false;
  const uint8_t c = qp::EventCharacter(ev);
  return (c == 'a' || c == 'A') && qp::MenuForCommandKey(c) == 0;
}

void SelectAll() {
  GoRight_18(AktInputLength_9 - Position_10);
  CursorMode_14 = false;
}

// Stores the current line in its slot before leaving it, so changes survive moving through the
// ring. A step of 9 goes one slot back without a negative index: from 3, (3 + 9) % 10 = 2.
void History(int32_t step) {
  if (qm::lineedit::PasswordEdit) return;
  Assign_Strings(Stack_LineEditor[StackIndex_LineEditor], 255, InputBuffer_LineEditor, 255);
  StackIndex_LineEditor = (StackIndex_LineEditor + step) % 10;
  const char* slot = Stack_LineEditor[StackIndex_LineEditor];
  Restore_19(std::string(slot, strnlen(slot, 256)));
}

// Control characters drop the selection first and then act from the current position. A printable
// character replaces a selected text; otherwise it is inserted, or overwrites in replace mode. At
// the end of the text it is always an insertion, subject to the length limit.
void Character(uint8_t c, const std::string& initial, int32_t maxLength) {
  if (c < 32) CursorMode_14 = true;
  const int32_t P = Position_10, L = AktInputLength_9;
  switch (c) {
    case 1: Inserting_LineEditor = !Inserting_LineEditor; return;
    case 4: GoLeft_17(1); return;
    case 5: GoRight_18(L - P); return;
    case 6: GoRight_18(1); return;
    case 8: GoLeft_17(P); return;
    case 9:
    case 13: finished_13 = true; return;
    // Deletes the word to the left together with the blanks after it: in "ab cd" followed by two
    // blanks, from position 7, the scan stops at 5 and then at 3, so 4 characters go.
    case 10: {
      int32_t i = P;
      while (i > 0 && InputBuffer_LineEditor[i - 1] == ' ') --i;
      while (i > 0 && InputBuffer_LineEditor[i - 1] != ' ') --i;
      Delete_5(P - i);
      return;
    }
    case 27:
      if (qm::lineedit::EscapeCancels) {
        Restore_19(initial);
        finished_13 = true;
        return;
      }
      Delete_5(P);
      return;
    case 21: Delete_5(P); return;
    case 23: RewriteInputBuffer_21(); return;
    case 26: Restore_19(initial); return;
    default: break;
  }
  if (c < 32) return;
  c = Masked(c);
  if (!CursorMode_14) {
    Restore_19(std::string());
    Insert_6(c);
    CursorMode_14 = true;
  } else if (Inserting_LineEditor || P == L) {
    if (L < maxLength) {
      Insert_6(c);
    } else {
      Beep_Alert();
    }
  } else {
    Replace_7(c);
  }
}

// Handles one event, or the clipboard action waiting in Action_16. The action goes first, and the
// key that arrived with it is then not interpreted.
void Interpret_26(const std::string& initial, int32_t maxLength) {
  if (Action_16 != 0) {
    const uint8_t action = Action_16;
    Action_16 = 0;
    ClipboardAction(action, maxLength);
  } else {
    const KeyCode k = LastKeyCode_LineEditor;
    if (k == 2) {
      Character(LastKeyChar_LineEditor, initial, maxLength);
    } else if (k == 3) {
      History(9);
    } else if (k == 4) {
      History(1);
    } else if (k == 5) {
      // With a selection, left goes to the start of the text, while right leaves the position at
      // the end, where selecting had put it.
      if (!CursorMode_14) {
        GoLeft_17(Position_10);
        CursorMode_14 = true;
      } else {
        GoLeft_17(1);
      }
    } else if (k == 6) {
      GoRight_18(1);
      CursorMode_14 = true;
    } else if (k >= 7 && k <= 24) {
      // These keys simply end the edit; those in the next range are also handed back to the
      // terminal for the next reader.
      finished_13 = true;
    } else if (k >= 25 && k <= 39) {
      finished_13 = true;
      Terminal.readAgain(Console_EditState);
    } else if (k == 46 || k == 47) {
      // Deleting wipes a selected text only if the edit was started with deleteAll. Otherwise the
      // selection is just dropped and one character is deleted as usual.
      if (!CursorMode_14 && DeleteAll_15) {
        Restore_19(std::string());
      } else if (k == 46) {
        Delete_5(1);
      } else if (Position_10 < AktInputLength_9) {
        GoRight_18(1);
        Delete_5(1);
      }
      CursorMode_14 = true;
    } else if (k == 48 || k == 49) {
      MouseEvent_20();
    } else if (k == 61 && SelectAllKey()) {
      // Must be tested before the range 53 to 62, which contains 61 and would end the edit.
      SelectAll();
    } else if (k >= 53 && k <= 62) {
      finished_13 = true;
      Terminal.readAgain(Console_EditState);
    }
  }
  if (finished_13) {
    // A password never enters the ring.
    if (qm::lineedit::PasswordEdit)
      Stack_LineEditor[StackIndex_LineEditor][0] = '\0';
    else
      Assign_Strings(Stack_LineEditor[StackIndex_LineEditor], 255, InputBuffer_LineEditor, 255);
    // Moves on to the next slot, so the next edit does not overwrite the line just stored.
    StackIndex_LineEditor = (StackIndex_LineEditor + 1) % 10;
  }
}

std::string Given(const char* text, int high) {
  return Cut255(std::string(text, std::size_t(Length_Strings(text, high))));
}

void CopyBack(char* text, int high) { Assign_Strings(text, high, InputBuffer_LineEditor, 255); }

// Must run before the first Restore_19: the terminal version uses the old length and position to
// decide what to erase, and values from an earlier edit would make it move and blank the wrong
// cells.
void StartEdit(bool deleteAll) {
  Editting_LineEditor = true;
  DeleteAll_15 = deleteAll;
  finished_13 = false;
  Action_16 = 0;
  Position_10 = 0;
  AktInputLength_9 = 0;
  InputBuffer_LineEditor[0] = '\0';
}

void EndEdit() {
  CursorMode_14 = true;
  Editting_LineEditor = false;
}

void GraphicsEdit(GraphWindow viewport, double x, double y, double width, char* text, int high,
                  int32_t maxLength, const qm::platform::Rect& clip) {
  StartEdit(true);
  // The limit cannot exceed the caller's array or the buffer: a request for 300 with high = 80
  // gives 80.
  maxLength = std::clamp<int32_t>(maxLength, 0, std::min(high, kMaxText));
  qm::platform::Rect savedClip = Clip_28;
  InstallGraphicsFrontEnd();
  Target_22 = viewport;
  XStart_23 = x;
  YStart_24 = y;
  XLength_25 = width;
  Clip_28 = clip;
  MouseDoubleTime_3 = 0;
  TextHeight_8 = viewport != nullptr ? TextHeight_Graphics(viewport) : 0;
  // In a window whose y0 is greater than y1 the height turns negative, which also reverses the
  // cursor offsets computed from it.
  if (viewport != nullptr && viewport->y0 > viewport->y1) TextHeight_8 = -std::fabs(TextHeight_8);
  const std::string initial = Given(text, high);
  Restore_19(initial);
  ShowString_36(Black_Graphics, true);
  while (!finished_13) {
    NextEvent_41();
    // Draws the old string in white before the text changes; afterwards its characters would no
    // longer be known and would remain on the screen.
    ShowString_36(White_Graphics, false);
    Interpret_26(initial, maxLength);
    ShowString_36(Black_Graphics, true);
  }
  CopyBack(text, high);
  Highlighting_13(viewport, false);
  Clip_28 = savedClip;
  Target_22 = nullptr;
  EndEdit();
}

void TerminalEdit(char* text, int high, bool deleteAll) {
  StartEdit(deleteAll);
  InstallTerminalFrontEnd();
  const std::string initial = Given(text, high);
  const int32_t maxLength = std::clamp(high, 0, kMaxText);
  Restore_19(initial);
  while (!finished_13) {
    LastKeyCode_LineEditor = 0;
    const bool got = Terminal.nextEvent(Console_EditState, LastKeyCode_LineEditor,
                                        LastKeyChar_LineEditor, LastModifiers_LineEditor);
    FilterProc_LineEditor(LastKeyCode_LineEditor, LastKeyChar_LineEditor, LastModifiers_LineEditor);
    if (got && LastKeyCode_LineEditor != 0) Interpret_26(initial, maxLength);
  }
  CopyBack(text, high);
  EndEdit();
}

}  // namespace

void InitModule_LineEditor() {
  std::memset(InputBuffer_LineEditor, 0, sizeof InputBuffer_LineEditor);
  std::memset(Stack_LineEditor, 0, sizeof Stack_LineEditor);
  Editting_LineEditor = false;
  Inserting_LineEditor = true;
  LastKeyCode_LineEditor = 1;
  LastKeyChar_LineEditor = 0;
  LastModifiers_LineEditor = 0;
  FilterProc_LineEditor = DummyFilter_LineEditor;
  StackIndex_LineEditor = 0;
  DisplayLength_LineEditor = 79;
  Position_10 = 0;
  AktInputLength_9 = 0;
  CursorMode_14 = true;
  DeleteAll_15 = true;
  finished_13 = true;
  Action_16 = 0;
  VerticalCursor_12 = true;
  CursorVisible_4 = false;
  MouseDoubleTime_3 = 0;
  MousePosition_2 = {};
  Target_22 = nullptr;
  qm::lineedit::PasswordEdit = false;
  qm::lineedit::EscapeCancels = false;
  qm::lineedit::Terminal = qm::lineedit::RealTerminal();
}

void ReadGraphicsString_LineEditor(GraphWindow viewport, double x, double y, double width,
                                   char* text, int high, int32_t maxLength,
                                   const qm::platform::Rect& clip) {
  GraphicsEdit(viewport, x, y, width, text, high, maxLength, clip);
}

void ReadClearGraphicsString_LineEditor(GraphWindow viewport, double x, double y, double width,
                                        char* text, int high, int32_t maxLength,
                                        const qm::platform::Rect& clip) {
  CursorMode_14 = false;
  GraphicsEdit(viewport, x, y, width, text, high, maxLength, clip);
}

// These three only leave a request, which the running edit carries out at its next interpreted
// event. StartEdit clears a request made before the edit began.
void DoCopy_LineEditor() { Action_16 = 3; }
void DoCut_LineEditor() { Action_16 = 2; }
void DoPaste_LineEditor() { Action_16 = 1; }

void DummyFilter_LineEditor(KeyCode&, uint8_t&, ModifierSet&) {}

void ReadString_LineEditor(char* text, int high) { TerminalEdit(text, high, true); }

void ReadClearString_LineEditor(char* text, int high) {
  CursorMode_14 = false;
  TerminalEdit(text, high, true);
}

// Reads its keys through InputKey_EditDisplay and starts with the text selected, but with
// deleteAll off, so a delete key removes a single character.
void ReadEditorString_LineEditor(char* text, int high) {
  StartEdit(false);
  InstallTerminalFrontEnd();
  const std::string initial = Given(text, high);
  const int32_t maxLength = std::clamp(high, 0, kMaxText);
  Restore_19(initial);
  CursorMode_14 = false;
  Terminal.cursorOn(Console_EditState);
  for (;;) {
    LastKeyCode_LineEditor = 0;
    InputKey_EditDisplay(LastKeyCode_LineEditor, LastKeyChar_LineEditor, LastModifiers_LineEditor);
    // Leaving here skips both CopyBack and the storing in the ring, which happen only when the
    // interpreter finishes the edit.
    if (LastKeyCode_LineEditor > 47) break;  // mouse and window events: the caller's text stays
    FilterProc_LineEditor(LastKeyCode_LineEditor, LastKeyChar_LineEditor, LastModifiers_LineEditor);
    if (LastKeyCode_LineEditor == 0) continue;
    Interpret_26(initial, maxLength);
    if (finished_13) {
      CopyBack(text, high);
      Highlighting_13(Window_EditState, false);
      break;
    }
  }
  EndEdit();
}
