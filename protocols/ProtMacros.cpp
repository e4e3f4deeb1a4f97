// protocols/ProtMacros.cpp
#include "ProtMacros.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "Amplifier.h"
#include "Decode.h"
#include "Encode.h"
#include "FormulaLink.h"
#include "IOControlsLink.h"
#include "ITCBase.h"
#include "LongMath.h"
#include "MacroItem.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModMenus.h"
#include "Parser.h"
#include "ProtDialog.h"
#include "ProtRun.h"
#include "ProtRunProcs.h"
#include "RemoteLink.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimGen.h"
#include "Strings.h"
#include "TermIO.h"

namespace {

using qm::dialog::Text;

std::string Field(const char* s, size_t capacity) { return std::string(s, strnlen(s, capacity)); }

std::string Cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

std::string Engineering(double x, int width) {
  char text[64] = "";
  Engineering_Decode(x, text, width);
  return text;
}

void ShowResult(const std::string& text) { qm::SetResultLine(text.c_str(), int(text.size()) - 1); }

void Log(const std::string& line) {
  if (!Settings_Setup.WriteEvents) return;
  const std::string cut = Cut(line, 128);
  WriteEvent_ProtRunProcs(cut.c_str(), int(cut.size()));
}

void Copy(const std::string& from, char* to, int high) {
  if (to == nullptr || high < 0) return;
  Assign_Strings(to, high, from.c_str(), int(from.size()));
}

ParamDescriptor* UserParam(int32_t n) {
  SettingsRecord& s = Settings_Setup;
  ParamDescriptor* const all[10] = {&s.UserParam1, &s.UserParam2, &s.UserParam3, &s.UserParam4,
                                    &s.UserParam5, &s.UserParam6, &s.UserParam7, &s.UserParam8,
                                    &s.UserParam9, &s.UserParam10};
  return n >= 0 && n < 10 ? all[n] : nullptr;
}

// The remainder of the truncating integer division of the rounded operands; 0 outside the
// range in which both are integers.
double Mod(double t, double c) {
  if (t >= -2147483647.0 && t <= 2147483647.0 && c <= 2147483647.0 && c > 0.999)
    return double(std::llround(t) % std::llround(c));
  return 0.0;
}

// k: 0 =, 1 INC, 2 DEC, 3 MUL, 4 DIV.
void Combine(int k, double& t, double v) {
  switch (k) {
  case 0: t = v; break;
  case 1: t = t + v; break;
  case 2: t = t - v; break;
  case 3: t = t * v; break;
  case 4: t = t / v; break;
  default: break;
  }
}

bool IsTitlePlaceholder(const std::string& text) {
  static const char kTitle[] = "-- title --";
  if (text.size() != sizeof kTitle - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != kTitle[i]) return false;
  }
  return true;
}

// Asks the user for the target's new value: a number entry (the text as prompt, or "Enter "
// + the target's name) or, for "d|message|b1|b2|b3", a choice whose button number becomes the
// value. The default is the target's present value.
void Input(const std::string& text, const std::string& targetName, double& t) {
  if (text.size() >= 2 && text[0] >= '0' && text[0] <= '3' && text[1] == '|') {
    std::string parts[4];
    size_t part = 0;
    for (size_t i = 2; i < text.size() && part < 4; ++i) {
      if (text[i] == '|')
        ++part;
      else if (parts[part].size() < 127)
        parts[part] += text[i];
    }
    int button = text[0] - '0';
    if (button > 0 && parts[button].empty()) button = 0;
    const int chosen = Choice_Alert(parts[0], parts[1], parts[2], parts[3], button);
    if (chosen >= 1 && chosen <= 3) t = chosen;
    return;
  }
  std::string prompt;
  if (text.empty() || IsTitlePlaceholder(text))
    prompt = "Enter " + targetName + ":";
  else
    prompt = Cut(text, 63);
  t = Real_Alert(prompt.c_str(), int(prompt.size()) - 1, t);
}

