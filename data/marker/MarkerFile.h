// data/marker/MarkerFile.h
// File layouts of the marker tree: root 8 bytes (version, checksum), marker 104 bytes
// (time, text 80, number, kind, checksum at 100).
#pragma once
#include <cstdint>

#include "MarkerBase.h"

extern int32_t FileSizes_MarkerFile[2];
extern uint8_t LoadResult_MarkerFile;  // 1 native, 2 swapped, 3 failed or refused

void InitModule_MarkerFile();
bool FileToRam_MarkerFile(void* record, int32_t level, int32_t fileSize, bool swap);
bool RamToFile_MarkerFile(void* record, int32_t level, void*& address);
void RecordInit_MarkerFile(void* record, int32_t level);
