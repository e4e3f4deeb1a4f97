// Sweeps on the real clock, as a user waits for them. The manual-clock benchmarks cannot see
// the time the program spends waiting between its looks at a running sweep; these run the
// whole program headless in a child (its real start-up, main loop, windows and data file) on
// a simulated interface that runs in real time, choose the board in the start dialog, make a
// new data file, make the pool's sequence "Test" a series of sweeps of 0.11 s (three segments
// at 50 µs, no leak pulses, unless a benchmark keeps them) and start it from the control
// window.
//
// - BM_SweepsOnTheRealClock/<board>: 100 sweeps at interval 0. `ratio_to_sequence_time` is
//   the wall time from the click to the series' end over the sequence's time: the sweeps'
//   lengths plus 100 times the interface's own floor f (`floor_ms`). f is measured in the same
//   child just before: lone sweeps of the same length through the AD/DA layer, each waited
//   for as tightly as the layer allows, less their length. Goal: at most 1.1.
// - BM_LeakPulsesOnTheRealClock/<board>: the memory benchmark's day plan, short sweeps with
//   leak pulses: 100 sweeps of 2 + 6 + 2 ms at interval 0, each with the pool's 4 leak pulses
//   10 ms after it. Its sequence time is 100 times five pulses of the sweep's length plus f
//   each, plus the leak delay. Every pulse's start is stamped as the program hands it to the
//   interface; `added_median_ms` and `added_worst_ms` are the time beyond the sequence's pace
//   that the program put in front of a pulse (its start less the one before, less that pulse's
//   length, f and the leak delay before a first leak pulse). Goal: a ratio of at most 1.1.
// - BM_IntervalOnTheRealClock: 20 sweeps at a 0.5 s interval on the default rig.
//   `interval_error_ms` is the largest distance of a sweep's start (its stored time) from its
//   place on the 0.5 s grid. Goal: at most 5 ms.
// - BM_InterfaceFloor/<board>: f alone, for every simulated board kind.
//
// Wall times suffer from other work on the machine: the load average at the start is
// reported beside them (`load`).
//
// The program is driven by the end-to-end tests' script (tests/support), linked only where
// GoogleTest is installed; a build without it has none of these.
#include <benchmark/benchmark.h>

#if QM_BENCH_LABDAY

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ControlDialog.h"
#include "Events.h"
#include "FileDialog.h"
#include "ITC.h"
#include "PgfBase.h"
#include "ProgramScript.h"
#include "Pulsed.h"
#include "ScriptedResponder.h"
#include "StepSeries.h"
#include "StartDialog.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimRun.h"
#include "SysPlatform.h"
#include "Tree.h"
#include "TreeTools.h"

namespace {

namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::ProgramScript;
using qm::test::ScopedEnv;

constexpr double kSampleInterval = 50e-6;
constexpr const char* kResults = "/bench-real-clock.txt";

struct Plan {
  const char* board;     // the start dialog's item
  int32_t sweeps = 0;    // 0: the floor alone
  double interval = 0;
  double segments[3] = {0.02, 0.07, 0.02};  // 0.11 s
  bool leaks = false;    // the pool's leak pulses of "Test" (4, 10 ms after the sweep) kept
  int32_t Points() const {
    return int32_t(std::lround((segments[0] + segments[1] + segments[2]) / kSampleInterval));
  }
  double SweepSeconds() const { return Points() * kSampleInterval; }
};

// What the vavar generator's editor would do: "Test" becomes the plan's series.
void MakeTheSeries(const Plan& plan) {
  auto* test = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 1));
  if (test == nullptr) return;
  const int32_t leaks = test->NumberLeaks;
  const bool leakOn = static_cast<StimChannelRecord*>(Get_Tree(test, 1))->LeakOn;
  StimulationRecord* s =
      qm::test::MakeFirstSequenceSteps(plan.sweeps, kSampleInterval, plan.segments, 0.5);
  if (s == nullptr) return;
  s->SweepInterval = plan.interval;
  if (plan.leaks) {
    s->NumberLeaks = leaks;
    static_cast<StimChannelRecord*>(Get_Tree(s, 1))->LeakOn = leakOn;
  }
  State_StimBase.PgfModified = true;
}

