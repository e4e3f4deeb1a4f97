// protocols/ProtRun.h
// The protocol runner. It has no thread and no timer: the main event filter calls
// NextProtocol_ProtRun on every pass of the main loop, and each call runs the events that are
// due and returns. Every wait (resume time, user, key, macro, a running series) is a state a
// later pass looks at again. Event handlers may run the dialog framework's poll, which calls
// the main event filter again: such a nested pass runs no event.
//
// Times are ProgramTime seconds. Each event delay advances the resume time from its previous
// value, not from now, so that events keep an exact time grid; a run that fell behind
// restarts the grid at now.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ProtTree.h"

struct StimulationRecord;

struct RunRecord {
  int32_t LoopPass;          // pass of the REPEAT loop shown in the status line
  int32_t LoopTotal;         // its passes
  int32_t LoopLine;          // 1-based line of that REPEAT
  uint8_t LoopMode;          // 0 counted, 1 indefinite, 2 once per sweep
  uint8_t LoopSpare;
  double ResumeTime;         // earliest time at which the next event may run
  char NextSeriesLabel[32];  // label for the next series record
  StimulationRecord* SeriesStim;  // stimulation of the series being or last acquired; nil none
  int32_t SweepNumber;       // current sweep of that series; 0 before the first
  int32_t LastIndex;         // index of the last event to execute; -1 when no run is active
  int32_t EventIndex;        // index of the event processed last
  int32_t SweepEventEntry;   // tree entry of the Sweep event whose series runs; 0 none
  bool SweepWise;            // the series pauses after each sweep
  bool InProtocol;           // the series was started by a protocol event
  bool Interactive;          // the run or series was started by the user
  bool SingleStep;           // the editor's Step: stop after LastIndex, no return from calls
  ProtocolKey AwaitedKey;    // the key that ends a wait for a key; code 0 or 1: none
  bool AwaitAnyKey;
};

using ReturnProc = void (*)(int32_t);

struct SubroutineFrame {
  ReturnProc ReturnProc_;    // called when the frame is popped; NoItem_ModDialogUt when none
  int32_t CallerEntry;       // 1-based pool positions of the calling and the called protocol
  int32_t CalleeEntry;
  int32_t CallerIndex;       // the caller's EventIndex at the call
  int32_t LoopPass;          // the caller's loop display
  int32_t LoopTotal;
  int32_t LoopLine;
  uint8_t LoopMode;
  uint8_t LoopSpare;
};

constexpr int32_t StackSize_ProtRun = 50;

extern RunRecord Run_5;
extern SubroutineFrame Stack_6[StackSize_ProtRun];  // frame 49 only holds a ReturnProc
extern int32_t StackIndex_8;                        // frames in use, 0..49
extern bool DoUpdateRmemb_11;   // refresh the I/O controls while the runner waits
extern bool ExecutingEvent_9;   // the event loop runs: a nested pass runs no event
extern bool AcquiringAD_10;     // the runner has started a series and polls it
extern bool ShowDenoAlert_12;   // ask before acquiring demo data
extern bool InAcquireSeq_13;    // the series poll runs

void InitModule_ProtRun();
// Starts a run of the current protocol from event index from to event index to.
void StartProtocol_ProtRun(int32_t from, int32_t to, bool singleStep, bool interactive);
// The per-pass step of the main event filter.
void NextProtocol_ProtRun();
void StopProtocol_ProtRun();
// TRUE when the event must not be followed by the next one without a pass of the main loop;
// any delay makes an event blocking.
bool IsBlockingEvent_ProtRun(const ProtocolEventRecord* event);
namespace qm {
// TRUE when no event that is switched on blocks (also for nil): the protocol runs at once.
bool IsNonblockingProtocol(ProtocolRecord* protocol);
}  // namespace qm
void UpdateEvent_ProtRun();
void UpdateStatus_ProtRun();
void UpdateStore_ProtRun();

// Runs one non-blocking event at once (also for the control window). The reply is emptied
// first and receives an error or marker message. FALSE for a failed handler, every blocking
// kind and every invalid kind.
bool Process_NonBlocking_Event_ProtRun(ProtocolRecord* protocol, ProtocolEventRecord* event,
                                       const char* prefix, int prefixHigh, bool log,
                                       char* reply, int replyHigh);

// Shows the counters of a REPEAT (line is its 1-based line) in the editor's status line.
void UpdateRepeatCounter_ProtRun(int32_t line, const RepeatParams& params);
// Chains to, or calls as a subroutine, the protocol of that name.
bool ExecuteChain_ProtRun(const char* name, int high, bool asSubroutine, ReturnProc returnProc);

