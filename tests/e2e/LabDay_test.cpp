// One lab day on the default simulated rig, step by step (the steps are in
// tests/support/LabDay*.cpp). Each test plays the day from its first start up to its own step
// in a fresh program folder, so that every test runs alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "LabDay.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "TempDir.h"

namespace pf = qm::platform;
using qm::test::InChild;
namespace day = qm::test::labday;

namespace {

// The day's steps in their order.
enum Step { kFirstStart = 1, kMake, kRun, kExport, kBatchClient, kReopen, kKill };

bool HavePython() { return std::filesystem::exists("/usr/bin/python3"); }

class LabDayTest : public qm::test::ProgramFolderTest {
 protected:
  // Plays the day from its first start through `last` in this test's program folder; the
  // batch client's step only where python3 is installed (the steps after it check what they
  // find, with or without its series and marker).
  void PlayThrough(Step last) {
    using Body = void (*)(const std::string&);
    static constexpr Body kSteps[] = {nullptr,
                                      day::FirstStart,
                                      day::MakeMethodAndProtocol,
                                      day::RunTheProtocol,
                                      day::ExportAndPrint,
                                      day::DriveFromABatchClient,
                                      day::SaveExitAndReopen,
                                      day::KillDuringALongSweepAndReopen};
    for (int step = kFirstStart; step <= last; ++step) {
      if (step == kBatchClient && !HavePython()) continue;
      SCOPED_TRACE("step " + std::to_string(step));
      ASSERT_EQ(InChild([&] { kSteps[step](home); }), 0);
    }
  }

  // The program's default simulation, as `quellmar` sets it when nothing is chosen.
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
};

TEST_F(LabDayTest, FirstStartTakesTheDefaultsAndTheSimulatedBoardAndMakesADataFile) {
  ASSERT_EQ(InChild([&] { day::FirstStart(home); }), 0);
  ASSERT_EQ(InChild([&] { day::LaterStartAsksNothing(home); }), 0);
}

// The Analysis window (its "New" method, the function list's amplitude and time-constant
// entries, one graph with the amplitude against the sweep's step voltage) makes the method,
// stored in the method file from the window's file menu; the protocol editor's window makes a
// protocol of two events (the stored I-V sequence, -80 to +40 mV in 10 mV steps, then a
// lock-in series) and stores it in the pool. Checks: a start after it finds both in their
// files, unchanged.
TEST_F(LabDayTest, AnalysisMethodAndProtocolAreMadeInTheirWindows) {
  ASSERT_NO_FATAL_FAILURE(PlayThrough(kMake));
  ASSERT_EQ(InChild([&] { day::FindMethodAndProtocolAgain(home); }), 0);
}

// The protocol started from the control window's protocol button. Checks: every sweep is in
// the data file; the online graph holds one value per sweep, the I-V curve within 1 % of the
// model cell's closed form; the notebook's "Tau" column (the recipe's bounds on the decay
// after the step's onset) the cell's time constant within 5 %; the lock-in traces give the
// cell's capacitance within 2 %.
TEST_F(LabDayTest, TheProtocolRecordsTheIVFamilyAndTheCapacitance) {
  ASSERT_NO_FATAL_FAILURE(PlayThrough(kRun));
}

// The recorded I-V series shown again from the Replay window, its graph printed to a PDF from
// the Analysis window's print entry, and the Export menu's ASCII, MAT and Igor binary wave
// entries on the group's series (the lock-in's computed traces among them). Checks: the replay's
// analysis gives the run's I-V curve; numpy.loadtxt, scipy.io.loadmat and a Python reader of the
// Igor binary wave layout written here give the stored samples on their time axes; `qpdf
// --check` accepts the PDF and `pdftoppm` draws the curve where its values say. A step whose
// reader is not installed is skipped, naming it.
TEST_F(LabDayTest, TheSeriesExportAndTheGraphPrintAreReadBackByOutsideReaders) {
  ASSERT_NO_FATAL_FAILURE(PlayThrough(kExport));
  // The step checked with what is installed; a reader that is not is named.
  const std::string skipped = home + "/LabDayExport.skipped";
  if (std::filesystem::exists(skipped))
    GTEST_SKIP() << "not installed: " << qm::test::ReadFileBytes(skipped);
}

// A Python client writes blocks into the batch channel's in-file while the program polls it
// from its main loop: start a series, ask for the last analysis result, set a marker, stop the
// series. Checks: the replies equal the values the program shows (the online graph's last
// value, the marker in the tree).
TEST_F(LabDayTest, ABatchClientDrivesASeriesAndReadsTheAnalysis) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
  ASSERT_NO_FATAL_FAILURE(PlayThrough(kBatchClient));
}

// After the exports and the batch client's series and marker, the quit through the File menu
// answered "Save and Exit", a new start reading the data file from the start-up file dialog.
// Checks: every series, marker, analysis value and solution entry is there as stored.
TEST_F(LabDayTest, SaveAndExitThenASecondStartFindsTheDayAsStored) {
  ASSERT_NO_FATAL_FAILURE(PlayThrough(kReopen));
}

// A long continuous sweep started from the control window, the program killed with SIGKILL
// while it records, then started again and the file read. Checks: every sweep reported
// complete before the kill opens intact, sample for sample; nothing half-written is shown.
TEST_F(LabDayTest, AKillDuringALongSweepKeepsEverySweepCompletedBefore) {
  ASSERT_NO_FATAL_FAILURE(PlayThrough(kKill));
}

}  // namespace
