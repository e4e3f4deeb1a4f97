// acquisition/ITC.h
// The one AD/DA interface of the program. Every operation dispatches on the active board kind
// (ITC-16, ITC-18, ITC-1600/Mendrel, Tarvix, none); with no board open the reads give 0, the
// writes do nothing and a blocking acquisition echoes its stimulus. Failures of a board call
// keep the board's status (GetLastError_ITC), leave the message in ErrorText_ITCBase, write it
// as a console alert line and make the operation fail.
#pragma once
#include "ITCBase.h"
#include "SimItcDevices.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// 0 closed, 1 open and idle, 2 acquiring, 3 ended (data may still be read until the halt).
using InterfaceState = uint8_t;
// Start option word: bit 0 stimulate, bit 3 wait for an external trigger, bits 1 and 2 go
// inverted to the ITC-16/ITC-18 start.
using StartFlags = uint16_t;
using GuardProc_ITC = void (*)();
// The clock the layer stamps its service times and measures its no-samples timeout with:
// the program's clock. A test whose simulated board runs on a clock of its own hands the
// layer that clock too, so the timeout counts the seconds the board's samples come in.
using ClockProc_ITC = double (*)();
extern ClockProc_ITC LayerClock_ITC;

void Body_ITC();
void InitModule_ITC();
InterfaceState Status_ITC();
BoardType GetBoardType_ITC();
// The open interface is one of the simulated boards (platform/sim) rather than a real one:
// an ITC board or rack the library stand-in opened on a simulated device, or a Tarvix whose
// first unit a simulated unit serves. FALSE with no interface open.
bool BoardIsSimulated_ITC();
// The simulated board that stands for a board kind (one beyond the ITC boards: a Tarvix unit).
qm::platform::SimRigBoard SimRigBoard_ITC(BoardType kind);
int32_t GetActiveUnits_ITC();
int32_t GetLastError_ITC();
// Closed: sets the kind and its constants and returns 0; else returns the state, unchanged.
InterfaceState SetBoardType_ITC(BoardType kind);
void SetBoardNumber_ITC(int32_t n);
void SetFIFOLength_ITC(int32_t n);
bool InitInterface_ITC(BoardType kind);
bool Open_ITC(bool report);
void Close_ITC();
void Shutdown_ITC();
void ConcatErrorText_ITC(char* text, int high);
void WriteError_ITC();
void EnableScaling_ITC(bool flag);
bool ScalingIsEnabled_ITC();
void InhibitFlush_ITC();
void SetSecondVantorPort_ITC(bool flag);
void ResetUSB_ITC();
// Join or split the units of the interface. FALSE when the units were left as they were: the
// user abandoned it at its first question, or the interface has no such service.
bool JoinUnits_ITC();
bool SplitUnits_ITC();
void SetRemap_ITC(bool remap1, bool remap2);

// Sample interval, channel slots and compression.
int32_t PhysicalChannels_ITC(int32_t nDac, int32_t nAdc);
bool GetIntervalAndCompression_ITC(int32_t slots, int32_t nDac, int32_t nAdc,
                                   const int16_t* dacList, const int16_t* adcList,
                                   double& interval, double& slotInterval, int32_t& compression);
bool GetOffsets_ITC(int32_t slots, int32_t nDac, int32_t nAdc, const int16_t* dacList,
                    const int16_t* adcList, double& interval, double* dacOffsets,
                    double* adcOffsets);
double CheckSampleInterval_ITC(double interval);

// Conversions and direct I/O.
int32_t VoltsToDacUnits_ITC(int32_t dac, double& volts);
double AdcUnitsToVolts_ITC(int32_t adc, int32_t units);
double AdcRealUnitsToVolts_ITC(int32_t adc, double units);
int32_t ReadAdc_ITC(int32_t adc);
double ReadAdcReal_ITC(int32_t adc);
int32_t ReadDigital_ITC(int32_t code);
uint16_t ReadDigitalIO_ITC();
uint16_t ReadClippingAndClear_ITC();
void SetDac_ITC(int32_t dac, int32_t units);
void SetDacReal_ITC(int32_t dac, double volts);
void SetDigital_ITC(int32_t code, uint16_t word);
void SetDigValue_ITC(uint16_t word);
uint16_t GetDigitalOutState_ITC();
bool ZeroDacs_ITC();
// volts[0..highestAdc] and words[0..1] are written.
bool ReadAll_ITC(double* volts, int32_t highestAdc, uint16_t* words, double interval);

