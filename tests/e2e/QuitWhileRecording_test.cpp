// Quitting the real program while a series records: the sweeps finished before keep every
// sample, and the sweep cut off by the quit ends as a Break ends it: kept as far as it was read
// with "BreakStore", else left out, never an empty sweep nor one padded with samples that were
// never recorded. A series of short sweeps, a gap-free series and a series of long sweeps read
// chunk by chunk, each on the simulated Tarvix unit with the model cell. A Stop or Break being
// served at the quit keeps what it keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>

#include "Buffer.h"
#include "CheckStim.h"
#include "ControlDialog.h"
#include "ModDialogUt.h"
#include "DataFile.h"
#include "Events.h"
#include "FileDialog.h"
#include "PgfBase.h"
#include "ProgramScript.h"
#include "Pulsed.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "SysPlatform.h"
#include "TempDir.h"
#include "Tree.h"
#include "TreeTools.h"

namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::ProgramScript;

namespace {

constexpr double kSampleInterval = 20e-6;

struct Case {
  const char* name;
  int32_t sweeps;
  double segment;  // each of the three segments: 0 V, the step, 0 V
  bool gapFree;
  int32_t quitAtSweep;  // quit once this sweep has begun
  double quitAfter;     // seconds later
  bool breakStore = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The sequence "Test" as the vavar generator would make it.
void MakeTheSeries(const Case& c) {
  auto* s = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 1));
  ASSERT_NE(s, nullptr);
  s->NumberSweeps = c.sweeps;
  s->SampleInterval = kSampleInterval;
  s->SweepInterval = 0.0;
  s->GapFreeMode = c.gapFree;
  s->NumberLeaks = 0;
  auto* channel = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
  channel->LeakOn = false;
  for (int k = 1; k <= 3; ++k) {
    auto* g = static_cast<StimSegmentRecord*>(Get_Tree(channel, k));
    g->Duration = c.segment;
    g->Voltage = k == 2 ? 0.5 : 0.0;
  }
  ComputeChannelIsFixed_CheckStim(s, channel);
  ComputeFixed_CheckStim(PgfPoolRoot_PgfBase);
}

void* OnlySeries() {
  void* root = State_StimBase.CurrTree->DataRoot;
  if (Entries_Tree(root) != 1 || Entries_Tree(Get_Tree(root, 1)) != 1) return nullptr;
  return Get_Tree(Get_Tree(root, 1), 1);
}

int32_t SweepsInMemory() {
  void* series = OnlySeries();
  return series ? Entries_Tree(series) : 0;
}

// A new data file and the series started from the control window (`settings` run first);
// the script then waits until sweep `quitAtSweep` has begun and `quitAfter` seconds have gone,
// and its next step is the quit: File > Quit answered Exit, the changed pool not saved.
ProgramScript& StartTheSeriesAndWait(ProgramScript& script, const Case& c,
                                     std::chrono::steady_clock::time_point& since,
                                     std::function<void()> settings = {}) {
  return script.ThroughNewDataFile()
      .Then("the series started",
            [&c, settings] {
              if (!ProgramScript::DataFileOpen()) return false;
              if (settings) settings();
              MakeTheSeries(c);
              return ProgramScript::Click(&Dialog_ControlDialog,
                                          ProgramScript::ItemNamed(&Dialog_ControlDialog, "PG1"));
            })
      .Then("the sweep to quit in has begun", [&c, &since] {
        if (SweepsInMemory() < c.quitAtSweep) return false;
        since = std::chrono::steady_clock::now();
        return true;
      });
}

bool QuitTimeCome(const Case& c, std::chrono::steady_clock::time_point since) {
  return std::chrono::steady_clock::now() - since >= std::chrono::duration<double>(c.quitAfter);
}

void QuitAnsweringExit() {
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
  pf::RequestQuit();
}

