// Feeds arbitrary bytes to the marker tree loader, then reads every loaded marker back the way
// the marker window and the notebook listing do: texts, times, kinds and the search by time.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "Alert.h"
#include "Buffer.h"
#include "MarkerBase.h"
#include "MarkerFile.h"
#include "MarkerProcs.h"
#include "StimBase.h"
#include "TermIO.h"
#include "TreeFiles.h"
#include "TreeTools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = "/tmp/qm-markerfuzz-" + std::to_string(getpid()) + ".mrk";
  static bool once = [] {
    InitModule_Buffer();
    InitModule_MarkerFile();
    State_StimBase.ShowAlerts = false;
    return true;
  }();
  (void)once;
  qm::ResetAlertScript();
  qm::ConsoleAlertLines().clear();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  TreeHandle handle{};
  // The tree is defined anew for each input with two levels, which is why the size array and the
  // level limit given to the loader are 2 as well. Shutdown_Tree below releases it whether or not
  // the load succeeded.
  handle.MarkerTree = Define_Tree("MarkerBuf.OR", 2, RamSizes_MarkerBase, FileSizes_MarkerFile,
                                  FileToRam_MarkerFile, RamToFile_MarkerFile,
                                  RecordInit_MarkerFile);
  int32_t levels = 0, sizes[2];
  void* root = nullptr;
  // A result of 0 means success, but the root is checked too before any marker is read.
  if (Load_TreeFiles(path.c_str(), int(path.size()), nullptr, handle.MarkerTree, levels, sizes, 2,
                     root) == 0 &&
      root != nullptr) {
    handle.MarkerRoot = root;
    // The marker procedures take no tree argument and work on the current tree, so it must be set
    // before GetEntries_MarkerProcs.
    State_StimBase.CurrTree = &handle;
    const int32_t n = GetEntries_MarkerProcs();
    for (int32_t i = 1; i <= n; ++i) {
      char text[256];
      GetMarkerText_MarkerProcs(i, text);
      double time = 0;
      int32_t number = 0, index = 0;
      MarkerKind kind{};
      char label[80];
      if (GetMarkerInfo_MarkerProcs(i, time, number, kind, label)) {
        // The search runs around the marker's own time, first with the bounds in order, then
        // reversed and with both flags flipped. For a marker at 5 that is 4 to 6, then 6 to 4.
        GetMarkerByTime_MarkerProcs(time - 1, time + 1, true, false, index);
        GetMarkerByTime_MarkerProcs(time + 1, time - 1, false, true, index);
      }
    }
    // The handle is a local variable, so the global pointer to it must be cleared before this
    // function returns.
    State_StimBase.CurrTree = nullptr;
  }
  Shutdown_Tree(handle.MarkerTree);
  qm::console_record::Clear();
  return 0;
}
