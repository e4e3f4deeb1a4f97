#pragma once
// Tests of the replay operations on a stored data tree: a data file written directly, one
// stimulation, the oscilloscope and the Replay window open.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Alert.h"
#include "CursorUt.h"
#include "DataFile.h"
#include "Display.h"
#include "IOBytes.h"
#include "InputDialog.h"
#include "OsciDialog.h"
#include "OsciSceneFixture.h"
#include "Pulsed.h"
#include "ScriptedResponder.h"
#include "Stim.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeDialog.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace qm::test {

namespace pf = qm::platform;

// One group "Cell" holding series of sweeps of two REAL traces of 100 points at 1 ms, stored
// in a data file, with one stimulation whose channel has three segments of 30, 40 and 30 ms;
// the oscilloscope and the Replay window open.
class ReplayTreeFixture : public qm::test::OsciSceneFixture {
 protected:
  void SetUp() override {
    StartOsciScene([](SettingsRecord& s) {
      ReplayWindowSettings(s);
      s.FileFlush = 0;
    });
    if (HasFatalFailure()) return;
    pf::SetScriptedResponses(true);
    InitModule_InputDialog();
    qm::ResetAlertScript();
    path = rig.dir.file("cell.dat");
    ASSERT_TRUE(Open_IOBytes(std::string_view(path), nullptr,
                             ReadMode_IOBase | WriteMode_IOBase | CreateMode_IOBase,
                             tree.DataFile));
    DataFileHeader header{};
    ASSERT_TRUE(WriteHeader_DataFile(header, tree.DataFile, true, false));
    tree.WritePosition = 256;
    Assign_Strings(tree.DataFilePath, std::string_view(path));
    Assign_Strings(tree.DataFileName, "cell.dat");
    MakeStimulation();
    group = static_cast<GroupRecord*>(Get_Tree(tree.DataRoot, 1));
    Assign_Strings(group->Label, "Cell");

    InitModules_TreeProcs();
    InitModule_OsciDialog();
    ASSERT_TRUE(Initialize_OsciDialog());
    ASSERT_TRUE(Initialize_TreeProcs());
  }
  void TearDown() override {
    EndOsciScene();
    pf::ResetResponder();
  }

  // Appends a stimulation; its channel becomes `channel`.
  StimulationRecord* MakeStimulation() {
    auto* stim = static_cast<StimulationRecord*>(Create_Tree(tree.StimTree, tree.StimRoot));
    stim->NumberSweeps = 5;
    channel = static_cast<StimChannelRecord*>(Create_Tree(tree.StimTree, stim));
    channel->DacMode = 1;
    channel->AdcMode = 1;
    channel->OwnSegTime = true;
    channel->ZeroSegment = 1;
    for (double d : {0.03, 0.04, 0.03}) {
      auto* seg = static_cast<StimSegmentRecord*>(Create_Tree(tree.StimTree, channel));
      seg->Storage = SegmentStorage::Stored;
      seg->DeltaTFactor = seg->DeltaVFactor = 1;
      seg->Duration = d;
    }
    return stim;
  }

