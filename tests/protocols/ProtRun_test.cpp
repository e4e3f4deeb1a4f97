// The protocol runner driven pass by pass with a program clock the test advances: which events
// run in one pass, the resume-time grid, loops, branches, jumps, calls and IF conditions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Alert.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtRunLocal.h"
#include "ProtTestSetup.h"
#include "ProtTree.h"
#include "ProtocolEvents.h"
#include "Setup.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

namespace K = qm::ProtKind;

namespace {

double clockNow = 0.0;
// What the events did: (time, what) in order.
std::vector<std::pair<double, std::string>> ran;
std::function<void()> duringEvent;

double TestClock() { return clockNow; }
void Digital(int16_t word) {
  ran.emplace_back(clockNow, "dig" + std::to_string(word));
  if (duringEvent) duringEvent();
}
void AmplifierEvent(const AmplifierParams&) { ran.emplace_back(clockNow, "ampl"); }
bool GapFree() { return true; }

class ProtRunTest : public ::testing::Test {
protected:
  void SetUp() override {
    qm::test::ResetProtocolModules();
    savedSettings_ = Settings_Setup;
    savedState_ = State_StimBase;
    State_StimBase.RunState = 0;
    State_StimBase.ExecutingProtocol = State_StimBase.AcquiringSeries = false;
    Settings_Setup.WriteEvents = false;
    Settings_Setup.WipeAtStart = false;
    Settings_Setup.MinWaitTime = 0.1;
    qm::ResetRunnerServices();
    qm::RunServices.now = TestClock;
    qm::RunServices.setDigitalWord = Digital;
    qm::RunServices.amplifierEvent = AmplifierEvent;
    InitModule_ProtRun();
    clockNow = 1000.0;
    ran.clear();
    duringEvent = nullptr;
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, "Main");
  }
  void TearDown() override {
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    Settings_Setup = savedSettings_;
    State_StimBase = savedState_;
    qm::ResetRunnerServices();
    InitModule_ProtRun();
    duringEvent = nullptr;
  }

