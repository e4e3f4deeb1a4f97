#include "TSComm.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Amplifier.h"
#include "BatchComm.h"
#include "CheckStim.h"
#include "ControlState.h"
#include "DataTreeRecords.h"
#include "Decode.h"
#include "Display.h"
#include "EncodeNext.h"
#include "IOBase.h"
#include "IOControls.h"
#include "LoginLink.h"
#include "ModDialog.h"
#include "ModDialogLoop.h"
#include "ModalWork.h"
#include "OpenSet.h"
#include "PgfBase.h"
#include "PgfProcs.h"
#include "ProtMacros.h"
#include "RealTime.h"
#include "StimGen.h"
#include "StimRun.h"
#include "StimRecords.h"
#include "Tree.h"
#include "TreeTools.h"
#include "Photometry.h"
#include "RemoteHooks.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TSCommIO.h"
#include "TSCommProcs.h"
#include "TermIO.h"

double KeyTimeout_TSComm = 0;
uint16_t LoginKey_TSComm = 0;
int32_t TargetConnection_TSComm = 0;
bool ShutdownDone_TSComm = false;

namespace {

// The end-of-communication handler ran during the current batch step.
bool endHandled_ = false;

// Set while the program requires a login that has not been given; the program's command set
// then answers every line itself.
bool NoLogin() { return State_StimBase.RemoteFlag; }

void EndOfCommunication() {
  if (!NoLogin()) State_StimBase.BatchActive = false;
  endHandled_ = true;
  // The communication ends with the program: nothing is asked about the imaging link, which
  // ends with it (a question would hold the program, and the folder's lock, after the partner
  // was told the end is done).
  if (EndsProgram_BatchComm() && !NoLogin()) return;
  ImagingTerminated_Photometry();
}

void ShutdownProgram() {
  if (NoLogin()) return;
  // Shutdown ends the communication too; its handler has run for that already.
  if (!endHandled_) EndOfCommunication();
  ShutdownDone_TSComm = true;
  qm::ProgramEnd();
}

}  // namespace

namespace qm {
ProgramEndProc ProgramEnd = Terminate_ModDialogLoop;
void SetProgramEnd(ProgramEndProc end) { ProgramEnd = end != nullptr ? end : Terminate_ModDialogLoop; }
void ResetProgramEnd() { ProgramEnd = Terminate_ModDialogLoop; }
}  // namespace qm

void InitModules_TSComm() {
  KeyTimeout_TSComm = 0;
  LoginKey_TSComm = 0;
  TargetConnection_TSComm = 0;
  ShutdownDone_TSComm = false;
  endHandled_ = false;
  InitModule_BatchComm();
  InitModule_TSCommIO();
  InitModule_TSCommProcs();
  // The lower layers reach the channel through these.
  qm::InstallBatchHooks();
  // The sweep road reads the traces of slave programs after every sweep.
  qm::SweepRoad().ReadExternalTraces = [](bool stored) {
    const AcquisitionDescriptor& a = AqDescr_StimRun;
    return ReadExternalTraces_TSCommIO(a.Series, a.Sweep, a.FileStimulation, stored);
  };
  qm::SweepRoad().CloseExternal = Close_TSCommIO;
  // While the channel runs, its two files are the program's: no file of the user's replaces
  // them.
  qm::AddHeldFileSource([](std::vector<qm::HeldFile>& held) {
    if (!Running_BatchComm()) return;
    const auto name = [](const char (&path)[256]) { return std::string(path, strnlen(path, 256)); };
    held.push_back({"batch channel's input", name(InFile_BatchComm)});
    held.push_back({"batch channel's output", name(OutFile_BatchComm)});
  });
}

