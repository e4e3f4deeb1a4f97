// data/ampl/AmplTree.cpp
#include "AmplTree.h"

#include <cstring>

#include "AmplTreeFile.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "TermIO.h"
#include "TreeTools.h"

// All zero until InitModule_AmplTree fills it, so that must run before DefineTree_AmplTree hands
// the sizes on.
int32_t RamSizes_AmplTree[3];

namespace {
void* Root() {
  TreeHandle* h = State_StimBase.CurrTree;
  return h && h->AmplTree ? h->AmplRoot : nullptr;
}
}  // namespace

void InitModule_AmplTree() {
  RamSizes_AmplTree[0] = int32_t(sizeof(AmplRootRecord));
  RamSizes_AmplTree[1] = int32_t(sizeof(AmplSeriesRecord));
  RamSizes_AmplTree[2] = int32_t(sizeof(AmplStateRecord));
}

// The name goes with the index of its last character, not its length: "AmplBuf.OR" has 10
// characters and gives 9.
bool DefineTree_AmplTree(TreePtr& tree, const char* heapName) {
  tree = Define_Tree(heapName, int(std::strlen(heapName)) - 1, 3, RamSizes_AmplTree, 3,
                     FileSizes_AmplTreeFile, 3, FileToRam_AmplTreeFile, RamToFile_AmplTreeFile,
                     RecordInit_AmplTreeFile);
  return tree != nullptr;
}

// The program's version text and the amplifier's name are filled in once the global state
// carries them.
void FillDefaultRoot_AmplTree(void* root) {
  if (!root) return;
  auto& r = *static_cast<AmplRootRecord*>(root);
  r.Version = 1000;
  r.ActiveAmplifier = Settings_Setup.ActiveAmpl;
  r.ADBoard = Settings_Setup.ADBoard;
  r.ProgramKind = uint8_t(ProgramKind_StimBase + 1);
}

// Linear search over children counted from 1; among equal keys the first one is returned.
void* GetSeries_AmplTree(int32_t key) {
  void* root = Root();
  for (int32_t i = 1; i <= Entries_Tree(root); ++i) {
    void* s = Get_Tree(root, i);
    if (static_cast<AmplSeriesRecord*>(s)->Key == key) return s;
  }
  return nullptr;
}

void* GetState_AmplTree(int32_t seriesKey, int32_t stateKey) {
  // Key 0 stands for no state, so a state stored under key 0 cannot be reached through here.
  if (stateKey == 0) return nullptr;
  void* series = GetSeries_AmplTree(seriesKey);
  for (int32_t i = 1; i <= Entries_Tree(series); ++i) {
    void* s = Get_Tree(series, i);
    if (static_cast<AmplStateRecord*>(s)->Key == stateKey) return s;
  }
  return nullptr;
}

void DeleteSeries_AmplTree(void* series) {
  void* root = Root();
  if (!root || !series) return;
  // The argument is a series of the data tree, not of this one; its AmplStateRef is the key to
  // look for.
  int32_t key = static_cast<SeriesRecord*>(series)->AmplStateRef;
  // Searched from the end, so among equal keys the last one goes. The return right after the
  // delete keeps the loop from going on with an outdated count.
  for (int32_t i = Entries_Tree(root); i >= 1; --i) {
    void* s = Get_Tree(root, i);
    if (static_cast<AmplSeriesRecord*>(s)->Key == key) {
      Delete_Tree(State_StimBase.CurrTree->AmplTree, s);
      return;
    }
  }
}

void TreeLoadResult_AmplTree() {
  if (LoadResult_AmplTreeFile == 2) WriteLine_TermIO(" \".amp\"-file swapped. ");
}
