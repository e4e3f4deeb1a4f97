// While a prompt stands at the screen for the user to answer (File > Page Setup..., the quit
// question) the program goes on with its work as between events: a series records its sweeps
// at their interval, and a partner's lines are read and answered at once; a line that reads is
// done, one that would change something is answered that it waits for the user's answer,
// naming the prompt. The prompt is held as a user who takes a while holds it: answered only
// once the partner has its answer and more sweeps were recorded meanwhile (or after 20 s).
// On the real program, the simulated Tarvix unit with the model cell, on the real clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "AppRuntime.h"
#include "BatchPeer.h"
#include "CheckStim.h"
#include "ControlDialog.h"
#include "Events.h"
#include "ModDialogLoop.h"
#include "ModMenus.h"
#include "PgfBase.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "Stim.h"
#include "StimBase.h"
#include "TempDir.h"
#include "Tessaro.h"
#include "Tree.h"
#include "TreeTools.h"

namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::LoopPartner;
using qm::test::SweepsInMemory;
using qm::test::ProgramScript;

namespace {

constexpr int32_t kSweeps = 15;
constexpr int32_t kPromptAtSweep = 2;
constexpr int32_t kSweepsWhilePrompted = 3;

struct Case {
  const char* name;
  const char* prompt;                   // as the partner's answer names it
  std::function<bool()> open;           // opens the prompt (its answer queued before)
  std::function<pf::ScriptedAnswer()> answer;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The pool's first sequence: kSweeps sweeps of three segments of 10 ms, 0.2 s apart.
void MakeTheSeries() {
  auto* s = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 1));
  ASSERT_NE(s, nullptr);
  s->NumberSweeps = kSweeps;
  s->SampleInterval = 20e-6;
  s->SweepInterval = 0.2;
  s->NumberLeaks = 0;
  auto* channel = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
  channel->LeakOn = false;
  for (int k = 1; k <= 3; ++k) {
    auto* g = static_cast<StimSegmentRecord*>(Get_Tree(channel, k));
    g->Duration = 0.01;
    g->Voltage = k == 2 ? 0.5 : 0.0;
  }
  ComputeChannelIsFixed_CheckStim(s, channel);
  ComputeFixed_CheckStim(PgfPoolRoot_PgfBase);
}

void RecordWithThePromptUp(const std::string& home, const std::string& batch, const Case& c) {
  ProgramScript::AnswerWithTheDefaults();
  LoopPartner partner(batch);
  std::vector<std::string> answer;
  int32_t sweepsAtThePrompt = 0, sweepsSinceThePrompt = 0;
  bool sent = false;
  ProgramScript script;
  script.ThroughNewDataFile()
      .Then("the channel and the series started",
            [&] {
              if (!ProgramScript::DataFileOpen()) return false;
              qm::test::BatchPeer peer;
              EXPECT_TRUE(peer.Start(batch));
              MakeTheSeries();
              return ProgramScript::Click(&Dialog_ControlDialog,
                                          ProgramScript::ItemNamed(&Dialog_ControlDialog, "PG1"));
            })
      .Then("the prompt opened while the series records",
            [&] {
              if (SweepsInMemory() < kPromptAtSweep) return false;
              EXPECT_TRUE(State_StimBase.AcquiringSeries);
              sweepsAtThePrompt = SweepsInMemory();
              pf::ScriptedAnswer a = c.answer();
              // Held while the user reads: the partner's lines are sent once it stands.
              a.holdUntil = [&] {
                if (!sent) {
                  partner.Send({"Query", "OpenFile NEW other.dat"});
                  sent = true;
                }
                sweepsSinceThePrompt = SweepsInMemory() - sweepsAtThePrompt;
                return partner.Answered(answer) && sweepsSinceThePrompt >= kSweepsWhilePrompted;
              };
              a.holdSeconds = 20;
              pf::QueueAnswer(a);
              return c.open();
            })
      .Then("the series ends", [&] {
        if (State_StimBase.AcquiringSeries || pf::PendingAnswers() != 0) return false;
        EXPECT_EQ(SweepsInMemory(), kSweeps);
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
  EXPECT_EQ(pf::HoldsRunOut(), 0u) << "while the prompt stood the partner was "
                                   << (answer.empty() ? "not answered" : "answered") << " and "
                                   << sweepsSinceThePrompt << " sweeps were recorded";
  EXPECT_EQ(answer, (std::vector<std::string>{
                        "Query_Acquiring",
                        std::string("Reply_OpenFile failed: waiting for the user's answer to \"") +
                            c.prompt + "\""}));
}

class WorkUnderPromptsTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    pf::ResetResponder();
    pf::SetScriptedResponses(true);
  }
  void TearDown() override { pf::ResetResponder(); }
  qm::test::TempDir dir;
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
  qm::test::ScopedEnv clock{"QUELLMAR_SIM_CLOCK", ""};
};

