#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Alert.h"
#include "ContAlloc.h"
#include "Continuous.h"
#include "FileCalls.h"
#include "DataFileSetup.h"
#include "ExportReaders.h"
#include "FileIO.h"
#include "IOBytes.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimGen.h"
#include "StimRun.h"
#include "StoreEdits.h"
#include "Strings.h"
#include "SweepExtensions.h"
#include "SweepRoadRig.h"
#include "TraceExtensions.h"
#include "SweepSeriesFixture.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

using qm::test::Reopened;
using qm::test::SweepRoadRig;

int32_t RunningAverageOf2() { return 2; }

class ContinuousTest : public qm::test::SweepSeriesTest {
 protected:
  // Three traces of 1 s and then a continuous segment, broken after 30 % of the 2 s sweep (6,000
  // of 20,000 points); channel c's sample i is 100 c + i mod 1000. `start`: where the sweep's
  // samples begin in the file.
  void BreakThreeTraces(StimulationRecord*& s, int32_t& start) {
    s = Sequence("Break", 1e-4, {0.5, 1.5}, {0.1, 0.2});
    Segment(s, 1, 2)->Class = SegmentClass::Continuous;
    AddChannel(s, 1, 1);
    AddChannel(s, 2, 2);
    Refresh(s);
    ASSERT_TRUE(SetUpDemoSweep(s)) << qm::console_record::Text();
    start = Set().WritePosition;
    for (int32_t c = 0; c < 3; ++c)
      for (int32_t i = 0; i < 20000; ++i)
        AdcBufferAdr_ContAlloc(c)[i] = int16_t(100 * c + i % 1000);
    for (int i = 0; i < 6; ++i) ASSERT_FALSE(ReadNow_Continuous(1000));
    State_StimBase.RunState = 4;
    EXPECT_TRUE(ReadNow_Continuous(0));
  }
  // What a continuous recording left: the sweep's bytes in the data file and each trace's place, length,
  // checksum and Y range (the bits of its ends).
  struct Recorded {
    std::vector<uint8_t> file;
    std::vector<std::vector<int64_t>> traces;
  };
  int64_t failed = 0;  // write calls made to fail in the last recording
  bool resumed = true;  // the series went on after the last recording's sweep
  static int64_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
      if (a[i] != b[i]) return int64_t(i);
    return a.size() == b.size() ? -1 : int64_t(std::min(a.size(), b.size()));
  }
  // Channel c's sample number i as the rings deliver it.
  static int16_t Pattern(int32_t c, int64_t i) { return int16_t(1000 * c + (i * 7) % 997); }
  // Two traces of 1,500,000 points (interleaved in two blocks each) recorded in demo mode in
  // chunks of changing size into a data file of the given name, with `gather` bytes gathered
  // per trace (0: each chunk written at once); broken after `breakAt` chunks when positive,
  // after 1,000 when it has not ended by then.
  // With failAt the write calls from the sweep's start on fail from that one on (only that one
  // unless `persisting`).
  // Without `interleaved`: three traces of 12,000 points of a long sweep, which lie one after
  // the other in the file.
  Recorded RecordLongSweep(const std::string& name, int32_t gather, int32_t breakAt,
                           int64_t failAt = 0, bool persisting = false, bool interleaved = true) {
    qm::test::SetDataFile(dir.file(name) + ".dat");
    qm::console_record::Clear();
    OpenFile();
    const int32_t saved = qm::continuous::SetGatherBytes(gather);
    State_StimBase.GLPMode = true;
    State_StimBase.MaxSamplePoints = 200000;
    State_StimBase.MaxStimPoints = 1600000;
    const int32_t channels = interleaved ? 2 : 3;
    StimulationRecord* s = interleaved ? Sequence("Long", 1e-4, {10.0, 140.0})
                                       : Sequence("Adjacent", 1e-4, {0.4, 0.8});
    if (interleaved) Segment(s, 1, 2)->Class = SegmentClass::Continuous;
    for (int16_t c = 1; c < channels; ++c) AddChannel(s, c, c);
    Refresh(s);
    Recorded out;
    EXPECT_TRUE(SetUpDemoSweep(s)) << qm::console_record::Text();
    EXPECT_EQ(Run_Continuous.Interleaved, interleaved);
    const int32_t start = Set().WritePosition;
    if (failAt > 0)
      qm::platform::FailFileCall(qm::platform::FileCall::Write, failAt, ENOSPC, persisting);
    const int32_t ring = Run_Continuous.RingSamples;
    static const int32_t kSizes[] = {700, 1300, 20000, 2200, 900};
    for (int32_t k = 0;; ++k) {
      const int32_t read = AqDescr_StimRun.DemoDelivered;
      const int32_t n = std::min(kSizes[k % 5], ring - read % ring);
      for (int32_t c = 0; c < channels; ++c)
        for (int32_t i = 0; i < n; ++i)
          AdcBufferAdr_ContAlloc(c)[(read + i) % ring] = Pattern(c, read + i);
      // The user stops a sweep that no longer moves (its writes keep failing).
      if (k == breakAt || k == 1000) State_StimBase.RunState = 4;
      if (ReadNow_Continuous(n)) break;
    }
    double now = 1000;
    bool busy = false, repeat = false;
    resumed = ResumeMainOrLeak_StimRun(now, busy, true, true);
    // A disk that stays full until the sweep's end stops the series.
    EXPECT_TRUE(resumed || (failAt > 0 && persisting)) << qm::console_record::Text();
    failed = qm::platform::FailedFileCalls(qm::platform::FileCall::Write);
    qm::platform::ResetFileCalls();
    for (int32_t i = 1; i <= channels; ++i) {
      const TraceRecord* t = TraceAt(i);
      int64_t low = 0, high = 0;
      std::memcpy(&low, &t->YMin, 8);
      std::memcpy(&high, &t->YMax, 8);
      out.traces.push_back({t->Data, t->DataPoints, t->InterleaveSize, int64_t(t->DataCRC), low,
                            high, int64_t(t->ValidYrange)});
    }
    EndOfSeries_StimRun(repeat, false);
    int32_t length = 0;
    EXPECT_TRUE(GetLength_IOBytes(Set().DataFile, length));
    out.file = FileBytes(start, std::min(Set().WritePosition, length) - start);
    CloseFiles_FileIO(true);
    State_StimBase.RunState = 0;
    qm::continuous::SetGatherBytes(saved);
    return out;
  }
};

