// analysis/OnlineFile.h
// The record converter of the analysis pools: the ".onl" file of the analysis methods and the
// pool assigned to a data file. One record at a time it turns the file layout (root 64,
// method 2640, function 168 bytes) into the memory layout of OnlineTree and back, checks the
// format version on the root, brings records of older versions up to date, and writes or tests
// a checksum per record in good-laboratory-practice mode.
//
// A trace is stored as its trace kind and its index among the traces of that kind, so that a
// method finds its trace again after the configured trace list changed.
#pragma once
#include <cstdint>

#include "OnlineTree.h"

constexpr int32_t RootFileSize_OnlineFile = 64;
constexpr int32_t MethodFileSize_OnlineFile = 2640;
constexpr int32_t FunctionFileSize_OnlineFile = 168;
constexpr int32_t Version_OnlineFile = 11;

extern int32_t FileSizes_OnlineFile[Levels_OnlineTree];
// How the last record was read: 1 native byte order, 2 byte-swapped, 3 refused.
extern uint8_t LoadResult_OnlineFile;

void InitModule_OnlineFile();

// Takes the file record of the level from record and leaves the memory record there (the block
// holds the larger of the two sizes). FALSE for an illegal level, a version the user declines,
// a checksum that fails, or a record too short for its layout.
bool FileToRam_OnlineFile(void* record, int32_t level, int32_t fileSize, bool swap);
// Sets address to the file image of the record, valid until the next conversion. A root's
// Version becomes 11 and its VersionText the program's, in memory as well.
bool RamToFile_OnlineFile(void* record, int32_t level, void*& address);
void RecordInit_OnlineFile(void* record, int32_t level);
