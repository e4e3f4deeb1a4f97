// Timing shared by the benchmarks that pair an operation with the machine's limit for the same
// work in the same run: each row keeps its mean seconds per run under a key (and its fastest
// run, which on a loaded machine is the steadier figure), and the limit's row reports the ratio
// (operation / limit) as a counter.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace qm::bench {

inline std::map<std::string, double>& SecondsPerRun() {
  static std::map<std::string, double> times;
  return times;
}

inline std::map<std::string, double>& FastestSecondsPerRun() {
  static std::map<std::string, double> times;
  return times;
}

template <class F> void TimeRuns(benchmark::State& state, const std::string& key, F work) {
  double total = 0, fastest = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    benchmark::ClobberMemory();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    total += seconds;
    fastest = runs == 0 || seconds < fastest ? seconds : fastest;
    ++runs;
  }
  SecondsPerRun()[key] = total / double(runs);
  FastestSecondsPerRun()[key] = fastest;
}

inline void ReportRatio(benchmark::State& state, const std::string& operation,
                        const std::string& limit, const std::string& counter) {
  const auto& t = SecondsPerRun();
  if (t.count(operation) && t.count(limit) && t.at(limit) > 0)
    state.counters[counter] = t.at(operation) / t.at(limit);
}

} // namespace qm::bench
