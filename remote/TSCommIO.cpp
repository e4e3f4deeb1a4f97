#include "TSCommIO.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Alert.h"
#include "Amplifier.h"
#include "BatchComm.h"
#include "ControlState.h"
#include "DataTreeRecords.h"
#include "Decode.h"
#include "EncodeNext.h"
#include "ExpBase.h"
#include "Export.h"
#include "ExpPrinter.h"
#include "Printer.h"
#include "ExportLink.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "IOBase.h"
#include "IOFiles.h"
#include "ITCBase.h"
#include "LockInCalc.h"
#include "LogUtil.h"
#include "LoginLink.h"
#include "ModDialog.h"
#include "ModDialogLoop.h"
#include "OnlineBase.h"
#include "OnlineProcs.h"
#include "OnlineRun.h"
#include "PgfDialog.h"
#include "PgfProcs.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtRun.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "StimDecode.h"
#include "StimRecords.h"
#include "SysTime.h"
#include "SystemServices.h"
#include "Bytes.h"
#include "DataFile.h"
#include "DialogUt.h"
#include "Display.h"
#include "TSComm.h"
#include "TSCommProcs.h"
#include "TermIO.h"
#include "TermWindow.h"
#include "Tree.h"
#include "TreeTools.h"
#include "ZorvAmpBase.h"

namespace pf = qm::platform;
using std::string;
using std::string_view;

double LastValue_TSCommIO = 0;
char LastInput_TSCommIO[1024] = {};
char CommandWaiting_TSCommIO[128] = {};
bool CommandReceived_TSCommIO = false;
bool SuppressWrite_TSCommIO = false;
bool OpenFilePending_TSCommIO = false;
bool UpdateFilePending_TSCommIO = false;
bool CloseFilePending_TSCommIO = false;

namespace {
// The user's closes that ended without the set stored, and what the last one could not store.
int64_t closesNotStored_ = 0;
std::string closeNotStored_;
}  // namespace

namespace qm {
void NoWindows() {}

ShownAlerts::ShownAlerts()
    : record_(AlertRecord().size()),
      failedStores_(FailedTreeStores_FileIO()),
      failedCloses_(closesNotStored_) {}

std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\t' || c == 0) c = ' ';
    if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
    line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string ShownAlerts::Text() const {
  // A failure often tells what it found first and what became of the work last (a damaged
  // part, then that the file was not opened): the partner reads all of it.
  std::string text;
  for (const std::string& line : said_.Lines(OneLine)) text += (text.empty() ? "" : " ") + line;
  return text;
}

namespace {
// The entries of the record since `from` that `take` accepts, each made one line and kept
// once, joined by blanks (a record cleared since then is read from its start).
template <typename Take> std::string RecordText(size_t from, Take take) {
  const std::vector<AlertEntry>& record = AlertRecord();
  std::vector<std::string> said;
  for (size_t i = std::min(from, record.size()); i < record.size(); ++i) {
    std::string line = take(record[i]);
    if (line.empty() || std::find(said.begin(), said.end(), line) != said.end()) continue;
    said.push_back(std::move(line));
  }
  std::string text;
  for (const std::string& line : said) text += (text.empty() ? "" : " ") + line;
  return text;
}
}  // namespace

namespace {
// A failure, or a question answered so that what it asked for was not done, with its answer.
std::string Unfinished(const AlertEntry& e) {
  if (e.kind == AlertKind::Failure) return OneLine(e.text);
  if (e.kind == AlertKind::Question && e.declined)
    return OneLine(e.text) + " (answered " + (e.answer.empty() ? "nothing" : e.answer) + ")";
  return std::string();
}
}  // namespace

bool ShownAlerts::WorkDone() const {
  const std::vector<AlertEntry>& record = AlertRecord();
  for (size_t i = std::min(record_, record.size()); i < record.size(); ++i)
    if (record[i].kind == AlertKind::WorkDone) return true;
  return false;
}

std::string ShownAlerts::Failure() const {
  if (WorkDone()) return std::string();
  return RecordText(record_, Unfinished);
}

std::string ShownAlerts::NotDone() const {
  if (!WorkDone()) return std::string();
  const std::string text = RecordText(record_, Unfinished);
  if (text.empty() || FailedTreeStores_FileIO() == failedStores_) return text;
  return "not stored: " + text;
}

std::string ShownAlerts::CloseFailure() const {
  return closesNotStored_ != failedCloses_ ? closeNotStored_ : std::string();
}

std::string ShownAlerts::LeftOut() const {
  return RecordText(record_, [](const AlertEntry& e) {
    return e.kind == AlertKind::LeftOut ? OneLine(e.text) : std::string();
  });
}

WindowsProc HideAllWindows_TSCommIO = NoWindows;
WindowsProc RestoreAllWindows_TSCommIO = NoWindows;
}  // namespace qm

namespace {

// The window name and place of the current window command.
char targetWindow_[81] = {};
int32_t targetTop_ = 0, targetLeft_ = 0, targetHeight_ = 0, targetWidth_ = 0;

// The folders (real paths) that files named by the partner must lie in, as they stood when
// batch communication started: data files, pools, analysis files, protocols, exports.
enum Folder { kData, kPgf, kOnline, kProtocol, kExport, kFolders };
string folders_[kFolders];

// A data file was opened since the last close.
bool dataFileNoticed_ = false;

string_view View(const char* text, size_t capacity) {
  return string_view(text, ::strnlen(text, capacity));
}
template <size_t N> string_view View(const char (&text)[N]) { return View(text, N); }

void WholeReply(string_view text) {
  const size_t n = std::min(text.size(), sizeof OutputString_BatchComm - 1);
  std::memcpy(OutputString_BatchComm, text.data(), n);
  OutputString_BatchComm[n] = 0;
}

void AppendReply(string_view text) {
  const size_t used = ::strnlen(OutputString_BatchComm, sizeof OutputString_BatchComm);
  const size_t n = std::min(text.size(), sizeof OutputString_BatchComm - 1 - used);
  std::memcpy(OutputString_BatchComm + used, text.data(), n);
  OutputString_BatchComm[used + n] = 0;
}

template <size_t N> void Put(char (&target)[N], string_view text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(target, text.data(), n);
  std::fill(target + n, target + N, char(0));
}

bool Equal(string_view a, string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
           return up(x) == up(y);
         });
}

// Nothing but blanks is left of the line after the parse position.
bool LineEnds() {
  const string_view line = View(InputString_BatchComm);
  const int32_t at = std::clamp<int32_t>(Channel_BatchComm.InIndex, 0, int32_t(line.size()));
  return line.find_first_not_of(' ', size_t(at)) == string_view::npos;
}

// The cause of a refused argument, after the reply's head; FALSE.
bool TellArgument(const string& cause) {
  AppendReply(cause);
  return false;
}

// A path argument, the last one of its command: at most N - 1 characters. A longer one, or one
// that a blank ends before the line does ("a b.dat" unquoted), is refused, not cut: the cut
// name would be another file.
template <size_t N> bool PathArgument(char (&path)[N]) {
  char token[N + 1] = "";
  int32_t n = 0;
  if (!GetNextString_BatchComm(token, int(N), n)) return TellArgument("the file name is missing");
  if (n == 0) return TellArgument("the file name is empty");
  if (n > int32_t(N) - 1)
    return TellArgument("the file name has more than the " + std::to_string(N - 1) +
                        " characters a name may hold");
  if (!LineEnds())
    return TellArgument("the file name \"" + string(View(token)) +
                        "\" is followed by more words: quote a name that holds blanks");
  Put(path, View(token));
  return true;
}

string FolderOf(string_view path) {
  const size_t slash = path.rfind('/');
  return slash == string_view::npos ? string() : string(path.substr(0, slash + 1));
}

// The real folder of a path of the program (its 8-bit text), in the disk's form.
string RealFolder(string_view path) {
  const string folder = FolderOf(path);
  string real;
  if (folder.empty() || !pf::RealPath(qm::OsPathOf(folder), real)) return string();
  return real;
}

// The folder and file name of the argument, completed against a settings path: a bare name,
// and a path that does not begin at the root ("sub/e.dat"), lie in (or below) the folder of
// that path, never in the folder the program happened to start in.
string Completed(string_view argument, string_view settingsPath) {
  if (argument.starts_with('/')) return string(argument);
  return FolderOf(settingsPath) + string(argument);
}

// The program keeps file names in 255 characters: a longer completed name is refused with its
// cause, not cut into the name of another file. Empty when the name fits.
string TooLong(const string& completed) {
  if (completed.size() <= 255) return string();
  return "the file name is too long (" + std::to_string(completed.size()) +
         " characters with its folder, at most 255)";
}

// The open commands refuse a name that does not fit with error code 2 and say why.
bool NameFits(const string& completed) {
  const string cause = TooLong(completed);
  if (cause.empty()) return true;
  WriteAlertLine_TermIO("Batch: \"" + completed + "\": " + cause + ".");
  AppendReply("\"" + completed + "\": " + cause);
  Error_BatchComm = RangeError_BatchComm;
  return false;
}

