// analysis/OnlineProcs.h
// Operations on the analysis pool: new records, loading and saving, expansion.
#pragma once
#include <cstdint>

#include "OnlineTree.h"

// Fills a new analysis root: version 11, no graph in any window.
void FillDefaultRoot_OnlineProcs(void* root);
// Fills a new method of the root: "Def-" and the method count (or "unnamed" in online control
// mode 2), all graphs off with their default scalings and entries.
void FillDefaultMethod_OnlineProcs(void* root, void* method);
// Fills a new function of the kind with its defaults, name and unit.
void FillDefaultFunction_OnlineProcs(void* function, uint8_t kind);

// Stores the pool in use to an analysis file the user names; TRUE when it was written.
bool Save_OnlineProcs();
// In multi-channel display, switches off the graphs after the first two of every method (the
// per-channel copies) before the pool is stored or merged into.
void Collapse_OnlineProcs();
// Loads an ".onl" file into the analysis pool, from the file selector or the default file.
bool Load_OnlineProcs(bool useSelector);
// Places the graphs and expands every method for the multi-channel display; nothing unless
// several channels share the display.
void Expand_OnlineProcs();
// Writes the labels of the four visible function buttons and marks the active one.
void UpdateFunctionPool_OnlineProcs();
// Activates the active method again and shows the names of the four visible methods.
void SetOnlinePool_OnlineProcs(int32_t n);
// Makes the method at the active slot (after the scroll offset) the active method.
void SetOnline_OnlineProcs();
// Makes graph index 0 .. 11 the active graph.
void DoSetOnlineGraph_OnlineProcs(int32_t index);

// ---- the Analysis window's buttons --------------------------------------------------------------

void DoLoad_OnlineProcs();
void DoSave_OnlineProcs();
void DoMerge_OnlineProcs();
void DoDeleteOnline_OnlineProcs();
void DoNewOnline_OnlineProcs();
void DoCopyOnline_OnlineProcs();
void DoMoveOnline_OnlineProcs();
void DoNameOnline_OnlineProcs();
void DoSetOnlinePool_OnlineProcs();
void DoBeginOnlineScroll_OnlineProcs();
void DoLeftOnlineScroll_OnlineProcs();
void DoRightOnlineScroll_OnlineProcs();
void DoEndOnlineScroll_OnlineProcs();
void DoSetActiveFunction_OnlineProcs();
void DoBeginFunctionScroll_OnlineProcs();
void DoLeftFunctionScroll_OnlineProcs();
void DoRightFunctionScroll_OnlineProcs();
void DoEndFunctionScroll_OnlineProcs();
void DoNewFunction_OnlineProcs();
void DoCopyFunction_OnlineProcs();
void DoDeleteFunction_OnlineProcs();
void DoMoveFunction_OnlineProcs();
void DoChangeActiveFunction_OnlineProcs();
void SetTraceCount_OnlineProcs();
void UpdateTraceCount_OnlineProcs();
void DoBeginGraphScroll_OnlineProcs();
void DoLeftGraphScroll_OnlineProcs();
void DoRightGraphScroll_OnlineProcs();
void DoEndGraphScroll_OnlineProcs();
void SetOnlineGraph_OnlineProcs();
void SetOnlineWindow_OnlineProcs();
void CopyGraph_OnlineProcs();
void DoPrint_OnlineProcs();
void SetScalingProperties_OnlineProcs();
void SetSharedX_OnlineProcs();
// "EMore": opens the Marker Properties window on that entry of the active graph.
void SetEntryProperties_OnlineProcs();
void SetGraphXEntry_OnlineProcs();
void SetGraphYEntry_OnlineProcs();
// Reads the entry popups back into the entries of the active graph.
void GetGraphEntry_OnlineProcs();
void CopyXfixed_OnlineProcs();
void CopyYfixed_OnlineProcs();
// "DoFit": for a whole-trace function with DoFit on and cursors relative to the trace, the
// cursors become relative to the segment.
void CheckDoFit_OnlineProcs();
// Checks the equation of the active function; TRUE when valid.
bool CheckParserText_OnlineProcs(bool report);
