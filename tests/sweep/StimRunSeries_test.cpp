#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Alert.h"
#include "AmplTreeFile.h"
#include "Buffer.h"
#include "CellClosedForm.h"
#include "CheckStim.h"
#include "ContAlloc.h"
#include "DataFile.h"
#include "DataFileSetup.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "IOControls.h"
#include "ITC.h"
#include "ITCBase.h"
#include "MarkerBase.h"
#include "MarkerFile.h"
#include "ModelCell.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "SimClock.h"
#include "SimItcDevices.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimDecode.h"
#include "StimFile.h"
#include "StimGen.h"
#include "StimRun.h"
#include "Strings.h"
#include "SweepRoadRig.h"
#include "SweepSeriesFixture.h"
#include "TempBuffer.h"
#include "TempDir.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeFiles.h"
#include "TreeTools.h"

namespace {

using qm::test::Reopened;

using qm::test::SweepRoadRig;

// The shared sweep-series scene with leak subtraction on and its own data file name.
class SweepRoadTest : public qm::test::SweepSeriesTest {
 protected:
  void SetUp() override {
    SweepSeriesTest::SetUp();
    Settings_Setup.SubtractLeak = true;
    Settings_Setup.BreakStore = false;  // a break drops the cut sweep in these series
    base = dir.file("series");
    qm::test::SetDataFile(base + ".dat");
  }

  // Records one series of the sequence, refreshed first, on the demo path.
  ::testing::AssertionResult RecordDemoSeries(StimulationRecord* s) {
    Refresh(s);
    SweepRoadRig rig;
    SweepRoadRig::Options o;
    o.demo = true;
    const SweepRoadRig::Result r = rig.Run(s, o);
    if (r.setupFailed || r.stepFailed)
      return ::testing::AssertionFailure() << qm::console_record::Text();
    return ::testing::AssertionSuccess();
  }

  // DA-0 / AD-0 at `interval`: 10 ms at 0 V, 20 ms at `step` V rising by `increment` per sweep,
  // 10 ms at 0 V; stored, no leaks.
  StimulationRecord* StepSequence(const char* name, double interval = 1e-4, double step = -0.08,
                                  double increment = 0.01, int32_t sweeps = 3) {
    StimulationRecord* s = GenDefStimulus_PgfPool(pool, poolRoot, name);
    s->SampleInterval = interval;
    s->NumberSweeps = sweeps;
    s->NumberLeaks = 0;
    s->SweepInterval = 0;
    s->Valid = true;
    StimChannelRecord* c = Channel(s, 1);
    c->LeakStoreMode = 0;
    c->LeakOn = false;
    const double durations[3] = {0.01, 0.02, 0.01};
    for (int k = 1; k <= 3; ++k) {
      StimSegmentRecord* g = Segment(s, 1, k);
      g->Duration = durations[k - 1];
      g->Voltage = k == 2 ? step : 0.0;
      g->VIncMode = IncrementMode::Increase;
      g->DeltaVIncrement = k == 2 ? increment : 0.0;
      g->DeltaVFactor = 1.0;
      g->TIncMode = IncrementMode::Increase;
      g->DeltaTIncrement = 0;
      g->DeltaTFactor = 1.0;
    }
    Refresh(s);
    return s;
  }
  // What the sequence checks recompute after an edit.
  StimChannelRecord* AddAdChannel(StimulationRecord* s, int16_t adc) {
    auto* c = static_cast<StimChannelRecord*>(Create_Tree(pool, s));
    FillDefaultChannel_PgfPool(c);
    c->DacMode = 0;
    c->AdcMode = 1;
    c->AdcChannel = adc;
    c->Write = true;
    c->LinkChannel = 1;
    c->LeakStoreMode = 0;
    return c;
  }
  GroupRecord* LastGroup() {
    return static_cast<GroupRecord*>(Get_Tree(Set().DataRoot, Entries_Tree(Set().DataRoot)));
  }
  int32_t SeriesCount() { return Entries_Tree(LastGroup()); }
  static bool AlertShown(const std::string& text) {
    for (const std::string& l : qm::AlertsShown())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  // The simulated ITC-18 on a manual clock that the rig moves with the program clock.
  void OpenBoard(bool modelCell = false, BoardType kind = ITC18_ITCBase) {
    qm::platform::ResetSimItcDevices();
    qm::platform::SetSimItcClock(&clock);
    qm::platform::SimItcConfig c = qm::platform::GetSimItcConfig(qm::platform::SimItcKind::Itc18);
    c.ModelCellOn = modelCell;
    if (modelCell) c.Cell.NoiseAmps = 0;
    qm::platform::SetSimItcConfig(qm::platform::SimItcKind::Itc18, c);
    clock.SetAutoStep(20000);  // 20 us per reading: blocking board calls make progress
    Settings_Setup.ADBoard = uint8_t(kind);
    ASSERT_TRUE(InitInterface_ITC(kind)) << ErrorText_ITCBase;
  }

  std::string base;
};

TEST_F(SweepRoadTest, SetUpRefusesBadInputWithoutLeavingAPartialSeries) {
  OpenFile();
  char label[32] = "";
  StimulationRecord* s = StepSequence("IV");
  const int32_t before = SeriesCount();

  s->Valid = false;
  EXPECT_FALSE(SetupSweep_StimRun(label, s, true, 1, true, false, false));
  EXPECT_TRUE(AlertShown("This stimulus template is not valid !"));
  EXPECT_TRUE(LineShown("This stimulus template is not valid !"));
  EXPECT_EQ(AqDescr_StimRun.Stimulation, nullptr);
  s->Valid = true;

  // Two channels asking for the same trace ID.
  StimChannelRecord* second = AddAdChannel(s, 1);
  Assign_Strings(Channel(s, 1)->BuildInstruction, "TCOUNT=3");
  Assign_Strings(second->BuildInstruction, "TCOUNT=3");
  qm::ResetAlertScript();
  EXPECT_FALSE(SetupSweep_StimRun(label, s, true, 1, true, false, false));
  EXPECT_TRUE(AlertShown("Duplicated TraceCount definition in build instruction!"));
  EXPECT_EQ(SeriesCount(), before);
  EXPECT_EQ(Entries_Tree(Set().StimRoot), 0);

  // A file whose last group is gone.
  Clear_Strings(second->BuildInstruction);
  void* group = LastGroup();
  Delete_Tree(Set().DataTree, group);
  qm::ResetAlertScript();
  EXPECT_FALSE(SetupSweep_StimRun(label, s, true, 1, true, false, false));
  EXPECT_TRUE(AlertShown("There is no Group in the Tree !"));
  EXPECT_EQ(Entries_Tree(Set().DataRoot), 0);
}

// A sequence refused as not valid says which it is and why: one its checks refuse, and one only
// marked invalid. Finding the cause changes nothing of the sequence.
TEST_F(SweepRoadTest, ASequenceRefusedAsNotValidNamesItselfAndTheCause) {
  OpenFile();
  char label[32] = "";
  StimulationRecord* s = StepSequence("IV");
  const int32_t before = SeriesCount();

  // A second channel without segments.
  StimChannelRecord* second = AddAdChannel(s, 1);
  s->Valid = false;
  EXPECT_FALSE(SetupSweep_StimRun(label, s, true, 1, true, false, false));
  EXPECT_TRUE(AlertShown("This stimulus template is not valid ! Error in sequence \"IV\", "
                         "channel-2: A channel must have at least 1 segment."))
      << ::testing::PrintToString(qm::AlertsShown());
  EXPECT_EQ(Entries_Tree(s), 2);
  EXPECT_FALSE(s->Valid);

  // The flag alone (a merged sequence whose name was not unique, a load whose checking was
  // stopped): the sequence is checked once more before it runs.
  void* node = second;
  Delete_Tree(pool, node);
  qm::ResetAlertScript();
  EXPECT_FALSE(SetupSweep_StimRun(label, s, true, 1, true, false, false));
  EXPECT_TRUE(AlertShown("This stimulus template is not valid ! Sequence \"IV\" is marked "
                         "invalid"))
      << ::testing::PrintToString(qm::AlertsShown());
  EXPECT_FALSE(s->Valid);
  EXPECT_EQ(SeriesCount(), before);
}

// A series whose first sweep cannot start (its solution is not in the Solution Base) has
// recorded nothing: the set keeps no series, sweep or stimulus copy of it, in memory or in its
// files, however often it is refused; the next series is numbered and stored as if it had not
// been tried.
TEST_F(SweepRoadTest, ASeriesRefusedAtItsFirstSweepLeavesNothingInTheSet) {
  OpenFile();
  StimulationRecord* s = StepSequence("IV");
  ASSERT_TRUE(RecordDemoSeries(s));
  const int32_t series = SeriesCount(), stimulations = Entries_Tree(Set().StimRoot);
  for (int k = 0; k < 4; ++k) {
    Refresh(s);
    SweepRoadRig rig;
    qm::SweepRoad().AddSolutions = [] {
      WriteAlertLine_TermIO(" # Failed to locate the solution with index: 7 # ");
      return false;
    };
    // As a sequence is started (its run is given up after the refusal, nothing ends it).
    char label[32] = "";
    ASSERT_TRUE(SetupSweep_StimRun(label, s, true, 1, true, false, true));
    double now = 0;
    EXPECT_FALSE(StartSweep_StimRun(true, now, 0));
    EXPECT_EQ(SeriesCount(), series);
    EXPECT_EQ(Entries_Tree(Set().StimRoot), stimulations);
    EXPECT_EQ(AqDescr_StimRun.Series, nullptr);
    EXPECT_EQ(State_StimBase.AcquiredSeries, nullptr);
  }
  ASSERT_TRUE(RecordDemoSeries(s));
  ASSERT_EQ(SeriesCount(), series + 1);
  EXPECT_EQ(static_cast<SeriesRecord*>(Get_Tree(LastGroup(), series + 1))->SeriesCount, 2);
  // Stored and opened again: two series of three sweeps, every trace with its samples.
  const std::vector<std::vector<float>> traces = qm::test::Reopened();
  ASSERT_EQ(SeriesCount(), 2);
  for (int32_t k = 1; k <= 2; ++k) EXPECT_EQ(Entries_Tree(Get_Tree(LastGroup(), k)), 3);
  for (const std::vector<float>& t : traces) EXPECT_FALSE(t.empty());
}

TEST_F(SweepRoadTest, EveryLeakTraceIdMustFitTheTables) {
  OpenFile();
  char label[32] = "";
  StimulationRecord* s = StepSequence("Leaky");
  s->NumberLeaks = 4;
  Channel(s, 1)->LeakOn = true;
  Channel(s, 1)->LeakStoreMode = 2;  // an averaged leak and 4 individual ones
  Assign_Strings(Channel(s, 1)->BuildInstruction, "TCOUNT=28");
  EXPECT_FALSE(SetupSweep_StimRun(label, s, true, 1, true, false, false));
  EXPECT_TRUE(AlertShown("TraceCount for Leak Trace too large!"));
  Assign_Strings(Channel(s, 1)->BuildInstruction, "TCOUNT=27");
  qm::ResetAlertScript();
  SetupSweep_StimRun(label, s, true, 1, true, false, false);
  EXPECT_FALSE(AlertShown("TraceCount for Leak Trace too large!"));
}

TEST_F(SweepRoadTest, ASeriesRecordedOnTheItc18IsStoredAndReadsBack) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = StepSequence("IV");
  SweepRoadRig rig(&clock);
  const SweepRoadRig::Result r = rig.Run(s);
  ASSERT_FALSE(r.setupFailed) << qm::console_record::Text();
  ASSERT_FALSE(r.stepFailed) << qm::console_record::Text();
  EXPECT_EQ(r.sweepsDisplayed, 3);
  EXPECT_EQ(AqDescr_StimRun.Stimulation, nullptr);
  GroupRecord* group = LastGroup();
  auto* series = static_cast<SeriesRecord*>(Get_Tree(group, Entries_Tree(group)));
  EXPECT_STREQ(series->Label, "IV");
  EXPECT_EQ(series->NumberSweeps, 3);

