// Item values: the display text of numeric and Boolean items, in-place editing with the line
// editor (numbers parsed back and clamped, passwords kept out of sight) and the capture of an
// item's value into a MacroItem.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "ANSIEvents.h"
#include "ANSITerm.h"
#include "Alert.h"
#include "Decode.h"
#include "EditState.h"
#include "Encode.h"
#include "Graphics.h"
#include "LineEditor.h"
#include "MacEnv.h"
#include "ModDialog.h"
#include "ModDialogIcons.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "ModMenus.h"
#include "Mouse.h"
#include "Strings.h"
#include "TermIO.h"

namespace qp = qm::platform;

namespace {

bool AlwaysExecute(const char*, int, int32_t) { return true; }

}  // namespace

qm::dialog::MayExecuteProc qm::dialog::MayExecute = AlwaysExecute;

bool qm::dialog::MayExecuteItem(DialogRecord* dialog, int32_t item) {
  if (dialog == nullptr) return false;
  return MayExecute == nullptr || MayExecute(dialog->WindowName, 79, item);
}

namespace {

using qm::dialog::Text;

// The item being edited in place and whether its text is a password being read.
int32_t EditedItem_ = 0;
bool ReadingPassword_ = false;

DialogItem* CurrentItem(int32_t number) { return qm::dialog::ItemOf(DialogPtr_ModDialog, number); }

void SetText(DialogItem& item, const std::string& s) {
  Assign_Strings(item.Text, 79, s.c_str(), int(s.size()));
}

std::string TrimLeft(const std::string& s) {
  const size_t p = s.find_first_not_of(' ');
  return p == std::string::npos ? std::string() : s.substr(p);
}

std::string TrimRight(const std::string& s) {
  const size_t p = s.find_last_not_of(' ');
  return p == std::string::npos ? std::string() : s.substr(0, p + 1);
}

std::string Upper(const std::string& s) {
  std::string u = s;
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return u;
}

int32_t ClampToInt32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return int32_t(std::lround(v));
}

// A value written back into an integer variable is held in the variable's range.
double RoundInto(double v, double lo, double hi) {
  if (!(v == v)) return 0;
  return std::clamp(std::round(v), lo, hi);
}

// The bound variable read as a number by the item's value type.
double ReadNumber(const DialogItem& item) {
  const void* v = item.Variable;
  switch (item.ValueType) {
    case kLongRealValue: return *static_cast<const double*>(v);
    case kRealValue: return *static_cast<const float*>(v);
    case kInt32Value: return *static_cast<const int32_t*>(v);
    case kInt16Value: return *static_cast<const int16_t*>(v);
    case kBooleanValue: return *static_cast<const uint8_t*>(v) != 0 ? 1 : 0;
    case kByteValue: return *static_cast<const uint8_t*>(v);
    default: return 0;
  }
}

void WriteNumber(DialogItem& item, double x) {
  void* v = item.Variable;
  switch (item.ValueType) {
    case kLongRealValue: *static_cast<double*>(v) = x; break;
    case kRealValue: *static_cast<float*>(v) = float(x); break;
    case kInt32Value:
      *static_cast<int32_t*>(v) = int32_t(RoundInto(x, -2147483648.0, 2147483647.0));
      break;
    case kInt16Value: *static_cast<int16_t*>(v) = int16_t(RoundInto(x, -32768, 32767)); break;
    case kBooleanValue: *static_cast<uint8_t*>(v) = x > 0 ? 1 : 0; break;
    case kByteValue: *static_cast<uint8_t*>(v) = uint8_t(RoundInto(x, 0, 255)); break;
    default: break;
  }
}

// Blanks in place of the zeros in front of a number's first significant digit.
void BlankLeadingZeros(char* text) {
  int i = 0;
  while (text[i] == ' ') ++i;
  while (text[i] == '0' && text[i + 1] == '0') text[i++] = ' ';
}

// The bound string of an edit item, at most `limit` characters.
std::string BoundString(const DialogItem& item, int limit) {
  return Text(static_cast<const char*>(item.Variable), std::max(limit, 0) - 1);
}

