#pragma once
// The trace buffers on a clean state, with the settings put back afterwards, and a fresh data
// tree whose one sweep holds traces with samples of their own: what the trace-buffer tests
// stand on.
#include <gtest/gtest.h>

#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "LongMath.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "Setup.h"
#include "StimBase.h"
#include "StimRun.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace qm::test {

class TraceBufferFixture : public ::testing::Test {
 protected:
  using Samples = std::vector<float>;

  // `maxPoints` samples at most per trace, `shown` traces, the buffers over whole traces or not.
  void StartTraceBuffers(int32_t maxPoints, int32_t shown, bool fullTrace) {
    InitModule_Buffer();
    InitModule_LongMath();
    InitModule_TraceBuffer();
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    savedSettings = Settings_Setup;
    State_StimBase = {};
    State_StimBase.MaxSamplePoints = maxPoints;
    Settings_Setup.ShownTraces = shown;
    Settings_Setup.TBufFullTrace = fullTrace;
    for (double& b : Settings_Setup.DigBandwidth)
      b = 0;
    for (uint16_t& k : Settings_Setup.DrawKind)
      k = 0;
    AqDescr_StimRun = {};
    qm::SetupTraceBuffers();
  }
  void StopTraceBuffers() {
    if (State_StimBase.CurrTree) DeleteTrees_TreeTools(tree);
    State_StimBase = {};
    AqDescr_StimRun = {};
    Settings_Setup = savedSettings;
    InitModule_TraceBuffer();
    InitModule_Buffer();
  }

  // A fresh data tree with one group, series and sweep; the sweep holds n traces, each with a
  // sample block of `bufferPoints` zeros (in `samples`) and `points` of them in use.
  SweepRecord* NewSweep(int32_t n, int32_t bufferPoints, int32_t points) {
    Body_TreeDefs();
    InitModule_PulsedFile();
    ClearTreeHandle_TreeTools(tree);
    EXPECT_TRUE(CreateTrees_TreeTools(tree));
    State_StimBase.CurrTree = &tree;
    auto* group = static_cast<GroupRecord*>(Get_Tree(tree.DataRoot, 1));
    SeriesRecord* series = nullptr;
    SweepRecord* sweep = nullptr;
    EXPECT_TRUE(AddSeries_TreeTools(tree.DataTree, group, series, 0));
    EXPECT_TRUE(AddSweep_TreeTools(tree.DataTree, series, sweep, 0));
    if (sweep == nullptr) return nullptr;
    samples.assign(size_t(n), Samples(size_t(bufferPoints), 0));
    for (int32_t j = 1; j <= n; ++j) {
      TraceRecord* t = nullptr;
      EXPECT_TRUE(AddTrace_TreeTools(tree.DataTree, sweep, t, j));
      if (t == nullptr) return nullptr;
      t->DataBuffer = samples[size_t(j - 1)].data();
      t->BufferBytes = 4 * bufferPoints;
      t->DataPoints = t->LoadedPoints = points;
    }
    tree.CurrGroup = group;
    tree.CurrSeries = series;
    tree.CurrSweep = sweep;
    return sweep;
  }

  SettingsRecord savedSettings;
  TreeHandle tree{};
  std::vector<Samples> samples;
};

}  // namespace qm::test
