// Feeds arbitrary bytes to the tree-file loader as a stimulus tree (a ".pgf" pool) and as an
// old stimulus tree (file versions up to 8), and each record level's converter of both
// directly in both byte orders. Whatever loads is stored again; an old tree's sequences also
// go through the quantities their conversion computes. Questions (older versions, checksums)
// take their proposed answers.
//
// Run with QM_WRITE_SEEDS=<folder> it writes its seed inputs there instead and exits: a pool of
// two sequences and an old tree of two sequences, stored by the converters themselves. The
// seeds kept in tests/fuzz/corpus/StimFile_fuzz/ were written this way.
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
#include "StimDecodeV8.h"
#include "StimFile.h"
#include "StimFileV8.h"
#include "StimV8.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeFiles.h"

namespace {

TreePtr Define() {
  return Define_Tree("StimFuzz.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                     FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
}

TreePtr DefineV8() {
  return Define_Tree("StimV8Fuzz.OR", Levels_StimV8, RamSizes_StimV8, FileSizes_StimFileV8,
                     FileToRam_StimFileV8, RamToFile_StimFileV8, nullptr);
}

void Init() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  InitModule_Buffer();
  InitModule_StimFile();
  InitModule_StimFileV8();
  qm::platform::SetScriptedResponses(true);
}

// An old tree with two sequences of three segments: steps with a data start, and ramps from
// scan rates relative to the holding.
int WriteOldSeed(const std::string& folder) {
  TreePtr tree = DefineV8();
  Create_Tree(tree, nullptr);
  void* root = GetRoot_Tree(tree);
  for (int sequence = 0; sequence < 2; ++sequence) {
    auto* s = static_cast<StimV8SequenceRecord*>(Create_Tree(tree, root));
    Assign_Strings(s->Text2, sequence == 0 ? "IV" : "Ramp");
    s->SampleInterval = 1e-4;
    s->NumberSweeps = 5;
    s->IncrementMode = uint8_t(sequence == 0 ? 4 : 2);
    s->TriggerCount = 2;
    s->Triggers[0] = {0.002, 0.001, 5.0, 2, 1, 0};
    s->Triggers[1] = {0.0, 0.001, 5.0, 3, 7, 0};
    s->VoltageMode = uint8_t(sequence);
    s->HoldingMode = uint8_t(sequence == 0 ? 0 : 3);
    s->HoldingIncrement = -0.005;
    s->Flags = sequence == 1 ? ScanRatesBit_StimV8 : 0;
    Assign_Strings(s->AdUnit1, "A");
    Assign_Strings(s->AdUnit2, "V");
    for (int segment = 0; segment < 3; ++segment) {
      auto* g = static_cast<StimV8SegmentRecord*>(Create_Tree(tree, s));
      g->Class = uint8_t(segment == 1 ? sequence : 0);
      g->IsHolding = segment != 1;
      g->Voltage = 0.02 * segment;
      g->Duration = 0.01;
      g->VoltageFactor = 1.0;
      g->VoltageIncrement = 0.01;
      g->DurationFactor = sequence == 1 ? 0.5 : 1.0;
    }
  }
  const std::string path = folder + "/old-two-sequences.pgf";
  const int32_t code = Store_TreeFiles(path.c_str(), int(path.size()), nullptr, tree, true);
  Shutdown_Tree(tree);
  std::printf("%s: %s\n", path.c_str(), code == 0 ? "written" : "failed");
  return code == 0 ? 0 : 1;
}

// What the conversion of an old data tree asks of each sequence, for its first sweeps.
void Decode(StimV8SequenceRecord* s) {
  V8SeriesRecord series{};
  series.Holding = -0.07;
  const int32_t segments = Entries_Tree(s);
  GetAdcChannels_StimDecodeV8(s);
  for (int32_t sweep = 1; sweep <= 3; ++sweep) {
    DataDelay_StimDecodeV8(sweep, s);
    SweepHolding_StimDecodeV8(&series, sweep, s);
    for (int32_t n = 0; n <= segments + 1; ++n) {
      int32_t before = 0, points = 0;
      SegmentPoints_StimDecodeV8(sweep, s, n, before, points);
      auto* g = static_cast<StimV8SegmentRecord*>(Get_Tree(s, n));
      SegmentDuration_StimDecodeV8(sweep, s, g);
      SegmentVoltage_StimDecodeV8(&series, sweep, s, g);
    }
  }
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
  return code == 0 ? WriteOldSeed(folder) : 1;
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

  TreePtr old = DefineV8();
  levels = 0;
  root = nullptr;
  if (Load_TreeFiles(path.c_str(), int(path.size()), nullptr, old, levels, sizes, 8, root) == 0) {
    for (int32_t i = 1; i <= Entries_Tree(root); ++i)
      Decode(static_cast<StimV8SequenceRecord*>(Get_Tree(root, i)));
    std::string out = path + ".old";
    Store_TreeFiles(out.c_str(), int(out.size()), nullptr, old, true);
    unlink(out.c_str());
  }
  Shutdown_Tree(old);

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
      // The old converters, with the whole record given and with only the input's bytes.
      for (int32_t given : {level >= 0 && level < Levels_StimV8 ? FileSizes_StimFileV8[level] : 0,
                            int32_t(size)}) {
        std::memset(block, 0, sizeof block);
        std::memcpy(block, data, size < sizeof block ? size : sizeof block);
        if (FileToRam_StimFileV8(block, level, given, swap)) {
          void* address = nullptr;
          RamToFile_StimFileV8(block, level, address);
        }
      }
    }
  }
  qm::console_record::Clear();
  return 0;
}
