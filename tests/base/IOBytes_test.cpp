#include "IOBytes.h"
#include "Strings.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace {

class IOBytesTest : public ::testing::Test {
protected:
  void SetUp() override { Initialize_IOBase(); }
  void TearDown() override { qm::RestoreSystemCalls_IOBase(); }
  qm::test::TempDir dir;
  bool Open(const std::string& path, FileOpenMode mode, FileHandle& h) {
    return Open_IOBytes(path.c_str(), int(path.size()), nullptr, mode, h);
  }
};

TEST_F(IOBytesTest, ReadsLinesWithEveryLineEnd) {
  std::string f = dir.file("lines.txt");
  qm::test::WriteFileBytes(f, std::string("ab\r\nc"));
  FileHandle h;
  ASSERT_TRUE(Open(f, 1, h));
  char buf[256];
  int32_t n = 256;
  ASSERT_TRUE(ReadLine_IOBytes(h, n, buf));
  EXPECT_STREQ(buf, "ab");
  int32_t pos = 0;
  GetPosition_IOBytes(h, pos);
  EXPECT_EQ(pos, 4);
  n = 256;
  ASSERT_TRUE(ReadLine_IOBytes(h, n, buf));
  EXPECT_STREQ(buf, "c");
  EXPECT_EQ(Result_IOBase, 0);
  n = 256;
  EXPECT_FALSE(ReadLine_IOBytes(h, n, buf));
  EXPECT_EQ(n, 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(Result_IOBase, -39);
  Close_IOBytes(h);

  // A zero byte ends a line like LF; a CR read last with its LF still in the file gives an
  // empty line next.
  qm::test::WriteFileBytes(f, std::string("x\0y\nz", 5));
  ASSERT_TRUE(Open(f, 1, h));
  const char* expect[] = {"x", "y", "z"};
  for (const char* e : expect) {
    n = 256;
    ASSERT_TRUE(ReadLine_IOBytes(h, n, buf));
    EXPECT_STREQ(buf, e);
  }
  Close_IOBytes(h);
  qm::test::WriteFileBytes(f, "abc\r\nd");
  ASSERT_TRUE(Open(f, 1, h));
  n = 4;
  ASSERT_TRUE(ReadLine_IOBytes(h, n, buf));
  EXPECT_STREQ(buf, "abc");
  n = 4;
  ASSERT_TRUE(ReadLine_IOBytes(h, n, buf));
  EXPECT_STREQ(buf, "");
  n = 4;
  ASSERT_TRUE(ReadLine_IOBytes(h, n, buf));
  EXPECT_STREQ(buf, "d");
  Close_IOBytes(h);
}

TEST_F(IOBytesTest, LongLineContinuesInTheNextCall) {
  std::string f = dir.file("long.txt");
  qm::test::WriteFileBytes(f, std::string(300, 'q') + "\n");
  FileHandle h;
  ASSERT_TRUE(Open(f, 1, h));
  char buf[256];
  int32_t n = 256;
  ASSERT_TRUE(ReadLine_IOBytes(h, n, buf));
  EXPECT_EQ(n, 256);
  EXPECT_EQ(std::string(buf, 256), std::string(256, 'q'));
  n = 256;
  ASSERT_TRUE(ReadLine_IOBytes(h, n, buf));
  EXPECT_EQ(n, 44);
  Close_IOBytes(h);
}

TEST_F(IOBytesTest, ClosedHandleBadOriginAndEmptyReads) {
  FileHandle h;
  char buf[8];
  int32_t n = 8;
  EXPECT_FALSE(Read_IOBytes(h, n, buf));
  EXPECT_EQ(Result_IOBase, -38);
  EXPECT_EQ(n, 0);
  std::string f = dir.file("f");
  qm::test::WriteFileBytes(f, "abc");
  ASSERT_TRUE(Open(f, 1, h));
  n = 0;
  EXPECT_FALSE(Read_IOBytes(h, n, buf));
  EXPECT_EQ(Result_IOBase, -39);
  EXPECT_FALSE(SetPosition_IOBytes(h, 3, 0));
  EXPECT_EQ(Result_IOBase, -40);
  EXPECT_FALSE(SetPosition_IOBytes(h, 0, -5));
  EXPECT_EQ(Result_IOBase, -40);
  n = 8;
  EXPECT_FALSE(Read_IOBytes(h, n, buf)); // the file ends first
  EXPECT_EQ(n, 3);
  EXPECT_EQ(Result_IOBase, -39);
  Close_IOBytes(h);
}

TEST_F(IOBytesTest, WriteLineAddsTheLineEnd) {
  std::string f = dir.file("w.txt");
  FileHandle h;
  ASSERT_TRUE(Open(f, 26, h));
  int32_t n = 0;
  LineEndMode_IOBase = 2;
  ASSERT_TRUE(WriteLine_IOBytes(h, n, "ignored"));
  EXPECT_EQ(n, 1);
  LineEndMode_IOBase = 1;
  n = 3;
  ASSERT_TRUE(WriteLine_IOBytes(h, n, "abc"));
  EXPECT_EQ(n, 5);
  Close_IOBytes(h);
  EXPECT_EQ(qm::test::ReadFileBytes(f), "\nabc\r\n");
}

TEST_F(IOBytesTest, LoadAndSaveWholeFiles) {
  std::string f = dir.file("s.bin");
  int32_t n = 0;
  ASSERT_TRUE(SaveFile_IOBytes(f.c_str(), int(f.size()), nullptr, n, "x"));
  EXPECT_EQ(qm::test::ReadFileBytes(f), "");
  n = 5;
  ASSERT_TRUE(SaveFile_IOBytes(f.c_str(), int(f.size()), nullptr, n, "hello"));
  char buf[8];
  n = 8;
  ASSERT_TRUE(LoadFile_IOBytes(f.c_str(), int(f.size()), nullptr, n, buf));
  EXPECT_EQ(std::string(buf, size_t(n)), "hello");
  n = 3; // longer than the buffer: the part that fits, and FALSE
  EXPECT_FALSE(LoadFile_IOBytes(f.c_str(), int(f.size()), nullptr, n, buf));
  EXPECT_EQ(n, 3);
  EXPECT_EQ(std::string(buf, 3), "hel");
  EXPECT_EQ(Result_IOBase, -41);
  std::string none = dir.file("none");
  n = 8;
  EXPECT_FALSE(LoadFile_IOBytes(none.c_str(), int(none.size()), nullptr, n, buf));
  EXPECT_EQ(Result_IOBase, -43);
}

ssize_t FailingWrite(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}

TEST_F(IOBytesTest, FailedSaveLeavesTheOldFileIntact) {
  std::string f = dir.file("keep.dat");
  qm::test::WriteFileBytes(f, "the old contents");
  qm::WriteCall_IOBase = FailingWrite;
  std::string data(5000, 'n');
  int32_t n = int32_t(data.size());
  EXPECT_FALSE(SaveFile_IOBytes(f.c_str(), int(f.size()), nullptr, n, data.data()));
  EXPECT_EQ(Result_IOBase, -34);
  qm::RestoreSystemCalls_IOBase();
  EXPECT_EQ(qm::test::ReadFileBytes(f), "the old contents");
  // No temporary file is left behind.
  int items = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path()))
    ++items;
  EXPECT_EQ(items, 1);
}

} // namespace
