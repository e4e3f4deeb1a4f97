/*
 * Shows tips for the dialog items under the pointer, with titles and texts taken from a help file.
 * Loading reads the file into one buffer, cuts it in place into zero-ended strings and writes a
 * tip number into each dialog item found; the tip table points into that buffer, so the count is
 * cleared whenever the buffer goes. While help is on, the event handler finds the item under the
 * pointer, fills the two text buffers, then sizes, places and shows the single tip window. The
 * module must be initialized before a file is loaded, and the tip window must be open before tips
 * are measured.
 */
#include "HelpDialog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Alert.h"
#include "Buffer.h"
#include "Cursors.h"
#include "DrawPort.h"
#include "Events.h"
#include "Graphics.h"
#include "IOBase.h"
#include "IOBytes.h"
#include "Load.h"
#include "MacEnv.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "ModWindow.h"
#include "Mouse.h"
#include "Strings.h"
#include "TermIO.h"
#include "Windows.h"

namespace qp = qm::platform;

namespace {

constexpr int32_t kMaxTips = 2000;
constexpr int16_t kTipSize = 10;
constexpr char kEnd = 0;

struct TipRecord {
  const char* Title;
  const char* Text;
  int32_t Height;
  int32_t Width;
};

// The pointer position last handled, in global coordinates; -1, -1 stands for none.
struct Location {
  int16_t v;
  int16_t h;
};

DialogRecord HelpDialog_4{};
DialogItem* HelpItemVector_7[4] = {};
WindowParameters WindowParams_8{};
char TitleBuffer_9[128] = {};
char TextBuffer_10[512] = {};
BufferHandle HelpBuffer_11 = nullptr;
Location LastLocation_12{-1, -1};
char FontName_14[40] = {};
bool FileIsLoaded_15 = false;
// True while the control modifier is held: the tip then shows the item's name, its number and the
// pointer position instead of the help text.
bool ShowMousePos_16 = false;
bool ShowHelp_17 = false;
// Entry 0 is no tip from the file but holds the window size for the pointer position display,
// hence the extra element.
TipRecord ItemDescr_6[kMaxTips + 1] = {};
int32_t TipCount_18 = 0;  // tips 1 .. TipCount_18 are in use

// ---- measuring ---------------------------------------------------------------------------------

qp::DrawPort* TipPort() {
  // Null until the tip window is open, so callers must test the result before drawing or
  // measuring.
  return HelpDialog_4.Open && HelpDialog_4.GraphWin != nullptr ? HelpDialog_4.GraphWin->window
                                                               : nullptr;
}

// A text's width in the tip font at size 10, plus 24 for the window's margins.
int32_t Measure(const char* text, size_t length, bool bold) {
  qp::DrawPort* port = TipPort();
  if (port == nullptr) return 24;
  // Measuring changes the font of the tip window's own port, so the old font, size and face are
  // put back afterwards.
  const qp::PortState saved = port->state();
  port->setTextFont(WindowParams_8.font);
  port->setTextSize(kTipSize);
  port->setTextFace(bold ? qp::kFaceBold : 0);
  const int32_t w = port->textWidth(std::string_view(text, length));
  port->setTextFont(saved.textFont);
  port->setTextSize(saved.textSize);
  port->setTextFace(saved.textFace);
  return w + 24;
}

int32_t Measure(const char* text, bool bold) { return Measure(text, std::strlen(text), bold); }

int32_t Scaled(int32_t pixels) { return int32_t(std::lround(pixels * ScreenFactor_MacEnv)); }

void SizeTipZero() {
  // Width 0 means not yet sized. InitModule_HelpDialog sets it, and the size is then computed just
  // once.
  if (ItemDescr_6[0].Width == 0) {
    ItemDescr_6[0].Height = Scaled(28);
    ItemDescr_6[0].Width = Scaled(144);
  }
}

// The width of the dialog an item belongs to: the right edge of its template.
int32_t DialogWidth(DialogRecord* dialog) {
  if (dialog == nullptr || dialog->Items == nullptr || dialog->Items[0] == nullptr) return 0;
  return dialog->Items[0]->ItemRect.right;
}

// Sizes tip n; a text wider than the tip is wrapped at blanks (the blank becomes a CR in the
// buffer) after widening the tip towards the width of its dialog.
void SizeTip(int32_t n, DialogRecord* dialog) {
  TipRecord& tip = ItemDescr_6[n];
  tip.Width = 144;
  tip.Height = 28;
  const int32_t title = Measure(tip.Title, true);
  if (title > tip.Width) tip.Width = title;
  const int32_t t = Measure(tip.Text, false);
  // A text up to 216 wide, margins included, stays on one line: 200 widens the tip from 144 to
  // 200, and the next test then returns without wrapping.
  if (t > tip.Width && t <= 216) tip.Width = t;
  if (t <= tip.Width) {
    tip.Width = Scaled(tip.Width);
    tip.Height = Scaled(tip.Height);
    return;
  }
  const int32_t limit = std::min(DialogWidth(dialog) + 12, int32_t(400));
  // Each round widens the tip by a quarter and allows one more line. A text of width 500 needs 4
  // lines at 144, more than 2, so the tip grows to 180; there it needs 3, which the second round
  // allows. The limit ends the widening early for narrow dialogs.
  for (int32_t k = 1;; ++k) {
    const int32_t lines = (t - 1) / tip.Width + 1;
    if (lines <= k + 1) break;
    tip.Width = tip.Width * 5 / 4;
    if (tip.Width > limit) {
      tip.Width = limit;
      break;
    }
  }
  // Wrap word by word.
  char* text = const_cast<char*>(tip.Text);
  // The text can be changed in place because it lies in the file buffer. Entry 0, whose text is a
  // literal, must not be passed here.
  const size_t length = std::strlen(text);
  size_t lineStart = 0;
  size_t lastBlank = std::string::npos;
  for (size_t i = 0; i <= length; ++i) {
    if (i < length && text[i] != ' ') continue;
    // The line is tested at each blank and at the end of the text. If it has become too wide, it
    // is broken at the blank before the current word; a single word wider than the tip has no such
    // blank and stays whole.
    if (i > lineStart && Measure(text + lineStart, i - lineStart, false) > tip.Width &&
        lastBlank != std::string::npos && lastBlank >= lineStart) {
      text[lastBlank] = '\r';
      lineStart = lastBlank + 1;
    }
    if (i < length) lastBlank = i;
  }
  int32_t widest = title;
  int32_t lines = 0;
  for (size_t start = 0; start <= length;) {
    size_t end = start;
    while (end < length && text[end] != '\r') ++end;
    widest = std::max(widest, Measure(text + start, end - start, false));
    ++lines;
    start = end + 1;
  }
  // Wrapped lines are often shorter than the width allowed, so the tip shrinks to the widest line
  // or the title, whichever is wider.
  if (widest < tip.Width) tip.Width = widest;
  // The base height of 28 already covers the title and one text line, so three lines add two line
  // spacings. The result never exceeds 400.
  tip.Height = std::min(DefaultLineSpacing_ModDialogUt(kTipSize) * (lines - 1) + 28, 400);
}

// ---- the tip window ----------------------------------------------------------------------------

void ResolveFont() {
  // Font -1 marks a name not yet looked up; once a number is stored, later calls do nothing.
  if (WindowParams_8.font == -1) {
    WindowParams_8.size = kTipSize;
    WindowParams_8.font = int16_t(GetFont_Graphics(FontName_14));
  }
}

// Creates the tip window on first use and returns true at once if it is open. Position and size
// come from WindowParams_8, so its four edges must be set before the call.
bool Setup_15() {
  ResolveFont();
  if (HelpDialog_4.Open) return true;
  const WindowParameters& p = WindowParams_8;
  if (!InitializeRecord_ModDialogUt(&HelpDialog_4, HelpItemVector_7, false, false, "Tooltips",
                                    "Tooltips", p.font, kTipSize, 3, p.left, p.bottom,
                                    int16_t(p.right - p.left), int16_t(p.bottom - p.top), 0))
    return false;
  const int16_t base = kTipSize + 1;
  FillItemField_ModDialogUt(&HelpDialog_4, 1, kTextItem, "Title", 0, "", 0, 14, 400, 14, 3, base,
                            kTipSize, qp::kFaceBold, 0, false, 65535, 65535, 65535);
  FillItemField_ModDialogUt(&HelpDialog_4, 2, kTextItem, "Text", 0, "", 0, 400, 400, 387, 3, base,
                            kTipSize, qp::kFaceBold, 0, false, 65535, 65535, 65535);
  if (!Initialize_ModDialog(&HelpDialog_4, 3, nullptr, nullptr, false, false, false, false, true,
                            "Tooltips")) {
    // A half-built dialog is shut down and its record cleared, so that a later call starts again
    // from an empty record.
    Shutdown_ModDialog(&HelpDialog_4);
    ClearRecord_ModDialogUt(&HelpDialog_4);
    return false;
  }
  FillEdittextField_ModDialogUt(&HelpDialog_4, 1, TitleBuffer_9, 127);
  FillEdittextField_ModDialogUt(&HelpDialog_4, 2, TextBuffer_10, 511);
  return true;
}

void HideTip(qp::Point where) {
  if (HelpDialog_4.Open) Hide_ModDialog(&HelpDialog_4);
  // Shown again only after the mouse has moved.
  LastLocation_12 = {int16_t(where.v), int16_t(where.h)};
}

// Shows the tip window for the given tip number at the global mouse position.
void ShowWindow(int32_t tipNumber, qp::Point where) {
  int32_t n = tipNumber;
  // The position display and any number outside the loaded tips fall back to entry 0, so the table
  // is never indexed out of range.
  if (ShowMousePos_16 || !FileIsLoaded_15 || n < 0 || n > TipCount_18) n = 0;
  if (n == 0) SizeTipZero();
  const int32_t w = ItemDescr_6[n].Width + 18;
  const int32_t h = ItemDescr_6[n].Height;
  // Starts from a rectangle larger than any screen, so that clipping leaves the bounds of the
  // active screen.
  WindowParameters screen{-32000, -32000, 32000, 32000, 0, kTipSize};
  ClipToActiveScreen_ModWindow(screen);
  int32_t left = where.h + 12, top = where.v + 4;
  // The tip normally stands right of and below the pointer. With the pointer at 900, a width of
  // 200 and a screen edge at 1024, 900 + 200 + 12 is too far, so left becomes 900 - 200 - 4 = 696.
  // The vertical test works alike.
  if (where.h + w + 12 > screen.right) left = where.h - w - 4;
  if (where.v + h + 4 > screen.bottom) top = where.v - h - 4;
  WindowParams_8.left = int16_t(left);
  WindowParams_8.top = int16_t(top);
  WindowParams_8.right = int16_t(left + w);
  WindowParams_8.bottom = int16_t(top + h);
  if (HelpDialog_4.Open) {
    // The call gets a copy, so the place computed above stays intact in WindowParams_8. The dialog
    // record keeps its own copy of the bounds and must be updated along with the window.
    WindowParameters p = WindowParams_8;
    SetWindowParameters_ModWindow(HelpDialog_4.GraphWin, p);
    HelpDialog_4.WindowPlace.top = p.top;
    HelpDialog_4.WindowPlace.left = p.left;
    HelpDialog_4.WindowPlace.bottom = p.bottom;
    HelpDialog_4.WindowPlace.right = p.right;
  } else if (!Setup_15()) {
    return;
  }
  BringToFront_ModDialog(&HelpDialog_4);
  Update_ModDialog(&HelpDialog_4);
}

// The dialog item under the global point, and the point in the window's coordinates.
bool ItemUnderMouse(qp::Point where, DialogRecord*& dialog, int32_t& item, qp::Point& local) {
  qp::Window* window = nullptr;
  if (qp::FindWindowPart(where, window) != qp::WindowPart::Content || window == nullptr)
    return false;
  dialog = MacWindowToDialogPtr_ModDialogTools(window);
  // The tip window itself is excluded, so a pointer resting on a tip does not ask for a tip about
  // it.
  if (dialog == nullptr || dialog == &HelpDialog_4 || !dialog->Open || !dialog->Shown ||
      dialog->GraphWin == nullptr)
    return false;
  const qp::Rect content = window->contentRect();
  local = {where.h - content.left, where.v - content.top};
  for (int32_t i = 1; i <= dialog->ItemCount; ++i) {
    const DialogItem* it = dialog->Items[i];
    if (it == nullptr) continue;
    const bool hasTip = it->ToolTip >= 1 && it->ToolTip <= TipCount_18;
    // Items without a valid tip are passed over, which lets a later item at the same point answer.
    // Where several qualify, the lowest item number wins. In position display every visible item
    // qualifies.
    if (!(hasTip || ShowMousePos_16) || !IsVisible_ModDialog(dialog, i)) continue;
    const Rect& r = it->ItemRect;
    if (local.h >= r.left && local.h < r.right && local.v >= r.top && local.v < r.bottom) {
      item = i;
      return true;
    }
  }
  return false;
}

void FillTexts(DialogRecord* dialog, int32_t item, qp::Point local) {
  const DialogItem* it = dialog->Items[item];
  std::string title, text;
  if (ShowMousePos_16) {
    if (!CombinedNames_MacEnv && dialog->WindowName[0] != 0)
      title = qm::dialog::Text(dialog->WindowName) + "  ";
    title += qm::dialog::Text(it->IDName) + " (" + std::to_string(item) + ")";
    text = "x = " + std::to_string(local.h) + ",  y = " + std::to_string(local.v);
  } else if (it->ToolTip >= 1 && it->ToolTip <= TipCount_18) {
    title = ItemDescr_6[it->ToolTip].Title;
    text = ItemDescr_6[it->ToolTip].Text;
  }
  // Lengths are passed as the highest index, not as a count: 127 and 511 are the last elements of
  // the two arrays, and an empty string gives -1.
  Assign_Strings(TitleBuffer_9, 127, title.c_str(), int(title.size()) - 1);
  Assign_Strings(TextBuffer_10, 511, text.c_str(), int(text.size()) - 1);
}

// ---- reading the file --------------------------------------------------------------------------
// The whole file lies in the buffer; its last byte is replaced by the end of the text, so no
// field is ever read past the buffer, however the lines are broken.

struct Reader {
  char* text;
  size_t last;  // index of the end of the text
  size_t p = 0;