// Takes the unit, and an SI prefix standing in front of it, off the end of a typed number:
// "12 V" and, with the unit " V", also "2.5 mV" (the form the item shows) or "2.5mV". Only a
// unit that ends the text is taken off: "5 Vx" stays as it is, and is no number.
std::string WithoutUnit(const std::string& input, const std::string& unit) {
  if (unit.empty() || TrimLeft(TrimRight(unit)).empty()) return input;
  const std::string text = TrimRight(input);
  if (text.size() > unit.size() && text.compare(text.size() - unit.size(), unit.size(), unit) == 0)
    return text.substr(0, text.size() - unit.size());
  const std::string bare = TrimLeft(unit);
  if (bare.size() == unit.size() || text.size() <= bare.size() ||
      text.compare(text.size() - bare.size(), bare.size(), bare) != 0)
    return input;
  std::string number = TrimRight(text.substr(0, text.size() - bare.size()));
  // "2.5 m" -> "2.5m": the prefix letter follows the number directly.
  if (number.size() >= 2 && number.back() > '9' && number[number.size() - 2] == ' ')
    number.erase(number.size() - 2, 1);
  return number;
}

// The Mac Roman ohm sign, which units write.
constexpr char kOhmSign = '\xBD';

}  // namespace

// ---- display text ---------------------------------------------------------------------------------

bool ConvertReal_ModDialogTools(int32_t number, double x, int32_t fieldWidth) {
  DialogItem* item = CurrentItem(number);
  if (item == nullptr) return false;
  item->Text[0] = 0;
  if (x == 0 && item->ZeroText != 0) {
    Assign_Strings(item->Text, item->ZeroText == 1 ? "Off" : "---");
    return false;
  }
  x *= item->Scale;
  switch (item->NumberFormat) {
    case 0:
      Integer_Decode(ClampToInt32(x), item->Text, item->Precision);
      break;
    case 1:
      Fixed_Decode(x, item->Text, fieldWidth, item->Precision);
      BlankLeadingZeros(item->Text);
      break;
    case 2:
      Scientific_Decode(x, item->Text, item->Precision);
      break;
    case 3:
      if (std::fabs(x) < 1e-24) x = 0;
      Engineering_Decode(x, item->Text, item->Precision);
      break;
    default:
      break;
  }
  // The decoders write "INF" for either infinity; a field shows which one it holds.
  if (std::isinf(x) && x < 0) {
    std::string s = Text(item->Text);
    const size_t at = s.find("INF");
    if (at != std::string::npos) {
      if (at > 0 && s[at - 1] == ' ') s[at - 1] = '-';
      else s.insert(at, 1, '-');
      SetText(*item, s);
    }
  }
  return true;
}

bool DecodeInt32_ModDialogTools(int32_t number, int32_t value, int32_t fieldWidth) {
  DialogItem* item = CurrentItem(number);
  if (item == nullptr) return false;
  if (value == 0 && item->ZeroText != 0) return ConvertReal_ModDialogTools(number, 0, fieldWidth);
  if (item->NumberFormat != 0) return ConvertReal_ModDialogTools(number, value, fieldWidth);
  item->Text[0] = 0;
  Integer_Decode(value, item->Text, item->Precision);
  return true;
}

namespace {

// The display text of a number item for the value x (in the variable's units).
void ShowNumber(int32_t number, DialogItem* item, double x) {
  item->Text[0] = 0;
  const std::string unit = Text(item->Unit);
  const int32_t w = item->Width - int32_t(unit.size());
  bool converted = false;
  switch (item->ValueType) {
    case kLongRealValue:
    case kRealValue:
      converted = ConvertReal_ModDialogTools(number, x, w);
      break;
    case kInt32Value:
    case kInt16Value:
    case kByteValue:
      converted = DecodeInt32_ModDialogTools(number, ClampToInt32(x), w);
      break;
    default:
      return;
  }
  std::string s = Text(item->Text);
  if (!converted) {
    // "Off" stands where the number would; "---" is shown as it is. Neither has a unit.
    if (s == "Off" && item->Justification == 0 && item->Width >= 3)
      s.insert(0, size_t(item->Width - 2), ' ');
    SetText(*item, s);
    return;
  }
  if (item->Justification != 0)
    s = TrimLeft(s);
  else if (int32_t(s.size()) < w)
    s.insert(0, size_t(w) - s.size(), ' ');
  const size_t n = s.size();
  if (n >= 2 && static_cast<unsigned char>(s[n - 2]) > '9') {
    // "INF", "NAN" and the like get no unit.
  } else if (item->NumberFormat == 3 && !unit.empty() && unit[0] == ' ' && n >= 1) {
    if (s.back() == ' ') {
      s.pop_back();
      s += unit;
    } else if (static_cast<unsigned char>(s.back()) > '9') {
      // The SI prefix goes behind the unit's blank: 1.500m + " V" -> 1.500 mV.
      const char prefix = s.back();
      s.pop_back();
      s += ' ';
      s += prefix;
      s += unit.substr(1);
    } else {
      s += unit;
    }
  } else {
    s += unit;
  }
  SetText(*item, s);
}

}  // namespace

