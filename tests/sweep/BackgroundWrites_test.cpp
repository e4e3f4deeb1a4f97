// A sweep's samples left to the kernel's workers while the next sweep runs ("FileFlush" 0):
// whatever reads the file meanwhile finds them there, a write the workers could not make is
// made again in the call, and when that fails too the user is told and the sweep's traces list
// no samples that are not in the file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Continuous.h"
#include "FileCalls.h"
#include "SweepSeriesFixture.h"

namespace {

namespace pf = qm::platform;
using qm::test::SweepRoadRig;

constexpr int32_t kSweeps = 4;
constexpr int32_t kPoints = 10000;  // per trace: 1 s at 0.1 ms, read in chunks

class BackgroundWritesTest : public qm::test::SweepSeriesTest {
 protected:
  void SetUp() override {
    SweepSeriesTest::SetUp();
    Settings_Setup.FileFlush = 0;
    OpenBoard();
    OpenFile();
    // Two looped channels, each sweep 0.1 V above the one before, so that samples written
    // into another sweep's place show.
    stim = Sequence("Bg", 1e-4, {0.5, 0.5}, {0.25, -0.5});
    stim->NumberSweeps = kSweeps;
    for (int32_t k = 1; k <= 2; ++k) Segment(stim, 1, k)->DeltaVIncrement = 0.1;
    AddChannel(stim, 1, 1);
    Refresh(stim);
  }
  void TearDown() override {
    pf::ResetFileCalls();
    qm::continuous::FailWorkerWrites(false);
    SweepSeriesTest::TearDown();
  }
  static float Expected(int32_t sweep, int32_t point) {
    return float((point < kPoints / 2 ? 0.25 : -0.5) + 0.1 * sweep);
  }
  // Every trace (sweep by sweep) holds all its samples, but the one given (from 0), which
  // holds none.
  void ExpectStored(const std::vector<std::vector<float>>& traces, int32_t cut = -1) {
    ASSERT_EQ(traces.size(), size_t(2 * kSweeps));
    for (int32_t w = 0; w < kSweeps; ++w)
      for (int32_t c = 0; c < 2; ++c) {
        const std::vector<float>& t = traces[size_t(2 * w + c)];
        if (2 * w + c == cut) {
          EXPECT_TRUE(t.empty()) << "sweep " << w + 1 << " trace " << c + 1;
          continue;
        }
        ASSERT_EQ(t.size(), size_t(kPoints)) << "sweep " << w + 1 << " trace " << c + 1;
        for (int32_t i = 0; i < kPoints; ++i)
          ASSERT_NEAR(t[size_t(i)], Expected(w, i), 2e-3)
              << "sweep " << w + 1 << " trace " << c + 1 << " point " << i;
      }
  }
  StimulationRecord* stim = nullptr;
};

// While a stored sweep's writes are in flight, reading that sweep back from the file waits for
// them and finds its samples.
TEST_F(BackgroundWritesTest, AReadWhileTheWritesAreInFlightFindsTheSamples) {
  int32_t inFlightSeen = 0;
  SweepRoadRig rig(&clock);
  SweepRoadRig::Options o;
  o.onPass = [&](int64_t) {
    if (!qm::continuous::WritesInFlight()) return false;
    ++inFlightSeen;
    void* series = AqDescr_StimRun.Series;
    // The sweep before the running one is the one whose writes are in flight.
    const int32_t stored = Entries_Tree(series) - 1;
    if (stored < 1) return false;
    void* sweep = Get_Tree(series, stored);
    BufferHandle heap = Create_Buffer("BgRead", 2);
    for (int32_t r = 1; r <= 2; ++r) {
      auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, r));
      void* saved = t->DataBuffer;
      t->DataBuffer = nullptr;
      EXPECT_TRUE(LoadRawTrace_DataFile(sweep, t, heap, t->DataPoints, 0, true, false));
      const auto* f = static_cast<const float*>(t->DataBuffer);
      for (int32_t i = 0; f && i < t->LoadedPoints; ++i)
        EXPECT_NEAR(f[i], Expected(stored - 1, i), 2e-3) << "sweep " << stored << " point " << i;
      DeallocateTrace_DataFile(t);
      t->DataBuffer = saved;
    }
    Delete_Buffer(heap);
    EXPECT_FALSE(qm::continuous::WritesInFlight()) << "the read did not wait for the writes";
    return false;
  };
  const auto r = rig.Run(stim, o);
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  EXPECT_GT(inFlightSeen, 0) << "no sweep was written in the background";
  EXPECT_FALSE(qm::continuous::WritesInFlight()) << "writes left in flight after the series";
  ExpectStored(qm::test::Reopened());
}

// A failed write of the workers is made again in the call; when that fails too, the trace is
// cut to what is in the file and the user is told, and every other trace stays whole.
TEST_F(BackgroundWritesTest, AFailedWorkerWriteIsMadeAgainOrTheSweepIsCutAndReported) {
  struct Case {
    const char* name;
    bool retryFails;
  };
  for (const Case c : {Case{"retry succeeds", false}, Case{"retry fails", true}}) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "retry fails") {
      // A fresh file for the second case.
      CloseFiles_FileIO(false);
      qm::test::SetDataFile(dir.file("cut") + ".dat");
      OpenFile();
    }
    qm::ConsoleAlertLines().clear();
    int32_t failedSweep = 0;
    SweepRoadRig rig(&clock);
    SweepRoadRig::Options o;
    o.onPass = [&](int64_t) {
      if (failedSweep == 0 && qm::continuous::WritesInFlight()) {
        // The writes of the sweep just stored are taken as failed; its retry is the data
        // file's next write.
        failedSweep = Entries_Tree(AqDescr_StimRun.Series) - 1;
        qm::continuous::FailWorkerWrites(true);
        if (c.retryFails) pf::FailFileCall(pf::FileCall::Write, 1, ENOSPC, false);
      } else if (failedSweep != 0 && !qm::continuous::WritesInFlight()) {
        qm::continuous::FailWorkerWrites(false);
      }
      return false;
    };
    const auto r = rig.Run(stim, o);
    ASSERT_FALSE(r.setupFailed) << qm::console_record::Text();
    ASSERT_GE(failedSweep, 1);
    qm::continuous::FailWorkerWrites(false);
    EXPECT_EQ(LineShown("Writing to the data file failed"), c.retryFails)
        << qm::console_record::Text();
    // Only the first trace's write fails again; the second one's goes through.
    ExpectStored(qm::test::Reopened(), c.retryFails ? 2 * (failedSweep - 1) : -1);
    pf::ResetFileCalls();
  }
}

}  // namespace
