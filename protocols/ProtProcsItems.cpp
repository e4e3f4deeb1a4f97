// protocols/ProtProcsItems.cpp
// The item procedures of the protocol editor's event panes: after the user changed an item
// bound to a field of the current event, they check the value, keep the dependent fields
// consistent and refresh the editor. They run with the dialog framework's state: the item's
// dialog is current (DialogPtr_ModDialog), its last action holds the value before the change,
// and most return at once while the user is still selecting.
#include <algorithm>
#include <cstring>
#include <string>

#include "Alert.h"
#include "OnlineDialog.h"
#include "ParserDialog.h"
#include "PgfDialog.h"
#include "Amplifier.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "PgfBase.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtMacros.h"
#include "ProtProcs.h"
#include "Stim.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

using namespace qm::ProtKind;

namespace {

bool Selecting() { return ActiveSelectionMode_ModDialogTools == kStillSelecting; }
bool Finished() { return ActiveSelectionMode_ModDialogTools == kSelectionFinished; }

ProtocolEventRecord* Current(ProtocolEventKind kind) {
  ProtocolEventRecord* e = Event_ProtBase;
  return e != nullptr && e->Kind == kind ? e : nullptr;
}

void Refresh() {
  if (ProtocolRoot_ProtBase != nullptr) ProtocolRoot_ProtBase->Modified = true;
  UpdateEvents_ProtDialog(true);
}

void PutBack() { RestoreLastValue_ModDialog(DialogPtr_ModDialog); }

// The operation popups: choosing the input operation gives a new title placeholder, leaving it
// clears the title text.
void OperationRule(uint8_t& op, char* text, int high, uint8_t inputCode,
                   void (*check)(ProtocolEventRecord*)) {
  const uint8_t chosen = op;
  PutBack();
  const uint8_t previous = op;
  if (chosen == inputCode) {
    if (previous != inputCode) {
      op = inputCode;
      Assign_Strings(text, high, "-- title --");
    }
  } else {
    if (previous == inputCode) text[0] = '\0';
    op = chosen;
    check(Event_ProtBase);
  }
  Refresh();
}

void CheckValueOperand(ProtocolEventRecord* e) {
  char message[80] = "";
  (void)CheckGetValue_ProtMacros(e->Params.Value, message, 79);
}

// A SetDAC operand index is limited to the range of its operation's family, as a value
// event's is.
void CheckDacOperand(ProtocolEventRecord* e) {
  SetDacParams& p = e->Params.SetDac;
  if (p.DacOp >= 10 && p.DacOp <= 14 && p.DacSource > MaxParamsM1_Amplifier()) p.DacSource = 0;
  if (p.DacOp >= 15 && p.DacOp <= 19 && p.DacSource >= 32) p.DacSource = 0;
  if (p.DacOp >= 20 && p.DacOp <= 24 && p.DacSource > 15) p.DacSource = 15;
}

std::string Trimmed(const char* s, size_t capacity) {
  std::string t(s, strnlen(s, capacity));
  const size_t first = t.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return t.substr(first, t.find_last_not_of(' ') - first + 1);
}

}  // namespace

void SetPgfOp_ProtProcs() {
  if (Selecting()) return;
  Refresh();
}

void SetDacOp_ProtProcs() {
  ProtocolEventRecord* e = Current(SetDac);
  if (e == nullptr || Selecting()) return;
  OperationRule(e->Params.SetDac.DacOp, e->Params.SetDac.DacText,
                int(sizeof e->Params.SetDac.DacText) - 1, 26, CheckDacOperand);
}

void SetValOp1_ProtProcs() {
  ProtocolEventRecord* e = Current(Value);
  if (e == nullptr || Selecting()) return;
  OperationRule(e->Params.Value.ValueOp, e->Params.Value.ValueText,
                int(sizeof e->Params.Value.ValueText) - 1, 28, CheckValueOperand);
}

void SetValText1_ProtProcs() {
  ProtocolEventRecord* e = Current(Value);
  if (e == nullptr || Selecting()) return;
  char message[80] = "";
  if (!CheckGetValue_ProtMacros(e->Params.Value, message, 79)) OK_Alert(std::string_view(message));
  Refresh();
}