void ConvertToString_ModDialogTools(int32_t number) {
  DialogItem* item = CurrentItem(number);
  if (item == nullptr || item->Variable == nullptr) return;
  if (item->ValueType == kBooleanValue) {
    const std::string unit = Text(item->Unit);
    const int32_t w = item->Width - int32_t(unit.size());
    const bool on = qm::dialog::BoundBoolean(item);
    std::string s = item->Precision < 5 ? (on ? "T" : "F") : (on ? "TRUE" : "FALSE");
    if (item->Justification == 0 && int32_t(s.size()) < w) s.insert(0, size_t(w) - s.size(), ' ');
    SetText(*item, s + unit);
    return;
  }
  if (item->ValueType == kSet16Value || item->ValueType == kStringValue) {
    item->Text[0] = 0;  // sets and strings show nothing
    return;
  }
  ShowNumber(number, item, ReadNumber(*item));
}

namespace {

// A value as the item would show it, without the blanks that align it in the field.
std::string Shown(int32_t number, DialogItem* item, double x) {
  char saved[sizeof item->Text];
  std::memcpy(saved, item->Text, sizeof saved);
  ShowNumber(number, item, x);
  const std::string s = TrimLeft(TrimRight(Text(item->Text)));
  std::memcpy(item->Text, saved, sizeof saved);
  return s;
}

}  // namespace

std::string qm::dialog::ShownValue(int32_t number, double x) {
  DialogItem* item = CurrentItem(number);
  return item != nullptr ? Shown(number, item, x) : std::string();
}

std::string qm::dialog::RecordedValue(const DialogItem& item, double x) {
  char text[80] = "";
  switch (item.NumberFormat) {
    case 0: {
      const double r = std::round(x * item.Scale);
      const int32_t n = std::isfinite(r) ? int32_t(std::clamp(r, -2147483648.0, 2147483647.0)) : 0;
      Integer_Decode(n, text, item.Precision);
      break;
    }
    case 1:
      Fixed_Decode(x * item.Scale, text, 12, item.Precision);
      break;
    case 2:
      Scientific_Decode(x * item.Scale, text, item.Precision);
      break;
    case 3:
      Engineering_Decode(x * item.Scale, text, item.Precision);
      break;
    default:
      return {};
  }
  return Text(text);
}

bool qm::dialog::ReadFieldNumber(const DialogItem& item, const std::string& text, double& value) {
  std::string s = TrimLeft(TrimRight(text));
  // A partner quotes a text with blanks, as Get answers it ("5.000 V").
  if (s.size() >= 2 && (s[0] == '"' || s[0] == '\'') && s.back() == s[0])
    s = TrimLeft(TrimRight(s.substr(1, s.size() - 2)));
  if (s.empty()) return false;
  const std::string upper = Upper(s);
  // What the field shows for 0 reads back as 0: "Off" in any field, as typed; "---" where the
  // field shows it.
  if (upper == "OFF" || (item.ZeroText == 2 && s == "---")) {
    value = 0;
    return true;
  }
  const std::string unit = Text(item.Unit);
  std::string number = WithoutUnit(s, unit);
  // A text of plain letters writes the ohm sign "Ohm" or "O".
  const size_t ohm = unit.find(kOhmSign);
  for (const char* spelling : {"Ohm", "O"}) {
    if (number != s || ohm == std::string::npos) break;
    std::string plain = unit;
    plain.replace(ohm, 1, spelling);
    number = WithoutUnit(s, plain);
  }
  number = TrimLeft(TrimRight(number));
  if (number.empty()) return false;
  double x = 0;
  if (item.NumberFormat != 0) {
    if (Engineering_Encode(number.c_str(), int(number.size()) - 1, x) >= 0) return false;
  } else if (!ReadWholeNumber(number.c_str(), int(number.size()) - 1, x)) {
    return false;
  }
  // NaN and infinity are no value of a field.
  if (!std::isfinite(x)) return false;
  value = x;
  return true;
}

