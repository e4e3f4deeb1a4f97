/*
 * Holds the state that dialog code shares, meaning the current dialog, the event being handled and
 * the replaceable hooks, and the helpers that work on it. Work on a dialog is bracketed: one call
 * saves the shared state and makes the dialog and its port current, and a second call puts
 * everything back, so callbacks can nest. The bracket must be closed only if opening it succeeded.
 * Other helpers give items their defaults by kind, place text and rectangles, and turn key events
 * into readable lines.
 */
#include "ModDialogTools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "ANSIEvents.h"
#include "Graphics.h"
#include "MacEnv.h"
#include "ModDialogIcons.h"
#include "ModDialogUt.h"
#include "Strings.h"
#include "TermIO.h"
#include "TermWindow.h"

namespace qp = qm::platform;

// Head of the dialog list and not a dialog to work on: walks start at its Next, and restoring
// state skips window activation for it.
DialogRecord RootDialog_ModDialogTools = {};
uint8_t MinAccessLevel_ModDialogTools = 0;
int32_t ActiveItem_ModDialogTools = 0;
uint8_t ActiveKey_ModDialogTools = 0;
uint8_t ActiveChar_ModDialogTools = 0;
uint8_t ActiveModifiers_ModDialogTools = 0;
uint8_t ActiveSelectionMode_ModDialogTools = 0;
// Number of the list item whose popup is being tracked. Zero means none, and the popup's preview
// then does nothing.
int32_t MenuHookItem_ModDialogTools = 0;
char InputString_ModDialogTools[160] = {};
bool ConversionOK_ModDialogTools = true;
uint8_t ConfigMode_ModDialogTools = 2;
bool RelativeChange_ModDialogTools = false;
bool WasRelativeChange_ModDialogTools = false;
EventFilterProc UserEventFilter_ModDialogTools = NoFilterProc_ModDialogUt;
DialogItemProc RecordProc_ModDialogTools = NoRecordProc_ModDialogUt;
DialogItemBoolProc AuditBeforeProc_ModDialogTools = NoAuditBefore_ModDialogUt;
DialogItemProc AuditAfterProc_ModDialogTools = NoAuditAfter_ModDialogUt;
// Copied into each item when it is initialised, so a new value reaches only items set up
// afterwards.
ItemProc DefaultLoopProc_ModDialogTools = NoItem_ModDialogUt;

// ---- the current dialog -------------------------------------------------------------------------

bool GetState_ModDialogTools(DialogState& state, DialogRecord* dialog) {
  // On false the caller must not call ResetState: the port is already back and the shared
  // variables were never changed.
  if (dialog == nullptr || !dialog->Open) return false;
  state.Dialog = DialogPtr_ModDialog;
  state.MenuHookItem = MenuHookItem_ModDialogTools;
  state.ActiveItem = ActiveItem_ModDialogTools;
  state.ActiveChar = ActiveChar_ModDialogTools;
  state.ActiveKey = ActiveKey_ModDialogTools;
  state.ActiveModifiers = ActiveModifiers_ModDialogTools;
  state.SelectionMode = ActiveSelectionMode_ModDialogTools;
  state.Port = qp::CurrentPort();
  state.Current = dialog;
  // The port is switched before the dialog becomes current, so a failure here has only the port to
  // put back.
  if (!SetPort_Graphics(dialog->GraphWin, state.World)) {
    qp::SetCurrentPort(state.Port);
    return false;
  }
  // Only the dialog pointer changes; the event variables keep their values, so a callback still
  // sees the key and selection mode its caller set.
  DialogPtr_ModDialog = dialog;
  return true;
}

