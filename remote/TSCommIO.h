#pragma once
// The batch commands that touch files and windows, the parameter and settings queries, the
// file notices between two programs (FileOpened, FileClosed, FileUpdated) with the deferred
// work they leave, the one program-side writer of batch lines, and the traces that a sender
// reads from the data files of the programs it controls ("SLAVE" channels).
#include <cstddef>
#include <cstdint>
#include <string>

#include "RemoteState.h"
#include "StoreEdits.h"

struct StimulationRecord;

// ---- the last received line and the awaited answer ---------------------------------------------
// LastValue_TSCommIO and LastInput_TSCommIO (RemoteState.h) hold the last received line and its
// number. A routine that waits for an answer names the line's beginning here; the command set
// sets the flag when it arrives.
extern char CommandWaiting_TSCommIO[128];
extern bool CommandReceived_TSCommIO;
// While TRUE no file notice goes out: a partner never gets its own request echoed.
extern bool SuppressWrite_TSCommIO;

// ---- notices to the partner ---------------------------------------------------------------------
// A pool, protocol, analysis, equation or solution file was loaded, with "read" or "modify".
void FileOpened_TSCommIO(const char* path, int high, const char* mode, int modeHigh);
template <std::size_t N, std::size_t M>
void FileOpened_TSCommIO(const char (&path)[N], const char (&mode)[M]) {
  FileOpened_TSCommIO(path, int(N) - 1, mode, int(M) - 1);
}
// The data file was opened (new: "new", writable: "modify", else "read"), stored or closed.
void DataFileOpened_TSCommIO(bool isNew, bool writable);
void DataFileUpdated_TSCommIO();
void DataFileClosed_TSCommIO();
// What was appended to the data file did not reach the disk (`what`: the user's message, with
// its error): the partner reads "error_store_failed: " and the message, notices on or off, as
// at a series' end that could not store. The set went on under a name of its own (`what`: why,
// and where), which is no failure: the partner reads "FileMoved", the new path in quotes, ": "
// and the message, notices on or off, and a follower also hears the set's "FileOpened".
void DataFileNotStored_TSCommIO(const std::string& what);
void DataFileMoved_TSCommIO(const std::string& what);
// After the user's close (a partner's "Set @ File Close" among them): a close that could not
// store the set answers the command being served with the failure and its cause.
void CloseEnded_TSCommIO();

// Sends one line to connection 0..3, or -1 for the default destination (every connection of a
// polling sender with several, else the current target connection). unique: a line still
// queued for the connection with the same first word is replaced. Empties LastInput and
// LastValue, so that what is read next answers this line. FALSE when the channel is closed.
bool WriteToOutFile_TSCommIO(int32_t connection, const char* line, int high, bool unique);

// ---- the folders that batch commands may open files in -----------------------------------------
// Remembers the folders of the data-file, pool, analysis, protocol and export paths as they
// stand now; the start of batch communication calls it. Paths given by the partner are accepted
// only in or below these folders.
void RememberFolders_TSCommIO();
// TRUE when path (the program's 8-bit text) lies in or below folder (a real path in the disk's
// form) after every link and ".." is resolved; a path whose folder does not exist is refused.
bool PathInFolder_TSCommIO(const char* path, const char* folder);

// ---- command handlers (arguments read from the batch line) -------------------------------------
void DoOpenFile_TSCommIO();
void DoOpenOnlineFile_TSCommIO();
void DoOpenPgfFile_TSCommIO();
void DoOpenProtFile_TSCommIO();
void DoExport_TSCommIO();
void GetSettings_TSCommIO();
void DoGetParameters_TSCommIO();
void SendOfflineAnalysis_TSCommIO();
void SendOnlineAnalysis_TSCommIO();
void DoShowWindow_TSCommIO();
void DoCloseWindow_TSCommIO();
void SetWindow_TSCommIO();
void DoFileOpened_TSCommIO();
void DoFileClosed_TSCommIO();
void DoFileUpdated_TSCommIO();

namespace qm {
// A message as one reply line: its line breaks, with the indent after them, become one blank.
std::string OneLine(const std::string& text);

// The alerts the user is shown from the making of the object on: modal alerts and the alert
// lines of console and notebook. A batch command whose work fails answers with the cause the
// user reads there, never "Done".
class ShownAlerts {
 public:
  ShownAlerts();
  // The alerts shown since then, each once, on one line: the alert lines in their order, then
  // the modal alerts that said something else; empty when none was shown.
  std::string Text() const;
  // Why the work that showed them was not done, on one line: the failures and refusals, and
  // each question answered so that its work was left undone, with the answer. Empty when the
  // work was done: a question answered Yes (by the user or by its default) and a notice of
  // what was done are no failure.
  std::string Failure() const;
  // What the work told it did without, on one line; empty when nothing.
  std::string LeftOut() const;
  // The work marked itself done (qm::RecordWorkDone): then Failure() is empty, and what
  // failed or was declined on the way, a further step that was not done, is told by NotDone().
  bool WorkDone() const;
  // After a work that was done: its failures and the questions answered so that what they
  // asked was not done, each with its answer, on one line; "not stored: " in front when a
  // store of the open set's trees failed meanwhile, so that the change is in memory only.
  std::string NotDone() const;
  // The user's close of the set ended since then and could not store the set: the close is
  // done, and this tells what was not stored ("the data file was closed but could not be
  // stored: …"); empty when no such close ended.
  std::string CloseFailure() const;

 private:
  Said_StoreEdits said_;
  size_t record_;
  int64_t failedStores_;
  int64_t failedCloses_;
};

// Hide every window behind the icon window, and bring them back ("All" of CloseWindow and
// ShowWindow); the icon window installs them, until then nothing happens.
using WindowsProc = void (*)();
extern WindowsProc HideAllWindows_TSCommIO;
extern WindowsProc RestoreAllWindows_TSCommIO;
}  // namespace qm

// ---- data-file work -----------------------------------------------------------------------------
// Opens the data file of the settings for reading.
bool OpenDataFile_TSCommIO();
// Work a partner's notice left for a later batch step (the file was busy): opening at the next
// FileUpdated, re-reading (or storing) the open data file, and closing it.
extern bool OpenFilePending_TSCommIO;
extern bool UpdateFilePending_TSCommIO;
extern bool CloseFilePending_TSCommIO;
void UpdateDataFile_TSCommIO();
void CloseDataFile_TSCommIO();

// ---- traces from a slave program ----------------------------------------------------------------
// Some channel of the stimulation names "SLAVE" in its build instruction.
bool HasExternalTraces_TSCommIO(const StimulationRecord* stimulation);
// After a sweep: copies the samples of every "SLAVE" trace from the data file of the program at
// the other end of its connection. store: the sweep is already stored; each copied trace is
// stored and shown again. TRUE when there was nothing to do or every trace was read.
bool ReadExternalTraces_TSCommIO(void* series, void* sweep, StimulationRecord* stimulation,
                                 bool store);
// Closes the slaves' data files; the end of every series calls it.
void Close_TSCommIO();

// Resets the module.
void InitModule_TSCommIO();
