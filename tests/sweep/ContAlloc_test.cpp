/*
 * Checks how the shared ADC and trace blocks are sized, divided among channels, reused and
 * refused. The fixture builds a one-channel stimulus, hangs it on the global AqDescr_StimRun and
 * sets small limits in State_StimBase; the allocator takes its input from those globals, and the
 * tests read the resulting addresses, sizes and counts back. Each test changes channels or limits
 * before it allocates. Since blocks and limits are global, teardown releases and resets them so
 * that no test inherits another's state.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Alert.h"
#include "Buffer.h"
#include "ContAlloc.h"
#include "PgfPool.h"
#include "ScriptedResponder.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "StimRun.h"
#include "Tree.h"

namespace {

class ContAllocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    InitModule_StimFile();
    InitModule_StimBase();
    InitModule_ContAlloc();
    qm::platform::SetScriptedResponses(true);
    qm::ResetAlertScript();
    // The ADC block's minimum comes from these two limits, 2 bytes x 20000 x 5 = 200000, and the
    // trace block's from MaxSamplePoints, 128 x 5000 = 640000 bytes.
    State_StimBase.MaxStimPoints = 20000;
    State_StimBase.StimBufferCount = 5;
    State_StimBase.MaxSamplePoints = 5000;
    State_StimBase.ScratchHeap = Create_Buffer("ContAllocTest.OR", BufferOrganization(2));
    tree = Define_Tree("ContAllocStim.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                       FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    root = Create_Tree(tree, nullptr);
    FillDefaultRoot_PgfPool(root);
    s = GenDefStimulus_PgfPool(tree, root, "Test");  // one channel, 3 x 10 ms at 50 us
    AqDescr_StimRun = {};
    // AllocateAdcAndTraceBuffers_ContAlloc has no stimulus parameter, so the series must be placed
    // here before it is called.
    AqDescr_StimRun.Stimulation = s;
  }
  void TearDown() override {
    DeallocateTraceAndAdcBuffers_ContAlloc();
    Shutdown_Tree(tree);
    AqDescr_StimRun = {};
    State_StimBase = StateRecord{};
    qm::ResetAlertScript();
  }
  // Children count from 1 and the cast is unchecked, so i must name an existing channel.
  StimChannelRecord* Channel(int32_t i) { return static_cast<StimChannelRecord*>(Get_Tree(s, i)); }
  // A channel read through channel 1's DA output.
  StimChannelRecord* AddAdChannel(uint8_t adcMode, int16_t adc, bool write) {
    // The new channel goes behind the existing ones: the first one added becomes Channel(2). The
    // defaults are filled in first, as they would otherwise overwrite the fields set below.
    auto* c = static_cast<StimChannelRecord*>(Create_Tree(tree, s));
    FillDefaultChannel_PgfPool(c);
    c->DacMode = 0;
    c->AdcMode = adcMode;
    c->AdcChannel = adc;
    c->Write = write;
    c->LinkChannel = 1;
    c->LeakStoreMode = 0;
    return c;
  }
  TreePtr tree = nullptr;
  void* root = nullptr;
  StimulationRecord* s = nullptr;
};

TEST_F(ContAllocTest, DigitalChannelsShareOneAdcBufferAndTheMinimumsHold) {
  Channel(1)->LeakStoreMode = 0;
  AddAdChannel(1, 1, true);
  AddAdChannel(3, 0, true);
  AddAdChannel(3, 1, false);
  AddAdChannel(3, 2, true);
  ASSERT_TRUE(AllocateAdcAndTraceBuffers_ContAlloc());
  // The three channels with AdcMode 3 take one buffer together, next to one for each of the two
  // analog channels. Traces are not shared, and the channel with Write off still gets one, hence
  // 5.
  EXPECT_EQ(AdcBufCount_ContAlloc(), 3);
  EXPECT_EQ(TrcBufCount_ContAlloc(), 5);
  EXPECT_EQ(AdcSizes[0], 600);
  EXPECT_EQ(AdcBufferAdr_ContAlloc(1), AdcBufferAdr_ContAlloc(0) + 600);
  // ADC buffers are numbered from 0, so 22 is the first index past the end; trace buffers are
  // numbered from 1 and end at 32.
  EXPECT_EQ(AdcBufferAdr_ContAlloc(22), nullptr);
  EXPECT_EQ(AdcTotalBytes, 2 * 20000 * 5);
  EXPECT_EQ(TrcTotalBytes, 128 * 5000);
  EXPECT_EQ(AdcBufArray_ContAlloc()[2], AdcBufferAdr_ContAlloc(2));
  // Trace buffer n is region n - 1, its samples 16 bytes in.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(TrcBufferAdr_ContAlloc(1)), TrcBuffer[0] + 16);
  // With 600 samples a region takes 4 x (600 + 4) = 2416 bytes, so the second buffer's samples
  // start at byte 2432.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(TrcBufferAdr_ContAlloc(2)),
            TrcBuffer[0] + 4 * (TrcSizes[0] + 4) + 16);
  EXPECT_EQ(AllocatedBytes_ContAlloc(1), 4 * TrcSizes[0]);
  EXPECT_EQ(TrcBufferAdr_ContAlloc(0), nullptr);
  EXPECT_EQ(TrcBufferAdr_ContAlloc(33), nullptr);
  EXPECT_EQ(AllocatedBytes_ContAlloc(33), 0);
}

TEST_F(ContAllocTest, StoredLeaksFollowEveryStoredMainTrace) {
  Channel(1)->LeakStoreMode = 2;
  s->NumberLeaks = 4;
  StimChannelRecord* second = AddAdChannel(1, 1, true);
  second->CompressionFactor = 2;
  ASSERT_TRUE(AllocateAdcAndTraceBuffers_ContAlloc());
  // Two main traces and five leak traces, one more than NumberLeaks.
  EXPECT_EQ(TrcBufCount_ContAlloc(), 7);
  EXPECT_EQ(TrcSizes[0], 600);
  EXPECT_EQ(TrcSizes[1], 300);  // the second main trace comes before the leaks
  for (int i = 2; i < 7; ++i) EXPECT_EQ(TrcSizes[i], 600) << i;
}

TEST_F(ContAllocTest, ASmallerSecondSeriesReusesBothBlocksWithoutClearing) {
  // The minimums shrink to 2 x 10 x 5 = 100 and 128 x 10 = 1280 bytes, so the 600 samples decide
  // the block sizes.
  State_StimBase.MaxStimPoints = 10;  // minimums below the series' needs
  State_StimBase.MaxSamplePoints = 10;
  ASSERT_TRUE(AllocateAdcAndTraceBuffers_ContAlloc());
  int16_t* adc = AdcBuffer[0];
  uint8_t* trc = TrcBuffer[0];
  const int32_t adcBytes = AdcTotalBytes, trcBytes = TrcTotalBytes;
  // These marks would be lost if the second call cleared the blocks.
  adc[5] = 1234;
  TrcBufferAdr_ContAlloc(1)[7] = 5.5f;

  Get_Tree(Channel(1), 1);
  StimSegmentRecord* seg = static_cast<StimSegmentRecord*>(Get_Tree(Channel(1), 3));
  // The third segment drops from 200 to 100 samples: 200 + 200 + 100 = 500.
  seg->Duration = 0.005;
  ASSERT_TRUE(AllocateAdcAndTraceBuffers_ContAlloc());
  EXPECT_EQ(AdcBuffer[0], adc);
  EXPECT_EQ(TrcBuffer[0], trc);
  EXPECT_EQ(AdcTotalBytes, adcBytes);
  EXPECT_EQ(TrcTotalBytes, trcBytes);
  EXPECT_EQ(adc[5], 1234);
  EXPECT_EQ(TrcBufferAdr_ContAlloc(1)[7], 5.5f);
  EXPECT_EQ(AdcSizes[0], 500);
}

TEST_F(ContAllocTest, TooManyBuffersAreRefusedWithoutTouchingTheBlocksOrTheTables) {
  ASSERT_TRUE(AllocateAdcAndTraceBuffers_ContAlloc());
  int16_t* adc = AdcBuffer[0];
  uint8_t* trc = TrcBuffer[0];
  for (int i = 1; i <= 22; ++i) AddAdChannel(1, int16_t(i % 16), true);  // 23 AD buffers
  EXPECT_FALSE(AllocateAdcAndTraceBuffers_ContAlloc());
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0], "Too many AD-Channels!");
  // The counter keeps the refused number, so it does not describe the blocks still in place.
  EXPECT_EQ(AdcBuffers, 23);
  EXPECT_EQ(AdcBuffer[0], adc);
  EXPECT_EQ(TrcBuffer[0], trc);

  // 23 AD traces, 10 more virtual ones: 33 trace buffers.
  for (int i = 2; i <= 23; ++i) Channel(i)->AdcMode = 4;
  // The earlier channels no longer use ADC buffers, which lets the call get past the AD limit and
  // reach the trace limit of 32.
  for (int i = 1; i <= 10; ++i) AddAdChannel(4, 0, false);
  qm::ResetAlertScript();
  EXPECT_FALSE(AllocateAdcAndTraceBuffers_ContAlloc());
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0], "Too many Traces!");
  EXPECT_EQ(TrcBuffers, 33);
  EXPECT_EQ(TrcBuffer[0], trc);
}

TEST_F(ContAllocTest, AContinuousSeriesKeepsTheTraceMinimumAndEqualSizes) {
  State_StimBase.MaxSamplePoints = 500000;
  ASSERT_TRUE(AllocateBuffers_ContAlloc(3, 2, 100000, 4000));
  // The minimum of 128 x 500000 bytes wins over the roughly 1.2 MB that three traces of 100000
  // points need.
  EXPECT_EQ(TrcTotalBytes, 64000000);
  EXPECT_EQ(TrcSizes[2], 100000);
  EXPECT_EQ(TrcSizes[3], 0);
  EXPECT_EQ(AdcSizes[1], 4000);
  EXPECT_EQ(AdcBufferAdr_ContAlloc(1), AdcBufferAdr_ContAlloc(0) + 4000);
  // A trace count of zero is refused.
  EXPECT_FALSE(AllocateBuffers_ContAlloc(0, 2, 10, 10));
}

// The system refuses blocks above 8 MB; the ADC block of this series is smaller.
void* SmallBlocksOnly(std::size_t size) { return size > (8u << 20) ? nullptr : std::malloc(size); }
// Must match the malloc in SmallBlocksOnly.
void ReleaseBlock(void* block, std::size_t) { std::free(block); }

TEST_F(ContAllocTest, AFailedAllocationSaysSoAndTheNextSeriesRetries) {
  State_StimBase.MaxSamplePoints = 500000;  // a trace block of 64 MB
  qm::SetBufferSystemAllocator(SmallBlocksOnly, ReleaseBlock);
  EXPECT_FALSE(AllocateAdcAndTraceBuffers_ContAlloc());
  qm::SetBufferSystemAllocator(nullptr, nullptr);
  // Only the trace block failed: its size reads 0, while the ADC block of 200000 bytes stays
  // allocated.
  EXPECT_EQ(TrcTotalBytes, 0);
  EXPECT_NE(AdcBuffer[0], nullptr);
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_NE(qm::AlertsShown()[0].find("Trace Buffers could not be allocated."), std::string::npos);
  State_StimBase.MaxSamplePoints = 5000;
  EXPECT_TRUE(AllocateAdcAndTraceBuffers_ContAlloc());
  EXPECT_NE(TrcBufferAdr_ContAlloc(1), nullptr);
}

// Sample and stimulus limits the configuration accepts make reserves beyond what one block
// counts: a series that fits still gets its buffers, with the largest block as the reserve.
TEST_F(ContAllocTest, TheLargestConfiguredLimitsStillAllocateASeriesThatFits) {
  // Unlimited, the reserves would be 128 x 104857600 = 13421772800 and 10 x 419430400 = 4194304000
  // bytes, both above INT32_MAX, where the totals stop.
  State_StimBase.MaxSamplePoints = 100 * 1048576;
  State_StimBase.MaxStimPoints = 400 * 1048576;
  ASSERT_TRUE(AllocateAdcAndTraceBuffers_ContAlloc());
  EXPECT_TRUE(qm::AlertsShown().empty());
  EXPECT_EQ(TrcTotalBytes, INT32_MAX);
  EXPECT_EQ(AdcTotalBytes, INT32_MAX);
  EXPECT_NE(TrcBufferAdr_ContAlloc(1), nullptr);
  ASSERT_TRUE(AllocateBuffers_ContAlloc(3, 2, 100000, 4000));
  EXPECT_EQ(TrcSizes[2], 100000);
}

}  // namespace
