#include "TermWindow.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ANSITerm.h"
#include "Alert.h"
#include "AppFolder.h"
#include "Buffer.h"
#include "BufferText.h"
#include "EditDisplay.h"
#include "EditKeys.h"
#include "EditMenus.h"
#include "EditState.h"
#include "EditUtility.h"
#include "Editor.h"
#include "FileCalls.h"
#include "FilePlaceLink.h"
#include "FileSelect.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "LineEditor.h"
#include "Load.h"
#include "MacEnv.h"
#include "Menus.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "Mouse.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "Shell.h"
#include "Startup.h"
#include "StateRecord.h"
#include "Store.h"
#include "Strings.h"
#include "TermIO.h"
#include "Windows.h"

namespace qp = qm::platform;

qp::Window* Window_TermWindow = nullptr;
TerminalRecord* Terminal_TermWindow = nullptr;
MenuHandle Menu_TermWindow = 0;
bool Visible_TermWindow = false;
bool InPollLoop_TermWindow = false;
bool ClearingEnabled_TermWindow = false;
char FileName_TermWindow[256] = {};

namespace {

constexpr int32_t kDefaultLength = 20000;
constexpr int32_t kMinLength = 100;
constexpr int32_t kMaxLength = 100000;
constexpr int32_t kLineCapacity = 256;  // characters a notebook line is cut at when read

char MergeName_5[256] = {};
// The place the notebook was given: what the settings store while there is no window.
WindowParameters Place_9 = {};
int32_t LineCountAtDeactivation_6 = 0;

// Positions of the menu entries, counted with the separators; 0 when the entry is missing.
int16_t SaveItem = 0, SaveAsItem = 0, MergeItem = 0, PrintItem = 0, ClearWhenSavedItem = 0,
        ClearItem = 0, LengthItem = 0, LineNumbersItem = 0, FontSizeItem = 0, FormatItem = 0,
        ZoomInItem = 0, ZoomOutItem = 0, ShowItem = 0;

GraphWindow NotebookGraphWindow() {
  if (List_Shell == nullptr || Window_TermWindow == nullptr) return nullptr;
  const BufferWindowState s = qm::editor::WindowState(List_Shell);
  return s.macWindow == Window_TermWindow ? s.window : nullptr;
}

std::string Title() {
  return std::string(ListTitle_Shell, strnlen(ListTitle_Shell, sizeof ListTitle_Shell));
}

// ---- what the notebook took of its lines ------------------------------------------------
//
// Every line of the notebook goes into a set's notebook (or, while no set records one, into
// the loose notes that the next set's notebook starts with) once, when it is finished, as it
// then stands: a line the program or a partner writes is finished as it is written; a line the
// user types or edits in the window is finished once the cursor left it (Return); a line the
// program rewrites in place (a readout) once the readout ends. Each line's tag (BufferText)
// holds the digest of its text as it was taken, so that a line is taken again only where its
// text changed since, and the two lowest bits say who wrote it since.
constexpr uint64_t kUserBit = 1;  // the user made or changed the line since it was taken
constexpr uint64_t kNoteBit = 2;  // a partner's note, not taken yet
constexpr uint64_t kFlagBits = kUserBit | kNoteBit;

struct Taker_7 {
  TextBuffer buffer = nullptr;  // the line store the rest belongs to
  // Lines of serial up to `mark` were looked at: taken, held below, or no one's (a set's
  // notebook shown); `edits`: the store's count of changes then (-1: every line next time).
  int64_t mark = 0, edits = -1;
  std::vector<int64_t> held;  // serials of the lines not finished at the last look
  bool readout = false;       // a readout runs: it rewrites its line in place
  int64_t readoutLine = 0;    // the serial of the readout's line, once it is written
  std::vector<int64_t> skip;  // the serials of unfinished lines kept across a removal
  int program = 0;            // the notebook itself changes its lines (not the user)
  bool typing = false;        // the editor works on a key the user typed into the window
  bool showing = false;       // a set's notes go into the window: none of them leaves as taken
  // The lines taken while no set recorded its notebook, for the next set's notebook or, at the
  // program's end, a file of their own; `note`: one of them is a user's or a partner's.
  std::vector<uint8_t> loose;
  bool note = false;
};
Taker_7 Take_;

// The notebook changes its own lines in the scope of one.
struct ProgramWrite_7 {
  ProgramWrite_7() { ++Take_.program; }
  ~ProgramWrite_7() { --Take_.program; }
  ProgramWrite_7(const ProgramWrite_7&) = delete;
  ProgramWrite_7& operator=(const ProgramWrite_7&) = delete;
};

// Empties the line store; the store keeps one empty line when all are removed.
void RemoveAllLines() {
  if (List_Shell == nullptr) return;
  ProgramWrite_7 program;
  const int32_t count = RecordCount_BufferText(List_Shell);
  if (count > 0) Remove_BufferText(List_Shell, 1, count);
}

// The editor's view of the store after lines were removed or replaced wholesale: its cursor
// goes to the last line, at `column` where the line is that long.
void RefreshView(int32_t column = 1) {
  if (List_Shell == nullptr) return;
  if (EditBuffer_EditState == List_Shell) {
    const int32_t last = std::max<int32_t>(1, RecordCount_BufferText(List_Shell));
    CursorLine_EditState = last;
    CursorColumn_EditState = std::clamp(column, 1, RecordLength_BufferText(List_Shell, last) + 1);
    DesiredColumn_EditState = CursorColumn_EditState;
    SelectActive_EditState = false;
    FirstLine_EditState = std::max<int32_t>(1, last - WindowHeight_EditState + 1);
  }
  if (Terminal_TermWindow != nullptr && ListConsole_EditState != nullptr)
    UpdateBuffer_EditUtility(List_Shell, true);
}

void AppendLine(const std::string& line) {
  ProgramWrite_7 program;
  if (List_Shell != nullptr) (void)Append_BufferText(List_Shell, line.c_str(), int(line.size()) - 1);
}

bool HasExtension(const char* name) {
  const std::string s(name, strnlen(name, 256));
  const size_t slash = s.find_last_of('/');
  const size_t dot = s.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// Where a save goes once a data set's close stored the notebook with the set: the notebook
// then names no file, and a save takes a free name in the set's folder, which the user is told.
std::string LetGoFolder_7;
bool NameToTell_7 = false;

// "Notebook_" and the date, the notebook's default title.
std::string DefaultTitleText() {
  char date[32] = {};
  ToAltDate_RealTime(GetTime_RealTime(), date, false, false);
  return "Notebook_" + std::string(date, strnlen(date, sizeof date));
}

void DefaultFileName() {
  if (FileName_TermWindow[0] != 0) return;
  // A notebook that let go of a data set's file saves under its default name in the set's
  // folder, whatever its title shows.
  const std::string name = LetGoFolder_7 + (NameToTell_7 ? DefaultTitleText() : Title()) + ".txt";
  Assign_Strings(FileName_TermWindow, 255, name.c_str(), int(name.size()) - 1);
}

// A file the notebook saves into, and what of it is the notebook's: the bytes ahead of its
// text (notes a clearing save took out of the notebook, which stay in the file) and the text
// as the notebook saved it last (`known`: the file holds exactly these bytes behind them). A
// save goes on from there: the lines added since are added to the file, and only a notebook
// whose text no longer goes on from the saved one writes the file anew, behind the bytes ahead.
struct SavedFile_7 {
  std::string path;
  int64_t ahead = 0;
  std::vector<uint8_t> text;
  bool known = false;
  // The notebook's line count when saved, its last line then, and its count of lines dropped
  // at the line limit and of other changes then: where nothing but appends and drops came
  // since, that line is `dropped` places further up, and the lines behind it are the ones
  // added since.
  int32_t lines = 0;
  std::string lastLine;
  int64_t dropped = 0, edits = 0;
};
// One for each file the notebook saved into since it last took other notes in (a file loaded
// into it, a bundle's notebook, a close that stored it with its set).
std::vector<SavedFile_7> Saved_7;

SavedFile_7* SavedOf_7(const std::string& path) {
  for (SavedFile_7& f : Saved_7)
    if (f.path == path) return &f;
  return nullptr;
}
SavedFile_7& Entry_7(const std::string& path) {
  if (SavedFile_7* f = SavedOf_7(path)) return *f;
  SavedFile_7 entry;
  entry.path = path;
  return Saved_7.emplace_back(std::move(entry));
}

std::string Line_7(int32_t n) {
  char line[kLineCapacity + 1] = {};
  Get_BufferText(List_Shell, n, line, kLineCapacity - 1);
  return std::string(line, strnlen(line, kLineCapacity));
}

// The notebook's place as saved just now (see SavedFile_7::lines).
void NoteLines_7(SavedFile_7& f) {
  f.lines = List_Shell != nullptr ? RecordCount_BufferText(List_Shell) : 0;
  f.lastLine = f.lines > 0 ? Line_7(f.lines) : std::string();
  f.dropped = List_Shell != nullptr ? Dropped_BufferText(List_Shell) : 0;
  f.edits = List_Shell != nullptr ? Edits_BufferText(List_Shell) : 0;
}

// The notebook's text as its file holds it: each line with the current line end; an empty
// notebook is no bytes. FALSE only when there is no memory for them.
bool NotebookBytes_7(std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (NotebookEmpty_TermWindow()) return true;
  BufferHandle block = nullptr;
  void* data = nullptr;
  int32_t size = 0;
  if (!TextToBlock_Store(List_Shell, 1, block, data, size)) return false;
  const auto* text = static_cast<const uint8_t*>(data);
  bytes.assign(text, text + size);
  Delete_Buffer(block);
  return true;
}

// The notebook's file is never one of the open data set's files (its notebook file aside) or a
// file the program holds, under any spelling or through a link: the data file controller
// refuses it with the name and the cause, before anything is asked or written.
constexpr qm::FileWriter kWriter_7{"notebook file", "a notebook save", qm::kNotebookRole};

std::string Refusal_7(const std::string& file) { return qm::FilePlace.refusal(file, kWriter_7); }

void Report_7(const std::string& refusal) {
  WriteAlertLine_TermIO(refusal);
  if (State_StimBase.ShowAlerts) OK_Alert(refusal);
}

std::string WithExtension(const char* name, int high) {
  std::string file(name, strnlen(name, size_t(high) + 1));
  if (!HasExtension(file.c_str())) file += ".txt";
  return file;
}

// The files the notebook wrote, or read as its notes (Revert), in this session, known by what
// they are on the disk: a descriptor of each is kept open, so that its file number cannot pass
// to another file while the notebook knows it. A save without a dialog replaces only these.
struct OwnFile_7 {
  int fd = -1;
  uint64_t device = 0, inode = 0;
  int64_t size = 0, modified = 0;  // its bytes as the notebook wrote or read them
};
std::vector<OwnFile_7> Own_7;

void ForgetOwnFiles_7() {
  for (const OwnFile_7& o : Own_7) qp::CloseFile(o.fd);
  Own_7.clear();
}

// What stands under the name, links not followed: FALSE for nothing there.
bool Stands_7(const std::string& file, qp::PathInfo& info) {
  return qp::StatPath(qm::OsPathOf(file), info, false);
}

// A file the notebook wrote or read, as it left it: notes written into it since are not the
// notebook's to replace.
bool IsOwn_7(const std::string& file) {
  qp::PathInfo info;
  if (!Stands_7(file, info) || !info.isRegular) return false;
  return std::any_of(Own_7.begin(), Own_7.end(), [&](const OwnFile_7& o) {
    return o.device == info.device && o.inode == info.inode && o.size == info.size &&
           o.modified == info.modified;
  });
}

void KnowOwn_7(const std::string& file) {
  // A save replaces the file by a new one: a version the notebook knew that no name leads to
  // any more can never be matched, and its descriptor would only keep its bytes on the disk.
  std::erase_if(Own_7, [](const OwnFile_7& o) {
    qp::PathInfo info;
    if (!qp::StatFile(o.fd, info) || info.linkCount > 0) return false;
    qp::CloseFile(o.fd);
    return true;
  });
  const int fd = qp::OpenFile(qm::OsPathOf(file),
                              qp::kOpenRead | qp::kOpenNoFollow | qp::kOpenNonBlock);
  if (fd < 0) return;
  qp::PathInfo info;
  if (!qp::StatFile(fd, info) || !info.isRegular) {
    qp::CloseFile(fd);
    return;
  }
  // A file the notebook added lines to is the one it knew, with its new size.
  for (OwnFile_7& o : Own_7) {
    if (o.device != info.device || o.inode != info.inode) continue;
    o.size = info.size;
    o.modified = info.modified;
    qp::CloseFile(fd);
    return;
  }
  Own_7.push_back({fd, info.device, info.inode, info.size, info.modified});
}

// Whether the notebook's text goes on from the text saved last: that text starts it, or its
// end from one of its lines on does (the oldest lines dropped at the notebook's maximum
// length). `from`: where the lines the file does not hold yet start in the text.
bool GoesOn_7(const std::vector<uint8_t>& saved, const std::vector<uint8_t>& text, size_t& from) {
  const auto startsText = [&](size_t j) {
    const size_t n = saved.size() - j;
    return n <= text.size() && std::equal(saved.begin() + ptrdiff_t(j), saved.end(), text.begin());
  };
  if (startsText(0)) {
    from = saved.size();
    return true;
  }
  if (text.empty() || saved.empty()) return false;
  // The text's first line, with its line end, where a line of the saved text starts.
  size_t first = 0;
  while (first < text.size() && text[first] != '\n' && text[first] != '\r') ++first;
  while (first < text.size() && (text[first] == '\n' || text[first] == '\r')) ++first;
  int tries = 0;
  for (auto it = std::search(saved.begin() + 1, saved.end(), text.begin(),
                             text.begin() + ptrdiff_t(first));
       it != saved.end() && tries < 8;
       it = std::search(it + 1, saved.end(), text.begin(), text.begin() + ptrdiff_t(first))) {
    const size_t j = size_t(it - saved.begin());
    if (saved[j - 1] != '\n' && saved[j - 1] != '\r') continue;
    ++tries;
    if (startsText(j)) {
      from = saved.size() - j;
      return true;
    }
  }
  return false;
}

void FailedWith_7(int error) { Result_IOBase = qm::ResultFromErrno(error != 0 ? error : EIO); }

// The notes a clearing save left ahead in the notebook's file: its first `bytes.size()` bytes
// only, as the file has grown behind them since (the lines of later sweeps, later saves).
bool ReadAhead_7(const std::string& file, std::vector<uint8_t>& bytes) {
  const int fd = qp::OpenFile(qm::OsPathOf(file), qp::kOpenRead | qp::kOpenNoFollow);
  const ssize_t got = fd >= 0 ? qp::ReadWholeAt(fd, bytes.data(), bytes.size(), 0) : -1;
  const int error = got < 0 ? errno : EIO;
  if (fd >= 0) qp::CloseFile(fd);
  if (got == ssize_t(bytes.size())) return true;
  FailedWith_7(error);
  return false;
}

// Adds bytes at the end of the notebook's own file, through a descriptor of the very file it
// knows (not through a link, nor into a file that took the name meanwhile).
bool AddToFile_7(const std::string& file, const uint8_t* bytes, size_t count, bool sync) {
  const int fd = qp::OpenFile(qm::OsPathOf(file),
                              qp::kOpenWrite | qp::kOpenAppend | qp::kOpenNoFollow | qp::kOpenNonBlock);
  if (fd < 0) {
    FailedWith_7(errno);
    return false;
  }
  qp::PathInfo info;
  bool ok = qp::StatFile(fd, info) &&
            std::any_of(Own_7.begin(), Own_7.end(), [&](const OwnFile_7& o) {
              return o.device == info.device && o.inode == info.inode && o.size == info.size;
            });
  if (!ok) errno = EEXIST;
  const bool own = ok;
  ok = ok && qp::WriteWholeAt(fd, bytes, count, info.size);
  if (ok && sync) ok = qp::SyncFile(fd, true);
  const int error = errno;
  // An addition that did not all reach the disk (a full disk) is taken back: the file holds
  // what it held before, and the addition is made again by the next save.
  if (own && !ok) (void)qp::TruncateFile(fd, info.size);
  ok = qp::CloseFile(fd) && ok;
  if (!ok) FailedWith_7(error);
  return ok;
}

// Puts a new file with the bytes under the name, only where the name is free: the look and
// the making are one step, so a file that came under the name meanwhile is never written
// over. FALSE with errno EEXIST where the name is taken.
bool PlaceNewFile_7(const std::string& file, const std::vector<uint8_t>& bytes) {
  const int fd = qp::OpenFile(qm::OsPathOf(file), qp::kOpenWrite | qp::kOpenCreate |
                                                      qp::kOpenExclusive | qp::kOpenNoFollow);
  if (fd < 0) return false;
  bool ok = qp::WriteWholeAt(fd, bytes.data(), bytes.size(), 0) && qp::SyncFile(fd);
  int error = errno;
  ok = qp::CloseFile(fd) && ok;
  if (!ok) {
    error = error != EEXIST ? error : EIO;  // a name taken is told by EEXIST only
    (void)qp::RemovePath(qm::OsPathOf(file));
    errno = error;
    return false;
  }
  const std::string os = qm::OsPathOf(file);
  (void)qp::SyncFolder(os.substr(0, os.rfind('/') + 1).empty() ? std::string(".")
                                                                 : os.substr(0, os.rfind('/') + 1));
  return true;
}

// Writes the notebook's text into its file, going on from what it saved there (see SavedFile_7);
// any other file is replaced whole by the text. FALSE (Result_IOBase says why) when a file call
// failed.
bool WriteNotebook_7(const std::string& file, const std::vector<uint8_t>& text, bool sync) {
  size_t from = 0;
  SavedFile_7& f = Entry_7(file);
  if (f.known && IsOwn_7(file)) {
    if (GoesOn_7(f.text, text, from)) {
      if (from < text.size() && !AddToFile_7(file, text.data() + from, text.size() - from, sync))
        return false;
    } else {
      std::vector<uint8_t> bytes(size_t(std::max<int64_t>(f.ahead, 0)));
      if (!bytes.empty() && !ReadAhead_7(file, bytes)) return false;
      bytes.insert(bytes.end(), text.begin(), text.end());
      int32_t count = int32_t(bytes.size());
      if (!SaveFile_IOBytes(file.c_str(), int(file.size()) - 1, nullptr, count, bytes.data()))
        return false;
    }
  } else {
    int32_t count = int32_t(text.size());
    if (!SaveFile_IOBytes(file.c_str(), int(file.size()) - 1, nullptr, count, text.data()))
      return false;
    f.ahead = 0;
  }
  f.text = text;
  f.known = true;
  NoteLines_7(f);
  KnowOwn_7(file);
  return true;
}

// ---- notes in a file of their own ---------------------------------------------------------

// The file that notes of their own went into last in this run (at a quit question, at a close
// whose set's file could not take them): later notes of their own go on in it while it is as
// the notebook left it.
std::string NotesFile_7;
std::vector<qm::notebook::NotesNews> News_7;

std::string FolderOf_7(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The program's own folder (its configuration's), as the program names paths; "" where it
// cannot be used.
std::string AppFolder_7() {
  const qp::AppFolderCheck home = qp::PrepareAppFolder();
  return home.ok ? qm::Utf8ToMacRoman(home.path) : std::string();
}

// The file layer's words for a failed call's error.
std::string CauseOf_7(int error) {
  FailedWith_7(error);
  char cause[81] = {};
  Message_IOFiles(GetError_IOFiles(), cause, 80);
  return std::string(cause, strnlen(cause, sizeof cause));
}

// Puts `notes` into a file of their own, ending with a line that says where `subject` ("The
// notebook's notes that ...") are stored: behind the notes of their own stored before in this
// run, else under a free "Notebook_<date>" name in `first`, else in the program's own folder;
// never over a file that stands there.
qm::notebook::NotesKept PlaceNotes_7(const std::vector<uint8_t>& notes, const std::string& first,
                                     const std::string& subject) {
  char end[4] = {};
  int endLength = 0;
  LineEndMode_To_LineEndChars_IOBase(end, 3, endLength);
  const auto withTold = [&](const std::string& file) {
    std::vector<uint8_t> bytes = notes;
    const std::string told = subject + " are stored in \"" + file + "\".";
    bytes.insert(bytes.end(), told.begin(), told.end());
    bytes.insert(bytes.end(), end, end + endLength);
    return bytes;
  };
  qm::notebook::NotesKept kept;
  const auto failed = [&kept](const std::string& where, const std::string& cause) {
    kept.failure += (kept.failure.empty() ? "in \"" : " nor in \"") + where + "\" (" + cause + ")";
  };
  if (!NotesFile_7.empty() && IsOwn_7(NotesFile_7)) {
    const std::vector<uint8_t> bytes = withTold(NotesFile_7);
    if (AddToFile_7(NotesFile_7, bytes.data(), bytes.size(), true)) {
      KnowOwn_7(NotesFile_7);
      kept.file = NotesFile_7;
      return kept;
    }
    char cause[81] = {};
    Message_IOFiles(GetError_IOFiles(), cause, 80);
    failed(NotesFile_7, std::string(cause, strnlen(cause, sizeof cause)));
  }
  std::vector<std::string> folders{first};
  const std::string home = AppFolder_7();
  if (!home.empty() && home != first) folders.push_back(home);
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;  // (no folder known: no name relative to wherever)
    bool placed = false, tried = false;
    for (int n = 1; n < 1000 && !tried; ++n) {
      const std::string file =
          folder + DefaultTitleText() + (n == 1 ? "" : "-" + std::to_string(n)) + ".txt";
      if (!Refusal_7(file).empty()) continue;
      placed = PlaceNewFile_7(file, withTold(file));
      if (!placed && errno == EEXIST) continue;
      tried = true;
      if (!placed) failed(folder, CauseOf_7(errno));
      else kept.file = file;
    }
    if (!tried) failed(folder, "no free name like \"" + DefaultTitleText() + ".txt\" is left");
    if (!placed) continue;
    NotesFile_7 = kept.file;
    KnowOwn_7(kept.file);
    return kept;
  }
  return kept;
}

// The news of notes kept in a file of their own, as the notebook tells it.
void TellKept_7(const std::string& told, bool lost, qm::AlertKind kind) {
  if (kind == qm::AlertKind::Failure)
    WriteAlertLine_TermIO(told);
  else if (kind == qm::AlertKind::LeftOut)
    qm::WriteLeftOutLine(told);
  else
    qm::WriteNoticeLine(told);
  News_7.push_back({told, lost});
}

// ---- the open data set's record ----------------------------------------------------------

// The set's notebook while a set is open for modification (see qm::notebook::BeginRecord): the
// lines are taken into `bytes` once they are finished (at each store) or leave the window,
// never read back from the window as a whole.
struct Record_7 {
  bool on = false;
  std::vector<uint8_t> bytes;  // the whole record, each line with the line end
  uint64_t digest = DigestStart_Bytes;  // of `bytes`
  // The file that holds bytes[0, onDisk) as the notebook wrote or read them; empty: none.
  std::string file;
  int64_t onDisk = 0;
  uint64_t diskDigest = DigestStart_Bytes;
  std::string target;  // where the set's notebook goes on
  int64_t start = 0;   // bytes[0, start): what the set's notebook held before
  // bytes[0, keptTo) are in a file, the set's or one of their own (KeepRecordRest) that its
  // file could not take.
  int64_t keptTo = 0;
};
Record_7 Record_;

// A file ReadSetFile read whole, as it read it, kept open until the record takes it on.
struct Read_7 {
  std::string path;
  int fd = -1;
  qp::PathInfo info;
};
Read_7 LastRead_7;

void CloseRead_7() {
  if (LastRead_7.fd >= 0) qp::CloseFile(LastRead_7.fd);
  LastRead_7 = Read_7{};
}

void AddToRecord_7(const uint8_t* text, size_t count) {
  Record_.bytes.insert(Record_.bytes.end(), text, text + count);
  Record_.digest = Digest_Bytes(text, int64_t(count), Record_.digest);
}

// Whether the set's notebook file holds what the notebook wrote there, perhaps with more of
// the set's notebook behind it (an addition the disk cut short): then it is the set's own
// notebook file, whatever else changed its time or its file number (an editor or `touch`
// writing the same bytes). `from`: the length of what it holds.
bool HoldsRecordStart_7(const std::string& path, const qp::PathInfo& info, int64_t& from) {
  from = Record_.onDisk;
  if (IsOwn_7(path) && info.size == Record_.onDisk) return true;
  if (!info.isRegular || info.size < Record_.onDisk || info.size > int64_t(Record_.bytes.size()))
    return false;
  const int fd = qp::OpenFile(qm::OsPathOf(path),
                              qp::kOpenRead | qp::kOpenNoFollow | qp::kOpenNonBlock);
  if (fd < 0) return false;
  std::vector<uint8_t> bytes(size_t(info.size));
  const ssize_t got = bytes.empty() ? 0 : qp::ReadWholeAt(fd, bytes.data(), bytes.size(), 0);
  qp::PathInfo after;
  const bool read = got == ssize_t(bytes.size()) && qp::StatFile(fd, after) &&
                    after.device == info.device && after.inode == info.inode &&
                    after.size == info.size;
  qp::CloseFile(fd);
  if (!read || !std::equal(bytes.begin(), bytes.end(), Record_.bytes.begin())) return false;
  KnowOwn_7(path);
  from = info.size;
  return true;
}

std::string LineText_7(int32_t n) {
  const int32_t length = RecordLength_BufferText(List_Shell, n);
  std::string line(size_t(std::max(length, int32_t(0))) + 1, '\0');
  if (length > 0) Get_BufferText(List_Shell, n, line.data(), length - 1);
  line.resize(size_t(std::max(length, int32_t(0))));
  return line;
}

// A line's text as a tag: its digest without the flag bits, never 0 (0: not taken).
uint64_t TextTag_7(const std::string& text) {
  const uint64_t d =
      Digest_Bytes(reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size())) & ~kFlagBits;
  return d != 0 ? d : kFlagBits + 1;
}

