// Result series of the replay operations: averaging sweeps and series, duplicating targets,
// collapsing one-sweep series, compressing traces and deconvolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ReplayTreeFixture.h"
#include "FileCalls.h"
#include "SECMBase.h"
#include "TreeProcsLocal.h"

namespace pf = qm::platform;

namespace {

class ReplayResultTest : public qm::test::ReplayTreeFixture {
 protected:
  void MarkAll(void* node) { MarkAllChildren_TreeTools(tree, node, false); }
  static void AnswerTwo(const std::string& a, const std::string& b) {
    pf::ScriptedAnswer answer = pf::AnswerItem(pf::PromptKind::Dialog, 1);
    answer.texts = {{6, a}, {8, b}};
    pf::QueueAnswer(answer);
  }
  static SeriesRecord* LastSeries(void* root) {
    return static_cast<SeriesRecord*>(SearchLast_Tree(root, SeriesLevel_Pulsed));
  }
};

// ---- averaging ----------------------------------------------------------------------------------

// A marked trace whose trace count the result's first sweep lacks (deleted there) is averaged
// into a result trace of its own, sweep by sweep or into one sweep.
TEST_F(ReplayResultTest, AveragesTakeTraceCountsTheFirstSweepLacks) {
  for (bool perSweep : {true, false}) {
    SCOPED_TRACE(perSweep ? "average sweeps" : "average series");
    SeriesRecord* first = AddSeries("A", 1);
    SeriesRecord* second = AddSeries("B", 1, 2);  // trace 1 from 4, trace 2 holds 1
    void* gone = Trace(Get_Tree(first, 1), 1);
    Delete_Tree(tree.DataTree, gone);
    ShowAll();
    MarkAll(group);
    Select(group);
    if (perSweep) {
      AverageSweep_TreeProcs();
    } else {
      AverageSeries_TreeProcs();
    }
    SeriesRecord* result = LastSeries(tree.DataRoot);
    ASSERT_NE(result, second);
    void* sweep = Get_Tree(result, 1);
    ASSERT_EQ(Entries_Tree(sweep), 2);
    TraceRecord* t2 = Trace(sweep, 1);
    TraceRecord* t1 = Trace(sweep, 2);
    EXPECT_EQ(t2->TraceCount, 2);
    EXPECT_EQ(t2->AverageCount, 2);
    EXPECT_FLOAT_EQ(Stored(t2)[0], 0.0f);  // (-1 + 1) / 2
    ASSERT_EQ(t1->TraceCount, 1);
    EXPECT_EQ(t1->AverageCount, 1);
    EXPECT_FLOAT_EQ(Stored(t1)[0], 4.0f);
    EXPECT_FLOAT_EQ(Stored(t1)[99], 12.0f);
    // The next round starts from a group of its own.
    GroupRecord* next = nullptr;
    ASSERT_TRUE(AddGroup_TreeTools(tree.DataTree, tree.DataRoot, next, 1, 0));
    group = next;
  }
}

TEST_F(ReplayResultTest, AverageSweepGivesTheMeanWithItsCountAndZeroOffset) {
  SeriesRecord* s = AddSeries("IV", 3);
  for (int32_t k = 1; k <= 3; ++k) Trace(Get_Tree(s, k), 2)->ZeroData = k;
  ShowAll();
  MarkAll(s);
  Select(s);
  AverageSweep_TreeProcs();
  ASSERT_EQ(Entries_Tree(tree.DataRoot), 2);  // a new group for the result
  SeriesRecord* result = LastSeries(tree.DataRoot);
  ASSERT_NE(result, s);
  EXPECT_STREQ(result->Label, "*IV");
  ASSERT_EQ(Entries_Tree(result), 1);
  TraceRecord* t2 = Trace(Get_Tree(result, 1), 2);
  EXPECT_EQ(t2->AverageCount, 3);
  EXPECT_DOUBLE_EQ(t2->ZeroData, 2.0);
  for (float v : Stored(t2)) EXPECT_FLOAT_EQ(v, -2.0f);
  TraceRecord* t1 = Trace(Get_Tree(result, 1), 1);
  const std::vector<float> mean = Stored(t1);
  EXPECT_FLOAT_EQ(mean[0], 3.0f);
  EXPECT_FLOAT_EQ(mean[50], 7.0f);
  EXPECT_FALSE(State_StimBase.MarkedOnly);

  // A result already holding two sweeps weighs the next one by 1/3.
  SeriesRecord* more = AddSeries("IV", 1, 9);  // trace 2 holds 8
  t2->AverageCount = 2;
  (void)more;
  qm::replay::AverageTraceInto(Get_Tree(more, 1), Trace(Get_Tree(more, 1), 2),
                                     Get_Tree(result, 1), t2);
  for (float v : Stored(t2)) EXPECT_FLOAT_EQ(v, (-2.0f * 2 + 8.0f) / 3);
  EXPECT_EQ(t2->AverageCount, 3);
}

TEST_F(ReplayResultTest, AverageSeriesMatchesSweepsByNumber) {
  SeriesRecord* a = AddSeries("*Ramp", 5);
  SeriesRecord* b = AddSeries("Ramp", 5, 10);
  ShowAll();
  MarkAll(a);
  MarkAll(b);
  Select(group);
  AverageSeries_TreeProcs();
  SeriesRecord* result = LastSeries(tree.DataRoot);
  ASSERT_NE(result, b);
  EXPECT_STREQ(result->Label, "*Ramp");
  ASSERT_EQ(Entries_Tree(result), 5);
  for (int32_t k = 1; k <= 5; ++k) {
    TraceRecord* t = Trace(Get_Tree(result, k), 2);
    EXPECT_EQ(t->AverageCount, 2);
    EXPECT_FLOAT_EQ(Stored(t)[10], -float(k) + 5) << k;
  }
}

// One-sweep series of different lengths, averaged in several orders (the first, which the
// result is made from, the longest, the shortest or between): every point is the mean over the
// sweeps that reach it, of their samples less their own zero offsets, and the result is as
// long as the longest sweep. A trace longer than a result can hold is cut, and that is told.
TEST_F(ReplayResultTest, AveragesOfSweepsOfDifferentLengthsTakeEachPointsMeanInAnyOrder) {
  const std::vector<std::vector<int32_t>> orders = {
      {140, 100, 120}, {140, 120, 100}, {100, 140, 120}, {120, 1500, 100}};
  for (auto run : {AverageSweep_TreeProcs, AverageSeries_TreeProcs}) {
    for (const std::vector<int32_t>& lengths : orders) {
      SCOPED_TRACE(::testing::Message() << (run == AverageSweep_TreeProcs ? "sweep " : "series ")
                                        << lengths[0] << " " << lengths[1] << " " << lengths[2]);
      std::vector<std::vector<float>> shown;
      for (size_t k = 0; k < lengths.size(); ++k) {
        TraceRecord* t = Trace(Get_Tree(AddSeries("L", 1), 1), 1);
        std::vector<float> v(size_t(lengths[k]));
        for (size_t i = 0; i < v.size(); ++i) v[i] = float((k + 2) * std::sin(0.05 * (k + 1) * i));
        t->ZeroData = 0.5 * double(k);
        SetSamples(t, v);
        for (float& x : v) x -= float(t->ZeroData);
        shown.push_back(v);
      }
      ShowAll();
      MarkAll(group);
      Select(group);
      run();
      SeriesRecord* result = LastSeries(tree.DataRoot);
      ASSERT_EQ(Entries_Tree(result), 1);
      TraceRecord* r = Trace(Get_Tree(result, 1), 1);
      const int32_t longest = *std::max_element(lengths.begin(), lengths.end());
      const int32_t kept = std::min(longest, State_StimBase.MaxSamplePoints);
      ASSERT_EQ(r->DataPoints, kept);
      EXPECT_EQ(r->AverageCount, 3);
      EXPECT_DOUBLE_EQ(r->ZeroData, 0.5);
      const std::vector<float> stored = Stored(r);
      for (int32_t i = 0; i < kept; ++i) {
        double sum = 0;
        int held = 0;
        for (const std::vector<float>& v : shown)
          if (size_t(i) < v.size()) sum += v[size_t(i)], ++held;
        ASSERT_NEAR(stored[size_t(i)] - r->ZeroData, sum / held, 1e-5) << "point " << i;
      }
      EXPECT_EQ(Alerted("The average holds the first 1000 points (Max. Sample Points) of 1 trace "
                        "of up to 1500 points."),
                longest > kept);
      GroupRecord* next = nullptr;
      ASSERT_TRUE(AddGroup_TreeTools(tree.DataTree, tree.DataRoot, next, 1, 0));
      group = next;
    }
  }
}

// Sample i of a trace lies at i times its interval: sweeps at 50, 100 and 50 us have their
// points at other times, and an average by index would put the 100-us sweep's point i at
// i * 50 us. The average is refused naming both intervals, its result removed; sweeps of one
// interval are averaged, and the result's interval is the interval of its sweeps (also when a
// sweep of the first series, whose records the result copies, was not averaged).
TEST_F(ReplayResultTest, SweepsAtDifferentSampleIntervalsAreNotAveragedByIndex) {
  for (auto run : {AverageSweep_TreeProcs, AverageSeries_TreeProcs}) {
    SCOPED_TRACE(run == AverageSweep_TreeProcs ? "sweep" : "series");
    const double intervals[] = {50e-6, 100e-6, 50e-6};
    for (double dx : intervals) {
      TraceRecord* t = Trace(Get_Tree(AddSeries("T", 1), 1), 1);
      t->XInterval = dx;
    }
    const int32_t groups = Entries_Tree(tree.DataRoot), series = Entries_Tree(group);
    ShowAll();
    MarkAll(group);
    Select(group);
    run();
    EXPECT_EQ(Entries_Tree(tree.DataRoot), groups);
    EXPECT_EQ(Entries_Tree(group), series);
    EXPECT_TRUE(Alerted("Sweeps at different sample intervals are not averaged: trace 1 of sweep "
                        "1 of series 2 of group " + std::to_string(group->GroupCount) +
                        " is sampled at 100.00\xB5s, the average holds sweeps at 50.000\xB5s."))
        << testing::PrintToString(qm::ConsoleAlertLines());
    EXPECT_TRUE(Alerted("Averaging not completed: its result was removed."));
    // The one at 100 us unmarked: the two at 50 us are averaged, at 50 us.
    SetMark_Tree(Trace(Get_Tree(Get_Tree(group, 2), 1), 1), false);
    // The first series' trace 2 unmarked, its trace 2 of another interval in the second series
    // marked: the result's trace 2 lists the interval of the sweeps averaged into it.
    SetMark_Tree(Trace(Get_Tree(Get_Tree(group, 1), 1), 2), false);
    Trace(Get_Tree(Get_Tree(group, 2), 1), 2)->XInterval = 20e-6;
    SetMark_Tree(Trace(Get_Tree(Get_Tree(group, 3), 1), 2), false);
    run();
    SeriesRecord* result = LastSeries(tree.DataRoot);
    ASSERT_EQ(Entries_Tree(result), 1);
    TraceRecord* r1 = Trace(Get_Tree(result, 1), 1);
    EXPECT_EQ(r1->AverageCount, 2);
    EXPECT_DOUBLE_EQ(r1->XInterval, 50e-6);
    TraceRecord* r2 = Trace(Get_Tree(result, 1), 2);
    EXPECT_EQ(r2->AverageCount, 1);
    EXPECT_DOUBLE_EQ(r2->XInterval, 20e-6);
    GroupRecord* next = nullptr;
    ASSERT_TRUE(AddGroup_TreeTools(tree.DataTree, tree.DataRoot, next, 1, 0));
    group = next;
    qm::ConsoleAlertLines().clear();
  }
}

// A result sweep that no marked sweep was averaged into holds the zeros it was made with: its
// records must not list its source's range of values, or a reader (and the next opening, which
// takes a trace of zeros under a listed range for samples that never reached the disk) would
// believe in samples that are not there.
TEST_F(ReplayResultTest, AResultSweepNothingWasAveragedIntoListsOnlyItsZeros) {
  SeriesRecord* a = AddSeries("Ramp", 3);
  // As a recording leaves them: each trace lists the range of its samples.
  for (int32_t k = 1; k <= 3; ++k)
    for (int32_t r = 1; r <= 2; ++r) {
      TraceRecord* t = Trace(Get_Tree(a, k), r);
      const std::vector<float> v = Stored(t);
      t->YMin = *std::min_element(v.begin(), v.end());
      t->YMax = *std::max_element(v.begin(), v.end());
      t->ValidYrange = t->YMin < t->YMax;
    }
  ShowAll();
  for (int32_t k = 1; k <= 2; ++k) MarkAll(Get_Tree(a, k));
  Select(a);
  AverageSeries_TreeProcs();
  SeriesRecord* result = LastSeries(tree.DataRoot);
  ASSERT_NE(result, a);
  ASSERT_EQ(Entries_Tree(result), 3);
  void* untouched = Get_Tree(result, 3);
  for (int32_t r = 1; r <= Entries_Tree(untouched); ++r) {
    const TraceRecord* t = Trace(untouched, r);
    EXPECT_EQ(t->AverageCount, 0);
    for (float v : Stored(t)) ASSERT_EQ(v, 0.0f);
    if (t->ValidYrange) {
      EXPECT_EQ(t->YMin, 0.0) << "trace " << r;
      EXPECT_EQ(t->YMax, 0.0) << "trace " << r;
    }
  }
}

TEST_F(ReplayResultTest, AnAverageThatStopsRemovesItsUnfinishedResult) {
  SeriesRecord* s = AddSeries("IV", 2);
  ShowAll();
  MarkAll(s);
  Select(s);
  // The result's two traces are written; the first average stored into them fails.
  qm::platform::FailFileCall(qm::platform::FileCall::Write, 3, 5, true);
  AverageSweep_TreeProcs();
  qm::platform::ResetFileCalls();
  EXPECT_TRUE(Alerted("Storing traces failed."));
  EXPECT_EQ(LastSeries(tree.DataRoot), s);
  EXPECT_EQ(Entries_Tree(group), 1);
}

// A marked sweep that cannot be read is not left out of the mean in silence: the average stops
// and its result goes, and the sweeps recorded stay as they were.
TEST_F(ReplayResultTest, AnAverageOverASweepThatCannotBeReadIsRemoved) {
  for (auto run : {AverageSweep_TreeProcs, AverageSeries_TreeProcs}) {
    SeriesRecord* s = AddSeries("IV", 3);
    const std::vector<float> samples = Stored(Trace(Get_Tree(s, 2), 1));
    const int32_t groups = Entries_Tree(tree.DataRoot);
    ShowAll();
    MarkAll(s);
    Select(s);
    // The reads of the first sweep's traces and their results pass; the next one fails.
    pf::FailFileCall(pf::FileCall::Read, 5, 5);
    run();
    pf::ResetFileCalls();
    EXPECT_TRUE(Alerted("Averaging not completed: its result was removed."));
    EXPECT_EQ(Entries_Tree(tree.DataRoot), groups);
    EXPECT_EQ(LastSeries(tree.DataRoot), s);
    EXPECT_EQ(Entries_Tree(s), 3);
    EXPECT_EQ(Stored(Trace(Get_Tree(s, 2), 1)), samples);
    // The next round starts from a group of its own.
    qm::ConsoleAlertLines().clear();
    UnmarkAllChildren_TreeTools(tree, tree.DataRoot, false);
    GroupRecord* next = nullptr;
    ASSERT_TRUE(AddGroup_TreeTools(tree.DataTree, tree.DataRoot, next, 1, 0));
    group = next;
  }
}

// A result deleted again leaves its samples behind the write position until the file is
// closed: a second result goes behind them instead of being refused.
TEST_F(ReplayResultTest, AResultDeletedAgainDoesNotStopTheNextOne) {
  SeriesRecord* s = AddSeries("IV", 3);
  ShowAll();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    MarkAll(s);
    Select(s);
    AverageSweep_TreeProcs();
    SeriesRecord* result = LastSeries(tree.DataRoot);
    ASSERT_NE(result, s);
    ASSERT_EQ(Entries_Tree(result), 1);
    EXPECT_FALSE(Alerted("Illegal write position"));
    EXPECT_FALSE(Alerted("Storing trace failed."));
    for (float v : Stored(Trace(Get_Tree(result, 1), 2))) EXPECT_FLOAT_EQ(v, -2.0f);
    EXPECT_EQ(Stored(Trace(Get_Tree(s, 3), 2))[0], -3.0f);
    Select(result);
    DeleteTarget_TreeProcs();
    ASSERT_EQ(LastSeries(tree.DataRoot), s);
  }
}

