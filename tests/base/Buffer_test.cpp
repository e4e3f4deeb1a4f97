/*
 * Checks a store of named buffers, arranged in slash-separated directories, together with the
 * memory pool that supplies their blocks. The fixture reinitialises the module around each test,
 * so names, pool and alerts start afresh. The pool takes its first block on the first call that
 * needs it, so a test that limits memory must install the allocator and set the size variables
 * before that call. Outcomes are then read from the returned handles, the pool totals, the alerts
 * shown and the list of sizes the allocator was asked for.
 */
#include <gtest/gtest.h>

#include "Alert.h"
#include "Buffer.h"
#include "MacEnv.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A system allocator that grants blocks up to a limit and records every size asked.
std::vector<std::size_t> asked;
// Largest request that is granted, in bytes; 0 refuses every request for memory.
std::size_t grantLimit = 0;

// The size is recorded before the limit is tested, so refused attempts count too, and it is
// recorded as asked, before rounding. The rounding gives aligned_alloc a multiple of its
// alignment: 17 becomes 32, 16 stays 16.
void* LimitedAllocate(std::size_t size) {
  asked.push_back(size);
  if (size > grantLimit) return nullptr;
  return std::aligned_alloc(16, (size + 15) & ~std::size_t(15));
}
// Memory from aligned_alloc goes back through free, which needs no size.
void LimitedRelease(void* block, std::size_t) { std::free(block); }

// Keeps the module, the alert script and the allocator record in a known state for each test.
class BufferTest : public ::testing::Test {
 protected:
  // Some tests call this again halfway to start a second scenario, so it must reset everything
  // they count: alerts shown, the termination flag and the recorded requests.
  void SetUp() override {
    InitModule_Buffer();
    qm::ResetAlertScript();
    Terminated_MacEnv = false;
    asked.clear();
  }
  void TearDown() override { InitModule_Buffer(); }

  // The allocator hooks are plain functions and cannot carry state, so the limit reaches them
  // through a global.
  void Limit(std::size_t limit) {
    grantLimit = limit;
    qm::SetBufferSystemAllocator(LimitedAllocate, LimitedRelease);
  }
  // A small first block (400 KB) that draws no warning.
  void SmallPool(std::size_t limit = 1u << 30) {
    // The three sizes are in kilobytes: 400 gives a first block of 409600 bytes. They must be set
    // before the first use of the pool.
    Limit(limit);
    DefBufferHeap_Buffer = 400;
    DefBufferHeapMin_Buffer = 300;
    DefAllocHeapMin_Buffer = 400;
  }
  // Gives the total segment bytes of one buffer and drops the segment count and the free figures.
  static int64_t SegmentBytes(BufferHandle h) {
    int64_t seg, fr;
    int32_t sc, fc;
    GetSize_Buffer(h, seg, sc, fr, fc);
    return seg;
  }
  static std::string Spec(BufferHandle h) {
    char s[80];
    GetSpec_Buffer(h, s);
    return s;
  }
};

std::vector<std::string> scanned;
// The scan takes a plain function, so names are gathered in a global that the caller clears first.
// The array holds the longest stored name, 31 characters, and its NUL.
void Collect(BufferHandle h) {
  char n[32];
  GetName_Buffer(h, n);
  scanned.emplace_back(n);
}

}  // namespace