// The line the notebook's editor is at: its cursor line (0 where no editor shows the notebook).
int32_t CursorLine_7() {
  if (EditBuffer_EditState == List_Shell) return CursorLine_EditState;
  if (BufferWindowIsOpen_EditUtility(List_Shell)) return qm::editor::WindowState(List_Shell).cursorLine;
  return 0;
}

// A line not finished yet: the one the user types or edits (changed by the user since it was
// taken, and the editor is at it), or the line a running readout rewrites.
bool Open_7(int32_t n) {
  if (Take_.readout && Take_.readoutLine != 0 && Serial_BufferText(List_Shell, n) == Take_.readoutLine)
    return true;
  return (Tag_BufferText(List_Shell, n) & kUserBit) != 0 && n == CursorLine_7();
}

bool Held_7(int64_t serial) {
  return std::find(Take_.held.begin(), Take_.held.end(), serial) != Take_.held.end();
}

// Line n of the window goes into the set's notebook (or the loose notes), with the line end of
// the notebook's files, unless it was taken as it stands.
void TakeLine_7(int32_t n) {
  const std::string text = LineText_7(n);
  const uint64_t tag = Tag_BufferText(List_Shell, n), now = TextTag_7(text);
  const uint64_t taken = tag & ~kFlagBits;
  if (taken == now) {
    SetTag_BufferText(List_Shell, n, now);
    return;
  }
  // A line split in two (Return typed inside it): the part that still reads as the line taken
  // is that line, and the other part is new.
  if (taken != 0 && n < RecordCount_BufferText(List_Shell) &&
      (Tag_BufferText(List_Shell, n + 1) & ~kFlagBits) == 0 && TextTag_7(LineText_7(n + 1)) == taken)
    SetTag_BufferText(List_Shell, n + 1, taken);
  char end[4] = {};
  int endLength = 0;
  LineEndMode_To_LineEndChars_IOBase(end, 3, endLength);
  const std::string line = text + std::string(end, size_t(endLength));
  const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
  if (Record_.on) {
    AddToRecord_7(bytes, line.size());
  } else {
    // Whatever "Auto Store" says: with it off the notes are kept all the same, in a file of
    // their own at the program's end.
    Take_.loose.insert(Take_.loose.end(), bytes, bytes + line.size());
    if ((tag & kFlagBits) != 0 && !text.empty()) Take_.note = true;
  }
  SetTag_BufferText(List_Shell, n, now);
}

