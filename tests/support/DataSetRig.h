/*
 * Runs the data file controller inside a test fixture and gives tests a way to fill a set and look
 * at the result. SetUp leaves a file name and settings ready but opens nothing; the test opens the
 * set itself, and from then on Set, AcquireSweep and the tree readers work on
 * State_StimBase.CurrTree, which must not be null. AcquireSweep sends samples to the file and the
 * sweep to the tree, AllSamples loads them back through that tree, and Folder reads the files'
 * bytes directly from disk.
 */
#pragma once
// A data file set written through the controller in a fresh folder: sweeps of two int16 traces
// with samples that tell sweep and trace apart, and readers for what a set holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Alert.h"
#include "AmplTreeFile.h"
#include "Buffer.h"
#include "DataFile.h"
#include "DataFileSetup.h"
#include "FileIO.h"
#include "IOFiles.h"
#include "MarkerBase.h"
#include "MarkerFile.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "Setup.h"
#include "StimBase.h"
#include "Strings.h"
#include "TempBuffer.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"

namespace qm::test {

class DataSetRig : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    // The buffer module has to be started before this call, which does not start it.
    InitDataFileModules();
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    qm::console_record::Clear();
    State_StimBase = {};
    // Comes after the state is cleared, since it stores the scratch pointer and sizes in that
    // state.
    Limit(100000);
    State_StimBase.ShowAlerts = false;
    DataFileSettings(true, 16);
    Settings_Setup.ShowLevel = 4;
    Use("cell");
  }
  void TearDown() override {
    // The files are closed while their trees still exist, and the trees are deleted before the
    // state is cleared, because the state holds the only pointer to them used here. Clearing also
    // drops the pointer into scratch before the fixture is destroyed.
    CloseFiles_FileIO(false);
    Shutdown_TempBuffer();
    if (State_StimBase.CurrTree) DeleteTrees_TreeTools(*State_StimBase.CurrTree);
    State_StimBase = {};
  }
  // Makes `name` (in the folder) the data file the next open uses.
  void Use(const std::string& name) {
    base = dir.file(name);
    SetDataFile(base);
  }
  void Limit(int32_t n) { SetSampleRoom(scratch, n); }
  TreeHandle& Set() { return *State_StimBase.CurrTree; }
  bool Exists(const std::string& p) {
    int32_t n = 0;
    return Lookup_IOFiles(p.c_str(), int(p.size()) - 1, n);
  }
  static float Sample(int32_t seed, int k, int32_t i) {
    // Gives whole numbers from -1000 to 999 for arguments of 0 or more, so they fit an int16. Each
    // trace is a ramp that starts over after 2000 points: seed 1 starts trace 0 at 7 - 1000 = -993
    // and trace 1 at 20 - 1000 = -980. Seeds less than 2000 apart start the same trace at
    // different values.
    return float((seed * 7 + k * 13 + i) % 2000 - 1000);
  }
  // Records one sweep of two int16 traces (values from `seed`) and hands it to the controller;
  // the sweep names the set's stimulation `stimCount` (0: none).
  SweepRecord* AcquireSweep(bool newSeries, int32_t points, int32_t seed, int32_t stimCount = 0) {
    TreeHandle& t = Set();
    auto* group = static_cast<GroupRecord*>(Get_Tree(t.DataRoot, Entries_Tree(t.DataRoot)));
    auto* series = static_cast<SeriesRecord*>(Get_Tree(group, Entries_Tree(group)));
    // Sweeps go to the last series of the last group; a series is also added when the group has
    // none yet, even if the caller did not ask for one. The group itself must exist.
    if (newSeries || !series) {
      EXPECT_TRUE(AddSeries_TreeTools(t.DataTree, group, series, 0));
    }
    SweepRecord* sweep = nullptr;
    EXPECT_TRUE(AddSweep_TreeTools(t.DataTree, series, sweep, 0));
    if (!sweep) return nullptr;
    sweep->StimCount = stimCount;
    for (int k = 0; k < 2; ++k) {
      TraceRecord* trace = nullptr;
      EXPECT_TRUE(AddTrace_TreeTools(t.DataTree, sweep, trace, 0));
      std::vector<float> v(static_cast<size_t>(points));
      for (int32_t i = 0; i < points; ++i) v[size_t(i)] = Sample(seed, k, i);
      trace->DataBuffer = v.data();
      trace->DataPoints = trace->LoadedPoints = points;
      trace->XInterval = 1e-4;
      EXPECT_TRUE(StoreTrace_DataFile(trace, false, false, true));
      // The buffer belongs to the local vector, which dies at the end of this pass, so the trace
      // must let go of it. DataPoints stays, as AllSamples needs it to load the trace again.
      trace->DataBuffer = nullptr;
      trace->LoadedPoints = 0;
    }
    // Both traces are already stored when the sweep is handed over.
    AppendSweep_FileIO(group, series, sweep, false);
    return sweep;
  }
  static std::vector<void*> Children(void* node) {
    std::vector<void*> out;
    for (int32_t i = 1; i <= Entries_Tree(node); ++i) out.push_back(Get_Tree(node, i));
    return out;
  }
  std::vector<SweepRecord*> Sweeps() {
    std::vector<SweepRecord*> out;
    for (void* g : Children(Set().DataRoot))
      for (void* s : Children(g))
        for (void* w : Children(s)) out.push_back(static_cast<SweepRecord*>(w));
    return out;
  }
  int32_t SweepCount() { return int32_t(Sweeps().size()); }
  // Every sample of every trace, in tree order.
  std::vector<float> AllSamples() {
    std::vector<float> out;
    BufferHandle heap = Create_Buffer("Check", 2);
    for (SweepRecord* w : Sweeps())
      for (void* r : Children(w)) {
        auto* t = static_cast<TraceRecord*>(r);
        t->DataBuffer = nullptr;
        EXPECT_TRUE(LoadRawTrace_DataFile(w, t, heap, t->DataPoints, 0, true, false));
        // Traces are joined without a mark between them: one sweep of 100 points gives 200 values,
        // trace 0 first. The copy is made before the buffer is given back.
        auto* f = static_cast<float*>(t->DataBuffer);
        if (f) out.insert(out.end(), f, f + t->LoadedPoints);
        DeallocateTrace_DataFile(t);
      }
    Delete_Buffer(heap);
    return out;
  }
  // Every file of the folder, by name, with its bytes.
  std::map<std::string, std::string> Folder() {
    // Keyed by name, so two snapshots compare equal whatever order the directory lists its files
    // in.
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      out[e.path().filename().string()] = ReadFileBytes(e.path().string());
    return out;
  }
  static bool AnyLineHas(const std::string& text) {
    // A message can turn up as an alert line, a shown alert or console text, so all three are
    // searched. SetUp empties these records, which keeps messages of earlier tests from matching.
    for (const std::string& l : qm::ConsoleAlertLines())
      if (l.find(text) != std::string::npos) return true;
    for (const std::string& l : qm::AlertsShown())
      if (l.find(text) != std::string::npos) return true;
    return qm::console_record::Text().find(text) != std::string::npos;
  }

  TempDir dir;
  std::string base;
  // State_StimBase points into this storage during a test; resize it through Limit, which renews
  // the pointer.
  std::vector<uint8_t> scratch;
};

}  // namespace qm::test