  const std::vector<std::vector<float>> traces = Reopened();
  ASSERT_EQ(traces.size(), 3u);
  const double unit = 1.0 / 3200;
  for (int w = 0; w < 3; ++w) {
    ASSERT_EQ(traces[size_t(w)].size(), 400u) << w;
    const double step = -0.08 + 0.01 * w;
    for (int i = 0; i < 400; ++i) {
      const double expected = i >= 100 && i < 300 ? step : 0.0;
      ASSERT_NEAR(traces[size_t(w)][size_t(i)], expected, unit) << "sweep " << w + 1 << " point " << i;
    }
  }
}

TEST_F(SweepRoadTest, SweepSetUpAddsTheSeriesTheFrozenStimulusAndATracePerWrittenChannel) {
  OpenFile();
  PgfPoolRoot_PgfBase = static_cast<StimRootRecord*>(poolRoot);
  static_cast<StimRootRecord*>(poolRoot)->Params[1] = -0.05;
  StimulationRecord* s = StepSequence("IV");
  s->DataStartSegment = 2;  // the data start 10 ms into the sweep
  Segment(s, 1, 2)->VoltageSource = 3;                     // the second parameter
  AddAdChannel(s, 1);
  Refresh(s);
  char label[32] = "";
  InitAqDescr_StimRun();
  ASSERT_TRUE(SetupSweep_StimRun(label, s, true, 1, true, false, false))
      << qm::console_record::Text();
  AcquisitionDescriptor& a = AqDescr_StimRun;
  SeriesRecord* series = a.Series;
  ASSERT_NE(series, nullptr);
  EXPECT_EQ(static_cast<void*>(series), Get_Tree(LastGroup(), Entries_Tree(LastGroup())));
  EXPECT_STREQ(series->Label, "IV");
  EXPECT_TRUE(a.Store);

  // The copy is the file's last stimulation, its parameter voltage frozen to the value.
  ASSERT_EQ(static_cast<void*>(a.FileStimulation),
            Get_Tree(Set().StimRoot, Entries_Tree(Set().StimRoot)));
  StimSegmentRecord* frozen = Segment(a.FileStimulation, 1, 2);
  EXPECT_EQ(frozen->VoltageSource, 0);
  EXPECT_DOUBLE_EQ(frozen->Voltage, -0.05);
  EXPECT_EQ(Segment(s, 1, 2)->VoltageSource, 3);  // the pool's sequence keeps its source

  ASSERT_NE(a.Sweep, nullptr);
  EXPECT_EQ(a.Sweep->SweepCount, 1);
  EXPECT_EQ(a.Sweep->StimCount, Entries_Tree(Set().StimRoot));
  ASSERT_EQ(Entries_Tree(a.Sweep), 2);
  for (int32_t i = 1; i <= 2; ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(a.Sweep, i));
    EXPECT_EQ(t->TraceNumber, i);
    EXPECT_DOUBLE_EQ(t->XStart, 0.01);
    EXPECT_DOUBLE_EQ(t->XInterval, 1e-4);
    EXPECT_EQ(t->AdcChannel, i);  // the channel's position
    EXPECT_NEAR(t->DataFactor, 1.0 / 3200, 1e-12);
  }
  EXPECT_EQ(a.MainTraces[2], Get_Tree(a.Sweep, 2));

  // A label names one series only.
  bool repeat = false;
  EndOfSeries_StimRun(repeat, true);
  Assign_Strings(label, "First try");
  ASSERT_TRUE(SetupSweep_StimRun(label, s, true, 1, true, false, false));
  EXPECT_STREQ(a.Series->Label, "First try");
  EXPECT_EQ(label[0], 0);
  EndOfSeries_StimRun(repeat, true);
  ASSERT_TRUE(SetupSweep_StimRun(label, s, true, 1, true, false, false));
  EXPECT_STREQ(a.Series->Label, "IV");
  EndOfSeries_StimRun(repeat, true);
}

// With scan rates a ramp's duration parameter gives its scan rate. The stored copy must keep
// the rate that was played: its ramp lasts as long as the pool's did when the series started.
TEST_F(SweepRoadTest, AScanRateTakenFromAParameterIsFrozenIntoTheStoredCopy) {
  OpenFile();
  PgfPoolRoot_PgfBase = static_cast<StimRootRecord*>(poolRoot);
  auto* root = static_cast<StimRootRecord*>(poolRoot);
  StimulationRecord* s = StepSequence("Ramp", 1e-4, -0.08, 0.0, 1);
  s->UseScanRates = true;
  StimSegmentRecord* ramp = Segment(s, 1, 2);
  ramp->Class = SegmentClass::Ramp;
  ramp->ScanRate = 1.0;      // 80 ms from 0 to -80 mV, were it not for the parameter
  ramp->DurationSource = 4;  // the third parameter: 4 V/s, a 20 ms ramp
  ramp->DeltaTIncrement = 0;
  ramp->DeltaTFactor = 0;
  root->Params[2] = 4.0;
  Refresh(s);
  const double played = SegmentDuration_StimDecode(1, s, Channel(s, 1), ramp);
  ASSERT_NEAR(played, 0.02, 1e-12);
  // The parameter changes again, as a protocol does it between series.
  root->Params[2] = 2.0;
  char label[32] = "";
  InitAqDescr_StimRun();
  ASSERT_TRUE(SetupSweep_StimRun(label, s, true, 1, true, false, false))
      << qm::console_record::Text();
  StimulationRecord* copy = AqDescr_StimRun.FileStimulation;
  ASSERT_NE(copy, nullptr);
  StimSegmentRecord* stored = Segment(copy, 1, 2);
  EXPECT_EQ(stored->DurationSource, 0);
  EXPECT_DOUBLE_EQ(stored->ScanRate, 2.0);
  EXPECT_NEAR(SegmentDuration_StimDecode(1, copy, Channel(copy, 1), stored),
              SegmentDuration_StimDecode(1, s, Channel(s, 1), Segment(s, 1, 2)), 1e-12);
  EXPECT_NEAR(SegmentDuration_StimDecode(1, copy, Channel(copy, 1), stored), 0.04, 1e-12);
  // Later edits of the pool leave the stored stimulus alone.
  root->Params[2] = 8.0;
  Segment(s, 1, 2)->ScanRate = 0.5;
  EXPECT_NEAR(SegmentDuration_StimDecode(1, copy, Channel(copy, 1), stored), 0.04, 1e-12);
  bool repeat = false;
  EndOfSeries_StimRun(repeat, true);
}

// With scan rates the copy fixes a segment's holding level as a value. A holding level plays as
// the holding itself in every sweep, so the stored copy must read back the same levels: a
// channel relative to the holding would add the holding a second time, and an increment left in
// the segment would step a level that never stepped.
TEST_F(SweepRoadTest, AHoldingLevelInAScanRateSequenceIsStoredAsPlayed) {
  OpenFile();
  PgfPoolRoot_PgfBase = static_cast<StimRootRecord*>(poolRoot);
  struct Case {
    bool relative;
    double increment;
    bool fixed;  // the copy holds a value instead of the holding source
  };
  for (const Case& k : {Case{false, 0.0, true}, Case{true, 0.0, false}, Case{false, 0.005, false}}) {
    SCOPED_TRACE(::testing::Message() << k.relative << " " << k.increment);
    StimulationRecord* s = StepSequence("Ramp", 1e-4, -0.08, 0.0, 3);
    s->UseScanRates = true;
    StimChannelRecord* c = Channel(s, 1);
    c->StimToDacID = k.relative ? RelativeBit_Stim : 0;
    StimSegmentRecord* first = Segment(s, 1, 1);
    first->VoltageSource = 1;
    first->DeltaVIncrement = k.increment;  // left from an earlier edit
    StimSegmentRecord* ramp = Segment(s, 1, 2);
    ramp->Class = SegmentClass::Ramp;
    ramp->ScanRate = 1.0;
    ramp->DeltaTFactor = 0;
    Refresh(s);
    IO_Digitizer.Dac[0].PresentValue = -0.07;  // the DA's present level becomes the series' holding
    char label[32] = "";
    InitAqDescr_StimRun();
    ASSERT_TRUE(SetupSweep_StimRun(label, s, true, 1, true, false, false))
        << qm::console_record::Text();
    IO_Digitizer.Dac[0].PresentValue = 0.0;
    StimulationRecord* copy = AqDescr_StimRun.FileStimulation;
    ASSERT_NE(copy, nullptr);
    const double h = Channel(s, 1)->Holding;
    ASSERT_DOUBLE_EQ(h, -0.07);
    EXPECT_EQ(Segment(copy, 1, 1)->VoltageSource, k.fixed ? 0 : 1);
    for (int n = 1; n <= 3; ++n)
      for (int g = 1; g <= 3; ++g) {
        SCOPED_TRACE(::testing::Message() << "sweep " << n << ", segment " << g);
        EXPECT_NEAR(
            SegmentVoltage_StimDecode(n, copy, Channel(copy, 1), Segment(copy, 1, g), h),
            SegmentVoltage_StimDecode(n, s, Channel(s, 1), Segment(s, 1, g), h), 1e-12);
        EXPECT_NEAR(SegmentDuration_StimDecode(n, copy, Channel(copy, 1), Segment(copy, 1, g)),
                    SegmentDuration_StimDecode(n, s, Channel(s, 1), Segment(s, 1, g)), 1e-12);
      }
    EXPECT_NEAR(SegmentVoltage_StimDecode(1, copy, Channel(copy, 1), Segment(copy, 1, 1), h), -0.07,
                1e-12);
    bool repeat = false;
    EndOfSeries_StimRun(repeat, true);
  }
}

