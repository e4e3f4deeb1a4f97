#include "FifoWatch.h"
#include "FileCalls.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "Strings.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

// Another thread's file operations (the timer task writes its trace lines) leave the result
// of this thread's last one as it was.
TEST_F(IOBytesTest, ResultIsTheCallingThreadsOwn) {
  FileHandle closed;
  char buf[8];
  int32_t n = 8;
  EXPECT_FALSE(Read_IOBytes(closed, n, buf));
  ASSERT_EQ(Result_IOBase, -38);
  const std::string f = dir.file("trace.txt");
  bool written = false;
  std::thread other([&] {
    FileHandle h;
    int32_t count = 4;
    written = Open(f, 26, h) && WriteLine_IOBytes(h, count, "line") && Result_IOBase == 0;
    Close_IOBytes(h);
  });
  other.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(Result_IOBase, -38);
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
  // A folder under the name is not written over, and the refusal says it is a folder.
  std::string folder = dir.file("folder");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  n = 5;
  EXPECT_FALSE(SaveFile_IOBytes(folder.c_str(), int(folder.size()), nullptr, n, "hello"));
  EXPECT_EQ(Result_IOBase, IsFolder_IOBase);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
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

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  return names;
}

// Whichever call of a save fails, the save says so, the old file stays as it was and no
// temporary file is left.
TEST_F(IOBytesTest, ASaveFailingAtAnyCallKeepsTheOldFile) {
  namespace pf = qm::platform;
  const std::string f = dir.file("keep.dat");
  qm::test::WriteFileBytes(f, "the old contents");
  const std::string data(3000, 'n');
  for (pf::FileCall kind :
       {pf::FileCall::Open, pf::FileCall::Write, pf::FileCall::Sync, pf::FileCall::Rename}) {
    int64_t n = 1;
    for (;; ++n) {
      pf::FailFileCall(kind, n, EIO);
      int32_t count = int32_t(data.size());
      const bool saved = SaveFile_IOBytes(f.c_str(), int(f.size()), nullptr, count, data.data());
      const bool struck = pf::FailedFileCalls(kind) > 0;
      pf::ResetFileCalls();
      if (!struck) break;
      EXPECT_FALSE(saved) << int(kind) << " " << n;
      EXPECT_EQ(Result_IOBase, -36) << int(kind) << " " << n;
      EXPECT_EQ(qm::test::ReadFileBytes(f), "the old contents") << int(kind) << " " << n;
      EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"keep.dat"});
    }
    EXPECT_GT(n, 1) << int(kind);
    // The run the failure did not reach saved the new contents; the next kind starts over.
    EXPECT_EQ(qm::test::ReadFileBytes(f), data);
    qm::test::WriteFileBytes(f, "the old contents");
  }
}

TEST_F(IOBytesTest, ASaveKeepsThePermissionBitsAndTheLink) {
  namespace fs = std::filesystem;
  const std::string real = dir.file("real.cfg"), link = dir.file("link.cfg");
  qm::test::WriteFileBytes(real, "old");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(real, link);
  int32_t n = 3;
  ASSERT_TRUE(SaveFile_IOBytes(link.c_str(), int(link.size()), nullptr, n, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(qm::test::ReadFileBytes(real), "new");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Names(dir.path()).size(), 2u);
}

// Staged, the new content stands beside the old file, which stays as it was until the commit;
// a dropped stage leaves nothing behind; the handle handed over at the commit is on the new
// file, under the file's name.
TEST_F(IOBytesTest, AStagedReplaceChangesNothingUntilItsCommit) {
  const std::string f = dir.file("tree.pul");
  qm::test::WriteFileBytes(f, "old");
  auto stage = [&](const char* text, qm::StagedReplace& s) {
    return qm::StageReplace(f.c_str(), int(f.size()) - 1, nullptr,
                            ReadMode_IOBase | SharedMode_IOBase, [&](FileHandle& h) {
                              int32_t n = int32_t(std::strlen(text));
                              return Write_IOBytes(h, n, text);
                            }, s);
  };
  qm::StagedReplace dropped;
  ASSERT_TRUE(stage("dropped", dropped));
  EXPECT_EQ(qm::test::ReadFileBytes(f), "old");
  EXPECT_EQ(Names(dir.path()).size(), 2u);
  qm::DropReplace(dropped);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"tree.pul"});

  qm::StagedReplace s;
  ASSERT_TRUE(stage("new", s));
  EXPECT_EQ(qm::test::ReadFileBytes(f), "old");
  FileHandle kept;
  ASSERT_TRUE(qm::CommitReplace(s, &kept));
  EXPECT_EQ(qm::test::ReadFileBytes(f), "new");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"tree.pul"});
  int32_t n = 4;
  ASSERT_TRUE(Write_IOBytes(kept, n, "+add"));
  ASSERT_TRUE(Close_IOBytes(kept));
  EXPECT_EQ(qm::test::ReadFileBytes(f), "new+add");

  // A failed rename gives the staged file up and keeps the old one.
  ASSERT_TRUE(stage("lost", s));
  qm::platform::FailFileCall(qm::platform::FileCall::Rename, 1, EIO);
  EXPECT_FALSE(qm::CommitReplace(s));
  qm::platform::ResetFileCalls();
  EXPECT_EQ(Result_IOBase, -36);
  EXPECT_EQ(qm::test::ReadFileBytes(f), "new+add");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"tree.pul"});
}

