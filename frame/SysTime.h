#pragma once
// The platform's clocks and calendar, as the clock module (RealTime) reads them.
//
// Platform seconds count from 1 January 1904 00:00 of local time: the wall clock's Unix
// seconds plus 2082844800 plus the zone's offset from UTC. The calendar functions break
// platform seconds into fields and back without any further zone arithmetic, so a time
// stamp prints as the local time it was taken at.

#include <cstdint>
#include <ctime>

struct DateTimeRecord {
  int32_t Year;  // e.g. 2019
  int32_t Month; // 1 .. 12
  int32_t Day;   // 1 .. 31
  int32_t Hour;  // 0 .. 23
  int32_t Minute;
  int32_t Second;
  double Fraction; // seconds below one
};

// The zone as the time-of-day call reports it.
struct ZoneReport {
  int32_t MinutesWest; // minutes west of Greenwich, daylight saving not included
  bool DaylightSaving;
};

constexpr double UnixToPlatform_SysTime = 2082844800.0; // 1904-01-01 to 1970-01-01

double ElapsedSeconds(); // the monotonic clock, seconds
uint32_t Tick_Count();   // 1/60.1667 s ticks of the monotonic clock
void Mach_Sleep(double seconds);
void SleepSeconds(double seconds); // until an absolute monotonic deadline
void WaitSeconds(double seconds);  // sleeps, then polls the last 20 ms
double UTC_to_LocalTime(const ZoneReport& zone);
double LocalTimeCorrection();
double DateTimeSecs(); // platform seconds now
void SecondsToDateTime(double seconds, DateTimeRecord& fields);
double DateTimeToSeconds(const DateTimeRecord& fields);
double SecondsSinceMidnight(); // platform seconds of today's midnight

namespace qm {
// Reads the wall clock (Unix time). Tests replace it to move the wall clock.
using WallClockCall = void (*)(struct timespec& now);
extern WallClockCall WallClock_SysTime;
void RestoreWallClock_SysTime();
} // namespace qm
