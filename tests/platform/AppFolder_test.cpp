// The application's folder: where it is, how it is made, and which folders are refused.
#include "AppFolder.h"
#include "FileCalls.h"
#include "Startup.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace pf = qm::platform;

namespace {

class AppFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Save("HOME", home_);
    Save("QUELLMAR_HOME", quellmarHome_);
    pf::ForgetAppFolder();
  }
  void TearDown() override {
    Restore("HOME", home_);
    Restore("QUELLMAR_HOME", quellmarHome_);
    pf::ForgetAppFolder();
  }
  // The program's entry as a start runs it: its result and what it wrote to the standard error
  // stream.
  static std::string StartProgram(int& status) {
    char name[] = "quellmar";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStderr();
    status = qm::RunProgram(1, argv, nullptr);
    return testing::internal::GetCapturedStderr();
  }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xFFFFu;
  }

  qm::test::TempDir dir_;

 private:
  struct Saved {
    bool had = false;
    std::string value;
  };
  static void Save(const char* name, Saved& s) {
    const char* v = std::getenv(name);
    s.had = v != nullptr;
    s.value = v ? v : "";
  }
  static void Restore(const char* name, const Saved& s) {
    if (s.had) ::setenv(name, s.value.c_str(), 1);
    else ::unsetenv(name);
  }
  Saved home_, quellmarHome_;
};

TEST_F(AppFolderTest, FirstStartMakesAnOwnerOnlyFolderUnderTheHome) {
  ::unsetenv("QUELLMAR_HOME");
  ::setenv("HOME", dir_.path().c_str(), 1);
  const pf::AppFolderCheck c = pf::PrepareAppFolder();
  ASSERT_TRUE(c.ok) << c.reason;
  EXPECT_EQ(c.path, dir_.path() + "/Quellmar/Program/");
  EXPECT_EQ(Mode(dir_.path() + "/Quellmar/Program"), 0700u);
  EXPECT_EQ(Mode(dir_.path() + "/Quellmar"), 0700u);
  EXPECT_EQ(Mode(dir_.path() + "/Quellmar/Data"), 0700u);  // the data files' folder beside it
  EXPECT_TRUE(pf::AppFolderMessage(c).empty());
}

TEST_F(AppFolderTest, ExistingFolderIsUsedAndNeverWidened) {
  const std::string home = dir_.file("lab");
  ASSERT_EQ(::mkdir(home.c_str(), 0750), 0);
  ::chmod(home.c_str(), 0750);
  ::setenv("QUELLMAR_HOME", home.c_str(), 1);
  const pf::AppFolderCheck c = pf::PrepareAppFolder();
  ASSERT_TRUE(c.ok) << c.reason;
  EXPECT_EQ(c.path, home + "/");
  EXPECT_EQ(Mode(home), 0750u);
  EXPECT_EQ(Mode(dir_.file("Data")), 0xFFFFu);  // a set-up of its own makes no data folder
}

TEST_F(AppFolderTest, UnusableFoldersAreRefusedWithPathAndReason) {
  const std::string file = dir_.file("plain");
  qm::test::WriteFileBytes(file, "x");
  const std::string open = dir_.file("open");
  ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
  ::chmod(open.c_str(), 0777);
  const std::string groupWritable = dir_.file("group");
  ASSERT_EQ(::mkdir(groupWritable.c_str(), 0700), 0);
  ::chmod(groupWritable.c_str(), 0770);
  const std::string underFile = file + "/Program";
  const struct {
    std::string path, reason;
  } cases[] = {
      {file, "is not a folder"},
      {open, "is writable by other users"},
      {groupWritable, "is writable by other users"},
      {underFile, "cannot be created"},
      // "łab": a letter that 8-bit file names cannot hold.
      {dir_.file("\xC5\x82" "ab"), "has a letter in its path"},
      {dir_.file(std::string(200, 'a')), "has too long a path"},
      {dir_.file("cell 10:30"), "folder separators"},
  };
  for (const auto& k : cases) {
    pf::ForgetAppFolder();
    ::setenv("QUELLMAR_HOME", k.path.c_str(), 1);
    const pf::AppFolderCheck c = pf::PrepareAppFolder();
    EXPECT_FALSE(c.ok) << k.path;
    const std::string message = pf::AppFolderMessage(c);
    EXPECT_NE(message.find(k.path), std::string::npos) << message;
    EXPECT_NE(message.find(k.reason), std::string::npos) << message;
  }
  EXPECT_EQ(Mode(open), 0777u); // refused, not repaired behind the user's back
}

TEST_F(AppFolderTest, TheProgramDoesNotStartInARefusedFolder) {
  const std::string file = dir_.file("plain");
  qm::test::WriteFileBytes(file, "x");
  ::setenv("QUELLMAR_HOME", file.c_str(), 1);
  int status = 0;
  const std::string err = StartProgram(status);
  EXPECT_NE(status, 0);
  EXPECT_NE(err.find(file), std::string::npos) << err;
  EXPECT_NE(err.find("is not a folder"), std::string::npos) << err;
}