// The user changes the notebook's lines: with keys typed into its window, or with the Edit
// menu while the window is active; never the program's writers or the notebook itself.
bool UserChanges_7() {
  return Take_.program == 0 && !qm::ConsoleStoring() && (Take_.typing || InPollLoop_TermWindow);
}

// A line finished but not taken yet: not looked at since it was made or changed (or held then),
// not the one the user types, not kept across a clear.
bool Untaken_7(int32_t n) {
  const int64_t serial = Serial_BufferText(List_Shell, n);
  if (serial <= Take_.mark && !Held_7(serial)) return false;
  return !Open_7(n) && std::find(Take_.skip.begin(), Take_.skip.end(), serial) == Take_.skip.end();
}

// The finished lines above line `first` that were not taken yet go first where a line is taken
// out of turn (it leaves, or the user changes it), so that the file keeps the window's order (a
// partner's question above the answer that leaves).
void TakeAbove_7(int32_t first) {
  for (int32_t n = 1; n < first; ++n)
    if (Untaken_7(n)) TakeLine_7(n);
}

// The window's lines that leave it (dropped at the line limit, cleared, removed) are taken as
// they leave, where they were not taken yet; a line the user was still typing and takes back
// (deletes) is no one's.
void LinesLeave_7(TextBuffer text, int32_t first, int32_t count) {
  if (text != Take_.buffer || text != List_Shell || Take_.showing) return;
  const bool user = UserChanges_7();
  TakeAbove_7(first);
  for (int32_t n = first; n < first + count; ++n) {
    const int64_t serial = Serial_BufferText(text, n);
    if (std::find(Take_.skip.begin(), Take_.skip.end(), serial) != Take_.skip.end() ||
        (serial <= Take_.mark && !Held_7(serial)))
      continue;
    std::erase(Take_.held, serial);
    if (user && Open_7(n)) continue;
    TakeLine_7(n);
  }
}

// The user is about to change a line of the program's or a partner's that was not taken yet (it
// came after the last key; a key or the Edit menu changes it): it is taken first as it was
// finished, and the user's text goes in as a line of its own once finished. (A line the user
// made is the user's to change until it is finished: a key takes it once it is.)
void LineReplacing_7(TextBuffer text, int32_t n) {
  if (text != Take_.buffer || text != List_Shell || Take_.showing || !UserChanges_7()) return;
  if ((Tag_BufferText(text, n) & kUserBit) != 0 || !Untaken_7(n)) return;
  TakeAbove_7(n);
  TakeLine_7(n);
}

