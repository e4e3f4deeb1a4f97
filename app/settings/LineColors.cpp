/*
 * Lets the user edit the drawing colours in a dialog whose buttons wear the colours as
 * backgrounds. TakeColours_4 copies the settings into Colours_3, Picked changes only that working
 * copy, and Store_5 writes it back and broadcasts the change. One place number finds both an item
 * and its colour, so the numbering must agree between filling, loading and storing.
 * InitDialog_LineColors has to succeed before Select_LineColors can bring the dialog forward.
 */
#include "LineColors.h"

#include <string>

#include "Alert.h"
#include "ModColorPicker.h"
#include "ModDialogUt.h"
#include "Setup.h"

namespace {

constexpr int16_t kItems = 77;
constexpr int32_t kDone = 1, kUndo = 2, kGrid = 3, kFits = 4;
// Slot n has its drawing colour at place 2n + 4 and its dimmed one at 2n + 5: trace 1 uses 6 and
// 7, trace 32 uses 68 and 69, the first buffer (slot 33) 70 and 71, and slot 36 ends at 77, which
// is kItems.
constexpr int kSlots = 36;  // 32 traces, then the 4 trace buffers

DialogRecord Dialog_1 = {};
DialogItem* Items_2[kItems + 1];
// The colour of every item place; places 5, 71, 73, 75 and 77 carry colours without an item.
RGBColor Colours_3[kItems + 1];


// A place without an item is skipped, so callers may run over the whole range of places.
void Show(int32_t place) {
  if (DialogItem* it = qm::dialog::ItemOf(&Dialog_1, place)) {
    it->Background = Colours_3[place];
    // The weighted brightness is compared with 32768: a pure green of 65535 gives about 38666 and
    // counts as light, a pure red of 65535 gives about 19661 and counts as dark.
    const RGBColor& c = Colours_3[place];
    // Text stays readable on a dark colour.
    it->DarkBackground = 0.3 * c.red + 0.59 * c.green + 0.11 * c.blue < 32768.0;
    if (Dialog_1.Open) UpdateItem_ModDialog(&Dialog_1, place);
  }
}

// Place 5, the dimmed fit colour, is neither loaded here nor written by Store_5; only Picked sets
// it.
void TakeColours_4() {
  const SettingsRecord& s = Settings_Setup;
  Colours_3[kGrid] = s.GridRGB;
  Colours_3[kFits] = s.FitRGB;
  for (int n = 1; n <= kSlots; ++n) {
    Colours_3[2 * n + 4] = s.TraceRGB[n];
    Colours_3[2 * n + 5] = s.DimmedTraceRGB[n];
  }
  for (int32_t i = kGrid; i <= kItems; ++i) Show(i);
}

void Store_5() {
  SettingsRecord& s = Settings_Setup;
  s.GridRGB = Colours_3[kGrid];
  s.FitRGB = Colours_3[kFits];
  for (int n = 1; n <= kSlots; ++n) {
    s.TraceRGB[n] = Colours_3[2 * n + 4];
    s.DimmedTraceRGB[n] = Colours_3[2 * n + 5];
  }
  (void)DoBroadcast_ModDialog(1);
}

void Done_6() {
  Store_5();
  Dialog_1.ModalDone = true;
  Hide_ModDialog(&Dialog_1);
}

void Undo_7() {
  TakeColours_4();
  Update_ModDialog(&Dialog_1);
}

void Pick_8() {
  const int32_t place = GetActiveItem_ModDialog(&Dialog_1);
  // Keeps out Done and Undo (places 1 and 2) and any number that would index past Colours_3.
  if (place < kGrid || place > kItems) return;
  RGBColor colour = Colours_3[place];
  GetColor_ModColorPicker(colour, Dialog_1.WindowPlace.left, Dialog_1.WindowPlace.top);
  // Cancel leaves the colour as it was, and the dimmed colour with it.
  if (!(colour == Colours_3[place])) qm::line_colors::Picked(place, colour);
}

void Activate_9() { TakeColours_4(); }

// Stores the picks just as Done_6 does, but does not hide the dialog itself.
bool Close_10(int32_t) {
  Store_5();
  Dialog_1.ModalDone = true;
  return true;
}

void Button(int32_t item, const std::string& name, const std::string& text, int16_t left,
            int16_t bottom, int16_t width) {
  // The text lengths are passed as the index of the last character, so "Fits" goes in as 3.
  FillTextField_ModDialogUt(&Dialog_1, item, kButtonItem, name.c_str(), int(name.size()) - 1, 0,
                            text.c_str(), int(text.size()) - 1, left, bottom, width, 18);
}

void Fill_11() {
  for (int n = 1; n <= 32; ++n) {
    const int16_t column = n <= 16 ? 10 : 230;
    // The rows start again after 16 traces: trace 16 sits at 324, trace 17 back at 24 in the
    // second column.
    const int16_t bottom = int16_t(24 + 20 * ((n - 1) % 16));
    const std::string number = std::to_string(n);
    Button(2 * n + 4, "Trace" + number, "Trace_" + number, column, bottom, 100);
    Button(2 * n + 5, "Trace" + number + "Dimmed", "Trace_" + number + " dimmed",
           int16_t(column + 104), bottom, 110);
  }
  for (int b = 1; b <= 4; ++b)
    Button(2 * b + 68, "Buffer" + std::to_string(b), "Buffer_" + std::to_string(b), 450,
           int16_t(24 + 20 * (b - 1)), 110);
  Button(kGrid, "GridLabels", "Grid and Labels", 450, 124, 110);
  Button(kFits, "Fits", "Fits", 450, 144, 110);
  Button(kUndo, "Undo", "Undo", 450, 324, 50);
  Button(kDone, "Done", "Done", 510, 324, 50);
}

}  // namespace

