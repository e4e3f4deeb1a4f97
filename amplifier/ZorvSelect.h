// amplifier/ZorvSelect.h
// The records of every board and probe position that has been used, swapped with the live
// records when the board or position changes.
#pragma once
#include <cstdint>

#include "ZorvTypes.h"

using InitBoardProc_ZorvSelect = void (*)();

void InitModule_ZorvSelect();
// Stores the live records for the active board and brings in those of board, calling
// initProc for a board that has none yet.
void ActivateBoard_ZorvSelect(uint8_t board, InitBoardProc_ZorvSelect initProc);
// The live record for the active board, the stored one for another board, or nullptr.
AmplifierState* GetStateAdr_ZorvSelect(uint8_t board);
