/*
 * Drives the trace buffers, the slots that display them and the running average through the global
 * records they share: Current_TraceBuffer, Settings_Setup, State_StimBase and AqDescr_StimRun.
 * Buffer tests put samples in with Fill, whose closing refresh brings the display record up to
 * date, and then read the result back through the access calls. Averaging tests build a sweep,
 * start an average on it and feed it repetitions through the global samples array, where the mean
 * then appears. Buffers count from 0 and occupy slots 33 to 36, while traces of a sweep count from
 * 1.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "SmallBufferPool.h"
#include "LongMath.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "Setup.h"
#include "StimBase.h"
#include "StimRun.h"
#include "TermIO.h"
#include "TraceBufferFixture.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace {

class TraceBufferTest : public qm::test::TraceBufferFixture {
protected:
  void SetUp() override { StartTraceBuffers(4000, 8, false); }
  void TearDown() override { StopTraceBuffers(); }

  // Puts samples into buffer i the way the buffer operations do, then refreshes it.
  void Fill(int32_t i, const Samples& s, int8_t operation = 1) {
    // ASSERT_TRUE returns from Fill alone, not from the calling test, and compiles here because
    // Fill returns void.
    ASSERT_TRUE(qm::AllocateTraceBuffer(i));
    // The copy has no bound of its own, so s must fit in the allocated block.
    std::memcpy(*Current_TraceBuffer[i].Samples, s.data(), s.size() * sizeof(float));
    Current_TraceBuffer[i].Points = int32_t(s.size());
    // Must be set before the refresh, which acts on the operation and then resets it to 0. Value 5
    // takes the import path that the adoption test needs.
    Current_TraceBuffer[i].Operation = operation;
    qm::RefreshTraceBuffer(i);
  }
  // Sample k holds from + k, so with the default start Ramp(10) runs from 1 to 10 and contains no
  // zero that could be mistaken for cleared storage.
  static Samples Ramp(int32_t n, float from = 1) {
    Samples s(size_t(n), 0);
    for (int32_t k = 0; k < n; ++k)
      s[size_t(k)] = from + float(k);
    return s;
  }
  // Copies the whole allocated block, not just the first Points samples, so changes behind the
  // valid data show up too. AllocBytes is in bytes, hence the division by the 4 bytes of a float.
  static Samples Stored(int32_t i) {
    const TraceBufferDescriptor& b = Current_TraceBuffer[i];
    return Samples(*b.Samples, *b.Samples + b.AllocBytes / 4);
  }

  // A sweep of n traces in a fresh data tree, each with samples of its own, being acquired.
  SweepRecord* MakeSweep(int32_t n, int32_t points) {
    SweepRecord* sweep = NewSweep(n, State_StimBase.MaxSamplePoints, points);
    AqDescr_StimRun.Sweep = sweep;
    // The number 2 matters when a run breaks: the first sweep of a series is handled differently,
    // as the break test shows with SweepNumber 1.
    AqDescr_StimRun.SweepNumber = 2;
    // Without a user series InitAverage_TraceBuffer succeeds but no average is started.
    AqDescr_StimRun.UserSeries = true;
    AqDescr_StimRun.Store = true;
    return sweep;
  }
  TraceRecord* TraceOf(int32_t j) {
    return static_cast<TraceRecord*>(Get_Tree(AqDescr_StimRun.Sweep, j));
  }
  // One repetition as the acquisition reads it: trace j gets value(j, k) at sample k and a
  // zero offset, then each trace is handed over before it is stored. Gives the store results.
  std::vector<bool> Repetition(int32_t traces, int32_t points, float base) {
    std::vector<bool> replace;
    for (int32_t j = 1; j <= traces; ++j) {
      TraceRecord* t = TraceOf(j);
      // Set anew in each repetition, because finishing an average may have put back another
      // length.
      t->DataPoints = t->LoadedPoints = points;
      t->ZeroData = base;
      // Has to be rewritten for each repetition, since storing leaves the running mean in the same
      // array. With base 6, trace 2 gets 6 * 2 + 3 = 15 at sample 3.
      for (int32_t k = 0; k < points; ++k)
        samples[size_t(j - 1)][size_t(k)] = base * j + float(k);
      replace.push_back(StoreAveraged_TraceBuffer(t));
    }
    return replace;
  }

};

// ---- trace counts and menus ------------------------------------------------------------------

TEST_F(TraceBufferTest, TraceCountsIndexesAndMenuPositions) {
  // Slot minus 33 gives the buffer, so 36 is buffer 3; the neighbours 32 and 37 give -1.
  EXPECT_EQ(Target_TraceBuffer(32), -1);
  EXPECT_EQ(Target_TraceBuffer(37), -1);
  EXPECT_EQ(Target_TraceBuffer(33), 0);
  EXPECT_EQ(Target_TraceBuffer(36), 3);
  // The reverse direction adds 33 and answers 0, not -1, for a buffer outside 0 to 3.
  EXPECT_EQ(Index_TraceBuffer(4), 0);
  EXPECT_EQ(Index_TraceBuffer(-1), 0);
  EXPECT_EQ(Index_TraceBuffer(3), 36);

  struct Row {
    int position, count;
  };
  // The menu has a gap: position 7 is trace 8, position 8 jumps to 32, and the buffers follow from
  // position 9.
  for (Row r : {Row{0, 1}, Row{7, 8}, Row{8, 32}, Row{9, 33}, Row{12, 36}})
    EXPECT_EQ(TraceSelectionToTraceCount_TraceBuffer(uint8_t(r.position)), r.count) << r.position;
  // Counts without a menu position, here 20 and 0, fall back to position 0.
  for (Row r : {Row{0, 1}, Row{7, 8}, Row{9, 33}, Row{12, 36}, Row{0, 20}, Row{0, 0}})
    EXPECT_EQ(TraceCountToTraceSelection_TraceBuffer(r.count), r.position) << r.count;
}

// ---- access and visibility -------------------------------------------------------------------

TEST_F(TraceBufferTest, OnlyABufferHoldingDataIsVisible) {
  // All four slots are set to be drawn, so at first the missing data alone decides that a buffer
  // is hidden.
  for (int slot = 33; slot <= 36; ++slot)
    Settings_Setup.DrawKind[slot] = 1;
  EXPECT_FALSE(Visible_TraceBuffer(34)); // Points 0, whatever its DrawKind
  EXPECT_EQ(Trace_TraceBuffer(1), nullptr);
  Fill(1, Ramp(10));
  Fill(2, Ramp(10));
  EXPECT_TRUE(Visible_TraceBuffer(34));
  EXPECT_EQ(Trace_TraceBuffer(1), &Current_TraceBuffer[1].Trace);
  EXPECT_EQ(VisibleTBuffers_TraceBuffer(), 2);
  // The other condition: buffer 2 still holds its ten points but is hidden once its DrawKind is 0.
  Settings_Setup.DrawKind[35] = 0;
  EXPECT_FALSE(Visible_TraceBuffer(35));
  EXPECT_EQ(VisibleTBuffers_TraceBuffer(), 1);
  // Preset to -1 so that a count of 0 must have been written by the call.
  int32_t start = -1, count = -1;
  EXPECT_FALSE(InDisplay_TraceBuffer(2, start, count));
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(Visible_TraceBuffer(37));
  EXPECT_EQ(Trace_TraceBuffer(4), nullptr);
}

TEST_F(TraceBufferTest, ValuesAreReadFromTheDisplayWindowAndNotBeyondThePoints) {
  Fill(0, Ramp(10));
  TraceRecord& r = Current_TraceBuffer[0].Trace;
  // Position times interval is the reported time, so one sample takes 0.5.
  r.XInterval = 0.5;
  double time = -1;
  EXPECT_EQ(Value_TraceBuffer(0, 0, time), 1.0);
  EXPECT_EQ(time, 0.0);
  EXPECT_TRUE(std::isnan(Value_TraceBuffer(0, -1, time)));
  EXPECT_TRUE(std::isnan(Value_TraceBuffer(0, 10, time)));
  EXPECT_TRUE(std::isnan(Value_TraceBuffer(4, 0, time)));
  // The slot's window starts 3 samples in: position 0 is sample 3.
  State_StimBase.DisplayTraces[33].XMin = 1.5;
  EXPECT_EQ(Value_TraceBuffer(0, 0, time), 4.0);
  EXPECT_EQ(time, 1.5);
  // Position 7 is sample 3 + 7 = 10, one past the last of the ten points; position 6 below still
  // reaches sample 9.
  EXPECT_TRUE(std::isnan(Value_TraceBuffer(0, 7, time)));
  EXPECT_EQ(Data_TraceBuffer(0, 6, time), static_cast<float*>(r.DataBuffer) + 9);
}

// A buffer has two sample arrays: the stored one behind Samples and the display copy in
// Trace.DataBuffer. Value_TraceBuffer reads the copy, so a stored change stays unseen until
// SetupDrawing_TraceBuffer copies again.
TEST_F(TraceBufferTest, TheDisplayCopyChangesOnlyWhenDrawingIsSetUp) {
  Fill(0, Ramp(5));
  ASSERT_EQ(State_StimBase.DisplayTraces[33].Trace, &Current_TraceBuffer[0].Trace);
  ASSERT_NE(Current_TraceBuffer[0].Trace.DataBuffer, *Current_TraceBuffer[0].Samples);
  (*Current_TraceBuffer[0].Samples)[0] = 100;
  double time;
  EXPECT_EQ(Value_TraceBuffer(0, 0, time), 1.0);
  // While blocked, the set-up returns false and leaves the earlier copy readable.
  qm::TraceBufferDrawingBlocked = true;
  EXPECT_FALSE(SetupDrawing_TraceBuffer(0));
  EXPECT_EQ(Value_TraceBuffer(0, 0, time), 1.0);
  qm::TraceBufferDrawingBlocked = false;
  EXPECT_TRUE(SetupDrawing_TraceBuffer(0));
  EXPECT_EQ(Value_TraceBuffer(0, 0, time), 100.0);
  // Unlinked from its slot, the buffer has no copy to read.
  qm::UnlinkTraceBuffer(0);
  EXPECT_TRUE(std::isnan(Value_TraceBuffer(0, 0, time)));
}

// ---- subtraction -----------------------------------------------------------------------------

TEST_F(TraceBufferTest, SubtractionRunsOverTheShorterOfBufferAndTrace) {
  // Sample k holds k + 1, so a subtraction from 5 gives 4, 3, 2 and so on, and a wrong offset or
  // length shows at once.
  Fill(1, Ramp(1000));
  for (int32_t length : {600, 2000}) {
    Samples s(size_t(length), 5.0f);
    TraceRecord t{};
    t.DataBuffer = s.data();
    t.LoadedPoints = length;
    TraceSubtraction_TraceBuffer(&t, 1);
    // A trace of 600 samples changes throughout; one of 2000 changes in its first 1000 and keeps 5
    // behind them.
    const int32_t changed = std::min(length, 1000);
    for (int32_t k = 0; k < length; ++k)
      ASSERT_EQ(s[size_t(k)], k < changed ? 5.0f - float(k + 1) : 5.0f) << length << " " << k;
  }
  Samples s(10, 5.0f);
  TraceRecord t{};
  t.DataBuffer = s.data();
  t.LoadedPoints = 10;
  TraceSubtraction_TraceBuffer(&t, 2); // buffer 2 holds nothing
  TraceSubtraction_TraceBuffer(nullptr, 1);
  EXPECT_EQ(s, Samples(10, 5.0f));
}

// ---- refresh and records ---------------------------------------------------------------------

TEST_F(TraceBufferTest, RefreshTakesLimitsOnlyFromSamplesThatDiffer) {
  Fill(0, {2, -3, 7, 1});
  // A reference, so the checks after the second Fill read the same record as it then stands.
  const TraceRecord& r = Current_TraceBuffer[0].Trace;
  EXPECT_EQ(r.YMin, -3);
  EXPECT_EQ(r.YMax, 7);
  EXPECT_EQ(r.DataPoints, 4);
  EXPECT_FALSE(Current_TraceBuffer[0].Failed);
  EXPECT_EQ(Current_TraceBuffer[0].Operation, 0);
  // No usable range comes from these samples, so the record keeps -3, 7 and its 4 points although
  // the buffer now has 6.
  Fill(0, {NAN, 4, 4, 4, 4, 4});
  EXPECT_EQ(r.YMin, -3);
  EXPECT_EQ(r.YMax, 7);
  EXPECT_EQ(r.DataPoints, 4);
}

// Operation 5 makes the refresh copy the selected trace's description into the buffer's record.
// Fields that tie the source to its own data (leak flags, source kind and number, file position,
// heap) must not come along.
TEST_F(TraceBufferTest, AnImportAdoptsTheSelectedTraceOrResetsTheRecord) {
  MakeSweep(2, 10);
  TraceRecord* source = TraceOf(2);
  std::strcpy(source->Label, "Imon");
  source->XInterval = 2e-5;
  source->DataKind |= 2; // a leak trace
  source->LeakTraces = 1;
  source->SourceKind = 1;
  source->SourceNumber = 3;
  // This and the heap below are made non-zero so that their clearing can be seen.
  source->Data = 4096;
  source->DataHeap = Create_Buffer("SourceHeap", 2);
  tree.CurrTrace = source;

  Fill(1, Ramp(10), 5);
  const TraceRecord& r = Current_TraceBuffer[1].Trace;
  EXPECT_STREQ(r.Label, "TrcBuf2");
  // The slot number of buffer 1, 33 + 1; the label counts buffers from 1 instead.
  EXPECT_EQ(r.TraceCount, 34);
  EXPECT_EQ(r.XInterval, 2e-5);
  EXPECT_EQ(r.DataKind & 6, 4); // virtual, no longer a leak
  EXPECT_EQ(r.SourceKind, 4);
  EXPECT_EQ(r.SourceNumber, 0);
  EXPECT_EQ(r.LeakTraces, 0);
  EXPECT_EQ(r.Data, 0);
  EXPECT_EQ(r.DataHeap, nullptr); // the source's samples are never the buffer's to free
  EXPECT_EQ(r.DataPoints, 10);

  // A record that is set up is reset instead, whatever is selected.
  Fill(1, Ramp(10), 5);
  // The source with 2e-5 is still selected, so 0.001 proves that it was not adopted a second time.
  EXPECT_EQ(r.XInterval, 0.001);
  EXPECT_EQ(r.YRange, 1.0);
  EXPECT_TRUE(r.ValidYrange);
  EXPECT_STREQ(r.Label, "TrcBuf2");
}

// Both forms empty the buffer; the full one also puts the source trace and the file names back to
// their defaults.
TEST_F(TraceBufferTest, InitialisingKeepsTheNamesUnlessFull) {
  Fill(2, Ramp(8));
  Current_TraceBuffer[2].SourceTrace = 3;
  std::strcpy(Current_TraceBuffer[2].ImportName, "cell7");
  qm::InitializeTraceBuffer(2, false);
  EXPECT_EQ(Current_TraceBuffer[2].Points, 0);
  EXPECT_EQ(Current_TraceBuffer[2].Trace.TraceCount, 0);
  // Compares the length as well: the block keeps room for MaxSamplePoints samples.
  EXPECT_EQ(Stored(2), Samples(size_t(State_StimBase.MaxSamplePoints), 0.0f));
  EXPECT_EQ(Current_TraceBuffer[2].SourceTrace, 3);
  EXPECT_STREQ(Current_TraceBuffer[2].ImportName, "cell7");
  qm::InitializeTraceBuffer(2, true);
  EXPECT_EQ(Current_TraceBuffer[2].SourceTrace, 1);
  // The default export name counts from 1, so buffer 2 is given the number 3.
  EXPECT_STREQ(Current_TraceBuffer[2].ExportName, "TraceBuffer_3");
  EXPECT_STREQ(Current_TraceBuffer[2].ImportName, "");
}

// ---- display range of a slot -----------------------------------------------------------------

TEST_F(TraceBufferTest, TheDisplayRangeNeverReachesPastTheLoadedSamples) {
  TraceRecord t{};
  t.LoadedPoints = 100;
  t.XInterval = 0.5;
  DisplayTraceSlot& s = State_StimBase.DisplayTraces[5];
  s.Trace = &t;
  struct Row {
    bool full;
    double left, right;
    int32_t offset, start, count;
  };
  // The rows follow start = round(left / 0.5) - offset and count = round((right - left) / 0.5) +
  // 1, the one being the sample at the right edge. For the first row that is 10 and 9 + 1 = 10. In
  // the fifth, 110 + 1 samples are cut to the 10 left from sample 90 on. A full trace ignores left
  // and right.
  const Row rows[] = {
      {false, 5.0, 9.25, 0, 10, 10},   // 8.5 samples wide round away from zero to 9
      {false, 5.25, 9.5, 0, 11, 10},   // and so does a start of 10.5
      {false, 5.0, 15.0, 5, 5, 21},    // the array starts 5 samples into the trace
      {false, -2.5, 2.0, 0, 0, 10},    // a negative start becomes 0
      {false, 45.0, 100.0, 0, 90, 10}, // cut at the loaded samples
      {false, 50.0, 100.0, 0, 0, 0},   // starts beyond them
      {true, 0.5, 0.6, 0, 0, 100},
      {true, 0.5, 0.6, 20, 20, 80}, // full trace from a data offset
  };
  for (const Row& r : rows) {
    Settings_Setup.TBufFullTrace = r.full;
    s.XMin = r.left;
    s.XMax = r.right;
    s.DataOffset = r.offset;
    // Preset so that a value left unwritten differs from the 0 that some rows expect.
    int32_t start = -1, count = -1;
    qm::SlotDisplayRange(5, start, count);
    EXPECT_EQ(start, r.start) << r.left << " " << r.offset;
    EXPECT_EQ(count, r.count) << r.left << " " << r.offset;
  }
  int32_t start, count;
  for (int32_t slot : {0, 37, 6}) { // out of range, and a slot without a trace
    qm::SlotDisplayRange(slot, start, count);
    EXPECT_EQ(count, 0) << slot;
  }
}

// ---- running average -------------------------------------------------------------------------

TEST_F(TraceBufferTest, AverageOfThreeHoldsTheMeanAndLeavesTheBuffersAlone) {
  for (bool store : {true, false}) {
    SCOPED_TRACE(store);
    Fill(0, Ramp(50, 7));
    // Taken before averaging starts; the comparison at the end of the pass shows that the average
    // keeps its sums outside buffer 0.
    const Samples before = Stored(0);
    MakeSweep(2, 20);
    AqDescr_StimRun.Store = store;
    ASSERT_TRUE(InitAverage_TraceBuffer(3, false));
    std::vector<std::vector<bool>> replaced;
    std::vector<bool> again;
    // The bases average to (1 + 2 + 6) / 3 = 3, which is also the expected ZeroData. Trace 2 at
    // sample 4 gets 6, 8 and 16, whose mean is 10 = 3 * 2 + 4.
    for (float base : {1.0f, 2.0f, 6.0f}) {
      replaced.push_back(Repetition(2, 20, base));
      again.push_back(StillAveraging_TraceBuffer());
    }
    // The first repetition gives false and later ones true; the results are compared just for the
    // pass that stores.
    if (store) {
      EXPECT_EQ(replaced,
                (std::vector<std::vector<bool>>{{false, false}, {true, true}, {true, true}}));
    }
    EXPECT_EQ(again, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(AverageCount_TraceBuffer(), 3);
    for (int32_t j = 1; j <= 2; ++j) {
      EXPECT_EQ(TraceOf(j)->AverageCount, 3);
      EXPECT_DOUBLE_EQ(TraceOf(j)->ZeroData, 3.0);
      for (int32_t k = 0; k < 20; ++k)
        ASSERT_NEAR(samples[size_t(j - 1)][size_t(k)], 3.0f * float(j) + float(k), 1e-5) << j << k;
    }
    EXPECT_EQ(Stored(0), before);
    // The next pass builds a sweep of its own, so the tree and CurrTree are cleared together.
    DeleteTrees_TreeTools(tree);
    State_StimBase.CurrTree = nullptr;
  }
}

// Each row breaks one condition for averaging. The set-up still returns true, as not averaging is
// no failure, and a repetition then counts as a single sweep.
TEST_F(TraceBufferTest, NoAverageForOneSweepContinuousRunsOrTestRuns) {
  MakeSweep(2, 20);
  struct Row {
    int32_t count;
    bool continuous, userSeries;
  };
  for (Row r : {Row{1, false, true}, Row{3, true, true}, Row{3, false, false}}) {
    AqDescr_StimRun.UserSeries = r.userSeries;
    EXPECT_TRUE(InitAverage_TraceBuffer(r.count, r.continuous));
    EXPECT_EQ(Repetition(2, 20, 1), (std::vector<bool>{false, false}));
    EXPECT_FALSE(StillAveraging_TraceBuffer());
    EXPECT_EQ(TraceOf(1)->AverageCount, 1);
  }
}

TEST_F(TraceBufferTest, MoreThanFourTracesFailTheSetUp) {
  MakeSweep(5, 20);
  EXPECT_FALSE(InitAverage_TraceBuffer(3, false));
  EXPECT_EQ(qm::AlertsShown(), (std::vector<std::string>{
                                   "Running Average cannot handle more than 4 traces and leaks!"}));
  // After the failed set-up no average is running, so storing a trace reports false.
  EXPECT_FALSE(StoreAveraged_TraceBuffer(TraceOf(1)));
}

TEST_F(TraceBufferTest, ABreakKeepsTheSweepOnlyWhenEveryTraceHoldsTwoRepetitions) {
  // The break cuts the traces of repetition breakAt to 60 of 100 points.
  struct Row {
    int32_t breakAt, sweepNumber;
    bool kept;
    int32_t points;
    bool active;
  };
  const Row rows[] = {
      {2, 2, false, 100, false}, // one repetition averaged: the sweep goes
      {3, 2, true, 100, false},  // two averaged: it stays with the complete length
      {1, 2, false, 60, false},  // nothing complete yet: the traces keep what they hold
      {2, 1, true, 100, true},   // the first sweep of a series is left to the acquisition
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.breakAt * 10 + r.sweepNumber);
    MakeSweep(2, 100);
    AqDescr_StimRun.SweepNumber = r.sweepNumber;
    // Starts as true, so a false afterwards comes from finishing the average.
    AqDescr_StimRun.SweepComplete = true;
    State_StimBase.RunState = 0;
    ASSERT_TRUE(InitAverage_TraceBuffer(5, false));
    for (int32_t rep = 1; rep <= r.breakAt; ++rep) {
      // Set before the repetition is stored, since the shortened traces must be seen as part of a
      // break.
      if (rep == r.breakAt) State_StimBase.RunState = 4;
      Repetition(2, rep == r.breakAt ? 60 : 100, float(rep));
      FinishedAverage_TraceBuffer();
    }
    EXPECT_EQ(AqDescr_StimRun.SweepComplete, r.kept);
    EXPECT_EQ(Average_TraceBuffer.Active, r.active);
    for (int32_t j = 1; j <= 2; ++j) {
      // Repetition has just written 60 into both fields, so 100 means that the length of the
      // earlier complete repetitions was put back.
      EXPECT_EQ(TraceOf(j)->DataPoints, r.points);
      EXPECT_EQ(TraceOf(j)->LoadedPoints, r.points);
    }
    DeleteTrees_TreeTools(tree);
    State_StimBase.CurrTree = nullptr;
  }
}

// The second average ends at 30 points and must return to its own 50, not to the 100 measured by
// the first.
TEST_F(TraceBufferTest, EachAverageMeasuresTheLengthOfItsOwnTraces) {
  MakeSweep(1, 100);
  ASSERT_TRUE(InitAverage_TraceBuffer(2, false));
  Repetition(1, 100, 1);
  Repetition(1, 100, 2);
  // A later, shorter series breaks in its second repetition.
  ASSERT_TRUE(InitAverage_TraceBuffer(2, false));
  Repetition(1, 50, 1);
  State_StimBase.RunState = 4;
  Repetition(1, 30, 2);
  EXPECT_EQ(TraceOf(1)->DataPoints, 50);
}

TEST_F(TraceBufferTest, StorageThatCannotBeAllocatedIsReported) {
  // A pool of one 400 KB block that cannot grow, and blocks of 800 KB.
  InitModule_TraceBuffer();
  qm::test::SmallBufferPool();
  State_StimBase = {};
  // 200000 samples of 4 bytes need 800000 bytes, twice the pool's block.
  State_StimBase.MaxSamplePoints = 200000;
  qm::SetupTraceBuffers();
  EXPECT_EQ(BufferInstance_TraceBuffer[0], nullptr);
  // Ten points would fit easily, yet the set-up of the average fails as well.
  MakeSweep(2, 10);
  EXPECT_FALSE(InitAverage_TraceBuffer(3, false));
  EXPECT_EQ(qm::ConsoleAlertLines(),
            (std::vector<std::string>{"## TraceBuffer could not be allocated! ##",
                                      "## Average buffer could not be allocated! ##"}));
  EXPECT_FALSE(StoreAveraged_TraceBuffer(TraceOf(1)));
}

} // namespace
