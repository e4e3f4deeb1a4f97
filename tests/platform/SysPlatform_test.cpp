// Memory advised for sparse use: touching its beginning makes only small pages resident, so a
// buffer sized for the longest stimulus costs what a short sweep writes into it.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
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

}  // namespace
