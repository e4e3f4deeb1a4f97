// Memory advised for sparse use: touching its beginning makes only small pages resident, so a
// buffer sized for the longest stimulus costs what a short sweep writes into it. The system's
// request to end the program (SIGTERM, SIGHUP) noted instead of ending the process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "SysPlatform.h"

namespace {

namespace pf = qm::platform;

// The resident pages of [block, block + size).
int64_t ResidentPages(void* block, std::size_t size) {
  const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in((size + page - 1) / page);
  if (::mincore(block, size, in.data()) != 0) return -1;
  int64_t n = 0;
  for (unsigned char c : in) n += c & 1;
  return n;
}

TEST(LargeMemory, SparseUseMakesOnlyTheTouchedPagesResident) {
  constexpr std::size_t kSize = std::size_t(8) << 20, kTouched = 100 * 1024;
  const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
  auto* block = static_cast<uint8_t*>(pf::TakeLargeMemory(kSize));
  ASSERT_NE(block, nullptr);
  // The allocator may hand back memory an earlier test in this process already touched: start
  // from no resident page, as a block fresh from the system.
  ASSERT_EQ(::madvise(block, kSize, MADV_DONTNEED), 0);
  ASSERT_EQ(ResidentPages(block, kSize), 0);
  // An inner range, as a buffer inside a pool block lies: its neighbours keep their advice.
  uint8_t* buffer = block + 1000;
  pf::AdviseSparseMemory(buffer, kSize - 2000);
  std::memset(buffer, 7, kTouched);
  const int64_t resident = ResidentPages(block, kSize);
  EXPECT_GT(resident, 0);
  // The touched bytes and at most the pages at either edge; a large page would be 2 MB.
  EXPECT_LE(resident * int64_t(page), int64_t(kTouched + 4 * page));
  // Dense again, the memory is whole and keeps what was written.
  pf::AdviseDenseMemory(buffer, kSize - 2000);
  EXPECT_EQ(buffer[0], 7);
  EXPECT_EQ(buffer[kTouched - 1], 7);
  pf::ReleaseLargeMemory(block, kSize);
}

// SIGTERM, SIGHUP and SIGINT (Ctrl-C in the terminal), caught, leave the process running and
// the signal noted (the first one that came), also when a thread other than the main one takes
// the signal; calls the signal comes into are restarted; one ignored from the start (nohup)
// stays ignored. The handlers are taken back afterwards.
TEST(EndSignals, AreNotedAndTheProgramGoesOn) {
  struct sigaction before[3] = {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &before[0]), 0);
  ASSERT_EQ(::sigaction(SIGHUP, nullptr, &before[1]), 0);
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &before[2]), 0);
  ASSERT_TRUE(pf::CatchEndSignals());
  pf::ForgetEndSignal();
  EXPECT_EQ(pf::EndSignalled(), 0);
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_EQ(pf::EndSignalled(), SIGTERM);
  EXPECT_EQ(pf::SignalName(pf::EndSignalled()), "SIGTERM");
  std::thread([] { (void)::raise(SIGHUP); }).join();
  EXPECT_EQ(pf::EndSignalled(), SIGTERM);  // the first request stands
  pf::ForgetEndSignal();
  std::thread([] { (void)::kill(::getpid(), SIGHUP); }).join();
  for (int i = 0; i < 1000 && pf::EndSignalled() == 0; ++i) ::usleep(1000);
  EXPECT_EQ(pf::EndSignalled(), SIGHUP);
  EXPECT_EQ(pf::SignalName(SIGHUP), "SIGHUP");
  pf::ForgetEndSignal();
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_EQ(pf::EndSignalled(), SIGINT);
  EXPECT_EQ(pf::SignalName(SIGINT), "SIGINT");
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &now), 0);
  EXPECT_NE(now.sa_flags & SA_RESTART, 0);
  // A signal the program was started to ignore (nohup) stays ignored.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGHUP, &ignore, nullptr), 0);
  ASSERT_TRUE(pf::CatchEndSignals());
  ASSERT_EQ(::sigaction(SIGHUP, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  pf::ForgetEndSignal();
  ASSERT_EQ(::raise(SIGHUP), 0);
  EXPECT_EQ(pf::EndSignalled(), 0);
  ASSERT_EQ(::sigaction(SIGTERM, &before[0], nullptr), 0);
  ASSERT_EQ(::sigaction(SIGHUP, &before[1], nullptr), 0);
  ASSERT_EQ(::sigaction(SIGINT, &before[2], nullptr), 0);
}

}  // namespace
