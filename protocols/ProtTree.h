// protocols/ProtTree.h
// The records of the protocol pool, a three-level tree (root, protocol, event) held in memory,
// and the parameter layout of every event kind.
//
// An event's parameters live in its 256-byte area `Params`; each kind reads and writes one
// layout struct of the union below in place (`event.Params.Series.AvgCount`). A kind uses a
// prefix of the area; the bytes after its layout stay zero. Conventions of the layouts:
//   - a "flag" byte holds 0 (off) or 1 (on); a given-flag says the event sets the field
//     before it (0: the event leaves that setting as it is);
//   - a tri-state byte holds 0 (leave unchanged), 1 (switch on) or 2 (switch off);
//   - strings are fixed character arrays, 0-terminated unless full;
//   - channel, value, buffer and trace numbers are 0-based unless said otherwise.
// The pool's only disk form is the protocol text; these layouts are never written as bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

static_assert(sizeof(bool) == 1, "record Booleans are one byte");

// The area of every event's parameters.
constexpr int32_t EventBufSize = 256;

// Record bytes in memory of the root, a protocol and an event.
extern int32_t RamSizes_ProtTree[3];
// The version written after "PROTOCOL-FILE " in the text file: 10 with combined names, else 9.
extern int32_t VersionNumber_ProtTree;

void InitModule_ProtTree();

// What an event does (`Kind`); 0..49, 50 marks an invalid kind.
using ProtocolEventKind = uint8_t;

// A key of a protocol: the key code of the input event and its character. Valid when the code
// is above 1; (0, 0) is "no key". Keyboard keys have the codes 2..47.
struct ProtocolKey {
  uint8_t KeyCode;
  uint8_t Char;
};

// ---- the three records -------------------------------------------------------------------

struct ProtocolRootRecord {
  int32_t Mark;         // the tree's mark word
  int32_t Version;      // VersionNumber_ProtTree when the pool was made
  bool IsLittleEndian;  // the pool was built on a little-endian processor
  bool Modified;        // changed since it was last stored or read
};

struct ProtocolRecord {
  int32_t Mark;
  char Name[32];          // unique in the pool; empty until a caller names it
  int32_t FirstEvent;     // first event shown in the editor's event list
  int32_t CurrentEvent;   // the editor's current event of this protocol
  int32_t Position;       // 1-based slot among the control window's protocol buttons, 0 none
};

// ---- parameter layouts, by kind ---------------------------------------------------------

// 1 Acquire.
struct AcquireParams {
  double MinWait;        // s, minimum wait before the sweep ("MinWait=")
  double AcqSpare;
  uint8_t MinWaitGiven;
  uint8_t AcqSpare2;
  uint8_t RmembGiven;
  uint8_t Rmemb;         // "RMEMB=ON/OFF"; "IOUPDATE=ON/OFF" in program kinds 2 and 3
  uint8_t WriteGiven;
  uint8_t Write;         // "WRITE=ON/OFF"
  uint8_t WipeGiven;
  uint8_t Wipe;          // "WIPE=ON/OFF"
};

// 2 Series and 3 Sweep (a Sweep runs one sweep of the sequence per pass of its REPEAT).
struct SeriesParams {
  char SeqName[32];             // the stimulus sequence to run
  char SeriesLabel[32];         // label of the new series
  char BreakKeys[80];           // break-key names, comma-separated ("BREAKKEYS=")
  char Comment[80];             // when not empty, the control window's comment at the start
  int32_t AvgCount;             // running-average count ("AVG="), applies when AvgGiven
  uint8_t AvgGiven;
  uint8_t Adjust;               // "ADJUST"
  ProtocolKey BreakKeyList[8];  // the keys decoded from BreakKeys
};

// 4 Amplifier (the potentiostat words of program kind 2 in brackets).
struct AmplifierParams {
  double Holding;        // V or A ("Vh=", "Ih="; ["E-init=", "I-init="])
  uint8_t CFast;         // C-fast compensation ["AutoRange"]
  uint8_t CSlow;         // C-slow compensation
  uint8_t HoldingGiven;
  uint8_t ModeGiven;
  uint8_t AmplSelect;    // 0 current amplifier, 1 amplifier AmplNumber, 2 all ("ForAll")
  uint8_t Mode;          // 0 InOut, 1 OnCell, 2 OutOut, 3 WholeCell, 4 CClamp, 5 V-Clamp;
                         // [0 Standby, 1 OCP, 2 Potentiostatic, 3 Galvanostatic]
  uint8_t AmplNumber;    // 0-based
  uint8_t AmplSpare;
  uint8_t ProbeSelect;   // 0 none, 1 probe ("PROBE-"), 2 position ("POSITION-"), 3 "NextPosition"
  uint8_t ProbeNumber;   // 0-based
  uint8_t AutoFilter;    // tri-state "AUTOFILTER=ON/OFF"
  uint8_t Leak;          // with CSlow: "C-slow/leak"
  uint8_t SetOcp;        // ["SetOCP"]
  uint8_t Tune;          // "Tune"
};

