#pragma once
// The program's single door to the file system: file handles and their open modes, the
// line-end convention of written text, the default directory against which relative names
// are resolved, the rules for file names and paths, and the result code of the last file
// operation (classic negative codes, 0 = no error; texts in IOFiles).
//
// Paths are "/"-separated; names in the older colon form and with backslashes are converted
// on the way in. Text is 8-bit Mac Roman in memory; a path handed to the operating system is
// converted to UTF-8 at this edge, and names read from it are converted back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FileCalls.h"

struct BlowFishKey; // a key record of the enciphered stream layer; nil = plain data

// 0 CR, 1 CR LF, 2 LF; any value other than 1 and 2 means CR.
using LineEndMode = uint8_t;

// Open-mode bits: 1 read, 2 write, 4 append, 8 create (needs write; sets truncate and clears
// append), 0x10 truncate, 0x20 shared read and write access, 0x40 own file only (a name that is
// a symbolic link, a FIFO, a device or a file of several names is refused with
// NotOwnFile_IOBase, never followed or opened), 0x80 new file only (with create: a name that
// exists is refused with -48).
using FileOpenMode = uint16_t;
constexpr FileOpenMode ReadMode_IOBase = 1;
constexpr FileOpenMode WriteMode_IOBase = 2;
constexpr FileOpenMode AppendMode_IOBase = 4;
constexpr FileOpenMode CreateMode_IOBase = 8;
constexpr FileOpenMode TruncateMode_IOBase = 0x10;
constexpr FileOpenMode SharedMode_IOBase = 0x20;
constexpr FileOpenMode OwnFileMode_IOBase = 0x40;
constexpr FileOpenMode NewFileMode_IOBase = 0x80;

// The result code of a name that is not a plain file of its own where only such a file may be
// written (a symbolic link, a FIFO, a device, a file of several names, a folder).
constexpr int16_t NotOwnFile_IOBase = -5040;
// The result codes of a name opened as a file that stands for something else: an open never
// waits for it (a FIFO without a writer, a device) and refuses it with what it is.
constexpr int16_t IsFolder_IOBase = -5041;
constexpr int16_t IsFifo_IOBase = -5042;
constexpr int16_t IsDevice_IOBase = -5043;
constexpr int16_t IsSocket_IOBase = -5044;

// Owned by its caller; must be closed by its owner.
struct FileHandle {
  int16_t FileRef = -1;       // -1 when closed
  BlowFishKey* Key = nullptr; // nil: the data is read and written plain
  FileOpenMode Mode = 0;      // the mode after the open's adjustments
  bool IsOpen = false;
};

extern char DirCharacter_IOBase;       // '/'
extern char Separator_IOBase[2];       // "/"
extern LineEndMode LineEndMode_IOBase; // 2 (LF) at start
extern char DefaultDir_IOBase[256];    // always ends with "/" (empty when it could not be found)
// Result of the last file operation of the calling thread: the timer task's trace lines are
// file operations too, and must not change what the main thread's last one gave.
extern constinit thread_local int16_t Result_IOBase;

// Names and paths (indices count from 0).
bool CheckName_IOBase(const char* name, int high, char* message, int messageHigh);
int ExtractNameFromPath_IOBase(const char* path, int high, char* name, int nameHigh);
int ExtractPathAndName_IOBase(const char* path, int high, char* folder, int folderHigh, char* name,
                              int nameHigh);
int ExtractPath_IOBase(const char* path, int high, char* folder, int folderHigh);
int StripExtension_IOBase(char* name, int high);
int ExtractExtensionFromName_IOBase(const char* name, int high, char* extension, int extensionHigh);
int ExtensionType_IOBase(const char* name, int high, const char* pattern, int patternHigh,
                         bool caseSensitive);
