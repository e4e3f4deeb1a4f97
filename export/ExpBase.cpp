#include "ExpBase.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Alert.h"
#include "Bytes.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "LongMath.h"
#include "ModDialogLoop.h"
#include "OpenSet.h"
#include "Pulsed.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"

bool AutoOverwrite_ExpBase = false;
char Error_ExpBase[1024] = {};
bool Exporting_ExpBase = false;
int32_t FileBodyLength_ExpBase = 0;
char FileBody_ExpBase[32] = {};
char FileName_ExpBase[256] = {};
FileHandle IOHandle_ExpBase;
char IgorPath_ExpBase[32] = {};
bool IsProtExport_ExpBase = false;
bool NewSeries_ExpBase = true;
int32_t NotebookLines_ExpBase = 0;
bool OldAsyncUpdates_ExpBase = true;
int32_t RelevantTrace_ExpBase = 1;
double StartTime_ExpBase = 0;
int32_t TargetLevel_ExpBase = 0;
bool UseGBLoad_ExpBase = false;
char Username_ExpBase[80] = {};
int32_t WindowCounter_ExpBase = 0;
char Work_ExpBase[4096] = {};
bool WritingOK_ExpBase = false;

namespace pf = qm::platform;

namespace {

// ---- the export file frame --------------------------------------------------------------------

// Bytes gathered before they are handed to the file: a text export writes a line at a time, and
// a system call per line would cost more than the formatting.
constexpr size_t kBufferBytes = size_t(1) << 18;

struct ExportFile {
  qm::StagedReplace staged;  // the temporary file, while its rename is pending
  bool staging = false;
  bool replacing = false;    // a file stood under the chosen name when the export began
  std::vector<char> buffer;
  size_t used = 0;
  int64_t written = 0;       // bytes handed to the file so far
  char lineEnd[4] = {};
  int lineEndCount = 0;
  bool utf8 = false;         // lines are converted to UTF-8
};
ExportFile File_1;

// The first file of the export that could not be written, and why (qm::FileFailureText: a
// name refused as no file of the export's own says what stands there); kept past the file's
// close for the report at the export's end.
std::string FailedText_6;
int16_t FailedCode_7 = 0;

// A file of an export's record: its name, length and digest.
struct RecordEntry {
  std::string name;
  int64_t size = 0;
  uint64_t digest = 0;
};
// The folder of files of the export under way (its pictures, its Igor waves), and what it knows
// of the files in it. Names are as the disk has them.
struct ExportFolder {
  bool open = false;
  std::string os;                  // the folder, with its closing "/"
  std::string owner;               // the export's name, kept in the record
  std::string extension;           // of the files the export writes there
  std::vector<std::string> shapes; // how the names the export gives begin
  bool recordStands = false;       // a file stands under the record's name
  bool recordOwn = false;          // ... and it is a record of an export's
  std::set<std::string> own;       // an earlier export of the name wrote them as they stand
  std::set<std::string> changed;   // it wrote them, and they were changed since
  std::set<std::string> written;   // this export wrote them
  std::vector<RecordEntry> entries; // the record of an earlier export of the name, as read
};
ExportFolder Folder_12;

std::string OsPath_11(std::string_view path) {
  return qm::ToOSPath(qm::ResolvePath(path.data(), int(path.size()) - 1));
}

// Whether a file stands under the name; the result code of the last file operation stays as it
// was, for the report that may follow.
bool Exists(const char* path) {
  const int16_t result = Result_IOBase;
  int32_t length = 0;
  const bool found = Lookup_IOFiles(path, 255, length);
  Result_IOBase = result;
  return found;
}

// Hands bytes to the file; the first failure ends all writing to this file.
bool WriteOut_4(const char* bytes, size_t size) {
  ExportFile& f = File_1;
  const int32_t asked = int32_t(std::min<size_t>(size, size_t(1) << 30));
  int32_t count = asked;
  const bool ok = Write_IOBytes(IOHandle_ExpBase, count, bytes) && count == asked;
  if (!ok) {
    if (Result_IOBase == 0) Result_IOBase = -34;  // a short write: the disk is full
    qm::NoteExportFileFailure(FileName_ExpBase, Result_IOBase);
    WritingOK_ExpBase = false;
  } else if (f.replacing) {
    // The file that the export replaces waits for these bytes to reach the disk: start them on
    // their way now, so the sync at the end has less to wait for.
    pf::StartWriteBack(IOHandle_ExpBase.FileRef, f.written, count);
  }
  f.written += count;
  return ok;
}

// Writes the buffer out.
bool Flush_2() {
  ExportFile& f = File_1;
  if (f.used == 0) return WritingOK_ExpBase;
  if (!WritingOK_ExpBase || !IOHandle_ExpBase.IsOpen) {
    f.used = 0;
    return false;
  }
  const bool ok = WriteOut_4(f.buffer.data(), f.used);
  f.used = 0;
  return ok;
}

bool Append_3(const void* bytes, size_t count) {
  ExportFile& f = File_1;
  if (!WritingOK_ExpBase || !IOHandle_ExpBase.IsOpen) return false;
  const auto* p = static_cast<const char*>(bytes);
  while (count > 0) {
    // A piece as large as the buffer goes to the file as it is, without a copy.
    if (f.used == 0 && count >= f.buffer.size()) {
      const size_t n = std::min(count, size_t(1) << 30);
      if (!WriteOut_4(p, n)) return false;
      p += n;
      count -= n;
      continue;
    }
    if (f.used == f.buffer.size() && !Flush_2()) return false;
    const size_t n = std::min(count, f.buffer.size() - f.used);
    std::memcpy(f.buffer.data() + f.used, p, n);
    f.used += n;
    p += n;
    count -= n;
  }
  return true;
}

// ---- default services ---------------------------------------------------------------------------

// Without the control window: the dialog loop's events are taken (a key may end a wait), and a
// break or terminate stops.
bool DefaultAborted() {
  while (Poll_ModDialogLoop() && State_StimBase.RunState != 5) {
  }
  return State_StimBase.RunState >= 4;
}
void NoRunning(std::string_view) {}
void Nothing() {}
bool NoImaging(const TraceRecord&) { return false; }
double NoWavelength(const TraceRecord&, int32_t, void*) { return NaN_LongMath; }

constexpr qm::ExportServices kDefaultServices = {DefaultAborted, NoRunning, Nothing, Nothing,
                                                 NoImaging, NoWavelength};

}  // namespace

