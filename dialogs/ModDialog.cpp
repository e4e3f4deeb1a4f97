/*
 * Opens, redraws, places and closes dialogs described by records that the caller owns.
 * Initialize_ModDialog lets the caller's procedure describe the items, may apply a stored layout,
 * creates window and terminal, scales the items and links the record into the list behind
 * RootDialog_ModDialogTools; Shutdown_ModDialog takes it apart again. Item procedures get just an
 * item number, so the drawing and iteration routines run them between GetState_ModDialogTools and
 * ResetState_ModDialogTools and give up when the former fails. Open, Shown, Iconized and Drawable
 * are kept in step by the show, hide and iconize routines and decide whether drawing happens.
 */
#include "ModDialog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "ANSIEvents.h"
#include "ANSITerm.h"
#include "Alert.h"
#include "Buffer.h"
#include "IOBase.h"
#include "IODialog.h"
#include "MacEnv.h"
#include "ModDialogIcons.h"
#include "ModDialogPopup.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "ModMenus.h"
#include "Mouse.h"
#include "Menus.h"
#include "Strings.h"
#include "TellTaleFile.h"
#include "TermIO.h"
#include "Windows.h"

namespace qp = qm::platform;

// The current dialog. With no dialog open it is the root record, not null, both at the start and
// after the last shutdown.
DialogRecord* DialogPtr_ModDialog = &RootDialog_ModDialogTools;
int32_t LastSelectedItem_ModDialog = 0;
uint8_t LastSelectionMode_ModDialog = 0;
bool RecordingActive_ModDialog = false;
bool WriteAllDialogs_ModDialog = false;
bool AbortAction_ModDialog = false;
uint32_t MouseDoubleTime_2 = 0;

namespace {

using qm::dialog::Text;

void Line(const std::string& s) { qm::dialog::ConsoleLine(s); }

bool IsOpen(const DialogRecord* dialog) { return dialog != nullptr && dialog->Open; }

// The platform window definition of a dialog's style.
int32_t DefinitionOf(uint8_t style) {
  if (style == 1 || style == 2) return kNoGrowDocumentDefinition;
  if (style == 3) return kDialogBoxDefinition;
  // Styles other than 1 to 3 get this definition, and it alone makes Initialize_ModDialog mark the
  // dialog as zoomable.
  return kZoomDocumentDefinition;
}

// Rounds halves away from zero and clamps instead of wrapping: 22.5 gives 23, 40000.0 gives 32767.
int16_t Round16(double v) {
  const long r = std::lround(v);
  return int16_t(r < -32768 ? -32768 : (r > 32767 ? 32767 : r));
}

// Warns on the console when another open dialog has the same name (its ID name with combined
// names, else its window name), and with combined names when a menu has that name.
void CheckUnique(DialogRecord* dialog, const std::string& name) {
  if (name.empty()) return;
  const bool combined = CombinedNames_MacEnv;
  for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr; d = d->Next) {
    // A dialog that is initialized again while open is in the list already and must not clash with
    // itself.
    if (d == dialog) continue;
    const std::string other = combined ? Text(d->IDName) : Text(d->WindowName);
    if (!EqualCap_Strings(other.c_str(), int(other.size()), name.c_str(), int(name.size())))
      continue;
    if (combined) {
      Line(Text(dialog->IDName) + " is already taken: ");
    } else {
      Line("ID-name \"" + name + "\" (" + Text(dialog->IDName) + ")");
      Line(" is already taken: ");
    }
    // The listing names the open dialogs in full, so the search can stop after the first clash.
    for (DialogRecord* o = RootDialog_ModDialogTools.Next; o != nullptr; o = o->Next) {
      std::string line = "   ";
      if (!combined && o->WindowName[0] != 0) line += Text(o->WindowName) + " -> ";
      Line(line + Text(o->IDName));
    }
    break;
  }
  if (!combined) return;
  for (MenuHandle menu = 1; menu <= 40; ++menu) {
    char menuName[80] = {};
    GetMenuName_ModMenus(menu, menuName);
    if (menuName[0] != 0 && EqualCap_Strings(menuName, 79, name.c_str(), int(name.size()))) {
      Line(name + " is already used as menu[" + std::to_string(menu) + "].");
      break;
    }
  }
}

// Reports bad names but never stops the dialog from opening. With combined names the ID name is
// compacted in place; otherwise the window name is only tested.
void CheckNames(DialogRecord* dialog, const std::string& windowName) {
  if (CombinedNames_MacEnv) {
    char compact[80] = {};
    MakeDialogName_ModDialog(compact, 79, dialog->IDName, 79, true);
    Assign_Strings(dialog->IDName, compact);
    if (dialog->IDName[0] == 0) {
      WriteLine_TermIO("Empty dialog name!");
      OK_Alert("Empty dialog name!");
    }
    CheckUnique(dialog, Text(dialog->IDName));
  } else {
    // With combine false MakeDialogName_ModDialog returns before it writes, so this buffer only
    // fills the parameter.
    char untouched[2] = {};
    if (!MakeDialogName_ModDialog(untouched, 1, windowName.c_str(), int(windowName.size()),
                                  false)) {
      Line(Text(dialog->IDName) + " -> ID-name \"" + windowName +
           "\" should not contain quotes or spaces!");
      OK_Alert("Illegal dialog name!");
    }
    CheckUnique(dialog, windowName);
  }
  Assign_Strings(dialog->WindowName, windowName.c_str(), int(windowName.size()));
}