// One program per folder: a second start finds the lock held, names the folder and the
// program that holds it, and changes nothing; the lock goes with its holder.
TEST_F(AppFolderTest, ASecondStartOnAHeldFolderIsRefusedAndChangesNothing) {
  const std::string home = dir_.file("lab");
  ::setenv("QUELLMAR_HOME", home.c_str(), 1);
  ASSERT_TRUE(pf::PrepareAppFolder().ok);
  const std::string lockFile = home + "/Quellmar.lock";
  // Another program holds the folder: its own open of the lock file, locked.
  qm::test::WriteFileBytes(lockFile, "process 4242 on bench, started 2026-12-15 09:00:00\n");
  const int other = pf::OpenFile(lockFile, pf::kOpenRead | pf::kOpenWrite);
  ASSERT_GE(other, 0);
  ASSERT_EQ(pf::LockFile(other), 0);

  const pf::AppFolderLock refused = pf::LockAppFolder();
  EXPECT_FALSE(refused.held);
  const std::string message = pf::AppFolderLockMessage(refused);
  EXPECT_NE(message.find(home + "/"), std::string::npos) << message;
  EXPECT_NE(message.find("process 4242 on bench"), std::string::npos) << message;

  int status = 0;
  const std::string err = StartProgram(status);
  EXPECT_NE(status, 0);
  EXPECT_NE(err.find("already running"), std::string::npos) << err;
  EXPECT_NE(err.find("process 4242"), std::string::npos) << err;
  EXPECT_EQ(qm::test::ReadFileBytes(lockFile),
            "process 4242 on bench, started 2026-12-15 09:00:00\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home),
                          std::filesystem::directory_iterator{}),
            1);  // nothing made beside the lock file

  // The holder gone (its descriptor closed, as when it ends by any means), the folder is free.
  ASSERT_TRUE(pf::CloseFile(other));
  const pf::AppFolderLock taken = pf::LockAppFolder();
  EXPECT_TRUE(taken.held);
  EXPECT_NE(qm::test::ReadFileBytes(lockFile).find("process " + std::to_string(::getpid())),
            std::string::npos);
  pf::UnlockAppFolder();
}


// The lock is the program's own file: a regular file of this user with one name. A hard link
// to another file, a FIFO, a device or a folder in its place is refused with the folder and the
// reason, and nothing is written into it (nor into the file the link shares).
TEST_F(AppFolderTest, ALockFileThatIsNotTheProgramsOwnIsRefusedAndStaysUntouched) {
  const std::string home = dir_.file("lab");
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  ::setenv("QUELLMAR_HOME", home.c_str(), 1);
  const std::string lockFile = home + "/Quellmar.lock";
  const std::string other = dir_.file("notes.txt");
  const std::string notes = "the user's own notes\n";
  qm::test::WriteFileBytes(other, notes);
  struct Case {
    const char* what;
    std::function<bool()> make;
    const char* reason;
  };
  const Case cases[] = {
      {"hard link", [&] { return ::link(other.c_str(), lockFile.c_str()) == 0; },
       "has 2 names (hard links)"},
      {"FIFO", [&] { return ::mkfifo(lockFile.c_str(), 0600) == 0; }, "is a FIFO"},
      {"folder", [&] { return ::mkdir(lockFile.c_str(), 0700) == 0; }, "is a folder"},
      {"symbolic link", [&] { return ::symlink(other.c_str(), lockFile.c_str()) == 0; },
       "is a symbolic link"},
      // The null device, where the system lets this user make one.
      {"device", [&] { return ::mknod(lockFile.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       "is a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(lockFile);
    pf::ForgetAppFolder();
    ASSERT_TRUE(pf::PrepareAppFolder().ok);
    if (!c.make()) {
      ASSERT_STREQ(c.what, "device") << std::strerror(errno);
      continue;  // no device nodes for this user
    }
    const pf::AppFolderLock lock = pf::LockAppFolder();
    EXPECT_FALSE(lock.held);
    pf::UnlockAppFolder();
    const std::string message = pf::AppFolderLockMessage(lock);
    EXPECT_NE(message.find("Quellmar cannot use its folder \"" + home + "/\""), std::string::npos)
        << message;
    EXPECT_NE(message.find("\"" + lockFile + "\" " + c.reason), std::string::npos) << message;
    // Nothing written: the linked file keeps its bytes, the FIFO holds none.
    EXPECT_EQ(qm::test::ReadFileBytes(other), notes);
    if (std::string(c.what) == "FIFO") {
      const int fd = ::open(lockFile.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(fd, 0);
      char byte = 0;
      EXPECT_LE(::read(fd, &byte, 1), 0);
      ::close(fd);
    }
  }
  // The program's own lock file again: it is taken, and the other file stays as it was.
  std::filesystem::remove_all(lockFile);
  pf::ForgetAppFolder();
  EXPECT_TRUE(pf::LockAppFolder().held);
  pf::UnlockAppFolder();
  EXPECT_EQ(qm::test::ReadFileBytes(other), notes);
}

} // namespace