  bool AtEnd() const { return p >= last; }
  static bool LineEnd(char c) { return c == '\r' || c == '\n'; }
  void SkipLineEnds() {
    while (p < last && LineEnd(text[p])) ++p;
  }
  void SkipLine() {
    while (p < last && !LineEnd(text[p])) ++p;
    SkipLineEnds();
  }
  void SkipComments() {
    // Blank lines go as well, both here and after each comment line, so p ends at the first line
    // with content or at the end of the text.
    SkipLineEnds();
    while (p < last && text[p] == ';') SkipLine();
  }
  // The line from p up to its end, at most max characters (the position stays).
  std::string Peek(size_t max) const {
    std::string s;
    for (size_t i = p; i < last && !LineEnd(text[i]) && s.size() < max; ++i) s += text[i];
    return s;
  }
  // A field ending at ";" or at the line end, terminated in place; endedAtLine tells which.
  const char* Field(bool& endedAtLine) {
    const char* start = text + p;
    while (p < last && text[p] != ';' && !LineEnd(text[p])) ++p;
    // This must be decided before the next line overwrites the delimiter with the terminator. For
    // "a;b" the first call returns "a" with false, the second "b" with true.
    endedAtLine = p >= last || LineEnd(text[p]);
    if (p < last) text[p++] = kEnd;
    if (endedAtLine) SkipLineEnds();
    return start;
  }
  // The rest of the line, terminated in place.
  const char* Rest() {
    const char* start = text + p;
    while (p < last && !LineEnd(text[p])) ++p;
    // With a CR LF pair the CR becomes the terminator and the LF is skipped below. At the end of
    // the text the terminator is already there.
    if (p < last) text[p++] = kEnd;
    SkipLineEnds();
    return start;
  }
};

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool VersionAccepted(int32_t version) {
  if (version == qm::dialog::Macros.version()) return true;
  // Version 0 is also what a file without a version line gets; it is accepted only while names are
  // not combined. A version line without digits yields -1, which this rule does not cover.
  return !CombinedNames_MacEnv && version == 0;
}

bool FileLength(const char* path, int high, int32_t& length) {
  length = 0;
  FileHandle file;
  if (!Open_IOBytes(path, high, nullptr, ReadMode_IOBase, file)) return false;
  const bool ok = GetLength_IOBytes(file, length);
  Close_IOBytes(file);
  return ok;
}

}  // namespace

