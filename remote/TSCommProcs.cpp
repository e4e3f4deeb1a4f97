#include "TSCommProcs.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "BatchComm.h"
#include "Bytes.h"
#include "CheckStim.h"
#include "Continuous.h"
#include "ControlLink.h"
#include "ControlState.h"
#include "FileIO.h"
#include "IOControls.h"
#include "SolFile.h"
#include "ModMenus.h"
#include "SetupDialog.h"
#include "DataTreeRecords.h"
#include "MacEnv.h"
#include "MarkerDialog.h"
#include "ModDialogLoop.h"
#include "OnlineRun.h"
#include "MarkerProcs.h"
#include "MethodFrame.h"
#include "Decode.h"
#include "Photometry.h"
#include "PhotometryPgf.h"
#include "ProbeSelector.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfPool.h"
#include "PgfProcs.h"
#include "ProtBase.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "StateRecord.h"
#include "StimBase.h"
#include "StimRecords.h"
#include "StimRun.h"
#include "StimFile.h"
#include "StoreEdits.h"
#include "Strings.h"
#include "SysTime.h"
#include "TSCommIO.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeProcs.h"
#include "TreeTools.h"

using std::string_view;

namespace {

// The menu state "DisableUserActions" found, given back by "EnableUserActions".
int16_t SavedMenus_TSCommProcs = 0;
bool SavedMenusValid_TSCommProcs = false;

// What a solution marker command hands to the probe selector.
struct SolutionMarker {
  int32_t number;
  double value;  // the solution index, or the value of the named solution
  bool internal;
  char name[256];
};

string_view Text(const char* text, size_t capacity) {
  return string_view(text, ::strnlen(text, capacity));
}

// Appends to the reply line, cut at the line's capacity.
void Append(string_view text) {
  const size_t used = ::strnlen(OutputString_BatchComm, sizeof OutputString_BatchComm);
  const size_t n = std::min(text.size(), sizeof OutputString_BatchComm - 1 - used);
  std::memcpy(OutputString_BatchComm + used, text.data(), n);
  OutputString_BatchComm[used + n] = 0;
}

void Head(string_view word) {
  // The reply head is the word and two blanks; words with arguments carry one already.
  StartReply_BatchComm(word);
  Append(word.ends_with(' ') ? " " : "  ");
}

// TRUE when the command must stop: an argument error, or a series or protocol running (the
// busy word is the reply).
bool StopProcessing() {
  if (Error_BatchComm != 0) return true;
  if (State_StimBase.AcquiringSeries) {
    Append("status_acquiring");
    return true;
  }
  if (State_StimBase.ExecutingProtocol) {
    Append("status_executing");
    return true;
  }
  return false;
}

// A name argument of at most high characters, not empty; a longer or missing one is a syntax
// error (a cut name could match another entry), told with what the name is.
bool ReadName(char* name, int high, const char* what = "the name") {
  char token[260] = "";
  int32_t count = 0;
  if (Error_BatchComm != 0) return false;
  const bool read = GetNextString_BatchComm(token, count);
  if (!read || count <= 0 || count > high) {
    Error_BatchComm = SyntaxError_BatchComm;
    Append(what);
    Append(!read ? std::string(" is missing")
           : count <= 0 ? std::string(" is empty")
                        : " has " + std::to_string(count) + " characters, more than the " +
                              std::to_string(high) + " it may hold");
    return false;
  }
  std::memcpy(name, token, size_t(count));
  name[count] = 0;
  return true;
}

StimulationRecord* FindSequence(const char* name) {
  return PgfPoolTree_PgfBase == nullptr ? nullptr : FindSequence_PgfDialog(name);
}

// A number as a cause names it.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", value);
  return text;
}

// The word of a failed command and the cause the user was shown, on the reply line.
void Failed(string_view word, const std::string& cause) {
  Append(word);
  if (const std::string line = qm::OneLine(cause); !line.empty()) {
    Append(": ");
    Append(line);
  }
}

// Why a protocol cannot run as a whole: the reply word and the cause the user is told.
struct Refusal {
  std::string word;   // "failed", or "not_found" as a run of a name the pool lacks answers
  std::string cause;  // empty: the protocol runs
};

// The first event that every run of the protocol comes to (its certain course, through chains
// and calls) and that this program refuses to run, as the alert of its refusal with the event's
// place in front; no cause when the run may go its way. The protocol starts and returns at once:
// a refusal told only when the run meets it would come after "Done". An event that names a
// protocol or sequence the pool does not hold is answered as a run of that name would be. An
// event the run may or may not come to (behind an IF, a jump, the end of a loop's pass, a macro
// or the user) is met when the run comes to it, and the partner is told then (RunStopped).
Refusal RefusedEvent(ProtocolRecord* protocol) {
  const qm::CertainCourse course = qm::CertainCourseOf(protocol);
  for (const qm::RunEvent& at : course.events) {
    const std::string place = qm::EventPlace(at.protocol, at.event);
    if (const std::string refusal = qm::method_frame::Refusal(*at.record); !refusal.empty())
      return {"failed", place + refusal};
    if (const qm::EventRefusal missing = qm::MissingTarget(at.protocol, *at.record);
        !missing.word.empty())
      return {missing.word, place + missing.cause};
  }
  // Subroutine calls that certainly nest deeper than the runner allows end the run at the call
  // that finds no frame.
  if (course.overflow)
    return {"failed", qm::EventPlace(course.events.back().protocol, course.events.back().event) +
                          "Too many subroutine calls"};
  return {};
}

// The reply head and connection of the partner whose ExecuteProtocol started the run going on.
std::string runHead;
int32_t runConnection = 0;

// The partner's run stopped at an event it could not run: it is answered with the reply head
// of its ExecuteProtocol, as a run refused at that event would have been, with its next block.
void RunStopped(const qm::RunStop& stop) {
  const std::string line = runHead + stop.word + ": " + qm::OneLine(stop.cause);
  (void)WriteToOutFile_TSCommIO(runConnection, line.c_str(), int(line.size()) - 1, false);
}

void ExecuteProtocol() {
  Head("ExecuteProtocol ");
  if (StopProcessing()) return;
  char name[40] = "";
  if (!ReadName(name, 39, "the protocol's name")) return;
  ProtocolRecord* protocol = nullptr;
  if (ProtocolTree_ProtBase == nullptr ||
      !FindProtocolByName_ProtProcs(name, int(std::strlen(name)) - 1, protocol, 0) ||
      protocol == nullptr) {
    Append("not_found");
    return;
  }
  if (const Refusal refused = RefusedEvent(protocol); !refused.cause.empty()) {
    WriteAlertLine_TermIO(refused.cause);
    Failed(refused.word, refused.cause);
    return;
  }
  char message[128] = "";
  const qm::ShownAlerts shown;
  const bool started = qm::RunServices.execProtocol != nullptr &&
                       qm::RunServices.execProtocol(GetEntry_Tree(protocol), message,
                                                    int(sizeof message) - 1);
  if (started) {
    runHead = Text(OutputString_BatchComm, sizeof OutputString_BatchComm);
    runConnection = Channel_BatchComm.AddressIndex;
    qm::TellRunStop(RunStopped);
    Append("Done");
  } else if (message[0] != 0) {
    // The control window's refusal, told as its own buttons tell it.
    WriteAlertLine_TermIO(message);
    Failed("failed", std::string(Text(message, sizeof message)));
  } else {
    Failed("failed", shown.Text());
  }
}

// The names of the pool changed: the rows of sequence buttons of the vavar-generator editor
// (when open) and of the control window show them at once, as after the editor's own New.
void PoolNamesChanged() {
  InitSeqMenu_PgfBase(GetCurrentSequence_PgfDialog(), true);
  qm::ControlWindow.updateSequencePool();
}

// Makes the sequence the pool's current one, in the control window when it is open.
void MakeCurrent(StimulationRecord* sequence) {
  if (qm::RunServices.showSequence != nullptr) qm::RunServices.showSequence(sequence);
  if (GetCurrentSequence_PgfDialog() != sequence) {
    (void)SetPoolSequence_PgfProcs(GetEntry_Tree(sequence), false, false);
  }
}

// Why a series of the sequence, just started, stores nothing: empty when it is stored.
std::string NotStoredCause(const StimulationRecord* sequence) {
  if (!WritesTraces_StimRun(sequence)) return "no trace of it is set to be stored";
  if (Storing_FileIO()) return std::string();
  const TreeHandle* t = State_StimBase.CurrTree;
  if (t != nullptr && t->DataFile.IsOpen && !t->Writable) {
    const std::string path(t->DataFilePath, ::strnlen(t->DataFilePath, sizeof t->DataFilePath));
    return "the data file \"" + path.substr(path.rfind('/') + 1) + "\" is open read-only";
  }
  if (!State_StimBase.StoreData)
    return t != nullptr && t->DataFile.IsOpen ? "Store is off" : "Store is off, no data file is open";
  return "no data file is open for writing";
}

