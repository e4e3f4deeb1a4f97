// sweep/StimRun.h
// The sweep road: records one series of a stimulation as sweeps in the data tree of the open
// data file. All of its state lives in one global record, the acquisition descriptor, which
// the protocol runner, continuous and gap-free acquisition, stimulus generation, online
// analysis, the methods, photometry and remote control read.
//
// The protocol runner drives one series in a fixed order: InitAqDescr_StimRun before a lone
// series or a protocol; for each sweep its set-up and start; on every pass of the main loop,
// while Stimulation is not nil, the polling of the running vavar and its resumption; the
// display of each finished sweep; the end of the series; and InitAqDescr_StimRun again after a
// stop. Every step returns FALSE to end the series.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "StimRecords.h"
#include "Strings.h"
#include "Tree.h"

struct GroupRecord;
struct SeriesRecord;
struct SweepRecord;
struct TraceRecord;

constexpr int32_t ChannelListSize_StimRun = 22;  // entries 0 .. 21, always handed on whole

// DA entries hold interface DA channel numbers (8 is the digital output word, 9 while a mode
// switch is built into the stimulus); AD entries hold AD channel numbers (16 is the digital
// input word).
using ChannelList = int16_t[ChannelListSize_StimRun];

// Values of VavarState.
constexpr uint8_t NoVavar_StimRun = 0;
constexpr uint8_t LeaksBefore_StimRun = 1;  // leak pulses before the main vavar
constexpr uint8_t MainVavar_StimRun = 2;
constexpr uint8_t LeaksAfter_StimRun = 3;   // leak pulses after the main vavar

// Bits of StimFlags, handed to the interface at the start of a vavar.
constexpr uint16_t HasDacs_StimRun = 1u << 0;      // the stimulation has DA channels
constexpr uint16_t WaitTrigger_StimRun = 1u << 3;  // wait for an external trigger

// Times are program times in seconds. The three tables of references are parallel to the
// channel lists: entry i of DacBuffers belongs to entry i of DacList, entry i of
// AdcSampleBuffers to entry i of AdcList.
struct AcquisitionDescriptor {
  double NextSweepTime;      // when the next sweep or averaging repeat is due
  double RepeatPending;      // non-zero while an averaging repeat waits for NextSweepTime:
                             // the start time of the pass before
  double ScheduledStartTime; // the start time the sweep (or its averaging repeat) waited for;
                             // 0 when it started at once (first of a series, late, triggered)
  double SweepGridTime;      // the sweep's place on the sweep interval's time grid: the
                             // scheduled start it kept, else its recorded time. Later sweeps
                             // are spaced from it, so the latency of every start (the board's
                             // set-up, the wait's overshoot) does not add up over a series.
  double VavarStartTime;     // actual start of the running vavar
  double VavarEndTime;       // its start plus its duration; moved on when a trigger arrives
  double VavarDuration;      // (VavarPoints + 1) x sample interval
  double DemoStartTime;      // demo acquisition: when the simulated vavar began
  double NextSlowSampleTime; // slow acquisition: time of the next point
  double LeakZeroOffset;     // zero offset of the trace last given to hardware leak compression
  float SlowValues[ChannelListSize_StimRun];  // slow acquisition: latest value of each AD
                                              // list entry (16 inputs and the digital word)
  TraceRecord* MainTraces[ChannelListSize_StimRun];  // by 1-based channel position; leak
                                                     // traces refer to them
  int16_t* DacBuffers[ChannelListSize_StimRun];        // stimulus samples of each DA entry
  int16_t* AdcSampleBuffers[ChannelListSize_StimRun];  // samples of each AD entry
  ChannelList DacList;       // DA channels of the running vavar
  ChannelList AdcList;       // AD channels of the sweep
  int16_t AfterStimDacValues[ChannelListSize_StimRun];  // DAC units held after the stimulus
  StimulationRecord* Stimulation;      // the pool sequence being run; nil: nothing prepared
  StimulationRecord* FileStimulation;  // its copy in the data file's stimulus tree, made at
                                       // series set-up; every later step reads this one
  GroupRecord* Group;
  SeriesRecord* Series;      // the series being recorded
  SweepRecord* Sweep;        // the sweep being recorded
  int32_t SweepNumber;       // 1-based within the series
  int32_t LeakIndex;         // leak vavar of the running vavar; 0 for the main vavar
  int32_t AverageCount;      // sweeps averaged into one stored sweep
  int32_t MainPoints;        // points of the main vavar's stimulus
  int32_t LeakPoints;        // points of a leak vavar's stimulus
  int32_t VavarPoints;       // points of the running vavar
  int32_t DemoDelivered;     // demo acquisition: points already delivered
  int32_t SlowIndex;         // slow acquisition: points stimulated so far
  int32_t SwitchChannel;     // DA source channel of a mode switch built into the stimulus;
                             // 0 none
  int32_t SwitchSegment;     // segment of the mode switch; negative: to current clamp
  uint16_t StimFlags;        // the *_StimRun flag bits above
  uint8_t VavarState;        // NoVavar_StimRun .. LeaksAfter_StimRun
  bool SweepComplete;        // the last vavar of the sweep ended and was processed; FALSE at
                             // the end of the series removes the last sweep from the file
  bool TimedNextSweep;       // the next sweep starts at its scheduled time
  uint8_t ImagingHandshake;  // the runner's imaging start state
  bool WaitNextSweep;        // the runner waits for NextSweepTime before the next set-up
  bool TriggerWait;          // the running vavar waits for an external trigger
  bool Store;                // the series is written to the data file
  bool HasLockIn;            // the series has lock-in result traces
  bool HasChirp;             // the series has chirp spectroscopy result traces
  bool UserSeries;           // FALSE for a test sequence
  bool Demo;                 // no AD/DA board: acquisition is simulated
  bool Slow;                 // one point per sample interval
  bool Immediate;            // the interface runs the vavar in immediate mode
  bool ReadTimedOut;         // the interface reported no data within its time-out
  uint8_t ProbeMode;         // expansion flag handed to the probe selector
  int32_t ProbeIndex;        // probe selector: the active probe
  int32_t SweepProbe;        // current probe of sequential sweeps
  int32_t SweepProbes;       // number of probes for sequential sweeps
  int32_t SeriesProbe;       // current probe of sequential series
  int32_t SeriesProbes;      // number of probes for sequential series
  char SeriesText[32];       // copied into each new series record
  int32_t MethodIndex;       // 1-based entry of the data file's method list; 0 none
};

