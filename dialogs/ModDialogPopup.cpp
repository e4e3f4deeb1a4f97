#include "ModDialogPopup.h"

#include <string>

#include "DrawPort.h"
#include "Graphics.h"
#include "MacEnv.h"
#include "Menus.h"
#include "ModDialog.h"
#include "ModDialogIcons.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "ModMenus.h"
#include "ModWindow.h"
#include "Strings.h"

namespace qp = qm::platform;

namespace {

// While a menu is open the timer runs every 0.05 s (3 ticks).
constexpr int32_t kTimerTicks = 3;

bool TimerInstalled_ = false;
bool InTimer_ = false;  // the timer procedure runs; it never runs inside itself

// Whether the macro layer lets list actions run now; it knows lists under the menu name "@".
constexpr char kListWindowName[] = "@";
bool LetsRun(int32_t item) {
  return qm::dialog::MayExecute == nullptr ||
         qm::dialog::MayExecute(kListWindowName, int(sizeof kListWindowName) - 2, item);
}

bool HasCurrentDialog() {
  DialogRecord* d = DialogPtr_ModDialog;
  return d != nullptr && d != &RootDialog_ModDialogTools && d->Open;
}

void RemoveTimer() {
  qp::SetMenuTimerHandler(nullptr, kTimerTicks);
  TimerInstalled_ = false;
  InTimer_ = false;
}

// One pass of the program's periodic work with an empty event.
void RunGlobalFilter(DialogRecord* dialog) {
  KeyCode key = 0;
  uint8_t character = 0;
  ModifierSet modifiers = 0;
  GlobalEventFilter_ModDialog(dialog->Terminal, dialog, key, character, modifiers, false);
}

void TimerProc() {
  if (InTimer_ || ExecutingMenuProc_ModMenus() || !HasCurrentDialog()) return;
  InTimer_ = true;
  DialogRecord* dialog = DialogPtr_ModDialog;
  qp::DrawPort* previous = qp::CurrentPort();
  SavedWorld world{};
  if (SetPort_Graphics(dialog->GraphWin, world)) {
    RunGlobalFilter(dialog);
    EndPort_Graphics(dialog->GraphWin, world);
  }
  qp::SetCurrentPort(previous);
  InTimer_ = false;
  // The work ended the program (the partner's Shutdown): the menu held open goes, so that
  // the end is not kept waiting for the user's click.
  if (Terminated_MacEnv) qp::CloseOpenMenus();
}

void MenuOpened(bool open) {
  if (!open) {
    RemoveTimer();
    return;
  }
  qp::SetMenuTimerHandler(TimerProc, kTimerTicks);
  TimerInstalled_ = true;
}

// The entry under the pointer becomes the list's value for as long as it stays there.
void PopupLoop(int16_t menuId, int16_t index) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  const int32_t hooked = MenuHookItem_ModDialogTools;
  DialogItem* item = qm::dialog::ItemOf(dialog, hooked);
  if (item == nullptr || item->KindPart.List.PopupMenu != menuId) return;
  DialogState state{};
  if (!GetState_ModDialogTools(state, dialog)) return;
  const ListPart& list = item->KindPart.List;
  if (index >= 1 && index <= list.EntryCount && index <= 256) {
    const std::string text = qp::MenuItemText(menuId, index);
    Assign_Strings(item->Text, 79, text.c_str(), int(text.size()) - 1);
    if (qp::MenuItemEnabled(menuId, index) && !text.empty() && text[0] != '-') {
      *static_cast<uint8_t*>(item->Variable) = uint8_t(index - 1);
      Concat_Strings(item->Text, 79, item->Unit, 7);
      if (LetsRun(hooked)) SafeExecution_ModDialogTools(hooked, item->ExecuteProc);
    }
  }
  if (item->LoopProc != nullptr) item->LoopProc(hooked);
  ResetState_ModDialogTools(state);
}

void TargetItem(int16_t menuId, int16_t index) {
  if (MenuHookItem_ModDialogTools <= 0 || ExecutingMenuProc_ModMenus() || !HasCurrentDialog())
    return;
  DialogRecord* dialog = DialogPtr_ModDialog;
  qp::DrawPort* previous = qp::CurrentPort();
  const DialogItem* item = qm::dialog::ItemOf(dialog, MenuHookItem_ModDialogTools);
  if (item != nullptr && item->KindPart.List.PopupMenu != 0) PopupLoop(menuId, index);
  RunGlobalFilter(dialog);
  ForAllDo_ModDialogTools(ConditionalUpdate_ModDialogTools);
  qp::SetCurrentPort(previous);
}

