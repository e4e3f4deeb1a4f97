// Events routed to a dialog: window events, clicks on items (with button tracking and the
// double-click wait), TAB and Enter, in-place editing and command keys. Every item change runs
// through ExecuteItem_71, whatever caused it.
#include <cstdint>

#include "ANSIEvents.h"
#include "ANSITerm.h"
#include "AppRuntime.h"
#include "Events.h"
#include "Graphics.h"
#include "MacEnv.h"
#include "ModDialog.h"
#include "ModDialogConfig.h"
#include "ModDialogMouse.h"
#include "ModDialogPopup.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "Mouse.h"
#include "Windows.h"

namespace qp = qm::platform;

namespace {

// Modifier bits of an event triple.
constexpr ModifierSet kCommand = 1;
constexpr ModifierSet kShift = 2;
constexpr ModifierSet kCapsLock = 4;
constexpr ModifierSet kOption = 8;
// The five masks add up to 0x1F, the value ProcessKey tests TAB against, so a new modifier bit has
// to be added there too.
constexpr ModifierSet kControl = 16;

// The button tracking runs the program's periodic work once it has lasted 0.1 s.
constexpr uint32_t kTrackFilterTicks = 6;

bool IsOpen(const DialogRecord* dialog) {
  return dialog != nullptr && dialog->Open;
}

bool Inside(const Rect& r, int32_t x, int32_t y) {
  // The right and bottom edges lie outside: with left 10 and right 20, x = 10 hits and x = 20
  // misses, so two items that share an edge cannot both claim a click.
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool HelpTakes(DialogRecord* dialog, int32_t item) {
  // True means that help has used up the event, and the callers then leave the item unexecuted.
  // Item 0 is passed for the ',' key, which belongs to no item.
  return SafeHelpProc_ModDialogTools(dialog->Procs.Help, item);
}

bool AuditAllows(DialogRecord* dialog, int32_t item) {
  // With no hook installed every item is allowed.
  return AuditBeforeProc_ModDialogTools == nullptr || AuditBeforeProc_ModDialogTools(dialog, item);
}

void AuditAfter(DialogRecord* dialog, int32_t item) {
  if (AuditAfterProc_ModDialogTools != nullptr) AuditAfterProc_ModDialogTools(dialog, item);
}

void Record(DialogRecord* dialog, int32_t item) {
  // Besides item numbers the hook gets two special values: -1 for a key that matched no command,
  // and -2 for the '=' event.
  if (RecordProc_ModDialogTools != nullptr) RecordProc_ModDialogTools(dialog, item);
}

// Lets the toolkit deliver input (the button's release among it) without taking an event.
void PumpInput() {
  qp::Event ev;
  qp::PeekEvent(0, ev);
}

// One pass of the program's periodic work with an empty event.
void RunGlobalFilter(DialogRecord* dialog) {
  // The filter takes its event by reference, so it gets locals here, and whatever it writes into
  // them is dropped.
  KeyCode key = 0;
  uint8_t character = 0;
  ModifierSet modifiers = 0;
  GlobalEventFilter_ModDialog(dialog->Terminal, dialog, key, character, modifiers, false);
}

void ResizeIcon(DialogRecord* dialog, bool show) {
  ResizeIcon_ModDialogTools(dialog, 0, show);
}

// The window events and keys of Process_ModDialog with the dialog current and its port set.
// scan: the event is to be offered to the command keys afterwards.
bool ProcessKey(DialogRecord* dialog, KeyCode key, uint8_t character, ModifierSet modifiers,
                DialogProc updateOthers, bool& scan) {
  // Several window events count only when they concern this dialog's own window. The others return
  // unprocessed and, as scan stays false, are not tried as command keys either.
  const bool own = dialog->MacWindow != nullptr && ActiveWindow_ANSITerm() == dialog->MacWindow;
  bool processed = false;
  switch (key) {
  case ',':
    processed = HelpTakes(dialog, 0);
    break;
  case '0':
    if (own) {
      const uint32_t when = theEvent_MacEnv.when;
      // The old deadline has to be compared before the next line replaces it. With a double-click
      // time of 30 ticks, a click at 1000 sets 1030; a click at 1020 leaves 10 and is a double
      // click, one at 1031 gives -1 and is single. The signed difference keeps this right when the
      // tick counter wraps. DoubleClick_73 waits for the same deadline.
      const bool doubleClick = int32_t(MouseDoubleTime_2 - when) >= 0;
      MouseDoubleTime_2 = when + qp::DoubleClickTicks();
      const uint8_t mode = ConfigMode_ModDialogTools;
      processed = MouseSelection_75(modifiers, mode == 1 || mode == 3, doubleClick, updateOthers);
    }
    break;
  case '1':
    // This event is a double click by itself and cannot configure. It needs no test of the window,
    // since MouseSelection_75 rejects points outside the dialog's content.
    processed = MouseSelection_75(modifiers, false, true, updateOthers);
    break;
  case '2':
  case '3':
    break;
  case '4':
    if (!own) break;
    processed = true;
    if (dialog->Drawable) ResizeIcon(dialog, false);
    // While the program is in the background, Active and InFront keep their values and the
    // Deactivate procedure does not run.
    if (!gInBackground_MacEnv) {
      if (dialog->Active) {
        if (dialog->Procs.Deactivate != nullptr) dialog->Procs.Deactivate();
        dialog->Active = false;
      }
      dialog->InFront = false;
    }
    break;
  case '5':
    if (!own) break;
    processed = true;
    Unpack_ModDialog(dialog);
    // The grow icon is drawn by the update that follows while the dialog is in front.
    if (dialog->Drawable) ResizeIcon(dialog, false);
    // Activate runs only on the change from inactive to active here, whereas '7' calls it even for
    // a dialog that is active already.
    if (!dialog->Active) {
      if (dialog->Procs.Activate != nullptr) dialog->Procs.Activate();
      dialog->Active = true;
    }
    dialog->InFront = true;
    break;
  case '6':
    processed = true;
    if (own)
      Update_ModDialog(dialog);
    else if (updateOthers != nullptr)
      updateOthers();
    break;
  case '7':
    if (!own) break;
    BringToFront_ModDialog(dialog);
    processed = true;
    Unpack_ModDialog(dialog);
    ResizeIcon(dialog, true);
    if (dialog->Procs.Activate != nullptr) dialog->Procs.Activate();
    dialog->InFront = true;
    dialog->Active = true;
    break;
  case '8':
    if (!own) break;
    processed = true;
    UpdateWindowPosition_ModDialogUt(dialog);
    break;
  case ':':
    if (!own) break;
    processed = true;
    UpdateWindowPosition_ModDialogUt(dialog);
    if (dialog->Procs.Resize != nullptr) dialog->Procs.Resize(0);
    break;
  case ';':
    Show_ModDialog(dialog);
    processed = true;
    break;
  case '<':
    if (own) processed = Close_ModDialog(dialog);
    break;
  case '=':
    Record(dialog, -2);
    break;
  case '>':
    // The character of this event is a flag: nonzero shows the icon, zero removes it.
    if (!dialog->Iconized) ResizeIcon(dialog, character != 0);
    processed = true;
    break;
  case 17: {
    const int32_t edit = dialog->DefaultEditItem;
    // The range is tested first because DefaultEditItem may name no item. The audit hook can still
    // refuse the edit, and the event then stays unprocessed.
    if (edit >= 1 && edit <= dialog->ItemCount && IsExecutable_51(dialog, edit) &&
        AuditAllows(dialog, edit)) {
      ActiveItem_ModDialogTools = edit;
      EditText_ModDialog(edit);
      AuditAfter(dialog, edit);
      ActiveItem_ModDialogTools = 0;
      processed = true;
    }
    break;
  }
  default:
    // TAB alone moves on; with any modifier (caps lock too) it may be a command key.
    if (key == 2 && character == 9 && (modifiers & 0x1F) == 0) {
      ScanForNextEditItem_77();
      processed = true;
    } else {
      scan = true;
    }
    break;
  }
  return processed;
}

} // namespace

// ---- one event
// -----------------------------------------------------------------------------------

bool Process_ModDialog(DialogRecord* dialog, KeyCode key, uint8_t character, ModifierSet modifiers,
                       DialogProc updateOthers) {
  if (!IsOpen(dialog)) return false;
  qp::DrawPort* previousPort = qp::CurrentPort();
  SavedWorld world{};
  // From here on each way out has to give back the caller's port; after a successful
  // SetPort_Graphics, releasePort does it.
  if (!SetPort_Graphics(dialog->GraphWin, world)) {
    qp::SetCurrentPort(previousPort);
    return false;
  }
  // The item routines find their dialog and the event through these globals instead of parameters,
  // so they are set before any handler runs.
  DialogPtr_ModDialog = dialog;
  ActiveItem_ModDialogTools = 0;
  ActiveKey_ModDialogTools = 0;
  ActiveModifiers_ModDialogTools = modifiers;
  ActiveSelectionMode_ModDialogTools = kSelectionNone;
  LastSelectionMode_ModDialog = 0;
  ConversionOK_ModDialogTools = true;
  auto releasePort = [&] {
    // A handler may have closed the dialog, so its port is ended only while it is still open. The
    // caller's port is restored either way.
    if (dialog->Open && dialog->GraphWin != nullptr) EndPort_Graphics(dialog->GraphWin, world);
    qp::SetCurrentPort(previousPort);
  };

  // Once the program is terminating, the event is dropped and the dialog is marked as both done
  // and aborted.
  if (Terminated_MacEnv) {
    dialog->ModalDone = true;
    dialog->ModalAborted = true;
    releasePort();
    return false;
  }
  // Modes 2 and 3 are a pair that caps lock switches between, read afresh with each event. In mode
  // 3 a click may configure, as in mode 1; modes other than 2 and 3 are left alone.
  if (ConfigMode_ModDialogTools == 2 || ConfigMode_ModDialogTools == 3)
    ConfigMode_ModDialogTools = (modifiers & kCapsLock) != 0 ? 3 : 2;

  bool scan = false;
  bool processed = ProcessKey(dialog, key, character, modifiers, updateOthers, scan);
  releasePort();

  // Open is tested again because the processing above may have closed the dialog. Its own command
  // keys come first, then those of the other dialogs in list order, and the first match ends the
  // search.
  if (scan && IsOpen(dialog) && dialog->CommandKeysActive) {
    bool matched = false;
    DialogState state{};
    if (GetState_ModDialogTools(state, dialog)) {
      matched = ScanForCommandChar_76(key, character, modifiers);
      ResetState_ModDialogTools(state);
    }
    for (DialogRecord* other = RootDialog_ModDialogTools.Next; !matched && other != nullptr;
         other = other->Next) {
      if (other == dialog) continue;
      DialogState otherState{};
      if (!GetState_ModDialogTools(otherState, other)) continue;
      matched = ScanForCommandChar_76(key, character, modifiers);
      ResetState_ModDialogTools(otherState);
    }
    if (matched) processed = true;
    // The search may have made other dialogs current, so the event's dialog is put back before the
    // record hook and the updates run.
    if (IsOpen(dialog)) DialogPtr_ModDialog = dialog;
    if (!matched) {
      // A key that matched nothing is recorded as item -1, which says nothing of the key itself,
      // so the hook has to find it in these globals.
      ActiveKey_ModDialogTools = key;
      ActiveChar_ModDialogTools = character;
      ActiveModifiers_ModDialogTools = modifiers;
      Record(dialog, -1);
      ActiveKey_ModDialogTools = 0;
    }
  }
  ForAllDo_ModDialogTools(ConditionalUpdate_ModDialogTools);
  return processed;
}

// ---- clicks
// ----------------------------------------------------------------------------------------

bool MouseSelection_75(ModifierSet modifiers, bool configure, bool doubleClick,
                       DialogProc updateOthers) {
  if (AbortAction_ModDialog) return false;
  DialogRecord* dialog = DialogPtr_ModDialog;
  if (!IsOpen(dialog) || dialog->MacWindow == nullptr) return false;
  const bool option = (modifiers & kOption) != 0;
  const bool command = (modifiers & kCommand) != 0;
  const bool shift = (modifiers & kShift) != 0;
  // Option alone moves an item, command alone configures it, and both together drag it with its
  // contents. With both, move and configureItem are true as well, but the drag is tested first
  // below and wins. Command with shift also reaches hidden items.
  const bool move = configure && option;
  const bool configureItem = configure && command;
  const bool withContents = configure && option && command;
  const bool allItems = configure && (option || command);
  const bool hiddenToo = configure && command && shift;
  if (allItems && !dialog->Configurable) return false;
  const qp::Point global = theEvent_MacEnv.where;
  if (!dialog->MacWindow->contentRect().contains(global)) return false;
  const qp::Point point = dialog->GraphWin->window->globalToLocal(global);

  // Contents are searched from the top of the drawing order down, so that the enclosing item
  // (drawn first, described last) is found after what lies inside it.
  const bool backwards = withContents || hiddenToo;
  const int32_t count = dialog->ItemCount;
  int32_t found = 0;
  for (int32_t n = 0; n < count && found == 0; ++n) {
    // Items are numbered from 1. With five items the forward search visits 1 to 5, the backward
    // one 5 to 1.
    const int32_t i = backwards ? count - n : n + 1;
    const DialogItem* item = dialog->Items[i];
    // A disabled or hidden item does not stop the search, so a click on it can reach another item
    // at the same place. The configuring clicks see disabled items too.
    if ((IsVisible_ModDialog(dialog, i) || hiddenToo) && (IsEnabled_50(dialog, i) || allItems) &&
        Inside(item->ItemRect, point.h, point.v))
      found = i;
  }
  if (found == 0) return false;
  DialogItem* item = dialog->Items[found];

  if (move || withContents) {
    DragItem_70(found, point, withContents);
    return true;
  }
  // An item without a bound variable still swallows the click, but it is neither tracked nor
  // executed.
  if (item->Variable != nullptr) {
    int32_t x = 0, y = 0;
    // The pointer is read before tracking starts, so the point handed to ExecuteItem_71, which
    // picks the box of a multi-check item, is where the click began and not where the button came
    // up.
    GetMouseLocation_ModDialogMouse(x, y);
    if (TrackControl_74(found) && Inside(item->ItemRect, x, y)) {
      if (configureItem) {
        // The tracking highlight is taken off before the configuration starts, because this path
        // returns without reaching the cleanup below.
        SetInverted_56(found, false);
        ConfigureDialog_ModDialogConfig(dialog, found, updateOthers);
        return true;
      }
      if (HelpTakes(dialog, found)) {
        if (!item->Inverted) return true;
      } else if (!IsExecutable_51(dialog, found)) {
        return true;
      } else {
        // A double click, shift or control sends a draggable value straight to editing, without
        // the wait for a second click.
        const bool noDrag = doubleClick || (modifiers & (kShift | kControl)) != 0;
        if (ExecuteItem_71(found, doubleClick ? '1' : '0', 0, modifiers, noDrag, true,
                           qp::Point{x, y}) ||
            !item->Inverted)
          return true;
      }
    }
  }
  // A click that was not carried out leaves no highlight behind.
  if (item->Inverted) {
    // The flag is cleared first and the item redrawn from it. Inverting again would go wrong if
    // the item had been repainted in between.
    item->Inverted = false;
    if (IsVisible_ModDialog(dialog, found)) UpdateItem_ModDialog(dialog, found);
  }
  return true;
}

bool TrackControl_74(int32_t number) {
  // Returns whether the click stands. For a button kind that is so if the pointer was over it at
  // the last pass, and the highlight then stays on for the caller to clear.
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr || !IsVisible_ModDialog(dialog, number)) return false;
  const uint8_t kind = item->Kind;
  // Such items get no highlight but still answer true, so that configuring clicks and help reach
  // them. MouseSelection_75 tests whether they may execute afterwards.
  if (!item->Executable || !IsEnabled_50(dialog, number)) return true;
  // A click on a value counts however soon its button came up again (a tap on a touchpad
  // releases within milliseconds): dragging then ends at once, a second click still edits.
  if (kind == kDragItem || kind == kDrag2Item) return item->NoTracking || !AbortAction_ModDialog;
  if (kind < kButtonItem || kind > kMultiCheckItem) return true;
  SetInverted_56(number, false);
  const uint32_t start = qp::Ticks();
  // The body runs once before the button is tested, so even a button already released gives a
  // highlight and a valid result. SetInverted_56 inverts only on a change, so repeated passes do
  // not flicker.
  for (;;) {
    PumpInput();
    int32_t x = 0, y = 0;
    GetMouseLocation_ModDialogMouse(x, y);
    SetInverted_56(number, Inside(item->ItemRect, x, y));
    ForceUpdate_ModDialog(dialog);
    if (item->NoTracking || !ButtonDown_Mouse() || AbortAction_ModDialog) break;
    // The unsigned difference stays right when the tick counter wraps. Short clicks end before the
    // periodic work is started.
    if (qp::Ticks() - start >= kTrackFilterTicks) RunGlobalFilter(dialog);
  }
  return item->Inverted;
}

