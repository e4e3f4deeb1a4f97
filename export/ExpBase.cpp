#include "ExpBase.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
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

// The names (as the disk has them) of the files the export under way wrote into its folder.
std::vector<std::string> Written_12;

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
  Written_12.clear();
}

void NoteExportFileWritten(std::string_view path) {
  const std::string os = OsPath_11(path);
  Written_12.push_back(os.substr(os.rfind('/') + 1));
}

void RemoveEarlierExportFiles(std::string_view folder, std::string_view extension) {
  std::string os = OsPath_11(folder);
  if (!os.empty() && os.back() != '/') os += '/';
  std::vector<pf::FolderEntry> entries;
  if (!pf::ListFolder(os, entries)) return;
  for (const pf::FolderEntry& e : entries) {
    if (e.isFolder || !e.name.ends_with(extension) ||
        std::find(Written_12.begin(), Written_12.end(), e.name) != Written_12.end())
      continue;
    // Only a plain file of its own: a link under such a name is not the export's.
    pf::PathInfo info;
    if (pf::StatPath(os + e.name, info, false) && info.isRegular) (void)pf::RemovePath(os + e.name);
  }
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

bool MayReuseExportFolder(const char* path) {
  if (!path) return true;
  const std::string name(path, strnlen(path, 1023));
  if (!ExportPlaceAllowed(name, true)) return false;
  pf::PathInfo info;
  if (!pf::StatPath(OsPath_11(name), info) || !info.isFolder) return true;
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
