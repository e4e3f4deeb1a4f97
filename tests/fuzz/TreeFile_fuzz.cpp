// Feeds arbitrary bytes to the tree-file loader as a data tree file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "Alert.h"
#include "Buffer.h"
#include "MarkerFile.h"
#include "PulsedFile.h"
#include "TermIO.h"
#include "TreeFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The process id keeps parallel fuzzing processes off each other's file; within one process each
  // input overwrites the same path.
  static std::string path = "/tmp/qm-treefuzz-" + std::to_string(getpid()) + ".pul";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  // A function-local static is initialized once per process, so the modules stay set up from one
  // input to the next.
  static bool once = [] {
    InitModule_Buffer();
    InitModule_PulsedFile();
    InitModule_MarkerFile();
    return true;
  }();
  (void)once;
  qm::ResetAlertScript();
  qm::ConsoleAlertLines().clear();
  TreePtr tree = Define_Tree("PulsedBuf.OR", 5, RamSizes_Pulsed, FileSizes_PulsedFile,
                             FileToRam_PulsedFile, RamToFile_PulsedFile, RecordInit_PulsedFile);
  int32_t levels = 0, sizes[5];
  void* root = nullptr;
  // Zero means loaded; a refused file is an ordinary outcome and goes straight on to the marker
  // pass.
  if (Load_TreeFiles(path.c_str(), int(path.size()), nullptr, tree, levels, sizes, 5, root) == 0) {
    // Whatever loaded must store again.
    std::string out = path + ".out";
    Store_TreeFiles(out.c_str(), int(out.size()), nullptr, tree, true);
    unlink(out.c_str());
  }
  Shutdown_Tree(tree);
  // The same bytes as a marker tree with a generous size array.
  tree = Define_Tree("MarkerBuf.OR", 2, RamSizes_MarkerBase, FileSizes_MarkerFile,
                     FileToRam_MarkerFile, RamToFile_MarkerFile, RecordInit_MarkerFile);
  // Eight entries against the tree's two levels: a level count of 3 to 8 would fit this array
  // though not the tree.
  int32_t sizes8[8];
  Load_TreeFiles(path.c_str(), int(path.size()), nullptr, tree, levels, sizes8, 8, root);
  Shutdown_Tree(tree);
  qm::console_record::Clear();
  // Takes the path, not a loaded tree, so the input file must still be on disk here.
  List_TreeFiles(path.c_str(), int(path.size()));
  qm::console_record::Clear();
  return 0;
}