bool DoubleClick_73(ModifierSet& modifiers) {
  // Waits until the deadline of the last click and returns true if another click arrives by then.
  // The modifiers are those of the event that ended the wait, or 0 if none did.
  modifiers = 0;
  DialogRecord* dialog = DialogPtr_ModDialog;
  if (!IsOpen(dialog) || dialog->Terminal == nullptr) return false;
  // With a deadline of 1030, tick 1020 gives -10 and the wait goes on; tick 1030 gives 0 and ends
  // it.
  while (int32_t(qp::Ticks() - MouseDoubleTime_2) < 0 && !Terminated_MacEnv) {
    KeyCode key = 0;
    uint8_t character = 0;
    ModifierSet m = 0;
    if (!NextEvent_ANSITerm(dialog->Terminal, key, character, m)) {
      // The wait for a second click is as long as the system's double-click time: the
      // program's work (a recording's next sweep, the partner's lines) goes on meanwhile.
      RunGlobalFilter(dialog);
      // The periodic work may have closed the dialog, and the next pass would use its terminal.
      if (!IsOpen(dialog)) return false;
      continue;
    }
    modifiers = m;
    if (key == '0' || key == '1') return true;
    // This event is dropped and the wait goes on, while any other event that is not a click ends
    // the wait and is handed back to the terminal.
    if (key == '3') continue;
    ReadAgain_ANSITerm(dialog->Terminal);
    return false;
  }
  return false;
}

