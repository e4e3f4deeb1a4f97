// records/StateRecord.h
// The program-wide state that nearly every module reads (State_StimBase), the program kinds
// and which program runs and where its files are: pure data, so that reading the state does
// not pull in the procedures of its owner (stimulus/StimBase, which defines the instances,
// gives the record its start values and sets the program's name and version).
#pragma once
#include <cstdint>

struct TreeHandle;
struct BufferDescriptor;
struct TraceRecord;
struct SeriesRecord;
struct DialogRecord;
struct StimulationRecord;

// One of the display engine's 37 trace slots: slot n (1 .. 32) serves trace count n of the
// shown sweep, slots 33 .. 36 the trace buffers. The display engine owns what it holds.
struct DisplayTraceSlot {
  float* Samples;      // the slot's own sample memory, nil until first needed
  int32_t SampleBytes; // its size
  TraceRecord* Trace;  // the trace whose samples the slot holds; nil when none
  int32_t DataOffset;  // index within the trace of Samples[0]; -1 when nothing is held
  double XMin, XMax;   // the visible X window of the slot, from the trace's start
  double YBottom, YTop;
  bool Drawn;          // the slot's grid is drawn and still matches its windows
};
constexpr int32_t DisplaySlots_StimBase = 37;

// Fields without a comment of their own are kept for the subsystems that own them; their
// start values are given in InitModule_StimBase.
struct StateRecord {
  // Memory and limits.
  int32_t MaxSamplePoints;  // most AD samples per acquisition buffer; stamped into new roots
  int32_t MaxStimPoints;    // points of one DA stimulus buffer
  BufferDescriptor* ScratchHeap;  // "ScratchHeap.OR": the scratch vector and the acquisition
                                  // buffers; made at set-up
  // Bytes of ScratchVector: the larger of 4 x MaxStimPoints + 16 and 16 x MaxSamplePoints.
  int32_t ScratchSize;
  void* ScratchVector;      // shared work space; two operations never use it at once
  int32_t StimBufferCount;  // DA stimulus buffers of MaxStimPoints each, 2 .. 9
  BufferDescriptor* RecordHeap;   // the main record heap; made at its first use
  BufferDescriptor* DisplayHeap;  // the display slots' sample memory; made at its first use
  SeriesRecord* AcquiredSeries;   // the series under acquisition; nil when none
  char NextSeriesComment[80];     // taken and cleared at series set-up
  char NextSweepLabel[80];        // appended to the next sweep's label; cleared when used
  char AmplifierName[32];         // amplifier name and serial text
  TreeHandle* CurrTree;           // trees and files of the open data file; nil when none
  int32_t AmplifierIndex;         // the active amplifier n; its trace IDs are 2n and 2n + 1
  bool MultiAmplifiers;           // several amplifiers are used

  // Display.
  DisplayTraceSlot DisplayTraces[DisplaySlots_StimBase];
  double XCorrection;
  double GridParam3D;
  double SeriesYRange;
  double DisplayStartTime;  // the display's x range, s
  double DisplayEndTime;
  int32_t RepaintCount;
  int32_t FirstShownTrace;  // lowest trace 1..36 the oscilloscope shows; 0 none

