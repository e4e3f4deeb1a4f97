// data/ampl/AmplTreeFile.h
// File layouts of the amplifier-state tree: root 80, series 16, state 560 bytes.
#pragma once
#include <cstdint>

extern int32_t FileSizes_AmplTreeFile[3];
extern uint8_t LoadResult_AmplTreeFile;  // 1 native, 2 swapped, 3 failed or refused

void InitModule_AmplTreeFile();
bool FileToRam_AmplTreeFile(void* record, int32_t level, int32_t fileSize, bool swap);
bool RamToFile_AmplTreeFile(void* record, int32_t level, void*& address);
void RecordInit_AmplTreeFile(void* record, int32_t level);
