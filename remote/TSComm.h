#pragma once
// Batch communication as a service of the program: switched on and off from the configuration
// ("BatchCommKind" 1 receiver, 2 sender), the two file paths built from "BatchCommPath" (empty:
// the application's folder), one step of the channel on every pass of the main event filter,
// and the program's own command set offered every line before the transport commands.
#include <cstdint>

// Valid until this ProgramTime, the login key handed out by the login commands.
extern double KeyTimeout_TSComm;
extern uint16_t LoginKey_TSComm;
// The connection (region index 0 to 3) of this program as a receiver with several connections,
// else 0: the connection of the notices it sends.
extern int32_t TargetConnection_TSComm;
// Set once the controlling program's Shutdown has ended the program: an end that was asked
// for, also when it comes while the program is still starting.
extern bool ShutdownDone_TSComm;

// The login values, the channel, TSCommIO and TSCommProcs, in this order; once, in the fixed
// start-up order.
void InitModules_TSComm();
// Switches batch communication on (and answers a first block at once) or off after
// "BatchCommKind"; the start-up and the configuration window call it.
void Activate_TSComm();
// Starts the channel from the configuration (normalising the batch settings) and reports the
// start on the console.
bool Startup_TSComm();
// The orderly close of the channel; batch communication is off afterwards.
void Close_TSComm();
// One batch step: deferred data-file work of the command set, then one pass of the channel.
bool Process_TSComm();
bool Running_TSComm();
// The program's command set: TRUE when it recognised the command word of the current line and
// handled it; FALSE leaves the line to the transport commands.
bool Process_TSCommands();

namespace qm {
// Ends the program when the controlling program sends Shutdown: a call up to the main menus,
// which install their terminate command (InitModule_MainMenus); by default the main dialog loop
// is told to end.
using ProgramEndProc = void (*)();
extern ProgramEndProc ProgramEnd;
// nullptr puts the default back.
void SetProgramEnd(ProgramEndProc end);
void ResetProgramEnd();
}  // namespace qm