// A result that cannot be completed takes with it everything it appended: the group made for
// it, its series and its stimulation copy; the recorded series stay as they were. With a
// broken stimulation the sweeps of the first series refer to one the file lacks; otherwise the
// writes fail from the ninth on, after the copy of the first series and in the middle of the
// second.
class FailedResultTest : public ReplayResultTest {
 protected:
  void Run(void (*run)(), bool brokenStimulation, const char* cause, const char* said) {
    SeriesRecord* s = brokenStimulation ? AddSeries("Ramp", 3, 0, 9) : nullptr;
    SeriesRecord* good = AddSeries("IV", 2);
    if (!s) s = AddSeries("Ramp", 3);
    const std::vector<float> samples = Stored(Trace(Get_Tree(s, 3), 2));
    ShowAll();
    MarkAll(group);
    Select(group);
    if (!brokenStimulation) pf::FailFileCall(pf::FileCall::Write, 9, 28, true);
    run();
    pf::ResetFileCalls();
    EXPECT_TRUE(Alerted(cause));
    EXPECT_TRUE(Alerted(said));
    EXPECT_EQ(Entries_Tree(tree.DataRoot), 1);
    ASSERT_EQ(Entries_Tree(group), 2);
    EXPECT_EQ(Get_Tree(group, brokenStimulation ? 2 : 1), good);
    EXPECT_EQ(Get_Tree(group, brokenStimulation ? 1 : 2), s);
    EXPECT_EQ(Entries_Tree(s), 3);
    EXPECT_EQ(Entries_Tree(tree.StimRoot), 1);
    EXPECT_EQ(Stored(Trace(Get_Tree(s, 3), 2)), samples);
  }
};

