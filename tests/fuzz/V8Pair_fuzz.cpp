// Feeds arbitrary bytes as an old file pair (".pgf" and ".pul" of version 8 and earlier) to the
// conversion into the current trees, and the ".pgf" part alone to the pool's conversion.
// The input is split at the position its first four bytes name (modulo its length): the bytes
// before it are the ".pgf", the rest the ".pul". Questions take their default answers, which
// skips unknown versions; the first input byte's high bit answers them with "Convert" instead,
// so that unknown layouts are read as well. Nothing is stored.
//
// Run with QM_WRITE_SEEDS=<folder> it writes its seed input there instead and exits: a pair of
// two sequences and two series (leak, second and photometry traces). The seeds kept in
// tests/fuzz/corpus/V8Pair_fuzz/ were written this way.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "Alert.h"
#include "Buffer.h"
#include "Convert8to9.h"
#include "PulsedFile.h"
#include "PulsedFileV8.h"
#include "PulsedV8.h"
#include "ScriptedResponder.h"
#include "StimBase.h"
#include "StimFile.h"
#include "StimFileV8.h"
#include "StimV8.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeFiles.h"

namespace {

void Init() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  InitModule_Buffer();
  InitModule_StimFile();
  InitModule_PulsedFile();
  InitOldModules_Convert8to9();
  State_StimBase.ShowAlerts = false;
  qm::platform::SetScriptedResponses(true);
}

std::string ReadAll(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

bool WriteAll(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return true;
}

int WriteSeeds(const std::string& folder) {
  Init();
  TreePtr stim = Define_Tree("SeedStim.OR", Levels_StimV8, RamSizes_StimV8, FileSizes_StimFileV8,
                             FileToRam_StimFileV8, RamToFile_StimFileV8, RecordInit_StimFile);
  TreePtr pul = Define_Tree("SeedPul.OR", Levels_PulsedV8, RamSizes_PulsedV8,
                            FileSizes_PulsedFileV8, FileToRam_PulsedFileV8, RamToFile_PulsedFileV8,
                            RecordInit_PulsedFile);
  void* stimRoot = Create_Tree(stim, nullptr);
  for (int k = 0; k < 2; ++k) {
    auto* s = static_cast<StimV8SequenceRecord*>(Create_Tree(stim, stimRoot));
    Assign_Strings(s->Text2, k == 0 ? "IV" : "Ramp");
    s->SampleInterval = 1e-4;
    s->NumberSweeps = 2;
    s->NumberLeaks = 4;
    s->AdChannelCount = 2;
    s->AdCount = 2;
    s->TriggerCount = 1;
    s->Triggers[0] = {0.001, 0.001, 5.0, 1, 5, 0};
    Assign_Strings(s->AdUnit1, "A");
    Assign_Strings(s->AdUnit2, "V");
    for (int g = 0; g < 3; ++g) {
      auto* seg = static_cast<StimV8SegmentRecord*>(Create_Tree(stim, s));
      seg->Class = uint8_t(g == 1 ? k : 0);
      seg->Voltage = -0.07 + 0.02 * g;
      seg->Duration = 0.01;
      seg->VoltageFactor = seg->DurationFactor = 1.0;
    }
  }
  auto* root = static_cast<V8RootRecord*>(Create_Tree(pul, nullptr));
  Assign_Strings(root->RootText, "seed");
  auto* group = static_cast<V8GroupRecord*>(Create_Tree(pul, root));
  group->ExperimentNumber = 1;
  int32_t offset = 0;
  for (int k = 0; k < 2; ++k) {
    auto* s = static_cast<V8SeriesRecord*>(Create_Tree(pul, group));
    s->Holding = -0.07;
    s->BackgroundNoise = k * 1e-12;
    Assign_Strings(s->YUnit, "A");
    Assign_Strings(s->YUnit2, "V");
    for (int w = 0; w < 2; ++w) {
      auto* sw = static_cast<V8SweepRecord*>(Create_Tree(pul, s));
      sw->StimIndex = k + 1;
      sw->SweepNumber = w + 1;
      sw->LeakStored = k == 0;
      sw->SecondStored = true;
      sw->PhotometryCount = w == 1 ? 16 : 0;
      sw->PointsPerTrace = sw->DataPoints = 100;
      sw->DataOffset = offset;
      sw->DataFactor = 1e-12;
      sw->Flags = 0x0018;
      offset += 200 * (2 + (k == 0 ? 1 : 0)) + 4 * sw->PhotometryCount;
    }
  }
  const std::string pgfPath = folder + "/seed.pgf.part", pulPath = folder + "/seed.pul.part";
  const bool stored =
      Store_TreeFiles(pgfPath.c_str(), int(pgfPath.size()), nullptr, stim, true) == 0 &&
      Store_TreeFiles(pulPath.c_str(), int(pulPath.size()), nullptr, pul, true) == 0;
  Shutdown_Tree(stim);
  Shutdown_Tree(pul);
  const std::string pgf = ReadAll(pgfPath), pulBytes = ReadAll(pulPath);
  unlink(pgfPath.c_str());
  unlink(pulPath.c_str());
  const uint32_t split = uint32_t(4 + pgf.size());
  std::string seed(reinterpret_cast<const char*>(&split), 4);
  seed += pgf + pulBytes;
  const std::string path = folder + "/pair-two-series";
  const bool ok = stored && WriteAll(path, reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
  std::printf("%s: %s\n", path.c_str(), ok ? "written" : "failed");
  return ok ? 0 : 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("QM_WRITE_SEEDS")) std::exit(WriteSeeds(folder));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string base = "/tmp/qm-v8pairfuzz-" + std::to_string(getpid());
  static bool once = [] {
    Init();
    return true;
  }();
  (void)once;
  qm::ResetAlertScript();
  qm::ConsoleAlertLines().clear();
  if (size < 4) return 0;
  uint32_t split = 0;
  std::memcpy(&split, data, 4);
  split = uint32_t(4 + split % (size - 3));
  const std::string pgf = base + ".pgf", pul = base + ".pul";
  if (!WriteAll(pgf, data + 4, split - 4) || !WriteAll(pul, data + split, size - split)) return 0;
  const int answer = (data[0] & 0x80) ? 1 : 0;

  for (int i = 0; answer && i < 8; ++i) qm::ScriptChoiceAnswer(answer);
  TreePtr stimTree = nullptr, dataTree = nullptr;
  void* stimRoot = nullptr;
  void* dataRoot = nullptr;
  PulAndPgf_Convert8to9(pgf.c_str(), pul.c_str(), stimTree, stimRoot, dataTree, dataRoot, false);
  if (stimTree) Shutdown_Tree(stimTree);
  if (dataTree) Shutdown_Tree(dataTree);

  qm::ResetAlertScript();
  for (int i = 0; answer && i < 8; ++i) qm::ScriptChoiceAnswer(answer);
  stimTree = nullptr;
  Pgf_Convert8to9(pgf.c_str(), stimTree, stimRoot, false);
  if (stimTree) Shutdown_Tree(stimTree);

  unlink(pgf.c_str());
  unlink(pul.c_str());
  qm::console_record::Clear();
  return 0;
}
