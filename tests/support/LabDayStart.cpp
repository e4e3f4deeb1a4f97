// Step 1 of the lab day: the first start in an empty program folder, and a later start.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ControlDialog.h"
#include "Events.h"
#include "FileDialog.h"
#include "ITC.h"
#include "ITCBase.h"
#include "LabDay.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "Setup.h"
#include "StartDialog.h"
#include "StimBase.h"
#include "Tree.h"
#include "TreeTools.h"

namespace fs = std::filesystem;
namespace pf = qm::platform;

namespace qm::test::labday {

// The first start in an empty folder: the missing configuration answered with its defaults,
// the start dialog's default board taken, a new data file created from the start-up file
// dialog; then "Save and Exit", which keeps the configuration for the rest of the day.
// Runs in a child process; its failures make the child exit with 1.
void FirstStart(const std::string& home) {
  ProgramScript::AnswerWithTheDefaults();
  bool startDialogFirst = false;
  std::string prompts = "not reached";
  int32_t groups = -1, series = -1;
  std::string dataFile;
  bool onDisk = false;
  ProgramScript first;
  first
      .Then("the start dialog is the first window",
            [&] {
              if (FirstDialogPtr_StimBase != &Dialog_StartDialog || !Dialog_StartDialog.Open)
                return false;
              startDialogFirst = !Dialog_ControlDialog.Shown;
              return true;
            })
      .ThroughStartDialog()
      .Then("a new data file from the start-up file dialog",
            [&] {
              if (!Dialog_ControlDialog.Shown || !Dialog_FileDialog.Shown) return false;
              return ProgramScript::Click(&Dialog_FileDialog,
                                          ProgramScript::ItemNamed(&Dialog_FileDialog, "Create"));
            })
      .Then("the rig checked, quit with saving", [&] {
        if (!ProgramScript::DataFileOpen()) return false;
        prompts = ProgramScript::Prompts();
        // The default simulated board, opened without a question.
        EXPECT_EQ(Settings_Setup.ADBoard, Tarvix_ITCBase);
        EXPECT_EQ(Status_ITC(), 1);
        const TreeHandle* t = State_StimBase.CurrTree;
        EXPECT_NE(t->DataFilePath[0], 0);
        dataFile = t->DataFilePath;
        onDisk = fs::exists(dataFile);
        if (t->DataRoot != nullptr) {
          groups = Entries_Tree(t->DataRoot);
          series = groups == 1 ? Entries_Tree(Get_Tree(t->DataRoot, 1)) : -1;
        }
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save and Exit"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(first.Run(home)) << first.Failed() << "\n" << ProgramScript::Prompts();
  EXPECT_TRUE(startDialogFirst);
  // Only the missing configuration was asked about.
  EXPECT_NE(prompts.find("Default CONFIGURATION File not found:"), std::string::npos) << prompts;
  EXPECT_EQ(pf::Transcript().size(), 2u) << ProgramScript::Prompts();  // and the quit
  // The new file holds its first group, with no series yet.
  EXPECT_EQ(groups, 1);
  EXPECT_EQ(series, 0);
  EXPECT_TRUE(fs::exists(home + "/Quellmar.set"));
  // The new file was made in the program folder.
  EXPECT_TRUE(onDisk) << dataFile;
  EXPECT_EQ(fs::path(dataFile).parent_path(), fs::path(home));
  // A set that lists no sweep is not kept at the close: nothing recorded, nothing left behind.
  EXPECT_FALSE(fs::exists(dataFile));
}

// A later start in the same folder: the stored configuration is taken without a question, the
// board without the start dialog, and the start-up file dialog is the first thing asked.
void LaterStartAsksNothing(const std::string& home) {
  pf::ResetResponder();
  pf::SetScriptedResponses(true);
  std::string prompts = "not reached";
  ProgramScript later;
  later.Then("the start-up file dialog, then quit", [&] {
    if (!Dialog_ControlDialog.Shown || !Dialog_FileDialog.Shown) return false;
    prompts = ProgramScript::Prompts();
    EXPECT_EQ(Settings_Setup.ADBoard, Tarvix_ITCBase);
    EXPECT_EQ(Status_ITC(), 1);
    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
    pf::RequestQuit();
    return true;
  });
  ASSERT_TRUE(later.Run(home)) << later.Failed() << "\n" << ProgramScript::Prompts();
  EXPECT_EQ(prompts, "") << "the later start asked";
}

}  // namespace qm::test::labday