// Runs an operation with alerts off (problems go to the console) and without file notices.
template <typename F> auto Quietly(F operation) {
  const bool alerts = State_StimBase.ShowAlerts;
  const bool suppress = SuppressWrite_TSCommIO;
  State_StimBase.ShowAlerts = false;
  SuppressWrite_TSCommIO = true;
  auto result = operation();
  State_StimBase.ShowAlerts = alerts;
  SuppressWrite_TSCommIO = suppress;
  return result;
}

bool DataFileOpen() {
  return State_StimBase.CurrTree != nullptr && State_StimBase.CurrTree->DataFile.IsOpen;
}

// The whole reply of a refused or failed open: the error word, and the cause the user was shown
// (the file services report it on the console while the batch command runs).
void Failed(string_view word, const qm::ShownAlerts& shown) {
  const string cause = shown.Text();
  WholeReply(cause.empty() ? string(word) : string(word) + ": " + cause);
}

// Files may be opened now; otherwise the whole reply is "error_open_denied" with the cause.
bool AccessAllowed() {
  const qm::ShownAlerts shown;
  if (FileAccessAllowed_FileIO()) return true;
  Failed("error_open_denied", shown);
  return false;
}

bool NoticesOn() {
  return Settings_Setup.BatchCommKind != 0 && Settings_Setup.BatchCommSync &&
         !SuppressWrite_TSCommIO;
}

// Opens the data file of the settings (2 new, 4 modify, 5 read) in place of an open one. The
// opening closes that one only once the file was looked at, and leaves it open when the file
// is refused; and the name is taken before that close, which may keep the open set under a
// name of its own and make that the settings' data file.
bool DoOpenDataFile(FileSelectMode mode) {
  OpenFilePending_TSCommIO = false;
  UpdateFilePending_TSCommIO = false;
  CloseFilePending_TSCommIO = false;
  return Quietly([mode] {
    if (State_StimBase.TestVavarMode != 0) StopTestVavar_Amplifier();
    return OpenFiles_FileIO(true, false, mode, true);
  });
}

// The slaves' data files are to be asked for afresh.
void DetachExtFile();

// ---- GetParameters ----

string Real12(double value) {
  char text[32] = "";
  Scientific_Decode(value, text, 12);
  return string(View(text));
}

string Quoted(string_view text) { return "\"" + string(text) + "\""; }

string TimeOfDay(double time) {
  char text[32] = "";
  ToTime_RealTime(time, text, true);
  return string(View(text));
}

string SweepName() {
  const TreeHandle* tree = State_StimBase.CurrTree;
  auto position = [](void* node) { return std::to_string(node ? GetEntry_Tree(node) : 0); };
  if (tree == nullptr) return "0_0_0";
  return position(tree->CurrGroup) + "_" + position(tree->CurrSeries) + "_" +
         position(tree->CurrSweep);
}

const SeriesRecord* CurrentSeries() {
  const TreeHandle* tree = State_StimBase.CurrTree;
  return tree != nullptr && DataFileOpen() ? static_cast<const SeriesRecord*>(tree->CurrSeries)
                                           : nullptr;
}

const SweepRecord* CurrentSweep() {
  const TreeHandle* tree = State_StimBase.CurrTree;
  return tree != nullptr && DataFileOpen() ? static_cast<const SweepRecord*>(tree->CurrSweep)
                                           : nullptr;
}

// Splits "Name-12" into "Name-" and 12; a name without "-" has index 0. FALSE for a "-" not
// followed by digits only, or a second "-".
bool SplitIndexed(string_view token, string& name, int32_t& index) {
  index = 0;
  const size_t dash = token.find('-');
  if (dash == string_view::npos) {
    name = string(token);
    return true;
  }
  name = string(token.substr(0, dash + 1));
  const string_view digits = token.substr(dash + 1);
  if (digits.empty() || digits.size() > 9) return false;
  for (const char c : digits)
    if (c < '0' || c > '9') return false;
  index = int32_t(std::stol(string(digits)));
  return true;
}

enum class Value { kDone, kRange, kUnknown };

// One value of GetParameters into text.
Value ParameterValue(const string& name, int32_t index, bool indexed, string& text) {
  const SettingsRecord& s = Settings_Setup;
  auto is = [&](string_view word) { return Equal(name, word); };
  auto plain = [&] { return !indexed; };
  if (is("AD-")) {
    if (index > 15) return Value::kRange;
    text = Real12(State_StimBase.AdcValues[index]);
  } else if (is("Amplifier") && plain()) {
    char description[256] = "";
    AppendAmplDescr_Amplifier(description, int(sizeof description) - 1);
    text = string(View(description));
  } else if (is("Clipping") && plain()) {
    char bits[32] = "";
    Set16_Decode(uint16_t(ClippingSet_ZorvAmpBase & 0xFF), bits, int(sizeof bits) - 1, 9, 8);
    text = string(View(bits));
  } else if (is("CurrentSweep") && plain()) {
    text = std::to_string(GetCurrentSweep_ProtRun());
  } else if (is("DataFile") && plain()) {
    text = Quoted(DataFileOpen() ? View(State_StimBase.CurrTree->DataFilePath) : "");
  } else if (is("Digital") && plain()) {
    text = std::to_string(uint16_t(DigitalOutState_ITCBase));
  } else if (is("LockIn") && plain()) {
    const LockInCriticalParams& p = CriticalParams_LockInCalc;
    text = p.CalibValid ? Real12(p.Phase) + "," + Real12(p.Attenuation) : "0.0, 0.0";
  } else if (is("OnlineFile") && plain()) {
    text = Quoted(View(s.OnlineFile));
  } else if (is("Online-")) {
    if (index > s.OnlineResults - 1) return Value::kRange;
    text = Real12(GetLastResult_OnlineRun(index + 1));
  } else if (is("Param-")) {
    double value = 0;
    if (!GetParam_Amplifier(index, value)) return Value::kRange;
    text = Real12(value);
  } else if (is("PgfFile") && plain()) {
    text = Quoted(View(s.PgfFile));
  } else if (is("ProtocolFile") && plain()) {
    text = Quoted(View(s.ProtocolFile));
  } else if (is("SeriesDate") && plain()) {
    const SeriesRecord* series = CurrentSeries();
    char date[64] = "error_nil";
    if (series != nullptr) ToDate_RealTime(series->Time, date, false, false);
    text = string(View(date));
  } else if (is("SeriesTime") && plain()) {
    const SeriesRecord* series = CurrentSeries();
    text = series != nullptr ? TimeOfDay(series->Time) : "error_nil";
  } else if (is("SweepName") && plain()) {
    text = SweepName();
  } else if (is("SweepTimer") && plain()) {
    const SweepRecord* sweep = CurrentSweep();
    text = sweep != nullptr ? TimeOfDay(sweep->Timer) : "error_nil";
  } else if (is("SweepTime") && plain()) {
    const SweepRecord* sweep = CurrentSweep();
    text = sweep != nullptr ? TimeOfDay(sweep->Time) : "error_nil";
  } else if (is("Value-")) {
    if (index > 31) return Value::kRange;
    text = Real12(s.Value[index]);
  } else {
    return Value::kUnknown;
  }
  return Value::kDone;
}

// ---- windows ----

// Calls the action for every open dialog named like the target window; the number called.
void (*windowAction_)(DialogRecord*) = nullptr;
int32_t windowsNamed_ = 0;

void VisitNamed(DialogRecord* dialog) {
  if (dialog != nullptr && Equal(View(dialog->WindowName), View(targetWindow_))) {
    ++windowsNamed_;
    windowAction_(dialog);
  }
}

int32_t ForNamedWindows(void (*action)(DialogRecord*)) {
  windowAction_ = action;
  windowsNamed_ = 0;
  ForAllDo_ModDialogLoop(VisitNamed);
  windowAction_ = nullptr;
  return windowsNamed_;
}

// The names a partner may give, each with the window's title where it has one: "P" (Vavar
// Generator File: ...).
string windowNames_;

void AddWindowName(DialogRecord* dialog) {
  if (dialog == nullptr || dialog->WindowName[0] == 0) return;
  string entry = Quoted(View(dialog->WindowName));
  if (const DialogItem* title = qm::dialog::ItemOf(dialog, 0, true);
      title != nullptr && title->Text[0] != 0) {
    const string shown = qm::OneLine(string(View(title->Text)));
    if (!shown.empty() && !Equal(shown, View(dialog->WindowName))) entry += " (" + shown + ")";
  }
  windowNames_ += (windowNames_.empty() ? "" : ", ") + entry;
}

string WindowNames() {
  windowNames_.clear();
  ForAllDo_ModDialogLoop(AddWindowName);
  return windowNames_ + (windowNames_.empty() ? "" : ", ") + "\"Notebook\" and \"All\"";
}

// The open windows whose close procedure refused during the current CloseWindow.
std::vector<string> refusedWindows_;