  // Appends an event of the kind to the current protocol.
  ProtocolEventRecord* Add(ProtocolEventKind kind, int16_t level = 0,
                           const std::function<void(ProtocolEventRecord&)>& edit = nullptr) {
    return qm::test::AddProtocolEvent(kind, level, edit);
  }
  ProtocolEventRecord* Dig(int16_t word, int16_t level = 0, double delay = 0.0) {
    return Add(K::SetAllDig, level, [&](ProtocolEventRecord& e) {
      e.Params.Digital.DigWord = word;
      e.Delay = delay;
    });
  }
  ProtocolEventRecord* Condition(ProtocolEventKind kind, int16_t level, bool value) {
    return Add(kind, level, [&](ProtocolEventRecord& e) { e.Params.If.IfLeftSource = value ? 17 : 18; });
  }
  ProtocolEventRecord* WaitFor(double seconds, uint8_t mode, int16_t level = 0) {
    return Add(K::Wait, level, [&](ProtocolEventRecord& e) {
      e.Params.Wait.WaitMode = mode;
      e.Params.Wait.WaitTime = seconds;
    });
  }
  // Ends any run and starts again with one empty protocol.
  void NewPool() {
    StopProtocol_ProtRun();
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, "Main");
  }
  void Run() { StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true); }
  // Passes until the run ends, the clock advancing by step between passes.
  void RunToEnd(double step = 0.25, int limit = 10000) {
    for (int i = 0; i < limit && State_StimBase.ExecutingProtocol; ++i) {
      NextProtocol_ProtRun();
      clockNow += step;
    }
    EXPECT_FALSE(State_StimBase.ExecutingProtocol);
  }
  static std::vector<std::string> What() {
    std::vector<std::string> w;
    for (const auto& r : ran) w.push_back(r.second);
    return w;
  }
  static std::vector<double> TimesOf(const std::string& what) {
    std::vector<double> t;
    for (const auto& r : ran)
      if (r.second == what) t.push_back(r.first);
    return t;
  }
  static bool AlertLineShown(const std::string& text) {
    for (const std::string& line : qm::ConsoleAlertLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  SettingsRecord savedSettings_{};
  StateRecord savedState_{};
};

using Strings = std::vector<std::string>;

// ---- passes, delays and the resume time ------------------------------------------------------

TEST_F(ProtRunTest, NonBlockingEventsRunInOnePassUntilAnAmplifierEvent) {
  Dig(1);
  Dig(2);
  WaitFor(5.0, 0);
  Dig(3);
  Run();
  NextProtocol_ProtRun();
  EXPECT_EQ(What(), (Strings{"dig1", "dig2"}));
  EXPECT_DOUBLE_EQ(Run_5.ResumeTime, clockNow + 5.0);  // the wait ended the pass

  NewPool();
  ran.clear();
  Dig(1);
  Add(K::Amplifier);
  Dig(2);
  Run();
  NextProtocol_ProtRun();
  EXPECT_EQ(What(), (Strings{"dig1", "ampl"}));
  NextProtocol_ProtRun();
  EXPECT_EQ(What(), (Strings{"dig1", "ampl", "dig2"}));
  NextProtocol_ProtRun();
  EXPECT_FALSE(State_StimBase.ExecutingProtocol);
}

TEST_F(ProtRunTest, DelaysKeepAGridUnlessTheRunFellBehind) {
  Dig(1, 0, 2.0);
  Dig(2, 0, 2.0);
  Dig(3);
  Run();
  const double start = clockNow;
  NextProtocol_ProtRun();
  EXPECT_DOUBLE_EQ(Run_5.ResumeTime, start + 2.0);
  clockNow = start + 2.5;  // a little late: the grid holds
  NextProtocol_ProtRun();
  EXPECT_DOUBLE_EQ(Run_5.ResumeTime, start + 4.0);
  clockNow = start + 9.0;  // 5 s behind: the grid restarts at now
  Run_5.ResumeTime = start + 4.0;
  ran.clear();
  NextProtocol_ProtRun();
  EXPECT_EQ(What(), (Strings{"dig3"}));

  // An event with a delay of 2 s processed 5 s after the resume time.
  NewPool();
  Dig(1, 0, 2.0);
  Dig(2);
  Run();
  clockNow += 5.0;
  NextProtocol_ProtRun();
  EXPECT_DOUBLE_EQ(Run_5.ResumeTime, clockNow);
}

TEST_F(ProtRunTest, WaitTimesCountFromNowOrFromTheGrid) {
  for (uint8_t mode : {0, 1}) {
    NewPool();
    Add(K::Wait, 0, [&](ProtocolEventRecord& e) {
      e.Params.Wait.WaitMode = mode;
      e.Params.Wait.WaitTime = 2.0;
      e.Delay = 1.0;
    });
    Dig(1);
    Run();
    const double start = clockNow;
    clockNow += 0.5;  // the pass comes a little after the resume time
    NextProtocol_ProtRun();
    EXPECT_DOUBLE_EQ(Run_5.ResumeTime, (mode == 0 ? clockNow : start) + 3.0) << int(mode);
  }
  // A key wait without a valid key does not wait.
  NewPool();
  Add(K::Wait, 0, [](ProtocolEventRecord& e) { e.Params.Wait.WaitMode = 3; });
  Dig(1);
  Run();
  NextProtocol_ProtRun();
  NextProtocol_ProtRun();
  EXPECT_EQ(What(), (Strings{"dig1"}));
  EXPECT_EQ(State_StimBase.RunState, 0);
}

TEST_F(ProtRunTest, TheLogNamesTheProtocolAndEachEvent) {
  Dig(5);
  Add(K::EndIf);
  Dig(6);
  qm::console_record::Clear();
  Run();  // the start is logged whatever "WriteEvents" says
  Settings_Setup.WriteEvents = true;
  RunToEnd();
  std::vector<std::string> lines = qm::console_record::Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Execute protocol:   Main");
  EXPECT_EQ(lines[1].rfind("         execute (", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("SetAllDig"), std::string::npos) << lines[1];
  for (const std::string& line : lines) EXPECT_EQ(line.find("END_IF"), std::string::npos);
}

TEST_F(ProtRunTest, WaitsForTheUserAndForAKey) {
  Add(K::Wait, 0, [](ProtocolEventRecord& e) { e.Params.Wait.WaitMode = 2; });
  Dig(1);
  Run();
  NextProtocol_ProtRun();
  EXPECT_EQ(State_StimBase.RunState, 1);
  clockNow += 30.0;
  NextProtocol_ProtRun();
  EXPECT_TRUE(ran.empty());
  EXPECT_DOUBLE_EQ(Run_5.ResumeTime, clockNow);  // follows now while waiting
  State_StimBase.RunState = 0;                   // released
  NextProtocol_ProtRun();
  EXPECT_EQ(What(), (Strings{"dig1"}));

  // A stop during a wait ends the run at the next pass.
  ran.clear();
  WaitFor(100.0, 0);
  Dig(2);
  StartProtocol_ProtRun(2, LastEvent_ProtBase, false, true);
  NextProtocol_ProtRun();
  EXPECT_TRUE(State_StimBase.ExecutingProtocol);
  State_StimBase.RunState = 3;
  NextProtocol_ProtRun();
  EXPECT_FALSE(State_StimBase.ExecutingProtocol);
  EXPECT_TRUE(ran.empty());
}

TEST_F(ProtRunTest, StartsThatAreRefusedOrEndAtOnce) {
  Dig(1);
  WaitFor(10.0, 0);
  Dig(2);
  Run();
  Run();
  EXPECT_TRUE(AlertLineShown("Cannot start a Protocol while executing one!"));
  // A step is accepted while the run is active.
  StartProtocol_ProtRun(2, 2, true, true);
  NextProtocol_ProtRun();
  EXPECT_EQ(What(), (Strings{"dig2"}));
  NextProtocol_ProtRun();
  EXPECT_FALSE(State_StimBase.ExecutingProtocol);

  NewPool();
  Run();
  NextProtocol_ProtRun();
  EXPECT_TRUE(AlertLineShown("Protocol Empty"));
  EXPECT_FALSE(State_StimBase.ExecutingProtocol);

  // An END_REPEAT first is passed over when it is on, not when it is switched off.
  Add(K::EndRepeat);
  Dig(1);
  Run();
  EXPECT_EQ(Run_5.EventIndex, 0);
  static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, 1))->SwitchedOff = true;
  StopProtocol_ProtRun();
  Run();
  EXPECT_EQ(Run_5.EventIndex, -1);
}

TEST_F(ProtRunTest, GapFreeRecordingRefusesHardwareEvents) {
  qm::RunServices.gapFreeRunning = GapFree;
  Dig(1);
  Add(K::Acquire);
  Run();
  NextProtocol_ProtRun();
  EXPECT_FALSE(State_StimBase.ExecutingProtocol);
  EXPECT_TRUE(ran.empty());  // SetAllDig is refused as well
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(),
            "Protocol aborted: This event is not allowed during gap-free acquisition!");
}

