#pragma once
// The settings record: every persistent setting of the program in one instance,
// Settings_Setup, read and written directly by field. A field stored in the
// configuration file bears the name of its configuration key.
//
// Pure data, so that every layer can read the settings without pulling in the procedures of
// their owner (app/settings/Setup, which defines Settings_Setup and keeps its defaults).
#include <cstdint>

#include "RGBColor.h"

// A window's rectangle with its text font and size.
struct WindowDescriptor {
  int16_t Top;
  int16_t Left;
  int16_t Bottom;
  int16_t Right;
  int16_t Font; // font family number
  int16_t Size;
};

// One configured DA channel.
struct DacDescriptor {
  char ScaleText[256]; // lookup-table file name (ScaleMode 1) or formula of the value (ScaleMode 2)
  char Name[32];
  char Unit[8];
  double Factor; // output per unit of the channel value (ScaleMode 0)
  double Offset;
  uint8_t ScaleMode; // 0 by Factor, 1 by lookup table, 2 by formula
};

// One configured AD channel, named parameter or user parameter.
struct ParamDescriptor {
  char LookupTable[256]; // empty: linear scaling
  char Name[32];
  char Unit[8];
  double Factor;         // value per volt of the source channel
  double Offset;         // value at 0 V
  double Value;          // current value; not stored
  double EnteredValue;   // typed-in value or the last value taken from the source; stored
  double LastShownValue; // not stored
  bool Shown;            // has an item in the I/O control window
  uint8_t Source;        // 0..15 AD channel, 16 typed-in value, 17 amplifier; others give 0
};

namespace qm {
// Layout of trace printouts.
struct PrinterLayout {
  double Fraction[4]; // page layout fractions
  int16_t Across;     // rows of graphs per page (not graphs across)
  int16_t Down;       // columns of graphs per page (not graphs down)
  int16_t FontSize;   // printer font size, not stored
  int16_t Font;       // printer font, not stored
  bool PrintComment;
  bool PrintFrame;
};
} // namespace qm

constexpr int kTraceSlots_Setup = 37; // slots 0..32 traces, 33..36 trace buffers