// A line the user made or changed.
void LinesChanged_7(TextBuffer text, int32_t first, int32_t count) {
  if (text != Take_.buffer || !UserChanges_7()) return;
  for (int32_t n = first; n < first + count; ++n)
    SetTag_BufferText(text, n, Tag_BufferText(text, n) | kUserBit);
}

// The line store is there (the pool under it may have been released).
bool ListThere_7() { return List_Shell != nullptr && Lookup_Buffer("/Shell/List") == List_Shell; }

// The taker follows the line store: a store it does not know starts it afresh.
bool Sync_7() {
  if (!ListThere_7()) return false;
  if (Take_.buffer != List_Shell || LastSerial_BufferText(List_Shell) < Take_.mark) {
    Take_.buffer = List_Shell;
    Take_.mark = 0;
    Take_.edits = -1;
    Take_.held.clear();
    Take_.readoutLine = 0;
    Take_.skip.clear();
  }
  SetLeaveHook_BufferText(List_Shell, LinesLeave_7);
  SetReplacingHook_BufferText(List_Shell, LineReplacing_7);
  SetChangeHook_BufferText(List_Shell, LinesChanged_7);
  return true;
}

// The window's lines added or changed since the last look are taken where they are finished
// (`finishAll`: every one, at the program's end), in the window's order; the others are held
// for the next look. Where nothing but appends (and drops) came since, they are the last ones.
void Look_7(bool finishAll) {
  if (!Sync_7()) return;
  Flush_TermIO();
  const int32_t count = RecordCount_BufferText(List_Shell);
  int32_t from = 1;
  if (Take_.held.empty() && Edits_BufferText(List_Shell) == Take_.edits) {
    from = count + 1;
    while (from > 1 && Serial_BufferText(List_Shell, from - 1) > Take_.mark) --from;
  }
  std::vector<int64_t> held;
  for (int32_t n = from; n <= count; ++n) {
    const int64_t serial = Serial_BufferText(List_Shell, n);
    if (serial <= Take_.mark && !Held_7(serial)) continue;
    if (!finishAll && Open_7(n))
      held.push_back(serial);
    else
      TakeLine_7(n);
  }
  Take_.mark = LastSerial_BufferText(List_Shell);
  Take_.edits = Edits_BufferText(List_Shell);
  Take_.held = std::move(held);
}

// Lines the notebook keeps across a removal of all its lines by itself (a clear, a set's notes
// shown): the lines not finished yet (the one typed, a running readout's) and, with `all`, every
// line not looked at yet; none of them
// is taken as it leaves. They go back behind the new lines (PutBack_7), as they were.
struct Kept_7 {
  std::string text;
  uint64_t flags = 0;
  bool open = false;
  bool readout = false;  // the running readout's line: it goes on rewriting it
};
std::vector<Kept_7> KeepLines_7(bool all, int32_t& column) {
  std::vector<Kept_7> kept;
  column = 1;
  if (!Sync_7()) return kept;
  Flush_TermIO();
  const int32_t count = RecordCount_BufferText(List_Shell);
  Kept_7 open;
  for (int32_t n = 1; n <= count; ++n) {
    const int64_t serial = Serial_BufferText(List_Shell, n);
    if (serial <= Take_.mark && !Held_7(serial)) continue;
    const Kept_7 line{LineText_7(n), Tag_BufferText(List_Shell, n) & kFlagBits, Open_7(n),
                      Take_.readout && serial == Take_.readoutLine};
    if (line.readout) {
      // The running readout goes on rewriting its line where it is put back.
      kept.push_back(line);
      Take_.skip.push_back(serial);
    } else if (line.open && !open.open && !line.text.empty()) {
      // (An empty line the user just began holds nothing to keep.)
      open = line;
      Take_.skip.push_back(serial);
      if (EditBuffer_EditState == List_Shell) column = CursorColumn_EditState;
    } else if (all) {
      kept.push_back(line);
    }
  }
  if (open.open) kept.push_back(open);  // last: the editor goes on in it
  if (all) {
    Take_.mark = LastSerial_BufferText(List_Shell);
    Take_.held.clear();
  }
  return kept;
}

void PutBack_7(const std::vector<Kept_7>& kept) {
  Take_.skip.clear();
  for (const Kept_7& line : kept) {
    AppendLine(line.text);
    const int32_t n = RecordCount_BufferText(List_Shell);
    SetTag_BufferText(List_Shell, n, line.flags);
    if (line.readout) Take_.readoutLine = Serial_BufferText(List_Shell, n);
  }
}

// A save by hand while no set records the notebook: the lines saved are in the file it names,
// no other set's.
void SavedByHand_7() {
  if (Record_.on || !Sync_7()) return;
  const int32_t count = RecordCount_BufferText(List_Shell);
  std::vector<int64_t> held;
  for (int32_t n = 1; n <= count; ++n) {
    const int64_t serial = Serial_BufferText(List_Shell, n);
    if (serial <= Take_.mark && !Held_7(serial)) continue;
    if (Open_7(n))
      held.push_back(serial);
    else
      SetTag_BufferText(List_Shell, n, TextTag_7(LineText_7(n)));
  }
  Take_.mark = LastSerial_BufferText(List_Shell);
  Take_.edits = Edits_BufferText(List_Shell);
  Take_.held = std::move(held);
}

// The file ReadSetFile read is known as the notebook's own, by the descriptor it read it with.
void AdoptRead_7() {
  for (OwnFile_7& o : Own_7) {
    if (o.device != LastRead_7.info.device || o.inode != LastRead_7.info.inode) continue;
    o.size = LastRead_7.info.size;
    o.modified = LastRead_7.info.modified;
    CloseRead_7();
    return;
  }
  Own_7.push_back({LastRead_7.fd, LastRead_7.info.device, LastRead_7.info.inode,
                   LastRead_7.info.size, LastRead_7.info.modified});
  LastRead_7 = Read_7{};
}

std::string NamedFile_7() {
  std::string file(FileName_TermWindow, strnlen(FileName_TermWindow, sizeof FileName_TermWindow));
  if (!file.empty() && !HasExtension(file.c_str())) file += ".txt";
  return file;
}

// The notebook names the file the set's notebook goes on in.
bool NamesTheRecord_7() { return Record_.on && NamedFile_7() == Record_.target; }

// The set's notebook stored into its file alone (no data file controller to record it).
bool StoreRecordAlone_7() {
  const std::string path = Record_.target;
  const qm::notebook::StorePlan plan = qm::notebook::PlanStore(path);
  if (plan.kind == qm::notebook::StoreKind::NotOwn) {
    Report_7("The notebook file \"" + path + "\" was not written by the notebook: a notebook "
             "save replaces only a file the notebook wrote; save the notebook under another "
             "name (Save As).");
    return false;
  }
  if (plan.kind == qm::notebook::StoreKind::Nothing) return true;
  if (!qm::notebook::Store(path, plan, true)) {
    IOError_Alert("Saving Failed:");
    return false;
  }
  return true;
}

// After a successful save: the notebook holds no unsaved change, and with clearing on it is
// cleared, its saved notes staying ahead of what it saves into the file next.
void Saved_After_7() {
  if (List_Shell != nullptr) SetModified_BufferText(List_Shell, false);
  SavedByHand_7();
  if (!ClearingEnabled_TermWindow) return;
  ClearNotebook_TermWindow();
  // In every file the notebook saved into, what it saved there is ahead of what goes on there.
  for (SavedFile_7& f : Saved_7) {
    f.ahead += int64_t(f.text.size());
    f.text.clear();
    f.lines = 0;
    f.lastLine.clear();
  }
}

bool Store_7() {
  Flush_TermIO();
  if (!HasExtension(FileName_TermWindow)) Concat_Strings(FileName_TermWindow, ".txt");
  const std::string file(FileName_TermWindow, strnlen(FileName_TermWindow, sizeof FileName_TermWindow));
  if (const std::string refusal = Refusal_7(file); !refusal.empty()) {
    Report_7(refusal);
    return false;
  }
  // An empty notebook is saved as it is, an empty file; it fails only where a file call does,
  // and the failure names that call's cause.
  std::vector<uint8_t> text;
  if (!NotebookBytes_7(text)) {
    OK_Alert("Saving Failed: no memory for the notebook's text");
    return false;
  }
  if (!WriteNotebook_7(file, text, true)) {
    IOError_Alert("Saving Failed:");
    return false;
  }
  Saved_After_7();
  return true;
}

// Places the notebook's text in a new file under the first free name that `nameOf` gives
// (n = 1, 2, ...; "" passes over n), never over a file there, and makes it the notebook's file.
// FALSE when a file call failed (alerted with `failure`); `placed` stays "" when no name was free.
bool PlaceUnderFreeName_7(const std::vector<uint8_t>& text,
                          const std::function<std::string(int)>& nameOf, const char* failure,
                          std::string& placed) {
  placed.clear();
  for (int n = 1; n < 1000; ++n) {
    const std::string file = nameOf(n);
    if (file.empty()) continue;
    if (!PlaceNewFile_7(file, text)) {
      if (errno == EEXIST) continue;
      FailedWith_7(errno);
      IOError_Alert(failure);
      return false;
    }
    SavedFile_7 saved;
    saved.path = file;
    saved.text = text;
    saved.known = true;
    Entry_7(file) = std::move(saved);
    NoteLines_7(Entry_7(file));
    KnowOwn_7(file);
    Assign_Strings(FileName_TermWindow, 255, file.c_str(), int(file.size()) - 1);
    placed = file;
    return true;
  }
  return true;
}

