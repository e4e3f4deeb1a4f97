// amplifier/ZorvMeasure.cpp
#include "ZorvMeasure.h"

#include "ADMeasure.h"
#include "ZorvPanel.h"

namespace {
// Puts the board's switches in place before a test-signal measurement and then hands the work to
// the AD/DA layer. Results come back through the return value or the reference parameters. Script,
// shared by the gain and mean measurements, can supply their readings instead; while its pointers
// are null, the AD/DA layer measures.
qm::ScriptedMeasurements Script;

// Nothing here restores the switches afterwards, so the board stays as the last measurement left
// it.
void Switches(bool testDacOff, bool muxAdc) {
  SetQTestDac_ZorvPanel(testDacOff);
  SetQMuxAdc_ZorvPanel(muxAdc);
}
}  // namespace

void DataArrayInfo_ZorvMeasure(const char* caption, int high) {
  DataArrayInfo_ADMeasure(caption, high);
}

double Gain_ZorvMeasure(int32_t dac, int32_t adc, double amplitude, bool testDacOff,
                        bool muxAdc) {
  Switches(testDacOff, muxAdc);
  // Tested after Switches, so a scripted reading leaves the same switch settings as a measured
  // one.
  if (Script.Gain != nullptr) return Script.Gain(dac, adc, amplitude);
  return Gain_ADMeasure(dac, adc, amplitude, 1e-4);
}

void MeanAndRms_ZorvMeasure(int32_t adc, double interval, uint32_t points, double& mean,
                            double& rms, bool muxAdc) {
  // No test signal is sent, so the test-DAC switch is left alone.
  SetQMuxAdc_ZorvPanel(muxAdc);
  if (Script.MeanAndRms != nullptr) {
    Script.MeanAndRms(adc, interval, points, mean, rms);
    return;
  }
  MeanAndRms_ADMeasure(adc, interval, points, mean, rms);
}

bool TimeConstant_ZorvMeasure(int32_t dac, int32_t adc, double amplitude, double interval,
                              int32_t start, double& tau, double& amp, double& base,
                              bool testDacOff, bool muxAdc) {
  Switches(testDacOff, muxAdc);
  return TimeConstant_ADMeasure(dac, adc, amplitude, interval, start, true, tau, amp, base);
}

void GainAndPhase_ZorvMeasure(int32_t dac, int32_t adc, double amplitude, double interval,
                              uint32_t pointsPerCycle, uint32_t cycles, double& gain,
                              double& phase, bool testDacOff, bool muxAdc) {
  Switches(testDacOff, muxAdc);
  GainAndPhase_ADMeasure(dac, adc, amplitude, interval, pointsPerCycle, cycles, gain, phase);
}

void RiseTime_ZorvMeasure(int32_t dac, int32_t adc, double amplitude, double interval,
                          double& gain, double& residual0, double& residual1, double& residual2,
                          bool testDacOff, bool muxAdc) {
  Switches(testDacOff, muxAdc);
  RiseTime_ADMeasure(dac, adc, amplitude, interval, gain, residual0, residual1, residual2);
}

namespace qm {
// Replaces both pointers together: a script with just Gain set returns MeanAndRms to the AD/DA
// layer.
void SetScriptedMeasurements(const ScriptedMeasurements& script) { Script = script; }
}  // namespace qm
