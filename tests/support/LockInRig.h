#pragma once
// A vavar-generator pool with one sequence whose first channel is a lock-in sine stimulus, the
// lock-in's settings at their defaults, and the scripted responder answering every alert.
#include <gtest/gtest.h>

#include <string>

#include "Alert.h"
#include "Buffer.h"
#include "ITCBase.h"
#include "LockInCalc.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "ProtRun.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "TermIO.h"
#include "Tree.h"

namespace qm::test {

// A pool with one sequence whose first channel is a lock-in sine stimulus: 10 us samples, a
// 1 ms cycle (100 points), one stored sine segment of 10 cycles.
class LockInRig : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    InitModule_StimFile();
    InitModule_StimBase();
    savedKind = ProgramKind_StimBase;
    savedSettings = Settings_Setup;
    ProgramKind_StimBase = PatchClampKind_StimBase;
    NumberDacChannels_ITCBase = 4;
    NumberAdcChannels_ITCBase = 8;
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    qm::platform::ResetResponder();
    qm::platform::SetScriptedResponses(true);
    InitModule_LockInCalc();
    tree = Define_Tree("LockInTest.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                       FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    ASSERT_NE(tree, nullptr);
    root = Create_Tree(tree, nullptr);
    FillDefaultRoot_PgfPool(root);
    PgfPoolRoot_PgfBase = static_cast<StimRootRecord*>(root);
    s = GenDefStimulus_PgfPool(tree, root, "Sine");
    ASSERT_NE(s, nullptr);
    s->SampleInterval = 1e-5;
    s->LockInOn = true;
    StimChannelRecord* c = Channel(1);
    c->StimToDacID |= LockInBit_Stim;
    c->SineMode = 2;
    c->UseForLockIn = true;
    c->SineCycle = 1e-3;
    c->SineAmplitude = 0.01;
    c->LockInAverage = 1;
    while (Entries_Tree(c) > 1) {
      void* extra = Get_Tree(c, Entries_Tree(c));
      Delete_Tree(tree, extra);
    }
    StimSegmentRecord* g = Segment(1, 1);
    g->Class = SegmentClass::Sine;
    g->Storage = SegmentStorage::Stored;
    g->Duration = 0.01;
    g->DeltaTIncrement = 0;
    g->DeltaTFactor = 1;
  }
  void TearDown() override {
    PgfPoolRoot_PgfBase = nullptr;
    Shutdown_Tree(tree);
    ProgramKind_StimBase = savedKind;
    Settings_Setup = savedSettings;
    State_StimBase = StateRecord{};
    qm::ResetRunnerServices();
    qm::ResetAlertScript();
    qm::platform::ResetResponder();
  }
  StimChannelRecord* Channel(int32_t i) { return static_cast<StimChannelRecord*>(Get_Tree(s, i)); }
  StimSegmentRecord* Segment(int32_t c, int32_t k) {
    return static_cast<StimSegmentRecord*>(Get_Tree(Channel(c), k));
  }
  StimSegmentRecord* AddSegment(double duration) {
    auto* g = static_cast<StimSegmentRecord*>(Create_Tree(tree, Channel(1)));
    *g = *Segment(1, 1);
    g->Duration = duration;
    return g;
  }
  // A lock-in AD channel of the kind, linked to the AD input of channel `link`.
  StimChannelRecord* AddResultChannel(int16_t kind, int32_t link = 1) {
    auto* c = static_cast<StimChannelRecord*>(Create_Tree(tree, s));
    FillDefaultChannel_PgfPool(c);
    c->DacMode = 0;
    c->AdcMode = 4;
    c->AdcChannel = kind;
    c->LinkChannel = link;
    return c;
  }
  LockInSettings& L() { return *LockInPtr_LockInCalc; }
  static size_t Shown() { return qm::AlertsShown().size(); }
  static std::string Last() { return qm::AlertsShown().empty() ? "" : qm::AlertsShown().back(); }

  TreePtr tree = nullptr;
  void* root = nullptr;
  StimulationRecord* s = nullptr;
  ProgramKind savedKind = 0;
  SettingsRecord savedSettings{};
};

}  // namespace qm::test
