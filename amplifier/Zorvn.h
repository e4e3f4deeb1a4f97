// amplifier/Zorvn.h
// Hooks of the amplifier for sweep and series acquisition, continuous acquisition, stimulus
// generation and sequence validation. The external amplifier of this system gives most of
// them a fixed answer; the callers branch on those answers.
#pragma once
#include <cstdint>

struct TraceRecord;
struct StimChannelRecord;

// Whether the amplifier applies its own stimulus scale to the DA channel; it never does here
// (FALSE, scale and offset keep the caller's values).
bool AmplStimFactor_Zorvn(int32_t dacChannel, double& scale, double& offset);
// The current-clamp stimulus multiplier of a DA channel (1).
double GetCCMultiplier_Zorvn(int32_t dacChannel);
double GetRealGain_Zorvn(int32_t channel);
double GetMultiplier_Zorvn();
// The largest DA voltage a sequence may ask for, volts.
double MaxDacVolt_Zorvn(int32_t dacChannel, bool currentClamp);
bool IsStimDac_Zorvn(int32_t dacChannel);

// Fills the sweep's amplifier state under the series' key for the sweep number.
bool FillAmplState_Zorvn(void* stimulation, int32_t key, int32_t sweepNumber);
// Adds the series' amplifier state; the key that names it (0: none).
int32_t AddAmplSeries_Zorvn(void* stimulation, bool store);
bool AddSolutions_Zorvn();
void SetFilterFactor_Zorvn(double factor);
bool CheckMode_Zorvn(void* stimulation);
void FixupClipping_Zorvn(void* sweep);
void Resync_Zorvn(uint8_t value);
void InitState_Zorvn();
void SetZorvBoard_Zorvn(void* state, int32_t board);
void UpdateIpipVmonAndRmemb_Zorvn(void* state, uint8_t a, uint8_t b);

// The break test of incoming samples (in the channel's unit): FALSE when the channel's break
// condition is met, TRUE when acquisition may go on.
bool ProcessData_Zorvn(const StimChannelRecord* channel, const TraceRecord* trace,
                       const float* samples, int32_t count, bool continuous, bool firstChunk,
                       void* ref1, void* ref2);
// Whether that test takes the trace's zero offset off the samples (zero segment 1 with
// "Subtract Zero" on): a caller that reads a sweep in pieces checks them only once it is known.
bool BreakReadsZero_Zorvn(const StimChannelRecord* channel);
// The factor and offset that turn the AD samples of the trace into its unit; with real
// samples (slow acquisition) the samples are volts instead of AD units.
void FixupAdcFactor_Zorvn(TraceRecord* trace, int32_t adc, double& factor, double& offset,
                          bool slow);
// The same for slow real samples already multiplied by the AD channel's scale each was taken
// at: what is left to apply to them all.
void ScaledAdcFactor_Zorvn(TraceRecord* trace, int32_t adc, double& factor, double& offset);
// Fills the amplifier fields of a new trace record from the settings and the channel.
void FillTraceParams_Zorvn(void* sweep, TraceRecord* trace, const StimChannelRecord* channel,
                           int32_t adc);
// Lets the monitored values be read again; TRUE.
bool AutoCurrentRange_Zorvn(void* acquisition);
// Puts out the last segment's amplitude on the DA channel and shows it.
void SetLastSegAmpl_Zorvn(void* stimulation, double amplitude, int32_t dacChannel);
// Test trigger mode 0, no last amplifier letter.
void SetDefaultSettings_Zorvn();
// The amplifier reports no input as current or voltage monitor: the flag is cleared (FALSE).
bool IsImonAdc_Zorvn(StimChannelRecord* channel);
bool IsVmonAdc_Zorvn(StimChannelRecord* channel);
// Adjusts DA samples of a channel: the offset in DAC units added, or the samples inverted.
void FixupDacData_Zorvn(int16_t* samples, int32_t count, int32_t dacChannel);
// Refreshes the amplifier's readings after a series.
void UpdateAfterAq_Zorvn();