// A segment played in the last sweep only makes that sweep longer than the others. The board
// writes every sample of the sweep into the AD buffers, so they must be laid out for the
// longest sweep, not for the first: a shorter buffer lets a channel run on into the next one.
TEST_F(SweepRoadTest, TheAdBuffersHoldTheLastSweepsExtraSegment) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = StepSequence("Last", 1e-4, -0.05, 0.0, 3);
  auto* extra = static_cast<StimSegmentRecord*>(Create_Tree(pool, Channel(s, 1)));
  *extra = *Segment(s, 1, 3);
  extra->Storage = SegmentStorage::LastSweep;
  extra->Voltage = -0.1;
  extra->Duration = 0.05;
  AddChannel(s, 1, 1);
  for (int k = 1; k <= 4; ++k) Segment(s, 2, k)->Voltage = 0.03;
  Refresh(s);
  {
    SweepRoadRig rig(&clock);
    const SweepRoadRig::Result r = rig.Run(s);
    ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  }
  const int32_t longest = SweepTemplatePoints_StimDecode(3, s);
  ASSERT_EQ(longest, 900);
  EXPECT_GE(AdcSizes[0], longest);
  EXPECT_GE(AdcSizes[1], longest);
  GroupRecord* group = LastGroup();
  void* series = Get_Tree(group, Entries_Tree(group));
  ASSERT_EQ(Entries_Tree(series), 3);
  BufferHandle heap = Enter_Buffer("LastSweepTest", 2);
  for (int32_t w = 1; w <= 3; ++w) {
    void* sweep = Get_Tree(series, w);
    ASSERT_EQ(Entries_Tree(sweep), 2);
    for (int32_t i = 1; i <= 2; ++i) {
      auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
      const bool load = t->DataBuffer == nullptr;
      if (load) {
        ASSERT_TRUE(LoadTrace_DataFile(sweep, t, heap, t->DataPoints, 0, true, true));
      }
      ASSERT_EQ(t->DataPoints, 400);
      const auto* d = static_cast<const float*>(t->DataBuffer);
      int32_t wrong = 0;
      for (int32_t j = 0; j < t->DataPoints; ++j) {
        const double want = i == 2 ? 0.03 : (j >= 100 && j < 300 ? -0.05 : 0.0);
        if (std::fabs(d[j] - want) > 1e-3) ++wrong;
      }
      EXPECT_EQ(wrong, 0) << "sweep " << w << ", trace " << i;
      if (load) DeallocateTrace_DataFile(t);
    }
  }
  Delete_Buffer(heap);
}

// A segment played in the first sweep only takes no time in the later sweeps: there the data
// start, five milliseconds into segment 2, lies 10 ms earlier than in sweep 1, and each sweep
// stores the same 150 points of the step and 100 of the last level.
TEST_F(SweepRoadTest, AFirstSweepSegmentMovesTheDataStartOfTheLaterSweeps) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = StepSequence("First", 1e-4, -0.05, 0.0, 3);
  Segment(s, 1, 1)->Storage = SegmentStorage::FirstSweep;
  Segment(s, 1, 1)->Voltage = 0.02;
  Segment(s, 1, 3)->Voltage = 0.04;
  s->DataStartSegment = 2;
  s->DataStartTime = 0.005;
  Refresh(s);
  {
    SweepRoadRig rig(&clock);
    const SweepRoadRig::Result r = rig.Run(s);
    ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  }
  GroupRecord* group = LastGroup();
  void* series = Get_Tree(group, Entries_Tree(group));
  ASSERT_EQ(Entries_Tree(series), 3);
  BufferHandle heap = Enter_Buffer("FirstSweepTest", 2);
  for (int32_t w = 1; w <= 3; ++w) {
    SCOPED_TRACE(w);
    void* sweep = Get_Tree(series, w);
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
    const bool load = t->DataBuffer == nullptr;
    if (load) {
      ASSERT_TRUE(LoadTrace_DataFile(sweep, t, heap, t->DataPoints, 0, true, true));
    }
    EXPECT_NEAR(t->XStart, w == 1 ? 0.015 : 0.005, 1e-12);
    ASSERT_EQ(t->DataPoints, 250);
    const auto* d = static_cast<const float*>(t->DataBuffer);
    int32_t wrong = 0;
    for (int32_t j = 0; j < t->DataPoints; ++j)
      if (std::fabs(d[j] - (j < 150 ? -0.05 : 0.04)) > 1e-3) ++wrong;
    EXPECT_EQ(wrong, 0);
    if (load) DeallocateTrace_DataFile(t);
  }
  Delete_Buffer(heap);
}

// The leak pulses play the stored part of the sweep. A segment played in the first sweep only
// is no conditioning segment of the later sweeps; cut from their leak template as well, it left
// the end of their stored step without its leak, so the corrected trace kept the step there.
TEST_F(SweepRoadTest, LaterSweepsAreLeakCorrectedToTheEndAfterAFirstSweepSegment) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = StepSequence("P4", 1e-3, 0.0, 0, 2);
  Segment(s, 1, 1)->Storage = SegmentStorage::FirstSweep;
  Segment(s, 1, 3)->Voltage = -0.08;
  s->NumberLeaks = 4;
  s->LeakDelay = 0.01;
  StimChannelRecord* c = Channel(s, 1);
  c->LeakOn = true;
  c->LeakStoreMode = 3;
  c->LeakSize = 0.25;
  c->LeakHoldMode = 0;
  c->ZeroSegment = 2;
  Refresh(s);
  SweepRoadRig rig(&clock);
  const SweepRoadRig::Result r = rig.Run(s);
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  const std::vector<std::vector<float>> traces = Reopened();
  ASSERT_EQ(traces.size(), 2u);
  for (size_t w = 0; w < traces.size(); ++w) {
    ASSERT_EQ(traces[w].size(), 30u);
    for (size_t i = 0; i < traces[w].size(); ++i)
      ASSERT_NEAR(traces[w][i], 0.0, 2.0 / 3200) << "sweep " << w + 1 << " point " << i;
  }
}

TEST_F(SweepRoadTest, AnUnstoredSeriesKeepsOneSweepRecordMarkedWithAHash) {
  OpenFile();
  StimulationRecord* s = StepSequence("Test");
  Channel(s, 1)->Write = false;
  char label[32] = "";
  InitAqDescr_StimRun();
  AcquisitionDescriptor& a = AqDescr_StimRun;
  for (int32_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(SetupSweep_StimRun(label, s, n < 2, n, true, false, false)) << n;
    EXPECT_FALSE(a.Store);
    EXPECT_EQ(Entries_Tree(a.Series), 1);
    EXPECT_EQ(a.Sweep->SweepCount, n);
    EXPECT_EQ(a.Sweep->Label[0], '#');
    auto* t = static_cast<TraceRecord*>(Get_Tree(a.Sweep, 1));
    EXPECT_EQ(t->Label[0], '#');
    EXPECT_FALSE(GetStore_Tree(t));
  }
  EXPECT_EQ(a.Series->Label[0], '#');
  EXPECT_STREQ(a.Series->Label, "#Test");
  EXPECT_FALSE(GetStore_Tree(a.Series));
}

TEST_F(SweepRoadTest, SlowAcquisitionIsDecidedForEverySeries) {
  OpenFile();
  char label[32] = "";
  StimulationRecord* slow = StepSequence("Slow", 1.0, -0.08, 0, 1);
  for (int k = 1; k <= 3; ++k) Segment(slow, 1, k)->Duration = 4.0;
  Refresh(slow);
  StimulationRecord* fast = StepSequence("Fast");
  struct Case {
    StimulationRecord* s;
    bool allowed, demo, slow;
  } cases[] = {{slow, true, false, true},  {slow, false, false, false},
               {slow, true, true, false},  {slow, true, false, true},
               {fast, true, false, false}};
  bool repeat = false;
  for (const Case& c : cases) {
    State_StimBase.AllowSlowAq = c.allowed;
    InitAqDescr_StimRun();
    ASSERT_TRUE(SetupSweep_StimRun(label, c.s, true, 1, true, false, c.demo));
    EXPECT_EQ(AqDescr_StimRun.Slow, c.slow) << c.s->EntryName << c.allowed << c.demo;
    EndOfSeries_StimRun(repeat, true);
  }
  // Right after a slow series, without a reset of the descriptor.
  State_StimBase.AllowSlowAq = true;
  ASSERT_TRUE(SetupSweep_StimRun(label, slow, true, 1, true, false, false));
  EndOfSeries_StimRun(repeat, true);
  ASSERT_TRUE(SetupSweep_StimRun(label, fast, true, 1, true, false, false));
  EXPECT_FALSE(AqDescr_StimRun.Slow);
  EndOfSeries_StimRun(repeat, true);
}

TEST_F(SweepRoadTest, ThirtyTwoTracesAreSetUpAndAThirtyThirdRemovesTheSweep) {
  OpenFile();
  StimulationRecord* s = StepSequence("Many");
  for (int i = 2; i <= 32; ++i) AddAdChannel(s, 0)->AdcMode = 4;  // virtual traces
  Refresh(s);
  char label[32] = "";
  InitAqDescr_StimRun();
  ASSERT_TRUE(SetupSweep_StimRun(label, s, true, 1, true, false, false))
      << qm::console_record::Text();
  EXPECT_EQ(Entries_Tree(AqDescr_StimRun.Sweep), 32);
  bool repeat = false;
  EndOfSeries_StimRun(repeat, true);
  const int32_t series = SeriesCount();

  AddAdChannel(s, 0)->AdcMode = 4;
  EXPECT_FALSE(SetupSweep_StimRun(label, s, true, 1, true, false, false));
  EXPECT_EQ(AqDescr_StimRun.Stimulation, nullptr);
  EXPECT_LE(SeriesCount(), series);  // nothing of the refused series is left
}

// ---- the running sweep road ----------------------------------------------------------------

