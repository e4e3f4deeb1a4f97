// protocols/ProtRun.cpp
// The runner's state, the start and stop of a run, the per-pass step and the processing of
// one event.
#include "ProtRun.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Amplifier.h"
#include "Continuous.h"
#include "Events.h"
#include "GapFree.h"
#include "ModDialogLoop.h"
#include "ModDialogUt.h"
#include "ProtASCII.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtMacros.h"
#include "ProtProcs.h"
#include "ProtRunLocal.h"
#include "ProtRunProcs.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimRun.h"
#include "StoreEdits.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

RunRecord Run_5;
SubroutineFrame Stack_6[StackSize_ProtRun];
int32_t StackIndex_8 = 0;
bool DoUpdateRmemb_11 = true;
bool ExecutingEvent_9 = false;
bool AcquiringAD_10 = false;
bool ShowDenoAlert_12 = true;
bool InAcquireSeq_13 = false;

namespace {

std::string loopStatus;

// ---- defaults of the services of the modules above ----------------------------------------
// Each stands in until its module installs the real procedure.

void SetStatus_1(uint8_t runState) { State_StimBase.RunState = runState; }
void SetWait_2(bool on) {
  State_StimBase.RunState = on ? 1 : 0;
  State_StimBase.ProtocolWaiting = on;
}
void Nothing_3() {}
void NothingBool_4(bool) {}
void NothingText_5(const char*) {}
void NothingIO_6(bool, bool, bool, bool) {}
void NothingSolutions_7(bool, bool) {}
void NothingWord_8(int16_t) {}
void NothingEvent_9(ProtocolEventRecord*) {}
bool False_10() { return false; }
bool ExecProtocol_11(int32_t, char* message, int high) {
  if (message != nullptr && high >= 0) Assign_Strings(message, high, "Protocols cannot be started from here.");
  return false;
}
bool Analysis_12(const AnalysisEventParams&) { return true; }
double NoResult_13(int32_t) { return std::numeric_limits<double>::quiet_NaN(); }
bool Marker_14(int32_t, double, const char*, char* reply, int high) {
  if (reply != nullptr && high >= 0) reply[0] = '\0';
  return true;
}
bool SolChanger_15(const SolChangerParams&, char* reply, int high) {
  if (reply != nullptr && high >= 0) reply[0] = '\0';
  return true;
}
void Amplifier_16(const AmplifierParams&) {}
// The amplifier lies below the runner: its parameters are read directly.
bool AmplifierParam_17(int32_t n, double& value, char* line, int high) {
  return GetParamValue_Amplifier(n, value, line, high);
}
void LockIn_18(const LockInEventParams&) {}
void Photometry_19(const PhotometryParams&) {}
void Documentation_20(const PemvarParams&) {}
bool MacroText_21(const char* text, int high) { return ExecuteMacroText_ProtMacros(text, high); }
bool Value_22(ValueParams& params) { return ExecuteValueEvent_ProtMacros(params); }
bool SetDac_23(SetDacParams& params) { return ExecuteSetDacEvent_ProtMacros(params); }
bool ItemValue_24(const char* reference, double& value, bool& numeric, char* message, int high) {
  char text[256] = "";
  return GetItemValue_ProtMacros(reference, qm::kPointerTextHigh, false, true, value, numeric,
                                 text, 255, message, high);
}
bool MacroRunning_39() { return MacroRunning_ProtMacros(); }
// The scanning-probe handler does nothing and refuses, so a run stops at a Korrim event.
bool Secm_25(const KorrimParams&) { return false; }
void NothingLabel_26(const char*, int) {}
// The acquisition's own state, which lies below the runner: read directly, nobody installs it.
bool GapFree_40() { return IsAcquiring_GapFree(); }
bool ContinuousAborted_41() { return Aborted_Continuous(); }
bool ReadTimedOut_42() { return AqDescr_StimRun.ReadTimedOut; }

// The running average while the control window is not there: a count set by a protocol
// stands over the sweep road's.
int32_t ownAverage = 0;
// Without the control window (installed when it is built): the runner keeps its own count.
int32_t RunningAverage_27() { return ownAverage > 0 ? ownAverage : qm::SweepRoad().RunningAverage(); }
void SetRunningAverage_28(int32_t count) { ownAverage = count; }
void NothingSequence_29(StimulationRecord*) {}
// The sample interval from the amplifier's filter.
bool AutoSample_30(StimulationRecord* sequence, char* message, int high) {
  return SetAutoSample_Amplifier(sequence, true, true, message, high);
}
// Without the imaging link (photometry installs it) no sequence waits for an imaging start.
bool NoImaging_31(StimulationRecord*) { return false; }
// Without the electrochemical methods (installed by their modules) no method event can build
// a sequence: the event fails with a line that says so.
StimulationRecord* NoMethod_32(ProtocolEventRecord*, int32_t& method) {
  method = 0;
  WriteAlertLine_TermIO("The electrochemical methods are not available.");
  return nullptr;
}
// The Thales link (methods/Thales_Method) installs its own services; until then the events
// find the link by the settings' flag and do nothing else.
bool ThalesOn_33() { return Settings_Setup.UseThales; }
void ThalesEis_34(const ThalesEisParams&) {}
void ThalesConnect_36() {}
void ThalesDisconnect_37() {}
void ThalesSend_38(const char*, int) {}
// Without the solution base every solution number may be set.
std::string NoSolutionMissing_43(int32_t, bool) { return std::string(); }

}  // namespace

