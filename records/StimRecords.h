// records/StimRecords.h
// The four records of a stimulus tree in memory: the root (level 0), a stimulation or sequence
// (level 1), a channel of a sequence (level 2) and a segment of a channel's waveform (level 3).
//
// Pure data, so that every layer that reads a stimulus record can include it without pulling in
// the procedures of the stimulus modules (stimulus/Stim defines RamSizes_Stim). The file layout
// of each record is separate: its field walk in StimFile places every field at its fixed file
// offset.
//
// The memory layout is ours; fields are ordered to avoid padding so that each record fits the
// node size the tree store gives its level.
#pragma once
#include <cstdint>

// What a segment is. Listings show "???" for a value above Chirp.
enum class SegmentClass : uint8_t { Constant = 0, Ramp, Continuous, Sine, Square, Chirp };

// Where a segment is played and whether it is stored; only Stored segments are stored, the
// played segments that are not stored are conditioning segments.
enum class SegmentStorage : uint8_t {
  NotStored = 0,   // played in every sweep
  Stored = 1,      // played in every sweep and stored
  FirstSweep = 2,  // played only in the first sweep
  LastSweep = 3    // played only in the last sweep
};

// How a segment's voltage or duration changes from sweep to sweep. Values 5 .. 9 are the five
// linear modes with logarithmic steps; anything above LogToggle is listed as "???".
enum class IncrementMode : uint8_t {
  Increase = 0,
  Decrease,
  InterleavedIncrease,
  InterleavedDecrease,
  Alternate,
  LogIncrease,
  LogDecrease,
  LogInterleavedIncrease,
  LogInterleavedDecrease,
  LogAlternate,
  Toggle,
  LogToggle
};

constexpr int32_t Levels_Stim = 4;
constexpr int32_t RootLevel_Stim = 0;
constexpr int32_t StimulationLevel_Stim = 1;
constexpr int32_t ChannelLevel_Stim = 2;
constexpr int32_t SegmentLevel_Stim = 3;

constexpr int32_t ParamCount_Stim = 80;      // 8 rows of 10 sequence parameters
constexpr int32_t ParamNameCount_Stim = 10;  // the ten parameters of a row are named

// Bits of a channel's StimToDacID.
constexpr uint16_t StimScaleBit_Stim = 1u << 0;
constexpr uint16_t RelativeBit_Stim = 1u << 1;      // relative to the membrane holding
constexpr uint16_t FileTemplateBit_Stim = 1u << 2;
constexpr uint16_t LockInBit_Stim = 1u << 3;
constexpr uint16_t WavelengthBit_Stim = 1u << 4;
constexpr uint16_t ScalingBit_Stim = 1u << 5;       // lookup table or equation
constexpr uint16_t SpectroscopyBit_Stim = 1u << 6;  // chirp
constexpr uint16_t ImagingBit_Stim = 1u << 7;
constexpr uint16_t UseReservedBit_Stim = 1u << 15;

// Level 0: one per tree.
struct StimRootRecord {
  int32_t Mark;            // bit 0 marked, bit 1 children hidden
  int32_t Version;         // stimulus file version; 1000 once stored
  char VersionText[32];    // the version text of the program that made the root
  int32_t MaxSamples;      // the sample limit when the root was made
  int32_t ExtendedParams;  // 1: all 80 parameter values are in the file
  // Row r, column s - 2 is the value of a segment field whose source code s is 2 or more.
  double Params[ParamCount_Stim];
  char ParamNames[ParamNameCount_Stim][32];
  char RootText[128];      // carried unchanged
};

// Level 1: one sequence.
struct StimulationRecord {
  int32_t Mark;
  char EntryName[32];      // unique within a pool
  char EntryText[32];      // listed after the name with " - "
  char AnalysisName[32];   // the linked analysis; it must exist in the analysis tree
  int32_t DataStartSegment;  // 1-based segment where stored data begin; 0 none
  double DataStartTime;    // delay of the data start within that segment, s
  double SampleInterval;   // s
  double SweepInterval;    // s
  double LeakDelay;        // s; negative: the leak pulses come before the main vavar
  double FilterFactor;     // digital filter factor
  int32_t NumberSweeps;
  int32_t NumberLeaks;     // leak pulses per sweep
  int32_t Averages;        // sweeps averaged
  int32_t AdcCount;        // recomputed before each acquisition
  int32_t DacCount;        // recomputed before each acquisition
  uint8_t TriggerMode;     // 0 none, 1 per series, 2 per sweep (main and leaks), 3 per sweep,
                           // first only
  bool NoStartWait;        // no wait before the first sweep
  bool UseScanRates;       // ramp durations follow from the scan rates
  bool LockInOn;           // the sequence carries lock-in stimulation
  bool Flag175;
  uint8_t LeakCompMode;    // 1: hardware leak compensation
  bool NoContinuousRedraw;
  uint8_t TemplateMode;    // program kinds 0, 1: 1 template for sweeps, 2 for series;
                           // program kind 2: non-zero = automatic current range
  bool BreakOnNext;        // "next" ends a continuous sweep after the current chunk
  bool GapFreeMode;        // the series runs gap-free when it has more than one vavar
  bool UseProbeParams;     // copies into the data file use the probe's parameter row
  bool NotifyOnReplay;     // replaying a series of this sequence tells the batch channel
  bool Valid;              // not stored: FALSE marks a sequence that failed its checks
};