bool Startup_TSComm() {
  SettingsRecord& s = Settings_Setup;
  KeyTimeout_TSComm = 0;
  // Files the partner names are opened only where the user's paths led at this moment.
  RememberFolders_TSCommIO();
  if (!s.BatchCommPolling) {
    s.BatchCommAddresses = 0;
    s.BatchCommTarget = 0;
  } else if (s.BatchCommKind == 2) {
    s.BatchCommTarget = 0;
  } else if (s.BatchCommTarget == 0) {
    s.BatchCommTarget = 1;
  }
  const bool sender = s.BatchCommKind == 2;
  // The files lie in the batch folder (its text is put directly in front of their names), or
  // in the application's folder.
  char folder[256] = "";
  Assign_Strings(folder, s.BatchCommPath);
  if (folder[0] == 0) Assign_Strings(folder, ApplHomePath_StimBase[0] != 0 ? ApplHomePath_StimBase
                                                                           : DefaultDir_IOBase);
  Assign_Strings(InFile_BatchComm, folder);
  Concat_Strings(InFile_BatchComm, sender ? "ZorvBatch.Out" : "ZorvBatch.In");
  Assign_Strings(OutFile_BatchComm, folder);
  Concat_Strings(OutFile_BatchComm, sender ? "ZorvBatch.In" : "ZorvBatch.Out");
  const int32_t connections = int32_t(s.BatchCommAddresses) + 1;
  int32_t region = sender ? 0 : int32_t(s.BatchCommTarget) - 1;
  if (connections == 1) region = 0;
  TargetConnection_TSComm = region;
  const bool ok = Startup_BatchComm(sender, s.BatchCommPolling, connections, region);
  std::string line;
  if (ok) {
    line = "Batch processing started as ";
    line += sender ? "sender" : "receiver";
    if (s.BatchCommPolling) line += ", polling";
    if (connections > 1) {
      line += ", connections = " + std::to_string(connections);
      line += ", target = " + std::to_string(region + 1);
    }
    line += ".";
  } else if (AwaitsPartner_BatchComm()) {
    line = "Batch processing waits for the partner's file \"" + std::string(InFile_BatchComm) +
           "\".";
  } else {
    line = "Batch processing failed to start.";
  }
  WriteLine_TermIO(line);
  return ok;
}

void Activate_TSComm() {
  if (Settings_Setup.BatchCommKind != 0) {
    State_StimBase.BatchActive = true;
    if (Startup_TSComm()) (void)Process_TSComm();
  } else {
    Close_TSComm();
    WriteLine_TermIO("Batch processing stopped.");
  }
  UpdateBatchComm_Amplifier();
  WriteLn_TermIO();
}

void Close_TSComm() {
  Shutdown_BatchComm();
  State_StimBase.BatchActive = false;
}

bool Process_TSComm() {
  // The data-file work deferred by a line waits while a prompt at the screen waits for the
  // user: the work that asked may hold the open set.
  if (!qm::dialog::ServesAPrompt()) {
    if (UpdateFilePending_TSCommIO) UpdateDataFile_TSCommIO();
    if (CloseFilePending_TSCommIO) CloseDataFile_TSCommIO();
  }
  endHandled_ = false;
  return Process_BatchComm(Process_TSCommands, ShutdownProgram, EndOfCommunication);
}

bool Running_TSComm() { return Running_BatchComm(); }


// ---- the program's command set ------------------------------------------------------------------

