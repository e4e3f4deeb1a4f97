// The protocol editor window built as its initialisation builds it (record, layout, lists,
// numeric fields), on a fresh configuration that the test may change before Open; items, the
// lists' entries and numeric items are read back from the item records. Needs a
// DialogTestRig alive around it; restores what it changed when it goes.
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
#include "SetupProcs.h"
#include "StateRecord.h"

namespace qm::test {

class ProtEditorRig {
 public:
  ProtEditorRig() {
    savedSettings_ = Settings_Setup;
    savedState_ = State_StimBase;
    savedKind_ = ProgramKind_StimBase;
    InitSettings_SetupProcs(false);
    State_StimBase = StateRecord{};
    ProgramKind_StimBase = PatchClampKind_StimBase;
    qm::ResetEditorExtensions();
    qm::ResetScanning();
  }
  ~ProtEditorRig() {
    Close();
    qm::ResetEditorExtensions();
    qm::ResetScanning();
    Settings_Setup = savedSettings_;
    State_StimBase = savedState_;
    ProgramKind_StimBase = savedKind_;
  }
  ProtEditorRig(const ProtEditorRig&) = delete;
  ProtEditorRig& operator=(const ProtEditorRig&) = delete;

  // Builds the window (again, after a change of the configuration).
  bool Open() {
    Close();
    static const char kTitle[] = "Protocol Editor";
    static const char kId[] = "Protocol";
    if (!InitializeRecord_ModDialogUt(&Dialog_ProtDialog, ItemVector_ProtBase, ItemCount_ProtBase,
                                      true, false, kTitle, int(sizeof kTitle) - 2, kId,
                                      int(sizeof kId) - 2, 22, Settings_Setup.DialogFontSize,
                                      ItemCount_ProtBase, 15, 508, Settings_Setup.ProtWidth,
                                      Settings_Setup.ProtHeight, 900))
      return false;
    if (!Initialize_ModDialog(&Dialog_ProtDialog, 0, FillDialog_ProtFill,
                              CreateMenuLists_ProtFill, false, true, true, true, false, "", -1))
      return false;
    DialogPtr_ModDialog = &Dialog_ProtDialog;
    FillDragFields_ProtFill();
    return true;
  }
  void Close() {
    Shutdown_ModDialog(&Dialog_ProtDialog);
    Dialog_ProtDialog = DialogRecord{};
    DialogPtr_ModDialog = nullptr;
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

  // Every entry of the list as it keeps it (leading blanks too).
  std::vector<std::string> Entries(int32_t item) {
    std::vector<std::string> out;
    const ListPart& list = Item(item).KindPart.List;
    if (list.Entries == nullptr) return out;
    const int64_t size = AlignedSize_Buffer(int64_t(sizeof(ListEntry)));
    for (int32_t e = 0; e < list.EntryCount; ++e)
      out.emplace_back(reinterpret_cast<const ListEntry*>(
                           reinterpret_cast<const char*>(list.Entries) + e * size)
                           ->Text);
    return out;
  }
  // The entry at 0-based index.
  std::string Entry(int32_t item, int32_t index) {
    const std::vector<std::string> all = Entries(item);
    return index >= 0 && index < int32_t(all.size()) ? all[index] : "?";
  }
  bool Enabled(int32_t item, int32_t index) {
    return ItemEnabled_ModDialogUt(&Dialog_ProtDialog, item, index + 1);
  }
  // Chooses a list entry (from 0) as the user would: the bound byte takes it.
  void Choose(int32_t item, uint8_t index) { *static_cast<uint8_t*>(Item(item).Variable) = index; }

 private:
  SettingsRecord savedSettings_;
  StateRecord savedState_;
  ProgramKind savedKind_;
};

}  // namespace qm::test