TEST_F(ProtRunTest, ANestedPassRunsNoEvent) {
  Dig(1);
  Dig(2);
  Run();
  int nested = 0;
  duringEvent = [&] {
    if (nested++ > 0) return;
    const size_t before = ran.size();
    NextProtocol_ProtRun();  // the dialog framework's poll inside an event
    EXPECT_EQ(ran.size(), before);
  };
  NextProtocol_ProtRun();
  EXPECT_EQ(What(), (Strings{"dig1", "dig2"}));
  EXPECT_FALSE(State_StimBase.ExecutingProtocol);
}

// ---- loops ------------------------------------------------------------------------------------

TEST_F(ProtRunTest, RepeatPassesStartOnTheirPeriod) {
  for (double inc : {0.0, 2.0}) {
    NewPool();
    ran.clear();
    Add(K::Repeat, 0, [&](ProtocolEventRecord& e) {
      e.Params.Repeat.RepeatCount = 3;
      e.Params.Repeat.RepeatPeriod = 10.0;
      e.Params.Repeat.RepeatPeriodInc = inc;
    });
    Dig(7, 1);
    WaitFor(1.0, 0, 1);
    Add(K::EndRepeat, 1);
    const double start = clockNow;
    Run();
    RunToEnd(0.125);
    const std::vector<double> t = TimesOf("dig7");
    ASSERT_EQ(t.size(), 3u) << inc;
    EXPECT_DOUBLE_EQ(t[0] - start, 0.0);
    EXPECT_DOUBLE_EQ(t[1] - start, 10.0);
    EXPECT_DOUBLE_EQ(t[2] - start, inc == 0.0 ? 20.0 : 22.0);
  }
  // A body longer than the period starts the next pass at once: on the main loop's next pass.
  NewPool();
  ran.clear();
  Add(K::Repeat, 0, [](ProtocolEventRecord& e) {
    e.Params.Repeat.RepeatCount = 2;
    e.Params.Repeat.RepeatPeriod = 1.0;
  });
  Dig(7, 1);
  WaitFor(3.0, 0, 1);
  Add(K::EndRepeat, 1);
  const double start = clockNow;
  Run();
  RunToEnd(0.5);
  ASSERT_EQ(TimesOf("dig7").size(), 2u);
  EXPECT_DOUBLE_EQ(TimesOf("dig7")[1] - start, 3.5);
}

TEST_F(ProtRunTest, SweepLoopWithoutSweepAndNestedCounters) {
  Add(K::Repeat, 0, [](ProtocolEventRecord& e) { e.Params.Repeat.RepeatMode = 2; });
  Dig(1, 1);
  Add(K::EndRepeat, 1);
  Run();
  RunToEnd();
  EXPECT_EQ(What(), (Strings{"dig1"}));
  EXPECT_TRUE(AlertLineShown("## Repeat + SweepCount: NO SWEEP FOUND ## "));

  NewPool();
  Add(K::Repeat, 0, [](ProtocolEventRecord& e) { e.Params.Repeat.RepeatCount = 2; });
  Add(K::Repeat, 1, [](ProtocolEventRecord& e) { e.Params.Repeat.RepeatCount = 2; });
  Dig(1, 2);
  Add(K::EndRepeat, 2);
  WaitFor(50.0, 0, 1);  // holds the run after the inner loop
  Add(K::EndRepeat, 1);
  Run();
  for (int i = 0; i < 10 && ran.size() < 2; ++i) NextProtocol_ProtRun();
  NextProtocol_ProtRun();  // the inner END_REPEAT ends its loop, then the wait
  EXPECT_STREQ(qm::LoopStatusText(), "Repeat at line 1: 1 of 2");
}

// An inner loop that ends inside an IF, or that a BREAK leaves, hands the pass count back to
// the loop around it: "RepeatCount" then counts the outer loop's passes (1, 2, 3), not the
// passes of the inner loop that is over.
TEST_F(ProtRunTest, PassCountOfTheOuterLoopAfterAnInnerLoopEndsOrIsLeft) {
  for (const bool leftByBreak : {false, true}) {
    NewPool();
    ran.clear();
    Add(K::Repeat, 0, [](ProtocolEventRecord& e) { e.Params.Repeat.RepeatCount = 3; });
    Condition(K::If, 1, true);
    Add(K::Repeat, 2, [](ProtocolEventRecord& e) { e.Params.Repeat.RepeatCount = 2; });
    if (leftByBreak) Add(K::Break, 3, [](ProtocolEventRecord& e) { e.Params.Break.BreakTarget = 1; });
    Add(K::EndRepeat, 3);
    Add(K::EndIf, 2);
    for (int16_t pass = 1; pass <= 3; ++pass) {
      Add(K::If, 1, [&](ProtocolEventRecord& e) {
        e.Params.If.IfLeftSource = 7;  // RepeatCount
        e.Params.If.IfOperator = 4;
        e.Params.If.IfValue = pass;
      });
      Dig(pass, 2);
      Add(K::EndIf, 2);
    }
    Add(K::EndRepeat, 1);
    Run();
    RunToEnd();
    EXPECT_EQ(What(), (Strings{"dig1", "dig2", "dig3"})) << (leftByBreak ? "left by a BREAK" : "ended");
    EXPECT_STREQ(qm::LoopStatusText(), "");
  }
}

