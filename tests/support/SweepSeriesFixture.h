#pragma once
// A data file, a stimulus pool and the sweep road's modules, fresh for every test, with
// helpers that build sequences of constant segments on DA-0 / AD-0 and more channels looped
// one to one: the set-up the continuous and gap-free tests share.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "CheckStim.h"
#include "Continuous.h"
#include "DataFile.h"
#include "DataFileSetup.h"
#include "FileIO.h"
#include "IOBytes.h"
#include "ITC.h"
#include "ITCBase.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "Pulsed.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "SimClock.h"
#include "SimItcDevices.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "StimRun.h"
#include "SweepRoadRig.h"
#include "Strings.h"
#include "TempBuffer.h"
#include "TempDir.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeTools.h"

namespace qm::test {

// The sweep road's state, settings and modules as the recording tests start them: a fresh
// state with its scratch heap, a data file at `dataFile` written at once, looped-back 1:1
// scaling, the interface modules started with 4 DA and 8 AD channels.
inline void StartSweepRoad(std::vector<uint8_t>& scratch, const char* heap,
                           const std::string& dataFile) {
  qm::test::ResetSweepRoadState(scratch, heap);
  State_StimBase.ShowAlerts = false;
  qm::test::DataFileSettings(false, 32);
  Settings_Setup.ADBoard = 1;
  Settings_Setup.MinWaitTime = 0.1;
  Settings_Setup.BreakStore = true;
  Settings_Setup.StartTime = 0;
  Settings_Setup.EndTime = 1;
  qm::test::UnitAnalogScaling();
  qm::test::SetDataFile(dataFile);
  InitModule_StimRun();
  InitModule_ITCBase();
  InitModule_ITC();
  NumberAdcChannels_ITCBase = 8;
  NumberDacChannels_ITCBase = 4;
}

// Stops what StartSweepRoad started: the data file closed without storing, the interface and
// its simulated devices reset, the data trees given back.
inline void StopSweepRoad(qm::platform::ManualSimClock& clock) {
  AqDescr_StimRun = {};
  qm::ResetSweepRoad();
  qm::ResetContinuousDisplay();
  CloseFiles_FileIO(false);
  clock.SetAutoStep(20000);
  Shutdown_ITC();
  qm::platform::ResetSimItcDevices();
  Shutdown_StimRun();
  Shutdown_TempBuffer();
  if (State_StimBase.CurrTree) DeleteTrees_TreeTools(*State_StimBase.CurrTree);
}

// An open data file, a stimulus pool and the sweep road's modules, fresh for every test.
class SweepSeriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    qm::test::InitDataFileModules();
    InitModule_StimFile();
    InitModule_TraceBuffer();
    qm::platform::SetScriptedResponses(true);
    qm::ResetAlertScript();
    // The console keeps its lines (the alert lines of the sweep road among them), so that a
    // failed series shows what it said.
    qm::console_record::Clear();
    qm::ConsoleAlertLines().clear();
    StartSweepRoad(scratch, "SweepSeriesTest.OR", dir.file("cont") + ".dat");
    pool = Define_Tree("SweepSeriesPool.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                       FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    poolRoot = Create_Tree(pool, nullptr);
    FillDefaultRoot_PgfPool(poolRoot);
  }
  void TearDown() override {
    StopSweepRoad(clock);
    PgfPoolRoot_PgfBase = nullptr;
    Shutdown_Tree(pool);
    State_StimBase = {};
    qm::ResetAlertScript();
  }
  void OpenFile() { ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)); }
  TreeHandle& Set() { return *State_StimBase.CurrTree; }

  static StimChannelRecord* Channel(void* s, int32_t i) {
    return static_cast<StimChannelRecord*>(Get_Tree(s, i));
  }
  static StimSegmentRecord* Segment(void* s, int32_t c, int32_t k) {
    return static_cast<StimSegmentRecord*>(Get_Tree(Channel(s, c), k));
  }
  static void Refresh(StimulationRecord* s) {
    for (int32_t i = 1; i <= Entries_Tree(s); ++i) ComputeChannelIsFixed_CheckStim(s, Channel(s, i));
  }
  static bool LineShown(const std::string& text) {
    for (const std::string& l : qm::ConsoleAlertLines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  // DA-0 / AD-0 at `interval` with segments of the given durations and voltages, all stored
  // and constant; one sweep, no leaks.
  StimulationRecord* Sequence(const char* name, double interval, std::vector<double> durations,
                              std::vector<double> volts = {}) {
    StimulationRecord* s = GenDefStimulus_PgfPool(pool, poolRoot, name);
    s->SampleInterval = interval;
    s->NumberSweeps = 1;
    s->NumberLeaks = 0;
    s->SweepInterval = 0;
    s->Valid = true;
    StimChannelRecord* c = Channel(s, 1);
    c->LeakStoreMode = 0;
    c->LeakOn = false;
    while (Entries_Tree(c) < int32_t(durations.size())) {
      auto* g = static_cast<StimSegmentRecord*>(Create_Tree(pool, c));
      *g = *Segment(s, 1, 1);
    }
    while (Entries_Tree(c) > int32_t(durations.size())) {
      void* extra = Get_Tree(c, Entries_Tree(c));
      Delete_Tree(pool, extra);
    }
    for (size_t k = 0; k < durations.size(); ++k) {
      StimSegmentRecord* g = Segment(s, 1, int32_t(k + 1));
      g->Class = SegmentClass::Constant;
      g->Storage = SegmentStorage::Stored;
      g->Duration = durations[k];
      g->Voltage = k < volts.size() ? volts[k] : 0.0;
      g->VIncMode = g->TIncMode = IncrementMode::Increase;
      g->DeltaVIncrement = g->DeltaTIncrement = 0;
      g->DeltaVFactor = g->DeltaTFactor = 1.0;
      g->VoltageSource = g->DurationSource = 0;
    }
    Refresh(s);
    return s;
  }
  StimChannelRecord* AddChannel(StimulationRecord* s, int16_t dac, int16_t adc) {
    auto* c = static_cast<StimChannelRecord*>(Create_Tree(pool, s));
    FillDefaultChannel_PgfPool(c);
    StimChannelRecord* first = Channel(s, 1);
    for (int32_t k = 1; k <= Entries_Tree(first); ++k) {
      auto* g = static_cast<StimSegmentRecord*>(Create_Tree(pool, c));
      *g = *Segment(s, 1, k);
    }
    c->DacMode = 1;
    c->DacChannel = dac;
    c->AdcMode = 1;
    c->AdcChannel = adc;
    c->Write = true;
    c->LinkChannel = Entries_Tree(s);
    c->LeakStoreMode = 0;
    c->LeakOn = false;
    return c;
  }

  // The simulated ITC-18 on a manual clock, DA looped straight to AD.
  void OpenBoard() {
    qm::platform::ResetSimItcDevices();
    qm::platform::SetSimItcClock(&clock);
    qm::platform::SimItcConfig c = qm::platform::GetSimItcConfig(qm::platform::SimItcKind::Itc18);
    c.ModelCellOn = false;
    qm::platform::SetSimItcConfig(qm::platform::SimItcKind::Itc18, c);
    clock.SetAutoStep(20000);
    Settings_Setup.ADBoard = uint8_t(ITC18_ITCBase);
    ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase)) << ErrorText_ITCBase;
  }

  // Series set-up of the stimulation in demo mode (continuous acquisition reads the simulated
  // response the set-up puts into its rings).
  bool SetUpDemoSweep(StimulationRecord* s) {
    char label[32] = "";
    InitAqDescr_StimRun();
    if (!SetupSweep_StimRun(label, s, true, 1, true, false, true)) return false;
    double now = 1000;
    return StartSweep_StimRun(true, now, 0);
  }
  TraceRecord* TraceAt(int32_t i) {
    return static_cast<TraceRecord*>(Get_Tree(AqDescr_StimRun.Sweep, i));
  }
  std::vector<uint8_t> FileBytes(int64_t at, int32_t n) {
    if (n <= 0) return {};  // a sweep that stored nothing
    std::vector<uint8_t> out(size_t(n), 0xEE);
    FileHandle& f = Set().DataFile;
    int32_t count = n;
    EXPECT_TRUE(SetPosition_IOBytes(f, 0, int32_t(at)));
    EXPECT_TRUE(Read_IOBytes(f, count, out.data()));
    out.resize(size_t(count));
    return out;
  }

  // Records the sequence on the looped-back board and gives every stored trace read back from
  // the file, in order.
  std::vector<std::vector<float>> RecordAndReopen(StimulationRecord* s) {
    Refresh(s);
    qm::test::SweepRoadRig rig(&clock);
    const auto r = rig.Run(s);
    EXPECT_FALSE(r.setupFailed) << qm::console_record::Text();
    EXPECT_FALSE(r.stepFailed) << qm::console_record::Text();
    return qm::test::Reopened();
  }

  qm::platform::ManualSimClock clock;
  qm::test::TempDir dir;
  std::vector<uint8_t> scratch;
  TreePtr pool = nullptr;
  void* poolRoot = nullptr;
};

}  // namespace qm::test
