// A new user's first recording, end to end: the real program on the simulated Tarvix unit
// with the model cell behind it, driven through its windows. First start in an empty folder,
// a series of ten voltage steps recorded from the control window, quit with saving; a second
// start reopens the data file and replays it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Buffer.h"
#include "CellClosedForm.h"
#include "CheckStim.h"
#include "ControlDialog.h"
#include "DataFile.h"
#include "Events.h"
#include "Display.h"
#include "FileDialog.h"
#include "Graphics.h"
#include "ITCBase.h"
#include "MainMenusLocal.h"
#include "ModMenus.h"
#include "ModelCell.h"
#include "PgfBase.h"
#include "ProgramScript.h"
#include "Pulsed.h"
#include "ScriptedResponder.h"
#include "Setup.h"
#include "StepSeries.h"
#include "StartDialog.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimRun.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeDialog.h"
#include "TreeTools.h"

namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::ProgramScript;

namespace {

// The stimulus: three segments of `segment` seconds at 0 V, kStep and 0 V, sampled every
// 20 µs, ten sweeps.
constexpr double kStep = 0.5;  // volts at the DA output (50 mV at the cell)
constexpr double kSampleInterval = 20e-6;
constexpr int32_t kSweeps = 10;
double segment = 0.01;

// A data file is open with its tree loaded (a file read only need not keep its handle open).
bool FileLoaded() {
  const TreeHandle* t = State_StimBase.CurrTree;
  return t != nullptr && t->DataFilePath[0] != 0 && t->DataRoot != nullptr;
}

// What the vavar generator's editor would do: the default sequence "Test" becomes a series of
// ten voltage steps.
void MakeTestASeriesOfSteps() {
  auto* s = qm::test::MakeFirstSequenceSteps(kSweeps, kSampleInterval, {segment, segment, segment},
                                             kStep);
  ASSERT_NE(s, nullptr);
  ASSERT_STREQ(s->EntryName, "Test");
  ComputeChannelIsFixed_CheckStim(s, static_cast<StimChannelRecord*>(Get_Tree(s, 1)));
  ComputeFixed_CheckStim(PgfPoolRoot_PgfBase);
  State_StimBase.PgfModified = true;
}

// Rows that hold trace pixels (the trace colour of trace 1).
int32_t TraceRows() { return ProgramScript::OscilloscopeRowsIn(Settings_Setup.TraceRGB[1]); }

// Sweeps the running program handed to the oscilloscope, and the trace rows drawn after each.
std::vector<int32_t> drawnRows;
bool (*programDisplay)(void*, void*, void*, bool) = nullptr;
bool CountingDisplay(void* group, void* series, void* sweep, bool advance) {
  const bool ok = programDisplay(group, series, sweep, advance);
  drawnRows.push_back(TraceRows());
  return ok;
}

// The decay time constant of the capacitive transient after the step, from a straight line
// through the logarithm of the current above its steady level.
double DecayTau(const std::vector<float>& trace) {
  const int32_t stepAt = int32_t(std::lround(segment / kSampleInterval));
  const int32_t stepEnd = 2 * stepAt;
  double steady = 0;
  for (int32_t i = stepEnd - stepAt / 4; i < stepEnd; ++i) steady += trace[i];
  steady /= stepAt / 4;
  const int32_t peak = int32_t(std::max_element(trace.begin() + stepAt - 2,
                                                trace.begin() + stepAt + 4) -
                               trace.begin());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int32_t n = 0;
  const double first = trace[peak + 1] - steady;
  for (int32_t i = peak + 1; i < stepEnd; ++i) {
    const double excess = trace[i] - steady;
    if (excess < 0.05 * first) break;
    const double x = (i - peak) * kSampleInterval, y = std::log(excess);
    sx += x, sy += y, sxx += x * x, sxy += x * y;
    ++n;
  }
  if (n < 5) return 0;
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  return -1.0 / slope;
}

// Samples of the step's on and off transients (and the level before each) that differ from the
// model cell's closed form by more than a few AD steps and the noise. The trace holds the current
// monitor's volts times the scale of its AD input: a wrong DA output, trace scaling or sample
// position moves every one of them.
int32_t OffClosedForm(const std::vector<float>& trace, const TraceRecord& record) {
  const qm::platform::ModelCellParams cell;
  // The scale of the AD input when the trace was recorded (1 in the board-only program's
  // defaults), from the trace's stored scaler and the board's AD units per volt.
  const double perVolt = record.DataFactor * AdcUnitsPerVolt_ITCBase[record.SourceNumber];
  const double perAmp = cell.CurrentGain * perVolt;
  const double tolerance = 3 * record.DataFactor + 5 * cell.NoiseAmps * perAmp;
  const double step = kStep * cell.CommandGain;
  const int32_t stepAt = int32_t(std::lround(segment / kSampleInterval));
  // The current over the k-th sample after a step from rest (none before it), the closed form's
  // mean over the sample; the pulse's current is the step's minus the same step delayed by the
  // pulse.
  auto after = [&](int32_t k) {
    return k < 0 ? 0.0
                 : qm::test::CellStepMeanCurrent(cell, step, k * kSampleInterval, kSampleInterval);
  };
  int32_t off = 0;
  for (int32_t k = -3; k < 40; ++k) {
    if (std::fabs(trace[stepAt + k] - after(k) * perAmp) > tolerance) ++off;
    if (std::fabs(trace[2 * stepAt + k] - (after(stepAt + k) - after(k)) * perAmp) > tolerance)
      ++off;
  }
  return off;
}

// The open file holds one group with one series of `sweeps` sweeps; the first `complete` have
// their whole current trace, and every one of these shows the model cell's capacitive transient
// with the currents of its closed form.
void CheckTheRecordedFile(int32_t sweeps, int32_t complete) {
  TreeHandle& t = *State_StimBase.CurrTree;
  void* root = t.DataRoot;
  ASSERT_EQ(Entries_Tree(root), 1);
  void* group = Get_Tree(root, 1);
  ASSERT_EQ(Entries_Tree(group), 1);
  void* series = Get_Tree(group, 1);
  ASSERT_EQ(Entries_Tree(series), sweeps);
  const qm::platform::ModelCellParams cell;
  const double expected = cell.SeriesOhms * cell.MembraneFarads;
  BufferHandle heap = Create_Buffer("FirstRecording", 2);
  for (int32_t w = 1; w <= sweeps; ++w) {
    void* sweep = Get_Tree(series, w);
    ASSERT_EQ(Entries_Tree(sweep), 1) << "sweep " << w;
    auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
    const int32_t whole = int32_t(std::lround(3 * segment / kSampleInterval));
    // A sweep cut off by a break is kept as far as it was acquired.
    if (w > complete) EXPECT_LE(trace->DataPoints, whole) << "sweep " << w;
    else EXPECT_EQ(trace->DataPoints, whole) << "sweep " << w;
    trace->DataBuffer = nullptr;
    ASSERT_TRUE(LoadRawTrace_DataFile(sweep, trace, heap, trace->DataPoints, 0, true, false));
    auto* f = static_cast<float*>(trace->DataBuffer);
    const std::vector<float> samples(f, f + trace->LoadedPoints);
    DeallocateTrace_DataFile(trace);
    ASSERT_EQ(samples.size(), size_t(trace->DataPoints));
    if (w > complete) continue;
    EXPECT_NEAR(DecayTau(samples), expected, 0.05 * expected) << "sweep " << w;
    EXPECT_EQ(OffClosedForm(samples, *trace), 0) << "sweep " << w;
  }
  Delete_Buffer(heap);
}

// The first start, in an empty folder: defaults, the start dialog's board, a new data file,
// the series of steps started from the control window, quit with saving.
void FirstStart(const std::string& home) {
  std::string startPrompts, dataFile;
  size_t promptCount = 0;
  pf::ResetResponder();
  pf::SetScriptedResponses(true);
  int32_t blankRows = -1;
  // The configuration file is missing: the user takes the defaults.
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Set Defaults"));
  ProgramScript first;
  first.ThroughStartDialog()
      .Then("a new data file from the start-up file dialog",
            [&] {
              if (!Dialog_ControlDialog.Shown || !Dialog_FileDialog.Shown) return false;
              startPrompts = ProgramScript::Prompts();
              promptCount = pf::Transcript().size();
              return ProgramScript::Click(&Dialog_FileDialog,
                                          ProgramScript::ItemNamed(&Dialog_FileDialog, "Create"));
            })
      .Then("the sequence Test started from the control window",
            [&] {
              if (!ProgramScript::DataFileOpen()) return false;
              dataFile = State_StimBase.CurrTree->DataFilePath;
              MakeTestASeriesOfSteps();
              programDisplay = qm::SweepRoad().DisplayOnlineSweep;
              qm::SweepRoad().DisplayOnlineSweep = CountingDisplay;
              blankRows = TraceRows();
              return ProgramScript::Click(&Dialog_ControlDialog,
                                          ProgramScript::ItemNamed(&Dialog_ControlDialog, "PG1"));
            })
      .UntilTheSeriesEnds()
      .Then("quit, saving", [&] {
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save and Exit"));
        // The changed pool is saved too, into its own file.
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save"));
        pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, home + "/DefPgfQuellmar.pgf"));
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Replace"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(first.Run(home)) << first.Failed() << "\n" << ProgramScript::Prompts();
  qm::SweepRoad().DisplayOnlineSweep = programDisplay;

  // Only the missing configuration was asked about; the board was taken from the start dialog.
  EXPECT_NE(startPrompts.find("Default CONFIGURATION File not found:"), std::string::npos);
  EXPECT_EQ(promptCount, 1u) << startPrompts;
  EXPECT_EQ(Settings_Setup.ADBoard, 3);  // the Tarvix interface
  // Each sweep reached the oscilloscope as it came, and was drawn there.
  ASSERT_EQ(drawnRows.size(), size_t(kSweeps));
  for (int32_t rows : drawnRows) EXPECT_GT(rows, blankRows + 20);
  // Quit with saving kept the configuration and the pool, with the user's change.
  namespace fs = std::filesystem;
  EXPECT_TRUE(fs::exists(home + "/Quellmar.set"));
  EXPECT_TRUE(fs::exists(home + "/DefPgfQuellmar.pgf"));
  ASSERT_FALSE(dataFile.empty());
  ASSERT_TRUE(fs::exists(dataFile));
  EXPECT_FALSE(ProgramScript::DataFileOpen());
}

// A second start in the same folder: no questions, the data file read from the start-up file
// dialog and replayed from the Replay window, its contents checked.
void SecondStart(const std::string& home, const std::string& dataFile) {
  pf::ResetResponder();
  pf::SetScriptedResponses(true);
  std::string secondPrompts = "not reached";
  int32_t replayRows = 0;
  int32_t sweepsInPool = 0;
  ProgramScript second;
  second
      .Then("the old file read from the start-up file dialog",
            [&] {
              if (!Dialog_ControlDialog.Shown || !Dialog_FileDialog.Shown) return false;
              secondPrompts = ProgramScript::Prompts();
              sweepsInPool = static_cast<StimulationRecord*>(
                                 Get_Tree(PgfPoolRoot_PgfBase, 1))->NumberSweeps;
              return ProgramScript::ReadFromFileDialog(dataFile);
            })
      .Then("the series replayed from the Replay window",
            [&] {
              if (!FileLoaded()) return false;
              return ProgramScript::Click(&Dialog_TreeDialog,
                                          ProgramScript::ItemNamed(&Dialog_TreeDialog, "ShowIt"));
            })
      .Then("the replayed sweeps drawn", [&] {
        replayRows = TraceRows();
        return replayRows > 20;
      })
      .Then("check the file and quit", [&] {
        CheckTheRecordedFile(kSweeps, kSweeps);
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(second.Run(home)) << second.Failed() << "\n" << ProgramScript::Prompts();
  EXPECT_EQ(secondPrompts, "") << "the second start asked";
  EXPECT_EQ(sweepsInPool, kSweeps);
  EXPECT_GT(replayRows, 20);
}

// File menu, "Write Tree Files", "After Sweeps": the trees reach the disk after every sweep,
// not only after the series (the default).
void ChooseWriteTreesAfterSweeps() {
  MenuHandle m = qm::main_menus::items.flush;
  for (int16_t i = 1; i <= CountItems_ModMenus(m); ++i) {
    char t[80] = "";
    GetItemText_ModMenus(m, i, t);
    if (std::string(t) == "After Sweeps") ExecuteMenuProc_ModMenus(m, i);
  }
  EXPECT_EQ(Settings_Setup.FileFlush, 2);
}

// A first start that records the series of steps with sweeps of 0.3 s and is killed
// (SIGKILL, as `kill -9`) half-way through the sixth sweep.
void RecordUntilKilled(const std::string& home) {
  segment = 0.1;
  ProgramScript::AnswerWithTheDefaults();
  ProgramScript first;
  first.ThroughNewDataFile()
      .Then("the series started",
            [&] {
              if (!ProgramScript::DataFileOpen()) return false;
              ChooseWriteTreesAfterSweeps();
              MakeTestASeriesOfSteps();
              programDisplay = qm::SweepRoad().DisplayOnlineSweep;
              qm::SweepRoad().DisplayOnlineSweep = CountingDisplay;
              return ProgramScript::Click(&Dialog_ControlDialog,
                                          ProgramScript::ItemNamed(&Dialog_ControlDialog, "PG1"));
            })
      .Then("killed in the middle of the sixth sweep", [&] {
        if (drawnRows.size() < 5) return false;
        EXPECT_EQ(drawnRows.size(), 5u) << "the sixth sweep ended before the kill";
        // Half a sweep after the fifth was shown, whatever the main loop does meanwhile.
        std::thread([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(150));
          ::kill(::getpid(), SIGKILL);
        }).detach();
        return true;
      });
  ASSERT_TRUE(first.Run(home)) << first.Failed() << "\n" << ProgramScript::Prompts();
  ADD_FAILURE() << "not killed; sweeps shown: " << drawnRows.size();
}

// A start after the crash: the configuration was never stored, so the defaults and the board
// are asked for again; the data file is read and checked.
void ReopenAfterCrash(const std::string& home, const std::string& dataFile, int32_t sweeps) {
  segment = 0.1;
  ProgramScript::AnswerWithTheDefaults();
  ProgramScript again;
  again.ThroughStartDialog()
      .Then("the file read from the start-up file dialog",
            [&] { return ProgramScript::ReadFromFileDialog(dataFile); })
      .Then("check the file and quit", [&] {
        if (!FileLoaded()) return false;
        CheckTheRecordedFile(sweeps, sweeps);
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(again.Run(home)) << again.Failed() << "\n" << ProgramScript::Prompts();
}

// Without a board answering (QUELLMAR_SIM without the Tarvix unit), the start asks what to do
// about the board's error; with "Demo" mode it still reaches the control window, and a series
// started then says the interface is not ready and, declined, records nothing.
void StartWithoutABoard(const std::string& home) {
  ProgramScript::AnswerWithTheDefaults();
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "\"Demo\" Mode"));
  ProgramScript first;
  first.ThroughStartDialog()
      .Then("a new data file",
            [&] {
              if (!Dialog_ControlDialog.Shown || !Dialog_FileDialog.Shown) return false;
              return ProgramScript::Click(&Dialog_FileDialog,
                                          ProgramScript::ItemNamed(&Dialog_FileDialog, "Create"));
            })
      .Then("the sequence Test started, no demo data",
            [&] {
              if (!ProgramScript::DataFileOpen()) return false;
              pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Cancel"));
              return ProgramScript::Click(&Dialog_ControlDialog,
                                          ProgramScript::ItemNamed(&Dialog_ControlDialog, "PG1"));
            })
      .Then("the question answered",
            [&] { return pf::TranscriptContains("AD-board is not initialized"); })
      .Then("nothing recorded, quit", [&] {
        EXPECT_FALSE(State_StimBase.AcquiringSeries);
        void* root = State_StimBase.CurrTree->DataRoot;
        int32_t series = 0;
        for (int32_t g = 1; g <= Entries_Tree(root); ++g) series += Entries_Tree(Get_Tree(root, g));
        EXPECT_EQ(series, 0);
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(first.Run(home)) << first.Failed() << "\n" << ProgramScript::Prompts();
  EXPECT_TRUE(pf::TranscriptContains("Tarvix error: No Device.")) << ProgramScript::Prompts();
  EXPECT_TRUE(pf::TranscriptContains("Cannot start acquiring: AD-board is not initialized."))
      << ProgramScript::Prompts();
}

// The Break button of the control window ends a running series at once: the sweeps recorded
// before it stay in the file, complete, and the program is ready for the next series.
void BreakASeries(const std::string& home) {
  segment = 0.1;
  ProgramScript::AnswerWithTheDefaults();
  bool broken = false;
  ProgramScript first;
  first.ThroughNewDataFile()
      .Then("the series started",
            [&] {
              if (!ProgramScript::DataFileOpen()) return false;
              MakeTestASeriesOfSteps();
              programDisplay = qm::SweepRoad().DisplayOnlineSweep;
              qm::SweepRoad().DisplayOnlineSweep = CountingDisplay;
              return ProgramScript::Click(&Dialog_ControlDialog,
                                          ProgramScript::ItemNamed(&Dialog_ControlDialog, "PG1"));
            })
      .Then("Break during the third sweep",
            [&] {
              if (drawnRows.size() < 2) return false;
              broken = true;
              return ProgramScript::Click(&Dialog_ControlDialog,
                                          ProgramScript::ItemNamed(&Dialog_ControlDialog, "Break"));
            })
      .Then("the series ended", [&] { return !State_StimBase.AcquiringSeries; })
      .Then("the stored sweeps checked, quit", [&] {
        void* root = State_StimBase.CurrTree->DataRoot;
        EXPECT_EQ(Entries_Tree(root), 1);
        if (Entries_Tree(root) == 1 && Entries_Tree(Get_Tree(root, 1)) == 1) {
          const int32_t sweeps = Entries_Tree(Get_Tree(Get_Tree(root, 1), 1));
          EXPECT_GE(sweeps, 2);
          EXPECT_LT(sweeps, kSweeps);
          CheckTheRecordedFile(sweeps, sweeps - 1);
        } else {
          ADD_FAILURE() << "no series in the file";
        }
        EXPECT_LT(State_StimBase.RunState, 5);
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(first.Run(home)) << first.Failed() << "\n" << ProgramScript::Prompts();
  EXPECT_TRUE(broken);
  EXPECT_LT(drawnRows.size(), size_t(kSweeps));
}

// A sweep of 1.2 s is recorded continuously: the oscilloscope shows its pages while it runs,
// the last page stays drawn after the series, and the file holds the whole sweep.
void RecordALongSweep(const std::string& home) {
  segment = 0.4;
  ProgramScript::AnswerWithTheDefaults();
  int32_t blankRows = -1, runningRows = -1;
  bool wasAcquiring = false;
  ProgramScript first;
  first.ThroughNewDataFile()
      .Then("one long sweep started",
            [&] {
              if (!ProgramScript::DataFileOpen()) return false;
              MakeTestASeriesOfSteps();
              static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 1))->NumberSweeps = 1;
              blankRows = TraceRows();
              return ProgramScript::Click(&Dialog_ControlDialog,
                                          ProgramScript::ItemNamed(&Dialog_ControlDialog, "PG1"));
            })
      .Then("the series recorded",
            [&] {
              if (State_StimBase.AcquiringSeries) {
                wasAcquiring = true;
                runningRows = std::max(runningRows, TraceRows());
              }
              return wasAcquiring && !State_StimBase.AcquiringSeries;
            })
      .Then("the last page drawn, quit", [&] {
        EXPECT_GT(runningRows, blankRows + 20);
        // Overlaid sweeps (the default) keep the finished page behind the next, dimmed.
        EXPECT_TRUE(Settings_Setup.OverlaySweeps);
        EXPECT_GT(ProgramScript::OscilloscopeRowsIn(Settings_Setup.DimmedTraceRGB[1]), 20);
        CheckTheRecordedFile(1, 1);
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(first.Run(home)) << first.Failed() << "\n" << ProgramScript::Prompts();
}

class FirstRecordingTest : public qm::test::ProgramFolderTest {
 protected:
  // The program's default simulation, as `quellmar` sets it when nothing is chosen.
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
};

TEST_F(FirstRecordingTest, RecordsTenStepsQuitsAndReplaysThemAfterASecondStart) {
  ASSERT_EQ(InChild([&] { FirstStart(home); }), 0);
  const std::string dataFile = qm::test::OnlyDataFile(home);
  ASSERT_FALSE(dataFile.empty());

  // The program starts once per process: each start runs in a child of its own.
  ASSERT_EQ(InChild([&] { SecondStart(home, dataFile); }), 0);
}

// A kill -9 in the middle of the sixth sweep leaves a data file that opens with the five
// sweeps recorded before, complete.
TEST_F(FirstRecordingTest, AKillInTheSixthSweepLeavesFiveCompleteSweeps) {
  const int status = InChild([&] { RecordUntilKilled(home); });
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  const std::string dataFile = qm::test::OnlyDataFile(home);
  ASSERT_FALSE(dataFile.empty());
  ASSERT_EQ(InChild([&] { ReopenAfterCrash(home, dataFile, 5); }), 0);
}

TEST_F(FirstRecordingTest, WithoutABoardTheStartReportsItAndASeriesRecordsNothing) {
  qm::test::ScopedEnv none("QUELLMAR_SIM", "itc-none");
  ASSERT_EQ(InChild([&] { StartWithoutABoard(home); }), 0);
}

TEST_F(FirstRecordingTest, BreakEndsTheSeriesAndKeepsTheSweepsBeforeIt) {
  ASSERT_EQ(InChild([&] { BreakASeries(home); }), 0);
}

TEST_F(FirstRecordingTest, ALongSweepIsShownPageByPageWhileItRuns) {
  ASSERT_EQ(InChild([&] { RecordALongSweep(home); }), 0);
}

}  // namespace
