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

// The question for an old file's root version that is neither 7 nor 8 (kind names the file kind,
// "pul" or "pgf"); Yes is the default only for the older versions 5 and 6. TRUE to load.
bool OldVersionAccepted_PulsedFileV8(int32_t version, const char* kind);
// The next question for exactly this version and kind counts as answered with Yes (a
// conversion that has asked its own question first); a version below 0 forgets it.
void AcceptVersionOnce_PulsedFileV8(int32_t version, const char* kind);

bool FileToRam_PulsedFileV8(void* record, int32_t level, int32_t fileSize, bool swap);
bool RamToFile_PulsedFileV8(void* record, int32_t level, void*& address);
