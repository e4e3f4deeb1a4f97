/*
 * Lets the user choose a font and size in a modal window and hands them back on Done.
 * GetFont_FontPicker builds the window, hooks variables and procedures to its items, fills the
 * font list and polls until the dialog ends. The item procedures take no arguments, so they share
 * the record, the items and the selection at file level; hence one picker can run at a time. The
 * sample item holds the current choice: the size field edits its Size, UpdateSample_8 sets its
 * Font, and the result is read from there.
 */
#include "FontPicker.h"

#include <string>
#include <vector>

#include "DrawPort.h"
#include "Fonts.h"
#include "Graphics.h"
#include "ModDialog.h"
#include "ModDialogLoop.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "Strings.h"

namespace {

constexpr int16_t kCount = 7;
constexpr int32_t kDone = 1, kCancel = 2, kFontList = 3, kSize = 4, kFixed = 6, kSample = 7;

DialogRecord Picker_1{};
// One slot more than kCount, because slot 0 is the window.
DialogItem* Items_2[kCount + 1] = {};
uint8_t Selection_3 = 0;  // the list's entry index, from 0
bool Fixed_4 = false;
std::vector<qm::platform::FontFamilyEntry> Fonts_5;

// ModalDone ends the dialog in both procedures; ModalAborted is what tells Done from Cancel.
void Done_6() {
  Picker_1.ModalDone = true;
  Picker_1.ModalAborted = false;
}

void Cancel_7() {
  Picker_1.ModalDone = true;
  Picker_1.ModalAborted = true;
}

std::string SelectedName() {
  // An empty font list yields an empty name instead of an access past the end.
  return Selection_3 < Fonts_5.size() ? Fonts_5[Selection_3].name : std::string();
}

// The sample takes the chosen font and size; "fixed" tells whether a comma is as wide as an M.
void UpdateSample_8() {
  const std::string name = SelectedName();
  const int16_t font = int16_t(GetFont_Graphics(name.c_str(), int(name.size()) - 1));
  Items_2[kSample]->Font = font;
  UpdateItem_ModDialog(&Picker_1, kSample);
  // Measuring needs the port of the window; without one Fixed_4 keeps its last value.
  if (Picker_1.GraphWin != nullptr && Picker_1.GraphWin->window != nullptr) {
    qm::platform::DrawPort& port = *Picker_1.GraphWin->window;
    // The port is shared with the drawing of the window, so font, size and face are put back after
    // measuring.
    const qm::platform::PortState saved = port.state();
    port.setTextFont(font);
    port.setTextSize(Items_2[kSample]->Size);
    port.setTextFace(0);
    // In a proportional font the comma is much narrower than the M; equal widths mean a fixed
    // pitch.
    Fixed_4 = port.textWidth(",") == port.textWidth("M");
    port.setTextFont(saved.textFont);
    port.setTextSize(saved.textSize);
    port.setTextFace(saved.textFace);
  }
  UpdateItem_ModDialog(&Picker_1, kFixed);
  // The list takes on the chosen font itself, but not while the mouse is still selecting in it.
  if (GetSelectionMode_ModDialog() != kStillSelecting) {
    Items_2[kFontList]->Font = font;
    UpdateItem_ModDialog(&Picker_1, kFontList);
  }
}

void Fill_9() {
  DialogRecord* d = &Picker_1;
  FillTextField_ModDialogUt(d, kDone, kButtonItem, "Done", 0, "Done", 410, 55, 80, 16);
  FillTextField_ModDialogUt(d, kCancel, kButtonItem, "Cancel", 0, "Cancel", 280, 55, 80, 16);
  FillTextField_ModDialogUt(d, kFontList, kListItem, "Font", 0, "", 280, 25, 100, 16);
  FillTextField_ModDialogUt(d, kSize, kDragItem, "Size", 0, "", 429, 25, 29, 16);
  // The value kind has to fit the sample's Size, which GetFont_FontPicker hooks to this field.
  FillDragField_ModDialogUt(d, kSize, "", 0, kInt16Value, 2, 0, 1, 1, 48, 1, false, 0);
  FillTextField_ModDialogUt(d, 5, kTextItem, "Title", 0, "Size:", 390, 25, 38, 16);
  FillTextField_ModDialogUt(d, kFixed, kFramedBoolItem, "Fixed", 0, "fixed", 463, 25, 30, 16);
  // The two bytes are the micro and Omega signs in Mac Roman.
  FillTextField_ModDialogUt(d, kSample, kTextItem, "Micro", 0, "Micro: \xB5 - Omega: \xBD", 10,
                            54, 260, 48);
}

}  // namespace

