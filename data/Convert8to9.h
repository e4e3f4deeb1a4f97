#pragma once
// The conversion of version-8 data files.
#include "Tree.h"

// Converts a version-8 ".pgf"/".pul" pair into new stimulus and data trees; with store the old
// files are kept under their "_v8" names and the new trees stored under the old names.
bool PulAndPgf_Convert8to9(const char* pgfPath, const char* pulPath, TreePtr& stimTree,
                           void*& stimRoot, TreePtr& dataTree, void*& dataRoot, bool store);

// Module initialisation, in the fixed start-up order.
void InitOldModules_Convert8to9();