TEST_P(WorkUnderPromptsTest, TheSeriesRecordsAndThePartnerIsAnsweredWhileThePromptStands) {
  const Case c = GetParam();
  const std::string home = dir.file("Program"), batch = dir.file("Batch");
  std::filesystem::create_directory(batch);
  std::filesystem::permissions(batch, std::filesystem::perms::owner_all);
  ASSERT_EQ(InChild([&] { RecordWithThePromptUp(home, batch, c); }), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, WorkUnderPromptsTest,
    ::testing::Values(
        Case{"PageSetup", "Page Setup",
             [] { return ProgramScript::Choose(FileMenu_ModMenus, "Page Setup..."); },
             [] { return pf::AnswerCancel(pf::PromptKind::PageSetup); }},
        Case{"QuitQuestion", "Exit Quellmar:",
             [] {
               pf::RequestQuit();
               return true;
             },
             [] { return pf::AnswerButton(pf::PromptKind::Dialog, "Cancel"); }}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// ---- a key the program's work reads in the middle of its pass --------------------------------

// A gap-free series of 60 sweeps of 0.1 s.
void MakeTheGapFreeSeries() {
  MakeTheSeries();
  auto* s = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 1));
  s->NumberSweeps = 60;
  s->SweepInterval = 0.0;
  s->GapFreeMode = true;
  auto* channel = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
  for (int k = 1; k <= 3; ++k)
    static_cast<StimSegmentRecord*>(Get_Tree(channel, k))->Duration = k == 2 ? 0.04 : 0.03;
  ComputeChannelIsFixed_CheckStim(s, channel);
  ComputeFixed_CheckStim(PgfPoolRoot_PgfBase);
}

// The quit key (Ctrl+Q) typed while a pass of the program's work runs: the pass is run again
// and again, for two seconds, with the key waiting in the queue at every moment of it (every
// look at the loop inside it reads, none is held back by the loop's poll interval). The key is
// the main loop's to read, after the pass: the quit question then stands outside the work,
// and the series records under it (answered Cancel once 3 more sweeps are stored).
void QuitKeyHeldThroughAPass(const std::string& home) {
  ProgramScript::AnswerWithTheDefaults();
  int32_t sweepsAtThePrompt = 0;
  bool takenInside = false;
  ProgramScript script;
  script.ThroughNewDataFile()
      .Then("the gap-free series started",
            [&] {
              if (!ProgramScript::DataFileOpen()) return false;
              MakeTheGapFreeSeries();
              return ProgramScript::Click(&Dialog_ControlDialog,
                                          ProgramScript::ItemNamed(&Dialog_ControlDialog, "PG1"));
            })
      .Then("the quit key held through the work's passes", [&] {
        if (SweepsInMemory() < kPromptAtSweep) return false;
        SetPollIncrement_ModDialogLoop(0);
        pf::ScriptedAnswer cancel = pf::AnswerButton(pf::PromptKind::Dialog, "Cancel");
        cancel.holdUntil = [&] {
          if (sweepsAtThePrompt == 0) sweepsAtThePrompt = SweepsInMemory();
          return SweepsInMemory() - sweepsAtThePrompt >= kSweepsWhilePrompted ||
                 !State_StimBase.AcquiringSeries;
        };
        cancel.holdSeconds = 30;
        pf::QueueAnswer(cancel);
        pf::Event quit;
        quit.kind = pf::kEventKeyDown;
        quit.message = 'q';
        quit.when = pf::Ticks();
        quit.modifiers = pf::kModCommand;
        pf::QueueEvent(quit);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        pf::Event waiting;
        while (std::chrono::steady_clock::now() < until &&
               pf::PeekEvent(pf::EventMaskOf(pf::kEventKeyDown), waiting)) {
          KeyCode key = 0;
          uint8_t character = 0;
          ModifierSet modifiers = 0;
          qm::tessaro::MainEventFilter(qm::dialog::ActiveTerminal(), qm::dialog::ActiveDialog(),
                                       key, character, modifiers, true);
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        takenInside = !pf::PeekEvent(pf::EventMaskOf(pf::kEventKeyDown), waiting);
        return true;
      })
      .Then("the series ends", [&] {
        if (State_StimBase.AcquiringSeries || pf::PendingAnswers() != 0) return false;
        EXPECT_EQ(SweepsInMemory(), 60);
        SetPollIncrement_ModDialogLoop(0.1);
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
  EXPECT_FALSE(takenInside) << "the work's pass read the key";
  EXPECT_EQ(pf::HoldsRunOut(), 0u) << "the series stood still under the quit question at sweep "
                                   << sweepsAtThePrompt;
}

TEST(WorkUnderPromptsKeyTest, AKeyTypedDuringTheWorksPassOpensItsPromptOutsideTheWork) {
  pf::ResetResponder();
  pf::SetScriptedResponses(true);
  qm::test::TempDir dir;
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
  qm::test::ScopedEnv clock{"QUELLMAR_SIM_CLOCK", ""};
  const std::string home = dir.file("Program");
  EXPECT_EQ(InChild([&] { QuitKeyHeldThroughAPass(home); }), 0);
  pf::ResetResponder();
}

}  // namespace
