#include <gtest/gtest.h>

#include <vector>

#include "ItcLibrary.h"
#include "SimItcDevices.h"
#include "ZelkGlue.h"

using namespace qm::platform;

namespace {

TEST(ZelkGlue, PassesCallsAndStatusesThrough) {
  ResetSimItcDevices();
  ManualSimClock clock;
  SetSimItcClock(&clock);
  std::vector<char> record(static_cast<size_t>(Zelk18_GetStructureSize()));
  ASSERT_FALSE(record.empty());
  RecordItcCalls(true);
  ASSERT_EQ(Zelk18_Open(record.data(), 0), 0);
  ASSERT_EQ(Zelk18_Initialize(record.data(), 0), 0);
  EXPECT_EQ(Zelk18_GetFIFOSize(record.data()), 262144);
  FailItcCall("ITC18_SetSequence", -77);
  int32_t words[1] = {0x4000 | 0x3800};
  EXPECT_EQ(Zelk18_SetSequence(record.data(), 1, words), -77);  // negative statuses too
  EXPECT_EQ(Zelk18_Close(record.data()), 0);
  EXPECT_STREQ(ItcCallLog(),
               "ITC18_Open ITC18_Initialize ITC18_GetFIFOSize ITC18_SetSequence ITC18_Close");

  std::vector<char> record16(static_cast<size_t>(Zelk16_GetStructureSize()));
  ASSERT_EQ(Zelk16_Open(record16.data(), 0), 0);
  ASSERT_EQ(Zelk16_Initialize(record16.data()), 0);
  char text[256] = {};
  Zelk16_GetStatusText(record16.data(), kItcNoResponse, text, 255);
  EXPECT_STREQ(text, ItcStatusMessage(kItcNoResponse));
  Zelk16_Close(record16.data());
  ResetSimItcDevices();
}

}  // namespace