// A series just started without a board records demo data (the stimulus played back, no
// measured samples): the partner is told, as the user chose it at the board's question.
std::string DemoNotice() {
  if (!State_StimBase.HardwareDemo &&
      !(AqDescr_StimRun.Demo && State_StimBase.AcquiringSeries))
    return std::string();
  return "notice: demo data: no AD/DA board is open (\"Demo\" Mode), the traces hold no "
         "measured samples";
}

void SelectOrExecute(bool execute) {
  Head(execute ? "ExecuteSequence " : "SelectSequence ");
  // A start the imaging application confirms skips the busy check: it completes the handshake.
  if (!execute || AqDescr_StimRun.ImagingHandshake == 0) {
    if (StopProcessing()) return;
  } else if (Error_BatchComm != 0) {
    return;
  }
  char name[32] = "";
  if (!ReadName(name, 31, "the sequence's name")) return;
  StimulationRecord* sequence = FindSequence(name);
  if (sequence == nullptr) {
    Append("not_found");
    return;
  }
  // Sweeps to be stored never run into nothing, also where the series' set-up waits for its
  // first sweep interval: the refusal comes now, not after "Done".
  if (execute && AqDescr_StimRun.ImagingHandshake == 0 && !sequence->NoStartWait &&
      sequence->SweepInterval >= sequence->SampleInterval) {
    if (const std::string refusal = StoreRefusal_StimRun(sequence); !refusal.empty()) {
      WriteAlertLine_TermIO(refusal);
      Failed("failed", refusal);
      return;
    }
  }
  const qm::ShownAlerts shown;
  MakeCurrent(sequence);
  const bool done = execute ? StartSeq_ProtRun(sequence, true, true)
                            : GetCurrentSequence_PgfDialog() == sequence;
  if (!done) {
    Failed("failed", shown.Text());
    return;
  }
  Append("Done");
  // A series that runs but keeps nothing says so: the partner would count on its sweeps.
  if (execute) {
    if (const std::string cause = NotStoredCause(sequence); !cause.empty())
      Append(", not stored: " + cause);
    if (const std::string demo = DemoNotice(); !demo.empty()) Append(", " + demo);
  }
}

// What the partner's line being played started (qm::LineStarts).
struct Started {
  Refusal refused;
  bool protocol = false;
  StimulationRecord* sequence = nullptr;
};
Started lineStarted_;

qm::RunStop WatchProtocol(ProtocolRecord* protocol) {
  if (const Refusal refused = RefusedEvent(protocol); !refused.cause.empty()) {
    lineStarted_.refused = refused;
    return {refused.word, refused.cause};
  }
  lineStarted_.protocol = true;
  return {};
}

void WatchSeries(StimulationRecord* sequence) { lineStarted_.sequence = sequence; }

void SelectSequence() { SelectOrExecute(false); }
void ExecuteSequence() { SelectOrExecute(true); }

void DeleteSequence() {
  Head("DeleteSequence ");
  if (StopProcessing()) return;
  char name[32] = "";
  if (!ReadName(name, 31, "the sequence's name")) return;
  StimulationRecord* sequence = FindSequence(name);
  if (sequence == nullptr) {
    Append("not_found");
    return;
  }
  if (Entries_Tree(PgfPoolRoot_PgfBase) <= 1) {
    Append("last_entry");
    return;
  }
  void* node = sequence;
  Delete_Tree(PgfPoolTree_PgfBase, node);
  State_StimBase.PgfModified = true;
  DoBeginSeqScroll_PgfProcs();
  if (qm::RunServices.showSequence != nullptr) {
    qm::RunServices.showSequence(GetCurrentSequence_PgfDialog());
  }
  PoolNamesChanged();
  UpdateCartoon_PgfBase();
  Append("Done");
}

bool SameWord(string_view a, string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'a' && x <= 'z' ? char(x - 32) : x) == (y >= 'a' && y <= 'z' ? char(y - 32) : y);
         });
}

void HardwareAccess() {
  Head("HardwareAccess ");
  if (StopProcessing()) return;
  char word[16] = "";
  if (!ReadName(word, 15, "the keyword")) return;
  if (SameWord(Text(word, sizeof word), "OPEN")) {
    State_StimBase.HardwareAccess = true;
  } else if (SameWord(Text(word, sizeof word), "CLOSE")) {
    State_StimBase.HardwareAccess = false;
  } else {
    Append("not_found");
    return;
  }
  Append("Done");
}

// The names of the children of a pool root, each in double quotes, joined by commas.
template <class Record>
void ListNames(void* root) {
  if (root == nullptr) return;
  const int32_t n = Entries_Tree(root);
  for (int32_t i = 1; i <= n; ++i) {
    const auto* r = static_cast<const Record*>(Get_Tree(root, i));
    if (r == nullptr) continue;
    Append(i == 1 ? "\"" : ",\"");
    if constexpr (requires { r->EntryName; }) {
      Append(Text(r->EntryName, sizeof r->EntryName));
    } else {
      Append(Text(r->Name, sizeof r->Name));
    }
    Append("\"");
  }
}

void ListProtocols() {
  Head("ListProtocols");
  ListNames<ProtocolRecord>(ProtocolTree_ProtBase == nullptr ? nullptr : ProtocolRoot_ProtBase);
}

void ListSequences() {
  Head("ListSequences");
  ListNames<StimulationRecord>(PgfPoolTree_PgfBase == nullptr ? nullptr : PgfPoolRoot_PgfBase);
}

void SavePgfPool() {
  Head("SavePgfPool");
  const qm::ShownAlerts shown;
  if (Save_PgfPool()) Append("Done");
  else Failed("ioerror", shown.Text());
}

// The version line goes out whole: no reply head and no prefix.
void GetVersion() {
  std::memset(OutputString_BatchComm, 0, sizeof OutputString_BatchComm);
  Append("Version ");
  Append(Text(TextVersion_StimBase, sizeof TextVersion_StimBase));
  Append(", Quellmar acquisition and analysis");
}

// n = 0: the number of markers of the open data file; else the n-th marker in time order.
void GetMarker() {
  Head("GetMarker ");
  int32_t n = 0;
  if (!GetNextNumber_BatchComm(n, 0, 2147483647, "the marker's number")) {
    Error_BatchComm = SyntaxError_BatchComm;
    return;
  }
  if (n == 0) {
    Append(std::to_string(GetEntries_MarkerProcs()));
    return;
  }
  // The date, the number and the whole of the marker's text of 79 characters.
  char text[256] = "";
  if (GetMarkerText_MarkerProcs(n - 1, text)) {
    Append("\"");
    Append(Text(text, sizeof text));
    Append("\"");
  } else {
    Append("not found");
  }
}

// ---- setting markers ---------------------------------------------------------------------------

// Reads the marker time: 20 characters or more a date with time, 8 to 19 a time of day today,
// an empty text or "0" now; anything else (or a text that reads as no time) a syntax error.
bool MarkerCheckTime(double& time) {
  char text[32] = "";
  int32_t count = 0;
  if (Error_BatchComm != 0) return false;
  // An empty quoted text is read as a token of no characters; a missing one is no token.
  if (!GetNextString_BatchComm(text, count)) {
    Append("the marker's time is missing");
    Error_BatchComm = SyntaxError_BatchComm;
    return false;
  }
  if (count == 0 || (count == 1 && text[0] == '0')) {
    time = GetTime_RealTime();
    return true;
  }
  // Both forms begin with a digit; the readers would take any other text as midnight.
  time = 0;
  if (text[0] >= '0' && text[0] <= '9') {
    if (count >= 20) time = FromDate_RealTime(text, count - 1);
    else if (count >= 8) time = FromTime_RealTime(text, count - 1);
  }
  if (time == 0) {
    Append("the marker's time \"" + std::string(Text(text, size_t(count))) +
           "\" is no time of day (\"14:02:30\"), no date with its time, and not 0 for now");
    Error_BatchComm = SyntaxError_BatchComm;
    return false;
  }
  // A field beyond its range would carry into the next ("25:61:00" the next day's 02:01).
  const std::string refused =
      TimeTextRefusal_MarkerProcs(Text(text, size_t(count)), count >= 20, time);
  if (!refused.empty()) {
    Append(refused);
    Error_BatchComm = SyntaxError_BatchComm;
    return false;
  }
  return true;
}

// "INTERNAL" or "EXTERNAL", in any case of letters.
bool MarkerCheckInternal(bool& internal) {
  char word[16] = "";
  if (!ReadName(word, 15, "the solution's side (INTERNAL or EXTERNAL)")) return false;
  if (SameWord(Text(word, sizeof word), "INTERNAL")) {
    internal = true;
  } else if (SameWord(Text(word, sizeof word), "EXTERNAL")) {
    internal = false;
  } else {
    Append("the solution's side takes INTERNAL or EXTERNAL, not \"" +
           std::string(Text(word, sizeof word)) + "\"");
    Error_BatchComm = SyntaxError_BatchComm;
  }
  return Error_BatchComm == 0;
}

// A number argument; out of its range is a syntax error here as well.
bool ReadMarkerNumber(int32_t& value, int32_t minimum, int32_t maximum, const char* what) {
  if (Error_BatchComm != 0) return false;
  if (!GetNextNumber_BatchComm(value, minimum, maximum, what)) {
    Error_BatchComm = SyntaxError_BatchComm;
    return false;
  }
  return true;
}