bool Equation(const std::string& equation, double& result, std::string& error) {
  ParserExtensionArgs args{};
  qm::Formulas.initExtensionArgs(args);
  char message[256] = "";
  int32_t position = 0;
  // The parser reads up to the end of its array, which must hold the NUL after the text.
  char text[256] = "";
  Assign_Strings(text, 255, equation.c_str(), int(equation.size()));
  if (StringToReal_Parser(text, 255, result, message, 255, position, qm::Formulas.nameHook,
                          &args))
    return true;
  error = message;
  return false;
}

// Reads the source item of an operation and combines it into t; the message of the reference
// and the result goes to the result line and the protocol log.
bool ReadOperand(const std::string& reference, int k, double& t) {
  double v = 0;
  bool isNumber = false;
  char text[256] = "";
  char message[256] = "";
  if (!GetItemValue_ProtMacros(reference.c_str(), int(reference.size()) - 1, false, true, v,
                               isNumber, text, 255, message, 255)) {
    WriteAlertLine_TermIO(std::string_view(message));
    return false;
  }
  Combine(k, t, v);
  const std::string line = reference + " = " + Engineering(t, 12);
  ShowResult(line);
  Log("       GET Value: " + line);
  return true;
}

// The operations on sources that value and SetDAC events share, counted from the first item
// operation (value 7, SetDAC 5): 0..4 item, 5..9 amplifier parameter, 10..14 user value,
// 15..19 analysis result, 20 equation, 21 input, 22 the last batch value. FALSE only for a
// failed item reading.
bool SourceOperation(int32_t op, uint8_t source, const std::string& text,
                     const std::string& targetName, double& t) {
  if (op < 0) return true;
  if (op <= 4) return text.empty() || ReadOperand(text, op, t);
  if (op <= 9) {
    double v = 0;
    if (source <= MaxParamsM1_Amplifier() && GetParam_Amplifier(source, v)) Combine(op - 5, t, v);
    return true;
  }
  if (op <= 14) {
    if (source <= 31) Combine(op - 10, t, Settings_Setup.Value[source]);
    return true;
  }
  if (op <= 19) {
    Combine(op - 15, t, qm::RunServices.lastAnalysisResult(int32_t(source) + 1));
    return true;
  }
  switch (op) {
  case 20: {
    double result = 0;
    std::string error;
    if (Equation(text, result, error)) {
      t = result;
      ShowResult(Engineering(result, 9));
    }
    return true;
  }
  case 21:
    Input(text, targetName, t);
    return true;
  case 22:
    t = LastValue_TSCommIO;
    return true;
  default:
    return true;
  }
}

// The display text of a dialog item (its value as the item shows it).
std::string DisplayText(DialogRecord* dialog, int32_t item) {
  DialogRecord* saved = DialogPtr_ModDialog;
  DialogPtr_ModDialog = dialog;
  ConvertToString_ModDialogTools(item);
  DialogPtr_ModDialog = saved;
  const DialogItem* it = qm::dialog::ItemOf(dialog, item);
  return it != nullptr ? Text(it->Text) : std::string();
}

std::string BoundString(const DialogItem& item) {
  if (item.Variable == nullptr) return std::string();
  return Text(static_cast<const char*>(item.Variable), std::max<int>(item.Width, 1));
}

// Reads the bound variable as a number by its type; FALSE for a string or no variable.
bool BoundNumber(const DialogItem& item, double& value) {
  const void* v = item.Variable;
  if (v == nullptr) return false;
  switch (item.ValueType) {
  case kLongRealValue: value = *static_cast<const double*>(v); return true;
  case kRealValue: value = *static_cast<const float*>(v); return true;
  case kInt32Value: value = *static_cast<const int32_t*>(v); return true;
  case kInt16Value: value = *static_cast<const int16_t*>(v); return true;
  case kSet16Value: value = *static_cast<const uint16_t*>(v); return true;
  case kBooleanValue: value = *static_cast<const uint8_t*>(v) != 0 ? 1 : 0; return true;
  case kByteValue: value = *static_cast<const uint8_t*>(v); return true;
  default: return false;
  }
}

