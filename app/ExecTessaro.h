#pragma once
// The application's start procedure, run by the console shell. It returns when the program is
// to end.

void Body_ExecTessaro();
// Registers the application's shutdown on the after-procedure stack, sets up the menu bar and
// the console window and runs the event loop until the program is to end. The result is
// ignored by the console shell.
bool StartQuellmar_ExecTessaro();
