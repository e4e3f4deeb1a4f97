// Feeds arbitrary bytes to the solution tree loader, then reads every loaded solution back the
// way the solution base and its editor do: the lookup by index, the label and the Igor label.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "Alert.h"
#include "Buffer.h"
#include "EncodeUt.h"
#include "SolFile.h"
#include "SolutionDialog.h"
#include "StimBase.h"
#include "TermIO.h"
#include "TreeFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = "/tmp/qm-solfuzz-" + std::to_string(getpid()) + ".sol";
  static bool once = [] {
    InitModule_Buffer();
    InitModule_EncodeUt();
    InitModule_Solution();
    InitModule_SolutionFile();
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
  TreePtr tree = Define_Tree("SolBaseBuf.OR", Levels_Solution, RamSizes_Solution,
                             FileSizes_SolutionFile, FileToRam_SolutionFile,
                             RamToFile_SolutionFile, RecordInit_SolutionFile);
  int32_t levels = 0, sizes[MaxLevels_Tree];
  void* root = nullptr;
  if (Load_TreeFiles(path.c_str(), int(path.size()), nullptr, tree, levels, sizes,
                     MaxLevels_Tree, root) == 0 &&
      root != nullptr) {
    for (int32_t i = 1; i <= Entries_Tree(root); ++i) {
      auto* s = static_cast<SolutionRecord*>(Get_Tree(root, i));
      SolutionRecord* found = nullptr;
      (void)Locate_SolFile(root, s->Index, found);
      (void)qm::solution_dialog::LabelLines(s);
      (void)qm::solution_dialog::IgorLabelLines(s);
    }
  }
  Shutdown_Tree(tree);
  qm::console_record::Clear();
  return 0;
}