bool Readable(uint8_t kind) {
  switch (kind) {
  case kSwitchItem: case kRadioButtonItem: case kCheckBoxItem: case kMultiCheckItem:
  case kTextItem: case kFramedTextItem: case kFramedNumberItem: case kFramedBoolItem:
  case kDragItem: case kEditTextItem: case kListItem: case kFramedListItem: case kPaneItem:
    return true;
  default:
    return false;
  }
}

// As Readable, without plain texts: a copy sets the item as the user would.
bool Settable(uint8_t kind) { return kind != kTextItem && Readable(kind); }

// The macro line that copies r into the copy target (by the copy mode); shown in the result
// line. FALSE with the reason in message.
bool CopyCommand(const ValueParams& p, double r, std::string& command, std::string& message) {
  const std::string target = Field(p.CopyTarget, sizeof p.CopyTarget);
  DialogRecord* dialog = nullptr;
  MacroItem reference{};
  if (!qm::Remote.getDialogItem(target.c_str(), int(target.size()) - 1, 0, dialog, reference)) {
    message = " ## Error: target item not found ## ";
    return false;
  }
  if (reference.ItemNumber == -2) {
    if (p.CopyMode != 1) {
      message = " ## Error: illegal operation ## ";
      return false;
    }
    command = target + (std::fabs(r) > 0.001 ? " checked" : " unchecked");
    ShowResult(command);
    return true;
  }
  const int32_t number = reference.ItemNumber;
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr || !Settable(item->Kind)) {
    message = " ## Error: illegal Item Kind ## ";
    return false;
  }
  UpdateItem_ModDialog(dialog, number);
  double c = 0;
  switch (item->ValueType) {
  case kStringValue:
    if (p.CopyMode != 1) {
      message = " ## Error: only \"copy to\" this item allowed (string type) ## ";
      return false;
    }
    break;
  case kSet16Value:
  case kBooleanValue:
    message = " ## Error: illegal Pointer Kind ## ";
    return false;
  default:
    (void)BoundNumber(*item, c);
    break;
  }
  double x = 0;
  switch (p.CopyMode) {
  case 1: x = r; break;
  case 2: x = r + c; break;
  case 3: x = r * c; break;
  default:
    message = " ## Error: illegal operation ## ";
    return false;
  }
  std::string value;
  switch (item->ValueType) {
  case kInt32Value:
  case kInt16Value:
  case kByteValue:
    value = std::to_string(std::llround(x));
    break;
  case kLongRealValue:
  case kRealValue:
    // An item shows the variable times its scale; the command gives what the user would type.
    if (item->Scale != 0) x *= item->Scale;
    value = Engineering(x, 12);
    break;
  default:
    value = Engineering(x, 12);
    break;
  }
  command = target + " " + value;
  ShowResult(command);
  return true;
}

// The work a played line set off was refused, or failed, since the alert record held `from`
// entries: a refusal or failure was told, or a question answered so that its work was left
// undone, and the work did not mark itself done (what fails after that is a further step).
bool PlayedWorkRefused(size_t from) {
  const std::vector<qm::AlertEntry>& record = qm::AlertRecord();
  bool refused = false;
  for (size_t i = std::min(from, record.size()); i < record.size(); ++i) {
    const qm::AlertEntry& e = record[i];
    if (e.kind == qm::AlertKind::WorkDone) return false;
    if (e.kind == qm::AlertKind::Failure || (e.kind == qm::AlertKind::Question && e.declined))
      refused = true;
  }
  return refused;
}

}  // namespace

bool MacroRunning_ProtMacros() { return PlaybackActive_MacrosTools; }

