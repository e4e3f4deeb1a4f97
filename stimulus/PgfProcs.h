#pragma once
// The vavar-generator editor's pool operations: choosing the active sequence and paging the
// six sequence buttons through the pool.
#include <cstdint>

// Makes pool entry n the active one, scrolling its page into view. checkErrors: a current
// sequence with errors refuses. FALSE when the entry does not exist and create is FALSE.
bool SetPoolSequence_PgfProcs(int32_t n, bool checkErrors, bool create);
// Page the pool: first page, one page back, one page on, last page (pages of 6; nothing in
// replay-template mode).
void DoBeginSeqScroll_PgfProcs();
void DoLeftSeqScroll_PgfProcs();
void DoRightSeqScroll_PgfProcs();
void DoEndSeqScroll_PgfProcs();
// Whether the user may leave the current sequence (a sequence with errors refuses).
bool AllowToSwitch_PgfProcs();

// Copies the stimulation of the selected sweep into the pool; the user names the new entry.
void CopyToPool_PgfProcs();
// Asks for the pool file (store TRUE: the file to store into); FALSE when cancelled.
bool ChangeFiles_PgfProcs(bool store);

// Relabels the duration-factor row and shows the scan-rate row exactly while the sequence uses
// scan rates; with redraw the editor is marked for redrawing when that changed.
void AddaptScanRate_PgfProcs(bool useScanRates, bool redraw);
