#pragma once
// Tests of the vavar-generator editor: the dialog modules start fresh with the configured
// settings; Open() describes the editor's record and runs its fill and list procedures on an
// offscreen window, as the editor's own start does. The program kind, the settings and the
// state are given back when the rig goes away.
#include <functional>

#include "DialogTestRig.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "PgfDialog.h"
#include "PgfFill.h"
#include "Setup.h"
#include "SetupProcs.h"
#include "StimBase.h"

namespace qm::test {

class PgfEditorRig {
 public:
  PgfEditorRig() {
    savedSettings_ = Settings_Setup;
    savedState_ = State_StimBase;
    savedKind_ = ProgramKind_StimBase;
    InitSettings_SetupProcs(false);
    State_StimBase = StateRecord{};
    State_StimBase.MaxSamplePoints = 500000;
  }
  ~PgfEditorRig() {
    Shutdown_ModDialog(&Dialog_PgfDialog);
    ClearRecord_ModDialogUt(&Dialog_PgfDialog);
    Settings_Setup = savedSettings_;
    State_StimBase = savedState_;
    ProgramKind_StimBase = savedKind_;
  }
  PgfEditorRig(const PgfEditorRig&) = delete;
  PgfEditorRig& operator=(const PgfEditorRig&) = delete;

  // The record and window with the editor's items and lists (not yet bound to records).
  bool Open() {
    ClearRecord_ModDialogUt(&Dialog_PgfDialog);
    if (!InitializeRecord_ModDialogUt(&Dialog_PgfDialog, items_, true, false, "PGF-Editor",
                                      "PgfEditor", 22, 10, qm::pgf::kItemCount, 20, 600, 604, 531,
                                      900))
      return false;
    if (!Initialize_ModDialog(&Dialog_PgfDialog, 0, FillDialog_PgfFill, CreateMenuLists_PgfFill,
                              false, true, true, true, false, "", -1))
      return false;
    DialogPtr_ModDialog = &Dialog_PgfDialog;
    return true;
  }

  DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(&Dialog_PgfDialog, n); }

  DialogTestRig rig;

 private:
  DialogItem* items_[qm::pgf::kItemCount + 1] = {};
  SettingsRecord savedSettings_{};
  StateRecord savedState_{};
  ProgramKind savedKind_ = 0;
};

}  // namespace qm::test
