#pragma once
// The conversion of current records into those of the older program generation, for the
// version-8 export.
#include "Pulsed.h"
#include "Tree.h"

#include "PulsedV8.h"

struct StimulationRecord;
struct StimV8SequenceRecord;

// Builds the old sequence of one exported series in the old stimulus tree: first is the
// series' first trace, second its second exported trace or nil, stimulation the current
// stimulation of the series' first sweep. The sequence is created under oldRoot and returned in
// sequence, with one old segment per segment of the channel that drives the first trace. A
// failure is reported as an export error and gives FALSE; records made so far stay in oldTree.
bool ConvertStimStimulation_10(const TraceRecord* first, const TraceRecord* second,
                               StimulationRecord* stimulation, TreePtr oldTree, void* oldRoot,
                               StimV8SequenceRecord*& sequence);

// The records of the old data tree for one exported part of the open data file, called level
// by level: the root, each group, each series (which also builds the old sequence of its
// stimulus in the old stimulus tree) and each sweep. The first and second exported traces are
// the settings' export trace counts (ExpTrace1, ExpTrace2; 0 for no second trace). A failure is
// reported as an export error and gives FALSE; records made so far stay in the old trees.
bool ConvertPulsedRoot_Convert9to8(const RootRecord* root, TreePtr oldTree, V8RootRecord*& oldRoot);
bool ConvertPulsedGroup_Convert9to8(const GroupRecord* group, TreePtr oldTree,
                                    V8RootRecord* oldRoot, V8GroupRecord*& oldGroup);
bool ConvertPulsedSeries_Convert9to8(SeriesRecord* series, TreePtr oldTree, V8GroupRecord* oldGroup,
                                     TreePtr oldStimTree, void* oldStimRoot,
                                     StimV8SequenceRecord*& oldStimulation,
                                     V8SeriesRecord*& oldSeries);
// The old sweep's SecondStored tells StoreSweepData_DataFileV8 whether the series exports a
// second trace.
bool ConvertPulsedSweep_Convert9to8(SweepRecord* sweep, TreePtr oldTree, V8SeriesRecord* oldSeries,
                                    StimV8SequenceRecord* oldStimulation, V8SweepRecord*& oldSweep);
// Creates the empty root of the old stimulus tree (the current root is not needed).
bool ConvertStimRoot_Convert9to8(void* stimRoot, TreePtr oldStimTree, void*& oldStimRoot);