// Nested brackets must be closed in reverse order, because each one restores exactly what it
// found, including the dialog of the bracket around it.
void ResetState_ModDialogTools(const DialogState& state) {
  // The work in between may have closed the dialog; its port is then not ended, but the saved
  // variables are still restored.
  if (state.Current != nullptr && state.Current->Open) {
    SavedWorld world = state.World;
    EndPort_Graphics(state.Current->GraphWin, world);
  }
  qp::SetCurrentPort(state.Port);
  DialogPtr_ModDialog = state.Dialog;
  MenuHookItem_ModDialogTools = state.MenuHookItem;
  ActiveItem_ModDialogTools = state.ActiveItem;
  ActiveChar_ModDialogTools = state.ActiveChar;
  ActiveKey_ModDialogTools = state.ActiveKey;
  ActiveModifiers_ModDialogTools = state.ActiveModifiers;
  ActiveSelectionMode_ModDialogTools = state.SelectionMode;
  DialogRecord* restored = DialogPtr_ModDialog;
  // The outer dialog may have been closed meanwhile too, so its window is activated only if it is
  // still open and has one.
  if (restored != nullptr && restored != &RootDialog_ModDialogTools && restored->Open &&
      restored->GraphWin != nullptr) {
    ActivateWindowParameters_Graphics(restored->GraphWin);
    // Set a second time so that the caller gets its saved port back whatever the activation did to
    // the current one.
    qp::SetCurrentPort(state.Port);
  }
}

// Runs an item's procedure inside a state bracket, so changes it makes to the current dialog, port
// or event variables do not reach the caller. A dialog without an ExecuteCheck permits every item;
// otherwise the check can veto the call.
void SafeExecution_ModDialogTools(int32_t item, DialogProc procedure) {
  DialogState state{};
  DialogRecord* dialog = DialogPtr_ModDialog;
  if (!GetState_ModDialogTools(state, dialog)) return;
  if (item <= dialog->ItemCount && procedure != nullptr &&
      (dialog->Procs.ExecuteCheck == nullptr || dialog->Procs.ExecuteCheck(item)))
    procedure();
  ResetState_ModDialogTools(state);
}

// Lighter than the full bracket: only the dialog pointer is protected, so a help procedure's
// changes to the port or event variables remain.
bool SafeHelpProc_ModDialogTools(ItemBoolProc help, int32_t item) {
  DialogRecord* saved = DialogPtr_ModDialog;
  const bool handled = help != nullptr && help(item);
  DialogPtr_ModDialog = saved;
  return handled;
}

// Visits the open dialogs, each one current with its port set during the call. Dialogs whose state
// cannot be taken are passed over without ending the walk.
void ForAllDo_ModDialogTools(DialogVisitProc procedure) {
  DialogRecord* d = RootDialog_ModDialogTools.Next;
  while (d != nullptr) {
    DialogState state{};
    if (GetState_ModDialogTools(state, d)) {
      procedure(d);
      ResetState_ModDialogTools(state);
    }
    // Taken after the call: a procedure that shut the dialog down ends the walk.
    d = d->Next;
  }
}

void ConditionalUpdate_ModDialogTools(DialogRecord* dialog) {
  if (dialog == nullptr) return;
  if (dialog->NeedsUpdate) ForceUpdate_ModDialog(dialog);
  // Cleared after the update, so a request raised while the dialog is being drawn does not cause
  // another pass.
  dialog->NeedsUpdate = false;
}

DialogRecord* MacWindowToDialogPtr_ModDialogTools(qp::Window* window) {
  if (window == nullptr) return nullptr;
  void* owner = window->owner();
  // The owner is an untyped pointer, so its signature is checked before the cast. The dialog must
  // also point back to this window, otherwise it does not count as its owner.
  if (!qm::HasSignature(owner, "DIAL")) return nullptr;
  auto* dialog = static_cast<DialogRecord*>(owner);
  return dialog->MacWindow == window ? dialog : nullptr;
}

// ---- per-kind procedures ----------------------------------------------------------------------

