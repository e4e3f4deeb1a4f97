/*
 * Answers the acquisition's questions to the amplifier: a large part of the hooks return a
 * constant or do nothing, and the rest do the work on samples and trace records. Incoming samples
 * pass through ProcessData_Zorvn, which settles the zero offset and leaves the comparison to
 * BreakAcquisition_28. The two AD scaling hooks share AdcFactor and differ only in which parts of
 * the scale they still apply. Settings_Setup, State_ZorvTypes and IO_Digitizer are the shared
 * state read here, so new trace records and factors reflect their values at the moment of the
 * call.
 */
#include "Zorvn.h"

#include <cmath>

#include "Amplifier.h"
#include "Digitizer.h"
#include "ITCBase.h"
#include "Monitor.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "StimRecords.h"
#include "ZorvTypes.h"

bool AmplStimFactor_Zorvn(int32_t, double&, double&) { return false; }
double GetCCMultiplier_Zorvn(int32_t) { return 1.0; }
double GetRealGain_Zorvn(int32_t) { return 1.0; }
double GetMultiplier_Zorvn() { return 1.0; }
double MaxDacVolt_Zorvn(int32_t, bool) { return 10.24; }
bool IsStimDac_Zorvn(int32_t) { return false; }

bool FillAmplState_Zorvn(void*, int32_t, int32_t) { return true; }
int32_t AddAmplSeries_Zorvn(void*, bool) { return 0; }
bool AddSolutions_Zorvn() { return true; }
void SetFilterFactor_Zorvn(double) {}
bool CheckMode_Zorvn(void*) { return true; }
void FixupClipping_Zorvn(void*) {}
void Resync_Zorvn(uint8_t) {}
void InitState_Zorvn() {}
void SetZorvBoard_Zorvn(void*, int32_t) {}
void UpdateIpipVmonAndRmemb_Zorvn(void*, uint8_t, uint8_t) {}
void UpdateAfterAq_Zorvn() {}

namespace {
// The test itself: TRUE when a sample meets the break condition.
bool BreakAcquisition_28(uint8_t mode, double level, double zero, const float* samples,
                         int32_t count) {
  // The first sample that meets the condition ends the scan. The comparisons are strict: in mode 1
  // with level 5 and zero 2 a sample of 7.5 breaks (5.5 > 5), while 7 gives exactly 5 and does
  // not. A NaN sample compares false and so never breaks.
  for (int32_t i = 0; i < count; ++i) {
    const double v = samples[i];
    switch (mode) {
    case 1: if (v - zero > level) return true; break;
    case 2: if (v - zero < level) return true; break;
    // The absolute value is of the sample alone, before the zero offset comes off.
    case 3: if (std::fabs(v) - zero > level) return true; break;
    // A mode outside 1 to 3 means no break condition, so the scan ends at the first sample.
    default: return false;
    }
  }
  return false;
}
}  // namespace

bool BreakReadsZero_Zorvn(const StimChannelRecord* channel) {
  return channel != nullptr && channel->ZeroSegment == 1 && Settings_Setup.SubtractZero;
}

bool ProcessData_Zorvn(const StimChannelRecord* channel, const TraceRecord* trace,
                       const float* samples, int32_t count, bool, bool, void*, void*) {
  // With nothing to test the answer is TRUE, so an empty chunk or a missing channel does not stop
  // the acquisition.
  if (samples == nullptr || count <= 0 || channel == nullptr) return true;
  const double zero = BreakReadsZero_Zorvn(channel) && trace != nullptr ? trace->ZeroData : 0.0;
  // The inner test says TRUE for a break, the hook says TRUE for going on; hence the negation.
  return !BreakAcquisition_28(channel->BreakMode, channel->BreakLevel, zero, samples, count);
}