// Adapts an item to the screen factor once, when its window is created. The template's
// rectangle is the window's content area already.
void ScaleItem(DialogItem& item, bool isTemplate, double f) {
  // Multiplies the stored values in place, so a second run would scale again: 100 at factor 1.5
  // becomes 150, then 225.
  if (!isTemplate) ScaleRect_ModDialogTools(item.ItemRect, f);
  // Derived afresh from the font size instead of being multiplied by f.
  item.LineSpacing = DefaultLineSpacing_ModDialogUt(item.Size);
  item.Baseline = Round16(item.Baseline * f);
  item.TextOffset = Round16(item.TextOffset * f);
  if (item.Kind == kCheckBoxItem || item.Kind == kMultiCheckItem) {
    BoxGeometry& b = item.KindPart.Boxes;
    ScaleRect_ModDialogTools(b.Box, f);
    // Cut off, not rounded as the offsets are: at factor 1.5 a pitch of 15 becomes 22, while a
    // label offset of 15 becomes 23.
    b.Pitch = int16_t(std::trunc(b.Pitch * f));
    b.LabelOffset = Round16(b.LabelOffset * f);
  }
  // A pane rectangle without height is left as it is.
  if (item.Kind == kPaneItem && item.KindPart.PaneRect.top != item.KindPart.PaneRect.bottom)
    ScaleRect_ModDialogTools(item.KindPart.PaneRect, f);
}

void RemoveItemWindows(DialogItem& item) {
  RemoveWindow_Graphics(item.KindPart.OffscreenWindow);
  RemoveWindow_Graphics(item.KindPart.OnscreenWindow);
}

// Gives back what a failed or finished window had.
void ReleaseWindow(DialogRecord* dialog) {
  // Each pointer is tested because Initialize_ModDialog also comes here with a window that is only
  // partly built. The owner is cleared while the window still exists; the MacWindow pointer is
  // then merely dropped.
  if (dialog->MacWindow != nullptr) dialog->MacWindow->setOwner(nullptr);
  if (dialog->Terminal != nullptr) Close_ANSITerm(dialog->Terminal);
  dialog->Terminal = nullptr;
  if (dialog->GraphWin != nullptr) Remove_ModWindow(dialog->GraphWin);
  dialog->MacWindow = nullptr;
  delete dialog->ClipRgn;
  dialog->ClipRgn = nullptr;
}

// A window placed smaller than its layout (a place kept from a larger screen) keeps the layout
// as its content and shows with scroll bars what the screen has no room for, so that every
// control stays within reach. The layout is the size the dialog was described with, as far as
// its items reach into it (a dialog whose items were laid out for a smaller window needs no
// more); the window keeps the place it was given.
void KeepLayoutReachable(DialogRecord* dialog, int32_t designWidth, int32_t designHeight) {
  int32_t right = 0, bottom = 0;
  for (int32_t i = 1; i <= dialog->ItemCount; ++i) {
    const DialogItem* item = dialog->Items[i];
    // Unknown and invisible items do not claim room.
    if (item == nullptr || item->Kind == kNotKnownItem || !item->Visible) continue;
    right = std::max<int32_t>(right, item->ItemRect.right);
    bottom = std::max<int32_t>(bottom, item->ItemRect.bottom);
  }
  // The margin the layout leaves beyond its last items.
  constexpr int32_t kMargin = 4;
  // The smaller of design and need counts: with a design width of 400 and items reaching to 300
  // the width is 304; with a design of 300 and items to 298 it stays 300.
  const int32_t width = std::min(designWidth, right + kMargin);
  const int32_t height = std::min(designHeight, bottom + kMargin);
  const WindowParameters& place = dialog->WindowPlace;
  // The window has room for the layout, so no scroll bars are needed.
  if (width <= place.right - place.left && height <= place.bottom - place.top) return;
  SetLeastContent_ModWindow(dialog->GraphWin, width, height, dialog->WindowPlace);
  dialog->Items[0]->ItemRect = Rect{0, 0, int16_t(dialog->WindowPlace.bottom - dialog->WindowPlace.top),
                                    int16_t(dialog->WindowPlace.right - dialog->WindowPlace.left)};
}

void UpdateTitle(DialogRecord* dialog) {
  DialogItem* t = qm::dialog::ItemOf(dialog, 0, true);
  if (t == nullptr || !IsOpen(dialog)) return;
  // Title and ID name are the same, so iconizing makes no difference to what is shown.
  if (Text(t->Text) == Text(dialog->IDName)) return;
  const char* title = dialog->Iconized ? dialog->IDName : t->Text;
  if (title[0] != 0) SetTitle_ModWindow(dialog->GraphWin, title, 79);
}

// Expects the dialog's state to be set up by the caller, because the procedures it calls take no
// dialog.
void DrawItem(DialogRecord* dialog, int32_t number) {
  DialogItem* item = dialog->Items[number];
  // Without a bound variable neither the update nor the draw procedure runs.
  if (item->Variable == nullptr) return;
  // Runs before the visibility test, so it also serves hidden items, and before drawing, so that
  // the drawing can show what it has changed.
  if (item->UpdateProc != nullptr) item->UpdateProc();
  if (IsVisible_ModDialog(dialog, number) && dialog->Drawable) {
    dialog->NeedsUpdate = true;
    if (item->DrawProc != nullptr) item->DrawProc(number);
  }
}

