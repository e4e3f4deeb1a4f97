// amplifier/ZorvSelect.cpp
#include "ZorvSelect.h"

#include <cstring>
#include <memory>
#include <new>

#include "ZorvAmpBase.h"
#include "ZorvAuto.h"
#include "ZorvPanel.h"
#include "ZorvScale.h"
#include "ZorvScaleFiles.h"
#include "ZorvSet.h"

namespace {

// Keeps a stored copy of the amplifier's live records for each board and probe position in use and
// exchanges them when either changes. A switch first stores the live records under the board and
// position named in the live state, then copies in those of the target or sets up new ones. Slot 0
// of a board has its latest state, while calibrations are kept only in the position slots.
// Parameters common to the boards are taken from board 0, slot 0, after a switch. The address
// functions give the live record for what is active, since its stored copy may be out of date.
constexpr int32_t kBoards = 8;
constexpr int32_t kSlots = 17;

// One slot's copy of the live records. Frozen protects Scale and CFast from plain stores; State,
// Board and Shadows are still renewed.
struct Block {
  AmplifierState State;
  ZorvBoardState Board;
  uint16_t Shadows[Registers_ZorvSet];
  ScaleRecord Scale;
  CFastTable CFast;
  bool Frozen;
};

// Blocks are allocated on first use; a null entry means that nothing has been stored there.
std::unique_ptr<Block> BoardStates_4[kBoards][kSlots];

// With four positions, 3 gives slot 3, while 0 and 5 both give slot 1. The result is never 0,
// which belongs to the board itself.
int32_t SlotOf(uint8_t pos) {
  return pos >= 1 && int32_t(pos) <= MaxSelectors_ZorvAmpBase && pos < kSlots ? pos : 1;
}

bool AllocateState_16(int32_t board, int32_t slot) {
  auto& entry = BoardStates_4[board][slot];
  if (entry) return true;
  // The braces zero the block, so a new one starts unfrozen. If memory runs out the entry stays
  // null and the caller gets false.
  entry.reset(new (std::nothrow) Block{});
  return entry != nullptr;
}

Block* Stored(int32_t board, int32_t slot) {
  if (board < 0 || board >= kBoards || slot < 0 || slot >= kSlots) return nullptr;
  return BoardStates_4[board][slot].get();
}

void CopyCommon(AmplifierState& to, const AmplifierState& from) {
  to.AutoCSlowAmplitude = from.AutoCSlowAmplitude;
  to.AutoCSlowCycles = from.AutoCSlowCycles;
  to.AutoCSlowTimeout = from.AutoCSlowTimeout;
  to.SearchDelay = from.SearchDelay;
  to.CommonFlag = from.CommonFlag;
  to.RefGainTrimOn = from.RefGainTrimOn;
}

// Does nothing until board 0 has been stored once, and leaves the master record itself alone.
void SetCommonParameters_14(AmplifierState* state) {
  const Block* master = Stored(0, 0);
  if (state != nullptr && master != nullptr && state != &master->State)
    CopyCommon(*state, master->State);
}

bool StoreState_17(bool freezeScale, bool freezeCFast) {
  const int32_t b = State_ZorvTypes.Board;
  if (b >= kBoards) return false;
  const int32_t s = SlotOf(State_ZorvTypes.Selector);
  // Both blocks must exist before anything is copied, so a failed allocation leaves the stored
  // contents unchanged.
  if (!AllocateState_16(b, 0) || !AllocateState_16(b, s)) return false;
  for (int32_t slot : {0, s}) {
    Block& k = *BoardStates_4[b][slot];
    k.State = State_ZorvTypes;
    k.Board = BoardState_ZorvAmpBase;
    std::memcpy(k.Shadows, SwitchState_ZorvSet, sizeof k.Shadows);
  }
  Block& k = *BoardStates_4[b][s];
  const bool mark = freezeScale || freezeCFast;
  // On a plain store both flags are false: an unfrozen slot takes over both live calibrations and
  // stays unfrozen, a frozen one keeps what it has.
  if (freezeScale || !k.Frozen) {
    k.Scale = Scale_ZorvScale;
    k.Frozen = mark;
  }
  if (freezeCFast || !k.Frozen) {
    k.CFast = CFastTable_ZorvAuto;
    k.Frozen = mark;
  }
  return true;
}

}  // namespace

void InitModule_ZorvSelect() {
  for (auto& board : BoardStates_4)
    for (auto& slot : board) slot.reset();
}

void Shutdown_ZorvSelect() { InitModule_ZorvSelect(); }

int32_t GetSelectorIndex_ZorvSelect(uint8_t pos) {
  return pos >= 1 && int32_t(pos) <= MaxSelectors_ZorvAmpBase ? pos - 1 : 0;
}