namespace {
void AdcFactor(TraceRecord* trace, int32_t adc, double& factor, double& offset, bool slow,
               bool scaled) {
  double c = 1.0;
  if (!slow) {
    // Codes outside the table, and table entries of 0, fall through to a factor of 1 instead of a
    // division by zero.
    const double unitsPerVolt =
        adc >= 0 && adc < AdcCodes_ITCBase ? AdcUnitsPerVolt_ITCBase[adc] : 0.0;
    c = unitsPerVolt != 0 ? 1.0 / unitsPerVolt : 1.0;
  }
  // Only inputs 0 to 15 have an entry in IO_Digitizer; others count with factor 1 and offset 0.
  // Already scaled samples skip the entry's factor but still get its offset.
  const bool known = adc >= 0 && adc <= 15;
  const double entryFactor = known && !scaled ? IO_Digitizer.Adc[adc].Factor : 1.0;
  const double entryOffset = known ? IO_Digitizer.Adc[adc].Offset : 0.0;
  offset = trace->WorkOffset + entryOffset * c;
  // A trace without a stored scaler keeps its working factor as it is.
  const double ratio = trace->DataFactor != 0 ? trace->WorkFactor / trace->DataFactor : 1.0;
  // With 3200 units per volt, an entry factor of 0.5 and a working factor twice the stored one,
  // one AD unit becomes 2 * 0.5 / 3200 = 0.0003125 in the trace's unit.
  factor = ratio * (entryFactor * c);
}
}  // namespace

void FixupAdcFactor_Zorvn(TraceRecord* trace, int32_t adc, double& factor, double& offset,
                          bool slow) {
  AdcFactor(trace, adc, factor, offset, slow, false);
}

void ScaledAdcFactor_Zorvn(TraceRecord* trace, int32_t adc, double& factor, double& offset) {
  AdcFactor(trace, adc, factor, offset, true, true);
}

void FillTraceParams_Zorvn(void*, TraceRecord* trace, const StimChannelRecord* channel,
                           int32_t) {
  if (trace == nullptr) return;
  const SettingsRecord& s = Settings_Setup;
  // The amplifier's clamp is what the trace was recorded in: a trace taken in current clamp
  // kept "Whole-Cell" (voltage clamp), so its holding read as a potential later.
  trace->RecordingMode = State_ZorvTypes.Mode == 2 ? 4 : 3;  // "C-Clamp" : "Whole-Cell"
  trace->AmplIndex = 1;
  trace->PipetteResistance = s.PipetteResistance.Value;
  trace->CellPotential = s.CellPotential.Value;
  trace->SealResistance = s.SealResistance.Value;
  trace->CSlow = s.CSlow.Value;
  trace->GSeries = 0;
  trace->RsValue = s.RsValue.Value;
  trace->GLeak = s.GLeak.Value;
  trace->MConductance = 0;
  trace->InternalSolution = s.IntSols[0];
  trace->ExternalSolution = s.ExtSols[0];
  // Without a channel the record keeps the holding it came with; the fields above are overwritten
  // regardless.
  if (channel != nullptr) trace->Holding = channel->Holding;
}

bool AutoCurrentRange_Zorvn(void*) {
  AllParameters_Monitor(0.0, true, false, false);
  return true;
}

void SetLastSegAmpl_Zorvn(void*, double amplitude, int32_t dacChannel) {
  OutputVoltage_Amplifier(dacChannel, amplitude);
}

void SetDefaultSettings_Zorvn() {
  Settings_Setup.TestTrigMode = 0;
  Settings_Setup.LastZorv = 0;
}

bool IsImonAdc_Zorvn(StimChannelRecord* channel) {
  if (channel != nullptr) channel->IsImonAdc = false;
  return false;
}

bool IsVmonAdc_Zorvn(StimChannelRecord* channel) {
  if (channel != nullptr) channel->IsVmonAdc = false;
  return false;
}

void FixupDacData_Zorvn(int16_t* samples, int32_t count, int32_t dacChannel) {
  // Channels 0 to 7 are the valid indexes of the Dac entries read next; for others the samples
  // stay as they are.
  if (samples == nullptr || dacChannel < 0 || dacChannel > 7) return;
  const double offset = IO_Digitizer.Dac[dacChannel].Offset;
  if (offset != 0) {
    const double perVolt =
        dacChannel < DacCodes_ITCBase ? DacUnitsPerVolt_ITCBase[dacChannel] : 3200.0;
    // Rounded once to whole DAC units and then added to each sample: 0.01 V at 3200 units per volt
    // adds 32.
    const long add = std::lround(perVolt * offset);
    for (int32_t i = 0; i < count; ++i) {
      // Summed in the wider type and clamped, because 32760 + 32 would otherwise wrap to a
      // negative voltage; it becomes 32767.
      long v = long(samples[i]) + add;
      samples[i] = int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
  } else {
    // Inverted: -32768 has no negative in range and becomes 32767, 32767 becomes -32768.
    for (int32_t i = 0; i < count; ++i) {
      const int16_t v = samples[i];
      samples[i] = v == -32768 ? int16_t(32767) : v == 32767 ? int16_t(-32768) : int16_t(-v);
    }
  }
}
