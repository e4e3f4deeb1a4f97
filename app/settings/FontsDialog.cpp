/*
 * Edits four font and size settings through a dialog whose buttons hold the candidate values.
 * TakeFonts_5 copies the settings to the buttons and the undo arrays, Pick_9 changes one button,
 * and Apply_6 writes all buttons back and sends broadcast 3. Until Apply_6 runs, a pick touches no
 * setting. The dialog lives in one static record that InitDialog_FontsDialog fills once and Done_7
 * merely hides, so later selections reuse it.
 */
#include "FontsDialog.h"

#include "Alert.h"
#include "FontPicker.h"
#include "ModDialogUt.h"
#include "ModDialogTools.h"
#include "Setup.h"

namespace {

constexpr int16_t kItems = 7;
// Items 4 to 7 are the font buttons, and index i in the setting and undo arrays belongs to item
// kFirstFont + i. Index 2, for example, is item 6, the analysis font. A new font needs the same
// position in each of these tables.
constexpr int32_t kDone = 1, kUndo = 2, kTryIt = 3, kFirstFont = 4;

DialogRecord Dialog_1 = {};
DialogItem* Items_2[kItems + 1];
int16_t UndoFont_3[4];
int16_t UndoSize_4[4];

// The four settings the buttons 4 to 7 edit, in item order.
int16_t* FontSetting(int i) {
  SettingsRecord& s = Settings_Setup;
  int16_t* fonts[] = {&s.DialogFont, &s.TreeFont, &s.OnlineFont, &s.ProtListFont};
  return fonts[i];
}
int16_t* SizeSetting(int i) {
  SettingsRecord& s = Settings_Setup;
  int16_t* sizes[] = {&s.DialogFontSize, &s.TreeFontSize, &s.OnlineFontSize, &s.ProtListFontSize};
  return sizes[i];
}

// Can be null while the items do not exist, so callers test the result.
DialogItem* Button(int i) { return qm::dialog::ItemOf(&Dialog_1, kFirstFont + i); }


// Each run replaces the undo values and drops picks not yet applied. If Try It changed a size from
// 12 to 14 and the dialog is then activated again, Undo goes back to 14.
void TakeFonts_5() {
  for (int i = 0; i < 4; ++i) {
    UndoFont_3[i] = *FontSetting(i);
    UndoSize_4[i] = *SizeSetting(i);
    if (DialogItem* b = Button(i)) {
      b->Font = UndoFont_3[i];
      b->Size = UndoSize_4[i];
    }
  }
}

// The broadcast follows the loop, so listeners find all four settings already in place.
void Apply_6() {
  for (int i = 0; i < 4; ++i)
    if (const DialogItem* b = Button(i)) {
      *FontSetting(i) = b->Font;
      *SizeSetting(i) = b->Size;
    }
  (void)DoBroadcast_ModDialog(3);
}

// Hiding leaves the record open, which lets the next InitDialog_FontsDialog return at once.
void Done_7() {
  Apply_6();
  Dialog_1.ModalDone = true;
  Hide_ModDialog(&Dialog_1);
}

// A button takes a font as the picker gives it: its text placed anew for the font.
void ShowFont(int32_t item, int16_t font, int16_t size) {
  DialogItem* b = qm::dialog::ItemOf(&Dialog_1, item);
  // An unchanged font returns early and keeps the text placement it has.
  if (b == nullptr || (b->Font == font && b->Size == size)) return;
  b->Font = font;
  b->Size = size;
  b->TextOffset = 0;
  b->Baseline = 0;
  // UpdateItemFont_ModDialogTools gets only an item number, so the dialog is named through this
  // global; the previous one is put back for whoever was using it.
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = &Dialog_1;
  UpdateItemFont_ModDialogTools(item);
  DialogPtr_ModDialog = previous;
}

// The buttons go back with the settings: they hold what Done applies next.
void Undo_8() {
  // If a size was 12 at activation and Try It made it 14, this writes 12 to both the setting and
  // the button, and a following Done applies 12 again.
  for (int i = 0; i < 4; ++i) {
    *FontSetting(i) = UndoFont_3[i];
    *SizeSetting(i) = UndoSize_4[i];
    ShowFont(kFirstFont + i, UndoFont_3[i], UndoSize_4[i]);
  }
  (void)DoBroadcast_ModDialog(3);
  Update_ModDialog(&Dialog_1);
}

// The active item tells which of the four buttons was pressed, so one procedure serves them all.
void Pick_9() {
  const int32_t item = GetActiveItem_ModDialog(&Dialog_1);
  DialogItem* b = qm::dialog::ItemOf(&Dialog_1, item);
  if (b == nullptr || item < kFirstFont) return;
  // The picker works on copies; if they come back equal to the button's values, nothing is
  // updated.
  int16_t font = b->Font;
  int16_t size = b->Size;
  GetFont_FontPicker(font, size, true, Dialog_1.WindowPlace.left, Dialog_1.WindowPlace.top);
  if (font == b->Font && size == b->Size) return;
  b->Font = font;
  b->Size = size;
  b->TextOffset = 0;
  b->Baseline = 0;
  UpdateItemFont_ModDialogTools(item);
  UpdateItem_ModDialog(&Dialog_1, item);
}

void Activate_10() { TakeFonts_5(); }

// Closing keeps the buttons' fonts just as Done does; to drop them, Undo has to come first.
bool Close_11(int32_t) {
  Apply_6();
  Dialog_1.ModalDone = true;
  return true;
}

void Fill_12() {
  struct Row {
    int32_t item;
    const char* name;
    const char* text;
    int16_t left, bottom, width;
  };
  static constexpr Row rows[] = {{kDone, "Done", "Done", 230, 150, 70},
                                 {kUndo, "Undo", "Undo", 150, 150, 70},
                                 {kTryIt, "TryIt", "Try It", 70, 150, 70},
                                 {4, "General", "General Dialog Font", 20, 30, 280},
                                 {5, "Replay", "Replay Tree Font", 20, 58, 280},
                                 {6, "Analysis", "Analysis Font", 20, 86, 280},
                                 {7, "Protocol", "Protocol Editor List Font", 20, 114, 280}};
  // The text arguments take the index of the last character, not the length: "Done" passes 3.
  for (const Row& r : rows)
    FillTextField_ModDialogUt(&Dialog_1, r.item, kButtonItem, r.name,
                              int(std::char_traits<char>::length(r.name)) - 1, 0, r.text,
                              int(std::char_traits<char>::length(r.text)) - 1, r.left, r.bottom,
                              r.width, 22);
}

}  // namespace