TEST_F(ContinuousTest, LongSweepsRunContinuouslyUnlessSomethingNeedsTheWholeSweep) {
  struct Case {
    const char* what;
    double length;
    bool leak, average, refSeries, traceBuffers;
    bool expected;
  };
  const Case cases[] = {
      {"0.9 s", 0.9, false, false, false, false, false},
      {"1.0 s", 1.0, false, false, false, false, true},
      {"1.0 s made of parts", 0.0, false, false, false, false, true},
      {"leak pulses", 1.0, true, false, false, false, false},
      {"running average of 2", 1.0, false, true, false, false, false},
      {"reference series", 1.0, false, false, true, false, false},
      {"trace buffers", 1.0, false, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StimulationRecord* s = c.length > 0 ? Sequence("Long", 1e-4, {c.length})
                                        : Sequence("Parts", 1e-4, {0.3, 0.3, 0.4});
    s->NumberLeaks = c.leak ? 2 : 0;
    Channel(s, 1)->LeakOn = c.leak;
    qm::ResetSweepRoad();
    if (c.average) qm::SweepRoad().RunningAverage = RunningAverageOf2;
    Settings_Setup.SubRefSeries = c.refSeries;
    Settings_Setup.SubTBuffers = c.traceBuffers;
    double length = 0;
    bool longSweeps = true, segment = true;
    WillBeContinuous_Continuous(s, length, longSweeps, segment);
    EXPECT_EQ(longSweeps, c.expected);
    EXPECT_FALSE(segment);
    // Without a continuous segment the subtraction stays on.
    EXPECT_EQ(Settings_Setup.SubRefSeries, c.refSeries);
  }
  qm::ResetSweepRoad();
  Settings_Setup.SubRefSeries = false;
  Settings_Setup.SubTBuffers = true;
  StimulationRecord* s = Sequence("Endless", 1e-4, {0.5, 0.5});
  Segment(s, 1, 2)->Class = SegmentClass::Continuous;
  Refresh(s);
  double length = 0;
  bool longSweeps = true, segment = false;
  WillBeContinuous_Continuous(s, length, longSweeps, segment);
  EXPECT_TRUE(segment);
  EXPECT_FALSE(longSweeps);
  EXPECT_FALSE(Settings_Setup.SubTBuffers);
  EXPECT_TRUE(LineShown("## Subtraction of Trace Buffers disabled for continuous acquisition! ##"));
}

TEST_F(ContinuousTest, SeriesSetUpCombinesCompressionsAndGuardsThePageWidth) {
  OpenFile();
  struct Case {
    int32_t f1, f2, skip1;
    bool continuous;
    int32_t step;
  };
  const Case cases[] = {{2, 3, 0, true, 6}, {4, 2, 0, true, 4}, {2, 1, 2, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.f1) + " and " + std::to_string(c.f2));
    StimulationRecord* s = Sequence("Compressed", 1e-4, {1.0});
    AddChannel(s, 1, 1);
    Channel(s, 1)->CompressionFactor = c.f1;
    Channel(s, 1)->CompressionSkip = c.skip1;
    Channel(s, 2)->CompressionFactor = c.f2;
    Refresh(s);
    qm::ConsoleAlertLines().clear();
    char label[32] = "";
    InitAqDescr_StimRun();
    ASSERT_TRUE(SetupSweep_StimRun(label, s, true, 1, true, false, true))
        << qm::console_record::Text();
    EXPECT_EQ(Running_Continuous(), c.continuous);
    if (c.continuous) EXPECT_EQ(Run_Continuous.CompressionStep, c.step);
    else EXPECT_TRUE(LineShown("## CompressionSkip must be >= 0 and < CompressionFactor! ##"));
    bool repeat = false;
    EndOfSeries_StimRun(repeat, true);
  }

  // A page of 0.1 s is raised to the least page the buffers allow.
  State_StimBase.MaxSamplePoints = 500000;
  Settings_Setup.FixedXWidth = true;
  Settings_Setup.FixedXmin = 0;
  Settings_Setup.FixedXmax = 0.1;
  qm::ConsoleAlertLines().clear();
  StimulationRecord* s = Sequence("Paged", 1e-4, {0.5, 1.5});
  Segment(s, 1, 2)->Class = SegmentClass::Continuous;
  Refresh(s);
  ASSERT_TRUE(SetUpDemoSweep(s));
  ASSERT_TRUE(Running_Continuous());
  EXPECT_TRUE(LineShown("## Page width increased to minimum of  0.400 s! ##"))
      << qm::console_record::Text();
  EXPECT_NEAR(Run_Continuous.PageWidth, 0.4, 1e-9);
  EXPECT_EQ(Run_Continuous.UpdatePoints, 500);
  bool repeat = false;
  EndOfSeries_StimRun(repeat, true);
}

TEST_F(ContinuousTest, ChunksAreReadUpToTheRingsEndAndConvertedInWholeCompressionSteps) {
  OpenFile();
  StimulationRecord* s = Sequence("Ring", 1e-4, {1.0}, {0.05});
  Channel(s, 1)->CompressionFactor = 4;
  Refresh(s);
  ASSERT_TRUE(SetUpDemoSweep(s)) << qm::console_record::Text();
  ASSERT_TRUE(Running_Continuous());
  ContinuousRun& r = Run_Continuous;
  TraceRecord* t = TraceAt(1);
  const int32_t tc = t->TraceCount;
  ASSERT_EQ(r.DelaySamples, 0);

  // Ten new samples at compression 4: two points; two samples wait.
  EXPECT_FALSE(ReadNow_Continuous(10));
  EXPECT_EQ(AqDescr_StimRun.DemoDelivered, 10);
  EXPECT_EQ(r.PointsDone[tc], 2);
  EXPECT_FALSE(ReadNow_Continuous(6));
  EXPECT_EQ(r.PointsDone[tc], 4);
  EXPECT_NEAR(static_cast<float*>(t->DataBuffer)[3], 0.05, 1.0 / 3200);

  // A ring of 1000 at position 900 with 300 available: 100 now, the rest from position 0.
  r.RingSamples = 1000;
  r.PointsDone[tc] = 225;  // 900 samples processed
  AqDescr_StimRun.DemoDelivered = 900;
  EXPECT_FALSE(ReadNow_Continuous(300));
  EXPECT_TRUE(r.RingWrapped);
  EXPECT_EQ(AqDescr_StimRun.DemoDelivered, 1000);
  EXPECT_EQ(r.PointsDone[tc], 250);
  EXPECT_FALSE(ReadNow_Continuous(200));
  EXPECT_FALSE(r.RingWrapped);
  EXPECT_EQ(AqDescr_StimRun.DemoDelivered, 1200);
  EXPECT_EQ(r.PointsDone[tc], 300);
  bool repeat = false;
  EndOfSeries_StimRun(repeat, true);
}

TEST_F(ContinuousTest, AZeroSegmentsMeanBuildsUpOverSeveralChunks) {
  OpenFile();
  // Segment 1 conditions, segment 2 gives the zero offset from its second half, segment 3 is
  // stored; the data start with segment 1.
  StimulationRecord* s = Sequence("Zero", 1e-4, {0.01, 0.02, 1.0}, {0.0, 0.0, 0.1});
  Segment(s, 1, 1)->Storage = SegmentStorage::NotStored;
  Segment(s, 1, 2)->Storage = SegmentStorage::NotStored;
  s->DataStartSegment = 1;
  s->DataStartTime = 0;
  Channel(s, 1)->ZeroSegment = 2;
  Refresh(s);
  ASSERT_TRUE(SetUpDemoSweep(s)) << qm::console_record::Text();
  ASSERT_TRUE(Running_Continuous());
  ASSERT_TRUE(Run_Continuous.ZeroSegments);
  // The rings hold the stimulus; the second half of segment 2 is made 0.03 V.
  int16_t* ring = AdcBufferAdr_ContAlloc(0);
  const auto level = int16_t(std::lround(0.03 * 3200));
  for (int i = 200; i < 300; ++i) ring[i] = level;
  TraceRecord* t = TraceAt(1);
  for (int chunk = 0; chunk < 7; ++chunk) EXPECT_FALSE(ReadNow_Continuous(50));
  EXPECT_NEAR(t->ZeroData, level / 3200.0, 1e-6);
  // Segments 1 and 2 were only counted, not stored.
  EXPECT_EQ(Run_Continuous.SamplesSkipped[t->TraceCount], 300);
  EXPECT_EQ(Run_Continuous.PointsDone[t->TraceCount], 50);
  bool repeat = false;
  EndOfSeries_StimRun(repeat, true);
}

TEST_F(ContinuousTest, TracesAbove500000PointsShareInterleaveBlocks) {
  OpenFile();
  State_StimBase.MaxSamplePoints = 200000;
  State_StimBase.MaxStimPoints = 700000;
  StimulationRecord* s = Sequence("Big", 1e-4, {10.0, 50.0});
  Segment(s, 1, 2)->Class = SegmentClass::Continuous;
  AddChannel(s, 1, 1);
  Refresh(s);
  ASSERT_TRUE(SetUpDemoSweep(s)) << qm::console_record::Text();
  TraceRecord* a = TraceAt(1);
  TraceRecord* b = TraceAt(2);
  ASSERT_EQ(a->DataPoints, 600000);
  EXPECT_TRUE(Run_Continuous.Interleaved);
  EXPECT_EQ(a->InterleaveSize, 1200000);
  EXPECT_EQ(b->InterleaveSize, 1200000);
  EXPECT_EQ(a->InterleaveSkip, 2400000);
  EXPECT_EQ(b->Data, a->Data + 1200000);
  // One such trace alone is stored in one piece.
  Channel(s, 2)->AdcMode = 0;
  bool repeat = false;
  EndOfSeries_StimRun(repeat, true);
  ASSERT_TRUE(SetUpDemoSweep(s));
  EXPECT_FALSE(Run_Continuous.Interleaved);
  EXPECT_EQ(TraceAt(1)->InterleaveSize, 0);
  EndOfSeries_StimRun(repeat, true);
}

