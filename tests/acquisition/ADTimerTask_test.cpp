#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ADTimerTask.h"
#include "Buffer.h"
#include "ITCBase.h"
#include "ItcLibrary.h"
#include "SimItcDevices.h"
#include "SysTime.h"
#include "ZelkGlue.h"

using namespace qm::platform;

namespace {

// A simulated ITC-18 driven straight through the glue, standing in for the layer's FIFO
// primitives: the leading pipeline samples after the sequence load are dropped.
struct Board {
  std::vector<char> record;
  int32_t pipeline = 0;
  std::atomic<uint8_t> state{2};
};
Board* board = nullptr;

uint8_t BoardState() { return board->state.load(); }
int32_t BoardAvailable() {
  int32_t count = 0;
  Zelk18_GetFIFOReadAvailable(board->record.data(), &count);
  return count - board->pipeline;
}
void BoardRead(int16_t* buffer, int32_t count) {
  if (board->pipeline > 0) {
    std::vector<int16_t> junk(static_cast<size_t>(board->pipeline));
    Zelk18_ReadFIFO(board->record.data(), board->pipeline, junk.data());
    board->pipeline = 0;
  }
  ASSERT_EQ(Zelk18_ReadFIFO(board->record.data(), count, buffer), 0);
}
void BoardWrite(int16_t* buffer, int32_t count, int32_t, bool) {
  ASSERT_EQ(Zelk18_WriteFIFO(board->record.data(), count, buffer), 0);
}
const qm::TimerTaskFifoAccess kBoardAccess = {BoardState, BoardAvailable, BoardRead, BoardWrite};

class ADTimerTask : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSimItcDevices();
    SetSimItcClock(&clock_);
    SimItcConfig c = GetSimItcConfig(SimItcKind::Itc18);
    c.ModelCellOn = false;
    c.FifoSamples = kFifo;
    SetSimItcConfig(SimItcKind::Itc18, c);
    InitModule_ADTimerTask();
    qm::SetTimerTaskFifoAccess(&kBoardAccess);
    FIFOLength_ITCBase = kFifo;
    board = &board_;
    board_.record.resize(static_cast<size_t>(Zelk18_GetStructureSize()));
    ASSERT_EQ(Zelk18_Open(board_.record.data(), 0), 0);
    ASSERT_EQ(Zelk18_Initialize(board_.record.data(), 0), 0);
  }
  void TearDown() override {
    Shutdown_ADTimerTask();
    Zelk18_Close(board_.record.data());
    ResetSimItcDevices();
    board = nullptr;
  }
  // One slot: DAC 0 updated and ADC 0 converted, the last slot, with stimulation.
  void LoadOneSlot() {
    ASSERT_EQ(Zelk18_InitializeAcquisition(board_.record.data()), 0);
    int32_t word = 0x4000 | 0x8000;
    ASSERT_EQ(Zelk18_SetSequence(board_.record.data(), 1, &word), 0);
    board_.pipeline = PipelineSamples(SimItcKind::Itc18, 1);
  }
  static constexpr int32_t kFifo = 16384;
  ManualSimClock clock_;
  Board board_;
};

TEST_F(ADTimerTask, PeriodIsAnEighthOfTheFifoAtMostFiftyMilliseconds) {
  std::vector<int16_t> cache(1000);
  FIFOLength_ITCBase = 16383;
  ASSERT_EQ(Start_ADTimerTask(cache.data(), 1000, 0, 0, 1000, 1, 10e-6, 1, 0), 0);
  EXPECT_NEAR(ADTask.Period, 0.02048, 1e-12);
  Stop_ADTimerTask();
  ASSERT_EQ(Start_ADTimerTask(cache.data(), 1000, 0, 0, 1000, 1, 1e-3, 1, 0), 0);
  EXPECT_DOUBLE_EQ(ADTask.Period, 0.05);
  Stop_ADTimerTask();
  EXPECT_FALSE(IsRunning_ADTimerTask());
  // Rings are cut to whole frames; the sample ring is kept and at least 1048576 samples.
  std::vector<int16_t> big(1000000);
  ASSERT_EQ(Start_ADTimerTask(big.data(), 0, 0, 0, 1000000, 3, 10e-6, 3, 0), 0);
  EXPECT_EQ(ADTask.DacRingLength, 999999);
  EXPECT_EQ(ADTask.AdcRingLength, 999999);
  EXPECT_GE(ADTask.AdcFifoCapacity, 1048576);
  EXPECT_NE(Lookup_Buffer("TimerTaskAdcFifo"), nullptr);
  Stop_ADTimerTask();
  EXPECT_EQ(Start_ADTimerTask(nullptr, 0, 0, 0, 1000, 1, 10e-6, 1, 0), -3);
}

