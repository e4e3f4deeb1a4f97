/*
 * Gives tests of the analysis run a small world they can fill and evaluate in a few calls. A test
 * describes the stimulus with Segments, adds functions with Add or Value and sweeps with AddSweep,
 * then calls Offline and reads the outcome through R, Walk, Replies or Notebook. SetUp points the
 * module globals at the rig's own records, so changes made through the members are seen by the
 * code under test. TearDown depends on order, because the sample blocks, the trees and the
 * analysis pool refer to one another.
 */
#pragma once
// The per-sweep analysis run on an in-memory data file: one group and series, sweeps with
// traces whose samples live in a test heap, a stimulation of one channel whose segments the
// test describes, and an analysis pool of one method that is the pool in use. Batch replies,
// notebook line counts and I/O value updates are recorded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "EncodeUt.h"
#include "OnlineBase.h"
#include "OnlineFile.h"
#include "OnlineGraphs.h"
#include "OnlineProcs.h"
#include "OnlineRun.h"
#include "PgfPool.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "SetupProcs.h"
#include "Stim.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace qm::test {

class OnlineRunRig : public ::testing::Test {
 protected:
  // Voltage in volts and duration in seconds, copied unscaled into the stimulation segment.
  struct Segment {
    SegmentClass kind;
    double volts;
    double seconds;
  };

  void SetUp() override {
    savedSettings = Settings_Setup;
    savedState = State_StimBase;
    savedKind = ProgramKind_StimBase;
    ProgramKind_StimBase = PatchClampKind_StimBase;
    // A fresh state record keeps flags set by an earlier test, such as AcquiringSeries, from
    // steering this one.
    State_StimBase = StateRecord{};
    InitSettings_SetupProcs(false);
    Settings_Setup.OnlineControl = 0;
    Settings_Setup.OnlineResults = 32;
    Settings_Setup.OnlineSweeps = 1024;
    Settings_Setup.OnlineMaxSwp = 100;
    Settings_Setup.OnlineExtend = true;
    Settings_Setup.WipeAtStart = true;
    Settings_Setup.IncludeAnaHeaders = false;
    Settings_Setup.NotebookDigits = 9;
    Assign_Strings(Settings_Setup.ASCIISeparator, ", ");
    Settings_Setup.ScientUnits = true;
    InitModule_EncodeUt();  // the prefix letters of engineering numbers
    qm::ResetAlertScript();
    qm::console_record::Clear();
    qm::ConsoleAlertLines().clear();
    // The recorders are statics that outlive a test, so they are emptied here.
    Replies().clear();
    NotebookLines() = 0;
    InitModule_OnlineBase();
    // The hooks are reset before the recorders go in; the other way round, the reset would remove
    // them.
    qm::ResetOnlineRunHooks();
    // The second argument is the last index of the line buffer, so the text's real length is
    // worked out within that limit. The reply is copied, as the buffer belongs to the caller.
    qm::OnlineRunHooks().sendReply = [](const char* line, int high) {
      Replies().push_back(std::string(line, size_t(Length_Strings(line, high))));
    };
    qm::OnlineRunHooks().countNotebookLine = [] { ++NotebookLines(); };
    InitModule_OnlineRun();

    Body_TreeDefs();
    ClearTreeHandle_TreeTools(data);
    ASSERT_TRUE(CreateTrees_TreeTools(data));
    State_StimBase.CurrTree = &data;
    heap = Create_Buffer("OnlineRunRig", 2);
    ASSERT_NE(heap, nullptr);

    pool = Define_Tree("OnlineRunRig.OR", Levels_OnlineTree, RamSizes_OnlineTree,
                       FileSizes_OnlineFile, FileToRam_OnlineFile, RamToFile_OnlineFile,
                       RecordInit_OnlineFile);
    ASSERT_NE(pool, nullptr);
    root = static_cast<AnalysisRootRecord*>(Create_Tree(pool, nullptr));
    FillDefaultRoot_OnlineProcs(root);
    method = static_cast<AnalysisMethodRecord*>(Create_Tree(pool, root));
    FillDefaultMethod_OnlineProcs(root, method);
    Assign_Strings(method->Name, "IV");
    // The three globals are set before Initialize_OnlineRun, so the run starts with this pool and
    // method in use.
    OnlinePool_OnlineBase = pool;
    OnlineRoot_OnlineBase = root;
    OnlineMethod_OnlineBase = method;
    ASSERT_TRUE(Initialize_OnlineRun());

    ASSERT_TRUE(AddGroup_TreeTools(data.DataTree, data.DataRoot, group, 0, 0));
    NewSeries();
    // The first stimulation in the file, which is what the StimCount of 1 in AddSweep refers to.
    // Its sample interval and channel numbers match those given to each trace there; change them
    // together.
    stimulation = static_cast<StimulationRecord*>(Create_Tree(data.StimTree, data.StimRoot));
    FillDefaultStimulation_PgfPool(stimulation, "Pulse");
    stimulation->SampleInterval = 1e-4;
    stimulation->NumberLeaks = 0;
    stimulation->NumberSweeps = 10;
    channel = static_cast<StimChannelRecord*>(Create_Tree(data.StimTree, stimulation));
    FillDefaultChannel_PgfPool(channel);
    channel->DacMode = 1;
    channel->AdcMode = 1;
    channel->LinkChannel = 1;
    // Both point at the second segment, so a test that relies on them should pass Segments a list
    // of at least two.
    channel->RelXSegment = channel->RelYSegment = 2;
    Assign_Strings(channel->DacUnit, "V");
  }