// The interface's own floor: lone sweeps of `points` through the AD/DA layer (DA 0 to AD 0),
// polled without pause until the layer has all their samples, read, halted; the mean time
// each took beyond its length. Negative when a sweep failed.
double MeasureFloor(int32_t points, int runs) {
  std::vector<int16_t> stimulus(size_t(points), 0), samples(size_t(points), 0);
  int16_t* dacs[1] = {stimulus.data()};
  int16_t* adcs[1] = {samples.data()};
  const int16_t dacList[1] = {0}, adcList[1] = {0};
  double beyond = 0;
  for (int run = 0; run < runs; ++run) {
    double interval = kSampleInterval;
    bool immediate = false;
    const double t0 = pf::MonotonicSeconds();
    if (!StartStimAndSample_ITC(1, 1, points, points, 1, dacList, adcList, interval, dacs,
                                adcs, immediate, true, 0))
      return -1;
    for (int32_t available = 0; available < points;) {
      bool running = true, timeout = false;
      if (!AvailableStimAndSample_ITC(available, running, timeout) || timeout) return -1;
      if (available < points && !running) return -1;
    }
    if (!ReadStimAndSample_ITC(1, points, true, adcs)) return -1;
    beyond += pf::MonotonicSeconds() - t0 - points * interval;
  }
  return beyond / runs;
}

// The stored start times of the sweeps of the data file's first series.
std::vector<double> SweepTimes() {
  std::vector<double> times;
  void* root = State_StimBase.CurrTree != nullptr ? State_StimBase.CurrTree->DataRoot : nullptr;
  if (root == nullptr || Entries_Tree(root) < 1) return times;
  void* group = Get_Tree(root, 1);
  if (Entries_Tree(group) < 1) return times;
  void* series = Get_Tree(group, 1);
  for (int32_t w = 1; w <= Entries_Tree(series); ++w)
    times.push_back(static_cast<SweepRecord*>(Get_Tree(series, w))->Time);
  return times;
}

// The time each sweep reached the oscilloscope, stamped as the program hands it over.
std::vector<double> shown;
bool (*programDisplay)(void*, void*, void*, bool) = nullptr;
bool StampingDisplay(void* group, void* series, void* sweep, bool last) {
  shown.push_back(pf::MonotonicSeconds());
  return programDisplay(group, series, sweep, last);
}

// The start of every pulse (vavar): the sweep road flushes the amplifier's pending writes
// right before it hands a pulse to the interface.
struct PulseStart {
  double time;
  uint8_t state;  // main pulse, leak pulses before or after it
  int32_t leak;
};
std::vector<PulseStart> pulses;
void (*programFlush)() = nullptr;
void StampingFlush() {
  pulses.push_back({pf::MonotonicSeconds(), AqDescr_StimRun.VavarState, AqDescr_StimRun.LeakIndex});
  programFlush();
}

// The time the program put in front of each pulse beyond the sequence's pace: its start less
// the one before, less the pulse before's length and the interface's floor, and less the leak
// delay where the main pulse is followed by its leak pulses (or they by it).
std::vector<double> AddedTimes(const Plan& plan, double floor, double leakDelay) {
  std::vector<double> added;
  for (size_t k = 1; k < pulses.size(); ++k) {
    double pace = plan.SweepSeconds() + floor;
    const PulseStart& before = pulses[k - 1];
    const PulseStart& now = pulses[k];
    if (before.state == MainVavar_StimRun && now.state == LeaksAfter_StimRun) pace += leakDelay;
    if (before.state == LeaksBefore_StimRun && now.state == MainVavar_StimRun) pace += leakDelay;
    added.push_back(now.time - before.time - pace);
  }
  return added;
}

