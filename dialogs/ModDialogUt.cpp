/*
 * Builds the item table of a dialog, fills and binds its items, and keeps their values, windows
 * and positions within bounds. InitializeRecord comes first: it makes a heap for the items and
 * sets up item 0, the template that the others are copied from. The fill routines then describe
 * items by number, starting again from the template, so bindings, keys, panes and groups have to
 * be set after them. Items reach the caller's data through untyped pointers, which the value
 * checks read according to the item's kind. Several calls take effect just while the dialog is
 * open.
 */
#include "ModDialogUt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Alert.h"
#include "Buffer.h"
#include "Encode.h"
#include "FastGraph.h"
#include "MacEnv.h"
#include "Menus.h"
#include "ModDialogIcons.h"
#include "Strings.h"
#include "SystemServices.h"
#include "TermIO.h"

namespace {

using qm::dialog::Text;

void Line(const std::string& s) { qm::dialog::ConsoleLine(s); }

// Takes each channel's complement, so black becomes white and 20000 becomes 45535. The result
// stays in 0..65535 and the narrowing loses nothing.
RGBColor Inverted(const RGBColor& c) {
  return RGBColor{uint16_t(65535 - c.red), uint16_t(65535 - c.green), uint16_t(65535 - c.blue)};
}

// The heap that holds a dialog's items: the ID name with "DialBuffer" appended, cut to 31
// characters, with '/' and blanks made '_' so that the name is one buffer path element.
std::string HeapName(const std::string& idName) {
  // The suffix takes 10 characters, so an ID of up to 21 keeps it whole and a longer one loses
  // part of it. IDs that agree in their first 31 characters, or differ just in '/' against blank,
  // share one heap name, and InitializeRecord refuses the second while the first heap exists.
  std::string name = (idName + "DialBuffer").substr(0, 31);
  for (char& c : name)
    if (c == '/' || c == ' ') c = '_';
  return name;
}

// The characters an item name may not contain where layouts are written for every dialog.
bool IllegalNameCharacter(char c) {
  // strchr also finds the terminating zero of its list, so without the second test a zero
  // character would count as illegal.
  return std::strchr("\t \"'()+,./:;=[\\]", c) != nullptr && c != 0;
}

// Check-box and multi-check boxes from the item rectangle.
void SetBoxGeometry(DialogItem& item) {
  // The item's height picks one of three box sizes. With top 100, bottom 116 and left 20 the
  // height is 16, so half is 6 and the box runs from 23 to 35 across and from 102 to 114 down,
  // with a pitch of 14 and a label offset of 15.
  const Rect& r = item.ItemRect;
  const int32_t middle = (r.top + r.bottom) / 2;
  const int32_t h = std::abs(r.top - r.bottom);
  int16_t pitch = 9, half = 3;
  if (h >= 15) {
    pitch = 14;
    half = 6;
  } else if (h >= 13) {
    pitch = 11;
    half = 4;
  }
  BoxGeometry& b = item.KindPart.Boxes;
  b.Box.left = int16_t(r.left + 3);
  b.Box.right = int16_t(b.Box.left + 2 * half);
  b.Box.top = int16_t(middle - half);
  b.Box.bottom = int16_t(middle + half);
  b.Pitch = pitch;
  b.LabelOffset = int16_t(pitch + 1);
  b.LastHit = -1;
  b.LabelBase = 0;
}

// Item 1 answering Return with the plain button frame is drawn as the default button.
void DefaultButtonRule(DialogItem& item, int32_t number) {
  // Called at the end of both FillProcField and SetCommandKey, so the frame is looked at again
  // whenever the key or the procedures change. The change goes one way: giving item 1 another key
  // later does not bring the plain frame back.
  if (number == 1 && (item.Kind == kButtonItem || item.Kind == kSwitchItem) &&
      static_cast<unsigned char>(item.CmdChar) == 13 &&
      item.DrawProc == FrameButton_ModDialogIcons)
    item.DrawProc = FrameDefaultButton_ModDialogIcons;
}

// An item made from the template binds its own store, not the template's.
void CopyTemplate(DialogItem& item, const DialogItem& templateItem) {
  // The byte copy takes the Variable pointer along as it is. A template bound to its own OwnStore
  // would leave every copy writing into item 0, hence the rebinding. A template bound to a
  // caller's variable does share that variable with its copies.
  std::memcpy(static_cast<void*>(&item), &templateItem, sizeof(DialogItem));
  if (item.Variable == &templateItem.OwnStore) item.Variable = &item.OwnStore;
}

char UpperAZ(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

void RemoveItemWindows(DialogItem& item) {
  // The off-screen window is a child of the on-screen one: it goes first.
  RemoveWindow_Graphics(item.KindPart.OffscreenWindow);
  RemoveWindow_Graphics(item.KindPart.OnscreenWindow);
}

// With scaling, lround rounds halves away from zero: 101 at a factor of 1.5 is 151.5 and gives
// 152.
int16_t Scaled(int32_t v, bool scaled) {
  if (!scaled) return int16_t(v);
  return int16_t(std::lround(v * ScreenFactor_MacEnv));
}

}  // namespace

// ---- procedures that stand for nothing installed ------------------------------------------------

void NoProc_ModDialogUt() {}
// These stubs let a procedure field hold something callable where nothing is installed.
// ClearRecord, InitializeItemField and FillProcField put them in, the last one in place of a null
// argument.
void NoItem_ModDialogUt(int32_t) {}
void NoKey_ModDialogUt(KeyCode&, uint8_t&, ModifierSet&) {}
void NoFilterProc_ModDialogUt(TerminalRecord*, DialogRecord*, KeyCode&, uint8_t&, ModifierSet&,
                              bool) {}
void NoRecordProc_ModDialogUt(DialogRecord*, int32_t) {}
bool NoAuditBefore_ModDialogUt(DialogRecord*, int32_t) { return true; }
void NoAuditAfter_ModDialogUt(DialogRecord*, int32_t) {}
bool ReturnTRUE_ModDialogUt(int32_t) { return true; }
bool ReturnFALSE_ModDialogUt(int32_t) { return false; }

// ---- preparing a dialog ------------------------------------------------------------------------

void ClearRecord_ModDialogUt(DialogRecord* dialog) {
  // The assignment below forgets Items and ItemHeap without releasing them, so a heap still in use
  // has to be deleted before the record is cleared.
  if (dialog == nullptr) return;
  *dialog = DialogRecord{};
  dialog->CommandKeysActive = true;
  dialog->ModalDone = true;
  DialogCallbacks& p = dialog->Procs;
  // The defaults are not alike: Help answers false, while Close, Broadcast and ExecuteCheck answer
  // true.
  p.Help = ReturnFALSE_ModDialogUt;
  p.Resize = NoItem_ModDialogUt;
  p.Activate = NoProc_ModDialogUt;
  p.Deactivate = NoProc_ModDialogUt;
  p.BeforeEvent = NoKey_ModDialogUt;
  p.NotProcessed = NoKey_ModDialogUt;
  p.AfterEvent = NoKey_ModDialogUt;
  p.PrepareUpdate = NoProc_ModDialogUt;
  p.Close = ReturnTRUE_ModDialogUt;
  p.Broadcast = ReturnTRUE_ModDialogUt;
  p.ExecuteCheck = ReturnTRUE_ModDialogUt;
}

// The items array needs count + 1 slots, because itemsHigh is its highest index and slot 0 holds
// the template. The tests before ClearRecord return false with the record untouched; a failure
// after it leaves a cleared record whose Items is null.
bool InitializeRecord_ModDialogUt(DialogRecord* dialog, DialogItem** items, int itemsHigh,
                                  bool configurable, bool storable, const char* title,
                                  int titleHigh, const char* idName, int idHigh, int16_t font,
                                  int16_t size, int16_t count, int16_t left, int16_t bottom,
                                  int16_t width, int16_t height, int16_t version) {
  if (dialog == nullptr) return false;
  const std::string id = Text(idName, idHigh);
  const std::string heapName = HeapName(id);
  // The heap name also serves as the mark that this dialog is already set up, so it is looked up
  // before anything changes.
  if (Lookup_Buffer(heapName.c_str(), int(heapName.size())) != nullptr) {
    Beep_Alert();
    const std::string m = "Dialog buffer \"" + heapName + "\" already exists!";
    OK_Alert(m.c_str(), int(m.size()));
    return false;
  }
  // This test has to come before ClearRecord, which would wipe the Open flag and the window of a
  // dialog in use.
  if (dialog->Open) {
    Beep_Alert();
    const std::string m = "Cannot initialize \"" + id + "\": already open!";
    OK_Alert(m.c_str(), int(m.size()));
    return false;
  }
  // A count of 0 is accepted and gives a dialog with just the template.
  if (items == nullptr || count < 0 || itemsHigh < count) return false;
  ClearRecord_ModDialogUt(dialog);
  dialog->ItemCount = count;
  dialog->Configurable = configurable;
  dialog->Storable = storable;
  dialog->Version = version;
  dialog->Items = items;
  for (int i = 0; i <= count; ++i) items[i] = nullptr;

  BufferHandle heap = Create_Buffer(heapName.c_str(), int(heapName.size()), BufferOrganization(2));
  if (heap == nullptr) {
    dialog->Items = nullptr;
    return false;
  }
  // All items lie in one block, each starting at a multiple of the aligned size. A count of 10
  // asks for 11 slots, with the template at offset 0 and item 10 at 10 * aligned.
  const int64_t aligned = AlignedSize_Buffer(int64_t(sizeof(DialogItem)));
  void* block = nullptr;
  Allocate_Buffer(heap, (int64_t(count) + 1) * aligned, block);
  // The new heap has to go as well: left behind, its name would make the next attempt fail as
  // already existing.
  if (block == nullptr) {
    Delete_Buffer(heap);
    dialog->Items = nullptr;
    return false;
  }
  dialog->ItemHeap = heap;
  for (int i = 0; i <= count; ++i)
    items[i] = reinterpret_cast<DialogItem*>(static_cast<char*>(block) + i * aligned);

  WindowParameters& place = dialog->WindowPlace;
  place.left = left;
  place.right = int16_t(left + width);
  // The window is given by its bottom edge and height. Bottom 300 with height 200 gives top 100; a
  // negative height of -50 gives 350 first, and the swap below then makes it 300 to 350.
  place.top = int16_t(bottom - height);
  place.bottom = bottom;
  if (place.top > place.bottom) std::swap(place.top, place.bottom);

  // The template has to be complete before the loop copies it, since the copies take their font,
  // size and defaults from it.
  InitializeItemField_ModDialogUt(dialog, 0, font, size);
  for (int i = 1; i <= count; ++i) CopyTemplate(*items[i], *items[0]);
  // Set after the copying so that the title lands in item 0 alone and not in every item.
  Assign_Strings(items[0]->Text, 79, title, titleHigh);
  // Without an ID the title serves as the dialog's name. The heap was still named from the empty
  // ID, as plain "DialBuffer", so just one such dialog can exist at a time.
  if (!id.empty())
    Assign_Strings(dialog->IDName, id.c_str(), int(id.size()));
  else
    Assign_Strings(dialog->IDName, 79, title, titleHigh);
  return true;
}

// Resets one item to its defaults, dropping its earlier text, name, bindings and keys. Variable
// then points at the item's own store, so an item that is never bound still has a place for its
// value.
void InitializeItemField_ModDialogUt(DialogRecord* dialog, int32_t number, int16_t font,
                                     int16_t size) {
  // The calls for item 0, the template, pass true as the third argument; the routines for ordinary
  // items leave it out.
  DialogItem* item = qm::dialog::ItemOf(dialog, number, true);
  if (item == nullptr) return;
  *item = DialogItem{};
  item->Executable = true;
  item->Enabled = true;
  item->Font = font;
  item->Size = size;
  item->NumberFormat = 1;
  item->Width = 3;
  item->Precision = 1;
  item->LineSpacing = DefaultLineSpacing_ModDialogUt(size);
  item->KeyOnlyInFront = true;
  item->Variable = &item->OwnStore;
  item->Scale = 1.0;
  item->ExecuteProc = NoProc_ModDialogUt;
  item->UpdateProc = NoProc_ModDialogUt;
  item->LoopProc = DefaultLoopProc_ModDialogTools;
  item->DrawProc = NoItem_ModDialogUt;
  item->HighlightStart = -1;
  item->HighlightEnd = -1;
  item->Background = dialog->GraphWin != nullptr ? dialog->GraphWin->background : White_Graphics;
  dialog->NeedsUpdate = true;
}

// Spacing is 1.3 times the size in whole numbers, cut and not rounded: size 10 gives 13, and size
// 12 gives 15 from 15.6.
int16_t DefaultLineSpacing_ModDialogUt(int16_t size) { return int16_t(size * 13 / 10); }

// ---- filling items -----------------------------------------------------------------------------

void FillTextField_ModDialogUt(DialogRecord* dialog, int32_t number, uint8_t kind,
                               const char* name, int nameHigh, uint8_t macroFlag,
                               const char* text, int textHigh, int16_t left, int16_t bottom,
                               int16_t width, int16_t height) {
  // Names are checked before the item is touched, so a refused call leaves the item as it was and
  // reports the reason on the console. An accepted call rebuilds the item from the template.
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr) return;
  const std::string itemName = Text(name, nameHigh);
  const std::string dialogName = Text(dialog->IDName);
  // With combined names, item "Gain" of dialog "Setup" carries "Setup_Gain". An empty item name is
  // never combined.
  const bool combine = CombinedNames_MacEnv && !itemName.empty();
  // The name the item will carry; two items of a dialog never share one.
  const std::string idName = (combine ? dialogName + "_" + itemName : itemName).substr(0, 79);
  const std::string where = dialogName + "[" + std::to_string(number) + "]";
  if (!itemName.empty()) {
    // The comparison uses the full name after the cut to 79 characters, as it would be stored. The
    // item itself is skipped, so it can be described again under its old name.
    for (int32_t i = 1; i <= dialog->ItemCount; ++i)
      if (i != number && Text(dialog->Items[i]->IDName) == idName) {
        Line(where + ": same name as item[" + std::to_string(i) + "]: \"" + itemName + "\".");
        return;
      }
  } else if (dialog->Storable || CombinedNames_MacEnv) {
    // An empty name is allowed just where the dialog is not storable and names are not combined.
    Line(where + ": ItemName cannot be empty.");
    return;
  }
  // A list described again gets a new menu; its old one goes.
  if ((item->Kind == kListItem || item->Kind == kFramedListItem) && item->KindPart.List.PopupMenu != 0 &&
      qm::platform::MenuExists(item->KindPart.List.PopupMenu))
    qm::platform::DisposeMenu(item->KindPart.List.PopupMenu);
  // This wipes the variable, procedures, command key, pane and group of an earlier description, so
  // those calls have to be repeated after it. It also overwrites the menu number, which is why the
  // old menu is disposed of above.
  CopyTemplate(*item, *dialog->Items[0]);
  item->Visible = true;
  item->Kind = ItemKind(kind);
  item->MacroFlag = macroFlag;
  // Rect takes top, left, bottom, right. Left 10, bottom 120, width 80 and height 20 give {100,
  // 10, 120, 90}.
  item->ItemRect = Rect{int16_t(bottom - height), left, bottom, int16_t(left + width)};
  Assign_Strings(item->Text, 79, text, textHigh);
  Assign_Strings(item->IDName, itemName.c_str(), int(itemName.size()));
  if (combine) {
    // The check looks at the bare item name and just reports: the name is stored all the same.
    if (WriteAllDialogs_ModDialog &&
        std::any_of(itemName.begin(), itemName.end(), IllegalNameCharacter))
      Line(dialogName + "[" + std::to_string(number) + "] -> \"" + itemName +
           "\": illegal characters in ItemName.");
    Assign_Strings(item->IDName, idName.c_str(), int(idName.size()));
  }
  // Judged from the background copied from the template; FillItemField replaces it with the
  // caller's flag.
  item->DarkBackground = ColorLessThanThreshold_Graphics(item->Background);
  // From here on the defaults depend on the kind and override the template's. FillItemField writes
  // its own offset, baseline and justification over them afterwards.
  switch (kind) {
    case kButtonItem:
    case kDrag2Item:
      item->Justification = 1;
      item->Baseline = 0;
      break;
    case kSwitchItem:
    case kFramedBoolItem:
      item->Justification = 1;
      item->Baseline = 0;
      // A switch can be executed, while a framed Boolean item cannot.
      item->Executable = kind == kSwitchItem;
      item->KindPart.AltColor = Inverted(item->Background);
      break;
    case kRadioButtonItem:
      item->KindPart.Inverse = false;
      break;
    case kCheckBoxItem:
    case kMultiCheckItem:
      item->TextOffset = 3;
      item->Baseline = 0;
      item->Precision = 1;
      SetBoxGeometry(*item);
      item->KindPart.Inverse = false;
      break;
    case kTextItem:
    case kFramedTextItem:
      item->Executable = false;
      break;
    case kFramedNumberItem:
      Assign_Strings(item->KindPart.CaptionCopy, 79, text, textHigh);
      item->Executable = false;
      break;
    case kDragItem: {
      DragIncrement& d = item->KindPart.Drag;
      // FillDragField raises this to 0.1 for relative steps, so it has to run after this routine.
      d.InitialFactor = 0;
      d.Acceleration = 0.25;
      d.PixelsPerStep = 2;
      d.RunLength = 50;
      break;
    }
    case kEditTextItem:
      item->Password = false;
      break;
    case kListItem:
    case kFramedListItem:
      item->Justification = 1;
      item->KindPart.List.SecondKey = 0;
      item->KindPart.List.SecondChar = 0;
      item->Width = 79;
      break;
    case kOffscreenItem:
    case kGWindowItem:
    case kUserItem:
      item->Executable = kind == kUserItem;
      item->KindPart.AltColor = Inverted(item->Background);
      break;
    case kPaneItem:
      item->Justification = 1;
      item->Baseline = 0;
      item->Executable = true;
      // The pane's rectangle has no height until FillPaneRect sets it.
      item->KindPart.PaneRect.top = 0;
      item->KindPart.PaneRect.bottom = 0;
      break;
    default:
      // An unknown kind keeps its rectangle, text and name, but it is marked so that the kind
      // tests elsewhere pass it by.
      item->Kind = kNotKnownItem;
      break;
  }
  dialog->NeedsUpdate = true;
}

