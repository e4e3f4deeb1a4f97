#pragma once
// A data tree with one series, into which tests of trace arithmetic put sweeps of traces whose
// samples, sample intervals and zero offsets they choose; the settings and state come back
// afterwards.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "EncodeUt.h"
#include "Pulsed.h"
#include "Setup.h"
#include "StimBase.h"
#include "TraceBuffer.h"
#include "TraceMath.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace qm::test {

struct TraceData {
  std::vector<float> samples;
  double dx = 1;
  double zero = 0;
};

class TraceMathRig : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_EncodeUt();
    InitModule_TraceBuffer();
    savedSettings = Settings_Setup;
    savedState = State_StimBase;
    State_StimBase = {};
    State_StimBase.MaxSamplePoints = 1000;
    InitModule_TraceMath();
    Body_TreeDefs();
    ClearTreeHandle_TreeTools(tree);
    ASSERT_TRUE(CreateTrees_TreeTools(tree));
    group = static_cast<GroupRecord*>(Get_Tree(tree.DataRoot, 1));
    ASSERT_TRUE(AddSeries_TreeTools(tree.DataTree, group, series, 0));
  }
  void TearDown() override {
    DeleteTrees_TreeTools(tree);
    Settings_Setup = savedSettings;
    State_StimBase = savedState;
    InitModule_TraceMath();
    InitModule_TraceBuffer();
  }

  // A sweep of the series with traces 1, 2, ... holding the given samples.
  SweepRecord* AddSweep(const std::vector<TraceData>& traces) {
    SweepRecord* s = nullptr;
    EXPECT_TRUE(AddSweep_TreeTools(tree.DataTree, series, s, 0));
    for (size_t j = 0; j < traces.size(); ++j) {
      TraceRecord* t = nullptr;
      EXPECT_TRUE(AddTrace_TreeTools(tree.DataTree, s, t, int32_t(j + 1)));
      held.push_back(traces[j].samples);
      t->TraceCount = int32_t(j + 1);
      t->XInterval = traces[j].dx;
      t->ZeroData = traces[j].zero;
      t->DataBuffer = held.back().data();
      t->DataPoints = t->LoadedPoints = int32_t(traces[j].samples.size());
      t->YRange = 1;
    }
    return s;
  }
  SweepRecord* AddSweep(const std::vector<std::vector<float>>& samples) {
    std::vector<TraceData> traces;
    for (const auto& s : samples) traces.push_back({s});
    return AddSweep(traces);
  }

  SettingsRecord savedSettings{};
  StateRecord savedState{};
  TreeHandle tree{};
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  std::deque<std::vector<float>> held;
};

}  // namespace qm::test