namespace qm {
ExportServices ExportHooks = kDefaultServices;
void ResetExportServices() { ExportHooks = kDefaultServices; }

namespace {
// The user's consent (asked while dialogs are allowed) or the export's permission to write over
// what stands under the name.
bool MayReplace_5(const std::string& name) {
  if (State_StimBase.ShowAlerts)
    return Choice_Alert("Replace existing \"" + name + "\" ?", "Cancel", "Replace", "", 1) == 2;
  if (AutoOverwrite_ExpBase) return true;
  ErrorMessage_ExpBase("Output file exists: " + name, false, true);
  return false;
}
}  // namespace

void NoteExportFileFailure(std::string_view path, int16_t code) {
  if (FailedCode_7 != 0 || code == 0) return;
  FailedText_6 = FileFailureText(path, code);
  FailedCode_7 = code;
}

void NoteExportFailureCause(std::string_view text) {
  if (FailedCode_7 != 0 || text.empty()) return;
  FailedText_6 = std::string(text);
  FailedCode_7 = NotOwnFile_IOBase;  // any code: the text says why
}

void ReportExportFailure(std::string_view message) {
  if (FailedCode_7 == 0) {
    ErrorMessage_ExpBase(message, false, true);
    return;
  }
  ErrorMessage_ExpBase(std::string(message) + " " + FailedText_6, false, true);
}

void ForgetExportFileFailure() {
  FailedText_6.clear();
  FailedCode_7 = 0;
  Folder_12 = ExportFolder{};
}

namespace {

constexpr char kRecordName[] = ".quellmar-export";
constexpr char kRecordHead[] = "Quellmar export record";

// The length and digest of what a plain file of its own holds (read without following a link);
// FALSE when it is none or cannot be read.
bool Stamp_13(const std::string& os, int64_t& size, uint64_t& digest) {
  pf::PathInfo info;
  if (!pf::StatPath(os, info, false) || !pf::NotOwnFileReason(info).empty()) return false;
  const int fd = pf::OpenFile(os, pf::kOpenRead | pf::kOpenNoFollow);
  if (fd < 0) return false;
  std::vector<char> block(size_t(1) << 20);
  size = 0;
  digest = DigestStart_Bytes;
  bool ok = true;
  for (;;) {
    const ssize_t n = pf::ReadFile(fd, block.data(), block.size());
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    digest = Digest_Bytes(block.data(), int64_t(n), digest);
    size += n;
  }
  (void)pf::CloseFile(fd);
  return ok;
}

// The record's entries. FALSE when what stands under the record's name is no record of an
// export's (or cannot be read); ownerMatches: it is one of an export of the folder's export's
// name.
bool ReadRecord_14(const ExportFolder& f, std::vector<RecordEntry>& entries, bool& ownerMatches) {
  entries.clear();
  ownerMatches = false;
  const std::string os = f.os + kRecordName;
  pf::PathInfo info;
  if (!pf::StatPath(os, info, false) || !pf::NotOwnFileReason(info).empty() ||
      info.size > (int64_t(1) << 26))
    return false;
  const int fd = pf::OpenFile(os, pf::kOpenRead | pf::kOpenNoFollow);
  if (fd < 0) return false;
  std::string text(size_t(info.size), '\0');
  const ssize_t n = pf::ReadWholeAt(fd, text.data(), text.size(), 0);
  (void)pf::CloseFile(fd);
  if (n < 0) return false;
  text.resize(size_t(n));
  size_t at = 0;
  auto line = [&](std::string& out) {
    if (at >= text.size()) return false;
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;  // a record ends every line
    out = text.substr(at, end - at);
    at = end + 1;
    return true;
  };
  std::string l;
  if (!line(l) || l != kRecordHead) return false;
  if (!line(l) || !l.starts_with("export\t")) return false;
  ownerMatches = l.substr(7) == f.owner;
  while (line(l)) {
    RecordEntry e;
    const size_t t1 = l.find('\t'), t2 = t1 == std::string::npos ? t1 : l.find('\t', t1 + 1);
    if (t2 == std::string::npos) return false;
    char* end = nullptr;
    const std::string size = l.substr(0, t1), digest = l.substr(t1 + 1, t2 - t1 - 1);
    e.size = std::strtoll(size.c_str(), &end, 10);
    if (size.empty() || *end != '\0') return false;
    e.digest = std::strtoull(digest.c_str(), &end, 16);
    if (digest.size() != 16 || *end != '\0') return false;
    e.name = l.substr(t2 + 1);
    if (e.name.empty() || e.name.find('/') != std::string::npos) return false;
    entries.push_back(std::move(e));
  }
  return at == text.size();
}

std::string Shown(const ExportFolder& f) { return Utf8ToMacRoman(f.os); }
std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A list of names for a line: the first few, and how many more.
std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  const size_t shown = std::min<size_t>(names.size(), 8);
  for (size_t i = 0; i < shown; ++i)
    list += (i > 0 ? ", " : "") + ("\"" + Utf8ToMacRoman(names[i]) + "\"");
  if (names.size() > shown) list += " and " + std::to_string(names.size() - shown) + " more";
  return list;
}

}  // namespace

