// analysis/OnlineFile.h
// The analysis-plot tree of a data file: record sizes and converters.
#pragma once
#include <cstdint>

extern int32_t RamSizes_OnlineTree[3];
extern int32_t FileSizes_OnlineFile[3];

bool FileToRam_OnlineFile(void* record, int32_t level, int32_t fileSize, bool swap);
bool RamToFile_OnlineFile(void* record, int32_t level, void*& address);
void RecordInit_OnlineFile(void* record, int32_t level);
