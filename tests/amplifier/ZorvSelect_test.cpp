// The stored records of boards and probe positions: what a switch stores and brings back,
// shared slots, frozen calibrations and the parameters common to all.
#include "ZorvSelect.h"

#include <cstring>

#include "ZorvAmpBase.h"
#include "ZorvAuto.h"
#include "ZorvScale.h"
#include "ZorvSet.h"
#include "ZorvTypes.h"

#include <gtest/gtest.h>

namespace {

// Counts the calls of NewBoard, which tells a first activation from a return to a stored record.
int NewBoards = 0;
uint8_t BoardDuringInit = 255;

// Passed to ActivateBoard_ZorvSelect as the setup of a board that has no record yet. It overwrites
// live values on purpose: AutoCSlowCycles goes to 0 here, so the 3 found after the switch must
// have been put back from board 0 once the callback had run.
void NewBoard() {
  ++NewBoards;
  // Noted inside the callback, because the switch has to set the new board number before it calls.
  BoardDuringInit = State_ZorvTypes.Board;
  std::memset(&BoardState_ZorvAmpBase, 0, sizeof BoardState_ZorvAmpBase);
  State_ZorvTypes.VHold = 0;
  State_ZorvTypes.AutoCSlowCycles = 0;
  LoadDefaults_ZorvScale();
}

class ZorvSelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_ZorvAmpBase();
    InitModule_ZorvSet();
    InitModule_ZorvSelect();
    // The live records are cleared after the modules are initialised, so a test starts from zeros
    // whatever the init calls leave in them. The scale defaults are loaded afterwards for the same
    // reason.
    std::memset(&State_ZorvTypes, 0, sizeof State_ZorvTypes);
    std::memset(&BoardState_ZorvAmpBase, 0, sizeof BoardState_ZorvAmpBase);
    CFastTable_ZorvAuto = CFastTable{};
    LoadDefaults_ZorvScale();
    ZorvBoards_ZorvAmpBase = 2;
    NewBoards = 0;
  }
  void TearDown() override { Shutdown_ZorvSelect(); }
  AmplifierState& s = State_ZorvTypes;
};

TEST_F(ZorvSelectTest, BoardsKeepTheirRecordsAcrossASwitch) {
  s.VHold = 0.01;
  s.ImonAdc = 6;
  s.AutoCSlowCycles = 3;
  SwitchState_ZorvSet[5] = 7;
  BoardState_ZorvAmpBase.VCRsFraction = 0.3;
  Scale_ZorvScale.Ranges[0].Gain = 1;
  CFastTable_ZorvAuto.Words[0] = 2;
  EXPECT_EQ(GetStateAdr_ZorvSelect(1), nullptr);

  ActivateBoard_ZorvSelect(1, NewBoard);
  EXPECT_EQ(NewBoards, 1);
  EXPECT_EQ(BoardDuringInit, 1);
  EXPECT_EQ(s.Board, 1);
  EXPECT_EQ(s.AutoCSlowCycles, 3) << "common parameters come from board 0";
  EXPECT_TRUE(BoardState_ZorvAmpBase.SetUp);
  // NewBoard cleared this record, so SetUp and ImonAdc1 are filled in after the callback; the 6 is
  // the ImonAdc set while board 0 was active.
  EXPECT_EQ(BoardState_ZorvAmpBase.ImonAdc1, 6);
  ASSERT_NE(GetStateAdr_ZorvSelect(0), nullptr);
  EXPECT_EQ(GetStateAdr_ZorvSelect(0)->VHold, 0.01);
  EXPECT_NE(GetSelectorStateAdr_ZorvSelect(0, 1), nullptr) << "slot of position 0";
  EXPECT_EQ(GetSelectorStateAdr_ZorvSelect(1, 1), nullptr) << "board 1 not stored yet";
  // For the active board the address is that of the live record, not of a stored copy, so what it
  // points to changes with the next switch.
  EXPECT_EQ(GetStateAdr_ZorvSelect(1), &s);

  s.VHold = 0.02;
  SwitchState_ZorvSet[5] = 9;
  Scale_ZorvScale.Ranges[0].Gain = 5;
  ActivateBoard_ZorvSelect(0, NewBoard);
  // Still 1: board 0 has a record, so it is restored without the callback.
  EXPECT_EQ(NewBoards, 1);
  EXPECT_EQ(s.Board, 0);
  EXPECT_EQ(s.VHold, 0.01);
  EXPECT_EQ(SwitchState_ZorvSet[5], 7);
  EXPECT_EQ(BoardState_ZorvAmpBase.VCRsFraction, 0.3);
  EXPECT_EQ(Scale_ZorvScale.Ranges[0].Gain, 1);
  EXPECT_EQ(CFastTable_ZorvAuto.Words[0], 2);
  ASSERT_NE(GetStateAdr_ZorvSelect(1), nullptr);
  // The switch back stored board 1 on the way out, including the VHold of 0.02 set after its
  // setup.
  EXPECT_EQ(GetStateAdr_ZorvSelect(1)->VHold, 0.02);

  ActivateBoard_ZorvSelect(1, NewBoard);
  EXPECT_EQ(Scale_ZorvScale.Ranges[0].Gain, 5);
  ActivateBoard_ZorvSelect(8, NewBoard);  // no such board
  EXPECT_EQ(s.Board, 1);
}

