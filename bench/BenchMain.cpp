// The benchmarks' main: Google Benchmark's, and the last scene ended before the program exits,
// while the module state it set up is still there to tear down.
#include <benchmark/benchmark.h>

#include "OneScene.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  qm::bench::EndScene();
  benchmark::Shutdown();
  return 0;
}
