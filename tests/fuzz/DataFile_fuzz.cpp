// Feeds arbitrary bytes to the data file controller as a data file set and opens it read-only:
// the header, the bundle table and the trees of a bundle, or (first byte odd) a header file
// beside a separate data tree file. Whatever opens has its samples read and is closed again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"

namespace {

std::vector<uint8_t> scratch;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string base = "/tmp/qm-datafuzz-" + std::to_string(getpid());
  static bool once = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitModule_Buffer();
    InitModule_DataFile();
    InitModule_Pulsed();
    InitModule_PulsedFile();
    InitModule_AmplTreeFile();
    InitModule_MarkerBase();
    InitModule_MarkerFile();
    return true;
  }();
  (void)once;
  qm::ResetAlertScript();
  qm::ConsoleAlertLines().clear();
  State_StimBase = {};
  State_StimBase.SampleLimit = 4096;
  scratch.assign(16 * 4096, 0);
  State_StimBase.ScratchVector = scratch.data();
  State_StimBase.ScratchBytes = int32_t(scratch.size());
  State_StimBase.NoAlerts = true;
  Settings_Setup.UseBundle = true;
  Settings_Setup.FileFlush = 0;
  Settings_Setup.AutoName = false;
  Clear_Strings(Settings_Setup.PgfFile);
  const std::string dat = base + ".dat";
  Assign_Strings(Settings_Setup.DataFile, dat.c_str(), int(dat.size()) - 1);

  DeleteAllFilesOfSet_FileIO(base, true);
  if (size > 0 && (data[0] & 1) != 0 && size > 257) {
    // A separate set: 256 header bytes, the rest is the data tree file.
    Write(dat, data + 1, 256);
    Write(base + ".pul", data + 257, size - 257);
  } else {
    Write(dat, size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);
  }
  if (OpenFiles_FileIO(true, false, 5, true) && State_StimBase.CurrTree)
    ReadSamples(*State_StimBase.CurrTree);
  CloseFiles_FileIO(true);
  DeleteAllFilesOfSet_FileIO(base, true);
  qm::console_record::Clear();
  return 0;
}