TEST_F(SweepRoadTest, AVavarIsCompleteOnceAllButItsAfterStimulusPointsAreIn) {
  OpenFile();
  // 992 template points at 1 ms, 8 after-stimulus points: 1000 in the vavar.
  StimulationRecord* s = StepSequence("Long", 1e-3, -0.05, 0, 1);
  Segment(s, 1, 2)->Duration = 0.592;
  Segment(s, 1, 1)->Duration = Segment(s, 1, 3)->Duration = 0.2;
  Refresh(s);
  SweepRoadRig rig;
  char label[32] = "";
  InitAqDescr_StimRun();
  ASSERT_TRUE(SetupSweep_StimRun(label, s, true, 1, true, false, true));
  double now = rig.Now();
  ASSERT_TRUE(StartSweep_StimRun(true, now, 0));
  ASSERT_EQ(AqDescr_StimRun.VavarPoints, 1000);
  double resume = 0;
  bool running = false;
  rig.Advance(0.9905);  // 990 points: the 993rd is still 3 ms away
  EXPECT_TRUE(StillAcquiring_StimRun(resume, now, running));
  EXPECT_EQ(rig.Now(), now);
  rig.Advance(0.002);   // 992.5 points: a look this close waits for the 993rd, a point's time
  EXPECT_FALSE(StillAcquiring_StimRun(resume, now, running));
  EXPECT_TRUE(running);
  EXPECT_NEAR(now - AqDescr_StimRun.VavarStartTime, 0.9935, 1e-9);
  bool busy = true, repeat = false;
  ASSERT_TRUE(ResumeMainOrLeak_StimRun(now, busy, false, true));
  EXPECT_FALSE(busy);
  EXPECT_TRUE(AqDescr_StimRun.SweepComplete);
  auto* t = static_cast<TraceRecord*>(Get_Tree(AqDescr_StimRun.Sweep, 1));
  EXPECT_EQ(t->DataPoints, 992);
  EXPECT_NEAR(static_cast<float*>(t->DataBuffer)[300], -0.05, 1.0 / 3200);
  EndOfSeries_StimRun(repeat, false);
}

TEST_F(SweepRoadTest, DemoSamplesArriveWithTheClockAndAfterTheTriggerAtOnce) {
  OpenFile();
  StimulationRecord* s = StepSequence("Demo", 1e-3, -0.05, 0, 1);
  for (int k = 1; k <= 3; ++k) Segment(s, 1, k)->Duration = 0.2;
  Refresh(s);
  SweepRoadRig rig;
  bool pressed = false;
  static bool* resume = nullptr;
  resume = &pressed;
  qm::SweepRoad().ResumePressed = [] { return *resume; };
  char label[32] = "";
  for (uint8_t trigger : {uint8_t(0), uint8_t(2)}) {
    s->TriggerMode = trigger;
    InitAqDescr_StimRun();
    ASSERT_TRUE(SetupSweep_StimRun(label, s, true, 1, true, false, true));
    double now = rig.Now(), resumeTime = 0;
    const double start = now;
    ASSERT_TRUE(StartSweep_StimRun(true, now, 0));
    EXPECT_EQ(AqDescr_StimRun.TriggerWait, trigger != 0);
    bool running = false;
    rig.Advance(0.2505);
    EXPECT_TRUE(StillAcquiring_StimRun(resumeTime, now, running));
    SweepRecord* sweep = AqDescr_StimRun.Sweep;
    if (trigger == 0) {
      // 250 points are in: the sweep is dated from its first one.
      EXPECT_NEAR(sweep->Time, now - 0.250, 1e-9);
    EXPECT_GT(sweep->Time, start);
    } else {
      EXPECT_EQ(sweep->Time, 0.0);  // nothing before the trigger
      pressed = true;
      rig.Advance(0.01);
      EXPECT_TRUE(StillAcquiring_StimRun(resumeTime, now, running));
      EXPECT_NEAR(sweep->Time, now - 1e-3, 1e-9);  // one point at once
      EXPECT_FALSE(AqDescr_StimRun.TriggerWait);
      EXPECT_NEAR(resumeTime, now + AqDescr_StimRun.VavarDuration, 1e-9);
      pressed = false;
    }
    bool repeat = false;
    EndOfSeries_StimRun(repeat, true);
  }
}

TEST_F(SweepRoadTest, LeakPulsesComeBeforeOrAfterTheMainVavarByTheirDelay) {
  OpenFile();
  StimulationRecord* s = StepSequence("Leak", 1e-3, -0.05, 0, 1);
  s->NumberLeaks = 4;
  Channel(s, 1)->LeakOn = true;
  Channel(s, 1)->LeakStoreMode = 1;
  Refresh(s);
  SweepRoadRig rig(nullptr, 1e-3);
  char label[32] = "";

  s->LeakDelay = -0.01;
  InitAqDescr_StimRun();
  ASSERT_TRUE(SetupSweep_StimRun(label, s, true, 1, true, false, true));
  double now = rig.Now();
  ASSERT_TRUE(StartSweep_StimRun(true, now, 0));
  EXPECT_EQ(AqDescr_StimRun.VavarState, LeaksBefore_StimRun);
  EXPECT_EQ(AqDescr_StimRun.LeakIndex, 1);
  bool repeat = false;
  EndOfSeries_StimRun(repeat, true);

  // After the main vavar: the first leak starts the leak delay after the main vavar's end.
  s->LeakDelay = 0.05;
  double mainEnd = 0, firstLeak = 0;
  std::vector<int> order;
  SweepRoadRig::Options o;
  o.demo = true;
  o.onPass = [&](int64_t) {
    const AcquisitionDescriptor& a = AqDescr_StimRun;
    const int code = a.VavarState * 10 + a.LeakIndex;
    if (order.empty() || order.back() != code) {
      order.push_back(code);
      if (a.VavarState == LeaksAfter_StimRun && a.LeakIndex == 1) firstLeak = a.VavarStartTime;
    }
    if (a.VavarState == MainVavar_StimRun) mainEnd = a.VavarEndTime;
    return false;
  };
  const SweepRoadRig::Result r = rig.Run(s, o);
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  EXPECT_EQ(order, (std::vector<int>{20, 31, 32, 33, 34}));
  // When the delay is over (to the rounding of the clock's sums), not at a pass after it.
  EXPECT_GE(firstLeak - mainEnd, 0.05 - 1e-9);
  EXPECT_LT(firstLeak - mainEnd, 0.05 + 0.0025);
}

// The notebook names a series once when it starts, not again for each leak vavar of its first
// sweep nor for its later sweeps.
TEST_F(SweepRoadTest, TheSeriesStartIsLoggedOncePerSeriesWhateverItsLeaks) {
  static std::vector<std::string> logged;
  OpenFile();
  const bool writeEvents = Settings_Setup.WriteEvents;
  Settings_Setup.WriteEvents = true;
  StimulationRecord* s = StepSequence("Leaky", 1e-3, -0.05, 0, 2);
  // Leaks before the main vavar, after it, and none: the third series runs after two with
  // leaks. No leaks also takes the channel's leak trace away, as the editor does when the
  // count goes to 0 (the check refuses a leak trace without leak pulses).
  struct Case {
    int32_t leaks;
    double delay;
  };
  for (const Case c : {Case{4, -0.01}, Case{4, 0.01}, Case{0, 0.01}}) {
    s->NumberLeaks = c.leaks;
    Channel(s, 1)->LeakOn = c.leaks > 0;
    Channel(s, 1)->LeakStoreMode = c.leaks > 0 ? 1 : 0;
    s->LeakDelay = c.delay;
    Refresh(s);
    logged.clear();
    SweepRoadRig rig(nullptr, 1e-3);
    qm::SweepRoad().WriteEvent = [](const char* line) { logged.emplace_back(line); };
    SweepRoadRig::Options o;
    o.demo = true;
    const SweepRoadRig::Result r = rig.Run(s, o);
    ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
    EXPECT_EQ(logged, std::vector<std::string>{"Execute Series: Leaky"})
        << c.leaks << " leaks, delay " << c.delay;
  }
  Settings_Setup.WriteEvents = writeEvents;
}

TEST_F(SweepRoadTest, TheTriggerModeDecidesWhichVavarsWait) {
  OpenFile();
  StimulationRecord* s = StepSequence("Trig", 1e-3, -0.05, 0, 2);
  s->NumberLeaks = 2;
  s->LeakDelay = -0.01;
  Channel(s, 1)->LeakOn = true;
  Refresh(s);
  char label[32] = "";
  InitAqDescr_StimRun();
  ASSERT_TRUE(SetupSweep_StimRun(label, s, true, 1, true, false, true));
  AcquisitionDescriptor& a = AqDescr_StimRun;
  struct Vavar {
    bool first;
    uint8_t state;
    int32_t leak;
  } vavars[] = {{true, 1, 1}, {true, 1, 2}, {true, 2, 0}, {false, 1, 1}, {false, 2, 0}};
  // Waits of each vavar above for trigger modes 1 (series), 2 (every vavar), 3 (main vavars).
  const bool waits[3][5] = {{true, false, false, false, false},
                            {true, true, true, true, true},
                            {false, false, true, false, true}};
  for (uint8_t mode = 1; mode <= 3; ++mode) {
    a.FileStimulation->TriggerMode = mode;
    for (int v = 0; v < 5; ++v) {
      a.LeakIndex = vavars[v].leak;
      ASSERT_TRUE(PrepareStimulus_StimRun(vavars[v].first, vavars[v].state, true));
      EXPECT_EQ(a.TriggerWait, waits[mode - 1][v]) << int(mode) << " vavar " << v;
    }
  }
  bool repeat = false;
  EndOfSeries_StimRun(repeat, true);
}

