#pragma once
// The conversion of version-8 data files, and of version-8 stimulus trees into the current
// stimulus tree.
#include "Tree.h"

// Converts a version-8 ".pgf"/".pul" pair into new stimulus and data trees; with store the old
// files are kept under their "_v8" names and the new trees stored under the old names.
bool PulAndPgf_Convert8to9(const char* pgfPath, const char* pulPath, TreePtr& stimTree,
                           void*& stimRoot, TreePtr& dataTree, void*& dataRoot, bool store);

// Creates the root of the current stimulus tree newTree (which must be empty), fills it with
// the pool defaults and converts every sequence of the version-8 root into a stimulation, in
// order, so that the k-th old sequence becomes the k-th stimulation. FALSE at the first record
// that cannot be created; what was made stays in newTree.
bool ConvertStimRoot_12(void* oldRoot, TreePtr newTree, void*& newRoot);

// Module initialisation, in the fixed start-up order.
void InitOldModules_Convert8to9();
