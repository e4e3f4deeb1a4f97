/*
 * Runs the window in which a dialog and its items are edited while that dialog stays open.
 * ConfigureDialog_ModDialogConfig picks the target, Setup_39 builds the window if it is not open,
 * and LoadItem copies the chosen item into a working record and from there into the fields.
 * Buttons change that working record or the field variables; DoHandleUpdate_18 then reads the
 * fields back and copies the record into the live item. Item number 0 stands for the dialog window
 * itself. The parts share file-level state, so one target is edited at a time, and loading must
 * come before any button handler runs.
 */
#include "ModDialogConfig.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Alert.h"
#include "ANSIEvents.h"
#include "FileSelect.h"
#include "FontPicker.h"
#include "Graphics.h"
#include "IOFiles.h"
#include "MacEnv.h"
#include "ModColorPicker.h"
#include "ModDialogIcons.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "RealTime.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"

namespace {

using qm::dialog::Text;

// Highest item number of the configuration window. Arrays indexed by item number have kCount + 1
// elements, since items count from 1 and slot 0 is left free for them.
constexpr int16_t kCount = 47;
// Items of the configuration window.
enum : int32_t {
  // These numbers must agree with the first column of the table in Fill_37. Some places use the
  // plain number instead, such as 39 to 42 for the radio buttons, so renumbering an item means
  // changing those as well.
  kDone = 1, kCancel = 2, kUpdate = 3, kHighCol = 4, kBackCol = 5, kGoto = 6,
  kLeft = 8, kBottom = 10, kWidth = 12, kHeight = 14, kTextOffset = 16, kBaseline = 18,
  kTextField = 22, kUnitField = 24, kLength = 25, kLengthLabel = 26, kDigits = 27,
  kDigitsLabel = 28, kFont = 29, kSize = 30, kStyle = 32, kSecondKey = 33, kKey = 34,
  kExecutable = 36, kVisible = 37, kEnabled = 38, kInteger = 39, kEngineering = 42,
  kFrontOnly = 43, kAnyModifier = 44, kJustification = 45, kInverted = 46, kPict = 47
};

DialogRecord ConfigDialog_2{};
DialogItem* ConfigItemVector_3[kCount + 1] = {};
DialogItem OriginalRecord_4{};
DialogItem WorkRecord_5{};
char PictFile_6[256] = {};
// Points at the configuration window itself while no other dialog is the target. It is therefore
// not null at rest, and the handlers compare it with &ConfigDialog_2 before they touch the target.
DialogRecord* ConfiguredDialogPtr_7 = &ConfigDialog_2;
// Run by SelectKey_ModDialogConfig when event code 54 arrives during its waiting loop.
// ConfigureDialog_ModDialogConfig replaces a null argument by NoProc_ModDialogUt.
DialogProc UpdateBackgroundProc_8 = NoProc_ModDialogUt;
int32_t SelectedItem_9 = 0;

// The values the fields of the window are bound to.
char GotoText_10[80] = {};
char TextField_11[81] = {};
char UnitField_12[8] = {};
// Setup_39 binds the numeric fields directly to the elements here, so SetFields and ReadFields
// exchange numbers with the window through this array. Elements of items that are not numeric stay
// unused.
int32_t Numbers_13[kCount + 1] = {};  // the numeric fields, by item number
bool Formats_14[4] = {};              // the radio buttons 39 .. 42
int16_t StyleBits_15 = 0;             // the style list's toggles: bit 0 bold .. bit 6 extend
uint8_t StyleEntry_16 = 0;

// Looks the item up afresh on each call instead of keeping a pointer. The result can be null,
// which callers test before using it.
DialogItem* Configured() {
  return qm::dialog::ItemOf(ConfiguredDialogPtr_7, SelectedItem_9, true);
}

// Does no checking: the entry is null until Setup_39 has had the items created, and the number
// must lie in 0 to kCount.
DialogItem* Field(int32_t item) { return ConfigItemVector_3[item]; }

bool HasLengthAndDigits(uint8_t kind) {
  return kind == kMultiCheckItem || kind == kFramedNumberItem || kind == kDragItem;
}

// For these kinds the Text field shows the string behind Variable, not the item's own Text.
// ReadFields therefore leaves Text alone, and DoHandleUpdate_18 writes the string on Done.
bool ShowsBoundText(uint8_t kind) {
  return kind == kTextItem || kind == kFramedTextItem || kind == kEditTextItem;
}

// The string routines take the last index, not a length: a buffer of 80 characters is passed as
// 79, and a source of 5 characters as 4. An empty source gives -1.
void SetText(char* target, int high, const std::string& s) {
  Assign_Strings(target, high, s.c_str(), int(s.size()) - 1);
}

std::string KeyText(KeyCode key, uint8_t character, ModifierSet modifiers) {
  char text[40] = {};
  KeyToString_ModDialogUt(key, character, modifiers, text);
  return Text(text);
}

// Copies a working copy back into an item, keeping what lives with the item itself: its
// bindings, procedures, value store, list entries and item windows, which may have changed
// since the copy was taken.
void CopyInto(DialogItem& item, const DialogItem& from) {
  // The snapshot has to be taken before the whole record is overwritten, as the live fields are
  // put back from it one by one.
  DialogItem live = item;
  item = from;
  item.Variable = live.Variable;
  item.OwnStore = live.OwnStore;
  item.ExecuteProc = live.ExecuteProc;
  item.LoopProc = live.LoopProc;
  item.UpdateProc = live.UpdateProc;
  item.DrawProc = live.DrawProc;
  item.KindPart.Caption = live.KindPart.Caption;
  item.KindPart.OffscreenWindow = live.KindPart.OffscreenWindow;
  item.KindPart.OnscreenWindow = live.KindPart.OnscreenWindow;
  // The second key of a list is edited in this window, so it comes from the working copy although
  // the rest of the list part stays live. Without this exception a newly chosen second key would
  // be lost.
  const char secondChar = from.KindPart.List.SecondChar;
  const KeyCode secondKey = from.KindPart.List.SecondKey;
  item.KindPart.List = live.KindPart.List;
  item.KindPart.List.SecondChar = secondChar;
  item.KindPart.List.SecondKey = secondKey;
  item.KindPart.Boxes.LastHit = live.KindPart.Boxes.LastHit;
}

// The resize procedure belongs to the configured dialog, so the dialog state is fetched before the
// call and put back after it. If the state can't be fetched, the procedure is not called.
void CallResize(DialogRecord* dialog, int32_t item) {
  if (dialog != nullptr && dialog->Open && dialog->Procs.Resize != nullptr) {
    DialogState state{};
    if (!GetState_ModDialogTools(state, dialog)) return;
    dialog->Procs.Resize(item);
    ResetState_ModDialogTools(state);
  }
}

void RedrawConfigured() {
  if (ConfiguredDialogPtr_7 != nullptr && ConfiguredDialogPtr_7->Open &&
      ConfiguredDialogPtr_7 != &ConfigDialog_2)
    qm::dialog::Redraw(ConfiguredDialogPtr_7, true);
}

void SetTitle() {
  DialogRecord* d = ConfiguredDialogPtr_7;
  const bool windowName = !CombinedNames_MacEnv && d->WindowName[0] != 0;
  std::string title;
  if (SelectedItem_9 == 0) {
    title = "Dialog: ";
    if (windowName) title += "\"" + Text(d->WindowName) + "\", ";
    title += Text(d->IDName);
  } else {
    // Indexed by the item's kind, so the order must follow the kind numbers. There are 19 names,
    // for kinds 0 to 18; a new kind needs its name here before kLastItemKind grows, or the lookup
    // below would run past the end.
    static const char* const kKindNames[] = {
        "notknown",  "button", "switch",   "radiobutton", "checkbox", "multicheck", "text",
        "framedtext", "framednumber", "framedbool", "drag", "drag2", "edittext", "list",
        "framedlist", "offscreen", "gwindow", "user", "pane"};
    const DialogItem& w = WorkRecord_5;
    title = "Configure: \"";
    // With separate window names, a macro button "Ok" in window "Main" gives the title: Configure:
    // "Main Ok" (button,macro). An item without a name shows as "unnamed".
    if (w.IDName[0] != 0) {
      if (windowName) title += Text(d->WindowName) + " ";
      title += Text(w.IDName);
    } else {
      title += "unnamed";
    }
    title += "\" (";
    title += w.Kind <= kLastItemKind ? kKindNames[w.Kind] : "illegal";
    if (w.MacroFlag != 0) title += ",macro";
    title += ")";
  }
  SetTitle_ModDialog(&ConfigDialog_2, title.c_str(), int(title.size()) - 1);
}

void SetFontButton() {
  char name[64] = {};
  GetFontName_Graphics(WorkRecord_5.Font, name);
  SetText(Field(kFont)->Text, 79, "Font:  " + Text(name));
}

// Puts the working copy into the fields of the window.
void SetFields() {
  DialogRecord* d = ConfiguredDialogPtr_7;
  DialogItem& w = WorkRecord_5;
  const bool window = SelectedItem_9 == 0;

  std::string key = KeyText(w.CmdKey, uint8_t(w.CmdChar), w.CmdModifiers);
  // A key that has no printable form counts as no key, so the working copy is cleared to match the
  // empty field.
  if (key.empty()) {
    w.CmdKey = 0;
    w.CmdChar = 0;
  }
  SetText(Field(kKey)->Text, 79, key);

  std::string text;
  switch (w.Kind) {
    case kTextItem:
    case kFramedTextItem:
    case kEditTextItem: {
      const char* bound = static_cast<const char*>(w.Variable);
      // The bound string need not end in a zero within the item's width: at most Width characters
      // are looked at, and never more than the 80 the field can hold.
      const int width = std::clamp<int>(w.Width, 0, 80);
      if (bound != nullptr) text.assign(bound, strnlen(bound, size_t(width)));
      // The password itself is not put into the field, just one asterisk per character.
      // DoHandleUpdate_18 skips password items when it writes the text, or the asterisks would
      // replace the password.
      if (w.Password) text.assign(text.size(), '*');
      break;
    }
    case kFramedNumberItem: text = Text(w.KindPart.CaptionCopy); break;
    case kDragItem:
    case kUserItem: text = "-----"; break;
    case kListItem:
    case kFramedListItem: {
      // A placeholder for kinds that have no editable text here. ReadFields does not take it over
      // into the item's Text.
      text = "-----";
      ListPart& l = w.KindPart.List;
      const std::string second = KeyText(l.SecondKey, uint8_t(l.SecondChar), w.CmdModifiers);
      if (second.empty()) {
        l.SecondKey = 0;
        l.SecondChar = 0;
      }
      SetText(Field(kSecondKey)->Text, 79, second);
      break;
    }
    default: text = Text(w.Text); break;
  }
  SetText(TextField_11, 80, text);

  for (int i = 0; i < 4; ++i) Formats_14[i] = w.NumberFormat == i;
  Assign_Strings(UnitField_12, 7, w.Unit, 7);
  SetFontButton();

  SetText(GotoText_10, 79, std::to_string(SelectedItem_9));
  if (window) {
    // Window measures are held in screen units and shown in layout units. With a factor of 1.5, a
    // left edge of 300 shows as 200. A factor that is zero or negative counts as 1, which also
    // avoids dividing by zero.
    const double f = ScreenFactor_MacEnv > 0 ? ScreenFactor_MacEnv : 1.0;
    Numbers_13[kLeft] = int32_t(std::lround(d->WindowPlace.left / f));
    Numbers_13[kBottom] = int32_t(std::lround(d->WindowPlace.bottom / f));
    Numbers_13[kWidth] = int32_t(std::lround((w.ItemRect.right - w.ItemRect.left) / f));
    Numbers_13[kHeight] = int32_t(std::lround((w.ItemRect.bottom - w.ItemRect.top) / f));
  } else {
    Numbers_13[kLeft] = w.ItemRect.left;
    Numbers_13[kBottom] = w.ItemRect.bottom;
    // The window shows width and height while the record holds the right and top edges; ReadFields
    // turns them back with the same arithmetic.
    Numbers_13[kWidth] = w.ItemRect.right - w.ItemRect.left;
    Numbers_13[kHeight] = w.ItemRect.bottom - w.ItemRect.top;
  }
  Numbers_13[kTextOffset] = w.TextOffset;
  Numbers_13[kBaseline] = w.Baseline;
  Numbers_13[kSize] = w.Size;
  StyleBits_15 = int16_t(w.Style & 0x7F);
  // LoadItem sets this Enabled flag from the item's kind before it calls SetFields, so that order
  // matters. Kinds without length and digits show 0 in both fields.
  if (Field(kDigits)->Enabled) {
    Numbers_13[kDigits] = w.Precision;
    Numbers_13[kLength] = w.Width;
  } else {
    Numbers_13[kDigits] = 0;
    Numbers_13[kLength] = 0;
  }
  CheckAllValues_ModDialogUt(&ConfigDialog_2);
}

// Loads the configured item (the template for the window) into the working copy and the window.
void LoadItem() {
  DialogItem* item = Configured();
  if (item == nullptr) return;
  // The untouched copy is what GotoItem_24 puts back into the item when the user moves on to
  // another one. The working copy is the one the window edits.
  OriginalRecord_4 = *item;
  WorkRecord_5 = OriginalRecord_4;
  const uint8_t kind = WorkRecord_5.Kind;
  const bool open = ConfiguredDialogPtr_7->Open;
  Field(kSecondKey)->Visible = kind == kListItem;
  Field(kBackCol)->Visible = open;
  Field(kHighCol)->Visible = open && (kind == kSwitchItem || kind == kFramedBoolItem ||
                                      kind == kOffscreenItem || kind == kGWindowItem ||
                                      kind == kUserItem || kind == kPaneItem);
  // These check boxes and the justification list are bound straight to members of the working
  // copy, so a click changes it at once and ReadFields has nothing to fetch for them. The working
  // record has static storage, so the addresses stay valid.
  FillProcField_ModDialogUt(&ConfigDialog_2, kExecutable, &WorkRecord_5.Executable, nullptr, nullptr);
  FillProcField_ModDialogUt(&ConfigDialog_2, kVisible, &WorkRecord_5.Visible, nullptr, nullptr);
  FillProcField_ModDialogUt(&ConfigDialog_2, kEnabled, &WorkRecord_5.Enabled, nullptr, nullptr);
  FillProcField_ModDialogUt(&ConfigDialog_2, kFrontOnly, &WorkRecord_5.KeyOnlyInFront, nullptr, nullptr);
  FillProcField_ModDialogUt(&ConfigDialog_2, kAnyModifier, &WorkRecord_5.AnyModifiers, nullptr, nullptr);
  FillProcField_ModDialogUt(&ConfigDialog_2, kInverted, &WorkRecord_5.DarkBackground, nullptr, nullptr);
  FillProcField_ModDialogUt(&ConfigDialog_2, kJustification, &WorkRecord_5.Justification, nullptr, nullptr);
  const bool numeric = HasLengthAndDigits(kind);
  // The loops rely on the item numbers being consecutive: 39 to 42 are the number formats, 25 to
  // 28 are length and digits with their labels.
  for (int32_t i = kInteger; i <= kEngineering; ++i) Field(i)->Visible = numeric;
  for (int32_t i = kLength; i <= kDigitsLabel; ++i) Field(i)->Enabled = numeric;
  SetFields();
}

// Reads the fields back into the working copy. For the window the new place comes back in
// top, left, height and width (layout units).
void ReadFields(int32_t& top, int32_t& left, int32_t& height, int32_t& width) {
  DialogItem& w = WorkRecord_5;
  // The first format that is set wins, and 3 is also the result when none is set, so the number
  // stays in 0 to 3.
  w.NumberFormat = Formats_14[0] ? 0 : Formats_14[1] ? 1 : Formats_14[2] ? 2 : 3;
  const int32_t l = Numbers_13[kLeft], b = Numbers_13[kBottom];
  const int32_t wd = Numbers_13[kWidth], h = Numbers_13[kHeight];
  top = b - h;
  left = l;
  height = h;
  width = wd;
  if (SelectedItem_9 != 0) {
    if (w.Kind == kCheckBoxItem || w.Kind == kMultiCheckItem) {
      // The boxes are stored with their own rectangle and must follow the item. Moving the left
      // edge from 100 to 110 and the bottom from 50 to 45 shifts the box by 10 and -5. The shift
      // has to be worked out before ItemRect is replaced below; a second read without new input
      // then gives a shift of 0.
      const int32_t dl = l - w.ItemRect.left, db = b - w.ItemRect.bottom;
      Rect& box = w.KindPart.Boxes.Box;
      box = Rect{int16_t(box.top + db), int16_t(box.left + dl), int16_t(box.bottom + db),
                 int16_t(box.right + dl)};
    }
    // The order is top, left, bottom, right. Left 104, bottom 24, width 40 and height 16 give 8,
    // 104, 24, 144.
    w.ItemRect = Rect{int16_t(b - h), int16_t(l), int16_t(b), int16_t(l + wd)};
  }
  const uint8_t kind = w.Kind;
  // For the kinds listed here the field holds a bound string, a caption or the placeholder, so
  // copying it would overwrite the item's Text with something that is not its text.
  if (!ShowsBoundText(kind) && kind != kFramedNumberItem && kind != kDragItem &&
      kind != kListItem && kind != kFramedListItem && kind != kUserItem)
    Assign_Strings(w.Text, 79, TextField_11, 80);
  Assign_Strings(w.Unit, 7, UnitField_12, 7);
  w.TextOffset = int16_t(Numbers_13[kTextOffset]);
  w.Baseline = int16_t(Numbers_13[kBaseline]);
  w.Size = int16_t(Numbers_13[kSize]);
  // The window knows the seven style bits 0 to 6; bit 7 of the record is carried over unchanged.
  w.Style = uint8_t((w.Style & 0x80) | (StyleBits_15 & 0x7F));
  // When the fields are disabled they show 0, which must not replace the width and precision the
  // item really has.
  if (Field(kDigits)->Enabled) {
    w.Precision = int16_t(Numbers_13[kDigits]);
    w.Width = int16_t(Numbers_13[kLength]);
  }
  // An item that accepts any modifier is stored in one form: no modifiers and a capital letter, so
  // 'a' becomes 'A'. SelectKey_ModDialogConfig stores its result in the same form.
  if (w.AnyModifiers) {
    auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
    w.CmdModifiers = 0;
    w.CmdChar = upper(w.CmdChar);
    if (kind == kListItem) w.KindPart.List.SecondChar = upper(w.KindPart.List.SecondChar);
  }
}

// Puts the fields into effect on the target. The place and record are set on every call; "update"
// adds a redraw of the whole dialog, and "done" adds writing the entered text to its destination.
// Either flag also recreates the window of an offscreen or gwindow item and calls the resize
// procedure again. Nothing happens if the target is the configuration window itself.
void DoHandleUpdate_18(bool update, bool done) {
  DialogRecord* d = ConfiguredDialogPtr_7;
  DialogItem* item = Configured();
  if (item == nullptr || d == &ConfigDialog_2) return;
  int32_t top = 0, left = 0, height = 0, width = 0;
  ReadFields(top, left, height, width);
  const uint8_t kind = WorkRecord_5.Kind;
  if (SelectedItem_9 == 0) {
    SetWindowPos_ModDialog(d, top, left, height, width);
  } else {
    // The item is hidden while its record still holds the old rectangle. After the copy that place
    // would no longer be known, and the old picture could stay on the screen.
    HideItem_ModDialog(d, SelectedItem_9);
    // An item that is not visible is not left enabled either. The change is made in the working
    // copy, so the window's own check box variable follows.
    WorkRecord_5.Enabled = WorkRecord_5.Enabled && WorkRecord_5.Visible;
    CopyInto(*item, WorkRecord_5);
    if (kind == kDragItem || kind == kListItem || kind == kFramedListItem || kind == kUserItem)
      Clear_Strings(item->Text, 79);
    CallResize(d, SelectedItem_9);
    UpdateItem_ModDialog(d, SelectedItem_9);
  }
  if (done && SelectedItem_9 != 0) {
    // The bound text is changed on Done and not on Update. Password items are left out because
    // their field holds asterisks.
    if (ShowsBoundText(kind) && !item->Password && item->Variable != nullptr) {
      // The bound text holds at most the item's width in characters.
      char* bound = static_cast<char*>(item->Variable);
      // The terminating zero comes on top of the width, so the bound buffer needs Width + 1
      // characters. With a width of 10, an entry of 14 characters is cut to 10 and the zero goes
      // to index 10. The item's own Text has 79 as its last index, hence the lower limit there.
      const int high = std::clamp<int>(item->Width, 0, bound == item->Text ? 79 : 80);
      const size_t n = std::min(strnlen(TextField_11, 80), size_t(high));
      std::memcpy(bound, TextField_11, n);
      if (n < size_t(high) + 1) bound[n] = 0;
    } else if (kind == kFramedNumberItem) {
      Assign_Strings(item->KindPart.CaptionCopy, 79, TextField_11, 80);
    }
  }
  bool recreated = false;
  if (update || done) {
    if (SelectedItem_9 != 0 && (kind == kOffscreenItem || kind == kGWindowItem)) {
      CreateItemWindow_ModDialogUt(d, SelectedItem_9);
      recreated = true;
    }
    CallResize(d, SelectedItem_9);
  }
  if (update) {
    if (recreated) Clear_ModDialog(d);
    qm::dialog::Redraw(d, true);
    // Read back after the redraw, so that the field shows the offset the item now has and the next
    // ReadFields does not bring the earlier number back.
    if (SelectedItem_9 != 0 && item->Justification == 1) {
      Numbers_13[kTextOffset] = item->TextOffset;
      UpdateItem_ModDialog(&ConfigDialog_2, kTextOffset);
    }
  }
}

// Ends the modal state and hides the configuration window first, then clears and redraws the
// target once it has come to the front. If the target is the configuration window itself or is no
// longer open, nothing further is drawn.
void Close(bool aborted) {
  ConfigDialog_2.ModalDone = true;
  ConfigDialog_2.ModalAborted = aborted;
  Hide_ModDialog(&ConfigDialog_2);
  DialogRecord* d = ConfiguredDialogPtr_7;
  if (d != &ConfigDialog_2 && d->Open && BringToFront_ModDialog(d)) {
    Clear_ModDialog(d);
    qm::dialog::Redraw(d, true);
  }
}

// The fields must be applied before Close, as Close redraws the target from its live items.
void Done_19() {
  DoHandleUpdate_18(false, true);
  Close(false);
}

void Cancel_20() {
  DoHandleUpdate_18(false, false);
  Close(true);
}

void Update_21() { DoHandleUpdate_18(true, false); }

bool CloseBox_22(int32_t) {
  Done_19();
  return false;
}

// The configured dialog's key search starts from its highest item with a key.
void Deactivate_23() {
  DialogRecord* d = ConfiguredDialogPtr_7;
  if (d == &ConfigDialog_2 || !d->Open) return;
  // Keys may have been added or removed in this window, so the number is worked out again. The
  // search runs downwards and stops at the first hit: keys on items 3 and 9 give 9. Without any
  // key it stays 0.
  d->HighestKeyItem = 0;
  for (int32_t i = d->ItemCount; i >= 1; --i)
    if (d->Items[i] != nullptr && d->Items[i]->CmdKey != 0) {
      d->HighestKeyItem = int16_t(i);
      break;
    }
}

void GotoItem_24() {
  DialogRecord* d = ConfiguredDialogPtr_7;
  std::string text = Text(GotoText_10);
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  int32_t target = -1;
  // An entry that starts with a digit is taken as an item number, anything else as a name. Names
  // are compared without regard to case, the lowest matching item wins, and a name that begins
  // with a digit can't be reached this way. An empty entry ends in the "not found" message.
  if (text.empty() || text[0] < '0' || text[0] > '9') {
    auto upper = [](std::string s) {
      for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
      return s;
    };
    for (int32_t i = 1; i <= d->ItemCount && target < 0; ++i)
      if (d->Items[i] != nullptr && upper(Text(d->Items[i]->IDName)) == upper(text) && !text.empty())
        target = i;
    if (target < 0) {
      WriteAlertLine_TermIO("#  Error: Item with name \"" + text + "\" not found. ## ");
      return;
    }
  } else {
    int64_t n = 0;
    bool whole = true;
    for (char c : text) {
      // The limit is tested before each further digit, so a long row of digits is refused long
      // before the value could overflow. "12a" is refused as well. "0" is valid and selects the
      // window.
      if (c < '0' || c > '9' || n > 100000) {
        whole = false;
        break;
      }
      n = n * 10 + (c - '0');
    }
    if (!whole || n > d->ItemCount) {
      WriteAlertLine_TermIO("## Error converting \"" + text + "\" to index of target item. ## ");
      return;
    }
    target = int32_t(n);
  }
  if (target == SelectedItem_9) return;
  // The item being left returns to the state it had when it was loaded, including anything Update
  // had copied into its record; Done is the way to keep changes. Hiding comes before the copy
  // because the item may have been moved, and all this must happen before SelectedItem_9 changes.
  if (DialogItem* previous = Configured()) {
    if (SelectedItem_9 != 0) HideItem_ModDialog(d, SelectedItem_9);
    CopyInto(*previous, OriginalRecord_4);
    CallResize(d, SelectedItem_9);
    if (SelectedItem_9 != 0) UpdateItem_ModDialog(d, SelectedItem_9);
  }
  SelectedItem_9 = target;
  LoadItem();
  SetTitle();
  // LoadItem shows and hides fields according to the kind of the new item, so the window is
  // cleared first to remove fields that no longer belong there.
  Clear_ModDialog(&ConfigDialog_2);
  Update_ModDialog(&ConfigDialog_2);
}

void ShowGotoNumber_25() { SetText(GotoText_10, 79, std::to_string(SelectedItem_9)); }

// "Back Col" (background FALSE: the alternate colour of "High Col").
void PickColor(bool background) {
  DialogRecord* d = ConfiguredDialogPtr_7;
  DialogItem* item = Configured();
  if (item == nullptr || !d->Open || d == &ConfigDialog_2) return;
  // The picker works on the live item, so pending settings are copied there first and the item is
  // shown with them.
  CopyInto(*item, WorkRecord_5);
  const uint8_t kind = item->Kind;
  const bool stateful = kind == kSwitchItem || kind == kFramedBoolItem || kind == kPaneItem;
  const bool was = qm::dialog::BoundBoolean(item);
  // The item shows the state whose colour is picked while the picker is open.
  if (stateful && SelectedItem_9 != 0) {
    // Picking the background shows the item as false, picking the alternate colour shows it as
    // true. The bound variable belongs to the dialog's user, so its value is kept in "was" and put
    // back after the picker returns.
    qm::dialog::SetBoundBoolean(item, !background);
    UpdateItem_ModDialog(d, SelectedItem_9);
  }
  int32_t top = 0, left = 0, height = 0, width = 0;
  GetWindowPos_ModDialog(&ConfigDialog_2, top, left, height, width);
  GetColor_ModColorPicker(background ? item->Background : item->KindPart.AltColor, left + 141,
                          top - 18);
  if (stateful && SelectedItem_9 != 0) qm::dialog::SetBoundBoolean(item, was);
  const DialogItem picked = *item;
  // The working copy must learn the picked colours, because the next CopyInto takes both colours
  // from it and would otherwise undo the choice.
  WorkRecord_5.Background = picked.Background;
  WorkRecord_5.KindPart.AltColor = picked.KindPart.AltColor;
  RedrawConfigured();
}

void BackColor_26() { PickColor(true); }
void HighColor_27() { PickColor(false); }

void PickFont_28() {
  const double factor = FontFactor_MacEnv > 0 ? FontFactor_MacEnv : 1.0;
  int16_t font = WorkRecord_5.Font;
  // The field shows the size multiplied by the font factor, while the picker wants it without.
  // With a factor of 1.5, a field value of 18 goes in as 12, and a choice of 14 comes back as 21.
  int16_t size = int16_t(std::lround(Numbers_13[kSize] / factor));
  int32_t top = 0, left = 0, height = 0, width = 0;
  GetWindowPos_ModDialog(&ConfigDialog_2, top, left, height, width);
  GetFont_FontPicker(font, size, false, left, top + 100);
  WorkRecord_5.Font = font;
  Numbers_13[kSize] = int32_t(std::lround(size * factor));
  WorkRecord_5.Size = int16_t(Numbers_13[kSize]);
  SetFontButton();
  CheckAllValues_ModDialogUt(&ConfigDialog_2);
  Update_ModDialog(&ConfigDialog_2);
  RedrawConfigured();
}

// Keeps the four radio buttons exclusive. The chosen one is set to true even if it was set
// already, so one is always on. If "integer" was on and 41 is chosen, entry 2 becomes true, entry
// 0 false, and item 39 is redrawn.
void PickFormat(int32_t chosen) {
  for (int32_t i = kInteger; i <= kEngineering; ++i) {
    if (i == chosen) {
      Formats_14[i - kInteger] = true;
    } else if (Formats_14[i - kInteger]) {
      Formats_14[i - kInteger] = false;
      UpdateItem_ModDialog(&ConfigDialog_2, i);
    }
  }
}
void Integer_29() { PickFormat(39); }
void Fixed_30() { PickFormat(40); }
void Scientific_31() { PickFormat(41); }
void Engineering_32() { PickFormat(42); }

void CaptureKey(bool second) {
  DialogItem& w = WorkRecord_5;
  ListPart& l = w.KindPart.List;
  KeyCode key = second ? l.SecondKey : w.CmdKey;
  uint8_t character = uint8_t(second ? l.SecondChar : w.CmdChar);
  ModifierSet modifiers = w.CmdModifiers;
  // Works on local copies, so a capture that is given up leaves the working copy as it was.
  if (!SelectKey_ModDialogConfig(&ConfigDialog_2, second ? kSecondKey : kKey, key, character,
                                 modifiers, w.AnyModifiers))
    return;
  // A list has one set of modifiers for both its keys, so those held with the second key are not
  // stored; SetFields shows both keys with CmdModifiers.
  if (second) {
    l.SecondKey = key;
    l.SecondChar = char(character);
  } else {
    w.CmdKey = key;
    w.CmdChar = char(character);
    w.CmdModifiers = modifiers;
  }
  char text[40] = {};
  qm::dialog::Macros.appendKey(key, character, modifiers, w.AnyModifiers, w.KeyOnlyInFront, true,
                               text, 39);
  WriteString_TermIO("New key: ");
  WriteLine_TermIO(text);
}
void Key_33() { CaptureKey(false); }
void SecondKey_34() { CaptureKey(true); }

void SavePicture_35() {
  DialogRecord* d = ConfiguredDialogPtr_7;
  if (PictFile_6[0] == 0) Assign_Strings(PictFile_6, "Dialog.Pict");
  char chosen[256] = {};
  Assign_Strings(chosen, 255, PictFile_6, 255);
  // The file dialog does not ask about an existing file: a name that is refused is refused
  // first (never one of the open data set's or the program's own files, never through a
  // link), and only then is replacing an existing file asked.
  if (!Select_FileSelect(chosen, "*.Pict", SaveFlag_FileSelect | OwnReplaceQuestionFlag_FileSelect,
                         "Name of picture file:"))
    return;
  std::string name = Text(chosen);
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  // A dot counts as the start of an extension only after the last slash. "a.b/pic" becomes
  // "a.b/pic.Pict", and "a/pic.old" becomes "a/pic.Pict". The checks below must see this final
  // name, not the one typed.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
  name += ".Pict";
  if (const std::string refusal = qm::FilePlace.refusal(name, qm::kPictureWriter);
      !refusal.empty()) {
    WriteAlertLine_TermIO(refusal);
    if (State_StimBase.ShowAlerts) OK_Alert(refusal);
    return;
  }
  int32_t length = 0;
  // The question is asked only while alerts are shown; without them an existing file is replaced
  // unasked. Any answer other than button 2, "Replace", leaves without saving, and the remembered
  // name stays as it was.
  if (State_StimBase.ShowAlerts && Lookup_IOFiles(name, length) &&
      Choice_Alert("Replace existing \"" + name + "\" ?", "Cancel", "Replace", "", 1) != 2)
    return;
  SetText(PictFile_6, 255, name);
  if (d == &ConfigDialog_2 || !d->Open) return;
  qm::dialog::Redraw(d, true);
  GraphWindow w = d->GraphWin;
  // The redraw and the frame drawn after it must stay between the two device calls to get into the
  // picture. Setting device 0 ends the picture; without it later drawing would still go to device
  // 2.
  SetOutputDevice_Graphics(w, 2, PictFile_6);
  qm::dialog::Redraw(d, true);
  Rectangle_Graphics(w, w->x0, w->y0, w->x1, w->y1);
  SetOutputDevice_Graphics(w, 0, nullptr, -1);
}

// The style list shows the chosen styles, or "normal".
void DrawStyle_36(int32_t item) {
  static const char* const kStyles[] = {"bold", "italic", "underline", "outline",
                                        "shadow", "condense", "extend"};
  // Bits 0 and 2 give "bold, underline". The text has to be in the item before
  // DropShadow_ModDialogIcons is called for it.
  std::string text;
  for (int i = 0; i < 7; ++i)
    if (StyleBits_15 & (1 << i)) text += (text.empty() ? "" : ", ") + std::string(kStyles[i]);
  if (text.empty()) text = "normal";
  SetText(Field(item)->Text, 79, text);
  DropShadow_ModDialogIcons(item);
}

void Fill_37() {
  DialogRecord* d = &ConfigDialog_2;
  struct Spec {
    int32_t item;
    uint8_t kind;
    const char* text;
    int16_t left, bottom, width, height;
  };
  // Each number from 1 to kCount needs an entry, as Setup_39 uses Field on all of them without a
  // null test. The measures are left, bottom, width and height, the same form in which the window
  // shows an item's place.
  static const Spec kItems[] = {
      {1, kButtonItem, "Done", 403, 160, 68, 18},
      {2, kButtonItem, "Cancel", 324, 160, 68, 18},
      {3, kButtonItem, "Update", 249, 160, 68, 18},
      {4, kButtonItem, "High Col", 276, 132, 70, 18},
      {5, kButtonItem, "Back Col", 276, 111, 70, 18},
      {6, kEditTextItem, "", 156, 158, 84, 16},
      {7, kTextItem, "Goto Item", 83, 158, 70, 16},
      {8, kDragItem, "", 104, 24, 40, 16},
      {9, kTextItem, "l:", 81, 24, 19, 16},
      {10, kDragItem, "", 175, 24, 40, 16},
      {11, kTextItem, "b:", 151, 24, 19, 16},
      {12, kDragItem, "", 246, 24, 40, 16},
      {13, kTextItem, "w:", 223, 24, 19, 16},
      {14, kDragItem, "", 317, 24, 40, 16},
      {15, kTextItem, "h:", 294, 24, 19, 16},
      {16, kDragItem, "", 104, 45, 40, 16},
      {17, kTextItem, "l:", 81, 45, 19, 16},
      {18, kDragItem, "", 175, 45, 40, 16},
      {19, kTextItem, "b:", 151, 45, 19, 16},
      {20, kTextItem, "Rect", 10, 24, 66, 16},
      {21, kTextItem, "Position", 10, 45, 66, 16},
      {22, kEditTextItem, "", 84, 66, 110, 16},
      {23, kTextItem, "Text", 10, 66, 76, 16},
      {24, kEditTextItem, "", 204, 66, 50, 16},
      {25, kDragItem, "", 84, 87, 50, 16},
      {26, kTextItem, "Length", 10, 87, 76, 16},
      {27, kDragItem, "", 204, 87, 50, 16},
      {28, kTextItem, "Digits", 144, 87, 52, 16},
      {29, kButtonItem, "Font:  ", 10, 108, 124, 16},
      {30, kDragItem, "", 204, 108, 50, 16},
      {31, kTextItem, "Size", 144, 108, 52, 16},
      {32, kListItem, "", 11, 129, 123, 16},
      {33, kUserItem, "", 255, 129, 66, 16},
      {34, kUserItem, "", 188, 129, 66, 16},
      {35, kTextItem, "Key", 144, 129, 52, 16},
      {36, kCheckBoxItem, "executable", 372, 23, 110, 16},
      {37, kCheckBoxItem, "visible", 372, 38, 110, 16},
      {38, kCheckBoxItem, "enabled", 372, 53, 110, 16},
      {39, kRadioButtonItem, "integer", 372, 72, 110, 16},
      {40, kRadioButtonItem, "fixed", 372, 87, 110, 16},
      {41, kRadioButtonItem, "scientific", 372, 102, 110, 16},
      {42, kRadioButtonItem, "engineering", 372, 117, 110, 16},
      {43, kCheckBoxItem, "front only", 261, 76, 110, 16},
      {44, kCheckBoxItem, "any modifier", 261, 91, 110, 16},
      {45, kListItem, "", 281, 43, 76, 14},
      {46, kCheckBoxItem, "inverted", 261, 61, 110, 16},
      {47, kButtonItem, "PICT", 8, 160, 68, 18}};
  for (const Spec& s : kItems) {
    const std::string name = "Icon" + std::to_string(s.item);
    FillTextField_ModDialogUt(d, s.item, s.kind, name.c_str(), int(name.size()) - 1, 0, s.text,
                              int(std::strlen(s.text)) - 1, s.left, s.bottom, s.width, s.height);
  }
  struct Limits {
    int32_t item;
    double minimum, maximum;
  };
  // Ranges of the numeric fields in the order item, minimum, maximum. The length ends at 79 and
  // the size runs from 5 to 48. Setup_39 must bind the same nine items to Numbers_13.
  static const Limits kNumbers[] = {{8, -4000, 4000}, {10, -4000, 4000}, {12, -4000, 4000},
                                    {14, -4000, 4000}, {16, 0, 1000},    {18, 0, 1000},
                                    {25, 0, 79},       {27, 0, 20},      {30, 5, 48}};
  for (const Limits& n : kNumbers) {
    FillDragField_ModDialogUt(d, n.item, "", 0, kInt32Value, 5, 0, 1, n.minimum, n.maximum, 1,
                              false, 0);
    Field(n.item)->Justification = 1;
  }
  Field(kGoto)->Justification = 1;
}

void Lists_38() {
  DialogRecord* d = &ConfigDialog_2;
  CreateMenuList_ModDialogUt(d, kStyle, "");
  // The styles must stand in the order of the bits in StyleBits_15 and of the names in
  // DrawStyle_36. The heading comes before them, and Setup_39 sets FirstToggle to 2 to start after
  // it.
  for (const char* entry : {"Text Style:", "   bold", "   italic", "   underline", "   outline",
                            "   shadow", "   condense", "   extend"})
    AddListItem_ModDialogUt(d, kStyle, entry, int(std::strlen(entry)) - 1);
  CreateMenuList_ModDialogUt(d, kJustification, "");
  for (const char* entry : {"left", "center", "right", "last"})
    AddListItem_ModDialogUt(d, kJustification, entry, int(std::strlen(entry)) - 1);
}

// Builds the window, or returns at once if it is still open, so bindings and keys are set up once
// per opening. The record comes first, then the items through Fill_37 and Lists_38, and the
// bindings last because they need the items. If initialization fails the record is cleared, and a
// later call starts anew.
bool Setup_39() {
  if (ConfigDialog_2.Open) return true;
  ClearRecord_ModDialogUt(&ConfigDialog_2);
  DialogRecord* d = &ConfigDialog_2;
  if (!InitializeRecord_ModDialogUt(d, ConfigItemVector_3, false, false, "Item Configuration",
                                    "ItemConfig", int16_t(Helvetica_Graphics), 12, kCount, 80, 249,
                                    485, 169, 0))
    return false;
  // The window name is how macros name the window: one word, the title has a blank.
  if (!Initialize_ModDialog(d, 2, Fill_37, Lists_38, false, true, true, true, true,
                            "ItemConfig")) {
    Shutdown_ModDialog(d);
    ClearRecord_ModDialogUt(d);
    return false;
  }
  struct Binding {
    int32_t item;
    void* variable;
    DialogProc execute;
  };
  // The variables named here are file-level or part of the window's own items, so their addresses
  // last as long as the window needs them. The four formats share one array, and PickFormat keeps
  // them exclusive.
  const Binding kBindings[] = {
      {kDone, nullptr, Done_19},         {kCancel, nullptr, Cancel_20},
      {kUpdate, nullptr, Update_21},     {kHighCol, nullptr, HighColor_27},
      {kBackCol, nullptr, BackColor_26}, {kFont, nullptr, PickFont_28},
      {kPict, nullptr, SavePicture_35},  {39, &Formats_14[0], Integer_29},
      {40, &Formats_14[1], Fixed_30},    {41, &Formats_14[2], Scientific_31},
      {42, &Formats_14[3], Engineering_32},
      {kStyle, &StyleEntry_16, nullptr},
      {kKey, Field(kKey)->Text, Key_33}, {kSecondKey, Field(kSecondKey)->Text, SecondKey_34}};
  for (const Binding& b : kBindings) FillProcField_ModDialogUt(d, b.item, b.variable, b.execute, nullptr);
  for (int32_t item : {8, 10, 12, 14, 16, 18, 25, 27, 30})
    FillProcField_ModDialogUt(d, item, &Numbers_13[item], nullptr, nullptr);
  FillEdittextField_ModDialogUt(d, kGoto, GotoText_10, 79);
  Field(kGoto)->ExecuteProc = GotoItem_24;
  Field(kGoto)->UpdateProc = ShowGotoNumber_25;
  FillEdittextField_ModDialogUt(d, kTextField, TextField_11, 80);
  FillEdittextField_ModDialogUt(d, kUnitField, UnitField_12, 7);
  ListPart& style = Field(kStyle)->KindPart.List;
  // The toggles are kept in StyleBits_15, apart from StyleEntry_16, to which the list item itself
  // is bound. ReadFields uses the bits alone.
  style.SecondaryAdr = &StyleBits_15;
  style.FirstToggle = 2;
  style.FirstMarked = 1;
  Field(kStyle)->DrawProc = DrawStyle_36;
  for (int32_t item : {kKey, kSecondKey}) {
    Field(item)->DrawProc = DropShadow_ModDialogIcons;
    Field(item)->Justification = 1;
  }
  // Key code 2 carries a character: 13 is the return key and 27 is escape. Update needs 'U'
  // together with modifier 1.
  SetCommandKey_ModDialogUt(d, kDone, 2, char(13), 0, false, true);
  SetCommandKey_ModDialogUt(d, kCancel, 2, char(27), 0, false, true);
  SetCommandKey_ModDialogUt(d, kUpdate, 2, 'U', 1, false, true);
  for (int32_t i = 1; i <= kCount; ++i) Field(i)->NoDrag = true;
  d->Procs.Close = CloseBox_22;
  d->Procs.Deactivate = Deactivate_23;
  return true;
}

}  // namespace

