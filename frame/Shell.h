#pragma once
// The console shell: the console's text buffer "List" and its title. Every console line of
// the program ends up in that buffer (TermIO writes it).
#include "BufferText.h"
#include "Graphics.h"

extern TextBuffer List_Shell;    // the buffer "List" in the directory "Shell"; nil without one
extern char ListTitle_Shell[32]; // "List"
struct TerminalRecord;
// The console's terminal; nil until it is made. stub: until Shell is built
extern TerminalRecord* RootTerminal_Shell;
// The procedure the console shell runs (installed by Run_Shell). stub: until Shell is built
using StartupProc = bool (*)();
extern StartupProc StartupProc_Shell;
extern GraphWindow RootWindow_Shell; // the console's window; nil until it is made

// Creates the directories "Shell" and "User" and the console buffer "List" (at most 20000
// lines); "User" becomes the default buffer directory.
void Initialize_Shell();
