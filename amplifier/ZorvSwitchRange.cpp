// amplifier/ZorvSwitchRange.cpp
#include "ZorvSwitchRange.h"

#include <algorithm>
#include <cmath>

#include "ITC.h"
#include "ITCBase.h"
#include "OrluBoards.h"
#include "ZorvAD.h"
#include "ZorvAmpBase.h"
#include "ZorvAuto.h"
#include "ZorvPanel.h"
#include "ZorvScale.h"
#include "ZorvSelect.h"
#include "ZorvSet.h"
#include "ZorvTypes.h"

namespace {

// Changes the probe range by playing a prepared sequence instead of single setter calls, so that
// the switch commands and a -6 V level on the test DAC keep fixed sample distances.
// NewRange_ZorvSwitchRange first parks the test DAC paths and finds the holding voltage, then has
// the port words and templates built and plays them, and finally restores the holding, multiplexer
// and paths. Building the templates already edits the shadows in SwitchState_ZorvSet, so a built
// template must also be played.
constexpr int32_t kN = TemplateSamples_ZorvSwitchRange;
constexpr uint16_t kNoStrobe = 0xC000;  // bits 15 and 14: idle, nothing taken
constexpr int32_t kCommandPort = 9;

// Shared static buffers, so two range changes must not overlap.
int16_t Digital[kN];
int16_t Analog[kN];
int16_t ReadBack[2][kN];

// One command of three samples: the pair word of the register after the shadow edit, strobe
// high, low, high.
void CreateDigitalTemplate_2(int32_t index, uint16_t reg, uint16_t value, uint16_t mask,
                             int16_t* t) {
  // Value is not limited to mask: a mask of 0 only adds bits, a value of 0 only clears them. As
  // each word holds the whole pair, commands must be built in the order they are played.
  SwitchState_ZorvSet[reg] = uint16_t(((SwitchState_ZorvSet[reg] & ~mask) | value) & 0xF);
  const uint16_t w = uint16_t(SwitchValueToSend_ZorvSet(reg) | 0x8000);
  // For register 40 at 12 with its neighbour at 0 the word is 0x280C, and the samples are 0xE80C,
  // 0xA80C and 0xE80C.
  t[index] = int16_t(w | 0x4000);
  t[index + 1] = int16_t(w & 0xBFFF);
  t[index + 2] = int16_t(w | 0x4000);
}

// The voltage a board's holding puts on its stimulus DAC, as the board's own setters write it:
// the holding potential, or in current clamp the holding current, scaled, plus the DAC's
// offset for the present mode.
double HoldingOnStimDac(const AmplifierState& b, const ScaleRecord& cal) {
  const int32_t dac = std::clamp<int32_t>(b.StimDac, 0, DacCodes_ITCBase - 1);
  const double perVolt = DacUnitsPerVolt_ITCBase[dac];
  const double offset = perVolt > 0 ? b.StimDacOffset / perVolt : 0.0;
  if (b.Mode != 2) return b.StimDacScale * b.VHold + offset;
  // Scale entries above index 1 are not used, and range 0 multiplies the scale by 100. A zero
  // scale leaves just the offset instead of dividing by zero.
  const double amps = cal.CCStimScales[std::min<int>(b.CCRange, 1)] * (b.Range == 0 ? 100 : 1);
  return amps != 0 ? 10 * b.CCIHold / amps + offset : offset;
}

void CreateWaitTemplate_3(int32_t index, int32_t count, int16_t value, int16_t* t) {
  std::fill(t + index, t + index + count, value);
}

}  // namespace

void qm::RangePortWords(uint16_t& on, uint16_t& idle) {
  if (GetBoardType_ITC() != ITC16_ITCBase) {
    on = 0xC000;
    idle = 0x4000;
    return;
  }
  // Keeps the other output bits of the port: a state of 0x8003 gives idle 0x4003 and on 0xC003.
  // The idle word is stored as the new state.
  uint16_t state = uint16_t((uint16_t(DigitalOutState_ITCBase) & 0x7FFF) | 0x4000);
  if (MaskChipSelectBit_ZorvAmpBase) state &= uint16_t(~0x0400);
  DigitalOutState_ITCBase = int16_t(state);
  on = uint16_t(state | 0x8000);
  idle = state;
}

void qm::BuildRangeTemplates(uint8_t range, uint16_t on, uint16_t idle, int16_t minus6,
                             int16_t* digital, int16_t* analog) {
  std::fill(digital, digital + kN, int16_t(kNoStrobe));
  std::fill(analog, analog + kN, int16_t(0));
  digital[0] = int16_t(on);
  const uint16_t probe = Scale_ZorvScale.Ranges[std::min<int>(range, 2)].ProbeResistorSwitches;
  // Same bit places as ProbeResistor_ZorvSet: flags 1 and 2 become bits 2 and 3, so 3 gives 12.
  const uint16_t bits = uint16_t(((probe & 1) ? 4 : 0) | ((probe & 2) ? 8 : 0));
  CreateDigitalTemplate_2(5, 42, 4, 0, digital);
  CreateDigitalTemplate_2(8, 39, 4, 8, digital);
  // At the 10 microsecond interval used by the caller this holds the level for 10 ms. The probe
  // switches change after it, while the analog template is at 0 for samples 1009 to 1013.
  CreateWaitTemplate_3(9, 1000, minus6, analog);
  CreateDigitalTemplate_2(1010, 40, bits, 12, digital);
  CreateDigitalTemplate_2(1013, 42, 0, 4, digital);
  // This fill ends at sample 2018, so the templates need at least 2019 samples.
  CreateWaitTemplate_3(1014, 1005, minus6, analog);
  CreateDigitalTemplate_2(2015, 39, 0, 4, digital);
  digital[kN - 1] = int16_t(idle);
  analog[kN - 1] = 0;
}