extern AcquisitionDescriptor AqDescr_StimRun;

// Clears what belongs to one series: times, record references, the trace and buffer tables
// and the after-stimulus values. The channel lists, SeriesText, a pending repeat, the
// slow-acquisition values, the mode switch, the lock-in and chirp flags and the series probe
// counters keep their values.
void InitAqDescr_StimRun();
// Reports a set-up failure of the sweep road: a console alert line, then the same text in a
// modal OK alert.
void StopAlert_19(const char* message, int high);
inline void StopAlert_19(std::string_view message) {
  StopAlert_19(qm::ViewText(message), qm::ViewHigh(message));
}

// ---- the sweep road (calling order in the comment at the top) ------------------------------

// Prepares sweep sweepNumber of the stimulation (and first the series when newSeries): the
// series, sweep and trace records in the open data file, the stimulus and the running
// average. A non-empty label names the new series and is then emptied. FALSE, reported: the
// series is abandoned (a stored partial sweep is removed, Stimulation is nil).
bool SetupSweep_StimRun(char* label, int high, StimulationRecord* stimulation, bool newSeries,
                        int32_t sweepNumber, bool userSeries, bool correctSampleInterval,
                        bool demo);
template <std::size_t N>
bool SetupSweep_StimRun(char (&label)[N], StimulationRecord* stimulation, bool newSeries,
                        int32_t sweepNumber, bool userSeries, bool correctSampleInterval,
                        bool demo) {
  return SetupSweep_StimRun(label, int(N) - 1, stimulation, newSeries, sweepNumber, userSeries,
                            correctSampleInterval, demo);
}
// The tree of the working copy a photometry or imaging series plays instead of the pool's
// sequence; nil before the first such series.
TreePtr SeriesStimTree_StimRun();
// Whether a series of the stimulation is acquired slowly (one sample at a time, as the program
// reads it): sample intervals of a second and more where slow acquisition is allowed, never in a
// demo run; the potentiostat's only with its template mode.
bool SlowAcquisition_StimRun(const StimulationRecord& stimulation, bool demo);
// Starts the first vavar of the prepared sweep, not before startTime (0: at once); now comes
// back as the actual start. A first sweep that cannot start (its solutions not in the Solution
// Base, say) is abandoned as a failed set-up is: nothing of the series stays in the set.
bool StartSweep_StimRun(bool firstOfSeries, double& now, double startTime);
namespace qm {
// Abandons the prepared sweep: a stored sweep that recorded nothing is removed, and its series
// and stimulus copy with it when that leaves the series empty; Stimulation becomes nil.
// removed: unstored records were removed already (the Replay selection is reset either way
// when something went).
void AbandonSweep_StimRun(bool removed);
}  // namespace qm
// TRUE while the running vavar goes on. running is FALSE when the sweep cannot go on.
bool StillAcquiring_StimRun(double& resumeTime, double& now, bool& running);
// After StillAcquiring_StimRun gave FALSE: reads the ended vavar and starts the next one of the
// sweep, an averaging repeat (busy TRUE), or finishes the sweep. FALSE: the series ends. A
// finished sweep that is not lastSweep, whose next sweep follows without an interval, of a
// stored user series outside a protocol, is held: its trees' flush to the disk and its display
// wait until the next sweep runs (DisplaySweep_StimRun, FinishHeldSweep_StimRun).
bool ResumeMainOrLeak_StimRun(double& now, bool& busy, bool stop, bool lastSweep);
// The leak vavars the sweep road plays in each sweep (each averaging repeat) of `stimulation`,
// before its main vavar (a negative leak delay) or after it: none with a continuous segment, and
// none after a main vavar read chunk by chunk, which ends the sweep with its reading. A gap-free
// stream holds these and no others: a leak pulse nobody reads would stand between the sweeps.
int32_t LeakVavars_StimRun(StimulationRecord* stimulation);
// Shows the sweep with its analysis. A sweep that is not the series' last and whose next
// sweep follows at once is held instead (see ResumeMainOrLeak_StimRun): it is stored to the
// tree files and shown once the next sweep's first vavar is started.
void DisplaySweep_StimRun(bool lastSweep);
// Stores and shows a held sweep now: the caller does not start the next sweep at once (it
// waits, pauses or stops). FALSE when its trees could not be written; the series then stops.
bool FinishHeldSweep_StimRun();
// Ends the series: an unfinished sweep is removed, the series flushed to the file, the DA
// outputs put back when the series was cut off. repeat: the probe selector's answer.
bool EndOfSeries_StimRun(bool& repeat, bool stop);