bool ExecuteMacroText_ProtMacros(const char* text, int high) {
  // The runner must not be entered again while the line works.
  State_StimBase.SkipPeriodic = true;
  const bool wasPlaying = PlaybackActive_MacrosTools;
  char line[257] = "";
  if (text != nullptr && high >= 0) Assign_Strings(line, 256, text, high);
  // The player cuts the line to its value; the report names the whole line.
  const std::string whole(line);
  // A line whose item refuses its work (a sequence button while this protocol runs) has not
  // done what the event asks: the event fails with the refusal the user was shown.
  const size_t told = qm::AlertRecord().size();
  bool result;
  if (const std::string missing = qm::Remote.missingInLine(line, int(sizeof line) - 1);
      !missing.empty()) {
    // A line naming an item its window lacks (written outside the editor, or by another
    // version) would play nothing and the run would go on as if it had: the event fails with
    // the cause a partner's Set line of it is refused with.
    WriteAlertLine_TermIO(missing);
    result = false;
  } else if (!qm::Remote.executeString(line, int(sizeof line) - 1)) {
    WriteAlertLine_TermIO(Cut(" ## Error in Command text: " + whole + " ## ", 256));
    result = false;
  } else if (!wasPlaying) {
    result = qm::Remote.waitForMacroCompletion() && !PlayedWorkRefused(told);
  } else {
    result = !PlayedWorkRefused(told);
  }
  State_StimBase.SkipPeriodic = false;
  return result;
}

bool ExecuteValueEvent_ProtMacros(ValueParams& p) {
  bool success = true;
  double* target = nullptr;
  ParamDescriptor* param = nullptr;
  std::string name;
  if (p.ValueTarget <= 9) {
    param = UserParam(p.ValueTarget);
    target = &param->Value;
    name = "User Parameter " + std::to_string(p.ValueTarget + 1);
  } else if (p.ValueTarget >= 11 && p.ValueTarget <= 42) {
    const int n = p.ValueTarget - 11;
    target = &Settings_Setup.Value[n];
    name = Field(Settings_Setup.ValueName[n], sizeof Settings_Setup.ValueName[n]);
  } else {
    WriteAlertLine_TermIO("Failed - SET Value: illegal target index.");
    return false;
  }
  double& t = *target;
  const std::string text = Field(p.ValueText, sizeof p.ValueText);
  if (p.ValueOp <= 4)
    Combine(p.ValueOp, t, p.Value);
  else if (p.ValueOp == 5)
    t = Mod(t, p.Value);
  else if (p.ValueOp >= 7 && p.ValueOp <= 29)
    success = SourceOperation(p.ValueOp - 7, p.ValueSource, text, name, t);

  if (param != nullptr) {
    param->EnteredValue = param->Value;
    qm::IOWindow.updateUsers();
  } else {
    qm::IOWindow.updateValue(p.ValueTarget - 11);
  }

  if (success && p.CopyMode != 0 && p.CopyTarget[0] != '\0') {
    std::string command, message;
    if (!CopyCommand(p, t, command, message)) {
      WriteAlertLine_TermIO(std::string_view(message));
      Log(message);
      success = false;
    } else if (ExecuteMacroText_ProtMacros(command.c_str(), int(command.size()) - 1)) {
      Log("       SET Value: " + command);
    } else {
      Log("Failed - SET Value: " + command);
      success = false;
    }
  }
  return success;
}

