// The main loop at rest blocks in the toolkit's wait until input comes or a wake that due work
// asked for (the batch channel's next look, a sweep or a reading due at its time), instead of
// passing at every tick; it still answers at once a batch line written meanwhile, work that
// comes due and a key pressed. Through the real loop (DoPoll_ModDialogLoop, the toolkit's wait)
// on the offscreen platform; the times asserted are loose: the order and that the wake came.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BatchComm.h"
#include "DialogTestRig.h"
#include "Events.h"
#include "IOBase.h"
#include "MacrosTools.h"
#include "ModDialogLoop.h"
#include "ModMenus.h"
#include "Strings.h"
#include "SysPlatform.h"
#include "TempDir.h"

namespace pf = qm::platform;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

namespace {

struct Pass {
  double at;  // monotonic seconds when the pass's filter ran
  KeyCode key;
  uint8_t character;
};
std::vector<Pass> passes;
std::function<void()> periodic;  // the work the main filter runs on every pass

void Filter(TerminalRecord*, DialogRecord*, KeyCode& key, uint8_t& character, ModifierSet&,
            bool) {
  passes.push_back({pf::MonotonicSeconds(), key, character});
  if (periodic) periodic();
}

bool Commands() { return false; }
void Nothing() {}

class RestingLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDir_ = DefaultDir_IOBase;
    const std::string folder = dir_.path() + "/";
    Assign_Strings(DefaultDir_IOBase, folder.c_str(), int(folder.size()) - 1);
    InitModule_MacrosTools();
    InitModule_ModMenus();
    InitModule_BatchComm();
    InitAllModules_ModDialogLoop();
    UserEventFilter_ModDialogTools = Filter;
    periodic = nullptr;
    ASSERT_TRUE(dialog_.Open("Resting"));
    qm::dialog::SetActive(dialog_.record.Terminal, &dialog_.record);
    // The window events of the opening go by first.
    for (int i = 0; i < 20 && DoPoll_ModDialogLoop(true); ++i) {
    }
    pf::ResetEventQueue();
    passes.clear();
  }
  void TearDown() override {
    periodic = nullptr;
    InitModule_BatchComm();
    InitAllModules_ModDialogLoop();
    InitModule_MacrosTools();
    InitModule_ModMenus();
    Assign_Strings(DefaultDir_IOBase, savedDir_.c_str(), int(savedDir_.size()) - 1);
  }

  // Passes of the main loop until `done`, at most `limit` seconds; FALSE when it never was.
  static bool PassUntil(const std::function<bool()>& done, double limit) {
    const double end = pf::MonotonicSeconds() + limit;
    while (pf::MonotonicSeconds() < end) {
      (void)DoPoll_ModDialogLoop(true);
      if (done()) return true;
    }
    return false;
  }
  // Passes whose filter ran within [from, to).
  static int PassesBetween(double from, double to) {
    int n = 0;
    for (const Pass& p : passes) n += p.at >= from && p.at < to;
    return n;
  }

  qm::test::DialogTestRig rig_;
  qm::test::TempDir dir_;
  qm::test::SpecDialog dialog_{{{kButtonItem, "Go", "Go", 10, 40, 60, 20}}};
  std::string savedDir_;
};

TEST_F(RestingLoopTest, AKeyPressedWhileTheLoopRestsIsReadAtOnce) {
  std::atomic<double> posted{0};
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    posted = pf::MonotonicSeconds();
    EXPECT_TRUE(pf::PostKeyToWindow(dialog_.record.MacWindow, "K"));
  });
  const bool read = PassUntil([] { return !passes.empty() && passes.back().key == 2; }, 10);
  typist.join();
  ASSERT_TRUE(read);
  // The loop rested until the key came: its first pass is the one that read it, and it came
  // before the rest would have ended by itself.
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_EQ(passes[0].character, 'k');
  EXPECT_GE(passes[0].at, posted.load());
  EXPECT_LT(passes[0].at - posted.load(), 0.4);
}

TEST_F(RestingLoopTest, WorkThatComesDueEndsTheRestAtItsTime) {
  // As a sweep, a protocol's next event or the monitor's next reading asks for its time.
  const double asked = pf::MonotonicSeconds();
  pf::WakeAfter(0.15);
  (void)DoPoll_ModDialogLoop(true);
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_GE(passes[0].at - asked, 0.14);  // no pass before the work was due
  EXPECT_LT(passes[0].at - asked, 0.45);  // the wake ended the rest, not the rest's own limit
  EXPECT_GT(pf::SecondsToWake(), 1e6);    // and it is forgotten
}

TEST_F(RestingLoopTest, ABatchLineIsAnsweredAtTheChannelsNextLook) {
  const std::string in = dir_.file("ZorvBatch.In"), out = dir_.file("ZorvBatch.Out");
  Assign_Strings(InFile_BatchComm, in.c_str(), int(in.size()) - 1);
  Assign_Strings(OutFile_BatchComm, out.c_str(), int(out.size()) - 1);
  WriteFileBytes(in, "");
  ::chmod(in.c_str(), 0600);
  ASSERT_TRUE(Startup_BatchComm(false, true, 1, 0));
  periodic = [] { (void)Process_BatchComm(Commands, Nothing, Nothing); };
  auto replied = [&](int32_t signature) {
    const std::string bytes = ReadFileBytes(out);
    char header[16];
    std::snprintf(header, sizeof header, "+%08d\n", signature);
    return bytes.rfind(header, 0) == 0;
  };
  ASSERT_TRUE(PassUntil([&] { return replied(0); }, 10));  // the channel's start

  // The peer writes its line while the loop rests, as the batch clients do: the header's sign
  // last.
  std::atomic<double> written{0};
  std::thread peer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::fstream f(in, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    f << "-00000100\nGetTime\n";
    f.flush();
    f.seekp(0);
    f << '+';
    f.flush();
    written = pf::MonotonicSeconds();
  });
  const double began = pf::MonotonicSeconds();
  const bool answered = PassUntil([&] { return replied(100); }, 10);
  peer.join();
  ASSERT_TRUE(answered);
  const std::string reply = ReadFileBytes(out);
  EXPECT_EQ(reply.substr(10, 5), "Time ") << reply;
  // The loop woke for the channel's looks (ten a second), not at every tick: it answered at
  // its first or second look after the line was written.
  const double end = passes.back().at;
  EXPECT_LE(PassesBetween(written.load(), end + 1e-9), 3);
  EXPECT_LE(PassesBetween(began, written.load()), 5);
}

}  // namespace
