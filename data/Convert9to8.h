#pragma once
// The conversion of current records into those of the older program generation, for the
// version-8 export.
#include "Pulsed.h"
#include "Tree.h"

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
