// stimulus/PgfBase.h
// The state of the vavar-generator editor (the pool, which sequence, channel and segment are
// shown, whether checking is on) and the procedures that rebuild the editor's window from it:
// the title, the sequence row, the full refresh with the sequence's validation and sweep
// figures, the cartoon, the creation of the window, and the binding of every item to the
// field of the records it shows.
#pragma once
#include <cstdint>

#include "Tree.h"

struct StimRootRecord;
struct StimulationRecord;
struct StimChannelRecord;

extern TreePtr PgfPoolTree_PgfBase;
// The root of the loaded pool; nil when no pool is loaded, in which case stored segment
// values stand instead of the pool's parameters.
extern StimRootRecord* PgfPoolRoot_PgfBase;
extern bool LoadStartupPgf_PgfBase;  // TRUE until the pool was once loaded from a default file
extern int32_t ActiveSeqIndex_PgfBase;   // the selected sequence button, 1..6
extern int32_t SeqScrollOffset_PgfBase;  // pool entries before the first button
extern int32_t ActiveChnIndex_PgfBase;   // the editor's active channel (1-based)
extern int32_t ChnScrollOffset_PgfBase;  // channels before the first of the four rows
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
extern StimulationRecord* CurrentReplaySeq_PgfBase;  // the stimulation last rebuilt for

void InitModule_PgfBase();
// Creates the editor's window; FALSE (after an alert) when it cannot be made.
bool Initialize_PgfBase();

// The editor's refresh procedures (window title, sequence buttons, full rebuild for a
// sequence, the redraw levels, binding of one item).
void SetTitle_PgfBase();
void InitSeqMenu_PgfBase(StimulationRecord* sequence, bool redraw);
void InitAll_PgfBase(StimulationRecord* sequence, bool redraw, bool check);
// Rebuilds the editor for the current sequence (validating it when check is TRUE) and redraws.
void UpdateEverything_PgfBase(bool check = false);
// The same with validation, after a user change.
void UpdateAll_PgfBase();
void UpdateCartoon_PgfBase();
void ResetColors_PgfBase();
// Binds an item to a variable (nil: the item's own store), drawn active or inactive.
void SetItem_PgfBase(int32_t item, void* variable, bool active);
// Shows or hides an editor item; an open window draws it or paints its place over at once.
void ShowItem_PgfBase(int32_t item, bool visible);

namespace qm {
// The largest level (either sign) a segment or the holding of the analog DA channel can have for
// the DA to play it as it stands: the DA's range through the channel's scale factor, in the
// channel's own units. FALSE where no such bound is known: digital and photometry channels, the
// amplifier's stimulus scaling, levels relative to the holding, file templates, a lookup table
// or an equation.
bool DacLevelLimit(const StimChannelRecord& channel, double& limit);
}  // namespace qm

namespace qm::pgf {
// The stored-bytes figure in the unit the editor shows: bytes, " kb" or " MB".
void StoredBytesText(int64_t bytes, int32_t& value, const char*& unit);
// The bytes one channel adds to a stored sweep: its points at 2 or 4 bytes, and its leaks.
int64_t ChannelStoredBytes(const StimulationRecord& sequence, const StimChannelRecord& channel,
                           const StimChannelRecord* timeSource, int32_t points);
}  // namespace qm::pgf
