// Feeds arbitrary bytes to the tree-file loader as a stimulus tree (a ".pgf" pool), and each
// record level's converter directly in both byte orders. Whatever loads is stored again.
// Questions (older versions, checksums) take their proposed answers.
//
// Run with QM_WRITE_SEEDS=<folder> it writes its seed input there instead and exits: a pool of
// two sequences stored by the converters themselves. The seed kept in
// tests/fuzz/corpus/StimFile_fuzz/ was written this way.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "Alert.h"
#include "Buffer.h"
#include "PgfPool.h"
#include "ScriptedResponder.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeFiles.h"

namespace {

TreePtr Define() {
  return Define_Tree("StimFuzz.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                     FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
}

void Init() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  InitModule_Buffer();
  InitModule_StimFile();
  qm::platform::SetScriptedResponses(true);
}

// A pool with two sequences: one of two channels (a ramp and a sine, with a build
// instruction), one of a single channel with three segments.
int WriteSeeds(const std::string& folder) {
  Init();
  TreePtr tree = Define();
  auto* root = static_cast<StimRootRecord*>(Create_Tree(tree, nullptr));
  FillDefaultRoot_PgfPool(root);
  root->Params[12] = 0.025;
  for (int sequence = 0; sequence < 2; ++sequence) {
    auto* s = static_cast<StimulationRecord*>(Create_Tree(tree, root));
    Assign_Strings(s->EntryName, sequence == 0 ? "IV" : "Ramp");
    s->SampleInterval = 5e-5;
    s->NumberSweeps = 5;
    s->NumberLeaks = 4;
    s->LeakDelay = 0.01;
    s->NoStartWait = true;
    for (int channel = 0; channel < 2 - sequence; ++channel) {
      auto* c = static_cast<StimChannelRecord*>(Create_Tree(tree, s));
      c->DacMode = c->AmplMode = c->AdcMode = 1;
      c->Write = true;
      c->LinkChannel = 1;
      c->AdcChannel = int16_t(channel);
      Assign_Strings(c->DacUnit, "V");
      Assign_Strings(c->AdcUnit, "A");
      c->LeakHold = -0.12;
      c->LeakSize = 0.25;
      c->SineAmplitude = c->SquarePosAmpl = c->ChirpAmplitude = 0.01;
      c->CompressionFactor = c->RelXSegment = c->RelYSegment = 1;
      c->LockInSkip = c->LockInAverage = 1;
      if (channel == 1) Assign_Strings(c->BuildInstruction, "CALC=TRACE1*2");
      for (int segment = 0; segment < 3; ++segment) {
        auto* g = static_cast<StimSegmentRecord*>(Create_Tree(tree, c));
        g->Class = segment == 1 ? (channel ? SegmentClass::Sine : SegmentClass::Ramp)
                                : SegmentClass::Constant;
        g->Storage = SegmentStorage::Stored;
        g->TIncMode = IncrementMode::LogIncrease;
        g->Voltage = -0.08 + 0.02 * segment;
        g->VoltageSource = segment == 2 ? 2 : 0;
        g->DeltaVFactor = g->DeltaTFactor = 1.0;
        g->DeltaVIncrement = 0.01;
        g->Duration = 0.01;
      }
    }
  }
  const std::string path = folder + "/two-sequences.pgf";
  const int32_t code = Store_TreeFiles(path.c_str(), int(path.size()), nullptr, tree, true);
  Shutdown_Tree(tree);
  std::printf("%s: %s\n", path.c_str(), code == 0 ? "written" : "failed");
  return code == 0 ? 0 : 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("QM_WRITE_SEEDS")) std::exit(WriteSeeds(folder));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = "/tmp/qm-stimfuzz-" + std::to_string(getpid()) + ".pgf";
  static bool once = [] {
    Init();
    return true;
  }();
  (void)once;
  qm::ResetAlertScript();
  qm::ConsoleAlertLines().clear();
  State_StimBase.GLPMode = size > 0 && (data[0] & 0x80) != 0;

  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  TreePtr tree = Define();
  int32_t levels = 0, sizes[8];
  void* root = nullptr;
  if (Load_TreeFiles(path.c_str(), int(path.size()), nullptr, tree, levels, sizes, 8, root) == 0) {
    std::string out = path + ".out";
    Store_TreeFiles(out.c_str(), int(out.size()), nullptr, tree, true);
    unlink(out.c_str());
  }
  Shutdown_Tree(tree);

  // The converters by themselves, as the batch channel uses them on one block.
  alignas(16) uint8_t block[1144];
  for (int32_t level = -1; level <= Levels_Stim; ++level) {
    for (bool swap : {false, true}) {
      std::memset(block, 0, sizeof block);
      std::memcpy(block, data, size < sizeof block ? size : sizeof block);
      if (FileToRam_StimFile(block, level, FileBlockSize_StimFile(level), swap)) {
        void* address = nullptr;
        RamToFile_StimFile(block, level, address);
      }
    }
  }
  qm::console_record::Clear();
  return 0;
}
