// export/MatFile.h
// The MATLAB level-5 MAT-file writer: real double matrices only, in the export file of the
// export file frame (ExpBase.h). Bytes are collected in a block of the writer's own (never the
// program's scratch vector, through which the values of a matrix may be computed meanwhile) and
// handed to the file in blocks of its size.
//
// Layout, all numbers in this processor's byte order:
//   0    124-byte text "MATLAB 5.0 MAT-file, Created by <program> on: <dd-Mmm-yyyy hh:mm:ss.mmm>",
//        padded with blanks (the blanks at 116 .. 123 say: no subsystem data)
//   124  version 0x0100, 126 endian indicator 0x4D49 ("IM" on a little-endian machine)
// then one element per matrix: miMATRIX (14), the bytes that follow (48 + name + padding +
// 8 x M x N), the array flags (miUINT32, 8 bytes: class double), the dimensions (miINT32: M, N),
// the name (miINT8, its length, the characters padded with zeros to a multiple of 8) and the
// values (miDOUBLE, 8 x M x N bytes, column after column).
//
// Every element holds exactly the values its header states: an element left short is filled
// with not-a-number, and the file then fails. Matrix names are legal names of MATLAB (a letter,
// then letters, digits or "_", at most 31 characters; other names pass the wave-name rule of
// IgorBinary.h) and unique within the file ("_2", "_3", ... behind a name used before).
#pragma once
#include <cstddef>
#include <cstdint>

struct TraceRecord;

// Opens path as the export file (FileName_ExpBase, under its temporary name) and writes the
// header. FALSE when the file cannot be opened (the caller reports).
bool Open_MatFile(const char* path);
// Ends the file: complete places it under its name, otherwise an earlier file of that name
// stays (see CloseFile_ExpBase). With complete, a failed close reports "Closing MATH file" and
// the file error as alert. FALSE unless every write succeeded and the file stands complete.
bool Close_MatFile(bool complete);

// The header of a rows x columns matrix; exactly rows x columns values must follow.
void AppendLongrealArrayTags_MatFile(int32_t rows, int32_t columns, const char* name, int high);
template <std::size_t N>
void AppendLongrealArrayTags_MatFile(int32_t rows, int32_t columns, const char (&name)[N]) {
  AppendLongrealArrayTags_MatFile(rows, columns, name, int(N) - 1);
}
void AppendLongReal_MatFile(double value);
// Hands the collected bytes to the file; a failed write silences every later append.
void WriteScratch_MatFile();

// Writes one trace as an M x 2 matrix (time or X, samples) or, with "ExportStimulus", M x 3
// (time or X, samples, stimulus), taking its samples page after page from the oscilloscope in
// the full-sweeps mode. FALSE when it cannot be drawn or a write failed.
bool WriteTrace_MatFile(const char* name, int high, void* group, void* series, void* sweep,
                        TraceRecord* trace);

namespace qm {
// TRUE once a write failed or an element was left short since Open_MatFile.
bool MatFileFailed();
// Several values at once.
void AppendLongReals(const double* values, int64_t count);
}  // namespace qm