namespace {

using std::string;
using std::string_view;

string_view Text(const char* text, size_t capacity) {
  return string_view(text, ::strnlen(text, capacity));
}

// The whole reply, without the reply prefix.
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

bool IsWord(string_view word) { return IsCommand_BatchComm(int32_t(word.size()), word.data()); }

// The state word: what the program is busy with, the most telling first.
string QueryWord() {
  const StateRecord& st = State_StimBase;
  const bool waiting = st.RunState == qm::kRunWait;
  if (st.RunState >= qm::kRunTerminate) return "Query_Quitting";
  if (st.AcquiringSeries) {
    if (WaitingForTrigger_ControlDialog) return "Query_Aq_WaitTrig";
    return waiting ? "Query_Aq_Waiting" : "Query_Acquiring";
  }
  if (st.ExecutingProtocol) return waiting ? "Query_Ex_Waiting" : "Query_Executing";
  if (RecordingActive_ModDialog) return "Query_Recording";
  if (PlaybackActive_MacrosTools) return "Query_Playback";
  if (st.RunningTask) return waiting ? "Query_Ru_Waiting" : "Query_Running";
  if (st.RemoteFlag) return "Query_NoLogin";
  if (st.TestVavarMode > 0 && Settings_Setup.TestVavarMode != 0) return "Query_TestVavar";
  return "Query_Idle";
}

// A fresh login key, valid for 60 s. It comes from the system's random source: a key derived
// from the clock could be reproduced by anyone who knows roughly when it was handed out, and
// the program's own random generator stays untouched.
void NewLoginKey() {
  std::random_device source;
  LoginKey_TSComm = uint16_t(source() % 65336u);
  KeyTimeout_TSComm = GetTime_RealTime() + 60.0;
  StartReply_BatchComm("GetLoginKey " + std::to_string(LoginKey_TSComm));
}

// The credential coding: two characters per byte (low, then high four bits, each plus 64), the
// bytes XORed with the key as 16-bit little-endian words.
void Decrypt(char* text, size_t capacity) {
  const size_t count = std::min<size_t>(::strnlen(text, capacity), 127);
  const size_t length = (count + 1) / 2;
  for (size_t i = 0; i < length; ++i) {
    const int low = uint8_t(text[2 * i]) - 64;
    const int high = 2 * i + 1 < count ? uint8_t(text[2 * i + 1]) - 64 : 0;
    uint8_t byte = uint8_t((low + 16 * high) & 0xFF);
    byte ^= (i % 2 == 0) ? uint8_t(LoginKey_TSComm & 0xFF) : uint8_t(LoginKey_TSComm >> 8);
    text[i] = char(byte);
  }
  std::fill(text + length, text + capacity, char(0));
}

void Wipe(char* text, size_t capacity) {
  volatile char* p = text;
  for (size_t i = 0; i < capacity; ++i) p[i] = 0;
}

void DoLogin() {
  if (Error_BatchComm != 0) return;
  if (GetTime_RealTime() > KeyTimeout_TSComm) {
    StartReply_BatchComm("Login invalid");
    return;
  }
  char user[129] = "", password[129] = "";
  int32_t n = 0;
  const bool complete = GetNextString_BatchComm(user, n) && GetNextString_BatchComm(password, n);
  if (!complete) {
    StartReply_BatchComm("Login  the user's name and the password are to be given");
    Error_BatchComm = SyntaxError_BatchComm;
  } else {
    Decrypt(user, sizeof user);
    Decrypt(password, sizeof password);
    const bool ok = qm::Login.login(user, int(sizeof user) - 1, password, int(sizeof password) - 1);
    StartReply_BatchComm(ok ? "Login Succeeded" : "Login failed");
  }
  // The credentials live only for the call.
  Wipe(user, sizeof user);
  Wipe(password, sizeof password);
  Wipe(InputString_BatchComm, sizeof InputString_BatchComm);
}

// The last received line and the number it carries, for the protocols and for a routine that
// awaits an answer.
void KeepInput() {
  const string_view input = Text(InputString_BatchComm, sizeof InputString_BatchComm);
  auto keep = [&] {
    // A login line keeps its command word only: its credentials stay nowhere.
    const string_view kept = IsWord("Login ") ? string_view("Login ") : input;
    const size_t n = std::min(kept.size(), sizeof LastInput_TSCommIO - 1);
    std::memcpy(LastInput_TSCommIO, kept.data(), n);
    std::fill(LastInput_TSCommIO + n, LastInput_TSCommIO + sizeof LastInput_TSCommIO, char(0));
  };
  if (CommandWaiting_TSCommIO[0] == 0) {
    keep();
  } else if (!CommandReceived_TSCommIO) {
    keep();
    const string_view waiting = Text(CommandWaiting_TSCommIO, sizeof CommandWaiting_TSCommIO);
    if (input.starts_with(waiting)) CommandReceived_TSCommIO = true;
  }
  const string_view last = Text(LastInput_TSCommIO, sizeof LastInput_TSCommIO);
  if (last.find("error_") != string_view::npos) {
    LastValue_TSCommIO = 0;
    WriteAlertLine_TermIO(" ## Batch Communication ERROR ## ");
    WriteAlertLine_TermIO(" ## \"" + string(last) + "\". ## ");
    return;
  }
  // The first word after the command word that begins with a digit: a time of day or a number.
  size_t at = 0;
  for (;;) {
    while (at < last.size() && last[at] != ' ') ++at;
    while (at < last.size() && last[at] == ' ') ++at;
    if (at >= last.size() || at > 1023) return;
    if (last[at] >= '0' && last[at] <= '9') break;
  }
  double value = 0;
  const int high = int(sizeof LastInput_TSCommIO) - 1;
  if (TimeToValue_ProtMacros(LastInput_TSCommIO, high, int32_t(at), value)) {
    LastValue_TSCommIO = value;
    return;
  }
  int32_t position = int32_t(at);
  LastValue_TSCommIO = Real_EncodeNext(LastInput_TSCommIO, high, position, value) ? value : 0;
}

// ---- SetValue, SweepInfo, SweepInfoExt ----

void DoSetValue() {
  int32_t index = 0;
  double value = 0;
  if (!GetNextNumber_BatchComm(index, 0, 31, "the value's index") ||
      !GetNextReal_BatchComm(value, "the value"))
    return;
  Settings_Setup.Value[index] = value;
  UpdateValue_IOControls(index);
  StartReply_BatchComm("SetValue  Done");
}

string Real13(double value) {
  char text[32] = "";
  Scientific_Decode(value, text, 13);
  return Text(text, sizeof text).data();
}

bool DataFileOpen() {
  return State_StimBase.CurrTree != nullptr && State_StimBase.CurrTree->DataFile.IsOpen;
}

// The displayed sweep (the sweep the oscilloscope drew last) when it belongs to the open file.
void* DisplayedSweep() {
  void* sweep = State_Display.LastSweep;
  if (sweep == nullptr || State_StimBase.CurrTree == nullptr) return nullptr;
  void* root = GetAncestor_Tree(sweep, GetLevel_Tree(sweep));
  return root == State_StimBase.CurrTree->DataRoot ? sweep : nullptr;
}

string SweepName() {
  const TreeHandle* tree = State_StimBase.CurrTree;
  auto position = [](void* node) { return std::to_string(node ? GetEntry_Tree(node) : 0); };
  if (tree == nullptr) return "0_0_0";
  return position(tree->CurrGroup) + "_" + position(tree->CurrSeries) + "_" +
         position(tree->CurrSweep);
}

void DoSweepInfo(bool extended) {
  StartReply_BatchComm(extended ? "SweepInfoExt " : "SweepInfo ");
  if (!DataFileOpen()) return AppendReply("error_file_not_open");
  void* sweep = DisplayedSweep();
  if (sweep == nullptr) return AppendReply("error_nil");
  string text;
  if (extended) text = QueryWord() + ", " + SweepName();
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    const auto* t = static_cast<const TraceRecord*>(Get_Tree(sweep, i));
    if (extended || i > 1) text += "; ";
    text += std::to_string(t->TraceCount) + ", " + std::to_string(t->DataPoints) + ", " +
            Real13(t->XInterval) + ", " + Real13(t->DataFactor);
    if (extended) {
      text += ", " + Real13(t->RawOffset) + ", " + Real13(t->YRange) + ", " +
              Real13(t->ZeroData) + ", " + std::to_string(t->Data) + ", " +
              std::to_string(t->InterleaveSize) + ", " + std::to_string(t->InterleaveSkip) +
              ", " + std::to_string(t->DataFormat) + ", " + ((t->DataKind & 1) ? "1" : "0") +
              ", " + (t->InTempFile ? "1" : "0");
    } else {
      text += ", " + std::to_string(t->Data);
    }
  }
  AppendReply(text);
}