bool LoadFile_HelpDialog(const char* path, int high) {
  // Cleared before anything can fail, so every early return leaves no tip in use. It also keeps
  // the old titles and texts, which point into the buffer deleted below, from being reached.
  FileIsLoaded_15 = false;
  TipCount_18 = 0;
  std::string pathText;
  for (int i = 0; path != nullptr && i <= high && i < 128 && path[i] != 0; ++i) pathText += path[i];
  const std::string quotedName = "\"" + FileNameOf(pathText) + "\"";

  if (HelpBuffer_11 != nullptr) Delete_Buffer(HelpBuffer_11);
  HelpBuffer_11 = Create_Buffer("HelpFileBuffer", 0);
  if (HelpBuffer_11 == nullptr) {
    OK_Alert("HelpFile - Unable to create input buffer.");
    return false;
  }
  int32_t length = 0;
  int16_t code = 0;
  if (!FileLength(pathText.c_str(), int(pathText.size()) - 1, length))
    code = Result_IOBase != 0 ? Result_IOBase : int16_t(-43);
  else
    code = Block_Load(pathText.c_str(), int(pathText.size()) - 1, nullptr, HelpBuffer_11);
  if (code != 0) {
    IOError_Alert("Loading " + quotedName);
    return false;
  }
  if (length <= 0) {
    OK_Alert("HelpFile - file is empty.");
    return false;
  }
  BufferOrganization organization;
  void* start = nullptr;
  int32_t size = 0;
  GetHeader_Buffer(HelpBuffer_11, organization, start, size);
  if (start == nullptr || size < length) {
    OK_Alert("HelpFile - Unable to address input buffer.");
    return false;
  }
  // With a length of 100 the terminator goes to index 99 and reading stops there. The empty file
  // was rejected above, so the index cannot be negative.
  Reader r{static_cast<char*>(start), size_t(length - 1)};
  r.text[r.last] = kEnd;

  r.SkipComments();
  int32_t version = 0;
  if (r.Peek(127).rfind("HELP-FILE", 0) == 0) {
    r.p += 9;
    while (r.p < r.last && (r.text[r.p] == ' ' || r.text[r.p] == '\t')) ++r.p;
    const std::string digits = r.Peek(20);
    version = 0;
    bool any = false;
    for (char c : digits) {
      if (c < '0' || c > '9') break;
      any = true;
      version = version * 10 + (c - '0');
      // Stops a long row of digits before the multiplication could overflow.
      if (version > 1000000) break;
    }
    if (!any) version = -1;
    r.SkipLine();
    r.SkipComments();
  }
  if (!VersionAccepted(version)) {
    WriteAlertLine_TermIO("HelpFile - incorrect version.");
    OK_Alert("HelpFile - incorrect version.");
    return false;
  }
  {
    std::string head = r.Peek(5);
    for (char& c : head)
      if (c >= 'a' && c <= 'z') c = char(c - 32);
    if (head == "FONT:") {
      r.p += 5;
      while (r.p < r.last && (r.text[r.p] == ' ' || r.text[r.p] == '\t')) ++r.p;
      const std::string name = r.Peek(39);
      Assign_Strings(FontName_14, 39, name.c_str(), int(name.size()) - 1);
      r.SkipLine();
      r.SkipComments();
      // Makes ResolveFont look up the name just read instead of keeping an earlier font number.
      WindowParams_8.font = -1;
    }
  }
  // SizeTip measures in the tip window's port, so the window has to exist before the first tip is
  // read. It gets the size of entry 0 for now; ShowWindow sets the real bounds later.
  if (!HelpDialog_4.Open) {
    ResolveFont();
    SizeTipZero();
    WindowParams_8.left = 1;
    WindowParams_8.top = 1;
    WindowParams_8.right = int16_t(1 + ItemDescr_6[0].Width);
    WindowParams_8.bottom = int16_t(1 + ItemDescr_6[0].Height);
    if (!Setup_15()) {
      OK_Alert("HelpFile - window could not be created.");
      return false;
    }
  }
  if (TipPort() == nullptr) {
    OK_Alert("HelpFile - unexpected error.");
    return false;
  }

  int32_t n = 1;
  for (;;) {
    if (r.AtEnd()) break;
    bool referenceAtLine = false;
    const char* reference = r.Field(referenceAtLine);
    // An empty first field ends the list, which includes a line that begins with ";".
    if (reference[0] == kEnd) break;
    DialogRecord* dialog = nullptr;
    int32_t item = 0;
    // A reference to an unknown item uses up no tip number, so the numbers in use stay without
    // gaps.
    if (!qm::dialog::Macros.findItem(reference, int(std::strlen(reference)) - 1, dialog, item) ||
        dialog == nullptr || item < 1 || item > dialog->ItemCount) {
      r.SkipLine();
      continue;
    }
    if (r.AtEnd()) break;
    bool titleAtLine = false;
    const char* title = r.Field(titleAtLine);
    if (r.AtEnd() && titleAtLine) break;
    const char* text = r.Rest();
    // Tested before the table is written, so entry kMaxTips is the last one filled. The tips read
    // so far stay valid and the load still succeeds.
    if (n > kMaxTips) {
      WriteAlertLine_TermIO(" ## Error: too many tool tips ## ");
      break;
    }
    dialog->Items[item]->ToolTip = n;
    // Only the pointers into the file buffer are stored, not the strings. The entry must be
    // complete before SizeTip, which reads both texts and may put line breaks into the second.
    ItemDescr_6[n] = {title, text, 28, 144};
    TipCount_18 = n;
    SizeTip(n, dialog);
    ++n;
  }
  if (n > 1) {
    FileIsLoaded_15 = true;
    return true;
  }
  OK_Alert("Loading " + quotedName + ": file is empty.");
  return false;
}