TEST_F(ZorvSelectTest, PositionsZeroAndOneShareASlot) {
  MaxSelectors_ZorvAmpBase = 8;
  // The live position is 0 after SetUp and shares its slot with position 1, so this switch leaves
  // no slot and stores nothing.
  ActivateSelector_ZorvSelect(1);
  EXPECT_EQ(GetStateAdr_ZorvSelect(1), nullptr);
  EXPECT_EQ(GetSelectorStateAdr_ZorvSelect(0, 1), nullptr) << "nothing was stored";
  EXPECT_EQ(GetSelectorIndex_ZorvSelect(0), 0);
  // With 8 positions, position 8 has index 7, one less than its number; 9 lies beyond the maximum
  // and falls back to index 0.
  EXPECT_EQ(GetSelectorIndex_ZorvSelect(8), 7);
  EXPECT_EQ(GetSelectorIndex_ZorvSelect(9), 0);
}

TEST_F(ZorvSelectTest, AFrozenCalibrationComesBackToItsPosition) {
  MaxSelectors_ZorvAmpBase = 16;
  // The position is written after the switch, not before, so that during the switch the live state
  // still names the position being left.
  auto go = [&](uint8_t pos) {
    ActivateSelector_ZorvSelect(pos);
    s.Selector = pos;
  };
  go(2);
  EXPECT_EQ(s.Selector, 2);
  EXPECT_EQ(s.Board, 0);
  Scale_ZorvScale.Ranges[1].Gain = 111;
  // Freezing keeps the 111 in the block of position 2. The 222 written next exists only in the
  // live scale and is lost when the position is left.
  ASSERT_TRUE(FreezeScale_ZorvSelect());
  Scale_ZorvScale.Ranges[1].Gain = 222;
  go(3);
  EXPECT_EQ(Scale_ZorvScale.Ranges[1].Gain, 5.0e8) << "a new position starts from the defaults";
  go(2);
  EXPECT_EQ(Scale_ZorvScale.Ranges[1].Gain, 111);

  // Unfrozen, a block takes the live calibration on every store.
  UnfreezeAll_ZorvSelect();
  // With the block unfrozen, leaving position 2 stores the live 333, and the return brings it
  // back.
  Scale_ZorvScale.Ranges[1].Gain = 333;
  go(3);
  go(2);
  EXPECT_EQ(Scale_ZorvScale.Ranges[1].Gain, 333);

  // Freezing the C-fast table pins both on an unfrozen block.
  CFastTable_ZorvAuto.Words[5] = 1;
  ASSERT_TRUE(FreezeCFast_ZorvSelect());
  CFastTable_ZorvAuto.Words[5] = 2;
  Scale_ZorvScale.Ranges[1].Gain = 444;
  // Loads the block without a change of position. The live values were altered after the freeze,
  // so Words[5] goes from 2 back to 1 and the gain from 444 back to 333.
  LoadScaleAndCFast_ZorvSelect();
  EXPECT_EQ(CFastTable_ZorvAuto.Words[5], 1);
  EXPECT_EQ(Scale_ZorvScale.Ranges[1].Gain, 333);

  go(16);  // the seventeenth slot
  go(15);
  go(2);
  EXPECT_NE(GetSelectorStateAdr_ZorvSelect(0, 15), nullptr);
  EXPECT_EQ(GetSelectorStateAdr_ZorvSelect(0, 16), nullptr);
  EXPECT_EQ(GetSelectorStateAdr_ZorvSelect(0, 2), &s);
}

TEST_F(ZorvSelectTest, CommonParametersReachEveryStoredState) {
  MaxSelectors_ZorvAmpBase = 0;
  s.SearchDelay = 0.1;
  ActivateBoard_ZorvSelect(0, NewBoard);
  EXPECT_EQ(s.SearchDelay, 0.1) << "nothing stored: nothing applied";
  // Going to board 1 and back leaves a stored record for each board, which the sync below needs as
  // its target.
  ActivateBoard_ZorvSelect(1, NewBoard);
  ActivateBoard_ZorvSelect(0, NewBoard);
  s.SearchDelay = 0.5;
  s.AutoCSlowTimeout = 2;
  s.RefGainTrimOn = true;
  SyncCommonParameters_ZorvSelect();
  ASSERT_NE(GetStateAdr_ZorvSelect(1), nullptr);
  EXPECT_EQ(GetStateAdr_ZorvSelect(1)->SearchDelay, 0.5);
  EXPECT_EQ(GetStateAdr_ZorvSelect(1)->AutoCSlowTimeout, 2);
  EXPECT_TRUE(GetStateAdr_ZorvSelect(1)->RefGainTrimOn);
  ActivateBoard_ZorvSelect(1, NewBoard);
  EXPECT_EQ(s.SearchDelay, 0.5);

  // Board 1 is active here, so board 0 could only be answered from storage, which the shutdown
  // drops. TearDown shuts down again, so the call must bear being repeated.
  Shutdown_ZorvSelect();
  EXPECT_EQ(GetStateAdr_ZorvSelect(0), nullptr);
}

}  // namespace