// Lets FillTextField build the item first and then sets the appearance. In the other order the
// template copy would undo every value set here.
void FillItemField_ModDialogUt(DialogRecord* dialog, int32_t number, uint8_t kind,
                               const char* name, int nameHigh, uint8_t macroFlag,
                               const char* text, int textHigh, int16_t left, int16_t bottom,
                               int16_t width, int16_t height, int16_t textOffset,
                               int16_t baseline, int16_t size, uint8_t style,
                               uint8_t justification, bool darkBackground, uint16_t red,
                               uint16_t green, uint16_t blue) {
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr) return;
  FillTextField_ModDialogUt(dialog, number, kind, name, nameHigh, macroFlag, text, textHigh, left,
                            bottom, width, height);
  item->TextOffset = textOffset;
  item->Baseline = baseline;
  item->Size = size;
  item->Style = style;
  item->Justification = justification;
  item->DarkBackground = darkBackground;
  item->Font = dialog->Items[0]->Font;
  item->Background = RGBColor{red, green, blue};
  // Justified text with a baseline but no offset gets 3: offset 0 with baseline 4 becomes 3, while
  // offset 0 with baseline 0 stays 0.
  if (justification != 0 && textOffset == 0 && baseline != 0) item->TextOffset = 3;
}

// The pane hangs from the lower edge of its item: an item with bottom 120 and a height of 60 give
// a pane from 120 to 180. The item has to be filled as a pane first, or the call does nothing.
void FillPaneRect_ModDialogUt(DialogRecord* dialog, int32_t number, int16_t left, int16_t width,
                              int16_t height) {
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr || item->Kind != kPaneItem) return;
  Rect& pane = item->KindPart.PaneRect;
  pane.left = left;
  pane.right = int16_t(left + width);
  pane.top = item->ItemRect.bottom;
  pane.bottom = int16_t(pane.top + height);
}