// ---- SetPGF ----

struct ChannelGroup {
  StimChannelRecord* source;
  int32_t dac, adc;
};

// The next argument must be the keyword (without regard to case).
bool Keyword(const char* word) {
  char token[16] = "";
  int32_t n = 0;
  if (!GetNextString_BatchComm(token, n)) return false;
  return EqualCap_Strings(token, int(sizeof token) - 1, word, int(std::strlen(word)) - 1);
}

bool Name(char (&name)[33]) {
  int32_t n = 0;
  // A name that fills the field was cut: no sequence has it.
  return GetNextString_BatchComm(name, n) && n < int32_t(sizeof name) - 1;
}

bool AppendCopy(StimulationRecord* target, const ChannelGroup& g, int32_t position) {
  const int32_t segments = Entries_Tree(g.source);
  if (segments == 0) {
    StartReply_BatchComm("SetPGF  no segment found");
    return false;
  }
  if (!Copy_Tree(PgfPoolTree_PgfBase, g.source, target, Entries_Tree(target) + 1)) {
    StartReply_BatchComm("SetPGF  channel not created");
    return false;
  }
  auto* copy = static_cast<StimChannelRecord*>(Get_Tree(target, Entries_Tree(target)));
  if (copy == nullptr || Entries_Tree(copy) != segments) {
    StartReply_BatchComm("SetPGF  segment not created");
    return false;
  }
  copy->LinkChannel = position;
  copy->AdcChannel = int16_t(g.adc);
  copy->DacChannel = int16_t(g.dac);
  return true;
}