void InitializeItemProcs_ModDialogTools(int32_t number) {
  // Kind must be set beforehand, since it selects the defaults. Everything assigned here
  // overwrites earlier bindings, so an owner attaches its own variable and procedures afterwards.
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr) return;
  item->ExecuteProc = NoProc_ModDialogUt;
  item->UpdateProc = NoProc_ModDialogUt;
  item->LoopProc = DefaultLoopProc_ModDialogTools;
  item->DrawProc = NoItem_ModDialogUt;
  // Gives the item a valid place for its value until an owner binds one. The pointer leads into
  // the item itself, so a plain copy of the item would still refer to the original's store.
  item->Variable = &item->OwnStore;
  item->ToolTip = 0;
  item->Pane = 0;
  item->Group = 0;
  item->OwnedPane = 0;
  item->OwnedGroup = 0;
  item->HighlightStart = -1;
  item->HighlightEnd = -1;
  auto captioned = [item] {
    item->ValueType = kBooleanValue;
    item->KindPart.Caption = item->Text;
    item->Width = 79;
  };
  // For text kinds the displayed text is itself the value, so the variable is moved from the
  // item's own store to Text.
  auto textBound = [item] {
    item->ValueType = kStringValue;
    item->Variable = item->Text;
    item->Width = 79;
  };
  switch (item->Kind) {
    case kButtonItem:
    case kSwitchItem:
      item->DrawProc = FrameButton_ModDialogIcons;
      captioned();
      break;
    case kRadioButtonItem:
      item->DrawProc = RadioButton_ModDialogIcons;
      item->ValueType = kBooleanValue;
      break;
    case kCheckBoxItem:
      item->DrawProc = CheckBox_ModDialogIcons;
      item->ValueType = kBooleanValue;
      break;
    case kMultiCheckItem:
      item->DrawProc = MultiCheck_ModDialogIcons;
      item->ValueType = kSet16Value;
      item->Width = 79;
      item->Precision = 16;
      break;
    case kTextItem:
      item->DrawProc = TextOnly_ModDialogIcons;
      textBound();
      break;
    case kFramedTextItem:
      item->DrawProc = FrameText_ModDialogIcons;
      textBound();
      break;
    case kFramedNumberItem:
      item->DrawProc = FrameNumber_ModDialogIcons;
      break;
    case kFramedBoolItem:
      item->DrawProc = FrameText_ModDialogIcons;
      item->ValueType = kBooleanValue;
      break;
    case kDragItem:
      item->DrawProc = DrawDragItem_ModDialogIcons;
      item->KindPart.Drag.Direction = 0;
      break;
    case kDrag2Item: {
      item->DrawProc = FrameButton_ModDialogIcons;
      captioned();
      // The numbers name two other items of this dialog; one that does not exist is skipped.
      for (int32_t other : {item->KindPart.HItem, item->KindPart.VItem})
        if (DialogItem* dragged = qm::dialog::ItemOf(dialog, other))
          dragged->KindPart.Drag.Direction = 0;
      break;
    }
    case kEditTextItem:
      item->DrawProc = DropShadow_ModDialogIcons;
      textBound();
      break;
    case kListItem:
    case kFramedListItem:
      item->DrawProc = item->Kind == kListItem ? DrawListItem_ModDialogIcons
                                               : DrawFramedListItem_ModDialogIcons;
      item->ValueType = kByteValue;
      // Toggle bits live in the item until an owner supplies another address. FirstToggle 0 means
      // the popup has no toggles; with FirstToggle 5, choosing entry 7 flips bit 2.
      item->KindPart.List.SecondaryAdr = &item->KindPart.List.Secondary;
      item->KindPart.List.Secondary = 0;
      item->KindPart.List.FirstToggle = 0;
      item->KindPart.List.FirstMarked = 0;
      break;
    case kOffscreenItem:
    case kGWindowItem:
      item->DrawProc = DrawWindowItem_ModDialogIcons;
      break;
    case kUserItem:
      break;
    case kPaneItem:
      item->DrawProc = DrawPaneRider_ModDialogIcons;
      captioned();
      break;
    // An unknown kind is switched off altogether, while the known kinds leave these three flags as
    // they were.
    default:
      item->Executable = false;
      item->Visible = false;
      item->Enabled = false;
      break;
  }
}

// Leaves the item's font set in the dialog's window, which is a lasting side effect. Without an
// item, window or port the metrics come back as zeros.
void SetFontAndGetInfo_ModDialogTools(int32_t number, FontInfo& info) {
  info = FontInfo{};
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogItem* item = qm::dialog::ItemOf(dialog, number, true);
  if (item == nullptr || dialog->GraphWin == nullptr) return;
  SetFont_ModDialogUt(dialog->GraphWin, item->Font, item->Size, item->Style);
  qp::DrawPort* port = dialog->GraphWin->window;
  if (port == nullptr) return;
  const qp::FontMetrics m = port->fontMetrics();
  info = FontInfo{m.ascent, m.descent, m.widMax, m.leading};
}