// The marker's text: at most 79 characters, may be empty when quoted. It is read whole, so
// that a longer one is refused with that cause rather than cut or taken for a missing one.
bool ReadMarkerText(char (&text)[80]) {
  if (Error_BatchComm != 0) return false;
  static char whole[LineCapacity_BatchComm];
  int32_t count = 0;
  text[0] = 0;
  if (!GetNextString_BatchComm(whole, count)) {
    Append("the marker's text is missing");
    Error_BatchComm = SyntaxError_BatchComm;
    return false;
  }
  if (count > int32_t(sizeof text) - 1) {
    Append("the marker text has " + std::to_string(count) +
           " characters; a marker keeps at most " + std::to_string(sizeof text - 1));
    Error_BatchComm = SyntaxError_BatchComm;
    return false;
  }
  std::memcpy(text, whole, size_t(count) + 1);
  return true;
}

// TRUE when the marker is added ("Done"); otherwise the reply says why.
bool AddMarker(MarkerKind kind, int32_t number, double time, const char* text) {
  int32_t index = 0;
  char error[256] = "";
  const bool alerts = State_StimBase.ShowAlerts;
  State_StimBase.ShowAlerts = false;
  const bool added = AddMarker_MarkerDialog(kind, number, time, text,
                                            int(::strnlen(text, 80)) - 1, index, error,
                                            int(sizeof error) - 1);
  State_StimBase.ShowAlerts = alerts;
  if (added) {
    Append("Done");
  } else {
    Append("failed: ");
    Append(Text(error, sizeof error));
  }
  return added;
}

// The solutions a marker records change only with it: a data file that takes no marker refuses
// the line before anything changes.
bool MayAddMarker() {
  char error[128] = "";
  if (MayAddMarker_MarkerProcs(error)) return true;
  Append("failed: ");
  Append(Text(error, sizeof error));
  return false;
}

void SetMarkerGeneral() {
  Head("SetMarkerGeneral ");
  double time = 0;
  int32_t number = 0;
  char text[80] = "";
  if (!MarkerCheckTime(time) || !ReadMarkerNumber(number, 0, 128, "the marker's number") ||
      !ReadMarkerText(text))
    return;
  (void)AddMarker(0, number, time, text);
}

void SetMarkerSolutionIndex() {
  Head("SetMarkerSolutionIndex ");
  double time = 0;
  int32_t number = 0, index = 0;
  bool internal = false;
  char text[80] = "";
  if (!MarkerCheckTime(time) || !ReadMarkerNumber(number, 0, 128, "the marker's number") ||
      !ReadMarkerNumber(index, -2147483647, 2147483647, "the solution's index") ||
      !MarkerCheckInternal(internal) || !ReadMarkerText(text))
    return;
  const bool probes = Settings_Setup.Probes >= 1;
  if (!probes && number > 8) {
    Append("the marker's number takes 0 to 8 where no probes are set up, not " +
           std::to_string(number));
    Error_BatchComm = RangeError_BatchComm;
    return;
  }
  if (!MayAddMarker()) return;
  // A solution the next series could not record with is refused before anything changes.
  if (const std::string refusal = qm::SolutionRefusal(index, internal); !refusal.empty()) {
    Append("failed: ");
    Append(refusal);
    return;
  }
  if (probes) {
    SolutionMarker marker{number, double(index), internal, ""};
    char reason[256] = "";
    if (!ProcessSolutionIndex_ProbeSelector(&marker, reason, int(sizeof reason) - 1)) {
      Append("failed: ");
      Append(Text(reason, sizeof reason));
      return;
    }
  }
  // The solutions change with the marker that records them, not without it.
  if (!AddMarker(1, number, time, text) || probes) return;
  int32_t* place = internal ? Settings_Setup.IntSols : Settings_Setup.ExtSols;
  if (number == 0) std::fill(place, place + 8, index);
  else place[number - 1] = index;
  UpdateSolutions_IOControls(false, false);
}

void SetMarkerSolutionValue() {
  Head("SetMarkerSolutionValue ");
  double time = 0, value = 0;
  int32_t number = 0;
  bool internal = false;
  SolutionMarker marker{};
  char text[80] = "";
  if (!MarkerCheckTime(time) || !ReadMarkerNumber(number, 0, 128, "the marker's number") ||
      !ReadName(marker.name, int(sizeof marker.name) - 1, "the solution's name") ||
      !GetNextReal_BatchComm(value, "the solution's value") ||
      !MarkerCheckInternal(internal) || !ReadMarkerText(text)) {
    if (Error_BatchComm == 0) Error_BatchComm = SyntaxError_BatchComm;
    return;
  }
  marker.number = number;
  marker.value = value;
  marker.internal = internal;
  if (!MayAddMarker()) return;
  char reason[256] = "";
  if (!ProcessSolutionValue_ProbeSelector(&marker, reason, int(sizeof reason) - 1)) {
    Append("failed: ");
    Append(Text(reason, sizeof reason));
    return;
  }
  (void)AddMarker(2, number, time, text);
}

// ---- data-tree targets --------------------------------------------------------------------------

bool FileOpen() {
  return State_StimBase.CurrTree != nullptr && State_StimBase.CurrTree->DataFile.IsOpen;
}

// A resolved target path: the records along it (nullptr where absent) and the level.
struct PulTarget {
  void* group = nullptr;
  void* series = nullptr;
  void* sweep = nullptr;
  void* trace = nullptr;
  int32_t level = 0;
  void* target = nullptr;
  int32_t index[4] = {};  // the path's group, series, sweep and trace index
};

// Reads group, series, sweep and trace index and the level, and resolves them in the open
// file's tree. Without a file the reply says so and no error code is set.
bool ExtractPulTarget(PulTarget& t) {
  if (!FileOpen()) {
    Append("invalid (no file)");
    return false;
  }
  int32_t (&index)[4] = t.index;
  bool read = true;
  const char* const names[4] = {"the group's number", "the series' number", "the sweep's number",
                                "the trace's number"};
  for (int32_t k = 0; k < 4; ++k)
    read = read && GetNextNumber_BatchComm(index[k], 1, 2147483647, names[k]);
  read = read && GetNextNumber_BatchComm(t.level, 0, 4, "the level");
  if (!read) {
    if (Error_BatchComm == RangeError_BatchComm)
      Append("the group, series, sweep and trace count from 1, the level is 0 (the file) to 4 "
             "(a trace)");
    return false;
  }
  TreeHandle& h = *State_StimBase.CurrTree;
  auto child = [](void* parent, int32_t n) {
    return parent != nullptr && n <= Entries_Tree(parent) ? Get_Tree(parent, n) : nullptr;
  };
  t.group = child(h.DataRoot, index[0]);
  t.series = child(t.group, index[1]);
  t.sweep = child(t.series, index[2]);
  t.trace = child(t.sweep, index[3]);
  void* const byLevel[5] = {h.DataRoot, t.group, t.series, t.sweep, t.trace};
  t.target = byLevel[t.level];
  if (t.target == nullptr) {
    // The first record of the path that is missing, and how many its parent holds.
    static const char* const kLevels[4] = {"group", "series", "sweep", "trace"};
    std::string path;
    for (int32_t k = 0; k < t.level; ++k) {
      if (byLevel[k + 1] != nullptr) continue;
      std::string place = std::string(kLevels[k]) + " " + std::to_string(index[k]);
      for (int32_t up = k - 1; up >= 0; --up)
        place += " of " + std::string(kLevels[up]) + " " + std::to_string(index[up]);
      const int32_t held = Entries_Tree(byLevel[k]);
      const std::string plural = k == 1 ? "series" : std::string(kLevels[k]) + "s";
      Append("there is no " + place + ": " + (k == 0 ? std::string("the file") :
                                                    "the " + std::string(kLevels[k - 1])) +
             " has " + std::to_string(held) + " " + (held == 1 ? kLevels[k] : plural));
      break;
    }
    Error_BatchComm = RangeError_BatchComm;
    return false;
  }
  return true;
}

// The record the target's path names in the open file now; nil where it names none.
void* TargetOfPath(const PulTarget& t) {
  if (!FileOpen()) return nullptr;
  void* node = State_StimBase.CurrTree->DataRoot;
  for (int32_t k = 0; k < t.level && node != nullptr; ++k)
    node = t.index[k] <= Entries_Tree(node) ? Get_Tree(node, t.index[k]) : nullptr;
  return node;
}

// A target as the replies give it: group, series, sweep and trace index (0 where none) and level.
std::string TargetText(void* group, void* series, void* sweep, void* trace, int32_t level) {
  std::string text;
  for (void* node : {group, series, sweep, trace})
    text += std::to_string(node != nullptr ? GetEntry_Tree(node) : 0) + ",";
  return text + std::to_string(level);
}

// The current replay selection.
std::string CurrentTarget() {
  const TreeHandle& h = *State_StimBase.CurrTree;
  return TargetText(h.CurrGroup, h.CurrSeries, h.CurrSweep, h.CurrTrace, h.CurrLevel);
}

