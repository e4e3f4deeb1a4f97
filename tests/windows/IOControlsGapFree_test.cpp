// The outputs by hand of the I/O control window while a gap-free series streams and while a
// series is acquired: refused with their alerts, and nothing reaches the interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FileCalls.h"
#include "GapFree.h"
#include "IOControls.h"
#include "ITC.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimRun.h"
#include "Strings.h"
#include "SweepSeriesFixture.h"
#include "TermIO.h"

namespace {

// Items 5 to 20 form one unbroken range, which lets the test walk it with a single loop; kDac0
// lies inside it.
constexpr int32_t kDigClear = 5, kDac0 = 13, kDac7 = 20;

class IOControlsGapFreeTest : public qm::test::SweepSeriesTest {
 protected:
  void SetUp() override {
    SweepSeriesTest::SetUp();
    InitModule_GapFree();
    const std::string folder = dir.file("tmp");
    ASSERT_TRUE(qm::platform::MakeFolder(folder));
    Assign_Strings(Settings_Setup.TempPath, folder);
  }
  void TearDown() override {
    // Reverses SetUp: the gap-free module is shut down while the base fixture it was set up on
    // still stands.
    Shutdown_GapFree();
    SweepSeriesTest::TearDown();
  }
  // Matches whole lines exactly, so even a trailing space in an expected alert counts.
  static int Count(const std::string& line) {
    const std::vector<std::string>& lines = qm::ConsoleAlertLines();
    return int(std::count(lines.begin(), lines.end(), line));
  }
};

TEST_F(IOControlsGapFreeTest, OutputsByHandAreRefusedWhileAStreamOrASeriesRuns) {
  OpenFile();
  StimulationRecord* s = Sequence("Stream", 1e-4, {0.01, 0.02, 0.01}, {0.0, -0.08, 0.0});
  s->GapFreeMode = true;
  s->NumberSweeps = 2;
  Refresh(s);
  char label[32] = "";
  InitAqDescr_StimRun();
  ASSERT_TRUE(SetupSweep_StimRun(label, s, true, 1, true, false, false))
      << qm::console_record::Text();
  ASSERT_TRUE(IsAcquiring_GapFree());
  // Alerts from the setup are dropped so that the exact count below covers only the calls that
  // follow.
  qm::ConsoleAlertLines().clear();
  for (int32_t item = kDigClear; item <= kDac7; ++item) EXPECT_TRUE(Refused_IOControls(item));
  // The neighbours 4 and 21 pin both ends of the range. They must add no alert either: the count
  // stays at 20 - 5 + 1 = 16.
  EXPECT_FALSE(Refused_IOControls(kDigClear - 1));
  EXPECT_FALSE(Refused_IOControls(kDac7 + 1));
  EXPECT_EQ(Count("DA- and AD-functions are NOT allowed during gap-free acquisition!"), 16);
  bool repeat = false;
  // The stream has to be over before the next part, so that only the AcquiringSeries flag can
  // cause the refusals there.
  EndOfSeries_StimRun(repeat, true);
  ASSERT_FALSE(IsAcquiring_GapFree());

  // A series being acquired: the items are refused, the exported outputs write nothing.
  State_StimBase.AcquiringSeries = true;
  qm::ConsoleAlertLines().clear();
  EXPECT_TRUE(Refused_IOControls(kDac0));
  EXPECT_EQ(Count("Function cannot run while acquiring a Series!"), 1);
  const uint16_t before = GetDigitalOutState_ITC();
  // Flipping the low eight bits guarantees a word that differs from the current one, e.g. 0x0003
  // becomes 0x00FC, so an unchanged state shows that nothing was written.
  SetDigs_IOControls(uint16_t(before ^ 0x00FF));
  EXPECT_EQ(GetDigitalOutState_ITC(), before);
  EXPECT_EQ(Count("cannot set the digital-in port during acquisition! "), 1);
  State_StimBase.AcquiringSeries = false;
  EXPECT_FALSE(Refused_IOControls(kDac0));
}

}  // namespace
