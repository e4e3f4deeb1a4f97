// A value of the sequence editor edited as a user edits it (a double click on the field, keys,
// Return or Escape), then File > Quit: the quit asks "The PGF-pool was modified:" only when
// the pool now holds what its file does not. A number too large for the field is held at the
// field's highest value and said so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Events.h"
#include "LineEditor.h"
#include "MainMenus.h"
#include "PgfDialog.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "PgfBase.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "Tree.h"
#include "TermIO.h"

namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::ProgramScript;

namespace {

// Looks for the question as a part of any text of any transcript entry, so the prompt may hold
// more than the words given.
bool Asked(const std::string& question) {
  for (const pf::TranscriptEntry& e : pf::Transcript())
    for (const std::string& text : e.texts)
      if (text.find(question) != std::string::npos) return true;
  return false;
}

// One edit and what must follow from it. EditAndQuit plays the keys and compares the sweeps, the
// alert line and the quit's question with these fields.
struct Case {
  const char* what;
  // Each key goes with its modifier bits, 0 for none.
  std::vector<std::pair<const char*, uint16_t>> keys;  // after the double click
  int32_t sweeps;                                      // "No of Sweeps" afterwards
  bool asked;                                          // the pool's question at the quit
  const char* told;                                    // the alert line of the edit, "" none
};

// Runs in a child process. The answers queued for the quit depend on the case, while the check
// after the run reads the transcript, so a question missing or raised needlessly fails either way.
void EditAndQuit(const std::string& home, const Case& c) {
  ProgramScript::AnswerWithTheDefaults();
  DialogRecord* pgf = &Dialog_PgfDialog;
  int32_t field = 0;
  ProgramScript script;
  script.ThroughNewDataFile()
      .Then("the sequence editor",
            [] {
              return ProgramScript::DataFileOpen() &&
                     ProgramScript::Choose(MainMenu_MainMenus, "Vavar Generator");
            })
      .Then("a double click on No of Sweeps, then the keys",
            [&] {
              if (!pgf->Shown) return false;
              field = ProgramScript::ItemNamed(pgf, "SweepNo");
              EXPECT_NE(field, 0);
              // Emptied just before the edit, so that the first line found later comes from the
              // edit and not from the start-up.
              qm::ConsoleAlertLines().clear();
              // Zeroed so that the next step can tell an edit that has ended from one that has not
              // begun: in both the editor is not editing, but only the first leaves a key code
              // behind.
              LastKeyCode_LineEditor = 0;
              if (!ProgramScript::Click(pgf, field) || !ProgramScript::Click(pgf, field))
                return false;
              for (const auto& [key, modifiers] : c.keys)
                EXPECT_TRUE(pf::SendKeyToWindow(pgf->MacWindow, key, modifiers)) << key;
              return true;
            })
      .Then("the edit ended", [] { return LastKeyCode_LineEditor != 0 && !Editting_LineEditor; })
      .Then("File > Quit", [&] {
        const StimulationRecord* s = GetCurrentSequence_PgfDialog();
        // Checked before the quit is requested, while the sequence is still in memory.
        EXPECT_TRUE(s != nullptr && s->NumberSweeps == c.sweeps);
        const auto& lines = qm::ConsoleAlertLines();
        // With no alert line the comparison is with an empty string, which is what the cases
        // without a message expect.
        EXPECT_EQ(lines.empty() ? std::string() : lines.front(), c.told);
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        // Queued only where the question is expected; the quit's own dialog comes first and takes
        // "Exit".
        if (c.asked) pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
  EXPECT_EQ(Asked("The PGF-pool was modified:"), c.asked) << ProgramScript::Prompts();
}

class SequenceEditsAtQuit : public qm::test::ProgramFolderTest {
 protected:
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
};

TEST_F(SequenceEditsAtQuit, OnlyAChangedPoolIsOfferedForSaving) {
  const uint16_t command = pf::kModCommand;
  // The field starts at 1. Escape drops the typed 7 and leaves 1; typing 1 over 1 ends the edit
  // normally but changes nothing, so neither is asked about. 5 replaces the 1 and is asked about.
  // 1, e, 1, 2 reads as 1e12, far above 32767, so the field keeps 32767, which differs from 1 and
  // is asked about as well.
  const Case cases[] = {
      {"escaped", {{"7", 0}, {"Escape", 0}}, 1, false, ""},
      {"the value typed again", {{"A", command}, {"1", 0}, {"Return", 0}}, 1, false, ""},
      {"a new value", {{"A", command}, {"5", 0}, {"Return", 0}}, 5, true, ""},
      {"a number too large for the field",
       {{"A", command}, {"1", 0}, {"e", 0}, {"1", 0}, {"2", 0}, {"Return", 0}},
       32767,
       true,
       "\"1e12\" is above the highest value: 32767 used."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts without the folder the case before left, since a pool or settings kept
    // there would change the starting value and the first start's dialogs.
    std::filesystem::remove_all(home);
    EXPECT_EQ(InChild([&] { EditAndQuit(home, c); }), 0);
  }
}

// The sequence's analysis name typed into its field under "Analysis:" (a field the editor once
// left out of the pool's changes): the quit asks about the pool, "Save" stores it, and the next
// start shows the name.
TEST_F(SequenceEditsAtQuit, TheAnalysisNameTypedIsAskedAboutAndKept) {
  // Filled and used inside the first child only. The child is a process of its own, so the
  // parent's copy stays empty.
  std::string pool;
  EXPECT_EQ(InChild([&] {
              ProgramScript::AnswerWithTheDefaults();
              DialogRecord* pgf = &Dialog_PgfDialog;
              ProgramScript script;
              script.ThroughNewDataFile()
                  .Then("the sequence editor",
                        [] {
                          return ProgramScript::DataFileOpen() &&
                                 ProgramScript::Choose(MainMenu_MainMenus, "Vavar Generator");
                        })
                  .Then("a click on the field under Analysis:, Def-1 and Return",
                        [&] {
                          if (!pgf->Shown) return false;
                          const int32_t field = ProgramScript::ItemNamed(pgf, "AnalName");
                          EXPECT_NE(field, 0);
                          // As in EditAndQuit, a non-zero code later marks the end of the edit.
                          LastKeyCode_LineEditor = 0;
                          if (!ProgramScript::Click(pgf, field)) return false;
                          // Shift goes with "D" alone, so the keys give "Def-1": a capital D,
                          // small e and f, the keypad's minus and 1. Return ends the edit.
                          for (const char* key : {"D", "E", "F", "KP-", "1", "Return"})
                            EXPECT_TRUE(pf::SendKeyToWindow(pgf->MacWindow, key,
                                                            key[0] == 'D' ? pf::kModShift : 0))
                                << key;
                          return true;
                        })
                  .Then("the edit ended", [] { return LastKeyCode_LineEditor != 0 && !Editting_LineEditor; })
                  .Then("Ctrl-Q: Save and Exit, the pool saved", [&] {
                    const StimulationRecord* s = GetCurrentSequence_PgfDialog();
                    EXPECT_TRUE(s != nullptr && std::string(s->AnalysisName) == "Def-1");
                    // The pool's own path from the settings answers the file prompt, so the save
                    // goes over the existing file, hence the "Replace" that follows.
                    pool = Settings_Setup.PgfFile;
                    // Four answers in the order of the prompts: the quit, the pool's question, the
                    // file to save to and the consent to overwrite it.
                    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save and Exit"));
                    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save"));
                    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, pool));
                    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Replace"));
                    pf::RequestQuit();
                    return true;
                  });
              ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
              EXPECT_NE(ProgramScript::Prompts().find("The PGF-pool was modified:"),
                        std::string::npos)
                  << ProgramScript::Prompts();
              pf::ResetResponder();
            }),
            0);
  // The next start reads the pool with the name.
  EXPECT_EQ(InChild([&] {
              pf::ResetResponder();
              pf::SetScriptedResponses(true);
              std::string name;
              ProgramScript script;
              script.Then("the pool read", [&] {
                // Waits until the pool is loaded and has an entry, as entry 1 is read right after.
                if (PgfPoolRoot_PgfBase == nullptr || Entries_Tree(PgfPoolRoot_PgfBase) < 1)
                  return false;
                const auto* s = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 1));
                // Copied into a string of the test, because it is compared only after the program
                // has ended.
                name = s->AnalysisName;
                pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
                pf::RequestQuit();
                return true;
              });
              ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
              EXPECT_EQ(name, "Def-1");
              pf::ResetResponder();
            }),
            0);
}

}  // namespace
