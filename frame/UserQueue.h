#pragma once
// Procedures to run when the program ends, after the application's start procedure has
// returned: a stack of 50 slots, run from the last slot to the first.

using AfterProc = void (*)();

constexpr int AfterSlots_UserQueue = 50;

void Body_UserQueue();
// Empties all slots.
void InitModule_UserQueue();
// Puts the procedure into the lowest free slot; TRUE also when it is already installed.
// FALSE when all 50 slots are in use.
bool InstallAfterProc_UserQueue(AfterProc proc);
// Empties every slot holding the procedure; TRUE when at least one did.
bool RemoveAfterProc_UserQueue(AfterProc proc);
// Runs the slots from 49 down to 0, emptying each after its procedure has run.
void ExecuteAfterStack_UserQueue();
