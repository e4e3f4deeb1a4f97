#include "SystemServices.h"

#include "IOBase.h"
#include "SysPlatform.h"

#include <bit>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

namespace {

// Number texts are the program's own format: "." is the decimal point whatever the user's
// locale says (the toolkit may switch LC_NUMERIC to the system's setting).
locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

class CNumbers {
 public:
  CNumbers() : previous_(CLocale() != nullptr ? uselocale(CLocale()) : nullptr) {}
  ~CNumbers() {
    if (previous_ != nullptr) uselocale(previous_);
  }
  CNumbers(const CNumbers&) = delete;
  CNumbers& operator=(const CNumbers&) = delete;

 private:
  locale_t previous_;
};

void CopyFormatted(const char* work, char* text, int high) {
  if (text == nullptr || high < 0) return;
  const int capacity = high + 1 < RealWorkArea ? high + 1 : RealWorkArea;
  int i = 0;
  while (i < capacity && work[i] != '\0') {
    text[i] = work[i];
    ++i;
  }
  if (i <= high) text[i] = '\0';
}

// Formats into the work area; the extra byte keeps the C library's NUL so that a 40-character
// result stays whole and longer ones are cut to 40.
void FormatReal(const char* format, int precision, double x, char* text, int high) {
  char work[RealWorkArea + 1];
  {
    CNumbers c;
    std::snprintf(work, sizeof work, format, precision, x);
  }
  CopyFormatted(work, text, high);
}

}  // namespace

bool IsLittleEndian() { return std::endian::native == std::endian::little; }

int OSHostByteOrder() { return IsLittleEndian() ? 1 : 2; }

void Sys_Beep(int duration) { qm::platform::SystemBeep(duration); }

double FreeDiskBytes(const char* path, int high) {
  if (path == nullptr || high < 0) return 0.0;
  int n = 0;
  while (n <= high && path[n] != '\0') ++n;
  if (n > 1024) return 0.0;
  const double bytes =
      qm::platform::FreeBytesOnVolume(qm::ToOSPath(std::string_view(path, static_cast<size_t>(n))));
  return bytes < 0 ? 0.0 : bytes;
}

bool ApplicationStart(const char* path, int high, const char* text, int textHigh, bool toFront) {
  (void)text;
  (void)textHigh;
  (void)toFront;  // no window manager control here; the program decides its own stacking
  if (path == nullptr || high < 0) return false;
  int n = 0;
  while (n <= high && path[n] != '\0') ++n;
  // The path is the program's text; the system takes its own form of the name.
  return qm::platform::StartProgram(qm::ToOSPath(std::string_view(path, static_cast<size_t>(n))),
                                    {});
}

ThreadHandle ThreadStart(ThreadProc proc, int32_t) { return qm::platform::StartThread(proc); }

void ThreadEnd(ThreadHandle thread) { qm::platform::JoinThread(thread); }

void ThreadEnd(ThreadHandle thread, double) { qm::platform::JoinThread(thread); }

void ThreadKill(ThreadHandle thread) {
  if (thread == nullptr) return;
  qm::platform::RequestStop(thread);
  qm::platform::JoinThread(thread);
}

MutexHandle Mutex_Create() { return qm::platform::CreateMutex(); }
void Mutex_Destroy(MutexHandle mutex) { qm::platform::DestroyMutex(mutex); }
void Mutex_Lock(MutexHandle mutex) { qm::platform::LockMutex(mutex); }
void Mutex_Release(MutexHandle mutex) { qm::platform::UnlockMutex(mutex); }

namespace qm {
bool ThreadStopRequested() { return platform::StopRequested(); }
}  // namespace qm

void StrToReal(const char* text, int high, double& value, int& status) {
  if (text == nullptr || high < 0 || text[0] == '\0') {
    status = StrToRealEmpty;
    return;
  }
  int n = 0;
  while (n <= high && text[n] != '\0') ++n;
  // The library needs a terminated copy; texts of numbers are short, long ones go to the heap.
  char small[128];
  std::string large;
  const char* s = small;
  if (n < static_cast<int>(sizeof small)) {
    std::memcpy(small, text, static_cast<size_t>(n));
    small[n] = '\0';
  } else {
    large.assign(text, static_cast<size_t>(n));
    s = large.c_str();
  }
  char* end = nullptr;
  double v;
  int err;
  {
    CNumbers c;
    errno = 0;
    v = std::strtod(s, &end);
    err = errno;
  }
  value = v;
  if (end == s || *end != '\0') {
    status = StrToRealWrongFormat;
  } else if (err == ERANGE) {
    status = StrToRealOutOfRange;
  } else {
    status = StrToRealOK;
  }
}

void RealToFloat(double x, int digits, char* text, int high) {
  FormatReal("%.*E", digits > 1 ? digits - 1 : 0, x, text, high);
}

void RealToFixed(double x, int decimals, char* text, int high) {
  FormatReal("%.*f", decimals > 0 ? decimals : 0, x, text, high);
}

namespace {
constexpr auto MakeCrcTable() {
  struct Table {
    uint16_t v[256];
  } t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xA001u : crc >> 1;
    t.v[i] = static_cast<uint16_t>(crc);
  }
  return t;
}
constexpr auto CrcTable = MakeCrcTable();
}  // namespace

uint16_t CRC16_Compute(uint16_t crc, uint8_t byte) {
  return static_cast<uint16_t>((crc >> 8) ^ CrcTable.v[(crc ^ byte) & 0xFF]);
}

void WarpTo(int horizontal, int vertical) { qm::platform::WarpPointer(horizontal, vertical); }

void WMInitialize() {}
