#pragma once
// The operations behind the vavar-generator editor's items: the pool of sequences (files,
// selecting, creating, copying, moving, renaming, deleting, paging), the checks and timing
// items of the current sequence and its execution, segment editing, channel rows with their
// DA/AD assignment, and the channel options.
//
// Item procedures take no arguments: they read the item being executed, the user's selection
// state and the item's value from the dialog framework, and act on the current sequence and
// channel of the editor state (PgfBase). They act only when the selection is finished; a
// refused value is put back and the last-selected item cleared, so a recorded macro does not
// repeat the refused action.
#include <cstdint>
#include <string>

struct StimulationRecord;
struct StimChannelRecord;

// Why the sequence's computed traces cannot all be computed: some read each other in a ring
// ("Computed traces cannot read each other in a ring: trace 2 reads trace 3, which reads trace
// 2."), each waiting for the other's points; empty when none do. A sequence is checked so in
// the editor, where `edited`'s build instruction is `text` (high: its last index) as the user
// typed it, and wherever it is checked before it records.
std::string RingRefusal_PgfProcs(StimulationRecord* sequence,
                                 const StimChannelRecord* edited = nullptr,
                                 const char* text = nullptr, int high = -1);

// ---- the sequence pool -------------------------------------------------------------------------

// The paging rule of the pooled rows: active (1..page) and offset in a list of count entries,
// moved by how: 0 back by step, 1 on by step, 2 to the start, 3 to the end, other values only
// clamp. clampToPage lets the last page end at the last entry instead of one page past it.
void DoScroll_PgfProcs(int32_t& active, int32_t& offset, int32_t count, int32_t page, int32_t step,
                       bool clampToPage, uint8_t how);
// The first pool entry named exactly name; nil when none.
StimulationRecord* FindSequence_PgfProcs(const char* name);
// Removes leading and trailing blanks in place.
void TrimName_PgfProcs(char* name, int high);
template <int N> void TrimName_PgfProcs(char (&name)[N]) { TrimName_PgfProcs(name, N - 1); }
// Appends a default sequence (one channel, one segment); nil, leaving nothing behind, when a
// record cannot be made.
StimulationRecord* CreateSequence_PgfProcs(const char* name);
// Makes pool entry index current. check: pass the gate first. create: an index past the end
// appends a new sequence after asking for its name. FALSE when nothing was selected.
bool SetPoolSequence_PgfProcs(int32_t index, bool check, bool create);
// Scrolls the sequence row (pages of six) so that entry index is visible and selected.
void CheckScrollOffset_PgfProcs(int32_t index);
// Copies a stimulation (normally a stored series' one) to the end of the pool, named by the
// user, and leaves replay mode for it.
void CopyToPool_PgfProcs(StimulationRecord* stimulation);
// Asks for the pool file (saving TRUE: the file to store into); FALSE when cancelled or
// refused.
bool ChangeFiles_PgfProcs(bool saving);
void DoLoadAndUpdate_PgfProcs();
// Loads the pool from the configured file for a batch command; reply empty on success, else
// "error_pgf_invalid" (loaded, with sequences the check refuses) or "error_file_not_loaded"
// (the pool in use kept as it was).
bool LoadNew_PgfProcs(char* reply, int high);
// The gate before the current sequence or the window is left.
bool AllowToSwitch_PgfProcs();

// Item procedures of the pool row and file buttons.
void DoSetPoolSequence_PgfProcs();
void DoLeftSeqScroll_PgfProcs();
void DoRightSeqScroll_PgfProcs();
void DoBeginSeqScroll_PgfProcs();
void DoEndSeqScroll_PgfProcs();
void DoLoad_PgfProcs();
void DoMerge_PgfProcs();
void DoSave_PgfProcs();
void DoNewSequence_PgfProcs();
void DoCopySequence_PgfProcs();
void DoMoveSequence_PgfProcs();
void DoDeleteSequence_PgfProcs();
void DoEntryName_PgfProcs();
void DoAnalName_PgfProcs();

// ---- checks, timing items and execution -------------------------------------------------------

void EnableChecks_PgfProcs();
void UpdateChecks_PgfProcs();
// Called after every event while checking is off: the "Checking" item blinks.
void DoBlink_PgfProcs();
void CheckIfSampleMultiple_PgfProcs();
void CheckSweepInterval_PgfProcs();
void SetStartSeg_PgfProcs();
void SetStartTime_PgfProcs();
void CheckTimeSegments_PgfProcs();
void DoStartWait_PgfProcs();
void SetLeakComp_PgfProcs();
void ExecuteSequence_PgfProcs();

// ---- segments ---------------------------------------------------------------------------------

void DoCheckStore_PgfProcs();
void DoInsertDelete_PgfProcs();
void SetVoltage_PgfProcs();
void SetDuration_PgfProcs();
void SetScanRate_PgfProcs();
void DoSetVIncMode_PgfProcs();
void DoSetTIncMode_PgfProcs();
void DoLeftSegScroll_PgfProcs();
void DoRightSegScroll_PgfProcs();
void DoBeginSegScroll_PgfProcs();
void DoEndSegScroll_PgfProcs();
void ToggleScanRate_PgfProcs();
// The increment-mode list's entry and option set for an IncrementMode.
void IncModeToChar_PgfProcs(uint8_t mode, int32_t& entry, uint16_t& options);
// Relabels the t-factor row and shows the scan-rate row exactly when scan rates are used.
void AddaptScanRate_PgfProcs(bool useScanRates, bool redraw);

// ---- channel rows -------------------------------------------------------------------------------

void DoSetPoolChn_PgfProcs();
void SetDac_PgfProcs();
void SetAdc_PgfProcs();
void UpdateAdc1_PgfProcs();
void UpdateAdc2_PgfProcs();
void UpdateAdc3_PgfProcs();
void UpdateAdc4_PgfProcs();
void UpdateDac1_PgfProcs();
void UpdateDac2_PgfProcs();
void UpdateDac3_PgfProcs();
void UpdateDac4_PgfProcs();
void DoSetChn_PgfProcs();
void UpdateActiveChannel_PgfProcs();
void DoPageUpChnScroll_PgfProcs();
void DoUpChnScroll_PgfProcs();
void DoDownChnScroll_PgfProcs();
void DoPageDownChnScroll_PgfProcs();
// Makes the channel an edited row item belongs to (its DA source for AD-side items) current.
void SetRelevantDac_PgfProcs(int32_t item);

// ---- channel options ----------------------------------------------------------------------------

void DoSetStimID_PgfProcs();
void DoSetLeakOn_PgfProcs();
void SetNoLeaks_PgfProcs();
void DoSetCompMode_PgfProcs();
void DoSetLink_PgfProcs();
void UpdateAllStimID_PgfProcs();
