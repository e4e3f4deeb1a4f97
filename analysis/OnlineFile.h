// analysis/OnlineFile.h
// File layouts of the analysis-plot tree and its converters.
#pragma once
#include <cstdint>

#include "OnlineTree.h"

extern int32_t FileSizes_OnlineFile[Levels_OnlineTree];

bool FileToRam_OnlineFile(void* record, int32_t level, int32_t fileSize, bool swap);
bool RamToFile_OnlineFile(void* record, int32_t level, void*& address);
void RecordInit_OnlineFile(void* record, int32_t level);
