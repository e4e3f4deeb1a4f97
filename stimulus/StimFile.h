// stimulus/StimFile.h
// File layouts of the stimulus tree (root 1144, stimulation 248, channel 400, segment 80 bytes)
// and the tree's converters.
#pragma once
#include <cstdint>

#include "Stim.h"

extern int32_t FileSizes_StimFile[Levels_Stim];

bool FileToRam_StimFile(void* record, int32_t level, int32_t fileSize, bool swap);
bool RamToFile_StimFile(void* record, int32_t level, void*& address);
void RecordInit_StimFile(void* record, int32_t level);
