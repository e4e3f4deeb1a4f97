#pragma once
// The console shell: the console's text buffer "List", its window and terminal, and the entry
// into the console shell that runs the application's start procedure. Every console line of
// the program ends up in "List" (TermIO writes it).
#include "ANSITerm.h"
#include "BufferText.h"
#include "Graphics.h"

using StartupProc = bool (*)();

extern TextBuffer List_Shell;          // the buffer "List" in the directory "Shell"; nil without one
extern char ListTitle_Shell[32];       // "List"
extern GraphWindow RootWindow_Shell;   // the console's window; nil until it is made
extern TerminalRecord* RootTerminal_Shell;  // the console's terminal; nil until it is made
extern StartupProc StartupProc_Shell;  // what the console shell runs

void Body_Shell();
// Creates the directories "Shell" and "User" and the console buffer "List" (at most 20000
// lines; "User" becomes the default buffer directory), then the console window and terminal.
// Without the buffers there is no console and start-up goes on.
void Initialize_Shell();
// Arrow cursor, then the console shell with the start procedure; its result is ignored.
void Run_Shell(StartupProc startup);

namespace qm {
// Closes the console's terminal and window (their records live in the buffer pool) and clears
// every reference to them.
void CloseConsole();
}  // namespace qm
