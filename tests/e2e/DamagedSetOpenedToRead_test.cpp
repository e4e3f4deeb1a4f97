// A recorded data file whose stimulus, amplifier-state and marker trees were lost, opened as a
// user would: File > Open Read Only shows the alert naming what is missing; the sweeps are
// replayed in the oscilloscope, listed in the Parameters window, analysed and exported as
// ASCII, MAT and Igor waves; File > Open Modify is refused with the reason. The real program on
// the simulated Tarvix unit with the model cell.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ControlDialog.h"
#include "Events.h"
#include "FileDialog.h"
#include "MainMenus.h"
#include "MainMenusLocal.h"
#include "OnlineDialog.h"
#include "PgfBase.h"
#include "ProgramScript.h"
#include "Pulsed.h"
#include "ScriptedResponder.h"
#include "Setup.h"
#include "ShowPulsed.h"
#include "Stim.h"
#include "StimBase.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeDialog.h"
#include "TreeTools.h"

namespace pf = qm::platform;
namespace fs = std::filesystem;
using qm::test::InChild;
using qm::test::ProgramScript;

namespace {

constexpr int32_t kSweeps = 3;

int32_t TraceRows() { return ProgramScript::OscilloscopeRowsIn(Settings_Setup.TraceRGB[1]); }

int32_t SweepsListed() {
  const TreeHandle* t = State_StimBase.CurrTree;
  int32_t n = 0;
  for (int32_t g = 1; t && g <= Entries_Tree(t->DataRoot); ++g) {
    void* group = Get_Tree(t->DataRoot, g);
    for (int32_t s = 1; s <= Entries_Tree(group); ++s) n += Entries_Tree(Get_Tree(group, s));
  }
  return n;
}

// A first start records the default sequence "Test" as three sweeps and quits.
void Record(const std::string& home) {
  ProgramScript::AnswerWithTheDefaults();
  ProgramScript s;
  s.ThroughNewDataFile()
      .Then("the sequence Test started",
            [] {
              if (!ProgramScript::DataFileOpen()) return false;
              auto* stim = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 1));
              stim->NumberSweeps = kSweeps;
              State_StimBase.PgfModified = true;
              return ProgramScript::Click(&Dialog_ControlDialog,
                                          ProgramScript::ItemNamed(&Dialog_ControlDialog, "PG1"));
            })
      .UntilTheSeriesEnds()
      .Then("quit", [] {
        EXPECT_EQ(SweepsListed(), kSweeps);
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(s.Run(home)) << s.Failed() << "\n" << ProgramScript::Prompts();
}

// The items of the bundle that hold the stimulus (2), amplifier-state (3) and marker (7) trees
// claim nothing any more; what they held stays in the file.
void LoseTrees(const std::string& dataFile) {
  std::string b = qm::test::ReadFileBytes(dataFile);
  ASSERT_EQ(b.substr(0, 4), "DAT2");
  for (int item : {2, 3, 7}) {
    int32_t length = 0;
    std::memcpy(b.data() + 64 + 16 * item + 4, &length, 4);
  }
  qm::test::WriteFileBytes(dataFile, b);
}

void ReadTheDamagedFile(const std::string& home, const std::string& dataFile) {
  const std::string out = home + "/export";
  fs::create_directories(out);
  const std::string before = qm::test::ReadFileBytes(dataFile);
  ProgramScript::AnswerWithTheDefaults();
  ProgramScript s;
  s.ThroughStartDialog()
      .Then("the file read from the start-up file dialog",
            [&] { return ProgramScript::ReadFromFileDialog(dataFile); })
      .Then("opened read-only with every sweep, the alert said what is missing",
            [&] {
              if (!ProgramScript::DataFileOpen() || State_StimBase.CurrTree->DataRoot == nullptr)
                return false;
              EXPECT_FALSE(State_StimBase.CurrTree->Writable);
              EXPECT_EQ(SweepsListed(), kSweeps);
              EXPECT_TRUE(pf::TranscriptContains("its stimulus records are missing"))
                  << ProgramScript::Prompts();
              // The alert holds as much as it can; the notebook every damage.
              EXPECT_TRUE(qm::console_record::Text().find("its markers are missing") !=
                          std::string::npos)
                  << qm::console_record::Text();
              EXPECT_TRUE(
                  pf::TranscriptContains("The file is opened read-only; nothing of it is changed."))
                  << ProgramScript::Prompts();
              return true;
            })
      .Then("the Parameters and Analysis windows from the Windows menu",
            [] {
              return ProgramScript::Choose(MainMenu_MainMenus, "Parameters") &&
                     ProgramScript::Choose(MainMenu_MainMenus, "Analysis");
            })
      .Then("the sweeps replayed from the Replay window",
            [] {
              return ProgramScript::Click(&Dialog_TreeDialog,
                                          ProgramScript::ItemNamed(&Dialog_TreeDialog, "ShowIt"));
            })
      // The default sequence's small step draws a nearly flat current: a few rows of it.
      .Then("and drawn", [] { return TraceRows() > 0; })
      .Then("exported as ASCII, MAT and Igor binary waves",
            [&] {
              MenuHandle format = qm::main_menus::items.exportTarget;
              for (const auto& [target, file] : std::vector<std::pair<std::string, std::string>>{
                       {"ASCII", "lost.asc"}, {"MatLab", "lost.mat"}, {"Igor Pro", "lost.itx"}}) {
                SCOPED_TRACE(target);
                EXPECT_TRUE(ProgramScript::Choose(format, target));
                if (target == "Igor Pro") {
                  EXPECT_TRUE(ProgramScript::Choose(format, "Igor - Create Binary Wave"));
                }
                pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, out + "/" + file));
                EXPECT_TRUE(ProgramScript::Choose(ReplayMenu_MainMenus, "Export Full Sweep"));
                EXPECT_TRUE(fs::exists(out + "/" + file));
              }
              return true;
            })
      .Then("File > Open Modify refused",
            [&] {
              pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, dataFile));
              EXPECT_TRUE(ProgramScript::Choose(FileMenu_ModMenus, "Open Modify..."));
              EXPECT_TRUE(pf::TranscriptContains("The file cannot be opened for modification"))
                  << ProgramScript::Prompts();
              EXPECT_TRUE(pf::TranscriptContains("It can be opened read-only"));
              return true;
            })
      .Then("quit", [] {
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(s.Run(home)) << s.Failed() << "\n" << ProgramScript::Prompts();
  EXPECT_EQ(qm::test::ReadFileBytes(dataFile), before);
  for (const char* file : {"lost.asc", "lost.mat", "lost.itx"})
    EXPECT_GT(fs::file_size(out + "/" + file), 0u) << file;
}

class DamagedSetOpenedToReadTest : public qm::test::ProgramFolderTest {
 protected:
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
};

TEST_F(DamagedSetOpenedToReadTest, ItsSweepsAreReplayedAnalysedAndExportedButNotModified) {
  ASSERT_EQ(InChild([&] { Record(home); }), 0);
  const std::string dataFile = qm::test::OnlyDataFile(home);
  ASSERT_FALSE(dataFile.empty());
  LoseTrees(dataFile);
  ASSERT_EQ(InChild([&] { ReadTheDamagedFile(home, dataFile); }), 0);
}

}  // namespace