// A block allocated for sparse use, taken from new pool memory, costs what is touched of it:
// the pool's own free-list record at its start no longer clears a whole large page.
TEST_F(BufferTest, ASparseBlockMakesOnlyTheTouchedPagesResident) {
  DefBufferHeap_Buffer = 400;  // the 8 MB block needs new pool memory
  DefBufferHeapMin_Buffer = 300;
  DefAllocHeapMin_Buffer = 400;
  BufferHandle h = Create_Buffer("Sparse", 2);
  ASSERT_NE(h, nullptr);
  // With 4096-byte pages the touched 102400 bytes are 25 pages, so the bound below allows 29 of
  // the block's 2048.
  constexpr int64_t kSize = int64_t(8) << 20, kTouched = 100 * 1024;
  void* block = nullptr;
  AllocateSparse_Buffer(h, kSize, block);
  ASSERT_NE(block, nullptr);
  std::memset(block, 7, kTouched);
  const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
  // mincore accepts only a page-aligned address, so the start is rounded down to the page holding
  // the block's first byte.
  const auto from = reinterpret_cast<std::uintptr_t>(block) & ~(page - 1);
  std::vector<unsigned char> in(std::size_t(kSize) / page);
  ASSERT_EQ(::mincore(reinterpret_cast<void*>(from), in.size() * page, in.data()), 0);
  int64_t resident = 0;
  // The lowest bit of each mincore entry says whether that page is in memory; the other bits are
  // masked off.
  for (unsigned char c : in) resident += c & 1;
  EXPECT_LE(resident * int64_t(page), kTouched + 4 * int64_t(page));
  Deallocate_Buffer(h, kSize, block);
  Delete_Buffer(h);
}

