#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <set>
#include <string>

#include "FileCalls.h"
#include "TempDir.h"

namespace {

namespace pf = qm::platform;

// Syncs of volumes, seen through what they reached. Each test starts with nothing of the
// process left unsynced, and looks only at what lies in its own folder.
class WrittenFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    pf::SyncAllVolumes();
    ASSERT_TRUE(pf::RealPath(dir.path(), real));
  }
  void TearDown() override {
    pf::RecordSyncs(false);
    pf::ResetFileCalls();
  }

  int Open(const std::string& name, unsigned flags = pf::kOpenRead | pf::kOpenWrite |
                                                    pf::kOpenCreate) {
    const int fd = pf::OpenFile(dir.file(name), flags);
    EXPECT_GE(fd, 0) << name;
    return fd;
  }
  static void Write(int fd, const std::string& bytes) {
    EXPECT_EQ(pf::WriteFile(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // What the syncs since the last call reached in the folder (names; "." for the folder
  // itself, "volume" for a sync of the whole volume), recording afresh.
  std::multiset<std::string> Reached() {
    std::multiset<std::string> names;
    for (const pf::SyncRecord& r : pf::RecordedSyncs()) {
      if (r.what == pf::SyncRecord::Volume || r.what == pf::SyncRecord::Everything) {
        names.insert("volume");
      } else if (r.path == real) {
        names.insert(".");
      } else if (r.path.rfind(real + "/", 0) == 0) {
        names.insert(r.path.substr(real.size() + 1));
      }
    }
    pf::RecordSyncs(true);
    return names;
  }

  qm::test::TempDir dir;
  std::string real;
};

// Every file the program wrote is reached, however it was left: open, closed, renamed,
// reopened; files opened but never written and files removed are not; and a second sync
// finds nothing left to do. Both the sync of one volume and the sync of every volume.
TEST_F(WrittenFilesTest, ASyncReachesEveryFileTheProgramWroteAndNoOther) {
  const std::function<bool(const std::string&)> syncs[] = {
      [](const std::string& path) { return pf::SyncVolume(path); },
      [](const std::string&) {
        pf::SyncAllVolumes();
        return true;
      }};
  for (const auto& sync : syncs) {
    for (const char* name : {"open", "closed", "moved", "moved2", "untouched", "removed",
                             "removedOpen"})
      pf::RemovePath(dir.file(name));
    qm::test::WriteFileBytes(dir.file("untouched"), "old");
    ASSERT_TRUE(sync(dir.path()));
    pf::RecordSyncs(true);

    const int open = Open("open");
    Write(open, "a");
    const int closed = Open("closed");
    Write(closed, "b");
    pf::CloseFile(closed);
    const int moved = Open("moved");
    Write(moved, "c");
    pf::CloseFile(moved);
    ASSERT_TRUE(pf::RenamePath(dir.file("moved"), dir.file("moved2"), false));
    const int untouched = Open("untouched", pf::kOpenRead | pf::kOpenWrite);
    pf::CloseFile(untouched);
    const int removed = Open("removed");
    Write(removed, "d");
    pf::CloseFile(removed);
    ASSERT_TRUE(pf::RemovePath(dir.file("removed")));
    const int removedOpen = Open("removedOpen");
    Write(removedOpen, "e");
    ASSERT_TRUE(pf::RemovePath(dir.file("removedOpen")));
    pf::CloseFile(removedOpen);

    ASSERT_TRUE(sync(dir.path()));
    EXPECT_EQ(Reached(), (std::multiset<std::string>{"open", "closed", "moved2", "."}));
    ASSERT_TRUE(sync(dir.path()));
    EXPECT_EQ(Reached(), std::multiset<std::string>{});

    // Written again: only what changed since.
    Write(open, "a");
    const int reopened = Open("closed", pf::kOpenRead | pf::kOpenWrite);
    Write(reopened, "b");
    pf::CloseFile(reopened);
    ASSERT_TRUE(sync(dir.path()));
    EXPECT_EQ(Reached(), (std::multiset<std::string>{"open", "closed"}));
    pf::CloseFile(open);
    EXPECT_EQ(qm::test::ReadFileBytes(dir.file("open")), "aa");
  }
}

// A file synced on its own, or a folder synced after a replace, is not synced again by the
// volume's sync unless written since.
TEST_F(WrittenFilesTest, WhatWasSyncedAlreadyIsNotSyncedTwice) {
  pf::RecordSyncs(true);
  const int fd = Open("f");
  Write(fd, "x");
  ASSERT_TRUE(pf::SyncFile(fd, true));
  pf::CloseFile(fd);
  ASSERT_TRUE(pf::SyncFolder(dir.path()));
  ASSERT_TRUE(pf::SyncVolume(dir.path()));
  EXPECT_EQ(Reached(), std::multiset<std::string>{});
}

// A sync that fails says so, with the error, and what it could not force waits for the next
// one; an armed failure strikes before anything is touched.
TEST_F(WrittenFilesTest, AFailedSyncIsReportedAndLetsNothingGo) {
  const int fd = Open("f");
  Write(fd, "x");
  pf::CloseFile(fd);
  pf::FailFileCall(pf::FileCall::Sync, 1, EIO);
  errno = 0;
  EXPECT_FALSE(pf::SyncVolume(dir.path()));
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(pf::FailedFileCalls(pf::FileCall::Sync), 1);
  pf::FailFileCall(pf::FileCall::SyncAll, 1, EIO);
  pf::SyncAllVolumes();
  EXPECT_EQ(pf::FailedFileCalls(pf::FileCall::SyncAll), 1);
  errno = 0;
  EXPECT_FALSE(pf::SyncVolume(dir.file("missing")));
  EXPECT_EQ(errno, ENOENT);

  pf::RecordSyncs(true);
  ASSERT_TRUE(pf::SyncVolume(dir.path()));
  EXPECT_EQ(Reached(), (std::multiset<std::string>{"f", "."}));
}

// Past the number of closed files it keeps, the volume is synced whole as before, and
// nothing is lost on the way.
TEST_F(WrittenFilesTest, TooManyClosedFilesSyncTheWholeVolume) {
  for (int i = 0; i < 100; ++i) {
    const int fd = Open("f" + std::to_string(i));
    Write(fd, "x");
    pf::CloseFile(fd);
  }
  pf::RecordSyncs(true);
  ASSERT_TRUE(pf::SyncVolume(dir.path()));
  const std::multiset<std::string> reached = Reached();
  EXPECT_EQ(reached.count("volume"), 1u);
  ASSERT_TRUE(pf::SyncVolume(dir.path()));
  EXPECT_EQ(Reached(), std::multiset<std::string>{});
}

// Keeping a closed file for its sync must not keep its lock: a later open locks it afresh.
TEST_F(WrittenFilesTest, AClosedFileKeepsNoLock) {
  const int fd = Open("locked");
  ASSERT_EQ(pf::LockFile(fd), 0);
  Write(fd, "x");
  pf::CloseFile(fd);
  const int again = Open("locked", pf::kOpenRead | pf::kOpenWrite);
  EXPECT_EQ(pf::LockFile(again), 0);
  pf::CloseFile(again);
}

// A file written by other means is reached once it is told of.
TEST_F(WrittenFilesTest, AFileWrittenOutsideIsReachedWhenNoted) {
  qm::test::WriteFileBytes(dir.file("outside"), "x");
  pf::NoteFileWritten(dir.file("outside"));
  pf::NoteFileWritten(dir.file("never-made"));
  pf::RecordSyncs(true);
  ASSERT_TRUE(pf::SyncVolume(dir.path()));
  EXPECT_EQ(Reached(), (std::multiset<std::string>{"outside", "."}));
}

// A scratch file, open or closed, and the name it was made under are left out of the
// volume's sync.
TEST_F(WrittenFilesTest, AScratchFileIsLeftOut) {
  pf::RecordSyncs(true);
  const unsigned scratch = pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate | pf::kOpenScratch;
  const int open = Open("scratch-open", scratch);
  Write(open, "a");
  const int closed = Open("scratch-closed", scratch);
  Write(closed, "b");
  pf::CloseFile(closed);
  ASSERT_TRUE(pf::SyncVolume(dir.path()));
  EXPECT_EQ(Reached(), std::multiset<std::string>{});
  pf::CloseFile(open);
}

} // namespace