// Starts a stimulation as a series outside a protocol (the control window's sequence buttons,
// the batch command, the lock-in calibrations). imagingReady: the imaging application
// confirms a start it was asked for; interactive: the user started it (the run state is
// cleared and the oscilloscope wiped when the settings ask for it). FALSE when nothing was
// started: while a series is acquired, for nil, and in the program kinds without acquisition.
bool StartSeq_ProtRun(StimulationRecord* sequence, bool imagingReady, bool interactive);
// Ends the series the runner acquires; the running sweep is finished or dropped.
void StopSeq_ProtRun();
// The current sweep of the series, 1-based; 0 before the first.
int32_t GetCurrentSweep_ProtRun();

namespace qm {

// What the runner asks of the modules above the protocols. Each entry has a harmless default
// (nothing shown, nothing measured); the owning module installs its procedure when it
// initialises. InitModule_ProtRun does not reset them.
struct RunnerServices {
  double (*now)();                           // the program clock
  // control window
  void (*setStatus)(uint8_t runState);       // sets RunState and redraws the buttons
  void (*setWait)(bool on);                  // wait for the user: RunState 1, or 0
  void (*updateControlStatus)();
  void (*resetRunningAverage)();
  void (*resetTimer)();
  void (*updateComment)();
  bool (*execProtocol)(int32_t position, char* message, int high);
  void (*updateMenus)();
  // protocol editor
  void (*showRunning)(bool on);              // item "RunBack"
  void (*updateEventList)();
  void (*updateEvents)();
  void (*stopMacroRecording)();
  void (*redrawResultLine)();
  void (*redrawStatusLine)();
  void (*showEventCounter)(const char* text);
  // display and analysis
  void (*wipeDisplay)();
  void (*eraseDisplay)();
  void (*flushTraces)();
  void (*updateOverlays)();
  void (*clearGraphs)();
  bool (*analysisEvent)(const AnalysisEventParams& params);
  double (*lastAnalysisResult)(int32_t n);   // NaN when there is none
  // inputs, outputs and devices
  void (*updateIOControls)(bool a, bool b, bool c, bool d);
  void (*updateSolutions)(bool internal, bool external);
  void (*setDigitalWord)(int16_t word);
  bool (*addMarker)(int32_t kind, double time, const char* text, char* reply, int high);
  bool (*solChanger)(const SolChangerParams& params, char* reply, int high);
  void (*amplifierEvent)(const AmplifierParams& params);
  // Appends the parameter's name, " = ", value and unit; FALSE when it does not exist.
  bool (*amplifierParam)(int32_t n, double& value, char* line, int high);
  void (*lockInEvent)(const LockInEventParams& params);
  void (*photometryEvent)(const PhotometryParams& params);
  void (*documentationEvent)(const PemvarParams& params);
  void (*endRepeatEis)(ProtocolEventRecord* repeat);
  // the replay window: labels its selected sweep (and refreshes its views)
  void (*labelSelectedSweep)(const char* text, int high);
  // the replay selection's sweep is the last of its series
  bool (*selectedSweepIsLast)();
  // acquisition state
  bool (*gapFreeRunning)();
  bool (*continuousAborted)();
  bool (*readTimedOut)();
  // macros
  bool (*macroRunning)();
  bool (*macroText)(const char* text, int high);
  bool (*valueEvent)(ValueParams& params);
  bool (*setDacEvent)(SetDacParams& params);
  // Reads the item named by the reference: TRUE when read (numeric tells whether it is a
  // number); otherwise message holds the reason.
  bool (*itemValue)(const char* reference, double& value, bool& numeric, char* message,
                    int high);
  // the scanning-probe extension
  void (*secmStart)();
  void (*secmStop)();
  bool (*secmEvent)(const KorrimParams& params);
  // the series of sweeps: the control window's "Average" field (the default keeps its own
  // value over the sweep road's), its enabled flag and the sequence bar
  int32_t (*runningAverage)();
  void (*setRunningAverage)(int32_t count);   // sets it and redraws the field
  void (*enableAverage)(bool on);
  void (*showSequence)(StimulationRecord* sequence);
  // the amplifier sets the sample interval from its filter; FALSE with the reason in message
  bool (*autoSample)(StimulationRecord* sequence, char* message, int high);
  // photometry: asks the imaging application to start the sequence; FALSE when imaging is not
  // used for it (the series then starts at once)
  bool (*imagingStart)(StimulationRecord* sequence);
  // the electrochemical methods: builds the sequence of a method event (kinds 43 to 46) and
  // gives its method number; nil, reported, when it cannot
  StimulationRecord* (*methodSequence)(ProtocolEventRecord* event, int32_t& method);
  void (*methodsAfterBreak)();
  // the link to the Thales workstation
  bool (*thalesEnabled)();
  void (*thalesStartEis)(const ThalesEisParams& params);  // marks the link running
  void (*thalesStartEvent)();                              // marks the link running
  void (*thalesConnect)();
  void (*thalesDisconnect)();
  void (*thalesSend)(const char* command, int high);
  // the solution base: why a Solutions event cannot set this solution number (it names no
  // solution of the base when the base is used); empty when it can
  std::string (*solutionMissing)(int32_t index, bool internal);
};
extern RunnerServices RunServices;
// The Thales link carries out a Thales event: the runner holds.
extern bool ThalesRunning;
// Puts every entry back to its default.
void ResetRunnerServices();

// The editor's status line of the loop counters ("Status").
const char* LoopStatusText();

// An event of a protocol as a run comes to it: its protocol, its 1-based place, the event.
struct RunEvent {
  ProtocolRecord* protocol;
  int32_t event;
  const ProtocolEventRecord* record;
};

// The switched-on events that every run of the protocol from its first event comes to, in the
// order it comes to them. Chains and subroutine calls are followed into the protocols they name
// and back, as the runner does. The course ends before the first event from which the run may
// go another way: an IF, ELSIF, ELSE, END_IF, BREAK, END_REPEAT (a loop's first pass is
// certain, whatever its count), a macro, a user value, a wait for the user or an event of no
// known kind; a GOTO and a chain to no protocol of the pool are its last event; a run that
// comes back to an event at the same depth (a chain in a circle) ends it too. `overflow`: the
// last event is a subroutine call for which no frame is left (" ## Too many subroutine calls
// ## ", which ends the run).
struct CertainCourse {
  std::vector<RunEvent> events;
  bool overflow = false;
};
CertainCourse CertainCourseOf(ProtocolRecord* protocol);

// What an event names that the runner does not find, whatever the run's state: a Chain or call
// to no protocol of the pool (or to none), a Series or Sweep to no sequence of the pool (or to
// none), a GOTO to no GOTO_MARK of its protocol. The word is the one a partner gets who asks
// for the missing name directly ("not_found"), the cause the text of the runner's alert line;
// both empty when the runner finds what the event names.
struct EventRefusal {
  std::string word;
  std::string cause;
};
EventRefusal MissingTarget(const ProtocolRecord* protocol, const ProtocolEventRecord& event);
// Why a run stops at an event of no known kind (its keyword was not in the table when the file
// was read): such an event is "not_found" as well.
std::string InvalidEventCause();

// Why a Thales event (Thales_EIS or Thales) cannot run: the link to the Thales workstation is
// off; empty for every other event and while the link is on.
std::string ThalesLinkRefusal(const ProtocolEventRecord& event);

// The place of an event as a reply names it: event N of "NAME": .
std::string EventPlace(const ProtocolRecord* protocol, int32_t event);

// A run that stopped at an event it could not run: the word of a refusal ("not_found" for what
// MissingTarget finds missing, else "failed") and the cause, the event's place in front of what
// the user was told.
struct RunStop {
  std::string word;
  std::string cause;
};
using RunStopProc = void (*)(const RunStop& stop);
// The run now going on tells proc if it stops at an event it could not run (not when it comes
// to its end, nor when the user, a partner or its own BREAK stops it), once it has stopped. The
// batch channel's start of a protocol asks for it, so that the partner who had its reply when
// the run started hears of a failure met later. Every start of a new run forgets it.
void TellRunStop(RunStopProc proc);

// Who is asked as a protocol run starts from its first event, and who hears of a series
// started outside a protocol (StartSeq_ProtRun), while a partner's line plays the user's
// action that may start them (the batch channel's Set line); nobody otherwise. A refusal (a
// word) keeps the run from starting: nothing of the protocol runs, and its cause is told on
// the console.
struct StartWatch {
  RunStop (*protocol)(ProtocolRecord* protocol) = nullptr;
  void (*series)(StimulationRecord* sequence) = nullptr;
};
void WatchStarts(StartWatch watch);

}  // namespace qm
