/*
 * Edits the drawing settings of one graph entry through working copies, in a window that is
 * created once and reused. SetEntryProperties_OnlineEntries loads the copies from the entry; the
 * window's fields are bound to them, and Check_8 decides whether an item may act and notes that
 * something changed. Done_4 writes the copies back, while Cancel_5 and Close_7 leave the entry
 * alone. The colour has no variable of its own: it lives in the Background of the colour button.
 * entry_ is a borrowed pointer, so code that removes a method has to call Cancel_OnlineEntries for
 * it.
 */
#include "OnlineEntries.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "Alert.h"
#include "DialogUt.h"
#include "ModColorPicker.h"
#include "ModDialogUt.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineProcs.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "TermIO.h"

DialogRecord Dialog_OnlineEntries = {};

namespace {

enum : int32_t {
  kDone = 1, kCancel = 2, kType = 3, kTypeH = 4, kColor = 5, kSize = 6, kSizeH = 7,
  kTraceColor = 8, kConnect = 9, kConnectH = 10
};
constexpr int16_t kItems = 10;

// Item numbers start at 1, so ten items take eleven slots for the number to serve as index.
DialogItem* items_[kItems + 1];
GraphEntryRecord* entry_ = nullptr;
// The values shown while the window is open; the entry takes them on "Done".
uint8_t type_ = 0;
int16_t size_ = 3;
bool connect_ = true;
bool traceColor_ = true;
// A value was changed in the window: "Done" then modifies the analysis; "Cancel" does not.
bool changed_ = false;

DialogRecord* D() { return &Dialog_OnlineEntries; }

void Fill(int32_t item, uint8_t kind, std::string_view name, std::string_view text, int16_t left,
          int16_t bottom, int16_t width, int16_t height) {
  // Lengths are passed as the index of the last character: "Done" gives 3 and an empty text gives
  // -1.
  FillTextField_ModDialogUt(D(), item, kind, name.data(), int(name.size()) - 1, 0, text.data(),
                            int(text.size()) - 1, left, bottom, width, height);
}

void Fill_1() {
  Fill(kDone, kButtonItem, "Done", "Done", 165, 173, 80, 18);
  Fill(kCancel, kButtonItem, "Cancel", "Cancel", 35, 173, 80, 18);
  Fill(kType, kListItem, "Type", "", 75, 20, 56, 14);
  Fill(kTypeH, kTextItem, "TypeH", "Type", 10, 20, 64, 14);
  Fill(kColor, kButtonItem, "Color", "Set Color", 10, 72, 121, 14);
  Fill(kSize, kDragItem, "Size", "Marker Size", 75, 36, 56, 14);
  Fill(kSizeH, kTextItem, "SizeH", "Size", 10, 36, 64, 14);
  Fill(kTraceColor, kCheckBoxItem, "TraceColor", "Same Color as Trace", 10, 88, 121, 14);
  Fill(kConnect, kCheckBoxItem, "Connect", "", 75, 52, 14, 14);
  Fill(kConnectH, kTextItem, "ConnectH", "Connect", 10, 52, 121, 14);
  FillDragField_ModDialogUt(D(), kSize, "", 0, kInt16Value, 5, 0, 1, 1, 20, 1, false, 0);
  SetColors_DialogUt(D(), nullptr);
}

void Lists_2() {
  CreateMenuList_ModDialogUt(D(), kType, "");
  for (const char* t : {"Point", "Plus", "Star", "Diamond", "Cross", "Square"})
    AddListItem_ModDialogUt(D(), kType, t, int(std::strlen(t)));
}

void Finish_3(bool aborted) {
  D()->ModalDone = true;
  D()->ModalAborted = aborted;
  Hide_ModDialog(D());
  if (Dialog_OnlineDialog.Open) Update_ModDialog(&Dialog_OnlineDialog);
}

void Done_4() {
  // entry_ is null once Cancel_OnlineEntries has let go of it; no settings are written then.
  if (entry_) {
    entry_->MarkerType = type_;
    entry_->MarkerSize = size_;
    entry_->Connect = connect_;
    entry_->TraceColor = traceColor_;
    if (const DialogItem* c = qm::dialog::ItemOf(D(), kColor)) entry_->Color = c->Background;
  }
  // Without an edit the entry just gets back the values it came with, so the analysis is not
  // marked as modified.
  if (changed_) State_StimBase.OnlineModified = true;
  if (OnlineMethod_OnlineBase) OnlineMethod_OnlineBase->Expanded = 0;
  Expand_OnlineProcs();
  Finish_3(false);
}

void Cancel_5() { Finish_3(true); }

void SetColor_6() {
  DialogItem* c = qm::dialog::ItemOf(D(), kColor);
  if (!c) return;
  UpdateWindowPosition_ModDialogUt(D());
  GetColor_ModColorPicker(c->Background, D()->WindowPlace.left, D()->WindowPlace.top);
  // SetInvertFlag_DialogUt takes only an item number, so the dialog it works on is chosen through
  // DialogPtr_ModDialog. The former dialog is put back for the code that was using it.
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  SetInvertFlag_DialogUt(kColor);
  DialogPtr_ModDialog = previous;
  UpdateItem_ModDialog(D(), kColor);
}

bool Close_7(int32_t) {
  Finish_3(true);
  return false;
}

// The read-only refusal holds in every online control mode: the entries belong to the pool
// in use whatever it is.
bool Check_8(int32_t item) {
  if (!IsExecutable_51(D(), item)) return false;
  // Done and Cancel pass before the read-only test, so a read-only analysis does not keep the
  // window from being closed, and they do not count as changes.
  if (item == kDone || item == kCancel) return true;
  if (State_StimBase.OnlineReadOnly) {
    WriteAlertLine_TermIO("Cannot modify read-only analysis.");
    // The restore works on the last action, so it is made only when that action belongs to the
    // refused item.
    if (D()->LastAction.ItemNumber == item) RestoreLastValue_ModDialog(D());
    return false;
  }
  changed_ = true;
  return true;
}

void Recolour_9() {
  if (!D()->Open) return;
  SetColors_DialogUt(D(), nullptr);
  Update_ModDialog(D());
}

bool Broadcast_10(int32_t message) {
  if (message == 1 || message == 2 || message == 3)
    return AnswerBroadcast_DialogUt(D(), message, Recolour_9, nullptr, 0);
  return true;
}

}  // namespace

