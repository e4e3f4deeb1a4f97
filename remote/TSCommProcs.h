#pragma once
// The batch channel's commands and notices about the data tree.

// When batch notices are enabled and a data file is open, writes "TargetSelected  " with the
// current target's path to the batch output file.
void NotifyExternal_TSCommProcs();

// Resets the module.
void InitModule_TSCommProcs();
