// The MATLAB export of a stored trace of 10,000,000 points as one 10,000,000 x 2 matrix
// (BM_MatWriteTrace: the whole dispatcher with a trace target, the trace shown in a 1000-column
// oscilloscope drawing area, the times computed, the samples widened to 64 bits in the scratch
// vector and the file written under a temporary name and placed under its name, a new one each
// round as an export to a new name is: an export that replaces an earlier file also waits until
// the new one is on the disk, which the plain writes never do), against the limit of this
// machine for the same bytes in the same run
// (BM_RawWrite_SameBytes/MatWriteTrace: the 160,000,000 bytes of the two columns written with
// plain write calls into a file in the same folder). Each side runs five rounds; the ratio of
// the fastest rounds is the figure (the means are printed beside it).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "ExpBase.h"
#include "Export.h"
#include "FileCalls.h"
#include "OneScene.h"
#include "SameRunRatio.h"
#include "Setup.h"
#include "Stim.h"
#include "StimBase.h"
#include "Strings.h"
#include "StoredSweepBench.h"
#include "Tree.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace {

constexpr int32_t kSamples = 10000000;
constexpr double kInterval = 1e-5;
constexpr int64_t kMatrixBytes = int64_t(kSamples) * 2 * 8;

std::string Folder() {
  static const std::string folder = qm::bench::TempFolder("qm_mat_bench");
  return folder;
}

// A data file with one sweep of one REAL trace, shown in the oscilloscope's drawing area.
struct Scene : StoredSweepBench {
  void* trace = nullptr;
  std::vector<float> samples;

  Scene() : StoredSweepBench(1002, 402, kSamples, 16) {
    SettingsRecord& s = Settings_Setup;
    s.ShownTraces = 1;
    s.StartTime = 0;
    s.ExportTarget = 2;
    s.ExportSweep = true;
    s.ExportOnline = 0;
    s.ExportStimulus = false;
    s.ExportTime = 0;
    InitModule_Display();
    InitModules_TreeProcs();
    InitAllModules_Export();

    OpenDataFile(Folder() + "/export.dat");
    Assign_Strings(tree.DataFilePath, path);
    Create_Tree(tree.StimTree, tree.StimRoot);  // the sweep's stimulation
    auto* group = static_cast<GroupRecord*>(Get_Tree(tree.DataRoot, 1));
    SeriesRecord* series = nullptr;
    AddSeries_TreeTools(tree.DataTree, group, series, 0);
    series->PageWidth = kSamples * kInterval;
    SweepRecord* w = nullptr;
    AddSweep_TreeTools(tree.DataTree, series, w, 0);
    w->StimCount = 1;
    samples.resize(size_t(kSamples));
    for (int32_t i = 0; i < kSamples; ++i) samples[size_t(i)] = float(std::sin(i * 4e-5) * 1e-9);
    trace = StoreRealTrace(w, 1, samples, kInterval, "A", "I");
    series->NumberSweeps = 1;
    tree.SelectionTarget = trace;
    // The selection follows a tree view; any view stands for the Replay window's.
    tree.TreeView = &tree;
    // A batch command's export: no dialogs.
    State_StimBase.ShowAlerts = false;
    AutoOverwrite_ExpBase = true;
  }
  ~Scene() {
    InitModule_ExpBase();
    tree.TreeView = nullptr;
  }
  std::string ExportPath() const { return Folder() + "/export.mat"; }
};

Scene& TheScene() { return qm::bench::OnlyScene<Scene>(); }

void BM_MatWriteTrace(benchmark::State& state) {
  Scene& scene = TheScene();
  qm::bench::TimeRuns(state, "mat", [&] {
    qm::platform::RemovePath(scene.ExportPath());
    scene.tree.SelectionTarget = scene.trace;
    DoExport_Export();
    if (Error_ExpBase[0] != '\0') state.SkipWithError(Error_ExpBase);
  });
  state.SetBytesProcessed(int64_t(state.iterations()) * kMatrixBytes);
}
BENCHMARK(BM_MatWriteTrace)->Unit(benchmark::kMillisecond)->Iterations(5);

// The two columns of the matrix, built once, written with plain write calls of 1 MB.
void RawWrite(const std::vector<double>& bytes, const std::string& file) {
  namespace pf = qm::platform;
  const int fd =
      pf::OpenFile(file, pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate | pf::kOpenTruncate);
  const auto* p = reinterpret_cast<const char*>(bytes.data());
  const int64_t total = int64_t(bytes.size()) * 8;
  for (int64_t at = 0; at < total; at += 1 << 20) {
    const int64_t n = std::min<int64_t>(1 << 20, total - at);
    if (pf::WriteFile(fd, p + at, size_t(n)) != n) break;
  }
  pf::CloseFile(fd);
}

void BM_RawWrite_SameBytes_Mat(benchmark::State& state) {
  Scene& scene = TheScene();
  std::vector<double> columns(size_t(kSamples) * 2);
  for (int32_t i = 0; i < kSamples; ++i) {
    columns[size_t(i)] = kInterval * i;
    columns[size_t(kSamples + i)] = double(scene.samples[size_t(i)]);
  }
  const std::string file = Folder() + "/plain.mat";
  qm::bench::TimeRuns(state, "write", [&] { RawWrite(columns, file); });
  state.SetBytesProcessed(int64_t(state.iterations()) * kMatrixBytes);
  // Both sides wrote the same values.
  std::vector<double> exported(columns.size());
  if (FILE* f = std::fopen(scene.ExportPath().c_str(), "rb")) {
    std::fseek(f, 128 + 8 + 48 + 8 + 8, SEEK_SET);  // header, element tags, name "Trace_1_1_1_1"
    if (std::fread(exported.data(), 8, exported.size(), f) != exported.size()) exported.clear();
    std::fclose(f);
  }
  if (exported != columns) state.SkipWithError("the export's values differ from the plain bytes");
  qm::bench::ReportRatio(state, "mat", "write", "mat/write");
  const auto& mean = qm::bench::SecondsPerRun();
  const auto& fast = qm::bench::FastestSecondsPerRun();
  if (fast.count("mat") && fast.count("write"))
    std::printf("MAT export of 10M points x 2 / plain write of the same 160,000,000 bytes: %.2f "
                "fastest rounds (%.0f ms vs %.0f ms), %.2f means\n",
                fast.at("mat") / fast.at("write"), fast.at("mat") * 1e3, fast.at("write") * 1e3,
                mean.at("mat") / mean.at("write"));
}
BENCHMARK(BM_RawWrite_SameBytes_Mat)
    ->Name("BM_RawWrite_SameBytes/MatWriteTrace")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
