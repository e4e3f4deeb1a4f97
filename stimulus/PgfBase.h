// stimulus/PgfBase.h
// The state the vavar-generator editor shares with the pool: the pool tree and its root, the
// editor's active sequence and scroll offset, and the editor's redraw procedures, which the
// editor installs when it is built (until then they do nothing).
#pragma once
#include <cstdint>

#include "Tree.h"

struct StimRootRecord;
struct StimulationRecord;

extern TreePtr PgfPoolTree_PgfBase;
// The root of the loaded pool; nil when no pool is loaded, in which case stored segment
// values stand instead of the pool's parameters.
extern StimRootRecord* PgfPoolRoot_PgfBase;
extern bool LoadStartupPgf_PgfBase;  // TRUE until the pool was once loaded from a default file
extern int32_t ActiveSeqIndex_PgfBase;
extern int32_t SeqScrollOffset_PgfBase;
extern int32_t ActiveChnIndex_PgfBase;   // the editor's active channel on its page
extern int32_t ChnScrollOffset_PgfBase;
extern int32_t SegScrollOffset_PgfBase;  // segments before the first of the six columns
// Checking of the current sequence is on and its last check passed.
extern bool CheckingEnabled_PgfBase;
// The too-high-amplitude warning of the next sequence check is still to be given.
extern bool FirstCheck_PgfBase;
// The last check changed durations: the editor is rebuilt after the current event.
extern bool NeedsRedraw_PgfBase;
// The pool positions saved while the editor shows the stimulation of the replayed series.
extern int32_t OldSeqScrollOffset_PgfBase;
extern int32_t OldChnScrollOffset_PgfBase;
extern int32_t OldActiveSeqIndex_PgfBase;
extern int32_t OldActiveChnIndex_PgfBase;
extern StimulationRecord* CurrentReplaySeq_PgfBase;  // that stimulation; nil none

using PgfRefreshProc = void (*)();
extern PgfRefreshProc UpdateEverything_PgfBase;  // redraws the whole editor
extern PgfRefreshProc UpdateParamLists_PgfBase;  // refreshes the editor's parameter lists

void InitModule_PgfBase();

// The editor's refresh procedures (window title, sequence buttons, full rebuild for a
// sequence, the redraw levels, binding of one item).
void SetTitle_PgfBase();
void InitSeqMenu_PgfBase(StimulationRecord* sequence, bool redraw);
void InitAll_PgfBase(StimulationRecord* sequence, bool redraw, bool check);
void UpdateAll_PgfBase();
void UpdateCartoon_PgfBase();
// Binds an item to a variable (nil: the item's own store), drawn active or inactive.
void SetItem_PgfBase(int32_t item, void* variable, bool active);
