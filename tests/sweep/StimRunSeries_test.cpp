#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "AmplTreeFile.h"
#include "Buffer.h"
#include "CheckStim.h"
#include "ContAlloc.h"
#include "DataFile.h"
#include "FileIO.h"
#include "IOControls.h"
#include "ITC.h"
#include "ITCBase.h"
#include "MarkerBase.h"
#include "MarkerFile.h"
#include "PgfPool.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "SimClock.h"
#include "SimItcDevices.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "StimGen.h"
#include "StimRun.h"
#include "Strings.h"
#include "SweepRoadRig.h"
#include "TempBuffer.h"
#include "TempDir.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeTools.h"

namespace {

using qm::test::SweepRoadRig;

// An open data file with one group, a stimulus pool and the sweep road's modules, fresh for
// every test.
class SweepRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    InitModule_DataFile();
    InitModule_Pulsed();
    InitModule_PulsedFile();
    InitModule_AmplTreeFile();
    InitModule_MarkerBase();
    InitModule_MarkerFile();
    InitModule_TempBuffer();
    InitModule_StimFile();
    InitModule_TraceBuffer();
    qm::platform::SetScriptedResponses(true);
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    State_StimBase = {};
    State_StimBase.MaxSamplePoints = 100000;
    State_StimBase.MaxStimPoints = 100000;
    State_StimBase.StimBufferCount = 4;
    scratch.assign(16 * 100000, 0);
    State_StimBase.ScratchVector = scratch.data();
    State_StimBase.ScratchSize = int32_t(scratch.size());
    State_StimBase.ScratchHeap = Create_Buffer("SweepRoadTest.OR", BufferOrganization(2));
    State_StimBase.ShowAlerts = false;
    State_StimBase.StoreData = true;
    Settings_Setup.UseBundle = false;
    Settings_Setup.FileFlush = 2;
    Settings_Setup.NotebookAutoStore = false;
    Settings_Setup.SolBaseOn = false;
    Settings_Setup.AutoName = false;
    Settings_Setup.ADBoard = 1;
    Settings_Setup.SubtractLeak = true;
    Settings_Setup.MinWaitTime = 0.1;
    Clear_Strings(Settings_Setup.PgfFile);
    Settings_Setup.ShownTraces = 32;
    for (int i = 0; i < kTraceSlots_Setup; ++i) {
      Settings_Setup.TcKind[i] = 0;
      Settings_Setup.TcEnumerator[i] = int16_t(i - 1);
    }
    for (int i = 0; i < 16; ++i) {
      IO_Digitizer.Adc[i].Factor = 1.0;
      IO_Digitizer.Adc[i].Offset = 0.0;
    }
    for (auto& d : IO_Digitizer.Dac) d.Value = 0.0;
    base = dir.file("series");
    Assign_Strings(Settings_Setup.DataFile, (base + ".dat").c_str(), int(base.size() + 4) - 1);
    InitModule_StimRun();
    InitModule_ITCBase();
    InitModule_ITC();
    NumberAdcChannels_ITCBase = 8;
    NumberDacChannels_ITCBase = 4;

