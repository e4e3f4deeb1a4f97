/*
 * Reads the monotonic and wall clocks and converts between clock seconds and calendar fields.
 * Durations and sleeps use the monotonic clock, so setting the wall clock does not disturb them.
 * Date functions read time through the replaceable WallClock_SysTime pointer and add the zone
 * offset once; the calendar conversions then treat the result as if it were UTC.
 */
#include "SysTime.h"

#include "SysPlatform.h"

#include <cerrno>
#include <cmath>
#include <time.h>

namespace {
void ReadWallClock(struct timespec& now) {
  clock_gettime(CLOCK_REALTIME, &now);
}

ZoneReport ZoneAt(time_t t) {
  struct tm local {};
  localtime_r(&t, &local);
  ZoneReport zone;
  zone.DaylightSaving = local.tm_isdst > 0;
  // Takes daylight saving out of the offset, since UTC_to_LocalTime adds it back: an offset of
  // 7200 s with daylight saving gives -60 here, and later 3600 + 3600 = 7200 s.
  zone.MinutesWest = -int32_t((local.tm_gmtoff - (zone.DaylightSaving ? 3600 : 0)) / 60);
  return zone;
}
} // namespace

namespace qm {
WallClockCall WallClock_SysTime = ReadWallClock;
void RestoreWallClock_SysTime() {
  WallClock_SysTime = ReadWallClock;
}
} // namespace qm

double ElapsedSeconds() { return qm::platform::MonotonicSeconds(); }

uint32_t Tick_Count() {
  // Going through 64 bits lets the count wrap modulo 2^32.
  return uint32_t(uint64_t(ElapsedSeconds() * 60.1667));
}

// On a thread started by ThreadStart the sleep also ends when the thread is asked to stop.
void SleepSeconds(double seconds) {
  // Written as a negation so that NaN returns here too.
  if (!(seconds > 0)) return;
  qm::platform::SleepUntilDeadline(seconds);
}

void Mach_Sleep(double seconds) {
  SleepSeconds(seconds);
}

void WaitSeconds(double seconds) {
  // The target is fixed before the sleep, so oversleeping shortens the polling instead of
  // lengthening the wait.
  double target = ElapsedSeconds() + seconds;
  if (seconds > 0.02) SleepSeconds(seconds - 0.02);
  while (ElapsedSeconds() < target) {
  }
}

double UTC_to_LocalTime(const ZoneReport& zone) {
  return -60.0 * zone.MinutesWest + (zone.DaylightSaving ? 3600.0 : 0.0);
}

double LocalTimeCorrection() {
  struct timespec now;
  qm::WallClock_SysTime(now);
  return UTC_to_LocalTime(ZoneAt(now.tv_sec));
}

double DateTimeSecs() {
  struct timespec now;
  qm::WallClock_SysTime(now);
  double zone = std::trunc(UTC_to_LocalTime(ZoneAt(now.tv_sec)));
  // Microsecond resolution, as the time-of-day call gives it.
  return zone + UnixToPlatform_SysTime + double(now.tv_sec) + double(now.tv_nsec / 1000) * 1e-6;
}

void SecondsToDateTime(double seconds, DateTimeRecord& fields) {
  // The fraction is dropped here, so Fraction comes back as 0.
  time_t t = time_t(std::trunc(seconds - UnixToPlatform_SysTime));
  struct tm cal {};
  gmtime_r(&t, &cal);
  fields.Year = cal.tm_year + 1900;
  fields.Month = cal.tm_mon + 1;
  fields.Day = cal.tm_mday;
  fields.Hour = cal.tm_hour;
  fields.Minute = cal.tm_min;
  fields.Second = cal.tm_sec;
  fields.Fraction = 0.0;
}

double DateTimeToSeconds(const DateTimeRecord& fields) {
  struct tm cal {};
  cal.tm_year = fields.Year - 1900;
  cal.tm_mon = fields.Month - 1;
  cal.tm_mday = fields.Day;
  cal.tm_hour = fields.Hour;
  cal.tm_min = fields.Minute;
  cal.tm_sec = fields.Second;
  // timegm applies no zone, which makes this the inverse of the gmtime_r above for whole seconds.
  return double(timegm(&cal)) + fields.Fraction + UnixToPlatform_SysTime;
}

double SecondsSinceMidnight() {
  DateTimeRecord today;
  SecondsToDateTime(DateTimeSecs(), today);
  today.Hour = today.Minute = today.Second = 0;
  today.Fraction = 0.0;
  return DateTimeToSeconds(today);
}