TEST_F(SweepRoadTest, TheAveragedLeakSumsTheLeaksScaledToTheMainPulse) {
  OpenFile();
  StimulationRecord* s = StepSequence("P4", 1e-3, -0.08, 0, 1);
  s->NumberLeaks = 4;
  s->LeakDelay = 0.01;
  StimChannelRecord* c = Channel(s, 1);
  c->LeakOn = true;
  c->LeakStoreMode = 2;  // the averaged leak and every single one
  c->LeakSize = 0.25;
  c->LeakHoldMode = 0;
  c->ZeroSegment = 1;
  c->LeakAlternate = true;
  Refresh(s);
  SweepRoadRig rig;
  SweepRoadRig::Options o;
  o.demo = true;
  Settings_Setup.SubtractLeak = false;  // keep the main trace as recorded
  const SweepRoadRig::Result r = rig.Run(s, o);
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  GroupRecord* group = LastGroup();
  void* sweep = Get_Tree(Get_Tree(group, Entries_Tree(group)), 1);
  ASSERT_EQ(Entries_Tree(sweep), 6);  // main, averaged leak, 4 leaks
  auto trace = [&](int i) { return static_cast<TraceRecord*>(Get_Tree(sweep, i)); };
  auto data = [&](int i) { return static_cast<float*>(trace(i)->DataBuffer); };
  EXPECT_EQ(trace(2)->LeakNumber, 0);
  EXPECT_EQ(trace(1)->LeakTraces, trace(2)->TraceNumber);
  EXPECT_EQ(trace(2)->ZeroData, 0.0);
  const int32_t n = trace(2)->DataPoints;
  ASSERT_EQ(n, 40);
  double zeros = 0;
  for (int k = 3; k <= 6; ++k) zeros += trace(k)->ZeroData;
  for (int i = 0; i < n; ++i) {
    double sum = 0;
    for (int k = 3; k <= 6; ++k) sum += data(k)[i];
    ASSERT_NEAR(data(2)[i], (sum - zeros) / (0.25 * 4), 1e-5) << i;
  }
  // Alternating leaks are mirrored and read with a negated factor: every leak shows the same
  // response, and the average is the main pulse's step.
  for (int k = 4; k <= 6; ++k)
    EXPECT_NEAR(data(k)[20] - trace(k)->ZeroData, data(3)[20] - trace(3)->ZeroData, 1e-5) << k;
  EXPECT_NEAR(data(3)[20] - data(3)[5], -0.02, 1.0 / 3200);
  EXPECT_NEAR(data(2)[20] - data(2)[5], data(1)[20] - data(1)[5], 2.0 / 3200);
}

TEST_F(SweepRoadTest, TheFlushSettingDecidesWhenSweepsReachTheFile) {
  OpenBoard();
  StimulationRecord* s = StepSequence("IV");
  for (int8_t flush : {int8_t(2), int8_t(1), int8_t(0)}) {
    SCOPED_TRACE(int(flush));
    const std::string path = dir.file("flush" + std::to_string(flush) + ".dat");
    Assign_Strings(Settings_Setup.DataFile, path.c_str(), int(path.size()) - 1);
    OpenFile();
    Settings_Setup.FileFlush = flush;
    SweepRoadRig rig(&clock);
    std::vector<bool> storedDuring;
    SweepRoadRig::Options o;
    int32_t seen = 0;
    o.onPass = [&](int64_t) {
      void* series = AqDescr_StimRun.Series;
      // Once sweep 2 is under way, is sweep 1 in the file?
      if (series && Entries_Tree(series) == 2 && seen == 0) {
        storedDuring.push_back(IsStored_TreeFiles(Get_Tree(series, 1)));
        seen = 1;
      }
      return false;
    };
    ASSERT_FALSE(rig.Run(s, o).stepFailed);
    GroupRecord* group = LastGroup();
    void* series = Get_Tree(group, Entries_Tree(group));
    ASSERT_EQ(storedDuring.size(), 1u);
    EXPECT_EQ(storedDuring[0], flush == 2);
    EXPECT_EQ(IsStored_TreeFiles(Get_Tree(series, 3)), flush != 0);
    CloseFiles_FileIO(false);
  }
}

TEST_F(SweepRoadTest, AStopDuringALeakBeforeTheMainVavarRemovesTheSweepAndResetsTheDacs) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = StepSequence("Stop", 1e-4, -0.05, 0, 2);
  s->NumberLeaks = 4;
  s->LeakDelay = -0.01;
  Channel(s, 1)->LeakOn = true;
  Channel(s, 1)->LeakStoreMode = 1;
  Refresh(s);
  SweepRoadRig rig(&clock);
  SweepRoadRig::Options o;
  int32_t written = 0;
  o.onPass = [&](int64_t) {
    const AcquisitionDescriptor& a = AqDescr_StimRun;
    if (a.SweepNumber == 2 && written == 0) written = Set().WritePosition;
    // The I/O controls' value moves while the series runs.
    IO_Digitizer.Dac[0].PresentValue = 0.03;
    return a.SweepNumber == 2 && a.VavarState == LeaksBefore_StimRun && a.LeakIndex == 2;
  };
  const SweepRoadRig::Result r = rig.Run(s, o);
  EXPECT_TRUE(r.stopped);
  GroupRecord* group = LastGroup();
  void* series = Get_Tree(group, Entries_Tree(group));
  EXPECT_EQ(Entries_Tree(series), 1);
  EXPECT_EQ(Set().WritePosition, written);
  EXPECT_NEAR(ReadAdcReal_ITC(0), 0.03, 1.0 / 3200);

  // A series that ends normally keeps its after-stimulus value. (The I/O controls' value
  // moves while the last sweep runs, after its buffers were made: a sweep made later would
  // take the moved value as its holding.)
  IO_Digitizer.Dac[0].PresentValue = 0.0;
  s->NumberLeaks = 0;
  Channel(s, 1)->LeakOn = false;
  Channel(s, 1)->LeakStoreMode = 0;
  Refresh(s);
  o.onPass = [&](int64_t) {
    if (AqDescr_StimRun.SweepNumber == 2) IO_Digitizer.Dac[0].PresentValue = 0.03;
    return false;
  };
  const SweepRoadRig::Result normal = rig.Run(s, o);
  EXPECT_FALSE(normal.stopped || normal.stepFailed);
  EXPECT_NEAR(ReadAdcReal_ITC(0), 0.0, 1.0 / 3200);
  IO_Digitizer.Dac[0].PresentValue = 0.0;
}

TEST_F(SweepRoadTest, AnAdChannelTheInterfaceLacksRefusesTheStart) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = StepSequence("Far");
  Channel(s, 1)->AdcChannel = 9;
  Refresh(s);
  SweepRoadRig rig(&clock);
  const SweepRoadRig::Result r = rig.Run(s);
  EXPECT_TRUE(r.setupFailed);
  EXPECT_TRUE(LineShown(" ## StimRun: illegal AD-channel: 9 ## "));
  EXPECT_EQ(Status_ITC(), 1);
}

// Run options under which the disk is full from the first write of sweep `sweep` on.
SweepRoadRig::Options DiskFullFromSweep(int32_t sweep) {
  SweepRoadRig::Options o;
  o.onPass = [sweep, armed = false](int64_t) mutable {
    if (AqDescr_StimRun.SweepNumber == sweep && !armed) {
      qm::platform::FailFileCall(qm::platform::FileCall::Write, 1, 28, true);  // disk full
      armed = true;
    }
    return false;
  };
  return o;
}

TEST_F(SweepRoadTest, AFailedStoreEndsTheSeriesAndKeepsEarlierSweeps) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = StepSequence("Disk", 1e-4, -0.08, 0.01, 3);
  SweepRoadRig rig(&clock);
  const SweepRoadRig::Result r = rig.Run(s, DiskFullFromSweep(2));
  qm::platform::ResetFileCalls();
  EXPECT_TRUE(r.stepFailed);
  EXPECT_TRUE(LineShown("Storing traces failed."));
  const std::vector<std::vector<float>> traces = Reopened();
  ASSERT_GE(traces.size(), 1u);
  EXPECT_NEAR(traces[0][150], -0.08, 1.0 / 3200);
}

// A sweep of two traces whose write meets a full disk keeps neither trace: the one that
// failed and the one behind it were never written, and a trace left in the tree would point at
// samples that are not there.
TEST_F(SweepRoadTest, AFailedStoreLeavesNoUnwrittenTraceOfTheSweep) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = StepSequence("Pair", 1e-4, -0.08, 0.01, 3);
  AddAdChannel(s, 1);
  Refresh(s);
  SweepRoadRig rig(&clock);
  const SweepRoadRig::Result r = rig.Run(s, DiskFullFromSweep(2));
  qm::platform::ResetFileCalls();
  EXPECT_TRUE(r.stepFailed);
  EXPECT_TRUE(LineShown("Storing traces failed."));
  void* series = Get_Tree(LastGroup(), SeriesCount());
  for (int32_t w = 1; w <= Entries_Tree(series); ++w)
    EXPECT_NE(Entries_Tree(Get_Tree(series, w)), 1) << "sweep " << w << " kept a trace of two";
  const std::vector<std::vector<float>> traces = Reopened();
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_NEAR(traces[0][150], -0.08, 1.0 / 3200);
}

// A close whose bundling meets a full disk leaves the data file as it was: the trees stay in
// their own files, and nothing half-written follows the samples, so the file opened again for
// appending takes new sweeps behind the stored ones.
TEST_F(SweepRoadTest, ABundleThatMeetsAFullDiskLeavesTheFileOpenForAppending) {
  OpenBoard();
  OpenFile();
  Settings_Setup.UseBundle = true;
  StimulationRecord* s = StepSequence("Full", 1e-4, -0.08, 0, 1);
  SweepRoadRig rig(&clock);
  ASSERT_FALSE(rig.Run(s).stepFailed) << qm::console_record::Text();
  const std::string dat = base + ".dat";
  const auto before = std::filesystem::file_size(dat);
  qm::platform::FailFileCall(qm::platform::FileCall::Write, 2, 28, true);  // disk full
  CloseFiles_FileIO(true);
  qm::platform::ResetFileCalls();
  EXPECT_EQ(std::filesystem::file_size(dat), before);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
  Refresh(s);
  SweepRoadRig again(&clock);
  EXPECT_FALSE(again.Run(s).stepFailed) << qm::console_record::Text();
  EXPECT_EQ(Reopened().size(), 2u);
}

TEST_F(SweepRoadTest, AnInterfaceErrorIsShownAndBreaksTheSeries) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = StepSequence("Overflow");
  SweepRoadRig rig(&clock);
  SweepRoadRig::Options o;
  o.onPass = [&](int64_t pass) {
    if (pass == 5 || pass == 6) qm::platform::FindSimItcBoard(qm::platform::SimItcKind::Itc18, 0)->InjectOverflow();
    return false;
  };
  const SweepRoadRig::Result r = rig.Run(s, o);
  EXPECT_TRUE(r.stepFailed);
  EXPECT_TRUE(AlertShown("overflow"));
  EXPECT_EQ(State_StimBase.RunState, 4);
}