TEST_F(FailedResultTest, AverageOfSweepsWithoutStimulation) {
  Run(AverageSweep_TreeProcs, true, "No Stimulation found!",
      "Averaging not completed: its result was removed.");
}

TEST_F(FailedResultTest, AverageOfSeriesWithoutStimulation) {
  Run(AverageSeries_TreeProcs, true, "No Stimulation found!",
      "Averaging not completed: its result was removed.");
}

TEST_F(FailedResultTest, DuplicateFailingPartWay) {
  Run(Duplicate_TreeProcs, false, "Copy - Error writing data",
      "Duplicating not completed: its copies were removed.");
}

TEST_F(ReplayResultTest, AveragingNeedsMarksAndASeriesOrHigher) {
  SeriesRecord* s = AddSeries("IV", 2);
  ShowAll();
  Select(s);
  AverageSweep_TreeProcs();
  EXPECT_TRUE(Alerted("There are no Marked Targets in the Replay Tree! "));
  MarkAll(s);
  Select(Get_Tree(s, 1));
  AverageSweep_TreeProcs();
  EXPECT_TRUE(Alerted("The selection in the tree must be a series, group, or root!"));
  EXPECT_EQ(LastSeries(tree.DataRoot), s);
}

// ---- duplicating --------------------------------------------------------------------------------