// ---- executing items
// -------------------------------------------------------------------------------

bool ExecuteItem_71(int32_t number, KeyCode key, uint8_t character, ModifierSet modifiers,
                    bool noDrag, bool audit, qp::Point point) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr || !IsExecutable_51(dialog, number)) return false;
  // Callers that have asked the audit hook themselves, such as ScanForCommandChar_76, pass false,
  // so that the hooks do not run twice for one action.
  if (audit && !AuditAllows(dialog, number)) return false;
  // The execute procedures take no event arguments. They can read what triggered them from these
  // globals, which are cleared again at the end.
  ActiveItem_ModDialogTools = number;
  ActiveKey_ModDialogTools = key;
  ActiveChar_ModDialogTools = character;
  ActiveModifiers_ModDialogTools = modifiers;
  LastSelectedItem_ModDialog = number;
  // What the item holds now is what an undo puts back.
  StoreItemValue_ModDialog(dialog, number, dialog->LastAction, false);
  bool result = true;
  switch (item->Kind) {
  case kTextItem:
  case kFramedTextItem:
  case kFramedNumberItem:
  case kOffscreenItem:
  case kGWindowItem:
  case kUserItem:
    // These kinds have no state to flip, so toggle is false and just the execute procedure and the
    // redraw remain.
    DoExecuteItem_72(false, point, number);
    break;
  case kDragItem: {
    ModifierSet secondClick = 0;
    // DoubleClick_73 stands last in the second condition because it waits: recording, NoDrag or
    // noDrag skip the wait and edit at once. Otherwise a single click opens the drag after the
    // deadline, and a second click within it edits.
    if (item->ClickExecutes) {
      ActiveSelectionMode_ModDialogTools = kSelectionFinished;
      SafeExecution_ModDialogTools(number, item->ExecuteProc);
    } else if (!RecordingActive_ModDialog && !item->NoDrag && !noDrag &&
               !DoubleClick_73(secondClick)) {
      DragMenu_62(number, 0, number);
    } else {
      EditText_ModDialog(number);
    }
    break;
  }
  case kEditTextItem:
    EditText_ModDialog(number);
    break;
  case kDrag2Item:
    // One drag changes two other items, HItem and VItem. While recording nothing happens, yet the
    // click counts as carried out.
    if (!RecordingActive_ModDialog) DragMenu_62(number, item->KindPart.HItem, item->KindPart.VItem);
    break;
  case kListItem:
    PopupMenu_ModDialogPopup(number);
    break;
  case kButtonItem:
  case kSwitchItem:
  case kRadioButtonItem:
  case kCheckBoxItem:
  case kMultiCheckItem:
  case kFramedBoolItem:
  case kPaneItem: {
    // The highlight is on while the execute procedure runs, also when a key and not the mouse
    // started it. DoExecuteItem_72 clears it.
    SetInverted_56(number, true);
    // While recording, a control-click records the item's action without changing it.
    const uint8_t mode = ConfigMode_ModDialogTools;
    const bool toggle =
        !(RecordingActive_ModDialog && mode != 1 && mode != 3 && (modifiers & kControl) != 0);
    DoExecuteItem_72(toggle, point, number);
    break;
  }
  default:
    result = false;
    break;
  }
  if (audit) AuditAfter(dialog, number);
  // The mode is kept for callers that look after the return, since the next line resets the active
  // one.
  LastSelectionMode_ModDialog = ActiveSelectionMode_ModDialogTools;
  ActiveSelectionMode_ModDialogTools = kSelectionNone;
  ActiveItem_ModDialogTools = 0;
  ActiveKey_ModDialogTools = 0;
  return result;
}

