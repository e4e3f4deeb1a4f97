/*
 * Builds the Edit menu and carries out its commands, along with zooming, page setup and printing.
 * Most commands end in the keypad procedures, and many first record the equivalent keystrokes
 * while a macro is being learned. Find and replace share one modal dialog that edits the caller's
 * copies of the strings; after acceptance the search text goes to SearchString_EditState and the
 * replacement to the paste buffer, from which the replace loop pastes it. Forward_EditState gives
 * the search direction throughout and is set by the dialog or by the Shift key. Cut, copy and
 * paste go to the line editor instead while it is active.
 */
#include "EditMenus.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ANSIEvents.h"
#include "ANSITerm.h"
#include "Alert.h"
#include "BufferText.h"
#include "DialogUtils.h"
#include "Dialogs.h"
#include "EditDisplay.h"
#include "EditKeys.h"
#include "EditState.h"
#include "EditUndo.h"
#include "EditUtility.h"
#include "Encode.h"
#include "LineEditor.h"
#include "ModMenus.h"
#include "Printer.h"
#include "ScrapUtil.h"
#include "Strings.h"
#include "Windows.h"

namespace {

constexpr KeyCode kGold = 21;       // keypad Clear
constexpr KeyCode kDelete = 46;
constexpr KeyCode kHome = 40;
constexpr KeyCode kSelect = 20;     // keypad decimal point
constexpr KeyCode kEnd = 41;
constexpr KeyCode kFindNext = 23;   // keypad divide
constexpr KeyCode kFindSelection = 22;
constexpr KeyCode kSubstitute = 17; // Enter
constexpr KeyCode kForward = 11;
constexpr KeyCode kBackward = 12;
constexpr uint8_t kFocusItem = 7;

// Appends one key to the keystroke record while a macro is being learned.
void StoreMacroCommand_21(KeyCode key, uint8_t character) {
  if (TraceState_EditState != 2) return;
  // When the record is full, further keys are dropped silently. With a size of 100 the last key
  // goes into slot 99 and the index stops at 100.
  if (TraceEntry_EditState < 0 || TraceEntry_EditState >= TraceSize_EditState) return;
  TraceData_EditState[TraceEntry_EditState++] = TraceEntry{0, key, character, 0};
}

// Records a GOLD command as two entries. Key 2 stands for an ordinary character, carried in the
// second field: '!' gives (21, 0) and then (2, '!').
void Gold(uint8_t character) {
  StoreMacroCommand_21(kGold, 0);
  StoreMacroCommand_21(2, character);
}

// Drops the selection before a search, since an active one would stretch to wherever the cursor
// lands. GOLD followed by the select key is RESET on the keypad.
void ConditionalReset_22() {
  if (!SelectActive_EditState) return;
  StoreMacroCommand_21(kGold, 0);
  StoreMacroCommand_21(kSelect, 0);
  Reset_EditKeys(1);
}

// Takes the direction from the Shift key: held means backward, otherwise forward. A direction key
// is recorded only when the direction really changes.
void SetForward_23() {
  const bool shift = (KeyDown_ANSITerm() & 0x02) != 0;
  if (shift) {
    if (Forward_EditState) StoreMacroCommand_21(kBackward, 0);
    Forward_EditState = false;
  } else {
    if (!Forward_EditState) StoreMacroCommand_21(kForward, 0);
    Forward_EditState = true;
  }
  MessageClear_EditDisplay();
}

std::string SearchText() {
  return std::string(SearchString_EditState, strnlen(SearchString_EditState, sizeof SearchString_EditState));
}

void SetSearch(const std::string& s) {
  Assign_Strings(SearchString_EditState, 255, s.c_str(), int(s.size()));
}

// The first line of the paste buffer, freshly read from the clipboard.
std::string PasteLine() {
  TextBuffer paste = GetPasteBuffer_ScrapUtil();
  if (paste == nullptr || RecordCount_BufferText(paste) < 1) return {};
  char line[258] = {};
  Get_BufferText(paste, 1, line, 257);
  // The bounded length also copes with a line that fills the array and leaves no terminating zero.
  return std::string(line, strnlen(line, sizeof line));
}

void SetLabel(qm::platform::Dialog* d, bool line) {
  d->setItemText(6, line ? "Line to Find:" : "Find:");
  d->setItemValue(5, line ? 1 : 0);
}

// The modal find (155) and replace (154) dialog. The result is the item that ended it, 0 when
// it could not be made.
int16_t FindReplaceDialog_19(std::string& find, std::string& replace, int16_t resource,
                             bool withReplace, bool& lineOption) {
  qm::platform::Dialog* d = qm::platform::Dialog::create(resource);
  if (d == nullptr) {
    OK_Alert("Fatal Error: out of memory for Find dialog!");
    return 0;
  }
  d->setItemText(kFocusItem, find.substr(0, 255));
  d->selectText(kFocusItem, 0, -1);
  // Item 4 means backward, so it is the inverse of Forward_EditState here and again when it is
  // read back.
  d->setItemValue(4, Forward_EditState ? 0 : 1);
  d->setDefaultItem(1);
  d->setCancelItem(2);
  if (withReplace) {
    d->setItemText(9, replace.substr(0, 255));
  } else {
    SetLabel(d, lineOption);
  }
  d->show();
  ToTextEditScrap_DialogUtils();
  int16_t hit = 0;
  for (;;) {
    hit = d->modalStep(FilterUPP_DialogUtils, nullptr);
    // Items 1, 10 and 11 all accept the dialog; the caller tells them apart by the result.
    if (hit == 1 || hit == 10 || hit == 11) {
      const std::string text = d->itemText(kFocusItem).substr(0, 256);
      if (!withReplace && lineOption) {
        int32_t value = 0;
        char buf[257] = {};
        text.copy(buf, 256);
        // In line mode the text must be a number of at least 1, and -1 is the result that counts
        // as success. "12" is accepted, while "0" beeps and keeps the dialog open with the text
        // selected.
        if (Integer_Encode(buf, 256, value) != -1 || value < 1) {
          Beep_Alert();
          d->selectText(kFocusItem, 0, -1);
          continue;
        }
      }
      // Direction and strings are written back only on acceptance, so cancelling leaves them as
      // they were.
      Forward_EditState = d->itemValue(4) == 0;
      find = text;
      if (withReplace) replace = d->itemText(9).substr(0, 255);
      break;
    }
    if (hit == 2) break;
    if (hit == 4) {
      d->setItemValue(4, d->itemValue(4) != 0 ? 0 : 1);
    } else if (hit == 5 && !withReplace) {
      // Unlike the strings, this flips the caller's variable at once, even if the dialog is
      // cancelled later. Callers therefore pass a local copy.
      lineOption = !lineOption;
      SetLabel(d, lineOption);
    }
  }
  d->hide();
  qm::platform::Dialog::destroy(d);
  FromTextEditScrap_DialogUtils();
  return hit;
}

bool At() {
  return AtString_EditUtility(SearchString_EditState, 255);
}

// Finds the next occurrence; FALSE when the cursor did not move (nothing found).
bool FindNext() {
  const int32_t l = CursorLine_EditState, c = CursorColumn_EditState;
  FindNext_EditKeys(1);
  return CursorLine_EditState != l || CursorColumn_EditState != c;
}

void ReplaceSame_25(bool all) {
  const std::string search = SearchText();
  if (search.empty()) return;
  bool at = At();
  if (!at) {
    // With the cursor not on an occurrence, a single replace only moves to the next one and stops;
    // calling it again there replaces it.
    if (!FindNext() || !all) return;
    at = At();
  }
  // Each round either moves on (forward) or searches strictly before the replaced text
  // (backward), so the loop ends even when the replacement holds the search string.
  while (at) {
    const int32_t l = CursorLine_EditState, c = CursorColumn_EditState;
    // A replacement that would make the line too long is refused before anything goes.
    if (!qm::editor::FitsAtCursor(GetPasteBuffer_ScrapUtil(), int32_t(search.size()))) return;
    // The end column is one past the match: "abc" at column 5 gives 8.
    Delete_EditDisplay(l, c + int32_t(search.size()));
    Paste_EditKeys(1);
    bool d;
    if (!Forward_EditState) {
      // Going back to where the match began makes the backward search start before the pasted
      // text.
      MoveCursor_EditDisplay(l, c);
      // Never test the cursor again here: the replacement may itself start with the string.
      d = FindNext() && At();
    } else {
      // Tests the cursor position first because the next occurrence may follow directly. Replacing
      // "aa" by "b" in "aaaa" leaves the cursor on the second "aa", which a search alone could
      // pass over.
      d = At();
      if (!d) d = FindNext() && At();
    }
    // By now the cursor has already moved on to the next occurrence, if there is one, even for a
    // single replace.
    if (!all) return;
    at = d;
  }
}

bool FrontIsTerminal() {
  qm::platform::Window* w = qm::platform::Window::front();
  if (w == nullptr) return false;
  const void* owner = w->owner();
  return owner != nullptr && qm::BytesAre(owner, "ANSI") && qm::terminal::IsTerminal(owner);
}

void Append(MenuHandle m, const char* text, MenuProc_ModMenus proc, char key = 0) {
  AppendItem_ModMenus(m, text, int(std::strlen(text)) - 1);
  // The new item is the last one, so the count is its number.
  const int16_t item = int16_t(CountItems_ModMenus(m));
  if (proc != nullptr) SetItemProc_ModMenus(m, item, proc);
  if (key != 0) SetCommandKey_ModMenus(m, item, key);
}

}  // namespace

