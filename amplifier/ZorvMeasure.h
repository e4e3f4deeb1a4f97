// amplifier/ZorvMeasure.h
// The test-signal measurements of the AD/DA layer for a Zorv board: each first sets the
// board's test-DAC output switch (testDacOff TRUE: the test DAC is disconnected) and then
// its multiplexer-ADC request, and passes everything else on unchanged.
#pragma once
#include <cstdint>

void DataArrayInfo_ZorvMeasure(const char* caption, int high);
// V per V, sampled at 100 us.
double Gain_ZorvMeasure(int32_t dac, int32_t adc, double amplitude, bool testDacOff, bool muxAdc);
void MeanAndRms_ZorvMeasure(int32_t adc, double interval, uint32_t points, double& mean,
                            double& rms, bool muxAdc);
bool TimeConstant_ZorvMeasure(int32_t dac, int32_t adc, double amplitude, double interval,
                              int32_t start, double& tau, double& amp, double& base,
                              bool testDacOff, bool muxAdc);
void GainAndPhase_ZorvMeasure(int32_t dac, int32_t adc, double amplitude, double interval,
                              uint32_t pointsPerCycle, uint32_t cycles, double& gain,
                              double& phase, bool testDacOff, bool muxAdc);
void RiseTime_ZorvMeasure(int32_t dac, int32_t adc, double amplitude, double interval,
                          double& gain, double& residual0, double& residual1, double& residual2,
                          bool testDacOff, bool muxAdc);

namespace qm {
// Readings a test puts in place of the AD/DA layer's gain and mean measurements; nullptr
// restores the measurements.
struct ScriptedMeasurements {
  double (*Gain)(int32_t dac, int32_t adc, double amplitude) = nullptr;
  void (*MeanAndRms)(int32_t adc, double interval, uint32_t points, double& mean,
                     double& rms) = nullptr;
};
void SetScriptedMeasurements(const ScriptedMeasurements& script);
}  // namespace qm
