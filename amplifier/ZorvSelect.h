// amplifier/ZorvSelect.h
// The records of every board and probe position that has been used, swapped with the live
// records (state, register shadows, board variables, scale record, C-fast table) when the
// board or position changes; a few parameters common to all; and calibrations pinned
// (frozen) to their position.
//
// Each board has 17 slots: slot 0 the board's own state, slot p (1..16) probe position p.
// Position 0 (no probe position) shares slot 1 with position 1.
#pragma once
#include <cstdint>

#include "ZorvScale.h"
#include "ZorvTypes.h"

using InitBoardProc_ZorvSelect = void (*)();

void InitModule_ZorvSelect();
// Frees every stored block.
void Shutdown_ZorvSelect();
// The zero-based position sent to the selector: pos - 1 for a valid position, else 0.
int32_t GetSelectorIndex_ZorvSelect(uint8_t pos);
// Stores the live records for the active board and brings in those of board, calling
// initProc for a board that has none yet.
void ActivateBoard_ZorvSelect(uint8_t board, InitBoardProc_ZorvSelect initProc);
// The same for probe position pos of the active board; a position never used starts from
// the default state and calibration. The caller records pos as the state's Selector.
void ActivateSelector_ZorvSelect(uint8_t pos);
// Store the live records and pin the live calibration to the active position.
bool FreezeScale_ZorvSelect();
bool FreezeCFast_ZorvSelect();
void UnfreezeAll_ZorvSelect();
// Brings back the stored calibration of the active board and position.
void LoadScaleAndCFast_ZorvSelect();
// Copies the parameters common to all boards and positions from the live state to every
// stored one.
void SyncCommonParameters_ZorvSelect();
// The live record for the active board, the stored one for another board, or nullptr.
AmplifierState* GetStateAdr_ZorvSelect(uint8_t board);
namespace qm {
// The calibration in force for a board: the live one for the active board, for another the
// one stored with its present probe position, or nullptr when it has none stored.
const ScaleRecord* BoardScale(uint8_t board);
}  // namespace qm
// The live record for the active board and position, else the one stored in slot index
// (nullptr above 15 or when nothing is stored).
AmplifierState* GetSelectorStateAdr_ZorvSelect(uint8_t board, int32_t index);