void InitModule_OnlineEntries() {
  ClearRecord_ModDialogUt(D());
  for (DialogItem*& i : items_) i = nullptr;
  entry_ = nullptr;
}

bool InitDialog_OnlineEntries() {
  if (D()->Open) return true;
  const SettingsRecord& s = Settings_Setup;
  bool ok = InitializeRecord_ModDialogUt(D(), items_, false, true, "Marker Properties",
                                         "OnlineEntries", s.DialogFont, s.DialogFontSize, kItems,
                                         60, 240, 280, 180, 0);
  if (ok)
    ok = Initialize_ModDialog(D(), 1, Fill_1, Lists_2, true, true, false, false, false,
                              "OnlineEntries");
  if (!ok) {
    OK_Alert("OnlineEntries: setup failed");
    return false;
  }
  FillProcField_ModDialogUt(D(), kDone, nullptr, Done_4, nullptr);
  // Done and Cancel only in front: hidden after use, its Done would write the values it last
  // showed into an entry on a Return meant for another window, its Cancel take every Escape.
  SetCommandKey_ModDialogUt(D(), kDone, 2, char(13), 0, true, true);
  FillProcField_ModDialogUt(D(), kCancel, nullptr, Cancel_5, nullptr);
  SetCommandKey_ModDialogUt(D(), kCancel, 2, char(27), 0, true, true);
  // The window gets the addresses of the working copies, so an edit lands there and reaches the
  // entry only through Done_4.
  FillProcField_ModDialogUt(D(), kType, &type_, nullptr, nullptr);
  FillProcField_ModDialogUt(D(), kColor, nullptr, SetColor_6, nullptr);
  FillProcField_ModDialogUt(D(), kSize, &size_, nullptr, nullptr);
  FillProcField_ModDialogUt(D(), kTraceColor, &traceColor_, nullptr, nullptr);
  FillProcField_ModDialogUt(D(), kConnect, &connect_, nullptr, nullptr);
  SetProcs_ModDialog(D(), ReturnFALSE_ModDialogUt, NoItem_ModDialogUt, NoProc_ModDialogUt,
                     NoProc_ModDialogUt, NoKey_ModDialogUt, NoKey_ModDialogUt, NoKey_ModDialogUt,
                     NoProc_ModDialogUt, Close_7, Broadcast_10, Check_8);
  if (WriteAllDialogs_ModDialog) StoreAndAlert_ModDialog(D(), "OnlineEntries");
  return true;
}

void Cancel_OnlineEntries(const AnalysisMethodRecord* method) {
  if (!entry_) return;
  if (method) {
    // Only the address is compared: the entry may already lie in freed memory.
    const auto first = reinterpret_cast<std::uintptr_t>(method->Graphs);
    // Addresses are compared as integers, because C++ leaves the order of pointers into different
    // objects unspecified. The range is half open: an address right at the end of Graphs no longer
    // belongs to this method.
    const auto at = reinterpret_cast<std::uintptr_t>(entry_);
    if (at < first || at >= first + sizeof method->Graphs) return;
  }
  entry_ = nullptr;
  // Done and Cancel leave entry_ set, so it can still point at an entry after the window has
  // closed; then only the pointer has to go.
  if (D()->ModalDone) return;
  // The Analysis window is not redrawn here: its items may still show the records going away.
  D()->ModalDone = true;
  D()->ModalAborted = true;
  Hide_ModDialog(D());
}

void SetEntryProperties_OnlineEntries(GraphEntryRecord* entry) {
  if (!entry || !InitDialog_OnlineEntries()) return;
  // A window still showing another entry is taken over, and edits not yet confirmed with Done are
  // lost.
  entry_ = entry;
  type_ = entry->MarkerType;
  size_ = entry->MarkerSize;
  connect_ = entry->Connect;
  traceColor_ = entry->TraceColor;
  changed_ = false;
  D()->ModalDone = false;
  D()->ModalAborted = false;
  // The colour button holds the working copy of the colour, so it takes the entry's colour before
  // the window is drawn.
  if (DialogItem* c = qm::dialog::ItemOf(D(), kColor)) {
    c->Background = entry->Color;
    DialogRecord* const previous = DialogPtr_ModDialog;
    DialogPtr_ModDialog = D();
    SetInvertFlag_DialogUt(kColor);
    DialogPtr_ModDialog = previous;
  }
  if (!BringToFront_ModDialog(D())) {
    OK_Alert("OnlineEntries: BringToFront failed");
    return;
  }
  Update_ModDialog(D());
}

void Shutdown_OnlineEntries() {
  Shutdown_ModDialog(D());
  entry_ = nullptr;
}