void NewRange_ZorvSwitchRange(uint8_t range) {
  AmplifierState& s = State_ZorvTypes;
  const uint8_t path = s.TestDacPath, mux = s.Mux;
  const bool qTestDac = s.QTestDac, qMuxAdc = s.QMuxAdc;
  double hold = 0;
  bool measure = true;
  if (path != 0) SetTestDacPath_ZorvPanel(0);

  const uint8_t selected = s.Board;
  uint8_t savedPaths[8] = {};
  if (IsZorvN_ZorvAmpBase) {
    for (uint8_t b = 0; b < 8 && b < ZorvBoards_ZorvAmpBase; ++b) {
      AmplifierState* other = GetStateAdr_ZorvSelect(b);
      if (!other) continue;
      // A board whose stimulus comes from the test DAC holds its potential there.
      if (other->StimDac == other->TestDac) {
        const ScaleRecord* cal = qm::BoardScale(b);
        // If several boards match, the last one decides. The calculated value replaces the
        // measurement below.
        hold = HoldingOnStimDac(*other, cal ? *cal : Scale_ZorvScale);
        measure = false;
      }
      if (b == selected) continue;
      savedPaths[b] = other->TestDacPath;
      if (savedPaths[b] != 0) {
        // Panel setters act on the selected board, so the other one is selected briefly and the
        // original put back at once.
        SetZorvBoard_ZorvPanel(b);
        SetTestDacPath_ZorvPanel(0);
        SetZorvBoard_ZorvPanel(selected);
      }
    }
  }
  if (measure) {
    if (State_ZorvTypes.Mux != 13) SetMux_ZorvPanel(13);
    hold = Sample_ZorvAuto(State_ZorvTypes.MuxAdc, 16, true);
  }
  double minus6 = -6.0;
  const int16_t units = int16_t(VoltsToDacUnits_ITC(State_ZorvTypes.TestDac, minus6));
  if (State_ZorvTypes.Mux != 6) SetMux_ZorvPanel(6);
  SetTestDacOut_ZorvPanel(false);
  SetQTestDac_ZorvPanel(true);

  uint16_t on = 0, idle = 0;
  qm::RangePortWords(on, idle);
  qm::BuildRangeTemplates(range, on, idle, units, Digital, Analog);
  FlushCache_OrluBoards();
  const int16_t dacs[2] = {int16_t(kCommandPort), State_ZorvTypes.TestDac};
  const int16_t adcs[2] = {State_ZorvTypes.MuxAdc, State_ZorvTypes.ImonAdc};
  int16_t* out[2] = {Digital, Analog};
  int16_t* in[2] = {ReadBack[0], ReadBack[1]};
  double interval = 1e-5;
  PolyStimAndSample_ZorvAD(2, 2, kN, kN, 0, dacs, adcs, interval, out, in);

  TestIntegratorSource_ZorvSet(0);
  FlushCache_OrluBoards();
  // The sequence left the test DAC at 0, so the holding voltage must be written back before the
  // output is switched on again.
  SetDacReal_ZorvAD(State_ZorvTypes.TestDac, hold, true);
  SetTestDacOut_ZorvPanel(true);
  SetQTestDac_ZorvPanel(qTestDac);
  SetQMuxAdc_ZorvPanel(qMuxAdc);
  FlushCache_OrluBoards();
  if (measure) {
    SetMux_ZorvPanel(13);
    const double v = Sample_ZorvAuto(State_ZorvTypes.MuxAdc, 16, true);
    // A single correction by the observed error: a hold of 0.100 V read back as 0.104 V is
    // rewritten as 0.096 V. Errors below 1 mV are left.
    if (std::fabs(v - hold) >= 0.001)
      SetDacReal_ZorvAD(State_ZorvTypes.TestDac, hold - (v - hold), true);
  }
  if (State_ZorvTypes.Mux != mux) SetMux_ZorvPanel(mux);
  // The selected board gets its own path back in a multi-board rack as well.
  if (path != 0) SetTestDacPath_ZorvPanel(path);
  if (IsZorvN_ZorvAmpBase) {
    for (uint8_t b = 0; b < 8; ++b) {
      // Boards whose path was already 0, and numbers past the last board, hold 0 here and are
      // skipped.
      if (b == selected || savedPaths[b] == 0) continue;
      SetZorvBoard_ZorvPanel(b);
      SetTestDacPath_ZorvPanel(savedPaths[b]);
      SetZorvBoard_ZorvPanel(selected);
    }
  }
}