void DoUpdate(DialogRecord* dialog, bool clearAll) {
  if (!IsOpen(dialog) || !dialog->Shown) return;
  DialogState state{};
  if (!GetState_ModDialogTools(state, dialog)) return;
  MenuHookItem_ModDialogTools = 0;
  UpdateWindowPosition_ModDialogUt(dialog);
  // While the program is in the background InFront keeps its last value.
  if (!gInBackground_MacEnv) dialog->InFront = IsInFront_ModWindow(dialog->GraphWin);
  dialog->Drawable = dialog->Shown && !dialog->Iconized;
  dialog->NeedsUpdate = true;
  const RGBColor back = dialog->Items[0]->Background;
  SetRGBBackColor_Graphics(dialog->GraphWin, back);
  dialog->MacWindow->setBackground(qm::dialog::PortColor(back));
  // Marks and frames are drawn in the foreground colour: black, whatever drew last.
  SetRGBForeColor_Graphics(dialog->GraphWin, Black_Graphics);
  // White sums to 196605 and is not cleared; three components of 65533 give 196599 and are. Any
  // clearly tinted background is therefore wiped before the items are drawn.
  if (clearAll || int32_t(back.red) + back.green + back.blue < 196600)
    Clear_ModWindow(dialog->GraphWin);
  if (dialog->Procs.PrepareUpdate != nullptr) dialog->Procs.PrepareUpdate();
  // Selected pane riders are drawn last, over the frame of their pane.
  bool selectedRiders = false;
  // Runs from the last item down to the first, so items with low numbers are drawn over those with
  // high ones. A selected rider only gets its pane frame here and is drawn in the second pass.
  for (int32_t i = dialog->ItemCount; i >= 1; --i) {
    DialogItem* item = dialog->Items[i];
    if (item->Kind == kPaneItem && qm::dialog::BoundBoolean(item)) {
      selectedRiders = true;
      if (IsVisible_ModDialog(dialog, i) && dialog->Drawable) DrawPaneRect_ModDialogIcons(i);
      continue;
    }
    DrawItem(dialog, i);
  }
  if (selectedRiders)
    for (int32_t i = dialog->ItemCount; i >= 1; --i) {
      DialogItem* item = dialog->Items[i];
      if (item->Kind == kPaneItem && qm::dialog::BoundBoolean(item)) DrawItem(dialog, i);
    }
  if (dialog->InFront && !dialog->Iconized) ResizeIcon_ModDialogTools(dialog, 0, true);
  Validate_ModWindow(dialog->GraphWin);
  // Comes last because DrawItem sets NeedsUpdate again for visible items; this call clears it.
  ForceUpdate_ModDialog(dialog);
  ResetState_ModDialogTools(state);
}

}  // namespace

// ---- helpers shared by the framework -------------------------------------------------------------

DialogItem* qm::dialog::ItemOf(DialogRecord* dialog, int32_t item, bool templateToo) {
  // Gives null for a missing dialog, for a number out of range and for item 0 unless templateToo
  // is set. The slot itself can be null too, as after a shutdown.
  if (dialog == nullptr || dialog->Items == nullptr) return nullptr;
  if (item < (templateToo ? 0 : 1) || item > dialog->ItemCount) return nullptr;
  return dialog->Items[item];
}

// The variable is read as one byte and any value but 0 counts as true; SetBoundBoolean writes just
// 0 or 1. A missing item or variable reads as false.
bool qm::dialog::BoundBoolean(const DialogItem* item) {
  return item != nullptr && item->Variable != nullptr &&
         *static_cast<const uint8_t*>(item->Variable) != 0;
}

void qm::dialog::SetBoundBoolean(DialogItem* item, bool value) {
  if (item != nullptr && item->Variable != nullptr)
    *static_cast<uint8_t*>(item->Variable) = value ? 1 : 0;
}

// high is the last index, not a length: 79 allows up to 80 characters. Stopping there as well as
// at the zero byte lets a full buffer without a terminator be read; a high of -1 gives an empty
// string.
std::string qm::dialog::Text(const char* s, int high) {
  std::string out;
  if (s == nullptr) return out;
  for (int i = 0; i <= high && s[i] != 0; ++i) out.push_back(s[i]);
  return out;
}

void qm::dialog::ConsoleLine(const std::string& line) {
  // Index size() is the terminating zero of c_str(), so even an empty line passes a valid last
  // index.
  WriteLine_TermIO(line.c_str(), int(line.size()));
}

// ---- module start -----------------------------------------------------------------------------

void Body_ModDialog() {
  // These start-up calls are made once per process, whereas InitModule_ModDialog resets its
  // variables on each call.
  static bool done = false;
  if (done) return;
  done = true;
  Body_Strings();
  Body_Buffer();
  Body_Alert();
}

void InitModule_ModDialog() {
  WriteAllDialogs_ModDialog = false;
  qm::dialog::AskingToClose = false;
  AbortAction_ModDialog = false;
  RecordingActive_ModDialog = false;
  DialogPtr_ModDialog = &RootDialog_ModDialogTools;
  MouseDoubleTime_2 = 0;
  LastSelectedItem_ModDialog = 0;
  LastSelectionMode_ModDialog = 0;
  MenuHookItem_ModDialogTools = 0;
  ActiveItem_ModDialogTools = 0;
  ActiveKey_ModDialogTools = 0;
  ActiveChar_ModDialogTools = 0;
  ActiveModifiers_ModDialogTools = 0;
  ActiveSelectionMode_ModDialogTools = 0;
  Clear_Strings(InputString_ModDialogTools);
  ConversionOK_ModDialogTools = true;
  Clear_Strings(DiaFilesPath_IODialog);
  ConfigMode_ModDialogTools = 2;
  RelativeChange_ModDialogTools = false;
  WasRelativeChange_ModDialogTools = false;
  UserEventFilter_ModDialogTools = NoFilterProc_ModDialogUt;
  RecordProc_ModDialogTools = NoRecordProc_ModDialogUt;
  AuditBeforeProc_ModDialogTools = NoAuditBefore_ModDialogUt;
  AuditAfterProc_ModDialogTools = NoAuditAfter_ModDialogUt;
  DefaultLoopProc_ModDialogTools = NoItem_ModDialogUt;
  MinAccessLevel_ModDialogTools = 0;
  // The root heads the list of open dialogs, and nothing here shuts down those still linked to it,
  // so this belongs before the first dialog is opened.
  ClearRecord_ModDialogUt(&RootDialog_ModDialogTools);
  InitModule_ModDialogPopup();
  // The files can only switch an option on. WriteAllDialogs_ModDialog was reset above, but
  // CombinedNames_MacEnv keeps an earlier true even when its file is absent.
  if (Exists_TellTaleFile("CombinedNames.On")) CombinedNames_MacEnv = true;
  if (Exists_TellTaleFile("WriteAllDialogs.On")) WriteAllDialogs_ModDialog = true;
}

// ---- item predicates --------------------------------------------------------------------------

bool IsVisible_ModDialog(DialogRecord* dialog, int32_t number) {
  const DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr || !item->Visible || item->TempHidden) return false;
  // Pane 0 on either side matches: with no active pane the items of every pane count, and an item
  // without a pane shows with any of them.
  const bool inPane =
      dialog->ActivePane == 0 || item->Pane == 0 || item->Pane == dialog->ActivePane;
  // An item moved off to the left of the window is out of sight.
  return inPane && item->ItemRect.right > 0;
}