TEST_F(ProtRunTest, BreakLeavesLoopsIfsAndTheWholeRun) {
  Add(K::Repeat, 0, [](ProtocolEventRecord& e) { e.Params.Repeat.RepeatCount = 5; });
  Dig(1, 1);
  Condition(K::If, 1, true);
  Add(K::Break, 2, [](ProtocolEventRecord& e) { e.Params.Break.BreakTarget = 1; });
  Add(K::EndIf, 2);
  Dig(2, 1);
  Add(K::EndRepeat, 1);
  Dig(3);
  Run();
  RunToEnd();
  EXPECT_EQ(What(), (Strings{"dig1", "dig3"}));

  // BREAK out of the protocol inside a subroutine ends the run in the outermost protocol.
  ProtocolRecord* main = Protocol_ProtBase;
  ASSERT_TRUE(AllocateProtocol_ProtProcs());
  Assign_Strings(Protocol_ProtBase->Name, "Sub");
  Add(K::Break);
  Dig(9);
  SwitchProtocol_ProtProcs(main);
  Add(K::Chain, 0, [](ProtocolEventRecord& e) {
    Assign_Strings(e.Params.Text.Text, "Sub");
    e.Params.Text.Flag1 = 1;
  });
  ran.clear();
  StartProtocol_ProtRun(8, LastEvent_ProtBase, false, true);
  RunToEnd();
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(Protocol_ProtBase, main);
  EXPECT_EQ(StackIndex_8, 0);
}

// Stepping as the editor's Step does, one event from the current one: a step past the last
// event, and a BREAK out of the protocol, leave the protocol gone through, and the next step
// begins again at its first event (it ran the last event, or the BREAK, again).
TEST_F(ProtRunTest, AStepAfterTheEndOrABreakBeginsAtTheFirstEvent) {
  auto step = [this] {
    StartProtocol_ProtRun(CurrentEvent_ProtBase, CurrentEvent_ProtBase, true, true);
    RunToEnd();
  };
  Dig(1);
  Dig(2);
  for (int i = 0; i < 3; ++i) step();
  EXPECT_EQ(What(), (Strings{"dig1", "dig2", "dig1"}));
  EXPECT_EQ(CurrentEvent_ProtBase, 1);

  NewPool();
  ran.clear();
  Dig(1);
  Add(K::Break);
  Dig(3);
  for (int i = 0; i < 3; ++i) step();
  EXPECT_EQ(What(), (Strings{"dig1", "dig1"}));
  // A whole run ended by it starts again from the top too.
  ran.clear();
  for (int i = 0; i < 2; ++i) {
    StartProtocol_ProtRun(CurrentEvent_ProtBase, LastEvent_ProtBase, false, true);
    RunToEnd();
  }
  EXPECT_EQ(What(), (Strings{"dig1"}));
  EXPECT_EQ(CurrentEvent_ProtBase, 0);
}

// Stepping through a REPEAT 3 block: every step inside the body shows the loop's counters,
// not only the step onto the REPEAT; the step whose END_REPEAT ends the loop shows none, also
// when it is the protocol's last event (no later step clears them).
TEST_F(ProtRunTest, StepsInsideALoopShowItsCounters) {
  for (const bool eventBehind : {true, false}) {
    SCOPED_TRACE(eventBehind ? "an event behind the loop" : "the loop ends the protocol");
    NewPool();
    ran.clear();
    Add(K::Repeat, 0, [](ProtocolEventRecord& e) { e.Params.Repeat.RepeatCount = 3; });
    Dig(1, 1);
    Dig(2, 1);
    Add(K::EndRepeat, 1);
    if (eventBehind) Dig(3);
    const char* const shown[] = {"Repeat at line 1: 1 of 3", "Repeat at line 1: 1 of 3",
                                 "Repeat at line 1: 1 of 3", "Repeat at line 1: 2 of 3",
                                 "Repeat at line 1: 2 of 3", "Repeat at line 1: 2 of 3",
                                 "Repeat at line 1: 3 of 3", "Repeat at line 1: 3 of 3",
                                 "Repeat at line 1: 3 of 3", "", ""};
    const std::string ran_[] = {"repeat", "dig1", "dig2", "end", "dig1", "dig2", "end",
                                "dig1", "dig2", "end", "dig3"};
    for (int i = 0; i < (eventBehind ? 11 : 10); ++i) {
      StartProtocol_ProtRun(CurrentEvent_ProtBase, CurrentEvent_ProtBase, true, true);
      RunToEnd();
      EXPECT_STREQ(qm::LoopStatusText(), shown[i]) << "step " << i + 1 << " (" << ran_[i] << ")";
    }
    Strings want = {"dig1", "dig2", "dig1", "dig2", "dig1", "dig2"};
    if (eventBehind) want.push_back("dig3");
    EXPECT_EQ(What(), want);
  }
}

// ---- branches, jumps, calls -------------------------------------------------------------------

TEST_F(ProtRunTest, OnlyOneBranchOfAnIfRuns) {
  struct Case {
    bool ifValue, elsifValue;
    std::string expected;
  };
  for (const Case& c : {Case{true, true, "dig1"}, Case{false, true, "dig2"},
                        Case{false, false, "dig3"}}) {
    NewPool();
    ran.clear();
    Condition(K::If, 0, c.ifValue);
    Dig(1, 1);
    Condition(K::Elsif, 1, c.elsifValue);
    Dig(2, 1);
    Add(K::Else, 1);
    Dig(3, 1);
    Add(K::EndIf, 1);
    Dig(4);
    Run();
    RunToEnd();
    EXPECT_EQ(What(), (Strings{c.expected, "dig4"})) << c.expected;
  }
}

