/*
 * Works on whole files and folders by path: simple requests are handed on to IOBase, while copy,
 * move, folder creation and the free-space query are built here from open handles and platform
 * calls. Failures are shared through the one variable Result_IOBase, which a later file call
 * overwrites, so Copy_IOFiles saves the code before it cleans up and stores it again at the end. A
 * move is a copy followed by a delete of the source. The free-space query borrows the shared
 * default directory and sets it back afterwards. Result codes become English text through one
 * table, searched on demand.
 */
#include "IOFiles.h"

#include "Buffer.h"
#include "IOBytes.h"
#include "Mouse.h"
#include "Strings.h"

#include <cerrno>
#include <string>

namespace {

namespace pf = qm::platform;

// Stores the code and turns it into the return value in one step, so the two cannot disagree: 0
// gives true, anything else false.
bool Done(int16_t code) {
  Result_IOBase = code;
  return code == 0;
}

struct MessageEntry {
  int16_t Code;
  const char* Text;
};

// Message_IOFiles searches this from the top and takes the first entry with the code, so the order
// matters only if a code is listed twice. A code without an entry still gets a text there.
const MessageEntry kMessages[] = {
    {0, "no error"},
    {-1, "user error"},
    {-33, "directory full"},
    {-34, "disk full"},
    {-35, "no such volume"},
    {-36, "I/O error (bummers)"},
    {-37, "bad name"},
    {-38, "file not open"},
    {-39, "end of file"},
    {-40, "tried to position before start of file"},
    {-41, "memory full (open) or file will not fit (load)"},
    {-42, "too many files open"},
    {-43, "file not found"},
    {-44, "disk is write protected."},
    {-45, "file is locked"},
    {-46, "volume is locked"},
    {-47, "file is busy (delete)"},
    {-48, "duplicate filename (rename)"},
    {-49, "file already open with write permission"},
    {-50, "error in user parameter list"},
    {-51, "reference number error"},
    {-52, "get file position error"},
    {-53, "volume not on-line"},
    {-54, "permissions error (on file open)"},
    {-55, "drive volume already on-line"},
    {-56, "no such drive"},
    {-57, "not a Mac disk (sig bytes are wrong)"},
    {-58, "volume in question is external fs"},
    {-59, "file system internal error during rename"},
    {-60, "bad master directory block"},
    {-61, "write permissions error"},
    {-64, "I/O System Errors"},
    {-65, "r/w requested for an off-line drive"},
    {-68, "read verify compare failed"},
    {-74, "write underrun occurred"},
    {-75, "step handshake failed"},
    {-76, "track 0 detect does not change"},
    {-77, "unable to initialize IWM"},
    {-78, "tried to read 2nd side on a 1-sided drive"},
    {-79, "unable to correctly adjust disk speed"},
    {-80, "track number wrong on address mark"},
    {-81, "sector number never found on a track"},
    {-82, "cannot find sector 0 after track format"},
    {-83, "cannot get enough sync"},
    {-84, "track failed to verify"},
    {-120, "directory not found"},
    {-121, "no free WDCB available"},
    {-122, "move into offspring error"},
    {-123, "wrong volume type error"},
    {-124, "server volume has been disconnected."},
    {-192, "resource not found"},
    {-193, "resource file not found"},
    {-194, "add resource failed"},
    {-195, "add reference failed"},
    {-196, "remove resource failed"},
    {-197, "remove reference failed"},
    {-198, "attribute inconsistent with operation"},
    {-199, "map inconsistent with operation"},
    {-5000, "access denied"},
    {-5031, "volume is read-only"},
    {NotOwnFile_IOBase, "not a plain file of its own (a link, a FIFO, a device or a folder)"},
    {IsFolder_IOBase, "a folder, not a file"},
    {IsFifo_IOBase, "a FIFO (named pipe), not a file"},
    {IsDevice_IOBase, "a device, not a file"},
    {IsSocket_IOBase, "a socket, not a file"},
};

constexpr char kCopyBuffer[] = "CopyBuffer";

// The copy itself, between two open files; the result code of the first failure or 0.
int16_t CopyBlocks_3(FileHandle& from, FileHandle& to, int32_t length, unsigned char* block) {
  // The length is fixed before the first read: 25000 bytes go as 10240, 10240 and 4520. With
  // length 0 nothing is moved and the result is 0, which leaves an empty target.
  int32_t remaining = length;
  while (remaining > 0) {
    SetWaitCursor_Mouse();
    int32_t n = remaining < CopyBlock_IOFiles ? remaining : CopyBlock_IOFiles;
    int32_t got = n;
    // A nonzero code ends the copy, end of file (-39) included, so a source that has become
    // shorter than the length taken at the start fails instead of giving a short copy.
    if (!Read_IOBytes(from, got, block)) return Result_IOBase;
    int32_t put = got;
    if (!Write_IOBytes(to, put, block)) return Result_IOBase;
    remaining -= n;
  }
  return 0;
}

} // namespace

