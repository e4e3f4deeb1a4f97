// A protocol that waits lets the main loop rest: the runner asks for a wake at its next event's
// time, and the loop blocks in the toolkit's wait until then (or until the user acts) instead
// of passing at every tick of a wait that may last minutes. Through the real loop and the
// program clock; the times asserted are loose: the order and the count of passes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "DialogTestRig.h"
#include "Events.h"
#include "ModDialogLoop.h"
#include "ProtRun.h"
#include "ProtTestSetup.h"
#include "ProtocolEvents.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "SysPlatform.h"

namespace K = qm::ProtKind;
namespace pf = qm::platform;

namespace {

std::vector<double> passes;                     // monotonic seconds of every pass's filter
std::vector<std::pair<double, int16_t>> words;  // the digital words the run set, with their time

void Filter(TerminalRecord*, DialogRecord*, KeyCode&, uint8_t&, ModifierSet&, bool) {
  passes.push_back(pf::MonotonicSeconds());
  NextProtocol_ProtRun();  // as the main filter runs the runner on every pass
}
void Digital(int16_t word) { words.emplace_back(pf::MonotonicSeconds(), word); }

class ProtRunRestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The protocol pool starts empty; the buffer pool stays the dialog rig's.
    InitModule_ProtTree();
    InitModule_ProtFile();
    InitEvents_ProtProcs();
    savedSettings_ = Settings_Setup;
    savedState_ = State_StimBase;
    State_StimBase.RunState = 0;
    State_StimBase.ExecutingProtocol = State_StimBase.AcquiringSeries = false;
    Settings_Setup.WriteEvents = false;
    Settings_Setup.MinWaitTime = 0.1;
    qm::ResetRunnerServices();
    qm::RunServices.setDigitalWord = Digital;
    InitModule_ProtRun();
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, "Main");
    InitAllModules_ModDialogLoop();
    UserEventFilter_ModDialogTools = Filter;
    ASSERT_TRUE(dialog_.Open("Waiting"));
    qm::dialog::SetActive(dialog_.record.Terminal, &dialog_.record);
    for (int i = 0; i < 20 && DoPoll_ModDialogLoop(true); ++i) {
    }
    pf::ResetEventQueue();
    passes.clear();
    words.clear();
  }
  void TearDown() override {
    if (State_StimBase.ExecutingProtocol) StopProtocol_ProtRun();
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    Settings_Setup = savedSettings_;
    State_StimBase = savedState_;
    qm::ResetRunnerServices();
    InitModule_ProtRun();
    InitAllModules_ModDialogLoop();
    pf::ResetEventQueue();
  }

  static void Dig(int16_t word) {
    qm::test::AddProtocolEvent(K::SetAllDig, 0,
                               [&](ProtocolEventRecord& e) { e.Params.Digital.DigWord = word; });
  }
  static void WaitFor(double seconds) {
    qm::test::AddProtocolEvent(K::Wait, 0, [&](ProtocolEventRecord& e) {
      e.Params.Wait.WaitMode = 0;
      e.Params.Wait.WaitTime = seconds;
    });
  }
  static int PassesBetween(double from, double to) {
    int n = 0;
    for (double p : passes) n += p > from && p < to;
    return n;
  }

  qm::test::DialogTestRig rig_;
  qm::test::SpecDialog dialog_{{{kButtonItem, "Go", "Go", 10, 40, 60, 20}}};
  SettingsRecord savedSettings_{};
  StateRecord savedState_{};
};

TEST_F(ProtRunRestTest, AWaitingProtocolLetsTheLoopRestUntilItsNextEvent) {
  Dig(1);
  WaitFor(0.6);
  Dig(2);
  StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true);
  const double end = pf::MonotonicSeconds() + 20;
  while (State_StimBase.ExecutingProtocol && pf::MonotonicSeconds() < end)
    (void)DoPoll_ModDialogLoop(true);
  ASSERT_FALSE(State_StimBase.ExecutingProtocol);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].second, 1);
  EXPECT_EQ(words[1].second, 2);
  // The next event ran when its time had come, and the loop woke for it: a passing loop would
  // have passed about 36 times during the wait.
  EXPECT_GE(words[1].first - words[0].first, 0.59);
  EXPECT_LE(PassesBetween(words[0].first, words[1].first), 4);
}

}  // namespace