namespace qm {

namespace {
constexpr RunnerServices kDefaultServices{GetTime_RealTime,
                               SetStatus_1,
                               SetWait_2,
                               Nothing_3,
                               Nothing_3,
                               Nothing_3,
                               Nothing_3,
                               ExecProtocol_11,
                               Nothing_3,
                               NothingBool_4,
                               Nothing_3,
                               Nothing_3,
                               Nothing_3,
                               Nothing_3,
                               Nothing_3,
                               NothingText_5,
                               Nothing_3,
                               Nothing_3,
                               Nothing_3,
                               Nothing_3,
                               Nothing_3,
                               Analysis_12,
                               NoResult_13,
                               NothingIO_6,
                               NothingSolutions_7,
                               NothingWord_8,
                               Marker_14,
                               SolChanger_15,
                               Amplifier_16,
                               AmplifierParam_17,
                               LockIn_18,
                               Photometry_19,
                               Documentation_20,
                               NothingEvent_9,
                               NothingLabel_26,
                               False_10,
                               GapFree_40,
                               ContinuousAborted_41,
                               ReadTimedOut_42,
                               MacroRunning_39,
                               MacroText_21,
                               Value_22,
                               SetDac_23,
                               ItemValue_24,
                               Nothing_3,
                               Nothing_3,
                               Secm_25,
                               RunningAverage_27,
                               SetRunningAverage_28,
                               NothingBool_4,
                               NothingSequence_29,
                               AutoSample_30,
                               NoImaging_31,
                               NoMethod_32,
                               Nothing_3,
                               ThalesOn_33,
                               ThalesEis_34,
                               Nothing_3,
                               ThalesConnect_36,
                               ThalesDisconnect_37,
                               ThalesSend_38,
                               NoSolutionMissing_43};
}  // namespace

RunnerServices RunServices = kDefaultServices;
bool ThalesRunning = false;

void ResetRunnerServices() {
  RunServices = kDefaultServices;
  ownAverage = 0;
}

const char* LoopStatusText() { return loopStatus.c_str(); }

namespace run {

ProtocolEventRecord* EventAt(int32_t index) {
  if (Protocol_ProtBase == nullptr || index < 0 || index >= EventCount()) return nullptr;
  return static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, index + 1));
}

int32_t EventCount() {
  return Protocol_ProtBase == nullptr ? 0 : Entries_Tree(Protocol_ProtBase);
}

bool WriteEventsOn() { return Settings_Setup.WriteEvents; }

void Log(const std::string& line) {
  if (WriteEventsOn()) WriteEvent_ProtRunProcs(line.c_str(), int(line.size()));
}

void AlertLine(const std::string& line) {
  WriteAlertLine_TermIO(line.c_str(), int(line.size()) - 1);
}

void SetLoopStatus(const std::string& text) {
  loopStatus = text;
  RunServices.redrawStatusLine();
}

}  // namespace run
}  // namespace qm