void HandleHelp_HelpDialog(KeyCode key, uint8_t, ModifierSet) {
  if (!ShowHelp_17) return;
  // Tips follow the pointer, which moves without events: the main loop keeps looking.
  qp::WakeAfter(1.0 / 60);
  const qp::Point where = qp::PointerLocation();
  if (gInBackground_MacEnv) {
    HideTip(where);
    return;
  }
  // These keys leave a visible tip as it is, while any other nonzero key hides it.
  if (key == 52 || key == 53 || key == 54 || key == 1) return;
  if (key != 0) {
    HideTip(where);
    return;
  }
  const bool control = (KeyDown_ModDialog() & 16) != 0;
  // With pointer and control key unchanged the tip on screen is still right, so the frequent calls
  // cost no search and no redraw.
  if (where.h == LastLocation_12.h && where.v == LastLocation_12.v && control == ShowMousePos_16)
    return;
  ShowMousePos_16 = control;
  DialogRecord* dialog = nullptr;
  int32_t item = 0;
  qp::Point local;
  if (!ItemUnderMouse(where, dialog, item, local)) {
    HideTip(where);
    return;
  }
  // The texts must be in their buffers before ShowWindow, which updates the window's contents.
  FillTexts(dialog, item, local);
  ShowWindow(ShowMousePos_16 ? 0 : dialog->Items[item]->ToolTip, where);
  LastLocation_12 = {int16_t(where.v), int16_t(where.h)};
}

