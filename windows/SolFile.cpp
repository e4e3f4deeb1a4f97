#include "SolFile.h"
#include "WindowsHooks.h"

// stub: until SolFile is built
DialogRecord Dialog_SolFile = {};

bool DefineSolTree_SolFile(TreePtr& tree) {
  // stub: until SolFile is built; a one-level tree with an empty root.
  static const int32_t sizes[1] = {16};
  tree = Define_Tree("SolBuf.OR", 1, sizes, sizes, nullptr, nullptr, nullptr);
  return tree != nullptr;
}

void DefaultSolRoot_SolFile(void*) {
  // stub: until SolFile is built
}

// stub: until SolFile is built
void InitAllModules_SolFile() { qm::InstallSolutionHooks(); }

// stub: until SolFile is built
void Shutdown_SolFile() {}

// stub: until SolFile is built
bool Save_SolFile() {
  return true;
}

// stub: until SolFile is built
bool Initialize_SolFile() {
  return true;
}

// stub: until SolFile is built
void Edit_SolFile() {}