using namespace qm::ProtKind;
using qm::RunServices;

namespace {

bool Executing() { return State_StimBase.ExecutingProtocol; }

// Who hears of the current run's stop at an event it could not run, and that stop once the
// event failed; both forgotten when a new run starts and when the run has stopped.
qm::RunStopProc tellStop = nullptr;
qm::RunStop stopAt;
qm::StartWatch startWatch;

// The event at place `event` of the protocol failed: the run stops there. The user's or a
// partner's stop and the run's own BREAK are no failure of the event.
void NoteStop(const ProtocolRecord* protocol, int32_t event, const ProtocolEventRecord& record,
              const Said_StoreEdits& said) {
  if (State_StimBase.RunState >= 3) return;
  if (record.Kind == Break && record.Params.Break.BreakTarget == 0) return;
  const qm::EventRefusal missing = qm::MissingTarget(protocol, record);
  const std::string cause = missing.word.empty() ? said.Text() : missing.cause;
  stopAt.word = missing.word.empty() ? "failed" : missing.word;
  stopAt.cause = qm::EventPlace(protocol, event);
  if (cause.empty()) stopAt.cause.resize(stopAt.cause.size() - 2);  // no ": " before nothing
  else stopAt.cause += cause;
}

// The empty key: code 0.
constexpr ProtocolKey kNoKey{0, 0};

std::string Protocol_Name(const ProtocolRecord* p) {
  return p == nullptr ? std::string() : std::string(p->Name, strnlen(p->Name, sizeof p->Name));
}

}  // namespace

void InitModule_ProtRun() {
  Run_5 = RunRecord{};
  tellStop = nullptr;
  stopAt = {};
  DoUpdateRmemb_11 = true;
  ExecutingEvent_9 = false;
  StackIndex_8 = 0;
  Run_5.ResumeTime = 0.0;
  Run_5.SweepNumber = 0;
  Run_5.LastIndex = -1;
  Run_5.EventIndex = 0;
  Run_5.SingleStep = Run_5.SweepWise = Run_5.InProtocol = false;
  Run_5.Interactive = true;
  ShowDenoAlert_12 = true;
  AcquiringAD_10 = false;
  InitVariables_22();
  InitAqDescr_StimRun();
  for (SubroutineFrame& f : Stack_6) {
    f = SubroutineFrame{};
    f.ReturnProc_ = NoItem_ModDialogUt;
  }
  InAcquireSeq_13 = false;
  loopStatus.clear();
}

void StartProtocol_ProtRun(int32_t from, int32_t to, bool singleStep, bool interactive) {
  if (AmplOnly_StimBase) return;  // the amplifier-only variant runs no protocols
  if (Executing() && !singleStep) {
    qm::run::AlertLine("Cannot start a Protocol while executing one!");
    return;
  }
  if (!Executing() && State_StimBase.AcquiringSeries) {
    qm::run::AlertLine("Cannot start a Protocol while acquiring a Series!");
    return;
  }
  if (Protocol_ProtBase == nullptr) {
    qm::run::AlertLine("There is no Protocol to execute!");
    return;
  }
  if (!Executing()) {
    tellStop = nullptr;
    stopAt = {};
  }
  if (!Executing() && !singleStep && from < 1 && startWatch.protocol != nullptr) {
    if (const qm::RunStop refused = startWatch.protocol(Protocol_ProtBase); !refused.word.empty()) {
      qm::run::AlertLine(refused.cause);
      return;
    }
  }
  RunServices.stopMacroRecording();
  RunServices.secmStart();
  if (State_StimBase.RunState >= 3) EmptyStack();
  if (!singleStep || from < 1) {
    InvalidateLast_ProtProcs();
    const std::string empty;
    qm::SetResultLine(empty.c_str(), -1);
    RunServices.redrawResultLine();
  }
  // A step shows the counters of the loop it steps in: the REPEAT's own step sets them, and
  // every later step inside the body shows them again.
  if (!singleStep) ClearRepeatCounter_34();
  else if (!Executing()) qm::run::ShowLoopAround(from);
  RunServices.setStatus(0);
  InitAqDescr_StimRun();
  if (Settings_Setup.WipeAtStart && interactive) RunServices.wipeDisplay();
  if (from < to) {
    std::string line = "Execute protocol:   " + Protocol_Name(Protocol_ProtBase);
    if (from > 0) line += ", events " + std::to_string(from) + " to " + std::to_string(to);
    WriteEvent_ProtRunProcs(line.c_str(), int(line.size()));
  }
  if (!singleStep) EmptyStack();
  Run_5.Interactive = interactive;
  Run_5.SingleStep = singleStep;
  Run_5.EventIndex = from;
  Run_5.LastIndex = to;
  Run_5.ResumeTime = RunServices.now();
  Run_5.AwaitAnyKey = false;
  ExecutingEvent_9 = false;
  DoUpdateRmemb_11 = true;
  RunServices.resetRunningAverage();
  State_StimBase.ExecutingProtocol = to >= 0;
  Run_5.AwaitedKey = kNoKey;
  if (Executing()) {
    RunServices.updateControlStatus();
    RunServices.showRunning(true);
  }
  if (from < 1) {
    Run_5.SeriesStim = nullptr;
    Run_5.SweepNumber = 0;
    if (qm::run::PassedAtStart(qm::run::EventAt(Run_5.EventIndex))) ++Run_5.EventIndex;
  }
  --Run_5.EventIndex;
}