void FillDragField_ModDialogUt(DialogRecord* dialog, int32_t number, const char* unit,
                               int unitHigh, uint8_t numberFormat, uint8_t valueType,
                               int16_t width, int16_t precision, double increment,
                               double minimum, double maximum, double scale, bool relativeStep,
                               uint8_t zeroText) {
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr) return;
  Assign_Strings(item->Unit, 7, unit, unitHigh);
  item->NumberFormat = numberFormat;
  item->ValueType = ItemValueType(valueType);
  item->Width = width;
  item->Precision = precision;
  item->ZeroText = zeroText;
  // A scale of 0 means "not given" and keeps the earlier factor, which is 1.0 from the item
  // defaults.
  if (scale != 0) item->Scale = scale;
  // Unit, format, value type and scale apply to other number items too; the limits and steps below
  // are for drag items.
  if (item->Kind != kDragItem) return;
  item->Minimum = minimum;
  item->Maximum = maximum;
  DragIncrement& d = item->KindPart.Drag;
  d.Step = increment;
  d.Direction = 0;
  d.Reversed = false;
  d.InitialFactor = relativeStep ? 0.1 : 0;
  dialog->NeedsUpdate = true;
}

// ---- binding items -----------------------------------------------------------------------------

void FillProcField_ModDialogUt(DialogRecord* dialog, int32_t number, void* variable,
                               DialogProc execute, DialogProc update) {
  // The item keeps just the address, so the caller's variable has to outlive the dialog's use of
  // it. Its type has to match what CheckOneValue reads: a byte for buttons and lists, 16 bits for
  // multi-checks, and the ValueType for numbers.
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr) return;
  const bool textKind =
      item->Kind == kTextItem || item->Kind == kFramedTextItem || item->Kind == kEditTextItem;
  // Without a variable, a text item works on its own Text and other kinds on OwnStore, so Variable
  // is never left null.
  if (variable != nullptr)
    item->Variable = variable;
  else
    item->Variable = textKind ? static_cast<void*>(item->Text) : &item->OwnStore;
  item->ExecuteProc = execute != nullptr ? execute : NoProc_ModDialogUt;
  item->UpdateProc = update != nullptr ? update : NoProc_ModDialogUt;
  DefaultButtonRule(*item, number);
}