// Clears the record without shutting the dialog down, so it belongs before the first
// InitDialog_FontsDialog.
void InitModule_FontsDialog() {
  Dialog_1 = DialogRecord{};
  for (DialogItem*& it : Items_2) it = nullptr;
  for (int i = 0; i < 4; ++i) UndoFont_3[i] = UndoSize_4[i] = 0;
}

void Shutdown_FontsDialog() { Shutdown_ModDialog(&Dialog_1); }

bool InitDialog_FontsDialog() {
  if (Dialog_1.Open) return true;
  const SettingsRecord& s = Settings_Setup;
  Dialog_1 = DialogRecord{};
  bool ok = InitializeRecord_ModDialogUt(&Dialog_1, Items_2, false, true, "Font Selection",
                                         "FontSelection", s.DialogFont, s.DialogFontSize, kItems,
                                         120, 300, 320, 164, 0);
  if (ok)
    ok = Initialize_ModDialog(&Dialog_1, 1, Fill_12, nullptr, true, true, false, false, false,
                              "FontSelection");
  // A failed start is shut down here, so a later call can begin again from an empty record.
  if (!ok) {
    Shutdown_ModDialog(&Dialog_1);
    return false;
  }
  // Procedures and keys are attached to items that Fill_12 supplies, hence after
  // Initialize_ModDialog, which receives it.
  FillProcField_ModDialogUt(&Dialog_1, kDone, nullptr, Done_7, nullptr);
  // Done and Undo only in front: hidden, the window stays open and would take every Return and
  // Escape meant for another one.
  SetCommandKey_ModDialogUt(&Dialog_1, kDone, 2, char(13), 0, true, true);
  FillProcField_ModDialogUt(&Dialog_1, kUndo, nullptr, Undo_8, nullptr);
  SetCommandKey_ModDialogUt(&Dialog_1, kUndo, 2, char(27), 0, true, true);
  FillProcField_ModDialogUt(&Dialog_1, kTryIt, nullptr, Apply_6, nullptr);
  for (int32_t i = kFirstFont; i <= kItems; ++i)
    FillProcField_ModDialogUt(&Dialog_1, i, nullptr, Pick_9, nullptr);
  SetProcs_ModDialog(&Dialog_1, ReturnFALSE_ModDialogUt, NoItem_ModDialogUt, Activate_10,
                     NoProc_ModDialogUt, NoKey_ModDialogUt, NoKey_ModDialogUt, NoKey_ModDialogUt,
                     NoProc_ModDialogUt, Close_11, ReturnTRUE_ModDialogUt,
                     ReturnTRUE_ModDialogUt);
  // Gives the buttons their fonts and Undo its values even before the first activation.
  TakeFonts_5();
  if (WriteAllDialogs_ModDialog) StoreAndAlert_ModDialog(&Dialog_1, "FontSelection");
  return true;
}

void Select_FontsDialog() {
  if (!InitDialog_FontsDialog()) {
    OK_Alert("Could not initialize Font Selection Dialog");
    return;
  }
  if (!BringToFront_ModDialog(&Dialog_1)) {
    OK_Alert("BringToFront failed");
    return;
  }
  Update_ModDialog(&Dialog_1);
}

namespace qm::fonts_dialog {
// The address stays the same for the whole run, but InitDialog_FontsDialog may reset the contents.
DialogRecord* Record() { return &Dialog_1; }
}  // namespace qm::fonts_dialog
