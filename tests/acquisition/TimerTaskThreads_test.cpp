// What the timer task's thread and the main thread share while the task serves an ITC-18. These
// tests show their faults as data races, under the thread sanitizer; their plain checks hold
// either way.
#include "ADTimerTask.h"
#include "IOBase.h"
#include "IOBytes.h"
#include "ITC.h"
#include "ITCBase.h"
#include "ITCDebug.h"
#include "RealTime.h"
#include "SimItcDevices.h"
#include "Strings.h"
#include "SysTime.h"
#include "DefaultFolder.h"
#include "TempDir.h"
#include "TermIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using qm::platform::SimItcKind;

class TimerTaskThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_ITCBase();
    InitModule_ITC();
    qm::platform::ResetSimItcDevices();
    qm::platform::SetSimItcClock(nullptr);  // real time
    qm::platform::SimItcConfig c = qm::platform::GetSimItcConfig(SimItcKind::Itc18);
    c.ModelCellOn = false;
    qm::platform::SetSimItcConfig(SimItcKind::Itc18, c);
    qm::ConsoleAlertLines().clear();
  }
  void TearDown() override {
    qm::SetTimerTaskFifoAccess(nullptr);
    Shutdown_ITC();
    Shutdown_ITCDebug();
    qm::platform::ResetSimItcDevices();
  }
  qm::test::DefaultFolder dir_;
};

// With both trace switches on, the task writes its trace lines while the main thread records
// and writes files of its own: neither changes the other's file results.
TEST_F(TimerTaskThreads, TracedRunBesideTheMainThreadsFiles) {
  qm::test::WriteFileBytes(dir_.file("ITCDebug.On"), "");
  qm::test::WriteFileBytes(dir_.file("ADTaskDebug.On"), "");
  SetFIFOLength_ITC(16384);
  ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase)) << ErrorText_ITCBase;
  Activate_ITCDebug();
  const std::string trace = DebugFile_ITCDebug;
  const int32_t points = 30000;
  const int16_t ch[2] = {0, 1};
  std::vector<int16_t> stim(points, 100), back0(points), back1(points);
  int16_t* dacBufs[2] = {stim.data(), stim.data()};
  int16_t* adcBufs[2] = {back0.data(), back1.data()};
  double interval = 4e-5;
  bool immediate = false;
  ASSERT_TRUE(StartStimAndSample_ITC(2, 2, points, points, 1, ch, ch, interval, dacBufs, adcBufs,
                                     immediate, true, 1))
      << ErrorText_ITCBase;
  ASSERT_TRUE(IsRunning_ADTimerTask());
  FileHandle notes;
  const std::string path = dir_.file("notes.txt");
  ASSERT_TRUE(Open_IOBytes(path.c_str(), 255, nullptr, 42, notes));
  FileHandle closed;
  int32_t got = 0;
  const double start = GetTime_RealTime();
  while (got < points && GetTime_RealTime() - start < 10.0) {
    int32_t n = 4;
    ASSERT_TRUE(WriteLine_IOBytes(notes, n, "note"));
    char none[4];
    n = 4;
    ASSERT_FALSE(Read_IOBytes(closed, n, none));
    ASSERT_EQ(Result_IOBase, -38);
    int32_t available = 0;
    bool running = true, timeout = false;
    ASSERT_TRUE(AvailableStimAndSample_ITC(available, running, timeout)) << ErrorText_ITCBase;
    available = std::min(available, points - got);
    if (available > 0) {
      int16_t* into[2] = {back0.data() + got, back1.data() + got};
      ASSERT_TRUE(ReadStimAndSample_ITC(2, available, false, into)) << ErrorText_ITCBase;
      got += available;
    }
    if (!running) break;
    SleepSeconds(0.001);
  }
  Halt_ITC();
  Close_IOBytes(notes);
  Shutdown_ITCDebug();
  EXPECT_EQ(got, points);
  const std::string text = qm::test::ReadFileBytes(trace);
  EXPECT_NE(text.find("ReadWrite TASK"), std::string::npos);
}

// The task's thread finds the end of the run; the main thread, polling without the task's
// lock, reports it once as soon as it sees the status.
TEST_F(TimerTaskThreads, RunEndFoundByTheTaskIsReportedOnce) {
  static const qm::TimerTaskFifoAccess ending = {
      [] { return uint8_t(2); },
      [] {
        qm::itc::EndRun(qm::kItcInputOverflow, 0);
        return int32_t(0);
      },
      [](int16_t*, int32_t) {}, [](int16_t*, int32_t, int32_t, bool) {}};
  qm::SetTimerTaskFifoAccess(&ending);
  std::vector<int16_t> ring(1024);
  FIFOLength_ITCBase = 1023;
  ASSERT_EQ(Start_ADTimerTask(ring.data(), 1024, 0, 0, 1024, 1, 1e-5, 1, 0), 0);
  const double start = GetTime_RealTime();
  while (qm::itc::Layer.EndStatus == 0 && GetTime_RealTime() - start < 5.0) {
  }
  ASSERT_EQ(int32_t(qm::itc::Layer.EndStatus), qm::kItcInputOverflow);
  qm::itc::ReportRunEnd_14();
  Stop_ADTimerTask();
  qm::itc::ReportRunEnd_14();
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
  EXPECT_NE(qm::ConsoleAlertLines()[0].find("input overflow: samples lost after"),
            std::string::npos)
      << qm::ConsoleAlertLines()[0];
}

}  // namespace
