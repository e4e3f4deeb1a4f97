/*
 * Checks the program clock, whose times are seconds since the start of 1990 in local time, along
 * with its date texts, parsing and waiting. The fixture initialises the module before each test
 * and puts the real wall clock back afterwards. Tests that need a known time install a fixed clock
 * that reads one shared variable, and a scope object sets the time zone for a block.
 */
#include "RealTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <time.h>

namespace {

time_t gWallSeconds = 0;
void FixedWallClock(struct timespec& now) {
  now.tv_sec = gWallSeconds;
  now.tv_nsec = 0;
}

// Runs with a fixed zone and restores the machine's afterwards.
class ZoneScope {
public:
  explicit ZoneScope(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // Copied because a later setenv may invalidate the pointer that getenv returned.
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    // The C library takes up a changed TZ reliably only after tzset.
    tzset();
  }
  ~ZoneScope() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

private:
  bool had_ = false;
  std::string old_;
};

class RealTimeTest : public ::testing::Test {
protected:
  void SetUp() override { InitModule_RealTime(); }
  void TearDown() override { qm::RestoreWallClock_SysTime(); }
};

TEST_F(RealTimeTest, ProgramTimeCountsLocalSecondsSince1990) {
  qm::WallClock_SysTime = FixedWallClock;
  // 20 years with 5 leap days are 7305 days, and 7305 * 86400 = 631152000.
  gWallSeconds = 631152000; // 1990-01-01 00:00 UTC
  {
    ZoneScope utc("UTC");
    EXPECT_DOUBLE_EQ(WallProgramTime_RealTime(), 0.0);
  }
  {
    ZoneScope east("QMT-2"); // two hours east of Greenwich
    EXPECT_DOUBLE_EQ(LocalTimeCorrection(), 7200.0);
    EXPECT_DOUBLE_EQ(WallProgramTime_RealTime(), 7200.0);
    char text[32];
    ToDate_RealTime(WallProgramTime_RealTime(), text, true, false);
    EXPECT_STREQ(text, "1990/01/01 02:00:00");
  }
}

TEST_F(RealTimeTest, NeverJumpsWhenTheWallClockMoves) {
  qm::WallClock_SysTime = FixedWallClock;
  gWallSeconds = 1700000000;
  // SetUp ran this before the fixed clock was installed, so it runs again to start from the fixed
  // time.
  InitModule_RealTime();
  double last = GetTime_RealTime();
  EXPECT_NEAR(last, StartupTime_RealTime, 1.0);
  gWallSeconds += 3600; // the wall clock is set an hour ahead
  for (int i = 0; i < 1000; ++i) {
    double t = GetTime_RealTime();
    ASSERT_GE(t, last);
    last = t;
  }
  EXPECT_NEAR(last, StartupTime_RealTime, 1.0);
  EXPECT_NEAR(GetTimeDiff_RealTime(), 3600.0, 1.0);
  Resync_RealTime(3600.0);
  EXPECT_NEAR(GetTimeDiff_RealTime(), 0.0, 1.0);
}

TEST_F(RealTimeTest, DateAndTimeTexts) {
  // The fourth row rounds to 60.000 s and must carry into the minute, the fifth carries into the
  // next day. In the last, 10754 days leave 36672.5 s, which is 10:11:12.500.
  struct Case {
    double time;
    bool withTime, ms;
    const char* date;
    const char* alt;
  } cases[] = {
      {0.0, true, false, "1990/01/01 00:00:00", "01-Jan-1990 00:00:00"},
      {0.0, false, false, "1990/01/01", "01-Jan-1990"},
      {59.9996, true, true, "1990/01/01 00:01:00.000", "01-Jan-1990 00:01:00.000"},
      {86399.9996, true, true, "1990/01/02 00:00:00.000", "02-Jan-1990 00:00:00.000"},
      {929182272.5, true, true, "2019/06/12 10:11:12.500", "12-Jun-2019 10:11:12.500"},
  };
  for (const auto& c : cases) {
    char text[32];
    ToDate_RealTime(c.time, text, c.withTime, c.ms);
    EXPECT_STREQ(text, c.date);
    ToAltDate_RealTime(c.time, text, c.withTime, c.ms);
    EXPECT_STREQ(text, c.alt);
  }
  // Twelve characters and the NUL just fit; 3723.25 is 3600 + 2 * 60 + 3.25.
  char t13[13];
  ToTime_RealTime(3723.25, t13, true);
  EXPECT_STREQ(t13, "01:02:03.250");
  char t12[12];
  ToTime_RealTime(3723.25, t12, false);
  EXPECT_EQ(std::string(t12), std::string(11, '*'));
  // This form needs 20 characters and a NUL, so an array of 20 gets stars instead of a shortened
  // date.
  char alt20[20], alt21[21];
  ToAltDate_RealTime(0.0, alt20, true, false);
  EXPECT_EQ(std::string(alt20), std::string(19, '*'));
  ToAltDate_RealTime(0.0, alt21, true, false);
  EXPECT_STREQ(alt21, "01-Jan-1990 00:00:00");
  ToDate_RealTime(std::numeric_limits<double>::quiet_NaN(), alt21, true, false);
  EXPECT_STREQ(alt21, "n.a.");
}

TEST_F(RealTimeTest, ParsesBothDateForms) {
  double numeric = FromDate_RealTime("2019/03/05 10:11:12.5");
  EXPECT_EQ(FromDate_RealTime("05-Mar-2019 10:11:12.5"), numeric);
  EXPECT_EQ(FromDate_RealTime("05-mar-2019 10:11:12.5"), numeric);
  char text[32];
  ToDate_RealTime(numeric, text, true, true);
  EXPECT_STREQ(text, "2019/03/05 10:11:12.500");
  // An unknown month beginning with J reads as July. One with no match counts as the month before
  // January, hence December 2018.
  EXPECT_EQ(FromDate_RealTime("05-Jxx-2019"), FromDate_RealTime("2019/07/05"));
  EXPECT_EQ(FromDate_RealTime("05-Qqq-2019"), FromDate_RealTime("2018/12/05"));
  EXPECT_EQ(FromDate_RealTime("abc"), 0.0);
  EXPECT_EQ(FromDate_RealTime("05-Mar-19"), 0.0);
  // 10 * 3600 + 11 * 60 + 12.25 = 36672.25, counted from today's midnight.
  EXPECT_DOUBLE_EQ(FromTime_RealTime("10:11:12.25") - Midnight_RealTime(), 36672.25);
  EXPECT_NEAR(SecSinceMidnight_RealTime(2 * 86400.0 + 5.5), 5.5, 1e-6);
}

TEST_F(RealTimeTest, WaitsAtLeastTheTimeAsked) {
  double start = ElapsedSeconds();
  Wait_RealTime(0.01);
  // Only the lower bound is checked, since the scheduler may wake the thread late.
  EXPECT_GE(ElapsedSeconds() - start, 0.01);
  start = ElapsedSeconds();
  Wait_RealTime(0.05);
  EXPECT_GE(ElapsedSeconds() - start, 0.05);
}

} // namespace