bool ExecuteSetDacEvent_ProtMacros(SetDacParams& p) {
  // A channel the interface does not have plays nothing: the event fails naming it.
  const int32_t channels = std::clamp<int32_t>(NumberDacChannels_ITCBase, 0, 8);
  if (p.DacChannel >= channels) {
    WriteAlertLine_TermIO(" ## SetDAC: DA-" + std::to_string(p.DacChannel) + " not found: " +
                          (channels > 0 ? "the interface has DA-0 to DA-" +
                                              std::to_string(channels - 1)
                                        : std::string("the interface has no DA channel")) +
                          " ## ");
    return false;
  }
  const bool scaled = p.Scaled != 0;
  double w = qm::IOWindow.dacValue(p.DacChannel, scaled);
  bool success = true;
  const std::string text = Field(p.DacText, sizeof p.DacText);
  switch (p.DacOp) {
  case 0: w = p.DacValue; break;
  case 1: w += p.DacValue; break;
  case 2: w *= p.DacValue; break;
  case 3: w = Mod(w, p.DacValue); break;
  case 4: break;
  default:
    if (p.DacOp <= 27) {
      const std::string name =
          p.DacChannel <= 31
              ? Field(Settings_Setup.ValueName[p.DacChannel], sizeof Settings_Setup.ValueName[0])
              : std::string();
      success = SourceOperation(p.DacOp - 5, p.DacSource, text, name, w);
    }
    break;
  }
  if (success) {
    w = ScaledDacValue_StimGen(w, p.DacChannel, false);
    qm::IOWindow.setDac(p.DacChannel, w, scaled);
  }
  return success;
}

bool TimeToValue_ProtMacros(const char* text, int high, int32_t p, double& seconds) {
  if (text == nullptr || high < 0 || p < 0) return false;
  const int32_t length = int32_t(strnlen(text, size_t(high) + 1));
  if (p + 7 >= length) return false;
  if (text[p] == ' ' || text[p + 2] != ':' || text[p + 5] != ':') return false;
  auto d = [&](int32_t i) { return double(int(text[i]) - int('0')); };
  seconds = d(p) * 36000 + d(p + 1) * 3600 + d(p + 3) * 600 + d(p + 4) * 60 + d(p + 6) * 10 +
            d(p + 7);
  if (p + 9 < length && text[p + 8] == '.') {
    seconds += d(p + 9) / 10;
    if (p + 10 < length) {
      seconds += d(p + 10) / 100;
      if (p + 11 < length) seconds += d(p + 11) / 1000;
    }
  }
  return true;
}

bool GetItemValue_ProtMacros(const char* reference, int referenceHigh, bool asText,
                             bool timeAllowed, double& value, bool& isNumber, char* text,
                             int textHigh, char* message, int messageHigh) {
  isNumber = true;
  value = NaN_LongMath;
  Copy("", text, textHigh);
  Copy("", message, messageHigh);
  const std::string ref = reference != nullptr ? Text(reference, referenceHigh) : std::string();
  DialogRecord* dialog = nullptr;
  MacroItem source{};
  if (!qm::Remote.getDialogItem(ref.c_str(), int(ref.size()) - 1, 0, dialog, source)) {
    Copy(" ## Error: source item not found ## ", message, messageHigh);
    return false;
  }
  if (source.ItemNumber == -2) {
    const MenuHandle menu = MenuHandle(source.MenuNumber);
    const auto item = int16_t(source.Value.Int32);
    if (asText) {
      if (text != nullptr && textHigh >= 0) GetItemText_ModMenus(menu, item, text, textHigh);
      isNumber = false;
    } else {
      value = GetItemEnabled_ModMenus(menu, item) && GetItemChecked_ModMenus(menu, item) ? 1 : 0;
    }
    return true;
  }
  const int32_t number = source.ItemNumber;
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr || !Readable(item->Kind)) {
    Copy(" ## Error: illegal Item Kind ## ", message, messageHigh);
    return false;
  }
  UpdateItem_ModDialog(dialog, number);
  std::string shown;
  switch (item->Kind) {
  case kSwitchItem:
  case kPaneItem:
    shown = item->KindPart.Caption != nullptr ? Text(item->KindPart.Caption, 79) : Text(item->Text);
    break;
  case kTextItem:
  case kFramedTextItem:
    shown = BoundString(*item);
    break;
  case kEditTextItem:
    shown = item->Password ? "hidden" : BoundString(*item);
    break;
  default:
    shown = item->ValueType == kStringValue ? BoundString(*item) : DisplayText(dialog, number);
    break;
  }
  Copy(shown, text, textHigh);
  if (asText) return true;
  if (item->ValueType != kStringValue) {
    if (!BoundNumber(*item, value)) isNumber = false;
    return true;
  }
  if (timeAllowed) {
    double seconds = 0;
    if (TimeToValue_ProtMacros(shown.c_str(), int(shown.size()) - 1, 0, seconds)) {
      value = seconds;
      return true;
    }
    double v = 0;
    if (!shown.empty() && Engineering_Encode(shown.c_str(), int(shown.size()) - 1, v) == -1) {
      value = v;
      return true;
    }
  }
  value = NaN_LongMath;
  isNumber = false;
  return true;
}