// Rebuilds the channels of a pool sequence from channels of others. The target changes only
// when the whole line was read and every copy was made; otherwise it keeps its channels.
void DoSetPGF() {
  if (Error_BatchComm != 0) return;
  char name[33] = "";
  if (!Keyword("TARGET=") || !Name(name)) {
    StartReply_BatchComm("SetPGF  the line begins with TARGET= <sequence>");
    Error_BatchComm = SyntaxError_BatchComm;
    return;
  }
  StimulationRecord* target = FindSequence_PgfProcs(name);
  if (target == nullptr) {
    StartReply_BatchComm("SetPGF  target not found");
    return;
  }
  std::vector<ChannelGroup> groups;
  bool failed = false;
  for (;;) {
    const int32_t before = Channel_BatchComm.InIndex;
    char token[16] = "";
    int32_t n = 0;
    if (!GetNextString_BatchComm(token, n)) break;
    Channel_BatchComm.InIndex = before;
    int32_t channel = 0, dac = 0, adc = 0;
    const bool words = Keyword("SOURCE=") && Name(name) && Keyword("CHANNEL=");
    if (!words ||
        !GetNextNumber_BatchComm(channel, 1, std::numeric_limits<int32_t>::max(),
                                 "the channel") ||
        !Keyword("DAC=") || !GetNextNumber_BatchComm(dac, 0, 32767, "the DA") ||
        !Keyword("ADC=") || !GetNextNumber_BatchComm(adc, 0, 32767, "the AD")) {
      if (Error_BatchComm == 0)
        StartReply_BatchComm("SetPGF  each channel is given as SOURCE= <sequence> CHANNEL= <n> "
                             "DAC= <n> ADC= <n>");
      Error_BatchComm = SyntaxError_BatchComm;
      failed = true;
      break;
    }
    StimulationRecord* source = FindSequence_PgfProcs(name);
    if (source == nullptr) {
      StartReply_BatchComm("SetPGF  source not found");
      failed = true;
      break;
    }
    auto* record = static_cast<StimChannelRecord*>(Get_Tree(source, channel));
    if (record == nullptr) {
      StartReply_BatchComm("SetPGF  channel not found");
      failed = true;
      break;
    }
    groups.push_back({record, dac, adc});
    if (groups.size() > 64) {  // more channels than any sequence can hold
      StartReply_BatchComm("SetPGF  more than the 64 channels a sequence can hold");
      Error_BatchComm = RangeError_BatchComm;
      failed = true;
      break;
    }
  }
  if (!failed && groups.empty()) {
    StartReply_BatchComm("SetPGF  no channel is given (SOURCE= <sequence> CHANNEL= <n> DAC= <n> "
                         "ADC= <n>)");
    Error_BatchComm = SyntaxError_BatchComm;
    failed = true;
  }
  if (!failed) {
    // The copies go behind the old channels first, so a failed copy takes only the new ones
    // away again.
    const int32_t old = Entries_Tree(target);
    int32_t made = 0;
    for (const ChannelGroup& g : groups) {
      if (!AppendCopy(target, g, made + 1)) {
        failed = true;
        break;
      }
      ++made;
    }
    if (failed) {
      for (int32_t i = Entries_Tree(target); i > old; --i) {
        void* node = Get_Tree(target, i);
        Delete_Tree(PgfPoolTree_PgfBase, node);
      }
    } else {
      for (int32_t i = 0; i < old; ++i) {
        void* node = Get_Tree(target, 1);
        Delete_Tree(PgfPoolTree_PgfBase, node);
      }
      bool warn = false;
      if (!Check_CheckStim(PgfPoolTree_PgfBase, target, warn, false, false)) {
        StartReply_BatchComm("SetPGF  invalid");
      } else {
        State_StimBase.PgfModified = true;
        bool change = true, changed = false;
        (void)CheckSampleInterval_CheckStim(target, false, change, changed);
      }
    }
  }
  InvalidateSeq_StimGen();
  UpdateAll_PgfBase();
}

