#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_SolFile;

#include "Tree.h"

// Defines the solution tree of a data file; FALSE when it cannot be defined.
bool DefineSolTree_SolFile(TreePtr& tree);
// Fills a new solution-tree root: version 1000 and the solution base's name.
void DefaultSolRoot_SolFile(void* root);

// Module initialisation, in the fixed start-up order.
void InitAllModules_SolFile();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_SolFile();

// Stores the solution base; TRUE on success.
bool Save_SolFile();
bool Initialize_SolFile();
void Edit_SolFile();