int ReplaceSeparator_IOFiles(char* path, int high) {
  bool changed = false;
  return ReplaceColonBySlash_IOBase(path, high, changed);
}

bool Lookup_IOFiles(const char* path, int high, int32_t& length) {
  return Lookup_IOBase(path, high, length);
}

bool Delete_IOFiles(const char* path, int high) {
  return DoDelete_IOBase(path, high);
}

bool Rename_IOFiles(const char* oldPath, int oldHigh, const char* newPath, int newHigh) {
  return DoRename_IOBase(oldPath, oldHigh, newPath, newHigh);
}

bool Copy_IOFiles(const char* source, int sourceHigh, const char* target, int targetHigh) {
  int32_t existing = 0;
  // Must come before the target is opened: the failure paths below delete the target, and without
  // this refusal they would delete a file that stood there before the call.
  if (Lookup_IOBase(target, targetHigh, existing)) return Done(-48);
  BufferHandle buffer = Create_Buffer(kCopyBuffer, 0);
  void* block = nullptr;
  if (buffer) AllocateBlock_Buffer(buffer, CopyBlock_IOFiles, block);
  if (!block) {
    Delete_Buffer(buffer);
    return Done(-1);
  }
  FileHandle from, to;
  int32_t length = 0;
  // The source is opened first, so a source that cannot be opened never creates a target. Both
  // handles go without a key, so an enciphered file is copied as its stored bytes and stays
  // enciphered under the same key.
  bool opened = Open_IOBytes(source, sourceHigh, nullptr, 1, from) &&
                Open_IOBytes(target, targetHigh, nullptr, 10, to) &&
                GetLength_IOBytes(from, length);
  if (!opened) {
    // Saved now because the closes and the delete below leave codes of their own in Result_IOBase.
    int16_t code = Result_IOBase;
    if (from.IsOpen) Close_IOBytes(from);
    if (to.IsOpen) {
      Close_IOBytes(to);
      DoDelete_IOBase(target, targetHigh);
    }
    Delete_Buffer(buffer);
    return Done(code);
  }
  CursorShape saved = GetCursorShape_Mouse();
  int16_t code = CopyBlocks_3(from, to, length, static_cast<unsigned char*>(block));
  Delete_Buffer(buffer);
  bool closedFrom = Close_IOBytes(from);
  // Closed after the source, so that Result_IOBase holds the code of this close when the next line
  // reads it. A failed close of the target fails the copy; one of the source, which was only read,
  // does not.
  bool closedTo = Close_IOBytes(to);
  if (code == 0 && !closedTo) code = Result_IOBase;
  (void)closedFrom;
  // CopyBlocks_3 sets the wait cursor for each block; the shape saved before it comes back on
  // success and on failure alike.
  SetCursorShape_Mouse(saved);
  if (code != 0) DoDelete_IOBase(target, targetHigh);
  return Done(code);
}

// The source is deleted only after a complete copy. If that delete fails, the result is false and
// both files exist. An existing target refuses the move with -48, as in Copy_IOFiles.
bool Move_IOFiles(const char* source, int sourceHigh, const char* target, int targetHigh) {
  if (!Copy_IOFiles(source, sourceHigh, target, targetHigh)) return false;
  return DoDelete_IOBase(source, sourceHigh);
}