// The vavar's channel lists and buffers (also for gap-free acquisition).
bool PrepareStimulus_StimRun(bool firstSweep, uint8_t vavarState, bool acceptInterval);
bool FillAmplFields_StimRun(int32_t sweepNumber);
bool FillSweepFields_StimRun(bool firstSweep);
// Reads count samples of every AD entry into buffers (the interface, or the slow values);
// with last the run is over.
bool ReadStimAndSample_StimRun(int32_t count, bool last, int16_t** buffers);
// Stops the interface and resets the run state.
void Halt_StimRun();
// Appends the just stored sweep to the data file when the flush setting asks for it; FALSE
// when its trees could not be written.
bool FlushSweep_StimRun();

// ---- what is being recorded -----------------------------------------------------------------
// The part of the data tree the running series is still writing: the sweep being recorded,
// from its set-up until its last vavar (averaged: its last repetition) is stored, and the whole
// series while a continuous or gap-free series streams; nil between series. Its samples are not
// all in the data file yet and its traces hold memory the recording goes on filling: nothing
// but the recording reads, shows, exports or selects it before it is stored.
void* RecordedNode_StimRun();
// TRUE when the node is that part or lies in it, or is the series being recorded or holds it
// (its group, the root): such a target grows while the series records.
bool InRecording_StimRun(void* node);
// The sweep of the running series that the data file does not keep yet: from its set-up until
// its recording is over (every vavar and repetition read, a stream's sweep too), and, where the
// trees go to the tree files after each sweep, until its records are there. A Stop, a Break or
// the program's end may still drop it. Nil between series and once the sweep is kept.
void* SweepNotKept_StimRun();
// TRUE for a record the data file does not keep yet: that sweep, its traces, and its series
// while that sweep is the series' only one. Counts, targets and the Replay tree leave it out.
bool NotKept_StimRun(void* node);
// TRUE while the running vavar waits for its external trigger: nothing of it is read yet.
bool WaitsForTrigger_StimRun();
// The board failed while the series was recorded (its stimulus ran out, its input overflowed,
// any error of the interface, a read that timed out): its message, for the series' end to tell
// (the notebook and the partner), with the series it broke. The first failure of a series
// counts; Clear forgets it once told.
struct BoardFailure {
  std::string cause;
  const void* series = nullptr;
};
const BoardFailure& BoardFailure_StimRun();
void ClearBoardFailure_StimRun();
// Empty when the node is free for `what` ("select", "show", "export"); else the refusal with its
// cause, e.g. "Cannot export while acquiring: sweep 1_1_5 is being recorded".
std::string RecordingRefusal_StimRun(void* node, std::string_view what);

