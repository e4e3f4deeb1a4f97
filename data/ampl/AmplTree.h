// data/ampl/AmplTree.h
// The amplifier-state tree of a data file: a root, one amplifier-state series per data series
// (found by the series' key) and under it one state per amplifier (found by the traces'
// amplifier index).
#pragma once
#include <cstdint>

#include "AmplifierState.h"
#include "LockInParams.h"
#include "Tree.h"

struct AmplRootRecord {
  int32_t Flags;
  int32_t Version;
  char VersionName[32];
  char AmplifierName[32];
  uint8_t ActiveAmplifier;
  uint8_t ADBoard;
  uint8_t ProgramKind;  // ProgramKind_StimBase + 1
  uint8_t Spare;
};

struct AmplSeriesRecord {
  int32_t Flags;
  int32_t Key;  // the amplifier-state series key of the data series
};

struct AmplStateRecord {
  int32_t Flags;
  int32_t Key;  // the amplifier index of the traces that refer to this state
  char AmplChar;
  LockInParams LockIn;
  AmplifierState State;
  int32_t Value1, Value2;
};

extern int32_t RamSizes_AmplTree[3];

void InitModule_AmplTree();
// heapName: the heap of its records (a second tree beside the open set's needs a name of its own).
bool DefineTree_AmplTree(TreePtr& tree, const char* heapName = "AmplBuf.OR");
void FillDefaultRoot_AmplTree(void* root);
void* GetSeries_AmplTree(int32_t key);
void* GetState_AmplTree(int32_t seriesKey, int32_t stateKey);
void DeleteSeries_AmplTree(void* series);
void TreeLoadResult_AmplTree();
