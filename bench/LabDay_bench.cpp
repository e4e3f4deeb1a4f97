// One lab day on the default simulated rig (the Tarvix unit with the model cell), played by the
// real program through its windows as the end-to-end test plays it, with the units on the
// manual clock (QUELLMAR_SIM_CLOCK=manual) so that simulated time passes as fast as the
// program polls. The timed part is the recording day's work: the protocol run from the
// control window (the I-V family with its online analysis and the lock-in series), the
// replay, print and exports of the day's series, then the batch client's series; the first
// start and the making of the method, sequence and protocol before it are not timed. `realtime_factor` is the simulated time the units covered over the wall time the
// program took: a guard for later, with no target.
//
// The steps come from the test support (tests/support/LabDay*.cpp), linked only when the tests
// are built; a build without them has no BM_LabDay.
#include <benchmark/benchmark.h>

#if QM_BENCH_LABDAY

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "LabDay.h"
#include "OneScene.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "SimTarvixDevices.h"

namespace {

namespace pf = qm::platform;
namespace day = qm::test::labday;
using qm::test::InChild;
using qm::test::ScopedEnv;

constexpr const char* kSimulatedFile = "/bench-simulated-ns";

// Runs `step` in a child on the manual clock; the simulated time the units covered in it is
// left in the program folder. Returns the child's wall time in seconds, or -1 when it failed.
double TimedStep(const std::string& home, void (*step)(const std::string&)) {
  const auto t0 = std::chrono::steady_clock::now();
  const int status = InChild([&] {
    pf::ResetResponder();
    pf::SetScriptedResponses(true);
    step(home);
    const pf::ManualSimClock* clock = pf::ManualClockOfSimTarvixUnits();
    std::ofstream(home + kSimulatedFile) << (clock != nullptr ? clock->PeekNs() : 0);
  });
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return status == 0 ? wall : -1;
}

double SimulatedSeconds(const std::string& home) {
  int64_t ns = 0;
  std::ifstream(home + kSimulatedFile) >> ns;
  return double(ns) * 1e-9;
}

void BM_LabDay(benchmark::State& state) {
  qm::bench::EndScene();
  ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
  ScopedEnv sim("QUELLMAR_SIM", "tarvix cell");
  ScopedEnv clock("QUELLMAR_SIM_CLOCK", "manual");
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("quellmar-labday-" + std::to_string(::getpid()));
  double wall = 0, simulated = 0;
  int64_t round = 0;
  for (auto _ : state) {
    const std::string home = (root / std::to_string(round++) / "Program").string();
    // The day's start and the making of its method, sequence and protocol, not timed.
    bool prepared = true;
    for (void (*step)(const std::string&) : {&day::FirstStart, &day::MakeMethodAndProtocol})
      prepared = prepared && InChild([&] {
                               pf::ResetResponder();
                               pf::SetScriptedResponses(true);
                               step(home);
                             }) == 0;
    if (!prepared) {
      state.SkipWithError("the day's preparation failed");
      break;
    }
    double took = 0, covered = 0;
    bool failed = false;
    for (void (*step)(const std::string&) : {&day::RunTheProtocol, &day::ExportAndPrint,
                                                 &day::DriveFromABatchClient}) {
      const double w = TimedStep(home, step);
      failed = failed || w < 0;
      if (failed) break;
      took += w;
      covered += SimulatedSeconds(home);
    }
    if (failed || covered <= 0) {
      state.SkipWithError("a step of the day failed");
      break;
    }
    state.SetIterationTime(took);
    wall += took;
    simulated += covered;
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  if (wall > 0) {
    state.counters["simulated_s"] = simulated / double(round);
    state.counters["realtime_factor"] = simulated / wall;
  }
}
BENCHMARK(BM_LabDay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

#endif