void ConfigureDialog_ModDialogConfig(DialogRecord* dialog, const int32_t& item,
                                     DialogProc updateOthers) {
  if (dialog == nullptr || !dialog->Open) return;
  // Brings the stored window place up to date first, as SetFields shows it when item 0 is
  // configured.
  UpdateWindowPosition_ModDialogUt(dialog);
  ConfiguredDialogPtr_7 = dialog;
  // A number out of range is pulled to the nearest valid one: in a dialog of 20 items, 99 becomes
  // 20, and -3 becomes 0, the window.
  SelectedItem_9 = std::clamp<int32_t>(item, 0, dialog->ItemCount);
  UpdateBackgroundProc_8 = updateOthers != nullptr ? updateOthers : NoProc_ModDialogUt;
  if (!Setup_39() || !BringToFront_ModDialog(&ConfigDialog_2)) return;
  LoadItem();
  SetTitle();
  qm::dialog::Redraw(&ConfigDialog_2, true);
}

// Waits in its own event loop until a key is chosen or the wait is given up. The three references
// change only on acceptance, and the return value tells which happened. Meanwhile the field blinks
// and shows the current key plus any modifiers held. The loop is left by break alone, so the
// clean-up at the end always runs.
bool SelectKey_ModDialogConfig(DialogRecord* dialog, int32_t item, KeyCode& key,
                               uint8_t& character, ModifierSet& modifiers, bool anyModifier) {
  DialogItem* field = qm::dialog::ItemOf(dialog, item);
  if (field == nullptr) return false;
  // The field's own procedures are set aside so that redrawing it during the wait does not run
  // them. They must be put back on every way out.
  const DialogProc savedUpdate = field->UpdateProc;
  const ItemProc savedDraw = field->DrawProc;
  field->UpdateProc = NoProc_ModDialogUt;
  field->DrawProc = DropShadow_ModDialogIcons;
  const std::string current = KeyText(key, character, modifiers);
  auto show = [&](const std::string& text) {
    SetText(field->Text, 79, text);
    UpdateItem_ModDialog(dialog, item);
  };
  bool accepted = false;
  KeyCode newKey = 0;
  uint8_t newChar = 0;
  ModifierSet newModifiers = 0;
  double nextBlink = 0;
  for (;;) {
    if (Terminated_MacEnv || !dialog->Open) {
      show(current);
      break;
    }
    const double now = GetTime_RealTime();
    // Inverts the field about three times a second. Setting nextBlink to 0 makes the next pass
    // invert it at once after its text has changed.
    if (now >= nextBlink) {
      nextBlink = now + 0.33;
      InvertItem_ModDialog(dialog, item);
    }
    KeyCode k = 0;
    uint8_t c = 0;
    ModifierSet m = 0;
    bool finished = false;
    if (NextEvent_ANSITerm(dialog->Terminal, k, c, m)) {
      if (k == 2) {
        // Character 9, the tab, is turned down with a beep and the wait goes on.
        if (c == 9) {
          Beep_Alert();
        } else {
          newKey = 2, newChar = c, newModifiers = m;
          accepted = finished = true;
        }
      } else if (k == 17) {
        Beep_Alert();
        show(current);
        finished = true;
      } else if (k == 47) {
        // Accepts with key, character and modifiers still 0, so the item ends up without a key.
        accepted = finished = true;
      } else if (k == 49 || k == 50 || k == 51) {
      } else if (k == 54) {
        if (UpdateBackgroundProc_8 != nullptr) UpdateBackgroundProc_8();
      } else if (k < 48) {
        newKey = k, newChar = c, newModifiers = m;
        accepted = finished = true;
      } else {
        show(current);
        finished = true;
      }
    } else {
      const ModifierSet held = KeyDown_ModDialog() & 31;
      std::string text = current;
      if (held != 0) {
        std::string mods = KeyText(2, 0, held);
        // The text for modifiers alone ends in a hyphen, which is dropped. If the current key
        // reads "F5" and the modifiers give "M-", the field shows "F5>M".
        if (!mods.empty() && mods.back() == '-') mods.pop_back();
        text += (text.empty() ? "" : ">") + mods;
      }
      if (text != Text(field->Text)) {
        show(text);
        nextBlink = 0;
      }
    }
    if (finished) break;
    // Other events still reach the general filter, so the rest of the window keeps working during
    // the wait. The event that ends the wait is not passed on, or the chosen key might also
    // trigger something.
    GlobalEventFilter_ModDialog(dialog->Terminal, dialog, k, c, m, false);
  }
  if (accepted) {
    key = newKey;
    character = newChar;
    modifiers = newModifiers;
    if (anyModifier) {
      if (character >= 'a' && character <= 'z') character = uint8_t(character - 32);
      modifiers = 0;
    }
    const std::string text = KeyText(key, character, modifiers);
    // A key without a printable form is stored as no key at all; the return value is still true.
    if (text.empty()) key = character = modifiers = 0;
    SetText(field->Text, 79, text);
  }
  field->UpdateProc = savedUpdate;
  field->DrawProc = savedDraw;
  // The blinking may have stopped in the inverted state, so the flag is reset before the last
  // redraw.
  field->Inverted = false;
  UpdateItem_ModDialog(dialog, item);
  return accepted;
}

// Puts the module into its resting state: no picture name, no items, and the configuration window
// as its own target, which the handlers take as nothing to configure.
void InitModule_ModDialogConfig() {
  Clear_Strings(PictFile_6);
  ConfiguredDialogPtr_7 = &ConfigDialog_2;
  SelectedItem_9 = 0;
  UpdateBackgroundProc_8 = NoProc_ModDialogUt;
  ClearRecord_ModDialogUt(&ConfigDialog_2);
  for (DialogItem*& item : ConfigItemVector_3) item = nullptr;
  OriginalRecord_4 = DialogItem{};
  WorkRecord_5 = DialogItem{};
}

void Shutdown_ModDialogConfig() {
  Shutdown_ModDialog(&ConfigDialog_2);
  // The dialog last configured may go away after this, so no pointer to it is kept.
  ConfiguredDialogPtr_7 = &ConfigDialog_2;
}

DialogRecord* qm::config::Window() { return &ConfigDialog_2; }
// Gives the configuration window itself, not null, when no other dialog is the target; compare
// with Window() to tell.
DialogRecord* qm::config::ConfiguredDialog() { return ConfiguredDialogPtr_7; }
int32_t qm::config::SelectedItem() { return SelectedItem_9; }