void CreateAndAppend_EditMenus() {
  CreateMenu_ModMenus(EditMenu_ModMenus, "Edit");
  const MenuHandle m = EditMenu_ModMenus;
  Append(m, "Undo", DoUndo_EditMenus, 'Z');
  Append(m, "-", nullptr);
  Append(m, "Cut", DoCut_EditMenus, 'X');
  Append(m, "Copy", DoCopy_EditMenus, 'C');
  Append(m, "Paste", DoPaste_EditMenus, 'V');
  Append(m, "Clear", DoClear_EditMenus);
  Append(m, "Select All", DoSelectAll_EditMenus);
  Append(m, "-", nullptr);
  Append(m, "Find...", DoFind_EditMenus);
  Append(m, "Find Same", DoFindSame_EditMenus);
  Append(m, "Find Selection...", DoFindSelect_EditMenus);
  Append(m, "Replace...", DoReplace_EditMenus);
  Append(m, "Replace Same", DoReplaceSame_EditMenus);
  // Undo is addressed by position here and in SetUndoText_EditMenus, so it must stay the first
  // item.
  CheckItem_ModMenus(m, 1, false);
  AppendMenu_ModMenus(m);
}

void SetUndoText_EditMenus(const char* text, int high) {
  SetItemText_ModMenus(EditMenu_ModMenus, 1, text, high);
}