TEST_F(ProtRunTest, GotoJumpsToItsMarkInEitherDirection) {
  Add(K::GotoMark, 0, [](ProtocolEventRecord& e) { Assign_Strings(e.Params.Text.Text, "top"); });
  Dig(1);
  Condition(K::If, 0, true);
  Add(K::Goto, 1, [](ProtocolEventRecord& e) { Assign_Strings(e.Params.Text.Text, "END"); });
  Add(K::EndIf, 1);
  Add(K::Goto, 0, [](ProtocolEventRecord& e) { Assign_Strings(e.Params.Text.Text, "TOP"); });
  Add(K::GotoMark, 0, [](ProtocolEventRecord& e) { Assign_Strings(e.Params.Text.Text, "end"); });
  Dig(2);
  Run();
  RunToEnd();
  EXPECT_EQ(What(), (Strings{"dig1", "dig2"}));

  // Backwards: the second time the IF is false and the GOTO before it jumps back once.
  ProtocolEventRecord* cond = static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, 3));
  cond->Params.If.IfLeftSource = 8;  // no series: false
  ran.clear();
  int jumps = 0;
  duringEvent = [&] {
    if (++jumps == 2) cond->Params.If.IfLeftSource = 17;
  };
  Run();
  RunToEnd();
  EXPECT_EQ(What(), (Strings{"dig1", "dig1", "dig2"}));

  // A GOTO without its mark ends the run silently.
  Add(K::Goto, 0, [](ProtocolEventRecord& e) { Assign_Strings(e.Params.Text.Text, "nowhere"); });
  StartProtocol_ProtRun(LastEvent_ProtBase, LastEvent_ProtBase, false, true);
  NextProtocol_ProtRun();
  EXPECT_FALSE(State_StimBase.ExecutingProtocol);
}

TEST_F(ProtRunTest, SubroutinesReturnAndNestAtMost49Deep) {
  ProtocolRecord* main = Protocol_ProtBase;
  ASSERT_TRUE(AllocateProtocol_ProtProcs());
  Assign_Strings(Protocol_ProtBase->Name, "Sub");
  Dig(5);
  SwitchProtocol_ProtProcs(main);
  Dig(1);
  Add(K::Chain, 0, [](ProtocolEventRecord& e) {
    Assign_Strings(e.Params.Text.Text, "Sub");
    e.Params.Text.Flag1 = 1;
  });
  Dig(2);
  Run();
  RunToEnd();
  EXPECT_EQ(What(), (Strings{"dig1", "dig5", "dig2"}));
  EXPECT_EQ(Protocol_ProtBase, main);

  // A protocol that calls itself: the 50th call is refused and ends the run.
  ran.clear();
  ASSERT_TRUE(AllocateProtocol_ProtProcs());
  Assign_Strings(Protocol_ProtBase->Name, "Deep");
  Dig(1);
  Add(K::Chain, 0, [](ProtocolEventRecord& e) {
    Assign_Strings(e.Params.Text.Text, "Deep");
    e.Params.Text.Flag1 = 1;
  });
  Run();
  RunToEnd();
  EXPECT_EQ(TimesOf("dig1").size(), 50u);
  EXPECT_TRUE(AlertLineShown(" ## Too many subroutine calls ## "));
  EXPECT_EQ(StackIndex_8, 0);

  // A chain to a protocol that does not exist ends the run with its message.
  SwitchProtocol_ProtProcs(main);
  Add(K::Chain, 0, [](ProtocolEventRecord& e) { Assign_Strings(e.Params.Text.Text, "Gone"); });
  StartProtocol_ProtRun(LastEvent_ProtBase, LastEvent_ProtBase, false, true);
  NextProtocol_ProtRun();
  EXPECT_TRUE(AlertLineShown(" ## Protocol not found: \"Gone\" ## "));
  EXPECT_FALSE(State_StimBase.ExecutingProtocol);
}

