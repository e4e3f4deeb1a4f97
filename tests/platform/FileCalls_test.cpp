#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>

#include "FifoWatch.h"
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

// The file of the last failed call is known until another call (a close apart) comes: an
// error message names it whether the call named a path or an open file.
TEST_F(FileCallsTest, TheLastFailedCallNamesItsFile) {
  const std::string missing = dir.file("missing/x.dat");
  EXPECT_LT(pf::OpenFile(missing, pf::kOpenRead), 0);
  EXPECT_EQ(errno, ENOENT);  // the caller's errno is kept
  EXPECT_EQ(pf::LastFailedFile(), missing);

  const std::string path = dir.file("f.bin");
  const int fd = pf::OpenFile(path, pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pf::LastFailedFile(), "");  // a later call succeeded
  pf::FailFileCall(pf::FileCall::Write, 1, ENOSPC);
  EXPECT_EQ(pf::WriteFileAt(fd, "ab", 2, 0), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(pf::LastFailedFile(), path);
  EXPECT_TRUE(pf::CloseFile(fd));
  EXPECT_EQ(pf::LastFailedFile(), path);  // closing after the failure keeps its file

  pf::PathInfo info;
  EXPECT_TRUE(pf::StatPath(dir.path(), info));
  EXPECT_EQ(pf::LastFailedFile(), "");
  pf::FailFileCall(pf::FileCall::Access, 1, EACCES);
  EXPECT_FALSE(pf::FolderChangeable(dir.path()));
  EXPECT_EQ(pf::LastFailedFile(), dir.path());
  EXPECT_TRUE(pf::FolderChangeable(dir.path()));
}

// A volume that fills: files opened under the folder grow by the room given, together; the
// write that reaches it writes what fits, later ones that grow a file fail with ENOSPC, and
// writes within a file's length or in other folders pass.
TEST_F(FileCallsTest, AFolderWhoseSpaceRunsOutTakesWhatFitsThenRefuses) {
  const std::string volume = dir.file("volume") + "/";
  ASSERT_TRUE(pf::MakeFolder(volume));
  pf::LimitFolderSpace(volume, 10);
  const int a = pf::OpenFile(volume + "a", pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate);
  const int b = pf::OpenFile(volume + "b", pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate);
  const int other = pf::OpenFile(dir.file("other"), pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(other, 0);
  EXPECT_EQ(pf::WriteFile(a, "abcdef", 6), 6);
  const pf::WritePiece pieces[] = {{"gh", 2}, {"ijk", 3}};
  EXPECT_EQ(pf::WritePiecesAt(b, pieces, 2, 0), 4);  // 4 of 5 fit
  errno = 0;
  EXPECT_EQ(pf::WriteFileAt(b, "k", 1, 4), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(pf::WriteFileAt(a, "AB", 2, 0), 2);  // within the file: no room needed
  EXPECT_EQ(pf::WriteFile(other, "0123456789ab", 12), 12);
  char buf[8] = {};
  EXPECT_EQ(pf::ReadFileAt(b, buf, 8, 0), 4);
  EXPECT_EQ(std::string(buf), "ghij");
  pf::ResetFileCalls();
  EXPECT_EQ(pf::WriteFileAt(b, "k", 1, 4), 1);
  for (int fd : {a, b, other}) EXPECT_TRUE(pf::CloseFile(fd));
}

// A file opened for appending grows by every write wherever its position stands: the room it
// takes is counted at its end.
TEST_F(FileCallsTest, AnAppendingFileTakesItsRoomAtItsEnd) {
  const std::string volume = dir.file("appending") + "/";
  ASSERT_TRUE(pf::MakeFolder(volume));
  pf::LimitFolderSpace(volume, 10);
  const int fd = pf::OpenFile(volume + "log",
                              pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate | pf::kOpenAppend);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pf::WriteFile(fd, "abcdef", 6), 6);
  EXPECT_EQ(pf::SeekFile(fd, 0, pf::SeekFrom::Start), 0);
  EXPECT_EQ(pf::WriteFile(fd, "ghijk", 5), 4);  // 4 of 5 fit behind the 6 bytes
  char buf[12] = {};
  EXPECT_EQ(pf::ReadFileAt(fd, buf, 12, 0), 10);
  EXPECT_EQ(std::string(buf), "abcdefghij");
  pf::ResetFileCalls();
  EXPECT_TRUE(pf::CloseFile(fd));
}

// Pieces of a gathered write land one after the other from the offset, in one call that
// counts and fails as one write; more pieces than the call takes are refused.
TEST_F(FileCallsTest, GatheredPiecesLandInOrderInOneWrite) {
  const int fd = pf::OpenFile(dir.file("g.bin"), pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pf::WriteFileAt(fd, "........", 8, 0), 8);
  const pf::WritePiece pieces[] = {{"ab", 2}, {"", 0}, {"cde", 3}};
  pf::FailFileCall(pf::FileCall::Write, 2, ENOSPC);
  EXPECT_EQ(pf::WritePiecesAt(fd, pieces, 3, 2), 5);
  EXPECT_EQ(pf::WritePiecesAt(fd, pieces, 3, 0), -1);
  EXPECT_EQ(pf::FileCallCount(pf::FileCall::Write), 2);  // counted from the arming on
  pf::WritePiece many[pf::kMaxWritePieces + 1] = {};
  EXPECT_EQ(pf::WritePiecesAt(fd, many, pf::kMaxWritePieces + 1, 0), -1);
  EXPECT_EQ(errno, EINVAL);
  char buf[9] = {};
  EXPECT_EQ(pf::ReadFileAt(fd, buf, 8, 0), 8);
  EXPECT_EQ(std::string(buf), "..abcde.");
  EXPECT_TRUE(pf::CloseFile(fd));
}

// Background writes land where they were asked once their group is finished; a group reports
// its own failure (here a descriptor that cannot write) and not another group's, and a write
// armed to fail fails at once.
TEST_F(FileCallsTest, BackgroundWritesLandAndEachGroupReportsItsOwnFailure) {
  const std::string path = dir.file("w.bin");
  const int fd = pf::OpenFile(path, pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate);
  ASSERT_GE(fd, 0);
  std::vector<char> big(1 << 20);
  for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(pf::StartWrite(fd, big.data() + i * 10000, 10000, int64_t(i) * 10000, i % 2));
  pf::SendWrites();
  EXPECT_TRUE(pf::FinishWrites(0));
  EXPECT_TRUE(pf::FinishWrites(1));
  std::vector<char> back(1000000);
  ASSERT_EQ(pf::ReadFileAt(fd, back.data(), back.size(), 0), ssize_t(back.size()));
  EXPECT_TRUE(std::equal(back.begin(), back.end(), big.begin()));

  const int readOnly = pf::OpenFile(path, pf::kOpenRead);
  ASSERT_GE(readOnly, 0);
  if (pf::StartWrite(readOnly, "x", 1, 0, 3)) {
    EXPECT_FALSE(pf::FinishWrites(3));
  }
  EXPECT_TRUE(pf::StartWrite(fd, "y", 1, 0, 4));
  EXPECT_TRUE(pf::FinishWrites(4));
  EXPECT_TRUE(pf::FinishWrites(3));  // reported once

  pf::FailFileCall(pf::FileCall::Write, 1, ENOSPC);
  errno = 0;
  EXPECT_FALSE(pf::StartWrite(fd, "z", 1, 1, 0));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(pf::FinishWrites(0));
  char first[2] = {};
  EXPECT_EQ(pf::ReadFileAt(fd, first, 2, 0), 2);
  EXPECT_EQ(std::string(first, 2), "yb");
  EXPECT_FALSE(pf::FinishWrites(8));
  EXPECT_TRUE(pf::CloseFile(readOnly));
  EXPECT_TRUE(pf::CloseFile(fd));
}

// An open that may not wait returns at once also on a FIFO without a writer; the file it gives
// waits for its reads and writes as any other (a queued write on a file marked not to wait
// would give up instead of waiting for the disk).
TEST_F(FileCallsTest, AnOpenThatMayNotWaitLeavesTheFileWaiting) {
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int p = pf::OpenFile(fifo, pf::kOpenRead | pf::kOpenNonBlock | pf::kOpenAnyKind);
  ASSERT_GE(p, 0);
  EXPECT_TRUE(pf::CloseFile(p));
  const int fd = pf::OpenFile(dir.file("w.bin"), pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate |
                                                     pf::kOpenNonBlock);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  ASSERT_TRUE(pf::StartWrite(fd, "queued", 6, 0, 5));
  EXPECT_TRUE(pf::FinishWrites(5));
  char back[6] = {};
  EXPECT_EQ(pf::ReadFileAt(fd, back, 6, 0), 6);
  EXPECT_EQ(std::string(back, 6), "queued");
  EXPECT_TRUE(pf::CloseFile(fd));
}

// An open never waits for what stands under the name: a folder, a FIFO (to be read, written
// or both, through a link too), a device and a socket are refused at once with what they are,
// the failure names the file, and nothing is made there. A plain file still opens through a
// link, and a device opens where any kind is asked for.
TEST_F(FileCallsTest, AnOpenRefusesWhatIsNoFileWithoutWaiting) {
  const std::string fifo = dir.file("fifo.dat"), folder = dir.file("folder.dat");
  const std::string socket = dir.file("socket.dat"), plain = dir.file("plain.dat");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(fifo.c_str(), dir.file("link.dat").c_str()), 0);
  qm::test::WriteFileBytes(plain, "plain");
  ASSERT_EQ(::symlink(plain.c_str(), dir.file("plainlink.dat").c_str()), 0);
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket.c_str());
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  constexpr unsigned kRead = pf::kOpenRead, kWrite = pf::kOpenWrite;
  constexpr unsigned kMake = pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate | pf::kOpenTruncate;
  struct Case {
    const char* what;
    std::string path;
    unsigned flags;
    int error;
  };
  const Case cases[] = {
      {"FIFO read", fifo, kRead, pf::kErrorIsFifo},
      {"FIFO written", fifo, kWrite, pf::kErrorIsFifo},
      {"FIFO made anew", fifo, kMake, pf::kErrorIsFifo},
      {"FIFO appended to", fifo, kWrite | pf::kOpenAppend | pf::kOpenCreate, pf::kErrorIsFifo},
      {"link to a FIFO", dir.file("link.dat"), kRead, pf::kErrorIsFifo},
      {"folder read", folder, kRead, EISDIR},
      {"folder written", folder, kWrite, EISDIR},
      {"device read", "/dev/zero", kRead, pf::kErrorIsDevice},
      {"device written", "/dev/null", kMake, pf::kErrorIsDevice},
      {"socket", socket, kRead, pf::kErrorIsSocket},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qm::test::FifoWatch watch(fifo);
    errno = 0;
    const int fd = pf::OpenFile(c.path, c.flags);
    const int error = errno;
    const std::string failed = pf::LastFailedFile();
    EXPECT_FALSE(watch.Stop()) << "the open waited for the other end of the FIFO";
    EXPECT_EQ(fd, -1);
    if (fd >= 0) pf::CloseFile(fd);
    EXPECT_EQ(error, c.error) << pf::ErrorText(error);
    EXPECT_EQ(failed, c.path);
  }
  const std::pair<int, const char*> texts[] = {
      {pf::kErrorIsFifo, "a FIFO (named pipe), not a file"},
      {pf::kErrorIsDevice, "a device, not a file"},
      {pf::kErrorIsSocket, "a socket, not a file"},
      {ENOENT, "No such file or directory"},
  };
  for (const auto& [error, text] : texts) EXPECT_EQ(pf::ErrorText(error), text);
  pf::PathInfo info;
  ASSERT_TRUE(pf::StatPath(socket, info));
  EXPECT_EQ(pf::NotOwnFileReason(info), "is a socket");
  ::close(server);

  const int viaLink = pf::OpenFile(dir.file("plainlink.dat"), kRead);
  ASSERT_GE(viaLink, 0);
  char back[5] = {};
  EXPECT_EQ(pf::ReadFile(viaLink, back, 5), 5);
  EXPECT_EQ(std::string(back, 5), "plain");
  EXPECT_TRUE(pf::CloseFile(viaLink));
  const int device = pf::OpenFile("/dev/null", kWrite | pf::kOpenAnyKind);
  ASSERT_GE(device, 0);
  EXPECT_EQ(pf::WriteFile(device, "x", 1), 1);
  EXPECT_TRUE(pf::CloseFile(device));
}

