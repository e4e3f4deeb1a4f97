// analysis/OnlineBase.h
// Variables shared by the online analysis window and its procedures.
#pragma once
#include <cstdint>

#include "OnlineTree.h"
#include "Tree.h"

struct DialogItem;

// The pool in use: the analysis pool of the ".onl" file or the pool assigned to the data file.
extern TreePtr OnlinePool_OnlineBase;
extern AnalysisRootRecord* OnlineRoot_OnlineBase;
// The active method and function; nil when none.
extern AnalysisMethodRecord* OnlineMethod_OnlineBase;
extern AnalysisFunctionRecord* OnlineFunction_OnlineBase;
// The analysis pool, kept while the assigned pool is in use, and its active method (from 1).
extern TreePtr MasterPool_OnlineBase;
extern AnalysisRootRecord* MasterRoot_OnlineBase;
extern int32_t MasterMethod_OnlineBase;

// The slot (1 .. 4) of the active method among the four shown, and the methods scrolled out
// above the first slot: the active method is number offset + slot.
extern int32_t ActiveMethodIndex_OnlineBase;
extern int32_t MethodScrollOffset_OnlineBase;
extern int32_t ActiveFunctionIndex_OnlineBase;
extern int32_t FunctionScrollOffset_OnlineBase;
extern int32_t ActiveGraphIndex_OnlineBase;  // 0 .. 15
extern int32_t GraphScrollOffset_OnlineBase;

// The 146 items of the Analysis window; slot 0 the template.
constexpr int32_t ItemCount_OnlineBase = 146;
extern DialogItem* ItemVector_OnlineBase[ItemCount_OnlineBase + 1];

extern bool IsOnlineAnalysis_OnlineBase;
// What the run sends of its results over the batch channel: 0 "OFF", 1 "NOTEBOOK" (the
// functions written to the notebook), 2 "ALL".
extern uint8_t SendOnlineAnalysis_OnlineBase;
extern uint8_t SendOfflineAnalysis_OnlineBase;
// TRUE while the online analysis offers the data file's assigned method pool ("EnableAssignedPool.On");
// the protocol's Analysis event then has the mode "Assigned".
extern bool UseAssignedPool_OnlineBase;
extern int32_t LastEntrySelection_OnlineBase;
// The X and Y function numbers of the entries of the active graph, and the positions of the
// entry lists (number - 1, or 17 above 16).
extern int16_t XWaveCopy_OnlineBase[Entries_OnlineTree];
extern int16_t YWaveCopy_OnlineBase[Entries_OnlineTree];
extern int16_t XWaveDisp_OnlineBase[Entries_OnlineTree];
extern int16_t YWaveDisp_OnlineBase[Entries_OnlineTree];
extern int32_t AbsoluteXSegOffset_OnlineBase;
extern int32_t AbsoluteYSegOffset_OnlineBase;

// Resets every variable above (the item vector included).
void InitModule_OnlineBase();