TEST_F(ADTimerTask, StoppingATaskThatNeverStartedOnlyClearsTheState) {
  Stop_ADTimerTask();
  EXPECT_EQ(ADTask.TaskState.load(), 0);
  EXPECT_EQ(ADTask.Thread, nullptr);
}

// A run of 300000 samples, longer than the 16384-sample FIFO, fed by the thread alone: the
// main thread only advances the board's clock and takes data out of the ring.
TEST_F(ADTimerTask, LongRunReturnsTheLoopedBackStimulusSampleForSample) {
  const int32_t total = 300000;
  std::vector<int16_t> stimulus(static_cast<size_t>(total));
  for (int32_t i = 0; i < total; ++i) stimulus[size_t(i)] = int16_t((i * 37) % 60001 - 30000);
  LoadOneSlot();
  const int32_t prefill = kFifo;
  FIFOLength_ITCBase = kFifo - 1;  // usable length, as for the ITC-16
  ASSERT_EQ(Zelk18_WriteFIFO(board_.record.data(), prefill, stimulus.data()), 0);
  ASSERT_EQ(Start_ADTimerTask(stimulus.data(), total, total, prefill, total, 1, 10e-6, 1, 0), 0);
  EXPECT_NEAR(ADTask.Period, 0.02048, 1e-6);
  ASSERT_EQ(Zelk18_SetSamplingInterval(board_.record.data(), 8, 0), 0);  // 8 x 1.25 us
  ASSERT_EQ(Zelk18_Start(board_.record.data(), 0, 1, 1, 1), 0);

  std::vector<int16_t> back(static_cast<size_t>(total));
  int16_t* buffers[1] = {back.data()};
  int32_t got = 0;
  for (int guard = 0; got < total && guard < 20000; ++guard) {
    clock_.AdvanceSeconds(0.002);  // 200 samples
    SleepSeconds(0.002);
    int32_t frames = total - got;
    buffers[0] = back.data() + got;
    ReadData_ADTimerTask(frames, 1, 1, 1, 1, buffers, 0);
    got += frames;
  }
  EXPECT_GT(ADTask.PollCount.load(), 10);
  bool ended = true;
  EXPECT_EQ(GetAvailableData_ADTimerTask(ended), 0);
  EXPECT_FALSE(ended);
  Stop_ADTimerTask();
  ASSERT_EQ(got, total);
  EXPECT_EQ(ADTask.DacWritten, total);
  EXPECT_EQ(ADTask.DacPending, 0);
  int32_t wrong = 0;
  for (int32_t i = 0; i < total; ++i)
    if (back[size_t(i)] != stimulus[size_t(i)] && ++wrong < 5) ADD_FAILURE() << "sample " << i;
  EXPECT_EQ(wrong, 0);
}

TEST_F(ADTimerTask, FullRingEndsTheRunAndKeepsItsData) {
  LoadOneSlot();
  std::vector<int16_t> cache(100);
  // A ring of 100 samples that nobody empties; no stimulus.
  ASSERT_EQ(Start_ADTimerTask(cache.data(), 1000, 0, 0, 100, 1, 10e-6, 1, 0), 0);
  ASSERT_EQ(Zelk18_SetSamplingInterval(board_.record.data(), 8, 0), 0);
  ASSERT_EQ(Zelk18_Start(board_.record.data(), 0, 0, 1, 1), 0);
  clock_.AdvanceSeconds(0.01);  // 1000 samples
  bool ended = false;
  EXPECT_EQ(GetAvailableData_ADTimerTask(ended), 100);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(IsRunning_ADTimerTask());
  std::vector<int16_t> out(100);
  int16_t* buffers[1] = {out.data()};
  int32_t frames = 60;
  ReadData_ADTimerTask(frames, 1, 1, 1, 1, buffers, 0);
  EXPECT_EQ(frames, 60);
  frames = 60;
  buffers[0] = out.data() + 60;
  ReadData_ADTimerTask(frames, 1, 1, 1, 1, buffers, 0);
  EXPECT_EQ(frames, 40);
  Stop_ADTimerTask();
}

