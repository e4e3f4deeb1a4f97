#pragma once
// The keypad editor's command interpreter and the console shell.
// stub: until Editor is built (only the start-up and the console shell)

// Sets the editor's initial state; called once while the console is made.
void Initialize_Editor();
// The console shell: clears the key state, pulls the clipboard into the paste buffer and runs
// the start procedure that Run_Shell installed; returns when it returns.
void EditShell_Editor();
