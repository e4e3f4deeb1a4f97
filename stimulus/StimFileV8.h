// stimulus/StimFileV8.h
// The file layout of the stimulus tree of the earlier program generation (root 2, sequence 408,
// segment 50 bytes; no checksums) and the converters the tree store calls when it reads such a
// tree from an old ".pgf" file or writes one for the old-format export.
//
// Versions 5 and 6 wrote a shorter sequence (18-byte trigger blocks, and nothing after the
// voltage mode); it is read into the same memory record, and every write uses the version-7/8
// layout. Numbers lie in the byte order of the file; the reader swaps them when the tree file's
// order differs from the machine's.
#pragma once
#include <cstdint>

#include "StimV8.h"

constexpr int32_t RootFileSize_StimFileV8 = 2;
constexpr int32_t SequenceFileSize_StimFileV8 = 408;
constexpr int32_t SegmentFileSize_StimFileV8 = 50;

extern int32_t FileSizes_StimFileV8[Levels_StimV8];
// How the last record was read: 0 root taken as it stood, 1 read natively, 2 read
// byte-swapped, 3 refused (the user declined the version, or the level was illegal).
extern uint8_t LoadResult_StimFileV8;
// The version of the root read last; it decides the layout of the sequences that follow.
extern int32_t Version_StimFileV8;
// Set by a root that is not version 8; cleared by writing.
extern bool MustConvert_StimFileV8;

void Body_StimFileV8();
void InitModule_StimFileV8();

// Takes the file record of the level from block and leaves the memory record there (the block
// holds the memory size of the level). Only the first fileSize bytes of block are file bytes:
// what a shorter record lacks reads as 0. FALSE when the level is illegal or the user refuses
// the root's version.
bool FileToRam_StimFileV8(void* block, int32_t level, int32_t fileSize, bool swap);
// Sets address to a file image of the record in the version-7/8 layout, valid until the next
// call of either converter. A root's Version becomes 8, in memory as well, and the root is
// handed out itself.
bool RamToFile_StimFileV8(void* record, int32_t level, void*& address);