// The window's close procedure decides; once it agrees the window is gone from the screen,
// also where the procedure only answers and leaves the hiding to whoever asked.
void CloseDialog(DialogRecord* dialog) {
  const bool open = dialog->Open;
  if (Close_ModDialog(dialog)) {
    if (dialog->Open && dialog->Shown) Hide_ModDialog(dialog);
  } else if (open) {
    refusedWindows_.emplace_back(View(dialog->WindowName));
  }
}
void PlaceDialog(DialogRecord* dialog) {
  SetWindowPos_ModDialog(dialog, targetTop_, targetLeft_, targetHeight_, targetWidth_);
}

// "a", "b" and "c".
string QuotedList(const std::vector<string>& names) {
  string text;
  for (size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + Quoted(names[i]);
  return text;
}

void WindowCommand(bool show) {
  int32_t n = 0;
  refusedWindows_.clear();
  std::vector<string> unknown;
  bool noAmplifier = false;
  const qm::ShownAlerts shown;
  while (GetNextString_BatchComm(targetWindow_, n)) {
    const string_view name = View(targetWindow_);
    if (Equal(name, "All")) {
      if (show) qm::RestoreAllWindows_TSCommIO();
      else qm::HideAllWindows_TSCommIO();
    } else if (Equal(name, "Notebook")) {
      if (show) DoOpen_TermWindow();
      else Close_TermWindow();
    } else if (Equal(name, "Amplifier")) {
      if (DialogPtr_Amplifier == nullptr) noAmplifier = true;
      else if (show) Show_ModDialog(DialogPtr_Amplifier);
      else CloseDialog(DialogPtr_Amplifier);
    } else if (ForNamedWindows(show ? Show_ModDialog : CloseDialog) == 0) {
      unknown.emplace_back(name);
    }
  }
  const string word = show ? "ShowWindow  " : "CloseWindow  ";
  if (refusedWindows_.empty() && unknown.empty() && !noAmplifier)
    return WholeReply(word + "Done");
  // A name that finds no window, and a window that refused, are told with the cause; the
  // windows that were found are shown or closed all the same.
  std::vector<string> causes;
  if (!unknown.empty())
    causes.push_back((unknown.size() == 1 ? "no window is named " : "no windows are named ") +
                     QuotedList(unknown) + "; the windows are named " + WindowNames());
  if (noAmplifier) causes.emplace_back("this program has no amplifier window");
  if (!refusedWindows_.empty()) {
    string refused = QuotedList(refusedWindows_) +
                     (refusedWindows_.size() == 1 ? " stays open" : " stay open");
    if (const string cause = shown.Text(); !cause.empty()) refused += ": " + cause;
    causes.push_back(refused);
  }
  string text = word + "failed: ";
  for (size_t i = 0; i < causes.size(); ++i) text += (i > 0 ? "; " : "") + causes[i];
  refusedWindows_.clear();
  WholeReply(text);
}

// The analysis send switch from "ALL", "NOTEBOOK" or "OFF".
void SendSwitch(uint8_t& target) {
  char word[16] = "";
  int32_t n = 0;
  if (!GetNextString_BatchComm(word, n)) {
    Error_BatchComm = SyntaxError_BatchComm;
    TellArgument("the word (ALL, NOTEBOOK or OFF) is missing");
  } else if (Equal(View(word), "ALL")) {
    target = 2;
  } else if (Equal(View(word), "NOTEBOOK")) {
    target = 1;
  } else if (Equal(View(word), "OFF")) {
    target = 0;
  } else {
    Error_BatchComm = SyntaxError_BatchComm;
    TellArgument("the word takes ALL, NOTEBOOK or OFF, not \"" + string(View(word)) + "\"");
  }
}

// The partner's notices are served only while this program follows a partner's data file.
bool FollowingPartner() {
  return Settings_Setup.BatchCommSync && Settings_Setup.BatchCommKind == 1;
}

// The shown name of a file in a notice: the full path, or only its name when it lies in a
// hidden folder ("HIDDEN" when that is empty).
string ShownName(string_view path) {
  if (!IsHidden_FileIO(string(path).c_str(), true)) return string(path);
  const size_t slash = path.rfind('/');
  const string name(slash == string_view::npos ? path : path.substr(slash + 1));
  return name.empty() ? "HIDDEN" : name;
}

void SendFileOpened(string_view path, string_view mode) {
  if (!NoticesOn()) return;
  string line = "FileOpened " + string(mode) + ", \"" + ShownName(path) + "\"";
  if (line.size() > 512) line.resize(512);
  (void)WriteToOutFile_TSCommIO(-1, line.c_str(), int(line.size()) - 1, true);
}

void SendNotice(string_view line) {
  if (!NoticesOn()) return;
  (void)WriteToOutFile_TSCommIO(-1, line.data(), int(line.size()) - 1, true);
}

// Breaks the running acquisition or protocol: the partner's notice is served on a later pass.
void BreakRun() {
  if (State_StimBase.AcquiringSeries || State_StimBase.ExecutingProtocol)
    State_StimBase.RunState = qm::kRunBreak;
}

}  // namespace

// ---- output ----------------------------------------------------------------------------------

bool WriteToOutFile_TSCommIO(int32_t connection, const char* line, int high, bool unique) {
  std::fill(LastInput_TSCommIO, LastInput_TSCommIO + sizeof LastInput_TSCommIO, char(0));
  LastValue_TSCommIO = 0;
  if (!Running_BatchComm()) return false;
  const int32_t connections = Channel_BatchComm.ConnectionsM1 + 1;
  if (connection == -1 &&
      (connections == 1 || !(GetSender_BatchComm() && GetPolling_BatchComm())))
    connection = TargetConnection_TSComm;
  if (connection >= 0) {
    WriteToOutFile_BatchComm(line, high, unique, std::min(connection, connections - 1));
  } else {
    for (int32_t c = 0; c < connections; ++c) WriteToOutFile_BatchComm(line, high, unique, c);
  }
  return true;
}

// ---- notices ------------------------------------------------------------------------------------

void FileOpened_TSCommIO(const char* path, int high, const char* mode, int modeHigh) {
  if (path == nullptr || mode == nullptr) return;
  const string_view m = View(mode, size_t(std::max(0, modeHigh + 1)));
  SendFileOpened(View(path, size_t(std::max(0, high + 1))),
                 Equal(m, "modify") ? "modify" : "read");
}

void DataFileOpened_TSCommIO(bool isNew, bool writable) {
  if (!DataFileOpen()) return;
  dataFileNoticed_ = true;
  SendFileOpened(View(State_StimBase.CurrTree->DataFilePath),
                 isNew ? "new" : writable ? "modify" : "read");
}

void DataFileUpdated_TSCommIO() { SendNotice("FileUpdated"); }

void DataFileNotStored_TSCommIO(const std::string& what) {
  const string line = "error_store_failed: " + qm::OneLine(what);
  (void)WriteToOutFile_TSCommIO(-1, line.c_str(), int(line.size()) - 1, false);
}

void DataFileMoved_TSCommIO(const std::string& what) {
  if (!DataFileOpen()) return;
  const string path = ShownName(View(State_StimBase.CurrTree->DataFilePath));
  const string line = "FileMoved \"" + path + "\": " + qm::OneLine(what);
  (void)WriteToOutFile_TSCommIO(-1, line.c_str(), int(line.size()) - 1, false);
  DataFileOpened_TSCommIO(false, true);
}

// The controller announces a close also where nothing was open (before every open, after a
// failed one): the partner hears of a close only after an opening.
void DataFileClosed_TSCommIO() {
  if (!dataFileNoticed_) return;
  dataFileNoticed_ = false;
  SendNotice("FileClosed");
}

void CloseEnded_TSCommIO() {
  const std::string& failure = qm::CloseFailure_FileIO();
  if (failure.empty()) return;
  closeNotStored_ = "the data file was closed but could not be stored: " + qm::OneLine(failure);
  ++closesNotStored_;
  if (!Channel_BatchComm.Executing || Error_BatchComm != 0) return;
  WholeReply("error_ioerror: " + closeNotStored_);
}

// ---- folders ------------------------------------------------------------------------------------

void RememberFolders_TSCommIO() {
  const SettingsRecord& s = Settings_Setup;
  folders_[kData] = RealFolder(View(s.DataFile));
  folders_[kPgf] = RealFolder(View(s.PgfFile));
  folders_[kOnline] = RealFolder(View(s.OnlineFile));
  folders_[kProtocol] = RealFolder(View(s.ProtocolFile));
  folders_[kExport] = RealFolder(View(FileName_ExpBase));
}

bool PathInFolder_TSCommIO(const char* path, const char* folder) {
  if (path == nullptr || folder == nullptr || folder[0] == 0 || path[0] == 0) return false;
  // The test looks at the file the openers reach: the name in the disk's form.
  const string os = qm::OsPathOf(path);
  const string_view p(os);
  string real;
  // An existing file counts where its links lead; a new one where its folder lies.
  if (!pf::RealPath(string(p), real)) {
    const size_t slash = p.rfind('/');
    const string name(slash == string_view::npos ? p : p.substr(slash + 1));
    if (name.empty() || name == "." || name == "..") return false;
    pf::PathInfo info;
    if (pf::StatPath(string(p), info, false)) return false;  // a dangling link
    string parent;
    if (!pf::RealPath(slash == string_view::npos ? string(".") : string(p.substr(0, slash + 1)),
                      parent))
      return false;
    real = parent + "/" + name;
  }
  string base(folder);
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base == "/") return real.size() > 1;
  return real.size() > base.size() && real.compare(0, base.size(), base) == 0 &&
         real[base.size()] == '/';
}