// The selection with what the file does not keep yet (the sweep being recorded, or its series
// while it holds only that sweep) taken back to what it keeps: the sweep before it, or, for a
// series' first sweep, the last sweep of the series before, or the group.
std::string KeptTarget() {
  const TreeHandle& h = *State_StimBase.CurrTree;
  void* recorded = SweepNotKept_StimRun();
  if (recorded == nullptr || h.CurrSweep != recorded) return CurrentTarget();
  const int32_t level = h.CurrLevel;
  void* group = h.CurrGroup;
  void* series = h.CurrSeries;
  const int32_t at = GetEntry_Tree(recorded);
  void* sweep = at > 1 ? Get_Tree(series, at - 1) : nullptr;
  if (sweep == nullptr) {
    const int32_t s = GetEntry_Tree(series);
    series = s > 1 ? Get_Tree(group, s - 1) : nullptr;
    sweep = series != nullptr ? Get_Tree(series, Entries_Tree(series)) : nullptr;
  }
  void* trace = nullptr;
  if (sweep != nullptr && h.CurrTrace != nullptr)
    trace = Get_Tree(sweep, std::min(GetEntry_Tree(h.CurrTrace), Entries_Tree(sweep)));
  int32_t kept = level;
  if (sweep == nullptr) kept = std::min(level, int32_t(1));
  else if (trace == nullptr) kept = std::min(level, int32_t(3));
  return TargetText(group, series, sweep, trace, kept);
}

// While a sweep is recorded the selection names it: the answer names what the file keeps. A
// Stop or Break of the series being served decides what it keeps: the answer waits for it.
void GetTarget() {
  Head("GetTarget");
  if (!FileOpen()) {
    Append("invalid (no file)");
    return;
  }
  (void)qm::AwaitRunEnd("name the target");
  Append(KeptTarget());
}

// A flag word: TRUE in any case of letters counts, any other word is FALSE.
bool ReadFlag(bool& flag) {
  char word[260] = "";
  int32_t count = 0;
  if (Error_BatchComm != 0) return false;
  if (!GetNextString_BatchComm(word, count) || count <= 0) {
    Append("the flag (TRUE or FALSE) is missing");
    Error_BatchComm = SyntaxError_BatchComm;
    return false;
  }
  flag = SameWord(Text(word, sizeof word), "TRUE");
  return true;
}

void SetTarget() {
  Head("SetTarget ");
  PulTarget t;
  bool show = false, analyse = false;
  if (!ExtractPulTarget(t) || !ReadFlag(show) || !ReadFlag(analyse)) return;
  // The sweep or stream being recorded is the recording's until it is stored: selected, a show
  // or an export of it would read samples the file does not hold yet.
  if (const std::string refusal = RecordingRefusal_StimRun(t.target, "select"); !refusal.empty()) {
    Failed("failed", refusal);
    return;
  }
  if (show) {
    if (const std::string cause = qm::AwaitRunEnd("show"); !cause.empty()) {
      Failed("failed", cause);
      return;
    }
  }
  // Met inside a display (the sweep road shows a sweep, a replay runs), the show could not
  // run, and the selection would move under the display.
  if (show && Replaying_TreeProcs) {
    Failed("failed", "Cannot replay while replaying... ");
    return;
  }
  // The target keeps the level asked, also one the Replay window's level limits do not show
  // (the whole file while the window shows groups to traces).
  qm::SelectAtItsLevel(t.target);
  if (show) {
    const qm::ShownAlerts shown;
    const bool shownWhole = ShowSelection_TreeProcs(analyse);
    // The show walks the target's series and sweeps; the target stays what was asked.
    if (TargetOfPath(t) == t.target) qm::SelectAtItsLevel(t.target);
    if (!shownWhole) {
      Failed("failed", shown.Text());
      return;
    }
    const TreeHandle& h = *State_StimBase.CurrTree;
    if (analyse && t.level == 4)
      OfflineAnalysis_OnlineRun(h.CurrSeries, h.CurrSweep, h.CurrStim, false, true);
  }
  Append("Done");
  // Each sweep a recording adds becomes the selection: a command in a later block would act on
  // that sweep, not on this target.
  if (State_StimBase.AcquiringSeries)
    Append(", notice: the recording moves the target on to each new sweep; send SetTarget in "
           "the block that acts on the target");
}

// The children the data file keeps: not the sweep being recorded, nor its series while that
// sweep is its only one (a Stop, a Break or the program's end may still drop them). A Stop or
// Break of the series being served decides what it keeps: the count waits for it.
void GetChildren() {
  Head("GetChildren ");
  PulTarget t;
  if (!ExtractPulTarget(t)) return;
  // Where it cannot be waited for (a sweep waiting for its trigger, a line met inside the run's
  // own pass), what the file keeps now is the answer.
  (void)qm::AwaitRunEnd("count");
  // The record the path named may have gone with what the Stop or Break dropped.
  t.target = TargetOfPath(t);
  if (t.target == nullptr) {
    Error_BatchComm = RangeError_BatchComm;
    Append("the path names no record the data file keeps");
    return;
  }
  // A record the file does not keep yet has no children it keeps.
  if (NotKept_StimRun(t.target)) {
    Failed("failed", RecordingRefusal_StimRun(t.target, "count"));
    return;
  }
  int32_t children = 0;
  for (int32_t i = 1; t.level < 4 && i <= Entries_Tree(t.target); ++i)
    if (!NotKept_StimRun(Get_Tree(t.target, i))) ++children;
  Append(std::to_string(children));
}

// The label of the target's level, the root's comment for level 0.
char* LabelOf(const PulTarget& t, int& high) {
  switch (t.level) {
    case 0: high = 399; return static_cast<RootRecord*>(t.target)->RootText;
    case 1: high = 31; return static_cast<GroupRecord*>(t.target)->Label;
    case 2: high = 31; return static_cast<SeriesRecord*>(t.target)->Label;
    case 3: high = 31; return static_cast<SweepRecord*>(t.target)->Label;
    default: high = 31; return static_cast<TraceRecord*>(t.target)->Label;
  }
}

// The group's text, the series' or the root's comment; nullptr for a sweep or a trace.
char* CommentOf(const PulTarget& t, int& high) {
  switch (t.level) {
    case 0: high = 399; return static_cast<RootRecord*>(t.target)->RootText;
    case 1: high = 79; return static_cast<GroupRecord*>(t.target)->Text;
    case 2: high = 79; return static_cast<SeriesRecord*>(t.target)->Comment;
    default: return nullptr;
  }
}

// A comment asked of a sweep or a trace: the range error, with the records that have one.
void NoComment(const PulTarget& t) {
  Append(std::string(t.level == 3 ? "a sweep (level 3)" : "a trace (level 4)") +
         " has no comment: the file (level 0), a group (1) and a series (2) have one");
  Error_BatchComm = RangeError_BatchComm;
}

// One text argument, read whole however long it is, so that a cut to the field is told.
using TextArgument = char[LineCapacity_BatchComm];
bool ReadText(TextArgument& text) {
  int32_t count = 0;
  if (Error_BatchComm != 0) return false;
  if (!GetNextString_BatchComm(text, count)) {
    Append("the text is missing");
    Error_BatchComm = SyntaxError_BatchComm;
    return false;
  }
  return true;
}

// Stores text cut to the field: high characters at most, the rest of the field cleared.
void Store(char* field, int high, const char* text) {
  std::memset(field, 0, size_t(high) + 1);
  std::memcpy(field, text, std::min(::strnlen(text, LineCapacity_BatchComm), size_t(high)));
}

void GetLabel() {
  Head("GetLabel ");
  PulTarget t;
  if (!ExtractPulTarget(t)) return;
  int high = 0;
  const char* label = LabelOf(t, high);
  Append("\"");
  Append(Text(label, size_t(high) + 1));
  Append("\"");
}

// Stores the text into the target's field and the record on the disk; "Done", or the cause
// with the field as it was. No alert waits: the reply says it, and what a cut kept.
void StoreText(const PulTarget& t, char* field, int high, const char* text) {
  const std::string refusal = EditRefusal_StoreEdits();
  if (!refusal.empty()) {
    Failed("failed", refusal);
    return;
  }
  const std::string before(field, size_t(high) + 1);
  Store(field, high, text);
  std::string cause;
  const bool alerts = State_StimBase.ShowAlerts;
  State_StimBase.ShowAlerts = false;
  const bool stored = StoreRecord_StoreEdits(t.target, cause);
  State_StimBase.ShowAlerts = alerts;
  if (stored) {
    // A text longer than the field keeps its first characters: the partner reads what was kept.
    Append("Done");
    if (::strnlen(text, LineCapacity_BatchComm) > size_t(high))
      Append(", cut to " + std::to_string(high) + " characters: \"" +
             std::string(Text(field, size_t(high) + 1)) + "\"");
    return;
  }
  std::memcpy(field, before.data(), before.size());
  Failed("failed", cause);
}

void SetLabel() {
  Head("SetLabel ");
  PulTarget t;
  if (ExtractPulTarget(t)) {
    TextArgument text = "";
    if (!ReadText(text)) return;
    int high = 0;
    char* label = LabelOf(t, high);
    StoreText(t, label, high, text);
  }
  UpdateTreeWindow_TreeProcs();
  UpdateParameters_TreeProcs();
}