void BeginExportFolder(std::string_view folder, std::string_view owner,
                       std::string_view extension, const std::vector<std::string>& shapes) {
  ExportFolder& f = Folder_12;
  f = ExportFolder{};
  f.os = OsPath_11(folder);
  if (f.os.empty()) return;
  if (f.os.back() != '/') f.os += '/';
  f.owner = qm::ToOSPath(owner);
  f.extension = std::string(extension);
  f.shapes = shapes;
  f.open = true;
  pf::PathInfo info;
  f.recordStands = pf::StatPath(f.os + kRecordName, info, false);
  std::vector<RecordEntry> entries;
  bool ownerMatches = false;
  f.recordOwn = ReadRecord_14(f, entries, ownerMatches);
  // A record of another export's (a folder copied or renamed) vouches for nothing here.
  if (!f.recordOwn || !ownerMatches) return;
  f.entries = entries;
  for (const RecordEntry& e : entries) {
    int64_t size = 0;
    uint64_t digest = 0;
    if (!pf::StatPath(f.os + e.name, info, false)) continue;  // gone
    if (info.size == e.size && Stamp_13(f.os + e.name, size, digest) && size == e.size &&
        digest == e.digest)
      f.own.insert(e.name);
    else
      f.changed.insert(e.name);
  }
}

