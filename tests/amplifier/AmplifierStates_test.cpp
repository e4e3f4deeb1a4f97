// The amplifier-state area of a series travels through a data file untouched: this program
// converts nothing in it, so a file whose series carry states written elsewhere keeps them
// through opening for modification, adding a sweep, closing and opening again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "DataFile.h"
#include "DataFileSetup.h"
#include "FileIO.h"
#include "Pulsed.h"
#include "Setup.h"
#include "StimBase.h"
#include "TempBuffer.h"
#include "TempDir.h"
#include "Tree.h"
#include "TreeTools.h"

namespace {

class AmplifierStatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSettings_ = Settings_Setup;
    InitModule_Buffer();
    qm::test::InitDataFileModules();
    qm::ResetAlertScript();
    State_StimBase = {};
    qm::test::SetSampleRoom(scratch_, 10000);
    State_StimBase.ShowAlerts = false;
    qm::test::DataFileSettings(true, 16);
    base_ = dir_.file("cell");
    qm::test::SetDataFile(base_ + ".dat");
  }
  void TearDown() override {
    CloseFiles_FileIO(false);
    Shutdown_TempBuffer();
    if (State_StimBase.CurrTree) DeleteTrees_TreeTools(*State_StimBase.CurrTree);
    State_StimBase = {};
    Settings_Setup = savedSettings_;
    qm::ResetAlertScript();
  }
  TreeHandle& Set() { return *State_StimBase.CurrTree; }

  // One sweep of one trace; a new series when asked (or when the group has none).
  SeriesRecord* AcquireSweep(bool newSeries) {
    TreeHandle& t = Set();
    auto* group = static_cast<GroupRecord*>(Get_Tree(t.DataRoot, Entries_Tree(t.DataRoot)));
    auto* series = static_cast<SeriesRecord*>(Get_Tree(group, Entries_Tree(group)));
    if (newSeries || series == nullptr) {
      EXPECT_TRUE(AddSeries_TreeTools(t.DataTree, group, series, 0));
      if (series == nullptr) return nullptr;
    }
    SweepRecord* sweep = nullptr;
    EXPECT_TRUE(AddSweep_TreeTools(t.DataTree, series, sweep, 0));
    TraceRecord* trace = nullptr;
    EXPECT_TRUE(AddTrace_TreeTools(t.DataTree, sweep, trace, 0));
    std::vector<float> v(200, 0.25f);
    trace->DataBuffer = v.data();
    trace->DataPoints = trace->LoadedPoints = int32_t(v.size());
    trace->XInterval = 1e-4;
    EXPECT_TRUE(StoreTrace_DataFile(trace, false, false, true));
    trace->DataBuffer = nullptr;
    trace->LoadedPoints = 0;
    AppendSweep_FileIO(group, series, sweep, false);
    return series;
  }
  std::vector<SeriesRecord*> AllSeries() {
    std::vector<SeriesRecord*> out;
    void* root = Set().DataRoot;
    for (int32_t g = 1; g <= Entries_Tree(root); ++g)
      for (int32_t s = 1; s <= Entries_Tree(Get_Tree(root, g)); ++s)
        out.push_back(static_cast<SeriesRecord*>(Get_Tree(Get_Tree(root, g), s)));
    return out;
  }
  static std::vector<uint8_t> Pattern(uint8_t seed) {
    std::vector<uint8_t> p(sizeof(AmplifierState::FileBytes));
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(seed + i * 7 + 1);
    return p;
  }
  static std::vector<uint8_t> StateBytes(const SeriesRecord* s) {
    return {s->AmplState.FileBytes, s->AmplState.FileBytes + sizeof s->AmplState.FileBytes};
  }
  static void GiveState(SeriesRecord* s, uint8_t seed) {
    const std::vector<uint8_t> p = Pattern(seed);
    s->AmplStateFlag = 1;
    std::memcpy(s->AmplState.FileBytes, p.data(), p.size());
  }

  SettingsRecord savedSettings_;
  qm::test::TempDir dir_;
  std::string base_;
  std::vector<uint8_t> scratch_;
};

TEST_F(AmplifierStatesTest, StatesSurviveModificationAndReopening) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  GiveState(AcquireSweep(true), 3);
  GiveState(AcquireSweep(true), 90);
  AcquireSweep(true);  // a series of this program: no state, flag 0
  CloseFiles_FileIO(true);

  // Opened for modification, a sweep added to the first series, and its label changed, so the
  // series records are written again.
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true));
  std::vector<SeriesRecord*> series = AllSeries();
  ASSERT_EQ(series.size(), 3u);
  EXPECT_EQ(StateBytes(series[0]), Pattern(3));
  EXPECT_EQ(StateBytes(series[1]), Pattern(90));
  std::strcpy(series[0]->Label, "changed");
  AcquireSweep(true);
  CloseFiles_FileIO(true);

  for (FileSelectMode mode : {FileSelectMode(5), FileSelectMode(4)}) {
    SCOPED_TRACE(int(mode));
    ASSERT_TRUE(OpenFiles_FileIO(true, false, mode, true));
    series = AllSeries();
    ASSERT_EQ(series.size(), 4u);
    EXPECT_STREQ(series[0]->Label, "changed");
    EXPECT_EQ(series[0]->AmplStateFlag, 1);
    EXPECT_EQ(StateBytes(series[0]), Pattern(3));
    EXPECT_EQ(series[1]->AmplStateFlag, 1);
    EXPECT_EQ(StateBytes(series[1]), Pattern(90));
    EXPECT_EQ(series[2]->AmplStateFlag, 0);
    EXPECT_EQ(StateBytes(series[2]), std::vector<uint8_t>(400, 0));
    CloseFiles_FileIO(true);
  }
}

}  // namespace
