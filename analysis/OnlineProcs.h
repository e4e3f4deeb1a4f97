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

// Stores the analysis methods; TRUE on success.
bool Save_OnlineProcs();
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
