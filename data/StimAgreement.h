// data/StimAgreement.h
// How a data tree's sweeps find their stimulus, and whether a stimulus tree is the one they were
// stored with.
//
// A sweep names the stimulation that produced it by its place (1-based) among the children of
// the set's stimulus-tree root; every sweep of a series names the series' stimulation, and the
// stimulations stand in the order their series were recorded. A stimulus tree that holds fewer
// stimulations than the data tree's sweeps name, read whole from its file, is not the tree those
// sweeps were stored with (the set's own writes append a series' stimulation before the series),
// so none of its stimulations can be taken as any series' own. Nor is one that carries the mark
// of another set's data tree, or whose stimulation contradicts a series that names it (a
// recorded trace names a channel the stimulation does not have).
#pragma once
#include <cstdint>
#include <string>

#include "Tree.h"

namespace qm {

// The highest stimulus index that a sweep below `node` (a data-tree node of any level) names;
// 0 when none names one.
int32_t StimulationsNamed(void* node);

// The series with sweeps at or below `node` (a trace: its sweep) whose stimulation the
// stimulus tree at `stimRoot` does not hold, as messages list them:
//   Series_1_2 "SB" (12 sweeps), Series_1_3 "SC" (3 sweeps)
// (group and series numbers, label, the sweeps without stimulus); `sweeps` counts those sweeps.
// Empty when every sweep that names a stimulation finds it.
std::string SweepsWithoutStimulus(void* node, void* stimRoot, int32_t& sweeps);

// A series as messages name it: Series_1_2 "SB" (group and series numbers, label).
std::string SeriesCalled(void* series);

// The series at or below `node` as messages list them (see SweepsWithoutStimulus), every one
// with sweeps; `sweeps` counts them.
std::string SeriesListed(void* node, int32_t& sweeps);

// The first point on which the stimulus tree at `stimRoot` contradicts the data tree of `node`
// (a data-tree node of any level), in words; empty when nothing does. What the labels and names
// that users and protocols give series say is no evidence here: they are the user's. Evidence
// is what the set itself wrote: the mark its stimulus tree carries of the data tree it was made
// with (see MarkStimulusTree), which a tree of another set carries of another,
//   the two were made for sets begun at different times
// and a recorded trace of a series that names a channel its stimulation does not have:
//   Series_1_2 "SC" names the stimulus record 2 "SB": its trace 3 was recorded on channel 3,
//   which has 2 channel(s)
// A tree without a mark (written by an older build) is taken as the data tree's, as it was.
std::string StimulusDisagreement(void* node, void* stimRoot);

// Marks the stimulus tree at `stimRoot` as made with the data tree at `dataRoot`: the stimulus
// root's text, which nothing else writes, carries the data root's start time, which every store
// of the set writes with the data tree and keeps through copies, bundling and rebuilds.
void MarkStimulusTree(void* dataRoot, void* stimRoot);

// Takes every stimulation out of the stimulus tree in memory: the tree's file is not written
// (the set is read-only), and no sweep finds a stimulation that is not its own.
void SetStimulationsAside(TreePtr tree, void* stimRoot);

}  // namespace qm