// The end of a series polls the sweep once more and meets the interface's failure again: one
// failure is one alert, not one per poll.
TEST_F(SweepRoadTest, AnInterfaceFailureIsShownOnceHoweverOftenItIsPolled) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = StepSequence("Once", 1e-4, -0.08, 0, 1);
  SweepRoadRig rig(&clock);
  char label[32] = "";
  InitAqDescr_StimRun();
  ASSERT_TRUE(SetupSweep_StimRun(label, s, true, 1, true, false, false));
  double now = rig.Now();
  ASSERT_TRUE(StartSweep_StimRun(true, now, AqDescr_StimRun.NextSweepTime));
  double resume = 0;
  bool running = true;
  for (int32_t pass = 0; pass < 100 && running; ++pass) {
    rig.Advance(1e-3);
    if (pass == 2 || pass == 3)
      qm::platform::FindSimItcBoard(qm::platform::SimItcKind::Itc18, 0)->InjectOverflow();
    (void)StillAcquiring_StimRun(resume, now, running);
  }
  ASSERT_FALSE(running);
  EXPECT_FALSE(StillAcquiring_StimRun(resume, now, running));  // the final poll of the end
  EXPECT_FALSE(running);
  int32_t shown = 0;
  for (const std::string& l : qm::AlertsShown()) shown += l.find("overflow") != std::string::npos;
  EXPECT_EQ(shown, 1);
  bool repeat = false;
  EndOfSeries_StimRun(repeat, true);
}

TEST_F(SweepRoadTest, DemoInputWithoutAnOutputAtItsListPositionIsSilent) {
  OpenFile();
  StimulationRecord* s = StepSequence("Two", 1e-3, -0.05, 0, 1);
  AddAdChannel(s, 1);
  ASSERT_TRUE(RecordDemoSeries(s));
  GroupRecord* group = LastGroup();
  void* sweep = Get_Tree(Get_Tree(group, Entries_Tree(group)), 1);
  ASSERT_EQ(Entries_Tree(sweep), 2);
  auto data = [&](int i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    auto* d = static_cast<float*>(t->DataBuffer);
    return std::vector<float>(d, d + t->DataPoints);
  };
  EXPECT_NEAR(data(1)[20], -0.05, 1.0 / 3200);
  EXPECT_EQ(data(2), std::vector<float>(40, 0.0f));
}

TEST_F(SweepRoadTest, SlowAcquisitionTakesOnePointPerIntervalAndMovesTheOutputWithIt) {
  OpenBoard();
  OpenFile();
  State_StimBase.AllowSlowAq = true;
  // Between points the amplifier refreshes the I/O controls: the AD channels keep the scales
  // typed in, as the settings' defaults have it.
  for (ParamDescriptor& p : Settings_Setup.AdcTheo) {
    p.Source = 16;
    p.EnteredValue = 1.0;
  }
  StimulationRecord* s = StepSequence("Slow", 2.0, -0.08, 0, 1);
  for (int k = 1; k <= 3; ++k) Segment(s, 1, k)->Duration = 2.0;
  s->NoContinuousRedraw = true;  // a 6 s sweep would otherwise be read continuously
  Refresh(s);
  SweepRoadRig rig(&clock);
  char label[32] = "";
  InitAqDescr_StimRun();
  ASSERT_TRUE(SetupSweep_StimRun(label, s, true, 1, true, false, false));
  ASSERT_TRUE(AqDescr_StimRun.Slow);
  double now = rig.Now(), resume = 0;
  const double start = now;
  ASSERT_TRUE(StartSweep_StimRun(true, now, 0));
  bool running = false;
  std::vector<int32_t> stimulated;  // points given to the output, every half second
  for (int i = 0; i < 40; ++i) {
    rig.Advance(0.5);
    const bool still = StillAcquiring_StimRun(resume, now, running);
    stimulated.push_back(AqDescr_StimRun.SlowIndex);
    if (!still) break;
  }
  EXPECT_EQ(stimulated, (std::vector<int32_t>{0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4}));
  EXPECT_NEAR(AqDescr_StimRun.Sweep->Time, start, 1e-9);
  bool busy = true, repeat = false;
  ASSERT_TRUE(ResumeMainOrLeak_StimRun(now, busy, false, true)) << qm::console_record::Text();
  auto* t = static_cast<TraceRecord*>(Get_Tree(AqDescr_StimRun.Sweep, 1));
  ASSERT_EQ(t->DataPoints, 3);
  const auto* d = static_cast<const float*>(t->DataBuffer);
  EXPECT_NEAR(d[0], 0.0, 1.0 / 3200);
  EXPECT_NEAR(d[1], -0.08, 1.0 / 3200);
  EXPECT_NEAR(d[2], 0.0, 1.0 / 3200);
  EndOfSeries_StimRun(repeat, false);
}

TEST_F(SweepRoadTest, OnTheModelCellEachStepsCurrentDecaysWithTheCellsTimeConstant) {
  OpenBoard(true);
  OpenFile();
  StimulationRecord* s = StepSequence("Cell");
  SweepRoadRig rig(&clock);
  const SweepRoadRig::Result r = rig.Run(s);
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  const std::vector<std::vector<float>> traces = Reopened();
  ASSERT_EQ(traces.size(), 3u);
  const qm::platform::ModelCellParams p =
      qm::platform::GetSimItcConfig(qm::platform::SimItcKind::Itc18).Cell;
  for (int w = 0; w < 3; ++w) {
    const double step = (-0.08 + 0.01 * w) * p.CommandGain;
    const double peak = std::fabs(qm::platform::ModelCell::StepCurrent(p, step, 0) * p.CurrentGain);
    for (int i = 100; i < 300; ++i) {
      // The current over each sample of 100 us: the closed form's mean over it.
      const double t = (i - 100) * 1e-4;
      const double expected = qm::test::CellStepMeanCurrent(p, step, t, 1e-4) * p.CurrentGain;
      ASSERT_NEAR(traces[size_t(w)][size_t(i)], expected, 0.01 * peak + 1.0 / 3200)
          << "sweep " << w + 1 << " point " << i;
    }
  }
}

TEST_F(SweepRoadTest, AveragingRepeatsTheSweepAndStoresOneAverage) {
  OpenFile();
  StimulationRecord* s = StepSequence("Avg", 1e-3, -0.05, 0.01, 2);
  for (double interval : {0.0, 0.2}) {
    SCOPED_TRACE(interval);
    s->SweepInterval = interval;
    SweepRoadRig rig;
    qm::SweepRoad().RunningAverage = [] { return int32_t(3); };
    std::vector<double> starts;
    SweepRoadRig::Options o;
    o.demo = true;
    o.onPass = [&](int64_t) {
      const double t = AqDescr_StimRun.VavarStartTime;
      if (starts.empty() || starts.back() != t) starts.push_back(t);
      return false;
    };
    const SweepRoadRig::Result r = rig.Run(s, o);
    ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
    EXPECT_TRUE(qm::ConsoleAlertLines().empty()) << qm::console_record::Text();
    EXPECT_EQ(starts.size(), 6u);  // 2 sweeps of 3 repeats each
    EXPECT_EQ(r.sweepsDisplayed, 2);
    GroupRecord* group = LastGroup();
    void* series = Get_Tree(group, Entries_Tree(group));
    ASSERT_EQ(Entries_Tree(series), 2);
    auto* t = static_cast<TraceRecord*>(Get_Tree(Get_Tree(series, 2), 1));
    EXPECT_EQ(t->AverageCount, 3);
    // With a flush after every sweep the tree file on the disk holds each sweep once, as its
    // finished average, before the file is closed.
    TreePtr disk = nullptr;
    void* root = qm::test::LoadDataTreeFile(base + ".pul", disk);
    ASSERT_NE(root, nullptr);
    void* diskGroup = Get_Tree(root, Entries_Tree(root));
    void* diskSeries = Get_Tree(diskGroup, Entries_Tree(diskGroup));
    EXPECT_EQ(Entries_Tree(diskSeries), 2);
    for (int32_t w = 1; w <= Entries_Tree(diskSeries); ++w)
      EXPECT_EQ(static_cast<TraceRecord*>(Get_Tree(Get_Tree(diskSeries, w), 1))->AverageCount, 3)
          << "sweep " << w;
    Shutdown_Tree(disk);
    if (interval > 0) {
      // A repeat starts one sweep interval after the start before it.
      for (size_t i = 1; i < 3; ++i) EXPECT_NEAR(starts[i] - starts[i - 1], 0.2, 0.0015);
    }
  }
}

// A series stopped between sweeps ends with a sweep that the flush after every sweep has already
// put into the tree file; the end of the series must not append it a second time.
TEST_F(SweepRoadTest, AStopBetweenSweepsAppendsNoSweepTwice) {
  OpenFile();
  StimulationRecord* s = StepSequence("Stop", 1e-3, -0.05, 0.01, 4);
  s->SweepInterval = 0.2;
  SweepRoadRig rig;
  SweepRoadRig::Options o;
  o.demo = true;
  o.onPass = [](int64_t) {
    const AcquisitionDescriptor& a = AqDescr_StimRun;
    return a.WaitNextSweep && a.Series && Entries_Tree(a.Series) == 2;
  };
  const SweepRoadRig::Result r = rig.Run(s, o);
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  EXPECT_TRUE(r.stopped);
  EXPECT_TRUE(qm::ConsoleAlertLines().empty()) << qm::console_record::Text();
  GroupRecord* group = LastGroup();
  void* series = Get_Tree(group, Entries_Tree(group));
  ASSERT_EQ(Entries_Tree(series), 2);
  for (int32_t w = 1; w <= 2; ++w) EXPECT_TRUE(IsStored_TreeFiles(Get_Tree(series, w))) << w;
  EXPECT_EQ(Reopened().size(), 2u);
}

TEST_F(SweepRoadTest, ACompressionOffsetDropsTheLastPointsAsZeros) {
  OpenFile();
  StimulationRecord* s = StepSequence("Comp", 1e-3, -0.05, 0, 1);
  StimChannelRecord* c = Channel(s, 1);
  c->CompressionFactor = 3;
  c->CompressionOffset = 4;
  c->CompressionMode = 2;  // mean of each group
  Segment(s, 1, 1)->Duration = 0.012;
  Segment(s, 1, 2)->Duration = 0.021;
  Segment(s, 1, 3)->Duration = 0.012;  // 45 points, 15 compressed
  ASSERT_TRUE(RecordDemoSeries(s));
  GroupRecord* group = LastGroup();
  auto* t = static_cast<TraceRecord*>(Get_Tree(Get_Tree(Get_Tree(group, Entries_Tree(group)), 1), 1));
  ASSERT_EQ(t->DataPoints, 15);
  EXPECT_DOUBLE_EQ(t->XInterval, 3e-3);
  const auto* d = static_cast<const float*>(t->DataBuffer);
  // Groups start 4 samples late: group 2 covers samples 10..12, half in the step.
  EXPECT_NEAR(d[0], 0.0, 1.0 / 3200);
  EXPECT_NEAR(d[2], -0.05 * 1 / 3, 1.0 / 3200);
  EXPECT_NEAR(d[5], -0.05, 1.0 / 3200);
  EXPECT_EQ(d[13], 0.0f);
  EXPECT_EQ(d[14], 0.0f);
}