bool IsEnabled_50(DialogRecord* dialog, int32_t number) {
  const DialogItem* item = qm::dialog::ItemOf(dialog, number);
  // The program's level must reach the item's: at level 1 an item of level 2 is disabled, one of
  // level 1 is not.
  return item != nullptr && item->Enabled && MinAccessLevel_ModDialogTools >= item->AccessLevel;
}

bool IsExecutable_51(DialogRecord* dialog, int32_t number) {
  const DialogItem* item = qm::dialog::ItemOf(dialog, number);
  // Does not look at the pane or the position as IsVisible_ModDialog does, so a command key can
  // also reach an item whose pane is not the active one.
  return item != nullptr && item->Executable && IsEnabled_50(dialog, number) && item->Visible &&
         !item->TempHidden;
}

bool CommandCharMatches_52(DialogRecord* dialog, int32_t number, uint8_t character,
                           ModifierSet modifiers, KeyCode itemKey, char itemChar) {
  const DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr) return false;
  // Modifiers do not matter here, and a key other than 2 has matched already. For key 2 the typed
  // letter is raised to upper case, 'a' (97) to 'A' (65), so the item's character has to be upper
  // case to match a letter. Failing that, the strict test below still applies.
  if (item->AnyModifiers) {
    if (itemKey != 2) return true;
    const uint8_t upper = character >= 'a' && character <= 'z' ? uint8_t(character - 32) : character;
    if (static_cast<uint8_t>(itemChar) == upper) return true;
  }
  // Only the low five modifier bits are compared, and they must agree exactly: an extra modifier
  // prevents the match.
  if ((modifiers & 0x1F) != item->CmdModifiers) return false;
  return itemKey != 2 || static_cast<uint8_t>(itemChar) == character;
}

bool CommandKeyMatches_ModDialog(DialogRecord* dialog, int32_t number, KeyCode key,
                                 uint8_t character, ModifierSet modifiers) {
  if (!IsOpen(dialog)) return false;
  const DialogItem* item = qm::dialog::ItemOf(dialog, number);
  // Key codes 0 and 1 mean no command key. The return comes before the list test, so a list's
  // second key works only when the first one is set.
  if (item == nullptr || item->CmdKey <= 1) return false;
  bool match = key == item->CmdKey &&
               CommandCharMatches_52(dialog, number, character, modifiers, item->CmdKey,
                                     item->CmdChar);
  if (!match && item->Kind == kListItem) {
    const ListPart& list = item->KindPart.List;
    match = list.SecondKey > 1 && key == list.SecondKey &&
            CommandCharMatches_52(dialog, number, character, modifiers, list.SecondKey,
                                  list.SecondChar);
  }
  return match && IsExecutable_51(dialog, number);
}

// ---- the item being executed --------------------------------------------------------------------

uint8_t GetSelectionMode_ModDialog() { return ActiveSelectionMode_ModDialogTools; }

int32_t GetActiveItem_ModDialog(DialogRecord* dialog) {
  // The active item number belongs to the current dialog only; for any other dialog the answer is
  // 0, which is no item.
  return dialog != nullptr && dialog == DialogPtr_ModDialog ? ActiveItem_ModDialogTools : 0;
}

void GetActiveKey_ModDialog(KeyCode& key, uint8_t& character, ModifierSet& modifiers) {
  key = ActiveKey_ModDialogTools;
  character = ActiveChar_ModDialogTools;
  modifiers = ActiveModifiers_ModDialogTools;
}

bool SelectingFromList_ModDialog() {
  if (ActiveSelectionMode_ModDialogTools != kStillSelecting || !IsOpen(DialogPtr_ModDialog))
    return false;
  const DialogItem* item = qm::dialog::ItemOf(DialogPtr_ModDialog, ActiveItem_ModDialogTools);
  return item != nullptr && item->Kind == kListItem;
}

ModifierSet KeyDown_ModDialog() { return KeyDown_ANSITerm(); }

void ForOneDo_ModDialog(DialogRecord* dialog, int32_t item, ItemFlagProc procedure, bool flag) {
  if (!IsOpen(dialog) || item < 1 || item > dialog->ItemCount || procedure == nullptr) return;
  DialogState state{};
  if (!GetState_ModDialogTools(state, dialog)) return;
  procedure(item, flag);
  ResetState_ModDialogTools(state);
}

void ForAllDo_ModDialog(DialogRecord* dialog, ItemFlagProc procedure, bool flag) {
  if (!IsOpen(dialog) || procedure == nullptr) return;
  DialogState state{};
  if (!GetState_ModDialogTools(state, dialog)) return;
  // Goes from the last item to the first, the same order as a redraw.
  for (int32_t i = dialog->ItemCount; i >= 1; --i) procedure(i, flag);
  ResetState_ModDialogTools(state);
}

// ---- lifecycle ------------------------------------------------------------------------------------

bool MakeDialogName_ModDialog(char* destination, int high, const char* source, int sourceHigh,
                              bool combine) {
  // Without combine it only reports whether the name has no blank or quote, and destination stays
  // untouched. With combine the result tells whether the source had characters, not whether any
  // are left: "_ _" gives true and an empty name, so CheckNames tests the name itself.
  const std::string s = Text(source, sourceHigh);
  if (!combine) return s.find_first_of(" \"'") == std::string::npos;
  std::string compact;
  for (char c : s)
    if (c != ' ' && c != ':' && c != ';' && c != '_') compact.push_back(c);
  Assign_Strings(destination, high, compact.c_str(), int(compact.size()));
  return !s.empty();
}

void SetProcs_ModDialog(DialogRecord* dialog, ItemBoolProc help, ItemProc resize,
                        DialogProc activate, DialogProc deactivate, KeyProc beforeEvent,
                        KeyProc notProcessed, KeyProc afterEvent, DialogProc prepareUpdate,
                        ItemBoolProc close, ItemBoolProc broadcast, ItemBoolProc executeCheck) {
  if (dialog == nullptr) return;
  // Replaces the whole set, so a null argument removes an earlier callback. The values are
  // positional and must follow the order of the fields in DialogCallbacks.
  dialog->Procs = DialogCallbacks{help,       resize,       activate,      deactivate,
                                  beforeEvent, notProcessed, afterEvent,   prepareUpdate,
                                  close,      broadcast,    executeCheck};
}

