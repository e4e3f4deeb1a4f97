// dialogs/DialogUtLook.cpp
// The configured interface colours and dialog font, and small item helpers shared by every
// window.
#include "DialogUt.h"

#include <cmath>

#include "Alert.h"
#include "Graphics.h"
#include "IODialog.h"
#include "ModDialog.h"
#include "ModDialogIcons.h"
#include "ModDialogUt.h"
#include "SettingsRecord.h"

namespace {

void Colour(DialogItem* item) {
  const SettingsRecord& s = Settings_Setup;
  switch (item->Kind) {
    case kButtonItem:
      item->Background = s.ButtonRGB;
      break;
    case kSwitchItem:
    case kFramedBoolItem:
      // A switch has two colours: Background shows "off" and AltColor "on".
      item->KindPart.AltColor = s.SwitchOnRGB;
      item->Background = s.SwitchOffRGB;
      break;
    case kOffscreenItem:
    case kGWindowItem:
      item->Background = s.OsciBackRGB;
      // The graph windows behind the item hold a back colour of their own, so it is set there as
      // well. Either window may be absent.
      if (item->KindPart.OffscreenWindow != nullptr)
        SetRGBBackColor_Graphics(item->KindPart.OffscreenWindow, s.OsciBackRGB);
      if (item->KindPart.OnscreenWindow != nullptr)
        SetRGBBackColor_Graphics(item->KindPart.OnscreenWindow, s.OsciBackRGB);
      break;
    case kUserItem:
      break;
    case kFramedTextItem:
    case kFramedNumberItem:
    case kDragItem:
    case kDrag2Item:
    case kEditTextItem:
    case kListItem:
    case kFramedListItem:
      item->Background = s.TextRGB;
      break;
    default: // radio buttons, check boxes, texts, panes and unknown kinds
      item->Background = s.HardRGB;
      break;
  }
}

// DarkBackground is derived from Background and does not follow it by itself, so this has to run
// again after a colour change. User items are left out, as in Colour.
void InvertFlag(DialogItem* item) {
  if (item != nullptr && item->Kind != kUserItem)
    item->DarkBackground = ColorLessThanThreshold_Graphics(item->Background);
}

void ArrowItem(int32_t item, void (*arrow)(int32_t)) {
  DrawNewText_ModDialog(item, 0);
  SimpleFrame_ModDialogIcons(item);
  arrow(item);
}

} // namespace

void SetDialogColors_DialogUt(DialogRecord* d) {
  if (d == nullptr || d->Items == nullptr) return;
  for (int32_t i = 1; i <= d->ItemCount; ++i)
    if (DialogItem* item = d->Items[i]) Colour(item);
  // Slot 0 stands for the window itself, so the array holds ItemCount + 1 pointers. Slots may be
  // null.
  if (DialogItem* window = d->Items[0]) window->Background = Settings_Setup.WBackRGB;
}

void SetInvertFlag_DialogUt(int32_t item) {
  InvertFlag(qm::dialog::ItemOf(DialogPtr_ModDialog, item, true));
}

void SetInvertFlags_DialogUt(DialogRecord* d) {
  if (d == nullptr || d->Items == nullptr) return;
  for (int32_t i = 0; i <= d->ItemCount; ++i) InvertFlag(d->Items[i]);
}

// The order matters: the configured colours first, then fill, which may override some of them, and
// the flags last, since they are computed from the final backgrounds.
void SetColors_DialogUt(DialogRecord* d, DialogFillProc_DialogUt fill) {
  SetDialogColors_DialogUt(d);
  if (fill != nullptr) fill();
  SetInvertFlags_DialogUt(d);
}

void SetFont_DialogUt(DialogRecord* d, DialogFillProc_DialogUt fill) {
  if (d == nullptr || !d->Open || d->Items == nullptr || d->Items[0] == nullptr) return;
  const int16_t wanted = Settings_Setup.DialogFontSize;
  const int16_t templateSize = d->Items[0]->Size;
  // A template without a size gives no scale; the items keep their sizes then.
  if (templateSize > 0 && wanted > 0) {
    // Sizes scale by the ratio of the wanted size to that of item 0. From 12 to 9 the factor is
    // 0.75, and an item of size 10 gets 7.5, rounded to 8.
    const double factor = double(wanted) / templateSize;
    for (int32_t i = 0; i <= d->ItemCount; ++i) {
      DialogItem* item = d->Items[i];
      if (item == nullptr) continue;
      const int16_t old = item->Size;
      const int16_t size = int16_t(std::lround(factor * old));
      item->Font = Settings_Setup.DialogFont;
      item->Size = size;
      item->LineSpacing = DefaultLineSpacing_ModDialogUt(size);
      // Half the size change keeps the text roughly centred. The division drops the fraction: 12
      // to 9 moves the baseline by -1, 9 to 12 by +1.
      item->Baseline = int16_t(item->Baseline + (size - old) / 2);
    }
  }
  if (fill != nullptr) fill();
  // Item 0 records the size now in force, so a repeated call gets the factor 1 and does not scale
  // twice. This also covers a template without a size and a fill that has changed item 0.
  if (wanted > 0) d->Items[0]->Size = wanted;
}

void LeftArrow_DialogUt(int32_t item) { ArrowItem(item, ArrowLeft_ModDialogIcons); }
void RightArrow_DialogUt(int32_t item) { ArrowItem(item, ArrowRight_ModDialogIcons); }
void UpArrow_DialogUt(int32_t item) { ArrowItem(item, ArrowUp_ModDialogIcons); }
void DownArrow_DialogUt(int32_t item) { ArrowItem(item, ArrowDown_ModDialogIcons); }

// Besides the kind of the item, both windows must exist and the offscreen one must have device 0;
// otherwise the answer is false.
bool UseOffscreen_DialogUt(DialogRecord* d, int32_t number) {
  if (d == nullptr || !d->Open) return false;
  const DialogItem* item = qm::dialog::ItemOf(d, number);
  if (item == nullptr || item->Kind != kOffscreenItem) return false;
  const GraphWindow off = item->KindPart.OffscreenWindow;
  return off != nullptr && item->KindPart.OnscreenWindow != nullptr && off->device == 0;
}

void MoveHideIcon_DialogUt(int32_t number, bool show) {
  DialogItem* item = qm::dialog::ItemOf(DialogPtr_ModDialog, number);
  if (item == nullptr) return;
  auto& r = item->ItemRect;
  // Hiding mirrors the item about x = 0, out of the window: 10 to 50 becomes -50 to -10, and
  // showing mirrors it back. The sign of left tells the present state, so a repeated call moves
  // nothing. An item with left at exactly 0 stays where it is.
  if ((!show && r.left > 0) || (show && r.left < 0)) {
    const auto left = r.left;
    r.left = -r.right;
    r.right = -left;
  }
}

void StoreFront_DialogUt() {
  DialogRecord* d = nullptr;
  if (FrontDialog_ModDialog(d) && d != nullptr) Store_IODialog(d, "");
  else OK_Alert("Cannot store:  Front Window is not a Dialog!");
}
