// export/ExpBase.h
// What every exporter shares: the export state (the work line, the export file and its name,
// the write-error flag, the last error), the export file frame through which every export file
// is opened, written and closed, the error report, and the time base of exported traces.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ExportLink.h"
#include "IOBase.h"
#include "OpenSet.h"
#include "Strings.h"

struct TraceRecord;

// ---- shared export state ----------------------------------------------------------------------
// InitModule_ExpBase gives every variable its initial value and marks the export file closed.
// The export file's name (FileName_ExpBase), its handle (IOHandle_ExpBase), the overwrite switch
// (AutoOverwrite_ExpBase), the caller's file choice (IsProtExport_ExpBase), the write-error
// flag (WritingOK_ExpBase) and the last export error (Error_ExpBase) are declared in
// ExportLink.h, where the data file and the protocols reach them.

extern bool Exporting_ExpBase;         // an export is running
extern int32_t FileBodyLength_ExpBase;
extern char FileBody_ExpBase[32];      // the export file's name without folder and extension
extern char IgorPath_ExpBase[32];      // Igor symbolic path name
extern bool NewSeries_ExpBase;         // the next exported sweep begins a series block
extern int32_t NotebookLines_ExpBase;  // analysis notebook lines of the series being exported
extern bool OldAsyncUpdates_ExpBase;   // background redraws as they were before the export
extern int32_t RelevantTrace_ExpBase;  // the trace of the Igor two-dimensional export
extern double StartTime_ExpBase;       // time of the first exported sweep (time base 3); 0 none
extern int32_t TargetLevel_ExpBase;    // 0 root, 1 group, 2 series, 3 sweep, 4 trace
extern bool UseGBLoad_ExpBase;         // Igor raw data are loaded through GBLoadWave
extern char Username_ExpBase[80];      // user of the series whose analysis is exported
extern int32_t WindowCounter_ExpBase;  // position counter of created Igor windows
// The work line: every line of a text export is built here and then written. It holds a row
// or a title line of all 32 traces and the four trace buffers with their stimulus columns.
extern char Work_ExpBase[4096];
constexpr int WorkHigh_ExpBase = 4095;

void InitModule_ExpBase();

// ---- the export file frame ----------------------------------------------------------------------
// Every exporter that writes a file, and the Parameters window's tables, go through this frame,
// so that no export replaces a file silently and a failed export never destroys a good one:
//  1. SelectFile_ExpASCII (ExpASCII.h) chooses FileName_ExpBase. Interactively the save dialog
//     asks before an existing file is replaced; without dialogs (a protocol event or a batch
//     command) an existing file is refused with "Output file exists: " and the path unless
//     AutoOverwrite_ExpBase allows it.
//  2. OpenFile_ExpBase opens IOHandle_ExpBase on a new file under a temporary name in the chosen
//     file's folder; nothing under the chosen name changes while the export runs. A name that
//     is no plain file of its own (ExportPlaceRefusal) is refused here, NotOwnFile_IOBase in
//     Result_IOBase, and ReportExportFailure tells why.
//  3. WriteBytes_ExpBase and WriteLine_ExpBase write through a buffer. The first failed write
//     clears WritingOK_ExpBase and every later write is skipped, so the exporter reports one
//     failure, at its end. Code that writes to IOHandle_ExpBase itself (or hands it to another
//     module) calls FlushFile_ExpBase first.
//  4. CloseFile_ExpBase ends the file. A complete export is renamed onto the chosen name,
//     replacing an earlier file of that name. After a failure or a stop the partial output is
//     removed: an earlier file of that name stays as it was, and where none stood none is left.
// The file error of a failed open, write or close stays available to ErrorMessage_ExpBase.

// mode: the read and shared bits of the handle (write, create and truncate are implied).
bool OpenFile_ExpBase(FileOpenMode mode);
bool WriteBytes_ExpBase(const void* bytes, int32_t count);
// The characters followed by the line end of the current line-end mode.
bool WriteLine_ExpBase(const char* text, int32_t count);
// Hands the buffered bytes to the file; FALSE when a write has failed.
bool FlushFile_ExpBase();
// complete: the exporter finished its walk. TRUE when the complete output stands under the
// chosen name. Harmless when no export file is open.
bool CloseFile_ExpBase(bool complete);

// ---- reports and shared services --------------------------------------------------------------

// Reports an export error: the message (and, with addFileError, ": " and the text of the last
// file error) becomes Error_ExpBase and an alert line on console and notebook; with alert, and
// while dialogs are allowed, also a modal alert.
void ErrorMessage_ExpBase(const char* message, int high, bool addFileError, bool alert);
inline void ErrorMessage_ExpBase(std::string_view message, bool addFileError, bool alert) {
  ErrorMessage_ExpBase(qm::ViewText(message), qm::ViewHigh(message), addFileError, alert);
}
// A failure without a file error, as alert line and alert.
inline void ErrorMessage_ExpBase(const char* message, int high) {
  ErrorMessage_ExpBase(message, high, false, true);
}