TEST_F(BufferTest, RoundingAndSegments) {
  EXPECT_EQ(AllocationSize_Buffer(1), 16);
  EXPECT_EQ(AllocationSize_Buffer(16), 16);
  EXPECT_EQ(AllocationSize_Buffer(17), 32);
  // A request goes up to the next power of two, and a size that already is one stays: 5 becomes 8,
  // 4 stays 4.
  const int64_t aligned[][2] = {{1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {9, 16}};
  for (auto& c : aligned) EXPECT_EQ(AlignedSize_Buffer(c[0]), c[1]) << c[0];

  BufferHandle a = Create_Buffer("a", 2), b = Create_Buffer("b", 2);
  void* p = nullptr;
  Allocate_Buffer(a, 100, p);
  ASSERT_NE(p, nullptr);
  // A heap takes memory in segments of whole 2048-byte units: 100 bytes need one unit, 5000 need
  // three, which is 6144.
  EXPECT_EQ(SegmentBytes(a), 2048);
  Allocate_Buffer(b, 5000, p);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(SegmentBytes(b), 6144);

  // Blocks of 1 and 16 bytes lie 16 apart; freed blocks merge back into one region.
  void *x = nullptr, *y = nullptr, *z = nullptr;
  Allocate_Buffer(a, 1, x);
  Allocate_Buffer(a, 16, y);
  Allocate_Buffer(a, 17, z);
  EXPECT_EQ(static_cast<char*>(y) - static_cast<char*>(x), 16);
  EXPECT_EQ(static_cast<char*>(z) - static_cast<char*>(y), 16);
  // The middle block is freed first, so freeing x must join it with the region after it, and
  // freeing z must join regions on both sides, the unused tail included.
  Deallocate_Buffer(a, 16, y);
  EXPECT_EQ(y, nullptr);
  Deallocate_Buffer(a, 1, x);
  Deallocate_Buffer(a, 17, z);
  int64_t seg, fr;
  int32_t sc, fc;
  GetSize_Buffer(a, seg, sc, fr, fc);
  // The 100-byte block occupies 112 bytes after rounding up to a multiple of 16, leaving 1936 free
  // in a single region.
  EXPECT_EQ(fr, 2048 - 112);  // only the first 100-byte block is still in use
  EXPECT_EQ(fc, 1);

  // Neither a zero size nor a null buffer yields memory; the pointer is set to null, though it
  // held an address before.
  Allocate_Buffer(a, 0, p);
  EXPECT_EQ(p, nullptr);
  Allocate_Buffer(nullptr, 10, p);
  EXPECT_EQ(p, nullptr);
}

// A buffer of kind 0 owns at most one block, which its header reports, and even a one-byte request
// takes 2048 bytes.
TEST_F(BufferTest, BlockBuffers) {
  BufferHandle blk = Create_Buffer("Load.tmp", 0);
  void* p = nullptr;
  AllocateBlock_Buffer(blk, 0, p);
  EXPECT_EQ(p, nullptr);
  AllocateBlock_Buffer(blk, 1, p);
  ASSERT_NE(p, nullptr);
  BufferOrganization o;
  void* header;
  int32_t size;
  GetHeader_Buffer(blk, o, header, size);
  EXPECT_EQ(header, p);
  EXPECT_EQ(size, 2048);
  void* again = nullptr;
  AllocateBlock_Buffer(blk, 10, again);  // it already owns memory
  EXPECT_EQ(again, nullptr);
  // A buffer of kind 2 cannot own a single block, so this request yields null.
  AllocateBlock_Buffer(Create_Buffer("heap", 2), 10, again);
  EXPECT_EQ(again, nullptr);

  int64_t total, used, freeBytes;
  GetMemoryInfo_Buffer(total, used, freeBytes);
  EXPECT_EQ(Create_Buffer("Load.tmp", 0), blk);  // re-created: same handle, memory returned
  int64_t used2;
  GetMemoryInfo_Buffer(total, used2, freeBytes);
  // Re-creating the buffer gives back its one 2048-byte block, which also empties the header.
  EXPECT_EQ(used - used2, 2048);
  GetHeader_Buffer(blk, o, header, size);
  EXPECT_EQ(header, nullptr);
  EXPECT_EQ(size, 0);
}

TEST_F(BufferTest, PathsAndNames) {
  BufferHandle root = Lookup_Buffer("/");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Spec(root), "/");
  // Kind 1 makes a directory; kinds 2 and 3 make a heap and a text inside an existing directory.
  BufferHandle user = Create_Buffer("/User", 1);
  ASSERT_NE(user, nullptr);
  BufferHandle paste = Create_Buffer("/User/Edit.Paste", 3);
  ASSERT_NE(paste, nullptr);
  EXPECT_EQ(Spec(paste), "/User/Edit.Paste");
  char name[32];
  GetName_Buffer(paste, name);
  EXPECT_STREQ(name, "Edit.Paste");

  SetDefaultDirectory_Buffer(paste);  // not a directory: ignored
  EXPECT_EQ(GetDefaultDirectory_Buffer(), root);
  SetDefaultDirectory_Buffer(user);
  // A path without a leading slash is resolved from the default directory.
  EXPECT_EQ(Lookup_Buffer("Edit.Paste"), paste);
  // Lookup accepts a trailing slash after a directory, while creation below refuses it because the
  // last name would be empty.
  EXPECT_EQ(Lookup_Buffer("/User/"), user);

  EXPECT_EQ(Lookup_Buffer("/User/Edit.Paste/x"), nullptr);  // through a non-directory
  EXPECT_EQ(Create_Buffer("/User//x", 2), nullptr);
  EXPECT_EQ(Lookup_Buffer(""), nullptr);
  EXPECT_EQ(Create_Buffer("/User/", 2), nullptr);           // empty last name
  EXPECT_EQ(Create_Buffer("/User", 2), nullptr);            // exists as a directory
  EXPECT_EQ(Enter_Buffer("Edit.Paste", 2), nullptr);        // a text, not a heap
  EXPECT_EQ(Enter_Buffer("Edit.Paste", 3), paste);
  EXPECT_EQ(Create_Buffer("/nodir/x", 2), nullptr);         // directories are not implied

  // Names are cut to 31 characters and found again under the long name.
  BufferHandle longName = Create_Buffer("abcdefghijklmnopqrstuvwxyz0123456789", 2);
  ASSERT_NE(longName, nullptr);
  EXPECT_EQ(Lookup_Buffer("abcdefghijklmnopqrstuvwxyz0123456789"), longName);

  uint8_t tag[200], out[200] = {};
  for (int i = 0; i < 200; ++i) tag[i] = uint8_t(i);
  SetTagField_Buffer(paste, tag, 200);
  GetTagField_Buffer(paste, out, 200);
  // The output starts as zeros, so a copied byte 128 would show up as 128 rather than 0.
  EXPECT_EQ(0, std::memcmp(tag, out, 128));
  EXPECT_EQ(out[128], 0);  // only 128 bytes are kept
}