void SetValOp2_ProtProcs() {
  ProtocolEventRecord* e = Current(Value);
  if (e == nullptr || Selecting()) return;
  char message[80] = "";
  if (!CheckCopyValue_ProtMacros(e->Params.Value, message, 79)) e->Params.Value.CopyTarget[0] = '\0';
  Refresh();
}

void SetValText2_ProtProcs() {
  ProtocolEventRecord* e = Current(Value);
  if (e == nullptr || Selecting()) return;
  char message[80] = "";
  if (!CheckCopyValue_ProtMacros(e->Params.Value, message, 79)) OK_Alert(std::string_view(message));
  Refresh();
}

void SetMacroText_ProtProcs() {
  ProtocolEventRecord* e = Current(Command);
  if (e == nullptr || Selecting()) return;
  if (!CheckMacroText_ProtMacros(e->Params.Text.Text)) {
    OK_Alert(" ## Error: target item not found ## ");
    PutBack();
  }
  Refresh();
}

void CheckDigNumber_ProtProcs() {
  ProtocolEventRecord* e = Current(SetOneDig);
  if (e == nullptr || Selecting()) return;
  const int32_t highest = std::clamp(State_StimBase.MaxDigitalBit, 0, 15);
  if (e->Params.Digital.DigBit > highest) e->Params.Digital.DigBit = uint8_t(highest);
  Refresh();
}

void DoPGFBreakKey_ProtProcs() {
  ProtocolEventRecord* e = Event_ProtBase;
  if (e == nullptr || (e->Kind != Series && e->Kind != Sweep) || !Finished()) return;
  BreakKeyNameToKeys_ProtProcs(e->Params.Series);
  UpdateEvents_ProtDialog(true);
}

namespace {
// Setting one of New Group, New Experiment, Update and Status switches the other three off;
// Close stands apart.
void FileBox(uint8_t FileParams::*box) {
  ProtocolEventRecord* e = Current(File);
  if (e == nullptr) return;
  FileParams& f = e->Params.File;
  if (f.*box != 0) {
    for (uint8_t FileParams::*other :
         {&FileParams::NewGroup, &FileParams::NewExperiment, &FileParams::UpdateFile,
          &FileParams::FileStatus})
      if (other != box) f.*other = 0;
  }
  Refresh();
}
}  // namespace

void DoNewGroup_ProtProcs() { FileBox(&FileParams::NewGroup); }
void DoNewExperiment_ProtProcs() { FileBox(&FileParams::NewExperiment); }
void DoFileUpdate_ProtProcs() { FileBox(&FileParams::UpdateFile); }
void DoFileStatus_ProtProcs() { FileBox(&FileParams::FileStatus); }
void DoCloseFile_ProtProcs() {
  if (Current(File) != nullptr) Refresh();
}

void DoPgfList_ProtProcs(int32_t entry) {
  ProtocolEventRecord* e = Event_ProtBase;
  if (e == nullptr || (e->Kind != Series && e->Kind != Sweep) || !Finished()) return;
  int32_t n = entry;
  if (entry > 32) n = Number_Alert("Index of PGF-template to select:", 0);
  if (n <= 0) return;
  const auto* s = PgfPoolRoot_PgfBase != nullptr
                      ? static_cast<const StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, n))
                      : nullptr;
  if (s == nullptr || s->EntryName[0] == '_') {
    WriteAlertLine_TermIO("Sequence-" + std::to_string(n) + " not found.");
    return;
  }
  Assign_Strings(e->Params.Series.SeqName, s->EntryName);
  Refresh();
}

