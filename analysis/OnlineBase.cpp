/*
 * Stores the state that the Analysis window and its procedures share, and sets it back to its
 * start values. InitModule_OnlineBase repeats the initialisers below, so a new variable or start
 * value has to go into both places. It only clears the pointers and frees nothing: a pool still
 * owned has to be shut down before the call, as Shutdown_OnlineDialog does.
 */
#include "OnlineBase.h"

#include <algorithm>

TreePtr OnlinePool_OnlineBase = nullptr;
AnalysisRootRecord* OnlineRoot_OnlineBase = nullptr;
AnalysisMethodRecord* OnlineMethod_OnlineBase = nullptr;
AnalysisFunctionRecord* OnlineFunction_OnlineBase = nullptr;
TreePtr MasterPool_OnlineBase = nullptr;
AnalysisRootRecord* MasterRoot_OnlineBase = nullptr;
int32_t MasterMethod_OnlineBase = 0;
// Slots count from 1 and offsets from 0, so the start values select method 0 + 1 = 1; the graph
// index below counts from 0.
int32_t ActiveMethodIndex_OnlineBase = 1;
int32_t MethodScrollOffset_OnlineBase = 0;
int32_t ActiveFunctionIndex_OnlineBase = 1;
int32_t FunctionScrollOffset_OnlineBase = 0;
int32_t ActiveGraphIndex_OnlineBase = 0;
int32_t GraphScrollOffset_OnlineBase = 0;
DialogItem* ItemVector_OnlineBase[ItemCount_OnlineBase + 1] = {};
bool IsOnlineAnalysis_OnlineBase = false;
uint8_t SendOnlineAnalysis_OnlineBase = 0;
uint8_t SendOfflineAnalysis_OnlineBase = 0;
bool UseAssignedPool_OnlineBase = false;
int32_t LastEntrySelection_OnlineBase = 0;
int16_t XWaveCopy_OnlineBase[Entries_OnlineTree] = {1, 1, 1, 1};
int16_t YWaveCopy_OnlineBase[Entries_OnlineTree] = {1, 1, 1, 1};
int16_t XWaveDisp_OnlineBase[Entries_OnlineTree] = {};
int16_t YWaveDisp_OnlineBase[Entries_OnlineTree] = {};
int32_t AbsoluteXSegOffset_OnlineBase = 0;
int32_t AbsoluteYSegOffset_OnlineBase = 0;

void InitModule_OnlineBase() {
  OnlinePool_OnlineBase = nullptr;
  OnlineRoot_OnlineBase = nullptr;
  OnlineMethod_OnlineBase = nullptr;
  OnlineFunction_OnlineBase = nullptr;
  MasterPool_OnlineBase = nullptr;
  MasterRoot_OnlineBase = nullptr;
  MasterMethod_OnlineBase = 0;
  ActiveMethodIndex_OnlineBase = 1;
  MethodScrollOffset_OnlineBase = 0;
  ActiveFunctionIndex_OnlineBase = 1;
  FunctionScrollOffset_OnlineBase = 0;
  ActiveGraphIndex_OnlineBase = 0;
  GraphScrollOffset_OnlineBase = 0;
  // The range covers the template in slot 0 as well as the items.
  std::fill(std::begin(ItemVector_OnlineBase), std::end(ItemVector_OnlineBase), nullptr);
  IsOnlineAnalysis_OnlineBase = false;
  SendOnlineAnalysis_OnlineBase = 0;
  SendOfflineAnalysis_OnlineBase = 0;
  UseAssignedPool_OnlineBase = false;
  LastEntrySelection_OnlineBase = 0;
  for (int i = 0; i < Entries_OnlineTree; ++i) {
    // The copies hold function numbers, from 1; the positions below count from 0, so both start at
    // the first function.
    XWaveCopy_OnlineBase[i] = YWaveCopy_OnlineBase[i] = 1;
    XWaveDisp_OnlineBase[i] = YWaveDisp_OnlineBase[i] = 0;
  }
  AbsoluteXSegOffset_OnlineBase = 0;
  AbsoluteYSegOffset_OnlineBase = 0;
}
