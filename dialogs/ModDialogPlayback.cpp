// Replaying recorded item actions (macros, the batch channel, protocol value events) through
// the same path a user's action takes, and the one-step undo that replays a dialog's last
// action without executing it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "ModMenus.h"
#include "Strings.h"
#include "TermIO.h"

namespace {

bool IsOpen(const DialogRecord* dialog) {
  return dialog != nullptr && dialog->Open;
}

char UpperAZ(uint8_t c) {
  return char(c >= 'a' && c <= 'z' ? c - 32 : c);
}

template <typename T> T HeldSum(T current, int64_t change) {
  const int64_t sum = int64_t(current) + change;
  return T(std::clamp<int64_t>(sum, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// Menus 2 to 40 by name (menu 1 is the application menu, which no recorded action names).
void PlayMenu(const MacroItem& action, bool execute) {
  if (action.Text[0] == 0) return;
  for (MenuHandle menu = 2; menu <= kMaxMenus_ModMenus; ++menu) {
    char name[80] = {};
    GetMenuName_ModMenus(menu, name);
    if (name[0] == 0 || !EqualCap_Strings(name, 79, action.Text, 79)) continue;
    const int32_t item = action.Value.Int32;
    if (item < 1 || item > CountItems_ModMenus(menu)) return;
    if (action.AssignCommandKey)
      SetCommandKey_ModMenus(menu, int16_t(item), char(action.Character));
    else if (execute)
      ExecuteMenuProc_ModMenus(menu, int16_t(item));
    return;
  }
}

// Writes the recorded value into the item's variable, absolute or as a change.
void SetValue(DialogRecord* dialog, int32_t number, const MacroItem& action) {
  DialogItem* item = dialog->Items[number];
  void* v = item->Variable;
  const bool relative = WasRelativeChange_ModDialogTools;
  const MacroValue& value = action.Value;
  switch (item->ValueType) {
  case kLongRealValue: {
    double& x = *static_cast<double*>(v);
    x = relative ? x + value.LReal : value.LReal;
    break;
  }
  case kRealValue: {
    float& x = *static_cast<float*>(v);
    x = relative ? x + value.Real : value.Real;
    break;
  }
  case kInt32Value: {
    int32_t& x = *static_cast<int32_t*>(v);
    x = relative ? HeldSum(x, value.Int32) : value.Int32;
    break;
  }
  case kInt16Value: {
    int16_t& x = *static_cast<int16_t*>(v);
    x = relative ? HeldSum(x, value.Int16) : value.Int16;
    break;
  }
  case kSet16Value: {
    uint16_t& set = *static_cast<uint16_t*>(v);
    if (!relative) {
      set = value.Words[0];
    } else {
      const int32_t bit = value.Int16;
      if (bit >= 0 && bit < 16)
        set = uint16_t(set | (1u << bit));
      else if (bit < 0 && bit > -16)
        set = uint16_t(set & ~(1u << -bit));
    }
    if (item->Kind == kMultiCheckItem) item->KindPart.Boxes.LastHit = int16_t(value.Words[2]);
    break;
  }
  case kBooleanValue: {
    const bool recorded = value.Bytes[0] != 0;
    qm::dialog::SetBoundBoolean(item, RelativeChange_ModDialogTools ? !recorded : recorded);
    break;
  }
  case kByteValue: {
    uint8_t& b = *static_cast<uint8_t*>(v);
    if (item->Kind == kListItem || item->Kind == kFramedListItem) {
      ListPart& list = item->KindPart.List;
      const int32_t count = list.EntryCount;
      auto enabled = [&](int32_t i) { return ItemEnabled_ModDialogUt(dialog, number, i + 1); };
      int32_t index = value.Int16;
      if (relative) {
        index = std::clamp<int32_t>(b + index, 0, std::max(count - 1, 0));
        if (value.Int16 < 0 && index > 0 && !enabled(index)) --index;
        if (value.Int16 > 0 && index < count && !enabled(index)) ++index;
      }
      if (index < 0 || index > 255 || !enabled(index)) break;
      b = uint8_t(index);
      if (list.SecondaryAdr != nullptr)
        *list.SecondaryAdr = relative ? int16_t(uint16_t(*list.SecondaryAdr) | value.Words[1])
                                      : int16_t(value.Words[1]);
    } else if (relative) {
      b = uint8_t(std::clamp<int32_t>(b + value.Int16, 0, 255));
    } else {
      b = value.Bytes[0];
    }
    break;
  }
  case kStringValue: {
    char* text = static_cast<char*>(v);
    const int32_t width = std::max<int32_t>(item->Width, 0);
    int32_t n = 0;
    while (n < width && n < 79 && action.Text[n] != 0) {
      text[n] = action.Text[n];
      ++n;
    }
    text[n] = 0;
    break;
  }
  default:
    break;
  }
}

std::string Field(const char* text, size_t capacity) {
  return std::string(text, strnlen(text, capacity));
}

// Why a recorded choice of a list cannot be played: the index names no entry of the list, or
// an entry that cannot be chosen now. Empty when it can.
std::string ListRefusal(DialogRecord* dialog, int32_t number, const MacroItem& action) {
  const DialogItem* item = dialog->Items[number];
  if ((item->Kind != kListItem && item->Kind != kFramedListItem) ||
      item->ValueType != kByteValue || item->Variable == nullptr || WasRelativeChange_ModDialogTools)
    return {};
  const int32_t count = item->KindPart.List.EntryCount;
  const int32_t index = action.Value.Int16;
  const std::string list = "the list \"" + Field(item->IDName, sizeof item->IDName) +
                           "\" of the window \"" +
                           Field(dialog->WindowName, sizeof dialog->WindowName) + "\"";
  auto entry = [&](int32_t i) {
    char text[80] = {};
    GetListText_ModDialogUt(dialog, number, i + 1, text);
    return "\"" + Field(text, sizeof text) + "\"";
  };
  if (count < 1) return list + " holds no entry to choose";
  if (index < 0 || index >= count || index > 255)
    return list + " takes an entry from 0 to " + std::to_string(count - 1) + " (" + entry(0) +
           " to " + entry(count - 1) + "), not " + std::to_string(index) + ": nothing chosen";
  if (!ItemEnabled_ModDialogUt(dialog, number, index + 1))
    return "the entry " + std::to_string(index) + " (" + entry(index) + ") of " + list +
           " cannot be chosen now: nothing chosen";
  return {};
}

// The field gives the two values one text that tells a number (not "***", "Off" or "---").
bool SameNumberText(const std::string& a, const std::string& b) {
  return a == b && a.find_first_of("0123456789") != std::string::npos &&
         a.find('*') == std::string::npos;
}

// Why a recorded number cannot be played into a drag item: it lies beyond the values the item
// takes by more than the field's own rounding, and would be held at the limit without a word.
// Empty when it can; a change relative to the value held is held at the limits, as the user's
// drag is.
std::string NumberRefusal(DialogRecord* dialog, int32_t number, const MacroItem& action) {
  const DialogItem* item = dialog->Items[number];
  if (item->Kind != kDragItem || item->Variable == nullptr || WasRelativeChange_ModDialogTools)
    return {};
  double x = 0;
  switch (item->ValueType) {
    case kLongRealValue: x = action.Value.LReal; break;
    case kRealValue: x = action.Value.Real; break;
    case kInt32Value: x = action.Value.Int32; break;
    case kInt16Value: x = action.Value.Int16; break;
    default: return {};
  }
  // NaN and infinity are no value of a field, whatever road brings them (a recorded line, a
  // protocol's value).
  if (!std::isfinite(x))
    return "the item \"" + Field(item->IDName, sizeof item->IDName) + "\" of the window \"" +
           Field(dialog->WindowName, sizeof dialog->WindowName) + "\" takes a number, not " +
           (std::isnan(x) ? std::string("NaN") : std::string(x > 0 ? "INF" : "-INF")) +
           ": nothing set";
  // A value the variable holds as it holds the limit (a single real just past a limit that is
  // no single real) is taken.
  if (!(x < item->Minimum || x > item->Maximum)) return {};
  const double limit = x < item->Minimum ? item->Minimum : item->Maximum;
  if (item->ValueType == kRealValue && float(limit) == float(x)) return {};
  if ((item->ValueType == kInt32Value || item->ValueType == kInt16Value) &&
      std::round(limit) == x)
    return {};
  std::string low = qm::dialog::ShownValue(number, item->Minimum);
  std::string high = qm::dialog::ShownValue(number, item->Maximum);
  std::string given = qm::dialog::ShownValue(number, x);
  // What the field shows at its limit, or a macro line records there, is the limit: a partner
  // that writes back what Get answered, and a macro or protocol recorded at the limit, play
  // the limit (10.240 V for a top of 10.2396875 V), where the item holds it.
  if (SameNumberText(given, x < item->Minimum ? low : high)) return {};
  if ((item->ValueType == kLongRealValue || item->ValueType == kRealValue) &&
      SameNumberText(qm::dialog::RecordedValue(*item, x), qm::dialog::RecordedValue(*item, limit)))
    return {};
  // Where the field cannot show the value apart from a limit (a field too narrow for it), all
  // three are told whole.
  if (given == low || given == high) {
    const auto whole = [](double v) {
      char text[32];
      std::snprintf(text, sizeof text, "%.7g", v);
      return std::string(text);
    };
    low = whole(item->Minimum);
    high = whole(item->Maximum);
    given = whole(x);
  }
  return "the item \"" + Field(item->IDName, sizeof item->IDName) + "\" of the window \"" +
         Field(dialog->WindowName, sizeof dialog->WindowName) + "\" takes " + low + " to " +
         high + ", not " + given + ": nothing set";
}

void PlayItem(DialogRecord* dialog, int32_t number, const MacroItem& action, bool execute) {
  DialogItem* item = dialog->Items[number];
  if (action.AssignCommandKey) {
    if (action.ListSecondKey && item->Kind == kListItem) {
      ListPart& list = item->KindPart.List;
      list.SecondKey = action.Key;
      list.SecondChar = item->AnyModifiers && action.Key == 2 ? UpperAZ(action.Character)
                                                              : char(action.Character);
    } else {
      SetCommandKey_ModDialogUt(dialog, number, action.Key, char(action.Character),
                                action.Modifiers, action.AnyModifiers, action.KeyOnlyInFront);
    }
    return;
  }
  if (!IsExecutable_51(dialog, number) || SafeHelpProc_ModDialogTools(dialog->Procs.Help, number) ||
      (AuditBeforeProc_ModDialogTools != nullptr &&
       !AuditBeforeProc_ModDialogTools(dialog, number)))
    return;
  // A choice the list does not offer, or a number beyond a drag item's limits, is told and not
  // played: the item would run on the value it holds, or on the limit, as if the choice had
  // been made.
  if (execute) {
    if (const std::string refusal = ListRefusal(dialog, number, action); !refusal.empty()) {
      WriteAlertLine_TermIO(refusal);
      return;
    }
    if (const std::string refusal = NumberRefusal(dialog, number, action); !refusal.empty()) {
      WriteAlertLine_TermIO(refusal);
      return;
    }
  }
  // A replayed action is undone like a user's: what the item holds now is what an undo puts
  // back. The undo itself (no execution) leaves the last action alone.
  if (execute) StoreItemValue_ModDialog(dialog, number, dialog->LastAction, false);
  if (item->Variable != nullptr) {
    SetValue(dialog, number, action);
    CheckOneValue_ModDialogUt(dialog, number);
  }
  if (!execute) {
    WasRelativeChange_ModDialogTools = RelativeChange_ModDialogTools;
    RelativeChange_ModDialogTools = false;
  }
  ActiveKey_ModDialogTools = action.Key;
  ActiveChar_ModDialogTools = action.Character;
  ActiveModifiers_ModDialogTools = action.Modifiers;
  ActiveItem_ModDialogTools = number;
  ActiveSelectionMode_ModDialogTools = kSelectionFinished;
  if (execute && qm::dialog::MayExecuteItem(dialog, number)) {
    if (item->Kind == kButtonItem || item->Kind == kSwitchItem) SetInverted_56(number, true);
    SafeExecution_ModDialogTools(number, item->ExecuteProc);
  }
  if (IsOpen(dialog)) {
    item->Inverted = false;
    if (item->Kind == kListItem || item->Kind == kFramedListItem) DoEraseItem_58(number);
    UpdateItem_ModDialog(dialog, number);
  }
  if (AuditAfterProc_ModDialogTools != nullptr) AuditAfterProc_ModDialogTools(dialog, number);
  ActiveItem_ModDialogTools = 0;
  ActiveKey_ModDialogTools = 0;
  ActiveSelectionMode_ModDialogTools = kSelectionNone;
}

} // namespace

void PlaybackItem_ModDialog(DialogRecord* dialog, const MacroItem& macroItem, bool execute) {
  if (!IsOpen(dialog)) return;
  // The action may be the dialog's own last action, which the replay may overwrite.
  const MacroItem action = macroItem;
  DialogState state{};
  if (!GetState_ModDialogTools(state, dialog)) return;
  const int32_t number = action.ItemNumber;
  if (number == -2) {
    PlayMenu(action, execute);
  } else if (number == -1) {
    if (execute && dialog->Procs.NotProcessed != nullptr) {
      KeyCode key = action.Key;
      uint8_t character = action.Character;
      ModifierSet modifiers = action.Modifiers;
      dialog->Procs.NotProcessed(key, character, modifiers);
    }
  } else if (number >= 1 && number <= dialog->ItemCount) {
    PlayItem(dialog, number, action, execute);
  }
  WasRelativeChange_ModDialogTools = RelativeChange_ModDialogTools;
  RelativeChange_ModDialogTools = false;
  ResetState_ModDialogTools(state);
}

void Playback_ModDialog(DialogRecord* dialog, const MacroItem* macroItems, int high) {
  if (macroItems == nullptr) return;
  for (int i = 0; i <= high; ++i) {
    if (macroItems[i].ItemNumber == 0) return;
    PlaybackItem_ModDialog(dialog, macroItems[i], true);
  }
}

void RestoreLastValue_ModDialog(DialogRecord* dialog) {
  if (!IsOpen(dialog)) return;
  ConversionOK_ModDialogTools = true;
  // The last action holds the value itself: a relative change the macro recorder has pending
  // would add it to the present value instead. The undo is no change of its own to record, so
  // the pending state is left as it was.
  const bool was = WasRelativeChange_ModDialogTools;
  const bool pending = RelativeChange_ModDialogTools;
  WasRelativeChange_ModDialogTools = false;
  RelativeChange_ModDialogTools = false;
  PlaybackItem_ModDialog(dialog, dialog->LastAction, false);
  WasRelativeChange_ModDialogTools = was;
  RelativeChange_ModDialogTools = pending;
}