TEST_F(ContinuousTest, ChunksAreWrittenAtTheirPlaceAndTheFileIsGuarded) {
  OpenFile();
  StimulationRecord* s = Sequence("Store", 1e-4, {1.0});
  ASSERT_TRUE(SetUpDemoSweep(s)) << qm::console_record::Text();
  ContinuousRun& r = Run_Continuous;
  TraceRecord* t = TraceAt(1);
  const int32_t tc = t->TraceCount;
  std::vector<float> chunk(1250);
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = float(i + 1) / 3200.0f;

  // Interleave blocks of 1000 bytes, 3000 apart; the chunk starts 300 bytes into block 4.
  const int64_t base = 100000;
  t->Data = int32_t(base);
  t->InterleaveSize = 1000;
  t->InterleaveSkip = 3000;
  t->DataPoints = 100000;
  r.PointsDone[tc] = 2150;
  qm::continuous::StoreTraceChunk(t, chunk.data(), 1250);
  EXPECT_EQ(r.PointsDone[tc], 3400);
  qm::continuous::WriteGathered();
  auto sample = [&](int64_t at) {
    std::vector<uint8_t> b = FileBytes(at, 2);
    int16_t v = 0;
    std::memcpy(&v, b.data(), 2);
    return v;
  };
  EXPECT_EQ(sample(base + 4 * 3000 + 300), 1);
  EXPECT_EQ(sample(base + 4 * 3000 + 998), 350);   // 700 bytes in block 4
  EXPECT_EQ(sample(base + 5 * 3000), 351);
  EXPECT_EQ(sample(base + 5 * 3000 + 998), 850);   // 1000 in block 5
  EXPECT_EQ(sample(base + 6 * 3000), 851);
  EXPECT_EQ(sample(base + 6 * 3000 + 798), 1250);  // 800 in block 6
  EXPECT_EQ(sample(base + 4 * 3000 + 1000), 0);    // the gap between blocks is untouched
  int32_t length = 0;
  ASSERT_TRUE(GetLength_IOBytes(Set().DataFile, length));
  EXPECT_EQ(length, base + 6 * 3000 + 800);  // nothing written beyond

  // Size warnings: in kb up to 2048 kb, in MB above.
  Settings_Setup.MaxFileBytes = 900000;
  t->InterleaveSize = t->InterleaveSkip = 0;
  r.PointsDone[tc] = 0;
  t->Data = 1000000 - 200;
  r.NextSizeWarning = 0;
  qm::continuous::StoreTraceChunk(t, chunk.data(), 100);
  EXPECT_TRUE(LineShown(" ### Warning - file is getting too long: 977 kb! ### "));
  r.PointsDone[tc] = 0;
  t->Data = 4500000 - 200;
  r.NextSizeWarning = 0;
  qm::continuous::StoreTraceChunk(t, chunk.data(), 100);
  EXPECT_TRUE(LineShown(" ### Warning - file is getting too long: 4 MB! ### "));

  // Passing 2 GB stops the acquisition before anything is written.
  r.PointsDone[tc] = 0;
  t->Data = 2147483647 - 100;
  qm::continuous::StoreTraceChunk(t, chunk.data(), 100);
  EXPECT_EQ(r.PointsDone[tc], 0);
  EXPECT_EQ(r.RemainingSamples, -1);
  EXPECT_EQ(State_StimBase.RunState, 4);
  bool shown = false;
  for (const std::string& l : qm::AlertsShown())
    shown = shown || l.find("ATTENTION: file length is limited to 2 giga bytes ! -> Acquisition stopped.") != std::string::npos;
  EXPECT_TRUE(shown);
  ASSERT_TRUE(GetLength_IOBytes(Set().DataFile, length));
  EXPECT_LT(length, 5000000);
  State_StimBase.RunState = 0;
  bool repeat = false;
  EndOfSeries_StimRun(repeat, true);
}

// Chunks gathered per trace and written together leave the file, the traces' places and
// their checksums as writing every chunk at once did: whole sweeps and broken ones (whose
// traces are moved down in the file), pieces that cross an interleave block, chunks too big
// to gather.
TEST_F(ContinuousTest, GatheredChunksLeaveTheFileAsWritingEachChunkDid) {
  for (const int32_t breakAt : {-1, 60}) {
    SCOPED_TRACE(breakAt);
    const std::string stem = "g" + std::to_string(breakAt + 1);
    const Recorded each = RecordLongSweep(stem + "each", 0, breakAt);
    ASSERT_EQ(each.traces.size(), 2u);
    if (breakAt < 0) {
      EXPECT_EQ(each.traces[0][1], 1500000);
    } else {
      EXPECT_GT(each.traces[0][1], 0);
      EXPECT_LT(each.traces[0][1], 1500000);
    }
    for (const int32_t gather : {5000, 128 * 1024}) {
      const Recorded gathered = RecordLongSweep(stem + std::to_string(gather), gather, breakAt);
      EXPECT_EQ(gathered.traces, each.traces) << gather;
      EXPECT_EQ(FirstDifference(gathered.file, each.file), -1) << gather;
    }
  }
}

// The traces of a sweep that lie one after the other in the file go in one write at its end;
// the file, the traces' places and checksums are those of writing every chunk at once, also
// when that one write fails and the traces are written one by one instead.
TEST_F(ContinuousTest, AdjacentTracesWrittenTogetherLeaveTheFileAsWritingEachChunkDid) {
  const Recorded each = RecordLongSweep("adjacent_each", 0, -1, 0, false, false);
  ASSERT_EQ(each.traces.size(), 3u);
  for (size_t c = 0; c < 3; ++c) {
    EXPECT_EQ(each.traces[c][1], 12000) << c;
    if (c > 0) {
      EXPECT_EQ(each.traces[c][0], each.traces[c - 1][0] + 24000) << c;
    }
  }
  struct Case {
    const char* what;
    int64_t failAt;
    int64_t failed;
  };
  for (const Case& c : {Case{"together", 0, 0}, Case{"together failed", 1, 1}}) {
    SCOPED_TRACE(c.what);
    const Recorded joined =
        RecordLongSweep(std::string("adjacent_") + std::to_string(c.failAt), 128 * 1024, -1,
                        c.failAt, false, false);
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(joined.traces, each.traces);
    EXPECT_EQ(FirstDifference(joined.file, each.file), -1);
  }
}

// Chunks whose trace stores their ADC words unchanged are stored as those words and take their
// Y range from them: the file, the traces' places, checksums and Y ranges are those of
// converting the points back, interleaved or one after the other, whole or broken, gathered
// or written chunk by chunk.
TEST_F(ContinuousTest, ChunksStoredAsTheirWordsLeaveWhatConvertingThemBackLeft) {
  struct Case {
    const char* what;
    int32_t gather, breakAt;
    bool interleaved;
  };
  for (const Case& c : {Case{"interleaved", 128 * 1024, -1, true},
                        Case{"interleaved, broken", 5000, 60, true},
                        Case{"adjacent", 128 * 1024, -1, false},
                        Case{"adjacent, chunk by chunk", 0, -1, false}}) {
    SCOPED_TRACE(c.what);
    const std::string stem = std::string(c.interleaved ? "wi" : "wa") +
                             std::to_string(c.gather) + "_" + std::to_string(c.breakAt + 1);
    const bool saved = qm::continuous::SetStoreWords(false);
    const Recorded converted =
        RecordLongSweep(stem + "c", c.gather, c.breakAt, 0, false, c.interleaved);
    qm::continuous::SetStoreWords(true);
    const int64_t before = qm::continuous::ChunksStoredAsWords();
    const Recorded words = RecordLongSweep(stem + "w", c.gather, c.breakAt, 0, false, c.interleaved);
    EXPECT_GT(qm::continuous::ChunksStoredAsWords(), before);
    qm::continuous::SetStoreWords(saved);
    ASSERT_FALSE(converted.traces.empty());
    EXPECT_EQ(converted.traces[0][6], 1);  // a valid Y range
    EXPECT_EQ(words.traces, converted.traces);
    EXPECT_EQ(FirstDifference(words.file, converted.file), -1);
  }
}