namespace {

// Tells at once what became of a typed number that the item did not take as typed: a text that
// is no number keeps the value, one beyond a limit is held at that limit. Both beep.
void TellEntry(int32_t number, DialogItem* item, const std::string& typed, bool isNumber,
               double parsed, double kept) {
  std::string line = "\"" + typed + "\"";
  if (!isNumber)
    line += " is no number: " + Shown(number, item, kept) + " kept.";
  else if (parsed < item->Minimum)
    line += " is below the lowest value: " + Shown(number, item, item->Minimum) + " used.";
  else if (parsed > item->Maximum)
    line += " is above the highest value: " + Shown(number, item, item->Maximum) + " used.";
  else
    return;
  WriteAlertLine_TermIO(line);
}

}  // namespace

// ---- in-place editing -------------------------------------------------------------------------------

void FilterGlueProc_24(KeyCode& key, uint8_t& character, ModifierSet& modifiers) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogState state{};
  if (!GetState_ModDialogTools(state, dialog)) return;
  DialogItem* item = qm::dialog::ItemOf(dialog, EditedItem_);
  if (ReadingPassword_ && item != nullptr && item->Variable != nullptr) {
    char* secret = static_cast<char*>(item->Variable);
    // The field takes Width - 1 characters, as any edited text of the item.
    const int32_t limit = item->Width - 1;
    const int32_t length = Length_Strings(secret, std::max<int>(item->Width, 0));
    if (key == 2) {
      if (character >= 32) {
        if (length < limit) {
          secret[length] = char(character);
          secret[length + 1] = 0;
          character = '*';
        } else {
          key = 1;  // a password longer than the field is swallowed
        }
      } else if (character == 8) {
        if (length > 0) secret[length - 1] = 0;
        key = 46;  // the line editor rubs out its last star
        character = 0;
      } else if (character == 27) {
        secret[0] = 0;
      } else if (character != 9 && character != 13) {
        key = 1;
      }
    } else if (key == 46) {
      if (length > 0) secret[length - 1] = 0;
    } else if ((key >= 3 && key <= 45) || key == 47 || key >= 63) {
      key = 1;
    }
  }
  GlobalEventFilter_ModDialog(dialog->Terminal, dialog, key, character, modifiers, false);
  ResetState_ModDialogTools(state);
  if (dialog->Terminal != nullptr) SGR_ANSITerm(dialog->Terminal, 1);
}

