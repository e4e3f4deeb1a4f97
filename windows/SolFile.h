#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_SolFile;

#include "Tree.h"

// Defines the solution tree of a data file; FALSE when it cannot be defined.
bool DefineSolTree_SolFile(TreePtr& tree);
// Fills a new solution-tree root: version 1000 and the solution base's name.
void DefaultSolRoot_SolFile(void* root);
