// records/DataTreeRecords.h
// The records of the data tree in memory: root (level 0), group, series, sweep and trace
// (level 4). Their file layouts are in data/pulsed/PulsedFile. Every record begins with the
// flags word of the tree store (bit 0 mark, bit 1 children hidden). Pure data, so that every
// layer reads a data tree without pulling in the procedures of the data modules
// (data/pulsed/Pulsed defines RamSizes_Pulsed).
#pragma once
#include <cstdint>

#include "AmplifierState.h"
#include "LockInParams.h"
#include "ScanParams.h"

struct BufferDescriptor;

constexpr int32_t RootLevel_Pulsed = 0;
constexpr int32_t GroupLevel_Pulsed = 1;
constexpr int32_t SeriesLevel_Pulsed = 2;
constexpr int32_t SweepLevel_Pulsed = 3;
constexpr int32_t TraceLevel_Pulsed = 4;
constexpr int32_t Levels_Pulsed = 5;

using TcKind = uint8_t;
using TcEnumerator = int16_t;

struct RootRecord {
  int32_t Flags;
  int32_t Version;
  char VersionName[32];   // program version text at creation
  char SecondText[80];    // carried unchanged
  char RootText[400];     // the user's description of the file
  double StartTime;       // creation time
  int32_t MaxSamples;     // the sample limit at creation
  uint16_t RepairFlags;   // bit 0 trace solutions, bit 1 trace holdings, bit 2 sweep holdings
  int16_t TcEnumerators[31];
  uint8_t TcKinds[31];
};

struct GroupRecord {
  int32_t Flags;
  char Label[32];
  char Text[80];
  int32_t ExperimentNumber;
  int32_t GroupCount;  // the group's number, from 1
  double MatrixWidth;
  double MatrixHeight;
};

struct SeriesRecord {
  int32_t Flags;
  char Label[32];
  char Comment[80];
  int32_t SeriesCount;      // the series' number, from 1
  int32_t NumberSweeps;     // sweeps acquired
  int32_t AmplStateFlag;    // > 0: the embedded amplifier state is valid
  int32_t AmplStateRef;     // key of the series' entry in the amplifier-state tree
  double Time;
  double PageWidth;
  char SwUserParamDescr[10][40];  // name (32) and unit (8) of sweep parameters 1 .. 10
  char Spare[80];                 // not stored
  char SeUserParamDescr[8][40];   // series values 1 .. 8
  double SeUserParams[8];
  LockInParams LockIn;
  AmplifierState AmplState;
  ScanParams Scan;
  char Username[80];
  char MethodName[32];
  int32_t MethodIndex;      // 1-based entry in the data file's method list; 0 = none
};

struct SweepRecord {
  int32_t Flags;
  char Label[32];
  int32_t AuxValue;         // carried unchanged
  int32_t StimCount;        // 1-based stimulation in the stimulus tree
  int32_t SweepCount;       // the sweep's number, from 1
  double Time;
  double Timer;
  double SwUserParams[10];
  double PipPressure;
  double RMSNoise;
  double SwHolding[16];     // holding of DA channels 0 .. 15
  double Temperature;
  double Unstored;
  int32_t OldIntSol;
  int32_t OldExtSol;
  uint16_t DigitalIn;
  uint16_t DigitalOut;
  uint16_t SweepKind;       // carried unchanged
  bool Pending;             // set up but not yet read and shown; not stored
};

struct TraceRecord {
  int32_t Flags;
  char Label[32];
  int32_t TraceNumber;      // the trace's number within its sweep, from 1
  int32_t Data;             // byte offset of the first sample
  int32_t DataPoints;
  uint32_t DataCRC;
  int32_t InterleaveSize;
  int32_t InterleaveSkip;
  int32_t AverageCount;
  int32_t XTrace;           // parametric X trace number
  int32_t LeakTraces;       // leak partner
  int32_t LeakNumber;
  uint16_t DataKind;        // bit 0 little-endian, 1 leak, 2 computed, 3 Imon, 4 Vmon
  bool OwnXAxis;
  uint8_t RecordingMode;
  char AmplIndex;
  uint8_t DataFormat;       // 0 int16, 1 int32, 2 real32, 3 real64
  uint8_t Ordinary;         // 1 ordinary trace, 0 parametric
  TcKind Kind;
  int32_t Enumerator;
  int32_t DAChannel;
  double DataFactor;
  double RawOffset;
  double TimeOffset;
  double ZeroData;
  char YUnit[8];
  double XInterval;
  double XStart;
  char XUnit[8];
  double YRange;
  double YOffset;
  double YMin;
  double YMax;
  double Holding;
  double Bandwidth;
  double PipetteResistance;
  double CellPotential;
  double SealResistance;
  double CSlow;
  double GSeries;
  double RsValue;
  double GLeak;
  double MConductance;
  double Aux248, Aux256, Aux280, Aux264;  // carried unchanged
  double XPosition, YPosition, ZPosition;
  bool ValidYrange;
  char SourceKind;          // 1 AD, 2 digital word, 3 digital bit, 4 computed
  int16_t SourceNumber;
  int32_t AdcChannel;
  int32_t SecondChannel;
  int32_t InternalSolution;
  int32_t ExternalSolution;
  int32_t FirstFrame;
  double Aux424, Aux432;    // carried unchanged
  char Text440[32];
  char Text472[32];
  // Not stored.
  void* DataBuffer;
  BufferDescriptor* DataHeap;
  int32_t LoadedPoints;
  int32_t FirstLoadedPoint;
  int32_t BufferBytes;
  int32_t TraceCount;       // slot 1 .. 32, 33 .. 36 the trace buffers; 0 = none
  double WorkFactor;
  double WorkOffset;
  double Work1, Work2;
  bool Flag;
  bool NoCont;
  bool InTempFile;
  uint8_t Hidden;           // the display leaves the trace out
  double SeriesYMin;        // the display's Y range of this trace position over its series
  double SeriesYMax;
};

extern int32_t RamSizes_Pulsed[Levels_Pulsed];