void InitModule_LineColors() {
  Dialog_1 = DialogRecord{};
  for (DialogItem*& it : Items_2) it = nullptr;
  for (RGBColor& c : Colours_3) c = RGBColor{};
}

void Shutdown_LineColors() { Shutdown_ModDialog(&Dialog_1); }

bool InitDialog_LineColors() {
  // An open dialog is kept as it is; going on would clear its record.
  if (Dialog_1.Open) return true;
  const SettingsRecord& s = Settings_Setup;
  Dialog_1 = DialogRecord{};
  bool ok = InitializeRecord_ModDialogUt(&Dialog_1, Items_2, false, true, "Line Colors",
                                         "LineColors", s.DialogFont, s.DialogFontSize, kItems,
                                         80, 420, 570, 336, 0);
  if (ok)
    ok = Initialize_ModDialog(&Dialog_1, 1, Fill_11, nullptr, true, true, false, false, false,
                              "LineColors");
  if (!ok) {
    Shutdown_ModDialog(&Dialog_1);
    return false;
  }
  FillProcField_ModDialogUt(&Dialog_1, kDone, nullptr, Done_6, nullptr);
  // Done and Undo only in front: hidden, the window stays open and would take every Return and
  // Escape meant for another one.
  SetCommandKey_ModDialogUt(&Dialog_1, kDone, 2, char(13), 0, true, true);
  FillProcField_ModDialogUt(&Dialog_1, kUndo, nullptr, Undo_7, nullptr);
  SetCommandKey_ModDialogUt(&Dialog_1, kUndo, 2, char(27), 0, true, true);
  // Starting at kGrid leaves Done and Undo their own procedures.
  for (int32_t i = kGrid; i <= kItems; ++i)
    if (qm::dialog::ItemOf(&Dialog_1, i) != nullptr)
      FillProcField_ModDialogUt(&Dialog_1, i, nullptr, Pick_8, nullptr);
  SetProcs_ModDialog(&Dialog_1, ReturnFALSE_ModDialogUt, NoItem_ModDialogUt, Activate_9,
                     NoProc_ModDialogUt, NoKey_ModDialogUt, NoKey_ModDialogUt, NoKey_ModDialogUt,
                     NoProc_ModDialogUt, Close_10, ReturnTRUE_ModDialogUt,
                     ReturnTRUE_ModDialogUt);
  // Has to follow the filling of the items, because Show sets the colours on them.
  TakeColours_4();
  if (WriteAllDialogs_ModDialog) StoreAndAlert_ModDialog(&Dialog_1, "LineColors");
  return true;
}

void Select_LineColors() {
  if (!InitDialog_LineColors()) {
    OK_Alert("Could not initialize Line Colors Dialog");
    return;
  }
  if (!BringToFront_ModDialog(&Dialog_1)) {
    OK_Alert("BringToFront failed");
    return;
  }
  Update_ModDialog(&Dialog_1);
}

namespace qm::line_colors {

DialogRecord* Record() { return &Dialog_1; }

RGBColor Colour(int32_t place) {
  return place >= 1 && place <= kItems ? Colours_3[place] : RGBColor{};
}

// An odd place changes only its own colour, so a dimmed colour can be chosen by hand until the
// drawing colour before it is picked again.
void Picked(int32_t place, const RGBColor& colour) {
  if (place < kGrid || place > kItems) return;
  Colours_3[place] = colour;
  Show(place);
  // The fits item, the traces and the buffers: the next place takes the dimmed colour (for the
  // fits item and the buffers a place without a visible item).
  if ((place - 4) % 2 == 0 && place + 1 <= kItems) {
    // Picking place 6 also sets 7, and 76 sets 77; the grid at place 3 is odd and has no dimmed
    // partner.
    MakeDimmedRGB_ModColorPicker(colour, Colours_3[place + 1]);
    Show(place + 1);
  }
}

}  // namespace qm::line_colors