// First start: a new data file, the series started from the control window, File > Quit
// (Exit, the changed pool not saved) in the middle of sweep `quitAtSweep`.
void RecordAndQuit(const std::string& home, const Case& c) {
  ProgramScript::AnswerWithTheDefaults();
  std::chrono::steady_clock::time_point since;
  ProgramScript script;
  StartTheSeriesAndWait(script, c, since, [&c] { Settings_Setup.BreakStore = c.breakStore; })
      .Then("quit while recording", [&] {
    if (!QuitTimeCome(c, since)) return false;
    EXPECT_TRUE(State_StimBase.AcquiringSeries) << "the series ended before the quit";
    QuitAnsweringExit();
    return true;
  });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
}

// A second start: the file read; once its tree is there, the step `stepName` gives `look` the
// set's only series (nullptr when there is none), then File > Quit answered with Exit.
void ReopenAndLook(const std::string& home, const std::string& dataFile,
                   const std::string& stepName, const std::function<void(void* series)>& look) {
  ProgramScript::AnswerWithTheDefaults();
  ProgramScript script;
  script.ThroughStartDialog()
      .Then("the file read", [&] { return ProgramScript::ReadFromFileDialog(dataFile); })
      .Then(stepName, [&] {
        const TreeHandle* t = State_StimBase.CurrTree;
        if (t == nullptr || t->DataFilePath[0] == 0 || t->DataRoot == nullptr) return false;
        look(OnlySeries());
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
}

// Second start: the file read; the sweeps before the quit all kept, each whole, with the
// step's off transient (the model cell's current swings below -1 nA only there); the sweep the
// quit cut off kept in part with "BreakStore" (the last, shorter than whole), else left out.
void ReopenAndCheck(const std::string& home, const std::string& dataFile, const Case& c) {
  ReopenAndLook(home, dataFile, "the sweeps checked", [&c](void* series) {
    EXPECT_NE(series, nullptr);
    const int32_t whole = int32_t(std::lround(3 * c.segment / kSampleInterval));
    int32_t sweeps = series ? Entries_Tree(series) : 0;
    EXPECT_GE(sweeps, c.quitAtSweep - 1);
    if (c.breakStore && sweeps > 0) {
      const auto* cut = static_cast<TraceRecord*>(Get_Tree(Get_Tree(series, sweeps), 1));
      EXPECT_GT(cut->DataPoints, 0);
      EXPECT_LT(cut->DataPoints, whole) << "the sweep the quit cut off";
      --sweeps;
    }
    BufferHandle heap = Create_Buffer("QuitWhileRecording", 2);
    for (int32_t w = 1; w <= sweeps; ++w) {
      void* sweep = Get_Tree(series, w);
      auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
      EXPECT_EQ(trace->DataPoints, whole) << "sweep " << w;
      trace->DataBuffer = nullptr;
      if (trace->DataPoints <= 0 ||
          !LoadRawTrace_DataFile(sweep, trace, heap, trace->DataPoints, 0, true, false)) {
        ADD_FAILURE() << "sweep " << w << " not read";
        continue;
      }
      const auto* f = static_cast<const float*>(trace->DataBuffer);
      const float lowest = *std::min_element(f + 2 * whole / 3, f + trace->LoadedPoints);
      EXPECT_LT(lowest, -1e-9f) << "sweep " << w << " lacks its last segment";
      DeallocateTrace_DataFile(trace);
    }
    Delete_Buffer(heap);
  });
}

// A program started in a child on the simulated Tarvix rig, with scripted answers.
template <class Param>
class ProgramOnTheRigTest : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    pf::ResetResponder();
    pf::SetScriptedResponses(true);
  }
  void TearDown() override { pf::ResetResponder(); }
  qm::test::TempDir dir;
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
};

using QuitWhileRecordingTest = ProgramOnTheRigTest<Case>;