namespace {

// A real path at or below the folder (a real path without a trailing slash).
bool AtOrBelow(const string& real, string base) {
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base.empty()) return false;
  if (base == "/" || real == base) return true;
  return real.size() > base.size() && real.compare(0, base.size(), base) == 0 &&
         real[base.size()] == '/';
}

// Why the folder of a path (absolute, as completed) cannot take the file, where it lies at or
// below the permitted folder but does not stand: a folder of the path is missing, or a part of
// it is a file. Empty when the folder stands, or when what stands of it lies elsewhere. Path,
// folders and cause in the disk's form.
string MissingOsFolder(const string& path, const string& permitted) {
  string folder = FolderOf(path);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  string real;
  pf::PathInfo info;
  if (folder.empty()) return string();
  if (pf::RealPath(folder, real)) {
    if (AtOrBelow(real, permitted) && pf::StatPath(real, info) && !info.isFolder)
      return "\"" + folder + "\" is a file, not a folder";
    return string();
  }
  // Up to the nearest part that stands; the parts below it are names to be made, never a
  // way back up.
  string standing = folder;
  for (;;) {
    const size_t slash = standing.rfind('/');
    if (slash == string::npos) return string();
    const string part = standing.substr(slash + 1);
    if (part == "." || part == "..") return string();
    standing.resize(slash == 0 ? 1 : slash);
    if (pf::RealPath(standing, real)) break;
    if (standing == "/") return string();
  }
  if (!AtOrBelow(real, permitted)) return string();
  if (pf::StatPath(real, info) && !info.isFolder)
    return "\"" + standing + "\" is a file, not a folder";
  return "the folder \"" + folder + "/\" does not exist";
}

// The same for a path of the program's 8-bit text, with the cause in that text.
string MissingFolder(const string& path, const string& permitted) {
  return qm::Utf8ToMacRoman(MissingOsFolder(qm::OsPathOf(path), permitted));
}

// A path of the partner in or below the remembered folder. Otherwise the whole reply is
// "error_open_failed" with the cause when its folder is missing there, else
// "error_open_denied"; the notebook says why.
bool Allowed(const string& path, Folder folder) {
  if (PathInFolder_TSCommIO(path.c_str(), folders_[folder].c_str())) return true;
  if (const string missing = MissingFolder(path, folders_[folder]); !missing.empty()) {
    WriteAlertLine_TermIO("Batch: \"" + path + "\" cannot be opened: " + missing + ".");
    WholeReply("error_open_failed: " + missing);
    return false;
  }
  const string cause = "\"" + path + "\" lies outside the permitted folder";
  WriteAlertLine_TermIO("Batch: " + cause + ".");
  WholeReply("error_open_denied: " + cause);
  return false;
}

// The shared steps of the four open commands: access, the path argument, the completion
// against the settings path and the folder test. The completed path replaces the settings path.
bool OpenArgument(char (&settingsPath)[256], Folder folder) {
  if (!AccessAllowed()) return false;
  char path[256] = "";
  if (!PathArgument(path)) {
    Error_BatchComm = SyntaxError_BatchComm;
    return false;
  }
  const string completed = Completed(View(path), View(settingsPath));
  if (!NameFits(completed)) return false;
  if (!Allowed(completed, folder)) return false;
  Put(settingsPath, completed);
  return true;
}

}  // namespace

// ---- file commands ------------------------------------------------------------------------------

namespace {

// A refusal of the file named: the cause names the file with its folder (in front, where the
// cause itself does not name it).
void RefuseFile(string_view word, const string& path, const string& cause) {
  const string named = "\"" + path + "\"";
  if (cause.find(named) != string::npos || cause.find(path) != string::npos)
    WholeReply(string(word) + ": " + cause);
  else
    WholeReply(string(word) + ": " + named + (cause.empty() ? string() : ": " + cause));
}

// A name that does not begin at the root was completed against a folder other than the data
// folder of the start (that of a data file opened since in another folder): the partner, who
// gave no such folder, is told where its file is.
bool CompletedElsewhere(string_view given, string_view base) {
  if (given.starts_with('/')) return false;
  string real;
  const string folder = FolderOf(base);
  if (folder.empty() || !pf::RealPath(qm::OsPathOf(folder), real)) return false;
  string start = folders_[kData];
  while (start.size() > 1 && start.back() == '/') start.pop_back();
  return real != start;
}

}  // namespace

void DoOpenFile_TSCommIO() {
  char mode[33] = "";
  int32_t n = 0;
  char path[256] = "";
  if (!GetNextString_BatchComm(mode, n)) {
    if (!AccessAllowed()) return;
    Error_BatchComm = SyntaxError_BatchComm;
    TellArgument("the mode (NEW, MODIFY or READ) and the file name are missing");
    return;
  }
  FileSelectMode select = 0;
  if (Equal(View(mode), "NEW")) {
    select = 2;
  } else if (Equal(View(mode), "MODIFY")) {
    select = 4;
  } else if (Equal(View(mode), "READ")) {
    select = 5;
  } else {
    if (!AccessAllowed()) return;
    Error_BatchComm = SyntaxError_BatchComm;
    TellArgument("the mode takes NEW, MODIFY or READ, not \"" + string(View(mode)) + "\"");
    return;
  }
  if (!PathArgument(path)) {
    if (!AccessAllowed()) return;
    Error_BatchComm = SyntaxError_BatchComm;
    return;
  }
  // A name without a folder, or with one that does not begin at the root, lies in the folder
  // of the data file opened last (as an export's does). Every refusal names the file.
  const string completed = Completed(View(path), View(Settings_Setup.DataFile));
  {
    const qm::ShownAlerts shown;
    if (!FileAccessAllowed_FileIO())
      return RefuseFile("error_open_denied", completed, shown.Text());
  }
  if (select == 4 && qm::Login.isReadOnly())
    return RefuseFile("error_access_denied", completed,
                      "the user logged in may only read data files");
  if (!NameFits(completed)) return;
  if (!Allowed(completed, kData)) return;
  char before[sizeof Settings_Setup.DataFile];
  std::memcpy(before, Settings_Setup.DataFile, sizeof before);
  const bool elsewhere = CompletedElsewhere(View(path), View(before));
  Put(Settings_Setup.DataFile, completed);
  const qm::ShownAlerts shown;
  if (!DoOpenDataFile(select)) {
    // A failed open leaves the program as it was, the folder of the next relative name too.
    std::memcpy(Settings_Setup.DataFile, before, sizeof before);
    RefuseFile("error_open_failed", completed, shown.Text());
    return;
  }
  // A set opened without a part of it (no sweeps listed) says so: the partner would count on
  // its series. A file a name without a folder found outside the data folder of the start is
  // named with its folder.
  string told;
  if (elsewhere)
    told = "opened \"" +
           (DataFileOpen() ? string(View(State_StimBase.CurrTree->DataFilePath)) : completed) +
           "\"";
  if (const string leftOut = shown.LeftOut(); !leftOut.empty())
    told += (told.empty() ? "" : ", ") + leftOut;
  if (!told.empty()) StartReply_BatchComm("OpenFile  Done, " + told);
}

void DoOpenOnlineFile_TSCommIO() {
  WriteToLog_LogUtil("TSCommIO.DoOpenOnlineFile: Load ONL via Batch");
  char pool[sizeof Settings_Setup.OnlineFile];
  std::memcpy(pool, Settings_Setup.OnlineFile, sizeof pool);
  if (!OpenArgument(Settings_Setup.OnlineFile, kOnline)) return;
  const qm::ShownAlerts shown;
  if (!Quietly([] { return qm::online::LoadNamedFile(); })) {
    // The methods in use stay, and so does the file a later save of them writes.
    std::memcpy(Settings_Setup.OnlineFile, pool, sizeof pool);
    Failed("error_open_failed", shown);
  }
}

void DoOpenPgfFile_TSCommIO() {
  if (!AccessAllowed()) return;
  // The editor's window exists from the start on, hidden while closed: only an editor on the
  // screen, whose sequence the user may be changing, keeps its pool.
  if (Dialog_PgfDialog.Open && Dialog_PgfDialog.Shown)
    return WholeReply("OpenPgfFile  PgfWindow is open");
  char pool[sizeof Settings_Setup.PgfFile];
  std::memcpy(pool, Settings_Setup.PgfFile, sizeof pool);
  if (!OpenArgument(Settings_Setup.PgfFile, kPgf)) return;
  char reply[256] = "";
  const qm::ShownAlerts shown;
  if (!Quietly([&reply] { return LoadNew_PgfProcs(reply, int(sizeof reply) - 1); })) {
    // A file that did not load leaves the sequences in use, and the file they are saved to; a
    // pool that loaded with sequences the check refuses is the named file's.
    if (!Equal(View(reply), "error_pgf_invalid"))
      std::memcpy(Settings_Setup.PgfFile, pool, sizeof pool);
    Failed(reply[0] != 0 ? View(reply) : string_view("error_open_failed"), shown);
  } else if (reply[0] != 0) {
    Failed(View(reply), shown);
  }
}

