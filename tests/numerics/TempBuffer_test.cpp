/*
 * Checks the lending of sample arrays, one for each trace index, from a heap made on first use.
 * Each slot remembers its last trace, and the same-trace flag tells the caller whether that
 * trace's samples are still there. The tests follow this memory through reuse, clearing, bad
 * indexes, refusal and a failed allocation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Buffer.h"
#include "SmallBufferPool.h"
#include "Pulsed.h"
#include "StimBase.h"
#include "TempBuffer.h"
#include "TermIO.h"

namespace {

class TempBufferTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitModule_Buffer();
    InitModule_TempBuffer();
    qm::ConsoleAlertLines().clear();
    State_StimBase = {};
    State_StimBase.MaxSamplePoints = 1000;
    // Both traces match the limit of 1000 points, which at 4 bytes each gives the 4000 bytes
    // checked in Lend.
    a.DataPoints = b.DataPoints = 1000;
  }
  void TearDown() override {
    Shutdown_TempBuffer();
    InitModule_Buffer();
    State_StimBase = {};
  }
  // Lends and gives the same-trace flag; the lending must succeed.
  bool Lend(TraceRecord& t, int32_t index) {
    float* buffer = nullptr;
    int32_t bytes = 0;
    // Preset to the opposite of a first lending, so a flag left unwritten is noticed.
    bool same = true;
    EXPECT_TRUE(Get_TempBuffer(&t, index, buffer, bytes, same));
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(bytes, 4000);
    last = buffer;
    return same;
  }
  TraceRecord a{}, b{};
  float* last = nullptr;
};

TEST_F(TempBufferTest, TheSameTraceFindsItsSamplesStillThere) {
  EXPECT_FALSE(Lend(a, 1));
  EXPECT_TRUE(Lend(a, 1));
  float* slot1 = last;
  EXPECT_FALSE(Lend(b, 1));
  // The address is unchanged, but b has used the slot since, so a's samples count as lost.
  EXPECT_FALSE(Lend(a, 1));
  EXPECT_EQ(last, slot1);
  EXPECT_FALSE(Lend(b, 2)); // each trace count has its own array
  EXPECT_NE(last, slot1);
  EXPECT_TRUE(Lend(a, 1));
  Clear_TempBuffer();
  EXPECT_NE(TempBuffer_TempBuffer, nullptr); // the heap stays
  EXPECT_FALSE(Lend(a, 1));
}

TEST_F(TempBufferTest, AnIndexOutOfRangeLendsSlotOneAsANewTrace) {
  EXPECT_FALSE(Lend(a, 1));
  float* slot1 = last;
  // Valid indexes run from 1 to 32. The repeated 0 shows that even the same trace is treated as
  // new.
  for (int32_t index : {0, 0, 33, -4}) {
    EXPECT_FALSE(Lend(a, index)) << index;
    EXPECT_EQ(last, slot1);
  }
}

TEST_F(TempBufferTest, ATraceLongerThanTheLimitIsRefusedBeforeAnyHeapIsMade) {
  a.DataPoints = 1001;
  float* buffer = nullptr;
  int32_t bytes = 0;
  bool same = true;
  EXPECT_FALSE(Get_TempBuffer(&a, 1, buffer, bytes, same));
  EXPECT_EQ(buffer, nullptr);
  EXPECT_FALSE(same);
  EXPECT_EQ(TempBuffer_TempBuffer, nullptr);
  EXPECT_EQ(qm::ConsoleAlertLines(),
            (std::vector<std::string>{"Number of data cannot be > Max. Sample Points!"}));
}

TEST_F(TempBufferTest, AFailedAllocationStartsOverWithANewHeap) {
  // A pool of one 400 KB block that cannot grow; arrays of 160 KB.
  qm::test::SmallBufferPool();
  State_StimBase.MaxSamplePoints = 40000;
  // Arrays are sized by the 40000-point limit, not by these 10 points, so at most two fit in the
  // block.
  a.DataPoints = 10;
  float* buffer = nullptr;
  int32_t bytes = 0;
  bool same = false;
  int32_t lent = 0;
  for (int32_t slot = 1; slot <= 32 && Get_TempBuffer(&a, slot, buffer, bytes, same); ++slot)
    ++lent;
  EXPECT_GE(lent, 1);
  EXPECT_LT(lent, 32);
  EXPECT_EQ(qm::ConsoleAlertLines(),
            (std::vector<std::string>{"Error: temp. data buffer could not be allocated."}));
  EXPECT_EQ(TempBuffer_TempBuffer, nullptr);
  for (float* start : TempStart_TempBuffer)
    EXPECT_EQ(start, nullptr);
  EXPECT_TRUE(Get_TempBuffer(&a, 1, buffer, bytes, same));
  // Trace a held slot 1 before the failure, but the new heap has no memory of it.
  EXPECT_FALSE(same);
}

} // namespace
