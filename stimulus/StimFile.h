// stimulus/StimFile.h
// The stimulus tree's record sizes and its converters between memory and file.
#pragma once
#include <cstdint>

// Root, stimulation, channel, segment.
extern int32_t RamSizes_Stim[4];
extern int32_t FileSizes_StimFile[4];

bool FileToRam_StimFile(void* record, int32_t level, int32_t fileSize, bool swap);
bool RamToFile_StimFile(void* record, int32_t level, void*& address);
void RecordInit_StimFile(void* record, int32_t level);