  // Trace 1 of sweep k holds k + 1, k + 5 and k + 9 over the three segments; trace 2 holds -k;
  // offset is added to every sample. The sweeps use stimulation stim.
  SeriesRecord* AddSeries(const char* label, int32_t sweeps, float offset = 0, int32_t stim = 1) {
    SeriesRecord* series = nullptr;
    EXPECT_TRUE(AddSeries_TreeTools(tree.DataTree, group, series, 0));
    Assign_Strings(series->Label, std::string_view(label));
    series->PageWidth = 0.1;
    for (int32_t k = 1; k <= sweeps; ++k) {
      SweepRecord* sweep = nullptr;
      EXPECT_TRUE(AddSweep_TreeTools(tree.DataTree, series, sweep, 0));
      sweep->StimCount = stim;
      for (int32_t j = 1; j <= 2; ++j) {
        TraceRecord* t = nullptr;
        EXPECT_TRUE(AddTrace_TreeTools(tree.DataTree, sweep, t, j));
        std::vector<float> v(100);
        for (int32_t i = 0; i < 100; ++i)
          v[size_t(i)] = offset + (j == 2 ? float(-k) : float(k + (i < 30 ? 1 : i < 70 ? 5 : 9)));
        held.push_back(v);
        t->TraceCount = j;
        t->AdcChannel = 1;
        t->DAChannel = 1;
        t->XInterval = 0.001;
        t->DataBuffer = held.back().data();
        t->DataPoints = t->LoadedPoints = 100;
        t->YRange = 1;
        t->DataFormat = 2;
        t->ZeroData = 0.25;
        EXPECT_TRUE(StoreTrace_DataFile(t, false, false, true));
        t->DataBuffer = nullptr;
        t->LoadedPoints = 0;
      }
    }
    series->NumberSweeps = sweeps;
    return series;
  }
  // A series of sweeps of two int16 traces (current and voltage, 100 points each) stored in
  // the data file; the samples tell series, sweep, trace and point apart.
  SeriesRecord* Int16Series(int32_t sweeps) {
    SeriesRecord* series = nullptr;
    EXPECT_TRUE(AddSeries_TreeTools(tree.DataTree, group, series, 0));
    series->PageWidth = 0.1;
    for (int32_t k = 1; k <= sweeps; ++k) {
      SweepRecord* sweep = nullptr;
      EXPECT_TRUE(AddSweep_TreeTools(tree.DataTree, series, sweep, 0));
      sweep->StimCount = 1;
      for (int32_t j = 1; j <= 2; ++j) {
        TraceRecord* t = nullptr;
        EXPECT_TRUE(AddTrace_TreeTools(tree.DataTree, sweep, t, j));
        std::vector<float> v(100);
        for (int32_t i = 0; i < 100; ++i)
          v[size_t(i)] = float(series->SeriesCount * 1000 + k * 100 + j * 10) + float(i % 7);
        held.push_back(v);
        t->TraceCount = j;
        t->AdcChannel = j;
        t->DAChannel = 1;
        t->XInterval = 1e-4;
        t->DataBuffer = held.back().data();
        t->DataPoints = t->LoadedPoints = 100;
        t->DataFormat = 0;
        t->DataFactor = 0.5;
        t->YRange = 16384;
        Assign_Strings(t->YUnit, j == 1 ? "A" : "V");
        EXPECT_TRUE(StoreTrace_DataFile(t, false, false, true));
        t->DataBuffer = nullptr;
        t->LoadedPoints = 0;
      }
    }
    series->NumberSweeps = sweeps;
    return series;
  }
  void ShowAll() {
    for (void* n = tree.DataRoot; n;) {
      SetShowChildren_Tree(n, true);
      int32_t level = 0;
      n = GetNextNode_Tree(n, level);
    }
    FileOpenedOrMerged_TreeProcs();
  }
  void Select(void* node) {
    NewSelection_TreeProcs(node, true);
    qm::ConsoleAlertLines().clear();
  }
  // The stored samples of a REAL trace, read from the file.
  std::vector<float> Stored(const TraceRecord* t) {
    std::vector<float> v(size_t(t->DataPoints));
    std::ifstream f(path, std::ios::binary);
    f.seekg(t->Data);
    f.read(reinterpret_cast<char*>(v.data()), std::streamsize(v.size() * 4));
    return v;
  }
  // Stores the samples as the trace's (appended when their count differs from the trace's).
  void SetSamples(TraceRecord* t, std::vector<float> v) {
    const bool replace = int32_t(v.size()) == t->DataPoints;
    held.push_back(std::move(v));
    t->DataBuffer = held.back().data();
    t->DataPoints = t->LoadedPoints = int32_t(held.back().size());
    EXPECT_TRUE(StoreTrace_DataFile(t, replace, false, true));
    t->DataBuffer = nullptr;
    t->LoadedPoints = 0;
  }
  bool Alerted(const std::string& line) {
    for (const std::string& l : qm::ConsoleAlertLines())
      if (l.find(line) != std::string::npos) return true;
    for (const std::string& l : qm::AlertsShown())
      if (l.find(line) != std::string::npos) return true;
    return false;
  }
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string p = rig.dir.file(name);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  static TraceRecord* Trace(void* sweep, int32_t i) {
    return static_cast<TraceRecord*>(Get_Tree(sweep, i));
  }

  StimChannelRecord* channel = nullptr;
};

}  // namespace qm::test