TEST_P(QuitWhileRecordingTest, KeepsTheFinishedSweepsAndTheOneCutOffAsABreakKeepsIt) {
  const Case c = GetParam();
  const std::string home = dir.file("Program");
  ASSERT_EQ(InChild([&] { RecordAndQuit(home, c); }), 0);
  const std::string dataFile = qm::test::OnlyDataFile(home);
  ASSERT_FALSE(dataFile.empty());
  ASSERT_EQ(InChild([&] { ReopenAndCheck(home, dataFile, c); }), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Series, QuitWhileRecordingTest,
    ::testing::Values(Case{"ShortSweeps", 40, 0.01, false, 4, 0.0},
                      Case{"GapFree", 40, 0.05, true, 4, 0.0},
                      Case{"GapFreeBreakStore", 40, 0.05, true, 4, 0.05, true},
                      Case{"LongSweeps", 3, 0.4, false, 2, 0.6},
                      Case{"LongSweepsBreakStore", 3, 0.4, false, 2, 0.6, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A Stop or a Break the user (or a partner) asked for is still being served when the program
// ends: the program's end serves it first, so the set keeps what it keeps without the quit (and
// what a partner's "GetChildren", which waits for the request to be served, was told): the
// sweep being recorded, whole after a Stop, in part after a Break with "BreakStore".
struct Served {
  const char* name;
  uint8_t request;  // 3 Stop, 4 Break
};
void PrintTo(const Served& c, std::ostream* os) { *os << c.name; }

// Sweeps of 0.75 s, read whole at their end (not chunk by chunk).
const Case kServedSeries{"Served", 20, 0.25, false, 3, 0.2};

// First start: the series started, then in sweep 3 the request and File > Quit at once.
void RequestAndQuit(const std::string& home, uint8_t request) {
  const Case& c = kServedSeries;
  ProgramScript::AnswerWithTheDefaults();
  std::chrono::steady_clock::time_point since;
  ProgramScript script;
  StartTheSeriesAndWait(script, c, since, [] { Settings_Setup.BreakStore = true; })
      .Then("the request and the quit at once", [&] {
        if (!QuitTimeCome(c, since)) return false;
        EXPECT_TRUE(State_StimBase.AcquiringSeries);
        EXPECT_EQ(SweepsInMemory(), c.quitAtSweep) << "the sweep ended before the request";
        SetStatus_ControlDialog(request);
        QuitAnsweringExit();
        return true;
      });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
}

// Second start: the sweep being recorded at the request is in the file, whole after a Stop.
void ReopenAndCount(const std::string& home, const std::string& dataFile, uint8_t request) {
  ReopenAndLook(home, dataFile, "the sweeps counted", [request](void* series) {
    const Case& c = kServedSeries;
    const int32_t sweeps = series ? Entries_Tree(series) : 0;
    EXPECT_EQ(sweeps, c.quitAtSweep);
    if (sweeps == c.quitAtSweep) {
      const int32_t whole = int32_t(std::lround(3 * c.segment / kSampleInterval));
      const auto* last = static_cast<TraceRecord*>(Get_Tree(Get_Tree(series, sweeps), 1));
      if (request == 3)
        EXPECT_EQ(last->DataPoints, whole);
      else
        EXPECT_TRUE(last->DataPoints > 0 && last->DataPoints < whole) << last->DataPoints;
    }
  });
}

using QuitWhileServedTest = ProgramOnTheRigTest<Served>;

TEST_P(QuitWhileServedTest, TheProgramsEndKeepsTheSweepTheRequestKeeps) {
  const uint8_t request = GetParam().request;
  const std::string home = dir.file("Program");
  ASSERT_EQ(InChild([&] { RequestAndQuit(home, request); }), 0);
  const std::string dataFile = qm::test::OnlyDataFile(home);
  ASSERT_FALSE(dataFile.empty());
  ASSERT_EQ(InChild([&] { ReopenAndCount(home, dataFile, request); }), 0);
}

INSTANTIATE_TEST_SUITE_P(Requests, QuitWhileServedTest,
                         ::testing::Values(Served{"Stop", 3}, Served{"Break", 4}),
                         [](const ::testing::TestParamInfo<Served>& info) {
                           return std::string(info.param.name);
                         });


// A Stop during a long sweep and the quit at once: the program's end waits for the sweep, and
// says so in the notebook (what it waits for and how long); a Break meanwhile — the Break
// button's command key, typed a second and a half into the wait — ends the sweep at once, kept
// as far as it was read, as a Break does. (Without the wait serving the screen the key is never
// read and the sweep runs to its end.) The set's notebook is stored with it, so that what the
// program's end wrote can be read there afterwards.
const Case kEndWaitSeries{"EndWait", 1, 3.0, false, 1, 1.0};  // one sweep of 9 s

void StopQuitAndBreak(const std::string& home) {
  const Case& c = kEndWaitSeries;
  ProgramScript::AnswerWithTheDefaults();
  std::chrono::steady_clock::time_point since;
  ProgramScript script;
  script.ThroughStartDialog()
      .Then("the notebook stored with the set",
            [] {
              Settings_Setup.NotebookAutoStore = true;
              return true;
            })
      .Then("a new data file",
            [] {
              if (!Dialog_FileDialog.Shown) return false;
              return ProgramScript::Click(&Dialog_FileDialog,
                                          ProgramScript::ItemNamed(&Dialog_FileDialog, "Create"));
            })
      .Then("the series started",
            [&c] {
              if (!ProgramScript::DataFileOpen()) return false;
              Settings_Setup.BreakStore = true;
              const int32_t item = ProgramScript::ItemNamed(&Dialog_ControlDialog, "Break");
              SetCommandKey_ModDialogUt(&Dialog_ControlDialog, item, 2, 'B', 0, true, false);
              MakeTheSeries(c);
              return ProgramScript::Click(&Dialog_ControlDialog,
                                          ProgramScript::ItemNamed(&Dialog_ControlDialog, "PG1"));
            })
      .Then("the sweep has begun",
            [&since] {
              if (SweepsInMemory() < 1) return false;
              since = std::chrono::steady_clock::now();
              return true;
            })
      .Then("Stop, the quit and a Break while the program's end waits", [&] {
        if (!QuitTimeCome(c, since)) return false;
        EXPECT_TRUE(State_StimBase.AcquiringSeries);
        SetStatus_ControlDialog(3);
        // Typed a second and a half later, on the program's own thread, when the wait runs
        // the toolkit's events.
        EXPECT_TRUE(pf::PostKeyToWindowAfter(Dialog_ControlDialog.MacWindow, 1.5, "B"));
        QuitAnsweringExit();
        return true;
      });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
}

// The bytes of every file of the folder, one after the other.
std::string FolderBytes(const std::string& folder) {
  std::string all;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.is_regular_file()) all += qm::test::ReadFileBytes(e.path().string());
  return all;
}

TEST_F(QuitWhileServedTest, ABreakWhileTheProgramsEndWaitsForTheSweepEndsItAtOnce) {
  const std::string home = dir.file("Program");
  ASSERT_EQ(InChild([&] { StopQuitAndBreak(home); }), 0);
  const std::string dataFile = qm::test::OnlyDataFile(home);
  ASSERT_FALSE(dataFile.empty());
  const std::string files =
      FolderBytes(std::filesystem::path(dataFile).parent_path().string());
  for (const char* told : {"The program ends once sweep 1_1_1 has ended (Stop), in about ",
                           "; Break ends it now, keeping what was read.",
                           "Break: sweep 1_1_1 ends now; what was read is kept"})
    EXPECT_NE(files.find(told), std::string::npos) << told;
  ASSERT_EQ(InChild([&] {
              ReopenAndLook(home, dataFile, "the broken sweep looked at", [](void* series) {
                const Case& c = kEndWaitSeries;
                ASSERT_NE(series, nullptr);
                ASSERT_EQ(Entries_Tree(series), 1);
                const int32_t whole = int32_t(std::lround(3 * c.segment / kSampleInterval));
                const auto* t = static_cast<TraceRecord*>(Get_Tree(Get_Tree(series, 1), 1));
                // Broken some 2.5 s into the 9 s sweep (a busy machine may serve the key
                // later; the sweep without the Break runs whole).
                EXPECT_GT(t->DataPoints, 0);
                EXPECT_LT(t->DataPoints, whole * 9 / 10) << "of " << whole;
              });
            }),
            0);
}

// ---- the system's request to end while a question stands ------------------------------------

// A user reads a question (and would answer `answer`) when the system asks the program to end
// (SIGTERM at a logout): the signal comes 0.2 s into the reading.
pf::ScriptedAnswer ReadingWhenTheSignalComes(const std::string& answer) {
  pf::ScriptedAnswer a = pf::AnswerButton(pf::PromptKind::Dialog, answer);
  a.holdSeconds = 30;
  a.holdUntil = [since = std::chrono::steady_clock::now()] {
    if (pf::EndSignalled() == 0 &&
        std::chrono::steady_clock::now() - since > std::chrono::milliseconds(200))
      (void)::raise(SIGTERM);
    return false;
  };
  return a;
}

// The answer the transcript gives the first prompt that showed `text`.
std::string AnswerTo(const std::string& text) {
  for (const pf::TranscriptEntry& e : pf::Transcript())
    for (const std::string& t : e.texts)
      if (t.find(text) != std::string::npos) return e.answer;
  return "(not asked)";
}

const Case kQuestionSeries{"Question", 3, 0.4, false, 2, 0.3};  // sweeps of 1.2 s

// First start: the series started, and in sweep 2 the quit question, read by a user when the
// signal comes.
void SignalWhileTheQuitQuestionStands(const std::string& home) {
  const Case& c = kQuestionSeries;
  ProgramScript::AnswerWithTheDefaults();
  ASSERT_TRUE(pf::CatchEndSignals());
  pf::ForgetEndSignal();
  std::chrono::steady_clock::time_point since;
  ProgramScript script;
  // (The configuration not stored at the end: the second start goes through the start dialog
  // again.)
  StartTheSeriesAndWait(script, c, since,
                        [] {
                          Settings_Setup.BreakStore = true;
                          Settings_Setup.StoreOnExit = false;
                        })
      .Then("the quit question while recording", [&] {
        if (!QuitTimeCome(c, since)) return false;
        EXPECT_TRUE(State_StimBase.AcquiringSeries);
        pf::QueueAnswer(ReadingWhenTheSignalComes("Exit"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
  EXPECT_EQ(AnswerTo("Exit Quellmar:"), "Cancel (the program is asked to end)");
}

using SignalUnderAQuestionTest = ProgramOnTheRigTest<Case>;

// The question is answered as its Cancel answers it, and the program ends at once as the
// system asked, without questions: the sweep being recorded ends as a Break ends it (kept in
// part with "BreakStore"), the sweep before it whole, the set closed.
TEST_F(SignalUnderAQuestionTest, TheQuitQuestionIsCancelledAndTheProgramEndsKeepingTheSweeps) {
  const std::string home = dir.file("Program");
  ASSERT_EQ(InChild([&] { SignalWhileTheQuitQuestionStands(home); }), 0);
  const std::string dataFile = qm::test::OnlyDataFile(home);
  ASSERT_FALSE(dataFile.empty());
  ASSERT_EQ(InChild([&] {
              ReopenAndLook(home, dataFile, "the sweeps looked at", [](void* series) {
                const Case& c = kQuestionSeries;
                ASSERT_NE(series, nullptr);
                ASSERT_EQ(Entries_Tree(series), c.quitAtSweep);
                const int32_t whole = int32_t(std::lround(3 * c.segment / kSampleInterval));
                const auto points = [series](int32_t w) {
                  return static_cast<TraceRecord*>(Get_Tree(Get_Tree(series, w), 1))->DataPoints;
                };
                EXPECT_EQ(points(1), whole);
                EXPECT_GT(points(2), 0);
                EXPECT_LT(points(2), whole);
              });
            }),
            0);
}

// The first start's question about the missing configuration: answered Quit (it has no Cancel),
// and the start ends there, writing no configuration.
TEST_F(SignalUnderAQuestionTest, TheFirstStartsQuestionIsAnsweredQuitAndTheStartEnds) {
  const std::string home = dir.file("Program");
  ASSERT_EQ(InChild([&] {
              ASSERT_TRUE(pf::CatchEndSignals());
              pf::ForgetEndSignal();
              pf::QueueAnswer(ReadingWhenTheSignalComes("Set Defaults"));
              ProgramScript script;
              script.Then("nothing after the question", [] { return false; });
              EXPECT_FALSE(script.Run(home));
              EXPECT_EQ(AnswerTo("Default CONFIGURATION File not found:"),
                        "Quit (the program is asked to end)");
            }),
            0);
  EXPECT_FALSE(std::filesystem::exists(home + "/Quellmar.set"));
}

}  // namespace