// TRUE when the node or a node below it is marked.
bool HasMarkedChildren_ExpBase(void* node);

// The time base in seconds that the setting "ExportTime" gives the trace: 0 none, 1 from the
// series' start, 2 the sweep's timer, 3 from the first sweep of this export (taken at the first
// call); the trace's X start is added for 1 to 3 unless the trace uses it as its own axis.
double TraceTime_ExpBase(void* series, void* sweep, TraceRecord* trace);

namespace qm {

// What the exporters ask of the modules above them. Each entry has a harmless default; the
// owning module installs its procedure when it initialises (the control window, the main menus,
// photometry). InitModule_ExpBase does not reset them.
struct ExportServices {
  // The control window: polls its events and tells whether the user chose break, stop or
  // terminate. The default polls the dialog loop and reads the run state.
  bool (*aborted)();
  // The control window's running-task text ("exporting") and its end.
  void (*startRunning)(std::string_view text);
  void (*stopRunning)();
  void (*updateMenus)();
  // Photometry: whether the trace is a computed imaging trace, and its excitation wavelength in
  // a sweep (not-a-number when none).
  bool (*isImagingTrace)(const TraceRecord& trace);
  double (*imagingWavelength)(const TraceRecord& trace, int32_t sweepNumber, void* stimulation);
};
extern ExportServices ExportHooks;
// Puts every entry back to its default.
void ResetExportServices();

// The first file of an export that could not be opened, written, synced or placed, and the
// result code that says why. The export file frame notes its own file; an exporter notes the
// files it writes beside it (pictures, waves, printouts). Forgotten at the start of an export.
void NoteExportFileFailure(std::string_view path, int16_t code);
// The same with the cause in words (the file named in it), where no file error says it.
void NoteExportFailureCause(std::string_view text);
void ForgetExportFileFailure();
// A folder into which an export writes files of its own (the pictures' folder, the Igor waves'
// "<name>_Waves"), where the user may keep files of any name. The export removes or replaces
// there only the files an earlier export of the same name wrote, known by the record each export
// keeps in the folder (".quellmar-export": the export's name, and each file's name, length and
// digest) and only while they hold what it wrote; every other file stays byte for byte.
//  BeginExportFolder: before the first file; owner is the export's name (what the record must
//    name), extension that of its files, shapes how the names it gives its files begin.
//  MayWriteExportFolderFile: before a new file is written there (program path): FALSE, with the
//    cause noted for ReportExportFailure, when a file stands under that name that this export
//    did not write and that is no earlier export's own as it stands; it is not written over.
//  NoteExportFileWritten: after a file was written whole.
//  EndExportFolder: complete, the export ended whole: the earlier export's files it did not
//    write again are removed, and the files it cannot tell from the user's that are named as
//    its own are told (a left-out line: the notebook, and the partner's reply). Then the record
//    is written anew. Harmless when no folder was begun; forgotten at the start of an export.
void BeginExportFolder(std::string_view folder, std::string_view owner,
                       std::string_view extension, const std::vector<std::string>& shapes);
bool MayWriteExportFolderFile(std::string_view path);
void NoteExportFileWritten(std::string_view path);
void EndExportFolder(bool complete);
// Reports the failure of an export (ErrorMessage_ExpBase, with alert): the message and, when a
// file failed, that file and the cause, as in
//   Problems generating ASCII data. "/data/Cell1.asc": disk full
void ReportExportFailure(std::string_view message);

// An export writes only files and folders of their own name (qm::ExportPlaceRefusal,
// OpenSet.h, says why it may not write at a path). ExportPlaceAllowed reports the refusal
// (ErrorMessage_ExpBase, with alert); FALSE when refused.
bool ExportPlaceAllowed(std::string_view path, bool folder, bool openSet = true);

// Whether an export may write the file at path beside the one the file choice confirmed (the
// tree files of a file set, the waves of a folder): refused as ExportPlaceAllowed refuses;
// else TRUE when none stands there, when the user agrees to replace it (asked while dialogs are
// allowed) or when AutoOverwrite_ExpBase allows it; otherwise "Output file exists: " and the
// path are reported and the result is FALSE.
bool MayReplaceExportFile(const char* path);
// The same for a folder at path into which an export would write its files (what: "pictures",
// "waves"): refused as ExportPlaceAllowed refuses (a link to a folder included); else TRUE when
// no folder stands there, or with the user's consent or the export's permission. The question
// says what is replaced there: only what an earlier export of the name wrote.
bool MayReuseExportFolder(const char* path, std::string_view what);

// The lines written to the open export file until it is closed are plain text that other
// programs read as UTF-8: WriteLine_ExpBase converts their characters from the program's 8-bit
// character set ("\xB5" becomes "µ"). Formats whose reader expects the 8-bit set (Igor text)
// do not call it.
void WriteLinesAsUtf8();

}  // namespace qm
