// Kills a piece of work at each file call of a kind in turn: the work runs in a forked child,
// which ends at once (as at a power cut of the process, exit status 0) at the nth call of the
// kind after it armed the kill, for n = 1, 2, ... until the work runs to its end. What each
// kill left on the disk is looked at in the test's own process.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>

#include "FileCalls.h"

namespace qm::test {

namespace kill_at {
inline platform::FileCall kind = platform::FileCall::Rename;
inline int64_t at = 0, seen = 0;
}  // namespace kill_at

// In the forked child: from now on the kill's call of its kind ends the process.
inline void ArmKill() {
  kill_at::seen = 0;
  platform::WatchFileCalls([](platform::FileCall k) {
    if (k == kill_at::kind && ++kill_at::seen == kill_at::at) _exit(0);
  });
}

// The exit status of a child whose work ran to its end without being killed.
constexpr int kWorkDone = 6;

// For each kind in turn and n = 1, 2, ...: `prepare(kind, n)` makes the folder for the run,
// `work()` runs in a forked child (it arms the kill where the kills are to start, and returns
// kWorkDone when it finished, any other status when it failed), and `check(outcome)` looks at
// what the run left (0: killed; kWorkDone: finished, the last run of the kind). Each kind must
// have had more than `least` runs.
template <typename Prepare, typename Work, typename Check>
void KillAtEachFileCall(std::initializer_list<platform::FileCall> kinds, int64_t least,
                        Prepare prepare, Work work, Check check) {
  for (platform::FileCall kind : kinds) {
    int64_t n = 1;
    for (;; ++n) {
      SCOPED_TRACE(testing::Message() << "call " << n << " of kind " << int(kind));
      prepare(kind, n);
      if (testing::Test::HasFatalFailure()) return;
      kill_at::kind = kind;
      kill_at::at = n;
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) _exit(work());
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      const int outcome = WEXITSTATUS(status);
      ASSERT_TRUE(outcome == 0 || outcome == kWorkDone) << outcome;
      check(outcome);
      if (testing::Test::HasFatalFailure()) return;
      if (outcome == kWorkDone) break;
    }
    EXPECT_GT(n, least) << int(kind);
  }
}

}  // namespace qm::test