// A save after a data set's close stored the notebook with the set, or a save that found a file
// the notebook did not write under its name (`left`): under the first free name of the
// notebook's name (then "-2", "-3", ...) in its folder, told; never over a file there.
bool StoreUnderFreeName_7(const std::string& left) {
  Flush_TermIO();
  std::string stem(FileName_TermWindow, strnlen(FileName_TermWindow, sizeof FileName_TermWindow));
  if (HasExtension(stem.c_str())) stem.resize(stem.rfind('.'));
  std::vector<uint8_t> text;
  if (!NotebookBytes_7(text)) {
    OK_Alert("Saving Failed: no memory for the notebook's text");
    return false;
  }
  std::string file;
  const auto nameOf = [&stem](int n) {
    const std::string name = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".txt";
    return Refusal_7(name).empty() ? name : std::string();
  };
  if (!PlaceUnderFreeName_7(text, nameOf, "Saving Failed:", file)) return false;
  if (!file.empty()) {
    NameToTell_7 = false;
    LetGoFolder_7.clear();
    Saved_After_7();
    // Where the notes went comes first, on a line of its own: the window shows its start.
    qm::WriteNoticeLine("The notebook is saved as \"" + file + "\".");
    // What became of the file under the name comes first, as the window shows a line's start.
    if (!left.empty())
      qm::WriteNoticeLine("(\"" + left + "\" is left as it is: the notebook did not write it "
                          "since the program started.)");
    return true;
  }
  Report_7("The notebook could not be saved: no free name like \"" + stem + ".txt\" is left; "
           "save it under another name (Save As).");
  return false;
}

void Activate_8() {
  if (!InPollLoop_TermWindow) EnableEditMenus_TermWindow(true);
  InPollLoop_TermWindow = true;
  Visible_TermWindow = true;
  if (List_Shell != nullptr && RecordCount_BufferText(List_Shell) != LineCountAtDeactivation_6)
    MoveToEnd_TermWindow();
  CursorOn_ANSITerm(Terminal_TermWindow);
}

// Menu procedures.
void DoSave() { (void)SaveNotebook_TermWindow(); }
void DoSaveAs() { (void)SaveNotebookAs_TermWindow(); }
void DoMerge() {
  if (!Select_FileSelect(MergeName_5, "*.*", OpenFlag_FileSelect, "Merge to Notebook:")) return;
  if (!Revert_TermWindow(MergeName_5, true)) IOError_Alert("Merge failed");
}
void DoPrint() { Print_TermWindow(); }
void DoClearWhenSaved() { SetClearEnable_TermWindow(!ClearingEnabled_TermWindow); }
void DoClear() { ClearNotebook_TermWindow(); }
void DoSetLength() {
  const int32_t current = GetMaxLength_TermWindow();
  const int32_t answer = Number_Alert("Maximal Lines in Notebook:", current);
  if (answer == current) return;
  SetMaxLength_TermWindow(std::clamp(answer, kMinLength, kMaxLength));
}
void DoLineNumbers() {
  ShowLineNumbers_EditState = !ShowLineNumbers_EditState;
  if (MessageActive_EditState && EditBuffer_EditState == List_Shell) {
    MessageActive_EditState = false;
    if (Console_EditState != nullptr) RestoreLastLine_EditDisplay();
  }
  UpdateMenu_TermWindow();
  Update_TermWindow();
}
void DoFontSize() {
  WindowParameters p{};
  GetWindowParameters_TermWindow(p);
  const int32_t size = Number_Alert("Notebook Font Size:", p.size);
  if (size == p.size || size <= 0) return;
  GraphWindow w = NotebookGraphWindow();
  if (w == nullptr) return;
  p.size = int16_t(std::clamp<int32_t>(size, 6, 48));
  SetWindowParameters_ModWindow(w, p);
  SaveWindowSize_EditUtility(List_Shell, p);
  Update_TermWindow();
}
void DoZoomIn() { ZoomIn_EditMenus(); }
void DoZoomOut() { ZoomOut_EditMenus(); }

int16_t AddItem(const char* text, MenuProc_ModMenus proc) {
  AppendItem_ModMenus(Menu_TermWindow, text, int(std::strlen(text)) - 1);
  const int16_t item = int16_t(CountItems_ModMenus(Menu_TermWindow));
  if (proc != nullptr) SetItemProc_ModMenus(Menu_TermWindow, item, proc);
  return item;
}

}  // namespace

void InitModule_TermWindow() {
  Window_TermWindow = nullptr;
  Terminal_TermWindow = nullptr;
  Menu_TermWindow = 0;
  Visible_TermWindow = false;
  InPollLoop_TermWindow = false;
  ClearingEnabled_TermWindow = false;
  Clear_Strings(FileName_TermWindow, 255);
  Clear_Strings(MergeName_5, 255);
  ForgetOwnFiles_7();
  Saved_7.clear();
  CloseRead_7();
  Record_ = Record_7{};
  Take_ = Taker_7{};
  LetGoFolder_7.clear();
  NameToTell_7 = false;
  NotesFile_7.clear();
  News_7.clear();
  LineCountAtDeactivation_6 = 0;
  Place_9 = WindowParameters{};
  SaveItem = SaveAsItem = MergeItem = PrintItem = ClearWhenSavedItem = ClearItem = LengthItem =
      LineNumbersItem = FontSizeItem = FormatItem = ZoomInItem = ZoomOutItem = ShowItem = 0;
}

// The notebook's window goes with the program (its text stays in the notebook's buffer):
// the window, its terminal and its scroll bars are given back.
void Shutdown_TermWindow() {
  // A set still recording its notebook here was not closed: its notes not stored are kept.
  if (Record_.on) qm::notebook::EndRecord(true);
  if (qm::notebook::StoreLooseNotes().Lost()) qm::SetExitStatus(1);
  if (List_Shell != nullptr && BufferWindowIsOpen_EditUtility(List_Shell))
    (void)CloseBufferWindow_EditUtility(List_Shell);
  Window_TermWindow = nullptr;
  Terminal_TermWindow = nullptr;
  Visible_TermWindow = false;
  InPollLoop_TermWindow = false;
}

void Install_TermWindow(const WindowParameters& params, bool visible) {
  if (Menu_TermWindow != 0) return;
  Place_9 = params;
  if (List_Shell == nullptr) return;
  if (RootWindow_Shell != nullptr) Hide_ModWindow(RootWindow_Shell);
  Clear_Strings(FileName_TermWindow, 255);
  if (BufferWindowIsOpen_EditUtility(List_Shell)) {
    GraphWindow w = qm::editor::WindowState(List_Shell).window;
    WindowParameters p = params;
    SetWindowParameters_ModWindow(w, p);
    SaveWindowSize_EditUtility(List_Shell, p);
  } else if (!CreateBufferWindow_EditUtility(List_Shell, params, 8, false, visible, visible)) {
    return;
  }
  const BufferWindowState s = qm::editor::WindowState(List_Shell);
  Window_TermWindow = s.macWindow;
  Terminal_TermWindow = s.terminal;
  SetDefaultTitle_TermWindow();
  SetupBuffer_EditUtility(List_Shell, true, true, false);
  {
    ProgramWrite_7 program;
    SetMaxRecords_BufferText(List_Shell, kDefaultLength);
  }
  (void)Sync_7();  // from now on the notebook knows who writes each line
  CursorOff_ANSITerm(Terminal_TermWindow);
  ReportFrontClick_ANSITerm = true;
  FilterProc_LineEditor = FilterGlueProc_TermWindow;
  Visible_TermWindow = visible;
  if (!visible && s.window != nullptr) Hide_ModWindow(s.window);
}

void InstallMenu_TermWindow(bool showItem, bool formatItem) {
  CreateMenu_ModMenus(Menu_TermWindow, "Notebook");
  if (Menu_TermWindow == 0) return;
  SaveItem = AddItem("Save", DoSave);
  SaveAsItem = AddItem("Save As...", DoSaveAs);
  MergeItem = AddItem("Merge...", DoMerge);
  PrintItem = AddItem("Print...", DoPrint);
  (void)AddItem("-", nullptr);
  ClearWhenSavedItem = AddItem("Clear when Saved", DoClearWhenSaved);
  ClearItem = AddItem("Clear", DoClear);
  LengthItem = AddItem("Set Length...", DoSetLength);
  LineNumbersItem = AddItem("Line Numbers", DoLineNumbers);
  (void)AddItem("-", nullptr);
  FontSizeItem = AddItem("Font Size...", DoFontSize);
  if (formatItem) FormatItem = AddItem("File Format", nullptr);
  (void)AddItem("-", nullptr);
  ZoomInItem = AddItem("Zoom In", DoZoomIn);
  ZoomOutItem = AddItem("Zoom Out", DoZoomOut);
  if (showItem) ShowItem = AddItem("Show Notebook", DoOpen_TermWindow);
  AppendMenu_ModMenus(Menu_TermWindow);
  UpdateMenu_TermWindow();
}

void CreateMenu_TermWindow() {
  CreateAndAppend_EditMenus();
}

void ProcessEvent_TermWindow(KeyCode key, uint8_t character, ModifierSet modifiers) {
  if (key >= 28 && key <= 39) return;
  if (key == 60) {
    Close_TermWindow();
    return;
  }
  if (key == 53 || key == 55) {
    Flush_TermIO();
  } else if (key >= 2 && Written_TermIO) {
    Update_TermWindow();
  }
  if (List_Shell != nullptr && EditBuffer_EditState != List_Shell && Terminal_TermWindow != nullptr)
    SetupBuffer_EditUtility(List_Shell, false, false, false);
  if (Terminal_TermWindow != nullptr) {
    Take_.typing = true;
    EraseWithinLine_EditState = true;
    (void)ProcessCommand_Editor(key, character, modifiers);
    EraseWithinLine_EditState = false;
    Take_.typing = false;
    // A line the key finished (Return, the cursor moved off it) goes into the set's notebook
    // now, before a later key can change or remove it.
    Look_7(false);
  }
  if (key == 52) {
    Flush_TermIO();
    (void)Deactivate_TermWindow();
  } else if (key == 53 || key == 55) {
    Activate_8();
  }
}

void FilterGlueProc_TermWindow(KeyCode& key, uint8_t& character, ModifierSet& modifiers) {
  DialogRecord* current =
      DialogPtr_ModDialog == &RootDialog_ModDialogTools ? nullptr : DialogPtr_ModDialog;
  GlobalEventFilter_ModDialog(Console_EditState, current, key, character, modifiers, true);
}

void DoOpen_TermWindow() {
  if (List_Shell == nullptr) return;
  (void)OpenBufferWindow_EditUtility(List_Shell, true);
  const BufferWindowState s = qm::editor::WindowState(List_Shell);
  if (s.window == nullptr) return;
  Window_TermWindow = s.macWindow;
  Terminal_TermWindow = s.terminal;
  Show_ModWindow(s.window);
  BringToFront_ModWindow(s.window);
  SetupBuffer_EditUtility(List_Shell, true, true, true);
  Visible_TermWindow = true;
  Activate_8();
}