// A photometry wavelength trace stores one point per 100-sample cycle: the mean of the cycle's
// samples 32..69 (its second segment, 30..69, after a 2-sample dead time), by a skip of 62 and
// an offset of -30.
TEST_F(SweepRoadTest, SkipAndNegativeOffsetAverageOnePartOfEachCycle) {
  OpenFile();
  StimulationRecord* s = StepSequence("Cycle", 1e-3, -0.04, 0, 1);
  StimSegmentRecord* ramp = Segment(s, 1, 2);
  ramp->Class = SegmentClass::Ramp;  // no two windows of it share their mean
  Segment(s, 1, 1)->Duration = 0.03;
  ramp->Duration = 0.04;
  Segment(s, 1, 3)->Duration = 0.03;
  ASSERT_TRUE(RecordDemoSeries(s));
  GroupRecord* group = LastGroup();
  auto* raw = static_cast<TraceRecord*>(
      Get_Tree(Get_Tree(Get_Tree(group, Entries_Tree(group)), 1), 1));
  ASSERT_EQ(raw->DataPoints, 100);
  ASSERT_NE(raw->DataBuffer, nullptr);
  std::vector<float> samples(100);
  for (int32_t i = 0; i < 100; ++i) samples[size_t(i)] = static_cast<const float*>(raw->DataBuffer)[i];

  StimChannelRecord* c = Channel(s, 1);
  c->CompressionFactor = 100;
  c->CompressionSkip = 62;
  c->CompressionOffset = -30;
  c->CompressionMode = 3;  // mean of each group, stored as reals
  ASSERT_TRUE(RecordDemoSeries(s));
  group = LastGroup();
  auto* t = static_cast<TraceRecord*>(
      Get_Tree(Get_Tree(Get_Tree(group, Entries_Tree(group)), 1), 1));
  ASSERT_EQ(t->DataPoints, 1);
  double mean = 0;
  for (int32_t i = 32; i <= 69; ++i) mean += samples[size_t(i)];
  mean /= 38;
  const float point = static_cast<const float*>(t->DataBuffer)[0];
  EXPECT_NEAR(point, mean, 1e-6);
  EXPECT_LT(point, -0.02);  // the ramp's later part, not the whole segment
}

TEST_F(SweepRoadTest, UnstoredTracesGiveTheirSpaceInTheFileBack) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = StepSequence("Half", 1e-4, -0.05, 0, 2);
  AddAdChannel(s, 1)->Write = false;
  Refresh(s);
  SweepRoadRig rig(&clock);
  int32_t before = -1;
  SweepRoadRig::Options o;
  o.onPass = [&](int64_t) {
    if (before < 0) before = Set().WritePosition;
    return false;
  };
  const SweepRoadRig::Result r = rig.Run(s, o);
  ASSERT_FALSE(r.setupFailed || r.stepFailed);
  EXPECT_EQ(Set().WritePosition - before, 2 * 400 * 2);  // 2 sweeps of one INT16 trace
  const std::vector<std::vector<float>> traces = Reopened();
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_NEAR(traces[1][200], -0.05, 1.0 / 3200);
}

// The interface's time-out runs on the real clock: this test waits a little over 5 s.
TEST_F(SweepRoadTest, ABoardThatStopsDeliveringEndsTheVavarWithAReadTimeout) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = StepSequence("Stall");
  SweepRoadRig rig(&clock);
  char label[32] = "";
  InitAqDescr_StimRun();
  ASSERT_TRUE(SetupSweep_StimRun(label, s, true, 1, true, false, false));
  double now = rig.Now(), resume = 0;
  ASSERT_TRUE(StartSweep_StimRun(true, now, 0));
  qm::platform::FindSimItcBoard(qm::platform::SimItcKind::Itc18, 0)->SetStalled(true);
  // The interface's timeout runs on the board's clock: five silent seconds of it end the read,
  // however fast or slow the passes come.
  bool running = false, still = true;
  int passes = 0;
  for (; still && passes < 200; ++passes) {
    rig.Advance(0.1);
    still = StillAcquiring_StimRun(resume, now, running);
  }
  EXPECT_FALSE(still);
  EXPECT_GE(passes, 45);
  EXPECT_TRUE(AqDescr_StimRun.ReadTimedOut);
  EXPECT_TRUE(LineShown(" ## Read Timeout! ## "));
  bool repeat = false;
  EndOfSeries_StimRun(repeat, true);
}

// A plain AD trace whose points are its ADC words, stored unchanged as INT16, is stored as
// those words and takes its Y range from them: the file, the traces' places, checksums and Y
// ranges are those of converting the points back, also beside traces that cannot go that way
// (compressed, leak-subtracted, with leak pulses read after the main vavar over the same
// buffers) and with the zero offset subtracted.
TEST_F(SweepRoadTest, TracesStoredAsTheirWordsLeaveWhatConvertingThemBackLeft) {
  struct Recorded {
    std::vector<uint8_t> file;
    std::vector<std::vector<int64_t>> traces;
  };
  State_StimBase.GLPMode = true;  // checksums
  auto record = [&](const std::string& name, auto&& shape) {
    qm::test::SetDataFile(dir.file(name) + ".dat");
    OpenFile();
    const int32_t start = Set().WritePosition;
    StimulationRecord* s = StepSequence(name.c_str(), 1e-3, -0.05, 0.013, 2);
    AddAdChannel(s, 1);
    shape(s);
    Recorded out;
    EXPECT_TRUE(RecordDemoSeries(s));
    GroupRecord* group = LastGroup();
    void* series = Get_Tree(group, Entries_Tree(group));
    for (int32_t w = 1; w <= Entries_Tree(series); ++w)
      for (int32_t i = 1; i <= Entries_Tree(Get_Tree(series, w)); ++i) {
        const auto* t = static_cast<TraceRecord*>(Get_Tree(Get_Tree(series, w), i));
        int64_t low = 0, high = 0;
        std::memcpy(&low, &t->YMin, 8);
        std::memcpy(&high, &t->YMax, 8);
        out.traces.push_back({t->Data, t->DataPoints, int64_t(t->DataCRC), low, high,
                              int64_t(t->ValidYrange)});
      }
    out.file = FileBytes(start, Set().WritePosition - start);
    CloseFiles_FileIO(true);
    return out;
  };
  struct Case {
    const char* what;
    void (*shape)(StimulationRecord*);
    bool words;  // some trace goes as its words (not after leak pulses: they read over them)
  };
  const Case cases[] = {
      {"plain", [](StimulationRecord*) {}, true},
      {"compressed", [](StimulationRecord* s) { Channel(s, 1)->CompressionFactor = 2; }, true},
      {"leaks after",
       [](StimulationRecord* s) {
         s->NumberLeaks = 2;
         s->LeakDelay = 0.01;
         Channel(s, 1)->LeakOn = true;
         Channel(s, 1)->LeakStoreMode = 1;
       },
       false},
      {"zero subtracted",
       [](StimulationRecord* s) {
         Settings_Setup.SubtractZero = true;
         Segment(s, 1, 1)->Voltage = 0.01;
         Channel(s, 1)->ZeroSegment = 1;
       },
       true},
  };
  int32_t k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string stem = "words" + std::to_string(k++);
    auto shape = [&](StimulationRecord* s) {
      c.shape(s);
      Refresh(s);
    };
    const bool saved = qm::stimrun::SetStoreWords(false);
    const Recorded converted = record(stem + "c", shape);
    qm::stimrun::SetStoreWords(true);
    const int64_t before = qm::stimrun::TracesStoredAsWords();
    const Recorded words = record(stem + "w", shape);
    EXPECT_EQ(qm::stimrun::TracesStoredAsWords() > before, c.words);
    qm::stimrun::SetStoreWords(saved);
    ASSERT_FALSE(converted.traces.empty());
    EXPECT_EQ(converted.traces[0][5], 1);  // a valid Y range
    EXPECT_EQ(words.traces, converted.traces);
    EXPECT_EQ(words.file, converted.file);
  }
}

}  // namespace

// The next sweep is read into the memory the traces of the sweep before were filled in: those
// traces must then read their samples from the file, or hold a copy when the file has none.
TEST_F(SweepRoadTest, EarlierSweepsNeverShowTheSamplesOfALaterOne) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = StepSequence("Steps");
  AddAdChannel(s, 0)->Write = false;  // the same input once more, not stored
  Refresh(s);
  SweepRoadRig rig(&clock);
  SweepRoadRig::Result r = rig.Run(s);
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();

  GroupRecord* group = LastGroup();
  auto* series = static_cast<SeriesRecord*>(Get_Tree(group, Entries_Tree(group)));
  ASSERT_EQ(Entries_Tree(series), 3);
  auto trace = [&](int32_t w, int32_t r) {
    return static_cast<TraceRecord*>(Get_Tree(Get_Tree(series, w), r));
  };
  const uint8_t* blockStart = TrcBuffer[0];
  const uint8_t* blockEnd = blockStart + TrcTotalBytes;
  auto inBlock = [&](const TraceRecord* t) {
    const auto* p = static_cast<const uint8_t*>(t->DataBuffer);
    return p && p >= blockStart && p < blockEnd;
  };
  const double unit = 1.0 / 3200;
  // The sweep just recorded keeps its samples where they were read into; the unstored trace
  // of each earlier sweep went with the next sweep's set-up.
  ASSERT_EQ(Entries_Tree(Get_Tree(series, 3)), 2);
  EXPECT_TRUE(inBlock(trace(3, 1)) && inBlock(trace(3, 2)));
  for (int32_t w = 1; w <= 2; ++w) {
    TraceRecord* stored = trace(w, 1);
    ASSERT_EQ(Entries_Tree(Get_Tree(series, w)), 1) << w;
    EXPECT_EQ(stored->DataBuffer, nullptr) << w;
    EXPECT_EQ(stored->LoadedPoints, 0) << w;
    BufferHandle heap = Enter_Buffer("EarlierSweepTest", 2);
    ASSERT_TRUE(LoadRawTrace_DataFile(Get_Tree(series, w), stored, heap, stored->DataPoints, 0,
                                      true, true));
    EXPECT_NEAR(static_cast<const float*>(stored->DataBuffer)[200], -0.08 + 0.01 * (w - 1), unit);
    DeallocateTrace_DataFile(stored);
    Delete_Buffer(heap);
  }

  // A series in a new group takes the memory over: the last sweep of this one lets go of it
  // too, and its unstored trace, which stays in the old group, keeps a copy of its samples.
  GroupRecord* next = nullptr;
  ASSERT_TRUE(AddGroup_TreeTools(Set().DataTree, Set().DataRoot, next, 0, 0));
  r = rig.Run(StepSequence("Again", 1e-4, -0.02, 0, 1));
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  ASSERT_EQ(Entries_Tree(Get_Tree(series, 3)), 2);
  EXPECT_EQ(trace(3, 1)->DataBuffer, nullptr);
  TraceRecord* copy = trace(3, 2);
  ASSERT_TRUE(copy->DataBuffer && !inBlock(copy) && copy->DataHeap);
  ASSERT_EQ(copy->LoadedPoints, 400);
  EXPECT_NEAR(static_cast<const float*>(copy->DataBuffer)[200], -0.06, unit);
  EXPECT_NEAR(static_cast<const float*>(copy->DataBuffer)[50], 0.0, unit);
}