int ReplaceColonBySlash_IOBase(char* path, int high, bool& changed);
void ExtendFileName_IOBase(const char* path, int high, char* fullPath, int fullHigh);
void ExtendToOS_FileName_IOBase(const char* path, int high, char* osPath, int osHigh);
bool GetMacOS9DirectoryName_IOBase(const char* folder, int high, char* name, int nameHigh);
void LineEndMode_To_LineEndChars_IOBase(char* chars, int high, int& count);

// Files.
bool DoOpen_IOBase(const char* path, int high, BlowFishKey* key, FileOpenMode mode,
                   FileHandle& handle);
bool DoClose_IOBase(FileHandle& handle);
bool Lookup_IOBase(const char* path, int high, int32_t& length);
bool DoDelete_IOBase(const char* path, int high);
bool DoRename_IOBase(const char* oldPath, int oldHigh, const char* newPath, int newHigh);
// Called with the item's name (a 256-character string) and whether it is a folder.
using ForAllProc_IOBase = void (*)(const char* name, int high, bool isFolder);
void ForAllDo_IOBase(ForAllProc_IOBase procedure);
int16_t SetDirectory_IOBase(const char* path, int high);
int16_t Initialize_IOBase();

#define QM_H(N) (static_cast<int>(N) - 1)
template <std::size_t N>
bool DoOpen_IOBase(const char (&p)[N], BlowFishKey* k, FileOpenMode m, FileHandle& h) {
  return DoOpen_IOBase(p, QM_H(N), k, m, h);
}
template <std::size_t N> bool Lookup_IOBase(const char (&p)[N], int32_t& length) {
  return Lookup_IOBase(p, QM_H(N), length);
}
template <std::size_t N> bool DoDelete_IOBase(const char (&p)[N]) {
  return DoDelete_IOBase(p, QM_H(N));
}
template <std::size_t N> int16_t SetDirectory_IOBase(const char (&p)[N]) {
  return SetDirectory_IOBase(p, QM_H(N));
}
template <std::size_t N, std::size_t M>
void ExtendFileName_IOBase(const char (&p)[N], char (&full)[M]) {
  ExtendFileName_IOBase(p, QM_H(N), full, QM_H(M));
}
template <std::size_t N> int StripExtension_IOBase(char (&name)[N]) {
  return StripExtension_IOBase(name, QM_H(N));
}
#undef QM_H

// Helpers of the file layer shared by IOBytes, IOFiles and IOBlowFish.
namespace qm {

// The calls that move file data (the platform's by default). Tests replace them to inject
// failures or to count transfers; they are never changed otherwise.
using FileReadCall = ssize_t (*)(int fd, void* buffer, size_t count);
using FileWriteCall = ssize_t (*)(int fd, const void* buffer, size_t count);
extern FileReadCall ReadCall_IOBase;
extern FileWriteCall WriteCall_IOBase;
void RestoreSystemCalls_IOBase();

// errno mapped onto the classic result numbering.
int16_t ResultFromErrno(int err);
// Reads up to count bytes (several system reads if needed); -39 when the file ends first.
int16_t ReadFully(int fd, void* buffer, int32_t count, int32_t& got);
// Writes count bytes; on failure done is what reached the file.
int16_t WriteFully(int fd, const void* buffer, int32_t count, int32_t& done);

// A name inside a folder: folder settings are entered with or without their closing "/", so
// the separator is added only when the folder lacks one ("/", or ":" in the older form). An
// empty folder gives the name alone.
std::string JoinPath(std::string_view folder, std::string_view name);

// The resolved path in Mac Roman and in the operating system's UTF-8 form.
std::string ResolvePath(const char* path, int high);
std::string ToOSPath(std::string_view macRomanPath);
// A program path (Mac Roman, perhaps relative) resolved and in the operating system's form.
std::string OsPathOf(std::string_view path);

std::string MacRomanToUtf8(std::string_view text);
// Characters without a Mac Roman form become '?'.
std::string Utf8ToMacRoman(std::string_view text);

} // namespace qm
