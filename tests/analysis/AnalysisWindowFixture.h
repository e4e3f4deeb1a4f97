/*
 * Gives tests of the analysis window a known start and puts the changed globals back afterwards.
 * SetUp saves settings, state and program kind, then builds a tree of one root and one method and
 * publishes it through the globals the window works on. A test may add functions or methods to
 * this tree, calls Open to start the window on it, and reads the result through the small dialog
 * helpers. The scripted variant also prepares the responder for modal prompts.
 */
#pragma once
// Analysis window tests: the settings and state start fresh, an analysis pool of one method
// (without functions) is the pool in use, and the window can be opened on it.
#include <gtest/gtest.h>

#include <string>

#include "DialogTestRig.h"
#include "ModDialogUt.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineFile.h"
#include "OnlineFill.h"
#include "OnlineProcs.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "TermIO.h"
#include "Tree.h"

namespace qm::test {

// The operands are set after the defaults, so they hold whatever the kind would have filled in.
inline AnalysisFunctionRecord Function(uint8_t kind, int16_t left = 1, int16_t right = 0) {
  AnalysisFunctionRecord f{};
  FillDefaultFunction_OnlineProcs(&f, kind);
  f.LeftOperand = left;
  f.RightOperand = right;
  return f;
}

class AnalysisWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSettings = Settings_Setup;
    savedState = State_StimBase;
    savedKind = ProgramKind_StimBase;
    ProgramKind_StimBase = PatchClampKind_StimBase;
    State_StimBase = StateRecord{};
    InitSettings_SetupProcs(false);
    Settings_Setup.ShownTraces = 2;
    Settings_Setup.MultiChannels = 0;
    Settings_Setup.OnlineShow = true;
    // Alerts left by an earlier test would otherwise count as this test's own.
    qm::ConsoleAlertLines().clear();
    InitModules_OnlineDialog();
    pool = Define_Tree("OnlineFillTest.OR", Levels_OnlineTree, RamSizes_OnlineTree,
                       FileSizes_OnlineFile, FileToRam_OnlineFile, RamToFile_OnlineFile,
                       RecordInit_OnlineFile);
    ASSERT_NE(pool, nullptr);
    root = static_cast<AnalysisRootRecord*>(Create_Tree(pool, nullptr));
    FillDefaultRoot_OnlineProcs(root);
    method = static_cast<AnalysisMethodRecord*>(Create_Tree(pool, root));
    FillDefaultMethod_OnlineProcs(root, method);
    OnlinePool_OnlineBase = pool;
    OnlineRoot_OnlineBase = root;
    OnlineMethod_OnlineBase = method;
  }
  void TearDown() override {
    // Must be worked out before the shutdown, which frees a pool that is still installed as the
    // online or the master pool. Only a pool no longer installed is freed here; without the
    // distinction it would be freed twice or not at all.
    const bool installed = OnlinePool_OnlineBase == pool || MasterPool_OnlineBase == pool;
    Shutdown_OnlineDialog();
    if (!installed) Shutdown_Tree(pool);
    Settings_Setup = savedSettings;
    State_StimBase = savedState;
    ProgramKind_StimBase = savedKind;
  }
  AnalysisFunctionRecord* Add(const AnalysisFunctionRecord& f) {
    auto* node = static_cast<AnalysisFunctionRecord*>(Create_Tree(pool, method));
    // Mark belongs to the node that the tree has just created, so it is kept across the copy of
    // the whole record.
    const int32_t mark = node->Mark;
    *node = f;
    node->Mark = mark;
    return node;
  }
  // The window on the test's pool (no analysis file is loaded), its method without functions.
  void Open() {
    AmplOnly_StimBase = true;
    const bool opened = Initialize_OnlineDialog();
    // Reset before the assertion, which returns on failure and would leave the flag set for later
    // tests.
    AmplOnly_StimBase = false;
    ASSERT_TRUE(opened);
    // Starting the window may have given the method functions. The first one is deleted each time,
    // because the rest move up.
    while (Entries_Tree(method) > 0) {
      void* f = Get_Tree(method, 1);
      Delete_Tree(pool, f);
    }
    // It could still point to one of the functions just deleted.
    OnlineFunction_OnlineBase = nullptr;
    DialogPtr_ModDialog = &Dialog_OnlineDialog;
  }
  DialogItem* Item(int32_t i) { return qm::dialog::ItemOf(&Dialog_OnlineDialog, i); }
  bool Defined(int32_t i) { return Item(i) && Item(i)->Kind != kNotKnownItem; }
  // Reads the list part of the item without a check, so the item must exist and be a list.
  int32_t Entries(int32_t i) { return Item(i)->KindPart.List.EntryCount; }
  std::string Entry(int32_t i, int32_t e) {
    char text[80] = {};
    GetListText_ModDialogUt(&Dialog_OnlineDialog, i, e, text);
    return text;
  }
  int32_t Height() {
    // Item 0 stands for the dialog itself here, so its rectangle gives the size of the window.
    const DialogItem* t = qm::dialog::ItemOf(&Dialog_OnlineDialog, 0, true);
    return t->ItemRect.bottom - t->ItemRect.top;
  }
  int32_t Width() {
    const DialogItem* t = qm::dialog::ItemOf(&Dialog_OnlineDialog, 0, true);
    return t->ItemRect.right - t->ItemRect.left;
  }

  // As a member, the rig exists before SetUp runs and outlasts TearDown, which still closes the
  // window.
  qm::test::DialogTestRig rig;
  SettingsRecord savedSettings{};
  StateRecord savedState{};
  ProgramKind savedKind = 0;
  TreePtr pool = nullptr;
  AnalysisRootRecord* root = nullptr;
  AnalysisMethodRecord* method = nullptr;
};

// The same, with the modal prompts answered from the test's script.
class ScriptedAnalysisWindowFixture : public AnalysisWindowFixture {
 protected:
  void SetUp() override {
    AnalysisWindowFixture::SetUp();
    // Cleared before scripting is switched on, so that answers an earlier test did not use cannot
    // reach this one.
    platform::ResetResponder();
    platform::SetScriptedResponses(true);
  }
  void TearDown() override {
    platform::ResetResponder();
    AnalysisWindowFixture::TearDown();
  }
};

}  // namespace qm::test