// The sweep keeps the environment of its start and each recorded trace the amplifier's
// readings; with the scanning extension on, every trace its scan position.
TEST_F(SweepRoadTest, SweepsAndTracesCarryTheReadingsOfTheirStart) {
  OpenFile();
  SettingsRecord& set = Settings_Setup;
  set.Temperature.Value = 21.5;
  set.PipettePressure.Value = 3.0;
  set.RMSNoise.Value = 2e-12;
  set.PipetteResistance.Value = 5e6;
  set.CSlow.Value = 12e-12;
  set.SECM = true;
  static int scanned = 0;
  scanned = 0;
  qm::SweepRoad().ScanSeries = [](void*) { ++scanned; };
  qm::SweepRoad().ScanParam = [](int32_t index, double& value) {
    value = 1e-6 * (index + 1);
    return true;
  };
  StimulationRecord* s = StepSequence("Env", 1e-3, -0.08, 0, 2);
  StimChannelRecord* computed = AddAdChannel(s, 0);
  computed->AdcMode = 4;  // a computed trace reads no input
  computed->AdcChannel = 40;
  ASSERT_TRUE(RecordDemoSeries(s));
  EXPECT_EQ(scanned, 1);  // once per series
  GroupRecord* group = LastGroup();
  void* series = Get_Tree(group, Entries_Tree(group));
  for (int32_t w = 1; w <= 2; ++w) {
    auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, w));
    EXPECT_DOUBLE_EQ(sweep->Temperature, 21.5);
    EXPECT_DOUBLE_EQ(sweep->PipPressure, 3.0);
    EXPECT_DOUBLE_EQ(sweep->RMSNoise, 2e-12);
    auto* recorded = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
    auto* virt = static_cast<TraceRecord*>(Get_Tree(sweep, 2));
    EXPECT_DOUBLE_EQ(recorded->PipetteResistance, 5e6) << w;
    EXPECT_DOUBLE_EQ(recorded->CSlow, 12e-12) << w;
    EXPECT_DOUBLE_EQ(virt->PipetteResistance, 0) << w;  // no input, no amplifier reading
    for (TraceRecord* t : {recorded, virt}) {
      EXPECT_DOUBLE_EQ(t->XPosition, 1e-6);
      EXPECT_DOUBLE_EQ(t->ZPosition, 3e-6);
    }
  }
  set.SECM = false;
}

// Lock-in and chirp result channels mark their series, and each needs a stimulus made for it.
TEST_F(SweepRoadTest, ResultChannelsMarkTheirSeriesAndNeedTheirStimulus) {
  OpenFile();
  struct Case {
    int16_t kind;        // the result channel's trace kind
    bool lockInSource;   // its DA source is used for lock-in
    bool chirpSource;    // its DA source plays a spectroscopy chirp
    bool ready, lockIn, chirp;
    const char* line;    // the console line of a refusal
  };
  const Case cases[] = {
      {3, true, false, true, true, false, nullptr},
      {22, false, true, true, false, true, nullptr},
      {3, false, false, false, false, false, "Cannot generate LockIn Trace"},
      {22, false, false, false, false, false, "Cannot generate Spectroscopy Trace"},
  };
  for (const Case& k : cases) {
    qm::console_record::Clear();
    StimulationRecord* s = StepSequence("Result");
    Channel(s, 1)->UseForLockIn = k.lockInSource;
    if (k.chirpSource) Channel(s, 1)->StimToDacID |= SpectroscopyBit_Stim;
    StimChannelRecord* result = AddAdChannel(s, 0);
    result->AdcMode = 4;
    result->AdcChannel = k.kind;
    char label[32] = "";
    InitAqDescr_StimRun();
    const int32_t before = SeriesCount();
    EXPECT_EQ(SetupSweep_StimRun(label, s, true, 1, true, false, false), k.ready) << k.kind;
    if (k.ready) {
      EXPECT_EQ(AqDescr_StimRun.HasLockIn, k.lockIn) << k.kind;
      EXPECT_EQ(AqDescr_StimRun.HasChirp, k.chirp) << k.kind;
      bool repeat = false;
      EndOfSeries_StimRun(repeat, true);
    } else {
      EXPECT_TRUE(LineShown(k.line)) << qm::console_record::Text();
      EXPECT_EQ(SeriesCount(), before);  // nothing of the refused series stays
    }
  }
}

// With hardware leak compensation the leak pulses are summed for the amplifier, uncompressed
// and in the trace's unit, and the sweep road itself subtracts nothing.
TEST_F(SweepRoadTest, HardwareLeakCompensationSumsTheLeaksInsteadOfSubtracting) {
  OpenFile();
  StimulationRecord* s = StepSequence("HwLeak", 1e-3, -0.08, 0, 1);
  s->NumberLeaks = 4;
  s->LeakDelay = 0.01;
  s->LeakCompMode = 1;
  StimChannelRecord* c = Channel(s, 1);
  c->LeakOn = true;
  c->LeakStoreMode = 1;
  c->LeakSize = 0.25;
  c->LeakHoldMode = 0;
  c->ZeroSegment = 1;
  ASSERT_TRUE(RecordDemoSeries(s));
  const float* sum = GetHardLeakBuffer_StimGen();
  ASSERT_NE(sum, nullptr);
  // Four leak pulses of a quarter of the step each, on the leak holding.
  EXPECT_NEAR(sum[20] - sum[5], 4 * -0.02, 4.0 / 3200);
  GroupRecord* group = LastGroup();
  void* sweep = Get_Tree(Get_Tree(group, Entries_Tree(group)), 1);
  auto* main = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
  const auto* d = static_cast<const float*>(main->DataBuffer);
  EXPECT_NEAR(d[20] - d[5], -0.08, 2.0 / 3200);  // not leak-subtracted
  // The zero offset handed on is that of the summed leaks: their level before the pulse.
  EXPECT_NEAR(AqDescr_StimRun.LeakZeroOffset, sum[5], 4.0 / 3200);
}

// The sweep just recorded is shown from memory, an earlier one from the file: both must come
// out alike, with the display settings (here the zero offset) applied.
TEST_F(SweepRoadTest, TheSweepInMemoryMatchesTheSweepsReadFromTheFile) {
  OpenFile();
  Settings_Setup.SubtractZero = true;
  StimulationRecord* s = StepSequence("Zero", 1e-3);
  Segment(s, 1, 1)->Voltage = 0.01;  // the zero segment sits 10 mV off
  Channel(s, 1)->ZeroSegment = 1;
  ASSERT_TRUE(RecordDemoSeries(s));
  GroupRecord* group = LastGroup();
  void* series = Get_Tree(group, Entries_Tree(group));
  ASSERT_EQ(Entries_Tree(series), 3);
  const double unit = 1.0 / 3200;
  auto* last = static_cast<TraceRecord*>(Get_Tree(Get_Tree(series, 3), 1));
  const auto* held = static_cast<const float*>(last->DataBuffer);
  EXPECT_NEAR(last->ZeroData, 0.01, unit);
  EXPECT_NEAR(held[5], 0.0, unit);
  EXPECT_NEAR(held[20], -0.06 - 0.01, unit);
  BufferHandle heap = Enter_Buffer("ZeroTest", 2);
  for (int32_t w = 1; w <= 2; ++w) {
    void* sweep = Get_Tree(series, w);
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
    ASSERT_EQ(t->DataBuffer, nullptr) << w;
    ASSERT_TRUE(LoadTrace_DataFile(sweep, t, heap, t->DataPoints, 0, true, true)) << w;
    const auto* d = static_cast<const float*>(t->DataBuffer);
    EXPECT_NEAR(d[5], 0.0, unit) << w;
    EXPECT_NEAR(d[20], -0.08 + 0.01 * (w - 1) - 0.01, unit) << w;
    DeallocateTrace_DataFile(t);
  }
  Delete_Buffer(heap);
}

// P/4 leaks on the straight loopback scale back to the main step exactly, so the corrected main
// trace is flat; it must be so whether the averaged leak is stored beside it or not, and in every
// repetition of an averaged sweep.
TEST_F(SweepRoadTest, TheMainTraceIsStoredLeakCorrectedWhetherOrNotTheLeakIsStored) {
  OpenBoard();
  OpenFile();
  struct Case {
    uint8_t mode;  // 1 store the averaged leak, 3 correct only
    int32_t average;
  };
  const Case cases[] = {{1, 1}, {3, 1}, {3, 3}};
  static int32_t average = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(k.mode) << " average " << k.average);
    average = k.average;
    StimulationRecord* s = StepSequence("P4", 1e-3, -0.08, 0, 1);
    s->NumberLeaks = 4;
    s->LeakDelay = 0.01;
    StimChannelRecord* c = Channel(s, 1);
    c->LeakOn = true;
    c->LeakStoreMode = k.mode;
    c->LeakSize = 0.25;
    c->LeakHoldMode = 0;
    c->ZeroSegment = 1;
    Refresh(s);
    SweepRoadRig rig(&clock);
    qm::SweepRoad().RunningAverage = [] { return average; };
    const SweepRoadRig::Result r = rig.Run(s);
    ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  }
  const std::vector<std::vector<float>> traces = Reopened();
  ASSERT_EQ(traces.size(), 4u);  // main and leak, then the main alone twice
  for (size_t w : {size_t(0), size_t(2), size_t(3)}) {
    ASSERT_EQ(traces[w].size(), 40u);
    for (size_t i = 0; i < traces[w].size(); ++i)
      ASSERT_NEAR(traces[w][i], 0.0, 2.0 / 3200) << "trace " << w << " point " << i;
  }
}