// The walk that tells a partner before a run whether its subroutine calls certainly nest too
// deep: where it says so, the runner stops there with its message; where the course depends on
// the run (an IF, a wait for the user), or a chain runs in a circle, it does not say so.
TEST_F(ProtRunTest, ACertainOverflowOfSubroutineCallsIsFoundWhereTheRunnerMeetsIt) {
  const auto call = [&](const char* name, bool sub, int16_t level = 0) {
    Add(K::Chain, level, [=](ProtocolEventRecord& e) {
      Assign_Strings(e.Params.Text.Text, name);
      e.Params.Text.Flag1 = sub ? 1 : 0;
    });
  };
  const auto make = [&](const char* name) {
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, name);
  };
  ProtocolRecord* main = Protocol_ProtBase;
  Dig(1);
  call("Sub", true);  // returns: no overflow
  call("Ping", true);
  make("Sub");
  Dig(2);
  // Ping calls Pong, which calls Ping: the 50th call, which finds no frame, comes from Pong in a
  // run from Ping and from Ping in a run from Main, whose call takes the first frame.
  make("Ping");
  Dig(3, 0, 0.5);  // a timed event on the way changes nothing
  call("Pong", true);
  make("Pong");
  call("Ping", true);
  make("Maybe");  // calls itself only while a condition holds
  Condition(K::If, 0, true);
  call("Maybe", true, 1);
  Add(K::EndIf, 1);
  make("Asks");  // the user may end the run before each call
  WaitFor(0, 2);
  call("Asks", true);
  make("Ring");  // a plain chain in a circle runs until it is stopped
  Dig(4);
  call("Ring", false);
  make("Dead");  // a subroutine call behind a switched-off one and a chain that ends the walk
  call("Dead", true);
  static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, 1))->SwitchedOff = true;
  call("Nowhere", true);

  const auto protocol = [&](const char* name) {
    ProtocolRecord* p = nullptr;
    EXPECT_TRUE(FindProtocolByName_ProtProcs(name, int(std::strlen(name)) - 1, p, 0)) << name;
    return p;
  };
  struct Case {
    const char* start;
    const char* where;  // nullptr: no certain overflow
    int32_t event;
  };
  for (const Case& c : {Case{"Main", "Ping", 2}, Case{"Ping", "Pong", 1}, Case{"Sub", nullptr, 0},
                        Case{"Maybe", nullptr, 0}, Case{"Asks", nullptr, 0},
                        Case{"Ring", nullptr, 0}, Case{"Dead", nullptr, 0}}) {
    SCOPED_TRACE(c.start);
    // An overflow certain for every run ends the certain course, at the call that overflows.
    const qm::CertainCourse course = qm::CertainCourseOf(protocol(c.start));
    ASSERT_EQ(course.overflow && !course.events.empty(), c.where != nullptr);
    if (c.where == nullptr) continue;
    ProtocolRecord* where = course.events.back().protocol;
    const int32_t event = course.events.back().event;
    EXPECT_EQ(where, protocol(c.where));
    EXPECT_EQ(event, c.event);
    // The runner stops at that call.
    qm::ConsoleAlertLines().clear();
    SwitchProtocol_ProtProcs(protocol(c.start));
    Run();
    RunToEnd();
    EXPECT_TRUE(AlertLineShown(" ## Too many subroutine calls ## "));
    EXPECT_EQ(Protocol_ProtBase, where);
    EXPECT_EQ(CurrentEvent_ProtBase, event - 1);
    SwitchProtocol_ProtProcs(main);
  }
}

// A run that stops at an event it could not run tells whoever asked when it started (the batch
// channel's start) what a refusal at that event says: "not_found" for what the event names and
// the runner does not find, else "failed" with what the user was told. A run that comes to its
// end, that the user stops, that its BREAK ends, or that nobody asked about, tells nothing.
std::vector<qm::RunStop> told;
void Told(const qm::RunStop& stop) { told.push_back(stop); }

