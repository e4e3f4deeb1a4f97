// amplifier/ZorvSelect.cpp
#include "ZorvSelect.h"

#include <cstring>
#include <memory>

#include "ZorvAmpBase.h"
#include "ZorvScale.h"
#include "ZorvSet.h"

namespace {

// One board's records, without probe positions or frozen calibrations.
struct Block {
  AmplifierState State;
  ZorvBoardState Board;
  uint16_t Shadows[Registers_ZorvSet];
  ScaleRecord Scale;
};

std::unique_ptr<Block> Blocks[8];
uint8_t Active = 0;

void Store() {
  const uint8_t b = State_ZorvTypes.Board;
  if (b > 7) return;
  if (!Blocks[b]) Blocks[b] = std::make_unique<Block>();
  Block& k = *Blocks[b];
  k.State = State_ZorvTypes;
  k.Board = BoardState_ZorvAmpBase;
  std::memcpy(k.Shadows, SwitchState_ZorvSet, sizeof k.Shadows);
  k.Scale = Scale_ZorvScale;
}

}  // namespace

// stub: until ZorvSelect is built
void InitModule_ZorvSelect() {
  for (auto& b : Blocks) b.reset();
  Active = 0;
}

// stub: until ZorvSelect is built; keeps one set of records per board.
void ActivateBoard_ZorvSelect(uint8_t board, InitBoardProc_ZorvSelect initProc) {
  if (board > 7) return;
  const uint8_t saved = Active;
  if (board != saved) {
    Store();
    if (Blocks[board]) {
      const Block& k = *Blocks[board];
      State_ZorvTypes = k.State;
      BoardState_ZorvAmpBase = k.Board;
      std::memcpy(SwitchState_ZorvSet, k.Shadows, sizeof k.Shadows);
      Scale_ZorvScale = k.Scale;
    } else {
      State_ZorvTypes.Board = board;
      if (initProc) initProc();
      State_ZorvTypes.Board = board;
    }
  }
  Active = board;
  State_ZorvTypes.Board = board;
  if (!BoardState_ZorvAmpBase.SetUp) {
    BoardState_ZorvAmpBase.SetUp = true;
    BoardState_ZorvAmpBase.ImonAdc1 = State_ZorvTypes.ImonAdc;
    BoardState_ZorvAmpBase.ImonAdc2 = State_ZorvTypes.ImonAdc;
  }
}

// stub: until ZorvSelect is built
AmplifierState* GetStateAdr_ZorvSelect(uint8_t board) {
  if (board > 7) return nullptr;
  if (board == Active) return &State_ZorvTypes;
  return Blocks[board] ? &Blocks[board]->State : nullptr;
}