bool Initialize_ModDialog(DialogRecord* dialog, uint8_t style, DialogProc fill, DialogProc list,
                          bool loadLayout, bool closeBox, bool inFront, bool visible,
                          bool staysInFront, const char* windowName, int high) {
  if (dialog == nullptr || dialog->Items == nullptr) return false;
  CheckNames(dialog, Text(windowName, high));
  // A dialog asked to the front is visible, whatever the caller passed for visible.
  visible = visible || inFront;
  const int32_t definition = DefinitionOf(style);
  // The description must exist before the layout is loaded, as the layout only changes items
  // already described. When loading fails part of it may have been applied, so the description is
  // filled in anew.
  if (fill != nullptr) fill();
  if (loadLayout && !Load_IODialog(dialog, "", false) && fill != nullptr) fill();
  if (list != nullptr) list();
  // For an open dialog the description has been renewed, but the window, the list position and the
  // flags stay as they are.
  if (dialog->Open) return true;

  const CursorShape cursor = GetCursorShape_Mouse();
  SetWaitCursor_Mouse();
  qp::DrawPort* previousPort = qp::CurrentPort();
  dialog->Iconized = false;
  dialog->WindowStyle = style;
  dialog->DefaultEditItem = 0;
  dialog->ActivePane = 0;
  dialog->StaysInFront = staysInFront;
  dialog->Zoomable = definition == kZoomDocumentDefinition;
  dialog->LastAction.ItemNumber = 0;

  DialogItem* tmpl = dialog->Items[0];
  const double f = ScreenFactor_MacEnv;
  WindowParameters& place = dialog->WindowPlace;
  // A place given with its top below its bottom is turned over; left and right are not checked.
  if (place.bottom < place.top) std::swap(place.top, place.bottom);
  place.font = tmpl->Font;
  place.size = Round16(tmpl->Size * FontFactor_MacEnv);
  Rect r{place.top, place.left, place.bottom, place.right};
  ScaleCoords_ModDialogTools(r, f);
  place.top = r.top;
  place.left = r.left;
  place.bottom = r.bottom;
  place.right = r.right;
  dialog->IconPlace = place;
  dialog->IconPlace.right = Round16(place.left + 136.0 * f);
  dialog->IconPlace.bottom = int16_t(place.top + 1);
  // Taken before the window is created, because KeepLayoutReachable compares it with the place the
  // window ends up with.
  const int32_t designWidth = place.right - place.left, designHeight = place.bottom - place.top;

  // The platform refuses an untitled window; a blank stands for an empty title.
  const char* title = tmpl->Text[0] != 0 ? tmpl->Text : " ";
  dialog->GraphWin =
      Create_ModWindow(0, place, definition, title, 79, inFront, closeBox, visible);
  dialog->MacWindow = GetMacWindow_ModWindow(dialog->GraphWin);
  SavedWorld world{};
  // The terminal is created only when window and port are there, so the one test of Terminal below
  // covers a failure of any step.
  if (dialog->GraphWin != nullptr && dialog->MacWindow != nullptr &&
      SetPort_Graphics(dialog->GraphWin, world))
    dialog->Terminal = Create_ANSITerm(false, dialog->GraphWin);
  if (dialog->Terminal == nullptr) {
    // The dialog has not been linked into the list yet, so giving back the window parts and
    // restoring port and cursor is enough.
    ReleaseWindow(dialog);
    dialog->Open = false;
    qp::SetCurrentPort(previousPort);
    SetCursorShape_Mouse(cursor);
    return false;
  }
  CursorOff_ANSITerm(dialog->Terminal);
  // The content area starts at 0, 0; the order of the fields is top, left, bottom, right.
  tmpl->ItemRect = Rect{0, 0, int16_t(place.bottom - place.top), int16_t(place.right - place.left)};
  dialog->ClipRgn = new qp::Region();
  dialog->Open = true;
  dialog->Shown = visible;
  dialog->Drawable = false;
  dialog->ModalDone = false;
  dialog->ModalAborted = false;
  LastSelectedItem_ModDialog = 0;
  dialog->Active = false;
  dialog->HiddenWithAll = false;
  dialog->NeedsUpdate = visible;
  static constexpr char kSignature[8] = {'D', 'I', 'A', 'L', 0, 0, 0, 0};
  std::memcpy(dialog->Signature, kSignature, sizeof kSignature);
  // The item routines called below take just a number, so the dialog must be the current one
  // before the item loop.
  DialogPtr_ModDialog = dialog;
  dialog->InFront = IsInFront_ModWindow(dialog->GraphWin);
  if (WindowRecord* record = qm::RecordOfRoot(dialog->GraphWin))
    record->zoomAllowed = dialog->Zoomable;

  // The window's own background stands for the program's white.
  if (tmpl->Background == RGBColor{65535, 65535, 65535})
    if (WindowRecord* record = qm::RecordOfRoot(dialog->GraphWin))
      tmpl->Background = record->defaultBackground;
  SetRGBBackColor_Graphics(dialog->GraphWin, tmpl->Background);
  dialog->MacWindow->setBackground(qm::dialog::PortColor(tmpl->Background));
  Clear_ModWindow(dialog->GraphWin);

  // A factor within 0.01 of 1 leaves the items untouched, which spares them rounding. Only a newly
  // created window gets here, and that keeps the scaling to a single time.
  if (std::fabs(f - 1.0) > 0.01)
    for (int32_t i = 0; i <= dialog->ItemCount; ++i) ScaleItem(*dialog->Items[i], i == 0, f);

  for (int32_t i = dialog->ItemCount; i >= 1; --i) {
    InitializeItemProcs_ModDialogTools(i);
    UpdateItemFont_ModDialogTools(i);
    DialogItem* item = dialog->Items[i];
    if (item->Kind == kOffscreenItem || item->Kind == kGWindowItem)
      CreateItemWindow_ModDialogUt(dialog, i);
    // The loop counts down, so the first keyed item found is the highest: with keys on items 2 and
    // 5, 5 is stored and 2 no longer changes it.
    if (item->CmdKey != 0 && i > dialog->HighestKeyItem) dialog->HighestKeyItem = int16_t(i);
  }
  // Has to follow the scaling, since it compares the item rectangles with the real window size.
  KeepLayoutReachable(dialog, designWidth, designHeight);

  dialog->MacWindow->setOwner(dialog);
  EndPort_Graphics(dialog->GraphWin, world);
  qp::SetCurrentPort(previousPort);
  SetCursorShape_Mouse(cursor);
  // Linked in at the head and only after everything has succeeded: the list starts with the newest
  // dialog and never holds one whose window failed.
  dialog->Prev = &RootDialog_ModDialogTools;
  dialog->Next = RootDialog_ModDialogTools.Next;
  if (dialog->Next != nullptr) dialog->Next->Prev = dialog;
  RootDialog_ModDialogTools.Next = dialog;
  return true;
}

