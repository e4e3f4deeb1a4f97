// data/StimAgreement.h
// How a data tree's sweeps find their stimulus, and whether a stimulus tree is the one they were
// stored with.
//
// A sweep names the stimulation that produced it by its place (1-based) among the children of
// the set's stimulus-tree root; every sweep of a series names the series' stimulation, and the
// stimulations stand in the order their series were recorded. A stimulus tree that holds fewer
// stimulations than the data tree's sweeps name, read whole from its file, is not the tree those
// sweeps were stored with (the set's own writes append a series' stimulation before the series),
// so none of its stimulations can be taken as any series' own. Nor is one whose stimulation
// contradicts a series that names it: the series' label is the name of another stimulation of
// the tree, or a recorded trace names a channel the stimulation does not have.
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

// The first point on which a stimulation the tree at `stimRoot` holds contradicts a series at or
// below `node` that names it, in words:
//   Series_1_2 "SC" names the stimulus record 2 "SB"
// Empty when every stimulation named agrees with its series. A series' label is the name of
// its stimulation when it was recorded, unless the recording or the user gave it one of its
// own; so a label counts against a stimulation of another name only when it is the name of
// another stimulation of the tree. `cut`: the tree lost its records from some point on to
// damage, and the records before are kept only when they are plainly the series' own: then a
// label counts against any other name. `ownFile`: the tree stands in a file of its own beside
// the data file, where another set's tree can be put under its name; there a tree where no
// labelled series that names a named stimulation bears that name in its label (two such
// series at least) contradicts them all:
//   no series bears the name of the stimulus record it names (Series_1_1 "SA" names the
//   stimulus record 1 "SX")
// A tree inside the bundle came with the data tree, so labels the user gave every series do
// not turn the set's own stimulus away.
std::string StimulusDisagreement(void* node, void* stimRoot, bool cut, bool ownFile);

// Takes every stimulation out of the stimulus tree in memory: the tree's file is not written
// (the set is read-only), and no sweep finds a stimulation that is not its own.
void SetStimulationsAside(TreePtr tree, void* stimRoot);

}  // namespace qm
