// data/tree/SolutionTreeLink.cpp
#include "SolutionTreeLink.h"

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

constexpr SolutionTreeLink kAsStored = {DefineAsStored, NoRoot, NoReport};

}  // namespace

SolutionTreeLink SolutionTrees = kAsStored;

void InstallSolutionTreeLink(const SolutionTreeLink& link) { SolutionTrees = link; }

void ResetSolutionTreeLink() { SolutionTrees = kAsStored; }

}  // namespace qm
