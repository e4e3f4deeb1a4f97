// analysis/OnlineProcs.h
// Operations on the analysis pool: new records, loading and saving, expansion.
#pragma once
#include <cstddef>
#include <cstdint>

#include "OnlineTree.h"

// Resets the pool variables of the analysis (the pool in use, the analysis pool, the active
// method, function and graph and their scrolling, the absolute segment offsets) and the name
// of the analysis file last merged. Frees nothing.
void InitVariables_OnlineProcs();

// Fills a new analysis root: version 11, no graph in any window.
void FillDefaultRoot_OnlineProcs(void* root);
// Fills a method just appended under root: "Def-" and the method count (or "unnamed" in online
// control mode 2; not made unique), all graphs off with their default scalings and entries.
void FillDefaultMethod_OnlineProcs(void* root, void* method);
// Fills a function with the defaults of the kind, its name and unit; the unit and (but for the
// equation kinds) the equation are kept.
void FillDefaultFunction_OnlineProcs(void* function, uint8_t kind);
// Normalise a function record by its kind: constants, segment offsets, operands.
void CheckFunction_OnlineProcs(void* function);
void CheckOperands_OnlineProcs(void* function);
// TRUE when no method under root but except (nil: none) has the name, ignoring the case of
// a .. z.
bool NameIsUnique_OnlineProcs(const char* name, int high, void* root, void* except);
template <std::size_t N>
bool NameIsUnique_OnlineProcs(const char (&name)[N], void* root, void* except) {
  return NameIsUnique_OnlineProcs(name, int(N) - 1, root, except);
}

// The label of function n (from 1) of the active method as the graphs' legends and the
// function buttons show it; empty when there is no such function.
void GenerateFunctionLabel_OnlineProcs(char* text, int high, int32_t n, bool storedOnly);
template <std::size_t N>
void GenerateFunctionLabel_OnlineProcs(char (&text)[N], int32_t n, bool storedOnly) {
  GenerateFunctionLabel_OnlineProcs(text, int(N) - 1, n, storedOnly);
}

// Stores the pool in use to an analysis file the user names; TRUE when it was written.
bool Save_OnlineProcs();
// In multi-channel display, switches off the graphs after the first two of every method (the
// per-channel copies) before the pool is stored or merged into.
void Collapse_OnlineProcs();
// Loads an ".onl" file into the analysis pool: from the file selector, else from the analysis
// path (or, for a fresh configuration, from the amplifier's template). The file is read whole
// before it replaces anything: a failed load leaves the pool in memory, the analysis path and
// the window as they were (with nothing in memory yet, a fresh pool of one default method),
// and the console says why. TRUE when the file was loaded.
bool Load_OnlineProcs(bool useSelector);
// With several channels, places the graphs and gives every method its per-channel copies of
// functions and graphs; nothing otherwise.
void Expand_OnlineProcs();

// ---- keeping the Analysis window in step ------------------------------------------------------

// Writes the labels of the four visible function buttons and marks the active one.
void UpdateFunctionPool_OnlineProcs();
// Activates the active method again and shows the names of the four visible methods.
void SetOnlinePool_OnlineProcs(bool update);
// The names and numbers of the four visible methods; the active one marked.
void UpdateOnlinePool_OnlineProcs(bool update);
// Makes the method at the active slot (after the scroll offset) the active method.
void SetOnline_OnlineProcs();
// Makes graph index 0 .. 11 the active graph and scrolls the graph row to it.
void DoSetOnlineGraph_OnlineProcs(int32_t index);
// Binds the function, graph and entry items of the window to the active records.
void UpdateFunction_OnlineProcs(bool update);
// Refreshes the four entry lines of the active graph and the anchor list.
void UpdateWave_OnlineProcs();
// The kind chooser closed (accepted: by "Done" or "Cancel", not by a click on a kind).
void ReturnFromFunctionKind_OnlineProcs(bool accepted);
// Switches off the entries of the active graph that the functions no longer allow.
void CheckGraphEntries_OnlineProcs();
// The shown graphs of the active graph's window take its X axis when the window shares it.
void SyncSharedX_OnlineProcs();
// Redraws the window of the active graph from the stored values.
void RedrawActiveGraph_OnlineProcs();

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
// The number of the active method's functions the function rows show (0 without a method):
// a row below them makes a new function.
int32_t ShownFunctions_OnlineProcs();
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

namespace qm::online {
// Prints the analysis graphs ("Print"); the printing of exports installs it when it
// initialises, until then nothing is printed.
extern void (*PrintGraphs)();
// Defines the analysis pool with its root when there is none, then appends a default method
// with one default function ("Extr") and makes them active; FALSE on failure (after the
// message when the tree or the method cannot be made).
bool AllocateOnline();
// Loads the analysis file the settings name, as Load_OnlineProcs without the selector does,
// but never the amplifier's template in its place: a file named by a partner is the one loaded.
bool LoadNamedFile();
}  // namespace qm::online