void Close_TermWindow() {
  GraphWindow w = NotebookGraphWindow();
  if (w != nullptr) Hide_ModWindow(w);
  Visible_TermWindow = false;
}

void ToFront_TermWindow() {
  GraphWindow w = NotebookGraphWindow();
  if (w != nullptr) BringToFront_ModWindow(w);
}

bool IsInFront_TermWindow() {
  GraphWindow w = NotebookGraphWindow();
  return w != nullptr && IsInFront_ModWindow(w);
}

int32_t Deactivate_TermWindow() {
  if (InPollLoop_TermWindow) {
    InPollLoop_TermWindow = false;
    CursorOff_ANSITerm(Terminal_TermWindow);
  }
  LineCountAtDeactivation_6 = List_Shell != nullptr ? RecordCount_BufferText(List_Shell) : 0;
  return LineCountAtDeactivation_6;
}

void MoveToEnd_TermWindow() {
  if (Terminal_TermWindow == nullptr || Console_EditState != Terminal_TermWindow) return;
  Reset_EditKeys(0);
  const int32_t last = RecordCount_BufferText(List_Shell);
  LineCountAtDeactivation_6 = last;
  if (last >= 1 && (CursorLine_EditState != last || CursorColumn_EditState != 1))
    MoveCursor_EditDisplay(last, 1);
  if (!InPollLoop_TermWindow) CUP_ANSITerm(Terminal_TermWindow, Terminal_TermWindow->lines, 1);
}

void Update_TermWindow() {
  if (Terminal_TermWindow == nullptr || !Visible_TermWindow) return;
  Flush_TermIO();
  UpdateBuffer_EditUtility(List_Shell, !InPollLoop_TermWindow);
  ForceUpdate_TermIO();
}

void ReplaceLastLine_TermWindow(const char* text, int high) {
  if (List_Shell == nullptr) return;
  if (Terminal_TermWindow != nullptr) {
    int32_t line = 0, column = 0;
    GetCUP_ANSITerm(Terminal_TermWindow, line, column);
    CUP_ANSITerm(Terminal_TermWindow, line, 1);
    Write_ANSITerm(Terminal_TermWindow, text, high);
    ELe_ANSITerm(Terminal_TermWindow);
  }
  const int32_t count = RecordCount_BufferText(List_Shell);
  ProgramWrite_7 program;
  if (count >= 1) (void)Replace_BufferText(List_Shell, count, text, high);
}

void EnableEditMenus_TermWindow(bool enable) {
  if (!enable || EditMenu_ModMenus == 0) return;
  const int32_t n = CountItems_ModMenus(EditMenu_ModMenus);
  for (int16_t i = 1; i <= n; ++i) EnableItem_ModMenus(EditMenu_ModMenus, i, true);
  if (n >= 4) SetItemProc_ModMenus(EditMenu_ModMenus, 4, DoCopy_EditMenus);
  if (n >= 5) SetItemProc_ModMenus(EditMenu_ModMenus, 5, DoPaste_EditMenus);
  qp::DrawMenuBar();
}

void GetWindowParameters_TermWindow(WindowParameters& params) {
  GraphWindow w = NotebookGraphWindow();
  if (w != nullptr) {
    GetWindowParameters_ModWindow(w, params);
  } else {
    params = Place_9;
  }
}

void SetTitle_TermWindow(const char* title, int high) {
  Assign_Strings(ListTitle_Shell, 31, title, high);
  GraphWindow w = NotebookGraphWindow();
  if (w != nullptr) SetTitle_ModWindow(w, ListTitle_Shell);
}

void SetDefaultTitle_TermWindow() {
  if (Window_TermWindow == nullptr) return;
  const std::string title = DefaultTitleText();
  SetTitle_TermWindow(title.c_str(), int(title.size()) - 1);
}

int32_t GetLength_TermWindow() {
  return List_Shell != nullptr ? RecordCount_BufferText(List_Shell) : 0;
}

int32_t GetMaxLength_TermWindow() {
  return List_Shell != nullptr ? GetMaxRecords_BufferText(List_Shell) : 0;
}

void SetMaxLength_TermWindow(int32_t lines) {
  ProgramWrite_7 program;
  if (List_Shell != nullptr) SetMaxRecords_BufferText(List_Shell, lines);
  UpdateMenu_TermWindow();
}

void SetClearEnable_TermWindow(bool enable) {
  ClearingEnabled_TermWindow = enable;
  UpdateMenu_TermWindow();
}

void UpdateMenu_TermWindow() {
  if (Menu_TermWindow == 0) return;
  CheckItem_ModMenus(Menu_TermWindow, ClearWhenSavedItem, ClearingEnabled_TermWindow);
  CheckItem_ModMenus(Menu_TermWindow, LineNumbersItem, ShowLineNumbers_EditState);
  const std::string text = "Set Length... (" + std::to_string(GetMaxLength_TermWindow()) + ")";
  SetItemText_ModMenus(Menu_TermWindow, LengthItem, text.c_str(), int(text.size()) - 1);
}

void ClearNotebook_TermWindow() {
  if (List_Shell == nullptr) return;
  ProgramWrite_7 program;
  SelectActive_EditState = false;
  Flush_TermIO();
  // A line the user is still typing stays: it goes on below the date line.
  int32_t column = 1;
  const std::vector<Kept_7> kept = KeepLines_7(false, column);
  RemoveAllLines();
  char stamp[32] = {};
  ToAltDate_RealTime(GetTime_RealTime(), stamp, true, false);
  const std::string first(stamp, strnlen(stamp, sizeof stamp));
  // Removing every line leaves one empty line: it becomes the date line.
  if (RecordCount_BufferText(List_Shell) >= 1) {
    (void)Replace_BufferText(List_Shell, 1, first.c_str(), int(first.size()) - 1);
  } else {
    AppendLine(first);
  }
  AppendLine("");
  PutBack_7(kept);
  RefreshView(column);
}

// Save of the set's notebook while the set is open: stored as the record, which only grows.
bool SaveRecord_7() {
  if (!qm::notebook::SetNotebook.store()) return false;
  Saved_After_7();
  return true;
}

bool SaveNotebook_TermWindow() {
  if (NamesTheRecord_7()) return SaveRecord_7();
  // (A notebook that names a file again, loaded from one or saved, saves there.)
  if (NameToTell_7 && FileName_TermWindow[0] == 0) {
    DefaultFileName();
    return StoreUnderFreeName_7("");
  }
  NameToTell_7 = false;
  DefaultFileName();
  // Save names no file: a file under the notebook's name that the notebook did not write (notes
  // named like the data set, another program's file, the file an earlier run saved) is replaced
  // only where the user names it in Save As and agrees. The notes are saved beside it, told.
  const std::string file = NamedFile_7();
  qp::PathInfo info;
  if (Refusal_7(file).empty() && Stands_7(file, info) && !IsOwn_7(file))
    return StoreUnderFreeName_7(file);
  return Store_7();
}

bool NotebookEmpty_TermWindow() {
  return List_Shell == nullptr || RecordCount_BufferText(List_Shell) == 0;
}

bool SaveNotebookAs_TermWindow() {
  DefaultFileName();
  char path[256] = {};
  Assign_Strings(path, FileName_TermWindow);
  // The file dialog does not ask about an existing file: a name that is refused is refused
  // first, and only then is replacing an existing file asked.
  if (!Select_FileSelect(path, "*.txt", SaveFlag_FileSelect | OwnReplaceQuestionFlag_FileSelect,
                         "SAVE Notebook AS:"))
    return false;
  const std::string file = WithExtension(path, 255);
  if (const std::string refusal = Refusal_7(file); !refusal.empty()) {
    Report_7(refusal);
    return false;
  }
  // The set's notebook file goes on as the set's notebook.
  if (Record_.on && file == Record_.target) return SaveRecord_7();
  // (The notebook's own file goes on: the notes saved into it are added to, not replaced.)
  int32_t length = 0;
  const bool own = SavedOf_7(file) != nullptr && IsOwn_7(file);
  if (!own && Lookup_IOFiles(file, length) && State_StimBase.ShowAlerts &&
      Choice_Alert("Replace existing \"" + file + "\" ?", "Cancel", "Replace", "", 1) != 2)
    return false;
  Assign_Strings(FileName_TermWindow, path);
  NameToTell_7 = false;
  LetGoFolder_7.clear();
  return Store_7();
}

bool StoreRange_TermWindow(FileHandle& file, int32_t first, int32_t last) {
  if (List_Shell == nullptr) return false;
  char line[kLineCapacity + 1] = {};
  for (int32_t n = first; n <= last; ++n) {
    std::memset(line, 0, sizeof line);
    Get_BufferText(List_Shell, n, line, kLineCapacity - 1);
    int32_t count = int32_t(strnlen(line, kLineCapacity));
    if (!WriteLine_IOBytes(file, count, line)) return false;
  }
  return true;
}

bool AppendNotebook_TermWindow(FileHandle& file, int32_t position, int32_t& byteCount) {
  byteCount = 0;
  Flush_TermIO();
  // An empty notebook is no item of the bundle.
  std::vector<uint8_t> text;
  if (Record_.on) {
    // The set's notebook: its whole record.
    text = qm::notebook::RecordText();
  } else if (!NotebookBytes_7(text)) {
    OK_Alert("Appending notebook to file failed: no memory for the notebook's text");
    return false;
  }
  // Notes a clearing save took out of the notebook are still the set's: the file the notebook
  // saved them into holds them ahead of its text, and the bundle takes them along.
  const std::string named(FileName_TermWindow, strnlen(FileName_TermWindow, sizeof FileName_TermWindow));
  const SavedFile_7* saved = SavedOf_7(named);
  if (!Record_.on && !text.empty() && saved != nullptr && saved->ahead > 0 && IsOwn_7(named)) {
    std::vector<uint8_t> ahead(size_t(saved->ahead));
    if (!ReadAhead_7(named, ahead)) {
      IOError_Alert("Saving notebook failed:");
      return false;
    }
    text.insert(text.begin(), ahead.begin(), ahead.end());
  }
  if (text.empty()) return true;
  const int32_t size = int32_t(text.size());
  bool ok = SetPosition_IOBytes(file, 0, position);
  int32_t count = size;
  if (ok) ok = Write_IOBytes(file, count, text.data()) && count == size;
  if (!ok) {
    IOError_Alert("Saving notebook failed:");
    return false;
  }
  byteCount = size;
  return true;
}