void DoExecuteItem_72(bool toggle, qp::Point point, int32_t number) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr) return;
  // Set before the toggling, because a click that misses the boxes of a multi-check item takes it
  // back below.
  ActiveSelectionMode_ModDialogTools = kSelectionFinished;
  if (toggle && item->Variable != nullptr) {
    if (item->Kind == kRadioButtonItem) {
      // A radio button sets its value instead of flipping it, so clicking the chosen one again
      // changes nothing. Two buttons can share one boolean: the plain one stores true, the one
      // with Inverse stores false.
      qm::dialog::SetBoundBoolean(item, !item->KindPart.Inverse);
    } else if (item->Kind == kMultiCheckItem) {
      uint16_t& set = *static_cast<uint16_t*>(item->Variable);
      BoxGeometry& boxes = item->KindPart.Boxes;
      // A single box needs no hit test: a click anywhere in the item flips bit 0.
      if (item->Precision <= 1) {
        boxes.LastHit = 0;
        set ^= 1u;
      } else {
        // Each box accepts clicks one pixel beyond its edge. With Precision 3, a box from 10 to 20
        // and a pitch of 15, the tested spans are 9 to 21, 24 to 36 and 39 to 51; a click at 25
        // within the box's height flips bit 1, and a set of 1 becomes 3.
        Rect box = qm::dialog::Grown(boxes.Box, 1);
        // The bound set is a 16-bit word, so a larger Precision is cut to 16 boxes.
        const int32_t count = item->Precision > 16 ? 16 : item->Precision;
        boxes.LastHit = -1;
        for (int32_t b = 0; b < count; ++b) {
          if (Inside(box, point.h, point.v)) {
            boxes.LastHit = int16_t(b);
            set = uint16_t(set ^ (1u << b));
            break;
          }
          box.left = int16_t(box.left + boxes.Pitch);
          box.right = int16_t(box.right + boxes.Pitch);
        }
        // A click between two boxes is no selection.
        if (boxes.LastHit < 0) ActiveSelectionMode_ModDialogTools = kSelectionNone;
      }
    } else {
      qm::dialog::SetBoundBoolean(item, !qm::dialog::BoundBoolean(item));
    }
  }
  // A click between boxes skips both the procedure and the record but still gets the redraw below,
  // which removes the highlight.
  if (ActiveSelectionMode_ModDialogTools == kSelectionFinished) {
    if (qm::dialog::MayExecuteItem(dialog, number))
      SafeExecution_ModDialogTools(number, item->ExecuteProc);
    // The action is recorded even when MayExecuteItem kept the procedure from running.
    Record(dialog, number);
  }
  // The flag has to fall before the redraw, because DrawNewText_ModDialog inverts an item whose
  // flag is set.
  item->Inverted = false;
  DialogState state{};
  if (GetState_ModDialogTools(state, dialog)) {
    UpdateItem_ModDialog(dialog, number);
    ForceUpdate_ModDialog(dialog);
    ResetState_ModDialogTools(state);
  }
}

