// frame/MacEnv.h
// The program's environment: the terminated flag and the fatal start-up report.
#pragma once
#include <cstddef>

extern bool Terminated_MacEnv;

void Terminate_MacEnv();
// Shows the message (when not empty) and sets the terminated flag; returns to its caller.
void AlertAndExit_MacEnv(const char* message, int high);
template <std::size_t N> void AlertAndExit_MacEnv(const char (&message)[N]) {
  AlertAndExit_MacEnv(message, int(N) - 1);
}

// Program environment: names and the factor from layout units to screen pixels.

extern char ShortName_MacEnv[40];
extern char LongName_MacEnv[40];
// Multiplies window places and sizes given in layout units; 1.0 unless window scaling is on.
extern double ScreenFactor_MacEnv;

// The event being handled by the program's loop (mouse readers look at its position).
// stub: until MacEnv is built
#include "Events.h"
extern qm::platform::Event theEvent_MacEnv;

// Procedures without arguments (quit procedure, menu item procedures).
using Proc_MacEnv = void (*)();

// Run by the platform's quit event; Terminate_MacEnv until the File menu installs its own.
// stub: until MacEnv is built
extern Proc_MacEnv QuitProc_MacEnv;
// Every menu item name begins with its menu's name ("CombinedNames.On").
// stub: until MacEnv is built
extern bool CombinedNames_MacEnv;
// TRUE while the program is not the front process (the event fetch keeps it).
extern bool gInBackground_MacEnv;
// The about box; installed as a menu procedure. Counts its showings until it is built.
void AboutLogo_MacEnv();
// stub: until MacEnv is built
extern int StubAboutShown_MacEnv;