void InterpretAndAssignComment_ProtMacros(const char* comment, int high, char* out, int outHigh) {
  if (comment == nullptr || high < 0 || comment[0] == '\0') return;
  const std::string c = Text(comment, high);
  const int start = SearchCap_Strings(c.c_str(), int(c.size()) - 1, "[ICON", 0);
  if (start < 0) {
    Copy(c, out, outHigh);
    return;
  }
  const size_t from = size_t(start) + 5;
  const size_t close = c.find(']', from);
  const std::string reference =
      Cut(c.substr(from, close == std::string::npos ? std::string::npos : close - from), 127);
  double value = 0;
  bool isNumber = false;
  char text[256] = "";
  char message[256] = "";
  if (!GetItemValue_ProtMacros(reference.c_str(), int(reference.size()) - 1, true, false, value,
                               isNumber, text, 255, message, 255)) {
    WriteAlertLine_TermIO(std::string_view(message));
    Copy(c, out, outHigh);
    return;
  }
  std::string expanded = c.substr(0, size_t(start)) + text;
  if (close != std::string::npos) expanded += c.substr(close + 1);
  Copy(Cut(expanded, 79), out, outHigh);
}

bool CheckGetValue_ProtMacros(ValueParams& p, char* message, int high) {
  Copy("", message, high);
  const uint8_t op = p.ValueOp;
  if (op >= 12 && op <= 16) {
    if (p.ValueSource > MaxParamsM1_Amplifier()) p.ValueSource = 0;
  } else if (op >= 17 && op <= 21) {
    if (p.ValueSource >= 32) p.ValueSource = 0;
  } else if (op >= 22 && op <= 26) {
    if (p.ValueSource > 15) p.ValueSource = 15;
  } else if (op == 27) {
    ShowResult("");
    double result = 0;
    std::string error;
    if (!Equation(Field(p.ValueText, sizeof p.ValueText), result, error)) {
      Copy(error, message, high);
      return false;
    }
    ShowResult(Engineering(result, 9));
  } else if (op >= 7 && op <= 11 && p.ValueText[0] != '\0') {
    const std::string reference = Field(p.ValueText, sizeof p.ValueText);
    double v = 0;
    bool isNumber = false;
    char text[256] = "";
    char reason[256] = "";
    if (!GetItemValue_ProtMacros(reference.c_str(), int(reference.size()) - 1, false, true, v,
                                 isNumber, text, 255, reason, 255)) {
      Copy(reason, message, high);
      return false;
    }
    ShowResult(reference + " = " + Engineering(v, 12));
  }
  return true;
}

bool CheckCopyValue_ProtMacros(ValueParams& p, char* message, int high) {
  Copy("", message, high);
  if (p.CopyMode == 0 || p.CopyTarget[0] == '\0') return true;
  std::string command, reason;
  if (CopyCommand(p, 0.0, command, reason)) return true;
  Copy(reason, message, high);
  return false;
}

bool CheckMacroText_ProtMacros(const char* text, int high) {
  if (PlaybackActive_MacrosTools) return true;
  DialogRecord* dialog = nullptr;
  MacroItem item{};
  return qm::Remote.getDialogItem(text, high, 0, dialog, item);
}
