// The user's shows while a sweep records (the oscilloscope's "Repaint", the Replay window's
// "Show"): the sweep being recorded is selected, but it is not read from the file, where its
// samples are not yet, into the memory that holds them; it is stored as recorded.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DataFileSetup.h"
#include "DialogTestRig.h"
#include "OsciProcs.h"
#include "PgfBase.h"
#include "ReplayRecordingRig.h"
#include "ScriptedResponder.h"
#include "TreeProcs.h"

namespace {

class ShownWhileRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Settings_Setup;
    qm::test::PrepareReplayRecording(scratch_, "ShownWhileRecording.OR", true);
    qm::test::SetDataFile(rig_.dir.file("shown.dat"));
    ASSERT_TRUE(qm::test::StartReplayRecording("ShownWhileRecordingPool.OR", pool_, poolRoot_));
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    ASSERT_TRUE(Initialize_TreeProcs());
  }
  void TearDown() override {
    if (heap_) Delete_Buffer(heap_);
    qm::test::StopReplayRecording(pool_);
    Settings_Setup = saved_;
  }
  // The stored sweeps of the series against 0.2 V rising by `step` a sweep between 10 and 30 ms.
  void ExpectStoredAsRecorded(void* series, int32_t sweeps, double step) {
    ASSERT_EQ(Entries_Tree(series), sweeps);
    if (!heap_) heap_ = Create_Buffer("ShownWhileRecording", 2);
    for (int32_t w = 1; w <= sweeps; ++w) {
      auto* trace = static_cast<TraceRecord*>(Get_Tree(Get_Tree(series, w), 1));
      const std::vector<float> v = qm::test::StoredSamples(trace, heap_);
      ASSERT_EQ(v.size(), 40u) << w;
      int32_t wrong = 0;
      for (size_t i = 0; i < v.size(); ++i) {
        const double level = i >= 10 && i < 30 ? 0.2 + step * (w - 1) : 0.0;
        if (!(std::fabs(v[i] - level) < 2e-3)) ++wrong;
      }
      EXPECT_EQ(wrong, 0) << "sweep " << w;
    }
  }
  static bool Alerted(const std::string& text) {
    for (const std::string& line : qm::ConsoleAlertLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  qm::test::DialogTestRig rig_;
  std::vector<uint8_t> scratch_;
  TreePtr pool_ = nullptr;
  void* poolRoot_ = nullptr;
  SettingsRecord saved_;
  BufferHandle heap_ = nullptr;
};

// Four sweeps with leak pulses after the main pulse: while each sweep's leak pulses run, the
// oscilloscope is repainted and a trace of the sweep is loaded for the display. Both leave the
// sweep alone; every stored sweep is its stimulus.
TEST_F(ShownWhileRecordingTest, ARepaintDuringTheLeakPulsesLeavesTheRecordingSweepAlone) {
  StimulationRecord* s = qm::test::StepsStimulus(pool_, poolRoot_, 4, 0.05);
  s->NumberLeaks = 4;
  s->LeakDelay = 0.01;
  qm::test::SweepRoadRig road;
  qm::test::SweepRoadRig::Options o;
  o.demo = true;
  SweepRecord* asked = nullptr;
  int32_t refused = 0, untouched = 0;
  o.onPass = [&](int64_t) {
    const AcquisitionDescriptor& a = AqDescr_StimRun;
    if (a.VavarState != LeaksAfter_StimRun || a.Sweep == nullptr || a.Sweep == asked)
      return false;
    asked = a.Sweep;
    EXPECT_EQ(State_StimBase.CurrTree->SelectionTarget, a.Sweep);
    qm::ConsoleAlertLines().clear();
    Repaint_OsciProcs();
    if (Alerted("## Cannot show while acquiring: sweep 1_1_" + std::to_string(a.Sweep->SweepCount) +
                " is being recorded ## "))
      ++refused;
    auto* trace = static_cast<TraceRecord*>(Get_Tree(a.Sweep, 1));
    const TraceRecord before = *trace;
    EXPECT_FALSE(LoadTrace_Display(a.Series, a.Sweep, trace, true));
    if (trace->DataBuffer == before.DataBuffer && trace->LoadedPoints == before.LoadedPoints &&
        trace->DataHeap == before.DataHeap)
      ++untouched;
    return false;
  };
  const qm::test::SweepRoadRig::Result r = road.Run(s, o);
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  EXPECT_EQ(refused, 4);
  EXPECT_EQ(untouched, 4);
  void* root = State_StimBase.CurrTree->DataRoot;
  void* series = Get_Tree(Get_Tree(root, 1), 1);
  ExpectStoredAsRecorded(series, 4, 0.05);
  // Once the series is over the same show reads the stored sweep from the file.
  qm::ConsoleAlertLines().clear();
  NewSelection_TreeProcs(Get_Tree(series, 4), false);
  EXPECT_TRUE(ShowSelection_TreeProcs(false));
  EXPECT_FALSE(Alerted("being recorded"));
}

// The Replay window's computations put their results into the group the series records into,
// behind its samples (duplicating, averaging, collapsing, compressing), or switch the leak and
// zero subtraction off while they run (the zero offset): while a series records they are
// refused, for an earlier series too, and the recording goes on as it was.
TEST_F(ShownWhileRecordingTest, ComputationsOnTheTreeAreRefusedWhileASeriesRecords) {
  StimulationRecord* s = qm::test::StepsStimulus(pool_, poolRoot_, 2, 0.05);
  const qm::SweepRoadServices services = qm::SweepRoad();
  {
    qm::test::SweepRoadRig road;
    qm::test::SweepRoadRig::Options o;
    o.demo = true;
    ASSERT_FALSE(road.Run(s, o).stepFailed);
  }
  void* group = Get_Tree(State_StimBase.CurrTree->DataRoot, 1);
  void* first = Get_Tree(group, 1);
  MarkAllChildren_TreeTools(*State_StimBase.CurrTree, first, false);  // they work on marks
  s->NumberSweeps = 4;
  s->NumberLeaks = 4;
  s->LeakDelay = 0.01;
  qm::SweepRoad() = services;
  qm::test::SweepRoadRig road;
  qm::test::SweepRoadRig::Options o;
  o.demo = true;
  int32_t refused = 0;
  o.onPass = [&](int64_t) {
    const AcquisitionDescriptor& a = AqDescr_StimRun;
    if (a.VavarState != LeaksAfter_StimRun || a.Sweep == nullptr || a.Sweep->SweepCount != 2 ||
        refused > 0)
      return false;
    for (void (*compute)() : {Duplicate_TreeProcs, AverageSeries_TreeProcs, Collapse_TreeProcs}) {
      NewSelection_TreeProcs(first, false);
      qm::ConsoleAlertLines().clear();
      compute();
      if (Alerted("Cannot compute while acquiring! ")) ++refused;
    }
    return false;
  };
  const qm::test::SweepRoadRig::Result r = road.Run(s, o);
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  EXPECT_EQ(refused, 3);
  ASSERT_EQ(Entries_Tree(group), 2);
  ExpectStoredAsRecorded(first, 2, 0.05);
  ExpectStoredAsRecorded(Get_Tree(group, 2), 4, 0.05);
  const std::vector<std::vector<float>> traces = qm::test::Reopened();
  EXPECT_EQ(traces.size(), 6u);
}

// The Replay menu's "Export Trace" and "Import Trace" of a trace of the sweep being recorded are
// refused with the cause, as its show is: the export writes no file, the import changes no
// sample, and every sweep is stored as recorded.
TEST_F(ShownWhileRecordingTest, TraceExportAndImportOfTheRecordingSweepAreRefused) {
  namespace pf = qm::platform;
  StimulationRecord* s = qm::test::StepsStimulus(pool_, poolRoot_, 3, 0.05);
  s->NumberLeaks = 4;
  s->LeakDelay = 0.01;
  const std::string nines = rig_.dir.file("nines.bin");
  {
    const std::vector<float> v(40, 9.0f);
    std::ofstream(nines, std::ios::binary).write(reinterpret_cast<const char*>(v.data()), 160);
  }
  pf::SetScriptedResponses(true);
  qm::test::SweepRoadRig road;
  qm::test::SweepRoadRig::Options o;
  o.demo = true;
  SweepRecord* asked = nullptr;
  int32_t refused = 0;
  o.onPass = [&](int64_t) {
    const AcquisitionDescriptor& a = AqDescr_StimRun;
    if (a.VavarState != LeaksAfter_StimRun || a.Sweep == nullptr || a.Sweep == asked)
      return false;
    asked = a.Sweep;
    const std::string id = "1_1_" + std::to_string(a.Sweep->SweepCount);
    NewSelection_TreeProcs(Get_Tree(a.Sweep, 1), false);
    qm::ConsoleAlertLines().clear();
    const std::string file = rig_.dir.file("sweep" + id + ".bin");
    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, file));
    ExportTrace_TreeProcs(2);
    const bool exportRefused =
        Alerted("Cannot export while acquiring: sweep " + id + " is being recorded");
    EXPECT_FALSE(std::filesystem::exists(file)) << id;
    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, nines));
    ImportTrace_TreeProcs(2);
    if (exportRefused && Alerted("Cannot import while acquiring: sweep " + id + " is being recorded"))
      ++refused;
    return false;
  };
  const qm::test::SweepRoadRig::Result r = road.Run(s, o);
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  pf::ResetResponder();
  EXPECT_EQ(refused, 3);
  void* series = Get_Tree(Get_Tree(State_StimBase.CurrTree->DataRoot, 1), 1);
  ExpectStoredAsRecorded(series, 3, 0.05);
}

}  // namespace