// Blocking stimulation and sampling.
bool StimAndSample_ITC(int32_t dac, int32_t adc, double& interval, int16_t* stimulus,
                       int32_t stimulusHigh, int16_t* samples, int32_t samplesHigh,
                       int32_t points);
bool Sample_ITC(int32_t adc, double& interval, int16_t* buffer, int32_t high, int32_t points);
bool Stim_ITC(int32_t dac, double& interval, int16_t* buffer, int32_t high, int32_t points);
bool PolyStimAndSample_ITC(int32_t nDac, int32_t nAdc, int32_t stimulusPoints,
                           int32_t samplePoints, StartFlags flags, const int16_t* dacList,
                           const int16_t* adcList, double& interval, int16_t** dacBuffers,
                           int16_t** adcBuffers);

// Continuous stimulation and sampling.
bool StartStimAndSample_ITC(int32_t nDac, int32_t nAdc, int32_t stimulusPoints,
                            int32_t samplePoints, StartFlags flags, const int16_t* dacList,
                            const int16_t* adcList, double& interval, int16_t** dacBuffers,
                            int16_t** adcBuffers, bool& immediate, bool complete,
                            int32_t timerArgument);
bool AvailableStimAndSample_ITC(int32_t& available, bool& running, bool& timeout);
bool DoneStimAndSample_ITC(int32_t points, bool& running, bool& timeout);
int32_t GetReadAvailable_ITC();
bool ReadStimAndSample_ITC(int32_t nAdc, int32_t points, bool halt, int16_t** buffers);
bool AppendToFIFO_ITC(int32_t nDac, int32_t points, bool last, int16_t** buffers);
void Halt_ITC();
void ForceHalt_ITC();
void SetGuard_ITC(GuardProc_ITC procedure, bool enable);
void CompressData_ITC(const int16_t* source, int16_t* destination, int32_t count,
                      int32_t compression, int32_t average, int32_t step);
void FillDacCache_ITC(int32_t channels, int32_t points, int32_t compression, int16_t** buffers,
                      int32_t offset, int16_t* cache);

// ITC-16/ITC-18 FIFO access, ranges and modes.
void ReadFromAdcFIFO_ITC(int16_t* buffer, int32_t count);
void WriteToDacFIFO_ITC(int16_t* buffer, int32_t count, int32_t flag, bool last);
int32_t SetInputRange_ITC(int32_t adc, int32_t range);
bool SetBoardMode_ITC(int32_t mode);
void SetDacShift_ITC(int32_t* shifts);

// ITC-1600/Mendrel options.
void Set_Mendrel_Options_ITC(int32_t word);

namespace qm {
// GetLastError_ITC after a run the layer ended itself because its samples stopped matching
// the stimulus: the board ran out of stimulus while more was meant to come, or input
// samples were lost (the board's FIFO or the layer's sample ring was full). The samples
// recorded before that point may still be read; none after it are handed on.
inline constexpr int32_t kItcStimulusRanOut = -201;
inline constexpr int32_t kItcInputOverflow = -202;

// Everything the interval computation finds for one channel layout.
struct FrameTiming {
  int32_t Slots = 0;           // slots of one frame (rounded up on Tarvix/ITC-1600)
  double SlotInterval = 0;     // s
  double FrameInterval = 0;    // s, between two hardware samples of one channel
  int32_t Ticks = 0;
  int32_t Compression = 1;     // hardware samples per returned sample
  double Interval = 0;         // s, what the caller gets: frame interval x compression
  int16_t DacSlots[DacCodes_ITCBase] = {};
  int16_t AdcSlots[AdcCodes_ITCBase] = {};
};
bool ComputeFrameTiming(int32_t slots, int32_t nDac, int32_t nAdc, const int16_t* dacList,
                        const int16_t* adcList, double interval, FrameTiming& timing);
// The device number an ITC-16/ITC-18 is opened with: 0..2 PCI boards, 3 and above USB devices
// 65536 + (n - 3).
int32_t ItcDeviceNumber(int32_t boardNumber);
// The driver version required: 19.1 unless "ITCVersion.On" holds x (major x rounded, minor
// 100x rounded less 100 major). An override that gives a negative minor is refused with an
// alert line, and 19.1 stays.
void RequiredDriverVersion(int32_t& major, int32_t& minor);
}  // namespace qm