bool DoEditText_ModDialogTools(int32_t number, const Rect& rect, bool editVariable,
                               bool drawShadow) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogItem* item = CurrentItem(number);
  if (item == nullptr || item->Variable == nullptr) return false;
  if (editVariable && item->ValueType != kStringValue) return false;
  DialogState state{};
  if (!GetState_ModDialogTools(state, dialog)) return false;
  qp::DrawPort* port = qp::CurrentPort();
  SetEditCursor_Mouse();
  const qp::Color16 back = port->state().back;
  port->setBackColor(qp::kWhite16);
  port->rect(qp::ShapeVerb::Erase, qm::dialog::PortRect(rect));
  port->setBackColor(back);
  if (drawShadow) {
    const qp::Color16 fore = port->state().fore;
    port->setForeColor(qp::Color16{65535, 0, 0});
    DrawDropShadow_ModDialogIcons(number);
    port->setForeColor(fore);
  }

  const bool password = editVariable && item->Kind == kEditTextItem && item->Password;
  if (password) {
    static_cast<char*>(item->Variable)[0] = 0;
    ReadingPassword_ = true;
    qm::lineedit::PasswordEdit = true;
  }
  const int32_t savedEditedItem = EditedItem_;
  EditedItem_ = number;

  const int32_t x = rect.left + (item->Justification != 0 ? 3 : item->TextOffset);
  const int32_t y = rect.top + item->Baseline;
  const int32_t right = rect.right - 1;
  std::string start;
  int32_t maxLength = 0;
  if (editVariable) {
    start = BoundString(*item, item->Width - 1);
    maxLength = item->Width - 1;
  } else {
    start = TrimRight(TrimLeft(Text(item->Text)));
    maxLength = 158;
  }
  char text[256] = {};
  Assign_Strings(text, start.c_str(), int(start.size()));

  const FilterProc_LineEditorType savedFilter = FilterProc_LineEditor;
  TerminalRecord* savedConsole = Console_EditState;
  const bool savedEscape = qm::lineedit::EscapeCancels;
  // Escape cancels the edit: the item keeps its value and shows it again.
  qm::lineedit::EscapeCancels = true;
  FilterProc_LineEditor = FilterGlueProc_24;
  Console_EditState = dialog->Terminal;
  SetFont_ModDialogUt(dialog->GraphWin, item->Font, item->Size, item->Style);
  DECKPNM_ANSITerm(dialog->Terminal);
  double wx = 0, wy = 0, wRight = 0, wBottom = 0;
  LocalToWindow_Graphics(dialog->GraphWin, x, y, wx, wy);
  LocalToWindow_Graphics(dialog->GraphWin, right, y, wRight, wBottom);
  ReadClearGraphicsString_LineEditor(dialog->GraphWin, wx, wy, wRight - wx, text, 255,
                                     std::max<int32_t>(maxLength, 0),
                                     qm::dialog::PortRect(rect));
  if (password) {
    const std::string secret = BoundString(*item, item->Width - 1);
    Assign_Strings(text, secret.c_str(), int(secret.size()));
  }
  DECKPAM_ANSITerm(dialog->Terminal);
  ActivateWindowParameters_Graphics(dialog->GraphWin);
  const DialogItem* tmpl = dialog->Items[0];
  SetFont_ModDialogUt(dialog->GraphWin, tmpl->Font, tmpl->Size, tmpl->Style);
  FilterProc_LineEditor = savedFilter;
  Console_EditState = savedConsole;
  qm::lineedit::EscapeCancels = savedEscape;
  SetArrowCursor_Mouse();
  if (drawShadow) DrawDropShadow_ModDialogIcons(number);
  ReadingPassword_ = false;
  qm::lineedit::PasswordEdit = false;
  EditedItem_ = savedEditedItem;

  const KeyCode key = LastKeyCode_LineEditor;
  const uint8_t character = LastKeyChar_LineEditor;
  const bool tab = key == 2 && character == 9;
  const bool accepted = (key == 2 && (character == 13 || tab)) || key == 17 || key == 48 ||
                        key == 49;
  // TAB goes on to the dialog, which moves to the next edit item.
  if (tab) qm::lineedit::Terminal.readAgain(dialog->Terminal);
  ResetState_ModDialogTools(state);
  if (!accepted) {
    // What was typed of a cancelled password does not become the password.
    if (password) static_cast<char*>(item->Variable)[0] = 0;
    return false;
  }

  ConversionOK_ModDialogTools = false;
  std::string input = Text(text);
  if (editVariable) {
    const int32_t limit = std::min<int32_t>(160, item->Width) - 1;
    char* bound = static_cast<char*>(item->Variable);
    Assign_Strings(bound, std::max(limit, 0), input.c_str(), int(input.size()));
    return true;
  }
  if (input.empty()) return true;
  if (input == Text(item->Text) || input == start) {
    // Accepted as offered: the value stays exactly as it was, however it is rounded for show.
    InputString_ModDialogTools[0] = 0;
    return true;
  }
  input = TrimLeft(input);
  Assign_Strings(InputString_ModDialogTools, input.c_str(), int(input.size()));
  const std::string upper = Upper(input.substr(0, 39));
  if (item->ValueType == kBooleanValue) {
    const char first = upper.empty() ? 0 : upper[0];
    if (first == 'F' || first == 'L' || first == 'H' || first == 'T') {
      qm::dialog::SetBoundBoolean(item, first == 'H' || first == 'T');
      ConversionOK_ModDialogTools = true;
    } else {
      Beep_Alert();
    }
    return true;
  }
  const double old = ReadNumber(*item);
  const std::string typed = TrimRight(Text(InputString_ModDialogTools));
  double written = 0;
  ConversionOK_ModDialogTools = qm::dialog::ReadFieldNumber(*item, input, written);
  if (!ConversionOK_ModDialogTools) {
    // A text that is no number of the item (NaN and infinity included) is refused: the value
    // stays, and the user is told.
    TellEntry(number, item, typed, false, 0, old);
    return true;
  }
  // A number beyond a limit is held at that limit, and the user is told.
  const double unlimited = item->Scale != 0 ? written / item->Scale : written;
  double value = unlimited;
  if (value < item->Minimum)
    value = item->Minimum;
  else if (value > item->Maximum)
    value = item->Maximum;
  TellEntry(number, item, typed, true, unlimited, value);
  WriteNumber(*item, value);
  return true;
}

// ---- capturing a value -------------------------------------------------------------------------------

