// data/FileMerge.h
// Merging appends the whole content of another data file (a bundle, or a ".dat" file with its
// separate tree files) to the data file that is open for modification: its groups with
// everything below them, its raw samples, and its stimulus, analysis-plot, amplifier-state,
// solution, marker and method records. The merged file is only read.
#pragma once

// Merges the named data file (any extension; ".dat" is used) into the open one; TRUE on
// success. A failure after the open file was compacted closes the set without storing its
// trees, so that it reopens with the sweeps and samples it had before the merge.
bool Merge_FileMerge(const char* fileName);