// 5 annotation, 12 GOTO, 13 GOTO_MARK, 18 Command, 24 Serial, 29 SweepLabel, 38 Chain,
// 41 Launch, 42 Export.
struct TextParams {
  char Text[80];   // annotation, mark, command line, serial text, sweep label, chained
                   // protocol, application, export file name
  char Text2[80];  // 41: the application's arguments; 42: the export target
  uint8_t Flag1;   // 29 "SELECTED"; 38 "RETURN"; 42 "FULL"
  uint8_t Flag2;   // 42 "OVERWRITE"
};

// 7 BREAK.
struct BreakParams {
  uint8_t BreakTarget;  // 0 leave the protocol, 1 the enclosing REPEAT, 2 the enclosing IF
  uint8_t BreakSpare;
};

// 9 DigFilter: entries 0..31 are traces 1..32, 32..35 the trace buffers 1..4.
struct DigFilterParams {
  float FilterValue[36];
  uint8_t FilterGiven[36];
};

// 10 SetOsci.
struct SetOsciParams {
  int16_t TraceSetLow;    // traces 1..16 of the trace set ("Tr(Y)=", "Tr(N)=")
  int16_t TraceSetHigh;   // traces 17..32
  uint8_t TraceSetShow;   // 1 show the set, 0 hide it
  uint8_t WipeOsci;
  uint8_t WipeAnalysis;
  uint8_t Timer;
  uint8_t Sweeps;         // tri-states from here on
  uint8_t Series;
  uint8_t Zero;
  uint8_t LeakSub;
  uint8_t LeakShow;
  uint8_t Info;
};

// 11 File. NewGroup, NewExperiment, UpdateFile and FileStatus exclude each other.
struct FileParams {
  char FileLabel[80];      // label of the new group or experiment
  uint8_t NewGroup;
  uint8_t NewExperiment;
  uint8_t UpdateFile;
  uint8_t FileStatus;
  uint8_t NewFile;
  uint8_t CloseFile;
  uint8_t Store;           // tri-state "Store"/"NO_STORE"
  uint8_t BreakStore;      // tri-state "BreakStore"/"NO_BREAKSTORE"
};

// 14 IF and 15 ELSIF: left operand, operator, right operand.
struct IfParams {
  double IfValue;          // the constant operand, or a digital level (0 LOW, 1 HIGH)
  double IfTolerance;      // of the equality operators ("+/-")
  char IfText[80];         // message of an asking source, or text compared with input
  ProtocolKey IfKey;       // the key of a key source
  uint8_t IfOperator;      // 0 >, 1 <, 2 |x| >, 3 |x| <, 4 equal, 5 unequal, 6 remainder,
                           // 7 invalid; text sources: 0 contains, 1 does not contain
  uint8_t IfLeftSource;    // operand sources, see below
  uint8_t IfRightSource;
  uint8_t IfLeftChannel;
  uint8_t IfRightChannel;
  uint8_t IfSpare;         // the runner marks a branch taken here
  char BreakButton[32];    // buttons of the asking alert
  char ContinueButton[32];
};
// Operand sources: 0 AD input, 1 digital input, 2 amplifier parameter, 3 analysis result,
// 4 user value, 5 key (left) / constant (right), 6 ICON, 7 REPEATCOUNT, 8 SWEEPCOUNT,
// 9 LASTSWEEP, 10 ABORTED, 11 SELECTIONFAILED, 12 BREAK (ask the user), 13 BATCHCOMM,
// 14 SERIALCOMM, 15 SERIESNAME, 16 OVERFLOW, 17 TRUE, 18 FALSE.

// 17 LockIn.
struct LockInEventParams {
  double CmRange;   // F ("CM-RANGE=")
  double GmRange;   // S ("GM-RANGE=")
  double GsRange;   // S ("GS-RANGE=")
  uint8_t CmGiven;
  uint8_t GmGiven;
  uint8_t GsGiven;
  uint8_t LockInWrite;  // tri-state "WRITEON"/"WRITEOFF"
};

