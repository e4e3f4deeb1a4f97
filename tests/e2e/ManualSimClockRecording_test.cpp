// The real program on the default simulated rig with the units' clock chosen by
// QUELLMAR_SIM_CLOCK: a series recorded on the manual clock, which moves as fast as the program
// polls, holds the same samples as the same series recorded in real time.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Buffer.h"
#include "CheckStim.h"
#include "ControlDialog.h"
#include "DataFile.h"
#include "DataTreeRecords.h"
#include "Events.h"
#include "PgfBase.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "SimTarvixDevices.h"
#include "StepSeries.h"
#include "Stim.h"
#include "StimBase.h"
#include "TempDir.h"
#include "Tree.h"
#include "TreeTools.h"

namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::ProgramScript;
using qm::test::ScopedEnv;

namespace {

constexpr int32_t kSweeps = 3;
constexpr double kSegment = 0.01;
constexpr double kSampleInterval = 20e-6;

// The default sequence "Test" made a series of voltage steps (as its editor would).
void MakeTestASeriesOfSteps() {
  auto* s = qm::test::MakeFirstSequenceSteps(kSweeps, kSampleInterval,
                                             {kSegment, kSegment, kSegment}, 0.5);
  ASSERT_NE(s, nullptr);
  ComputeChannelIsFixed_CheckStim(s, static_cast<StimChannelRecord*>(Get_Tree(s, 1)));
  ComputeFixed_CheckStim(PgfPoolRoot_PgfBase);
}

// Every sample of every trace of the open file's first series, in order.
std::vector<float> SeriesSamples() {
  std::vector<float> all;
  void* root = State_StimBase.CurrTree->DataRoot;
  if (Entries_Tree(root) < 1 || Entries_Tree(Get_Tree(root, 1)) < 1) return all;
  void* series = Get_Tree(Get_Tree(root, 1), 1);
  BufferHandle heap = Create_Buffer("ClockRecording", 2);
  for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
    void* sweep = Get_Tree(series, w);
    for (int32_t k = 1; k <= Entries_Tree(sweep); ++k) {
      auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, k));
      trace->DataBuffer = nullptr;
      if (!LoadRawTrace_DataFile(sweep, trace, heap, trace->DataPoints, 0, true, false)) continue;
      const auto* f = static_cast<const float*>(trace->DataBuffer);
      all.insert(all.end(), f, f + trace->LoadedPoints);
      DeallocateTrace_DataFile(trace);
    }
  }
  Delete_Buffer(heap);
  return all;
}

// A first start in `home` recording the series from the control window; its samples are
// written to `home`/samples.bin, and the simulated time the units covered (0 in real time)
// to `home`/simulated.txt.
void RecordASeries(const std::string& home) {
  ProgramScript::AnswerWithTheDefaults();
  std::vector<float> samples;
  int64_t simulatedNs = 0;
  ProgramScript first;
  first.ThroughNewDataFile()
      .Then("the series started from the control window",
            [&] {
              if (!ProgramScript::DataFileOpen()) return false;
              MakeTestASeriesOfSteps();
              return ProgramScript::Click(&Dialog_ControlDialog,
                                          ProgramScript::ItemNamed(&Dialog_ControlDialog, "PG1"));
            })
      .UntilTheSeriesEnds()
      .Then("the samples read, quit", [&] {
        samples = SeriesSamples();
        if (pf::ManualSimClock* c = pf::ManualClockOfSimTarvixUnits()) simulatedNs = c->PeekNs();
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(first.Run(home)) << first.Failed() << "\n" << ProgramScript::Prompts();
  std::ofstream(home + "/samples.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()),
             std::streamsize(samples.size() * sizeof(float)));
  std::ofstream(home + "/simulated.txt") << simulatedNs;
}

std::vector<float> ReadSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> v(bytes.size() / sizeof(float));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
  return v;
}

int64_t ReadSimulated(const std::string& path) {
  int64_t ns = -1;
  std::ifstream(path) >> ns;
  return ns;
}

TEST(ManualSimClockRecording, ASeriesOnTheManualClockHoldsTheSamplesOfTheRealTimeOne) {
  qm::test::TempDir dir;
  ScopedEnv sim("QUELLMAR_SIM", "tarvix cell");
  const std::string realHome = dir.file("Real"), manualHome = dir.file("Manual");
  {
    ScopedEnv clock("QUELLMAR_SIM_CLOCK", "real");  // not a clock word: real time
    ASSERT_EQ(InChild([&] { RecordASeries(realHome); }), 0);
  }
  {
    ScopedEnv clock("QUELLMAR_SIM_CLOCK", "manual");
    ASSERT_EQ(InChild([&] { RecordASeries(manualHome); }), 0);
  }
  const std::vector<float> real = ReadSamples(realHome + "/samples.bin");
  const std::vector<float> manual = ReadSamples(manualHome + "/samples.bin");
  const size_t perSweep = size_t(3 * kSegment / kSampleInterval + 0.5);
  ASSERT_EQ(real.size(), kSweeps * perSweep);
  ASSERT_EQ(manual.size(), real.size());
  size_t differing = 0;
  for (size_t i = 0; i < real.size(); ++i) differing += real[i] != manual[i];
  EXPECT_EQ(differing, 0u);
  // The step's current is in them (not a silent board).
  float peak = 0;
  for (float x : real) peak = std::max(peak, x);
  EXPECT_GT(peak, 0.0f);
  // The manual clock covered at least the series; in real time there was none.
  EXPECT_EQ(ReadSimulated(realHome + "/simulated.txt"), 0);
  EXPECT_GE(ReadSimulated(manualHome + "/simulated.txt"),
            int64_t(kSweeps * 3 * kSegment * 1e9));
}

}  // namespace