// ---- command keys and TAB
// ------------------------------------------------------------------------

bool ScanForCommandChar_76(KeyCode key, uint8_t character, ModifierSet modifiers) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  if (!IsOpen(dialog)) return false;
  int32_t found = 0;
  // The search runs downwards, so of two items with the same key the one with the higher number
  // wins.
  for (int32_t i = dialog->HighestKeyItem; i >= 1 && found == 0; --i)
    if (CommandKeyMatches_ModDialog(dialog, i, key, character, modifiers)) found = i;
  if (found == 0) return false;
  DialogItem* item = dialog->Items[found];
  // Not handled: the other dialogs are tried.
  if (item->KeyOnlyInFront && !dialog->InFront) return false;
  if (HelpTakes(dialog, found)) return false;
  // A refused key counts as used, so no other dialog gets to try it.
  if (!AuditAllows(dialog, found)) return true;

  bool execute = true;
  bool result = true;
  switch (item->Kind) {
  case kButtonItem:
  case kSwitchItem:
    SetInverted_56(found, true);
    break;
  case kMultiCheckItem:
    // A key gives no point from which a box could be picked, so it is used up without a change.
    return true;
  case kDragItem:
  case kEditTextItem:
    // Editing starts directly. Through ExecuteItem_71 with noDrag false, a draggable value could
    // open its drag instead.
    EditText_ModDialog(found);
    execute = false;
    break;
  case kListItem: {
    ListPart& list = item->KindPart.List;
    // Without a second key there is no stepping, and ExecuteItem_71 goes to the popup menu with
    // the value unchanged.
    if (list.SecondKey < 2 || item->Variable == nullptr) break;
    const bool forward =
        key == item->CmdKey &&
        CommandCharMatches_52(dialog, found, character, modifiers, item->CmdKey, item->CmdChar);
    uint8_t& index = *static_cast<uint8_t*>(item->Variable);
    const int32_t count = list.EntryCount;
    // The bound index counts from 0, ItemEnabled_ModDialogUt from 1.
    auto enabled = [&](int32_t i) { return ItemEnabled_ModDialogUt(dialog, found, i + 1); };
    // A signed copy is stepped, so going down from entry 0 gives -1, which the range test catches;
    // the byte itself would wrap to 255.
    int32_t next = index;
    if (forward) {
      ++next;
      // One disabled entry is skipped: from index 1 with entry 2 disabled the step goes to 3. If 3
      // is disabled too, the test below refuses the step and the value stays 1. The ends do not
      // wrap around.
      if (next < count && !enabled(next)) ++next;
    } else {
      --next;
      if (next >= 0 && !enabled(next)) --next;
    }
    // The range is tested first, so enabled is not asked about an entry outside the list. A
    // refused step still counts as a handled key.
    if (next < 0 || next >= count || !enabled(next)) {
      execute = false;
      break;
    }
    index = uint8_t(next);
    break;
  }
  default:
    break;
  }
  // The audit flag is false because this function makes both audit calls itself.
  if (execute)
    result = ExecuteItem_71(found, key, character, modifiers, false, false, qp::Point{0, 0});
  AuditAfter(dialog, found);
  return result;
}

