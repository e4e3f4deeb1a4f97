// The first start driven from the keyboard alone: Return in the start dialog, then Return in
// the start-up file dialog, whose default button is Create. Windows that were opened and hidden
// again before (the start dialog, the trace properties, the online entries) keep their items
// and keys; a Return pressed in another window must reach that window, not theirs.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Events.h"
#include "FileDialog.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "StartDialog.h"
#include "TempDir.h"

namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::ProgramScript;

namespace {

void StartWithKeys(const std::string& home, bool& created, bool& startHidden) {
  ProgramScript script;
  std::chrono::steady_clock::time_point shown{};
  script.ThroughStartDialog()
      .Then("Return in the file dialog",
            [&] {
              if (!Dialog_FileDialog.Shown) return false;
              // Let the window's activation through first, as a user's eye would.
              const auto now = std::chrono::steady_clock::now();
              if (shown == std::chrono::steady_clock::time_point{}) shown = now;
              if (now - shown < std::chrono::milliseconds(300)) return false;
              startHidden = Dialog_StartDialog.Open && !Dialog_StartDialog.Shown;
              return ProgramScript::Key(&Dialog_FileDialog, "Return");
            })
      .Then("a new data file", [&] {
        if (!ProgramScript::DataFileOpen()) return false;
        created = !Dialog_FileDialog.Shown;
        return true;
      })
      .Then("quit", [] {
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::RequestQuit();
        return true;
      });
  EXPECT_TRUE(script.Run(home, std::chrono::seconds(10)))
      << script.Failed() << "\n" << ProgramScript::Prompts();
}

}  // namespace

TEST(StartKeysTest, ReturnInTheFileDialogCreatesTheDataFile) {
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
  qm::test::TempDir dir;
  const std::string home = dir.file("Program");
  ASSERT_EQ(InChild([&] {
              ProgramScript::AnswerWithTheDefaults();
              bool created = false, startHidden = false;
              StartWithKeys(home, created, startHidden);
              EXPECT_TRUE(startHidden);  // the case that matters: still open behind the file dialog
              EXPECT_TRUE(created);
              pf::ResetResponder();
            }),
            0);
}
