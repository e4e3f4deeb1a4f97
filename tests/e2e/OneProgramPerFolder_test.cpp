// The real program started twice on one set-up folder, as a user or a script would start it:
// the second start is refused with a message that names the folder and the running program,
// and writes nothing; a first program killed outright (kill -9) leaves no lock behind, so the
// next start works at once. Another set-up folder runs beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "FileCalls.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

namespace {

const char kStarted[] = "+00000000\nStarted\n";

// A set-up folder whose configuration makes the program a polling receiver of the batch
// channel: its block "Started" in ZorvBatch.Out tells that it runs its main loop.
struct SetUpFolder {
  explicit SetUpFolder(const std::string& root) {
    home = root + "/Program";
    batch = root + "/Batch";
    for (const std::string& folder : {home, batch, root + "/Data"})
      EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
    WriteFileBytes(home + "/Quellmar.set",
                   "CONFIGURATION \"Quellmar\"\nFileVersion 949\nNextMBBufferSize 16\n"
                   "IsLittleEndian TRUE\nNeverStored FALSE\nFileOS 2\nADBoard \"ITC-18\"\n"
                   "AskForData FALSE\n"
                   "BatchCommKind 1\nBatchCommPolling TRUE\nBatchCommAddresses 0\n"
                   "BatchCommTarget 1\nBatchCommPath \"" + batch + "/\"\n"
                   "DataFile \"" + root + "/Data/NoName.dat\"\nCRC 0\n");
    WriteFileBytes(batch + "/ZorvBatch.In", "");
    ::chmod((batch + "/ZorvBatch.In").c_str(), 0600);
  }
  std::string Replies() const { return ReadFileBytes(batch + "/ZorvBatch.Out"); }
  std::string home, batch;
};

std::string ProgramPath() {
  const std::string self = qm::platform::ProgramFilePath();
  return self.substr(0, self.rfind('/') + 1) + "quellmar";
}

// Starts the program headless on the set-up folder; its standard streams go to `output`.
pid_t Start(const SetUpFolder& setUp, const std::string& output) {
  const std::string program = ProgramPath();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("QUELLMAR_HOME", setUp.home.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QUELLMAR_SIM", "cell", 1);
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0 || ::chdir(setUp.home.c_str()) != 0)
      ::_exit(126);
    ::execl(program.c_str(), "quellmar", "-NOLOGO", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// The exit status of a program that ends by itself within the limit; -1 when it does not.
int ExitStatus(pid_t pid, std::chrono::seconds limit) {
  int status = 0;
  pid_t ended = 0;
  (void)WaitUntil([&] { return (ended = ::waitpid(pid, &status, WNOHANG)) == pid; }, limit);
  if (ended != pid) {
    ::kill(pid, SIGKILL);
    (void)::waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Every file below the folder with its size and time of change.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Files(const std::string& root) {
  std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[e.path().string()] = {e.file_size(), e.last_write_time()};
  return files;
}

TEST(OneProgramPerFolder, ASecondStartIsRefusedAndAKilledFirstLeavesNoLock) {
  qm::test::TempDir root;
  const SetUpFolder setUp(root.path());
  const pid_t first = Start(setUp, root.file("first.log"));
  ASSERT_TRUE(WaitUntil([&] { return setUp.Replies() == kStarted; }, std::chrono::seconds(120)))
      << ReadFileBytes(root.file("first.log"));

  // The second start on the folder the first holds: refused, with the folder and the first
  // program named, and not a byte written anywhere.
  const auto before = Files(root.path() + "/Program");
  const auto batchBefore = Files(setUp.batch);
  const pid_t second = Start(setUp, root.file("second.log"));
  EXPECT_NE(ExitStatus(second, std::chrono::seconds(60)), 0);
  const std::string message = ReadFileBytes(root.file("second.log"));
  EXPECT_NE(message.find("\"" + setUp.home + "/\""), std::string::npos) << message;
  EXPECT_NE(message.find("process " + std::to_string(first)), std::string::npos) << message;
  EXPECT_EQ(Files(root.path() + "/Program"), before);
  EXPECT_EQ(Files(setUp.batch), batchBefore);
  EXPECT_EQ(setUp.Replies(), kStarted);

  // Another set-up folder runs beside the first.
  qm::test::TempDir elsewhere;
  const SetUpFolder other(elsewhere.path());
  const pid_t beside = Start(other, elsewhere.file("beside.log"));
  EXPECT_TRUE(WaitUntil([&] { return other.Replies() == kStarted; }, std::chrono::seconds(120)))
      << ReadFileBytes(elsewhere.file("beside.log"));
  ::kill(beside, SIGKILL);
  (void)::waitpid(beside, nullptr, 0);

  // The first killed outright: the system drops its lock, and the next start runs at once.
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_EQ(::waitpid(first, nullptr, 0), first);
  ASSERT_EQ(::unlink((setUp.batch + "/ZorvBatch.Out").c_str()), 0);
  const pid_t third = Start(setUp, root.file("third.log"));
  EXPECT_TRUE(WaitUntil([&] { return setUp.Replies() == kStarted; }, std::chrono::seconds(120)))
      << ReadFileBytes(root.file("third.log"));
  // The partner's Shutdown ends it as a user would expect.
  WriteFileBytes(setUp.batch + "/ZorvBatch.In", "+00000002\nShutdown\n");
  EXPECT_EQ(ExitStatus(third, std::chrono::seconds(60)), 0) << ReadFileBytes(root.file("third.log"));
}

// The lock file must be the program's own: where the set-up folder holds a hard link to
// another file, or a FIFO, under its name, the start is refused with status 2 and a message
// that names the folder and the reason, and nothing is written into that file.
TEST(OneProgramPerFolder, ALockFileThatIsNotTheProgramsOwnRefusesTheStart) {
  qm::test::TempDir root;
  const SetUpFolder setUp(root.path());
  const std::string lockFile = setUp.home + "/Quellmar.lock";
  const std::string other = root.file("results.txt");
  const std::string results = "a file of the user's that the lock must never write into\n";
  WriteFileBytes(other, results);
  struct Case {
    const char* what;
    std::function<bool()> make;
    const char* reason;
  };
  const Case cases[] = {
      {"hard link", [&] { return ::link(other.c_str(), lockFile.c_str()) == 0; },
       "has 2 names"},
      {"FIFO", [&] { return ::mkfifo(lockFile.c_str(), 0600) == 0; }, "is a FIFO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(lockFile);
    ASSERT_TRUE(c.make());
    const auto before = Files(root.path());
    const pid_t start = Start(setUp, root.file("refused.log"));
    EXPECT_EQ(ExitStatus(start, std::chrono::seconds(60)), 2);
    const std::string message = ReadFileBytes(root.file("refused.log"));
    EXPECT_NE(message.find("Quellmar cannot use its folder \"" + setUp.home + "/\""),
              std::string::npos)
        << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(ReadFileBytes(other), results);
    auto after = Files(root.path());
    after.erase(root.file("refused.log"));
    auto was = before;
    was.erase(root.file("refused.log"));
    EXPECT_EQ(after, was);  // nothing written anywhere in the set-up
  }
}

}  // namespace