// ---- the layer's own parts -------------------------------------------------------------------
// Shared by the layer's source files and by no other module: ITC.cpp (state, kinds, opening,
// errors, direct I/O, blocking calls, start and halt), ITCTiming.cpp (intervals, slots,
// compression, offsets), ITCFifo.cpp (the FIFO cache, available counts, reading, appending) and
// one file of board procedures per library: ITCZelk.cpp (ITC-16, ITC-18), ITCMendrel.cpp
// (ITC-1600/Mendrel and the ITC library), ITCTarvix.cpp (Tarvix, no board).
namespace qm::itc {

// A value the timer task's thread reads and writes while the main thread polls it. Copying
// copies the value, so the layer's record can be reset by assignment.
template <class T>
class Shared {
 public:
  constexpr Shared(T v = T()) : v_(v) {}
  Shared(const Shared& o) : v_(o.v_.load()) {}
  Shared& operator=(const Shared& o) {
    v_.store(o.v_.load());
    return *this;
  }
  Shared& operator=(T v) {
    v_.store(v);
    return *this;
  }
  operator T() const { return v_.load(); }

 private:
  std::atomic<T> v_;
};

struct BoardProcs;
extern const BoardProcs Itc16Board, Itc18Board, Itc1600Board, TarvixBoard, NoBoard;

// The whole state of the layer.
// - `Board` is the procedure table of `ActiveBoard`, never nullptr; both change together and
//   only while the interface is closed (`ITCState` 0).
// - `ITCState`: 0 closed (kind 4 stays there), 1 open and idle, 2 acquiring, 3 ended by
//   itself, by a failure or an overflow (samples may still be read until the halt).
// - `Result`: status of the last back-end call, 0 success, -1 a failure the layer found. A
//   start while it is non-zero ends at once (state 3).
// - `ITCState` and `Result` are the only fields the timer task's thread writes outside the
//   task's mutex; while the task runs, the FIFO fields (`FIFOReset`, `PipelineLength`,
//   `Overflowed`) are touched only through the task, under its mutex. All else is the main
//   thread's.
// - `ITCData` is the ITC-16/18 board record (then `OwnsData`: allocated here, freed on close)
//   or the ITC-1600 device handle; nullptr whenever the interface is closed.
// - `FifoCache` holds `FifoSamples` + `NumberDacChannels_ITCBase` samples, or is nullptr
//   with `FifoSamples` 0; it only grows and is dropped at shutdown.
// - `ActiveDacChannels`/`ActiveAdcChannels` count the channels as the board runs them (slots
//   filled up, hidden channels); `ActiveDacWriteChan`/`ActiveAdcReadChan` the caller's
//   buffers, never more. `Compression` >= 1: hardware samples per returned sample.
// - `PipelineLength` > 0 only on the ITC-16/18 after a sequence load; `FIFOReset` stays set
//   until the first read has dropped those leading samples.
// - `TimerTaskRunning` only on the ITC-16/18, from a start that needed the task to its halt.
// - `Overflowed`: the first input overflow of this run was seen (the second ends it).
struct LayerRecord {
  BoardType ActiveBoard = Tarvix_ITCBase;
  const BoardProcs* Board = &TarvixBoard;
  Shared<InterfaceState> ITCState = 0;
  Shared<int32_t> Result = 0;
  void* ITCData = nullptr;
  bool OwnsData = false;
  int32_t BoardNumber = 0;
  int32_t RequestFifoLength = 0;
  int32_t ActiveUnits = 1;
  int32_t LCA_Mode = 0;
  bool InternalScaling = false;
  bool CallFlush = true;
  bool Mendrel_LibLoaded = false;
  int32_t AdcRanges[AdcCodes_ITCBase] = {};
  int16_t AdcMappings[AdcCodes_ITCBase] = {};
  int16_t DacMappings[DacCodes_ITCBase] = {};
  bool RemapAdc1 = false, RemapAdc2 = false;
  bool UseSecondVantorPorts = false;
  bool AllowImmediateRead = true, AllowTimerTask = false;
  int32_t CompressAverage = 1;
  int32_t Compression = 1, ActiveDacChannels = 1, ActiveAdcChannels = 1;
  int32_t ActiveDacWriteChan = 0, ActiveAdcReadChan = 0;
  GuardProc_ITC GuardProc = nullptr;
  int16_t* FifoCache = nullptr;
  int32_t FifoSamples = 0;
  double LastAvailableTime = 0;
  bool WaitingForTrigger = false;
  bool UseTimerThread = false;
  bool Overflowed = false;
  bool TimerTaskRunning = false;
  // ITC-1600/Mendrel racks.
  int32_t Mendrel_SyncMode = 0;
  bool Mendrel_ExtTriggerMode = false;
  bool Rack1IsMendrel = false, Rack2IsMendrel = false;
  int32_t MasterSerialNumber = 0, SlaveSerialNumber = 0;
  int32_t Mendrel_DigOutFastPort = 8, Mendrel_DigOutVantorPort = 9, Mendrel_DigOutUserPort = 10;
  int32_t Mendrel_DigInFastPort = 26, Mendrel_DigInUserPort = 27, Mendrel_DigInVantorPort = 28;
  // ITC-16/18 sequencing.
  int32_t SequenceRAM[257] = {};
  int32_t SequenceLength = -1;  // slots loaded; -1: none since the initialisation
  bool FIFOReset = false;
  int32_t PipelineLength = 0;
  // Channel lists of the running acquisition (fixed arrays: no allocation during a run). The
  // ITC-16/18 fill both lists up to the slots of the frame, as many as the longer list's.
  int16_t DacList[AdcCodes_ITCBase] = {};
  int16_t AdcList[AdcCodes_ITCBase] = {};
  int16_t* DacBufferList[36] = {};
  int16_t* AdcBufferList[36] = {};
  // Scratch of the single reads and writes: row r for channel-list entry r.
  int16_t AdcBuffer[AdcCodes_ITCBase][18] = {};

