// Feeds arbitrary bytes to the tree-file loader as an analysis method file (".onl") and to each
// record level's converter directly in both byte orders. Whatever loads is stored again.
// Questions (unknown versions, checksums) take their default answers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "Alert.h"
#include "Buffer.h"
#include "OnlineFile.h"
#include "ScriptedResponder.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeFiles.h"

namespace {

TreePtr Define() {
  return Define_Tree("OnlineFuzz.OR", Levels_OnlineTree, RamSizes_OnlineTree, FileSizes_OnlineFile,
                     FileToRam_OnlineFile, RamToFile_OnlineFile, RecordInit_OnlineFile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The process id keeps fuzzers running side by side from overwriting each other's file; the
  // static name is built once and reused for every input.
  static std::string path = "/tmp/qm-onlinefuzz-" + std::to_string(getpid()) + ".onl";
  static bool once = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitModule_Buffer();
    InitSettings_SetupProcs(false);
    InitModule_OnlineFile();
    qm::platform::SetScriptedResponses(true);
    return true;
  }();
  (void)once;
  qm::ResetAlertScript();
  qm::ConsoleAlertLines().clear();
  // The top bit of the first byte picks the mode: 0x80 turns it on, 0x7F leaves it off. That byte
  // stays part of the file contents, and the size test keeps empty input from being read.
  State_StimBase.GLPMode = size > 0 && (data[0] & 0x80) != 0;

  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  TreePtr tree = Define();
  int32_t levels = 0, sizes[8];
  void* root = nullptr;
  // Zero means the tree loaded, so only then is there something to store.
  if (Load_TreeFiles(path.c_str(), int(path.size()), nullptr, tree, levels, sizes, 8, root) == 0) {
    std::string out = path + ".out";
    Store_TreeFiles(out.c_str(), int(out.size()), nullptr, tree, true);
    unlink(out.c_str());
  }
  Shutdown_Tree(tree);

  alignas(16) static uint8_t block[sizeof(AnalysisMethodRecord) + MethodFileSize_OnlineFile];
  for (int32_t level = -1; level <= Levels_OnlineTree; ++level)
    for (bool swap : {false, true}) {
      // Conversion happens in place in this static block, so each level and byte order must start
      // from a fresh copy. Without the clearing, a short input would be followed by bytes left
      // over from the previous pass.
      std::memset(block, 0, sizeof block);
      std::memcpy(block, data, size < sizeof block ? size : sizeof block);
      if (FileToRam_OnlineFile(block, level, int32_t(size), swap)) {
        void* address = nullptr;
        RamToFile_OnlineFile(block, level, address);
      }
    }
  qm::console_record::Clear();
  return 0;
}
