// The Parameters window's "Target to File" on the root of a data tree of 100,000 traces (100
// series of 100 sweeps of 10 traces) with only the trace lines switched on, eight fields a line
// (BM_ParamTableToFile: the whole command, the walk over the tree, every field decoded and
// padded, the ".asc" file written under a temporary name and put in place), against the same
// lines formatted with snprintf from the records in memory and written with fwrite into the
// same folder (BM_ParamTable_SameText). Each side runs five rounds; the ratio of the fastest
// rounds is the figure (the means are printed beside it). Both sides' files are compared once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "ANSITerm.h"
#include "AppRuntime.h"
#include "BenchFolder.h"
#include "Buffer.h"
#include "DataTreeRecords.h"
#include "EncodeUt.h"
#include "ExpBase.h"
#include "Graphics.h"
#include "IOBase.h"
#include "IODialog.h"
#include "LongMath.h"
#include "MacEnv.h"
#include "MacroItem.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "OneScene.h"
#include "SameRunRatio.h"
#include "SettingsRecord.h"
#include "SetupProcs.h"
#include "ShowPulsed.h"
#include "ShowPulsedBase.h"
#include "ShowPulsedFill.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace {

constexpr int32_t kSeries = 100, kSweeps = 100, kTraces = 10;
constexpr int32_t kFields[] = {393, 396, 399, 402, 405, 423, 435, 438};

std::string Folder() {
  static const std::string folder = qm::bench::TempFolder("qm_paramtable_bench");
  return folder;
}

struct Scene {
  TreeHandle tree{};

  Scene() {
    qm::platform::EnsureRuntime();
    InitModule_EncodeUt();
    InitModule_LongMath();
    InitModule_Buffer();
    Initialize_IOBase();
    Initialize_Graphics();
    Initialize_ANSITerm();
    InitModule_TermIO();
    ScreenFactor_MacEnv = 1.0;
    FontFactor_MacEnv = 1.0;
    InitModule_ModDialog();
    const std::string layouts = Folder() + "/";
    Assign_Strings(DiaFilesPath_IODialog, layouts.c_str(), int(layouts.size()));
    InitSettings_SetupProcs(false);
    State_StimBase = {};
    Settings_Setup.SECM = false;
    Assign_Strings(Settings_Setup.ASCIISeparator, ", ");
    LineEndMode_IOBase = 2;
    InitModule_ShowPulsed();
    Initialize_ShowPulsed();

    // Only the trace lines, eight fields each, no title lines.
    uint8_t* f = FlagsPtr_ShowPulsedBase;
    for (int32_t i = 21; i <= 954; ++i) f[i] = 0;
    f[kTraceTitle_ShowPulsedFill] = 1;
    for (int32_t field : kFields) f[field] = 1;

    Body_TreeDefs();
    ClearTreeHandle_TreeTools(tree);
    CreateTrees_TreeTools(tree);
    State_StimBase.CurrTree = &tree;
    const std::string data = Folder() + "/table.dat";
    Assign_Strings(tree.DataFilePath, data.c_str(), int(data.size()) - 1);
    auto* group = static_cast<GroupRecord*>(Get_Tree(tree.DataRoot, 1));
    for (int32_t s = 1; s <= kSeries; ++s) {
      SeriesRecord* series = nullptr;
      AddSeries_TreeTools(tree.DataTree, group, series, 0);
      for (int32_t w = 1; w <= kSweeps; ++w) {
        SweepRecord* sweep = nullptr;
        AddSweep_TreeTools(tree.DataTree, series, sweep, 0);
        for (int32_t k = 1; k <= kTraces; ++k) {
          TraceRecord* t = nullptr;
          AddTrace_TreeTools(tree.DataTree, sweep, t, k);
          t->TraceCount = k;
          t->DataPoints = 1000 * k + w;
          t->AverageCount = 1;
          t->DataFormat = 2;
          Assign_Strings(t->Label, k % 2 ? "Imon" : "Vmon");
          Assign_Strings(t->YUnit, k % 2 ? "A" : "V");
          Assign_Strings(t->XUnit, "s");
          tree.CurrTrace = t;
          tree.CurrSweep = sweep;
        }
      }
      tree.CurrSeries = series;
    }
    tree.CurrGroup = group;
    tree.CurrLevel = 0;
    // Without dialogs the table goes beside the data file, over the one of the round before.
    State_StimBase.ShowAlerts = false;
    AutoOverwrite_ExpBase = true;
  }
  ~Scene() {
    Shutdown_ShowPulsed();
    DeleteTrees_TreeTools(tree);
    State_StimBase = {};
    InitModule_ExpBase();
  }
  std::string TablePath() const { return Folder() + "/table.asc"; }
};

