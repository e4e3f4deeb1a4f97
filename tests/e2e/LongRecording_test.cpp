// Long recordings end to end: the real program on the simulated Tarvix unit with its inputs
// wired straight to its outputs, so every stored sample can be compared with the stimulus.
// Continuous sweeps and a gap-free series are started from the control window, broken off or
// left to finish, and the data file is read back in a second start.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Buffer.h"
#include "CheckStim.h"
#include "ControlDialog.h"
#include "DataFile.h"
#include "Events.h"
#include "FileDialog.h"
#include "PgfBase.h"
#include "ProgramScript.h"
#include "Pulsed.h"
#include "ScriptedResponder.h"
#include "Setup.h"
#include "StartDialog.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimRun.h"
#include "TempDir.h"
#include "Tree.h"
#include "TreeTools.h"

namespace pf = qm::platform;
using qm::test::ProgramScript;

namespace {

constexpr double kSampleInterval = 50e-6;
// Three segments: a rest, a step and a step the other way, in DA volts.
constexpr double kLevels[3] = {0.0, 0.5, -0.3};

struct Plan {
  const char* what;
  double segment[3];
  int32_t sweeps;
  bool gapFree;
  bool continuousLast;  // the last segment is of class continuous
  double breakAfter;    // seconds after the series started; 0: no break
};

// What the vavar generator's editor would do with the default sequence "Test".
void MakeTheSequence(const Plan& p) {
  auto* s = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 1));
  ASSERT_NE(s, nullptr);
  s->NumberSweeps = p.sweeps;
  s->SampleInterval = kSampleInterval;
  s->SweepInterval = 0;
  s->NumberLeaks = 0;
  s->GapFreeMode = p.gapFree;
  auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
  c->LeakOn = false;
  for (int k = 1; k <= 3; ++k) {
    auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, k));
    g->Duration = p.segment[k - 1];
    g->Voltage = kLevels[k - 1];
    if (k == 3 && p.continuousLast) g->Class = SegmentClass::Continuous;
  }
  ComputeChannelIsFixed_CheckStim(s, c);
  ComputeFixed_CheckStim(PgfPoolRoot_PgfBase);
  State_StimBase.PgfModified = true;
}

int32_t Points(double seconds) { return int32_t(std::lround(seconds / kSampleInterval)); }

std::vector<float> StoredSamples(void* sweep, TraceRecord* trace) {
  BufferHandle heap = Create_Buffer("LongRecording", 2);
  trace->DataBuffer = nullptr;
  std::vector<float> out;
  if (LoadRawTrace_DataFile(sweep, trace, heap, trace->DataPoints, 0, true, false)) {
    auto* f = static_cast<float*>(trace->DataBuffer);
    out.assign(f, f + trace->LoadedPoints);
    DeallocateTrace_DataFile(trace);
  }
  Delete_Buffer(heap);
  return out;
}

// The first stored sample that is not at the level of its segment ("" when all are); the
// inputs read the outputs' volts one to one.
std::string FirstMismatch(const std::vector<float>& samples, const double segment[3]) {
  const int32_t n1 = Points(segment[0]), n2 = n1 + Points(segment[1]);
  for (size_t i = 0; i < samples.size(); ++i) {
    const int k = int32_t(i) < n1 ? 0 : int32_t(i) < n2 ? 1 : 2;
    if (std::abs(samples[i] - kLevels[k]) > 0.005)
      return "sample " + std::to_string(i) + " is " + std::to_string(samples[i]) + ", want " +
             std::to_string(kLevels[k]);
  }
  return "";
}