void Toggle_HelpDialog() {
  if (ShowHelp_17) {
    if (HelpDialog_4.Open) Hide_ModDialog(&HelpDialog_4);
    // Forgets the position, so that switching help on again can show a tip without the pointer
    // having moved.
    LastLocation_12 = {-1, -1};
  }
  ShowHelp_17 = !ShowHelp_17;
  SetHelpCursor_Mouse(ShowHelp_17);
}

bool DoShow_HelpDialog() { return ShowHelp_17; }

bool FileLoaded_HelpDialog() { return FileIsLoaded_15; }

// Sets the starting state and must come before any load: it drops the buffer pointer without
// deleting a buffer. The zero widths and the font number -1 make the entry 0 size and the font be
// worked out on first use.
void InitModule_HelpDialog() {
  ClearRecord_ModDialogUt(&HelpDialog_4);
  for (DialogItem*& item : HelpItemVector_7) item = nullptr;
  Assign_Strings(TitleBuffer_9, "empty");
  Assign_Strings(TextBuffer_10, "empty");
  ShowHelp_17 = false;
  FileIsLoaded_15 = false;
  ShowMousePos_16 = false;
  WindowParams_8 = WindowParameters{};
  WindowParams_8.font = -1;
  HelpBuffer_11 = nullptr;
  for (TipRecord& tip : ItemDescr_6) tip = TipRecord{"", "", 0, 0};
  TipCount_18 = 0;
  Assign_Strings(FontName_14, "Paladino");
  LastLocation_12 = {-1, -1};
}

