#pragma once
#include <cstdint>

// The global program state (only the flags the settings read so far).
struct StateRecord {
  bool GLPMode;    // good-laboratory-practice mode
  bool NoHardware; // hardware off: analysis program, data file on the command line, start dialog
};

extern StateRecord State_StimBase;
extern int32_t ProgramKind_StimBase; // 0 to 3
extern bool AmplOnly_StimBase;       // amplifier-only variant

extern char TextVersion_StimBase[40]; // the program's version text
