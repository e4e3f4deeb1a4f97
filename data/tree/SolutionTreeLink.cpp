// data/tree/SolutionTreeLink.cpp
#include "SolutionTreeLink.h"

#include <cstring>

namespace qm {

namespace {

// The stored record sizes of root, solution and chemical.
int32_t StoredSizes_1[3] = {88, 160, 40};

bool DefineAsStored(TreePtr& tree, const char* heapName, int high) {
  tree = Define_Tree(heapName, high, 3, StoredSizes_1, 3, StoredSizes_1, 3, nullptr, nullptr,
                     nullptr);
  return tree != nullptr;
}

void NoRoot(void*) {}
void NoReport() {}

// Records carried as stored: the number is the record's first four bytes, the name the 80
// bytes after it, and two solutions are the same where their bytes are.
int32_t StoredIndex(const void* solution) {
  int32_t index = 0;
  if (solution) std::memcpy(&index, solution, sizeof index);
  return index;
}
void SetStoredIndex(void* solution, int32_t index) {
  if (solution) std::memcpy(solution, &index, sizeof index);
}
bool SameAsStored(void* a, void* b) {
  if (!a || !b || std::memcmp(a, b, size_t(StoredSizes_1[1])) != 0) return false;
  const int32_t n = Entries_Tree(a);
  if (n != Entries_Tree(b)) return false;
  for (int32_t i = 1; i <= n; ++i)
    if (std::memcmp(Get_Tree(a, i), Get_Tree(b, i), size_t(StoredSizes_1[2])) != 0) return false;
  return true;
}
bool SameNumberAside(void* a, void* b) {
  if (!a || !b) return false;
  const int32_t ia = StoredIndex(a);
  SetStoredIndex(a, StoredIndex(b));
  const bool same = SameAsStored(a, b);
  SetStoredIndex(a, ia);
  return same;
}
std::string StoredName(const void* solution) {
  if (!solution) return std::string();
  const char* name = static_cast<const char*>(solution) + 4;
  return std::string(name, strnlen(name, 80));
}
int32_t NoBase() { return 0; }

constexpr SolutionTreeLink kAsStored = {DefineAsStored, NoRoot,        NoReport,   StoredIndex,
                                        SetStoredIndex, SameNumberAside, StoredName, NoBase};

}  // namespace

SolutionTreeLink SolutionTrees = kAsStored;

void InstallSolutionTreeLink(const SolutionTreeLink& link) { SolutionTrees = link; }

void ResetSolutionTreeLink() { SolutionTrees = kAsStored; }

}  // namespace qm