void UpdateItemFont_ModDialogTools(int32_t number) {
  DialogItem* item = qm::dialog::ItemOf(DialogPtr_ModDialog, number, true);
  // Positive values for both are kept. If either is missing the baseline is computed anew, even
  // when it was already set.
  if (item == nullptr || (item->TextOffset > 0 && item->Baseline > 0)) return;
  FontInfo info{};
  SetFontAndGetInfo_ModDialogTools(number, info);
  if (item->TextOffset <= 0 && item->Justification != 2) item->TextOffset = 3;
  // Centres one line of text vertically in the item.
  int32_t base = (item->ItemRect.bottom - item->ItemRect.top + info.ascent - info.descent) / 2;
  // Measured from the item's top: height 20, ascent 12 and descent 4 give (20 + 12 - 4) / 2 = 14,
  // leaving 2 above and below the text. A font number above 0 moves it to 15.
  if (item->Font > 0) ++base;
  item->Baseline = int16_t(base);
}

// ---- geometry ---------------------------------------------------------------------------------

int32_t TopOrigin_ModDialogTools() { return MenuBarHeight_ModWindow() + 22; }

namespace {

// Limits the result to the 16-bit range instead of letting it wrap: 40000 becomes 32767.
int16_t Round16(double v) {
  const long r = std::lround(v);
  return int16_t(r < -32768 ? -32768 : (r > 32767 ? 32767 : r));
}

}  // namespace

void ScaleRect_ModDialogTools(Rect& rect, double factor) {
  // Factors within 0.1 % of 1 change nothing, nor do zero, negative, infinite or NaN factors; the
  // negated comparison is what catches NaN.
  if ((factor >= 0.999 && factor <= 1.001) || !(factor > 0) || !std::isfinite(factor)) return;
  const double width = rect.right - rect.left;
  const double height = rect.bottom - rect.top;
  const int16_t left = Round16(rect.left * factor);
  const int16_t top = Round16(rect.top * factor);
  rect.left = left;
  rect.top = top;
  // The size is scaled apart from the position so that equally wide rectangles stay equal. At 1.5,
  // edges 1 to 4 become 2 to 7 and 2 to 5 become 3 to 8, both 5 wide; scaling the right edges
  // directly would give widths 4 and 5.
  rect.right = Round16(left + std::lround(width * factor));
  rect.bottom = Round16(top + std::lround(height * factor));
}

void ScaleCoords_ModDialogTools(Rect& rect, double factor) {
  // Vertical positions scale from the top origin and horizontal ones from 0. With origin 42 and
  // factor 2, top 142 becomes 100, then 200, then 242, while a top of 42 stays put.
  const int32_t origin = TopOrigin_ModDialogTools();
  Rect r{int16_t(rect.top - origin), rect.left, int16_t(rect.bottom - origin), rect.right};
  ScaleRect_ModDialogTools(r, factor);
  rect = Rect{Round16(r.top + origin), r.left, Round16(r.bottom + origin), r.right};
}

void qm::dialog::DesktopSize(int32_t& width, int32_t& height) {
  qp::Rect all{};
  for (const qp::Rect& r : qp::ScreenRects())
    all = all.empty() ? r
                      : qp::MakeRect(std::min(all.left, r.left), std::min(all.top, r.top),
                                     std::max(all.right, r.right), std::max(all.bottom, r.bottom));
  // The size is that of the box around all screens, gaps included: screens from -1000 to 0 and
  // from 0 to 1440 give 2440. With no screens, 4096 is used for both.
  width = all.empty() ? 4096 : all.width();
  height = all.empty() ? 4096 : all.height();
}

void LocalToGlobal_ModDialogTools(DialogRecord* dialog, int32_t x, int32_t y, int32_t& globalX,
                                  int32_t& globalY) {
  // The outputs stay untouched here, so callers should initialise them.
  if (dialog == nullptr || dialog->GraphWin == nullptr) return;
  double wx = 0, wy = 0;
  LocalToWindow_Graphics(dialog->GraphWin, x, y, wx, wy);
  WindowToGlobal_Graphics(dialog->GraphWin, wx, wy, globalX, globalY);
}