TEST_F(BufferTest, DirectoryTableGrowsAndStaysSorted) {
  BufferHandle d = Create_Buffer("/D", 1);
  std::vector<std::string> names;
  // Gives a0, b1 up to z25, then a26 up to n39, so insertion order differs from sorted order once
  // the letters start over.
  for (int i = 0; i < 40; ++i) names.push_back(std::string(1, char('a' + i % 26)) + std::to_string(i));
  names.push_back("B");
  // The 40 bounds the path, which ends earlier at its NUL; the 2 is the kind.
  for (const std::string& n : names) ASSERT_NE(Create_Buffer(("/D/" + n).c_str(), 40, 2), nullptr) << n;
  for (const std::string& n : names) EXPECT_NE(Lookup_Buffer(("/D/" + n).c_str(), 40), nullptr) << n;
  scanned.clear();
  ScanEntries_Buffer(d, Collect);
  ASSERT_EQ(scanned.size(), names.size());
  EXPECT_EQ(scanned.front(), "B");  // byte order: upper case first
  // Strict comparison also catches a name that is listed twice.
  for (std::size_t i = 1; i < scanned.size(); ++i) EXPECT_LT(scanned[i - 1], scanned[i]);
}

TEST_F(BufferTest, DeleteAndRename) {
  BufferHandle d = Create_Buffer("/D", 1);
  BufferHandle e = Create_Buffer("/E", 1);
  BufferHandle t = Create_Buffer("/D/t", 2);
  char* block = nullptr;
  Allocate_Buffer(t, 64, block);
  std::strcpy(block, "kept in place");

  // Deletion takes the handle by reference and clears it on success, so a copy is passed and its
  // unchanged value shows the refusal.
  BufferHandle keep = d;
  Delete_Buffer(keep);  // has an entry
  EXPECT_EQ(keep, d);
  EXPECT_EQ(Lookup_Buffer("/D"), d);

  Create_Buffer("/E/t", 2);
  // A refused rename returns the old handle, so the result alone does not prove that the name
  // changed.
  EXPECT_EQ(Rename_Buffer(t, "/E/t", 4), t);  // target exists: unchanged
  EXPECT_EQ(Rename_Buffer(t, "/D/t", 4), t);  // its own name

  // The entry moves to another directory while its segment stays where it is, so pointers into the
  // buffer remain usable. Later steps use the returned handle.
  BufferHandle moved = Rename_Buffer(t, "/E/u", 4);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(Lookup_Buffer("/D/t"), nullptr);
  EXPECT_EQ(Lookup_Buffer("/E/u"), moved);
  EXPECT_STREQ(block, "kept in place");
  EXPECT_EQ(SegmentBytes(moved), 2048);

  // A renamed directory's entries follow it.
  BufferHandle e2 = Rename_Buffer(e, "/F", 2);
  ASSERT_NE(e2, nullptr);
  EXPECT_EQ(Spec(Lookup_Buffer("/F/u")), "/F/u");
  EXPECT_EQ(Rename_Buffer(e2, "/F/inner", 8), nullptr);  // into itself

  int64_t total, used, freeBytes, used2;
  GetMemoryInfo_Buffer(total, used, freeBytes);
  Delete_Buffer(moved);
  EXPECT_EQ(moved, nullptr);
  GetMemoryInfo_Buffer(total, used2, freeBytes);
  EXPECT_EQ(used - used2, 2048);
  // The move to /E/u took away the last entry of /D, so the directory can now be deleted.
  BufferHandle empty = Lookup_Buffer("/D");
  Delete_Buffer(empty);  // no entries left
  EXPECT_EQ(empty, nullptr);
  EXPECT_EQ(Lookup_Buffer("/D"), nullptr);
}