// 19 Analysis.
struct AnalysisEventParams {
  char MethodName[80];
  int16_t GraphSet1;     // graph sets ("GRAPH(Y)=", "GRAPH(N)=")
  int16_t GraphSet2;
  uint8_t GraphsShow;    // 1 show the sets, 0 hide them
  uint8_t MethodMode;    // 0 Keep, 1 by name, 2 Specified, 3 Auto, 4 Assigned, 5 Off
  uint8_t AnalysisWipe;  // 0 none, 1 "WIPE ALL", n + 1 "WIPE-" n
};

// 20 SetPgf, 30 Value, 39 Replay and 44 OCP; each uses some of the fields.
struct ValueParams {
  double Value;          // 20, 30: the constant operand; 44: the duration
  double ValueSpare;
  char ValueText[64];    // 30: item reference, equation or input title (by ValueOp)
  char CopyTarget[64];   // 30: the item that receives the result
  uint8_t ValueTarget;   // 20: sequence parameter 0..9; 30: 0..9 user parameters, 11..42 user
                         // values; 39: replay level 1..5 (others do nothing)
  uint8_t ValueSource;   // 20, 30: operand index; 39: replay action 0..5
  uint8_t ValueOp;       // 20: 0..9; 30: operation 0..29; 39: "WipeOsci"; 44: "SetOCP"
  uint8_t CopyMode;      // 30: 0 none, 1 Copy, 2 Add, 3 MULTIPLY; 39: "WipeAnalysis"
  uint8_t Marked;        // 39: step only to marked entries
};

// 21 Photometry.
struct PhotometryParams {
  double Rest;           // nm, resting wavelength
  double Wavelength;     // nm
  int32_t Speed;
  uint8_t RestGiven;
  uint8_t WavelengthGiven;
  uint8_t SetRest;
  uint8_t SpeedGiven;
  uint8_t ShutterOpen;
  uint8_t ShutterClose;
};

// 22 Pemvar (the documentation camera).
struct PemvarParams {
  double Exposure;       // s
  double Fps;            // frame rate
  uint8_t CamAction;     // 0 none, 1 snapshot, 2/3 start/stop live, 4/5 start/stop triggered
                         // snapshots, 6/7 start/stop video
  uint8_t Binning;
  uint8_t SnapFormat;
  uint8_t BinningGiven;
  uint8_t ExposureGiven;
  uint8_t FpsGiven;
  uint8_t FormatGiven;
  char CamFile[80];
};

// 23 REPEAT.
struct RepeatParams {
  double RepeatPeriod;     // s from the start of one pass to the next; 0 none
  double RepeatPeriodInc;  // s added to the period per pass ("INC.")
  double RepeatNextStart;  // the runner's start time of the next pass
  int32_t RepeatCount;     // passes
  int32_t PassCount;       // the runner's pass counter
  char Owner[32];          // the method whose loop this is ("EIS", "CV")
  uint8_t RepeatMode;      // 0 RepeatCount passes, 1 indefinitely, 2 one pass per sweep
  uint8_t RepeatSpare;     // the owner's: the CV method's auto-ranging flag
};

// 25 SetDAC.
struct SetDacParams {
  double DacValue;       // the constant operand
  char DacText[64];      // item reference, equation or input title (by DacOp)
  uint8_t DacChannel;
  uint8_t DacSource;     // operand index
  uint8_t DacOp;         // operation 0..27
  uint8_t Scaled;        // "SCALED"
};

// 26 SetOneDig and 27 SetAllDig.
struct DigitalParams {
  int16_t DigWord;  // 27: the pattern of all outputs, bit 0 = output 0
  uint8_t DigBit;   // 26: the output
  uint8_t DigHigh;  // 26: "High"
};

// 28 Solutions.
struct SolutionsParams {
  int32_t IntSolution;
  int32_t ExtSolution;
  uint8_t IntGiven;
  uint8_t ExtGiven;
  uint8_t SolAmplifier;  // 0-based ("AMPL=" 1..8)
  uint8_t SolSetGiven;
  char SolSetText[80];   // "Set="
};

// 31 Switch.
struct SwitchParams {
  uint8_t TargetWindow;  // code of the window switcher; NoSwitchTarget: the name read is none
  uint8_t SwitchSpare;
  char TargetName[32];   // with NoSwitchTarget: the name as the text gave it
};
// A Switch whose text names no window of the switcher: it is kept as written (and written so
// again), and its run fails naming it.
constexpr uint8_t NoSwitchTarget = 255;