void FillEdittextField_ModDialogUt(DialogRecord* dialog, int32_t number, char* text,
                                   int capacityIndex) {
  // capacityIndex is the highest index of the caller's buffer, not its size: for char name[80]
  // pass 79.
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr ||
      !(item->Kind == kTextItem || item->Kind == kFramedTextItem || item->Kind == kEditTextItem))
    return;
  if (text == nullptr || capacityIndex < 0) {
    // Width has to agree with the buffer bound here, and 79 is the highest index used when Text is
    // filled.
    item->Variable = item->Text;
    item->Width = 79;
  } else {
    item->Variable = text;
    // Width holds 16 bits, so a larger buffer is used up to index 32767.
    item->Width = int16_t(std::min(capacityIndex, 32767));
  }
}

void SetCommandKey_ModDialogUt(DialogRecord* dialog, int32_t number, KeyCode key, char character,
                               ModifierSet modifiers, bool anyModifiers, bool keyOnlyInFront) {
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr) return;
  // Where modifiers do not count, the two cases of a letter are stored as one: 'q' becomes 'Q'.
  // Other key codes keep their character unchanged.
  if (anyModifiers) {
    if (key == 2) character = UpperAZ(character);
    modifiers = 0;
  }
  item->CmdKey = key;
  item->CmdChar = character;
  item->CmdModifiers = modifiers;
  item->AnyModifiers = anyModifiers;
  item->KeyOnlyInFront = keyOnlyInFront;
  // This is an upper bound that just grows. Taking a key away by passing 0 does not lower it.
  if (key != 0 && number > dialog->HighestKeyItem) dialog->HighestKeyItem = int16_t(number);
  DefaultButtonRule(*item, number);
}