namespace {
// The imaging application was asked to start a series and has not confirmed yet.
bool ImagingPending() {
  return AqDescr_StimRun.ImagingHandshake == 1 || AqDescr_StimRun.ImagingHandshake == 2;
}
}  // namespace

void NextProtocol_ProtRun() {
  if (ImagingPending() && State_StimBase.RunState >= 4) {
    AqDescr_StimRun.ImagingHandshake = 0;
    State_StimBase.AcquiringSeries = false;
  }
  if (!State_StimBase.ExecutingProtocol && !State_StimBase.AcquiringSeries) return;
  const double now = RunServices.now();
  if (State_StimBase.ExecutingProtocol) {
    if (!ExecuteNextEvent_59(now)) {
      const qm::RunStopProc tell = tellStop;
      const qm::RunStop stop = stopAt;
      StopProtocol_ProtRun();
      if (tell != nullptr && !stop.word.empty()) tell(stop);
    }
  } else if (State_StimBase.AcquiringSeries && AcquiringAD_10) {
    if (!AcquireSeq_31(now)) StopSeq_ProtRun();
  }
}

bool ExecuteNextEvent_59(double now) {
  RecordLast_ProtProcs();
  if (RunServices.macroRunning()) return true;
  // A Series event waits for the imaging application's confirmation, then runs again and
  // starts its series.
  bool confirmed = false;
  if (AqDescr_StimRun.ImagingHandshake != 0) {
    if (State_StimBase.RunState >= 4) {
      AqDescr_StimRun.ImagingHandshake = 0;
    } else if (AqDescr_StimRun.ImagingHandshake != 3) {
      return true;
    } else {
      confirmed = true;
    }
    State_StimBase.AcquiringSeries = false;
  }
  if (State_StimBase.AcquiringSeries && !IsWaiting_18()) {
    if (SeriesStimulationRunning()) {
      if (BreakKeyEncountered_48(Event_ProtBase, true)) {
        StopAcquiring_27(true);
      } else {
        return AcquireSeq_31(now);
      }
    } else {
      StopAcquiring_27(false);
    }
  }
  if (State_StimBase.RunState >= 3) return false;
  // The user's wait and the Thales link's work both hold the run at its event.
  if (IsWaiting_18() || qm::ThalesRunning) {
    if (!State_StimBase.AcquiringSeries) RunServices.updateIOControls(true, true, true, false);
    if (now > Run_5.ResumeTime) Run_5.ResumeTime = now;
    if (!IsLast_ProtProcs(Run_5.AwaitedKey, Run_5.AwaitAnyKey, false)) {
      // The user's key or click ends the wait: the main loop may rest until then. The Thales
      // link is looked at on every pass.
      if (!qm::ThalesRunning) HoldsUntilWake_ModDialogLoop();
      return true;
    }
    Run_5.AwaitAnyKey = false;
    Run_5.AwaitedKey = kNoKey;
    RunServices.setWait(false);
  }
  if (Run_5.ResumeTime > now) {
    const double minWait = Settings_Setup.MinWaitTime > 0.0 ? Settings_Setup.MinWaitTime : 0.1;
    if (DoUpdateRmemb_11 && Run_5.ResumeTime > now + 2.0 * minWait)
      RunServices.updateIOControls(true, true, true, false);
    // The main loop rests until the next event's time or the user's input, instead of passing
    // at every tick of a wait that may last minutes.
    if (!State_StimBase.AcquiringSeries) {
      qm::platform::WakeAfter(Run_5.ResumeTime - now);
      HoldsUntilWake_ModDialogLoop();
    }
    return true;
  }
  if (ExecutingEvent_9) return true;
  ExecutingEvent_9 = true;
  if (confirmed ||
      (SeriesStimulationRunning() && Run_5.SweepEventEntry > 0 && !EndOfRepeat_16()))
    --Run_5.EventIndex;

  bool result = true;
  bool next = true;
  while (result && next) {
    ++Run_5.EventIndex;
    CurrentEvent_ProtBase = Run_5.EventIndex;
    bool done = false;
    while (Run_5.EventIndex > Run_5.LastIndex && !done) {
      done = true;
      if (Run_5.SingleStep) {
        // A return that lands after the caller's last event has finished the caller too
        // (a subroutine that ends with a call): return from it as well, or the next step
        // would start again at the caller's last event and repeat the call.
        while (CurrentEvent_ProtBase > LastEvent_ProtBase && ReturnFromSubroutine_46()) {
        }
        result = State_StimBase.AcquiringSeries;
        // A step past the end of the outermost protocol has gone through it: the next step
        // begins again at its first event instead of running the last one again.
        if (!State_StimBase.AcquiringSeries)
          DoScroll_ProtProcs(CurrentEvent_ProtBase > LastEvent_ProtBase ? 0 : Run_5.EventIndex);
      } else if (!ReturnFromSubroutine_46()) {
        // The run stays active until a running series ends.
        result = State_StimBase.AcquiringSeries;
      } else if (qm::ThalesRunning) {
        result = true;
      } else {
        done = false;  // the caller's next event runs in this pass
      }
    }
    if (done) break;
    ProtocolEventRecord* event = qm::run::EventAt(Run_5.EventIndex);
    if (event == nullptr) {
      if (Run_5.EventIndex == 0) qm::run::AlertLine("Protocol Empty");
      result = false;
      break;
    }
    Event_ProtBase = event;
    ProtocolRecord* const protocol = Protocol_ProtBase;
    const int32_t place = Run_5.EventIndex + 1;
    const Said_StoreEdits said;
    result = ProcessEvent_58(event, now, next);
    if (!result) NoteStop(protocol, place, *event, said);
  }
  ExecutingEvent_9 = false;
  return result;
}

