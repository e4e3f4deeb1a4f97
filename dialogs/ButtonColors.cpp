/*
 * Lets the user pick interface colours on buttons and copies them to and from Settings_Setup.
 * Recolour loads the settings into both the Undo colours and the button backgrounds; a pick then
 * changes a background only, until TryIt_19 writes the backgrounds to the settings and broadcasts
 * the change. Undo_20 goes the other way, from the saved colours to the settings and back onto the
 * buttons. The item number ties it all together, so Items_2, SettingOf and the table in Fill_24
 * must agree on it.
 */
#include "ButtonColors.h"

#include <cstring>

#include "Alert.h"
#include "DialogUt.h"
#include "ModColorPicker.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "SettingsRecord.h"

namespace {

constexpr int16_t kCount = 16;
constexpr int32_t kDone = 1, kUndo = 2, kTryIt = 3;
constexpr int32_t kTermWBack = 15;  // carries "TermWBackRGB" through; no button edits it
constexpr int32_t kColoursChanged = 2;

DialogRecord Dialog_1{};
// Indexed directly by item number, which starts at 1; entry 0 stays unused.
DialogItem* Items_2[kCount + 1] = {};

// Refilled by each Recolour, so Undo returns to the settings as last loaded, not to those from
// when the window was first opened.
RGBColor OldHardRGB_4, OldBackRGB_5, OldTextRGB_6, OldTextLowRGB_7, OldButtonRGB_8,
    OldSwitchOnRGB_9, OldSwitchOffRGB_10, OldWBackRGB_11, OldTermWBackRGB_12, OldOsciBackRGB_13,
    OldTreeIconRGB_14, OldTreeSelectRGB_15, OldTreeLineRGB_16;

// The settings colour each item stands for (items 4 .. 16).
RGBColor* SettingOf(int32_t item) {
  // Callers dereference the result untested, so they may pass only 4 to 16. A further colour needs
  // a case here, a row in Fill_24, a larger kCount and its own Undo copy in ColorProc_17 and
  // Undo_20.
  SettingsRecord& s = Settings_Setup;
  switch (item) {
    case 4: return &s.HardRGB;
    case 5: return &s.BackRGB;
    case 6: return &s.TextRGB;
    case 7: return &s.TextLowRGB;
    case 8: return &s.ButtonRGB;
    case 9: return &s.SwitchOnRGB;
    case 10: return &s.SwitchOffRGB;
    case 11: return &s.TreeIconRGB;
    case 12: return &s.TreeSelectRGB;
    case 13: return &s.TreeLineRGB;
    case 14: return &s.OsciBackRGB;
    case 15: return &s.TermWBackRGB;
    case 16: return &s.WBackRGB;
    default: return nullptr;
  }
}

// Runs after the standard colours: the settings become the Undo colours and each button shows
// the colour it stands for.
void ColorProc_17() {
  const SettingsRecord& s = Settings_Setup;
  OldHardRGB_4 = s.HardRGB;
  OldBackRGB_5 = s.BackRGB;
  OldTextRGB_6 = s.TextRGB;
  OldTextLowRGB_7 = s.TextLowRGB;
  OldButtonRGB_8 = s.ButtonRGB;
  OldSwitchOnRGB_9 = s.SwitchOnRGB;
  OldSwitchOffRGB_10 = s.SwitchOffRGB;
  OldWBackRGB_11 = s.WBackRGB;
  OldTermWBackRGB_12 = s.TermWBackRGB;
  OldOsciBackRGB_13 = s.OsciBackRGB;
  OldTreeIconRGB_14 = s.TreeIconRGB;
  OldTreeSelectRGB_15 = s.TreeSelectRGB;
  OldTreeLineRGB_16 = s.TreeLineRGB;
  for (int32_t i = 4; i <= kCount; ++i)
    if (DialogItem* item = Items_2[i]; item != nullptr) item->Background = *SettingOf(i);
}

void Recolour() {
  SetColors_DialogUt(&Dialog_1, ColorProc_17);
  if (Dialog_1.Open) qm::dialog::Redraw(&Dialog_1, true);
}

// Items 4 .. 16: the colour is picked into the button; the settings wait for Try It.
void PickColor_18() {
  const int32_t item = GetActiveItem_ModDialog(&Dialog_1);
  // Only colour buttons may go on, since the item number indexes Items_2 below.
  if (item < 4 || item > kCount || item == kTermWBack) return;
  int32_t top = 0, left = 0, height = 0, width = 0;
  GetWindowPos_ModDialog(&Dialog_1, top, left, height, width);
  // The window's left and top place the picker; height and width are fetched only because the call
  // returns them too.
  GetColor_ModColorPicker(Items_2[item]->Background, left, top);
  SetInvertFlag_DialogUt(item);
  UpdateItem_ModDialog(&Dialog_1, item);
}

void TryIt_19() {
  // Items 4 to 16 must all exist here. Item 15 is written back as well, with the colour
  // ColorProc_17 loaded into it.
  for (int32_t i = 4; i <= kCount; ++i) *SettingOf(i) = Items_2[i]->Background;
  // Sent once, after all the settings are written, so that no window picks up a half-changed set.
  DoBroadcast_ModDialog(kColoursChanged);
}

void Undo_20() {
  SettingsRecord& s = Settings_Setup;
  s.HardRGB = OldHardRGB_4;
  s.BackRGB = OldBackRGB_5;
  s.TextRGB = OldTextRGB_6;
  s.TextLowRGB = OldTextLowRGB_7;
  s.ButtonRGB = OldButtonRGB_8;
  s.SwitchOnRGB = OldSwitchOnRGB_9;
  s.SwitchOffRGB = OldSwitchOffRGB_10;
  s.WBackRGB = OldWBackRGB_11;
  s.TermWBackRGB = OldTermWBackRGB_12;
  s.OsciBackRGB = OldOsciBackRGB_13;
  s.TreeIconRGB = OldTreeIconRGB_14;
  s.TreeSelectRGB = OldTreeSelectRGB_15;
  s.TreeLineRGB = OldTreeLineRGB_16;
  DoBroadcast_ModDialog(kColoursChanged);
  // Reloads the buttons from the restored settings. The Undo colours are saved again with the same
  // values, so a second Undo changes nothing.
  Recolour();
}

void Done_21() {
  // Colours that were picked but never tried are applied here too.
  TryIt_19();
  Dialog_1.ModalDone = true;
  Dialog_1.ModalAborted = false;
  Hide_ModDialog(&Dialog_1);
}

bool Close_22(int32_t) {
  // Closing the window counts as Done, not as a cancel: untried picks are applied. Done_21 does
  // the hiding.
  Done_21();
  return false;
}

void Activate_23() {
  // Recolour overwrites the buttons from the settings, so running it while the window is already
  // active would lose picks that wait for Try It.
  if (!Dialog_1.Active) Recolour();
}

void Fill_24() {
  struct Button {
    int32_t item;
    const char* name;
    const char* text;
    int16_t left, bottom, width;
  };
  // Rows follow the screen position, 21 units apart from 21 to 252, not the item number: 7 stands
  // before 6 and 10 before 9. There is no row for item 15.
  static const Button kButtons[] = {
      {4, "Static", "Static Text", 30, 21, 240},
      {5, "Background", "Background Color", 30, 42, 240},
      {7, "Inactive", "Inactive Parameter", 30, 63, 240},
      {6, "Active", "Active Parameter", 30, 84, 240},
      {10, "SwitchOff", "Switch OFF", 30, 105, 240},
      {9, "SwitchOn", "Switch ON", 30, 126, 240},
      {8, "Button", "Button", 30, 147, 240},
      {11, "TreeField", "Tree Field Color", 30, 168, 240},
      {12, "TreeSelection", "Tree Selection", 30, 189, 240},
      {13, "TreeLine", "Tree Line", 30, 210, 240},
      {14, "Oscilloscope", "Oscilloscope Background", 30, 231, 240},
      {16, "Dialog", "Dialog Background", 30, 252, 240},
      {kUndo, "Undo", "Undo", 35, 305, 70},
      {kTryIt, "TryIt", "Try It", 115, 305, 70},
      {kDone, "Done", "Done", 195, 305, 70}};
  for (const Button& b : kButtons)
    FillTextField_ModDialogUt(&Dialog_1, b.item, kButtonItem, b.name, int(std::strlen(b.name)) - 1, 0,
                              b.text, int(std::strlen(b.text)) - 1, b.left,
                              b.bottom, b.width, 16);
}

}  // namespace

