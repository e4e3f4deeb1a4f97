// data/pulsed/PulsedV8.h
// The records of the data tree of the earlier program generation (file version 8), read only
// to be converted into the current data tree and built only for the old-format export. Four
// levels: root, group, series, sweep; a sweep describes its traces itself (no trace level).
// The records keep the file's field order; reals are aligned to 4 bytes as that generation
// laid them out in memory, which gives the sizes the tree allocates.
#pragma once
#include <cstdint>

constexpr int32_t Levels_PulsedV8 = 4;

// In-memory record sizes by level: 440, 108, 744, 220 (set by InitModule_PulsedV8).
extern int32_t RamSizes_PulsedV8[Levels_PulsedV8];

#pragma pack(push, 4)

struct V8RootRecord {
  int16_t Version;        // 8 on writing
  char VersionText[14];   // the writing program's version
  char SecondText[14];
  char RootText[400];     // the user's description of the file
  double CreationTime;    // seconds since 1 January 1990
};

struct V8GroupRecord {
  char Label[14];
  char Text[80];
  int32_t ExperimentNumber;
  double GroupValue;      // not interpreted
};

struct V8SeriesRecord {
  double SeriesTime;
  double Bandwidth;
  // The holding of the series' stimulus channel, in the sign convention of the recording mode.
  double Holding;
  double CellPotential;
  double PipetteResistance;
  double SealResistance;
  double BackgroundNoise;    // A
  double Temperature;
  double PipettePressure;    // cm; the electrode area in the potentiostat program
  double UserValue1;
  char UserName1[14];
  char UserUnit1[2];
  double UserValue2;
  char UserName2[14];
  char UserUnit2[2];
  uint8_t RecordingMode;
  uint8_t Byte121;
  char Comment[80];
  // The file's 104 bytes of the amplifier state in its old form have no field of their own.
  int32_t InternalSolution;
  int32_t ExternalSolution;
  char YUnit[4];             // 2 characters in the file
  char YUnit2[4];            // 2 characters in the file
  char YUnitCopy[4];
  char YUnit2Copy[4];
  double LReal326;
  double LReal334;
  double LReal342;
  double SeriesValueF;
  double FirstSweepTimer;    // written by the export, not read
  double LReal366[4];
  double LockInValues[5];    // the first five reals of the series' lock-in parameters
  uint8_t LockInCalibrationValid;
  uint8_t LockInPiecewiseLinear;
  uint8_t AmplState[400];    // the amplifier state in its current form
};

struct V8SweepRecord {
  double SweepTime;
  int32_t StimIndex;         // 1-based among the children of the old stimulus root
  int32_t SweepNumber;
  int32_t AverageCount;
  bool LeakStored;
  bool SecondStored;
  char Label[14];
  int32_t DataPoints;        // samples of the main trace as stored
  int32_t DataOffset;        // byte position of the main trace in the raw-data file
  int32_t Reserved44;
  double DataFactor;         // main and leak trace
  double DataFactor2;        // second trace
  double CSlow;
  double GSeries;
  double RsValue;
  double MConductance;
  double ZeroOffset;         // of the main trace
  double LReal104;
  double LReal112;
  int32_t PointsPerTrace;    // the unit of the offsets between the traces (2 bytes a point)
  int32_t Int32_124;
  uint16_t Flags;            // bit 3: DataFormat valid, bit 4: little-endian samples
  int32_t PhotometryCount;   // > 0: photometry data stored
  int32_t Int32_134;
  int32_t Reserved138;
  double LReal142;
  double LReal150;
  double LReal158;           // versions 5 and 6: copy of DataFactor
  double LReal166;           // versions 5 and 6: copy of DataFactor2
  uint8_t DataFormat;        // 0 Int16, 2 32-bit real; valid with flag bit 3
  uint8_t Byte175;
  double Timer;
  int32_t Int32_184;
  uint8_t Bytes196[4];
  double LReal188;
  double UserParam1;
  double UserParam2;
};

#pragma pack(pop)

static_assert(sizeof(V8RootRecord) == 440 && sizeof(V8GroupRecord) == 108 &&
                  sizeof(V8SeriesRecord) == 744 && sizeof(V8SweepRecord) == 220,
              "the old generation's in-memory record sizes");

void InitModule_PulsedV8();
void Body_PulsedV8();