bool ProcessEvent_58(ProtocolEventRecord* event, double& now, bool& next) {
  next = false;
  if (State_StimBase.RunState >= 3) return false;
  RunServices.updateEventList();
  if (event->SwitchedOff) {
    next = true;
    return true;
  }
  double delay = event->Delay;
  if (!AllowedWhileGapFree_44(event)) return false;
  bool result;
  if (IsBlockingEventIgnoringDelay_49(event)) {
    result = Process_Blocking_Event_57(event, true, now, delay, next);
  } else {
    char message[256] = "";
    const std::string noPrefix;
    result = Process_NonBlocking_Event_ProtRun(Protocol_ProtBase, event, noPrefix.c_str(), -1,
                                               true, message, 255);
    if (message[0] != '\0') WriteAlertLine_TermIO(message);
    next = true;
    if (event->Kind == Amplifier) next = false;
    if (event->Kind == WriteValue)
      next = event->Params.WriteValue.ToBatch == 0 && event->Params.WriteValue.ToAlert == 0;
  }
  if (result && delay > 0.0) {
    Run_5.ResumeTime += delay;
    next = false;
    now = RunServices.now();
    if (now > Run_5.ResumeTime) Run_5.ResumeTime = now;
  }
  return result;
}

bool IsBlockingEventIgnoringDelay_49(const ProtocolEventRecord* event) {
  if (event == nullptr) return true;
  switch (event->Kind) {
  case Empty: case Acquire: case Amplifier: case Annotation: case Beep: case ClearKey:
  case DigFilter: case SetOsci: case GotoMark: case LockIn: case Command: case Analysis:
  case SetPgf: case Photometry: case Pemvar: case Serial: case SetDac: case SetOneDig:
  case SetAllDig: case Solutions: case SweepLabel: case Value: case Switch: case WriteValue:
  case TraceBuffer: case SolChanger:
    return false;
  default:
    return true;
  }
}