// Runs the plan in a child; its results as name -> value, empty when it failed.
std::map<std::string, double> RunInChild(const Plan& plan, const std::string& home) {
  std::filesystem::remove_all(std::filesystem::path(home).parent_path());
  const int status = InChild([&] {
    ProgramScript::AnswerWithTheDefaults();
    std::map<std::string, double> out;
    double t0 = 0;
    ProgramScript script;
    script
        .Then("the board chosen in the start dialog",
              [&] {
                if (FirstDialogPtr_StimBase != &Dialog_StartDialog || !Dialog_StartDialog.Open)
                  return false;
                return ProgramScript::Click(&Dialog_StartDialog,
                                            ProgramScript::ItemNamed(&Dialog_StartDialog,
                                                                     plan.board)) &&
                       ProgramScript::Key(&Dialog_StartDialog, "Return");
              })
        .Then("a new data file",
              [] {
                if (!Dialog_FileDialog.Shown) return false;
                return ProgramScript::Click(&Dialog_FileDialog,
                                            ProgramScript::ItemNamed(&Dialog_FileDialog, "Create"));
              })
        .Then("the interface's floor, then the series started",
              [&] {
                if (!ProgramScript::DataFileOpen() || !Dialog_ControlDialog.Shown) return false;
                out["floor_s"] = MeasureFloor(plan.Points(), 20);
                if (plan.sweeps == 0) return true;
                MakeTheSeries(plan);
                auto* s = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 1));
                out["leaks"] = s != nullptr ? s->NumberLeaks : 0;
                out["leak_delay_s"] = s != nullptr ? s->LeakDelay : 0;
                programDisplay = qm::SweepRoad().DisplayOnlineSweep;
                qm::SweepRoad().DisplayOnlineSweep = StampingDisplay;
                programFlush = qm::SweepRoad().FlushAmplifier;
                qm::SweepRoad().FlushAmplifier = StampingFlush;
                t0 = pf::MonotonicSeconds();
                return ProgramScript::Click(&Dialog_ControlDialog,
                                            ProgramScript::ItemNamed(&Dialog_ControlDialog, "PG1"));
              });
    if (plan.sweeps > 0) script.UntilTheSeriesEnds();
    script.Then("quit", [&] {
      if (plan.sweeps > 0) {
        qm::SweepRoad().DisplayOnlineSweep = programDisplay;
        qm::SweepRoad().FlushAmplifier = programFlush;
        out["pulses"] = double(pulses.size());
        std::vector<double> added = AddedTimes(plan, out["floor_s"], out["leak_delay_s"]);
        if (!added.empty()) {
          std::sort(added.begin(), added.end());
          out["added_median_s"] = added[added.size() / 2];
          out["added_worst_s"] = added.back();
        }
        const std::vector<double> times = SweepTimes();
        out["sweeps"] = double(times.size());
        // To the last sweep's arrival in the oscilloscope: the look that finds the series over
        // comes at the main loop's next pass, which may rest first.
        out["wall_s"] = shown.empty() ? 0 : shown.back() - t0;
        double worst = 0;
        for (size_t w = 1; w < times.size(); ++w)
          worst = std::max(worst, std::fabs(times[w] - times[0] - double(w) * plan.interval));
        out["interval_error_s"] = worst;
      }
      pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
      if (State_StimBase.PgfModified)
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
      pf::RequestQuit();
      return true;
    });
    const bool ran = script.Run(home, std::chrono::seconds(120));
    std::ofstream results(home + kResults);
    if (ran)
      for (const auto& [name, value] : out) results << name << ' ' << value << '\n';
  });
  std::map<std::string, double> results;
  if (status == 0) {
    std::ifstream in(home + kResults);
    std::string name;
    double value = 0;
    while (in >> name >> value) results[name] = value;
  }
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(home).parent_path(), ec);
  return results;
}

std::string Home(const char* what) {
  return (std::filesystem::temp_directory_path() /
          ("quellmar-realclock-" + std::to_string(::getpid()) + "-" + what) / "Program")
      .string();
}

// Everything on the default rig's simulation, in real time.
struct RealTimeRig {
  ScopedEnv platform{"QT_QPA_PLATFORM", "offscreen"};
  ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
  RealTimeRig() { ::unsetenv("QUELLMAR_SIM_CLOCK"); }
};