void DoUndo_EditMenus() {
  Gold('!');
  Undo_EditKeys(1);
}

void DoCut_EditMenus() {
  if (Editting_LineEditor) {
    DoCut_LineEditor();
    return;
  }
  Gold(64);
  CutToPaste_EditKeys(1);
}

void DoCopy_EditMenus() {
  if (Editting_LineEditor) {
    DoCopy_LineEditor();
    return;
  }
  Gold('#');
  CopyToPaste_EditKeys(1);
}

void DoPaste_EditMenus() {
  if (Editting_LineEditor) {
    DoPaste_LineEditor();
    return;
  }
  // The line editor has had its turn above; otherwise paste does nothing unless a terminal window
  // is in front.
  if (!FrontIsTerminal()) return;
  Gold('$');
  CutThenPaste_EditKeys(1);
}

void DoClear_EditMenus() {
  StoreMacroCommand_21(kDelete, 0);
  DeleteSelection_EditUndo();
}

void DoSelectAll_EditMenus() {
  StoreMacroCommand_21(kHome, 0);
  StoreMacroCommand_21(kSelect, 0);
  StoreMacroCommand_21(kEnd, 0);
  SelectActive_EditState = true;
  SelectLine_EditState = 1;
  SelectColumn_EditState = 1;
  const int32_t last = std::max<int32_t>(1, qm::editor::LineCount());
  CursorLine_EditState = last;
  CursorColumn_EditState = qm::editor::LineLength(last) + 1;
  NewDisplay_EditDisplay();
  Bottom_EditKeys(1);
}

