#include "ProtDialog.h"

#include "ProtBase.h"
#include "ProtProcs.h"
#include "Strings.h"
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

} // namespace qm

// stub: until ProtDialog is built
void InitModules_ProtDialog() {}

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
