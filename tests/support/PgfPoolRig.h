/*
 * Builds a fresh sequence pool and a window record without a real window for each test, so that
 * editor item procedures can be called directly. SetUp saves the program kind, settings and
 * interface limits before overwriting them, then creates the pool root and points the dialog
 * globals at storage owned by the fixture. A test usually fills the pool, sets the executing item
 * with Act, queues any answers, calls a procedure and reads back names, alerts or notebook lines.
 * TearDown detaches the globals before that storage goes away.
 */
#pragma once
// The vavar-generator editor's pool with a stand-in item vector for its window: item
// procedures read the item being executed, the selection state and item values from it as the
// dialog framework reports them; alerts and text questions are answered by the scripted
// responder, notebook lines are read from the console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "CheckStim.h"
#include "EncodeUt.h"
#include "ITCBase.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfPool.h"
#include "PgfProcs.h"
#include "RealTime.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"

namespace qm::test {

namespace pf = qm::platform;

class PgfPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    InitModule_StimFile();
    InitModule_EncodeUt();
    InitModule_PgfBase();
    // The state is not saved like the settings are; TearDown leaves it at its defaults too.
    State_StimBase = StateRecord{};
    State_StimBase.MaxSamplePoints = 500000;
    State_StimBase.MaxStimPoints = 2000000;
    State_StimBase.StimBufferCount = 4;
    State_StimBase.MaxOutVolts = 10;
    savedDacs = NumberDacChannels_ITCBase;
    savedAdcs = NumberAdcChannels_ITCBase;
    savedMinSampling = MinSamplingTime_ITCBase;
    NumberDacChannels_ITCBase = 4;
    NumberAdcChannels_ITCBase = 8;
    MinSamplingTime_ITCBase = 5e-6;
    savedKind = ProgramKind_StimBase;
    ProgramKind_StimBase = BoardOnlyKind_StimBase;
    savedSettings = Settings_Setup;
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    pf::ResetResponder();
    pf::SetScriptedResponses(true);
    PgfPoolTree_PgfBase = Define_Tree("PgfProcsTest.OR", Levels_Stim, RamSizes_Stim,
                                      FileSizes_StimFile, FileToRam_StimFile, RamToFile_StimFile,
                                      RecordInit_StimFile);
    ASSERT_NE(PgfPoolTree_PgfBase, nullptr);
    void* root = Create_Tree(PgfPoolTree_PgfBase, nullptr);
    FillDefaultRoot_PgfPool(root);
    PgfPoolRoot_PgfBase = static_cast<StimRootRecord*>(root);
    ActiveSeqIndex_PgfBase = 1;
    SeqScrollOffset_PgfBase = 0;
    // One element more than ItemCount, so item numbers up to 400 index the vector directly.
    items.assign(401, DialogItem{});
    // Each list points into its own item, and itemPtrs holds element addresses, so the vector must
    // not be resized or copied from here on.
    for (DialogItem& i : items) i.KindPart.List.SecondaryAdr = &i.KindPart.List.Secondary;
    for (DialogItem& i : items) itemPtrs.push_back(&i);
    Dialog_PgfDialog = DialogRecord{};
    Dialog_PgfDialog.Items = itemPtrs.data();
    Dialog_PgfDialog.ItemCount = 400;
    DialogPtr_ModDialog = &Dialog_PgfDialog;
  }
  void TearDown() override {
    // The global outlives the fixture, so it must stop pointing at the test's dialog record, whose
    // items are about to be destroyed.
    DialogPtr_ModDialog = &RootDialog_ModDialogTools;
    Dialog_PgfDialog = DialogRecord{};
    ActiveItem_ModDialogTools = 0;
    ActiveSelectionMode_ModDialogTools = 0;
    LastSelectedItem_ModDialog = 0;
    Shutdown_Tree(PgfPoolTree_PgfBase);
    InitModule_PgfBase();
    ProgramKind_StimBase = savedKind;
    Settings_Setup = savedSettings;
    NumberDacChannels_ITCBase = savedDacs;
    NumberAdcChannels_ITCBase = savedAdcs;
    MinSamplingTime_ITCBase = savedMinSampling;
    State_StimBase = StateRecord{};
    qm::ResetAlertScript();
    pf::ResetResponder();
  }

  void Pool(std::initializer_list<const char*> names) {
    // A failed assertion leaves only this helper; the calling test goes on unless it checks for
    // the failure.
    for (const char* n : names) ASSERT_NE(CreateSequence_PgfProcs(n), nullptr);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    // Tree entries count from 1, hence the inclusive upper bound.
    for (int32_t i = 1; i <= Entries_Tree(PgfPoolRoot_PgfBase); ++i)
      out.emplace_back(Seq(i)->EntryName);
    return out;
  }
  StimulationRecord* Seq(int32_t i) {
    return static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, i));
  }
  StimChannelRecord* Chan(StimulationRecord* s, int32_t i) {
    return static_cast<StimChannelRecord*>(Get_Tree(s, i));
  }
  // Gives the new channel one default segment, whose defaults are filled in with the sequence at
  // hand.
  StimChannelRecord* AddChannel(StimulationRecord* s) {
    auto* c = static_cast<StimChannelRecord*>(Create_Tree(PgfPoolTree_PgfBase, s));
    FillDefaultChannel_PgfPool(c);
    auto* g = static_cast<StimSegmentRecord*>(Create_Tree(PgfPoolTree_PgfBase, c));
    FillDefaultStimSegment_PgfPool(s, g);
    return c;
  }
  // Position in the pool, not in the visible list: active index 2 scrolled by 3 is entry 5.
  int32_t CurrentEntry() { return ActiveSeqIndex_PgfBase + SeqScrollOffset_PgfBase; }
  // The framework runs an item procedure: item being executed and the selection state.
  void Act(int32_t item, uint8_t mode = kSelectionFinished) {
    // Nothing is executed here; the test calls the item procedure itself afterwards.
    ActiveItem_ModDialogTools = item;
    ActiveSelectionMode_ModDialogTools = mode;
    LastSelectedItem_ModDialog = item;
  }
  // Must be called before the procedure that asks, since the answer waits in the responder's
  // queue.
  void AnswerText(const std::string& text) {
    pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
    a.texts = {{4, text}};
    pf::QueueAnswer(a);
  }
  std::string LastAlert() {
    return qm::AlertsShown().empty() ? std::string() : qm::AlertsShown().back();
  }
  // Matches part of a line, among the console lines gathered since they were last cleared.
  bool Notebook(const std::string& line) {
    for (const std::string& l : qm::ConsoleAlertLines())
      if (l.find(line) != std::string::npos) return true;
    return false;
  }

  std::vector<DialogItem> items;
  std::vector<DialogItem*> itemPtrs;
  ProgramKind savedKind = 0;
  SettingsRecord savedSettings{};
  int32_t savedDacs = 0, savedAdcs = 0;
  double savedMinSampling = 0;
};

}  // namespace qm::test
