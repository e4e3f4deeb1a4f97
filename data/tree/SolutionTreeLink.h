// data/tree/SolutionTreeLink.h
// The solution tree of a data file as the data file controller sees it. The solution records
// and their converter belong to the solution modules above this layer; they install how such a
// tree is defined, how a new root is filled and what is reported after a load
// (InstallSolutionTreeLink, when they initialise). Until then a set's solution tree is carried
// as it is stored: records of 88, 160 and 40 bytes, read and written unchanged.
#pragma once
#include <cstdint>

#include "Tree.h"

namespace qm {

struct SolutionTreeLink {
  // Defines a solution tree in the named heap ("SolBuf.OR" for the open set, "SolMergeBuf.OR"
  // for a merged one); FALSE when it cannot be defined.
  bool (*define)(TreePtr& tree, const char* heapName, int high);
  // Fills the root that a set without one gets.
  void (*fillRoot)(void* root);
  // Told after the open set's solution tree was read.
  void (*loaded)();
};

extern SolutionTreeLink SolutionTrees;

void InstallSolutionTreeLink(const SolutionTreeLink& link);
void ResetSolutionTreeLink();

}  // namespace qm