// Every replace first removes what killed programs left in its folder: the temporary files of
// processes that no longer run. A file of a running process stays, and so does one that its
// writer still holds locked (a program on another computer, whose process number means nothing
// here) until the lock goes.
TEST_F(IOBytesTest, AReplaceRemovesWhatKilledProgramsLeftInItsFolder) {
  namespace pf = qm::platform;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child);
  const std::string left = ".qmsave-" + dead + "-3", held = ".qmsave-" + dead + "-4";
  const std::string running = ".qmsave-1-2";
  for (const std::string& name : {left, held, running})
    qm::test::WriteFileBytes(dir.file(name), "partial");
  const int writer = pf::OpenFile(dir.file(held), pf::kOpenRead);
  ASSERT_EQ(pf::LockFile(writer), 0);
  const std::string f = dir.file("a.set");
  auto save = [&] {
    int32_t n = 3;
    return SaveFile_IOBytes(f.c_str(), int(f.size()) - 1, nullptr, n, "new");
  };
  auto names = [&] {
    const std::vector<std::string> n = Names(dir.path());
    return std::set<std::string>(n.begin(), n.end());
  };
  ASSERT_TRUE(save());
  EXPECT_EQ(names(), (std::set<std::string>{held, running, "a.set"}));
  pf::CloseFile(writer);
  ASSERT_TRUE(save());
  EXPECT_EQ(names(), (std::set<std::string>{running, "a.set"}));
}

// A replace of the name's own file (an export's) follows nothing: a link, a hard link, a FIFO,
// a device or a folder under the name refuses it before anything is written, and whatever
// stands there and wherever it points stays as it was. The temporary file of every replace is
// a new file: a link planted under its name is passed over, never written through, and a FIFO
// left under a killed program's name is removed without waiting for a writer.
TEST_F(IOBytesTest, AReplaceOfTheNamesOwnFileFollowsNothing) {
  namespace fs = std::filesystem;
  const std::string victim = dir.file("victim.dat");
  qm::test::WriteFileBytes(victim, "the open data file");
  fs::create_directory(dir.file("folder"));
  auto replace = [&](const std::string& f, FileOpenMode mode) {
    return qm::ReplaceFile(f.c_str(), int(f.size()) - 1, nullptr, mode, [](FileHandle& h) {
      int32_t n = 6;
      return Write_IOBytes(h, n, "export");
    });
  };
  struct Kind {
    const char* what;
    std::function<bool(const std::string&)> make;
  };
  const Kind kinds[] = {
      {"symbolic link", [&](const std::string& at) { return ::symlink(victim.c_str(), at.c_str()) == 0; }},
      {"link to a folder",
       [&](const std::string& at) { return ::symlink(dir.file("folder").c_str(), at.c_str()) == 0; }},
      {"hard link", [&](const std::string& at) { return ::link(victim.c_str(), at.c_str()) == 0; }},
      {"FIFO", [&](const std::string& at) { return ::mkfifo(at.c_str(), 0600) == 0; }},
      {"folder", [&](const std::string& at) { return ::mkdir(at.c_str(), 0700) == 0; }},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    const std::string at = dir.file("evil.asc");
    ASSERT_TRUE(k.make(at));
    const std::vector<std::string> before = Names(dir.path());
    EXPECT_FALSE(replace(at, OwnFileMode_IOBase));
    EXPECT_EQ(Result_IOBase, NotOwnFile_IOBase);
    EXPECT_EQ(Names(dir.path()), before);
    EXPECT_EQ(qm::test::ReadFileBytes(victim), "the open data file");
    EXPECT_TRUE(fs::is_empty(dir.file("folder")));
    fs::remove(at);
  }
  // A plain file of its own is replaced; a name standing free is made.
  qm::test::WriteFileBytes(dir.file("own.asc"), "old");
  EXPECT_TRUE(replace(dir.file("own.asc"), OwnFileMode_IOBase));
  EXPECT_EQ(qm::test::ReadFileBytes(dir.file("own.asc")), "export");
  EXPECT_TRUE(replace(dir.file("new.asc"), OwnFileMode_IOBase));
  EXPECT_EQ(qm::test::ReadFileBytes(dir.file("new.asc")), "export");

  // Links under the next temporary names.
  qm::StagedReplace probe;
  ASSERT_TRUE(qm::StageReplace(dir.file("own.asc").c_str(), int(dir.file("own.asc").size()) - 1,
                               nullptr, 0, [](FileHandle&) { return true; }, probe));
  const std::string temp = probe.OsTemp;
  qm::DropReplace(probe);
  const size_t dash = temp.rfind('-');
  const unsigned next = unsigned(std::stoul(temp.substr(dash + 1))) + 1;
  for (unsigned k = next; k < next + 3; ++k)
    ASSERT_EQ(::symlink(victim.c_str(), (temp.substr(0, dash + 1) + std::to_string(k)).c_str()), 0);
  // And a FIFO a killed program left.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  const std::string fifo = dir.file(".qmsave-" + std::to_string(child) + "-1");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(replace(dir.file("own.asc"), 0));
  EXPECT_EQ(qm::test::ReadFileBytes(dir.file("own.asc")), "export");
  EXPECT_EQ(qm::test::ReadFileBytes(victim), "the open data file");
  EXPECT_FALSE(fs::exists(fs::symlink_status(fifo)));
}