void ScanForNextEditItem_77() {
  DialogRecord* dialog = DialogPtr_ModDialog;
  if (!IsOpen(dialog)) return;
  const int32_t count = dialog->ItemCount;
  // A DefaultEditItem outside 0 to ItemCount starts the search from 0, that is, before the first
  // item.
  const int32_t start = dialog->DefaultEditItem >= 0 && dialog->DefaultEditItem <= count
                            ? dialog->DefaultEditItem
                            : 0;
  // The search is circular, with 0 as an empty place between last and first. With five items and a
  // start of 3 it visits 4, 5, 0, 1 and 2, then stops, so the current item is not opened again.
  for (int32_t i = start + 1 > count ? 0 : start + 1; i != start; i = i + 1 > count ? 0 : i + 1) {
    if (i == 0) continue;
    const uint8_t kind = dialog->Items[i]->Kind;
    if ((kind != kDragItem && kind != kEditTextItem) || !IsExecutable_51(dialog, i)) continue;
    // noDrag is true, so a draggable value opens for editing at once instead of waiting for a
    // second click.
    if (!HelpTakes(dialog, i)) ExecuteItem_71(i, 0, 0, 0, true, true, qp::Point{0, 0});
    return;
  }
}

// ---- editing in place
// ------------------------------------------------------------------------------

