// data/tree/SolutionTreeLink.h
// The solution tree of a data file as the data file controller sees it. The solution records
// and their converter belong to the solution modules above this layer; they install how such a
// tree is defined, how a new root is filled and what is reported after a load
// (InstallSolutionTreeLink, when they initialise). Until then a set's solution tree is carried
// as it is stored: records of 88, 160 and 40 bytes, read and written unchanged.
#pragma once
#include <cstdint>
#include <string>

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
  // A solution record (level 1) of such a tree: its number, and a new one for it.
  int32_t (*index)(const void* solution);
  void (*setIndex)(void* solution, int32_t index);
  // Two solutions hold the same record and the same chemicals (their numbers aside).
  bool (*same)(void* a, void* b);
  // The solution's name, as the Parameters window shows it.
  std::string (*name)(const void* solution);
  // The largest number of the solution base's solutions (0: none, or no base): a number a set
  // gives a solution of its own must not be taken by a base solution a later series records with.
  int32_t (*largestBaseIndex)();
};

extern SolutionTreeLink SolutionTrees;

void InstallSolutionTreeLink(const SolutionTreeLink& link);
void ResetSolutionTreeLink();

}  // namespace qm
