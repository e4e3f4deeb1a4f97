/*
 * Hides the program's windows behind a single icon window and later brings back those that were
 * showing. HideAll_IconWindow notes the front window, the notebook's visibility and a
 * HiddenWithAll mark in each dialog; RestoreAll_IconWindow uses these notes and clears them.
 * WindowsHidden_IconWindow tells which of the two states holds. InitModule_IconWindow installs
 * both operations as hooks for the control window and the batch commands, while the icon window
 * itself restores through its event filter or its close procedure.
 */
#include "IconWindow.h"

#include <string_view>

#include "ControlDialog.h"
#include "CopyToClipboard.h"
#include "Login.h"
#include "MacEnv.h"
#include "MainMenus.h"
#include "ModDialogTools.h"
#include "ModDialogLoop.h"
#include "ModDialogUt.h"
#include "Setup.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TSCommIO.h"
#include "TermWindow.h"

DialogRecord Dialog_IconWindow = {};
bool WindowsHidden_IconWindow = false;

namespace {

DialogItem* Items_1[1];
bool NotebookWasVisible_4 = false;
// The window that was in front when the windows were hidden.
enum class Front { None, Notebook, Dialog };
Front FrontKind_2 = Front::None;
// May outlive the dialog it points to, so it is used only after StillOpen has found it in the
// dialog list.
DialogRecord* FrontDialog_3 = nullptr;

void Activate_5() { DisableEditMenu_CopyToClipboard(); }

bool Close_6(int32_t) {
  RestoreAll_IconWindow();
  return true;
}

// The mark is rewritten on each hide: a dialog that was already hidden gets false and stays hidden
// after the restore.
void HideOne_7(DialogRecord* dialog) {
  if (dialog == &Dialog_IconWindow) return;
  dialog->HiddenWithAll = dialog->Open && dialog->Shown;
  if (dialog->HiddenWithAll) Hide_ModDialog(dialog);
}

// A dialog closed in the meantime is not shown, and its mark is cleared all the same.
void ShowOne_8(DialogRecord* dialog) {
  if (dialog == &Dialog_IconWindow) return;
  if (dialog->Open && dialog->HiddenWithAll) Show_ModDialog(dialog);
  dialog->HiddenWithAll = false;
}

// Compares addresses while walking the list and reads Open only from a listed record, so a stale
// pointer is never followed. The walk ends at null or on returning to the root.
bool StillOpen(DialogRecord* dialog) {
  for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr && d != &RootDialog_ModDialogTools;
       d = d->Next)
    if (d == dialog) return d->Open;
  return false;
}

}  // namespace

void InitModule_IconWindow() {
  FrontKind_2 = Front::None;
  FrontDialog_3 = nullptr;
  WindowsHidden_IconWindow = false;
  NotebookWasVisible_4 = false;
  Dialog_IconWindow = DialogRecord{};
  Items_1[0] = nullptr;
  // The control window's hide button toggles through these.
  qm::control::Services.hideAll = HideAll_IconWindow;
  qm::control::Services.restoreAll = RestoreAll_IconWindow;
  qm::control::Services.windowsHidden = [] { return WindowsHidden_IconWindow; };
  // So do the batch commands ShowWindow All and CloseWindow All.
  qm::HideAllWindows_TSCommIO = [] {
    // A second hide would find the dialogs already hidden and clear their marks, and the restore
    // would then bring none of them back.
    if (!WindowsHidden_IconWindow) HideAll_IconWindow();
  };
  qm::RestoreAllWindows_TSCommIO = [] {
    if (WindowsHidden_IconWindow) RestoreAll_IconWindow();
  };
}

void Shutdown_IconWindow() { Shutdown_ModDialog(&Dialog_IconWindow); }

