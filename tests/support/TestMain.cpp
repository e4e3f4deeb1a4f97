// The main of every test program: GoogleTest's, with two additions.
// - A scripted prompt that finds an answer of another kind at the head of the queue fails the
//   running test there, naming what was asked, instead of leaving the test to fail later on the
//   wrong answer.
// - The run never reaches the real home or a user's set-up: HOME and QUELLMAR_HOME point at
//   folders of this process in the build tree's test home (`build/test-home/`), also when the
//   test program is started by hand. Tests keep what they write in folders of their own, so a
//   test that leaves a file in either folder fails, naming the files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "ScriptedResponder.h"

namespace {

namespace fs = std::filesystem;

void FailTheTest(const std::string& what) {
  ADD_FAILURE() << "Scripted answers out of step: " << what;
}

// The files under a folder, by their paths in it. Folders of the desktop and the toolkit in
// the home (".cache", ".config" and the like) are theirs, not the program's.
std::set<std::string> FilesUnder(const fs::path& root, bool skipHiddenFolders) {
  std::set<std::string> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    const bool folder = it->is_directory(ec);
    if (folder && skipHiddenFolders && it.depth() == 0 &&
        it->path().filename().string().rfind('.', 0) == 0) {
      it.disable_recursion_pending();
      continue;
    }
    if (!folder) out.insert(fs::relative(it->path(), root, ec).string());
  }
  return out;
}

// Fails a test after which a file stands in the run's home or set-up folder that was not
// there before it.
class OwnFoldersWatch : public ::testing::EmptyTestEventListener {
 public:
  OwnFoldersWatch(fs::path home, fs::path setUp)
      : home_(std::move(home)), setUp_(std::move(setUp)) {}

 private:
  void OnTestStart(const ::testing::TestInfo&) override {
    homeBefore_ = FilesUnder(home_, true);
    setUpBefore_ = FilesUnder(setUp_, false);
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    Check(home_, homeBefore_, true, "the home");
    Check(setUp_, setUpBefore_, false, "the program's default folder");
  }
  static void Check(const fs::path& root, const std::set<std::string>& before, bool home,
                    const char* what) {
    std::string added;
    for (const std::string& f : FilesUnder(root, home))
      if (before.count(f) == 0) added += " \"" + f + "\"";
    if (added.empty()) return;
    ADD_FAILURE() << "The test left files in " << what << " (" << root.string()
                  << "), where a program started outside the tests keeps a user's files:"
                  << added;
    // Taken away, so that the next test is judged by what it writes itself.
    std::error_code ec;
    for (const std::string& f : FilesUnder(root, home))
      if (before.count(f) == 0) fs::remove(root / f, ec);
  }

  fs::path home_, setUp_;
  std::set<std::string> homeBefore_, setUpBefore_;
};

}  // namespace

int main(int argc, char** argv) {
  // The child that runs a death test has the folders of the run that started it.
  bool deathTestChild = false;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).find("internal_run_death_test") != std::string::npos)
      deathTestChild = true;
  ::testing::InitGoogleTest(&argc, argv);
  qm::platform::SetOutOfStepReporter(FailTheTest);
  if (deathTestChild) return RUN_ALL_TESTS();

  // Folders of this process: test programs run side by side (ctest -j), and each judges only
  // what its own tests write. Those of a run that was killed go at the next start.
  const fs::path testHome = QM_TEST_HOME;
  std::error_code ec;
  std::vector<fs::path> stale;
  fs::directory_iterator it(testHome, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const long pid = name.rfind("run-", 0) == 0 ? std::strtol(name.c_str() + 4, nullptr, 10) : 0;
    if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) stale.push_back(it->path());
  }
  for (const fs::path& p : stale) fs::remove_all(p, ec);
  const fs::path run = testHome / ("run-" + std::to_string(::getpid()));
  const fs::path home = run / "home", setUp = run / "Program";
  fs::create_directories(home, ec);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("QUELLMAR_HOME", setUp.c_str(), 1);

  ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
  // The watch reports before the result of the test is printed.
  ::testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer());
  listeners.Append(new OwnFoldersWatch(home, setUp));
  if (printer != nullptr) listeners.Append(printer);

  const int result = RUN_ALL_TESTS();
  fs::remove_all(run, ec);
  return result;
}