// Gives a list two keys that share one set of modifiers. Items of kind kFramedListItem are left
// alone.
void SetListCommandKeys_ModDialogUt(DialogRecord* dialog, int32_t number, KeyCode firstKey,
                                    char firstChar, KeyCode secondKey, char secondChar,
                                    ModifierSet modifiers, bool anyModifiers,
                                    bool keyOnlyInFront) {
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr || item->Kind != kListItem) return;
  if (anyModifiers) {
    if (firstKey == 2) firstChar = UpperAZ(firstChar);
    if (secondKey == 2) secondChar = UpperAZ(secondChar);
    modifiers = 0;
  }
  item->CmdKey = firstKey;
  item->CmdChar = firstChar;
  item->KindPart.List.SecondKey = secondKey;
  item->KindPart.List.SecondChar = secondChar;
  item->CmdModifiers = modifiers;
  item->AnyModifiers = anyModifiers;
  item->KeyOnlyInFront = keyOnlyInFront;
  if (firstKey != 0 && number > dialog->HighestKeyItem) dialog->HighestKeyItem = int16_t(number);
}

// Works on an open dialog alone, unlike SetPaneRange, which needs just the item table. A call made
// before opening is ignored.
void SetPaneOwner_ModDialogUt(DialogRecord* dialog, int16_t pane, int32_t number) {
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item != nullptr && dialog->Open) item->OwnedPane = pane;
}

void SetGroupOwner_ModDialogUt(DialogRecord* dialog, int16_t group, int32_t number) {
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item != nullptr && dialog->Open) item->OwnedGroup = group;
}

void SetPaneRange_ModDialogUt(DialogRecord* dialog, int16_t pane, int32_t first, int32_t last) {
  if (dialog == nullptr || dialog->Items == nullptr) return;
  // The range is cut to the existing items and leaves out the template: 0 to 99 in a dialog of 12
  // items becomes 1 to 12.
  for (int32_t i = std::max(first, 1); i <= std::min<int32_t>(last, dialog->ItemCount); ++i) {
    dialog->Items[i]->Pane = pane;
    // The group follows the pane, so SetGroupRange has to come after this call or its groups are
    // overwritten.
    dialog->Items[i]->Group = pane;
  }
}

void SetGroupRange_ModDialogUt(DialogRecord* dialog, int16_t group, int32_t first, int32_t last) {
  if (dialog == nullptr || dialog->Items == nullptr) return;
  for (int32_t i = std::max(first, 1); i <= std::min<int32_t>(last, dialog->ItemCount); ++i)
    dialog->Items[i]->Group = group;
}