  // The run is shut down first, while the pool and the data it works on still exist.
  void TearDown() override {
    Shutdown_OnlineRun();
    InitModule_OnlineRun();
    qm::ResetOnlineRunHooks();
    // The sample blocks belong to the heap, not to the traces. Each trace is detached from its
    // block before the trees are deleted, so the tree code has no buffer to release, and the heap
    // then goes as a whole.
    for (SweepRecord* s : sweeps)
      for (int32_t i = 1; i <= Entries_Tree(s); ++i) {
        auto* t = static_cast<TraceRecord*>(Get_Tree(s, i));
        t->DataBuffer = nullptr;
        t->DataHeap = nullptr;
        t->BufferBytes = 0;
      }
    DeleteTrees_TreeTools(data);
    Delete_Buffer(heap);
    Shutdown_Tree(pool);
    InitModule_OnlineBase();
    Settings_Setup = savedSettings;
    State_StimBase = savedState;
    ProgramKind_StimBase = savedKind;
  }

  static std::vector<std::string>& Replies() {
    static std::vector<std::string> replies;
    return replies;
  }
  // Returned by reference, so SetUp can zero the count and the hook can raise it.
  static int& NotebookLines() {
    static int lines = 0;
    return lines;
  }

  // Later sweeps go into the new series. Those of earlier series stay in the sweeps list, so
  // TearDown still detaches their traces.
  void NewSeries() { ASSERT_TRUE(AddSeries_TreeTools(data.DataTree, group, series, 0)); }

  // The channel's segments in order.
  void Segments(const std::vector<Segment>& list) {
    // Removes the first child until none is left, since the remaining ones move up after each
    // deletion. A second call therefore replaces the earlier list.
    while (Entries_Tree(channel) > 0) {
      void* s = Get_Tree(channel, 1);
      Delete_Tree(data.StimTree, s);
    }
    for (const Segment& s : list) {
      auto* seg = static_cast<StimSegmentRecord*>(Create_Tree(data.StimTree, channel));
      FillDefaultStimSegment_PgfPool(stimulation, seg);
      seg->Class = s.kind;
      seg->Voltage = s.volts;
      seg->Duration = s.seconds;
    }
  }

