// sweep/StimGen.h
// Stimulus generation: turns a stimulation into the 16-bit DAC words the AD/DA interface plays
// for one sweep, per output slot the main vavar, the leak pulses and the alternate leak pulses,
// with the word to hold after the stimulus and the holding in force. It also keeps the pools
// the buffers come from, reads stimulus template files (".tpl"), tells whether the previous
// sweep's buffers can be played again, and knows the channel layout of a stimulation (DA and AD
// lists, time offsets within a sample frame, shortest and nearest realisable sample interval).
//
// Output slots 0..13: an analog output uses the slot of its DacChannel, every digital output
// channel of a stimulation shares slot 8.
#pragma once
#include <cstdint>

struct StimulationRecord;
struct StimChannelRecord;
struct StimSegmentRecord;

constexpr int32_t Slots_StimGen = 14;
constexpr int32_t DigitalSlot_StimGen = 8;
constexpr int32_t MaxAfterStimPoints_StimGen = 16;

// Filled by Stimulus_StimGen, indexed by slot. The three vavar tables point into the buffer
// pools; a slot the stimulation does not use is nil. Without leak pulses the leak and
// alternate leak entries point at the main buffer, and the alternate one at the leak buffer
// unless the channel alternates.
extern int16_t* MainVavar_StimGen[Slots_StimGen];
extern int16_t* LeakVavar_StimGen[Slots_StimGen];
extern int16_t* AltLVavar_StimGen[Slots_StimGen];
extern int16_t HoldDacUnits_StimGen[Slots_StimGen];      // DAC word after the main vavar
extern int16_t LeakHoldDacUnits_StimGen[Slots_StimGen];  // DAC word after a leak vavar
// Last amplitude of the template in volts; for the digital slot the last template word.
extern double LastAmplitudes_StimGen[Slots_StimGen];
extern double StimHolding_StimGen[Slots_StimGen];        // holding in force at sweep start

// Points played after the template of every sweep (0..16; default 8, "AfterStimPoints.On").
extern int32_t AfterStimPoints_StimGen;
// Sweeps not longer than this (s) start in immediate mode (default 0, "ADWait.On").
extern double ImmediateLimit_StimGen;

// Builds the DA buffers of sweep n (1-based) of the stimulation. totalPoints is the length of
// every buffer of the sweep (template plus after-stimulus points), leakPoints the length of the
// leak pulses (the stored part). switchChannel (a channel position) and switchSegment (a
// segment number, positive for a switch to voltage clamp, negative to current clamp, 0 none)
// place an amplifier mode switch into the stimulus. FALSE, reported, when a channel could not
// be generated; the buffers are then never reused.
bool Stimulus_StimGen(StimulationRecord* stimulation, int32_t n, int32_t& totalPoints,
                      int32_t& leakPoints, int32_t switchChannel, int32_t switchSegment,
                      bool gapFree);
// The holding of the channel for sweep n: the present output before the first sweep, later
// the channel's Holding when the sequence sets it (or the run is gap-free).
double PresentHolding_StimGen(StimulationRecord* stimulation, StimChannelRecord* channel,
                              int32_t n);
// The DA scaling of DAC 0..7 by the settings: look-up table, equation or factor; the value
// unchanged without scaling or for other DACs.
double ScaledDacValue_StimGen(double value, int32_t dac, bool scaling);

// TRUE when the buffers of the last generation can be played for sweep n of the stimulation.
bool ValidSeq_StimGen(StimulationRecord* stimulation, int32_t n);
// Forgets the slot tables and the last generation.
void Reset_StimGen();
// The next sweep is generated anew (a sequence was changed from outside).
void InvalidateSeq_StimGen();
// A REAL buffer of MaxStimPoints + 16 samples for leak correction; nil when it cannot be had.
float* GetHardLeakBuffer_StimGen();

// Fills the stimulation's DacCount, AdcCount and the channels' time offsets within a sample
// frame; with acceptInterval the interface's realisable SampleInterval is kept. shortest is the
// shortest sample interval for these channels. The result is the number of physical slots.
int32_t GetChannelInfo_StimGen(StimulationRecord& stimulation, bool acceptInterval,
                               double& shortest);
// The realisable sample interval nearest to the stimulation's SampleInterval.
double NearestSampleInterval_StimGen(const StimulationRecord& stimulation);
// Whether a sweep of duration seconds starts in immediate mode; allow lets a sweep start so
// while the user is still selecting in a dialog item.
bool ImmediateMode_StimGen(double duration, bool allow);

// Module initialisation, in the fixed start-up order: defaults, empty pools, tell-tale files.
void InitModule_StimGen();
// Frees every buffer; called from the acquisition shut-down.
void Shutdown_StimGen();

namespace qm {
// The inputs the interface samples for a stimulation: each analog input once, the digital ones
// together.
int32_t AdcInputCount(const StimulationRecord& stimulation);
}  // namespace qm