// Makes the windows of an off-screen or graphics item afresh from its rectangle, so it is also the
// way to follow a move. It needs the dialog's window; without one the item is hidden.
void CreateItemWindow_ModDialogUt(DialogRecord* dialog, int32_t number) {
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr || (item->Kind != kOffscreenItem && item->Kind != kGWindowItem)) return;
  // The old windows go before new ones are made, and the tests below take a null OnscreenWindow to
  // mean that none could be made.
  RemoveItemWindows(*item);
  const Rect& r = item->ItemRect;
  // The off-screen image reaches from the window's origin to the item's far corner: an item
  // beyond any screen gets no window rather than an image of gigabytes.
  int32_t maxRight = 0, maxBottom = 0;
  qm::dialog::DesktopSize(maxRight, maxBottom);
  const int32_t right = std::min<int32_t>(r.right, maxRight);
  const int32_t bottom = std::min<int32_t>(r.bottom, maxBottom);
  // On a desktop 1920 wide, an item from 1900 to 2100 gets a window 20 pixels wide, while one
  // starting at 2000 has its right edge cut to 1920, left of its start, and gets none.
  if (dialog->GraphWin != nullptr && right > r.left && bottom > r.top)
    item->KindPart.OnscreenWindow =
        CreateWindowInt_Graphics(dialog->GraphWin, r.left, r.top, right, bottom);
  // The off-screen window is made from the on-screen one and so has to come second. A kGWindowItem
  // has the on-screen window alone, and the loop below skips its null partner.
  if (item->KindPart.OnscreenWindow != nullptr && item->Kind == kOffscreenItem)
    item->KindPart.OffscreenWindow = CreateOffscreenWindow_FastGraph(item->KindPart.OnscreenWindow);
  if (item->KindPart.OnscreenWindow == nullptr) {
    item->Visible = false;
    return;
  }
  const RGBColor back = item->DarkBackground ? Black_Graphics : White_Graphics;
  for (GraphWindow w : {item->KindPart.OnscreenWindow, item->KindPart.OffscreenWindow}) {
    if (w == nullptr) continue;
    SetRGBBackColor_Graphics(w, back);
    SetFont_ModDialogUt(w, item->Font, item->Size, item->Style);
  }
}

void SetFont_ModDialogUt(GraphWindow window, int16_t font, int16_t size, uint8_t style) {
  // The size is scaled before use: 9 at a font factor of 1.5 is 13.5 and becomes 14.
  SetFont_Graphics(window, font, int32_t(std::lround(size * FontFactor_MacEnv)), style);
}

void RepositionItem_ModDialogUt(DialogRecord* dialog, int32_t number, int16_t dx, int16_t dy) {
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr) return;
  auto move = [dx, dy](Rect& r) {
    r.left = int16_t(r.left + dx);
    r.right = int16_t(r.right + dx);
    r.top = int16_t(r.top + dy);
    r.bottom = int16_t(r.bottom + dy);
  };
  move(item->ItemRect);
  // The check boxes and the pane have rectangles of their own in absolute coordinates. Left
  // unmoved, they would stay behind at the old place.
  if (item->Kind == kCheckBoxItem || item->Kind == kMultiCheckItem) move(item->KindPart.Boxes.Box);
  if (item->Kind == kPaneItem) move(item->KindPart.PaneRect);
  // The windows are made anew at the new place. In a closed dialog the new rectangle alone is
  // kept.
  if ((item->Kind == kOffscreenItem || item->Kind == kGWindowItem) && dialog->Open)
    CreateItemWindow_ModDialogUt(dialog, number);
  dialog->NeedsUpdate = true;
}

// offset is the distance to the lowest byte in big-endian order. For a 4-byte integer with offset
// 3 the result is the address itself on a little-endian machine and the address plus 3 on a
// big-endian one.
void* LowByteAdr_ModDialogUt(void* address, int32_t offset) {
  return IsLittleEndian() ? address : static_cast<char*>(address) + offset;
}

// ---- window position -------------------------------------------------------------------------

void UpdateWindowPosition_ModDialogUt(DialogRecord* dialog) {
  if (dialog == nullptr || !dialog->Open) return;
  WindowParameters params = dialog->Iconized ? dialog->IconPlace : dialog->WindowPlace;
  GetWindowParameters_ModWindow(dialog->GraphWin, params);
  // A window whose left and right are both 0 is treated like an iconized one, so that the last
  // real place in WindowPlace survives.
  if (dialog->Iconized || (params.left == 0 && params.right == 0)) {
    dialog->IconPlace = params;
    return;
  }
  dialog->WindowPlace = params;
  // Item 0 follows the window's size with its origin at 0: a window from 100 to 400 across and 50
  // to 250 down gives {0, 0, 200, 300}.
  if (DialogItem* t = qm::dialog::ItemOf(dialog, 0, true))
    t->ItemRect = Rect{0, 0, int16_t(params.bottom - params.top),
                       int16_t(params.right - params.left)};
}

void GetDialogPosition_ModDialogUt(DialogRecord* dialog, int16_t& left, int16_t& top,
                                   int16_t& width, int16_t& height) {
  // The four results are left untouched when the dialog is not open, so the caller has to set them
  // beforehand.
  if (dialog == nullptr || !dialog->Open) return;
  // Refreshes WindowPlace first. For an iconized dialog that place does not change, so the result
  // is the last one it had as a window.
  UpdateWindowPosition_ModDialogUt(dialog);
  const WindowParameters& p = dialog->WindowPlace;
  Rect r{p.top, p.left, p.bottom, p.right};
  // Undoes the screen factor, so the results are in unscaled units: at a factor of 1.5, a left
  // edge of 150 becomes 100.
  ScaleCoords_ModDialogTools(r, 1.0 / ScreenFactor_MacEnv);
  left = r.left;
  top = r.top;
  width = int16_t(r.right - r.left);
  height = int16_t(r.bottom - r.top);
}

