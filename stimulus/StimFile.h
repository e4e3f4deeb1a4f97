// stimulus/StimFile.h
// The file layout of the stimulus tree's records (root 1144, stimulation 248, channel 400,
// segment 80 bytes) and the converters the tree store calls when it loads or stores a stimulus
// tree: a ".pgf" pool, the stimulus tree of a data file, or one sequence on the batch channel.
//
// Numbers lie in the byte order of the file; the converters swap them when the tree file's
// order differs from the machine's. Each file record has a checksum slot, filled and tested only
// in GLP mode.
#pragma once
#include <cstdint>

#include "StimRecords.h"

constexpr int32_t RootFileSize_StimFile = 1144;
constexpr int32_t StimulationFileSize_StimFile = 248;
constexpr int32_t ChannelFileSize_StimFile = 400;
constexpr int32_t SegmentFileSize_StimFile = 80;

extern int32_t FileSizes_StimFile[Levels_Stim];
// How the last record was read: 1 native byte order, 2 byte-swapped, 3 refused or failed,
// 4 converted from an older layout. The loaders read it once a whole tree is in.
extern uint8_t LoadResult_StimFile;

void Body_StimFile();
void InitModule_StimFile();

// Takes the file record of the level from block and leaves the memory record there (the block
// holds the larger of the two sizes). FALSE when the level is illegal, the user refuses the
// root's version, or the checksum fails.
bool FileToRam_StimFile(void* block, int32_t level, int32_t fileSize, bool swap);
// Sets address to a file image of the record, valid until the next call of either converter.
// A root's Version becomes 1000, in memory as well.
bool RamToFile_StimFile(void* record, int32_t level, void*& address);
void RecordInit_StimFile(void* record, int32_t level);
// The file record size of a level; 0 (with an alert line) for an illegal level.
int32_t FileBlockSize_StimFile(int32_t level);