  // A sweep of the series with one trace (trace count 1) holding these samples, or none.
  SweepRecord* AddSweep(const std::vector<float>& samples = {}) {
    SweepRecord* sweep = nullptr;
    EXPECT_TRUE(AddSweep_TreeTools(data.DataTree, series, sweep, 0));
    sweep->StimCount = 1;
    // The sweep is already counted, so the first of a series is at 36001 s and the second at 36002
    // s. A new series starts again at 36001.
    sweep->Time = 36000.0 + Entries_Tree(series);
    sweeps.push_back(sweep);
    // Without samples the sweep has no trace at all, so TraceOf has nothing to fetch from it.
    if (!samples.empty()) {
      TraceRecord* t = nullptr;
      EXPECT_TRUE(AddTrace_TreeTools(data.DataTree, sweep, t, 0));
      t->TraceCount = 1;
      t->DAChannel = 1;
      t->AdcChannel = 1;
      t->XInterval = 1e-4;
      Assign_Strings(t->YUnit, "A");
      Assign_Strings(t->XUnit, "s");
      const int32_t n = int32_t(samples.size());
      void* block = nullptr;
      // Four bytes for each float: 100 samples take 400 bytes and, at 1e-4 s apiece, cover 10 ms.
      Allocate_Buffer(heap, int64_t(n) * 4, block);
      std::memcpy(block, samples.data(), size_t(n) * 4);
      t->DataBuffer = block;
      t->DataHeap = heap;
      t->BufferBytes = n * 4;
      // Equal point counts with a first loaded point of 0 mark the whole trace as in memory, so
      // nothing need be read from a file.
      t->DataPoints = t->LoadedPoints = n;
      t->FirstLoadedPoint = 0;
    }
    return sweep;
  }
  TraceRecord* TraceOf(SweepRecord* sweep) { return static_cast<TraceRecord*>(Get_Tree(sweep, 1)); }

  // Functions are appended to the method, so the order of the calls fixes the numbers by which
  // Plot refers to them, starting at 1.
  AnalysisFunctionRecord* Add(uint8_t kind) {
    auto* f = static_cast<AnalysisFunctionRecord*>(Create_Tree(pool, method));
    FillDefaultFunction_OnlineProcs(f, kind);
    return f;
  }
  // A constant function reading I/O value n.
  AnalysisFunctionRecord* Value(int16_t n) {
    AnalysisFunctionRecord* f = Add(28);
    f->SourceValue = n;
    return f;
  }

  // Evaluates a stored sweep (a new series when it is the series' first).
  void Offline(SweepRecord* sweep, bool count = true) {
    // The current series is passed along, so the sweep must belong to it; after NewSeries, an
    // older sweep no longer fits.
    OfflineAnalysis_OnlineRun(series, sweep, stimulation, false, count);
  }
  static double R(int32_t n) { return GetLastResult_OnlineRun(n); }

  // Graph g in window 1, on, with entry e plotting Y function y against X function x.
  void Plot(int32_t g, int32_t e, int16_t x, int16_t y) {
    // Graph and entry are array indices from 0, whereas the function numbers x and y count from 1.
    // Plot(0, 0, 1, 2) draws the second function against the first.
    root->GraphWindow[g] = 1;
    method->Graphs[g].Active = true;
    GraphEntryRecord& entry = method->Graphs[g].Entries[e];
    entry.EntryOn = true;
    entry.XFunction = x;
    entry.YFunction = y;
  }
  static std::vector<int32_t> Walk(int32_t g) {
    std::vector<int32_t> rows;
    // The row and state carry the iteration from one call to the next and must both start at 0.
    // The result lists the rows in the order visited and is empty if the first call returns false.
    int32_t row = 0, state = 0;
    while (ForEachDo_OnlineRun(g, true, row, state)) rows.push_back(row);
    return rows;
  }
  // The whole line must match; a part of it does not count.
  static bool AlertLine(const std::string& text) {
    for (const std::string& l : qm::ConsoleAlertLines())
      if (l == text) return true;
    return false;
  }
  static std::vector<std::string> Notebook() { return qm::console_record::Lines(); }

  SettingsRecord savedSettings{};
  StateRecord savedState{};
  ProgramKind savedKind = 0;
  TreeHandle data{};
  BufferHandle heap = nullptr;
  // The pool, root and method are the same records the module globals are set to, and the rig
  // shuts the pool down itself.
  TreePtr pool = nullptr;
  AnalysisRootRecord* root = nullptr;
  AnalysisMethodRecord* method = nullptr;
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  StimulationRecord* stimulation = nullptr;
  StimChannelRecord* channel = nullptr;
  // Every sweep made by AddSweep, across all series. A sweep with a trace that is created another
  // way is not detached in TearDown.
  std::vector<SweepRecord*> sweeps;
};

}  // namespace qm::test
