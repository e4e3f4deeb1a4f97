// dialogs/DialogUtWindows.cpp
// Services on the program's windows as a whole: redraws, the front window, command-key labels.
#include "DialogUt.h"

#include "ModDialog.h"
#include "ModDialogIcons.h"
#include "ModDialogLoop.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "OsciDialog.h"
#include "TermIO.h"
#include "TermWindow.h"

namespace {

void ShowKeysOf(DialogRecord* d) {
  if (d == nullptr || !d->Open) return;
  DialogState state{};
  // ShowCommandKey_ModDialogIcons gets an item number but no dialog, so the loop runs between
  // GetState and ResetState. If the state cannot be had, nothing is drawn.
  if (!GetState_ModDialogTools(state, d)) return;
  for (int32_t item = 1; item <= d->ItemCount; ++item) ShowCommandKey_ModDialogIcons(item, true);
  ResetState_ModDialogTools(state);
}

} // namespace

void UpdateAll_DialogUt() { UpdateAll_ModDialogLoop(); }

// The caller keeps saved and hands it to RestoreAsyncUpdates_DialogUt. Pairs may nest: an inner
// one saves false and restores false, leaving updates blocked until the outer one ends.
void BlockAsyncUpdates_DialogUt(bool& saved) {
  saved = AllowAsyncUpdates_ModDialogLoop;
  AllowAsyncUpdates_ModDialogLoop = false;
}

void RestoreAsyncUpdates_DialogUt(bool saved) { AllowAsyncUpdates_ModDialogLoop = saved; }

void CloseFront_DialogUt() {
  // While a recording is active the request is dropped, not postponed.
  if (!RecordingActive_ModDialog) CloseFrontWindow_ModDialogLoop();
}

void ResetFront_DialogUt() {
  DialogRecord* d = nullptr;
  if (FrontDialog_ModDialog(d) && d != nullptr) SetWindowPos_ModDialog(d, 64, 64, 0, 0);
  else ResetFrontWindowPosition_TermWindow();
}

void IconizeDialog_DialogUt(DialogRecord* d) {
  if (d == nullptr) return;
  d->ModalDone = true;
  // Since ModalDone has just been set on d, this condition also holds when d is the oscilloscope
  // dialog itself; it then comes to the front before it is iconized.
  if (Dialog_OsciDialog.ModalDone) BringToFront_ModDialog(&Dialog_OsciDialog);
  Iconize_ModDialog(d);
}

void ShowKeys_DialogUt() { ForAllDo_ModDialogLoop(ShowKeysOf); }

void HideKeys_DialogUt() {
  // ShowKeys_DialogUt draws the labels without noting that they are shown, so a redraw of the
  // windows is what removes them.
  UpdateAll_DialogUt();
  WriteLn_TermIO();
}

// Messages: 1 redraws, 2 resets colours through the callback, 3 applies the font, 5 shows and 6
// hides the switch item. Other numbers are ignored, and the result is true in every case.
bool AnswerBroadcast_DialogUt(DialogRecord* dialog, int32_t message,
                              DialogFillProc_DialogUt resetColors, DialogFillProc_DialogUt fill,
                              int32_t switchItem) {
  DialogRecord* const previous = DialogPtr_ModDialog;
  switch (message) {
    case 1:
      Update_ModDialog(dialog);
      break;
    case 2:
      if (resetColors != nullptr) resetColors();
      break;
    case 3:
      SetFont_DialogUt(dialog, fill);
      Update_ModDialog(dialog);
      break;
    case 5:
    case 6:
      // The icon helper works on the current dialog.
      DialogPtr_ModDialog = dialog;
      MoveHideIcon_DialogUt(switchItem, message == 5);
      DialogPtr_ModDialog = previous;
      // A shown item needs just itself drawn; a hidden one leaves a gap, so the whole dialog is
      // redrawn.
      if (message == 5) {
        if (qm::dialog::ItemOf(dialog, switchItem)) UpdateItem_ModDialog(dialog, switchItem);
      } else {
        Update_ModDialog(dialog);
      }
      break;
    default:
      break;
  }
  return true;
}

bool AnswerWindowBroadcast_DialogUt(DialogRecord* dialog, int32_t message,
                                    DialogFillProc_DialogUt colours, int32_t switchItem,
                                    int16_t shownLeft, int16_t hiddenLeft) {
  // A closed window counts as having answered. Its colours and font are not touched.
  if (dialog == nullptr || !dialog->Open) return true;
  switch (message) {
    case 1: Update_ModDialog(dialog); break;
    case 2:
      SetColors_DialogUt(dialog, colours);
      Update_ModDialog(dialog);
      break;
    case 3:
      SetFont_DialogUt(dialog, nullptr);
      Update_ModDialog(dialog);
      break;
    case 5:
    case 6: {
      DialogItem* list = switchItem > 0 ? qm::dialog::ItemOf(dialog, switchItem) : nullptr;
      if (list == nullptr) break;
      // The target is an absolute left edge: an item at -50 with shownLeft 10 moves by 60.
      // Repeating the message gives 0 and no move.
      const int16_t dx = int16_t((message == 5 ? shownLeft : hiddenLeft) - list->ItemRect.left);
      if (dx != 0) RepositionItem_ModDialogUt(dialog, switchItem, dx, 0);
      if (message == 6) Update_ModDialog(dialog);
      else if (dialog->Shown) UpdateItem_ModDialog(dialog, switchItem);
      break;
    }
    default: break;
  }
  return true;
}
