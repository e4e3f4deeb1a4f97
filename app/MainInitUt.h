#pragma once
// The fixed order in which the program's modules are initialised and shut down.
#include <string>

void Body_MainInitUt();
// The modules every later one relies on: the interface defaults, serial ports, random
// numbers, the dialog framework and the program-wide state.
void InitFirstModules_MainInitUt();
// Every other module, after the program's identity is known.
void InitSecondModules_MainInitUt();
// The I/O control window reaches the control window and the window switcher through these.
void InstallIOControlsFrame_MainInitUt();
// Gives the configuration window the settings store, the terminate and the windows it opens.
void InstallSetupWindow_MainInitUt();
// Ends the run first (so that no polling loop touches a module that is gone), then shuts
// the modules down, the data file first and the dialog framework last. Every procedure of the
// list accepts a module that was never built. A data set that could not be stored on the way
// out ends the program with status 1.
void Shutdown_MainInitUt();
// What the program's end will do with the sweep being recorded, for the quit question
// ("sweep 1_2_1 records: the end breaks it off, keeping what was read."); empty when none
// records.
std::string RecordingAtTheEnd_MainInitUt();
// The program's end was asked for (Terminate_MainMenus, whatever asked): a series or protocol
// that runs gets a Break (a Stop already asked for stays), which StopRun_MainInitUt serves;
// the sweep being recorded is noted, to say at the end what was kept of it.
void BreakForTheEnd_MainInitUt();
// Ends a series or protocol still running as a stop ends it, while the data file is open: the
// unfinished sweep would otherwise stay in the file, empty or with the samples it never
// recorded. The program's end does this first, after serving a Stop or Break asked for before
// it. What became of the sweep being recorded when the end was asked for ("sweep 1_2_1 ended
// as a Break ends it: 5.012 s of it kept"; told in the notebook as well), or empty.
std::string StopRun_MainInitUt();
