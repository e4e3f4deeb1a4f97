// The Igor text export of a stored sweep of two traces of 1,000,000 points as text waves
// (BM_ExportIgorText: the whole dispatcher, the sweep shown in a 1000-column oscilloscope
// drawing area, a data block per trace with one sample per line in exponent form and its scale
// lines, the file written under a temporary name and placed over the export of the round
// before), against the limit of this machine for the same text in the same run
// (BM_IgorLines_SameText: the same lines formatted with snprintf from the samples in memory and
// written with fwrite into the same folder). Each side runs five rounds; the ratio of the
// fastest rounds is the figure (the means are printed beside it). The limit's output is compared
// with the export's once, so both write the same bytes.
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

constexpr int32_t kTraces = 2;
constexpr int32_t kSamples = 1000000;
constexpr double kInterval = 1e-5;

std::string Folder() {
  static const std::string folder = qm::bench::TempFolder("qm_igor_bench");
  return folder;
}

// A data file with one sweep of two REAL traces, shown in the oscilloscope's drawing area.
struct Scene : StoredSweepBench {
  void* sweep = nullptr;
  std::vector<std::vector<float>> samples;

  Scene() : StoredSweepBench(1002, 402, kSamples, 16) {
    SettingsRecord& s = Settings_Setup;
    s.ShownTraces = kTraces;
    s.StartTime = 0;
    s.ExportTarget = 1;
    s.IgorMode = 2;  // text waves
    s.IgorGraph = false;
    s.IgorLayout = false;
    s.ExportSweep = true;
    s.ExportOnline = 0;
    s.ExportStimulus = false;
    s.ExportTime = 0;
    LineEndMode_IOBase = 2;
    InitModule_Display();
    InitModules_TreeProcs();
    InitAllModules_Export();

    OpenDataFile(Folder() + "/export.dat");
    Assign_Strings(tree.DataFilePath, path);
    Create_Tree(tree.StimTree, tree.StimRoot);  // the sweeps' stimulation
    auto* group = static_cast<GroupRecord*>(Get_Tree(tree.DataRoot, 1));
    SeriesRecord* series = nullptr;
    AddSeries_TreeTools(tree.DataTree, group, series, 0);
    series->PageWidth = kSamples * kInterval;
    series->Username[0] = '\0';
    SweepRecord* w = nullptr;
    AddSweep_TreeTools(tree.DataTree, series, w, 0);
    w->StimCount = 1;
    sweep = w;
    for (int32_t j = 1; j <= kTraces; ++j) {
      std::vector<float> v(static_cast<size_t>(kSamples));
      for (int32_t i = 0; i < kSamples; ++i) v[size_t(i)] = float(std::sin(i * 4e-5 + j) * 1e-9);
      StoreRealTrace(w, j, v, kInterval, j == 1 ? "A" : "V", j == 1 ? "I" : "V");
      samples.push_back(std::move(v));
    }
    series->NumberSweeps = 1;
    tree.SelectionTarget = sweep;
    // The selection follows a tree view; any view stands for the Replay window's.
    tree.TreeView = &tree;
    // A batch command's export: no dialogs, the file of the round before replaced.
    State_StimBase.ShowAlerts = false;
    AutoOverwrite_ExpBase = true;
  }
  ~Scene() {
    InitModule_ExpBase();
    tree.TreeView = nullptr;
  }
  std::string ExportPath() const { return Folder() + "/export.itx"; }
};

Scene& TheScene() { return qm::bench::OnlyScene<Scene>(); }

void BM_ExportIgorText(benchmark::State& state) {
  Scene& scene = TheScene();
  qm::bench::TimeRuns(state, "igor", [&] {
    scene.tree.SelectionTarget = scene.sweep;
    DoExport_Export();
    if (Error_ExpBase[0] != '\0') state.SkipWithError(Error_ExpBase);
  });
  state.SetBytesProcessed(int64_t(state.iterations()) * kTraces * kSamples * 4);
}
BENCHMARK(BM_ExportIgorText)->Unit(benchmark::kMillisecond)->Iterations(5);

// The lines of the export formatted with snprintf and written with fwrite.
void WriteLines(const Scene& scene, const std::string& file) {
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return;
  std::fputs("IGOR\n\n", f);
  char line[128];
  for (int32_t j = 1; j <= kTraces; ++j) {
    const float* v = scene.samples[size_t(j - 1)].data();
    std::fprintf(f, "WAVES export_1_1_1_%d\nBEGIN\n", j);
    for (int32_t i = 0; i < kSamples; ++i) {
      const int n = std::snprintf(line, sizeof line, "%16.9E\n", double(v[i]));
      std::fwrite(line, 1, size_t(n), f);
    }
    std::fprintf(f, "END\nX SetScale/P x,%16.9E, %16.9E,\"s\", export_1_1_1_%d\n", 0.0, kInterval, j);
    std::fprintf(f, "X SetScale y,0,0,\"%s\", export_1_1_1_%d\n\n", j == 1 ? "A" : "V", j);
  }
  std::fclose(f);
}

std::string Contents(const std::string& file) {
  std::string text;
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return text;
  char buffer[1 << 16];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  return text;
}

void BM_IgorLines_SameText(benchmark::State& state) {
  Scene& scene = TheScene();
  const std::string file = Folder() + "/lines.itx";
  qm::bench::TimeRuns(state, "snprintf", [&] { WriteLines(scene, file); });
  // Both sides wrote the same lines.
  if (Contents(scene.ExportPath()) != Contents(file))
    state.SkipWithError("the export's lines differ from the plain lines");
  qm::bench::ReportRatio(state, "igor", "snprintf", "igor/snprintf");
  const auto& mean = qm::bench::SecondsPerRun();
  const auto& fast = qm::bench::FastestSecondsPerRun();
  if (fast.count("igor") && fast.count("snprintf"))
    std::printf("Igor text export of 2 x 1M points / snprintf + fwrite of the same lines: %.2f "
                "fastest rounds (%.0f ms vs %.0f ms), %.2f means\n",
                fast.at("igor") / fast.at("snprintf"), fast.at("igor") * 1e3,
                fast.at("snprintf") * 1e3, mean.at("igor") / mean.at("snprintf"));
}
BENCHMARK(BM_IgorLines_SameText)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