void GetComment() {
  Head("GetComment ");
  PulTarget t;
  if (!ExtractPulTarget(t)) return;
  int high = 0;
  const char* comment = CommentOf(t, high);
  if (comment == nullptr) return NoComment(t);
  Append("\"");
  Append(Text(comment, size_t(high) + 1));
  Append("\"");
}

void SetComment() {
  Head("SetComment ");
  PulTarget t;
  if (ExtractPulTarget(t)) {
    TextArgument text = "";
    if (!ReadText(text)) return;
    int high = 0;
    char* comment = CommentOf(t, high);
    if (comment == nullptr) return NoComment(t);
    StoreText(t, comment, high, text);
  }
  UpdateParameters_TreeProcs();
}

// The amplifier takes no vavar type in this build: the keyword is checked and acknowledged.
void SetVavarMode() {
  Head("SetVavarMode ");
  char word[16] = "";
  if (!ReadName(word, 15, "the keyword")) return;
  for (const char* keyword : {"NOPULSE", "SINGLE", "DOUBLE", "RAMP", "SERIES", "NOISE"}) {
    if (SameWord(Text(word, sizeof word), keyword)) {
      Append("Done");
      return;
    }
  }
  Append("the keyword takes NOPULSE, SINGLE, DOUBLE, RAMP, SERIES or NOISE, not \"" +
         std::string(Text(word, sizeof word)) + "\"");
  Error_BatchComm = SyntaxError_BatchComm;
}

// ---- sequence blocks ------------------------------------------------------------------------------

// This machine's byte order, as the block's flag states it: 1 little-endian, 0 big-endian.
constexpr int32_t kNativeOrder = std::endian::native == std::endian::little ? 1 : 0;

// The block buffer: the decoded file record, then its memory form (the larger of the two).
alignas(8) char TempBuffer_TSCommProcs[LineCapacity_BatchComm] = {};

// A resolved pool path: the record of the level (nullptr for level 0, which addresses none).
struct PoolTarget {
  StimulationRecord* sequence = nullptr;
  StimChannelRecord* channel = nullptr;
  StimSegmentRecord* segment = nullptr;
  int32_t level = 0;
  void* target = nullptr;
};

bool ExtractPoolTarget(PoolTarget& t) {
  int32_t index[3] = {};
  const char* const names[3] = {"the sequence's number", "the channel's number",
                                "the segment's number"};
  for (int32_t k = 0; k < 3; ++k)
    if (!GetNextNumber_BatchComm(index[k], 1, 2147483647, names[k])) return false;
  if (!GetNextNumber_BatchComm(t.level, 0, 3, "the level")) return false;
  auto child = [](void* parent, int32_t n) {
    return parent != nullptr && n <= Entries_Tree(parent) ? Get_Tree(parent, n) : nullptr;
  };
  void* root = PgfPoolTree_PgfBase != nullptr ? PgfPoolRoot_PgfBase : nullptr;
  t.sequence = static_cast<StimulationRecord*>(child(root, index[0]));
  t.channel = static_cast<StimChannelRecord*>(child(t.sequence, index[1]));
  t.segment = static_cast<StimSegmentRecord*>(child(t.channel, index[2]));
  void* const byLevel[4] = {nullptr, t.sequence, t.channel, t.segment};
  t.target = byLevel[t.level];
  if (t.target == nullptr) {
    // The first step of the path that is not there, with what there is.
    const auto count = [](void* parent) { return parent != nullptr ? Entries_Tree(parent) : 0; };
    const auto path = [&](int32_t depth) {
      std::string p = "sequence " + std::to_string(index[0]);
      if (depth >= 2) p = "channel " + std::to_string(index[1]) + " of " + p;
      return p;
    };
    if (t.level == 0)
      Append("level 0 addresses no record; the levels are 1 (sequence) to 3 (segment)");
    else if (t.sequence == nullptr)
      Append("the sequence pool holds no sequence " + std::to_string(index[0]) + " (it holds " +
             std::to_string(count(root)) + ")");
    else if (t.channel == nullptr)
      Append(path(1) + " has no channel " + std::to_string(index[1]) + " (it has " +
             std::to_string(count(t.sequence)) + ")");
    else
      Append(path(2) + " has no segment " + std::to_string(index[2]) + " (it has " +
             std::to_string(count(t.channel)) + ")");
    Error_BatchComm = RangeError_BatchComm;
    return false;
  }
  return true;
}

// The record's file form: byte order flag, its length in characters and the block as text.
bool SendBlock(void* record, int32_t level) {
  void* image = nullptr;
  if (!RamToFile_StimFile(record, level, image) || image == nullptr) return false;
  const int32_t size = FileBlockSize_StimFile(level);
  Append(kNativeOrder == 1 ? " 1, " : " 0, ");
  Append(std::to_string(2 * size));
  Append(",");
  return CharToBinhex_BatchComm(image, OutputString_BatchComm,
                                int(sizeof OutputString_BatchComm) - 1, size);
}

void GetSeqBlock() {
  Head("GetSeqBlock ");
  PoolTarget t;
  if (!ExtractPoolTarget(t)) return;
  if (!SendBlock(t.target, t.level)) {
    Append("the record of level " + std::to_string(t.level) + " could not be coded");
    Error_BatchComm = RangeError_BatchComm;
  }
}

// Replaces the record with the decoded one field by field; the node keeps its place and
// children.
template <class Record>
void Replace(void* target, const void* converted) {
  *static_cast<Record*>(target) = *static_cast<const Record*>(converted);
}

void SetSeqBlock() {
  Head("SetSeqBlock ");
  PoolTarget t;
  int32_t order = 0, length = 0;
  if (!ExtractPoolTarget(t) || !GetNextNumber_BatchComm(order, 0, 1, "the byte order") ||
      !GetNextNumber_BatchComm(length, 0, LineCapacity_BatchComm - 1, "the block's length"))
    return;
  int32_t count = 0;
  std::memset(TempBuffer_TSCommProcs, 0, sizeof TempBuffer_TSCommProcs);
  if (!GetNextBlock_BatchComm(TempBuffer_TSCommProcs, int(sizeof TempBuffer_TSCommProcs) - 1,
                              count) ||
      count <= 0) {
    Append("the block is missing");
    if (Error_BatchComm == 0) Error_BatchComm = SyntaxError_BatchComm;
    return;
  }
  // Only a whole record of the path's level is taken: a shorter block would leave the rest of
  // the record from whatever the buffer held.
  const int32_t size = FileBlockSize_StimFile(t.level);
  if (count != length || count != 2 * size ||
      std::max(size, RamSizes_Stim[t.level]) > int32_t(sizeof TempBuffer_TSCommProcs)) {
    Append("the block holds " + std::to_string(count) + " characters (its length says " +
           std::to_string(length) + "); a record of level " + std::to_string(t.level) +
           " takes " + std::to_string(2 * size));
    Error_BatchComm = RangeError_BatchComm;
    return;
  }
  BinhexToChar_BatchComm(TempBuffer_TSCommProcs, count);
  if (!FileToRam_StimFile(TempBuffer_TSCommProcs, t.level, size, order != kNativeOrder)) {
    Append("the block is no record of level " + std::to_string(t.level));
    Error_BatchComm = RangeError_BatchComm;
    return;
  }
  switch (t.level) {
    case StimulationLevel_Stim:
      Replace<StimulationRecord>(t.target, TempBuffer_TSCommProcs);
      // A replaced sequence is validated again before it is used; its name may be new.
      t.sequence->Valid = false;
      PoolNamesChanged();
      break;
    case ChannelLevel_Stim: Replace<StimChannelRecord>(t.target, TempBuffer_TSCommProcs); break;
    default: Replace<StimSegmentRecord>(t.target, TempBuffer_TSCommProcs); break;
  }
  State_StimBase.PgfModified = true;
  Append(std::to_string(t.level));
  Append(", Done");
}

// A name of 1 to 31 characters; FALSE with the error code set and the cause told otherwise.
bool ReadSequenceName(char (&name)[32], const char* what) { return ReadName(name, 31, what); }

// Brings a channel of the copy to n segments: the last ones are removed, or copies of the
// source channel's last segment appended.
const char* FitSegments(StimChannelRecord* channel, StimChannelRecord* source, int32_t n) {
  while (Entries_Tree(channel) > n) {
    void* last = Get_Tree(channel, Entries_Tree(channel));
    Delete_Tree(PgfPoolTree_PgfBase, last);
  }
  const int32_t sourceLast = Entries_Tree(source);
  while (Entries_Tree(channel) < n) {
    const int32_t count = Entries_Tree(channel);
    if (sourceLast < 1 ||
        !Copy_Tree(PgfPoolTree_PgfBase, Get_Tree(source, sourceLast), channel, count + 1))
      return "copy_seg_failed";
    if (Entries_Tree(channel) != count + 1) return "seg_not_created";
  }
  return nullptr;
}