TEST_F(ReplayResultTest, DuplicateMakesOneGroupPerSourceGroupAndCopiesTheStoredSamples) {
  SeriesRecord* a = AddSeries("IV", 2);
  GroupRecord* second = nullptr;
  ASSERT_TRUE(AddGroup_TreeTools(tree.DataTree, tree.DataRoot, second, 1, 0));
  Assign_Strings(second->Label, "Cell2");
  group = second;
  SeriesRecord* b = AddSeries("Ramp", 1, 3);
  ShowAll();
  MarkAll(tree.DataRoot);
  Select(tree.DataRoot);
  Settings_Setup.SubtractZero = true;  // the copies are of the stored samples, not the shown ones
  Duplicate_TreeProcs();
  ASSERT_EQ(Entries_Tree(tree.DataRoot), 4);
  auto* copyA = static_cast<SeriesRecord*>(Get_Tree(Get_Tree(tree.DataRoot, 3), 1));
  auto* copyB = static_cast<SeriesRecord*>(Get_Tree(Get_Tree(tree.DataRoot, 4), 1));
  ASSERT_NE(copyA, nullptr);
  ASSERT_NE(copyB, nullptr);
  EXPECT_STREQ(copyA->Label, "IV");
  ASSERT_EQ(Entries_Tree(copyA), 2);
  for (int32_t k = 1; k <= 2; ++k)
    for (int32_t j = 1; j <= 2; ++j) {
      TraceRecord* c = Trace(Get_Tree(copyA, k), j);
      EXPECT_NE(c->Data, Trace(Get_Tree(a, k), j)->Data);
      EXPECT_EQ(Stored(c), Stored(Trace(Get_Tree(a, k), j)));
    }
  EXPECT_EQ(Stored(Trace(Get_Tree(copyB, 1), 2)), Stored(Trace(Get_Tree(b, 1), 2)));
  EXPECT_EQ(Entries_Tree(tree.StimRoot), 3);  // each copy has its own stimulation
}