// The command words of the sequence, marker, protocol, data-tree and imaging commands, with the
// imaging application's answer to the version question.
constexpr string_view kProcsWords[] = {
    "CheckSequence ", "DeleteSequence ", "DisableUserActions", "EnableUserActions",
    "ExecuteProtocol ", "ExecuteSequence ", "GetChildren ", "GetComment ", "GetLabel ",
    "GetMarker ", "GetSeqBlock ", "GetTarget", "GetVersion", "HardwareAccess ",
    "ImagingGetParams ", "ImagingGetVersion", "ImagingPrimeSeq ", "ImagingSetHisto ",
    "ImagingSetRange ", "ImagingSetSeriesROI ", "ImagingSetSeqROI ",
    "ImagingSetOverlapReadout ", "ImagingUpdateBinningModes ", "ListEvents", "ListMarkers",
    "ListProtocols", "ListSequences", "SetMarkerGeneral ", "SetMarkerSolutionIndex ",
    "SetMarkerSolutionValue ", "NewSequence ", "SavePgfPool",
    "SelectSequence ", "SetComment ", "SetLabel ", "SetVavarMode ", "SetSeqBlock ", "SetTarget ",
    "Reply_ImagingGetVersion "};

using Handler = void (*)();

struct Word {
  string_view word;
  Handler handler;
};

void LogoutNow() { qm::Login.logout(); }
void VantorParams() { Error_BatchComm = uint8_t(GetVantorParams_Amplifier()); }
void SweepInfoExt() { DoSweepInfo(true); }
void SweepInfoShort() { DoSweepInfo(false); }