Scene& TheScene() { return qm::bench::OnlyScene<Scene>(); }

void BM_ParamTableToFile(benchmark::State& state) {
  Scene& scene = TheScene();
  qm::bench::TimeRuns(state, "table", [&] {
    scene.tree.CurrLevel = 0;
    // The button, as a click reaches it.
    MacroItem m{};
    m.ItemNumber = kTargetToFile_ShowPulsedFill;
    PlaybackItem_ModDialog(&Dialog_ShowPulsed, m, true);
    if (!WritingOK_ExpBase) state.SkipWithError("the table was not written");
  });
  state.SetItemsProcessed(int64_t(state.iterations()) * kSeries * kSweeps * kTraces);
}
BENCHMARK(BM_ParamTableToFile)->Unit(benchmark::kMillisecond)->Iterations(5);

// A field right-aligned in 16 characters, quoted ones with their quotes inside the 16.
void Quoted(char*& at, const char* text) {
  at += std::sprintf(at, "%*s\"%s\"", std::max(0, 14 - int(std::strlen(text))), "", text);
}

void WriteLines(const Scene& scene, const std::string& file) {
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return;
  void* group = Get_Tree(scene.tree.DataRoot, 1);
  char line[512];
  for (int32_t s = 1; s <= kSeries; ++s) {
    void* series = Get_Tree(group, s);
    for (int32_t w = 1; w <= kSweeps; ++w) {
      void* sweep = Get_Tree(series, w);
      for (int32_t k = 1; k <= kTraces; ++k) {
        const auto* t = static_cast<const TraceRecord*>(Get_Tree(sweep, k));
        char id[40];
        std::snprintf(id, sizeof id, "TRACE_1_%d_%d_%d", s, w, k);
        char* at = line;
        at += std::sprintf(at, "%16s, ", id);
        Quoted(at, t->Label);
        at += std::sprintf(at, ", %16d, %16d, %16d, ", t->TraceCount, t->DataPoints,
                           t->AverageCount);
        Quoted(at, "4-byte real");
        at += std::sprintf(at, ", ");
        Quoted(at, t->YUnit);
        at += std::sprintf(at, ", ");
        Quoted(at, t->XUnit);
        *at++ = '\n';
        std::fwrite(line, 1, size_t(at - line), out);
      }
    }
  }
  std::fclose(out);
}

std::string Slurp(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  for (int c; f && (c = std::fgetc(f)) != EOF;) bytes += char(c);
  if (f) std::fclose(f);
  return bytes;
}

void BM_ParamTable_SameText(benchmark::State& state) {
  Scene& scene = TheScene();
  const std::string file = Folder() + "/plain.asc";
  qm::bench::TimeRuns(state, "snprintf", [&] { WriteLines(scene, file); });
  const std::string table = Slurp(scene.TablePath()), plain = Slurp(file);
  if (table != plain) {
    size_t at = 0;
    while (at < table.size() && at < plain.size() && table[at] == plain[at]) ++at;
    const size_t from = at > 60 ? at - 60 : 0;
    std::fprintf(stderr, "table: ...%s\nplain: ...%s\n", table.substr(from, 140).c_str(),
                 plain.substr(from, 140).c_str());
    state.SkipWithError("the table's lines differ from the plain lines");
  }
  qm::bench::ReportRatio(state, "table", "snprintf", "table/snprintf");
  const auto& mean = qm::bench::SecondsPerRun();
  const auto& fast = qm::bench::FastestSecondsPerRun();
  if (fast.count("table") && fast.count("snprintf"))
    std::printf("Parameter table of 100,000 traces / snprintf + fwrite of the same lines: %.2f "
                "fastest rounds (%.0f ms vs %.0f ms), %.2f means\n",
                fast.at("table") / fast.at("snprintf"), fast.at("table") * 1e3,
                fast.at("snprintf") * 1e3, mean.at("table") / mean.at("snprintf"));
}
BENCHMARK(BM_ParamTable_SameText)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