// A first start: a new data file, the series started from the control window (and broken off
// from there when the plan says so), quit.
void Record(const std::string& home, const Plan& p) {
  ProgramScript::AnswerWithTheDefaults();
  bool wasAcquiring = false, broken = false;
  auto started = std::chrono::steady_clock::now();
  ProgramScript script;
  script.ThroughNewDataFile()
      .Then("the series started",
            [&] {
              if (!ProgramScript::DataFileOpen()) return false;
              MakeTheSequence(p);
              Settings_Setup.BreakStore = true;
              started = std::chrono::steady_clock::now();
              return ProgramScript::Click(&Dialog_ControlDialog,
                                          ProgramScript::ItemNamed(&Dialog_ControlDialog, "PG1"));
            })
      .Then("the series recorded",
            [&] {
              if (State_StimBase.AcquiringSeries) wasAcquiring = true;
              if (p.breakAfter > 0 && !broken && wasAcquiring &&
                  std::chrono::steady_clock::now() - started >
                      std::chrono::duration<double>(p.breakAfter)) {
                broken = true;
                ProgramScript::Click(&Dialog_ControlDialog,
                                     ProgramScript::ItemNamed(&Dialog_ControlDialog, "Break"));
              }
              return wasAcquiring && !State_StimBase.AcquiringSeries;
            })
      .Then("quit", [&] {
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(script.Run(home, std::chrono::seconds(40))) << script.Failed() << "\n" << ProgramScript::Prompts();
}

// A second start reads the file: the sweeps of its one series and their samples.
struct Stored {
  std::vector<std::vector<float>> sweeps;
  std::vector<double> lastSegment;  // the stored stimulation's segment 3 duration
};
void Reopen(const std::string& home, const std::string& dataFile, Stored& out) {
  ProgramScript::AnswerWithTheDefaults();
  ProgramScript script;
  script.ThroughStartDialog()
      .Then("the file read",
            [&] { return ProgramScript::ReadFromFileDialog(dataFile); })
      .Then("read back, quit", [&] {
        const TreeHandle* t = State_StimBase.CurrTree;
        if (!t || !t->DataRoot) return false;
        void* root = t->DataRoot;
        EXPECT_EQ(Entries_Tree(root), 1);
        void* group = Get_Tree(root, 1);
        EXPECT_EQ(Entries_Tree(group), 1);
        void* series = Get_Tree(group, 1);
        for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
          void* sweep = Get_Tree(series, w);
          auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
          out.sweeps.push_back(trace ? StoredSamples(sweep, trace) : std::vector<float>());
        }
        for (int32_t i = 1; i <= Entries_Tree(t->StimRoot); ++i) {
          auto* c = static_cast<StimChannelRecord*>(Get_Tree(Get_Tree(t->StimRoot, i), 1));
          auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, 3));
          out.lastSegment.push_back(g ? g->Duration : -1);
        }
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
}

// Every stored sweep holds the stimulus it was recorded with, sample for sample; a sweep that
// was not broken off is whole, the one a break came in (with "Save after Break" on) is kept
// as far as it was recorded, and a continuous last segment's stored duration is the time
// recorded within it.
void CheckStored(const Stored& stored, const Plan& p) {
  const int32_t whole = Points(p.segment[0] + p.segment[1] + p.segment[2]);
  if (p.breakAfter > 0) {
    ASSERT_GE(stored.sweeps.size(), 1u);
    EXPECT_LE(stored.sweeps.size(), size_t(p.sweeps));
  } else {
    ASSERT_EQ(stored.sweeps.size(), size_t(p.sweeps));
  }
  for (size_t w = 0; w < stored.sweeps.size(); ++w) {
    const std::vector<float>& v = stored.sweeps[w];
    const bool last = w + 1 == stored.sweeps.size();
    if (p.breakAfter > 0 && last) {
      // A break keeps what had been recorded when it came: the whole sweep when the program
      // was running behind and every sample of it was in already.
      EXPECT_GT(v.size(), 0u);
      EXPECT_LE(v.size(), size_t(whole));
    } else {
      EXPECT_EQ(v.size(), size_t(whole)) << "sweep " << w + 1;
    }
    EXPECT_EQ(FirstMismatch(v, p.segment), "") << "sweep " << w + 1;
  }
  if (p.continuousLast && p.breakAfter > 0 && !stored.sweeps.empty()) {
    ASSERT_EQ(stored.lastSegment.size(), 1u);
    const double recorded =
        double(int32_t(stored.sweeps[0].size()) - Points(p.segment[0] + p.segment[1])) *
        kSampleInterval;
    EXPECT_NEAR(stored.lastSegment[0], recorded, 1e-9);
  }
}

class LongRecordingTest : public ::testing::TestWithParam<Plan> {
 protected:
  qm::test::TempDir dir;
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix straight"};
};

TEST_P(LongRecordingTest, StoredSweepsHoldTheirStimulus) {
  const Plan p = GetParam();
  const std::string home = dir.file("Program");
  ASSERT_EQ(qm::test::InChild([&] { Record(home, p); }), 0);
  const std::string dataFile = qm::test::OnlyDataFile(home);
  ASSERT_FALSE(dataFile.empty());
  ASSERT_EQ(qm::test::InChild([&] {
              Stored stored;
              Reopen(home, dataFile, stored);
              CheckStored(stored, p);
            }),
            0);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, LongRecordingTest,
    ::testing::Values(Plan{"ContinuousSegmentTwoSweeps", {0.3, 0.6, 0.6}, 2, false, true, 0},
                      Plan{"ContinuousSegmentBroken", {0.3, 0.6, 3.0}, 1, false, true, 1.2},
                      Plan{"GapFreeBroken", {0.05, 0.1, 0.1}, 8, true, false, 0.8}),
    [](const ::testing::TestParamInfo<Plan>& info) { return std::string(info.param.what); });

}  // namespace