// ---- collapsing ---------------------------------------------------------------------------------

TEST_F(ReplayResultTest, CollapseGathersOneSweepSeriesIntoTheFirst) {
  SeriesRecord* first = AddSeries("IV", 1, 0, 1);
  for (int i = 2; i <= 3; ++i) {
    MakeStimulation();
    AddSeries("IV", 1, float(i), i);
  }
  const int32_t firstSamples = Trace(Get_Tree(first, 1), 2)->Data;
  const std::vector<float> third = Stored(Trace(Get_Tree(Get_Tree(group, 3), 1), 2));
  ShowAll();
  MarkAll(group);
  Select(group);
  Collapse_TreeProcs();
  ASSERT_EQ(Entries_Tree(group), 1);
  EXPECT_STREQ(first->Label, "*IV");
  ASSERT_EQ(Entries_Tree(first), 3);
  for (int32_t k = 1; k <= 3; ++k) {
    auto* sweep = static_cast<SweepRecord*>(Get_Tree(first, k));
    EXPECT_EQ(sweep->SweepCount, k);
    EXPECT_EQ(sweep->Label[0], '*') << k;
    EXPECT_EQ(sweep->StimCount, 1);
  }
  EXPECT_EQ(Trace(Get_Tree(first, 1), 2)->Data, firstSamples);
  EXPECT_EQ(Stored(Trace(Get_Tree(first, 3), 2)), third);
  EXPECT_EQ(static_cast<StimulationRecord*>(Get_Tree(tree.StimRoot, 1))->NumberSweeps, 3);
}

