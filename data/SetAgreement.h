// data/SetAgreement.h
// Whether the parts of a data set, read from their files, are one set's: the samples of its data
// file are those its data tree lists, and trees waiting beside it for a store to be finished
// are that set's trees.
#pragma once
#include <cstdint>
#include <string>

#include "IOBytes.h"

namespace qm {

// The first series at or below `node` (a data-tree node) whose samples in `file` are plainly not
// the ones its trace records describe, in words:
//   Series_1_2 "SC": its trace 1 lists values from -0.0004 to 0.3, the data file holds from
//   -0.0003 to 0.2 there
// Empty when none is. Looked at are the first and the last sweep of each series, and of those
// the traces recorded from an AD channel whose record keeps the range of their values, whose
// samples lie whole, as one block, between `samplesStart` and `samplesEnd` (others tell
// nothing here); a range counts against the samples when an end of it lies off theirs by more
// than a twentieth of its span and a few steps of the samples' resolution, which no rounding of
// the recording makes.
std::string SamplesDisagreement(FileHandle& file, int64_t samplesStart, int64_t samplesEnd,
                                void* node);

// Whether the samples of `sweep` were never written where its traces lie, as a stop before the
// samples reached the disk leaves a data file whose length did (its unwritten blocks read as
// zeros): every trace of it finds only zero bytes, one of them although its record lists two
// different values, and only zero bytes follow up to `samplesEnd`. Only traces that lie whole,
// as one block, between `samplesStart` and `samplesEnd` are looked at.
bool SamplesUnwritten(FileHandle& file, int64_t samplesStart, int64_t samplesEnd, void* sweep);

// Whether the trees a store left beside the set at `base` (path without extension) under their
// ready names (ReadyTreePath) may be put in place: the ready data tree reads, lists samples that
// lie in the data file it will describe (the rebuilt copy ".da0" when `copied`, else the ".dat"
// file) and, where the set has a data tree that reads (its ".pul" file, else its bundle's), is
// that set's data tree: begun when it was (every store of a set writes the root it was begun
// with; the records of single sweeps are no help here, as a record appended while its sweep
// ran is written again with its final values). `why` tells what does not agree; Unread: a file
// could not be read to tell.
enum class ReadyTrees { Agree, Disagree, Unread };
ReadyTrees ReadyTreesAgree(const std::string& base, bool copied, std::string& why);

// Gives every ready tree of the set (and the rebuilt copy ".da0" with `copied`), which are not
// the set's, names of their own beside it: "<name>-kept-<n>" with their extensions, never over a
// file. `kept` is the name of the data tree's file so taken. FALSE when a name could not be
// given; the files then stay where they are.
bool KeepReadyTreesAside(const std::string& base, bool copied, std::string& kept);

}  // namespace qm
