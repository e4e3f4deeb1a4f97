// The protocol editor window as its initialisation builds it: the editor's own dialog record
// and item vector, filled by the real layout with the configuration, program kind and
// amplifier state the test set beforehand. Needs a DialogTestRig alive around it; restores
// what it changed when it goes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Buffer.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtFill.h"
#include "ScanningLink.h"
#include "SettingsRecord.h"
#include "StateRecord.h"

namespace qm::test {

class ProtEditorRig {
 public:
  ProtEditorRig() {
    Settings_Setup.ProtWidth = 620;
    Settings_Setup.ProtHeight = 446;
    Settings_Setup.ProtListFontSize = 11;
    Settings_Setup.DialogFontSize = 10;
    Settings_Setup.ShownTraces = 16;
    Settings_Setup.MultiChannels = 0;
    Settings_Setup.Probes = 1;
  }
  ~ProtEditorRig() {
    Close();
    Settings_Setup = savedSettings_;
    State_StimBase = savedState_;
    ProgramKind_StimBase = savedKind_;
    qm::ResetScanning();
  }
  ProtEditorRig(const ProtEditorRig&) = delete;
  ProtEditorRig& operator=(const ProtEditorRig&) = delete;

  bool Open() {
    static const char kTitle[] = "Protocol Editor";
    static const char kId[] = "Protocol";
    Close();
    const int16_t width = Settings_Setup.ProtWidth, height = Settings_Setup.ProtHeight;
    if (!InitializeRecord_ModDialogUt(&Dialog_ProtDialog, ItemVector_ProtBase, ItemCount_ProtBase,
                                      true, false, kTitle, int(sizeof kTitle) - 2, kId,
                                      int(sizeof kId) - 2, 22, Settings_Setup.DialogFontSize,
                                      ItemCount_ProtBase, 40, int16_t(40 + height), width, height,
                                      900))
      return false;
    const bool ok = Initialize_ModDialog(&Dialog_ProtDialog, 0, FillDialog_ProtFill, Lists, false,
                                         true, true, true, false, "", -1);
    DialogPtr_ModDialog = &Dialog_ProtDialog;
    return ok;
  }
  void Close() {
    if (Dialog_ProtDialog.Items != nullptr) Shutdown_ModDialog(&Dialog_ProtDialog);
    Dialog_ProtDialog = DialogRecord{};
  }

  DialogItem& Item(int32_t n) { return *ItemVector_ProtBase[n]; }
  // The layout defined the item (an undefined item keeps the template's empty name).
  bool Exists(int32_t n) { return ItemVector_ProtBase[n]->IDName[0] != '\0'; }
  // The number of the item with this ID name, 0 when none has it.
  int32_t Find(const std::string& name) {
    for (int32_t n = 1; n <= ItemCount_ProtBase; ++n)
      if (name == ItemVector_ProtBase[n]->IDName) return n;
    return 0;
  }
  DialogItem& Named(const std::string& name) { return Item(Find(name)); }
  // The names of the defined items among the numbers from..to, in number order.
  std::vector<std::string> NamesIn(int32_t from, int32_t to) {
    std::vector<std::string> names;
    for (int32_t n = from; n <= to; ++n)
      if (Exists(n)) names.emplace_back(Item(n).IDName);
    return names;
  }

 private:
  static void Lists() {}

  SettingsRecord savedSettings_ = Settings_Setup;
  StateRecord savedState_ = State_StimBase;
  ProgramKind savedKind_ = ProgramKind_StimBase;
};

}  // namespace qm::test