TEST_F(ProtRunTest, ARunThatStopsAtAnEventItCannotRunTellsWhoAsked) {
  qm::RunServices.macroText = [](const char*, int) { return false; };
  const auto text = [&](ProtocolEventKind kind, const char* what, bool call = false) {
    Add(kind, 0, [=](ProtocolEventRecord& e) {
      Assign_Strings(e.Params.Text.Text, what);
      e.Params.Text.Flag1 = call ? 1 : 0;
    });
  };
  struct Case {
    const char* what;
    std::function<void()> build;
    std::string word, cause;  // empty: nothing is told
    bool ask = true;
    std::function<void()> during = nullptr;  // at each pass
  };
  const Case cases[] = {
      {"a chain to nothing", [&] { Dig(1); text(K::Chain, "Gone"); }, "not_found",
       "event 2 of \"Main\": Protocol not found: \"Gone\""},
      {"a jump to no mark", [&] { text(K::Goto, "Nowhere"); }, "not_found",
       "event 1 of \"Main\": GOTO_MARK not found: \"Nowhere\""},
      {"a macro that fails", [&] { text(K::Command, "O Wipe"); }, "failed",
       "event 1 of \"Main\": Error in protocol \"Main\" - macro: \"O Wipe\"."},
      {"a call with no frame left", [&] { Dig(1); text(K::Chain, "Main", true); }, "failed",
       "event 2 of \"Main\": Too many subroutine calls"},
      {"an event refused without a word", [&] { Add(K::Korrim); }, "failed", "event 1 of \"Main\""},
      {"the run's end", [&] { Dig(1); }, "", ""},
      {"its own BREAK", [&] { Add(K::Break); text(K::Chain, "Gone"); }, "", ""},
      {"nobody asked", [&] { text(K::Chain, "Gone"); }, "", "", false},
      {"the user's stop", [&] { WaitFor(5.0, 0); text(K::Chain, "Gone"); }, "", "", true,
       [] { State_StimBase.RunState = 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewPool();
    c.build();
    told.clear();
    qm::ConsoleAlertLines().clear();
    State_StimBase.RunState = 0;
    Run();
    if (c.ask) qm::TellRunStop(Told);
    for (int i = 0; i < 1000 && State_StimBase.ExecutingProtocol; ++i) {
      NextProtocol_ProtRun();
      if (c.during) c.during();
      clockNow += 0.25;
    }
    EXPECT_FALSE(State_StimBase.ExecutingProtocol);
    if (c.word.empty()) {
      EXPECT_TRUE(told.empty()) << told.front().cause;
      continue;
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].word, c.word);
    EXPECT_EQ(told[0].cause, c.cause);
    // The user reads the cause where the run stopped.
    if (const size_t at = c.cause.find("\": "); at != std::string::npos)
      EXPECT_TRUE(AlertLineShown(c.cause.substr(at + 3))) << c.cause;
  }
  // A new run forgets who asked about the last one.
  NewPool();
  text(K::Chain, "Gone");
  told.clear();
  Run();
  qm::TellRunStop(Told);
  StopProtocol_ProtRun();
  Run();
  RunToEnd();
  EXPECT_TRUE(told.empty());
}

// ---- dispatch -----------------------------------------------------------------------------------

TEST_F(ProtRunTest, DisplaySettingsOfSetOsci) {
  for (int n = 0; n < kTraceSlots_Setup; ++n) Settings_Setup.DrawKind[n] = 1;
  Settings_Setup.DrawKind[33] = 0;
  Settings_Setup.OverlaySweeps = Settings_Setup.OverlayAll = true;
  ProtocolEventRecord* e = Add(K::SetOsci, 0, [](ProtocolEventRecord& ev) {
    ev.Params.SetOsci.TraceSetShow = 1;
    ev.Params.SetOsci.TraceSetLow = ev.Params.SetOsci.TraceSetHigh = 0;
    ev.Params.SetOsci.Sweeps = 2;
  });
  char reply[256] = "x";
  EXPECT_TRUE(Process_NonBlocking_Event_ProtRun(Protocol_ProtBase, e, "", 0, false, reply, 255));
  EXPECT_STREQ(reply, "");
  for (int n = 1; n <= 32; ++n) EXPECT_EQ(Settings_Setup.DrawKind[n] & 1, 0) << n;
  EXPECT_EQ(State_StimBase.FirstShownTrace, 34);
  EXPECT_FALSE(Settings_Setup.OverlaySweeps);
  EXPECT_FALSE(Settings_Setup.OverlayAll);

  // Solutions go to entry 0 unless each amplifier has its own.
  Settings_Setup.ShowSol = 1;
  e = Add(K::Solutions, 0, [](ProtocolEventRecord& ev) {
    ev.Params.Solutions.IntGiven = 1;
    ev.Params.Solutions.IntSolution = 7;
    ev.Params.Solutions.SolAmplifier = 3;
  });
  Settings_Setup.IntSols[0] = Settings_Setup.IntSols[3] = 0;
  EXPECT_TRUE(Process_NonBlocking_Event_ProtRun(Protocol_ProtBase, e, "", 0, false, reply, 255));
  EXPECT_EQ(Settings_Setup.IntSols[0], 7);
  EXPECT_EQ(Settings_Setup.IntSols[3], 0);
  // A blocking kind is refused by the non-blocking dispatcher.
  EXPECT_FALSE(Process_NonBlocking_Event_ProtRun(Protocol_ProtBase, Add(K::Wait), "", 0, false,
                                                 reply, 255));
}

TEST_F(ProtRunTest, BlockingClassification) {
  const std::vector<ProtocolEventKind> immediate = {
      K::Empty,     K::Acquire,   K::Amplifier,  K::Annotation, K::Beep,       K::ClearKey,
      K::DigFilter, K::SetOsci,   K::GotoMark,   K::LockIn,     K::Command,    K::Analysis,
      K::SetPgf,    K::Photometry, K::Pemvar,    K::Serial,     K::SetDac,     K::SetOneDig,
      K::SetAllDig, K::Solutions, K::SweepLabel, K::Value,      K::Switch,     K::WriteValue,
      K::TraceBuffer, K::SolChanger};
  for (ProtocolEventKind kind = 0; kind < K::Invalid; ++kind) {
    ProtocolEventRecord* e = Add(kind);
    const bool blocking =
        std::find(immediate.begin(), immediate.end(), kind) == immediate.end();
    EXPECT_EQ(IsBlockingEvent_ProtRun(e), blocking) << int(kind);
    e->Delay = 0.5;  // any delay blocks
    EXPECT_TRUE(IsBlockingEvent_ProtRun(e)) << int(kind);
  }
}

TEST_F(ProtRunTest, CommandFailureNamesTheProtocolAndTheMacro) {
  qm::RunServices.macroText = [](const char*, int) { return false; };
  ProtocolEventRecord* e = Add(K::Command, 0, [](ProtocolEventRecord& ev) {
    Assign_Strings(ev.Params.Text.Text, "O Wipe");
  });
  char reply[256] = "";
  EXPECT_FALSE(Process_NonBlocking_Event_ProtRun(Protocol_ProtBase, e, "batch: ", 6, false, reply, 255));
  EXPECT_STREQ(reply, "batch: Error in protocol \"Main\" - macro: \"O Wipe\".");
}

// ---- IF conditions ------------------------------------------------------------------------------

struct IfCase {
  double left;
  uint8_t op;
  double right;
  double tolerance;
  bool expected;
  std::string tail;  // the end of the result line
};

TEST_F(ProtRunTest, IfComparisons) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<IfCase> cases = {
      {1.000005, 4, 1.0, 0.0, true, " => TRUE"},
      {1.0001, 4, 1.0, 0.0, false, " => FALSE"},
      {-1.000005, 4, -1.0, 0.0, true, " => TRUE"},
      {-1.0001, 4, -1.0, 0.0, false, " => FALSE"},
      {1.05, 4, 1.0, 0.1, true, " => TRUE"},
      {1.2, 4, 1.0, 0.1, false, " => FALSE"},
      {1.05, 5, 1.0, 0.1, false, " => FALSE"},
      {1.2, 5, 1.0, 0.1, true, " => TRUE"},
      {7.0, 6, 3.0, 0.0, false, " MOD 3 = 1 => FALSE"},
      {-9.0, 6, 3.0, 0.0, true, " MOD 3 = 0 => TRUE"},
      {7.0, 6, 0.5, 0.0, false, ": invalid  => FALSE"},
      {nan, 7, 0.0, 0.0, true, " invalid  => TRUE"},
      {2.0, 7, 0.0, 0.0, false, " => FALSE"},
      {-5.0, 2, 3.0, 0.0, true, " => TRUE"},
      {-5.0, 3, -6.0, 0.0, false, " => FALSE"},
      {2.0, 0, 1.0, 0.0, true, " => TRUE"},
      {2.0, 1, 1.0, 0.0, false, " => FALSE"},
  };
  Add(K::Empty);
  for (const IfCase& c : cases) {
    ProtocolEventRecord* e = Add(K::If, 0, [&](ProtocolEventRecord& ev) {
      IfParams& p = ev.Params.If;
      p.IfLeftSource = 4;
      p.IfLeftChannel = 2;
      p.IfRightSource = 5;
      p.IfValue = c.right;
      p.IfOperator = c.op;
      p.IfTolerance = c.tolerance;
    });
    Add(K::EndIf, 1);
    Settings_Setup.Value[2] = c.left;
    Run_5.EventIndex = GetEntry_Tree(e) - 1;
    const bool result = ExecuteIf_45(e, 1);
    const std::string line = qm::ResultLine();
    EXPECT_EQ(e->Params.If.IfSpare, c.expected ? 1 : 0) << c.left << " op " << int(c.op);
    EXPECT_TRUE(result);  // true, or skipped to its END_IF
    ASSERT_GE(line.size(), c.tail.size()) << line;
    EXPECT_EQ(line.substr(line.size() - c.tail.size()), c.tail) << line;
  }
}