void DoProtList_ProtProcs(int32_t entry) {
  ProtocolEventRecord* e = Current(Chain);
  if (e == nullptr || !Finished()) return;
  int32_t n = entry;
  if (entry > 32) n = Number_Alert("Index of Protocole to select:", 0);
  if (n <= 0) return;
  const auto* p = ProtocolRoot_ProtBase != nullptr
                      ? static_cast<const ProtocolRecord*>(Get_Tree(ProtocolRoot_ProtBase, n))
                      : nullptr;
  if (p == nullptr) {
    WriteAlertLine_TermIO("Protocol-" + std::to_string(n) + " not found.");
    return;
  }
  if (p == Protocol_ProtBase) {
    Beep_Alert();
    OK_Alert("A Protocol cannot chain to itself.");
    return;
  }
  Assign_Strings(e->Params.Text.Text, p->Name);
  Refresh();
}

void FindProtocol_ProtProcs() {
  ProtocolEventRecord* e = Current(Chain);
  if (e == nullptr) return;
  const std::string name = Trimmed(e->Params.Text.Text, sizeof e->Params.Text.Text);
  Assign_Strings(e->Params.Text.Text, 79, name.c_str(), int(name.size()));
  ProtocolRecord* p = nullptr;
  if (FindProtocolByName_ProtProcs(name.c_str(), int(name.size()) - 1, p, 1) &&
      p == Protocol_ProtBase) {
    Beep_Alert();
    OK_Alert("A Protocol cannot chain to itself.");
    PutBack();
  }
  Refresh();
}

void DoEditProt_ProtProcs() {
  ProtocolEventRecord* e = Current(Chain);
  if (e == nullptr) return;
  const std::string name = Trimmed(e->Params.Text.Text, sizeof e->Params.Text.Text);
  ProtocolRecord* p = nullptr;
  if (!FindProtocolByName_ProtProcs(name.c_str(), int(name.size()) - 1, p, 2)) return;
  CurrentEvent_ProtBase = 0;
  ActivateProtocol_ProtProcs(p);
  DoScroll_ProtProcs(0);
}

namespace {

// The highest channel the IF operand source offers, within the editor's channel list.
int32_t MaxChannelSelection_110(uint8_t source) {
  const int32_t n = MaxIfChannel_ProtProcs;
  int32_t m = n;
  switch (source) {
  case 0: m = 15; break;
  case 1: m = State_StimBase.MaxDigitalBit; break;
  case 2: m = MaxParamsM1_Amplifier(); break;
  case 3: m = 15; break;
  case 4: m = 31; break;
  default: break;
  }
  return std::min(n, m);
}

// Keeps the operand's channel within its source and, for the left operand, the operator
// within what the source allows.
void CheckIfSource_114(IfParams& p, bool left) {
  const uint8_t source = left ? p.IfLeftSource : p.IfRightSource;
  uint8_t& channel = left ? p.IfLeftChannel : p.IfRightChannel;
  const int32_t highest = MaxChannelSelection_110(source);
  if (channel > highest) channel = uint8_t(std::max(highest, 0));
  if (!left) return;
  if (source >= 13 && source <= 15) {
    if (p.IfOperator > 1) p.IfOperator = 0;
  } else if (source == 5 || (source >= 10 && source <= 12) || source >= 16) {
    p.IfOperator = 0;
  }
}

IfParams* CurrentIf() {
  ProtocolEventRecord* e = Event_ProtBase;
  if (e == nullptr || (e->Kind != If && e->Kind != Elsif)) return nullptr;
  return &e->Params.If;
}

}  // namespace

const int32_t MaxIfChannel_ProtProcs = 31;

void CheckIfLSource_ProtProcs() {
  if (IfParams* p = CurrentIf()) CheckIfSource_114(*p, true);
}
void CheckIfRSource_ProtProcs() {
  if (IfParams* p = CurrentIf()) CheckIfSource_114(*p, false);
}

void DoIfLSource_ProtProcs() {
  IfParams* p = CurrentIf();
  if (p == nullptr) return;
  CheckIfSource_114(*p, true);
  Refresh();
}

int32_t UpdateIfRSource_ProtProcs() {
  IfParams* p = CurrentIf();
  if (p == nullptr) return 0;
  return p->IfRightSource == 17 ? 6 : p->IfRightSource == 18 ? 7 : p->IfRightSource;
}