bool Initialize_IconWindow() {
  const SettingsRecord& s = Settings_Setup;
  constexpr std::string_view kIDName = "IconWindow";
  char title[40];
  Assign_Strings(title, ProgramName_StimBase);
  // The window has no items, and its vertical place is given by the lower edge: a top of 40 and a
  // height of 60 pass 100.
  bool ok = InitializeRecord_ModDialogUt(
      &Dialog_IconWindow, Items_1, 0, false, true, title, Length_Strings(title) - 1,
      qm::ViewText(kIDName), qm::ViewHigh(kIDName), s.DialogFont, s.DialogFontSize, 0, s.IconLeft,
      int16_t(s.IconTop + s.IconHeight), s.IconWidth, s.IconHeight, 0);
  if (ok)
    ok = Initialize_ModDialog(&Dialog_IconWindow, 1, nullptr, nullptr, false, true, false, false,
                              false, "IconWindow");
  if (!ok) return false;
  SetProcs_ModDialog(&Dialog_IconWindow, ReturnFALSE_ModDialogUt, NoItem_ModDialogUt, Activate_5,
                     NoProc_ModDialogUt, qm::icon_window::RestoreFilter, NoKey_ModDialogUt,
                     NoKey_ModDialogUt, NoProc_ModDialogUt, Close_6, ReturnTRUE_ModDialogUt,
                     ReturnTRUE_ModDialogUt);
  if (WriteAllDialogs_ModDialog) StoreAndAlert_ModDialog(&Dialog_IconWindow, "IconWindow");
  return true;
}

void HideAll_IconWindow() {
  // The front window must be noted before the icon window comes forward, since that changes the
  // answer.
  DialogRecord* front = nullptr;
  if (IsInFront_TermWindow()) {
    FrontKind_2 = Front::Notebook;
  } else if (FrontDialog_ModDialog(front) && front != nullptr && front->Open) {
    FrontKind_2 = Front::Dialog;
    FrontDialog_3 = front;
  } else {
    FrontKind_2 = Front::None;
  }
  WindowsHidden_IconWindow = true;
  // Read before Close_TermWindow, which would otherwise make the notebook look as if it had been
  // hidden all along.
  NotebookWasVisible_4 = Visible_TermWindow;
  (void)BringToFront_ModDialog(&Dialog_IconWindow);
  Close_TermWindow();
  ForAllDo_ModDialogLoop(HideOne_7);
  Update_MainMenus();
}

void RestoreAll_IconWindow() {
  if (!WindowsHidden_IconWindow) return;
  // Cleared before any window is touched, so a nested call, such as one through Close_6, returns
  // at once.
  WindowsHidden_IconWindow = false;
  if (NotebookWasVisible_4) {
    DoOpen_TermWindow();
    NotebookWasVisible_4 = false;
  }
  ForAllDo_ModDialogLoop(ShowOne_8);
  Hide_ModDialog(&Dialog_IconWindow);
  Update_MainMenus();
  // The former front window comes last, after the other windows have been shown and the icon
  // window hidden. A dialog that has closed since is skipped.
  if (FrontKind_2 == Front::Notebook) {
    ToFront_TermWindow();
  } else if (FrontKind_2 == Front::Dialog && StillOpen(FrontDialog_3)) {
    (void)BringToFront_ModDialog(FrontDialog_3);
  }
  FrontKind_2 = Front::None;
  FrontDialog_3 = nullptr;
}

namespace qm::icon_window {

void RestoreFilter(KeyCode& key, uint8_t& character, ModifierSet& modifiers) {
  (void)character;
  (void)modifiers;
  // Mouse down, click into a window behind, moved, iconized, resized, close box, suspend/resume.
  switch (key) {
    case '0': case '7': case '8': case '9': case ':': case '<': case '>': break;
    default: return;
  }
  // While user actions are disabled, the login is locked or the program is in the background, the
  // event passes through unchanged and the windows stay hidden.
  if (State_StimBase.UserActionsDisabled || IsLocked_Login() || gInBackground_MacEnv) return;
  // The key is a reference, so the caller sees 1 in place of the event that triggered the restore.
  key = 1;
  RestoreAll_IconWindow();
}

}  // namespace qm::icon_window