bool GetDirectory_IOFiles(char* path, int high) {
  Assign_Strings(path, high, DefaultDir_IOBase);
  Result_IOBase = 0;
  return true;
}

bool SetDirectory_IOFiles(const char* path, int high) {
  return SetDirectory_IOBase(path, high) == 0;
}

bool CreateDirectory_IOFiles(const char* path, int high) {
  std::string p = qm::ResolvePath(path, high);
  // Trailing slashes go first, or the parent would come out as the folder itself: "/data/new/"
  // becomes "/data/new" with the parent "/data/". A lone "/" is kept.
  while (p.size() > 1 && p.back() == '/')
    p.pop_back();
  size_t slash = p.rfind('/');
  std::string parent = slash == std::string::npos ? std::string(".") : p.substr(0, slash + 1);
  pf::PathInfo st;
  // Only the last folder of the path is created; its parent must exist and be a folder.
  if (!pf::StatPath(qm::ToOSPath(parent), st)) return Done(qm::ResultFromErrno(errno));
  if (!st.isFolder) return Done(-120);
  if (!pf::MakeFolder(qm::ToOSPath(p))) return Done(qm::ResultFromErrno(errno));
  return Done(0);
}

// The volume is the part of the default directory before its first "/" or ":", so "Disk:Work"
// gives "Disk" and a path that begins with "/" gives an empty name. The length of the stored name
// is returned.
int GetDefaultVolume_IOFiles(char* name, int high) {
  std::string dir = DefaultDir_IOBase;
  size_t end = dir.find_first_of("/:");
  std::string volume = dir.substr(0, end == std::string::npos ? dir.size() : end);
  if (volume.size() > 255) volume.resize(255);
  Assign_Strings(name, high, volume.c_str(), int(volume.size()));
  return Length_Strings(name, high);
}

int16_t Flush_IOFiles() {
  pf::SyncAllVolumes();
  Result_IOBase = 0;
  return 0;
}

int16_t FlushFile_IOFiles(const char* path, int high) {
  std::string os = qm::ToOSPath(qm::ResolvePath(path, high));
  return Result_IOBase = pf::SyncVolume(os) ? 0 : qm::ResultFromErrno(errno);
}

int16_t GetError_IOFiles() {
  return Result_IOBase;
}

void ForAllDo_IOFiles(ForAllProc_IOBase procedure) {
  ForAllDo_IOBase(procedure);
}

void Message_IOFiles(int32_t code, char* text, int high) {
  for (const auto& m : kMessages)
    if (m.Code == code) {
      Assign_Strings(text, high, m.Text, int(std::char_traits<char>::length(m.Text)));
      return;
    }
  // For example, 100000 gives "unknown error (100000)".
  std::string unknown = "unknown error (" + std::to_string(code) + ")";
  Assign_Strings(text, high, unknown.c_str(), int(unknown.size()));
}

std::string qm::FileErrorText(std::string_view path, int16_t code) {
  // Room for 80 characters and the closing zero.
  char cause[81] = {};
  Message_IOFiles(code, cause);
  return "\"" + std::string(path) + "\": " + cause;
}

bool FreeSpace_IOFiles(double& bytes, const char* folder, int high) {
  bytes = 0.0;
  // An empty folder name is no error: the result is 0 bytes with code 0.
  if (Length_Strings(folder, high) == 0) return Done(0);
  char saved[256];
  Assign_Strings(saved, DefaultDir_IOBase);
  // Making the folder the default checks it and puts its path in DefaultDir_IOBase, which is read
  // next. Until the old directory is set back, other code sees this folder as the default.
  if (SetDirectory_IOBase(folder, high) != 0) return false;
  // Every free block counts, those kept for the administrator included.
  std::string os = qm::ToOSPath(DefaultDir_IOBase);
  // A path over 1024 bytes is not queried. In that case, as when the query gives a negative
  // number, bytes stays 0.0 and the code is still 0.
  const double free = os.size() <= 1024 ? pf::FreeBytes(os) : -1.0;
  if (free >= 0) bytes = free;
  SetDirectory_IOBase(saved, 255);
  return Done(0);
}
