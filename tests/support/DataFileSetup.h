#pragma once
// The set-up every test that writes a data file repeats: the file modules started afresh, room
// for samples, and settings that write a file at once without asking anything.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Tree.h"

namespace qm::test {

// Starts the data file, tree file, marker and scratch buffer modules afresh (the buffer module
// itself is left to the caller, who may own buffers already).
void InitDataFileModules();

// Gives the acquisition state room for `points` samples a trace, in `scratch`.
void SetSampleRoom(std::vector<uint8_t>& scratch, int32_t points);

// Clears the acquisition state, then sets it up for the sweep road: room for 100000 sample and
// stimulus points, four stimulus buffers, a scratch heap named `heap`, sweeps stored.
void ResetSweepRoadState(std::vector<uint8_t>& scratch, const char* heap);

// Settings for a data file written straight away: flushed after every sweep, no notebook store,
// no solution base, no automatic name, no pulse generator file, and `shownTraces` slots where
// slot n shows trace n.
void DataFileSettings(bool bundle, int16_t shownTraces);

// Every AD channel scaled 1:1 without offset, every DA output at 0.
void UnitAnalogScaling();

// Makes `path` the data file the next open uses.
void SetDataFile(const std::string& path);

// Closes the open data file and reopens it read-only; the samples of every stored trace, sweep
// by sweep in file order (none, with a failure noted, when it does not open again).
std::vector<std::vector<float>> Reopened();

// Removes every file named like the set at `base` (a test starting afresh; the program itself
// deletes only files it knows as its own).
void RemoveSetFiles(const std::string& base);

// Copies every file named like the set whose data file is `dataFile` ("<name>.*", "<name>-*")
// into the folder `into` (made when missing), as they lie now: what a program killed at this
// moment leaves on the disk. The copy's base path (`into`/<name>).
std::string CopySetFiles(const std::string& dataFile, const std::string& into);

// Every series of the data tree under `root`, group by group, in order.
std::vector<void*> AllSeries(void* root);

// Reads the data tree file `pul` into a tree of its own, as the program reads it: its root,
// or nil with a failure noted. The caller gives the tree back with Shutdown_Tree(tree).
void* LoadDataTreeFile(const std::string& pul, TreePtr& tree);

// The bytes of item `item` of the bundle whose file bytes are `dat`, found through the header's
// item table (at byte 64, 16 bytes an item: start, length, extension): nothing when `dat` is not
// a bundle ("DAT2"), empty when the item is empty or does not lie within the file.
std::optional<std::string> BundleItemBytes(const std::string& dat, int item);

}  // namespace qm::test
