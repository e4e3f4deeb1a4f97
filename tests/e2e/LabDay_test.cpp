// One lab day on the default simulated rig (the Tarvix unit with the model cell behind it),
// played through the program's real paths only: its start-up, windows, menus, protocols and
// the batch channel, with the scripted responder answering the dialogs. Every step starts the
// whole program in a child process of its own (the program starts once per process) in one
// program folder, so each step finds what the ones before it left on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ControlDialog.h"
#include "Events.h"
#include "FileDialog.h"
#include "ITC.h"
#include "ITCBase.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "Setup.h"
#include "StartDialog.h"
#include "StimBase.h"
#include "TempDir.h"
#include "Tree.h"
#include "TreeTools.h"

namespace fs = std::filesystem;
namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::ProgramScript;

namespace {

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

class LabDayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = dir.file("Program");
    pf::ResetResponder();
    pf::SetScriptedResponses(true);
  }
  void TearDown() override { pf::ResetResponder(); }

  qm::test::TempDir dir;
  std::string home;
  // The program's default simulation, as `quellmar` sets it when nothing is chosen.
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
};

TEST_F(LabDayTest, FirstStartTakesTheDefaultsAndTheSimulatedBoardAndMakesADataFile) {
  ASSERT_EQ(InChild([&] { FirstStart(home); }), 0);
  ASSERT_EQ(InChild([&] { LaterStartAsksNothing(home); }), 0);
}

// The Analysis window (its "New" method, the function list's amplitude and time-constant
// entries, one graph with the amplitude against the sweep's step voltage) makes the method,
// stored in the method file from the window's file menu; the protocol editor's window makes a
// protocol of two events (the stored I-V sequence, -80 to +40 mV in 10 mV steps, then a
// lock-in series) and stores it in the pool. Checks: a start after it finds both in their
// files, unchanged.
TEST_F(LabDayTest, DISABLED_AnalysisMethodAndProtocolAreMadeInTheirWindows) {}

// The protocol started from the control window's protocol button. Checks: every sweep is in
// the data file; the online graph holds one value per sweep, the I-V curve within 1 % of the
// model cell's closed form; the lock-in traces give the cell's capacitance within 2 %.
TEST_F(LabDayTest, DISABLED_TheProtocolRecordsTheIVFamilyAndTheCapacitance) {}

// The Export menu's ASCII, MAT and Igor binary wave entries on the recorded series, and the
// graph printed to a PDF from the Analysis window's print entry. Checks: numpy.loadtxt,
// scipy.io.loadmat and a Python reader of the Igor binary wave layout written here give the
// stored samples; `qpdf --check` accepts the PDF and `pdftoppm` draws the curve where its
// values say. A step whose reader is not installed is skipped, naming it.
TEST_F(LabDayTest, DISABLED_TheSeriesExportAndTheGraphPrintAreReadBackByOutsideReaders) {}

// A Python client writes blocks into the batch channel's in-file while the program polls it
// from its main loop: start a series, ask for the last analysis result, set a marker, stop the
// series. Checks: the replies equal the values the program shows (the online graph's last
// value, the marker in the tree).
TEST_F(LabDayTest, DISABLED_ABatchClientDrivesASeriesAndReadsTheAnalysis) {}

// The quit through the File menu answered "Save and Exit", a new start reading the data file
// from the start-up file dialog. Checks: every series, marker, analysis value and solution
// entry is there as stored.
TEST_F(LabDayTest, DISABLED_SaveAndExitThenASecondStartFindsTheDayAsStored) {}

// A long continuous sweep started from the control window, the program killed with SIGKILL
// while it records, then started again and the file read. Checks: every sweep reported
// complete before the kill opens intact, sample for sample; nothing half-written is shown.
TEST_F(LabDayTest, DISABLED_AKillDuringALongSweepKeepsEverySweepCompletedBefore) {}

}  // namespace
