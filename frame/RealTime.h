#pragma once
// The program's one time scale, ProgramTime: LONGREAL seconds since 1 January 1990 00:00
// local time. The wall clock is read once at initialisation; from then on the time advances
// with the monotonic clock, so time stamps never jump while the program runs (Resync_RealTime
// shifts it when a caller finds the wall clock has moved). Also the date and time texts and
// waiting.

#include "SysTime.h"

#include <cstddef>
#include <cstdint>

extern double TicsPerSecs_RealTime; // 1000000.0
extern double StartupTime_RealTime; // ProgramTime at initialisation

// Seconds between the 1904 platform epoch and ProgramTime 0 (1 January 1990).
constexpr double ProgramEpoch_RealTime = 2713996800.0;

void InitModule_RealTime();
double GetTime_RealTime();
double GetTimeDiff_RealTime(); // wall-clock ProgramTime minus GetTime_RealTime()
void Resync_RealTime(double seconds);
double SecSinceMidnight_RealTime(double time);
double Midnight_RealTime();
// "hh:mm:ss" or "hh:mm:ss.mmm"; needs a text of highest index 12 or more, else "*"s.
void ToTime_RealTime(double time, char* text, int high, bool milliseconds);
// "yyyy/mm/dd" [" hh:mm:ss[.mmm]"]
void ToDate_RealTime(double time, char* text, int high, bool withTime, bool milliseconds);
// "dd-Mon-yyyy" [" hh:mm:ss[.mmm]"]
void ToAltDate_RealTime(double time, char* text, int high, bool withTime, bool milliseconds);
double FromDate_RealTime(const char* text, int high);
double FromTime_RealTime(const char* text, int high);
void Wait_RealTime(double seconds);

// The wall clock as a ProgramTime (no monotonic smoothing).
double WallProgramTime_RealTime();

#define QM_H(N) (static_cast<int>(N) - 1)
template <std::size_t N> void ToTime_RealTime(double t, char (&text)[N], bool ms) {
  ToTime_RealTime(t, text, QM_H(N), ms);
}
template <std::size_t N> void ToDate_RealTime(double t, char (&text)[N], bool withTime, bool ms) {
  ToDate_RealTime(t, text, QM_H(N), withTime, ms);
}
template <std::size_t N>
void ToAltDate_RealTime(double t, char (&text)[N], bool withTime, bool ms) {
  ToAltDate_RealTime(t, text, QM_H(N), withTime, ms);
}
template <std::size_t N> double FromDate_RealTime(const char (&text)[N]) {
  return FromDate_RealTime(text, QM_H(N));
}
template <std::size_t N> double FromTime_RealTime(const char (&text)[N]) {
  return FromTime_RealTime(text, QM_H(N));
}
#undef QM_H
