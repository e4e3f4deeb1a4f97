// frame/DialogUtils.cpp
#include "DialogUtils.h"

#include <cstring>
#include <string>

#include "BufferText.h"
#include "ScrapUtil.h"
#include "Strings.h"

namespace pf = qm::platform;

namespace {

// Counts characters, not the highest index: a line buffer has 257 places, so 256 characters and
// the closing zero fit.
constexpr int kScrapLimit = 256;

// Texts of both kinds, fixed and editable, carry no control value; SetRadioButton_DialogUtils
// leaves them alone by this test.
bool TextItem(pf::Dialog& d, int16_t item) {
  const pf::DialogItemKind k = d.itemKind(item);
  return k == pf::DialogItemKind::StaticText || k == pf::DialogItemKind::EditText;
}

// A focus item of 0 or less means that no item has the focus, so its kind is not asked for.
bool FocusIsEditText(pf::Dialog& d) {
  const int16_t f = d.focusItem();
  return f > 0 && d.itemKind(f) == pf::DialogItemKind::EditText;
}

// The shared key rules; `returnMeansOK` decides whether Return is OK.
bool Filter(pf::Dialog& d, pf::Event& ev, int16_t& itemHit, bool returnMeansOK) {
  // FALSE hands the event on to the dialog's own handling; TRUE means it is dealt with here, with
  // itemHit as the result.
  if (ev.kind != pf::kEventKeyDown && ev.kind != pf::kEventAutoKey) return false;
  uint8_t c = pf::EventCharacter(ev);
  if ((ev.modifiers & pf::kModCommand) != 0) {
    // 0 reports no item, so command-C, -V and -X change the text without ending the dialog. Only
    // the period below turns it into 2, Cancel.
    itemHit = 0;
    // Folds small letters to capitals, so that command-c and command-C both reach the tests below.
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
    if (c == '.') {
      itemHit = 2;
    } else if (FocusIsEditText(d)) {
      if (c == 'C') d.copyText();
      else if (c == 'V') d.pasteText();
      else if (c == 'X') d.cutText();
    }
    return true;  // the command key never reaches the dialog
  }
  switch (c) {
    case 3:
      itemHit = 1;
      return true;
    case 27:
      // Without a text in focus the Escape is left to the dialog itself.
      if (!FocusIsEditText(d)) return false;
      // Clears the character in the event's low byte, so that the Escape cannot end up in the text
      // being edited.
      ev.message &= ~uintptr_t(0xFF);
      itemHit = 2;
      return true;
    case 13:
      // For fields of several lines: FilterNoCR passes Return on as text, while Enter (3) still
      // means OK.
      if (!returnMeansOK) return false;
      itemHit = 1;
      return true;
    default:
      return false;
  }
}

bool FilterOK(pf::Dialog& d, pf::Event& ev, int16_t& itemHit, void*) {
  return Filter(d, ev, itemHit, true);
}
bool FilterNoCR(pf::Dialog& d, pf::Event& ev, int16_t& itemHit, void*) {
  return Filter(d, ev, itemHit, false);
}

// The platform outlines the default item itself; the user item procedures only name the role.
void OutlineButton(DialogPtr_DialogUtils, int16_t) {}
void FrameItem(DialogPtr_DialogUtils, int16_t) {}

}  // namespace

// Set here as well as in InitModule_DialogUtils, so that dialogs run before the start-up already
// have their filters.
pf::DialogFilter FilterUPP_DialogUtils = FilterOK;
pf::DialogFilter FilterNoCRUPP_DialogUtils = FilterNoCR;
UserItemProc_DialogUtils OutlineButtonUPP_DialogUtils = OutlineButton;
UserItemProc_DialogUtils FrameItemUPP_DialogUtils = FrameItem;

void InitModule_DialogUtils() {
  FilterUPP_DialogUtils = FilterOK;
  FilterNoCRUPP_DialogUtils = FilterNoCR;
  OutlineButtonUPP_DialogUtils = OutlineButton;
  FrameItemUPP_DialogUtils = FrameItem;
}

void GetItemText_DialogUtils(DialogPtr_DialogUtils d, int16_t item, char* text, int high) {
  if (text == nullptr || high < 0) return;
  // Without a dialog the caller still gets a defined, empty text.
  if (d == nullptr) {
    Clear_Strings(text, high);
    return;
  }
  std::string s = d->itemText(item);
  if (s.size() > 255) s.resize(255);  // the platform's texts are length-prefixed
  Assign_Strings(text, high, s.c_str(), int(s.size()));
}

void SetItemText_DialogUtils(DialogPtr_DialogUtils d, int16_t item, const char* text, int high) {
  if (d == nullptr) return;
  std::string s;
  // The text may fill its array without a closing zero: with high 3, at most 4 bytes are read. A
  // null text sets an empty one.
  if (text != nullptr && high >= 0) s.assign(text, strnlen(text, std::size_t(high) + 1));
  if (s.size() > 255) s.resize(255);
  d->setItemText(item, s);
}

void SetRadioButton_DialogUtils(DialogPtr_DialogUtils d, int16_t item, uint8_t value) {
  if (d != nullptr && !TextItem(*d, item)) d->setItemValue(item, value);
}

void Highlight_DialogUtils(DialogPtr_DialogUtils d, int16_t item, bool active) {
  if (d != nullptr) d->setItemActive(item, active);
}

void ShowControl_DialogUtils(DialogPtr_DialogUtils d, int16_t item, bool show) {
  if (d != nullptr) d->showItem(item, show);
}

void SetItemProc_DialogUtils(DialogPtr_DialogUtils d, int16_t item, UserItemProc_DialogUtils) {
  if (d == nullptr) return;
  // The procedure passed in is not called or kept; naming the item as the default is all that its
  // role needs.
  d->setDefaultItem(item);
  d->setCancelItem(2);
}

void ToTextEditScrap_DialogUtils() {
  // Another program's text that the program's text cannot carry is no dialog's to paste: a
  // paste of it in the dialog tells why.
  std::string uncarried;
  TextBuffer paste = ReadPasteBuffer_ScrapUtil(uncarried);
  if (!uncarried.empty()) {
    pf::SetDialogTextScrapUncarried(uncarried);
    return;
  }
  // With nothing to hand over, the dialogs' scrap stays as it was. Otherwise only the first record
  // goes across, as one line.
  if (paste == nullptr || RecordCount_BufferText(paste) < 1) return;
  char line[kScrapLimit + 1];
  Get_BufferText(paste, 1, line, kScrapLimit - 1);
  // Closes the line when the record fills all 256 places, 0 to 255.
  line[kScrapLimit] = 0;
  const int n = Length_Strings(line, kScrapLimit - 1);
  if (n == 0) return;
  pf::SetDialogTextScrap(std::string_view(line, std::size_t(n)));
}

void FromTextEditScrap_DialogUtils() {
  std::string s = pf::DialogTextScrap();
  // An empty scrap leaves the program's paste buffer untouched.
  if (s.empty()) return;
  if (s.size() > kScrapLimit) s.resize(kScrapLimit);
  TextBuffer paste = Enter_Buffer("Edit.Paste", 3);
  if (paste == nullptr) return;
  // The old records go first, so that the dialog's text becomes the whole content of the paste
  // buffer.
  Remove_BufferText(paste, 1, RecordCount_BufferText(paste));
  // The buffer is passed on only when the text went in.
  if (!Append_BufferText(paste, s.c_str(), int(s.size()))) return;
  PutPasteBuffer_ScrapUtil();
}