// Open-ended run with two channels compressed by 2: frames of 4 samples. A pre-fill of 6
// samples leaves the append position off the frame grid; appends near the ring's end wrap
// instead of running past it.
TEST_F(ADTimerTask, AppendsWrapAtTheRingsEnd) {
  std::vector<int16_t> ring(22, -1);  // 20 usable: five frames, and two guard samples
  ring[20] = ring[21] = 999;
  ASSERT_EQ(Start_ADTimerTask(ring.data(), 0, 1000000, 6, 22, 4, 10e-6, 2, 1), 0);
  Mutex_Lock(ADTask.Mutex);  // keep the thread out while we look
  EXPECT_EQ(ADTask.DacRingLength, 20);
  EXPECT_EQ(ADTask.DacReadPos, 6);
  ADTask.DacPending = 0;
  Mutex_Release(ADTask.Mutex);
  std::vector<int16_t> a(10), b(10);
  for (int i = 0; i < 10; ++i) {
    a[size_t(i)] = int16_t(100 + i);
    b[size_t(i)] = int16_t(200 + i);
  }
  int16_t* buffers[2] = {a.data(), b.data()};
  ASSERT_TRUE(AppendData_ADTimerTask(4, 2, 2, buffers, 1));  // 16 samples from position 6
  EXPECT_EQ(ring[20], 999);
  EXPECT_EQ(ring[21], 999);
  // Position 6.. : 100 200 100 200 | 101 201 101 201 | 102 202 102 202 | 103 203 (wraps) 103 203
  EXPECT_EQ(ring[6], 100);
  EXPECT_EQ(ring[18], 103);
  EXPECT_EQ(ring[19], 203);
  EXPECT_EQ(ring[0], 103);
  EXPECT_EQ(ring[1], 203);
  EXPECT_EQ(ADTask.DacPending, 16);
  // More than the free room would overwrite stimulus still to be output.
  EXPECT_FALSE(AppendData_ADTimerTask(2, 2, 2, buffers, 1));
  Stop_ADTimerTask();
  // Not open-ended: refused, nothing changes.
  std::vector<int16_t> ring2(20, 7);
  ASSERT_EQ(Start_ADTimerTask(ring2.data(), 0, 20, 0, 20, 4, 10e-6, 2, 0), 0);
  EXPECT_FALSE(AppendData_ADTimerTask(1, 2, 2, buffers, 1));
  EXPECT_EQ(ring2[0], 7);
  Stop_ADTimerTask();
}

TEST_F(ADTimerTask, AppendEndingAtTheRingsEndContinuesAtZero) {
  std::vector<int16_t> ring(8, 0);
  ASSERT_EQ(Start_ADTimerTask(ring.data(), 0, 1000000, 0, 8, 2, 10e-6, 2, 1), 0);
  Mutex_Lock(ADTask.Mutex);
  ADTask.DacPending = 0;
  ADTask.DacReadPos = 4;
  Mutex_Release(ADTask.Mutex);
  std::vector<int16_t> a = {1, 2, 3}, b = {11, 12, 13};
  int16_t* buffers[2] = {a.data(), b.data()};
  ASSERT_TRUE(AppendData_ADTimerTask(2, 1, 2, buffers, 1));
  EXPECT_EQ((ADTask.DacReadPos + ADTask.DacPending) % ADTask.DacRingLength, 0);
  EXPECT_EQ(ring[6], 2);
  EXPECT_EQ(ring[7], 12);
  Stop_ADTimerTask();
}

}  // namespace