namespace {
// The switched-on events of the protocol pool that have no known kind, each with its place.
string InvalidEvents() {
  if (ProtocolTree_ProtBase == nullptr || ProtocolRoot_ProtBase == nullptr) return string();
  string text;
  for (int32_t p = 1; p <= Entries_Tree(ProtocolRoot_ProtBase); ++p) {
    auto* protocol = static_cast<ProtocolRecord*>(Get_Tree(ProtocolRoot_ProtBase, p));
    if (protocol == nullptr) continue;
    for (int32_t e = 1; e <= Entries_Tree(protocol); ++e) {
      const auto* event = static_cast<const ProtocolEventRecord*>(Get_Tree(protocol, e));
      if (event == nullptr || event->SwitchedOff || event->Kind < qm::ProtKind::Invalid) continue;
      text += (text.empty() ? "" : "; ") + qm::EventPlace(protocol, e) + qm::InvalidEventCause();
    }
  }
  return text;
}
}  // namespace

void DoOpenProtFile_TSCommIO() {
  char pool[sizeof Settings_Setup.ProtocolFile] = "";
  std::memcpy(pool, Settings_Setup.ProtocolFile, sizeof pool);
  if (!OpenArgument(Settings_Setup.ProtocolFile, kProtocol)) return;
  const qm::ShownAlerts shown;
  // The loader keeps a start's pool in its configured file when that file is missing; a
  // partner that names a file gets the pool of that file or hears that it is not there, and
  // no file is made in its name.
  const string path(View(Settings_Setup.ProtocolFile));
  pf::PathInfo info;
  if (!pf::StatPath(qm::OsPathOf(path), info) || info.isFolder) {
    std::memcpy(Settings_Setup.ProtocolFile, pool, sizeof pool);
    WriteAlertLine_TermIO(info.isFolder
                              ? "Protocol file cannot be opened: " +
                                    qm::FileErrorText(path, IsFolder_IOBase)
                              : "Protocol file not found: \"" + path + "\"");
    return Failed("error_open_failed", shown);
  }
  if (!Quietly([] { return Load_ProtDialog(false, false, true); })) {
    // The pool that stays is still that of its own file (the one a later save writes).
    std::memcpy(Settings_Setup.ProtocolFile, pool, sizeof pool);
    Failed("error_open_failed", shown);
    return;
  }
  // An event whose keyword the reader did not know stops every run that comes to it: the
  // partner hears of each now, not at the run.
  if (const string invalid = InvalidEvents(); !invalid.empty())
    StartReply_BatchComm("OpenProtFile  Done, " + invalid);
}

namespace {

// The printer format prints the target as the menu's Print does, its dialogs included; the
// print dialog offers the PDF the partner names, and the partner hears where the printout went.
constexpr int8_t kPrinterFormat = 4;

// The export's name lies in (or below) the export folder or the data folder of the start: its
// folder is taken where its links lead, its last part as it stands.
bool ExportNameInFolders(const string& name) {
  const string os = qm::OsPathOf(name);
  const size_t slash = os.rfind('/');
  string folder;
  if (!pf::RealPath(slash == string::npos ? string(".") : os.substr(0, slash + 1), folder))
    return false;
  const string placed = (folder == "/" ? string() : folder) + "/" + os.substr(slash + 1);
  for (const Folder f : {kExport, kData}) {
    string base = folders_[f];
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (!base.empty() && placed != base && AtOrBelow(placed, base)) return true;
  }
  return false;
}

// The export's error text as the reply.
void AnswerExportError() {
  AppendReply("error: ");
  AppendReply(View(Error_ExpBase));
}

// An export refused before it starts: the cause goes where an export's own errors go.
void RefuseExport(const string& cause) {
  ErrorMessage_ExpBase(cause, false, false);
  AnswerExportError();
}

// The sweeps of the node (a trace gives its sweep), in tree order.
void SweepsOf(void* node, std::vector<void*>& sweeps) {
  if (node == nullptr) return;
  const int32_t level = GetLevel_Tree(node);
  if (level == 4) {
    sweeps.push_back(GetParent_Tree(node));
  } else if (level == 3) {
    sweeps.push_back(node);
  } else {
    for (int32_t i = 1; i <= Entries_Tree(node); ++i) SweepsOf(Get_Tree(node, i), sweeps);
  }
}

string Seconds(double t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g s", t);
  return text;
}

// The first sweep of the export's target whose shown traces reach beyond the page the
// oscilloscope shows (a long recording, a window zoomed into), as "sweep 1_1_2 runs 0.1 s, the
// page 0 to 0.03 s"; empty when every sweep lies whole on its page.
string SweepBeyondThePage() {
  const TreeHandle* t = State_StimBase.CurrTree;
  if (t == nullptr) return string();
  std::vector<void*> sweeps;
  SweepsOf(t->SelectionTarget, sweeps);
  for (void* sweep : sweeps) {
    void* series = GetParent_Tree(sweep);
    double left = 0, right = 0;
    PageBounds_Display(series, left, right);
    if (!(right > left)) continue;  // no page: the display takes the sweep whole
    // The longest shown trace on the time axis, in pages of the page's width.
    const double length = GetLastPage_Display(series, sweep) * (right - left);
    // A page that ends within a sample of the sweep's end holds it whole.
    const double tolerance = 1e-9 * std::max(length, 1.0);
    if (length > 0 && (left > tolerance || right < length - tolerance)) {
      char id[64] = {};
      AppendTargetID_DialogUt(id, 63, GetParent_Tree(series), series, sweep, nullptr);
      return "sweep " + string(View(id)) + " runs " + Seconds(length) + ", the page " +
             Seconds(left).substr(0, Seconds(left).size() - 2) + " to " + Seconds(right);
    }
  }
  return string();
}

// Runs the export without alerts and answers how it ended. The partner's export holds the
// whole of every sweep: one that reaches beyond the oscilloscope's page is taken page after
// page, as "Export Full Sweep" takes it; the pictures, which show a page, say what part they
// hold.
void ExportForPartner() {
  const qm::ShownAlerts shown;
  const bool alerts = State_StimBase.ShowAlerts;
  State_StimBase.ShowAlerts = false;
  const string beyond = SweepBeyondThePage();
  const bool pictures = Settings_Setup.ExportTarget == 3;
  State_StimBase.ExportFullSweeps = !beyond.empty() && !pictures;
  // The pages the export steps through, and the overlay a paged export may switch on, are not
  // the user's: the page shown and the overlay come back.
  const double page = State_Display.PageNumber;
  const bool overlay = Settings_Setup.OverlayTraces;
  DoExport_Export();
  if (State_StimBase.ExportFullSweeps) {
    Settings_Setup.OverlayTraces = overlay;
    if (State_Display.PageNumber != page) {
      State_Display.PageNumber = page;
      State_Display.LastTraceValid = false;
      UpdatePageNumber_Display();
    }
  }
  State_StimBase.ExportFullSweeps = false;
  State_StimBase.ShowAlerts = alerts;
  if (pictures && !beyond.empty() && Error_ExpBase[0] == 0)
    qm::WriteLeftOutLine("the pictures show the oscilloscope's page of each sweep, not the "
                         "whole: " + beyond);
  if (Error_ExpBase[0] != 0) {
    AnswerExportError();
  } else if (Settings_Setup.ExportTarget == kPrinterFormat && qm::LastPrintCancelled()) {
    AppendReply("error: the printout was cancelled at its dialog");
  } else {
    // What the file was written without (the stimulus of sweeps the set holds none for) is
    // part of the answer, not of the notebook alone.
    AppendReply("Done");
    // The user may have chosen another file, or a printer, at the print dialog.
    if (Settings_Setup.ExportTarget == kPrinterFormat)
      AppendReply(qm::LastPrintOutput()[0] != 0
                      ? ", printed to " + Quoted(View(qm::LastPrintOutput(), 1024))
                      : string(", printed on the printer"));
    string leftOut = shown.LeftOut();
    if (leftOut.starts_with("Export: ")) leftOut.erase(0, 8);
    if (!leftOut.empty()) AppendReply(", " + leftOut);
  }
}

}  // namespace