void ActivateBoard_ZorvSelect(uint8_t board, InitBoardProc_ZorvSelect initProc) {
  if (board >= kBoards) return;
  AmplifierState& live = State_ZorvTypes;
  const uint8_t saved = live.Board;
  // The store uses live.Board as its key, so the new number may not be entered before it.
  if (board != saved && StoreState_17(false, false)) {
    if (const Block* k = Stored(board, 0)) {
      live = k->State;
      BoardState_ZorvAmpBase = k->Board;
      std::memcpy(SwitchState_ZorvSet, k->Shadows, sizeof k->Shadows);
      // The selector looked up is that of the board just brought in, because live was replaced
      // above.
      if (const Block* cal = Stored(board, SlotOf(live.Selector))) {
        Scale_ZorvScale = cal->Scale;
        CFastTable_ZorvAuto = cal->CFast;
      } else {
        // An empty date marks the calibration as one of unknown date.
        Scale_ZorvScale.CalibrationDate[0] = 0;
      }
    } else {
      live.Board = board;
      // initProc runs with the new board number already in the live state, so that it can set up
      // that board.
      if (initProc != nullptr) initProc();
      State_ZorvTypes.Board = saved;
    }
  }
  State_ZorvTypes.Board = board;
  // The stored state may carry old common parameters. Changes made while a board other than 0 is
  // active last through a switch only if SyncCommonParameters_ZorvSelect has run before.
  SetCommonParameters_14(&State_ZorvTypes);
  ZorvBoardState& bs = BoardState_ZorvAmpBase;
  if (!bs.SetUp) {
    bs.SetUp = true;
    bs.ImonAdc1 = State_ZorvTypes.ImonAdc;
    bs.ImonAdc2 = State_ZorvTypes.ImonAdc;
  }
}

void ActivateSelector_ZorvSelect(uint8_t pos) {
  AmplifierState& live = State_ZorvTypes;
  const int32_t from = SlotOf(live.Selector), to = SlotOf(pos);
  const int32_t b = live.Board;
  // Slots are compared, not positions, so going from 0 to 1 exchanges nothing.
  if (from != to && StoreState_17(false, false)) {
    if (const Block* k = Stored(b, to)) {
      Scale_ZorvScale = k->Scale;
      CFastTable_ZorvAuto = k->CFast;
      std::memcpy(SwitchState_ZorvSet, k->Shadows, sizeof k->Shadows);
      live = k->State;
    } else {
      CFastTable_ZorvAuto = CFastTable{};
      // Some settings of the live state are handed over so that they carry on at the new position.
      InitializeState_ZorvPanel(live, uint8_t(b), live.EEPROMKind, pos, live.VrefX2,
                                live.CFastHigh, live.RefGainTrimOn);
      LoadDefaults_ZorvScale();
    }
  }
  SetCommonParameters_14(&State_ZorvTypes);
}

bool FreezeScale_ZorvSelect() { return StoreState_17(true, false); }

bool FreezeCFast_ZorvSelect() { return StoreState_17(false, true); }

// Stored calibrations stay as they are for now; the next store to a slot replaces them with the
// live ones.
void UnfreezeAll_ZorvSelect() {
  for (auto& board : BoardStates_4)
    for (auto& slot : board)
      if (slot) slot->Frozen = false;
}

// Live calibration changes that were not stored are lost; at a frozen position the pinned values
// return.
void LoadScaleAndCFast_ZorvSelect() {
  if (const Block* k = Stored(State_ZorvTypes.Board, SlotOf(State_ZorvTypes.Selector))) {
    Scale_ZorvScale = k->Scale;
    CFastTable_ZorvAuto = k->CFast;
  }
}

void SyncCommonParameters_ZorvSelect() {
  // The master gets the live values first, because the loop below copies from it and not from the
  // live state.
  if (Block* master = Stored(0, 0)) CopyCommon(master->State, State_ZorvTypes);
  for (int32_t i = 0; i < ZorvBoards_ZorvAmpBase && i < kBoards; ++i) {
    if (MaxSelectors_ZorvAmpBase < 2) {
      SetCommonParameters_14(GetStateAdr_ZorvSelect(uint8_t(i)));
    } else {
      for (int32_t j = 0; j < MaxSelectors_ZorvAmpBase; ++j)
        SetCommonParameters_14(GetSelectorStateAdr_ZorvSelect(uint8_t(i), j));
    }
  }
}

AmplifierState* GetStateAdr_ZorvSelect(uint8_t board) {
  if (board >= kBoards) return nullptr;
  if (board == State_ZorvTypes.Board) return &State_ZorvTypes;
  Block* k = Stored(board, 0);
  return k ? &k->State : nullptr;
}

const ScaleRecord* qm::BoardScale(uint8_t board) {
  if (board >= kBoards) return nullptr;
  if (board == State_ZorvTypes.Board) return &Scale_ZorvScale;
  const Block* k = Stored(board, 0);
  // Slot 0 has no calibration of its own, so the way leads through the selector in the board's
  // stored state to the position slot.
  const Block* cal = k ? Stored(board, SlotOf(k->State.Selector)) : nullptr;
  return cal ? &cal->Scale : nullptr;
}

AmplifierState* GetSelectorStateAdr_ZorvSelect(uint8_t board, int32_t index) {
  if (board >= kBoards || index < 0 || index > 15) return nullptr;
  if (board == State_ZorvTypes.Board && index == State_ZorvTypes.Selector)
    return &State_ZorvTypes;
  Block* k = Stored(board, index);
  return k ? &k->State : nullptr;
}
