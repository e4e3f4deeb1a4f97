#include "ProtDialog.h"

#include <string>

#include "MacEnv.h"
#include "ProtBase.h"
#include "ProtTree.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

// stub: until ProtDialog is built
DialogRecord Dialog_ProtDialog = {};

namespace {
char name_[32];
char resultLine_[80];
} // namespace

namespace qm {

// stub: until ProtDialog is built (the texts are kept until the editor's items exist)
void ShowProtocolName(const char* name, int high) {
  if (name == nullptr)
    Clear_Strings(name_);
  else
    Assign_Strings(name_, name, high);
}
const char* ShownProtocolName() {
  return name_;
}

// stub: until ProtDialog is built
void SetResultLine(const char* text, int high) {
  if (text == nullptr)
    Clear_Strings(resultLine_);
  else
    Assign_Strings(resultLine_, text, high);
}
const char* ResultLine() {
  return resultLine_;
}

// stub: until ProtDialog is built (the buttons are kept until the editor's items exist)
ProtButtonView& ProtButton(int32_t i) {
  static ProtButtonView buttons[7] = {};
  return buttons[i >= 1 && i <= 6 ? i : 0];
}

namespace {

void NoRecordMode(bool, bool (*)(const MacroItem&), void (*)(), void (*)(), const char*, int,
                  int32_t) {}
bool NoText(const MacroItem&, char* line, int high) {
  if (line != nullptr && high >= 0) line[0] = '\0';
  return false;
}

}  // namespace

MacroRecorderLinks MacroRecorder = {NoRecordMode, NoText};

void ResetMacroRecorder() { MacroRecorder = {NoRecordMode, NoText}; }

} // namespace qm

namespace {

// The record switch of the editor; its stop item when a recording holds actions back.
constexpr int32_t kRecordMacroItem = 40;

// Each recorded action: its line on the console, and without its indentation as a command
// event of the current protocol.
bool NotifyRecorded(const MacroItem& item) {
  char line[81] = "";
  if (!qm::MacroRecorder.itemToText(item, line, 80) || line[0] == '\0') return false;
  WriteLine_TermIO(line);
  std::string text(line);
  text.erase(0, text.find_first_not_of(' '));
  if (text.empty()) return false;
  return AppendEvent_ProtDialog(qm::ProtKind::Command, text.c_str(), int(text.size()) - 1);
}

// stub: until ProtDialog is built (the switch and the event list are redrawn by the editor)
void RecordSwitchChanged() {}

}  // namespace

// stub: until ProtDialog is built (the switch is this procedure; the window has no items yet)
bool SetMacroRecordMode_ProtDialog(bool on) {
  if (on && State_StimBase.ProtReadOnly) {
    WriteAlertLine_TermIO("Cannot modify read-only protocol.");
    return false;
  }
  if (on && State_StimBase.ExecutingProtocol) {
    WriteAlertLine_TermIO("Cannot record a macro while executing a protocol !");
    return false;
  }
  const char* name = CombinedNames_MacEnv ? Dialog_ProtDialog.IDName : Dialog_ProtDialog.WindowName;
  qm::MacroRecorder.setRecordMode(on, NotifyRecorded, RecordSwitchChanged, RecordSwitchChanged,
                                  name, 79, kRecordMacroItem);
  return RecordingActive_ModDialog == on;
}

void StopMacroRecordMode_ProtDialog() {
  if (!RecordingActive_ModDialog) return;
  static constexpr char kNoWindow[1] = "";
  qm::MacroRecorder.setRecordMode(false, nullptr, nullptr, nullptr, kNoWindow, -1, -1);
  WriteAlertLine_TermIO("Recording macros aborted. ");
}

// stub: until ProtDialog is built
void InitModules_ProtDialog() { qm::RunServices.stopMacroRecording = StopMacroRecordMode_ProtDialog; }

// stub: until ProtDialog is built
void Shutdown_ProtDialog() {}

// stub: until ProtDialog is built (the events are made; the editor is not redrawn)
bool AppendEvent_ProtDialog(uint8_t kind, const char* text, int high) {
  if (Protocol_ProtBase == nullptr) return false;
  GetMaxEvents_ProtProcs();
  const int32_t index = Entries_Tree(Protocol_ProtBase);
  int32_t count = 0;
  if (!AllocateSingleEvent_ProtProcs(kind, index, count) || count == 0) return false;
  DoScroll_ProtProcs(index);
  if (Event_ProtBase == nullptr) return false;
  if (text != nullptr && (kind == qm::ProtKind::Annotation || kind == qm::ProtKind::Command))
    Assign_Strings(Event_ProtBase->Params.Text.Text, text, high);
  return true;
}

// stub: until ProtDialog is built
void UpdateEvents_ProtDialog(bool) {}

// stub: until ProtDialog is built
void UpdateEventList_ProtDialog() {}

// stub: until ProtDialog is built (the pool is stored; the editor's title is not set)
bool Save_ProtDialog() { return Save_ProtProcs(); }

// stub: until ProtDialog is built
bool Initialize_ProtDialog() { return true; }

// stub: until ProtDialog is built (the pool is loaded; the editor is not redrawn)
bool Load_ProtDialog(bool ask, bool defaults) { return Load_ProtProcs(ask, defaults); }