void GetFont_FontPicker(int16_t& font, int16_t& size, bool documentWindow, int32_t left,
                        int32_t top) {
  if (left < 1) left = 80;
  if (top < 1) top = 80;
  ClearRecord_ModDialogUt(&Picker_1);
  // Kept so that the caller's dialog is current again afterwards, also when the window cannot be
  // made.
  DialogRecord* previous = DialogPtr_ModDialog;
  if (!InitializeRecord_ModDialogUt(&Picker_1, Items_2, true, false, "Font Picker", "FontPicker",
                                    int16_t(Helvetica_Graphics), 12, kCount, int16_t(left),
                                    int16_t(top + 63), 500, 63, 0))
    return;
  // The window name is how macros name the window: one word, the title has a blank.
  if (!Initialize_ModDialog(&Picker_1, documentWindow ? 1 : 3, Fill_9, nullptr, false, true, true,
                            true, true, "FontPicker")) {
    Shutdown_ModDialog(&Picker_1);
    ClearRecord_ModDialogUt(&Picker_1);
    DialogPtr_ModDialog = previous;
    return;
  }
  DialogRecord* d = &Picker_1;
  FillProcField_ModDialogUt(d, kDone, nullptr, Done_6, nullptr);
  FillProcField_ModDialogUt(d, kCancel, nullptr, Cancel_7, nullptr);
  // Code 13 is Return and triggers Done; 27 is Escape and triggers Cancel.
  SetCommandKey_ModDialogUt(d, kDone, 2, char(13), 0, false, true);
  SetCommandKey_ModDialogUt(d, kCancel, 2, char(27), 0, false, true);

  Fonts_5 = qm::platform::InstalledFontFamilies();
  CreateMenuList_ModDialogUt(d, kFontList, "");
  // Entries go in the order of Fonts_5, so the list's index can be used directly on the vector.
  for (const auto& f : Fonts_5) AddListItem_ModDialogUt(d, kFontList, f.name.c_str(), int(f.name.size()) - 1);
  // The given font's name, looked for from the last entry backwards; else the first entry.
  char wanted[64] = {};
  GetFontName_Graphics(font, wanted);
  Selection_3 = 0;
  // The test comes before the decrement: three entries give 2, 1, 0, and an empty list gives no
  // pass, without the unsigned index wrapping.
  for (size_t i = Fonts_5.size(); i-- > 0;)
    if (Fonts_5[i].name == qm::dialog::Text(wanted)) {
      Selection_3 = uint8_t(i);
      break;
    }
  FillProcField_ModDialogUt(d, kFontList, &Selection_3, UpdateSample_8, nullptr);
  DialogItem* sample = Items_2[kSample];
  sample->Size = size;
  sample->Baseline = 36;
  FillProcField_ModDialogUt(d, kSize, &sample->Size, UpdateSample_8, nullptr);
  FillProcField_ModDialogUt(d, kFixed, &Fixed_4, nullptr, nullptr);
  FillEdittextField_ModDialogUt(d, kSample, nullptr, -1);
  const std::string name = SelectedName();
  // Sets the first sample font directly, as UpdateSample_8 runs later, in answer to the items.
  sample->Font = int16_t(GetFont_Graphics(name.c_str(), int(name.size()) - 1));

  ModalPoll_ModDialogLoop(d, nullptr, true);
  // Both flags are tested, so a poll that ends without Done leaves font and size unchanged. The
  // values are read before the shutdown.
  if (d->ModalDone && !d->ModalAborted) {
    font = sample->Font;
    size = sample->Size;
  }
  Shutdown_ModDialog(d);
  Fonts_5.clear();
  DialogPtr_ModDialog = previous;
}