TEST_F(ReplayResultTest, CollapseStopsAtASeriesOfTwoSweepsAndAtIncrementsOfLaterSweeps) {
  AddSeries("IV", 1);
  MakeStimulation();
  AddSeries("IV", 2, 0, 2);
  ShowAll();
  MarkAll(group);
  Select(group);
  Collapse_TreeProcs();
  EXPECT_TRUE(Alerted("Only Series with 1 sweep can be collapsed."));
  EXPECT_EQ(Entries_Tree(group), 2);

  // A lone sweep numbered 2 of a stimulus with increments cannot join.
  SeriesRecord* later = static_cast<SeriesRecord*>(Get_Tree(group, 2));
  void* gone = Get_Tree(later, 1);
  Delete_Tree(tree.DataTree, gone);
  static_cast<StimSegmentRecord*>(Get_Tree(channel, 2))->DeltaVIncrement = 0.01;
  MarkAll(group);
  Collapse_TreeProcs();
  EXPECT_TRUE(Alerted("Only Series without stimulus increments can be collapsed."));
  EXPECT_EQ(Entries_Tree(group), 2);
}

// ---- compressing --------------------------------------------------------------------------------

TEST_F(ReplayResultTest, CompressionDividesPointsAndMultipliesTheChannelFactor) {
  SeriesRecord* s = AddSeries("IV", 1);
  ShowAll();
  MarkAll(s);
  Select(s);
  channel->CompressionFactor = 1;
  AnswerTwo("0", "0");  // refused: asked again
  AnswerTwo("4", "0");
  Compress_TreeProcs();
  EXPECT_TRUE(Alerted("Compression Factor must be >= 1."));
  TraceRecord* t = Trace(Get_Tree(s, 1), 1);
  EXPECT_EQ(t->DataPoints, 25);
  EXPECT_DOUBLE_EQ(t->XInterval, 0.004);
  EXPECT_EQ(channel->CompressionFactor, 4);
  EXPECT_FLOAT_EQ(Stored(t)[0], 2.0f);

  // A maximum of 10 over a channel already compressed by 3 compresses by 4, channel kept.
  channel->CompressionFactor = 3;
  AnswerTwo("2", "10");
  Compress_TreeProcs();
  EXPECT_EQ(t->DataPoints, 6);
  EXPECT_EQ(channel->CompressionFactor, 3);

  AnswerTwo("1", "0");
  Compress_TreeProcs();
  EXPECT_EQ(t->DataPoints, 6);
}

// Until the tree files are stored again, those on the disk list the traces as they were: the
// compressed samples go behind the file's samples and the old ones stay where they are.
TEST_F(ReplayResultTest, CompressionAppendsAndLeavesTheSamplesTheStoredTreesList) {
  SeriesRecord* s = AddSeries("IV", 1);
  ShowAll();
  MarkAll(s);
  Select(s);
  TraceRecord* t = Trace(Get_Tree(s, 1), 1);
  TraceRecord before = *t;
  const std::vector<float> old = Stored(t);
  const int32_t end = tree.WritePosition;
  AnswerTwo("4", "0");
  Compress_TreeProcs();
  ASSERT_EQ(t->DataPoints, 25);
  EXPECT_GE(t->Data, end);
  EXPECT_GE(tree.WritePosition, t->Data + 25 * 4);
  EXPECT_FLOAT_EQ(Stored(t)[0], 2.0f);
  EXPECT_FLOAT_EQ(Stored(t)[24], 10.0f);
  EXPECT_EQ(Stored(&before), old);
}