bool MayWriteExportFolderFile(std::string_view path) {
  ExportFolder& f = Folder_12;
  if (!f.open) return true;
  const std::string os = OsPath_11(path);
  const std::string name = os.substr(os.rfind('/') + 1);
  pf::PathInfo info;
  if (!pf::StatPath(os, info, false) || f.written.count(name) > 0 || f.own.count(name) > 0)
    return true;
  // A link, FIFO, device or file of several names: the writer refuses it with what it is, and
  // writes nothing through it.
  if (!pf::NotOwnFileReason(info).empty()) return true;
  // The user's file, or one an earlier export wrote and somebody changed since: it stays, and
  // so the export cannot be written whole.
  NoteExportFailureCause(Quoted(path) +
                         (f.changed.count(name) > 0
                              ? " was changed since an earlier export of this name wrote it"
                              : " is no file an earlier export of this name wrote") +
                         ": it is kept as it is, and the export is not written over it");
  return false;
}

void NoteExportFileWritten(std::string_view path) {
  if (!Folder_12.open) return;
  const std::string os = OsPath_11(path);
  Folder_12.written.insert(os.substr(os.rfind('/') + 1));
}

void EndExportFolder(bool complete) {
  ExportFolder f = std::move(Folder_12);
  Folder_12 = ExportFolder{};
  if (!f.open) return;
  std::vector<pf::FolderEntry> listed;
  (void)pf::ListFolder(f.os, listed);
  std::set<std::string> standing;
  for (const pf::FolderEntry& e : listed)
    if (!e.isFolder) standing.insert(e.name);
  // A whole export replaces the earlier one: the earlier export's files it did not write again
  // go, where they still hold what that export wrote. After a failure they stay, with the new
  // ones beside them, and stay known as the export's.
  std::set<std::string> kept = f.written;
  for (const std::string& name : f.own) {
    if (f.written.count(name) > 0 || standing.count(name) == 0) continue;
    if (complete && pf::RemovePath(f.os + name))
      standing.erase(name);
    else
      kept.insert(name);
  }
  if (complete) {
    // Files named as this export names its own that no record of it vouches for (written by
    // an earlier program, or the user's), and its own changed since, stay; the user is told
    // which.
    std::vector<std::string> unknown, changed;
    for (const std::string& name : standing) {
      if (kept.count(name) > 0 || name == kRecordName || !name.ends_with(f.extension)) continue;
      if (f.changed.count(name) > 0) {
        changed.push_back(name);
        continue;
      }
      for (const std::string& shape : f.shapes)
        if (name.starts_with(shape)) {
          unknown.push_back(name);
          break;
        }
    }
    std::string told;
    if (!changed.empty())
      told = "what an earlier export of this name wrote and was changed since: " +
             NameList(changed);
    if (!unknown.empty())
      told += (told.empty() ? "" : "; ") +
              ("files named as this export names its own that no earlier export of this name "
               "is known to have written: " + NameList(unknown));
    if (!told.empty()) qm::WriteLeftOutLine("Export: kept in " + Quoted(Shown(f)) + " " + told);
  }
  // The record of what the export's files are now; a file of the user's under the record's name
  // is left alone.
  if (f.recordStands && !f.recordOwn) {
    qm::WriteLeftOutLine("Export: " + Quoted(Shown(f) + kRecordName) + " is no record of an "
                         "export's and is kept: a later export of this name keeps every file "
                         "in the folder");
    return;
  }
  // A whole export: the files it wrote, and those of the earlier export that could not be
  // removed; the earlier export's files changed since keep their entry as it was (no file of the
  // export's as they stand, and told so again). One that ended before: the earlier record as it
  // stood, with the files written since; where it wrote nothing, the record stays as it is.
  std::vector<RecordEntry> entries;
  if (!complete) {
    if (f.written.empty()) return;
    for (const RecordEntry& e : f.entries)
      if (f.written.count(e.name) == 0) entries.push_back(e);
    kept = f.written;
  } else {
    for (const RecordEntry& e : f.entries)
      if (f.changed.count(e.name) > 0 && standing.count(e.name) > 0 && kept.count(e.name) == 0)
        entries.push_back(e);
  }
  if (kept.empty() && entries.empty() && !f.recordStands) return;
  for (const std::string& name : kept) {
    RecordEntry e;
    e.name = name;
    if (name.find('\n') == std::string::npos && Stamp_13(f.os + name, e.size, e.digest))
      entries.push_back(std::move(e));
  }
  std::string text = std::string(kRecordHead) + "\nexport\t" + f.owner + "\n";
  for (const RecordEntry& e : entries) {
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%" PRId64 "\t%016" PRIx64 "\t", e.size, e.digest);
    text += stamp + e.name + "\n";
  }
  const std::string record = Utf8ToMacRoman(f.os) + kRecordName;
  const int16_t result = Result_IOBase;
  const bool stored =
      qm::ReplaceFile(record.c_str(), int(record.size()) - 1, nullptr, OwnFileMode_IOBase,
                      [&](FileHandle& file) {
                        int32_t count = int32_t(text.size());
                        return Write_IOBytes(file, count, text.data()) &&
                               count == int32_t(text.size());
                      });
  if (!stored)
    qm::WriteLeftOutLine("Export: the record of the files it wrote could not be kept, " +
                         FileFailureText(record, Result_IOBase) +
                         ": a later export of this name keeps them as files of the user's");
  Result_IOBase = result;
}