// A write that fails is handled as a failed chunk write always was: once only, the chunk is
// read again and nothing is lost; on a disk that stays full the sweep makes no progress until
// it is stopped, says so once, and the traces then claim only what reached the file.
TEST_F(ContinuousTest, AFailedGatheredWriteLosesNoSampleItClaims) {
  const std::string failure = "Writing to the data file failed";
  const Recorded whole = RecordLongSweep("whole", 128 * 1024, -1);
  // The ninth write is the first trace's, the tenth the second's.
  for (const int64_t at : {9, 10}) {
    const Recorded once = RecordLongSweep("once" + std::to_string(at), 128 * 1024, -1, at);
    EXPECT_EQ(failed, 1) << at;
    EXPECT_EQ(qm::console_record::Text().find(failure), std::string::npos) << at;
    EXPECT_EQ(once.traces, whole.traces) << at;
    EXPECT_EQ(FirstDifference(once.file, whole.file), -1) << at;
  }

  const Recorded full = RecordLongSweep("full", 128 * 1024, -1, 30, true);
  EXPECT_GT(failed, 1);
  const std::string console = qm::console_record::Text();
  const size_t shown = console.find(failure);
  EXPECT_NE(shown, std::string::npos);
  EXPECT_EQ(console.find(failure, shown + 1), std::string::npos);
  ASSERT_EQ(full.traces.size(), 2u);
  for (size_t c = 0; c < 2; ++c) {
    const int64_t points = full.traces[c][1];
    EXPECT_GT(points, 0) << c;
    EXPECT_LT(points, 1500000) << c;
    // Every point the trace claims is in the file as recorded.
    const int64_t data = full.traces[c][0] - full.traces[0][0], size = full.traces[c][2];
    int64_t wrong = 0;
    for (int64_t i = 0; i < points; ++i) {
      const int64_t at = data + (i * 2 / size) * 2 * size + (i * 2) % size;
      int16_t v = 0;
      if (at + 2 <= int64_t(full.file.size())) std::memcpy(&v, &full.file[size_t(at)], 2);
      wrong += v != Pattern(int32_t(c), i);
    }
    EXPECT_EQ(wrong, 0) << c;
  }
}

// A sweep short enough to stay gathered until its end, on a disk that is full by then: none of
// its samples reach the file, and the user is told so once instead of seeing the sweep end as
// if it were stored; the series stops as when an ordinary sweep's traces cannot be stored.
TEST_F(ContinuousTest, SamplesThatCannotBeWrittenAtTheSweepsEndAreReported) {
  const std::string failure = "Writing to the data file failed";
  const Recorded full = RecordLongSweep("fullatend", 128 * 1024, -1, 1, true, false);
  EXPECT_GT(failed, 0);
  EXPECT_FALSE(resumed);
  const std::string console = qm::console_record::Text();
  const size_t shown = console.find(failure);
  EXPECT_NE(shown, std::string::npos) << console;
  EXPECT_EQ(console.find(failure, shown + 1), std::string::npos) << console;
  EXPECT_NE(console.find("Storing traces failed."), std::string::npos) << console;
  for (const std::vector<int64_t>& t : full.traces) EXPECT_EQ(t[1], 0);
}

TEST_F(ContinuousTest, AMinuteOnTheItc18IsStoredSampleForSampleThroughRingsAndInterleaving) {
  OpenBoard();
  OpenFile();
  State_StimBase.MaxSamplePoints = 500000;  // the rings wrap more than twice
  State_StimBase.MaxStimPoints = 1300000;
  std::vector<uint8_t> room;
  qm::test::SetSampleRoom(room, 1300000);
  // 10 s of ramps, then a continuous segment up to 60 s, on four DA channels looped to four AD
  // channels at 20 kHz.
  StimulationRecord* s = Sequence("Minute", 5e-5, {10.0, 50.0}, {0.5, 0.0});
  for (int16_t i = 1; i < 4; ++i) AddChannel(s, i, i);
  for (int32_t c = 1; c <= 4; ++c) {
    Segment(s, c, 1)->Class = SegmentClass::Ramp;
    Segment(s, c, 1)->Voltage = 0.2 * c;
    Segment(s, c, 2)->Class = SegmentClass::Continuous;
    Segment(s, c, 2)->Voltage = -0.1 * c;
  }
  Refresh(s);
  SweepRoadRig rig(&clock, 0.005);
  const SweepRoadRig::Result result = rig.Run(s);
  ASSERT_FALSE(result.setupFailed) << qm::console_record::Text();
  ASSERT_FALSE(result.stepFailed) << qm::console_record::Text();
  EXPECT_EQ(result.sweepsDisplayed, 1);
  std::vector<std::vector<int16_t>> stimulus(4);
  for (int32_t c = 0; c < 4; ++c)
    stimulus[size_t(c)].assign(MainVavar_StimGen[c], MainVavar_StimGen[c] + 1200000);

  const std::vector<std::vector<float>> traces = Reopened();
  ASSERT_EQ(traces.size(), 4u);
  for (size_t c = 0; c < 4; ++c) {
    ASSERT_EQ(traces[c].size(), 1200000u) << c;
    // The generator writes the ramps; the continuous segment's level is held by the output.
    const auto level = int16_t(std::lround(-0.1 * double(c + 1) * 3200));
    int32_t wrong = 0, first = -1;
    for (size_t i = 0; i < traces[c].size(); ++i)
      if (std::lround(traces[c][i] * 3200) != (i < 200000 ? stimulus[c][i] : level)) {
        if (first < 0) first = int32_t(i);
        ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "channel " << c << " first at " << first << ": "
                        << (first >= 0 ? traces[c][size_t(first)] * 3200 : 0) << " for "
                        << (first >= 0 ? stimulus[c][size_t(first)] : 0) << " then "
                        << (first >= 0 ? traces[c][size_t(first) + 1000] * 3200 : 0) << " for "
                        << (first >= 0 ? stimulus[c][size_t(first) + 1000] : 0);
  }
}

// The data file or the data tree file removed while a long sweep records, after an earlier
// sweep was stored: the sweep notices it while it records, and the set is kept whole at once
// with the earlier sweep, so that a program stopped before the sweep's end (the disk as it
// lies then) loses only the sweep in progress; at its end that sweep is stored as well.
TEST_F(ContinuousTest, AFileOfTheSetRemovedDuringALongSweepIsKeptBeforeTheSweepEnds) {
  StimulationRecord* s = Sequence("Long", 1e-4, {0.5, 1.5}, {0.1, 0.2});
  Segment(s, 1, 2)->Class = SegmentClass::Continuous;
  AddChannel(s, 1, 1);
  Refresh(s);
  for (const char* removed : {".dat", ".pul"}) {
    SCOPED_TRACE(removed);
    const std::string base = dir.file(std::string("lost") + (removed + 1));
    qm::test::SetDataFile(base + ".dat");
    OpenFile();
    double now = 1000;
    bool busy = false, repeat = false;
    // A whole sweep, stored and told, then the next one runs.
    for (int series = 1; series <= 2; ++series) {
      ASSERT_TRUE(SetUpDemoSweep(s)) << qm::console_record::Text();
      for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < 20000; ++i)
          AdcBufferAdr_ContAlloc(c)[i] = int16_t(100 * c + i % 1000);
      if (series == 2) break;
      for (int k = 0; k < 40 && !ReadNow_Continuous(1000); ++k) {
      }
      ASSERT_TRUE(ResumeMainOrLeak_StimRun(now, busy, true, true)) << qm::console_record::Text();
      EndOfSeries_StimRun(repeat, false);
    }
    ASSERT_FALSE(ReadNow_Continuous(1000));
    ASSERT_EQ(std::remove((base + removed).c_str()), 0);
    // The sweep looks a few times a second.
    usleep(300000);
    ASSERT_FALSE(ReadNow_Continuous(1000));
    ASSERT_FALSE(ReadNow_Continuous(1000));
    const qm::test::IndependentSet read = qm::test::ReadSetIndependently(base);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.sweeps.size(), 1u);
    for (int k = 0; k < 40 && !ReadNow_Continuous(1000); ++k) {
    }
    ASSERT_TRUE(ResumeMainOrLeak_StimRun(now, busy, true, true)) << qm::console_record::Text();
    EndOfSeries_StimRun(repeat, false);
    const qm::test::IndependentSet after = qm::test::ReadSetIndependently(base);
    EXPECT_EQ(after.error, "");
    EXPECT_EQ(after.sweeps.size(), 2u);
    EXPECT_TRUE(after.problems.empty()) << after.problems.front();
    CloseFiles_FileIO(false);
    State_StimBase.RunState = 0;
  }
}

// What a stop of the program (a crash, a kill) leaves of the set at `base` is its files as they
// stand on the disk at that moment: copied here into the folder `to`, under their names.
std::string CopyOfTheDisk(const std::string& base, const std::string& to) {
  namespace fs = std::filesystem;
  fs::create_directory(to);
  const fs::path b(base);
  const std::string prefix = b.filename().string() + ".";
  for (const auto& e : fs::directory_iterator(b.parent_path()))
    if (e.is_regular_file() && e.path().filename().string().rfind(prefix, 0) == 0)
      fs::copy_file(e.path(), fs::path(to) / e.path().filename());
  return (fs::path(to) / b.filename()).string();
}