// Sets (on) or clears the check marks: the selected entry, or the toggles' bits.
void CheckMarks(const DialogItem& item, bool on, int32_t selected, int32_t count) {
  const ListPart& list = item.KindPart.List;
  const uint16_t secondary = list.SecondaryAdr != nullptr ? uint16_t(*list.SecondaryAdr) : 0;
  if (list.FirstToggle <= 0 || (selected >= list.FirstMarked && selected + 1 < list.FirstToggle))
    qp::CheckMenuItem(list.PopupMenu, int16_t(selected + 1), on);
  if (list.FirstToggle <= 0) return;
  for (int32_t i = 0; i < 16 && list.FirstToggle + i <= count; ++i)
    qp::CheckMenuItem(list.PopupMenu, int16_t(list.FirstToggle + i),
                      on && ((secondary >> i) & 1) != 0);
}

void Redraw(DialogRecord* dialog, int32_t number) {
  DialogState state{};
  if (!GetState_ModDialogTools(state, dialog)) return;
  DialogItem* item = dialog->Items[number];
  DoEraseItem_58(number);
  if (item->UpdateProc != nullptr) item->UpdateProc();
  if (item->DrawProc != nullptr && IsVisible_ModDialog(dialog, number) && dialog->Drawable)
    item->DrawProc(number);
  ResetState_ModDialogTools(state);
}

}  // namespace

void InitModule_ModDialogPopup() {
  RemoveTimer();
  qp::SetMenuOpenHandler(MenuOpened);
  qp::SetMenuTargetHandler(TargetItem);
}

void PopupMenu_ModDialogPopup(int32_t number) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr || item->Variable == nullptr || item->KindPart.List.PopupMenu == 0 ||
      !qp::MenuExists(item->KindPart.List.PopupMenu))
    return;
  ListPart& list = item->KindPart.List;
  uint8_t& index = *static_cast<uint8_t*>(item->Variable);
  ActiveSelectionMode_ModDialogTools = kStillSelecting;
  dialog->InFront = IsInFront_ModWindow(dialog->GraphWin);
  const bool click = ActiveKey_ModDialogTools == '0' || ActiveKey_ModDialogTools == '1';
  if (!dialog->InFront || !click) {
    // A command key or a replayed action has set the value already.
    ActiveSelectionMode_ModDialogTools = kSelectionFinished;
    if (LetsRun(number)) SafeExecution_ModDialogTools(number, item->ExecuteProc);
  } else {
    {
      DialogState state{};
      if (GetState_ModDialogTools(state, dialog)) {
        DoEraseItem_58(number);
        ResetState_ModDialogTools(state);
      }
    }
    const int32_t count = qp::CountMenuItems(list.PopupMenu);
    MenuHookItem_ModDialogTools = number;
    const uint8_t oldIndex = index;
    const int16_t oldSecondary = list.SecondaryAdr != nullptr ? *list.SecondaryAdr : 0;
    CheckMarks(*item, true, oldIndex, count);
    int32_t h = 0, v = 0;
    LocalToGlobal_ModDialogTools(dialog, item->ItemRect.left,
                                 item->ItemRect.top + item->Baseline - 12, h, v);
    const int32_t result =
        qp::TrackPopUpMenu(list.PopupMenu, qp::Point{h, v}, int16_t(oldIndex + 1));
    const int32_t chosen = result != 0 ? qp::MenuResultItem(result) : 0;
    CheckMarks(*item, false, oldIndex, count);
    RemoveTimer();
    MenuHookItem_ModDialogTools = 0;

    // The bound byte holds 256 entries at most.
    const bool cancelled = chosen <= 0 || chosen > count || chosen > 256;
    bool changed = false;
    if (cancelled) {
      ActiveSelectionMode_ModDialogTools = kSelectionCancelled;
      index = oldIndex;  // undoes the preview
      if (list.FirstToggle > 0 && list.SecondaryAdr != nullptr) *list.SecondaryAdr = oldSecondary;
    } else {
      ActiveSelectionMode_ModDialogTools = kSelectionFinished;
      index = uint8_t(chosen - 1);
      changed = index != oldIndex;
      const int32_t toggle = chosen - list.FirstToggle;
      if (list.FirstToggle > 0 && toggle >= 0 && toggle <= 15 && list.SecondaryAdr != nullptr) {
        *list.SecondaryAdr = int16_t(uint16_t(*list.SecondaryAdr) ^ (1u << toggle));
        index = oldIndex;
        changed = *list.SecondaryAdr != oldSecondary;
      }
    }
    GetPopupText_ModDialogIcons(number);
    // A cancelled popup runs the item too, so that its owner can undo what the preview did.
    if (LetsRun(number) && (changed || item->ClickExecutes || cancelled))
      SafeExecution_ModDialogTools(number, item->ExecuteProc);
  }
  if (RecordProc_ModDialogTools != nullptr) RecordProc_ModDialogTools(dialog, number);
  Redraw(dialog, number);
}