// Every open of a named file through the file layer (to read, to share, to change, to make
// anew, to load whole, to copy from) refuses a FIFO, a folder, a device and a socket at once,
// with a result whose text says what the name is, and leaves nothing behind; an open for an
// export's own file refuses them as not its own.
TEST_F(IOBytesTest, EveryOpenRefusesWhatIsNoFileWithoutWaiting) {
  namespace fs = std::filesystem;
  const std::string fifo = dir.file("fifo.dat"), folder = dir.file("folder.dat");
  const std::string socket = dir.file("socket.dat");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket.c_str());
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Kind {
    std::string path;
    int16_t code;
    const char* text;
  };
  const Kind kinds[] = {
      {fifo, IsFifo_IOBase, "a FIFO (named pipe), not a file"},
      {folder, IsFolder_IOBase, "a folder, not a file"},
      {"/dev/zero", IsDevice_IOBase, "a device, not a file"},
      {socket, IsSocket_IOBase, "a socket, not a file"},
  };
  struct Opener {
    const char* what;
    std::function<bool(const std::string&)> open;
    int16_t ownCode = 0; // the result where it is not the kind's own
  };
  const auto opened = [](const std::string& path, FileOpenMode mode) {
    FileHandle h;
    const bool ok = Open_IOBytes(path.c_str(), int(path.size()) - 1, nullptr, mode, h);
    if (h.IsOpen) Close_IOBytes(h);
    return ok;
  };
  char block[64];
  const Opener openers[] = {
      {"read", [&](const std::string& p) { return opened(p, ReadMode_IOBase); }},
      {"shared", [&](const std::string& p) { return opened(p, 0x21); }},
      {"changed", [&](const std::string& p) { return opened(p, 0x27); }},
      {"made anew", [&](const std::string& p) { return opened(p, 0x3B); }},
      {"own file", [&](const std::string& p) { return opened(p, 0x3B | OwnFileMode_IOBase); },
       NotOwnFile_IOBase},
      {"loaded", [&](const std::string& p) {
         int32_t count = sizeof block;
         return LoadFile_IOBytes(p.c_str(), int(p.size()) - 1, nullptr, count, block);
       }},
      {"copied", [&](const std::string& p) {
         const std::string to = dir.file("copy");
         return Copy_IOFiles(p.c_str(), int(p.size()) - 1, to.c_str(), int(to.size()) - 1);
       }},
  };
  for (const Kind& k : kinds)
    for (const Opener& o : openers) {
      SCOPED_TRACE(k.path + " " + o.what);
      qm::test::FifoWatch watch(fifo);
      Result_IOBase = 0;
      EXPECT_FALSE(o.open(k.path));
      const int16_t code = Result_IOBase;
      EXPECT_FALSE(watch.Stop()) << "the open waited for the other end of the FIFO";
      EXPECT_EQ(code, o.ownCode != 0 ? o.ownCode : k.code);
      char text[81];
      Message_IOFiles(code, text);
      if (o.ownCode == 0) EXPECT_STREQ(text, k.text);
      EXPECT_FALSE(fs::exists(dir.file("copy")));
    }
  ::close(server);
  EXPECT_TRUE(fs::is_empty(folder));
}

} // namespace