// 33 Wait.
struct WaitParams {
  double WaitTime;       // s
  char AlertText[80];    // the text after "ALERT="
  uint8_t WaitMode;      // 0 from now, 1 relative, 2 for the user, 3 for a key, 4 alert
  ProtocolKey WaitKey;
  uint8_t AnyKey;
};

// 34 WriteValue.
struct WriteValueParams {
  char WriteItem[64];    // the item whose value is written (a macro item reference)
  char WriteLabel[64];   // written before the value
  uint8_t AsText;
  uint8_t LineFeed;
  uint8_t ToNotebook;
  uint8_t ToBatch;
  uint8_t ToAudit;
  uint8_t ToAlert;
};

// 37 TraceBuffer.
struct TraceBufferParams {
  double BufScale;          // scaling factor
  double BufOffset;         // scaling offset
  char BufEquation[128];
  uint8_t BufSource;        // 0..31 trace 1..32, 32..35 trace buffer 1..4
  uint8_t BufIndex;         // target trace buffer 0..3
  uint8_t BufOperation;     // 0 none, 1 ADD, 2 SUBTRACT, 3 ACCUMULATE, 4 DEACCUMULATE
  uint8_t BufReplace;       // 1..32 replace that trace, 0 none
  uint8_t BufScaling;       // 0 none, 1 scale, 2 equation
  uint8_t BufScaleBottom;   // 1 "SCALE(B)=", 0 "SCALE(T)=" or "SCALE="
  uint8_t BufClear;
  uint8_t BufOsci;
  uint8_t BufAnalysis;
};

// 40 Korrim (the scanning probe extension).
struct KorrimParams {
  double KorrimValue[5];    // the values given in the text (the fifth is "Z=")
  uint8_t KorrimRel;        // the values are relative
  uint8_t KorrimGiven[5];
  uint8_t KorrimBack;
  uint8_t KorrimMode;       // 0 none, 1 TIPDOWN .. 15 ZTRACKING-3D
};

// 43 SqrVoltamm (square-wave voltammetry).
struct SqrVoltammParams {
  double SwvFrom;     // V
  double SwvTo;       // V
  double SwvRate;
  double SwvAmpl;     // V
  double SwvTau;      // s
  double SwvLeft;     // fraction ("Left=" in percent)
  double SwvRight;    // fraction
  double Peak1Low;    // V, first peak window
  double Peak1High;
  double Peak2Low;    // V, second peak window
  double Peak2High;
  int32_t SwvCycles;
  uint8_t SwvKeep;
  uint8_t IMon;
  uint8_t EMon;
  uint8_t ISub;
  uint8_t IForw;
  uint8_t IRev;
  uint8_t IDiff;
  uint8_t EMean;
  uint8_t SwvRel;
  uint8_t SwvAlt;
  uint8_t PeakMode;   // 0 none, 1 AutoPeak, 2 one window, 3 two windows
};

// 45 CV (cyclic voltammetry).
struct CvParams {
  double CvStart;     // V
  double CvRate;      // V/s
  double CvRev1;      // V
  double CvRev2;      // V
  double CvRateInc;
  double CvRevInc1;
  double CvRevInc2;
  double AMin;
  double AMax;
  double CMin;
  double CMax;
  double CvDur;       // s, the series' length, written by every sequence build
  double CvIMax;      // A, largest current of the series (auto ranging)
  double CvIMin;      // A, smallest current of the series (auto ranging)
  int32_t CvCycles;
  uint8_t UseEInit;
  uint8_t CvKeep;     // "Keep"
  uint8_t CvRange;
  uint8_t EndCycle;
  uint8_t BCursors;   // the peaks' baseline: 0 zero, 1 the cursor intersections
  uint8_t CvDebug;    // handed to the amplifier's range adaptation
};

// 46 EIS (impedance spectroscopy).
struct EisParams {
  double StartFreq;   // Hz
  double EndFreq;     // Hz
  double SineAmpl;    // V
  int32_t FreqPerDec;
  int32_t EisCycles;
  int32_t EisSkip;
  uint8_t TheoStim;
  uint8_t EisRange;
  uint8_t Calib;
  uint8_t Table;
  struct {            // working fields of the method, never set by the text
    uint8_t Flag;
    double Value;
    int32_t Counts[4];
  } EisState;
};

// 47 Thales_EIS.
struct ThalesEisParams {
  uint8_t ThSet;
  double FMin;        // Hz
  double FMax;        // Hz
  double FStart;      // Hz
  double ThAmpl;      // V
  int32_t Steps;
  int32_t Nwl;
  int32_t Nws;
  uint8_t DirDown;    // "Dir=Down"
};