TEST_F(ProtRunTest, IfComparesAmplifierParameters) {
  Add(K::Empty);
  Assign_Strings(Settings_Setup.UserParam2.Name, "Bath");
  Assign_Strings(Settings_Setup.UserParam2.Unit, "C");
  Settings_Setup.UserParam2.Value = 31.0;
  Settings_Setup.UserParam3.Value = 25.0;
  Settings_Setup.NotebookDigits = 4;
  auto evaluate = [&](uint8_t op, uint8_t rightSource, double right, uint8_t left = 2) {
    ProtocolEventRecord* e = Add(K::If, 0, [&](ProtocolEventRecord& ev) {
      IfParams& p = ev.Params.If;
      p.IfLeftSource = 2;
      p.IfLeftChannel = left;
      p.IfOperator = op;
      p.IfRightSource = rightSource;
      p.IfRightChannel = 3;
      p.IfValue = right;
    });
    Add(K::EndIf, 1);
    Run_5.EventIndex = GetEntry_Tree(e) - 1;
    ExecuteIf_45(e, 1);
    return e->Params.If.IfSpare == 1;
  };
  EXPECT_TRUE(evaluate(0, 5, 30.0));  // user parameter 2 > 30
  EXPECT_EQ(std::string(qm::ResultLine()).substr(0, 9), "Bath = 31") << qm::ResultLine();
  EXPECT_FALSE(evaluate(0, 5, 32.0));
  // Both sides from the amplifier: 31 > 25.
  EXPECT_TRUE(evaluate(0, 2, 0.0));
  // A parameter that does not exist gives nothing to compare, whatever the operator.
  EXPECT_FALSE(evaluate(1, 5, 100.0, 13));
  EXPECT_FALSE(evaluate(0, 5, -100.0, 13));
}

TEST_F(ProtRunTest, IfOperandsThatGiveNoValue) {
  Add(K::Empty);
  auto evaluate = [&](const std::function<void(IfParams&)>& edit) {
    ProtocolEventRecord* e = Add(K::If, 0, [&](ProtocolEventRecord& ev) {
      ev.Params.If.IfOperator = 4;
      ev.Params.If.IfRightSource = 5;
      edit(ev.Params.If);
    });
    Add(K::EndIf, 1);
    Run_5.EventIndex = GetEntry_Tree(e) - 1;
    ExecuteIf_45(e, 1);
    return e->Params.If.IfSpare == 1;
  };
  // User values past the 32, AD channels past 15: FALSE, whatever the other side is.
  EXPECT_FALSE(evaluate([](IfParams& p) {
    p.IfLeftSource = 4;
    p.IfLeftChannel = 40;
  }));
  EXPECT_FALSE(evaluate([](IfParams& p) {
    p.IfLeftSource = 0;
    p.IfLeftChannel = 16;
  }));
  Settings_Setup.Value[0] = 0.0;
  EXPECT_FALSE(evaluate([](IfParams& p) {
    p.IfLeftSource = 4;
    p.IfRightSource = 4;
    p.IfRightChannel = 200;
  }));
  // A digital right operand ignores the tolerance.
  State_StimBase.DigitalIn[0] = 0x4;
  Settings_Setup.Value[0] = 1.5;
  EXPECT_FALSE(evaluate([](IfParams& p) {
    p.IfLeftSource = 4;
    p.IfRightSource = 1;
    p.IfRightChannel = 2;
    p.IfTolerance = 1.0;
  }));
  // Asking the user: the first button is TRUE.
  qm::ScriptChoiceAnswer(1);
  EXPECT_TRUE(evaluate([](IfParams& p) {
    p.IfLeftSource = 12;
    Assign_Strings(p.IfText, "Go on?");
    Assign_Strings(p.BreakButton, "Yes");
    Assign_Strings(p.ContinueButton, "No");
  }));
  // A key source with no key typed.
  EXPECT_FALSE(evaluate([](IfParams& p) {
    p.IfLeftSource = 5;
    p.IfKey = ProtocolKey{5, 'a'};
  }));
  EXPECT_NE(std::string(qm::ResultLine()).find("Key = none"), std::string::npos)
      << qm::ResultLine();
}

}  // namespace
