// data/StimAgreement.h
// How a data tree's sweeps find their stimulus, and what a set lacks of it.
//
// A sweep names the stimulation that produced it by its place (1-based) among the children of
// the set's stimulus-tree root; every sweep of a series names the series' stimulation, and the
// stimulations stand in the order their series were recorded. A stimulus tree that holds fewer
// stimulations than the data tree's sweeps name, read whole from its file, is not the tree those
// sweeps were stored with (the set's own writes append a series' stimulation before the series),
// so none of its stimulations can be taken as any series' own.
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

// Takes every stimulation out of the stimulus tree in memory: the tree's file is not written
// (the set is read-only), and no sweep finds a stimulation that is not its own.
void SetStimulationsAside(TreePtr tree, void* stimRoot);

}  // namespace qm