bool ExportPlaceAllowed(std::string_view path, bool folder, bool openSet) {
  const std::string refusal = ExportPlaceRefusal(path, folder, openSet);
  if (refusal.empty()) return true;
  ErrorMessage_ExpBase(refusal, false, true);
  return false;
}

bool MayReplaceExportFile(const char* path) {
  if (!path) return true;
  const std::string name(path, strnlen(path, 1023));
  if (!ExportPlaceAllowed(name, false)) return false;
  if (!Exists(path)) return true;
  return MayReplace_5(name);
}

bool MayReuseExportFolder(const char* path, std::string_view what) {
  if (!path) return true;
  const std::string name(path, strnlen(path, 1023));
  if (!ExportPlaceAllowed(name, true)) return false;
  pf::PathInfo info;
  if (!pf::StatPath(OsPath_11(name), info) || !info.isFolder) return true;
  if (State_StimBase.ShowAlerts)
    return Choice_Alert("The folder \"" + name + "\" exists. Replace the " + std::string(what) +
                            " an earlier export of this name wrote there? The other files in "
                            "it stay as they are.",
                        "Cancel", "Replace", "", 1) == 2;
  return MayReplace_5(name);
}
}  // namespace qm

void InitModule_ExpBase() {
  if (File_1.staging) qm::DropReplace(File_1.staged);
  File_1 = ExportFile{};
  qm::ForgetExportFileFailure();
  AutoOverwrite_ExpBase = false;
  Error_ExpBase[0] = '\0';
  Exporting_ExpBase = false;
  FileBodyLength_ExpBase = 0;
  FileBody_ExpBase[0] = '\0';
  FileName_ExpBase[0] = '\0';
  IOHandle_ExpBase = FileHandle{};
  IgorPath_ExpBase[0] = '\0';
  IsProtExport_ExpBase = false;
  NewSeries_ExpBase = true;
  NotebookLines_ExpBase = 0;
  OldAsyncUpdates_ExpBase = true;
  RelevantTrace_ExpBase = 1;
  StartTime_ExpBase = 0;
  TargetLevel_ExpBase = 0;
  UseGBLoad_ExpBase = false;
  Username_ExpBase[0] = '\0';
  WindowCounter_ExpBase = 0;
  Work_ExpBase[0] = '\0';
  WritingOK_ExpBase = false;
}