void Shutdown_ModDialog(DialogRecord* dialog) {
  if (!IsOpen(dialog)) return;
  Hide_ModDialog(dialog);
  // The deactivate procedure runs while items and window still exist, and only if the dialog is
  // active, so it is not called again after Close_ModDialog.
  if (dialog->Active) {
    if (dialog->Procs.Deactivate != nullptr) dialog->Procs.Deactivate();
    dialog->Active = false;
  }
  if (dialog->Prev != nullptr) dialog->Prev->Next = dialog->Next;
  if (dialog->Next != nullptr) dialog->Next->Prev = dialog->Prev;
  for (int32_t i = dialog->ItemCount; i >= 1; --i) {
    DialogItem* item = dialog->Items[i];
    if (item == nullptr) continue;
    if (item->Kind == kOffscreenItem || item->Kind == kGWindowItem) RemoveItemWindows(*item);
    if (item->Kind == kListItem || item->Kind == kFramedListItem) {
      ListPart& l = item->KindPart.List;
      // The menu may be gone already, so it is looked up before it is disposed of.
      if (l.PopupMenu != 0 && qp::MenuExists(l.PopupMenu)) qp::DisposeMenu(l.PopupMenu);
      l.PopupMenu = 0;
      l.EntryCount = 0;
    }
  }
  ReleaseWindow(dialog);
  // The pointer array belongs to the caller and outlives the dialog; it is emptied before the heap
  // goes, so that no stale item pointer stays behind.
  for (int32_t i = 0; i <= dialog->ItemCount; ++i) dialog->Items[i] = nullptr;
  if (dialog->ItemHeap != nullptr) Delete_Buffer(dialog->ItemHeap);
  ClearRecord_ModDialogUt(dialog);
  // The newest remaining dialog becomes current, even if the one just closed was not the current
  // one.
  DialogPtr_ModDialog = RootDialog_ModDialogTools.Next != nullptr ? RootDialog_ModDialogTools.Next
                                                                  : &RootDialog_ModDialogTools;
}

// ---- redraw ---------------------------------------------------------------------------------------

void Update_ModDialog(DialogRecord* dialog) { DoUpdate(dialog, false); }

void qm::dialog::Redraw(DialogRecord* dialog, bool clearAll) { DoUpdate(dialog, clearAll); }

void UpdateItem_ModDialog(DialogRecord* dialog, int32_t item) {
  if (!IsOpen(dialog) || item < 1 || item > dialog->ItemCount) return;
  DialogState state{};
  if (!GetState_ModDialogTools(state, dialog)) return;
  DrawItem(dialog, item);
  ResetState_ModDialogTools(state);
}

void UpdateItemText_ModDialog(DialogRecord* dialog, int32_t item) {
  if (!IsOpen(dialog) || item < 1 || item > dialog->ItemCount) return;
  DialogState state{};
  if (!GetState_ModDialogTools(state, dialog)) return;
  DrawItem(dialog, item);
  const DialogItem* it = dialog->Items[item];
  // The text is brought up to date after drawing, even for an item that is not visible, as long as
  // it has a variable.
  if (it->Variable != nullptr) {
    switch (it->Kind) {
      case kFramedNumberItem:
      case kDragItem:
        ConvertToString_ModDialogTools(item);
        break;
      case kListItem:
      case kFramedListItem:
        GetPopupText_ModDialogIcons(item);
        break;
      default:
        break;
    }
  }
  ResetState_ModDialogTools(state);
}

void UpdateValues_ModDialog(DialogRecord* dialog) {
  if (!IsOpen(dialog)) return;
  DialogState state{};
  if (!GetState_ModDialogTools(state, dialog)) return;
  for (int32_t i = dialog->ItemCount; i >= 1; --i) {
    const uint8_t k = dialog->Items[i]->Kind;
    // Only the kinds whose drawing shows their value.
    if ((k >= 2 && k <= 5) || (k >= 7 && k <= 10) || (k >= 12 && k <= 14)) DrawItem(dialog, i);
  }
  ResetState_ModDialogTools(state);
}

void ForceUpdate_ModDialog(DialogRecord* dialog) {
  if (dialog == nullptr) return;
  if (dialog->Open && dialog->Drawable) ForceUpdate_Graphics(dialog->GraphWin);
  // Cleared even when nothing could be flushed, so a dialog that is not drawable does not stay
  // marked.
  dialog->NeedsUpdate = false;
}

// ---- front, show, hide, iconize -------------------------------------------------------------------

bool FrontDialog_ModDialog(DialogRecord*& dialog) {
  // Set even when the result is false, so the caller's pointer must not be used without testing
  // the result.
  dialog = MacWindowToDialogPtr_ModDialogTools(qp::Window::front());
  return IsOpen(dialog);
}

bool IsFrontOnly_ModDialog() {
  DialogRecord* front = nullptr;
  return FrontDialog_ModDialog(front) && front->StaysInFront;
}

