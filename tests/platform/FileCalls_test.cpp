#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "FileCalls.h"
#include "TempDir.h"

namespace {

namespace pf = qm::platform;

class FileCallsTest : public ::testing::Test {
protected:
  void TearDown() override { pf::ResetFileCalls(); }
  qm::test::TempDir dir;
};

TEST_F(FileCallsTest, TheArmedCallFailsAloneAndOtherKindsAreUntouched) {
  const std::string path = dir.file("f.bin");
  const int fd = pf::OpenFile(path, pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate);
  ASSERT_GE(fd, 0);
  pf::FailFileCall(pf::FileCall::Write, 2, ENOSPC);
  EXPECT_EQ(pf::WriteFile(fd, "ab", 2), 2);
  errno = 0;
  EXPECT_EQ(pf::WriteFile(fd, "cd", 2), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(pf::WriteFile(fd, "ef", 2), 2);
  EXPECT_EQ(pf::FileCallCount(pf::FileCall::Write), 3);
  EXPECT_EQ(pf::FailedFileCalls(pf::FileCall::Write), 1);
  // The failed write never reached the file; reads and seeks were not armed.
  char buf[8] = {};
  EXPECT_EQ(pf::SeekFile(fd, 0, pf::SeekFrom::Start), 0);
  EXPECT_EQ(pf::ReadFile(fd, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "abef");
  EXPECT_EQ(pf::FailedFileCalls(pf::FileCall::Read), 0);

  // A persisting failure strikes every later call of its kind until the reset.
  pf::FailFileCall(pf::FileCall::Sync, 1, EIO, true);
  EXPECT_FALSE(pf::SyncFile(fd));
  EXPECT_FALSE(pf::SyncFile(fd, true));
  EXPECT_EQ(errno, EIO);
  pf::ResetFileCalls();
  EXPECT_TRUE(pf::SyncFile(fd));
  EXPECT_EQ(pf::FileCallCount(pf::FileCall::Sync), 1);
  EXPECT_TRUE(pf::CloseFile(fd));
}

TEST_F(FileCallsTest, RenameWithoutReplaceRefusesATakenName) {
  const std::string a = dir.file("a"), b = dir.file("b");
  for (const std::string& p : {a, b}) {
    const int fd = pf::OpenFile(p, pf::kOpenWrite | pf::kOpenCreate);
    ASSERT_GE(fd, 0);
    pf::CloseFile(fd);
  }
  EXPECT_FALSE(pf::RenamePath(a, b, false));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(pf::RenamePath(a, b, true));
  pf::PathInfo info;
  EXPECT_FALSE(pf::StatPath(a, info));
  EXPECT_TRUE(pf::StatPath(b, info));
  EXPECT_FALSE(info.isFolder);
}

} // namespace
