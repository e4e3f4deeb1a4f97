// The calibration record's defaults and the two linearisers.
#include "ZorvScale.h"

#include "ZorvAmpInit.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

// Tests the default calibration and the two routines that split a value into a table entry and a
// DAC word. All tests work on the global record through the reference s, which the fixture clears
// and reloads first. The linearisers change their arguments: the value becomes what the hardware
// would really give, and the table remembers the entry, where the next search starts. The order of
// calls within a test therefore matters.
class ZorvScaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&Scale_ZorvScale, 0, sizeof Scale_ZorvScale);
    LoadDefaults_ZorvScale();
  }
  ScaleRecord& s = Scale_ZorvScale;
};

TEST_F(ZorvScaleTest, DefaultsKeepTheSpareTableAndClearTexts) {
  std::strcpy(s.Remark, "old");
  std::strcpy(s.SerialNumber, "123456");
  // Nine is a marker: a reload must not touch this table, while it empties the texts and drops the
  // flag for a loaded file.
  s.SpareTable.Count = 9;
  ScaleFileLoaded_ZorvAmpInit = true;
  LoadDefaults_ZorvScale();
  EXPECT_FALSE(ScaleFileLoaded_ZorvAmpInit);
  EXPECT_EQ(s.Remark[0], 0);
  EXPECT_EQ(s.SerialNumber[0], 0);
  EXPECT_EQ(s.SpareTable.Count, 9);
  EXPECT_EQ(s.Ranges[2].TRangeSwitches, 2);
  EXPECT_EQ(s.Ranges[1].ProbeResistorSwitches, 2);
  EXPECT_EQ(s.Ranges[0].HFCompDac, 4095);
  EXPECT_DOUBLE_EQ(s.Ranges[2].Gain, 5.0e10);
  EXPECT_EQ(s.Ranges[1].TFastDacs[0], 255);
  EXPECT_DOUBLE_EQ(s.CFastTaus[15], 8.0e-6);
  EXPECT_EQ(s.CSlowTable.Count, 31);
  EXPECT_DOUBLE_EQ(s.CSlowTable.Offsets[31], 31 * 2048.0);
  EXPECT_GT(s.CSlowTable.Upper, 4095.0);
  EXPECT_LT(s.CSlowTable.Upper, 4095.000000001);
  EXPECT_EQ(s.GSeriesTable.Codes[0], 7);
  EXPECT_EQ(s.CCOffsetDacs[3], 2048);
  EXPECT_EQ(s.RefGainTrimDac, 2550);
  EXPECT_TRUE(s.Filter2Vars[1].HighQ);
}

// The search starts where the last conversion ended, so values near a boundary keep their
// entry; the returned value is what the chosen word gives.
TEST_F(ZorvScaleTest, LinearisersKeepTheirEntryNearABoundary) {
  struct Step {
    double a;
    int index, dac;
  };
  {
    AddLinType& t = s.CSlowTable;
    t.Index = 0;
    // Entries start 2048 apart but reach 4095 further, so they overlap. 5000 needs entry 1 (5000 -
    // 2048 = 2952); 3000 would fit entry 0 but stays in 1 with 952; 1000 lies below entry 1 and
    // goes back to 0.
    for (const Step st : {Step{5000, 1, 2952}, Step{3000, 1, 952}, Step{1000, 0, 1000}}) {
      double v = st.a / 10.0;
      AddLinearize_ZorvScale(v, 10.0, t);
      EXPECT_EQ(t.Index, st.index) << st.a;
      EXPECT_EQ(t.Dac, st.dac) << st.a;
      EXPECT_EQ(t.Code, st.index);
      EXPECT_DOUBLE_EQ(v, (t.Offsets[st.index] + st.dac) / 10.0);
    }
  }
  {
    MulLinType& t = s.GSeriesTable;
    t.Index = 0;
    // The same with factors: 5000 goes to entry 2 as 500 steps of 10, 3500 stays there as 350, and
    // 2000 drops to entry 1 as 2000 steps of 1.
    for (const Step st : {Step{5000, 2, 500}, Step{3500, 2, 350}, Step{2000, 1, 2000}}) {
      double v = st.a;
      MulLinearize_ZorvScale(v, 1.0, t);
      EXPECT_EQ(t.Index, st.index) << st.a;
      EXPECT_EQ(t.Dac, st.dac) << st.a;
      EXPECT_EQ(t.Code, t.Codes[st.index]);
      EXPECT_DOUBLE_EQ(v, st.dac * t.Factors[st.index]);
    }
  }
}

TEST_F(ZorvScaleTest, ValuesOutsideTheTableEndOnItsLimits) {
  double v = 1e9;
  AddLinearize_ZorvScale(v, 1.0, s.CSlowTable);
  EXPECT_EQ(s.CSlowTable.Index, 31);
  EXPECT_EQ(s.CSlowTable.Dac, 4095);
  v = 1e9;
  AddLinearize_ZorvScale(v, 1.0, s.CFast1Table);
  EXPECT_EQ(s.CFast1Table.Index, 7);
  EXPECT_EQ(s.CFast1Table.Dac, 255);
  // A negative value ends on entry 0 with word 0, and the caller's value is corrected to 0 as
  // well.
  v = -5;
  AddLinearize_ZorvScale(v, 1.0, s.CSlowTable);
  EXPECT_EQ(s.CSlowTable.Index, 0);
  EXPECT_EQ(s.CSlowTable.Dac, 0);
  EXPECT_EQ(v, 0);
  v = 1e9;
  MulLinearize_ZorvScale(v, 1.0, s.RsTable);
  EXPECT_EQ(s.RsTable.Index, 1);
  EXPECT_EQ(s.RsTable.Dac, 4095);
  // The top word times the factor of the last entry: 4095 * 10.
  EXPECT_DOUBLE_EQ(v, 40950);
  v = 0.2;
  MulLinearize_ZorvScale(v, 1.0, s.RsTable);
  EXPECT_EQ(s.RsTable.Dac, 0);
}

// A calibration read from a file may claim any count or index; the search stays inside.
TEST_F(ZorvScaleTest, DamagedCountsStayInsideTheTable) {
  // Count is the highest index, 31 for a table of 32 entries, so 1000 and 999 both point far
  // outside; the search must end on 31, or on 15 in the table of 16 factors.
  s.CSlowTable.Count = 1000;
  s.CSlowTable.Index = 999;
  double v = 1e12;
  AddLinearize_ZorvScale(v, 1.0, s.CSlowTable);
  EXPECT_EQ(s.CSlowTable.Index, 31);
  s.GSeriesTable.Count = 1000;
  s.GSeriesTable.Index = 1000;
  v = 1e12;
  MulLinearize_ZorvScale(v, 1.0, s.GSeriesTable);
  EXPECT_EQ(s.GSeriesTable.Index, 15);
  v = 1.0;
  MulLinearize_ZorvScale(v, 1.0, s.GSeriesTable);
  EXPECT_LE(s.GSeriesTable.Index, 15);
}

}  // namespace