// Reads the n durations and voltages (with their optional increments) into the first channel.
const char* ReadSegments(StimulationRecord* copy, int32_t n) {
  auto* channel = static_cast<StimChannelRecord*>(Entries_Tree(copy) >= 1 ? Get_Tree(copy, 1)
                                                                          : nullptr);
  for (int32_t i = 1; i <= n; ++i) {
    const std::string of = " of segment " + std::to_string(i);
    double duration = 0, voltage = 0;
    if (!GetNextReal_BatchComm(duration, ("the duration" + of).c_str())) return "";
    if (duration < 0) {
      Append("the duration" + of + " takes 0 s or more, not " + Number(duration) + " s");
      Error_BatchComm = RangeError_BatchComm;
      return "";
    }
    if (!GetNextReal_BatchComm(voltage, ("the voltage" + of).c_str())) return "";
    // A level the DA cannot play is refused, as the segment's field holds it at the limit.
    if (double limit = 0; channel != nullptr && qm::DacLevelLimit(*channel, limit) &&
                          std::fabs(voltage) > limit) {
      std::string unit(Text(channel->DacUnit, sizeof channel->DacUnit));
      if (!unit.empty() && unit[0] != ' ') unit.insert(0, 1, ' ');
      Append("the voltage" + of + " takes " + Number(-limit) + " to " + Number(limit) + unit +
             ", not " + Number(voltage) + unit);
      Error_BatchComm = RangeError_BatchComm;
      return "";
    }
    auto* segment = static_cast<StimSegmentRecord*>(
        channel != nullptr && i <= Entries_Tree(channel) ? Get_Tree(channel, i) : nullptr);
    if (segment == nullptr) return "seg_not_found";
    segment->Duration = duration;
    segment->Voltage = voltage;
    if (IsNext_BatchComm("Tincr:") &&
        !GetNextReal_BatchComm(segment->DeltaTIncrement, ("the duration's increment" + of).c_str()))
      return "";
    if (IsNext_BatchComm("Vincr:") &&
        !GetNextReal_BatchComm(segment->DeltaVIncrement, ("the voltage's increment" + of).c_str()))
      return "";
  }
  return nullptr;
}

void NewSequence() {
  Head("NewSequence ");
  if (Error_BatchComm != 0) return;
  char source[32] = "", name[32] = "";
  double interval = 0;
  int32_t trigger = 0, sweeps = 0, n = 0;
  if (!ReadSequenceName(source, "the source sequence's name") ||
      !ReadSequenceName(name, "the new sequence's name") ||
      !GetNextReal_BatchComm(interval, "the sweep interval") ||
      !GetNextNumber_BatchComm(trigger, 0, 3, "the trigger mode") ||
      !GetNextNumber_BatchComm(sweeps, 1, 2147483647, "the number of sweeps") ||
      !GetNextNumber_BatchComm(n, 1, 2147483647, "the number of segments")) {
    if (Error_BatchComm == 0) Error_BatchComm = SyntaxError_BatchComm;
    return;
  }
  if (interval < 0) {
    Append("the sweep interval takes 0 s or more, not " + Number(interval) + " s");
    Error_BatchComm = RangeError_BatchComm;
    return;
  }
  const size_t length = ::strnlen(name, sizeof name);
  if (name[0] == ' ' || name[length - 1] == ' ') {
    Append("illegal_name");
    return;
  }
  StimulationRecord* original = FindSequence(source);
  if (original == nullptr) {
    Append("source_not_found");
    return;
  }
  if (FindSequence(name) != nullptr) {
    Append("target_exists");
    return;
  }
  void* root = PgfPoolRoot_PgfBase;
  const int32_t count = Entries_Tree(root);
  if (!Copy_Tree(PgfPoolTree_PgfBase, original, root, count + 1)) {
    Append("copy_failed");
    return;
  }
  auto* copy = static_cast<StimulationRecord*>(
      Entries_Tree(root) == count + 1 ? Get_Tree(root, count + 1) : nullptr);
  if (copy == nullptr) {
    Append("not_created");
    return;
  }
  Assign_Strings(copy->EntryName, name, int(length) - 1);
  copy->Valid = false;
  copy->SweepInterval = interval;
  copy->NumberSweeps = sweeps;
  copy->TriggerMode = uint8_t(trigger);
  const char* failure = nullptr;
  for (int32_t c = 1; c <= Entries_Tree(copy) && c <= Entries_Tree(original) && !failure; ++c)
    failure = FitSegments(static_cast<StimChannelRecord*>(Get_Tree(copy, c)),
                          static_cast<StimChannelRecord*>(Get_Tree(original, c)), n);
  if (failure == nullptr) failure = ReadSegments(copy, n);
  if (failure == nullptr) {
    bool warnVoltage = false;
    if (!Check_CheckStim(PgfPoolTree_PgfBase, copy, warnVoltage, false, false))
      failure = "not_valid";
  }
  if (failure != nullptr) {
    // The pool is left as it was, so that a corrected retry does not meet its own name.
    void* node = copy;
    Delete_Tree(PgfPoolTree_PgfBase, node);
  } else {
    State_StimBase.PgfModified = true;
  }
  PoolNamesChanged();
  if (failure == nullptr) {
    Append("Done");
  } else if (std::strcmp(failure, "not_valid") == 0) {
    // The check's own message says what the partner has to change.
    Failed(failure, std::string(Text(ErrorMessage_CheckStim, sizeof ErrorMessage_CheckStim)));
  } else {
    Append(failure);
  }
}

// The record's file form, to tell whether a check changed it.
std::vector<char> FileForm(StimulationRecord* sequence) {
  void* image = nullptr;
  if (!RamToFile_StimFile(sequence, StimulationLevel_Stim, image) || image == nullptr) return {};
  const char* bytes = static_cast<const char*>(image);
  return std::vector<char>(bytes, bytes + StimulationFileSize_StimFile);
}

// The check's message, whose lines would end the reply line, as one line.
void CheckFailed() {
  Append("error: \"");
  Append(qm::OneLine(std::string(Text(ErrorMessage_CheckStim, sizeof ErrorMessage_CheckStim))));
  Append("\"");
}

void CheckSequence() {
  Head("CheckSequence ");
  if (Error_BatchComm != 0) return;
  char name[260] = "";
  int32_t count = 0;
  if (!GetNextString_BatchComm(name, count)) return;
  if (count <= 0 || count > 31) {
    Append(count <= 0 ? std::string("the sequence's name is empty")
                      : "the sequence's name has " + std::to_string(count) +
                            " characters, more than the 31 it may hold");
    Error_BatchComm = SyntaxError_BatchComm;
    return;
  }
  StimulationRecord* sequence = FindSequence(name);
  if (sequence == nullptr) {
    Append("the sequence pool holds no sequence \"" + std::string(Text(name, sizeof name)) + "\"");
    Error_BatchComm = RangeError_BatchComm;
    return;
  }
  sequence->Valid = true;
  const std::vector<char> before = FileForm(sequence);
  bool warnVoltage = true;
  if (!Check_CheckStim(PgfPoolTree_PgfBase, sequence, warnVoltage, false, true)) {
    CheckFailed();
    return;
  }
  bool modified = FileForm(sequence) != before;
  bool change = true, changed = false;
  if (!CheckSampleInterval_CheckStim(sequence, false, change, changed)) {
    CheckFailed();
    return;
  }
  modified = modified || changed;
  if (modified) State_StimBase.PgfModified = true;
  // A sequence whose series the start would refuse does not pass.
  if (const std::string refusal = StartRefusal_Continuous(sequence); !refusal.empty()) {
    Append("error: \"" + qm::OneLine(refusal) + "\"");
    return;
  }
  Append(modified ? "Modified" : "Passed");
  InitAll_PgfBase(GetCurrentSequence_PgfDialog(), true, false);
  if (Dialog_PgfDialog.Open) Update_ModDialog(&Dialog_PgfDialog);
}

// Both lists go to the notebook and send no reply.
void ListEvents() { ListToNotebook_MarkerProcs(nullptr, false); }
void ListMarkers() { ListToNotebook_MarkerProcs(nullptr, true); }

// Locks the user out: the main event filter drops mouse and key events and quitting is refused.
// A second lock keeps the menu state saved by the first, so unlocking gives the user's menus
// back rather than the all-disabled ones.
void DisableUserActions() {
  // Pending configuration changes are applied before the window closes under the user.
  if (Dialog_SetupDialog.Open) (void)ExitDialog_SetupDialog();
  (void)qm::IOControlsFrame.toOsci();
  State_StimBase.UserActionsDisabled = true;
  State_StimBase.SetupReadOnly = true;
  if (!SavedMenusValid_TSCommProcs) {
    DisableAll_ModMenus(SavedMenus_TSCommProcs, false, true);
    SavedMenusValid_TSCommProcs = true;
  }
}

void EnableUserActions() {
  if (SavedMenusValid_TSCommProcs) {
    SavedMenusValid_TSCommProcs = false;
    ReEnableAll_ModMenus(SavedMenus_TSCommProcs, true);
  }
  State_StimBase.UserActionsDisabled = false;
  SetupReadOnly_FileIO();
}