void EditText_ModDialog(int32_t number) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr) return;
  StoreItemValue_ModDialog(dialog, number, dialog->LastAction, false);
  // Set before the editing begins, because SetTextColor_61 uses it to show a dark field in white
  // while it is edited, and the next TAB starts its search from it.
  dialog->DefaultEditItem = int16_t(number);
  LastSelectedItem_ModDialog = number;
  // The execute procedure and the record follow only if the edit reports true; the redraw below
  // happens in both cases.
  if (DoEditText_ModDialogTools(number, item->ItemRect, item->Kind == kEditTextItem, true)) {
    if (qm::dialog::MayExecuteItem(dialog, number)) {
      ActiveSelectionMode_ModDialogTools = kSelectionFinished;
      SafeExecution_ModDialogTools(number, item->ExecuteProc);
    }
    // The number is read again from the dialog, so if the default item changed during the edit or
    // its procedure, the new one is recorded.
    Record(dialog, dialog->DefaultEditItem);
  }
  // The execute procedure may have closed the dialog, so the item is not touched again before this
  // test.
  if (!IsOpen(dialog)) return;
  if (item->Variable == nullptr) {
    // With no bound variable there is no value to show, so the item's own update procedure, if it
    // has one, does the drawing.
    if (item->UpdateProc != nullptr) item->UpdateProc();
    return;
  }
  UpdateItem_ModDialog(dialog, number);
}

// ---- from the program
// ------------------------------------------------------------------------------

void Execute_ModDialog(DialogRecord* dialog, int32_t number) {
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (!IsOpen(dialog) || item == nullptr) return;
  DialogState state{};
  if (!GetState_ModDialogTools(state, dialog)) return;
  // A call from the program looks to the procedure like a finished selection without key or
  // modifiers. No audit, record or undo value goes with it, and the item's bound value is not
  // toggled.
  ActiveItem_ModDialogTools = number;
  ActiveModifiers_ModDialogTools = 0;
  ActiveChar_ModDialogTools = 0;
  ActiveKey_ModDialogTools = 0;
  ActiveSelectionMode_ModDialogTools = kSelectionFinished;
  SafeExecution_ModDialogTools(number, item->ExecuteProc);
  ResetState_ModDialogTools(state);
}

void StoreItemValue_ModDialog(DialogRecord* dialog, int32_t item, MacroItem& macroItem,
                              bool relative) {
  StoreItemValue_ModDialogTools(dialog, item, macroItem, relative);
}