// Told as done without a part of the work (what an opening's answer to a partner carries).
bool Told(const std::string& text) {
  for (const qm::AlertEntry& e : qm::AlertRecord())
    if (e.kind == qm::AlertKind::LeftOut && e.text.find(text) != std::string::npos) return true;
  return false;
}

// A long sweep stopped by a crash 7,000 of its 20,000 samples in: a copy of the disk taken then,
// opened for modification, holds the sweep as far as its samples had reached the file, sample
// for sample, and the opening says so; the set itself goes on and keeps the sweep whole. In the
// first series of a set (no tree file before it) and in a later one (the tree file lists the
// earlier sweep), in a set of separate files and in a bundle opened for modification, with
// sweeps of constant segments and with sweeps ending in a continuous segment.
TEST_F(ContinuousTest, ALongSweepStoppedByACrashIsKeptAsFarAsItsSamplesReachedTheFile) {
  struct Case {
    const char* name;
    bool earlier, bundle, continuous;
  };
  const Case cases[] = {{"first", false, true, false},
                        {"later", true, false, true},
                        {"bundled", true, true, false}};
  const double interval = qm::continuous::SetRecordingStoreSeconds(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings_Setup.UseBundle = c.bundle;
    const std::string base = dir.file(std::string("cut-") + c.name);
    qm::test::SetDataFile(base + ".dat");
    OpenFile();
    StimulationRecord* s = Sequence(c.name, 1e-4, {0.5, 1.5}, {0.1, 0.2});
    if (c.continuous) Segment(s, 1, 2)->Class = SegmentClass::Continuous;
    AddChannel(s, 1, 1);
    Refresh(s);
    double now = 1000;
    bool busy = false, repeat = false;
    const auto start = [&] {
      ASSERT_TRUE(SetUpDemoSweep(s)) << qm::console_record::Text();
      for (int32_t ch = 0; ch < 2; ++ch)
        for (int32_t i = 0; i < 20000; ++i) AdcBufferAdr_ContAlloc(ch)[i] = Pattern(ch, i);
    };
    const auto finish = [&] {
      for (int k = 0; k < 40 && !ReadNow_Continuous(1000); ++k) {
      }
      ASSERT_TRUE(ResumeMainOrLeak_StimRun(now, busy, true, true)) << qm::console_record::Text();
      EndOfSeries_StimRun(repeat, false);
    };
    if (c.earlier) {
      ASSERT_NO_FATAL_FAILURE(start());
      ASSERT_NO_FATAL_FAILURE(finish());
      if (c.bundle) {
        CloseFiles_FileIO(true);
        ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
      }
    }
    ASSERT_NO_FATAL_FAILURE(start());
    for (int k = 0; k < 7; ++k) ASSERT_FALSE(ReadNow_Continuous(1000));
    // A trace of the sweep labelled meanwhile: its record waits for the sweep's next store
    // (written now, it would name the sweep's planned points, most of them not in the file).
    Assign_Strings(TraceAt(2)->Label, "relabelled");
    std::string cause;
    EXPECT_TRUE(StoreRecord_StoreEdits(TraceAt(2), cause)) << cause;
    const std::string stopped = CopyOfTheDisk(base, dir.file(std::string("stopped-") + c.name));
    ASSERT_NO_FATAL_FAILURE(finish());
    CloseFiles_FileIO(true);
    const int32_t series = c.earlier ? 2 : 1;

    qm::ResetAlertScript();
    qm::test::SetDataFile(stopped + ".dat");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
    void* group = Get_Tree(Set().DataRoot, 1);
    ASSERT_EQ(Entries_Tree(group), series) << qm::console_record::Text();
    void* sweep = Get_Tree(Get_Tree(group, series), 1);
    ASSERT_EQ(Entries_Tree(sweep), 2);
    for (int32_t ch = 0; ch < 2; ++ch) {
      const auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, ch + 1));
      ASSERT_EQ(t->DataPoints, 7000) << ch;
      const std::vector<uint8_t> bytes = FileBytes(t->Data, 2 * t->DataPoints);
      int32_t wrong = 0;
      for (int32_t i = 0; i < t->DataPoints; ++i) {
        int16_t v = 0;
        std::memcpy(&v, &bytes[size_t(2 * i)], 2);
        wrong += v != Pattern(ch, i);
      }
      EXPECT_EQ(wrong, 0) << ch;
    }
    EXPECT_TRUE(Told("was recording when the program stopped")) << qm::console_record::Text();
    CloseFiles_FileIO(true);
    const qm::test::IndependentSet read = qm::test::ReadSetIndependently(stopped);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.sweeps.size(), size_t(series));
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    // The set that went on keeps the sweep whole.
    qm::test::SetDataFile(base + ".dat");
    const std::vector<std::vector<float>> traces = Reopened();
    ASSERT_EQ(traces.size(), size_t(2 * series));
    for (size_t t = traces.size() - 2; t < traces.size(); ++t)
      EXPECT_EQ(traces[t].size(), 20000u) << t;
    CloseFiles_FileIO(false);
  }
  qm::continuous::SetRecordingStoreSeconds(interval);
}

