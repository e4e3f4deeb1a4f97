// data/pulsed/PulsedFile.h
// The file layouts of the data tree's records and the tree's converters between memory and
// file (its FileToRam, RamToFile and RecordInit procedures), with the root's version check and
// the record checksums.
//
// File sizes: root 640, group 144, series 1728, sweep 352, trace 512 bytes. Conversion runs
// through one module buffer, so one record is converted at a time (main thread only).
#pragma once
#include <cstdint>

#include "Pulsed.h"

extern int32_t FileSizes_PulsedFile[Levels_Pulsed];
// How the last record was converted: 1 native order, 2 byte-swapped, 3 failed or refused.
extern uint8_t LoadResult_PulsedFile;

void InitModule_PulsedFile();

bool FileToRam_PulsedFile(void* record, int32_t level, int32_t fileSize, bool swap);
// The same conversion from the file bytes where they lie into a cleared record; a tree load
// uses it (installed by InitModule_PulsedFile).
bool FileToRamFrom_PulsedFile(void* record, int32_t level, const void* source, int32_t fileSize,
                              bool swap);
bool RamToFile_PulsedFile(void* record, int32_t level, void*& address);
void RecordInit_PulsedFile(void* record, int32_t level);

// Asks about a root version that is neither current (1000) nor 9; TRUE to load.
// kind is the file kind named in the question ("pul", "amp"); olderFrom is the lowest version
// called older (below it the version is unknown).
bool VersionAccepted_PulsedFile(int32_t version, const char* kind, int32_t olderFrom);

namespace qm {
// Groups, sweeps and traces are read by a walk compiled for the file image (on by default);
// off, they go through the record codec's procedures like every other record. Tests compare
// the two.
void SetImageWalks_PulsedFile(bool on);
}  // namespace qm
