// data/FileMerge.h
// Merging appends the whole content of another data file (a bundle, or a ".dat" file with its
// separate tree files) to the data file that is open for modification: its groups with
// everything below them, its raw samples, and its stimulus, analysis-plot, amplifier-state,
// solution, marker and method records. The merged file is only read.
#pragma once
#include <cstdint>

namespace qm {
// What a merge did. Only a merge that failed converts to FALSE: once the merged trees are in
// the open set, its method list that could not be read costs the merged series their method
// texts (they refer to none), not the merge.
enum MergeResult : uint8_t { kMergeFailed = 0, kMerged, kMergedWithoutMethods };
}  // namespace qm

// Merges the named data file (any extension; ".dat" is used) into the open one. A failure
// after the open file was compacted closes the set without storing its trees, so that it
// reopens with the sweeps and samples it had before the merge.
qm::MergeResult Merge_FileMerge(const char* fileName);