bool BringToFront_ModDialog(DialogRecord* dialog) {
  // A dialog that is not open also gives true, so the result does not prove that a window is in
  // front.
  if (!IsOpen(dialog)) return true;
  Unpack_ModDialog(dialog);
  DialogRecord* front = nullptr;
  // Applies only when the front dialog is another, shown one that stays in front and this one does
  // not; between two dialogs that stay in front, the one called for wins.
  if (FrontDialog_ModDialog(front) && front->StaysInFront && front->Shown && front != dialog &&
      !dialog->StaysInFront) {
    // A dialog that stays in front keeps its place; this one goes directly behind it.
    Show_ModWindow(dialog->GraphWin);
    dialog->MacWindow->placeBehind(front->MacWindow);
  } else {
    BringToFront_ModWindow(dialog->GraphWin);
  }
  if (!dialog->Iconized) UpdateWindowPosition_ModDialogUt(dialog);
  dialog->InFront = IsInFront_ModWindow(dialog->GraphWin);
  dialog->Shown = true;
  dialog->Drawable = !dialog->Iconized;
  // Makes the record ready for another modal run. A caller that wants to end the dialog early must
  // set ModalDone after this call.
  dialog->ModalDone = false;
  LastSelectedItem_ModDialog = 0;
  return true;
}

void Show_ModDialog(DialogRecord* dialog) {
  if (dialog == nullptr) return;
  if (!dialog->Open) {
    dialog->Shown = false;
    dialog->Drawable = false;
    return;
  }
  dialog->Shown = true;
  // An iconized dialog counts as shown but does not draw its items.
  dialog->Drawable = !dialog->Iconized;
  Show_ModWindow(dialog->GraphWin);
}

bool qm::dialog::AskingToClose = false;

// Asks the close procedure for its consent without letting it hide the dialog, since
// Hide_ModDialog does nothing while AskingToClose is set. Without a close procedure the answer is
// yes. The flag is put back to its earlier value, not to false, so that nested questions work.
bool qm::dialog::MayClose(DialogRecord* dialog) {
  if (dialog == nullptr || dialog->Procs.Close == nullptr) return true;
  const bool saved = AskingToClose;
  AskingToClose = true;
  const bool agrees = dialog->Procs.Close(0);
  AskingToClose = saved;
  return agrees;
}

void Hide_ModDialog(DialogRecord* dialog) {
  if (dialog == nullptr || qm::dialog::AskingToClose) return;
  dialog->Shown = false;
  dialog->Drawable = false;
  dialog->NeedsUpdate = false;
  // A hidden window is behind every shown one: its keys that work only in front stop working
  // at once, not only when the window system's deactivation comes through.
  dialog->InFront = false;
  if (dialog->Open) Hide_ModWindow(dialog->GraphWin);
}

void Iconize_ModDialog(DialogRecord* dialog) {
  if (!IsOpen(dialog) || dialog->Iconized) return;
  // Notes where the full window stands before it shrinks; Unpack_ModDialog returns it to that
  // place.
  UpdateWindowPosition_ModDialogUt(dialog);
  WindowParameters& icon = dialog->IconPlace;
  if (icon.left >= icon.right) icon = dialog->WindowPlace;
  // Keeps the icon on the screen: a left of -20 and a top of 10 become 0 and 38, which gives a
  // right of 136 and a bottom of 39.
  icon.left = std::max<int16_t>(icon.left, 0);
  icon.top = std::max<int16_t>(icon.top, 38);
  icon.right = int16_t(icon.left + 136);
  icon.bottom = int16_t(icon.top + 1);
  SetWindowParameters_ModWindow(dialog->GraphWin, icon);
  dialog->Iconized = true;
  dialog->Drawable = false;
  // Must follow the change of Iconized, which decides between ID name and title.
  UpdateTitle(dialog);
}

void Unpack_ModDialog(DialogRecord* dialog) {
  if (!IsOpen(dialog) || !dialog->Iconized) return;
  UpdateWindowPosition_ModDialogUt(dialog);
  SetWindowParameters_ModWindow(dialog->GraphWin, dialog->WindowPlace);
  dialog->Iconized = false;
  // A hidden dialog gets its full size back but stays undrawable until it is shown.
  dialog->Drawable = dialog->Shown;
  dialog->NeedsUpdate = true;
  UpdateTitle(dialog);
}

void SetPackState_ModDialog(DialogRecord* dialog) {
  if (!IsOpen(dialog)) return;
  // Applies the place that belongs to the present Iconized flag and does not change the flag.
  // Working on a copy leaves the record to the position update below.
  WindowParameters place = dialog->Iconized ? dialog->IconPlace : dialog->WindowPlace;
  SetWindowParameters_ModWindow(dialog->GraphWin, place);
  UpdateTitle(dialog);
  UpdateWindowPosition_ModDialogUt(dialog);
}

void Clear_ModDialog(DialogRecord* dialog) {
  if (IsOpen(dialog)) Clear_ModWindow(dialog->GraphWin);
}

void SetTitle_ModDialog(DialogRecord* dialog, const char* title, int high) {
  DialogItem* t = qm::dialog::ItemOf(dialog, 0, true);
  if (t == nullptr) return;
  Assign_Strings(t->Text, 79, title, high);
  dialog->NeedsUpdate = true;
  // The title stays in the template even without a window. An empty one is stored but not passed
  // on, so the window keeps its old title.
  if (IsOpen(dialog) && t->Text[0] != 0) SetTitle_ModWindow(dialog->GraphWin, t->Text);
}

// ---- placement ------------------------------------------------------------------------------------

void GetWindowPos_ModDialog(DialogRecord* dialog, int32_t& top, int32_t& left, int32_t& height,
                            int32_t& width) {
  // Set first, so that a dialog that is not open reports zeros instead of leaving the caller's
  // variables undefined.
  top = left = height = width = 0;
  if (!IsOpen(dialog)) return;
  UpdateWindowPosition_ModDialogUt(dialog);
  const WindowParameters& p = dialog->WindowPlace;
  top = p.top;
  left = p.left;
  height = p.bottom - p.top;
  width = p.right - p.left;
}

