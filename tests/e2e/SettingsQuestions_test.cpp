// Two questions a new user met for nothing or in a circle, through the menus, windows and keys
// of the running program: the Configuration window's restart question after a value typed and
// typed back, and the solution changer after a new solution base made while a data file without
// solutions is open for read-write.
#include <gtest/gtest.h>

#include <string>

#include "MainMenus.h"
#include "ModDialog.h"
#include "ModMenus.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "SetupDialog.h"
#include "SolChanger.h"
#include "SolutionDialog.h"
#include "TempDir.h"
#include "AppRuntime.h"
#include "Events.h"

namespace pf = qm::platform;
using qm::test::ProgramScript;
using qm::test::PromptsWith;

namespace {

// The start of the restart question's text. The test counts prompts holding it: none after 16, 32,
// 16, and one after a change that stays.
const char kRestart[] = "To activate the new setting(s), you have to re-start Quellmar now:";
const char kAsked[] = "\"Solution Base\" must be activated in the Configuration Window previously!";
// Only the beginning of a sentence, so it serves to find the advice inside a longer prompt, not to
// compare a whole one.
const char kWayOut[] = "Close the data file (File > Close) or open it";

}  // namespace

// Each step is polled until it returns true, so a step returns false while the window or value it
// waits for is not there yet, and only then checks and acts. The prompt counts run over the whole
// test: a later step expects the earlier prompts still included.
TEST(SettingsQuestions, NoRestartQuestionForAValueTypedBackAndAWayOutOfTheSolutionCircle) {
  qm::test::TempDir dir;
  const std::string home = dir.path() + "/Quellmar/Program";
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
  ProgramScript::AnswerWithTheDefaults();
  DialogRecord* setup = &Dialog_SetupDialog;
  // Chooses the menu entry only while the window is hidden, so a step ending in this call is tried
  // again until the window has gone.
  auto configuration = [setup] {
    return !setup->Shown && ProgramScript::Choose(MainMenu_MainMenus, "Configuration");
  };
  // Reads the settings record, not the field on screen: the next key is sent only once the typed
  // value has arrived there.
  auto shownTraces = [](int16_t n) { return Settings_Setup.ShownTraces == n; };
  ProgramScript script;
  script.ThroughNewDataFile()
      .Then("the configuration",
            [&] {
              EXPECT_EQ(Settings_Setup.ShownTraces, 16);
              return ProgramScript::DataFileOpen() && configuration();
            })
      .Then("Max. Shown Traces 32",
            [setup] { return setup->Shown && ProgramScript::TypeInto(setup, "ShownTraces", "32"); })
      .Then("and back to 16",
            [&] { return shownTraces(32) && ProgramScript::TypeInto(setup, "ShownTraces", "16"); })
      .Then("Escape", [&] { return shownTraces(16) && ProgramScript::Key(setup, "Escape"); })
      .Then("closed without a question",
            [&] {
              // The count means something only after the window has closed, as Escape is what
              // could bring up the question.
              if (setup->Shown) return false;
              EXPECT_EQ(PromptsWith(kRestart), 0) << ProgramScript::Prompts();
              return configuration();
            })
      .Then("a real change",
            [setup] { return setup->Shown && ProgramScript::TypeInto(setup, "ShownTraces", "32"); })
      .Then("Escape, the question answered No",
            [&] {
              if (!shownTraces(32)) return false;
              // Queued before Escape, so that the answer is ready when closing asks, and after the
              // check above, so that waiting polls do not queue it repeatedly.
              pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Alert, "No"));
              return ProgramScript::Key(setup, "Escape");
            })
      .Then("asked once",
            [&] {
              if (setup->Shown) return false;
              EXPECT_EQ(PromptsWith(kRestart), 1) << ProgramScript::Prompts();
              // Windows > Solution Base: none defined yet, a new one.
              pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Create New"));
              return ProgramScript::Choose(MainMenu_MainMenus, "Solution Base");
            })
      .Then("Windows > Solution Changer, Activate",
            [] {
              if (!Dialog_SolFile.Shown) return false;
              EXPECT_FALSE(Settings_Setup.SolBaseOn);
              // Two prompts are expected in this order: the offer to activate, then the alert that
              // refuses because the data file is open.
              pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Activate"));
              pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Alert, "OK"));
              return ProgramScript::Choose(MainMenu_MainMenus, "Solution Changer");
            })
      .Then("refused with the way out; File > Close",
            [] {
              // No answers left means both prompts have been shown and answered.
              if (pf::PendingAnswers() != 0) return false;
              EXPECT_EQ(PromptsWith(kAsked), 1) << ProgramScript::Prompts();
              EXPECT_EQ(PromptsWith("Cannot turn it ON, if a data file is open for read-write!"),
                        1);
              EXPECT_EQ(PromptsWith(kWayOut), 1) << ProgramScript::Prompts();
              EXPECT_FALSE(Settings_Setup.SolBaseOn);
              EXPECT_FALSE(Dialog_SolChanger.Shown);
              return ProgramScript::Choose(FileMenu_ModMenus, "Close");
            })
      .Then("Windows > Solution Changer, Activate again",
            [] {
              // Only one answer is queued this time: with the data file closed, no refusal should
              // follow.
              if (ProgramScript::DataFileOpen()) return false;
              pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Activate"));
              return ProgramScript::Choose(MainMenu_MainMenus, "Solution Changer");
            })
      .Then("the changer in front, quit", [] {
        if (!Dialog_SolChanger.Shown) return false;
        EXPECT_TRUE(Settings_Setup.SolBaseOn);
        // One offer from each attempt makes 2, while the way out stays at 1 because the second
        // attempt was not refused.
        EXPECT_EQ(PromptsWith(kAsked), 2);
        EXPECT_EQ(PromptsWith(kWayOut), 1);
        // Both answers must be waiting before the quit is requested, since its prompts take them
        // in this order.
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
}
