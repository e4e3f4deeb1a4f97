// stimulus/StimV8.h
// The records of a stimulus tree of the earlier program generation (file versions up to 8):
// three levels, a root (level 0), a sequence (level 1) that carries its channel settings and up
// to three trigger blocks itself, and a segment (level 2).
//
// These records exist to be read from old files, converted into the current stimulus tree and
// written again by the old-format export. The memory layout is ours; StimFileV8 places every
// field at its file offset, given in the comments (version-7/8 layout).
#pragma once
#include <cstdint>

constexpr int32_t Levels_StimV8 = 3;
constexpr int32_t RootLevel_StimV8 = 0;
constexpr int32_t SequenceLevel_StimV8 = 1;
constexpr int32_t SegmentLevel_StimV8 = 2;
constexpr int32_t TriggerCount_StimV8 = 3;

// Bits of a sequence's Flags.
constexpr uint16_t LockInBit_StimV8 = 1u << 1;
constexpr uint16_t ScanRatesBit_StimV8 = 1u << 15;  // ramp durations follow from scan rates

struct StimV8RootRecord {
  int16_t Version;  // 0
};

// One trigger output of a sequence. Block 1 also marks the data start (its segment and time).
struct StimV8Trigger {
  double Time;       // +2, s within the segment
  double Duration;   // +10, s
  double Amplitude;  // +18
  int16_t Segment;   // +0
  // The low and the high byte of the file's output code. The low byte names the output:
  // 0 .. 3 a DA channel, 5 .. 12 a digital bit (code - 5).
  uint16_t DaBitsLow;   // +26, low byte
  uint16_t DaBitsHigh;  // +26, high byte
};

struct StimV8SequenceRecord {
  double SampleInterval;    // 28, s
  double FilterFactor;      // 36
  double SweepInterval;     // 44, s
  double LReal60;           // 60
  double LReal82;           // 82
  double LeakSize;          // 94
  double LeakHolding;       // 102
  double LeakDelay;         // 112, s
  double HoldingIncrement;  // 236 (a REAL in the file), per sweep
  double LockInCycle;       // 244
  double LockInAmplitude;   // 252
  double LReals262[7];      // 262 .. 310
  double LockInVRev;        // 324, lock-in reversal potential
  double LReal376;          // 376
  double LReal384;          // 384
  double LReal392;          // 392
  StimV8Trigger Triggers[TriggerCount_StimV8];  // 120, 148, 176 (28 bytes each)
  int32_t NumberSweeps;     // 52
  int32_t Int32_56;         // 56
  int32_t NumberLeaks;      // 90
  int32_t Int32_212;        // 212
  int32_t Int32_216;        // 216
  int32_t LockInSkip;       // 320, lock-in cycles to skip
  int16_t TriggerCount;     // 204, above 0: a data start is given
  int16_t RelXSegment;      // 206
  int16_t RelYSegment;      // 208
  int16_t AdChannelCount;   // 220
  // A DA channel above 3, or an AD channel of 8 or more, stands for the configured default.
  int16_t DaChannel;        // 226
  int16_t AdChannel1;       // 228
  int16_t AdChannel2;       // 230
  int16_t Int16_318;        // 318
  int16_t AdCount;          // 368
  int16_t DaCount;          // 370
  int16_t Int16_372;        // 372
  int16_t Int16_374;        // 374
  int16_t Int16_400;        // 400
  int16_t Int16_402;        // 402
  int16_t Int16_404;        // 404
  uint16_t Flags;           // 242, LockInBit_StimV8, ScanRatesBit_StimV8
  char Text1[14];           // 0, the second name
  char Text2[14];           // 14, the sequence name
  char Text3[14];           // 68
  char AdUnit1[4];          // 232 (2 characters in the file)
  char AdUnit2[4];          // 234 (2 characters in the file)
  bool LeakAlternate;       // 110
  uint8_t AltLeakAverage;   // 111
  // 1 and 2: the AD trace is not stored; other values: stored.
  uint8_t AdStoreMode;      // 210
  // 0 increase, 1 decrease, 2 interleaved increase, 3 interleaved decrease, 4 alternate.
  uint8_t IncrementMode;    // 211
  uint8_t Byte222;          // 222
  uint8_t VoltageMode;      // 223, 0 scaled, 1 scaled and relative to holding, 2 absolute
  bool Bool224;             // 224
  // How a factor other than 1 increments: TRUE value + increment x factor^(k-1),
  // FALSE increment x k + value x factor^k.
  bool FactorForm;          // 225
  uint8_t TriggerMode;      // 240
  bool FileTemplate;        // 241
  bool Bool260;             // 260
  // 0 incremented per sweep, 3 follows the last segment of the previous sweep.
  uint8_t HoldingMode;      // 261
  uint8_t Byte332;          // 332
  uint8_t LockInOn;         // 333
  uint8_t AmplifierMode;    // 366, 0 any, 1 voltage clamp, 2 and 3 current clamp
  bool NoStartWait;         // 367
};

struct StimV8SegmentRecord {
  double Voltage;            // 2
  double Duration;           // 10, s
  double VoltageFactor;      // 18
  double VoltageIncrement;   // 26
  // With ramp durations from scan rates these two hold the scan rate and its increment.
  double DurationFactor;     // 34
  double DurationIncrement;  // 42
  uint8_t Class;             // 0, 0 constant, 1 ramp, 2 continuous
  bool IsHolding;            // 1
};

constexpr int32_t SequenceRamSize_StimV8 = 436;
static_assert(sizeof(StimV8RootRecord) == 2);
static_assert(sizeof(StimV8SequenceRecord) <= SequenceRamSize_StimV8);

// Memory record sizes of the levels: the tree store's node sizes. Each holds at least the
// file record, which the store reads over the node before it is converted in place.
extern int32_t RamSizes_StimV8[Levels_StimV8];

void Body_StimV8();
void InitModule_StimV8();