// Every marked trace is compressed, also one whose trace count the series' first sweep lacks
// or holds unmarked.
TEST_F(ReplayResultTest, CompressionReachesTraceCountsTheFirstSweepLacksOrLeavesUnmarked) {
  for (bool deleted : {true, false}) {
    SCOPED_TRACE(deleted ? "trace 1 deleted in sweep 1" : "trace 1 unmarked in sweep 1");
    SeriesRecord* s = AddSeries(deleted ? "Gone" : "Unmarked", 2);
    ShowAll();
    MarkAll(s);
    void* first = Get_Tree(s, 1);
    if (deleted) {
      void* gone = Trace(first, 1);
      Delete_Tree(tree.DataTree, gone);
    } else {
      SetMark_Tree(Trace(first, 1), false);
    }
    Select(s);
    channel->CompressionFactor = 1;
    AnswerTwo("4", "0");
    Compress_TreeProcs();
    TraceRecord* later = Trace(Get_Tree(s, 2), 1);
    ASSERT_EQ(later->TraceCount, 1);
    EXPECT_EQ(later->DataPoints, 25);
    EXPECT_FLOAT_EQ(Stored(later)[0], 3.0f);
    EXPECT_EQ(Trace(Get_Tree(s, 2), 2)->DataPoints, 25);
    EXPECT_EQ(Trace(first, deleted ? 1 : 2)->DataPoints, 25);  // trace 2 of the first sweep
    if (!deleted) {
      EXPECT_EQ(Trace(first, 1)->DataPoints, 100);
    }
    EXPECT_EQ(channel->CompressionFactor, 4);
  }
}

// A trace with fewer points than the factor would keep none: it is left as it was, with a
// message naming it, and the other traces are compressed.
TEST_F(ReplayResultTest, ATraceShorterThanTheFactorIsLeftAsItWas) {
  SeriesRecord* s = AddSeries("Short", 2);
  TraceRecord* shortTrace = Trace(Get_Tree(s, 2), 1);
  SetSamples(shortTrace, {1.0f, 2.0f, 4.0f});
  ShowAll();
  MarkAll(s);
  Select(s);
  const TraceRecord before = *shortTrace;
  AnswerTwo("4", "0");
  Compress_TreeProcs();
  EXPECT_EQ(shortTrace->DataPoints, 3);
  EXPECT_EQ(shortTrace->Data, before.Data);
  EXPECT_DOUBLE_EQ(shortTrace->XInterval, before.XInterval);
  EXPECT_EQ(Stored(shortTrace), (std::vector<float>{1.0f, 2.0f, 4.0f}));
  EXPECT_TRUE(Alerted("Trace not compressed, it has fewer points (3) than the factor (4): "
                      "TRACE_1_1_2_1 - Series: Short"));
  EXPECT_EQ(Trace(Get_Tree(s, 2), 2)->DataPoints, 25);
  EXPECT_EQ(Trace(Get_Tree(s, 1), 1)->DataPoints, 25);
}