    pool = Define_Tree("SweepRoadPool.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                       FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    poolRoot = Create_Tree(pool, nullptr);
    FillDefaultRoot_PgfPool(poolRoot);
  }
  void TearDown() override {
    AqDescr_StimRun = {};
    qm::ResetSweepRoad();
    CloseFiles_FileIO(false);
    clock.SetAutoStep(20000);  // the shutdown zeroes the outputs with a blocking call
    Shutdown_ITC();
    qm::platform::ResetSimItcDevices();
    Shutdown_StimRun();
    Shutdown_TempBuffer();
    if (State_StimBase.CurrTree) DeleteTrees_TreeTools(*State_StimBase.CurrTree);
    Shutdown_Tree(pool);
    State_StimBase = {};
    qm::ResetAlertScript();
  }
  void OpenFile() { ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)); }
  TreeHandle& Set() { return *State_StimBase.CurrTree; }

  // DA-0 / AD-0 at `interval`: 10 ms at 0 V, 20 ms at `step` V rising by `increment` per sweep,
  // 10 ms at 0 V; stored, no leaks.
  StimulationRecord* StepSequence(const char* name, double interval = 1e-4, double step = -0.08,
                                  double increment = 0.01, int32_t sweeps = 3) {
    StimulationRecord* s = GenDefStimulus_PgfPool(pool, poolRoot, name);
    s->SampleInterval = interval;
    s->NumberSweeps = sweeps;
    s->NumberLeaks = 0;
    s->SweepInterval = 0;
    s->Valid = true;
    StimChannelRecord* c = Channel(s, 1);
    c->LeakStoreMode = 0;
    c->LeakOn = false;
    const double durations[3] = {0.01, 0.02, 0.01};
    for (int k = 1; k <= 3; ++k) {
      StimSegmentRecord* g = Segment(s, 1, k);
      g->Duration = durations[k - 1];
      g->Voltage = k == 2 ? step : 0.0;
      g->VIncMode = IncrementMode::Increase;
      g->DeltaVIncrement = k == 2 ? increment : 0.0;
      g->DeltaVFactor = 1.0;
      g->TIncMode = IncrementMode::Increase;
      g->DeltaTIncrement = 0;
      g->DeltaTFactor = 1.0;
    }
    Refresh(s);
    return s;
  }
  // What the sequence checks recompute after an edit.
  static void Refresh(StimulationRecord* s) {
    for (int32_t i = 1; i <= Entries_Tree(s); ++i) ComputeChannelIsFixed_CheckStim(s, Channel(s, i));
  }
  static StimChannelRecord* Channel(void* s, int32_t i) {
    return static_cast<StimChannelRecord*>(Get_Tree(s, i));
  }
  static StimSegmentRecord* Segment(void* s, int32_t c, int32_t k) {
    return static_cast<StimSegmentRecord*>(Get_Tree(Channel(s, c), k));
  }
  StimChannelRecord* AddAdChannel(StimulationRecord* s, int16_t adc) {
    auto* c = static_cast<StimChannelRecord*>(Create_Tree(pool, s));
    FillDefaultChannel_PgfPool(c);
    c->DacMode = 0;
    c->AdcMode = 1;
    c->AdcChannel = adc;
    c->Write = true;
    c->LinkChannel = 1;
    c->LeakStoreMode = 0;
    return c;
  }
  GroupRecord* LastGroup() {
    return static_cast<GroupRecord*>(Get_Tree(Set().DataRoot, Entries_Tree(Set().DataRoot)));
  }
  int32_t SeriesCount() { return Entries_Tree(LastGroup()); }
  static bool LineShown(const std::string& text) {
    for (const std::string& l : qm::ConsoleAlertLines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  static bool AlertShown(const std::string& text) {
    for (const std::string& l : qm::AlertsShown())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  // The simulated ITC-18 on a manual clock that the rig moves with the program clock.
  void OpenBoard(bool modelCell = false) {
    qm::platform::ResetSimItcDevices();
    qm::platform::SetSimItcClock(&clock);
    qm::platform::SimItcConfig c = qm::platform::GetSimItcConfig(qm::platform::SimItcKind::Itc18);
    c.ModelCellOn = modelCell;
    if (modelCell) c.Cell.NoiseAmps = 0;
    qm::platform::SetSimItcConfig(qm::platform::SimItcKind::Itc18, c);
    clock.SetAutoStep(20000);  // the opening checks that the board's clock runs
    ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase)) << ErrorText_ITCBase;
    clock.SetAutoStep(0);
  }
  // Every stored trace's samples after reopening the file read-only, sweep by sweep.
  std::vector<std::vector<float>> Reopened() {
    CloseFiles_FileIO(true);
    std::vector<std::vector<float>> out;
    if (!OpenFiles_FileIO(true, false, 5, true)) {
      ADD_FAILURE() << "reopening failed";
      return out;
    }
    BufferHandle heap = Create_Buffer("Reopened", 2);
    void* root = Set().DataRoot;
    for (int32_t g = 1; g <= Entries_Tree(root); ++g)
      for (int32_t se = 1; se <= Entries_Tree(Get_Tree(root, g)); ++se) {
        void* series = Get_Tree(Get_Tree(root, g), se);
        for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
          void* sweep = Get_Tree(series, w);
          for (int32_t r = 1; r <= Entries_Tree(sweep); ++r) {
            auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, r));
            t->DataBuffer = nullptr;
            EXPECT_TRUE(LoadRawTrace_DataFile(sweep, t, heap, t->DataPoints, 0, true, false));
            auto* f = static_cast<float*>(t->DataBuffer);
            out.emplace_back(f, f + t->LoadedPoints);
            DeallocateTrace_DataFile(t);
          }
        }
      }
    Delete_Buffer(heap);
    return out;
  }

  qm::platform::ManualSimClock clock;
  qm::test::TempDir dir;
  std::string base;
  std::vector<uint8_t> scratch;
  TreePtr pool = nullptr;
  void* poolRoot = nullptr;
};