// ---- the imaging application's messages ----------------------------------------------------

constexpr int32_t kMaxCount = 2147483647;

// Reverses the bytes of each of the first n 4-byte values of the block buffer.
void SwapValues(int64_t n) {
  SwapByte4Array_Bytes(TempBuffer_TSCommProcs, TempBuffer_TSCommProcs, n);
}

// Takes the block that ends the line into the block buffer and decodes it: the stated length
// must be the characters taken, and `values` 4-byte values must lie within the decoded bytes.
// FALSE (the error code set where the reply is an error) otherwise. An empty or too long block
// leaves the reply head alone.
bool TakeBlock(int32_t order, int32_t length, int64_t values) {
  int32_t count = 0;
  std::memset(TempBuffer_TSCommProcs, 0, sizeof TempBuffer_TSCommProcs);
  if (!GetNextBlock_BatchComm(TempBuffer_TSCommProcs, int(sizeof TempBuffer_TSCommProcs) - 1,
                              count) ||
      count <= 0) {
    Append("the block is missing");
    if (Error_BatchComm == 0) Error_BatchComm = SyntaxError_BatchComm;
    return false;
  }
  // The values are checked against the block before a byte of it is touched: the counts come
  // from the other program and the buffer holds only what the block decodes to.
  if (count != length || values > int64_t(count / 2) / 4) {
    Append("the block holds " + std::to_string(count) + " characters (its length says " +
           std::to_string(length) + ") for " + std::to_string(values) + " values of 4 bytes");
    Error_BatchComm = RangeError_BatchComm;
    return false;
  }
  BinhexToChar_BatchComm(TempBuffer_TSCommProcs, count);
  if (order != kNativeOrder) SwapValues(values);
  return true;
}

void AppendResult(bool ok, const char* reason, size_t capacity) {
  if (ok) {
    // Done, and what it left undone (its trees not stored).
    Append("Done");
    if (!Text(reason, capacity).empty()) {
      Append(", ");
      Append(Text(reason, capacity));
    }
  } else {
    Append("failed (");
    Append(Text(reason, capacity));
    Append(")");
  }
}

void ImagingGetVersion() {
  int32_t major = 0, minor = 0;
  ImagingGetVersion_Photometry(major, minor);
  Head("ImagingGetVersion");
  Append(std::to_string(major) + ", " + std::to_string(minor));
}

void ImagingReplyToGetVersion() {
  int32_t major = 0, minor = 0;
  if (GetNextNumber_BatchComm(major, 0, kMaxCount, "the major version") &&
      GetNextNumber_BatchComm(minor, 0, kMaxCount, "the minor version")) {
    if (Settings_Setup.ImagingKind != 0) OzvaneCheckVersion_Photometry(major, minor);
    return;
  }
  Head("ImagingGetVersion");
  Error_BatchComm = SyntaxError_BatchComm;
}

void ImagingSetSeriesROI() {
  Head("ImagingSetSeriesROI ");
  int32_t group = 0, series = 0, offline = 0, rois = 0, offset = 0, count = 0, order = 0,
          length = 0;
  if (!GetNextNumber_BatchComm(group, 0, kMaxCount) ||
      !GetNextNumber_BatchComm(series, 0, kMaxCount) ||
      !GetNextNumber_BatchComm(offline, 0, 1) || !GetNextNumber_BatchComm(rois, 0, 6) ||
      !GetNextNumber_BatchComm(offset, 0, kMaxCount) ||
      !GetNextNumber_BatchComm(count, 0, kMaxCount) || !GetNextNumber_BatchComm(order, 0, 1) ||
      !GetNextNumber_BatchComm(length, 0, LineCapacity_BatchComm - 1))
    return;
  if (!TakeBlock(order, length, count)) return;
  std::vector<float> values(size_t(count) + 1);
  std::memcpy(values.data(), TempBuffer_TSCommProcs, size_t(count) * 4);
  char reason[129] = "";
  const bool ok = ImagingSetSeriesROI_Photometry(group, series, offline == 1, rois, offset, count,
                                                 values.data(), reason, 128);
  AppendResult(ok, reason, sizeof reason);
}

void ImagingSetHisto() {
  Head("ImagingSetHisto ");
  int32_t group = 0, series = 0, total = 0, start = 0, perSweep = 0, count = 0, width = 0,
          bins = 0, order = 0, length = 0;
  double range = 0;
  if (!GetNextNumber_BatchComm(group, 0, kMaxCount) ||
      !GetNextNumber_BatchComm(series, 0, kMaxCount) ||
      !GetNextNumber_BatchComm(total, 1, kMaxCount) ||
      !GetNextNumber_BatchComm(start, 0, kMaxCount) ||
      !GetNextNumber_BatchComm(perSweep, 1, kMaxCount) ||
      !GetNextNumber_BatchComm(count, 1, kMaxCount) ||
      !GetNextNumber_BatchComm(width, 1, kMaxCount) ||
      !GetNextNumber_BatchComm(bins, 1, kMaxCount) || !GetNextReal_BatchComm(range) ||
      !GetNextNumber_BatchComm(order, 0, 1) ||
      !GetNextNumber_BatchComm(length, 0, LineCapacity_BatchComm - 1))
    return;
  const int64_t values = int64_t(count) * int64_t(bins);
  if (!TakeBlock(order, length, values)) return;
  std::vector<int32_t> counts(size_t(values) + 1);
  std::memcpy(counts.data(), TempBuffer_TSCommProcs, size_t(values) * 4);
  char reason[129] = "";
  const bool ok = ImagingSetHisto_Photometry(group, series, total, start, perSweep, count, width,
                                             bins, range, counts.data(), reason, 128);
  AppendResult(ok, reason, sizeof reason);
}

void ImagingSetSeqROI() {
  Head("ImagingSetSeqROI ");
  char name[32] = "";
  int32_t rois = 0;
  if (!ReadName(name, 31, "the sequence's name")) return;
  if (!GetNextNumber_BatchComm(rois, 0, kMaxCount, "the number of ROIs")) {
    Error_BatchComm = SyntaxError_BatchComm;
    return;
  }
  StimulationRecord* sequence = FindSequence(name);
  if (sequence == nullptr) {
    Append("not_found");
    return;
  }
  if (Settings_Setup.ImagingKind == 0) {
    Append("failed (imaging is off)");
    return;
  }
  Append(ImagingSetSeqROI_Photometry(sequence, rois)
             ? "Done"
             : "failed (the sequence has no imaging channel)");
}

void ImagingSetRange() {
  double range = 0;
  if (GetNextReal_BatchComm(range, "the range")) {
    ImagingSetRoiRange_Photometry(range);
    return;
  }
  Head("ImagingSetRange ");
  Error_BatchComm = SyntaxError_BatchComm;
}

// A real argument as a whole number, rounded and held within 32 bits.
int32_t Whole(double value) {
  if (!(value == value)) return 0;
  return int32_t(std::lround(std::clamp(value, -2147483648.0, 2147483647.0)));
}

// A sequence whose imaging part changed is valid as its checks now find it: one refused
// while it had the part may run again without it, and the reverse (the editor's check sees
// only the sequence it shows).
void Rechecked(StimulationRecord* sequence) {
  bool warn = false;
  (void)Check_CheckStim(PgfPoolTree_PgfBase, sequence, warn, false, false);
}

// Reads the named sequence and its imaging parameters: FALSE with the error code set for a
// missing name, with "not_found" replied for an unknown sequence.
bool ImagingSequence(char (&name)[32], StimulationRecord*& sequence,
                     ImagingParams_PhotometryPgf& params) {
  if (!ReadName(name, 31, "the sequence's name")) return false;
  sequence = FindSequence(name);
  if (sequence == nullptr || !GetImagingParameters_PhotometryPgf(sequence, false, params)) {
    Append("not_found");
    return false;
  }
  return true;
}

