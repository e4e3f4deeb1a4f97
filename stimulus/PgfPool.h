// stimulus/PgfPool.h
// The pool of stimulations (the ".pgf" file the user edits) and the defaults of new stimulus
// records. Every module that makes a stimulus record calls the fillers first and then changes
// single fields.
#pragma once
#include <cstdint>

#include "Tree.h"

struct StimRootRecord;
struct StimulationRecord;
struct StimChannelRecord;
struct StimSegmentRecord;

// Fills a new stimulus-tree root with its defaults: version 1000, all 80 parameters stored,
// the sample limit, the version text and the parameter names "p1" .. "p10". Nothing for nil.
void FillDefaultRoot_PgfPool(void* root);
// Zeroes the record and sets the defaults of a new sequence named name (cut to 31 characters).
void FillDefaultStimulation_PgfPool(StimulationRecord* stimulation, const char* name);
// Zeroes the record and sets the defaults of a new channel; its DA and AD channels and the
// StimScale bit come from the configuration in the patch-clamp and potentiostat kinds.
void FillDefaultChannel_PgfPool(StimChannelRecord* channel);
// Zeroes the record and sets the defaults of a new segment: 10 ms, or two sample intervals of
// the given stimulation (may be nil) when that is longer.
void FillDefaultStimSegment_PgfPool(const StimulationRecord* stimulation,
                                    StimSegmentRecord* segment);
// Appends a default sequence (one channel, three segments) to root. Nil as soon as a node
// cannot be created; nodes made so far stay in the tree.
StimulationRecord* GenDefStimulus_PgfPool(TreePtr tree, void* root, const char* name);

// ---- The pool file ----
// The pool lives in PgfPoolTree_PgfBase. A load reads the file into a new tree and replaces
// the pool only when that tree loaded, so a failed load keeps the pool in memory.

extern char MergeName_3[256];  // the file last chosen for merging

// Loads any ".pgf" file into a new tree in the heap heapName. On success tree and root are
// set (the caller releases what they held before); on failure they are left alone. A file of
// the older generation is converted in memory and left as it is on the disk; `converted`
// (when given) tells whether it was one.
bool LoadPgfTree_19(const char* fileName, const char* heapName, TreePtr& tree, void*& root,
                    bool autoChange, bool checkIntervals, bool checkLogin,
                    bool* converted = nullptr);
// Validates every sequence of a loaded pool; sequences reached after the user stopped
// checking, and sequences refused, are marked invalid.
void CheckIntervals_17(TreePtr tree, void* root, bool autoChange);
bool Load_PgfPool();
bool DoLoad_20(bool autoChange, bool checkIntervals);
// The start-up load: the configured file, else the default pool. FALSE only when even the
// default pool cannot be made. autoChange: durations off the sample grid are changed without
// asking.
bool LoadDefPool_PgfPool(bool autoChange);
// Replaces the pool by one sequence "Test".
bool GenDefPool_PgfPool();
// The pool's file is never one of the open data set's files or another file the program holds,
// under any spelling or through a link (qm::kSequencePoolWriter: refused with the name and the
// cause, nothing written); its own file it writes under any of its names.
bool Save_PgfPool();
// Whether the pool holds changes its file lacks. Every edit marks the pool changed
// (PgfModified); a pool that would be stored as it was read or written last (an edit escaped or
// typed back, only the methods' own sequences added, which the file never holds) is found
// unchanged here, and its mark taken back.
bool Modified_PgfPool();
bool Merge_PgfPool();
void Shutdown_PgfPool();

// Lists a stimulation as text, to the console or (toClipboard) to the clipboard.
void ShowStimulation_PgfPool(StimulationRecord* stimulation, bool toClipboard);
