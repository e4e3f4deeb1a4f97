/*
 * Exercises the layer over the operating system: number texts, disk space, program starts,
 * threads, mutexes, clock, checksum and address arithmetic. The start tests run a small script and
 * look for the marker file it leaves in a temporary folder. The thread tests talk to their workers
 * through file-level atomics and a shared mutex handle, which are set before the threads that use
 * them start.
 */
#include <gtest/gtest.h>

#include "SystemServices.h"
#include "TempDir.h"

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

TEST(SystemServices, ByteOrder) {
  const uint32_t one = 1;
  unsigned char first;
  // Copies the byte at the lowest address, which holds the 1 only on a little-endian machine.
  std::memcpy(&first, &one, 1);
  EXPECT_EQ(IsLittleEndian(), first == 1);
  EXPECT_EQ(OSHostByteOrder(), first == 1 ? 1 : 2);
}

TEST(SystemServices, StrToRealStatus) {
  // A bad tail still delivers the number before it: "12abc" gives 12 together with the
  // wrong-format status.
  struct Case {
    const char* text;
    double value;
    int status;
  } cases[] = {
      {"12.5", 12.5, StrToRealOK},
      {"12abc", 12, StrToRealWrongFormat},
      {"abc", 0, StrToRealWrongFormat},
      {"1e999", HUGE_VAL, StrToRealOutOfRange},
  };
  for (const Case& c : cases) {
    // Neither start value is an expected result, so a call that leaves them untouched fails the
    // case.
    double v = 7;
    int status = -1;
    StrToReal(c.text, static_cast<int>(std::strlen(c.text)), v, status);
    EXPECT_EQ(status, c.status) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  double v = 7;
  int status = -1;
  // Empty text leaves the value alone, unlike "abc", which sets it to 0. A null pointer counts as
  // empty even with a length of 10.
  StrToReal("", 0, v, status);
  EXPECT_EQ(status, StrToRealEmpty);
  EXPECT_EQ(v, 7);
  StrToReal(nullptr, 10, v, status);
  EXPECT_EQ(status, StrToRealEmpty);
}

TEST(SystemServices, NumberTextsIgnoreTheUserLocale) {
  // A locale with a decimal comma must not change the program's number texts.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because the next setlocale call may overwrite the returned string.
  const std::string saved = old ? old : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale";
  char t[16];
  RealToFixed(1.5, 2, t);
  double v = 0;
  int status = -1;
  StrToReal("2.25", 4, v, status);
  // The locale belongs to the whole process, so it is put back before any check.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_STREQ(t, "1.50");
  EXPECT_EQ(status, StrToRealOK);
  EXPECT_EQ(v, 2.25);
}

TEST(SystemServices, RealFormatting) {
  char t[16];
  // The 3 counts significant digits, giving 1.23, whereas the digit count of RealToFixed applies
  // after the decimal point.
  RealToFloat(1234.5, 3, t);
  EXPECT_STREQ(t, "1.23E+03");
  RealToFixed(-2.345, 1, t);
  EXPECT_STREQ(t, "-2.3");
  char four[4];
  RealToFloat(1234.5, 3, four);
  EXPECT_EQ(std::string(four, 4), "1.23");  // fills the text, no NUL
  char big[64];
  // The filler shows how far the call wrote.
  std::memset(big, '#', sizeof big);
  RealToFixed(1.0, 50, big);  // longer than the work area: cut to 40 characters
  EXPECT_EQ(std::string(big, 40), "1." + std::string(38, '0'));
  EXPECT_NE(big[40], '#');  // a NUL follows the 40 characters
}

TEST(SystemServices, FreeDiskBytes) {
  qm::test::TempDir dir;
  EXPECT_GT(FreeDiskBytes(dir.path().c_str(), static_cast<int>(dir.path().size())), 0.0);
  const char missing[] = "/no/such/volume/here";
  // A path that can't be queried gives 0.0, with no separate error status.
  EXPECT_EQ(FreeDiskBytes(missing), 0.0);
  std::string tooLong = dir.path() + "/" + std::string(1100, 'a');
  EXPECT_EQ(FreeDiskBytes(tooLong.c_str(), static_cast<int>(tooLong.size())), 0.0);
}

TEST(SystemServices, ApplicationStartRunsOnlyExecutableFilesWithoutAShell) {
  qm::test::TempDir dir;
  const std::string marker = dir.file("ran");
  // A script that leaves a marker proves the program ran.
  const std::string script = dir.file("tool.sh");
  qm::test::WriteFileBytes(script, "#!/bin/sh\ntouch '" + marker + "'\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  EXPECT_TRUE(ApplicationStart(script.c_str(), static_cast<int>(script.size()), "", 0, false));
  // The script may still be running when the call returns, so the marker is awaited for up to 200
  // * 0.01 = 2 s.
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) SleepSeconds(0.01);
  EXPECT_TRUE(std::filesystem::exists(marker));

  // A path with shell syntax names a file; nothing is interpreted.
  const std::string injected = script + "; touch " + dir.file("injected");
  EXPECT_FALSE(ApplicationStart(injected.c_str(), static_cast<int>(injected.size()), "", 0, true));
  // The false result alone would not prove this, as a shell could have run the touch and still
  // reported failure.
  EXPECT_FALSE(std::filesystem::exists(dir.file("injected")));
  EXPECT_FALSE(ApplicationStart(dir.path().c_str(), static_cast<int>(dir.path().size()), "", 0,
                                true));  // a folder
  const std::string plain = dir.file("plain.txt");
  qm::test::WriteFileBytes(plain, "x");
  EXPECT_FALSE(ApplicationStart(plain.c_str(), static_cast<int>(plain.size()), "", 0, true));
}

TEST(SystemServices, ApplicationStartAndFreeSpaceTakeAPathWithAccentedLetters) {
  qm::test::TempDir dir;
  // "Müller" as the program holds it (Mac Roman) and as the system names the folder (UTF-8).
  const std::string folder = dir.file("M\xC3\xBCller"), held = dir.file("M\x9Fller");
  std::filesystem::create_directory(folder);
  const std::string marker = dir.file("ran");
  const std::string script = folder + "/tool.sh";
  qm::test::WriteFileBytes(script, "#!/bin/sh\ntouch '" + marker + "'\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // No folder with these Mac Roman bytes was created, so the start succeeds only if the path is
  // converted to UTF-8 first.
  const std::string path = held + "/tool.sh";
  EXPECT_TRUE(ApplicationStart(path.c_str(), static_cast<int>(path.size()), "", 0, false));
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) SleepSeconds(0.01);
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_GT(FreeDiskBytes(held.c_str(), static_cast<int>(held.size())), 0.0);
}

namespace {
std::atomic<int> loops{0};
std::atomic<bool> finished{false};
void PollingBody() {
  while (!qm::ThreadStopRequested()) {
    ++loops;
    SleepSeconds(10.0);  // a stop request ends the sleep at once
  }
  // Reached only by leaving the loop, so it proves that the body ran to its end and was not cut
  // off.
  finished = true;
}
std::atomic<int> counter{0};
// A plain handle, so it must be set before the counting threads start and stay valid until both
// have ended.
MutexHandle sharedMutex = nullptr;
void CountingBody() {
  for (int i = 0; i < 10000; ++i) {
    Mutex_Lock(sharedMutex);
    // A separate load and store, not one atomic increment. Without the mutex both threads could
    // read 5 and both write 6, losing a count; the atomic type only keeps such a race defined.
    counter = counter + 1;
    Mutex_Release(sharedMutex);
  }
}
}  // namespace

TEST(SystemServices, ThreadKillStopsASleepingThreadCooperatively) {
  ThreadKill(nullptr);
  ThreadEnd(nullptr);
  loops = 0;
  finished = false;
  ThreadHandle t = ThreadStart(PollingBody, 0);
  // Stops the test here, because the wait below would never end without a running thread.
  ASSERT_NE(t, nullptr);
  while (loops == 0) SleepSeconds(0.001);
  const double start = ElapsedSeconds();
  ThreadKill(t);
  // Checked without waiting, so ThreadKill must return only after the body has finished.
  EXPECT_TRUE(finished);
  EXPECT_LT(ElapsedSeconds() - start, 5.0);  // did not sit out the 10 s sleep
}

TEST(SystemServices, MutexGuardsSharedData) {
  sharedMutex = Mutex_Create();
  ASSERT_NE(sharedMutex, nullptr);
  counter = 0;
  ThreadHandle a = ThreadStart(CountingBody);
  ThreadHandle b = ThreadStart(CountingBody);
  // Both threads must have ended before the counter is read and the mutex destroyed.
  ThreadEnd(a);
  ThreadEnd(b, 1.0);
  EXPECT_EQ(counter, 20000);
  Mutex_Destroy(sharedMutex);
  // Null handles must be accepted and ignored.
  Mutex_Lock(nullptr);
  Mutex_Release(nullptr);
  Mutex_Destroy(nullptr);
}

TEST(SystemServices, ClockAndWaiting) {
  const double a = ElapsedSeconds();
  WaitSeconds(0.03);
  const double b = ElapsedSeconds();
  EXPECT_GE(b - a, 0.03);
  // Ticks run at 60.1667 a second. Dividing by 60 compares groups of ticks, so readings of 125 and
  // 126 both give 2.
  EXPECT_EQ(Tick_Count() / 60, static_cast<uint32_t>(ElapsedSeconds() * 60.1667) / 60);
}

TEST(SystemServices, Crc16Arc) {
  uint16_t crc = 0;
  // Each result is fed into the next call, starting from 0; 0xBB3D is the published check value of
  // CRC-16/ARC for these nine digits.
  for (char c : std::string("123456789")) crc = CRC16_Compute(crc, static_cast<uint8_t>(c));
  EXPECT_EQ(crc, 0xBB3D);
}

TEST(SystemServices, AddressArithmeticAndWarp) {
  char buf[16];
  // Offsets count bytes, and 8 - 3 reaches the same address as 0 + 5.
  EXPECT_EQ(AddADR(buf, 5), buf + 5);
  EXPECT_EQ(SubADR(buf + 8, 3), buf + 5);
  WarpTo(10, 20);  // no display stand-in yet: does nothing
  WMInitialize();
}
