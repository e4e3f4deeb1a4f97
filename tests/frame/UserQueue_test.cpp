#include <gtest/gtest.h>

#include "UserQueue.h"

#include <string>

namespace {

std::string ran;

template <char C> void Proc() { ran += C; }

void InstallsLow() { ran += 'L'; InstallAfterProc_UserQueue(Proc<'n'>); }
void InstallsHigh() { ran += 'H'; InstallAfterProc_UserQueue(Proc<'x'>); }

class UserQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_UserQueue();
    ran.clear();
  }
};

// 51 distinct procedures.
template <int... I> void InstallMany(std::integer_sequence<int, I...>, bool* results) {
  ((results[I] = InstallAfterProc_UserQueue(Proc<static_cast<char>(I + 40)>)), ...);
}

}  // namespace

TEST_F(UserQueue, RunsLastInstalledFirstAndEmptiesTheStack) {
  EXPECT_TRUE(InstallAfterProc_UserQueue(Proc<'a'>));
  EXPECT_TRUE(InstallAfterProc_UserQueue(Proc<'b'>));
  EXPECT_TRUE(InstallAfterProc_UserQueue(Proc<'a'>));  // already there: one slot
  ExecuteAfterStack_UserQueue();
  EXPECT_EQ(ran, "ba");
  ExecuteAfterStack_UserQueue();
  EXPECT_EQ(ran, "ba");
}

TEST_F(UserQueue, FiftySlots) {
  bool results[51];
  InstallMany(std::make_integer_sequence<int, 51>{}, results);
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(results[i]) << i;
  EXPECT_FALSE(results[50]);
}

TEST_F(UserQueue, RemovalFreesASlotThatIsReusedBelowLaterOnes) {
  InstallAfterProc_UserQueue(Proc<'a'>);
  InstallAfterProc_UserQueue(Proc<'b'>);
  InstallAfterProc_UserQueue(Proc<'c'>);
  EXPECT_TRUE(RemoveAfterProc_UserQueue(Proc<'a'>));
  EXPECT_FALSE(RemoveAfterProc_UserQueue(Proc<'a'>));
  EXPECT_FALSE(RemoveAfterProc_UserQueue(Proc<'z'>));
  InstallAfterProc_UserQueue(Proc<'d'>);  // takes slot 0
  ExecuteAfterStack_UserQueue();
  EXPECT_EQ(ran, "cbd");
}

TEST_F(UserQueue, InstallingWhileRunning) {
  // Slot 0 free, InstallsLow in slot 1: its new procedure lands in slot 0 and runs.
  InstallAfterProc_UserQueue(Proc<'a'>);
  InstallAfterProc_UserQueue(InstallsLow);
  RemoveAfterProc_UserQueue(Proc<'a'>);
  ExecuteAfterStack_UserQueue();
  EXPECT_EQ(ran, "Ln");

  // InstallsHigh in slot 1 above 'a' in slot 0: the new one takes slot 2 and does not run.
  ran.clear();
  InitModule_UserQueue();
  InstallAfterProc_UserQueue(Proc<'a'>);
  InstallAfterProc_UserQueue(InstallsHigh);
  ExecuteAfterStack_UserQueue();
  EXPECT_EQ(ran, "Ha");
  ran.clear();
  ExecuteAfterStack_UserQueue();
  EXPECT_EQ(ran, "x");  // still installed for a later run
}
