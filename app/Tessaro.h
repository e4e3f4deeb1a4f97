#pragma once
// The main module: the run procedure of every program kind and the main event filter, the one
// place from which the protocol runner, the batch channel and the periodic tasks of the
// hardware modules are driven.
#include <cstdint>

#include "ANSIBase.h"

struct TerminalRecord;
struct DialogRecord;

void Body_Tessaro();
// Records the program kind, initialises every module, logs in, loads the configuration, shows
// the start dialog or runs the full start-up, then runs the main loop until the program ends.
// FALSE when the login or the configuration was refused; TRUE otherwise, also when the full
// start-up failed later (the main loop is then never entered).
bool Run_Tessaro(uint8_t kind, bool amplOnly);

namespace qm::tessaro {
// The main event filter, on every pass of the main loop (fromMainLoop TRUE) and of the nested
// polls of long operations; key code 1 marks the event consumed.
void MainEventFilter(TerminalRecord* terminal, DialogRecord* dialog, KeyCode& key,
                     uint8_t& character, ModifierSet& modifiers, bool fromMainLoop);
// Called instead of the main loop (tests run the start without entering it).
using MainLoopProc = void (*)();
void SetMainLoopForTests(MainLoopProc loop);
}  // namespace qm::tessaro