// A series whose traces are stored in other layouts, a 32-bit one and an interleaved one
// (continuous recordings store theirs interleaved), is compressed whole: the walk stopped at
// such a trace after the channel's factor was multiplied, leaving the later sweeps as they were.
TEST_F(ReplayResultTest, ThirtyTwoBitAndInterleavedTracesAreCompressedWithTheRest) {
  SeriesRecord* s = AddSeries("Mixed", 3);
  // Sweep 2's first trace as 32-bit integers (factor 1), sweep 3's interleaved in blocks of
  // ten samples every twenty.
  TraceRecord* wide = Trace(Get_Tree(s, 2), 1);
  std::vector<float> values(100);
  for (int32_t i = 0; i < 100; ++i) values[size_t(i)] = float(2 + (i < 30 ? 1 : i < 70 ? 5 : 9));
  held.push_back(values);
  wide->DataFormat = 1;
  wide->DataFactor = wide->WorkFactor = 1;
  wide->DataBuffer = held.back().data();
  wide->LoadedPoints = 100;
  ASSERT_TRUE(StoreTrace_DataFile(wide, false, false, true));
  wide->DataBuffer = nullptr;
  wide->LoadedPoints = 0;
  TraceRecord* spread = Trace(Get_Tree(s, 3), 1);
  {
    const std::vector<float> own = Stored(spread);
    std::vector<float> blocks(200, -1.0f);
    for (int32_t i = 0; i < 100; ++i) blocks[size_t(i / 10 * 20 + i % 10)] = own[size_t(i)];
    int32_t bytes = int32_t(blocks.size() * 4);
    ASSERT_TRUE(SetPosition_IOBytes(tree.DataFile, 0, tree.WritePosition));
    ASSERT_TRUE(Write_IOBytes(tree.DataFile, bytes, blocks.data()));
    spread->Data = tree.WritePosition;
    spread->InterleaveSize = 40;
    spread->InterleaveSkip = 80;
    tree.WritePosition += bytes;
  }
  ShowAll();
  MarkAll(s);
  Select(s);
  channel->CompressionFactor = 1;
  AnswerTwo("4", "0");
  Compress_TreeProcs();
  EXPECT_EQ(channel->CompressionFactor, 4);
  BufferHandle heap = Create_Buffer("Compressed", 2);
  for (int32_t k = 1; k <= 3; ++k) {
    TraceRecord* t = Trace(Get_Tree(s, k), 1);
    ASSERT_EQ(t->DataPoints, 25) << k;
    EXPECT_DOUBLE_EQ(t->XInterval, 0.004) << k;
    EXPECT_FALSE(IsInterleaved_DataFile(*t)) << k;
    t->DataBuffer = nullptr;
    ASSERT_TRUE(LoadRawTrace_DataFile(Get_Tree(s, k), t, heap, 25, 0, true, false)) << k;
    const auto* v = static_cast<const float*>(t->DataBuffer);
    // Groups of four within a segment: 30, 40 and 30 samples.
    EXPECT_FLOAT_EQ(v[0], float(k + 1)) << k;
    EXPECT_FLOAT_EQ(v[12], float(k + 5)) << k;
    EXPECT_FLOAT_EQ(v[24], float(k + 9)) << k;
    DeallocateTrace_DataFile(t);
  }
  Delete_Buffer(heap);
}

// ---- deconvolution ------------------------------------------------------------------------------

TEST_F(ReplayResultTest, DeconvolutionInvertsSmoothingInBothDirections) {
  SeriesRecord* s = AddSeries("Scan", 2);
  std::vector<float> step(100, 0.0f);
  std::fill(step.begin() + 40, step.end(), 1.0f);
  SetSamples(Trace(Get_Tree(s, 1), 1), step);
  // The second line is longer than the first and runs backwards.
  std::vector<float> back(150, 1.0f);
  std::fill(back.begin() + 100, back.end(), 0.0f);
  SetSamples(Trace(Get_Tree(s, 2), 1), back);
  ShowAll();
  Select(s);
  AnswerTwo("0.5", "1");
  DeconvoluteSeries_TreeProcs();
  EXPECT_FLOAT_EQ(DeconvFactor_SECMBase, 0.5f);
  SeriesRecord* copy = LastSeries(tree.DataRoot);
  ASSERT_NE(copy, s);
  const std::vector<float> forward = Stored(Trace(Get_Tree(copy, 1), 1));
  EXPECT_FLOAT_EQ(forward[0], 0.0f);
  EXPECT_FLOAT_EQ(forward[40], 2.0f);
  EXPECT_FLOAT_EQ(forward[41], 1.0f);
  const std::vector<float> backward = Stored(Trace(Get_Tree(copy, 2), 1));
  ASSERT_EQ(backward.size(), 150u);
  EXPECT_FLOAT_EQ(backward[149], 0.0f);
  EXPECT_FLOAT_EQ(backward[99], 2.0f);
  EXPECT_FLOAT_EQ(backward[98], 1.0f);
  // The constant trace 2 comes out unchanged; the source is untouched.
  for (float v : Stored(Trace(Get_Tree(copy, 1), 2))) EXPECT_FLOAT_EQ(v, -1.0f);
  EXPECT_EQ(Stored(Trace(Get_Tree(s, 1), 1)), step);

  for (auto [entry, clamped] : {std::pair{"0", 0.001f}, std::pair{"1.5", 0.999f}}) {
    AnswerTwo(entry, "9");  // no trace 9: nothing is written
    Select(s);
    DeconvoluteSeries_TreeProcs();
    EXPECT_FLOAT_EQ(DeconvFactor_SECMBase, clamped);
  }
  Select(Get_Tree(s, 1));
  DeconvoluteSeries_TreeProcs();
  EXPECT_TRUE(qm::console_record::Text().find("SeriesLevel must be selected in Data Tree") !=
              std::string::npos);
}

}  // namespace
