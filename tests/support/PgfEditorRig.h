#pragma once
// Tests of the vavar-generator editor: the dialog modules start fresh with the configured
// settings; Open() describes the editor's record and runs its fill and list procedures on an
// offscreen window, as the editor's own start does. The program kind, the settings and the
// state are given back when the rig goes away.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "Alert.h"
#include "DialogTestRig.h"
#include "EncodeUt.h"
#include "ITCBase.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfFill.h"
#include "PgfPool.h"
#include "PgfProcs.h"
#include "Setup.h"
#include "SetupProcs.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "Tree.h"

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

// The editor's window on a pool of sequences, with the interface limits its checks use; the
// limits and the pool are given back after each test.
class PgfEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_StimFile();
    InitModule_EncodeUt();
    savedMinSampling = MinSamplingTime_ITCBase;
    MinSamplingTime_ITCBase = 5e-6;
    savedDacs = NumberDacChannels_ITCBase;
    savedAdcs = NumberAdcChannels_ITCBase;
    NumberDacChannels_ITCBase = 4;
    NumberAdcChannels_ITCBase = 8;
    State_StimBase.MaxStimPoints = 2000000;
    State_StimBase.StimBufferCount = 4;
    State_StimBase.MaxOutVolts = 10;
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
  }
  void TearDown() override {
    Shutdown_ModDialog(&Dialog_PgfDialog);
    if (PgfPoolTree_PgfBase != nullptr) Shutdown_Tree(PgfPoolTree_PgfBase);
    InitModule_PgfBase();
    MinSamplingTime_ITCBase = savedMinSampling;
    NumberDacChannels_ITCBase = savedDacs;
    NumberAdcChannels_ITCBase = savedAdcs;
    qm::ResetAlertScript();
  }

  // A pool of the named sequences (each the default sequence), then the window.
  void Start(std::initializer_list<const char*> names, ProgramKind kind = BoardOnlyKind_StimBase) {
    ProgramKind_StimBase = kind;
    Settings_Setup.PgfShow = true;
    Settings_Setup.PgfViewKind = 0;
    InitModules_PgfDialog();
    PgfPoolTree_PgfBase = Define_Tree("PgfEditorTest.OR", Levels_Stim, RamSizes_Stim,
                                      FileSizes_StimFile, FileToRam_StimFile, RamToFile_StimFile,
                                      RecordInit_StimFile);
    ASSERT_NE(PgfPoolTree_PgfBase, nullptr);
    void* root = Create_Tree(PgfPoolTree_PgfBase, nullptr);
    FillDefaultRoot_PgfPool(root);
    PgfPoolRoot_PgfBase = static_cast<StimRootRecord*>(root);
    for (const char* n : names) ASSERT_NE(CreateSequence_PgfProcs(n), nullptr);
    ASSERT_TRUE(Initialize_PgfDialog());
    DialogPtr_ModDialog = &Dialog_PgfDialog;
  }

  static StimulationRecord* Seq(int32_t i) {
    return static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, i));
  }
  static StimChannelRecord* Chan(StimulationRecord* s, int32_t i) {
    return static_cast<StimChannelRecord*>(Get_Tree(s, i));
  }

  PgfEditorRig editor;
  double savedMinSampling = 0;
  int32_t savedDacs = 0, savedAdcs = 0;
};

}  // namespace qm::test