void SetMaxZoom_ModDialogUt(DialogRecord* dialog, int16_t left, int16_t top, int16_t width,
                            int16_t height, bool scaled, bool zoomed) {
  if (dialog == nullptr || !dialog->Open) return;
  WindowRecord* record = qm::RecordOfRoot(dialog->GraphWin);
  if (record == nullptr) return;
  // Starts from the widest 16-bit rectangle, so that the clipping leaves the main screen's bounds.
  WindowParameters screen{-32768, -32768, 32767, 32767, 12, 12};
  ClipToMainScreen_ModWindow(screen);
  // The default zoom keeps a margin on each side: a screen of 1920 by 1080 at the origin gives top
  // 17, left 4, bottom 1074 and right 1916.
  Rect zoom{int16_t(screen.top + 17), int16_t(screen.left + 4), int16_t(screen.bottom - 6),
            int16_t(screen.right - 4)};
  const WindowParameters& p = dialog->WindowPlace;
  Rect standard{p.top, p.left, p.bottom, p.right};
  // Zero means "keep the default", so a left or top edge of 0 cannot be asked for. The edges come
  // before the sizes because right and bottom are counted from them: left 100 and width 800 give
  // right 900 unscaled.
  if (left != 0) zoom.left = Scaled(left, scaled);
  if (top != 0) zoom.top = Scaled(top, scaled);
  if (width > 0) zoom.right = int16_t(zoom.left + Scaled(width, scaled));
  if (height > 0) zoom.bottom = int16_t(zoom.top + Scaled(height, scaled));
  // For a window that is to count as zoomed the two change roles: the requested rectangle becomes
  // the saved one and the present place becomes the zoom rectangle.
  if (zoomed) std::swap(standard, zoom);
  record->savedRect[0] = standard.top;
  record->savedRect[1] = standard.left;
  record->savedRect[2] = standard.bottom;
  record->savedRect[3] = standard.right;
  record->customZoomRect[0] = zoom.top;
  record->customZoomRect[1] = zoom.left;
  record->customZoomRect[2] = zoom.bottom;
  record->customZoomRect[3] = zoom.right;
  record->customZoom = true;
  record->zoomed = zoomed;
}

// ---- key texts ---------------------------------------------------------------------------------

bool KeyToString_ModDialogUt(KeyCode key, uint8_t character, ModifierSet modifiers, char* text,
                             int high) {
  std::string s;
  // A capital letter already shows the shift, so 'A' with modifiers 3 gives "com-A" and not
  // "sh-com-A". Other keys keep the prefix, as in "sh-F1".
  const bool upperLetter = key == 2 && character >= 'A' && character <= 'Z';
  if ((modifiers & 2) && !upperLetter) s += "sh-";
  if (modifiers & 1) s += "com-";
  if (modifiers & 4) s += "cap-";
  if (modifiers & 8) s += "op-";
  if (modifiers & 16) s += "ctr-";
  // Indexed by key - 3, so the order of the 22 names has to match the codes 3 to 24. The second
  // table does the same for 40 to 47.
  static const char* const kNames[] = {"up",    "down",  "left",  "right", "nu 0",  "nu 1",
                                       "nu 2",  "nu 3",  "nu 4",  "nu 5",  "nu 6",  "nu 7",
                                       "nu 8",  "nu 9",  "enter", "nu -",  "nu +",  "nu .",
                                       "clear", "nu =",  "nu /",  "nu *"};
  static const char* const kMoreNames[] = {"home", "end",       "p-up",  "p-down",
                                           "help", "ins",       "backspace", "delete"};
  if (key == 2) {
    // A zero character adds nothing, leaving just the modifier prefixes.
    if (character == 0) {
    } else if (character == 13) {
      s += "return";
    } else if (character == 27) {
      s += "esc";
    } else if (character == 32) {
      s += "space";
    } else if (character < 32) {
      // Control characters are shown by their letter: 3 becomes 67, which is 'C', and reads
      // "ctr-C". The prefix is left out here if the control modifier has already added it.
      if (!(modifiers & 16)) s += "ctr-";
      s.push_back(char(character + 64));
    } else {
      s.push_back(char(character));
    }
  } else if (key >= 3 && key <= 24) {
    s += kNames[key - 3];
  } else if (key >= 25 && key <= 39) {
    // Codes 25 to 39 are F1 to F15.
    s += "F" + std::to_string(key - 24);
  } else if (key >= 40 && key <= 47) {
    s += kMoreNames[key - 40];
  } else {
    // A code outside these ranges, such as 0 or 1, empties the text as well, so no old key name
    // stays visible.
    Clear_Strings(text, high);
    return false;
  }
  Assign_Strings(text, high, s.c_str(), int(s.size()));
  return true;
}

// ---- values ------------------------------------------------------------------------------------

bool CheckNumber_ModDialogUt(const char* text, int high, double minimum, double maximum,
                             double scale, double& value, bool real) {
  // value is written on success alone, so after false the caller still has its old number. A
  // number out of range is no failure: it is moved to the nearer limit.
  if (text == nullptr) return false;
  double v = 0;
  if (real) {
    // NaN and infinity are no value of a field.
    if (Engineering_Encode(text, high, v) >= 0 || !std::isfinite(v)) return false;
  } else if (!qm::dialog::ReadWholeNumber(text, high, v)) {
    return false;
  }
  // The division comes before the range test, so the limits are in stored units: "250" with scale
  // 100 is 2.5, and a maximum of 2 makes it 2. A scale of 0 leaves the number undivided.
  if (scale != 0) v /= scale;
  if (v < minimum)
    v = minimum;
  else if (v > maximum)
    v = maximum;
  value = v;
  return true;
}

