// data/pulsed/PulsedFileV8.h
// The file layout of the old generation's data tree (".pul" of version 8) and its converters
// for the generic tree store. Reading checks the root's version and reads versions 5 and 6 in
// their own layout; writing always writes version 8.
//
// File record sizes: root 438, group 106, series 440, sweep 216 bytes. Conversion runs through
// one module buffer, so one record is converted at a time (main thread only).
#pragma once
#include <cstdint>

#include "PulsedV8.h"

extern int32_t FileSizes_PulsedFileV8[Levels_PulsedV8];

// Sets the file sizes and forgets the version of the file read last.
void InitModule_PulsedFileV8();

// The version of the root read last (0 at start), 8 after any write.
int32_t PresentVersion_PulsedFileV8();

bool FileToRam_PulsedFileV8(void* record, int32_t level, int32_t fileSize, bool swap);
bool RamToFile_PulsedFileV8(void* record, int32_t level, void*& address);