void SetWindowPos_ModDialog(DialogRecord* dialog, int32_t top, int32_t left, int32_t height,
                            int32_t width) {
  if (!IsOpen(dialog)) return;
  const double f = ScreenFactor_MacEnv;
  // The arguments are unscaled layout units: at a factor of 1.5 a top of 100 becomes 150. Zero or
  // less leaves that value of the window unchanged.
  top = std::lround(top * f);
  left = std::lround(left * f);
  height = std::lround(height * f);
  width = std::lround(width * f);
  UpdateWindowPosition_ModDialogUt(dialog);
  WindowParameters& p = dialog->WindowPlace;
  // Moving comes before sizing and keeps the height: a window from 50 to 250 moved to 100 ends at
  // 300, and a height of 120 then makes that 220.
  if (top > 0) {
    const int32_t h = p.bottom - p.top;
    p.top = int16_t(top);
    p.bottom = int16_t(top + h);
  }
  if (left > 0) {
    const int32_t w = p.right - p.left;
    p.left = int16_t(left);
    p.right = int16_t(left + w);
  }
  if (height > 0) p.bottom = int16_t(p.top + height);
  if (width > 0) p.right = int16_t(p.left + width);
  // For an iconized dialog the place is only noted; Unpack_ModDialog applies it.
  if (!dialog->Iconized) SetWindowParameters_ModWindow(dialog->GraphWin, p);
  UpdateWindowPosition_ModDialogUt(dialog);
}

bool PointVisible_ModDialog(DialogRecord* dialog, qp::Point global, qp::Point& local) {
  if (!IsOpen(dialog) || !dialog->Shown) return false;
  // local is filled in for any shown dialog, even if the point turns out to be covered or outside.
  local = dialog->GraphWin->window->globalToLocal(global);
  return dialog->MacWindow->visibleRegion().contains(local);
}

bool ItemFullyVisible_ModDialog(DialogRecord* dialog, int32_t number) {
  if (!IsOpen(dialog) || !dialog->Shown) return false;
  const GraphOutputDevice device = GetOutputDevice_Graphics(dialog->GraphWin);
  if (device != 0 && device != 1) return false;
  Rect r{};
  if (number == 0) {
    UpdateWindowPosition_ModDialogUt(dialog);
    const Rect& t = dialog->Items[0]->ItemRect;
    r = Rect{0, 0, int16_t(t.bottom - t.top), int16_t(t.right - t.left)};
  } else {
    if (!IsVisible_ModDialog(dialog, number)) return false;
    r = dialog->Items[number]->ItemRect;
  }
  const qp::Region area(qp::MakeRect(r.left, r.top, r.right, r.bottom));
  // What is left of the rectangle after taking away the visible region is the hidden part; nothing
  // left means fully visible. A single covered corner is enough for false.
  return area.subtracted(dialog->MacWindow->visibleRegion()).empty();
}

// ---- panes, closing, broadcast, layouts --------------------------------------------------------

void SetActivePane_ModDialog(DialogRecord* dialog, int32_t number) {
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (!IsOpen(dialog) || item == nullptr) return;
  // Set before the loop because IsVisible_ModDialog depends on it: only riders visible with the
  // new pane are deselected, and those inside other panes keep their selection.
  dialog->ActivePane = item->OwnedPane;
  for (int32_t i = 1; i <= dialog->ItemCount; ++i) {
    DialogItem* rider = dialog->Items[i];
    if (rider->Kind == kPaneItem && IsVisible_ModDialog(dialog, i) &&
        qm::dialog::BoundBoolean(rider))
      qm::dialog::SetBoundBoolean(rider, false);
  }
  // Follows the loop, which may just have deselected this very item.
  if (item->Kind == kPaneItem) qm::dialog::SetBoundBoolean(item, true);
  // Clears the window first, as items of the previous pane would otherwise stay on the screen.
  DoUpdate(dialog, true);
}

bool Close_ModDialog(DialogRecord* dialog) {
  if (!IsOpen(dialog)) return false;
  // The close procedure can refuse by returning false; nothing has changed by then.
  if (dialog->Procs.Close != nullptr && !dialog->Procs.Close(0)) return false;
  if (dialog->Procs.Deactivate != nullptr) dialog->Procs.Deactivate();
  dialog->InFront = false;
  // Keeps Shutdown_ModDialog from running the deactivate procedure a second time. The window is
  // neither hidden nor freed here.
  dialog->Active = false;
  // Item 0 stands for the close in the recorded action.
  if (RecordProc_ModDialogTools != nullptr) RecordProc_ModDialogTools(dialog, 0);
  return true;
}

// Offers the message to the open dialogs, newest first, and returns true as soon as one answers
// false, meaning it goes no further. Dialogs without a broadcast procedure, or whose state cannot
// be set, are passed over; false means that nobody stopped it.
bool DoBroadcast_ModDialog(int32_t message) {
  DialogRecord* d = RootDialog_ModDialogTools.Next;
  while (d != nullptr) {
    DialogState state{};
    if (GetState_ModDialogTools(state, d)) {
      const bool goOn = d->Procs.Broadcast == nullptr || d->Procs.Broadcast(message);
      ResetState_ModDialogTools(state);
      if (!goOn) return true;
    }
    // Read after the callback, so a broadcast procedure must not shut down its own dialog: the
    // shutdown clears the record.
    d = d->Next;
  }
  return false;
}

void StoreAndAlert_ModDialog(DialogRecord* dialog, const char* name, int high) {
  if (!WriteAllDialogs_ModDialog || dialog == nullptr) return;
  const std::string path = qm::JoinPath(Text(DiaFilesPath_IODialog), Text(name, high) + ".dia");
  const bool storable = dialog->Storable;
  // Set for this one call so that dialogs not marked as storable are written too; the old value is
  // put back whether or not storing succeeded.
  dialog->Storable = true;
  if (!Store_IODialog(dialog, path.c_str(), int(path.size()))) {
    const std::string m = "Error storing: " + path;
    OK_Alert(m.c_str(), int(m.size()));
  }
  dialog->Storable = storable;
}
