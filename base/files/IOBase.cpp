/*
 * Turns the program's Mac Roman paths into operating system calls and reports failures as classic
 * codes in Result_IOBase. A path runs through ResolvePath, which converts separators and applies
 * DefaultDir_IOBase, then through ToOSPath to the platform call; a failure comes back through
 * errno and ResultFromErrno. Initialize_IOBase has to run first, because DefaultDir_IOBase is
 * empty until then and bare names would be resolved against nothing. ReadFully and WriteFully move
 * the data and only return their code; storing it is left to the caller.
 */
#include "IOBase.h"

#include "AppFolder.h"
#include "MacRoman.h"

#include "Strings.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

char DirCharacter_IOBase = '/';
char Separator_IOBase[2] = "/";
LineEndMode LineEndMode_IOBase = 2;
char DefaultDir_IOBase[256] = "";
constinit thread_local int16_t Result_IOBase = 0;

namespace qm {

FileReadCall ReadCall_IOBase = platform::ReadFile;
FileWriteCall WriteCall_IOBase = platform::WriteFile;

void RestoreSystemCalls_IOBase() {
  ReadCall_IOBase = platform::ReadFile;
  WriteCall_IOBase = platform::WriteFile;
}

int16_t ResultFromErrno(int err) {
  switch (err) {
  case 0:
    return 0;
  case ENOENT:
    return -43; // file not found
  case ENOTDIR:
    return -120; // directory not found
  case EACCES:
  case EPERM:
    return -54; // permissions error
  case EROFS:
    return -44; // write protected
  case EEXIST:
    return -48; // duplicate filename
  case ENOSPC:
  case EDQUOT:
  case EFBIG:
    return -34; // disk full
  case EBUSY:
  case ETXTBSY:
  case ENOTEMPTY:
    return -47; // file busy
  case EMFILE:
  case ENFILE:
    return -42; // too many files open
  case ENAMETOOLONG:
    return -37; // bad name
  case EISDIR:
    return IsFolder_IOBase;
  case platform::kErrorIsFifo:
    return IsFifo_IOBase;
  case platform::kErrorIsDevice:
    return IsDevice_IOBase;
  case platform::kErrorIsSocket:
    return IsSocket_IOBase;
  case EINVAL:
    return -50; // parameter error
  case EBADF:
    return -51; // reference number error
  case ENOMEM:
    return -41; // memory full
  case ENODEV:
  case ENXIO:
    return -35; // no such volume
  case ELOOP:
    return -120;
  case EXDEV:
    return -1;
  default:
    return -36; // I/O error
  }
}

// A system read may deliver less than asked, so the loop asks for the rest: with count 100, reads
// of 60 and 40 give 0. If the file ends after 60 bytes, the result is -39 and got is 60, and those
// bytes stand in buffer. A count of 0 also gives -39.
int16_t ReadFully(int fd, void* buffer, int32_t count, int32_t& got) {
  got = 0;
  auto* p = static_cast<unsigned char*>(buffer);
  while (got < count) {
    ssize_t n = ReadCall_IOBase(fd, p + got, size_t(count - got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ResultFromErrno(errno);
    }
    if (n == 0) return -39;
    got += int32_t(n);
  }
  return count > 0 ? 0 : -39;
}

int16_t WriteFully(int fd, const void* buffer, int32_t count, int32_t& done) {
  done = 0;
  const auto* p = static_cast<const unsigned char*>(buffer);
  while (done < count) {
    ssize_t n = WriteCall_IOBase(fd, p + done, size_t(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ResultFromErrno(errno);
    }
    // Repeating a write that moves nothing could loop forever, so it counts as a full disk.
    if (n == 0) return -34;
    done += int32_t(n);
  }
  return 0;
}

// File names cross to the operating system as UTF-8; the conversion is the platform's.
std::string MacRomanToUtf8(std::string_view text) { return platform::MacRomanToUtf8(text); }

std::string Utf8ToMacRoman(std::string_view text) { return platform::Utf8ToMacRoman(text); }

} // namespace qm

namespace {

namespace pf = qm::platform;

constexpr size_t kMaxPath = 255;

std::string Text(const char* s, int high) {
  return std::string(s, size_t(Length_Strings(s, high)));
}

void Put(char* target, int high, const std::string& text) {
  Assign_Strings(target, high, text.c_str(), int(text.size()));
}

int16_t SetResult(int16_t code) {
  Result_IOBase = code;
  return code;
}

// Separators as ReplaceColonBySlash_IOBase converts them, on an unbounded text.
std::string ConvertSeparators(std::string p) {
  if (p.size() >= 2 && p[0] == ':' && p[1] == ':') p.insert(0, 1, '.'), p[1] = '.', p[2] = '/';
  for (char& c : p)
    if (c == ':' || c == '\\') c = '/';
  return p;
}

// One folder up: "/Apps/Data/" becomes "/Apps/"; FALSE when only the root would be left.
bool ClimbOne(std::string& dir) {
  std::string d = dir;
  while (!d.empty() && d.back() == '/')
    d.pop_back();
  size_t i = d.rfind('/');
  if (i == std::string::npos || i == 0) return false;
  dir = d.substr(0, i + 1);
  return true;
}

// Builds the path in one of three ways: leading dot elements climb from the default folder, a name
// with a "/" elsewhere is taken as it is, and a bare name is put behind the default folder. With
// "/Apps/Data/" as default, "::a.txt" becomes "../a.txt" and then "/Apps/a.txt", while "a.txt"
// becomes "/Apps/Data/a.txt". Empty text gives the default folder itself.
std::string DoExtendFileName_25(std::string p) {
  if (p.size() > kMaxPath) p.resize(kMaxPath);
  // A classic relative name (":sub:a.txt", "::a.txt", ":::a.txt") stays relative to the
  // default folder: one colon is the folder itself, each further colon one level up.
  if (!p.empty() && p[0] == ':') {
    size_t k = 0;
    while (k < p.size() && p[k] == ':')
      ++k;
    std::string prefix;
    if (k == 1) prefix = "./";
    for (size_t n = 1; n < k; ++n)
      prefix += "../";
    p = prefix + p.substr(k);
  }
  p = ConvertSeparators(p);
  std::string def = DefaultDir_IOBase;
  if (p.empty()) return def;
  size_t i = 0;
  int levels = 0;
  bool climbing = false;
  // Each round takes one element made of dots alone: n dots climb n - 1 levels, so "./" stays and
  // ".../" climbs two. A name such as ".profile" ends the loop, as no "/" follows its dots.
  for (;;) {
    size_t j = i;
    while (j < p.size() && p[j] == '.')
      ++j;
    if (j > i && j < p.size() && p[j] == '/') {
      levels += int(j - i) - 1;
      i = j + 1;
      climbing = true;
      continue;
    }
    break;
  }
  std::string out;
  if (climbing) {
    std::string dir = def;
    bool ok = true;
    for (int n = 0; n < levels && ok; ++n)
      ok = ClimbOne(dir);
    // When the climb fails, the text keeps its dots and the operating system resolves it against
    // the current folder.
    out = ok ? dir + p.substr(i) : p;
  } else if (p.find('/') != std::string::npos) {
    // "sub/a.txt" gets no prefix; the system finds it from the current folder, which is why
    // SetDirectory_IOBase changes that folder together with the default one.
    out = p;
  } else {
    out = def + p;
  }
  if (out.size() > kMaxPath) out.resize(kMaxPath);
  return out;
}

// Bundle location: the folder that holds the program.
int16_t GetFSDefaultDirectory_31(std::string& dir) {
  dir.clear();
  // The application's folder (not the executable's): where every relative name lands.
  const pf::AppFolderCheck home = pf::PrepareAppFolder();
  // This limit counts UTF-8 bytes, the one below Mac Roman characters, which can be fewer. A path
  // that is too long is given up, since a cut one would name another folder.
  if (!home.ok || home.path.size() >= 512) return -1;
  dir = qm::Utf8ToMacRoman(home.path);
  if (dir.size() > kMaxPath) {
    dir.clear();
    return -1;
  }
  return 0;
}

bool StatOS(const std::string& macPath, pf::PathInfo& st, int16_t& code) {
  if (!pf::StatPath(qm::ToOSPath(macPath), st)) {
    code = qm::ResultFromErrno(errno);
    return false;
  }
  code = 0;
  return true;
}

// Index of the dot that starts the extension of the last path element: -1 none, 0 at 0.
int ExtensionDot(const char* name, int high) {
  int len = Length_Strings(name, high);
  // Dots in folder names must not count: in "/a.b/c" the search starts at 5 and finds none.
  int start = 0;
  for (int i = 0; i < len; ++i)
    if (name[i] == '/') start = i + 1;
  int dot = -1;
  for (int i = start; i < len; ++i)
    if (name[i] == '.') dot = i;
  return dot;
}

} // namespace

namespace qm {

std::string ResolvePath(const char* path, int high) {
  return DoExtendFileName_25(Text(path, high));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/' && path.back() != ':') path += '/';
  path += name;
  return path;
}

std::string ToOSPath(std::string_view macRomanPath) {
  return MacRomanToUtf8(macRomanPath);
}

std::string OsPathOf(std::string_view path) {
  const std::string p(path);
  return ToOSPath(ResolvePath(p.c_str(), int(p.size()) - 1));
}

} // namespace qm

// Looks from the end and stops at the first fault, so the message names the one nearest the end.
// One dot passes, a second refuses the name, as in "a.b.c". An empty name passes.
bool CheckName_IOBase(const char* name, int high, char* message, int messageHigh) {
  int len = Length_Strings(name, high);
  int dots = 0;
  std::string msg;
  for (int i = len - 1; i >= 0 && msg.empty(); --i) {
    char c = name[i];
    if (c == '"') {
      msg = "Filename cannot contain double quotes (\")";
    } else if (c == '.') {
      if (++dots == 2) msg = "Filename cannot contain two \".\" :";
    } else if (c == ':' || c == '/' || c == '\\') {
      msg = "Filename cannot contain path separators:\r   \":\" MacOS, \"/\" Unix, \"\\\" Windows";
    }
  }
  if (msg.empty()) {
    Clear_Strings(message, messageHigh);
    return true;
  }
  msg += "\r   \"" + Text(name, high) + "\"";
  Put(message, messageHigh, msg);
  return false;
}

// Returns the index where the name starts: for "/Apps/a.txt" the last "/" is at 5, so the result
// is 6. Without a "/" the whole text is the name and the result is -1.
int ExtractNameFromPath_IOBase(const char* path, int high, char* name, int nameHigh) {
  std::string p = Text(path, high);
  size_t i = p.rfind('/');
  if (i == std::string::npos) {
    Put(name, nameHigh, p);
    return -1;
  }
  Put(name, nameHigh, p.substr(i + 1));
  return int(i + 1);
}

// The folder keeps its closing "/" and the result is its length: "/Apps/a.txt" gives "/Apps/" and
// 6. Without a "/" the result is 0; a folder longer than folderHigh gives -1 and empty text.
int ExtractPath_IOBase(const char* path, int high, char* folder, int folderHigh) {
  std::string p = Text(path, high);
  size_t i = p.rfind('/');
  if (i == std::string::npos) {
    Clear_Strings(folder, folderHigh);
    return 0;
  }
  if (int(i) + 1 > folderHigh) {
    Clear_Strings(folder, folderHigh);
    return -1;
  }
  Put(folder, folderHigh, p.substr(0, i + 1));
  return int(i + 1);
}

int ExtractPathAndName_IOBase(const char* path, int high, char* folder, int folderHigh, char* name,
                              int nameHigh) {
  int n = ExtractPath_IOBase(path, high, folder, folderHigh);
  ExtractNameFromPath_IOBase(path, high, name, nameHigh);
  // A folder that did not fit gives 0 like a missing one; the name is extracted in both cases.
  return n < 0 ? 0 : n;
}

// Cuts in place by putting a zero on the last dot: "a.tar.gz" becomes "a.tar" with the result 5.
// ".profile" keeps its text and gives 0.
int StripExtension_IOBase(char* name, int high) {
  int dot = ExtensionDot(name, high);
  if (dot > 0) name[dot] = 0;
  return dot;
}

int ExtractExtensionFromName_IOBase(const char* name, int high, char* extension,
                                    int extensionHigh) {
  int dot = ExtensionDot(name, high);
  if (dot <= 0) {
    Clear_Strings(extension, extensionHigh);
    return dot;
  }
  std::string n = Text(name, high);
  Put(extension, extensionHigh, n.substr(size_t(dot) + 1));
  return dot + 1;
}

// A match gives the index of the extension's first character, otherwise -1. The pattern has no dot
// and must be as long as the extension; a "?" accepts any character. "a.TXT" with "t?t" gives 2
// when case is ignored. Unlike in ExtractExtensionFromName_IOBase, a leading dot counts: ".txt"
// can match with 1.
int ExtensionType_IOBase(const char* name, int high, const char* pattern, int patternHigh,
                         bool caseSensitive) {
  int dot = ExtensionDot(name, high);
  if (dot < 0) return -1;
  std::string ext = Text(name, high).substr(size_t(dot) + 1);
  std::string pat = Text(pattern, patternHigh);
  if (ext.size() != pat.size()) return -1;
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
  for (size_t i = 0; i < ext.size(); ++i) {
    if (pat[i] == '?') continue;
    char a = ext[i], b = pat[i];
    if (!caseSensitive) a = up(a), b = up(b);
    if (a != b) return -1;
  }
  return dot + 1;
}

int ReplaceColonBySlash_IOBase(char* path, int high, bool& changed) {
  changed = false;
  int len = Length_Strings(path, high);
  if (len >= 2 && path[0] == ':' && path[1] == ':') {
    // "::" becomes "../": the rest moves right by one; a full string loses its last character.
    int newLen = len + 1 > high + 1 ? high + 1 : len + 1;
    // Runs from the end so that no character is overwritten before it has moved: in "::a" the "a"
    // goes to 3, then "../" takes 0 to 2.
    for (int i = newLen - 1; i >= 3; --i)
      path[i] = path[i - 1];
    path[0] = '.';
    path[1] = '.';
    path[2] = '/';
    if (newLen <= high) path[newLen] = 0;
    len = newLen;
    changed = true;
  }
  for (int i = 0; i < len; ++i) {
    if (path[i] == ':' || path[i] == '\\' || path[i] == '/') {
      path[i] = '/';
      changed = true;
    }
  }
  return len;
}

void ExtendFileName_IOBase(const char* path, int high, char* fullPath, int fullHigh) {
  Put(fullPath, fullHigh, qm::ResolvePath(path, high));
}

void ExtendToOS_FileName_IOBase(const char* path, int high, char* osPath, int osHigh) {
  Put(osPath, osHigh, qm::ToOSPath(qm::ResolvePath(path, high)));
}

// The folder must exist. Its path then loses the leading "/" and each element is closed by ":", so
// "/Apps/Data/" gives "Apps:Data:". The root has no element and fails with -1, as does a text of
// 255 characters or more.
bool GetMacOS9DirectoryName_IOBase(const char* folder, int high, char* name, int nameHigh) {
  Clear_Strings(name, nameHigh);
  std::string p = qm::ResolvePath(folder, high);
  pf::PathInfo st;
  int16_t code;
  if (!StatOS(p, st, code)) {
    SetResult(code);
    return false;
  }
  // Without volumes the first path element stands for the volume name.
  std::string out;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    if (j > i) out += p.substr(i, j - i) + ":";
    i = j + 1;
  }
  if (out.empty() || out.size() >= 255) {
    SetResult(-1);
    return false;
  }
  Put(name, nameHigh, out);
  SetResult(0);
  return true;
}

// Two bytes are handed over in each mode; for a single line-end character the second is zero, and
// count tells how many belong to the line end.
void LineEndMode_To_LineEndChars_IOBase(char* chars, int high, int& count) {
  char buf[3] = {13, 0, 0};
  count = 1;
  if (LineEndMode_IOBase == 2) {
    buf[0] = 10;
  } else if (LineEndMode_IOBase == 1) {
    buf[1] = 10;
    count = 2;
  }
  Assign_Strings(chars, high, buf, 2);
}

// Resets handle first and fills it only after the last check, so a refused open leaves it closed.
// A handle that is still open must not be passed in, since its descriptor would be lost.
// Truncating and moving to the end come last, when the open already stands.
bool DoOpen_IOBase(const char* path, int high, BlowFishKey* key, FileOpenMode mode,
                   FileHandle& handle) {
  handle = FileHandle{};
  if (Length_Strings(path, high) == 0) return SetResult(-37), false;
  if ((mode & (ReadMode_IOBase | WriteMode_IOBase)) == 0 ||
      ((mode & CreateMode_IOBase) && !(mode & WriteMode_IOBase)))
    return SetResult(-1), false;
  if (key) mode |= ReadMode_IOBase; // enciphered streams read before they write
  std::string os = qm::ToOSPath(qm::ResolvePath(path, high));
  const bool ownFile = (mode & OwnFileMode_IOBase) != 0;
  pf::PathInfo st;
  // A name that does not exist yet passes this look, so that create can make the file.
  if (ownFile && pf::StatPath(os, st, false) && !pf::NotOwnFileReason(st).empty())
    return SetResult(NotOwnFile_IOBase), false;
  // A folder, FIFO, device or socket under the name is refused by the open itself, without
  // waiting for it, and named with what it is.
  unsigned flags;
  if (mode & SharedMode_IOBase)
    flags = pf::kOpenRead | pf::kOpenWrite;
  else if (!(mode & WriteMode_IOBase))
    flags = pf::kOpenRead;
  else if (mode & ReadMode_IOBase)
    flags = pf::kOpenRead | pf::kOpenWrite;
  else
    flags = pf::kOpenWrite;
  if (mode & CreateMode_IOBase) {
    // A created file starts empty: mode 0x0E (write, append, create) becomes 0x1A, with truncate
    // set and append cleared.
    mode = FileOpenMode((mode | TruncateMode_IOBase) & ~AppendMode_IOBase);
    flags |= pf::kOpenCreate;
    if (mode & NewFileMode_IOBase) flags |= pf::kOpenExclusive;
  }
  if (ownFile) flags |= pf::kOpenNoFollow;
  int fd = pf::OpenFile(os, flags);
  // Shared access asks for writing as well; a file that is only to be read and cannot be
  // written (a read-only medium, no write permission) is read with read access alone.
  if (fd < 0 && (mode & SharedMode_IOBase) && !(mode & WriteMode_IOBase) &&
      (errno == EROFS || errno == EACCES)) {
    // Replacing flags as well keeps the truncate and append steps below from running, as they
    // depend on write access.
    flags = pf::kOpenRead;
    fd = pf::OpenFile(os, flags);
  }
  if (fd < 0) {
    // ELOOP shares -120 with ENOTDIR, so only the errno value tells a refused symbolic link from a
    // wrong folder in the path.
    const int error = errno;
    const int16_t code = qm::ResultFromErrno(error);
    const bool notPlain = code == IsFolder_IOBase || code == IsFifo_IOBase ||
                          code == IsDevice_IOBase || code == IsSocket_IOBase;
    if (ownFile && (error == ELOOP || notPlain)) return SetResult(NotOwnFile_IOBase), false;
    return SetResult(code), false;
  }
  // FileRef has 16 bits; a larger descriptor would be cut and could name another file.
  if (fd > INT16_MAX) {
    pf::CloseFile(fd);
    return SetResult(-42), false;
  }
  if (ownFile) {
    // What was opened is looked at again: the name may have changed since it was looked up.
    pf::PathInfo opened;
    if (!pf::StatFile(fd, opened) || !pf::NotOwnFileReason(opened).empty()) {
      pf::CloseFile(fd);
      // A file this open made anew (it did not stand before) is not left behind.
      if ((flags & pf::kOpenExclusive) != 0) (void)pf::RemovePath(os);
      return SetResult(NotOwnFile_IOBase), false;
    }
  }
  handle.FileRef = int16_t(fd);
  handle.Key = key;
  handle.Mode = mode;
  handle.IsOpen = true;
  SetResult(0);
  if (flags & pf::kOpenWrite) {
    if (mode & TruncateMode_IOBase) {
      // An empty file is left alone: truncating it changes nothing, and on ext4 it marks the
      // file as replaced, so that its close forces every block written since to the disk.
      pf::PathInfo now;
      if ((!pf::StatFile(fd, now) || now.size > 0) && !pf::TruncateFile(fd, 0)) {
        /* the open stands; the length stays */
      }
    } else if (mode & AppendMode_IOBase) {
      pf::SeekFile(fd, 0, pf::SeekFrom::End);
    }
  }
  return true;
}

// IsOpen is cleared before the system call, so a second close gets -38 and cannot hit a descriptor
// number that has been given out again. A successful close stores no code: Result_IOBase keeps
// that of the operation before.
bool DoClose_IOBase(FileHandle& handle) {
  if (!handle.IsOpen) return SetResult(-38), false;
  handle.IsOpen = false;
  if (!pf::CloseFile(handle.FileRef)) return SetResult(qm::ResultFromErrno(errno)), false;
  handle.FileRef = -1;
  return true;
}

// FALSE has two meanings, told apart by Result_IOBase: 0 means that the name is a folder, another
// code that the lookup failed.
bool Lookup_IOBase(const char* path, int high, int32_t& length) {
  length = 0;
  pf::PathInfo st;
  int16_t code;
  if (!StatOS(qm::ResolvePath(path, high), st, code)) return SetResult(code), false;
  SetResult(0);
  if (st.isFolder) return false;
  // length has 32 bits, so a file of 3 GiB reports 2147483647.
  length = st.size > INT32_MAX ? INT32_MAX : int32_t(st.size);
  return true;
}

bool DoDelete_IOBase(const char* path, int high) {
  std::string os = qm::ToOSPath(qm::ResolvePath(path, high));
  if (!pf::RemovePath(os)) return SetResult(qm::ResultFromErrno(errno)), false;
  SetResult(0);
  return true;
}

// Only the last element of newPath counts, so the item stays in its folder: "/Apps/a.txt" with
// "/Other/b.txt" becomes "/Apps/b.txt". A newPath that ends with "/" leaves no name and gives -37.
bool DoRename_IOBase(const char* oldPath, int oldHigh, const char* newPath, int newHigh) {
  std::string from = qm::ResolvePath(oldPath, oldHigh);
  std::string to = Text(newPath, newHigh);
  size_t i = to.rfind('/');
  if (i != std::string::npos) to = to.substr(i + 1);
  if (to.empty()) return SetResult(-37), false;
  size_t k = from.rfind('/');
  std::string target = (k == std::string::npos ? std::string() : from.substr(0, k + 1)) + to;
  std::string osFrom = qm::ToOSPath(from), osTo = qm::ToOSPath(target);
  pf::PathInfo st;
  if (!pf::StatPath(osFrom, st, false)) return SetResult(qm::ResultFromErrno(errno)), false;
  // A rename never replaces another file.
  if (!pf::RenamePath(osFrom, osTo, false)) return SetResult(qm::ResultFromErrno(errno)), false;
  SetResult(0);
  return true;
}

// The whole list is read before the first call, so procedure may delete or rename items without
// disturbing the walk. The name passed to it lives only during that call and must be copied to be
// kept.
void ForAllDo_IOBase(ForAllProc_IOBase procedure) {
  if (!procedure) return;
  std::string dir = DefaultDir_IOBase;
  std::vector<pf::FolderEntry> entries;
  if (!pf::ListFolder(qm::ToOSPath(dir), entries)) {
    SetResult(qm::ResultFromErrno(errno));
    return;
  }
  SetResult(0);
  for (const pf::FolderEntry& e : entries) {
    if (e.name[0] == '.') continue; // hidden items
    char name[256];
    Put(name, 255, qm::Utf8ToMacRoman(e.name));
    procedure(name, 255, e.isFolder);
  }
}

// Empty text goes back to the application's folder; if that is not found, the default folder
// becomes empty. Another path is looked up and entered first, and DefaultDir_IOBase changes only
// when both worked, so a refused path leaves the old default.
int16_t SetDirectory_IOBase(const char* path, int high) {
  if (Length_Strings(path, high) == 0) {
    std::string dir;
    int16_t code = GetFSDefaultDirectory_31(dir);
    Put(DefaultDir_IOBase, 255, dir);
    if (code == 0 && !pf::ChangeCurrentFolder(qm::ToOSPath(dir)))
      code = qm::ResultFromErrno(errno);
    return SetResult(code);
  }
  std::string p = qm::ResolvePath(path, high);
  if (p.empty() || p.back() != '/') p += '/';
  pf::PathInfo st;
  int16_t code;
  // The lookup drops the closing "/", except for the root, where it is the whole path.
  if (!StatOS(p.substr(0, p.size() > 1 ? p.size() - 1 : 1), st, code)) return SetResult(code);
  if (!st.isFolder) return SetResult(-120);
  if (!pf::ChangeCurrentFolder(qm::ToOSPath(p))) return SetResult(qm::ResultFromErrno(errno));
  if (p.size() > kMaxPath) p.resize(kMaxPath);
  Put(DefaultDir_IOBase, 255, p);
  return SetResult(0);
}

// Puts the shared settings back to their start values, including replaced read and write calls.
// When the application's folder is not found, the default folder stays empty and the result is -1.
int16_t Initialize_IOBase() {
  DirCharacter_IOBase = '/';
  Assign_Strings(Separator_IOBase, "/");
  LineEndMode_IOBase = 2;
  Clear_Strings(DefaultDir_IOBase);
  Result_IOBase = 0;
  qm::RestoreSystemCalls_IOBase();
  std::string dir;
  int16_t code = GetFSDefaultDirectory_31(dir);
  Put(DefaultDir_IOBase, 255, dir);
  return SetResult(code);
}