void Shutdown_HelpDialog() {
  if (HelpBuffer_11 != nullptr) Delete_Buffer(HelpBuffer_11);
  HelpBuffer_11 = nullptr;
  // Tip numbers still stored in dialog items now lie above the count, so ItemUnderMouse no longer
  // accepts them as tips.
  TipCount_18 = 0;
  FileIsLoaded_15 = false;
  Shutdown_ModDialog(&HelpDialog_4);
  SetHelpCursor_Mouse(false);
}

DialogRecord* qm::help::TipWindow() { return &HelpDialog_4; }

int32_t qm::help::TipCount() { return TipCount_18; }

void qm::help::TipSize(int32_t tip, int32_t& width, int32_t& height) {
  width = height = 0;
  // Checked against the table size rather than the count, since sizes are plain numbers and do not
  // depend on the file buffer.
  if (tip < 0 || tip > kMaxTips) return;
  width = ItemDescr_6[tip].Width;
  height = ItemDescr_6[tip].Height;
}

const char* qm::help::TipTitle(int32_t tip) {
  // The count guards the pointers: entries above it may still point into a deleted buffer. Entry 0
  // is allowed and gives an empty string once the module is initialized.
  return tip >= 0 && tip <= TipCount_18 ? ItemDescr_6[tip].Title : "";
}

const char* qm::help::TipText(int32_t tip) {
  return tip >= 0 && tip <= TipCount_18 ? ItemDescr_6[tip].Text : "";
}

const char* qm::help::FontName() { return FontName_14; }