TEST_F(SweepRoadTest, SetUpRefusesBadInputWithoutLeavingAPartialSeries) {
  OpenFile();
  char label[32] = "";
  StimulationRecord* s = StepSequence("IV");
  const int32_t before = SeriesCount();

  s->Valid = false;
  EXPECT_FALSE(SetupSweep_StimRun(label, s, true, 1, true, false, false));
  EXPECT_TRUE(AlertShown("This stimulus template is not valid !"));
  EXPECT_TRUE(LineShown("This stimulus template is not valid !"));
  EXPECT_EQ(AqDescr_StimRun.Stimulation, nullptr);
  s->Valid = true;

  // Two channels asking for the same trace ID.
  StimChannelRecord* second = AddAdChannel(s, 1);
  Assign_Strings(Channel(s, 1)->BuildInstruction, "TCOUNT=3");
  Assign_Strings(second->BuildInstruction, "TCOUNT=3");
  qm::ResetAlertScript();
  EXPECT_FALSE(SetupSweep_StimRun(label, s, true, 1, true, false, false));
  EXPECT_TRUE(AlertShown("Duplicated TraceCount definition in build instruction!"));
  EXPECT_EQ(SeriesCount(), before);
  EXPECT_EQ(Entries_Tree(Set().StimRoot), 0);

  // A file whose last group is gone.
  Clear_Strings(second->BuildInstruction);
  void* group = LastGroup();
  Delete_Tree(Set().DataTree, group);
  qm::ResetAlertScript();
  EXPECT_FALSE(SetupSweep_StimRun(label, s, true, 1, true, false, false));
  EXPECT_TRUE(AlertShown("There is no Group in the Tree !"));
  EXPECT_EQ(Entries_Tree(Set().DataRoot), 0);
}

TEST_F(SweepRoadTest, EveryLeakTraceIdMustFitTheTables) {
  OpenFile();
  char label[32] = "";
  StimulationRecord* s = StepSequence("Leaky");
  s->NumberLeaks = 4;
  Channel(s, 1)->LeakOn = true;
  Channel(s, 1)->LeakStoreMode = 2;  // an averaged leak and 4 individual ones
  Assign_Strings(Channel(s, 1)->BuildInstruction, "TCOUNT=28");
  EXPECT_FALSE(SetupSweep_StimRun(label, s, true, 1, true, false, false));
  EXPECT_TRUE(AlertShown("TraceCount for Leak Trace too large!"));
  Assign_Strings(Channel(s, 1)->BuildInstruction, "TCOUNT=27");
  qm::ResetAlertScript();
  SetupSweep_StimRun(label, s, true, 1, true, false, false);
  EXPECT_FALSE(AlertShown("TraceCount for Leak Trace too large!"));
}

TEST_F(SweepRoadTest, ASeriesRecordedOnTheItc18IsStoredAndReadsBack) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = StepSequence("IV");
  SweepRoadRig rig(&clock);
  const SweepRoadRig::Result r = rig.Run(s);
  ASSERT_FALSE(r.setupFailed) << qm::console_record::Text();
  ASSERT_FALSE(r.stepFailed) << qm::console_record::Text();
  EXPECT_EQ(r.sweepsDisplayed, 3);
  EXPECT_EQ(AqDescr_StimRun.Stimulation, nullptr);
  GroupRecord* group = LastGroup();
  auto* series = static_cast<SeriesRecord*>(Get_Tree(group, Entries_Tree(group)));
  EXPECT_STREQ(series->Label, "IV");
  EXPECT_EQ(series->NumberSweeps, 3);

  const std::vector<std::vector<float>> traces = Reopened();
  ASSERT_EQ(traces.size(), 3u);
  const double unit = 1.0 / 3200;
  for (int w = 0; w < 3; ++w) {
    ASSERT_EQ(traces[size_t(w)].size(), 400u) << w;
    const double step = -0.08 + 0.01 * w;
    for (int i = 0; i < 400; ++i) {
      const double expected = i >= 100 && i < 300 ? step : 0.0;
      ASSERT_NEAR(traces[size_t(w)][size_t(i)], expected, unit) << "sweep " << w + 1 << " point " << i;
    }
  }
}

}  // namespace
