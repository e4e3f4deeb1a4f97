// Feeds arbitrary bytes to the data file controller as a data file set and opens it read-only:
// the header, the bundle table and the trees of a bundle, or (first byte odd) a ".dat" file
// beside separate data and stimulus tree files. Whatever opens has its samples read and is
// closed again.
//
// Run with QM_WRITE_SEEDS=<folder> it writes its seed inputs there instead and exits: a small
// bundled file and a separate set (its ".dat" file with the data and stimulus tree files), both
// made by the controller itself, whose stimulus tree holds one sequence. The seeds kept in
// tests/fuzz/corpus/DataFile_fuzz/ were written this way.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include "Alert.h"
#include "AmplTreeFile.h"
#include "Buffer.h"
#include "DataFile.h"
#include "FileIO.h"
#include "MarkerBase.h"
#include "MarkerFile.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "Setup.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"

namespace {

std::vector<uint8_t> scratch;

// Removes every file of the fuzzed set at `base` (the program deletes only files it knows as the
// set's own, which a closed set has none of).
void RemoveSetFiles(const std::string& base) {
  for (const char* ext : {".dat", ".pul", ".pgf", ".amp", ".sol", ".onl", ".mrk", ".mth", ".txt",
                          ".own", ".tmp", ".da0", ".old", ".pu1", ".pg1", ".am1", ".so1", ".on1",
                          ".mr1"})
    std::remove((base + ext).c_str());
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// Reads the samples of at most 64 traces (the loader bounds every count and offset).
void ReadSamples(TreeHandle& t) {
  BufferHandle heap = Create_Buffer("Fuzz", 2);
  int traces = 0;
  void* root = t.DataRoot;
  for (int32_t g = 1; g <= Entries_Tree(root) && traces < 64; ++g) {
    void* group = Get_Tree(root, g);
    for (int32_t s = 1; s <= Entries_Tree(group) && traces < 64; ++s) {
      void* series = Get_Tree(group, s);
      for (int32_t w = 1; w <= Entries_Tree(series) && traces < 64; ++w) {
        void* sweep = Get_Tree(series, w);
        for (int32_t r = 1; r <= Entries_Tree(sweep) && traces < 64; ++r, ++traces) {
          auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, r));
          trace->DataBuffer = nullptr;
          LoadRawTrace_DataFile(sweep, trace, heap, trace->DataPoints, 0, true, false);
          DeallocateTrace_DataFile(trace);
        }
      }
    }
  }
  Delete_Buffer(heap);
}

// Closes the set and frees its trees (the controller keeps them until the next opening, and
// every input starts from a cleared state).
void Finish() {
  CloseFiles_FileIO(true);
  if (State_StimBase.CurrTree) DeleteTrees_TreeTools(*State_StimBase.CurrTree);
}

void Prepare(const std::string& dat) {
  qm::ResetAlertScript();
  qm::ConsoleAlertLines().clear();
  State_StimBase = {};
  State_StimBase.MaxSamplePoints = 4096;
  scratch.assign(16 * 4096, 0);
  State_StimBase.ScratchVector = scratch.data();
  State_StimBase.ScratchSize = int32_t(scratch.size());
  State_StimBase.ShowAlerts = false;
  Settings_Setup.UseBundle = true;
  Settings_Setup.FileFlush = 0;
  Settings_Setup.AutoName = false;
  Settings_Setup.ShownTraces = 16;
  for (int i = 0; i < kTraceSlots_Setup; ++i) {
    Settings_Setup.TcKind[i] = 0;
    Settings_Setup.TcEnumerator[i] = int16_t(i - 1);
  }
  Clear_Strings(Settings_Setup.PgfFile);
  Assign_Strings(Settings_Setup.DataFile, dat.c_str(), int(dat.size()) - 1);
}

void InitModules() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  InitModule_Buffer();
  InitModule_DataFile();
  InitModule_Pulsed();
  InitModule_PulsedFile();
  InitModule_AmplTreeFile();
  InitModule_MarkerBase();
  InitModule_MarkerFile();
  InitModule_StimFile();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first series gets two sweeps, every later one one; each sweep two int16 traces of 16
// points.
bool StoreSweeps(int sweeps) {
  TreeHandle& t = *State_StimBase.CurrTree;
  auto* group = static_cast<GroupRecord*>(Get_Tree(t.DataRoot, Entries_Tree(t.DataRoot)));
  if (!group) return false;
  SeriesRecord* series = nullptr;
  for (int w = 0; w < sweeps; ++w) {
    if (w != 1 && !AddSeries_TreeTools(t.DataTree, group, series, 0)) return false;
    SweepRecord* sweep = nullptr;
    if (!AddSweep_TreeTools(t.DataTree, series, sweep, 0)) return false;
    for (int k = 0; k < 2; ++k) {
      TraceRecord* trace = nullptr;
      if (!AddTrace_TreeTools(t.DataTree, sweep, trace, 0)) return false;
      float v[16];
      for (int i = 0; i < 16; ++i) v[i] = float((w * 31 + k * 7 + i * 3) % 50 - 25);
      trace->DataBuffer = v;
      trace->DataPoints = trace->LoadedPoints = 16;
      trace->XInterval = 1e-4;
      bool ok = StoreTrace_DataFile(trace, false, false, true);
      trace->DataBuffer = nullptr;
      trace->LoadedPoints = 0;
      if (!ok) return false;
    }
    AppendSweep_FileIO(group, series, sweep, false);
  }
  return true;
}