// Level 2: one channel of a sequence, one DA output and one AD input.
struct StimChannelRecord {
  int32_t Mark;
  int16_t DacChannel;
  int16_t DigitalBit;      // output bit 0 .. 15 when DacMode is 3
  uint8_t DacMode;         // 0 off, 1 analog, 2 digital word, 3 digital bit
  uint8_t AmplMode;        // 0 any, 1 voltage clamp (potentiostatic), 2 current clamp
  bool OwnSegTime;         // FALSE: the segment timing of channel 1
  bool SetLastSegAmpl;
  uint16_t StimToDacID;    // the *Bit_Stim options
  char DacUnit[8];
  bool IsImonAdc;          // not stored: the amplifier reports the input as current monitor
  bool IsVmonAdc;          // not stored: ... as voltage monitor
  double DacTimeOffset;    // s within the sample frame; recomputed before acquisition
  double Holding;
  double LeakHold;
  double LeakSize;         // leak vavar size factor
  uint8_t LeakHoldMode;    // 0 at holding, 1 relative to holding, 2 absolute
  bool LeakAlternate;
  bool AltLeakAverage;
  bool LeakOn;
  bool UseForLockIn;
  bool Flag31;             // lock-in traces are computed when this or UseForLockIn is set
  bool UseForSpectroscopy; // chirp traces need this and SpectroscopyBit_Stim
  uint8_t BinIndex;        // camera binning mode of an imaging camera channel
  double LockInVRev;       // lock-in reversal potential
  double SineCycle;        // s
  double SineAmplitude;    // peak
  double SquareCycle;      // s
  double SquarePosAmpl;
  double SquareNegAmpl;
  double SquareDurFactor;  // positive-duration factor; 0.5 applies below 0.001 or in
                           // SquareMode 2
  double SquareIncrement;  // per-cycle step of a square segment
  double ChirpAmplitude;
  double ChirpStartFreq;   // Hz
  double ChirpEndFreq;     // Hz
  double ChirpMinPoints;   // minimum points per cycle
  int32_t LockInSkip;      // cycles
  int32_t LockInAverage;   // cycles
  int32_t LockInVChannel;  // second (voltage) input channel; 0 none
  int32_t ChirpSkip;
  int32_t CyclesPerSweep;   // photometry/imaging: cycles of the wavelength or camera channel
  int32_t SegmentsPerCycle; // photometry/imaging: segments in one cycle (0: no layout)
  int32_t RoiCount;        // imaging regions of interest
  uint8_t SineMode;        // 2: lock-in sine
  uint8_t SineAmplSource;  // 0 the value, 1 the holding, 2 and above a parameter
  uint8_t SquareMode;      // 2: the square wave uses the sine parameters
  uint8_t SquarePosSource;
  uint8_t SquareNegSource;
  uint8_t ChirpMode;       // 0 linear, 1 exponential, 2 spectroscopy (quadratic)
  uint8_t PreChirp;
  uint8_t ChirpAmplSource;
  uint8_t AdaptLength;     // photometry/imaging: non-zero, cycles follow the longest channel
  uint8_t AdcMode;         // 0 off, 1 analog, 2 digital word, 3 digital bit, 4 virtual
  bool Write;              // the AD trace is stored
  uint8_t LeakStoreMode;   // 0 none, 1 averaged leak stored, 2 every leak stored,
                           // 3 corrected, leaks not stored
  int32_t LinkChannel;     // 1-based channel whose DA output feeds this channel's AD input
  int16_t AdcChannel;
  uint16_t CompressionMode;  // bit 2: digital filter
  char AdcUnit[8];
  double AdcTimeOffset;    // s within the sample frame, compression shift included
  double BreakLevel;
  char BuildInstruction[128];  // of a computed trace
  int32_t ZeroSegment;     // zero-offset segment for leak correction
  int32_t RelXSegment;
  int32_t RelYSegment;
  int32_t CompressionFactor;
  int32_t CompressionSkip;
  int32_t CompressionOffset;
  int32_t PhotometryKind;  // photometry or imaging kind of a virtual AD channel
  int32_t RowsToRead;      // camera rows to read of an imaging camera channel
  uint8_t BreakMode;       // 0 none, 1 above BreakLevel, 2 below, 3 absolute value above
  // Not stored: written by stimulus generation and the sequence checks.
  bool HoldingDependent;   // a relative channel, a holding-valued segment or a first ramp
  bool TemplateForAllSweeps;
  bool UsesParameters;
  bool ChannelIsFixed;     // the stimulus is the same in every sweep
  int32_t GeneratedPoints; // total points of the last generation
  int32_t GeneratedSweep;  // sweep number of the last generation
  double DacOffset;        // DAC units added in the volt-to-word conversion
  double DacScale;         // DAC units per volt
};

// Level 3: one segment of a channel's waveform.
struct StimSegmentRecord {
  int32_t Mark;
  SegmentClass Class;
  SegmentStorage Storage;
  IncrementMode VIncMode;  // of the voltage
  IncrementMode TIncMode;  // of the duration
  double Voltage;
  double DeltaVFactor;
  double DeltaVIncrement;
  double Duration;         // s
  double DeltaTFactor;
  double DeltaTIncrement;
  double ScanRate;         // ramp scan rate, V/s
  int32_t VoltageSource;   // 0 the value, 1 the holding, s >= 2 parameter s
  int32_t DurationSource;  // 0 the value, s >= 2 parameter s
};

// Each record must fit the node the tree store makes for its level: the larger of its memory
// size and the level's file size (1144, 248, 400, 80 bytes).
static_assert(sizeof(StimRootRecord) == 1136);
static_assert(sizeof(StimulationRecord) <= 248);
static_assert(sizeof(StimChannelRecord) <= 428);
static_assert(sizeof(StimSegmentRecord) == 72);

// Memory sizes of the four records, handed to the tree store whenever a stimulus tree is
// defined.
extern int32_t RamSizes_Stim[Levels_Stim];