  // Sample bookkeeping of the run, in the kind's counting unit (all channels' hardware
  // samples on the ITC-16/18, one channel's on the channel-oriented kinds). An input sample
  // matches its stimulus only if the output sample of its slot was there in time: while
  // more stimulus is meant to come, no more input than output written is handed on, and a
  // board that runs out of stimulus ends the run. Written by whichever thread moves the
  // data (the timer task under its mutex).
  bool Stimulating = false;             // the run updates outputs
  Shared<bool> StimulusLast = true;     // the stimulus given includes its last block
  Shared<int64_t> StimulusGiven = 0;    // handed to the timer task (its ring), pre-fill included
  Shared<int64_t> StimulusWritten = 0;  // into the board's output FIFO
  // Output written before the last poll that found no underflow: all of it reached the board
  // in time. What was written after that poll may have come after the board ran dry.
  Shared<int64_t> StimulusInTime = 0;
  // The board was found dry right after the words that complete the stimulus went in: it ran
  // dry before them, and the next poll ends the run as run out.
  Shared<bool> LastWordsLate = false;
  Shared<int64_t> SamplesRead = 0;      // data samples taken out of the input FIFO
  Shared<int64_t> ValidLimit = -1;      // input samples recorded before a loss; -1: none
  Shared<int32_t> EndStatus = 0;        // kItcStimulusRanOut, kItcInputOverflow or 0
  bool EndReported = false;             // its text was written (main thread)
  Shared<double> LastServed = 0;        // s, when the main thread last polled or appended
  double SampleSeconds = 0;             // s of recording per counted sample
};
extern LayerRecord Layer;

// What one start decided, handed to the kind's layout and start procedures.
struct StartPlan {
  int32_t NDac = 0, NAdc = 0;  // channels as the board will run them
  int32_t StimulusPoints = 0, SamplePoints = 0;
  StartFlags Flags = 0;
  bool Immediate = false;  // in: samples may be read during the start; out: they were
  bool Complete = false;   // the whole stimulus is given now
  int32_t TimerArgument = 0;
  double Interval = 0;     // s, as the caller gets it
  FrameTiming Timing;
  // Which racks the caller's lists touch (before they are trimmed).
  bool DacRack1 = false, DacRack2 = false, AdcRack2Only = false;
  bool HiddenAdc = false;  // nothing to sample: one channel is sampled and dropped
  int64_t DacPoints = 0, AdcPoints = 0;  // per channel, compression included
  int64_t TotalDac = 0, TotalAdc = 0;
  int32_t PreFill = 0;     // stimulus samples written before the start
  bool UseTimer = false;   // the timer task serves the FIFOs
};

// The procedures of one board kind, chosen when the kind is set. An entry left out (nullptr,
// false) is an operation or property the kind does not have; the layer then takes its
// general path.
struct BoardProcs {
  BoardType Kind;
  double SecPerTick = 0;        // s
  int32_t FifoLength = 0;       // samples, until the device tells its own
  bool ChannelFrames = false;   // channel-oriented: frames of slots, one buffer per channel
  bool InterleavedFifo = false; // one interleaved stream per direction, sequence words
  bool KeepsRanges = false;     // the stored ADC ranges survive a change to this kind
  bool LogicArrayModes = false; // the board has logic-array modes 1 and 2
  bool OverflowEndsRun = false; // the first input overflow ends a run (else the second)
  int32_t SingleDacPoints = 0;  // samples of the short run that sets one output
  int32_t DigitalInWords = 0;   // digital input words ReadAll_ITC gives
  const char* SecondUnitSilent = nullptr; // the counter test's message for a silent second unit