void DoExport_TSCommIO() {
  char mode[33] = "";
  // Read whole, however long, so that a name too long for the program is refused with that
  // cause rather than as a line it cannot read.
  static char path[LineCapacity_BatchComm + 1];
  path[0] = 0;
  int32_t n = 0;
  if (!GetNextString_BatchComm(mode, n)) {
    Error_BatchComm = SyntaxError_BatchComm;
    TellArgument("the mode (OVERWRITE or NOOVERWRITE) and the file name are missing");
    return;
  }
  const bool overwrite = Equal(View(mode), "OVERWRITE");
  if (!overwrite && !Equal(View(mode), "NOOVERWRITE")) {
    Error_BatchComm = SyntaxError_BatchComm;
    TellArgument("the mode takes OVERWRITE or NOOVERWRITE, not \"" + string(View(mode)) + "\"");
    return;
  }
  if (!GetNextString_BatchComm(path, int(sizeof path) - 1, n) || n == 0 || !LineEnds()) {
    Error_BatchComm = SyntaxError_BatchComm;
    TellArgument(n == 0 ? string("the file name is missing")
                        : "the file name \"" + string(View(path, sizeof path)) +
                              "\" is followed by more words: quote a name that holds blanks");
    return;
  }
  AutoOverwrite_ExpBase = overwrite;
  StartReply_BatchComm("Export ");
  if (const string cause = qm::AwaitRunEnd("export"); !cause.empty()) return RefuseExport(cause);
  // A relative name lies in the data file's folder, every time: never in the folder of an
  // earlier export.
  const string_view given = View(path, sizeof path);
  const string name = Completed(given, View(Settings_Setup.DataFile));
  if (const string cause = TooLong(name); !cause.empty()) return RefuseExport(cause);
  // The last part of the name is the file (or the pictures' folder) itself.
  const size_t slash = given.rfind('/');
  const string_view last = slash == string_view::npos ? given : given.substr(slash + 1);
  if (last.empty() || last == "." || last == "..")
    return RefuseExport("The export file \"" + string(given) +
                        "\" names a folder, not a file; name the file to be written.");
  // The export goes only into the export folder or the data folder of the start. The name's own
  // last part is not followed: what stands there (a link to another place included) is the
  // export's to refuse with its cause.
  if (!ExportNameInFolders(name)) {
    string missing = MissingFolder(name, folders_[kExport]);
    if (missing.empty()) missing = MissingFolder(name, folders_[kData]);
    return RefuseExport(missing.empty()
                            ? "The export file \"" + name +
                                  "\" lies outside the export and data folders."
                            : "The export file \"" + name + "\" cannot be written: " + missing +
                                  ".");
  }
  // The export writes the file the partner named, or nothing: the format's extension completes
  // a name without one (in capitals or not, the partner's own is kept), another extension (or a
  // format that writes no file of a given name) is refused with the cause.
  const char* format = "";
  const char* extension = NamedFileExtension_Export(Settings_Setup.ExportTarget, format);
  const size_t dot = last.rfind('.');
  const string_view own = dot == string_view::npos ? string_view() : last.substr(dot);
  string refusal;
  if (extension == nullptr) {
    refusal = "The export format is the " + string(format) +
              ", which writes no file of a given name; choose a file format for \"Export\".";
  } else if (!own.empty() && !Equal(own, extension)) {
    refusal = extension[0] == 0
                  ? "The export file \"" + string(given) +
                        "\" has an extension; the picture export writes a folder whose name "
                        "has none."
                  : "The export file \"" + string(given) + "\" does not end in \"" + extension +
                        "\", the extension of the " + format + " export.";
  } else if (dot == 0) {
    refusal = "The export file \"" + string(given) + "\" has an extension but no name before it.";
  }
  string completed = name;
  if (refusal.empty() && own.empty()) completed += extension;
  if (refusal.empty()) refusal = TooLong(completed);
  if (!refusal.empty()) return RefuseExport(refusal);
  if (Settings_Setup.ExportTarget == kPrinterFormat) {
    // The printout goes where the print dialog sends it; a PDF that stands under the name is
    // replaced only as every export file is, with OVERWRITE.
    int32_t length = 0;
    if (!AutoOverwrite_ExpBase && Lookup_IOFiles(completed.c_str(), 1023, length))
      return RefuseExport("Output file exists: " + completed);
    qm::PrintToFile(completed);
    ExportForPartner();
    qm::PrintToFile("");
    return;
  }
  Put(FileName_ExpBase, completed);
  // The file choice keeps the partner's name for this export alone; the menus go on proposing
  // the data file's name.
  IsProtExport_ExpBase = true;
  ExportForPartner();
  IsProtExport_ExpBase = false;
}

void GetSettings_TSCommIO() {
  const SettingsRecord& s = Settings_Setup;
  auto boolean = [](bool b) { return b ? "TRUE" : "FALSE"; };
  string text = "GetSettings  ActiveAmpl=" + std::to_string(s.ActiveAmpl);
  text += ", NextMaxSamplePoints=" + std::to_string(s.NextMaxSamplePoints);
  text += ", NextMaxStimPoints=" + std::to_string(s.NextMaxStimPoints);
  text += string(", StoreOnExit=") + boolean(s.StoreOnExit);
  text += string(", VerifyExit=") + boolean(s.VerifyExit);
  text += string(", BreakStore=") + boolean(s.BreakStore);
  text += string(", AskForData=") + boolean(s.AskForData);
  text += ", BatchCommPath=" + Quoted(View(s.BatchCommPath));
  StartReply_BatchComm(text);
}

namespace {

constexpr const char* kParameterNames =
    "AD-<0 to 15>, Amplifier, Clipping, CurrentSweep, DataFile, Digital, LockIn, OnlineFile, "
    "Online-<n>, Param-<n>, PgfFile, ProtocolFile, SeriesDate, SeriesTime, SweepName, "
    "SweepTimer, SweepTime and Value-<0 to 31>";

// Why a parameter's index is refused, with the indices it takes.
string IndexRefusal(const string& name, int32_t index) {
  const string given = "\"" + name + std::to_string(index) + "\": ";
  auto is = [&](string_view word) { return Equal(name, word); };
  if (is("AD-")) return given + "the AD channels are 0 to 15";
  if (is("Value-")) return given + "the values are 0 to 31";
  if (is("Online-")) {
    const int32_t results = Settings_Setup.OnlineResults;
    return given + (results < 1 ? string("the online analysis gives no results")
                                : "the online analysis gives the results 0 to " +
                                      std::to_string(results - 1));
  }
  return given + "the amplifier has no parameter " + std::to_string(index);
}

// A cause after the values already written: they stay, separated from it.
void AppendCause(const string& cause) {
  const size_t used = ::strnlen(OutputString_BatchComm, sizeof OutputString_BatchComm);
  if (used > 0 && OutputString_BatchComm[used - 1] != ' ') AppendReply("; ");
  AppendReply(cause);
}

}  // namespace

void DoGetParameters_TSCommIO() {
  StartReply_BatchComm("GetParameters ");
  bool first = true;
  for (;;) {
    char token[64] = "";
    int32_t n = 0;
    const int32_t before = Channel_BatchComm.InIndex;
    if (!GetNextString_BatchComm(token, n)) {
      // An argument left that could not be read.
      if (Channel_BatchComm.InIndex != before && n == 0) {
        AppendCause("a parameter's name is empty or too long");
        Error_BatchComm = SyntaxError_BatchComm;
      }
      return;
    }
    string name;
    int32_t index = 0;
    if (!SplitIndexed(View(token), name, index)) {
      AppendCause("\"" + string(View(token)) +
                  "\" is no parameter's name: an index follows the name's \"-\" as digits");
      Error_BatchComm = SyntaxError_BatchComm;
      return;
    }
    string value;
    const bool indexed = name.ends_with('-');
    switch (ParameterValue(name, index, indexed, value)) {
      case Value::kRange:
        WholeReply("error_range: " + IndexRefusal(name, index));
        return;
      case Value::kUnknown:
        AppendCause("there is no parameter \"" + string(View(token)) + "\"; the parameters are " +
                    kParameterNames);
        Error_BatchComm = SyntaxError_BatchComm;
        return;
      case Value::kDone:
        break;
    }
    if (!first) {
      const size_t used = ::strnlen(OutputString_BatchComm, sizeof OutputString_BatchComm);
      if (used > 0 && OutputString_BatchComm[used - 1] == ' ')
        OutputString_BatchComm[used - 1] = ',';
      else
        AppendReply(",");
    }
    AppendReply(value);
    first = false;
  }
}

void SendOfflineAnalysis_TSCommIO() { SendSwitch(SendOfflineAnalysis_OnlineBase); }
void SendOnlineAnalysis_TSCommIO() { SendSwitch(SendOnlineAnalysis_OnlineBase); }

void DoShowWindow_TSCommIO() { WindowCommand(true); }
void DoCloseWindow_TSCommIO() { WindowCommand(false); }

void SetWindow_TSCommIO() {
  int32_t n = 0;
  constexpr int32_t kMax = 2147483647;
  if (!GetNextString_BatchComm(targetWindow_, n) ||
      !GetNextNumber_BatchComm(targetTop_, 0, kMax, "the top") ||
      !GetNextNumber_BatchComm(targetLeft_, 0, kMax, "the left") ||
      !GetNextNumber_BatchComm(targetHeight_, 0, kMax, "the height") ||
      !GetNextNumber_BatchComm(targetWidth_, 0, kMax, "the width")) {
    StartReply_BatchComm("SetWindow  ");
    Error_BatchComm = SyntaxError_BatchComm;
    return;
  }
  const string_view name = View(targetWindow_);
  if (Equal(name, "FrameWindow")) return;  // the frame window has no place of its own here
  if (Equal(name, "Notebook")) {
    SetWindowPos_TermWindow(targetTop_, targetLeft_, targetHeight_, targetWidth_);
    return;
  }
  if (ForNamedWindows(PlaceDialog) == 0)
    WholeReply("SetWindow  failed: no window is named " + Quoted(name) +
               "; the windows are named " + WindowNames());
}

