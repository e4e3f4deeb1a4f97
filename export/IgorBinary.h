// export/IgorBinary.h
// Igor binary wave files (".ibw"): one-dimensional waves in format version 2, written whole or
// extended page by page; two-dimensional waves in format version 5, whose 384-byte header is
// written first and whose columns are added one by one; the samples of a version 2 or 5 wave
// read back (either byte order); legal wave names; and the Igor "NewPath" command line that
// tells Igor where an export's files lie.
//
// Version 2: a 16-byte file header and a 126-byte wave header whose last 16 bytes are the first
// 16 bytes of the samples; the samples from offset 126, then 16 zero bytes (142 + N x S bytes).
// Version 5: a 64-byte file header and a 320-byte wave header; the samples from offset 384,
// column after column. Numbers are in this processor's byte order. The header checksum makes
// the 16-bit words of the 142 (version 2) or 384 (version 5) header bytes add up to 0.
#pragma once
#include <cstddef>
#include <cstdint>

#include "IOBase.h"

// Element kind of wave samples in memory and in the file.
using WaveElementKind = uint8_t;
constexpr WaveElementKind Int16Wave_IgorBinary = 0;  // type code 16
constexpr WaveElementKind RealWave_IgorBinary = 1;   // 4-byte float, type code 2
constexpr WaveElementKind LRealWave_IgorBinary = 2;  // 8-byte float, type code 4

constexpr int32_t Version2Header_IgorBinary = 126;  // samples of a version 2 wave begin here
constexpr int32_t Version5Header_IgorBinary = 384;  // samples of a version 5 wave begin here

// Opens the file at path with the open-mode bits (10: write, create, cut to length 0; 3: read
// and write an existing file).
bool OpenIgorFile_IgorBinary(const char* path, int high, FileOpenMode mode, FileHandle& file);

// Appends ".ibw" to name (capacity high + 1).
void AppendWaveExtension_IgorBinary(char* name, int high);

// Writes a version 2 wave of points samples of sourceKind, stored as targetKind (converted when
// they differ); an empty fileName means waveName + ".ibw". xUnits and dataUnits are unit texts
// of which the first 4 bytes are stored. With append the samples extend an existing version 2
// wave of the same type (waveName, the units and xStep are then not used); a file that is no
// such wave is left as it was and gives FALSE. "Igor.WriteBinaryWave: incorrect data type" and
// "Igor.WriteBinaryWave: too few points" (a new wave of fewer than 16 bytes of samples) are
// alerts that leave every file untouched. A new wave replaces an earlier file only once it is
// complete.
// xStart is the X value of the first sample (the wave's X = xStart + point x xStep).
bool WriteWave_IgorBinary(const void* samples, int32_t points, WaveElementKind sourceKind,
                          WaveElementKind targetKind, bool complex, double xStep,
                          const char* xUnits, const char* dataUnits, const char* waveName,
                          const char* fileName, bool append, double xStart = 0.0);

// Creates a version 5 file that holds only the header of a rows x columns wave; an empty
// fileName means name + ".ibw". The units keep at most 3 characters, the name 31.
bool Write2DimWaveHeader_IgorBinary(int32_t columns, int32_t rows, WaveElementKind kind,
                                    bool complex, const char* name, const char* dimUnits,
                                    const char* dataUnits, double rowStep, double columnStep,
                                    const char* fileName);
// Writes rows x elementSize bytes of samples as column (from 1) of an existing version 5 file.
bool Append2DimWave_IgorBinary(const void* samples, int32_t column, int32_t rows,
                               int32_t elementSize, const char* fileName);

// Reads up to maxPoints samples of the open wave file into buffer (count: the points read).
// 0 success, -1 unknown version, -2 unknown element kind asked for, -3 the wave holds another
// element kind, -4 bad parameters, else the file's result code (a file shorter than its point
// count included; count then stays 0).
int32_t ReadIgorData_IgorBinary(FileHandle& file, void* buffer, WaveElementKind kind,
                                int32_t maxPoints, int32_t& count);

// Makes name (capacity high + 1) a legal wave name in place: a letter first ("W" put in front
// of a digit or "$", or in place of another first character; "Undefined" for an empty name),
// then only letters, digits and "_" (everything else, "$" too, becomes "_"), at most 31
// characters and never the buffer's last two places, at least 4 (filled with "x"). Gives the
// new length.
int32_t CheckWaveName_IgorBinary(char* name, int high);
template <std::size_t N> int32_t CheckWaveName_IgorBinary(char (&name)[N]) {
  return CheckWaveName_IgorBinary(name, int(N) - 1);
}

// Builds in line (capacity high + 1) the Igor command that defines the symbolic path pathName
// for folder: X NewPath /O/M="Select Data File Folder:" pathName "folder". windows selects the
// Windows form of the folder (separators as escaped backslashes, "C:" after a drive letter);
// otherwise the colon form (each folder followed by ":"). The folder's other characters pass
// the Igor string escapes (AppendEscapedString_ExpIgor), so that it cannot end the command.
void AppendGivenPath_IgorBinary(const char* pathName, const char* folder, char* line, int high,
                                bool windows);
template <std::size_t N>
void AppendGivenPath_IgorBinary(const char* pathName, const char* folder, char (&line)[N],
                                bool windows) {
  AppendGivenPath_IgorBinary(pathName, folder, line, int(N) - 1, windows);
}

namespace qm {

// The version 5 header and columns written into a file the caller holds open (the export
// frame's file): the header at the file's start, a column at 384 + rows x elementSize x
// (column - 1). FALSE for an unknown kind (with the alert), sizes beyond the format or a failed
// write.
bool WriteWaveMatrixHeader(FileHandle& file, int32_t columns, int32_t rows, WaveElementKind kind,
                           bool complex, const char* name, const char* dimUnits,
                           const char* dataUnits, double rowStep, double columnStep);
bool WriteWaveMatrixColumn(FileHandle& file, const void* samples, int32_t column, int32_t rows,
                           int32_t elementSize);

}  // namespace qm
