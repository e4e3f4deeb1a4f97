#pragma once
// Whole-file operations on top of IOBase and IOBytes: look-up, delete, rename, copy and
// move, folders and the default directory, flushing, free space, the result code of the last
// operation, and the English text of every result code.

#include "IOBase.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Strings.h"

int ReplaceSeparator_IOFiles(char* path, int high);
bool Lookup_IOFiles(const char* path, int high, int32_t& length);
bool Delete_IOFiles(const char* path, int high);
// Renames inside the file's own folder; never replaces another file.
bool Rename_IOFiles(const char* oldPath, int oldHigh, const char* newPath, int newHigh);
// Refused with -48 when the target exists; a failed copy leaves no target behind.
bool Copy_IOFiles(const char* source, int sourceHigh, const char* target, int targetHigh);
bool Move_IOFiles(const char* source, int sourceHigh, const char* target, int targetHigh);
bool GetDirectory_IOFiles(char* path, int high);
bool SetDirectory_IOFiles(const char* path, int high);
bool CreateDirectory_IOFiles(const char* path, int high);
int GetDefaultVolume_IOFiles(char* name, int high);
int16_t Flush_IOFiles();
int16_t FlushFile_IOFiles(const char* path, int high);
int16_t GetError_IOFiles();
void ForAllDo_IOFiles(ForAllProc_IOBase procedure);
void Message_IOFiles(int32_t code, char* text, int high);
bool FreeSpace_IOFiles(double& bytes, const char* folder, int high);

// Bytes moved per read and write of a copy.
constexpr int32_t CopyBlock_IOFiles = 10240;

#define QM_H(N) (static_cast<int>(N) - 1)
template <std::size_t N> void Message_IOFiles(int32_t code, char (&text)[N]) {
  Message_IOFiles(code, text, QM_H(N));
}
template <std::size_t N, std::size_t M>
bool Copy_IOFiles(const char (&source)[N], const char (&target)[M]) {
  return Copy_IOFiles(source, QM_H(N), target, QM_H(M));
}
template <std::size_t N> bool CreateDirectory_IOFiles(const char (&p)[N]) {
  return CreateDirectory_IOFiles(p, QM_H(N));
}
#undef QM_H

// Paths given as views (std::string, a literal) pass their own length.
inline bool Lookup_IOFiles(std::string_view path, int32_t& length) {
  return Lookup_IOFiles(qm::ViewText(path), qm::ViewHigh(path), length);
}
inline bool Delete_IOFiles(std::string_view path) {
  return Delete_IOFiles(qm::ViewText(path), qm::ViewHigh(path));
}
inline bool Rename_IOFiles(std::string_view oldPath, std::string_view newPath) {
  return Rename_IOFiles(qm::ViewText(oldPath), qm::ViewHigh(oldPath), qm::ViewText(newPath),
                        qm::ViewHigh(newPath));
}
inline bool SetDirectory_IOFiles(std::string_view path) {
  return SetDirectory_IOFiles(qm::ViewText(path), qm::ViewHigh(path));
}
inline bool CreateDirectory_IOFiles(std::string_view path) {
  return CreateDirectory_IOFiles(qm::ViewText(path), qm::ViewHigh(path));
}
inline int16_t FlushFile_IOFiles(std::string_view path) {
  return FlushFile_IOFiles(qm::ViewText(path), qm::ViewHigh(path));
}

namespace qm {
// A failed file named with the cause of the failure, for messages: the path in double quotes,
// ": " and the text of the result code, as in "/data/Cell1.asc": disk full
std::string FileErrorText(std::string_view path, int16_t code);
}  // namespace qm