  // Program and run.
  bool RemoteFlag;          // batch-communication state
  bool QuitRequested;       // the main loop ends
  bool NoAcquisition;       // no acquisition hardware or windows
  bool AnalysisTree;        // data files get the analysis tree
  bool ShowReplaySeq;       // the vavar-generator editor shows the replayed stimulation
  bool AcquiringSeries;     // a series is being acquired: no file may be opened or closed
  bool OperationRunning;    // the control window shows a running operation: files wait
  bool ExecutingProtocol;
  bool ProtocolWaiting;
  bool ExternalMethodRunning;
  bool ProtocolFlags[2];    // start values FALSE, TRUE
  bool HardwareAccess;      // hardware access allowed (batch control switches it)
  bool HardwareLocked;
  bool SkipPeriodic;        // the main event filter skips its periodic tasks once
  uint8_t RunState;         // the control window's request: 0 none, 1 wait, 2 next, 3 stop,
                            // 4 break, 5 terminate
  uint8_t TestVavarMode;
  bool NotLoggedIn;         // no user is logged in: the control window shows "locked"
  bool InterfaceReleased;   // the control window closed the AD/DA interface while hardware
                            // access is not permitted
  bool RunningTask;         // a long task shows its text in the control window's status line
  bool ConfigLocked;        // the configuration window may not be opened (user rights)
  StimulationRecord* SelectedStimulation;  // the stimulation of the replayed series; nil none
  int32_t FunctionKeys[32]; // function key 1..15 assigned to each window-switch target, 0 none
  double Times[8];          // program times, s; element 2 is the timer start
  double OtherTimes[8];
  float OtherReals[8];
  bool OtherSwitches[8];    // start value TRUE
  int32_t OtherCount;
  bool HasZorv;             // an amplifier of the Zorv family is configured: several
                            // amplifiers can be addressed
  uint8_t OtherModes[3];    // start values 3, 2, 1
  double MaxInVolts;        // AD input range, V; from the interface at hardware set-up
  double MaxOutVolts;       // DA output range, V
  double OtherRanges[3];    // start values 2e-5, 1.0, 0
  double DisplayPages;      // display page count
  double OtherValue;
  int32_t OtherNumber;
  bool DisplayFlags[7];     // the fourth is NewYScaling
  double AdcValues[16];     // last values read from the AD inputs, V
  int32_t MaxAdcIndex;
  int32_t MaxDigitalBit = 15;  // highest digital output bit
  int32_t MaxDigitalInBit = 15;  // highest digital input bit
  int16_t DigitalIn[2];     // last digital input word read, and one more word
  int16_t OtherWord;
  bool SkipHardwareInit;    // hardware initialisation is skipped
  // Hardware off: the analysis program, a data file on the command line, or the start dialog.
  bool NoHardware;
  bool NoBoard;             // the configured board kind is "No AD-Board"
  bool HardwareDemo;        // acquisition is simulated
  bool MarkedOnly;          // removals delete only marked traces
  bool AnalysisExtension;   // the linked analysis program is on (program kind 1)
  bool EditorFlags[7];
  bool BatchActive;         // the batch channel is open
  bool GLPMode;             // good-laboratory-practice mode: checksums on tree records
  bool SetupReadOnly;       // the settings file is read-only
  bool PgfModified;         // the PGF pool changed since it was loaded or saved
  bool PgfReadOnly;
  bool ProtModified;
  bool ProtReadOnly;
  bool OnlineModified;
  bool OnlineReadOnly;
  bool SolModified;
  bool SolReadOnly;
  bool UserActionsDisabled; // user actions blocked by remote control
  bool ShowAlerts = true;   // file operations report with alert boxes; console only under
                            // remote control
  bool StoreData;           // acquired data are stored (the control window's store switch)
  bool OtherFlag1;
  bool AllowSlowAq;         // slow acquisition allowed
  bool AllowTestDac;
  bool TestDacMode;         // the DA lists offer "Test-DA"; the hardware-leak set-up is skipped
  bool OtherFlag2;
  uint8_t AmplifierKind;    // amplifier kind code
  int32_t OtherInts[2];
  float OtherReals32[32];
  // Set for one menu command on the marked targets: display, export and printing take only
  // the marked nodes below the target.
  bool MarkedTargetsOnly;
  bool ExportFullSweeps;    // set for one export command: the export takes whole sweeps

  double& TimerStart() { return Times[2]; }  // start of the control window's timer
  double& NextTimerDisplay() { return Times[3]; }  // when the clock fields are redrawn next
  // Due times of periodic work elsewhere (login inactivity, test vavar, analysis and key
  // timing, non-blocking protocol events), n = 0 .. 3; all become due after a clock resync.
  double& DueTime(int n) { return Times[4 + n]; }
  bool& NewYScaling() { return DisplayFlags[3]; }
  // The input monitor's last update (s of the real-time clock; 0 makes the next one due) and
  // the level that stands for the inputs while no interface is open.
  double& LastMonitorTime() { return OtherTimes[0]; }
  double& SimulatedInput() { return OtherValue; }
  // The Oskel trigger board answered at the interface start-up.
  bool& OskelPresent() { return OtherFlag2; }
};

// The program kinds; one code base builds them all, and every module branches on the kind.
using ProgramKind = uint8_t;
constexpr ProgramKind PatchClampKind_StimBase = 0;
constexpr ProgramKind AnalysisKind_StimBase = 1;    // no acquisition
constexpr ProgramKind PotentiostatKind_StimBase = 2;
constexpr ProgramKind BoardOnlyKind_StimBase = 3;   // this program
// Kinds above 3 are variants without acquisition hardware.

extern StateRecord State_StimBase;
extern ProgramKind ProgramKind_StimBase;  // written only by the start-up code
extern bool AmplOnly_StimBase;            // amplifier-only variant of kinds 0 and 2
extern char ProgramName_StimBase[40];     // the program's display name
extern char TextVersion_StimBase[40];     // e.g. "v1.2"; stamped into tree roots
extern int32_t Version_StimBase;          // the program's version number
extern char SettingsFile_StimBase[256];   // path or name of the settings file
extern char ApplHomePath_StimBase[256];   // the default directory at start
// Cipher keys of the settings and tree files; no part of the program sets them, so both files
// are read and written unenciphered.
extern void* SettingsKey_StimBase;
extern void* EncryptionKey_StimBase;
extern DialogRecord* FirstDialogPtr_StimBase;  // the first window shown after start-up
