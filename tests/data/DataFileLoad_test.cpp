/*
 * Stores float traces in a fresh data set, loads them back and compares the samples with vectors
 * computed in the test. StoreSweep writes the samples and drops them from memory; Load then reads
 * them again under the settings in force at that moment. One stored sweep can therefore be loaded
 * several times with different settings, which shows that leak, reference and filter corrections
 * act on the loaded samples only. SetUp puts these corrections in their neutral state, so that
 * each test switches on just what it examines.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DataFile.h"
#include "DataSetRig.h"
#include "Pulsed.h"

namespace {

class DataFileLoadTest : public qm::test::DataSetRig {
 protected:
  void SetUp() override {
    DataSetRig::SetUp();
    // True is the neutral value here: the leak is added back on loading only while this is false.
    Settings_Setup.SubtractLeak = true;
    Settings_Setup.SubtractZero = false;
    Settings_Setup.SubRefSeries = false;
    Settings_Setup.SubTBuffers = false;
    for (int i = 0; i < kTraceSlots_Setup; ++i) {
      Settings_Setup.DigBandwidth[i] = 0;
      Settings_Setup.DrawKind[i] = 0;
    }
    heap = Create_Buffer("LoadTest", 2);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  }
  void TearDown() override {
    Delete_Buffer(heap);
    DataSetRig::TearDown();
  }
  // A new sweep (in a new series when asked) with one trace per sample vector, stored.
  SweepRecord* StoreSweep(bool newSeries, const std::vector<std::vector<float>>& traces,
                          int32_t sweepNumber = 1) {
    TreeHandle& t = Set();
    auto* group = static_cast<GroupRecord*>(Get_Tree(t.DataRoot, Entries_Tree(t.DataRoot)));
    auto* series = static_cast<SeriesRecord*>(Get_Tree(group, Entries_Tree(group)));
    // The sweep goes to the last series, so a test that wants two sweeps in one series must store
    // them directly after each other.
    if (newSeries || !series) {
      EXPECT_TRUE(AddSeries_TreeTools(t.DataTree, group, series, 0));
    }
    SweepRecord* sweep = nullptr;
    EXPECT_TRUE(AddSweep_TreeTools(t.DataTree, series, sweep, 0));
    sweep->SweepCount = sweepNumber;
    for (size_t k = 0; k < traces.size(); ++k) {
      TraceRecord* trace = nullptr;
      EXPECT_TRUE(AddTrace_TreeTools(t.DataTree, sweep, trace, 0));
      std::vector<float> v = traces[k];
      trace->DataBuffer = v.data();
      trace->DataPoints = trace->LoadedPoints = int32_t(v.size());
      trace->XInterval = 1e-4;
      // Counted from 1, this number selects the entry of DrawKind and DigBandwidth: the first
      // trace of a sweep uses entry 1, not 0.
      trace->TraceCount = int32_t(k) + 1;
      EXPECT_TRUE(StoreTrace_DataFile(trace, false, false, true));
      // The record only borrowed the memory of v, which ends with this pass of the loop, so the
      // pointer must not stay behind.
      trace->DataBuffer = nullptr;
      trace->LoadedPoints = 0;
    }
    return sweep;
  }
  static TraceRecord* TraceOf(void* sweep, int32_t i) {
    return static_cast<TraceRecord*>(Get_Tree(sweep, i));
  }
  // Releases the trace first, so that the samples are read anew. The full DataPoints is requested
  // even when first is above 0; LoadedPoints tells how many arrived, 40 for a trace of 50 read
  // from point 10. A failed load gives an empty vector.
  std::vector<float> Load(void* sweep, TraceRecord* trace, int32_t first = 0) {
    DeallocateTrace_DataFile(trace);
    if (!LoadTrace_DataFile(sweep, trace, heap, trace->DataPoints, first, true, false)) return {};
    auto* f = static_cast<float*>(trace->DataBuffer);
    return std::vector<float>(f, f + trace->LoadedPoints);
  }
  // Small whole numbers are exact in a float, so the tests can compare for equality.
  static std::vector<float> Ramp(int32_t n, float start, float step) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) v[size_t(i)] = start + step * float(i);
    return v;
  }

  BufferHandle heap = nullptr;
};

TEST_F(DataFileLoadTest, TheLeakIsAddedBackOnlyWhenTheSettingsAskForIt) {
  const std::vector<float> main = Ramp(50, 100, 2), leak = Ramp(50, -20, 1);
  SweepRecord* sweep = StoreSweep(true, {main, leak});
  TraceRecord* m = TraceOf(sweep, 1);
  TraceRecord* l = TraceOf(sweep, 2);
  // The leak is the second trace of the same sweep.
  m->LeakTraces = 2;
  m->LeakNumber = 1;
  l->DataKind |= 2;  // a leak trace
  l->ZeroData = 3;

  struct Case {
    bool subtractLeak, subtractZero;
    float leakFactor, offset;
  } cases[] = {{true, false, 0, 0}, {true, true, 0, 0}, {false, false, 1, 0}, {false, true, 1, -3}};
  for (const Case& c : cases) {
    Settings_Setup.SubtractLeak = c.subtractLeak;
    Settings_Setup.SubtractZero = c.subtractZero;
    // For the first sample, 100 with a leak of -20, the third case gives 80 and the fourth, with
    // its offset of -3, gives 77.
    std::vector<float> expected(main.size());
    for (size_t i = 0; i < main.size(); ++i)
      expected[i] = main[i] + c.leakFactor * (leak[i] + c.offset);
    EXPECT_EQ(Load(sweep, m), expected) << c.subtractLeak << c.subtractZero;
    // The loaded range of the main trace is used for the leak, and the leak record is untouched.
    EXPECT_EQ(l->DataBuffer, nullptr);
    // In the third case point 10 must be 120 - 10 = 110; a leak read from its own start would give
    // 100.
    EXPECT_EQ(Load(sweep, m, 10), std::vector<float>(expected.begin() + 10, expected.end()));
  }
  // A leak trace itself is never corrected.
  Settings_Setup.SubtractLeak = false;
  Settings_Setup.SubtractZero = false;
  EXPECT_EQ(Load(sweep, l), leak);
}

TEST_F(DataFileLoadTest, OnlyThirtyTwoTracesOfASweepLoad) {
  std::vector<std::vector<float>> traces(33, Ramp(4, 0, 1));
  SweepRecord* sweep = StoreSweep(true, traces);
  EXPECT_FALSE(Load(sweep, TraceOf(sweep, 32)).empty());
  EXPECT_TRUE(Load(sweep, TraceOf(sweep, 33)).empty());
  EXPECT_TRUE(AnyLineHas("LoadTrace - trace > max. traces."));
}

TEST_F(DataFileLoadTest, TheReferenceSeriesIsSubtractedFromWholeTracesOfEqualLength) {
  SweepRecord* reference = StoreSweep(true, {Ramp(1000, 5, 0), Ramp(999, 1, 0)}, 3);
  StoreSweep(true, {Ramp(1000, 50, 1)}, 2);
  // This is the second sweep of its series but carries number 3, like the only sweep of the
  // reference series: the two are paired by SweepCount, not by position.
  SweepRecord* sweep = StoreSweep(false, {Ramp(1000, 50, 1), Ramp(1000, 7, 0)}, 3);
  Set().ReferenceSeries = GetParent_Tree(reference);
  Settings_Setup.SubRefSeries = true;
  Settings_Setup.DrawKind[1] = Settings_Setup.DrawKind[2] = 1024;

  EXPECT_EQ(Load(sweep, TraceOf(sweep, 1)), Ramp(1000, 45, 1));
  EXPECT_EQ(TraceOf(reference, 1)->DataBuffer, nullptr);  // the reference only borrowed memory
  EXPECT_EQ(TraceOf(reference, 1)->LoadedPoints, 0);
  // Loaded from point 100: left alone.
  EXPECT_EQ(Load(sweep, TraceOf(sweep, 1), 100), Ramp(900, 150, 1));
  // 999 reference points against 1000.
  TraceRecord* second = TraceOf(sweep, 2);
  // Called directly because Load would return nothing on failure, while the samples left in the
  // buffer matter here: still 7, not 7 - 1 = 6.
  EXPECT_FALSE(LoadTrace_DataFile(sweep, second, heap, 1000, 0, true, false));
  EXPECT_TRUE(AnyLineHas("Traces are not of equal length!"));
  EXPECT_EQ(static_cast<float*>(second->DataBuffer)[0], 7.0f);
  // A trace count without the reference flag is not corrected.
  Settings_Setup.DrawKind[1] = 0;
  EXPECT_EQ(Load(sweep, TraceOf(sweep, 1)), Ramp(1000, 50, 1));
  Settings_Setup.DrawKind[1] = 1024;
  Set().ReferenceSeries = nullptr;
  EXPECT_TRUE(Load(sweep, TraceOf(sweep, 1)).empty());
  EXPECT_TRUE(AnyLineHas("No Reference Series selected to be subtracted!"));
}

TEST_F(DataFileLoadTest, TheDisplayFilterSmoothsOnlyWithABandwidthAndRoom) {
  std::vector<float> step(400, 0.0f);
  for (size_t i = 200; i < step.size(); ++i) step[i] = 1000;
  SweepRecord* sweep = StoreSweep(true, {step});
  TraceRecord* trace = TraceOf(sweep, 1);
  EXPECT_EQ(Load(sweep, trace), step);  // slot bandwidth 0
  Settings_Setup.DigBandwidth[1] = 500;  // Hz at 10 kHz sampling
  std::vector<float> smooth = Load(sweep, trace);
  ASSERT_EQ(smooth.size(), step.size());
  // The sample at the jump must lie strictly between the two levels, while the ends, some 200
  // samples away, keep theirs.
  EXPECT_GT(smooth[200], 0.0f);
  EXPECT_LT(smooth[200], 1000.0f);
  EXPECT_NEAR(smooth[0], 0.0f, 1e-3);
  EXPECT_NEAR(smooth[399], 1000.0f, 1e-2);
  // A scratch vector that cannot hold the padded samples leaves them as loaded.
  State_StimBase.ScratchSize = int32_t(step.size() * 4 + 8);
  // The scratch size is now 400 * 4 + 8 = 1608, the samples themselves and only 8 bytes more.
  DeallocateTrace_DataFile(trace);
  EXPECT_FALSE(LoadTrace_DataFile(sweep, trace, heap, 400, 0, true, false));
  EXPECT_EQ(static_cast<float*>(trace->DataBuffer)[200], 1000.0f);
  Limit(100000);
  // A Y-scale slot outside 0 .. 36 is never filtered.
  trace->TraceCount = 40;
  // Entry 1 still holds 500 Hz, but trace number 40 no longer selects it.
  EXPECT_EQ(Load(sweep, trace), step);
}

}  // namespace
