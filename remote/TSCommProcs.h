#pragma once
// The batch channel's commands and notices about the data tree, the sequences, the markers, the
// protocols and the imaging link.

// When batch notices are enabled and a data file is open, writes "TargetSelected  " with the
// current target's path to the batch output file.
void NotifyExternal_TSCommProcs();

// Serves the command word of the current batch line, one of the sequence, marker, protocol,
// data-tree and imaging words of the program's command set.
void Command_TSCommProcs();

// Resets the module.
void InitModule_TSCommProcs();
