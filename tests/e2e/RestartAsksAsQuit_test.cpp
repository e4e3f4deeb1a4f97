// The Configuration window's restarts end the program as File > Quit does: a sequence edited
// and not saved is asked about ("The PGF-pool was modified:") before the program ends, and
// Cancel there keeps the program running, the edit in memory and the configuration file as it
// was. Through the windows, menus and keys of the running program.
#include <gtest/gtest.h>

#include <string>

#include "AppRuntime.h"
#include "Events.h"
#include "MacEnv.h"
#include "MainMenus.h"
#include "ModMenus.h"
#include "PgfDialog.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "SetupDialog.h"
#include "Stim.h"
#include "TempDir.h"

namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::ProgramScript;
using qm::test::PromptsWith;

namespace {

// The start of a prompt's text, counted by PromptsWith, which tells this restart question apart
// from the one the Default Windows button raises.
const char kRestart[] = "To activate the new setting(s), you have to re-start Quellmar now:";
const char kPool[] = "The PGF-pool was modified:";

// Gives -1 when the editor has no current sequence, so a comparison with 7 fails instead of
// reading through a null pointer.
int32_t SweepsOfTheSequence() {
  const StimulationRecord* s = GetCurrentSequence_PgfDialog();
  return s != nullptr ? s->NumberSweeps : -1;
}

// Each step returns false until the program is ready for it and is then tried again, so the
// conditions at the top of a step act as waits. The first restart is cancelled at the pool's
// question, the second is carried through.
void RestartTwice(const std::string& home) {
  ProgramScript::AnswerWithTheDefaults();
  DialogRecord* setup = &Dialog_SetupDialog;
  DialogRecord* pgf = &Dialog_PgfDialog;
  std::string configuration;
  ProgramScript script;
  script.ThroughNewDataFile()
      .Then("the sequence editor",
            [] {
              return ProgramScript::DataFileOpen() &&
                     ProgramScript::Choose(MainMenu_MainMenus, "Vavar Generator");
            })
      .Then("No of Sweeps 7", [pgf] { return pgf->Shown && ProgramScript::TypeInto(pgf, "SweepNo", "7"); })
      .Then("the configuration",
            [setup] {
              // The sweep count must have reached 7 first: without an unsaved edit in the pool the
              // restart would have nothing to ask about.
              return SweepsOfTheSequence() == 7 && !setup->Shown &&
                     ProgramScript::Choose(MainMenu_MainMenus, "Configuration");
            })
      .Then("Max. Shown Traces 32",
            [setup] { return setup->Shown && ProgramScript::TypeInto(setup, "ShownTraces", "32"); })
      .Then("Escape: restart Yes, then Cancel at the pool's question",
            [&] {
              if (Settings_Setup.ShownTraces != 32) return false;
              // Taken after the new value is in memory but before the restart, so that an equal
              // file later proves the cancelled restart wrote nothing.
              configuration = qm::test::ReadFileBytes(home + "/Quellmar.set");
              // The answers are queued before the key that raises the prompts, in the order the
              // prompts appear.
              pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Alert, "Yes"));
              pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Cancel"));
              return ProgramScript::Key(setup, "Escape");
            })
      .Then("still running, the edit kept; Default Windows, Yes, Don't Save",
            [&] {
              // An empty queue shows that both prompts were raised and answered.
              if (setup->Shown || pf::PendingAnswers() != 0) return false;
              EXPECT_EQ(PromptsWith(kRestart), 1) << ProgramScript::Prompts();
              EXPECT_EQ(PromptsWith(kPool), 1) << ProgramScript::Prompts();
              EXPECT_FALSE(Terminated_MacEnv);
              EXPECT_EQ(SweepsOfTheSequence(), 7);
              EXPECT_EQ(qm::test::ReadFileBytes(home + "/Quellmar.set"), configuration);
              if (!ProgramScript::Choose(MainMenu_MainMenus, "Configuration")) return false;
              // Queued only once the menu choice succeeded, so a repeated step cannot queue them
              // twice. They wait for the click in the next step.
              pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Alert, "Yes"));
              pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
              return true;
            })
      .Then("the program ends after the pool's question", [setup] {
        if (!setup->Shown) return false;
        return ProgramScript::Click(setup, ProgramScript::ItemNamed(setup, "SetDefWind"));
      });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
  EXPECT_EQ(PromptsWith("To reset the positions of all windows"), 1) << ProgramScript::Prompts();
  // The count runs over the whole session: one question from the cancelled restart and one from
  // this.
  EXPECT_EQ(PromptsWith(kPool), 2) << ProgramScript::Prompts();
  EXPECT_NE(qm::test::ReadFileBytes(home + "/Quellmar.set"), configuration);
}

}  // namespace

TEST(RestartAsksAsQuit, AnUnsavedSequenceIsAskedAboutAndCancelKeepsTheProgramRunning) {
  qm::test::TempDir dir;
  const std::string home = dir.path() + "/Quellmar/Program";
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
  ASSERT_EQ(InChild([&] { RestartTwice(home); }), 0);
}