void DoFind_EditMenus() {
  std::string find = SearchText(), replace;
  bool lineOption = DoSearchLine_EditState;
  if (FindReplaceDialog_19(find, replace, 155, false, lineOption) != 1) return;
  // An accepted empty text still replaces the old search string before the command ends, so Find
  // Same then reports that there is none.
  SetSearch(find);
  if (find.empty()) return;
  ConditionalReset_22();
  if (lineOption != DoSearchLine_EditState) {
    DoSearchLine_EditState = lineOption;
    StoreMacroCommand_21(2, lineOption ? 29 : 28);
  }
  // GOLD with the find-next key is FIND, followed by the text and a closing return (13). Searching
  // for "ab" records five entries.
  StoreMacroCommand_21(kGold, 0);
  StoreMacroCommand_21(kFindNext, 0);
  for (char c : find) StoreMacroCommand_21(2, uint8_t(c));
  StoreMacroCommand_21(2, 13);
  FindNext_EditKeys(1);
}

void DoFindSame_EditMenus() {
  if (SearchText().empty()) {
    Message_EditDisplay("No search string");
    return;
  }
  ConditionalReset_22();
  StoreMacroCommand_21(kFindNext, 0);
  FindNext_EditKeys(1);
}

void DoFindSelect_EditMenus() {
  SetForward_23();
  StoreMacroCommand_21(kGold, 0);
  StoreMacroCommand_21(kFindSelection, 0);
  FindSelection_EditKeys(1);
}

void DoReplace_EditMenus() {
  SetForward_23();
  std::string replace = PasteLine();
  std::string find = SearchText();
  bool lineOption = false;
  const int16_t item = FindReplaceDialog_19(find, replace, 154, true, lineOption);
  if (item != 1 && item != 10 && item != 11) return;
  SetSearch(find);
  SelectActive_EditState = false;
  DoSearchLine_EditState = false;
  // The old buffer is deleted first so that the new one holds nothing but the replacement text.
  BufferHandle old = Lookup_Buffer("Edit.Paste");
  if (old != nullptr) Delete_Buffer(old);
  TextBuffer paste = Create_Buffer("Edit.Paste", 3);
  if (paste == nullptr) return;
  if (!Append_BufferText(paste, replace.c_str(), int(replace.size()) - 1)) return;
  // Must come before replacing, because the paste buffer is read afresh from the clipboard and
  // would otherwise bring back its former content.
  PutPasteBuffer_ScrapUtil();
  // Item 11 only finds, 10 replaces every occurrence in the search direction, and 1 replaces one.
  if (item == 11) {
    FindNext_EditKeys(1);
  } else {
    ReplaceSame_25(item == 10);
  }
}

void DoReplaceSame_EditMenus() {
  if (SearchText().empty()) {
    Message_EditDisplay("No search string");
    return;
  }
  SetForward_23();
  ConditionalReset_22();
  StoreMacroCommand_21(kGold, 0);
  StoreMacroCommand_21(kSubstitute, 0);
  ReplaceSame_25(false);
}

void ZoomIn_EditMenus() { ZoomBufferWindow_EditUtility(EditBuffer_EditState, false); }
void ZoomOut_EditMenus() { ZoomBufferWindow_EditUtility(EditBuffer_EditState, true); }
void DoPageSetup_EditMenus() { PageSetupDialog_Printer(); }
void DoPageMargins_EditMenus() { SetMargins_Printer(); }

void DoPrint_EditMenus() {
  if (!NewJob_Printer()) return;
  // Margins are asked for only if not yet set. Declining them skips the printing, but the job that
  // was opened is still closed below.
  if (MarginsSet_Printer || SetMargins_Printer()) {
    const int32_t font = Defaults_Printer.font, size = Defaults_Printer.size;
    if (SelectActive_EditState) {
      int32_t sl, sc, el, ec;
      GetSelectRange_EditUtility(sl, sc, el, ec);
      PrintRange_Printer(EditBuffer_EditState, sl, sc, el, ec, font, size);
    } else {
      PrintBuffer_Printer(EditBuffer_EditState, font, size);
    }
  }
  CloseJob_Printer();
}
