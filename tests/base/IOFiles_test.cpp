/*
 * Runs the copy, move, lookup, folder and free-space calls on real files in a temporary folder,
 * and checks both their results and the code that GetError_IOFiles hands out afterwards. Two
 * replacement system calls, one recording write sizes and one failing on demand, are hung into the
 * function pointers of IOBase. They keep their state in globals, and the fixture puts the real
 * calls back after each test.
 */
#include "IOFiles.h"
#include "IOBytes.h"
#include "Strings.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

std::vector<size_t> gWrites;
// Number of reads that still pass before one fails. Counting down from -1 moves away from 0, so
// reads then go through.
int gReadsLeft = -1;

ssize_t CountingWrite(int fd, const void* b, size_t n) {
  gWrites.push_back(n);
  return ::write(fd, b, n);
}

ssize_t FailingSecondRead(int fd, void* b, size_t n) {
  // The comparison uses the value before the decrement: starting from 1, the first call sees 1 and
  // reads, the second sees 0 and fails with EIO.
  if (gReadsLeft-- == 0) {
    errno = EIO;
    return -1;
  }
  return ::read(fd, b, n);
}

class IOFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    Initialize_IOBase();
    gWrites.clear();
  }
  // Runs even when an ASSERT leaves a test early, so a replaced call does not stay in place for
  // the next test.
  void TearDown() override { qm::RestoreSystemCalls_IOBase(); }
  qm::test::TempDir dir;
  bool Copy(const std::string& a, const std::string& b) {
    // size() is the index of the closing NUL in c_str(), the same form as the 255 passed for a
    // 256-byte array below.
    return Copy_IOFiles(a.c_str(), int(a.size()), b.c_str(), int(b.size()));
  }
  bool Exists(const std::string& p) {
    int32_t len;
    return Lookup_IOFiles(p.c_str(), int(p.size()), len);
  }
};

TEST_F(IOFilesTest, MessageTexts) {
  char text[256];
  Message_IOFiles(-43, text);
  EXPECT_STREQ(text, "file not found");
  Message_IOFiles(0, text);
  EXPECT_STREQ(text, "no error");
  Message_IOFiles(-5031, text);
  EXPECT_STREQ(text, "volume is read-only");
  Message_IOFiles(-9999, text);
  EXPECT_STREQ(text, "unknown error (-9999)");
  // Seven characters and the NUL fill the eight bytes, so a long text has to be cut, not written
  // past the array.
  char small[8];
  Message_IOFiles(-43, small);
  EXPECT_STREQ(small, "file no");
}

TEST_F(IOFilesTest, CopyMovesTenKilobyteBlocks) {
  std::string src = dir.file("src.bin"), dst = dir.file("dst.bin");
  std::string data(25000, '\0');
  // 7 is odd, so the pattern runs through all 256 byte values, 0 included, before it repeats; a
  // copy that stopped at a zero byte would show.
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = char(i * 7);
  qm::test::WriteFileBytes(src, data);
  qm::WriteCall_IOBase = CountingWrite;
  ASSERT_TRUE(Copy(src, dst));
  qm::RestoreSystemCalls_IOBase();
  // Two full blocks make 20480 bytes, which leaves 4520 of the 25000 for the last write.
  EXPECT_EQ(gWrites, (std::vector<size_t>{10240, 10240, 4520}));
  EXPECT_EQ(qm::test::ReadFileBytes(dst), data);

  // An empty source gives no data to write, yet the target must still be created.
  std::string empty = dir.file("empty"), emptyCopy = dir.file("empty2");
  qm::test::WriteFileBytes(empty, "");
  EXPECT_TRUE(Copy(empty, emptyCopy));
  EXPECT_TRUE(Exists(emptyCopy));
}

