#pragma once
// Thin platform-facing functions the modules call for what only the operating system can
// do: byte order, the beep, free disk space, starting another program, threads and mutexes,
// number formatting and reading, the monotonic clock and sleeping, the pointer warp and
// address arithmetic.

#include <cstddef>
#include <cstdint>

#include "SysTime.h"  // elapsed time and sleeping live with the clock

namespace qm::platform {
class Thread;
class Mutex;
}  // namespace qm::platform

using ThreadHandle = qm::platform::Thread*;
using MutexHandle = qm::platform::Mutex*;
using ThreadProc = void (*)();

// ---- byte order, beep, disk, programs ------------------------------------------------------

bool IsLittleEndian();
int OSHostByteOrder();  // 1 little-endian, 2 big-endian
void Sys_Beep(int duration);
// Free bytes of the volume holding the path; 0.0 when the path is longer than 1024 bytes or
// the volume cannot be queried.
double FreeDiskBytes(const char* path, int high);
// Starts the program at the path, without arguments (the text is not passed on) and never
// through a shell. TRUE when the path named an executable file and it was started.
bool ApplicationStart(const char* path, int high, const char* text, int textHigh, bool toFront);

template <std::size_t N> double FreeDiskBytes(const char (&path)[N]) {
  return FreeDiskBytes(path, int(N) - 1);
}
template <std::size_t N, std::size_t M>
bool ApplicationStart(const char (&path)[N], const char (&text)[M], bool toFront) {
  return ApplicationStart(path, int(N) - 1, text, int(M) - 1, toFront);
}

// ---- threads and mutexes -------------------------------------------------------------------

// Starts a thread that runs proc and ends when it returns; nullptr when none could be made.
// The integer is not used.
ThreadHandle ThreadStart(ThreadProc proc, int32_t unused = 0);
// Waits until the thread has ended and releases the handle (nullptr: nothing). The time
// limit is not used.
void ThreadEnd(ThreadHandle thread);
void ThreadEnd(ThreadHandle thread, double timeLimit);
// Asks the thread to stop and waits until it has ended, then releases the handle. The stop
// is cooperative: the thread's sleeps (SleepSeconds, Mach_Sleep) end at once, and its
// procedure leaves its loop when ThreadStopRequested() becomes true.
void ThreadKill(ThreadHandle thread);

MutexHandle Mutex_Create();
void Mutex_Destroy(MutexHandle mutex);
void Mutex_Lock(MutexHandle mutex);
void Mutex_Release(MutexHandle mutex);

namespace qm {
// True inside a thread started by ThreadStart once ThreadKill has asked it to stop.
bool ThreadStopRequested();
}  // namespace qm

// ---- number conversion ---------------------------------------------------------------------

// Status of StrToReal.
constexpr int StrToRealOK = 0;
constexpr int StrToRealOutOfRange = 1;
constexpr int StrToRealWrongFormat = 2;
constexpr int StrToRealEmpty = 3;

// Reads a long real with the C library's conversion (always with "." as the decimal point,
// whatever the user's locale). Empty or nil text: status 3 and the value unchanged. Otherwise
// the value is stored; status 2 when characters remain after the number or no number was
// read, else 1 on a range error, else 0.
void StrToReal(const char* text, int high, double& value, int& status);
template <std::size_t N> void StrToReal(const char (&text)[N], double& value, int& status) {
  StrToReal(text, int(N) - 1, value, status);
}

// Exponent form with the given significant digits ("%.*E", one digit before the point) and
// fixed form with the given decimals ("%.*f"). Both format into a 40-character work area
// (a longer result is cut to 40 characters) and copy at most high + 1 of its characters
// into the text; a result that fills the text carries no NUL.
constexpr int RealWorkArea = 40;
void RealToFloat(double x, int digits, char* text, int high);
void RealToFixed(double x, int decimals, char* text, int high);
template <std::size_t N> void RealToFloat(double x, int digits, char (&text)[N]) {
  RealToFloat(x, digits, text, int(N) - 1);
}
template <std::size_t N> void RealToFixed(double x, int decimals, char (&text)[N]) {
  RealToFixed(x, decimals, text, int(N) - 1);
}

// ---- checksums, addresses, pointer ---------------------------------------------------------

// One step of CRC-16/ARC (reflected polynomial 0xA001).
uint16_t CRC16_Compute(uint16_t crc, uint8_t byte);

inline void* AddADR(void* address, std::ptrdiff_t bytes) {
  return static_cast<char*>(address) + bytes;
}
inline const void* AddADR(const void* address, std::ptrdiff_t bytes) {
  return static_cast<const char*>(address) + bytes;
}
inline void* SubADR(void* address, std::ptrdiff_t bytes) {
  return static_cast<char*>(address) - bytes;
}
inline const void* SubADR(const void* address, std::ptrdiff_t bytes) {
  return static_cast<const char*>(address) - bytes;
}

// Moves the mouse pointer to global screen coordinates (nothing until a display exists).
void WarpTo(int horizontal, int vertical);
void WMInitialize();