void ImagingPrimeSeq() {
  Head("ImagingPrimeSeq ");
  char name[32] = "";
  StimulationRecord* sequence = nullptr;
  ImagingParams_PhotometryPgf p;
  if (!ImagingSequence(name, sequence, p)) return;
  bool wavelengths = false;
  for (;;) {
    char token[256] = "";
    int32_t n = 0;
    if (!GetNextString_BatchComm(token, n) || n <= 0) break;
    double value = 0;
    if (!GetNextReal_BatchComm(value, ("the value of " + std::string(Text(token, sizeof token)))
                                          .c_str()))
      return;
    const auto is = [&](const char* key) {
      return EqualCap_Strings(token, n - 1, key, int(std::strlen(key)) - 1);
    };
    if (is("WL1=")) p.W1 = value, wavelengths = true;
    else if (is("WL2=")) p.W2 = value, wavelengths = true;
    else if (is("WL3=")) p.W3 = value, wavelengths = true;
    else if (is("SWT=")) p.StartWait = value;
    else if (is("ET1=")) p.Exposure1 = value;
    else if (is("ET2=")) p.Exposure2 = value;
    else if (is("ET3=")) p.Exposure3 = value;
    else if (is("ROT=")) p.Readout = value;
    else if (is("CT=")) p.CycleTime = value;
    else if (is("AL=")) p.Adapt = Whole(value) == 1;
    else if (is("RP=")) p.Cycles = Whole(value);
    else if (is("BIN=")) p.Binning = Whole(value);
    else if (is("ROWS=")) p.Rows = Whole(value);
    else if (is("ROI=")) p.RoiCount = Whole(value);
    else if (is("RANGE=")) ImagingSetRoiRange_Photometry(value);
    else {
      Append("no parameter \"" + std::string(Text(token, sizeof token)) +
             "\"; the parameters are WL1=, WL2=, WL3=, SWT=, ET1=, ET2=, ET3=, ROT=, CT=, AL=, "
             "RP=, BIN=, ROWS=, ROI= and RANGE=");
      Error_BatchComm = SyntaxError_BatchComm;
      return;
    }
  }
  if (p.Exposure1 == 0 && p.Exposure2 == 0 && p.Exposure3 == 0) {
    // Taken out also with imaging off: what a sequence gained on an imaging rig goes again.
    RemoveImaging_PhotometryPgf(sequence);
    State_StimBase.PgfModified = true;
    Rechecked(sequence);
    Append("Done");
    return;
  }
  // Without a camera to trigger the layout would put its outputs wherever the imaging
  // settings point, the stimulus output among them.
  if (Settings_Setup.ImagingKind == 0 && !Settings_Setup.Pemvar) {
    Append("failed (imaging is off)");
    return;
  }
  bool ok = SetImagingParameters_PhotometryPgf(sequence, p, wavelengths, false);
  if (ok) {
    char reason[257] = "";
    ok = ExpandImaging_PhotometryPgf(sequence, reason, 256);
  }
  if (ok) State_StimBase.PgfModified = true;
  Rechecked(sequence);
  Append(ok ? "Done" : "failed");
}

void ImagingGetParams() {
  Head("ImagingGetParams ");
  char name[32] = "";
  StimulationRecord* sequence = nullptr;
  ImagingParams_PhotometryPgf p;
  if (!ImagingSequence(name, sequence, p)) return;
  std::string reply = "\"" + std::string(name) + "\",";
  for (double v : {p.W1, p.W2, p.W3, p.Exposure1, p.Exposure2, p.Exposure3, p.Readout,
                   p.CycleTime}) {
    char text[32] = "";
    Scientific_Decode(v, text, 12);
    reply += text;
    reply += ",";
  }
  reply += std::string(p.Adapt ? "1" : "0") + "," + std::to_string(p.Cycles) + "," +
           std::to_string(p.Binning) + "," + std::to_string(p.Rows) + "," +
           std::to_string(p.RoiCount);
  Append(reply);
}

void ImagingSetOverlapReadout() {
  int32_t on = 0;
  if (!GetNextNumber_BatchComm(on, 0, 1)) {
    StartReply_BatchComm("ImagingSetOverlapReadout failed");
    return;
  }
  StartReply_BatchComm("ImagingSetOverlapReadout " + std::to_string(on) + ", Done");
  DoEnableOverlapReadout_PhotometryPgf(on == 1);
}

void ImagingUpdateBinningModes() {
  int32_t count = 0;
  if (!GetNextNumber_BatchComm(count, 0, 5)) return;
  StartReply_BatchComm("ImagingUpdateBinningModes " + std::to_string(count) + ", Done");
  for (int32_t i = 0; i < count; ++i) {
    char label[256] = "";
    int32_t n = 0;
    if (GetNextString_BatchComm(label, n) && n > 0)
      SetBinningLabel_PhotometryPgf(i, label, std::min(n, int32_t(7)));
  }
  UpdateBinningModes_PhotometryPgf(count);
}

using Handler = void (*)();
struct Word {
  string_view word;
  Handler handler;
};

const Word kWords[] = {
    {"ExecuteProtocol ", ExecuteProtocol}, {"SelectSequence ", SelectSequence},
    {"ExecuteSequence ", ExecuteSequence}, {"DeleteSequence ", DeleteSequence},
    {"HardwareAccess ", HardwareAccess},   {"ListProtocols", ListProtocols},
    {"ListSequences", ListSequences},      {"SavePgfPool", SavePgfPool},
    {"GetVersion", GetVersion},            {"GetMarker ", GetMarker},
    {"ListEvents", ListEvents},            {"ListMarkers", ListMarkers},
    {"DisableUserActions", DisableUserActions}, {"EnableUserActions", EnableUserActions},
    {"GetTarget", GetTarget},                 {"SetTarget ", SetTarget},
    {"GetChildren ", GetChildren},            {"GetLabel ", GetLabel},
    {"SetLabel ", SetLabel},                  {"GetComment ", GetComment},
    {"SetComment ", SetComment},              {"SetVavarMode ", SetVavarMode},
    {"NewSequence ", NewSequence},            {"CheckSequence ", CheckSequence},
    {"GetSeqBlock ", GetSeqBlock},            {"SetSeqBlock ", SetSeqBlock},
    {"SetMarkerGeneral ", SetMarkerGeneral},  {"SetMarkerSolutionIndex ", SetMarkerSolutionIndex},
    {"SetMarkerSolutionValue ", SetMarkerSolutionValue},
    {"ImagingGetVersion", ImagingGetVersion},
    {"Reply_ImagingGetVersion ", ImagingReplyToGetVersion},
    {"ImagingSetSeriesROI ", ImagingSetSeriesROI},
    {"ImagingSetHisto ", ImagingSetHisto},
    {"ImagingSetSeqROI ", ImagingSetSeqROI},
    {"ImagingSetRange ", ImagingSetRange},
    {"ImagingPrimeSeq ", ImagingPrimeSeq},
    {"ImagingGetParams ", ImagingGetParams},
    {"ImagingSetOverlapReadout ", ImagingSetOverlapReadout},
    {"ImagingUpdateBinningModes ", ImagingUpdateBinningModes},
};

}  // namespace

void NotifyExternal_TSCommProcs() {
  if (!Settings_Setup.BatchCommSync || !FileOpen()) return;
  const std::string line = "TargetSelected  " + CurrentTarget();
  (void)WriteToOutFile_TSCommIO(-1, line.c_str(), int(line.size()) - 1, true);
}

void Command_TSCommProcs() {
  // A failing handler keeps the reply it wrote so far (its head at least): the error reply
  // puts the error word in front of it, so the partner sees which command failed and where.
  for (const Word& w : kWords) {
    if (IsCommand_BatchComm(int32_t(w.word.size()), w.word.data())) {
      w.handler();
      return;
    }
  }
  Error_BatchComm = NotFound_BatchComm;
}

void InitModule_TSCommProcs() {
  SavedMenus_TSCommProcs = 0;
  SavedMenusValid_TSCommProcs = false;
}

namespace qm {

std::string AwaitRunEnd(std::string_view what) {
  const StateRecord& st = State_StimBase;
  const auto ending = [&st] {
    return (st.AcquiringSeries || st.ExecutingProtocol) && (st.RunState == 3 || st.RunState == 4);
  };
  if (!ending()) return std::string();
  // A sweep waiting for its trigger may wait for as long as no trigger comes.
  while (ending() && !InAcquireSeq_13 && !ExecutingEvent_9 && !Terminated_MacEnv &&
         !WaitsForTrigger_StimRun()) {
    CallGlobalFilter_ModDialogLoop(0);  // the run's own pass, as the main loop makes it
    (void)Poll_ModDialogLoop();         // the user's input: a Break ends a Stop's wait at once
    Mach_Sleep(0.0005);
  }
  if (st.RunState >= 5 || Terminated_MacEnv)
    return "Cannot " + std::string(what) + ": the program is ending";
  if (!ending()) return std::string();
  return "Cannot " + std::string(what) + " while a " + (st.RunState == 4 ? "Break" : "Stop") +
         " of the running " + (st.ExecutingProtocol ? "protocol" : "series") +
         " is served; ask again once it has ended";
}

}  // namespace qm

qm::LineStarts::LineStarts() {
  lineStarted_ = {};
  qm::WatchStarts({WatchProtocol, WatchSeries});
}

qm::LineStarts::~LineStarts() {
  qm::WatchStarts({});
  lineStarted_ = {};
}

std::string qm::LineStarts::Refused() const {
  const Refusal& r = lineStarted_.refused;
  if (r.cause.empty()) return std::string();
  return r.word + ": " + qm::OneLine(r.cause);
}

std::string qm::LineStarts::NotStored() const {
  return lineStarted_.sequence != nullptr ? NotStoredCause(lineStarted_.sequence) : std::string();
}

std::string qm::LineStarts::Demo() const {
  return lineStarted_.sequence != nullptr ? DemoNotice() : std::string();
}

void qm::LineStarts::TellLaterStop(std::string_view head) const {
  if (!lineStarted_.protocol || !State_StimBase.ExecutingProtocol) return;
  char line[LineCapacity_BatchComm] = "";
  AddPrefix_BatchComm(head.data(), int(head.size()) - 1, line, int(sizeof line) - 1);
  runHead = Text(line, sizeof line);
  runConnection = Channel_BatchComm.AddressIndex;
  qm::TellRunStop(RunStopped);
}