TEST_F(IOFilesTest, CopyOntoAnExistingFileIsRefused) {
  std::string a = dir.file("a"), b = dir.file("b");
  qm::test::WriteFileBytes(a, "aaa");
  qm::test::WriteFileBytes(b, "bb");
  EXPECT_FALSE(Copy(a, b));
  EXPECT_EQ(GetError_IOFiles(), -48);
  EXPECT_EQ(qm::test::ReadFileBytes(a), "aaa");
  EXPECT_EQ(qm::test::ReadFileBytes(b), "bb");
}

TEST_F(IOFilesTest, CopyFailuresLeaveNoTarget) {
  std::string a = dir.file("a"), b = dir.file("b");
  qm::test::WriteFileBytes(a, std::string(25000, 'x'));
  // One read passes and the next fails, so the error comes in the middle of the copy and a target
  // begun by then has to be removed again.
  gReadsLeft = 1;
  qm::ReadCall_IOBase = FailingSecondRead;
  EXPECT_FALSE(Copy(a, b));
  qm::RestoreSystemCalls_IOBase();
  EXPECT_EQ(GetError_IOFiles(), -36);
  EXPECT_FALSE(Exists(b));
  // A folder as target is a failure with a code, not a silent success.
  EXPECT_FALSE(Copy(a, dir.path()));
  EXPECT_NE(GetError_IOFiles(), 0);
  EXPECT_FALSE(Copy(dir.file("none"), b));
  EXPECT_EQ(GetError_IOFiles(), -43);
  EXPECT_FALSE(Exists(b));
}

TEST_F(IOFilesTest, MoveDeletesTheSource) {
  std::string a = dir.file("a"), b = dir.file("b");
  qm::test::WriteFileBytes(a, "moved");
  ASSERT_TRUE(Move_IOFiles(a.c_str(), int(a.size()), b.c_str(), int(b.size())));
  EXPECT_FALSE(Exists(a));
  EXPECT_EQ(qm::test::ReadFileBytes(b), "moved");
}

TEST_F(IOFilesTest, FoldersAndFreeSpace) {
  std::string apps = dir.file("Apps"), data = dir.file("Apps/Data");
  ASSERT_TRUE(CreateDirectory_IOFiles(apps.c_str(), int(apps.size())));
  ASSERT_TRUE(CreateDirectory_IOFiles(data.c_str(), int(data.size())));
  std::string fresh = data + "/New/";
  EXPECT_TRUE(CreateDirectory_IOFiles(fresh.c_str(), int(fresh.size())));
  EXPECT_FALSE(CreateDirectory_IOFiles(fresh.c_str(), int(fresh.size())));
  EXPECT_EQ(GetError_IOFiles(), -48);
  std::string file = dir.file("plain");
  qm::test::WriteFileBytes(file, "");
  // The parent here is a plain file, which gives -120 and not the -48 of a folder that already
  // exists.
  std::string under = file + "/New/";
  EXPECT_FALSE(CreateDirectory_IOFiles(under.c_str(), int(under.size())));
  EXPECT_EQ(GetError_IOFiles(), -120);

  // Starts at -1 so that the 0.0 expected for an empty name proves the result was written.
  double bytes = -1;
  EXPECT_TRUE(FreeSpace_IOFiles(bytes, "", 0));
  EXPECT_EQ(bytes, 0.0);
  // Asking for the free space of another folder must leave the current directory as it was, hence
  // the comparison before and after.
  char before[256];
  GetDirectory_IOFiles(before, 255);
  EXPECT_TRUE(FreeSpace_IOFiles(bytes, data.c_str(), int(data.size())));
  EXPECT_GT(bytes, 0.0);
  char after[256];
  GetDirectory_IOFiles(after, 255);
  EXPECT_STREQ(before, after);
  char volume[32] = "x";
  EXPECT_EQ(GetDefaultVolume_IOFiles(volume, 31), 0);
  EXPECT_EQ(FlushFile_IOFiles(file.c_str(), int(file.size())), 0);
}

} // namespace