// 48 Thales.
struct ThalesParams {
  uint8_t Connect;
  uint8_t Disconnect;
  char ThCommand[128];  // empty for "NO_COMMAND"
};

// 49 SolChanger.
struct SolChangerParams {
  uint8_t SolNumber;    // 0 for "SOLUTION=OFF"
  uint8_t SetMarker;
  char MarkerText[80];  // the text after "MARKER="
};

// The parameter area: one view per layout. Kinds without parameters (0 Empty, 6 Beep,
// 8 ClearKey, 16 ELSE, 32 TestVavar, 35 END_IF, 36 END_REPEAT) leave it zero.
union ProtocolEventParams {
  uint8_t Bytes[EventBufSize];
  AcquireParams Acquire;          // 1
  SeriesParams Series;            // 2, 3
  AmplifierParams Amplifier;      // 4
  TextParams Text;                // 5, 12, 13, 18, 24, 29, 38, 41, 42
  BreakParams Break;              // 7
  DigFilterParams DigFilter;      // 9
  SetOsciParams SetOsci;          // 10
  FileParams File;                // 11
  IfParams If;                    // 14, 15
  LockInEventParams LockIn;       // 17
  AnalysisEventParams Analysis;   // 19
  ValueParams Value;              // 20, 30, 39, 44
  PhotometryParams Photometry;    // 21
  PemvarParams Pemvar;            // 22
  RepeatParams Repeat;            // 23
  SetDacParams SetDac;            // 25
  DigitalParams Digital;          // 26, 27
  SolutionsParams Solutions;      // 28
  SwitchParams Switch;            // 31
  WaitParams Wait;                // 33
  WriteValueParams WriteValue;    // 34
  TraceBufferParams TraceBuffer;  // 37
  KorrimParams Korrim;            // 40
  SqrVoltammParams SqrVoltamm;    // 43
  CvParams Cv;                    // 45
  EisParams Eis;                  // 46
  ThalesEisParams ThalesEis;      // 47
  ThalesParams Thales;            // 48
  SolChangerParams SolChanger;    // 49
};
static_assert(sizeof(ProtocolEventParams) == EventBufSize, "every layout fits the area");
static_assert(std::is_trivially_copyable_v<ProtocolEventParams>, "layouts are plain data");

struct ProtocolEventRecord {
  int32_t Mark;
  int16_t Level;             // nesting level, 0 outermost
  ProtocolEventKind Kind;
  bool SwitchedOff;          // skipped when the protocol runs ("#" in the text)
  char KindName[32];         // the keyword of Kind
  double Delay;              // s to wait after the event; 0 none
  ProtocolEventParams Params;
};

static_assert(sizeof(ProtocolRecord) == 48, "protocol record size");
static_assert(offsetof(ProtocolEventRecord, Params) == 48, "parameters follow the delay");
static_assert(sizeof(ProtocolEventRecord) == 304, "event record size");

namespace qm {

// The event kinds by name.
namespace ProtKind {
constexpr ProtocolEventKind Empty = 0, Acquire = 1, Series = 2, Sweep = 3, Amplifier = 4,
                            Annotation = 5, Beep = 6, Break = 7, ClearKey = 8, DigFilter = 9,
                            SetOsci = 10, File = 11, Goto = 12, GotoMark = 13, If = 14,
                            Elsif = 15, Else = 16, LockIn = 17, Command = 18, Analysis = 19,
                            SetPgf = 20, Photometry = 21, Pemvar = 22, Repeat = 23, Serial = 24,
                            SetDac = 25, SetOneDig = 26, SetAllDig = 27, Solutions = 28,
                            SweepLabel = 29, Value = 30, Switch = 31, TestVavar = 32, Wait = 33,
                            WriteValue = 34, EndIf = 35, EndRepeat = 36, TraceBuffer = 37,
                            Chain = 38, Replay = 39, Korrim = 40, Launch = 41, Export = 42,
                            SqrVoltamm = 43, Ocp = 44, Cv = 45, Eis = 46, ThalesEis = 47,
                            Thales = 48, SolChanger = 49, Invalid = 50;
}  // namespace ProtKind

// The keyword of a kind ("Invalid" for 50 and above).
const char* ProtKindKeyword(ProtocolEventKind kind);
// The size of the kind's parameter layout; 0 for kinds without parameters and invalid kinds.
int32_t ProtParamsSize(ProtocolEventKind kind);

}  // namespace qm