bool LoadNotebook_TermWindow(FileHandle& file, int32_t position, int32_t byteCount) {
  ProgramWrite_7 program;
  Flush_TermIO();
  RemoveAllLines();
  Saved_7.clear();  // the notes come from an item of a file, not from a file of theirs
  if (byteCount <= 0) {
    RefreshView();
    return false;
  }
  // The count comes from a file header: a block beyond the file's end is a damaged file, which
  // the caller names with the rest of the set's damage (no file call failed to report here).
  int32_t length = 0;
  if (position < 0 || !GetLength_IOBytes(file, length) || int64_t(position) + byteCount > length) {
    RefreshView();
    return false;
  }
  std::vector<char> block;
  try {
    block.resize(size_t(byteCount));
  } catch (const std::bad_alloc&) {
    OK_Alert("Loading notebook from file failed");
    RefreshView();
    return false;
  }
  int32_t count = byteCount;
  if (!SetPosition_IOBytes(file, 0, position) || !Read_IOBytes(file, count, block.data()) ||
      count != byteCount) {
    IOError_Alert("Loading notebook failed:");
    RefreshView();
    return false;
  }
  // The store holds one empty line now; the block's lines go in its place.
  RemoveAllLines();
  const bool ok = BlockToText_Load(block.data(), byteCount, List_Shell, kLineCapacity, false);
  if (RecordCount_BufferText(List_Shell) >= 2) {
    char first[4] = {};
    Get_BufferText(List_Shell, 1, first, 3);
    if (first[0] == 0 && RecordLength_BufferText(List_Shell, 1) == 0) Remove_BufferText(List_Shell, 1, 1);
  }
  if (!ok) OK_Alert("Loading notebook from file failed");
  RefreshView();
  return ok;
}

bool Revert_TermWindow(const char* fileName, int high, bool merge) {
  if (List_Shell == nullptr) return false;
  ProgramWrite_7 program;
  const CursorShape saved = GetCursorShape_Mouse();
  BufferHandle temp = Create_Buffer("NotebookMerge", 3);
  if (temp == nullptr) {
    OK_Alert("Unable to create temporary buffer.");
    return false;
  }
  SetWaitCursor_Mouse();
  const int16_t result = Text_Load(fileName, high, nullptr, temp, kLineCapacity, false);
  if (result != 0) {
    Delete_Buffer(temp);
    SetCursorShape_Mouse(saved);
    return false;
  }
  Flush_TermIO();
  if (!merge) KnowOwn_7(std::string(fileName, strnlen(fileName, size_t(high) + 1)));
  if (merge) {
    Assign_Strings(MergeName_5, 255, fileName, high);
    AppendLine("");
    AppendLine("Merged file: " + std::string(MergeName_5, strnlen(MergeName_5, 256)));
  } else {
    RemoveAllLines();
  }
  const int32_t count = RecordCount_BufferText(temp);
  char line[kLineCapacity + 1] = {};
  for (int32_t n = 1; n <= count; ++n) {
    std::memset(line, 0, sizeof line);
    Get_BufferText(temp, n, line, kLineCapacity - 1);
    AppendLine(std::string(line, strnlen(line, kLineCapacity)));
  }
  // A replaced notebook starts with its file's first line, not the empty line left behind.
  if (!merge && count > 0 && RecordCount_BufferText(List_Shell) > count &&
      RecordLength_BufferText(List_Shell, 1) == 0)
    Remove_BufferText(List_Shell, 1, 1);
  Delete_Buffer(temp);
  RefreshView();
  SetCursorShape_Mouse(saved);
  if (!merge) {
    // The notebook holds the file's notes again: a save goes on from them where the notebook
    // writes them as the file holds them, and replaces the file otherwise.
    const std::string file(fileName, strnlen(fileName, size_t(high) + 1));
    Saved_7.clear();
    SavedFile_7& f = Entry_7(file);
    std::vector<uint8_t> text;
    int32_t length = 0;
    if (NotebookBytes_7(text) && Lookup_IOFiles(file, length) && length == int32_t(text.size())) {
      std::vector<uint8_t> bytes(text.size());
      int32_t count = length;
      f.known = (length == 0 || LoadFile_IOBytes(fileName, high, nullptr, count, bytes.data())) &&
                count == length && bytes == text;
      if (f.known) {
        f.text = std::move(text);
        NoteLines_7(f);
      }
    }
  }
  return true;
}

void Print_TermWindow() {
  if (List_Shell == nullptr) return;
  if (EditBuffer_EditState != List_Shell && Terminal_TermWindow != nullptr)
    SetupBuffer_EditUtility(List_Shell, false, false, false);
  DoPrint_EditMenus();
}

void SetWindowPos_TermWindow(int32_t top, int32_t left, int32_t height, int32_t width) {
  // The notebook stands in for the console's window once it is installed.
  GraphWindow w = NotebookGraphWindow();
  if (w == nullptr) w = RootWindow_Shell;
  if (w == nullptr) return;
  WindowParameters p{};
  GetWindowParameters_ModWindow(w, p);
  const double f = ScreenFactor_MacEnv;
  const int32_t oldHeight = p.bottom - p.top, oldWidth = p.right - p.left;
  if (top > 0) p.top = int16_t(std::lround(top * f));
  if (left > 0) p.left = int16_t(std::lround(left * f));
  p.bottom = int16_t(p.top + (height > 0 ? std::lround(height * f) : oldHeight));
  p.right = int16_t(p.left + (width > 0 ? std::lround(width * f) : oldWidth));
  SetWindowParameters_ModWindow(w, p);
  if (w != RootWindow_Shell) SaveWindowSize_EditUtility(List_Shell, p);
}

void ResetFrontWindowPosition_TermWindow() {
  if (!IsInFront_TermWindow()) return;
  GraphWindow w = NotebookGraphWindow();
  WindowParameters p{};
  GetWindowParameters_ModWindow(w, p);
  const int16_t h = int16_t(p.bottom - p.top), wd = int16_t(p.right - p.left);
  p.top = 64;
  p.left = 64;
  p.bottom = int16_t(64 + h);
  p.right = int16_t(64 + wd);
  SetWindowParameters_ModWindow(w, p);
  SaveWindowSize_EditUtility(List_Shell, p);
}

void ClipWindow_TermWindow(Rect& rect, int32_t left, int32_t top, int32_t minWidth, int32_t width,
                           int32_t minHeight, int32_t height) {
  const double f = ScreenFactor_MacEnv;
  left = int32_t(std::lround(left * f));
  top = int32_t(std::lround(top * f));
  width = int32_t(std::lround(width * f));
  height = int32_t(std::lround(height * f));
  const qp::Rect screen = qp::MainScreenRect();
  int32_t l = screen.left;
  if (screen.right - (screen.left + left) >= minWidth) l = screen.left + left;
  const int32_t r = std::min(l + width, screen.right);
  const int32_t t = std::min(screen.top + top, screen.bottom - minHeight);
  int32_t b = screen.bottom < 480 ? screen.bottom - 16 : screen.bottom + 6;
  b = std::min(b, t + height);
  rect = Rect{int16_t(t), int16_t(l), int16_t(b), int16_t(r)};
}