bool qm::dialog::ReadWholeNumber(const char* text, int high, double& value) {
  double v = 0;
  if (text == nullptr || Engineering_Encode(text, high, v) >= 0) return false;
  if (!std::isfinite(v) || v != std::trunc(v)) return false;
  value = v;
  return true;
}

void CheckOneValue_ModDialogUt(DialogRecord* dialog, int32_t number) {
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr || item->Variable == nullptr) return;
  void* v = item->Variable;
  switch (item->Kind) {
    case kButtonItem:
    case kSwitchItem:
    case kRadioButtonItem:
    case kCheckBoxItem:
    case kFramedBoolItem:
    case kPaneItem: {
      uint8_t& b = *static_cast<uint8_t*>(v);
      // Exactly 1 counts as true here, so a stored 255 becomes 0. The Boolean number type below
      // differs: there any nonzero byte is true.
      b = b == 1 ? 1 : 0;
      break;
    }
    case kMultiCheckItem:
      // Precision is the number of check bits in use. With 3 the mask is 7, and a stored 29
      // becomes 5; with 0 or less nothing remains. From 16 on every bit counts, so no mask is
      // needed and the shift stays in range.
      if (item->Precision >= 16)
        item->Precision = 16;
      else
        *static_cast<uint16_t*>(v) &= uint16_t(item->Precision <= 0 ? 0 : (1u << item->Precision) - 1);
      break;
    case kFramedNumberItem:
    case kDragItem: {
      // The value goes through a double, which holds every 32-bit integer exactly, so one range
      // test serves all number types.
      double x = 0;
      switch (item->ValueType) {
        case kLongRealValue: x = *static_cast<double*>(v); break;
        case kRealValue: x = *static_cast<float*>(v); break;
        case kInt32Value: x = *static_cast<int32_t*>(v); break;
        case kInt16Value: x = *static_cast<int16_t*>(v); break;
        case kBooleanValue: x = *static_cast<uint8_t*>(v) != 0 ? 1 : 0; break;
        case kByteValue: x = *static_cast<uint8_t*>(v); break;
        default: break;
      }
      if (item->Kind == kDragItem) {
        // A NaN stays: it marks "no value".
        if (x > item->Maximum) x = item->Maximum;
        if (x < item->Minimum) x = item->Minimum;
      }
      // Rounding comes first and clamping second, so the cast always gets a number that its type
      // can hold. A minimum of 2.5 on a 16-bit value of 1 first gives 2.5 and is stored as 3.
      auto rounded = [x](double lo, double hi) { return std::clamp(std::round(x), lo, hi); };
      switch (item->ValueType) {
        case kLongRealValue: *static_cast<double*>(v) = x; break;
        case kRealValue: *static_cast<float*>(v) = float(x); break;
        case kInt32Value:
          // x == x fails for a NaN alone, whose cast to an integer is undefined; the variable then
          // keeps its value.
          if (x == x) *static_cast<int32_t*>(v) = int32_t(rounded(-2147483648.0, 2147483647.0));
          break;
        case kInt16Value:
          if (x == x) *static_cast<int16_t*>(v) = int16_t(rounded(-32768, 32767));
          break;
        case kBooleanValue: *static_cast<uint8_t*>(v) = x > 0 ? 1 : 0; break;
        case kByteValue:
          if (x == x) *static_cast<uint8_t*>(v) = uint8_t(rounded(0, 255));
          break;
        default: break;
      }
      break;
    }
    case kListItem:
    case kFramedListItem: {
      uint8_t& index = *static_cast<uint8_t*>(v);
      const int32_t count = item->KindPart.List.EntryCount;
      // An index past the end moves to the last entry: 9 in a list of 5 becomes 4. An empty list
      // gives 0, and 255 is the most a byte can hold.
      if (index >= count) index = uint8_t(count > 0 ? std::min(count - 1, 255) : 0);
      break;
    }
    default:
      break;
  }
}

void CheckAllValues_ModDialogUt(DialogRecord* dialog) {
  if (dialog == nullptr || dialog->Items == nullptr) return;
  // Runs from the last item down to the first, so where items share a variable the limits of the
  // lowest-numbered one are applied last. The template is not checked.
  for (int32_t i = dialog->ItemCount; i >= 1; --i) CheckOneValue_ModDialogUt(dialog, i);
}

// Both sizes count the terminating zero, and the two unnamed arguments are ignored. The result is
// the number of characters copied without the zero.
int32_t CopyString_ModDialogUt(const char* source, int32_t, char* target, int32_t,
                               int32_t sourceSize, int32_t targetSize) {
  if (target == nullptr || targetSize <= 0) return 0;
  // One place is kept for the zero: sizes 10 and 4 allow 3 characters. A source size of 0 makes
  // the limit -1, so nothing is copied and the target becomes empty, as with a null source.
  const int32_t limit = std::min(sourceSize, targetSize) - 1;
  int32_t n = 0;
  if (source != nullptr)
    while (n < limit && source[n] != 0) {
      target[n] = source[n];
      ++n;
    }
  target[n] = 0;
  return n;
}