// Each refused request is followed by one 131072 bytes smaller. From 16128000 down to 3020800 that
// takes 100 steps, and down to 923648 it takes 116; the first request adds one to the count.
TEST_F(BufferTest, FirstBlockWarnsWhenTheSystemGrantsLess) {
  struct Case { std::size_t grant; const char* text; std::size_t steps; };
  const Case cases[] = {
      {3020800, "WARNING: only 2.9 Mb of memory could be allocated for the Buffer Heap !", 100},
      {923648, "WARNING: only 902.0 kb of memory could be allocated for the Buffer Heap !", 116},
  };
  for (const Case& c : cases) {
    // Clears the alerts and requests of the previous case, which would otherwise be counted again.
    SetUp();
    Limit(c.grant);
    int64_t total, used, freeBytes;
    GetMemoryInfo_Buffer(total, used, freeBytes);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), 16128000u);
    EXPECT_EQ(asked.size(), c.steps + 1);
    EXPECT_EQ(total, int64_t(c.grant));
    ASSERT_EQ(qm::AlertsShown().size(), 1u);
    EXPECT_EQ(qm::AlertsShown()[0], c.text);
    EXPECT_FALSE(Terminated_MacEnv);  // Continue
  }
  // Abort ends the program (silently), and the pool stays usable until then.
  SetUp();
  Limit(3020800);
  // Answer 2 picks Abort in the warning, which sets the termination flag without a second alert.
  qm::ScriptChoiceAnswer(2);
  void* p = nullptr;
  Allocate_Buffer(Create_Buffer("h", 2), 10, p);
  EXPECT_NE(p, nullptr);
  EXPECT_TRUE(Terminated_MacEnv);
  EXPECT_EQ(qm::AlertsShown().size(), 1u);
}

TEST_F(BufferTest, NoFirstBlockAtAll) {
  Limit(0);
  BufferHandle h = Create_Buffer("h", 2);
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0], "Heap allocation failed.");
  EXPECT_TRUE(Terminated_MacEnv);
  const std::size_t tries = asked.size();
  // The failure is remembered: a later call returns null without asking the system again.
  EXPECT_EQ(Create_Buffer("h", 2), nullptr);  // no second round of asking and alerts
  EXPECT_EQ(asked.size(), tries);
  int64_t total, used, freeBytes;
  GetMemoryInfo_Buffer(total, used, freeBytes);
  EXPECT_EQ(total + used + freeBytes, 0);

  // Sizes that leave the first block below the least acceptable one.
  SetUp();
  // The system would grant these sizes, so the failure comes from the size settings alone, before
  // any request is made.
  Limit(1u << 30);
  DefBufferHeap_Buffer = 500;
  DefBufferHeapMin_Buffer = 100;
  DefAllocHeapMin_Buffer = 400;
  GetMemoryInfo_Buffer(total, used, freeBytes);
  const std::vector<std::string> expected = {"Not enough heap space.", "Heap allocation failed."};
  EXPECT_EQ(qm::AlertsShown(), expected);
  EXPECT_TRUE(asked.empty());
}

TEST_F(BufferTest, PoolGrowsByAtLeastTwoMegabytes) {
  SmallPool();
  int64_t total, used, freeBytes;
  GetMemoryInfo_Buffer(total, used, freeBytes);
  EXPECT_EQ(total, 409600);
  EXPECT_TRUE(qm::AlertsShown().empty());
  void* p = nullptr;
  // Growth asks for what the block needs, here exactly 3 MB, but for no less than 2 MB. The next 1
  // MB block fits neither the full 3 MB nor the 400 KB first block, so it makes the pool grow by
  // 2097152.
  AllocateBlock_Buffer(Create_Buffer("big", 0), 3 * 1048576, p);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(asked.back(), 3u * 1048576);
  Allocate_Buffer(Create_Buffer("mid", 2), 1048576, p);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(asked.back(), 2097152u);
  GetMemoryInfo_Buffer(total, used, freeBytes);
  EXPECT_EQ(total, 409600 + 3 * 1048576 + 2097152);
  EXPECT_EQ(used + freeBytes, total);
}

TEST_F(BufferTest, GrowthRefusedLeavesNilAndPoolIntact) {
  // The limit equals the first block, so that one is granted and any growth, being at least 2 MB,
  // is refused.
  SmallPool(409600);
  BufferHandle h = Create_Buffer("h", 2);
  void* p = nullptr;
  Allocate_Buffer(h, 1048576, p);
  EXPECT_EQ(p, nullptr);
  Allocate_Buffer(h, 1000, p);  // smaller requests still succeed
  EXPECT_NE(p, nullptr);
  EXPECT_FALSE(Terminated_MacEnv);
}