struct SettingsRecord {
  // Header
  char CONFIGURATION[16];
  int32_t FileVersion;
  int32_t NextMBBufferSize;
  bool IsLittleEndian;
  bool NeverStored;
  int8_t FileOS;
  // Buffer limits, start and exit
  int32_t NextMaxSamplePoints;
  int32_t NextMaxStimPoints;
  int32_t MaxFileBytes;
  bool StoreOnExit;
  bool VerifyExit;
  bool BreakStore;
  uint8_t MaxStimTraces;
  WindowDescriptor FrameWDescr;
  // Colours
  RGBColor HardRGB;
  RGBColor BackRGB;
  RGBColor TextRGB;
  RGBColor TextLowRGB;
  RGBColor ButtonRGB;
  RGBColor SwitchOnRGB;
  RGBColor SwitchOffRGB;
  RGBColor WBackRGB;
  RGBColor TermWBackRGB;
  RGBColor OsciBackRGB;
  RGBColor TreeIconRGB;
  RGBColor TreeSelectRGB;
  RGBColor TreeLineRGB;
  RGBColor TraceRGB[kTraceSlots_Setup];
  RGBColor DimmedTraceRGB[kTraceSlots_Setup];
  RGBColor GridRGB;
  RGBColor FitRGB;
  WindowDescriptor NotebookWDescr;
  int16_t DialogFont;
  int16_t DialogFontSize;
  // Window places
  int16_t OsciLeft, OsciTop, OsciWidth, OsciHeight;
  bool OsciShow;
  int16_t CtrlLeft, CtrlTop, CtrlWidth, CtrlHeight;
  bool CtrlShow;
  int16_t ProtLeft, ProtTop, ProtWidth, ProtHeight, ProtListFont, ProtListFontSize;
  bool ProtShow;
  int16_t PgfLeft, PgfTop;
  bool PgfShow;
  int8_t PgfViewKind;
  int16_t SetupLeft, SetupTop;
  int16_t OnlineLeft, OnlineTop, OnlineFont, OnlineFontSize;
  bool OnlineShow;
  int16_t Graph1Left, Graph1Top, Graph1Width, Graph1Height;
  bool Graph1Show;
  int16_t Graph2Left, Graph2Top, Graph2Width, Graph2Height;
  bool Graph2Show;
  int16_t IconLeft, IconTop, IconWidth, IconHeight;
  bool IconShow;
  int16_t CalculatorLeft, CalculatorTop, CalculatorWidth;
  bool CalculatorShow;
  int16_t ParserLeft, ParserTop, ParserWidth;
  bool BatchCommSync;
  bool BatchCommPolling;
  int16_t ShowParamLeft, ShowParamTop;
  bool ShowParamShow;
  int16_t IOParamLeft, IOParamTop;
  bool IOParamShow;
  uint8_t ShowLevel;
  int16_t TreeLeft, TreeTop, TreeWidth, TreeHeight, TreeFont, TreeFontSize;
  bool TreeShow;
  uint8_t HighShow, LowShow, Tracing;
  int16_t LockInLeft, LockInTop;
  bool LockInShow;
  int16_t ChirpLeft, ChirpTop;
  bool ChirpShow;
  int16_t PhotoLeft, PhotoTop, PhotoWidth, PhotoHeight;
  bool PhotoShow;
  int16_t AmplLeft, AmplTop, AmplWidth, AmplHeight;
  bool AmplShow;
  bool HideCompItems;
  bool HideDensityItems;
  bool HideChargeItems;
  // Amplifier, board and hardware
  uint8_t ADBoard;
  uint8_t ActiveAmpl;
  uint8_t OldAmpl;
  char AmplVersion;
  bool AutoFilter;
  bool Elec3Mode;
  bool ZapOnCellOnly;
  bool LockInOn;
  bool SpectroscopyOn;
  bool UseBundle;
  uint8_t ADBoardNo;
  int32_t NextExpNumber;
  int16_t AmplBoards;
  int16_t HoldOut;
  int16_t CurrentIn;
  int16_t VoltageIn;
  double WindowScaling;
  double VCStimScale;
  double CCStimScale;
  // Test vavar
  double VCAmplitude;
  double CCAmplitude;
  double VCDuration;
  double CCDuration;
  double TestFilterFactor;
  double TestAmplitude;
  double TestVScale;
  double TestVOffset;
  double TestTrigAmplitude;
  int16_t TestTrigChannel;
  int16_t TestTrigBit;
  int8_t TestTrigMode;
  int8_t TestTrace;
  int8_t VCTestVavar;
  int8_t CCTestVavar;
  int8_t TestVavarMode; // no key
  int8_t OldTestVavarMode;
  bool TestNoise;
  bool TestScalingEnabled;
  bool TestOverlay;
  char LastZorv;
  bool OneDigBit;
  bool WasZorvN;
  bool BackgroundEnabled;
  int8_t BatchCommKind;
  uint8_t BatchCommAddresses;
  uint8_t BatchCommTarget;
  bool ScientUnits;
  bool TermIOClear;
  bool TermWasVisible;
  bool AskForData;
  int8_t FileFlush;
  bool NotebookAutoStore;
  // Display and oscilloscope
  bool GrayBackTrace;
  bool AutoShow;
  bool ZeroLine;
  bool FreezeZeroLine;
  bool OverlayTraces;
  bool OverlaySweeps;
  bool OverlayAll;
  bool OverlayPages;
  int8_t ExportTime;
  bool ShowLeak;
  bool SubtractLeak;
  bool SubtractZero;
  bool AutoYScaling;
  bool ShowTreeInfo;
  bool WriteEvents;
  bool FixedXWidth;
  bool FixedYScale;
  bool DunmarQuadro;
  bool SubRefSeries;
  bool SubTBuffers;
  bool SECM;
  bool UseThales; // no key
  int32_t NotebookLength;
  // Export
  char ASCIISeparator[4];
  bool ASCIIHeaders;
  uint8_t LineEndMode;
  int8_t ExportTarget;
  bool ExportSweep;
  int8_t ExportOnline;
  bool ExportStimulus;
  int8_t IgorOS;
  bool IgorGraph;
  int8_t IgorMode;
  bool IgorLayout;
  int16_t ExpTrace1;
  int16_t ExpTrace2;
  int8_t PgfPictMode;
  int8_t PgfGridMode;
  int8_t GridMode;
  bool AutoName;
  int16_t GridXdigits;
  int16_t GridYdigits;
  int16_t NotebookDigits;
  int16_t TimerDigits;
  uint16_t Graph3D;
  double GraphdX;
  double GraphdY;
  double StartTime;
  double EndTime;
  double FixedXmin;
  double FixedXmax;
  double FixedYmin[kTraceSlots_Setup];
  double FixedYmax[kTraceSlots_Setup];
  double DispGain[kTraceSlots_Setup];
  double DispOffset[kTraceSlots_Setup];
  double AutoGain[kTraceSlots_Setup];
  double AutoOffset[kTraceSlots_Setup];
  double DigBandwidth[kTraceSlots_Setup];
  uint16_t DrawKind[kTraceSlots_Setup];
  int16_t TcEnumerator[kTraceSlots_Setup];
  int8_t TcKind[kTraceSlots_Setup];
  int32_t OnlineSweeps;
  int32_t OnlineResults;
  int16_t ActiveMethodIndex;
  int16_t MethodScrollOffset;
  bool OnlineExtend;
  bool BatchCommNoWrite;
  // Paths and file names
  char CommonPath[256];
  char DataFile[256];
  char PgfFile[256];
  char OnlineFile[256];
  char ProtocolFile[256];
  char EquationsFile[256];
  char BatchCommPath[256];
  // I/O control window
  uint16_t ShowAdcs;
  bool ShowDigIn;
  bool ShowDigOut;
  bool ShowDacs;
  uint8_t SerialOn;
  bool SerialWrite;
  int8_t PhotoKind;
  int8_t ImagingKind;
  char SerialString[80];
  // Channel and parameter tables
  DacDescriptor DacTheo[8];
  ParamDescriptor AdcTheo[16];
  ParamDescriptor IGain;
  ParamDescriptor CSlow;
  ParamDescriptor RSeries;
  ParamDescriptor GLeak;
  ParamDescriptor CellPotential;
  ParamDescriptor Temperature;
  ParamDescriptor RsValue;
  ParamDescriptor PipettePressure;
  ParamDescriptor RMSNoise;
  ParamDescriptor PipetteResistance;
  ParamDescriptor SealResistance;
  ParamDescriptor Bandwidth;
  ParamDescriptor LockInExtPhase;
  ParamDescriptor UserParam1;
  ParamDescriptor UserParam2;
  ParamDescriptor UserParam3;
  ParamDescriptor UserParam4;
  ParamDescriptor UserParam5;
  ParamDescriptor UserParam6;
  ParamDescriptor UserParam7;
  ParamDescriptor UserParam8;
  ParamDescriptor UserParam9;
  ParamDescriptor UserParam10;
  // Blocks kept for other modules so that they are stored with the settings
  alignas(8) uint8_t PhotometrySettings[1024];
  alignas(8) uint8_t LockInSettings[1024];
  uint8_t AdcInputRanges[16];
  uint8_t WindowSwitch[256];
  char Username[80];
  qm::PrinterLayout PrinterParams;
  int8_t ShowSol;
  int16_t Probes;
  int16_t GraphsPerPage;
  int16_t MultiChannels;
  double ZapDur;
  double ZapAmpl;
  double MinWaitTime;
  char TestSeries[8][32];
  char StartProtocol[32];
  char NameDescr[80];
  double Value[32];
  char ValueName[32][32];
  alignas(8) uint8_t AmplifierSettings[1024];
  int16_t SolLeft, SolTop;
  bool SolBaseOn;
  uint8_t SoundMode;
  char SolBaseFile[256];
  int32_t IntSols[8];
  int32_t ExtSols[8];
  char TempPath[256];
  bool IgorOneGraph;
  uint8_t AmplWindMode;
  bool ClearComment;
  bool WipeAtStart;
  bool TBufFullTrace;
  int8_t TBufScale[4];
  char DiaFilesPath[256];
  int16_t MarkerLeft, MarkerTop;
  bool MarkerShow;
  int16_t SolChangerLeft, SolChangerTop;
  bool SolChangerShow;
  int16_t ShownListValues;
  int16_t ShownTraces;
  double VmonInScale;
  int32_t OnlineMaxSwp;
  int16_t AmplBoard2;
  int16_t OldBoards;
  int16_t OldBoards2;
  bool AmplVisible[8]; // no key
  int16_t ShownValues;
  int16_t FixedProtocols;
  int16_t AmplProtocols;
  bool HideCtrlPGF;
  bool HideCtrlProt;
  bool ShowAmplState;
  bool ShowCapTrack;
  bool ShowCSlow2;
  bool ShowPgfLeaks;
  int8_t OnlineControl;
  bool CompressVectors;
  bool IncludeAnaHeaders;
  bool SkipTimeRangeCheck; // no key
  bool DefaultsAtStart;    // no key; the settings took their defaults at this start
  uint8_t AmplType;        // no key; 0 the amplifier with four monitor traces
  double ScrollRate;
  char AmplProtName[24][128];
  char TBufEquation[4][128];
  double TBufFactor[4];
  double TBufOffset[4];
  bool Pemvar;
  int8_t RostelSwitchModePG;
  int8_t RostelSwitchModeVantor;
  alignas(8) uint8_t GLPParams[2048];
  uint32_t CRC;

  // User parameter i (1 to 10); nullptr outside that range.
  ParamDescriptor* UserParamAt(int i) {
    ParamDescriptor* const all[10] = {&UserParam1, &UserParam2, &UserParam3, &UserParam4,
                                      &UserParam5, &UserParam6, &UserParam7, &UserParam8,
                                      &UserParam9, &UserParam10};
    return (i >= 1 && i <= 10) ? all[i - 1] : nullptr;
  }
};

static_assert(sizeof(bool) == 1);

extern SettingsRecord Settings_Setup;
