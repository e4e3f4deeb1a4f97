/*
 * Checks the memory estimate, the two console reports and the out-of-memory alert. The estimate is
 * compared as plain numbers. The reports and the alert are read back from the console record and
 * the alert list, which SetUp empties along with resetting the settings.
 */
#include <gtest/gtest.h>

#include <string>

#include "Alert.h"
#include "MemoryUsage.h"
#include "Setup.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "TermIO.h"

namespace {

class MemoryUsageTest : public ::testing::Test {
protected:
  void SetUp() override {
    ProgramKind_StimBase = 3;
    State_StimBase = {};
    InitSettings_SetupProcs(false);
    qm::console_record::Clear();
    qm::ResetAlertScript();
  }
};

TEST_F(MemoryUsageTest, EstimateOfTheDefaults) {
  // These asserts tie the literals passed below to the defaults: a changed default stops the test
  // here.
  ASSERT_EQ(Settings_Setup.NextMaxSamplePoints, 500000);
  ASSERT_EQ(Settings_Setup.NextMaxStimPoints, 2000000);
  ASSERT_EQ(Settings_Setup.MaxStimTraces, 5);
  const qm::MemoryEstimate e = qm::EstimateMemory(500000, 2000000, 5);
  EXPECT_EQ(e.StimFactor, 158);
  EXPECT_EQ(e.SampleFactor, 436);
  EXPECT_EQ(e.StimBytes, 316000000.0);
  EXPECT_EQ(e.SampleBytes, 218000000.0);
  // The two products add up to 534000000, so the total holds 24000000 bytes beyond them.
  EXPECT_EQ(e.TotalBytes, 558000000.0);
}

TEST_F(MemoryUsageTest, ShortStimulusFactors) {
  const qm::MemoryEstimate e = qm::EstimateMemory(500000, 800000, 9);
  // 90 + 12 * 9 traces = 198. For the defaults above the same sum gives 90 + 12 * 5 = 150, and 158
  // is 8 more.
  EXPECT_EQ(e.StimFactor, 198);
  EXPECT_EQ(e.SampleFactor, 452);
  // Large limits do not overflow: the products are formed in floating point.
  const qm::MemoryEstimate big = qm::EstimateMemory(2000000000, 2100000000, 255);
  // With 255 traces the factor is 90 + 3060 = 3150 and the product 6.615e12, far beyond 32 bits.
  EXPECT_EQ(big.StimBytes, 2100000000.0 * (90 + 12 * 255));
}

TEST_F(MemoryUsageTest, ConsoleReports) {
  CheckAtStart_MemoryUsage();
  EXPECT_EQ(qm::console_record::Text(), "");
  WriteUsage_MemoryUsage();
  const auto& lines = qm::console_record::Lines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "                          Factor    Bytes");
  EXPECT_EQ(lines[1].rfind("MaxSamplePoints", 0), 0u);
  EXPECT_NE(lines[1].find("   436"), std::string::npos);
  EXPECT_NE(lines[2].find("   158"), std::string::npos);
  EXPECT_NE(lines[4].find("558"), std::string::npos);
  EXPECT_EQ(lines[6].rfind("Free Space                      ", 0), 0u);
  qm::console_record::Clear();
  WriteAlloc_MemoryUsage();
  ASSERT_EQ(qm::console_record::Lines().size(), 1u);
  EXPECT_EQ(qm::console_record::Lines()[0].rfind("Allocate Memory:", 0), 0u);
  EXPECT_NE(qm::console_record::Lines()[0].find("B  -  Free:"), std::string::npos);
}

TEST_F(MemoryUsageTest, Alert) {
  ErrorAlert_MemoryUsage("ScratchVector could not be allocated.");
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0],
            "ScratchVector could not be allocated.\n\nThere seems to be insufficient memory on "
            "this computer for the present Configuration settings (memory = total available or "
            "\"virtual\").");
}

}  // namespace