double Load() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : 0;
}

void BM_SweepsOnTheRealClock(benchmark::State& state, const char* board) {
  RealTimeRig rig;
  const Plan plan{board, 100, 0.0};
  for (auto _ : state) {
    const double load = Load();
    const auto r = RunInChild(plan, Home(board));
    if (r.count("wall_s") == 0 || r.at("floor_s") < 0 || r.at("sweeps") != plan.sweeps) {
      state.SkipWithError("the series did not run through");
      break;
    }
    state.SetIterationTime(r.at("wall_s"));
    const double sequence = plan.sweeps * (plan.SweepSeconds() + r.at("floor_s"));
    state.counters["ratio_to_sequence_time"] = r.at("wall_s") / sequence;
    state.counters["floor_ms"] = r.at("floor_s") * 1e3;
    state.counters["load"] = load;
  }
}
BENCHMARK_CAPTURE(BM_SweepsOnTheRealClock, Tarvix, "Tarvix")
    ->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_SweepsOnTheRealClock, ITC18, "ITC18")
    ->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_LeakPulsesOnTheRealClock(benchmark::State& state, const char* board) {
  RealTimeRig rig;
  Plan plan{board, 100, 0.0, {0.002, 0.006, 0.002}, true};
  for (auto _ : state) {
    const double load = Load();
    const auto r = RunInChild(plan, Home(board));
    if (r.count("wall_s") == 0 || r.at("floor_s") < 0 || r.at("sweeps") != plan.sweeps ||
        r.count("added_worst_s") == 0) {
      state.SkipWithError("the series did not run through");
      break;
    }
    const double pulses = 1 + r.at("leaks");
    if (r.at("pulses") != plan.sweeps * pulses) {
      state.SkipWithError("not every pulse was played");
      break;
    }
    state.SetIterationTime(r.at("wall_s"));
    const double sequence =
        plan.sweeps * (pulses * (plan.SweepSeconds() + r.at("floor_s")) + r.at("leak_delay_s"));
    state.counters["ratio_to_sequence_time"] = r.at("wall_s") / sequence;
    state.counters["added_median_ms"] = r.at("added_median_s") * 1e3;
    state.counters["added_worst_ms"] = r.at("added_worst_s") * 1e3;
    state.counters["floor_ms"] = r.at("floor_s") * 1e3;
    state.counters["load"] = load;
  }
}
BENCHMARK_CAPTURE(BM_LeakPulsesOnTheRealClock, Tarvix, "Tarvix")
    ->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_LeakPulsesOnTheRealClock, ITC18, "ITC18")
    ->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_IntervalOnTheRealClock(benchmark::State& state) {
  RealTimeRig rig;
  const Plan plan{"Tarvix", 20, 0.5};
  for (auto _ : state) {
    const double load = Load();
    const auto r = RunInChild(plan, Home("interval"));
    if (r.count("wall_s") == 0 || r.at("sweeps") != plan.sweeps) {
      state.SkipWithError("the series did not run through");
      break;
    }
    state.SetIterationTime(r.at("wall_s"));
    state.counters["interval_error_ms"] = r.at("interval_error_s") * 1e3;
    state.counters["load"] = load;
  }
}
BENCHMARK(BM_IntervalOnTheRealClock)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_InterfaceFloor(benchmark::State& state, const char* board) {
  RealTimeRig rig;
  for (auto _ : state) {
    const double load = Load();
    const auto r = RunInChild(Plan{board}, Home(board));
    if (r.count("floor_s") == 0 || r.at("floor_s") < 0) {
      state.SkipWithError("the lone sweeps did not run");
      break;
    }
    state.SetIterationTime(r.at("floor_s"));
    state.counters["floor_ms"] = r.at("floor_s") * 1e3;
    state.counters["load"] = load;
  }
}
BENCHMARK_CAPTURE(BM_InterfaceFloor, ITC16, "ITC16")
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_InterfaceFloor, ITC18, "ITC18")
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_InterfaceFloor, ITC1600, "ITC1600")
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_InterfaceFloor, Tarvix, "Tarvix")
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

#endif