// A sweep of two traces of 1,500,000 points (a continuous segment: the traces lie interleaved in
// blocks of 750,000 points, the second trace's block behind the whole room of the first's)
// stopped by a crash: each trace's last block is written only in part, and the data file ends
// inside the second trace's. A copy of the disk taken then, opened for modification where no
// question can be asked (as a partner's OpenFile MODIFY), keeps the finished series before it
// and the cut sweep, both traces as far as their samples had reached the file, sample for
// sample, and says so; a series recorded then goes behind the room of the cut sweep's blocks,
// and closed and read again the set holds all three. Cut in the traces' first blocks (a bundle)
// and in their second (separate files).
TEST_F(ContinuousTest, AnInterleavedSweepStoppedByACrashIsKeptAndSoIsTheSeriesBeforeIt) {
  struct Case {
    const char* name;
    bool bundle;
    int32_t cut;  // samples read before the crash
  };
  const Case cases[] = {{"first blocks", true, 30000}, {"second blocks", false, 800000}};
  const double interval = qm::continuous::SetRecordingStoreSeconds(0);
  const bool bundled = Settings_Setup.UseBundle;
  Settings_Setup.FixedXWidth = false;  // pages as wide as the buffers allow
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings_Setup.UseBundle = c.bundle;
    State_StimBase.RunState = 0;
    const std::string base = dir.file(std::string("blocks-") + (c.bundle ? "b" : "s"));
    qm::test::SetDataFile(base + ".dat");
    OpenFile();
    double now = 1000;
    bool busy = false, repeat = false;
    // A finished series: two traces of 20,000 points.
    StimulationRecord* first = Sequence("Short", 1e-4, {0.5, 1.5}, {0.1, 0.2});
    AddChannel(first, 1, 1);
    Refresh(first);
    const auto recordShort = [&] {
      ASSERT_TRUE(SetUpDemoSweep(first)) << qm::console_record::Text();
      for (int32_t ch = 0; ch < 2; ++ch)
        for (int32_t i = 0; i < 20000; ++i) AdcBufferAdr_ContAlloc(ch)[i] = Pattern(ch, i);
      for (int k = 0; k < 40 && !ReadNow_Continuous(1000); ++k) {
      }
      ASSERT_TRUE(ResumeMainOrLeak_StimRun(now, busy, true, true)) << qm::console_record::Text();
      EndOfSeries_StimRun(repeat, false);
    };
    ASSERT_NO_FATAL_FAILURE(recordShort());
    if (c.bundle) {
      CloseFiles_FileIO(true);
      ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
    }
    // The long sweep, read in chunks of 10,000 samples through its ring.
    State_StimBase.MaxSamplePoints = 200000;
    State_StimBase.MaxStimPoints = 1600000;
    StimulationRecord* s = Sequence("Blocks", 1e-4, {10.0, 140.0});
    Segment(s, 1, 2)->Class = SegmentClass::Continuous;
    AddChannel(s, 1, 1);
    Refresh(s);
    ASSERT_TRUE(SetUpDemoSweep(s)) << qm::console_record::Text();
    ASSERT_TRUE(Run_Continuous.Interleaved);
    const int32_t ring = Run_Continuous.RingSamples;
    for (int32_t read = 0; read < c.cut;) {
      const int32_t n = std::min({10000, ring - read % ring, c.cut - read});
      for (int32_t ch = 0; ch < 2; ++ch)
        for (int32_t i = 0; i < n; ++i)
          AdcBufferAdr_ContAlloc(ch)[(read + i) % ring] = Pattern(ch, read + i);
      ASSERT_FALSE(ReadNow_Continuous(n));
      read += n;
    }
    // Samples a page held back are converted and written when nothing new comes.
    for (int k = 0; k < 200 && (Run_Continuous.PointsDone[TraceAt(1)->TraceCount] < c.cut ||
                                Run_Continuous.PointsDone[TraceAt(2)->TraceCount] < c.cut);
         ++k)
      ASSERT_FALSE(ReadNow_Continuous(0));
    const std::string stopped =
        CopyOfTheDisk(base, dir.file(std::string("stopped-") + (c.bundle ? "b" : "s")));
    State_StimBase.RunState = 4;
    (void)ReadNow_Continuous(0);
    (void)ResumeMainOrLeak_StimRun(now, busy, true, true);
    EndOfSeries_StimRun(repeat, true);
    CloseFiles_FileIO(true);
    State_StimBase.RunState = 0;

    qm::ResetAlertScript();
    qm::test::SetDataFile(stopped + ".dat");
    // Each sample of a trace, read block by block as the layout places them.
    const auto samples = [&](const TraceRecord* t) {
      std::vector<int16_t> out;
      const int64_t perBlock = t->InterleaveSize > 0 ? t->InterleaveSize / 2 : t->DataPoints;
      for (int64_t k = 0; int64_t(out.size()) < t->DataPoints; ++k) {
        const int32_t n = int32_t(std::min<int64_t>(perBlock, t->DataPoints - int64_t(out.size())));
        const std::vector<uint8_t> bytes = FileBytes(t->Data + k * t->InterleaveSkip, 2 * n);
        if (int32_t(bytes.size()) != 2 * n) break;
        for (int32_t i = 0; i < n; ++i) {
          int16_t v = 0;
          std::memcpy(&v, &bytes[size_t(2 * i)], 2);
          out.push_back(v);
        }
      }
      return out;
    };
    for (const int32_t mode : {4, 5}) {
      SCOPED_TRACE(mode == 4 ? "opened for modification" : "closed and read again");
      ASSERT_TRUE(OpenFiles_FileIO(true, false, mode, true)) << qm::console_record::Text();
      if (mode == 4) {
        EXPECT_TRUE(Told("was recording when the program stopped: it is kept as far as its "
                         "samples had reached the data file"))
            << qm::console_record::Text();
      }
      // Opened for modification, the set goes on: a series recorded then lies behind the room
      // of the cut sweep's blocks.
      const int32_t count = mode == 4 ? 2 : 3;
      void* group = Get_Tree(Set().DataRoot, 1);
      ASSERT_EQ(Entries_Tree(group), count) << qm::console_record::Text();
      for (int32_t series = 1; series <= count; ++series) {
        ASSERT_EQ(Entries_Tree(Get_Tree(group, series)), 1) << series;
        void* sweep = Get_Tree(Get_Tree(group, series), 1);
        ASSERT_EQ(Entries_Tree(sweep), 2) << series;
        for (int32_t ch = 0; ch < 2; ++ch) {
          const auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, ch + 1));
          const int32_t points = series == 2 ? c.cut : 20000;
          ASSERT_EQ(t->DataPoints, points) << series << " " << ch;
          const std::vector<int16_t> read = samples(t);
          ASSERT_EQ(int32_t(read.size()), points) << series << " " << ch;
          int32_t wrong = 0;
          for (int32_t i = 0; i < points; ++i) wrong += read[size_t(i)] != Pattern(ch, i);
          EXPECT_EQ(wrong, 0) << series << " " << ch;
        }
      }
      if (mode == 4) ASSERT_NO_FATAL_FAILURE(recordShort());
      CloseFiles_FileIO(true);
    }
  }
  Settings_Setup.UseBundle = bundled;
  qm::continuous::SetRecordingStoreSeconds(interval);
}

// A break of a long sweep that the set's files hold while it records: with "BreakStore" they
// hold what was recorded, the second trace moved down behind the first as the set keeps it;
// without it, the break coming before a page, they no longer list the sweep, nor its series.
TEST_F(ContinuousTest, ABreakOfASweepInTheFilesLeavesThemAsTheSetKeepsIt) {
  const double interval = qm::continuous::SetRecordingStoreSeconds(0);
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "BreakStore" : "no BreakStore");
    Settings_Setup.BreakStore = keep;
    State_StimBase.RunState = 0;
    const std::string base = dir.file(keep ? "broken-kept" : "broken-dropped");
    qm::test::SetDataFile(base + ".dat");
    OpenFile();
    StimulationRecord* s = Sequence("Broken", 1e-4, {0.5, 1.5}, {0.1, 0.2});
    AddChannel(s, 1, 1);
    Refresh(s);
    ASSERT_TRUE(SetUpDemoSweep(s)) << qm::console_record::Text();
    const int32_t start = Set().WritePosition;
    for (int32_t ch = 0; ch < 2; ++ch)
      for (int32_t i = 0; i < 20000; ++i) AdcBufferAdr_ContAlloc(ch)[i] = Pattern(ch, i);
    for (int k = 0; k < 3; ++k) ASSERT_FALSE(ReadNow_Continuous(300));
    ASSERT_TRUE(std::filesystem::exists(base + ".pul")) << "the sweep is not in the files yet";
    State_StimBase.RunState = 4;
    EXPECT_TRUE(ReadNow_Continuous(0));
    double now = 1000;
    bool busy = false, repeat = false;
    (void)ResumeMainOrLeak_StimRun(now, busy, true, true);
    EndOfSeries_StimRun(repeat, true);
    if (!keep) {
      // What the files list: nothing, as the set holds nothing.
      const qm::test::IndependentSet read = qm::test::ReadSetIndependently(base);
      EXPECT_TRUE(read.sweeps.empty()) << read.sweeps.size();
      CloseFiles_FileIO(false);
      continue;
    }
    TreePtr tree = nullptr;
    void* root = qm::test::LoadDataTreeFile(base + ".pul", tree);
    ASSERT_NE(root, nullptr);
    void* sweep = Get_Tree(Get_Tree(Get_Tree(root, 1), 1), 1);
    ASSERT_NE(sweep, nullptr);
    for (int32_t ch = 0; ch < 2; ++ch) {
      const auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, ch + 1));
      EXPECT_EQ(t->DataPoints, 900) << ch;
      EXPECT_EQ(t->Data, start + ch * 1800) << ch;
      const std::vector<uint8_t> bytes = FileBytes(t->Data, 2 * t->DataPoints);
      int32_t wrong = 0;
      for (int32_t i = 0; i < int32_t(bytes.size() / 2); ++i) {
        int16_t v = 0;
        std::memcpy(&v, &bytes[size_t(2 * i)], 2);
        wrong += v != Pattern(ch, i);
      }
      EXPECT_EQ(wrong, 0) << ch;
    }
    Shutdown_Tree(tree);
    CloseFiles_FileIO(false);
  }
  State_StimBase.RunState = 0;
  qm::continuous::SetRecordingStoreSeconds(interval);
}

