// windows/SolChanger.h
// The "Solution Changer" window: up to 17 changer positions, each reached by a voltage on one
// DA channel, the digital output word or one digital output bit. Switching to a position (a
// click on its "Set" button or the protocol event "SolChanger") releases the outputs of the
// other positions, drives the chosen one and makes its solution the internal or external
// solution in use; the protocol event may also set a solution marker.
#pragma once
#include <cstdint>

#include "ModDialog.h"

struct SolChangerParams;

extern DialogRecord Dialog_SolChanger;

// One changer position.
struct ChangerPosition {
  double Voltage = 0;     // volts, for a DA kind
  int32_t Solution = 0;   // solution number in the solution base
  int32_t Digital = 0;    // the word written for the word kind, 0 .. 65535
  uint8_t Kind = 9;       // entry of the output list: 0..7 DA, 9 off, 11 word, 13..28 bits
  bool Internal = false;  // the pipette (internal) solution, else the bath (external) one
};

// The changer's section of the configuration file; always TRUE.
bool ProcessSettings_SolChanger(bool toDisk);

// Module initialisation, in the fixed start-up order; installs the runner's changer service.
void InitModule_SolChanger();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_SolChanger();

// Creates the window (which switches to position 0); TRUE when it exists afterwards.
bool Initialize_SolChanger();
// Rebuilds the changer's solution lists from the solution base.
void UpdateSolutionMenus_SolChanger();
// The window switcher's target; refused with an alert while the solution base is off.
void ToFront_SolChanger();
// Runs one "SolChanger" protocol event; a marker failure leaves its text in error. FALSE, told,
// when the changer has no such position or cannot switch now.
bool ExecuteEvent_SolChanger(const SolChangerParams& params, char* error, int errorHigh);

namespace qm::sol_changer {
inline constexpr int32_t kPositions = 17;
// Item numbers of position 0; position i is the number plus i.
enum Item : int32_t {
  kControl = 1, kConfigure = 2, kSet = 3, kSolIndex = 20, kSolList = 37, kSolIndexH = 54,
  kSolListH = 55, kDacKind = 56, kDacVolt = 73, kDigValue = 90, kInternal = 107,
  kSolutionCount = 124, kSolutionH = 125, kWindowSwitch = 142
};
// The position table, the shown and the stored counts, the current position.
ChangerPosition* Positions();
int32_t& ShownCount();
int32_t& StoredCount();
int32_t Current();
// The handlers as the window runs them.
void SwitchTo(int32_t position);
void ChangeCount(int32_t count);
void ShowPane(int32_t tab);
}  // namespace qm::sol_changer