bool InitDialog_ButtonColors() {
  // An open window is left as it is, with its untried picks.
  if (Dialog_1.Open) return true;
  ClearRecord_ModDialogUt(&Dialog_1);
  const SettingsRecord& s = Settings_Setup;
  if (!InitializeRecord_ModDialogUt(&Dialog_1, Items_2, true, false, "Color Selection",
                                    "ButtonColors", s.DialogFont, s.DialogFontSize, kCount, 60,
                                    377, 302, 317, 0))
    return false;
  // The window name is how macros name the window: one word, the title has a blank.
  if (!Initialize_ModDialog(&Dialog_1, 2, Fill_24, nullptr, true, false, false, false, true,
                            "ButtonColors")) {
    // Shut down first, then clear: the record goes back to its empty state and a later call can
    // try again.
    Shutdown_ModDialog(&Dialog_1);
    ClearRecord_ModDialogUt(&Dialog_1);
    return false;
  }
  // Runs after Initialize_ModDialog, which was given Fill_24, the procedure that fills the items.
  for (int32_t i = 1; i <= kCount; ++i) {
    if (i == kTermWBack) continue;
    DialogProc execute = i == kDone ? Done_21 : i == kUndo ? Undo_20 : i == kTryIt ? TryIt_19
                                                                                    : PickColor_18;
    FillProcField_ModDialogUt(&Dialog_1, i, nullptr, execute, nullptr);
  }
  // Return (13) triggers Done and Escape (27) triggers Undo, so Escape restores the colours but
  // leaves the window open.
  SetCommandKey_ModDialogUt(&Dialog_1, kDone, 2, char(13), 0, true, true);
  SetCommandKey_ModDialogUt(&Dialog_1, kUndo, 2, char(27), 0, true, true);
  Dialog_1.Procs.Activate = Activate_23;
  Dialog_1.Procs.Close = Close_22;
  // The first load of the button colours and the Undo colours; TryIt_19 and Undo_20 depend on it.
  Recolour();
  StoreAndAlert_ModDialog(&Dialog_1, "ButtonColors");
  return true;
}

void Select_ButtonColors() {
  if (!InitDialog_ButtonColors()) {
    OK_Alert("Could not initialize Color Selection Dialog");
    return;
  }
  if (!BringToFront_ModDialog(&Dialog_1)) {
    OK_Alert("BringToFront failed");
    return;
  }
  qm::dialog::Redraw(&Dialog_1, true);
}

void InitModule_ButtonColors() {
  ClearRecord_ModDialogUt(&Dialog_1);
  // ColorProc_17 skips null entries, so the items must start as null.
  for (DialogItem*& item : Items_2) item = nullptr;
}

void Shutdown_ButtonColors() { Shutdown_ModDialog(&Dialog_1); }

DialogRecord* qm::button_colors::Window() { return &Dialog_1; }