// ---- the partner's notices ----------------------------------------------------------------------

void DoFileOpened_TSCommIO() {
  if (!FollowingPartner()) return;
  StartReply_BatchComm("FileOpened  ");
  char mode[33] = "";
  char path[256] = "";
  int32_t n = 0;
  if (!GetNextString_BatchComm(mode, n)) {
    Error_BatchComm = SyntaxError_BatchComm;
    TellArgument("the mode (NEW, MODIFY or READ) and the file name are missing");
    return;
  }
  const string_view m = View(mode);
  const bool isNew = Equal(m, "NEW");
  if (!isNew && !Equal(m, "READ") && !Equal(m, "MODIFY")) {
    Error_BatchComm = SyntaxError_BatchComm;
    TellArgument("the mode takes NEW, MODIFY or READ, not \"" + string(m) + "\"");
    return;
  }
  if (!PathArgument(path)) {
    Error_BatchComm = SyntaxError_BatchComm;
    return;
  }
  const string_view p = View(path);
  const size_t dot = p.rfind('.');
  const string_view extension = dot == string_view::npos ? string_view() : p.substr(dot);
  if (!Equal(extension.substr(0, 8), ".dat")) return AppendReply("Ok");
  const string completed = Completed(p, View(Settings_Setup.DataFile));
  if (!NameFits(completed)) return;
  if (!Allowed(completed, kData)) return;
  DetachExtFile();
  char before[sizeof Settings_Setup.DataFile];
  std::memcpy(before, Settings_Setup.DataFile, sizeof before);
  Put(Settings_Setup.DataFile, completed);
  if (FileAccessAllowed_FileIO()) {
    // The partner's new file is followed once the partner has put something in it.
    if (isNew) {
      OpenFilePending_TSCommIO = true;
      return AppendReply("Done, not opened yet: a new file is opened at the next FileUpdated");
    }
    // A file that cannot be opened is answered with why, at once: the open set stays the data
    // file, and the settings go on naming it, as after a refused OpenFile.
    const qm::ShownAlerts shown;
    if (!DoOpenDataFile(5)) {
      std::memcpy(Settings_Setup.DataFile, before, sizeof before);
      return Failed("error_open_failed", shown);
    }
    const string leftOut = shown.LeftOut();
    AppendReply(leftOut.empty() ? string("Done") : "Done, " + leftOut);
  } else {
    OutputString_BatchComm[0] = 0;
    OpenFilePending_TSCommIO = true;
    UpdateFilePending_TSCommIO = false;
    BreakRun();
  }
}

void DoFileClosed_TSCommIO() {
  if (!FollowingPartner()) return;
  DetachExtFile();
  if (FileAccessAllowed_FileIO()) {
    CloseDataFile_TSCommIO();
  } else {
    CloseFilePending_TSCommIO = true;
    UpdateFilePending_TSCommIO = false;
    BreakRun();
  }
}

void DoFileUpdated_TSCommIO() {
  if (!FollowingPartner()) return;
  DetachExtFile();
  if (FileAccessAllowed_FileIO()) {
    if (OpenFilePending_TSCommIO && !DoOpenDataFile(5)) return WholeReply("error_file_not_open");
    UpdateDataFile_TSCommIO();
  } else {
    UpdateFilePending_TSCommIO = true;
    BreakRun();
  }
}

// ---- data-file work -----------------------------------------------------------------------------

bool OpenDataFile_TSCommIO() { return DoOpenDataFile(5); }

void CloseDataFile_TSCommIO() {
  CloseFilePending_TSCommIO = false;
  Quietly([] {
    if (DataFileOpen()) DoClose_FileIO();
    return true;
  });
}

void UpdateDataFile_TSCommIO() {
  UpdateFilePending_TSCommIO = false;
  if (OpenFilePending_TSCommIO) (void)DoOpenDataFile(5);
  Quietly([] {
    if (!DataFileOpen()) return true;
    if (State_StimBase.CurrTree->Writable) {
      DoUpdate_FileIO();
    } else {
      CloseFiles_FileIO(false);
      (void)OpenFiles_FileIO(true, false, 5, true);
    }
    return true;
  });
}

// ---- module -------------------------------------------------------------------------------------

namespace {

// The analysis results a partner asked for ("SendOnlineAnalysis ALL") go to the reply file of
// the connection the batch channel serves. Every line is kept: the header and the value lines
// all begin with the same word, so replacing a queued line of that word would lose results.
void SendAnalysisLine(const char* line, int high) {
  (void)WriteToOutFile_TSCommIO(-1, line, high, false);
}

}  // namespace

void InitModule_TSCommIO() {
  qm::OnlineRunHooks().sendReply = SendAnalysisLine;
  CommandWaiting_TSCommIO[0] = 0;
  CommandReceived_TSCommIO = false;
  std::fill(LastInput_TSCommIO, LastInput_TSCommIO + sizeof LastInput_TSCommIO, char(0));
  LastValue_TSCommIO = 0;
  SuppressWrite_TSCommIO = false;
  OpenFilePending_TSCommIO = false;
  UpdateFilePending_TSCommIO = false;
  CloseFilePending_TSCommIO = false;
  targetWindow_[0] = 0;
  targetTop_ = targetLeft_ = targetHeight_ = targetWidth_ = 0;
  for (string& f : folders_) f.clear();
  dataFileNoticed_ = false;
  closeNotStored_.clear();
  Close_TSCommIO();
}

// ---- traces from a slave program ----------------------------------------------------------------

