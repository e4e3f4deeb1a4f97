/*
 * Keeps the program's clock as one offset plus the monotonic counter, and converts times to and
 * from text. InitModule_RealTime has to run first, because it sets the offset that
 * GetTime_RealTime adds; Resync_RealTime later moves that same offset. The two date formatters
 * share one check and one time-of-day writer, which round separately but must agree at midnight.
 * The parsers walk the text with a single position that each number read moves past its separator.
 */
#include "RealTime.h"

#include "Strings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

double TicsPerSecs_RealTime = 1000000.0;
double StartupTime_RealTime = 0.0;

namespace {

double BootTime_2 = 0.0; // ProgramTime at the zero of the monotonic clock

// Platform seconds to ProgramTime and back, in 64 bits: no 32-bit wrap of the 1904 count.
double ToProgram(double platformSeconds) {
  return platformSeconds - ProgramEpoch_RealTime;
}
double ToPlatform(double programTime) {
  return programTime + ProgramEpoch_RealTime;
}

bool IsValid(double x) {
  return std::isfinite(x);
}

// Writes high stars and a NUL at index high, so the text must have high + 1 elements; a negative
// high writes nothing.
void Stars(char* text, int high) {
  if (high < 0) return;
  for (int i = 0; i < high; ++i)
    text[i] = '*';
  text[high] = 0;
}

void Put2(char* p, int v) {
  p[0] = char('0' + (v / 10) % 10);
  p[1] = char('0' + v % 10);
}

// Time of day from position p: 8 characters, or 12 with milliseconds, then NUL.
void AddTimeString_15(double time, char* text, int p, bool milliseconds) {
  double s = SecSinceMidnight_RealTime(time);
  int64_t secs = int64_t(std::trunc(s));
  // The added 0.0005 rounds to the nearest millisecond and can yield 1000, which the carries below
  // pass on: 23:59:59.9996 becomes 00:00:00.000.
  int64_t ms = int64_t(std::trunc(1000.0 * (0.0005 + s - double(secs))));
  // The hour is taken modulo 24 because the seconds since midnight can come out as a full 86400,
  // which then prints as 00:00:00.
  int64_t sec = secs % 60, min = (secs / 60) % 60, hour = (secs / 3600) % 24;
  if (ms >= 1000) ms -= 1000, ++sec;
  if (sec >= 60) sec -= 60, ++min;
  if (min >= 60) min -= 60, hour = (hour + 1) % 24;
  // A time before 1990 gives negative parts; they print as their magnitude.
  Put2(text + p, int(std::llabs(hour)));
  text[p + 2] = ':';
  Put2(text + p + 3, int(std::llabs(min)));
  text[p + 5] = ':';
  Put2(text + p + 6, int(std::llabs(sec)));
  int end = p + 8;
  if (milliseconds) {
    int v = int(std::llabs(ms));
    text[end] = '.';
    text[end + 1] = char('0' + v / 100 % 10);
    text[end + 2] = char('0' + v / 10 % 10);
    text[end + 3] = char('0' + v % 10);
    end += 4;
  }
  text[end] = 0;
}

// Shared by the two date formatters: FALSE when nothing more is to be written.
bool DateCheck_16(double time, char* text, int high, bool withTime, bool milliseconds,
                  DateTimeRecord& fields) {
  if (!IsValid(time)) {
    Assign_Strings(text, high, "n.a.");
    return false;
  }
  // Sized for the longer form, dd-Mon-yyyy: 11 characters, 20 with a blank and hh:mm:ss, 24 with
  // .mmm, the NUL going to that index. The yyyy/mm/dd form is one shorter but obeys the same
  // limits.
  int need = !withTime ? 11 : (milliseconds ? 24 : 20);
  if (high < need) {
    Stars(text, high);
    return false;
  }
  // Nearly half a millisecond is added so that the date turns over together with the rounded time
  // of day; without it 23:59:59.9996 would show 00:00:00.000 under the old date.
  SecondsToDateTime(ToPlatform(time) + 0.0004999, fields);
  return true;
}

void PutYear(char* p, int32_t year) {
  char buf[16];
  // Shorter years are padded with blanks on the left, so 987 gives " 987"; 12345 gives "2345".
  std::snprintf(buf, sizeof buf, "%4d", int(year));
  std::memcpy(p, buf, 4); // four positions; a year beyond 9999 keeps its last digits
  if (std::strlen(buf) > 4) std::memcpy(p, buf + std::strlen(buf) - 4, 4);
}

// Digits from pos while within the text; then one past the first non-digit.
int32_t ReadNumber(const char* text, int len, int& pos) {
  int64_t v = 0;
  while (pos < len && text[pos] >= '0' && text[pos] <= '9') {
    // The limit keeps the value within nine digits and so within int32_t; further digits are
    // skipped but still move pos.
    if (v < 100000000) v = v * 10 + (text[pos] - '0');
    ++pos;
  }
  // Moves on even at the end of the text, so fields that are missing read as 0 and the next call
  // stays past the end.
  ++pos;
  return int32_t(v);
}

// The fraction of a second behind the fields read: ".5" gives 0.5.
double ReadFraction(const char* text, int len, int pos) {
  // ReadNumber has already stepped over the separator, so the point is looked for at pos - 1. In
  // "12:30:05.25" pos is 9 after the seconds and text[8] is the point.
  if (pos <= 1 || pos - 1 >= len || text[pos - 1] != '.') return 0.0;
  double f = 0.0, scale = 0.1;
  int i = pos;
  if (i >= len || text[i] < '0' || text[i] > '9') return 0.0;
  while (i < len && text[i] >= '0' && text[i] <= '9') {
    f += (text[i] - '0') * scale;
    scale /= 10.0;
    ++i;
  }
  return f;
}

char Up(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

// Tells the months apart by as few letters as needed, in either case: a J followed by A is
// January, otherwise a third letter N means June and anything else July. An unknown first letter
// gives 0.
int32_t MonthFromName(const char* text, int len, int pos) {
  auto at = [&](int k) { return pos + k < len ? Up(text[pos + k]) : char(0); };
  switch (at(0)) {
  case 'A':
    return at(2) == 'R' ? 4 : 8;
  case 'D':
    return 12;
  case 'F':
    return 2;
  case 'J':
    return at(1) == 'A' ? 1 : (at(2) == 'N' ? 6 : 7);
  case 'M':
    return at(2) == 'R' ? 3 : 5;
  case 'N':
    return 11;
  case 'O':
    return 10;
  case 'S':
    return 9;
  default:
    return 0;
  }
}

// Both hyphens belong to the entry, so it fills positions 2 to 6 of the date and the year starts
// at 7.
constexpr char kMonths[12][6] = {"-Jan-", "-Feb-", "-Mar-", "-Apr-", "-May-", "-Jun-",
                                 "-Jul-", "-Aug-", "-Sep-", "-Oct-", "-Nov-", "-Dec-"};
constexpr char kNoMonth[6] = "-xxx-";

} // namespace

double WallProgramTime_RealTime() {
  return ToProgram(DateTimeSecs());
}

void InitModule_RealTime() {
  TicsPerSecs_RealTime = 1000000.0;
  // The offset must be set before StartupTime_RealTime is taken, since GetTime_RealTime adds it.
  BootTime_2 = WallProgramTime_RealTime() - ElapsedSeconds();
  StartupTime_RealTime = GetTime_RealTime();
}

double GetTime_RealTime() {
  return BootTime_2 + ElapsedSeconds();
}

double GetTimeDiff_RealTime() {
  return WallProgramTime_RealTime() - GetTime_RealTime();
}

// Passing the result of GetTimeDiff_RealTime brings the program's time back to the wall clock; a
// negative value sets it back. StartupTime_RealTime is not shifted along.
void Resync_RealTime(double seconds) {
  BootTime_2 += seconds;
}

double SecSinceMidnight_RealTime(double time) {
  const double day = 86400.00000000001;
  return time - std::trunc(time / day) * day;
}

double Midnight_RealTime() {
  return ToProgram(SecondsSinceMidnight());
}

void ToTime_RealTime(double time, char* text, int high, bool milliseconds) {
  if (!IsValid(time)) {
    Assign_Strings(text, high, "n.a.");
    return;
  }
  if (high < 12) {
    Stars(text, high);
    return;
  }
  AddTimeString_15(time, text, 0, milliseconds);
}

void ToDate_RealTime(double time, char* text, int high, bool withTime, bool milliseconds) {
  DateTimeRecord f;
  if (!DateCheck_16(time, text, high, withTime, milliseconds, f)) return;
  PutYear(text, f.Year);
  text[4] = '/';
  Put2(text + 5, f.Month);
  text[7] = '/';
  Put2(text + 8, f.Day);
  text[10] = 0;
  if (withTime) {
    text[10] = ' ';
    // Takes the time without the date's small addition, because the writer does its own rounding.
    AddTimeString_15(time, text, 11, milliseconds);
  }
}

void ToAltDate_RealTime(double time, char* text, int high, bool withTime, bool milliseconds) {
  DateTimeRecord f;
  if (!DateCheck_16(time, text, high, withTime, milliseconds, f)) return;
  Put2(text, f.Day);
  qm::PutBytes(text + 2, f.Month >= 1 && f.Month <= 12 ? kMonths[f.Month - 1] : kNoMonth);
  PutYear(text + 7, f.Year);
  text[11] = 0;
  if (withTime) {
    text[11] = ' ';
    AddTimeString_15(time, text, 12, milliseconds);
  }
}

double FromDate_RealTime(const char* text, int high) {
  int len = Length_Strings(text, high);
  // Text too short for a date gives 0.0, the same value as 1 January 1990 00:00, so a caller
  // cannot tell the two apart.
  if (len <= 3) return 0.0;
  DateTimeRecord f{};
  int pos = 0;
  // A hyphen at index 2 selects dd-Mon-yyyy; otherwise year, month and day are read as numbers
  // with any single non-digit between them.
  if (text[2] == '-') {
    if (len < 11) return 0.0;
    f.Day = ReadNumber(text, len, pos);
    f.Month = MonthFromName(text, len, pos);
    // Skips the three letters and the hyphen: in "05-Mar-2024" the month starts at 3 and the year
    // at 7.
    pos += 4;
    f.Year = ReadNumber(text, len, pos);
  } else {
    f.Year = ReadNumber(text, len, pos);
    f.Month = ReadNumber(text, len, pos);
    f.Day = ReadNumber(text, len, pos);
  }
  f.Hour = ReadNumber(text, len, pos);
  f.Minute = ReadNumber(text, len, pos);
  f.Second = ReadNumber(text, len, pos);
  f.Fraction = ReadFraction(text, len, pos);
  // The fields are local time already, as ProgramTime is: no zone is added.
  return ToProgram(DateTimeToSeconds(f));
}

// Missing fields count as 0 and no range is checked: "14:30" adds 52200 seconds to
// Midnight_RealTime().
double FromTime_RealTime(const char* text, int high) {
  int len = Length_Strings(text, high);
  int pos = 0;
  int32_t hour = ReadNumber(text, len, pos);
  int32_t minute = ReadNumber(text, len, pos);
  int32_t second = ReadNumber(text, len, pos);
  double fraction = ReadFraction(text, len, pos);
  return hour * 3600.0 + minute * 60.0 + second + fraction + Midnight_RealTime();
}

void Wait_RealTime(double seconds) {
  WaitSeconds(seconds);
}