// Gives the set's stimulus tree one sequence of two channels with three segments each, so
// that the seeds carry every level of a stimulus tree.
void AddSequence(TreeHandle& t) {
  auto* s = static_cast<StimulationRecord*>(Create_Tree(t.StimTree, t.StimRoot));
  if (!s) return;
  Assign_Strings(s->EntryName, "IV");
  s->SampleInterval = 1e-4;
  s->NumberSweeps = 2;
  for (int channel = 0; channel < 2; ++channel) {
    auto* c = static_cast<StimChannelRecord*>(Create_Tree(t.StimTree, s));
    c->DacMode = c->AdcMode = 1;
    c->Write = true;
    c->AdcChannel = int16_t(channel);
    c->LinkChannel = c->CompressionFactor = 1;
    c->ChirpAmplitude = 0.01;
    Assign_Strings(c->AdcUnit, "A");
    if (channel == 1) Assign_Strings(c->BuildInstruction, "CALC=TRACE1*2");
    for (int segment = 0; segment < 3; ++segment) {
      auto* g = static_cast<StimSegmentRecord*>(Create_Tree(t.StimTree, c));
      g->Storage = SegmentStorage::Stored;
      g->Class = segment == 1 ? SegmentClass::Ramp : SegmentClass::Constant;
      g->Voltage = 0.01 * segment;
      g->Duration = 4e-4;
    }
  }
}

// Writes the seeds; the first byte of each input chooses the kind of set (see below).
int WriteSeeds(const std::string& folder) {
  InitModules();
  const std::string base = folder + "/seed-set";
  const std::string dat = base + ".dat";
  for (bool bundle : {true, false}) {
    Prepare(dat);
    Settings_Setup.UseBundle = bundle;
    RemoveSetFiles(base);
    if (!OpenFiles_FileIO(true, false, 2, true)) {
      std::fprintf(stderr, "writing the seed set failed\n");
      return 1;
    }
    AddSequence(*State_StimBase.CurrTree);
    if (!StoreSweeps(bundle ? 3 : 1)) {
      std::fprintf(stderr, "writing the seed set failed\n");
      return 1;
    }
    Finish();
    std::string seed;
    if (bundle) {
      seed = std::string(1, '\0') + ReadAll(dat);
    } else {
      seed = std::string(1, '\1');
      for (const std::string& part : {ReadAll(dat), ReadAll(base + ".pul")}) {
        const uint32_t n = uint32_t(part.size());
        for (int b = 0; b < 4; ++b) seed += char((n >> (8 * b)) & 0xFF);
        seed += part;
      }
      seed += ReadAll(base + ".pgf");
    }
    RemoveSetFiles(base);
    const std::string name = folder + (bundle ? "/bundled-set" : "/separate-set");
    std::ofstream out(name, std::ios::binary);
    out.write(seed.data(), std::streamsize(seed.size()));
    std::printf("%s: %zu bytes\n", name.c_str(), seed.size());
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("QM_WRITE_SEEDS")) std::exit(WriteSeeds(folder));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string base = "/tmp/qm-datafuzz-" + std::to_string(getpid());
  static bool once = [] {
    InitModules();
    return true;
  }();
  (void)once;
  const std::string dat = base + ".dat";
  Prepare(dat);

  RemoveSetFiles(base);
  if (size > 0 && (data[0] & 1) != 0) {
    // A separate set: the ".dat" file and the data tree file, each behind its length (Int32,
    // little endian, cut to what is there); the rest is the stimulus tree file.
    const uint8_t* at = data + 1;
    const uint8_t* end = data + size;
    for (const char* ext : {".dat", ".pul"}) {
      size_t length = 0;
      for (int b = 0; b < 4 && at < end; ++b, ++at) length |= size_t(*at) << (8 * b);
      length = std::min<size_t>(length, size_t(end - at));
      Write(base + ext, at, length);
      at += length;
    }
    Write(base + ".pgf", at, size_t(end - at));  } else {
    Write(dat, size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);
  }
  if (OpenFiles_FileIO(true, false, 5, true) && State_StimBase.CurrTree)
    ReadSamples(*State_StimBase.CurrTree);
  Finish();
  RemoveSetFiles(base);
  qm::console_record::Clear();
  return 0;
}