void DoIfRSource_ProtProcs(int32_t shown) {
  IfParams* p = CurrentIf();
  if (p == nullptr) return;
  p->IfRightSource = uint8_t(shown == 6 ? 17 : shown == 7 ? 18 : shown);
  CheckIfSource_114(*p, false);
  Refresh();
}

void DoIfLChannel_ProtProcs() {
  IfParams* p = CurrentIf();
  if (p == nullptr || Selecting()) return;
  CheckIfSource_114(*p, true);
  Refresh();
}

void DoIfRChannel_ProtProcs() {
  IfParams* p = CurrentIf();
  if (p == nullptr || Selecting()) return;
  CheckIfSource_114(*p, false);
  Refresh();
}

// ---- "Edit" buttons ---------------------------------------------------------------------------

namespace {

void ParserDoneProc_111() { Refresh(); }

// The equation editor on an event's equation text.
void EditEquation(char* text, int high, const char* prompt) {
  double result = 0;
  if (Edit_ParserDialog(text, high, prompt, int(std::strlen(prompt)) - 1, result))
    ParserDoneProc_111();
}

void EditInputText(char* text, int high) {
  static const char kPrompt[] = "Input Text:";
  (void)EditBigString_Alert(kPrompt, int(sizeof kPrompt) - 2, text, high, true);
  Refresh();
}

}  // namespace

void DoEdit_ProtProcs() {
  ProtocolEventRecord* e = Current(Value);
  if (e == nullptr) return;
  ValueParams& p = e->Params.Value;
  if (p.ValueOp == 27)
    EditEquation(p.ValueText, int(sizeof p.ValueText) - 1, "\"SetValue\" Event Equation:");
  else if (p.ValueOp == 28)
    EditInputText(p.ValueText, int(sizeof p.ValueText) - 1);
}

void SetDacDoEdit_ProtProcs() {
  ProtocolEventRecord* e = Current(SetDac);
  if (e == nullptr) return;
  SetDacParams& p = e->Params.SetDac;
  if (p.DacOp == 25)
    EditEquation(p.DacText, int(sizeof p.DacText) - 1, "\"SetDac\" Event Equation:");
  else if (p.DacOp == 26)
    EditInputText(p.DacText, int(sizeof p.DacText) - 1);
}

void DoEditEquation_ProtProcs() {
  ProtocolEventRecord* e = Current(TraceBuffer);
  if (e == nullptr) return;
  TraceBufferParams& p = e->Params.TraceBuffer;
  EditEquation(p.BufEquation, int(sizeof p.BufEquation) - 1, "\"TraceBuffer\" Event Equation:");
}

void DoEditOnline_ProtProcs() {
  ProtocolEventRecord* e = Current(Analysis);
  if (e == nullptr) return;
  const std::string name = Trimmed(e->Params.Analysis.MethodName, sizeof e->Params.Analysis.MethodName);
  if (name.empty()) {
    OK_Alert("Analysis name is undefined.");
    return;
  }
  if (SelectAnalysis_OnlineDialog(name.c_str(), int(name.size()) - 1))
    (void)BringToFront_ModDialog(&Dialog_OnlineDialog);
  else
    OK_Alert("Analysis \"" + name + "\" not found.");
}

void DoEditPgf_ProtProcs() {
  ProtocolEventRecord* e = Event_ProtBase;
  if (e == nullptr || (e->Kind != Series && e->Kind != Sweep)) return;
  const std::string name = Trimmed(e->Params.Series.SeqName, sizeof e->Params.Series.SeqName);
  if (name.empty()) {
    OK_Alert("PGF-sequence not defined!");
    return;
  }
  for (int32_t i = 1; PgfPoolRoot_PgfBase != nullptr && i <= Entries_Tree(PgfPoolRoot_PgfBase); ++i) {
    const auto* s = static_cast<const StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, i));
    if (std::string(s->EntryName, strnlen(s->EntryName, sizeof s->EntryName)) == name) {
      (void)BringToFront_ModDialog(&Dialog_PgfDialog);
      return;
    }
  }
  OK_Alert("PGF-sequence not found: " + name);
}

void SwitchToPGF_ProtProcs() { (void)BringToFront_ModDialog(&Dialog_PgfDialog); }