void ResizeIcon_ModDialogTools(DialogRecord* dialog, int32_t number, bool show) {
  if (dialog == nullptr || !dialog->Drawable || !dialog->Zoomable) return;
  DialogItem* item = qm::dialog::ItemOf(dialog, number, true);
  if (item == nullptr) return;
  DialogState state{};
  if (!GetState_ModDialogTools(state, dialog)) return;
  if (qp::DrawPort* port = dialog->GraphWin->window) {
    const qp::Color16 fore = port->state().fore;
    const RGBColor& back = item->Background;
    // Hiding draws the same lines again in the item's background colour.
    port->setForeColor(show ? qp::kBlack16 : qp::Color16{back.red, back.green, back.blue});
    const Rect& r = item->ItemRect;
    // Item 0 uses its width and height as the corner, not its right and bottom edges. A corner at
    // 400, 300 gets lines from 388, 300 to 400, 288 and from 393, 300 to 400, 293.
    const int32_t b = number == 0 ? r.bottom - r.top : r.bottom;
    const int32_t right = number == 0 ? r.right - r.left : r.right;
    port->moveTo(right - 12, b);
    port->lineTo(right, b - 12);
    port->moveTo(right - 7, b);
    port->lineTo(right, b - 7);
    port->setForeColor(fore);
  }
  ResetState_ModDialogTools(state);
}

// ---- key texts --------------------------------------------------------------------------------

namespace {

std::string Number3(int32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%3d", int(v));
  return text;
}

// The name of the window the last mouse or window event concerned.
std::string EventWindowName() {
  qp::Window* w = ActiveWindow_ANSITerm();
  if (DialogRecord* d = MacWindowToDialogPtr_ModDialogTools(w))
    return std::string(d->IDName, size_t(Length_Strings(d->IDName)));
  // The null test matters: without it, a null window would match a logo window pointer that is
  // null as well.
  if (w != nullptr && w == LogoWindowPtr_MacEnv) return "Logo";
  if (w != nullptr && w == Window_TermWindow) return "Notebook";
  char text[24];
  // Any other window is shown by the low 32 bits of its address.
  std::snprintf(text, sizeof text, "wind:%08X",
                unsigned(reinterpret_cast<uintptr_t>(w) & 0xFFFFFFFFu));
  return text;
}

}  // namespace

void DecodeKey_ModDialogTools(KeyCode key, uint8_t character, ModifierSet modifiers, char* text,
                              int high) {
  // Indexed by key minus '0', so the order must follow the key codes from '0' to ':', the
  // character after '9'.
  static const char* const kWindowEvents[11] = {
      "KeyMouse      :   ", "KeyDoubleMouse:   ", "KeyTripleMouse:   ", "KeyMouseStillDown:",
      "KeyDeactivate :   ", "KeyActivate   :   ", "KeyUpdate     :   ", "KeyWindow     :   ",
      "KeyMoved      :   ", "KeyIconize    :   ", "KeyResized    :   "};
  std::string s;
  if (key == 0 || key == 1) {
    // nothing
  } else if (key == 2) {
    s = "KeyCharacter  :   ";
    s.push_back(char(character));
  } else if ((key >= '0' && key <= ':') || key == '<') {
    // '<' lies outside the table and needs its own text; ';' and '=' fall through to the general
    // form below.
    s = key == '<' ? "KeyWindowClose:   " : kWindowEvents[key - '0'];
    s += Number3(character) + "   " + EventWindowName();
  } else if (key == '>') {
    s = "KeyOSEvent    :   " + Number3(character);
  } else {
    s = "Key: " + Number3(key) + ",   Char:" + Number3(character);
  }
  static const char* const kModifierNames[5] = {" command", " shift", " caps", " option",
                                                " control"};
  // Bit 0 is command and bit 4 control, so a value of 3 adds " command shift". Higher bits are
  // ignored.
  for (int bit = 0; bit < 5; ++bit)
    if (modifiers & (1u << bit)) s += kModifierNames[bit];
  // Appends to what text already holds, so the caller must pass a terminated string. Key 65 with
  // character 97 and shift adds "Key:  65,   Char: 97 shift".
  Concat_Strings(text, high, s.c_str(), int(s.size()));
}

void WriteKey_ModDialogTools(KeyCode key, uint8_t character, ModifierSet modifiers) {
  char text[80] = {};
  DecodeKey_ModDialogTools(key, character, modifiers, text, 79);
  // Keys 0 and 1 have no text of their own, so without modifiers they write no line.
  if (text[0] != 0) WriteLine_TermIO(text);
}