// ---- the export file frame ----------------------------------------------------------------------

bool OpenFile_ExpBase(FileOpenMode mode) {
  ExportFile& f = File_1;
  if (f.staging) qm::DropReplace(f.staged);
  if (IOHandle_ExpBase.IsOpen) Close_IOBytes(IOHandle_ExpBase);
  f = ExportFile{};
  IOHandle_ExpBase = FileHandle{};
  f.replacing = Exists(FileName_ExpBase);
  // Only a plain file of the name's own is replaced, and never one of the open data set's:
  // nothing under the name is followed to another place.
  const std::string name(FileName_ExpBase, strnlen(FileName_ExpBase, 256));
  if (!qm::PlaceCause(OsPath_11(name), false).empty()) {
    Result_IOBase = NotOwnFile_IOBase;
    qm::NoteExportFileFailure(name, Result_IOBase);
    return false;
  }
  const auto nothing = [](FileHandle&) { return true; };
  if (!qm::StageReplace(FileName_ExpBase, 255, nullptr, FileOpenMode(mode | OwnFileMode_IOBase),
                        nothing, f.staged)) {
    qm::NoteExportFileFailure(FileName_ExpBase, Result_IOBase);
    return false;
  }
  f.staging = true;
  IOHandle_ExpBase = f.staged.Handle;
  f.buffer.resize(kBufferBytes);
  LineEndMode_To_LineEndChars_IOBase(f.lineEnd, 3, f.lineEndCount);
  return true;
}

bool WriteBytes_ExpBase(const void* bytes, int32_t count) {
  if (count <= 0) return WritingOK_ExpBase;
  return Append_3(bytes, size_t(count));
}

bool WriteLine_ExpBase(const char* text, int32_t count) {
  if (count > 0) {
    if (File_1.utf8) {
      const std::string line = qm::MacRomanToUtf8(std::string_view(text, size_t(count)));
      if (!Append_3(line.data(), line.size())) return false;
    } else if (!Append_3(text, size_t(count))) {
      return false;
    }
  }
  return Append_3(File_1.lineEnd, size_t(File_1.lineEndCount));
}

void qm::WriteLinesAsUtf8() { File_1.utf8 = true; }

bool FlushFile_ExpBase() { return Flush_2(); }