// What a name stands for, looked at without following it: only a regular file with that one
// name is a file of its own, only a folder itself a folder of its own; a link is told apart
// from what it points to.
TEST_F(FileCallsTest, ANameIsAFileOfItsOwnOnlyWhenNothingElseSharesIt) {
  const std::string plain = dir.file("plain"), folder = dir.file("folder");
  { std::FILE* f = std::fopen(plain.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  struct Case {
    const char* name;
    int (*make)(const std::string& plain, const std::string& folder, const std::string& at);
    const char* file;    // NotOwnFileReason
    const char* asFolder;  // NotOwnFolderReason
  };
  const Case cases[] = {
      {"plain", nullptr, "", "is a file, not a folder"},
      {"folder", nullptr, "is a folder", ""},
      {"link", [](const std::string& p, const std::string&, const std::string& at) {
         return ::symlink(p.c_str(), at.c_str()); }, "is a symbolic link", "is a symbolic link"},
      {"folderlink", [](const std::string&, const std::string& f, const std::string& at) {
         return ::symlink(f.c_str(), at.c_str()); }, "is a symbolic link", "is a symbolic link"},
      {"hard", [](const std::string& p, const std::string&, const std::string& at) {
         return ::link(p.c_str(), at.c_str()); },
       "has 2 names (hard links), so it shares its bytes with another file",
       "is a file, not a folder"},
      {"fifo", [](const std::string&, const std::string&, const std::string& at) {
         return ::mkfifo(at.c_str(), 0600); }, "is a FIFO (named pipe)", "is a FIFO (named pipe)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string at = dir.file(c.name);
    if (c.make) ASSERT_EQ(c.make(plain, folder, at), 0);
    pf::PathInfo info;
    ASSERT_TRUE(pf::StatPath(at, info, false));
    EXPECT_EQ(pf::NotOwnFileReason(info), c.file);
    EXPECT_EQ(pf::NotOwnFolderReason(info), c.asFolder);
    if (std::string(c.name) == "hard") ::unlink(at.c_str());
  }
  // Two spellings of one file are one volume and file number.
  pf::PathInfo a, b;
  ASSERT_TRUE(pf::StatPath(plain, a, false));
  ASSERT_TRUE(pf::StatPath(dir.path() + "/./folder/../plain", b, false));
  EXPECT_EQ(a.device, b.device);
  EXPECT_EQ(a.inode, b.inode);
}

// A cut handed to a worker leaves the file at its length once its group is finished, after the
// writes sent before it; one on a descriptor that cannot write fails in its group, and one armed
// to fail fails at once and leaves the file as it was.
TEST_F(FileCallsTest, BackgroundCutsLeaveTheLengthAndReportTheirFailure) {
  const std::string path = dir.file("t.bin");
  const int fd = pf::OpenFile(path, pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate);
  ASSERT_GE(fd, 0);
  std::vector<char> big(3 << 20, 'q');
  ASSERT_TRUE(pf::StartWrite(fd, big.data(), big.size(), 0, 2));
  ASSERT_TRUE(pf::FinishWrites(2));
  ASSERT_TRUE(pf::StartTruncate(fd, 5, 6));
  pf::SendWrites();
  EXPECT_TRUE(pf::FinishWrites(6));
  pf::PathInfo info;
  ASSERT_TRUE(pf::StatPath(path, info, false));
  EXPECT_EQ(info.size, 5);
  ASSERT_TRUE(pf::StartTruncate(fd, 0, 6));
  EXPECT_TRUE(pf::FinishWrites(6));
  ASSERT_TRUE(pf::StatPath(path, info, false));
  EXPECT_EQ(info.size, 0);

  ASSERT_EQ(pf::WriteFileAt(fd, "abc", 3, 0), 3);
  const int readOnly = pf::OpenFile(path, pf::kOpenRead);
  ASSERT_GE(readOnly, 0);
  if (pf::StartTruncate(readOnly, 1, 6)) {
    EXPECT_FALSE(pf::FinishWrites(6));
  }
  pf::FailFileCall(pf::FileCall::Truncate, 1, EIO);
  EXPECT_FALSE(pf::StartTruncate(fd, 1, 6));
  EXPECT_FALSE(pf::StartTruncate(fd, -1, 6));
  EXPECT_TRUE(pf::FinishWrites(6));
  ASSERT_TRUE(pf::StatPath(path, info, false));
  EXPECT_EQ(info.size, 3);
  EXPECT_TRUE(pf::CloseFile(readOnly));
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

// An exchange swaps what two names stand for in one step, a file with a file or with a
// folder; with a name free, or armed to fail, it changes nothing. A second name is made only
// where the name is free, and stands for the same file.
TEST_F(FileCallsTest, ExchangeSwapsTwoNamesAndALinkTakesOnlyAFreeName) {
  const std::string a = dir.file("a"), b = dir.file("b"), c = dir.file("c"), d = dir.file("d");
  qm::test::WriteFileBytes(a, "first");
  qm::test::WriteFileBytes(b, "second");
  ASSERT_TRUE(pf::MakeFolder(d));
  EXPECT_TRUE(pf::ExchangePaths(a, b));
  EXPECT_EQ(qm::test::ReadFileBytes(a), "second");
  EXPECT_EQ(qm::test::ReadFileBytes(b), "first");
  EXPECT_TRUE(pf::ExchangePaths(a, d));
  pf::PathInfo info;
  ASSERT_TRUE(pf::StatPath(a, info, false));
  EXPECT_TRUE(info.isFolder);
  EXPECT_EQ(qm::test::ReadFileBytes(d), "second");
  ASSERT_TRUE(pf::ExchangePaths(a, d));

  errno = 0;
  EXPECT_FALSE(pf::ExchangePaths(a, c));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(pf::ExchangeRefused(ENOENT));
  EXPECT_TRUE(pf::ExchangeRefused(EINVAL));
  pf::FailFileCall(pf::FileCall::Exchange, 1, EINVAL);
  EXPECT_FALSE(pf::ExchangePaths(a, b));
  EXPECT_TRUE(pf::ExchangeRefused(errno));
  EXPECT_EQ(pf::FailedFileCalls(pf::FileCall::Exchange), 1);
  EXPECT_EQ(qm::test::ReadFileBytes(a), "second");
  EXPECT_EQ(qm::test::ReadFileBytes(b), "first");

  errno = 0;
  EXPECT_FALSE(pf::LinkPath(a, b));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(qm::test::ReadFileBytes(b), "first");
  EXPECT_TRUE(pf::LinkPath(a, c));
  pf::PathInfo ia, ic;
  ASSERT_TRUE(pf::StatPath(a, ia, false));
  ASSERT_TRUE(pf::StatPath(c, ic, false));
  EXPECT_EQ(ia.inode, ic.inode);
  EXPECT_EQ(ic.linkCount, 2);
  pf::FailFileCall(pf::FileCall::Link, 1, EPERM);
  EXPECT_FALSE(pf::LinkPath(a, dir.file("e")));
  EXPECT_EQ(errno, EPERM);
  EXPECT_FALSE(pf::StatPath(dir.file("e"), info, false));
}

// Handed to the kernel's workers, an early write-back must neither change the bytes nor
// hold the caller: the file may be written on, closed and read back at once, and an armed
// failure stays silent.
TEST_F(FileCallsTest, WriteBackLeavesTheBytesAsWrittenAndFailsSilently) {
  const std::string path = dir.file("w.bin");
  const int fd = pf::OpenFile(path, pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate);
  ASSERT_GE(fd, 0);
  std::string expected;
  for (int i = 0; i < 64; ++i) {
    const std::string piece(4096, char('a' + i % 26));
    ASSERT_EQ(pf::WriteFile(fd, piece.data(), piece.size()), ssize_t(piece.size()));
    pf::StartWriteBack(fd, int64_t(expected.size()), int64_t(piece.size()));
    expected += piece;
  }
  pf::StartWriteBack(fd, 0, 0);
  pf::FailFileCall(pf::FileCall::WriteBack, 1, EIO);
  errno = 0;
  pf::StartWriteBack(fd, 0, 0);
  EXPECT_EQ(pf::FailedFileCalls(pf::FileCall::WriteBack), 1);
  EXPECT_TRUE(pf::CloseFile(fd));
  EXPECT_EQ(qm::test::ReadFileBytes(path), expected);
}

// Megabytes handed to write-back start a data sync on a kernel worker through a descriptor of
// its own: closing the file while it runs leaves no lock behind (the file can be locked again
// at once), and no descriptor of the file is left once the caller has closed it.
TEST_F(FileCallsTest, EarlyDataSyncHoldsNoLockAndNoDescriptorOfAClosedFile) {
  const std::string path = dir.file("s.bin");
  const auto descriptorsOfFile = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      if (std::filesystem::read_symlink(e.path(), error) == path) ++n;
    }
    return n;
  };
  const std::string piece(1 << 20, 'x');
  for (int round = 0; round < 3; ++round) {
    const int fd = pf::OpenFile(path, pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pf::LockFile(fd), 0);
    for (int i = 0; i < 6; ++i) {
      ASSERT_EQ(pf::WriteFileAt(fd, piece.data(), piece.size(), int64_t(i) << 20),
                ssize_t(piece.size()));
      pf::StartWriteBack(fd, int64_t(i) << 20, int64_t(piece.size()));
    }
    ASSERT_TRUE(pf::CloseFile(fd));
    const int again = pf::OpenFile(path, pf::kOpenRead | pf::kOpenWrite);
    ASSERT_GE(again, 0);
    EXPECT_EQ(pf::LockFile(again), 0) << "round " << round;
    EXPECT_TRUE(pf::CloseFile(again));
  }
  // The closed files kept for the volume's next sync are let go by that sync.
  pf::SyncVolume(path);
  EXPECT_EQ(descriptorsOfFile(), 0);
  EXPECT_EQ(qm::test::ReadFileBytes(path), std::string(size_t(6) << 20, 'x'));
}

// Syncs made side by side report each file on its own, and an injected failure strikes the
// request in the callers' order.
TEST_F(FileCallsTest, SyncsSideBySideReportEachFileOnItsOwn) {
  std::vector<int> fds;
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
    fds.push_back(pf::OpenFile(dir.file(name), pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate));
    ASSERT_GE(fds.back(), 0);
    ASSERT_EQ(pf::WriteFile(fds.back(), "xy", 2), 2);
  }
  std::vector<pf::SyncRequest> syncs{{fds[0], true}, {-1, false}, {fds[1], false}, {fds[2], true}};
  pf::FailFileCall(pf::FileCall::Sync, 3, ENOSPC);
  pf::SyncFiles(syncs);
  EXPECT_TRUE(syncs[0].ok);
  EXPECT_FALSE(syncs[1].ok);
  EXPECT_EQ(syncs[1].error, EBADF);
  EXPECT_FALSE(syncs[2].ok);
  EXPECT_EQ(syncs[2].error, ENOSPC);
  EXPECT_TRUE(syncs[3].ok);
  EXPECT_EQ(errno, EBADF);

  // Started now and waited for later: the failure to inject is taken at the start, so a sync
  // made in between does not move it.
  pf::ResetFileCalls();
  pf::FailFileCall(pf::FileCall::Sync, 2, EIO);
  pf::PendingSyncs pending({{fds[0], true}, {fds[1], false}});
  EXPECT_TRUE(pf::SyncFile(fds[2]));
  const std::vector<pf::SyncRequest>& done = pending.Wait();
  EXPECT_TRUE(done[0].ok);
  EXPECT_FALSE(done[1].ok);
  EXPECT_EQ(done[1].error, EIO);
  for (int fd : fds) EXPECT_TRUE(pf::CloseFile(fd));
}

// The sync worker: one thread, started with the first round and kept, makes each round's
// stages in turn while the caller goes on, each stage only after the one before it succeeded;
// what fails as it is asked for stops the round there at once. The worker syncs descriptors of
// its own, so the caller may close its file meanwhile; a process forked from the one whose
// thread it is syncs in the waiting thread instead.
struct SyncSeenByWatch {
  pf::SyncEvent event;
  int fd;
  std::thread::id thread;
};
std::mutex seenLock;
std::condition_variable seenChanged;
std::vector<SyncSeenByWatch> seen;
bool holdWorker = false;  // the worker's syncs wait at their start while set
std::thread::id caller;

void SeeSync(pf::SyncEvent event, int fd) {
  std::unique_lock<std::mutex> lock(seenLock);
  seen.push_back({event, fd, std::this_thread::get_id()});
  seenChanged.notify_all();
  if (event == pf::SyncEvent::Starting && std::this_thread::get_id() != caller)
    seenChanged.wait(lock, [] { return !holdWorker; });
}

void HoldWorker(bool on) {
  std::lock_guard<std::mutex> lock(seenLock);
  holdWorker = on;
  seenChanged.notify_all();
}

void ClearSeen() {
  std::lock_guard<std::mutex> lock(seenLock);
  seen.clear();
}

// The syncs the watch saw (without the waits), in order.
std::vector<SyncSeenByWatch> SyncsSeen() {
  std::lock_guard<std::mutex> lock(seenLock);
  std::vector<SyncSeenByWatch> syncs;
  for (const SyncSeenByWatch& s : seen)
    if (s.event != pf::SyncEvent::Waiting) syncs.push_back(s);
  return syncs;
}

TEST_F(FileCallsTest, TheSyncWorkerMakesEachRoundsStagesInTurnWhileTheCallerGoesOn) {
  std::vector<int> fds;
  for (const char* name : {"samples.bin", "tree.bin", "other.bin"}) {
    fds.push_back(pf::OpenFile(dir.file(name), pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate));
    ASSERT_GE(fds.back(), 0);
    ASSERT_EQ(pf::WriteFile(fds.back(), "xy", 2), 2);
  }
  caller = std::this_thread::get_id();
  ClearSeen();
  pf::ResetFileCalls();
  pf::WatchSyncs(SeeSync);
  pf::SyncWorker worker;
  {
    // Held at its first sync, the round is not over, and the caller closes the file it named.
    HoldWorker(true);
    pf::QueuedSyncs round(worker, {{{fds[0], true}}, {{fds[1], true}, {fds[2], false}}});
    {
      std::unique_lock<std::mutex> lock(seenLock);
      seenChanged.wait(lock, [] { return !seen.empty(); });
    }
    EXPECT_FALSE(round.Done());
    EXPECT_EQ(pf::FileCallCount(pf::FileCall::Sync), 3);  // counted as handed over
    const int first = fds[0];
    ASSERT_TRUE(pf::CloseFile(fds[0]));
    HoldWorker(false);
    const std::vector<std::vector<pf::SyncRequest>>& done = round.Wait();
    EXPECT_TRUE(round.Done());
    fds[0] = pf::OpenFile(dir.file("samples.bin"), pf::kOpenRead | pf::kOpenWrite);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_TRUE(done[0][0].ok) << done[0][0].error;
    EXPECT_TRUE(done[1][0].ok && done[1][1].ok);
    // The first stage was over before the second began, none of it in the caller's thread,
    // and the caller waited for the round.
    const std::vector<SyncSeenByWatch> syncs = SyncsSeen();
    ASSERT_EQ(syncs.size(), 6u);
    EXPECT_EQ(syncs[0].fd, first);
    EXPECT_EQ(syncs[0].event, pf::SyncEvent::Starting);
    EXPECT_EQ(syncs[1].fd, first);
    EXPECT_EQ(syncs[1].event, pf::SyncEvent::Done);
    for (const SyncSeenByWatch& s : syncs) EXPECT_NE(s.thread, caller);
    std::lock_guard<std::mutex> lock(seenLock);
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const SyncSeenByWatch& s) {
                return s.event == pf::SyncEvent::Waiting && s.thread == caller;
              }),
              1);
  }
  {
    // A failure as the first stage is asked for: the second is not asked for, and the round is
    // over at once without the worker.
    pf::ResetFileCalls();
    ClearSeen();
    pf::FailFileCall(pf::FileCall::Sync, 1, EIO);
    pf::QueuedSyncs round(worker, {{{fds[0], true}}, {{fds[1], true}}});
    EXPECT_TRUE(round.Done());
    const std::vector<std::vector<pf::SyncRequest>>& done = round.Wait();
    EXPECT_FALSE(done[0][0].ok);
    EXPECT_EQ(done[0][0].error, EIO);
    EXPECT_FALSE(done[1][0].ok);
    EXPECT_EQ(done[1][0].error, 0);
    EXPECT_EQ(pf::FileCallCount(pf::FileCall::Sync), 1);
    EXPECT_TRUE(SyncsSeen().empty());
  }
  {
    // A failure of the second stage leaves the first to the worker and comes with the round.
    pf::ResetFileCalls();
    ClearSeen();
    pf::FailFileCall(pf::FileCall::Sync, 2, ENOSPC);
    pf::QueuedSyncs round(worker, {{{fds[0], true}}, {{fds[1], true}}});
    const std::vector<std::vector<pf::SyncRequest>>& done = round.Wait();
    EXPECT_TRUE(done[0][0].ok);
    EXPECT_FALSE(done[1][0].ok);
    EXPECT_EQ(done[1][0].error, ENOSPC);
    const std::vector<SyncSeenByWatch> syncs = SyncsSeen();
    ASSERT_EQ(syncs.size(), 2u);
    EXPECT_EQ(syncs[0].fd, fds[0]);
    EXPECT_NE(syncs[0].thread, caller);
  }
  {
    // A round that follows another is synced after it, and only when that one succeeded: not
    // even asked for behind one that failed as it was handed over.
    pf::ResetFileCalls();
    ClearSeen();
    HoldWorker(true);
    pf::QueuedSyncs first(worker, {{{fds[0], true}}});
    pf::QueuedSyncs second(worker, {{{fds[1], true}}}, &first);
    HoldWorker(false);
    EXPECT_TRUE(second.Wait()[0][0].ok);
    EXPECT_TRUE(first.Done());
    const std::vector<SyncSeenByWatch> syncs = SyncsSeen();
    ASSERT_EQ(syncs.size(), 4u);
    EXPECT_EQ(syncs[0].fd, fds[0]);
    EXPECT_EQ(syncs[1].event, pf::SyncEvent::Done);
    EXPECT_EQ(syncs[2].fd, fds[1]);
    pf::ResetFileCalls();
    pf::FailFileCall(pf::FileCall::Sync, 1, EIO);
    pf::QueuedSyncs failed(worker, {{{fds[0], true}}});
    pf::QueuedSyncs behind(worker, {{{fds[1], true}}, {{fds[2], true}}}, &failed);
    EXPECT_TRUE(behind.Done());
    EXPECT_FALSE(behind.Wait()[0][0].ok);
    EXPECT_EQ(behind.Wait()[0][0].error, 0);
    EXPECT_EQ(pf::FileCallCount(pf::FileCall::Sync), 1);
  }
  {
    // Forked while a round is held on the worker: the child, which has no worker, syncs that
    // round when it waits for it, and a new round at once, each in its own thread.
    pf::ResetFileCalls();
    ClearSeen();
    HoldWorker(true);
    pf::QueuedSyncs held(worker, {{{fds[0], true}}, {{fds[1], true}}});
    {
      std::unique_lock<std::mutex> lock(seenLock);
      seenChanged.wait(lock, [] { return !seen.empty(); });
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      pf::WatchSyncs(nullptr);
      const std::vector<std::vector<pf::SyncRequest>>& done = held.Wait();
      pf::QueuedSyncs next(worker, {{{fds[2], true}}});
      const bool nextOver = next.Done();
      _exit(done[0][0].ok && done[1][0].ok && nextOver && next.Wait()[0][0].ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    HoldWorker(false);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(held.Wait()[1][0].ok);
  }
  pf::WatchSyncs(nullptr);
  for (int fd : fds) EXPECT_TRUE(pf::CloseFile(fd));
}

} // namespace