// The words handled here, in the order they are tested.
const Word kWords[] = {
    {"Logout", LogoutNow},
    {"CloseWindow ", DoCloseWindow_TSCommIO},
    {"Export ", DoExport_TSCommIO},
    {"FileClosed", DoFileClosed_TSCommIO},
    {"FileOpened ", DoFileOpened_TSCommIO},
    {"FileUpdated", DoFileUpdated_TSCommIO},
    {"GetParameters ", DoGetParameters_TSCommIO},
    {"GetSettings", GetSettings_TSCommIO},
    {"OpenFile ", DoOpenFile_TSCommIO},
    {"OpenOnlineFile ", DoOpenOnlineFile_TSCommIO},
    {"OpenPgfFile ", DoOpenPgfFile_TSCommIO},
    {"OpenProtFile ", DoOpenProtFile_TSCommIO},
    {"SendOfflineAnalysis ", SendOfflineAnalysis_TSCommIO},
    {"SendOnlineAnalysis ", SendOnlineAnalysis_TSCommIO},
    {"SetPGF ", DoSetPGF},
    {"SetValue ", DoSetValue},
    {"SetWindow ", SetWindow_TSCommIO},
    {"ShowWindow ", DoShowWindow_TSCommIO},
    {"SweepInfoExt", SweepInfoExt},
    {"SweepInfo", SweepInfoShort},
};

// The lines the channel does while a prompt at the screen waits for the user's answer: those
// that read what the program holds, and the channel's own. Every other line changes what the
// prompt's answer is about (or what the work that asked it holds) and waits for that answer.
constexpr string_view kReadingWords[] = {
    // the program's command set
    "GetChildren", "GetComment", "GetLabel", "GetMarker", "GetParameters", "GetSeqBlock",
    "GetSettings", "GetTarget", "GetVersion", "ListEvents", "ListMarkers", "ListProtocols",
    "ListSequences", "SweepInfo", "SweepInfoExt",
    // the channel's
    "acknowledged", "ConnectionIdentify", "ConnectionProperties", "Echo", "Get", "GetItemStatus",
    "GetTime", "Heartbeat", "SetSleep", "Started", "Terminated", "Time",
    "WriteHeartbeat", "WriteToTermIO"};

// While the loop serves a prompt's wait, a line that is not a reading one is answered at once
// that it waits for the user's answer, naming the prompt; TRUE when it was so answered.
bool WaitsForThePrompt() {
  if (!qm::dialog::ServesAPrompt()) return false;
  const std::string prompt = qm::platform::PromptWaitedFor();
  if (prompt.empty()) return false;
  string_view word(Command_BatchComm, ::strnlen(Command_BatchComm, sizeof Command_BatchComm));
  while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
  if (word.starts_with("Reply_") || word.starts_with("error_") ||
      std::find(std::begin(kReadingWords), std::end(kReadingWords), word) !=
          std::end(kReadingWords))
    return false;
  StartReply_BatchComm(std::string(word) + " failed: waiting for the user's answer to \"" +
                       prompt + "\"");
  return true;
}

}  // namespace

bool Process_TSCommands() {
  if (IsWord("Query")) {
    WholeReply(QueryWord());
    return true;
  }
  if (WaitsForThePrompt()) return true;
  if (qm::Login.isGLP()) {
    if (IsWord("GetLoginKey")) {
      NewLoginKey();
      return true;
    }
    if (IsWord("Login ")) {
      DoLogin();
      return true;
    }
  }
  if (State_StimBase.RemoteFlag) {
    WholeReply("error_NoLogin");
    return true;
  }
  KeepInput();
  if (IsIndexedCommand_BatchComm("GetVantorParams-")) {
    VantorParams();
    return true;
  }
  for (const string_view word : kProcsWords) {
    if (IsWord(word)) {
      Command_TSCommProcs();
      return true;
    }
  }
  for (const Word& w : kWords) {
    if (IsWord(w.word)) {
      w.handler();
      return true;
    }
  }
  return false;
}