namespace qm::notebook {

SetFileRead ReadSetFile(const std::string& path, const std::vector<FileState>& states, bool any,
                        std::vector<uint8_t>& bytes) {
  bytes.clear();
  CloseRead_7();
  const int fd = qp::OpenFile(qm::OsPathOf(path),
                              qp::kOpenRead | qp::kOpenNoFollow | qp::kOpenNonBlock);
  if (fd < 0) return errno == ENOENT || errno == ELOOP ? SetFileRead::Missing : SetFileRead::Unreadable;
  qp::PathInfo before, after;
  if (!qp::StatFile(fd, before) || !before.isRegular) {
    qp::CloseFile(fd);
    return SetFileRead::Missing;
  }
  try {
    bytes.resize(size_t(before.size));
  } catch (const std::bad_alloc&) {
    qp::CloseFile(fd);
    return SetFileRead::Unreadable;
  }
  const ssize_t got = bytes.empty() ? 0 : qp::ReadWholeAt(fd, bytes.data(), bytes.size(), 0);
  // Read whole as it stood: a file that changed while it was read is read again by the caller.
  if (got != ssize_t(bytes.size()) || !qp::StatFile(fd, after) || after.size != before.size ||
      after.modified != before.modified) {
    qp::CloseFile(fd);
    bytes.clear();
    return SetFileRead::Unreadable;
  }
  const uint64_t whole = Digest_Bytes(bytes.data(), int64_t(bytes.size()));
  const bool exact = any || std::any_of(states.begin(), states.end(), [&](const FileState& s) {
                       return s.length == int64_t(bytes.size()) && s.digest == whole;
                     });
  if (exact) {
    LastRead_7 = {path, fd, after};
    return SetFileRead::Whole;
  }
  qp::CloseFile(fd);
  int64_t begins = -1;
  for (const FileState& s : states)
    if (s.length > begins && s.length < int64_t(bytes.size()) &&
        Digest_Bytes(bytes.data(), s.length) == s.digest)
      begins = s.length;
  if (begins < 0) return SetFileRead::Other;
  bytes.resize(size_t(begins));
  return SetFileRead::Begins;
}

bool ShowText(const std::vector<uint8_t>& bytes) {
  if (List_Shell == nullptr) return false;
  ProgramWrite_7 program;
  Flush_TermIO();
  // The window's lines that no set's notebook took yet stay, behind the text shown.
  int32_t column = 1;
  const std::vector<Kept_7> kept = KeepLines_7(true, column);
  RemoveAllLines();
  Saved_7.clear();  // the notes come from a data set, not from a file saved by hand
  // (Where they hold more lines than the window, its first ones drop: the set holds them.)
  Take_.showing = true;
  bool ok = bytes.empty() ||
            BlockToText_Load(bytes.data(), int64_t(bytes.size()), List_Shell, kLineCapacity, false);
  if (ok && RecordCount_BufferText(List_Shell) >= 2 && RecordLength_BufferText(List_Shell, 1) == 0 &&
      bytes.size() > 0 && bytes[0] != '\n' && bytes[0] != '\r')
    Remove_BufferText(List_Shell, 1, 1);
  Take_.showing = false;
  // The lines shown are the set's notes as it holds them: taken already.
  if (Sync_7()) {
    for (int32_t n = 1; n <= RecordCount_BufferText(List_Shell); ++n)
      SetTag_BufferText(List_Shell, n, TextTag_7(LineText_7(n)));
    Take_.mark = LastSerial_BufferText(List_Shell);
    Take_.edits = -1;
  }
  PutBack_7(kept);
  RefreshView(column);
  return ok;
}

void BeginRecord(std::vector<uint8_t> stored, const std::string& file, const std::string& target,
                 bool carry) {
  Flush_TermIO();
  // Lines that are not to go into this set's notebook are loose notes before it begins.
  if (!carry) Look_7(false);
  Record_ = Record_7{};
  Record_.on = true;
  Record_.bytes = std::move(stored);
  Record_.digest = Digest_Bytes(Record_.bytes.data(), int64_t(Record_.bytes.size()));
  Record_.start = int64_t(Record_.bytes.size());
  if (!file.empty() && LastRead_7.path == file && LastRead_7.fd >= 0) {
    AdoptRead_7();
    Record_.file = file;
    Record_.onDisk = int64_t(Record_.bytes.size());
    Record_.diskDigest = Record_.digest;
  }
  CloseRead_7();
  Record_.target = target;
  Assign_Strings(FileName_TermWindow, 255, target.c_str(), int(target.size()) - 1);
  NameToTell_7 = false;
  LetGoFolder_7.clear();
  if (!carry) return;
  AddToRecord_7(Take_.loose.data(), Take_.loose.size());
  Take_.loose.clear();
  Take_.note = false;
  Look_7(false);
}

bool Recording() { return Record_.on; }

bool RecordStored() { return Record_.on && Record_.onDisk == int64_t(Record_.bytes.size()); }

void EndRecord(bool carryRest) {
  // What the set's notebook took and its file did not get goes into the next set's notebook;
  // the window's lines not taken yet stay for it as they are.
  const int64_t kept = std::max({Record_.onDisk, Record_.start, Record_.keptTo});
  if (Record_.on && carryRest && int64_t(Record_.bytes.size()) > kept) {
    Take_.loose.insert(Take_.loose.end(), Record_.bytes.begin() + ptrdiff_t(kept),
                       Record_.bytes.end());
    Take_.note = true;
  }
  Record_ = Record_7{};
}

const std::vector<uint8_t>& RecordText() {
  Look_7(false);
  return Record_.bytes;
}

StorePlan PlanStore(const std::string& path) {
  StorePlan plan;
  if (!Record_.on) return plan;
  Look_7(false);
  const int64_t size = int64_t(Record_.bytes.size());
  if (size == 0) return plan;  // an empty notebook is no file
  qp::PathInfo info;
  int64_t from = 0;
  if (!Stands_7(path, info)) {
    plan.kind = StoreKind::Create;
    plan.states = {{size, Record_.digest}};
  } else if (path == Record_.file && HoldsRecordStart_7(path, info, from)) {
    if (from == size) return plan;
    plan.kind = StoreKind::Append;
    const uint64_t held = from == Record_.onDisk ? Record_.diskDigest
                                                 : Digest_Bytes(Record_.bytes.data(), from);
    plan.states = {{from, held}, {size, Record_.digest}};
  } else {
    plan.kind = StoreKind::NotOwn;
  }
  return plan;
}

bool Store(const std::string& path, const StorePlan& plan, bool sync) {
  if (!Record_.on || plan.states.empty()) return plan.kind == StoreKind::Nothing;
  const FileState to = plan.states.back();
  if (to.length > int64_t(Record_.bytes.size())) return false;
  if (plan.kind == StoreKind::Append) {
    const int64_t from = plan.states.front().length;
    if (path != Record_.file || from < Record_.onDisk || to.length < from) return false;
    if (!AddToFile_7(path, Record_.bytes.data() + from, size_t(to.length - from), sync))
      return false;
  } else if (plan.kind == StoreKind::Create) {
    const std::vector<uint8_t> head(Record_.bytes.begin(),
                                    Record_.bytes.begin() + ptrdiff_t(to.length));
    if (!PlaceNewFile_7(path, head)) {
      const int error = errno;
      FailedWith_7(error);
      errno = error;
      return false;
    }
  } else {
    return false;
  }
  Record_.onDisk = to.length;
  Record_.diskDigest = to.digest;
  Record_.file = path;
  KnowOwn_7(path);
  if (NamedFile_7() == Record_.target || FileName_TermWindow[0] == 0)
    Assign_Strings(FileName_TermWindow, 255, path.c_str(), int(path.size()) - 1);
  Record_.target = path;
  if (List_Shell != nullptr) SetModified_BufferText(List_Shell, false);
  return true;
}

namespace {
bool StoreAlone() { return StoreRecordAlone_7(); }
}  // namespace

SetNotebookHooks SetNotebook{StoreAlone};
void ResetSetNotebook() { SetNotebook = {StoreAlone}; }

bool LeftAsSaved(const std::string& path) { return IsOwn_7(path); }

void LetGoOfFile(const std::string& folder) {
  Clear_Strings(FileName_TermWindow, 255);
  Saved_7.clear();
  LetGoFolder_7 = folder;
  NameToTell_7 = true;
  SetDefaultTitle_TermWindow();
}

void WriteNote(std::string_view text) {
  Flush_TermIO();
  const bool known = Sync_7();
  const int64_t before = known ? LastSerial_BufferText(List_Shell) : 0;
  WriteLine_TermIO(text);
  if (!known) return;
  for (int32_t n = RecordCount_BufferText(List_Shell);
       n >= 1 && Serial_BufferText(List_Shell, n) > before; --n)
    SetTag_BufferText(List_Shell, n, Tag_BufferText(List_Shell, n) | kNoteBit);
}

void Readout(bool running) {
  Flush_TermIO();
  Take_.readout = running;
  Take_.readoutLine = 0;
}

void ReadoutLine(std::string_view text) {
  const bool known = Sync_7();
  // The readout's line where it now stands: lines written since it began are below it.
  int32_t n = 0;
  if (known && Take_.readoutLine != 0)
    for (int32_t i = RecordCount_BufferText(List_Shell); i >= 1 && n == 0; --i)
      if (Serial_BufferText(List_Shell, i) == Take_.readoutLine) n = i;
  Flush_TermIO();
  if (n == RecordCount_BufferText(List_Shell) && n >= 1) {
    ReplaceLastLine_TermWindow(text.data(), int(text.size()) - 1);
  } else {
    if (n >= 1) {
      // Lines came below the running readout's line (a recording's results): the line moves
      // to the end, where the user looks, and goes on there. It was not taken yet, and is not
      // as it leaves its place.
      const int64_t serial = Take_.readoutLine;
      ProgramWrite_7 program;
      Take_.skip.push_back(serial);
      Remove_BufferText(List_Shell, n, 1);
      std::erase(Take_.skip, serial);
      std::erase(Take_.held, serial);
      Update_TermWindow();
    }
    // The first text of the readout (or its line left the window): a console line of its own.
    WriteString_TermIO(text);
    Flush_TermIO();
    n = known ? RecordCount_BufferText(List_Shell) : 0;
  }
  if (known && Take_.readout && n >= 1) Take_.readoutLine = Serial_BufferText(List_Shell, n);
}

const std::vector<NotesNews>& KeepingNews() { return News_7; }

NotesKept StoreLooseNotes() {
  Look_7(true);
  // Lines of the program's own alone make no file.
  if (Take_.loose.empty() || !Take_.note) return {};
  std::string folder = LetGoFolder_7;
  if (folder.empty()) {
    const std::string last(Settings_Setup.DataFile, strnlen(Settings_Setup.DataFile, 256));
    folder = last.find('/') != std::string::npos ? FolderOf_7(last)
                                                 : std::string(DefaultDir_IOBase,
                                                               strnlen(DefaultDir_IOBase, 256));
  }
  const std::string subject = "The notebook's notes that no data set took";
  const NotesKept kept = PlaceNotes_7(Take_.loose, folder, subject);
  if (kept.Lost()) {
    // (Kept for the next try: the next set's notebook, a quit question, the program's end.)
    TellKept_7(subject + " could not be stored " + kept.failure + ".", true,
               qm::AlertKind::Failure);
    return kept;
  }
  Take_.loose.clear();
  Take_.note = false;
  TellKept_7(subject + " are stored in \"" + kept.file + "\"" +
                 (kept.failure.empty() ? "" : " (not " + kept.failure + ")") + ".",
             false, qm::AlertKind::Notice);
  return kept;
}

NotesKept KeepRecordRest(const std::string& where) {
  if (!Record_.on) return {};
  Look_7(false);
  const int64_t size = int64_t(Record_.bytes.size());
  const int64_t from = std::max({Record_.onDisk, Record_.start, Record_.keptTo});
  if (size <= from) return {};
  const std::vector<uint8_t> rest(Record_.bytes.begin() + ptrdiff_t(from), Record_.bytes.end());
  const NotesKept kept = PlaceNotes_7(rest, FolderOf_7(Record_.target),
                                      "The notebook's notes that the data set's notebook file "
                                      "does not hold");
  const std::string head = "The notebook's notes are not all stored " + where;
  if (kept.Lost()) {
    // (Not lost yet: the next set's notebook or the program's end takes them, and says so
    // where no place does.)
    qm::WriteLeftOutLine(head + ", nor could they be stored " + kept.failure +
                         ": they go into the next data set's notebook or, at the program's end, "
                         "a file of their own.");
    return kept;
  }
  Record_.keptTo = size;
  TellKept_7(head + ": those it does not hold are stored in \"" + kept.file + "\"" +
                 (kept.failure.empty() ? "" : " (not " + kept.failure + ")") + ".",
             false, qm::AlertKind::LeftOut);
  return kept;
}

bool RunMenuItem(const char* text) {
  if (Menu_TermWindow == 0) return false;
  const int32_t n = CountItems_ModMenus(Menu_TermWindow);
  for (int16_t i = 1; i <= n; ++i) {
    char item[80] = {};
    GetItemText_ModMenus(Menu_TermWindow, i, item, 79);
    // The length entry carries the current maximum behind its name.
    if (std::strncmp(item, text, std::strlen(text)) != 0) continue;
    const MenuProc_ModMenus proc = Info_ModMenus[Menu_TermWindow].procs[i];
    if (proc == nullptr) return false;
    proc();
    return true;
  }
  return false;
}
}  // namespace qm::notebook