TEST_F(ContinuousTest, ABreakKeepsWhatWasRecordedOrDiscardsItAsTheSettingsSay) {
  OpenFile();
  StimulationRecord* s = nullptr;
  int32_t start = 0;
  ASSERT_NO_FATAL_FAILURE(BreakThreeTraces(s, start));
  EXPECT_TRUE(Stopped_Continuous());
  double now = 1000;
  bool busy = false, repeat = false;
  ASSERT_TRUE(ResumeMainOrLeak_StimRun(now, busy, true, true)) << qm::console_record::Text();
  for (int32_t i = 1; i <= 3; ++i) {
    TraceRecord* t = TraceAt(i);
    EXPECT_EQ(t->DataPoints, 6000) << i;
    EXPECT_EQ(t->Data, start + (i - 1) * 12000) << i;
  }
  EXPECT_EQ(Set().WritePosition, start + 3 * 12000);
  // The stored continuous segment tells the 0.1 s recorded in it.
  StimulationRecord* stored = AqDescr_StimRun.FileStimulation;
  EXPECT_NEAR(Segment(stored, 3, 2)->Duration, 0.1, 1e-9);
  EndOfSeries_StimRun(repeat, true);
  const std::vector<std::vector<float>> traces = Reopened();
  ASSERT_EQ(traces.size(), 3u);
  for (size_t c = 0; c < 3; ++c)
    for (size_t i : {size_t(0), size_t(4999), size_t(5999)})
      EXPECT_EQ(std::lround(traces[c][i] * 3200), long(100 * c + i % 1000)) << c << " " << i;

  // Without "BreakStore" a break before one page leaves nothing stored.
  CloseFiles_FileIO(false);
  qm::test::SetDataFile(dir.file("second") + ".dat");
  OpenFile();
  Settings_Setup.BreakStore = false;
  State_StimBase.RunState = 0;
  ASSERT_TRUE(SetUpDemoSweep(s)) << qm::console_record::Text();
  ASSERT_FALSE(ReadNow_Continuous(500));
  State_StimBase.RunState = 4;
  EXPECT_TRUE(ReadNow_Continuous(0));
  EXPECT_FALSE(Stopped_Continuous());
  SweepRecord* sweep = AqDescr_StimRun.Sweep;
  SeriesRecord* series = AqDescr_StimRun.Series;
  ASSERT_TRUE(ResumeMainOrLeak_StimRun(now, busy, true, true));
  EXPECT_EQ(sweep->Label[0], '#');
  EXPECT_EQ(series->Label[0], '#');
  EXPECT_EQ(TraceAt(1)->Label[0], '#');
  EXPECT_FALSE(GetStore_Tree(sweep));
  EndOfSeries_StimRun(repeat, true);
}

// A break that comes after the sweep's last chunk was read, while the chunk still waits at a
// page's end to be converted, keeps the sweep with "BreakStore" as any other break does, every
// point of it: it was dropped whole, every sample of it already read.
TEST_F(ContinuousTest, ABreakAfterTheLastChunkWasReadKeepsTheSweep) {
  OpenFile();
  Settings_Setup.FixedXWidth = true;  // a page of 0.4 s
  Settings_Setup.FixedXmin = 0;
  Settings_Setup.FixedXmax = 0.4;
  StimulationRecord* s = Sequence("Late", 1e-4, {0.5, 1.5}, {0.1, 0.2});
  Segment(s, 1, 2)->Class = SegmentClass::Continuous;
  Refresh(s);
  ASSERT_TRUE(SetUpDemoSweep(s)) << qm::console_record::Text();
  for (int32_t i = 0; i < 20000; ++i) AdcBufferAdr_ContAlloc(0)[i] = int16_t(i % 1000);
  ASSERT_FALSE(ReadNow_Continuous(1000));
  ASSERT_FALSE(ReadNow_Continuous(19000));  // all read, the first page converted
  ASSERT_TRUE(Run_Continuous.LastChunk);
  ASSERT_TRUE(Run_Continuous.ChunkLimited);
  State_StimBase.RunState = 4;
  EXPECT_TRUE(ReadNow_Continuous(0));
  EXPECT_TRUE(Stopped_Continuous());
  SweepRecord* sweep = AqDescr_StimRun.Sweep;
  double now = 1000;
  bool busy = false, repeat = false;
  ASSERT_TRUE(ResumeMainOrLeak_StimRun(now, busy, true, true)) << qm::console_record::Text();
  EXPECT_TRUE(GetStore_Tree(sweep));
  EXPECT_NE(sweep->Label[0], '#');
  EXPECT_EQ(TraceAt(1)->DataPoints, 20000);
  EndOfSeries_StimRun(repeat, true);
  const std::vector<std::vector<float>> traces = Reopened();
  ASSERT_EQ(traces.size(), 1u);
  ASSERT_EQ(traces[0].size(), 20000u);
  for (size_t i = 0; i < traces[0].size(); i += 997)
    ASSERT_EQ(std::lround(traces[0][i] * 3200), long(i % 1000)) << i;
}

// A break keeps the samples that were there to be read when it came, not only those read on
// the passes before: a break on the sweep's first look (all its samples in, as a gap-free
// stream read behind a long pass of the main loop has them) dropped the whole sweep.
TEST_F(ContinuousTest, ABreakKeepsTheSamplesThatHadArrived) {
  struct Case {
    const char* what;
    std::vector<int32_t> before;  // chunks read before the break
    int32_t there;                // samples there when the break comes
  };
  const Case cases[] = {{"after two chunks", {1000, 1000}, 3000},
                        {"on the first look", {}, 5000}};
  int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qm::test::SetDataFile(dir.file("arrived" + std::to_string(n++)) + ".dat");
    OpenFile();
    State_StimBase.RunState = 0;
    StimulationRecord* s = Sequence("Arrived", 1e-4, {0.5, 1.5}, {0.1, 0.2});
    Segment(s, 1, 2)->Class = SegmentClass::Continuous;
    Refresh(s);
    ASSERT_TRUE(SetUpDemoSweep(s)) << qm::console_record::Text();
    for (int32_t i = 0; i < 20000; ++i) AdcBufferAdr_ContAlloc(0)[i] = int16_t(i % 1000);
    int32_t read = 0;
    for (int32_t chunk : c.before) {
      ASSERT_FALSE(ReadNow_Continuous(chunk));
      read += chunk;
    }
    State_StimBase.RunState = 4;
    EXPECT_TRUE(ReadNow_Continuous(c.there));
    EXPECT_TRUE(Stopped_Continuous());
    double now = 1000;
    bool busy = false, repeat = false;
    ASSERT_TRUE(ResumeMainOrLeak_StimRun(now, busy, true, true)) << qm::console_record::Text();
    EXPECT_EQ(TraceAt(1)->DataPoints, read + c.there);
    EndOfSeries_StimRun(repeat, true);
    const std::vector<std::vector<float>> traces = Reopened();
    ASSERT_EQ(traces.size(), 1u);
    ASSERT_EQ(traces[0].size(), size_t(read + c.there));
    for (size_t i = 0; i < traces[0].size(); i += 997)
      ASSERT_EQ(std::lround(traces[0][i] * 3200), long(i % 1000)) << i;
    CloseFiles_FileIO(false);
  }
}

// A sweep that a break discards (no "BreakStore", less than a page read) stays out of the
// file, and out of the tree as well: nothing may go on showing, counting or exporting it. Its
// series, where it was the first sweep, goes with it; the series the file holds counts only
// the sweeps it stores.
TEST_F(ContinuousTest, ASweepABreakDiscardsLeavesTheTreeAsTheFile) {
  OpenBoard();
  Settings_Setup.BreakStore = false;
  for (const int32_t at : {2, 1}) {
    SCOPED_TRACE("broken in sweep " + std::to_string(at));
    qm::test::SetDataFile(dir.file("discard" + std::to_string(at)) + ".dat");
    OpenFile();
    StimulationRecord* s = Sequence("Two", 1e-4, {0.4, 0.8}, {0.05, -0.03});
    s->NumberSweeps = 2;
    Refresh(s);
    SweepRoadRig rig(&clock, 0.01);
    SweepRoadRig::Options o;
    o.onPass = [&](int64_t) {
      const AcquisitionDescriptor& a = AqDescr_StimRun;
      if (!a.Sweep || a.Sweep->SweepCount < at || a.DemoDelivered < 100) return false;
      State_StimBase.RunState = 4;
      return true;
    };
    const SweepRoadRig::Result r = rig.Run(s, o);
    State_StimBase.RunState = 0;
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.sweepsDisplayed, at - 1);
    void* group = Get_Tree(Set().DataRoot, 1);
    ASSERT_EQ(Entries_Tree(group), at - 1);
    if (at > 1) {
      void* series = Get_Tree(group, 1);
      EXPECT_EQ(Entries_Tree(series), 1);
      EXPECT_TRUE(GetStore_Tree(Get_Tree(series, 1)));
    }
    CloseFiles_FileIO(true);
    if (at == 1) continue;
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text();
    void* root = Set().DataRoot;
    ASSERT_EQ(Entries_Tree(root), 1);
    ASSERT_EQ(Entries_Tree(Get_Tree(root, 1)), 1);
    auto* series = static_cast<SeriesRecord*>(Get_Tree(Get_Tree(root, 1), 1));
    EXPECT_EQ(Entries_Tree(series), 1);
    EXPECT_EQ(series->NumberSweeps, 1);
    CloseFiles_FileIO(false);
  }
}

