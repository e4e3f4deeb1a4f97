// export/IgorBinary.h
// Igor binary wave files (".ibw"): one-dimensional waves written in version 2, samples read
// back from version 2 and 5 waves of either byte order, and legal wave names.
#pragma once
#include <cstddef>
#include <cstdint>

#include "IOBase.h"

// Element kinds in memory and in the file.
constexpr uint8_t Int16Wave_IgorBinary = 0;
constexpr uint8_t RealWave_IgorBinary = 1;    // 4-byte float
constexpr uint8_t LRealWave_IgorBinary = 2;   // 8-byte float

// Reads up to maxPoints samples of the open wave file into buffer (count: points read).
// 0 success, -1 unknown version, -2 unknown element kind asked for, -3 the wave holds another
// element kind, -4 bad parameters, else the file's result code.
int32_t ReadIgorData_IgorBinary(FileHandle& file, void* buffer, uint8_t kind, int32_t maxPoints,
                                int32_t& count);
// Writes a version 2 wave of points samples of sourceKind, stored as targetKind; an empty
// fileName means waveName + ".ibw".
bool WriteWave_IgorBinary(const void* samples, int32_t points, uint8_t sourceKind,
                          uint8_t targetKind, bool complex, double xStep, const char* xUnits,
                          const char* dataUnits, const char* waveName, const char* fileName,
                          bool append);
// Makes name (capacity high + 1) a legal wave name in place; gives its new length.
int32_t CheckWaveName_IgorBinary(char* name, int high);
template <std::size_t N> int32_t CheckWaveName_IgorBinary(char (&name)[N]) {
  return CheckWaveName_IgorBinary(name, int(N) - 1);
}
