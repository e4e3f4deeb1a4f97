// display/TreeProcsLocal.h
// What the files of the replay operations share: the open data file's tree set, the
// marked-only flags and the result creation used by averaging, duplicating and collapsing.
#pragma once
#include <cstdint>

#include "StateRecord.h"
#include "TreeTools.h"

struct GroupRecord;
struct SeriesRecord;
struct SweepRecord;
struct TraceRecord;

namespace qm::replay {

inline TreeHandle* T() { return State_StimBase.CurrTree; }
inline bool FileOpen() { return T() != nullptr && T()->DataFile.IsOpen; }
// Operations on "marked target and children" restrict themselves to marked nodes while set.
bool MarkedOnly();

// The node of the selection's level (root .. trace), after refilling the relatives from the
// current node; nil when the level's node is missing.
void* SelectedTarget();

// Averages the source trace into the result trace, weighted by their average counts.
bool AverageTraceInto(void* sourceSweep, TraceRecord* source, void* resultSweep,
                      TraceRecord* result);

// An edit of the open set done (results appended, records changed): on a writable set its trees
// are stored with it before it is told done; a set open read-only keeps it in memory, told so.
void KeepEdit();

// Initial values of the module variables of the edits and of the result operations.
void InitEdits();
void InitResults();

}  // namespace qm::replay