  void (*Select)() = nullptr;                    // the kind was just set
  void (*Label)(char* text, int high) = nullptr; // the device's name before " error: "
  // The message for a status; false: a status not worth a report.
  bool (*StatusText)(int32_t status, char* message, int high) = nullptr;
  bool (*LoadLibrary)() = nullptr;
  void (*Remap)() = nullptr;           // interleaves groups of the ADC map
  void (*Scaling)() = nullptr;         // may put calibrated units per volt in place
  bool (*Open)(bool report) = nullptr; // through FinishOpen; sets Result
  bool (*CheckVersion)() = nullptr;
  bool (*Initialize)(int32_t& deviceFifo) = nullptr;
  int32_t (*SetTriggerMode)() = nullptr; // the last step of a successful initialisation
  void (*Close)() = nullptr;
  int32_t (*Stop)() = nullptr;

  // Timing and layout.
  bool (*FrameSlots)(int32_t nDac, int32_t nAdc, const int16_t* dacs, const int16_t* adcs,
                     int16_t* dacSlots, int16_t* adcSlots, int32_t& slots) = nullptr;
  void (*Offsets)(const FrameTiming& t, int32_t nDac, int32_t nAdc, double* dacOffsets,
                  double* adcOffsets) = nullptr;
  int32_t (*Pipeline)(int32_t nDac, int32_t nAdc) = nullptr; // leading junk samples after a start
  void (*SortChannels)(StartPlan& p) = nullptr;
  bool (*Layout)(StartPlan& p) = nullptr; // trims or fills the lists, computes the timing
  bool (*Start)(StartPlan& p) = nullptr;

  // Direct I/O.
  int32_t (*SetRanges)(int32_t* ranges) = nullptr;
  int32_t (*SetDacShift)(int32_t* shifts) = nullptr;
  int32_t (*ReadSingle)(int32_t code, int32_t& value) = nullptr;
  int32_t (*WriteSingle)(int32_t code, int32_t units) = nullptr;
  bool (*ReadAll)(double* volts, int32_t highestAdc, uint16_t* words) = nullptr;
  int32_t (*ReadClipping)(uint16_t& mask) = nullptr;
  // Adds the kind's ports to the list that zeroes every output.
  void (*ZeroLayout)(int32_t analog, int16_t* dacs, int32_t& nDac, int16_t* adcs, int32_t& nAdc,
                     int16_t** adcBuffers) = nullptr;

  // FIFOs. PollFifo gives the overflow flag (and the count where the same call gives it);
  // PollUnderflow whether the output FIFO ran empty; FifoCount the count afterwards. Points
  // turns a count into returned samples per channel.
  int32_t (*PollFifo)(int32_t& count, bool& overflow) = nullptr;
  int32_t (*PollUnderflow)(bool& underflow) = nullptr;
  // Both flags from one look, for a kind whose board keeps them in one state word: a poll of
  // the running acquisition then asks the board once instead of twice. Left out, a poll takes
  // PollFifo and then PollUnderflow.
  int32_t (*PollFifoFlags)(int32_t& count, bool& overflow, bool& underflow) = nullptr;
  int32_t (*FifoCount)(int32_t& count) = nullptr;
  int32_t (*Points)(int32_t count) = nullptr;
  bool (*Read)(int32_t points, bool halt, int16_t** buffers) = nullptr;
  bool (*Append)(int32_t points, bool last, int16_t** buffers) = nullptr;
  int32_t (*FifoRead)(int32_t count, int16_t* buffer) = nullptr;                   // interleaved
  int32_t (*FifoWrite)(int16_t* buffer, int32_t count, bool last) = nullptr;       // interleaved
  int32_t (*ReadChannels)(int32_t samples, bool halt, int16_t** list) = nullptr;   // per channel
  int32_t (*AppendChannels)(int32_t samples, bool last, int16_t** list) = nullptr; // per channel