// ---- storing --------------------------------------------------------------------------------
// TRUE when a series of the stimulation stores traces: an AD channel of it is set to "Write".
bool WritesTraces_StimRun(const StimulationRecord* stimulation);
// Empty when a series of the stimulation may start; else why not: Store is on and it has
// traces to store, but no data file is open for writing to take them.
std::string StoreRefusal_StimRun(const StimulationRecord* stimulation);

// The stimulation's page width, or its default page width when the sample interval is larger.
double GetPageWidth_StimRun(void* stimulation);

// ---- services of modules built later ------------------------------------------------------
// The sweep road reaches the control window, the display, online analysis, the methods,
// photometry, lock-in, solutions, remote control and the amplifier's output and ranges through
// these procedure variables; each module installs its own when it initialises. The defaults
// are the answers those modules give while they are not built: nothing shown, nothing added,
// single probe, a running average of 1.
namespace qm {
struct SweepRoadServices {
  double (*Now)();                    // the program clock (tests replace it)
  void (*Wait)(double seconds);       // blocks until that much time has passed
  // Control window.
  int32_t (*RunningAverage)();        // sweeps averaged into one
  void (*SetBreak)();                 // the run state becomes break
  bool (*ResumePressed)();            // the "Resume" item (the demo trigger)
  void (*ShowWaitingForTrigger)(bool waiting);
  bool (*ActivateStore)();            // switches storing on; TRUE when it is on
  // Display, tree view and parameters.
  void (*NewSelection)(void* sweep);
  void (*ResetSelection)();
  void (*UpdateStatistics)(void* group, void* series, void* sweep, int32_t sweeps);
  bool (*DisplayOnlineSweep)(void* group, void* series, void* sweep, bool lastSweep);
  bool (*DisplaySeries)(void* group, void* series, bool all);
  void (*UpdateParameters)();
  void (*FirstDisplayPage)();
  // Online analysis, protocol log and comments.
  bool (*CopyOnlinePlot)(const char* analysisName);
  void (*WriteEvent)(const char* line);
  void (*InterpretComment)(const char* text, char* comment, int high);
  void (*CommentCleared)();  // the next series' comment was emptied after its use
  // Methods, lock-in, chirp, photometry, solutions, remote traces.
  void (*AfterSweepAcquisition)();
  void (*AfterSeriesAcquisition)();
  // Two halves, the lock-in's and the chirp's: each installs its own over what it finds and
  // hands the other flag on to that, with its own flag cleared.
  void (*ComputeLockInAndChirp)(void* sweep, bool lockIn, bool chirp);
  bool (*AddSolutions)();
  bool (*ReadExternalTraces)(bool continuousStored);
  void (*CloseExternal)();
  // Scanning extension: the series' scan parameters (first sweep), a trace's scan position
  // 0 .. 2 (FALSE: none).
  void (*ScanSeries)(void* series);
  bool (*ScanParam)(int32_t index, double& value);
  // Amplifier.
  double (*AdcYRange)(int32_t adc);
  void (*OutputVoltage)(int32_t dac, double volts);
  void (*FlushAmplifier)();
};
SweepRoadServices& SweepRoad();
// Back to the defaults.
void ResetSweepRoad();
}  // namespace qm

// Steps reached by the tests.
namespace qm::stimrun {
// Whether a plain AD trace whose points are its ADC words, unchanged in its stored format, is
// stored as those words (and takes its Y range from them) instead of being converted back;
// returns the setting before.
bool SetStoreWords(bool on);
// How many traces were handed to the store that way.
int64_t TracesStoredAsWords();
// How many sweeps were shown (a held sweep once it is shown, not when it is handed over).
int64_t SweepsShown();
}  // namespace qm::stimrun

// Module initialisation, in the fixed start-up order.
void InitModule_StimRun();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_StimRun();