namespace {

// The data files of the slaves, one per connection (descriptors of the file calls, -1 closed).
int extFiles_[4] = {-1, -1, -1, -1};

// One trace of a slave's last sweep, as its SweepInfoExt described it.
struct ExtTrace {
  double xInterval = 0, dataFactor = 0, dataOffset = 0, yRange = 0, zeroData = 0;
  int32_t points = 0, fileOffset = 0, interleaveSize = 0, interleaveSkip = 0;
  uint8_t dataFormat = 0;
  bool littleEndian = false, inTempFile = false;
};
using ExtTable = ExtTrace[33];

void CloseExtFile(int32_t connection) {
  if (extFiles_[connection] >= 0) (void)pf::CloseFile(extFiles_[connection]);
  extFiles_[connection] = -1;
}

void Alert(string_view line) { WriteAlertLine_TermIO(string(line)); }

string Upper(string_view text) {
  string upper(text);
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  return upper;
}

bool HasSlave(const StimChannelRecord* channel) {
  return Upper(View(channel->BuildInstruction)).find("SLAVE") != string::npos;
}

// The slave reference of a build instruction: the connection and the source's trace count.
bool GetCommTarget(const TraceRecord& trace, string_view instruction, int32_t& source,
                   int32_t& connection) {
  if (instruction.empty() || Settings_Setup.BatchCommKind == 0 || !Running_BatchComm())
    return false;
  const string upper = Upper(instruction);
  size_t at = upper.find("SLAVE");
  if (at == string::npos) return false;
  at += 5;
  connection = TargetConnection_TSComm;
  if (at < upper.size() && upper[at] >= '1' && upper[at] <= '4') connection = upper[at++] - '1';
  source = trace.TraceCount;
  if (at >= upper.size() || upper[at] != '=') {
    Alert(" ## Equal sign after \"Slave\" is missing ## ");
    return false;
  }
  ++at;
  const string rest(instruction.substr(at));
  int32_t position = 0;
  if (!Integer_EncodeNext(rest.c_str(), int(rest.size()) - 1, position, source)) {
    Alert(" ## Error decoding number after \"Slave=\" ## ");
    return false;
  }
  return true;
}

string ReplyPrefixed(const char* word) {
  char text[128] = "";
  AddPrefix_BatchComm(word, int(std::strlen(word)) - 1, text, int(sizeof text) - 1);
  return string(View(text));
}

// Runs the batch channel until a line beginning with expected arrives or the deadline passes.
bool WaitForAnswer(const string& expected, double deadline) {
  CommandReceived_TSCommIO = false;
  Put(CommandWaiting_TSCommIO, expected);
  bool result = false;
  for (;;) {
    Channel_BatchComm.NextReadTime = 0;
    (void)Process_TSComm();
    if (CommandReceived_TSCommIO) {
      result = true;
      break;
    }
    if (GetTime_RealTime() > deadline) {
      Alert(" ## Communication error: timeout ## ");
      break;
    }
    Mach_Sleep(0.001);  // the partner needs the processor too
  }
  CommandWaiting_TSCommIO[0] = 0;
  CommandReceived_TSCommIO = false;
  return result;
}

void Send(const char* line, int32_t connection) {
  (void)WriteToOutFile_TSCommIO(connection, line, int(std::strlen(line)) - 1, true);
}

void WriteIOError(string_view prefix, string_view reason) {
  string line = string(prefix) + string(reason.substr(0, 80)) + " ## ";
  if (line.size() > 128) line.resize(128);
  Alert(line);
}

// Asks the slave for its data file and opens it for reading. The file must lie in the data
// folder of this program's start; it is opened without following a link.
bool GetExternalFile(int32_t connection) {
  const string expected = ReplyPrefixed("GetParameters");
  Send("GetParameters DataFile", connection);
  if (!WaitForAnswer(expected, GetTime_RealTime() + 2.0)) return false;
  const string_view input = View(LastInput_TSCommIO);
  const size_t open = input.find('"', expected.size());
  const size_t close = open == string_view::npos ? open : input.find('"', open + 1);
  if (close == string_view::npos) {
    Alert(" ## Communication error: imput command too long ## ");
    return false;
  }
  const string name(input.substr(open + 1, close - open - 1));
  if (name.size() >= 256) {
    Alert(" ## Communication error: filename too long ## ");
    return false;
  }
  if (!PathInFolder_TSCommIO(name.c_str(), folders_[kData].c_str())) {
    WriteIOError(" ## Error opening external file: ", "outside the data folder");
    return false;
  }
  const int fd = pf::OpenFile(qm::OsPathOf(name), pf::kOpenRead | pf::kOpenNoFollow);
  if (fd < 0) {
    WriteIOError(" ## Error opening external file: ", pf::ErrorText(errno));
    return false;
  }
  extFiles_[connection] = fd;
  return true;
}

// Reads the slave's description of its last sweep into the table.
bool ReadTraceInfo(int32_t connection, ExtTable& table) {
  for (ExtTrace& e : table) e.points = 0;
  if (extFiles_[connection] < 0 && !GetExternalFile(connection)) return false;
  const string expected = ReplyPrefixed("SweepInfoExt");
  const double deadline = GetTime_RealTime() + 2.0;
  for (;;) {
    Send("SweepInfoExt", connection);
    if (!WaitForAnswer(expected, deadline)) return false;
    if (View(LastInput_TSCommIO).find("Query_Acquiring") == string_view::npos) break;
  }
  const string_view input = View(LastInput_TSCommIO);
  const size_t nil = input.find("error_nil");
  if (nil != string_view::npos && nil > 0) {
    Alert(" ## Communication error: source trace missing ## ");
    return false;
  }
  const size_t query = input.find("Query_");
  if (query == string_view::npos) {
    Alert(" ## Communication error: Query parameter missing ## ");
    return false;
  }
  const size_t semicolon = input.find(';', query);
  if (semicolon == string_view::npos) {
    Alert(" ## Communication error: semicolon missing ## ");
    return false;
  }
  const char* text = LastInput_TSCommIO;
  const int high = int(input.size()) - 1;
  int32_t p = int32_t(semicolon) + 1;
  auto skip = [&] { ++p; };
  while (p < int32_t(input.size())) {
    int32_t n = 0, format = 0, little = 0, temp = 0;
    ExtTrace e;
    bool ok = Integer_EncodeNext(text, high, p, n) && n >= 1 && n <= 32;
    ok = ok && (skip(), Integer_EncodeNext(text, high, p, e.points)) && e.points >= 0;
    for (double* r : {&e.xInterval, &e.dataFactor, &e.dataOffset, &e.yRange, &e.zeroData})
      ok = ok && (skip(), Real_EncodeNext(text, high, p, *r));
    for (int32_t* i : {&e.fileOffset, &e.interleaveSize, &e.interleaveSkip, &format, &little,
                       &temp})
      ok = ok && (skip(), Integer_EncodeNext(text, high, p, *i));
    if (!ok || format < 0 || format > 3) {
      Alert(" ## Communication error: decoding error ## ");
      return false;
    }
    e.dataFormat = uint8_t(format);
    e.littleEndian = little > 0;
    e.inTempFile = temp > 0;
    table[n] = e;
    if (p < int32_t(input.size())) skip();
  }
  return true;
}

bool ReadExternalTrace(const ExtTable& table, void* series, void* sweep, TraceRecord& trace,
                       int32_t connection, int32_t n, bool store) {
  if (n < 1 || n > 32) {
    Alert(" ## Index of source trace out of bounds ## ");
    return false;
  }
  const ExtTrace& e = table[n];
  if (e.points <= 0) {
    // The slave reported no trace of that count.
    Alert(" ## Communication error: source trace missing ## ");
    return false;
  }
  if (e.points > trace.DataPoints) {
    Alert(" ## Communication error: source trace is longer than target trace ## ");
    return false;
  }
  if (e.points > State_StimBase.MaxSamplePoints) {
    Alert(" ## Communication error: too many samples to read ## ");
    return false;
  }
  if (trace.DataFormat != 2 || e.dataFormat != 2) {
    Alert(" ## Communication error: target trace must be of type 4-byte real ## ");
    return false;
  }
  if (e.interleaveSize > 0) {
    Alert(" ## Communication error: target trace cannot be interleaved ## ");
    return false;
  }
  if (e.inTempFile) {
    Alert(" ## Communication error: target trace is in temp. file ## ");
    return false;
  }
  const int64_t bytes = int64_t(e.points) * BytesPerPoint_DataFile(e.dataFormat);
  void* buffer = store ? State_StimBase.ScratchVector : trace.DataBuffer;
  const int64_t capacity = store ? State_StimBase.ScratchSize : trace.BufferBytes;
  pf::PathInfo info;
  const int fd = extFiles_[connection];
  if (buffer == nullptr || bytes > capacity) {
    WriteIOError(" ## Error reading data: ", "no room for the samples");
    return false;
  }
  // The samples must lie inside the slave's file.
  if (!pf::StatFile(fd, info) || e.fileOffset < 0 || e.fileOffset + bytes > info.size) {
    WriteIOError(" ## Error reading data: ", "beyond the end of the file");
    return false;
  }
  if (pf::ReadFileAt(fd, buffer, size_t(bytes), e.fileOffset) != ssize_t(bytes)) {
    WriteIOError(" ## Error reading data: ", std::strerror(errno));
    return false;
  }
  if (e.littleEndian != IsLittleEndian())
    SwapArray_Bytes(BytesPerPoint_DataFile(e.dataFormat), buffer, buffer, e.points);
  trace.DataPoints = e.points;
  trace.XInterval = e.xInterval;
  trace.DataFactor = e.dataFactor;
  trace.RawOffset = e.dataOffset;
  trace.YRange = e.yRange;
  trace.ZeroData = e.zeroData;
  trace.DataFormat = e.dataFormat;
  trace.LoadedPoints = e.points;
  if (!store) return true;
  void* own = trace.DataBuffer;
  trace.DataBuffer = buffer;
  bool result = StoreTrace_DataFile(&trace, true, false, false);
  trace.DataBuffer = own;
  trace.LoadedPoints = 0;
  if (result) {
    FlushTrace_Display(trace.TraceCount);
    if (!LoadTrace_Display(series, sweep, &trace, true)) {
      Alert(" ## Communication error: loading trace failed ## ");
      result = false;
    }
  }
  return result;
}

bool ReadExternalTracesOfOneConnection(int32_t connection, void* series, void* sweep,
                                       StimulationRecord* stimulation, bool store) {
  ExtTable table{};
  bool described = false;
  int32_t count = 0;
  TraceRecord* trace = nullptr;
  while (NextTraceByTraceCount_Display(sweep, count, trace)) {
    auto* channel = static_cast<StimChannelRecord*>(
        GetTraceADSource_StimDecode(*trace, stimulation));
    if (channel == nullptr || channel->BuildInstruction[0] == 0) continue;
    int32_t source = 0, target = 0;
    if (!GetCommTarget(*trace, View(channel->BuildInstruction), source, target) ||
        target != connection)
      continue;
    if (!described) {
      if (!ReadTraceInfo(connection, table)) return false;
      described = true;
    }
    if (!ReadExternalTrace(table, series, sweep, *trace, connection, source, store)) return false;
  }
  return true;
}

void DetachExtFile() {
  for (int32_t c = 0; c < 4; ++c) CloseExtFile(c);
}

}  // namespace

bool HasExternalTraces_TSCommIO(const StimulationRecord* stimulation) {
  if (stimulation == nullptr) return false;
  void* node = const_cast<StimulationRecord*>(stimulation);
  for (int32_t i = 1; i <= Entries_Tree(node); ++i)
    if (HasSlave(static_cast<const StimChannelRecord*>(Get_Tree(node, i)))) return true;
  return false;
}

bool ReadExternalTraces_TSCommIO(void* series, void* sweep, StimulationRecord* stimulation,
                                 bool store) {
  if (!HasExternalTraces_TSCommIO(stimulation) || sweep == nullptr) return true;
  const int32_t connections = Channel_BatchComm.ConnectionsM1 + 1;
  for (int32_t c = 0; c < std::clamp(connections, 1, 4); ++c)
    if (!ReadExternalTracesOfOneConnection(c, series, sweep, stimulation, store)) return false;
  return true;
}

void Close_TSCommIO() { DetachExtFile(); }