  // Unit service.
  int32_t (*ResetUSB)() = nullptr;
  bool (*JoinUnits)() = nullptr;   // FALSE: abandoned before the units were touched
  bool (*SplitUnits)() = nullptr;
};

// Errors (ITC.cpp).
void ReportErrorString_70(const char* message);
void ReportError_72();
// A failure met on the timer task's thread, reported now from the main thread.
void ReportTaskFailure_13();
bool Check_1(int32_t status);  // stores the status; a failure is reported; true for 0
void LayerError_2(const char* message);
void HaltAfterFailure_12(bool force);
// Stores an open's status: 0 opens the interface, else the failure is reported when asked
// and the board record freed.
bool FinishOpen(int32_t status, bool report);
void FreeData_5();
void SetStartConditions_83(int32_t nDac, int32_t nAdc);
// Ends the running acquisition because its samples stop matching the stimulus (status
// kItcStimulusRanOut or kItcInputOverflow) after `validLimit` counted input samples; the
// first reason found holds. On the main thread its text is written at once, else at the
// main thread's next poll (ReportRunEnd_14).
void EndRun(int32_t status, int64_t validLimit);
void ReportRunEnd_14();
// The stimulus given is out on the board: an empty output FIFO is then its natural end.
bool StimulusEnded();
// A count of input samples cut to those known to match their stimulus.
int32_t ValidCount(int32_t count);
// The ADC map from the identity, then the kind's interleaving; Interleave_3 maps the group of
// eight from b as b, b+4, b+1, b+5, ...
void RemapAdc_66();
void Interleave_3(int b);
void TraceLine_9(const char* title, int32_t count, const char* extra1, const char* extra2);

// Timing (ITCTiming.cpp).
int32_t SecondsToTicks_80(double& seconds);
// The trimming of a channel-oriented start: unused DACs go, repeated last entries go, and a
// run that samples nothing samples one hidden channel (p.HiddenAdc; the kind picks it).
void TrimChannels(StartPlan& p, int16_t idleDac);
// Offsets of a channel-oriented kind: each channel converts at its slot's start.
void SlotOffsets(const FrameTiming& t, int32_t nDac, int32_t nAdc, double* dacOffsets,
                 double* adcOffsets);

// FIFOs (ITCFifo.cpp).
bool CreateFifoBuffer_68(int32_t samples);
void DeleteFifoBuffer_67();
void ExpandToCache_95(const int16_t* source, int16_t* destination, int32_t count,
                      int32_t repeat, int32_t strideBytes);
// The stimulus list of a channel-oriented start or append: each channel's buffer, or with
// compression its cache region of repeated samples.
void StimulusList(int32_t channels, int32_t points, int16_t** sources, int16_t** list);
int32_t RawPoints(int32_t count);
int32_t ChannelPoints(int32_t count);
int32_t InterleavedPoints(int32_t count);
// The entries at the end of the caller's input list that repeat its first input were left
// out of a channel-oriented run, which samples that input once: their buffers get the first
// entry's samples, instead of staying as they were.
void CopyRepeatedInputs(int16_t** buffers, int32_t points);
bool ReadPerChannel(int32_t points, bool halt, int16_t** buffers);
bool ReadInterleaved(int32_t points, bool halt, int16_t** buffers);
bool ReadNothing(int32_t points, bool halt, int16_t** buffers);
bool AppendPerChannel(int32_t points, bool last, int16_t** buffers);
bool AppendInterleaved(int32_t points, bool last, int16_t** buffers);
bool AppendNothing(int32_t points, bool last, int16_t** buffers);

// The ITC library shared by the ITC-16, ITC-18 and ITC-1600 (ITCMendrel.cpp).
bool LoadItcLibrary_87();
bool ValidItcDriver_88();
// The library's text for a status (`text`), or what is known without the library. `rack`:
// the ITC-1600, whose optical-link status has its own text; the ITC-16/18 add the hint to
// check power to their status 1.
bool ItcStatusText(int32_t status, char* message, int high,
                   int32_t (*text)(void*, int32_t, char*, int32_t), bool rack);
constexpr int32_t kOpticalLink = int32_t(0x8A513000u);
}  // namespace qm::itc
