#pragma once
// The program body: module bodies, start-up, the console shell and shutdown, run once from
// the process entry.

// The process arguments as the entry received them.
extern int arg_c;
extern char** arg_v;
extern char** envp;

// Runs once: the bodies of MacEnv and Shell, Initialize_MacEnv, the console shell with the
// program's start procedure, Shutdown_MacEnv.
void Body_Startup();

namespace qm {
// The entry's work: keeps the arguments, builds the command line from them, runs the program
// body; returns the process result (0).
int RunProgram(int argc, char** argv, char** env);
// The status RunProgram returns (0 until set): a start that ends before the main loop sets it
// non-zero.
void SetExitStatus(int status);
int ExitStatus();
}  // namespace qm