// An overflow of the board's input FIFO breaks a continuous sweep as the Break button does: with
// "Save after Break" on, what was recorded before the loss is kept, sample for sample as played.
TEST_F(ContinuousTest, AnOverflowKeepsWhatWasRecordedBeforeTheLoss) {
  OpenBoard();
  OpenFile();
  StimulationRecord* s = Sequence("Lost", 1e-4, {0.5, 1.5}, {0.1, -0.2});
  Segment(s, 1, 2)->Class = SegmentClass::Continuous;
  Refresh(s);
  SweepRoadRig rig(&clock, 0.005);
  SweepRoadRig::Options o;
  o.onPass = [](int64_t pass) {
    // The ITC-18 reports an overflow twice before the run ends.
    if (pass == 150 || pass == 151)
      qm::platform::FindSimItcBoard(qm::platform::SimItcKind::Itc18, 0)->InjectOverflow();
    return false;
  };
  ASSERT_FALSE(rig.Run(s, o).setupFailed) << qm::console_record::Text();
  EXPECT_EQ(State_StimBase.RunState, 4);
  bool said = false;
  for (const std::string& l : qm::AlertsShown()) said = said || l.find("input overflow") != std::string::npos;
  EXPECT_TRUE(said);
  const std::vector<std::vector<float>> traces = Reopened();
  ASSERT_EQ(traces.size(), 1u);
  const std::vector<float>& v = traces[0];
  EXPECT_GT(v.size(), 5000u);
  EXPECT_LT(v.size(), 20000u);
  int32_t wrong = 0;
  for (size_t i = 0; i < v.size(); ++i)
    wrong += std::lround(v[i] * 3200) != std::lround((i < 5000 ? 0.1 : -0.2) * 3200);
  EXPECT_EQ(wrong, 0);
}

// Compacting after a break that cannot move a trace (the disk refuses the write) leaves it, and
// every trace after it, where its bytes are: each record points at samples that are in the file.
TEST_F(ContinuousTest, ATraceThatCannotBeMovedAfterABreakStaysWhereItsSamplesAre) {
  OpenFile();
  StimulationRecord* s = nullptr;
  int32_t start = 0;
  ASSERT_NO_FATAL_FAILURE(BreakThreeTraces(s, start));
  qm::continuous::WriteGathered();
  // The next write is the second trace's move down behind the first.
  qm::platform::FailFileCall(qm::platform::FileCall::Write, 1, ENOSPC);
  double now = 1000;
  bool busy = false, repeat = false;
  ASSERT_TRUE(ResumeMainOrLeak_StimRun(now, busy, true, true)) << qm::console_record::Text();
  EXPECT_EQ(qm::platform::FailedFileCalls(qm::platform::FileCall::Write), 1);
  qm::platform::ResetFileCalls();
  EXPECT_TRUE(LineShown("compacting data file failed"));
  // The first trace was moved (it is where it began); the others keep their places.
  for (int32_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(TraceAt(i)->DataPoints, 6000) << i;
    EXPECT_EQ(TraceAt(i)->Data, start + (i - 1) * 40000) << i;
  }
  EXPECT_GE(Set().WritePosition, start + 2 * 40000 + 12000);
  EndOfSeries_StimRun(repeat, true);
  const std::vector<std::vector<float>> traces = Reopened();
  ASSERT_EQ(traces.size(), 3u);
  for (size_t c = 0; c < 3; ++c) {
    ASSERT_EQ(traces[c].size(), 6000u) << c;
    int32_t wrong = 0;
    for (size_t i = 0; i < 6000; ++i)
      wrong += std::lround(traces[c][i] * 3200) != long(100 * c + i % 1000);
    EXPECT_EQ(wrong, 0) << c;
  }
}

TEST_F(ContinuousTest, APageIsDrawnInSteps) {
  OpenFile();
  static int32_t draws = 0;
  draws = 0;
  qm::ContinuousDisplay().DrawTrace = [](void*, void*, TraceRecord*, double, double, double) {
    ++draws;
  };
  StimulationRecord* s = Sequence("Pages", 1e-4, {0.2, 1.0});
  Segment(s, 1, 2)->Class = SegmentClass::Continuous;
  Refresh(s);
  Settings_Setup.FixedXWidth = true;
  Settings_Setup.FixedXmin = 0;
  Settings_Setup.FixedXmax = 0.4;
  ASSERT_TRUE(SetUpDemoSweep(s));
  ASSERT_EQ(Run_Continuous.UpdatePoints, 500);
  ASSERT_EQ(Run_Continuous.DisplayPoints[TraceAt(1)->TraceCount], 4000);
  for (int i = 0; i < 40; ++i) ASSERT_FALSE(ReadNow_Continuous(100));
  EXPECT_EQ(draws, 8);
  EXPECT_EQ(Run_Continuous.Page, 2);
  // The next page starts from the last point of the first.
  EXPECT_EQ(TraceAt(1)->FirstLoadedPoint, 4000);
  EXPECT_EQ(TraceAt(1)->LoadedPoints, 0);
  bool repeat = false;
  EndOfSeries_StimRun(repeat, true);
}

TEST_F(ContinuousTest, ALowBandwidthIsRaisedToWhatTheFilterCanDo) {
  TraceRecord t{};
  t.TraceCount = 1;
  t.XInterval = 1e-4;
  Settings_Setup.DigBandwidth[1] = 1.0;
  qm::console_record::Clear();
  EXPECT_TRUE(qm::continuous::SetupFilters(&t));
  EXPECT_NEAR(Settings_Setup.DigBandwidth[1], 42.16, 0.005);
  EXPECT_NE(qm::console_record::Text().find("Filter: lowest corner frequency = "), std::string::npos);
  Settings_Setup.DigBandwidth[1] = 0;
  EXPECT_FALSE(qm::continuous::SetupFilters(&t));
}

}  // namespace

namespace {

// The imaging application's cycles, handed out as they "arrive": two per chunk.
std::vector<float> ImagingCycles;
size_t ImagingGiven = 0;

int32_t TwoCyclesAChunk(float* const* buffers, int32_t count, int32_t) {
  const int32_t n = int32_t(std::min<size_t>(2, ImagingCycles.size() - ImagingGiven));
  for (int32_t i = 0; i < count; ++i)
    if (buffers[i] != nullptr)
      for (int32_t k = 0; k < n; ++k) buffers[i][k] = ImagingCycles[ImagingGiven + size_t(k)];
  ImagingGiven += size_t(n);
  return n;
}

TEST_F(ContinuousTest, ImagingTracesTakeTheCyclesThatComeWithEachChunk) {
  OpenFile();
  ImagingCycles = {5, 6, 7, 8, 9};
  ImagingGiven = 0;
  qm::TraceExtensions.isImagingTrace = [](const TraceRecord& t) { return t.SourceNumber == 31; };
  qm::SweepExtensions.fillPhotoTrace = [](void*, void*, TraceRecord* t, void*, void* channel) {
    if (static_cast<StimChannelRecord*>(channel)->AdcMode != 4) return;
    t->SourceNumber = 31;
    t->DataKind |= 1u << 2;
    t->DataPoints = 5;
    t->DataFormat = 2;
  };
  qm::SweepExtensions.imagingProcessChunk = TwoCyclesAChunk;
  StimulationRecord* s = Sequence("Imaging", 1e-4, {0.5, 1.5});
  Segment(s, 1, 2)->Class = SegmentClass::Continuous;
  StimChannelRecord* roi = AddChannel(s, 1, 0);
  roi->AdcMode = 4;
  roi->DacMode = 0;
  Refresh(s);
  ASSERT_TRUE(SetUpDemoSweep(s)) << qm::console_record::Text();
  TraceRecord* t = nullptr;
  for (int32_t i = 1; i <= Entries_Tree(AqDescr_StimRun.Sweep); ++i)
    if (TraceAt(i)->SourceNumber == 31) t = TraceAt(i);
  ASSERT_NE(t, nullptr);
  for (int32_t k = 0; k < 20 && !ReadNow_Continuous(1000); ++k) {
  }
  EXPECT_EQ(ImagingGiven, 5u);
  EXPECT_EQ(Run_Continuous.PointsDone[t->TraceCount], 5);
  qm::continuous::WriteGathered();
  const std::vector<uint8_t> bytes = FileBytes(t->Data, 5 * 4);
  std::vector<float> stored(5);
  ASSERT_EQ(bytes.size(), 20u);
  std::memcpy(stored.data(), bytes.data(), 20);
  EXPECT_EQ(stored, ImagingCycles);
  bool repeat = false;
  EndOfSeries_StimRun(repeat, true);
  qm::ResetSweepExtensions();
  qm::ResetTraceExtensions();
}

}  // namespace