bool IsBlockingEvent_ProtRun(const ProtocolEventRecord* event) {
  return IsBlockingEventIgnoringDelay_49(event) || event->Delay > 0.0;
}

bool qm::IsNonblockingProtocol(ProtocolRecord* protocol) {
  if (protocol == nullptr) return true;
  for (int32_t i = 1; i <= Entries_Tree(protocol); ++i) {
    const auto* event = static_cast<const ProtocolEventRecord*>(Get_Tree(protocol, i));
    if (event != nullptr && !event->SwitchedOff && IsBlockingEvent_ProtRun(event)) return false;
  }
  return true;
}

bool IsWaiting_18() { return State_StimBase.RunState == 1 && EndOfRepeat_16(); }
bool IsNext_17() { return State_StimBase.RunState == 2 && EndOfRepeat_16(); }

bool BreakKeyEncountered_48(const ProtocolEventRecord* event, bool show) {
  if (Event_ProtBase == nullptr || event == nullptr ||
      (Event_ProtBase->Kind != Series && Event_ProtBase->Kind != Sweep))
    return false;
  for (const ProtocolKey& key : event->Params.Series.BreakKeyList)
    if (IsLast_ProtProcs(key, false, show)) return true;
  return false;
}

void WriteEvent_40(ProtocolEventRecord* event) {
  if (!Settings_Setup.WriteEvents || event == nullptr || event->Kind == Elsif ||
      event->Kind == Else || event->Kind == EndIf)
    return;
  char line[256] = "";
  if (!DecodeEvent_ProtASCII(event, GetEntry_Tree(event), event->Level, line, 255, false)) return;
  char time[41] = "";
  ToTime_RealTime(RunServices.now(), time, true);
  const std::string text = std::string("         execute (") + time + "): " + line;
  WriteEvent_ProtRunProcs(text.c_str(), int(text.size()));
}

void UpdateEvent_ProtRun() {
  const ProtocolEventRecord* event = qm::run::EventAt(CurrentEvent_ProtBase);
  if (event != nullptr && (CurrentEvent_ProtBase != 0 || event->Kind != Empty)) {
    const std::string text =
        std::to_string(CurrentEvent_ProtBase + 1) + " of " + std::to_string(LastEvent_ProtBase + 1);
    RunServices.showEventCounter(text.c_str());
  } else {
    RunServices.showEventCounter("none");
  }
}

void UpdateStatus_ProtRun() { RunServices.updateControlStatus(); }

void UpdateStore_ProtRun() { RunServices.updateControlStatus(); }

void qm::TellRunStop(RunStopProc proc) { tellStop = proc; }
void qm::WatchStarts(StartWatch watch) { startWatch = watch; }
qm::StartWatch qm::run::Watching() { return startWatch; }

void StopProtocol_ProtRun() {
  tellStop = nullptr;
  stopAt = {};
  ClearRepeatCounter_34();
  if (State_StimBase.ExecutingProtocol) RunServices.secmStop();
  State_StimBase.ExecutingProtocol = false;
  if (State_StimBase.RunState >= 3) EmptyStack();
  StopSeq_ProtRun();
  if (CurrentEvent_ProtBase > LastEvent_ProtBase)
    CurrentEvent_ProtBase = Run_5.SingleStep ? 0 : LastEvent_ProtBase;
  Run_5.LastIndex = -1;
  ExecutingEvent_9 = false;
  RunServices.showRunning(false);
  if (!Run_5.SingleStep) EmptyStack();
  RunServices.updateEvents();
  RunServices.updateControlStatus();
  InitAqDescr_StimRun();
}
