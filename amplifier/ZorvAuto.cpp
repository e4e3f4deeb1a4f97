// amplifier/ZorvAuto.cpp
#include "ZorvAuto.h"

#include <algorithm>
#include <cmath>

#include "ADMeasure.h"

#include "ITC.h"
#include "ZorvAD.h"
#include "ZorvAmpBase.h"
#include "ZorvPanel.h"
#include "ZorvTypes.h"

CFastTable CFastTable_ZorvAuto;

namespace {
int16_t DataArray_2[4802];
}  // namespace

// The saved settings start from the live record.
void InitTempState_ZorvAuto() {
  ZorvBoardState& b = BoardState_ZorvAmpBase;
  const AmplifierState& s = State_ZorvTypes;
  b.TempStateActive = false;
  b.TemplateHalfPeriod = 50;
  b.TemplateVHold = 0;
  b.VpSearchStep = 0.001;
  b.LastSearchTime = 0;
  b.SavedCSlowRange = s.CSlowRange;
  b.SavedMux = s.Mux;
  b.SavedFilter1 = s.Filter1;
  b.SavedF2Frequency = s.F2Frequency;
  b.SavedGain = s.Gain;
  b.SavedRsOn = s.RsOn;
  b.SavedRsFraction = s.RsFraction;
  b.SavedStimFilter = s.StimFilter;
  b.SavedCSlow = s.CSlow;
  b.SavedGSeries = s.GSeries;
}

double Sample_ZorvAuto(int32_t channel, int32_t points, bool viaMux) {
  const int32_t n = std::clamp(points + 12, int32_t(16), int32_t(400));
  double interval = 1e-4;
  std::fill(std::begin(DataArray_2), std::end(DataArray_2), int16_t(0));
  Sample_ZorvAD(channel, interval, DataArray_2, 4801, n, viaMux);
  double sum = 0;
  for (int32_t i = 10; i < n - 2; ++i) sum += DataArray_2[i];
  double m = sum / (n - 12);
  if (viaMux) m += GetMuxAdcOffset_ZorvPanel();
  return AdcRealUnitsToVolts_ITC(channel, m);
}

double ReadImon_ZorvAuto(int32_t points) {
  const double gain = State_ZorvTypes.CurrentGain;
  return gain != 0 ? Sample_ZorvAuto(State_ZorvTypes.ImonAdc, points, false) / gain : 0;
}

// stub: until ZorvAuto's automatic compensations are built; they keep no temporary state yet.
void ResetTempState_ZorvAuto() {}

void MeasureVariance_ZorvAuto(int32_t adc, double interval, double& within, double& means,
                              bool muxAdc) {
  ResetTempState_ZorvAuto();
  SetQMuxAdc_ZorvPanel(muxAdc);
  Variance_ADMeasure(adc, interval, within, means);
}

namespace {
double NoiseAmps(bool blockMeans) {
  const AmplifierState& s = State_ZorvTypes;
  double within = 0, means = 0;
  MeasureVariance_ZorvAuto(s.ImonAdc, 1e-4, within, means, false);
  const double units = std::sqrt(std::max(0.0, blockMeans ? means : within));
  return s.CurrentGain != 0 ? AdcRealUnitsToVolts_ITC(s.ImonAdc, units) / s.CurrentGain : 0;
}
}  // namespace

double MeasureNoise_ZorvAuto() { return NoiseAmps(false); }

double Measure50HzNoise_ZorvAuto() { return NoiseAmps(true); }