namespace {

// A recorded change that the value's type cannot hold is held at the largest one of its sign:
// wrapped, it would send a replay the other way.
template <typename T> T HeldChange(int64_t change) {
  return T(std::clamp<int64_t>(change, std::numeric_limits<T>::min(),
                               std::numeric_limits<T>::max()));
}

}  // namespace

void StoreItemValue_ModDialogTools(DialogRecord* dialog, int32_t number, MacroItem& action,
                                   bool relative) {
  // The last action may be the target: what it held is read before it is overwritten.
  const MacroItem last = dialog != nullptr ? dialog->LastAction : MacroItem{};
  action = MacroItem{};
  action.ItemNumber = -1;
  action.Key = ActiveKey_ModDialogTools;
  action.Character = ActiveChar_ModDialogTools;
  action.Modifiers = ActiveModifiers_ModDialogTools;
  if (dialog == nullptr || !dialog->Open) return;
  const char* name = CombinedNames_MacEnv ? dialog->IDName : dialog->WindowName;
  Assign_Strings(action.WindowName, 79, name, 79);
  action.ItemNumber = int16_t(std::clamp<int32_t>(number, -32768, 32767));
  const bool rel = relative && WasRelativeChange_ModDialogTools;
  if (number == -1) return;
  if (number == -2) {
    Assign_Strings(action.WindowName, "@");
    action.MenuNumber = SelectedMenu_ModMenus;
    action.Value.Int32 = SelectedItem_ModMenus;
    GetMenuName_ModMenus(SelectedMenu_ModMenus, action.Text, 79);
    return;
  }
  if (number < -2 || number > dialog->ItemCount) {
    action.ItemNumber = 0;
    return;
  }
  const DialogItem* item = dialog->Items[number];
  action.AnyModifiers = item->AnyModifiers;
  if (item->Variable == nullptr) return;
  const void* v = item->Variable;
  MacroValue& out = action.Value;
  switch (item->ValueType) {
    case kLongRealValue: {
      const double x = *static_cast<const double*>(v);
      out.LReal = rel ? x - last.Value.LReal : x;
      break;
    }
    case kRealValue: {
      const float x = *static_cast<const float*>(v);
      out.Real = rel ? x - last.Value.Real : x;
      break;
    }
    case kInt32Value: {
      const int32_t x = *static_cast<const int32_t*>(v);
      out.Int32 = rel ? HeldChange<int32_t>(int64_t(x) - last.Value.Int32) : x;
      break;
    }
    case kInt16Value: {
      const int16_t x = *static_cast<const int16_t*>(v);
      out.Int16 = rel ? HeldChange<int16_t>(int64_t(x) - last.Value.Int16) : x;
      break;
    }
    case kSet16Value: {
      const uint16_t set = *static_cast<const uint16_t*>(v);
      if (!rel) {
        out.Words[0] = set;
        if (item->Kind == kMultiCheckItem) out.Words[2] = uint16_t(item->KindPart.Boxes.LastHit);
        break;
      }
      const uint16_t changed = uint16_t(set ^ last.Value.Words[0]);
      int16_t bit = 16;
      for (int16_t b = 0; b < 16; ++b)
        if (changed & (1u << b)) {
          bit = b;
          break;
        }
      out.Int16 = bit == 16 ? 0 : int16_t((set & (1u << bit)) ? bit : -bit);
      out.Words[2] = uint16_t(bit);
      break;
    }
    case kBooleanValue:
      out.Bytes[0] = *static_cast<const uint8_t*>(v);
      break;
    case kByteValue: {
      const int16_t x = *static_cast<const uint8_t*>(v);
      out.Int16 = rel ? int16_t(x - last.Value.Int16) : x;
      if (item->Kind == kListItem && item->KindPart.List.SecondaryAdr != nullptr) {
        const uint16_t secondary = uint16_t(*item->KindPart.List.SecondaryAdr);
        out.Words[1] = rel ? uint16_t(secondary & ~last.Value.Words[1]) : secondary;
      }
      break;
    }
    case kStringValue:
      // A password never leaves its item: macros and the batch channel get an empty text.
      if (!(item->Kind == kEditTextItem && item->Password)) {
        const std::string s = BoundString(*item, std::min<int>(item->Width - 1, 79));
        Assign_Strings(action.Text, 79, s.c_str(), int(s.size()));
      }
      break;
  }
  if (relative) {
    WasRelativeChange_ModDialogTools = RelativeChange_ModDialogTools;
    RelativeChange_ModDialogTools = false;
  }
}