bool CloseFile_ExpBase(bool complete) {
  ExportFile& f = File_1;
  const bool wasOpen = IOHandle_ExpBase.IsOpen;
  // The buffered tail goes to the file only when the export is complete, or to a file opened
  // without the frame, which holds every byte written; an incomplete export places nothing.
  const bool flushed = complete || !f.staging ? Flush_2() : false;
  bool ok = complete && flushed && WritingOK_ExpBase;
  f.used = 0;
  if (!f.staging) {
    // A file opened without the frame: closed as it is.
    const bool closed = !wasOpen || Close_IOBytes(IOHandle_ExpBase);
    IOHandle_ExpBase = FileHandle{};
    f = ExportFile{};
    return wasOpen && ok && closed;
  }
  // A complete export that replaces a file reaches the disk before it takes the old file's name.
  if (ok && wasOpen && Exists(FileName_ExpBase) &&
      !pf::SyncFile(IOHandle_ExpBase.FileRef, true)) {
    Result_IOBase = qm::ResultFromErrno(errno);
    qm::NoteExportFileFailure(FileName_ExpBase, Result_IOBase);
    ok = false;
  }
  // Only a complete export takes the chosen name. A failed or stopped one removes its
  // temporary file and leaves the name as it was, an earlier file unchanged and no file where
  // none stood: a partial file under the export's name would pass for a whole export with the
  // next program that reads it, and the frame cannot tell a stop from a failure.
  const bool keep = ok;
  f.staged.Handle = IOHandle_ExpBase;
  IOHandle_ExpBase = FileHandle{};
  bool placed = false;
  if (keep) {
    FileHandle stillOpen;
    // A handle another module closed already is not closed twice.
    placed = f.staged.Handle.IsOpen ? qm::CommitReplace(f.staged)
                                    : qm::CommitReplace(f.staged, &stillOpen);
  } else {
    qm::DropReplace(f.staged);
  }
  f = ExportFile{};
  if (keep && !placed) qm::NoteExportFileFailure(FileName_ExpBase, Result_IOBase);
  if (!placed) ok = false;
  if (!ok) WritingOK_ExpBase = false;
  return ok;
}

// ---- reports and shared services ----------------------------------------------------------------

void ErrorMessage_ExpBase(const char* message, int high, bool addFileError, bool alert) {
  const int16_t code = GetError_IOFiles();
  Assign_Strings(Error_ExpBase, 1023, message ? message : "", message ? high : 0);
  if (addFileError) {
    char text[81] = {};
    Message_IOFiles(code, text);
    Concat_Strings(Error_ExpBase, ": ");
    Concat_Strings(Error_ExpBase, 1023, text, 80);
  }
  WriteAlertLine_TermIO(Error_ExpBase, 1023);
  if (alert && State_StimBase.ShowAlerts) OK_Alert(Error_ExpBase, 1023);
}

bool HasMarkedChildren_ExpBase(void* node) {
  if (!node) return false;
  if (GetMark_Tree(node)) return true;
  for (int32_t i = 1; i <= Entries_Tree(node); ++i)
    if (HasMarkedChildren_ExpBase(Get_Tree(node, i))) return true;
  return false;
}

double TraceTime_ExpBase(void* series, void* sweep, TraceRecord* trace) {
  if (!series || !sweep || !trace) return 0;
  const auto* se = static_cast<SeriesRecord*>(series);
  const auto* sw = static_cast<SweepRecord*>(sweep);
  double time = 0;
  switch (Settings_Setup.ExportTime) {
    case 1:
      time = SecSinceMidnight_RealTime(sw->Time) - SecSinceMidnight_RealTime(se->Time);
      break;
    case 2:
      time = SecSinceMidnight_RealTime(sw->Timer);
      break;
    case 3:
      if (StartTime_ExpBase <= 0) StartTime_ExpBase = sw->Time;
      time = SecSinceMidnight_RealTime(sw->Time) - SecSinceMidnight_RealTime(StartTime_ExpBase);
      break;
    default:
      return 0;
  }
  if (!trace->OwnXAxis) time += trace->XStart;
  return time;
}
