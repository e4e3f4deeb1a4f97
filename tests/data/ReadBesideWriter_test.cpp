// A second program that only reads a set while another one writes it changes no file of the
// folder: not the writer's trees or record, not the user's files that the writer keeps aside,
// at whatever moment of the writer's work it opens and closes the set. The writer's set stays
// whole, also when the writer is killed right after.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "DataSetRig.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "KillAtFileCall.h"
#include "TermIO.h"

namespace {

using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;
namespace pf = qm::platform;

// The writer, a forked child, stops at the nth file call of a kind and at its rest after a
// sweep, tells the reader ('p'; 'a' once its sweep was told stored) and waits for a word back.
namespace writer {
inline pf::FileCall kind = pf::FileCall::Rename;
inline int64_t at = 0, seen = 0;
inline int tell = -1, hear = -1;
inline void Say(char c) { (void)!::write(tell, &c, 1); }
inline void Stop() {
  Say('p');
  char c = 0;
  (void)!::read(hear, &c, 1);
}
}  // namespace writer

class ReadBesideWriterTest : public qm::test::DataSetRig {
 protected:
  // The set "k": a bundle of one series of two sweeps, and beside it a user's solutions and
  // methods named like it, which the writer keeps aside while its trees are files of their own.
  std::map<std::string, std::string> MakeFolder() {
    Use("k");
    EXPECT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    AcquireSweep(true, 200, 1);
    AcquireSweep(false, 200, 2);
    CloseFiles_FileIO(true);
    WriteFileBytes(base + ".sol", "the user's solutions\n");
    WriteFileBytes(base + ".mth", "the user's methods\n");
    return Folder();
  }
  void Restore(const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : Folder())
      if (!files.count(name)) std::remove(dir.file(name).c_str());
    for (const auto& [name, bytes] : files) WriteFileBytes(dir.file(name), bytes);
  }
  // The writer's work: opens the bundle for modification (taking it apart), records a sweep,
  // rests, and closes bundling.
  int Write() {
    pf::WatchFileCalls([](pf::FileCall k) {
      if (k == writer::kind && ++writer::seen == writer::at) writer::Stop();
    });
    if (!OpenFiles_FileIO(true, false, 4, true)) return 3;
    AcquireSweep(true, 200, 3);
    writer::Say('a');
    writer::Stop();
    CloseFiles_FileIO(true);
    return qm::test::kWorkDone;
  }
  // The reader's opening and close, in this process; what it changed in the folder.
  std::string ReadAndClose() {
    const std::map<std::string, std::string> before = Folder();
    (void)OpenFiles_FileIO(true, false, 5, true);
    CloseFiles_FileIO(true);
    std::string changed;
    const std::map<std::string, std::string> after = Folder();
    for (const auto& [name, bytes] : before)
      if (!after.count(name) || after.at(name) != bytes) changed += " " + name;
    for (const auto& [name, bytes] : after)
      if (!before.count(name)) changed += " +" + name;
    return changed;
  }
};

TEST_F(ReadBesideWriterTest, AReadOnlyOpeningChangesNoFileAtAnyMomentOfTheWritersWork) {
  const std::map<std::string, std::string> start = MakeFolder();
  const std::string sol = start.at("k.sol"), mth = start.at("k.mth");
  int runs = 0;
  for (const pf::FileCall kind :
       {pf::FileCall::Rename, pf::FileCall::Remove, pf::FileCall::Truncate}) {
    for (int64_t n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << "writer stopped at call " << n << " of kind "
                                      << int(kind));
      Restore(start);
      int toReader[2], toWriter[2];
      ASSERT_EQ(::pipe(toReader), 0);
      ASSERT_EQ(::pipe(toWriter), 0);
      writer::kind = kind;
      writer::at = n;
      writer::seen = 0;
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(toReader[0]);
        ::close(toWriter[1]);
        writer::tell = toReader[1];
        writer::hear = toWriter[0];
        _exit(Write());
      }
      ::close(toReader[1]);
      ::close(toWriter[0]);
      // Every other run the writer is killed after its second stop, as at a crash.
      const bool kill = n % 2 == 0;
      bool told = false, killed = false;
      int stops = 0;
      for (char c = 0; ::read(toReader[0], &c, 1) == 1;) {
        if (c == 'a') {
          told = true;
          continue;
        }
        ++stops;
        EXPECT_EQ(ReadAndClose(), "") << qm::console_record::Text();
        if (kill && stops == 2) {
          ::kill(child, SIGKILL);
          killed = true;
          break;
        }
        const char go = 'g';
        ASSERT_EQ(::write(toWriter[1], &go, 1), 1);
      }
      ::close(toReader[0]);
      ::close(toWriter[1]);
      int status = 0;
      ::waitpid(child, &status, 0);
      ++runs;
      // The writer's set, finished by the next opening for modification, holds every sweep it
      // was told stored; the user's files are whole under their names or kept aside.
      ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
      EXPECT_EQ(SweepCount(), told ? 3 : 2);
      CloseFiles_FileIO(true);
      int solKept = 0, mthKept = 0;
      for (const auto& [name, bytes] : Folder()) {
        solKept += bytes == sol;
        mthKept += bytes == mth;
      }
      EXPECT_EQ(solKept, 1);
      EXPECT_EQ(mthKept, 1);
      ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == qm::test::kWorkDone))
          << status;
      if (!killed && stops == 1) break;  // the work made fewer calls of the kind: all reached
      if (n > 200) {
        ADD_FAILURE() << "the writer's work never ends";
        break;
      }
    }
  }
  EXPECT_GT(runs, 4);
}

}  // namespace
