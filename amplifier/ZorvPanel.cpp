// amplifier/ZorvPanel.cpp
#include "ZorvPanel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ADMeasure.h"
#include "ITC.h"
#include "ITCBase.h"
#include "OrluBoards.h"
#include "Strings.h"
#include "TarvixInterface.h"
#include "ZorvAD.h"
#include "ZorvAmpBase.h"
#include "ZorvAuto.h"
#include "ZorvError.h"
#include "ZorvScale.h"
#include "ZorvSelect.h"
#include "ZorvSelector.h"
#include "ZorvSet.h"
#include "ZorvSwitchRange.h"

namespace {

// This is the single live amplifier record. A reference taken once in a function also shows the
// changes made by setters called later in that function, so code here reads fields back after
// nested calls without fetching the record again.
AmplifierState& S() {
  return State_ZorvTypes;
}
// The calibration comes back writable, and the code relies on that: SetProbeOffset and SetCCOffset
// store words into it, and the linearizing calls are handed its tables, from which Dac and Code
// are read right afterwards. Another linearizing call on the same table must not slip in between.
ScaleRecord& Cal() {
  return Scale_ZorvScale;
}

// These are the values of the Mode field. SetMode refuses numbers above 2, and code that tests for
// "not kCC" treats test mode like voltage clamp.
constexpr uint8_t kTest = 0, kVC = 1, kCC = 2;
// The 12-bit full scale two units in the last place above 4095: a word of 4095 passes.
const double kFull12 = std::nextafter(std::nextafter(4095.0, 1e9), 1e9);
constexpr double kCFastCCReduction = 6.000000000000001e-13;  // F less compensated in CC

bool InCC() {
  return S().Mode == kCC;
}

// Tester mode lifts the automatic substitutions: SwitchRange and SetCSlowRange then take the range
// as asked, and the Rs setters write their DACs even while the compensation is off.
bool Tester() {
  return TesterMode_ZorvAmpBase;
}

bool InterfaceOpen() {
  return Status_ITC() != 0;
}

// Declared ahead because the state load below calls it, while its body sits in the later unnamed
// namespace block, next to the setters it depends on.
void SwitchRange(uint8_t range);

// The test for zero is needed because strchr also finds the terminating zero of a list: an unset
// version letter would otherwise match whichever list is asked about.
bool LetterIn(char v, const char* letters) {
  return v != 0 && std::strchr(letters, v) != nullptr;
}

// ---- numbered procedures of the panel ----------------------------------------------------

// A DAC word for value x factor, with value lowered to what the word gives when it saturates.
uint16_t DacValue_92(int bits, double& value, double factor) {
  // The product is compared before it is rounded. With 8 bits, 254.6 becomes word 255 and value is
  // left alone, while 255.3 also gives 255 but lowers value to 255 / factor. Callers use the
  // lowered value as the one actually reached.
  const double full = bits == 12 ? kFull12 : 255.0;
  const double b = value * factor;
  if (!(b >= 0)) {  // also a value that is no number
    value = 0;
    return 0;
  }
  // The division below cannot be by zero: a zero factor makes b either zero or no number, and
  // neither passes this test.
  if (b > full) {
    value = full / factor;
    return bits == 12 ? 4095 : 255;
  }
  return uint16_t(std::lround(b));
}

// The index packs two choices: gain range 0 adds 2 and current-clamp range 1 adds 1. Range 1 with
// CCRange 1 gives 1, range 0 with CCRange 0 gives 2. In voltage clamp the stored index stays as it
// is, because SetCCGain writes it directly there.
void GetCCGain_93() {
  if (InCC()) S().CCGain = uint8_t((S().Range != 0 ? 0 : 2) + (S().CCRange == 1 ? 1 : 0));
}

// Writes the holding potential through the stimulus DAC; v returns what it gives.
void DoVHold_94(double& v) {
  AmplifierState& s = S();
  // In current clamp v is the current divided by the stimulus scale, as SetCCIHold passes it, and
  // the factor is a fixed 10; otherwise the factor comes from the record and depends on VrefX2.
  const double k = InCC() ? 10.0 : s.StimDacScale;
  const int32_t dac = std::clamp<int32_t>(s.StimDac, 0, DacCodes_ITCBase - 1);
  const double perVolt = DacUnitsPerVolt_ITCBase[dac];
  // The DAC offset is kept in DAC units and turned into volts here: 32 units at 3200 units per
  // volt are 0.01 V. It is added before the conversion and taken off again afterwards, so the
  // value handed back to the caller is free of it.
  const double o = perVolt > 0 ? s.StimDacOffset / perVolt : 0.0;
  double volts = k * v + o;
  const int32_t units = VoltsToDacUnits_ITC(dac, volts);
  if (k != 0) v = (volts - o) / k;
  SetDac_ZorvAD(s.StimDac, units, false);
  SetQTestDac_ZorvPanel(s.QTestDac);
  // The probe selector holds the idle probes at the holding potential; in current clamp v is
  // the current command, not a potential.
  SetSelectorVHold_ZorvSelector(InCC() ? s.VHold : v);
}

// Gain range 0 turns both switches on in either clamp mode; in the other ranges exactly one is on,
// the low gain clamp outside current clamp and the probe speed inside it. Callers pass the mode
// explicitly because the record may already hold the new one.
void SetProbeSpeed_95(uint8_t range, uint8_t mode) {
  LowGainCClamp_ZorvSet(mode != kCC || range == 0);
  ProbeSpeed_ZorvSet(mode == kCC || range == 0);
}

// Index 3 depends on the board version: 15 Hz on boards with the reference gain trim, otherwise 30
// kHz like index 1. An index above 3 raises error 25 but still yields a positive bandwidth.
double GetF1Bandwidth_96(uint8_t index) {
  switch (index) {
    case 0: return 100000.0;
    case 1: return 30000.0;
    case 2: return 10000.0;
    case 3: return HasRefGainTrim_ZorvPanel() ? 15.0 : 30000.0;
    default: Error_ZorvError = 25; return 100000.0;
  }
}

// Which filter-2 path a response takes: result 0 or 1 filters the current monitor, 3 or 4
// (second) the voltage monitor, 2 neither.
void SetFilter2Connections_97(uint8_t& response, uint8_t& result, uint8_t& second) {
  AmplifierState& s = S();
  if (s.HasF2Routing) {
    uint8_t source;
    // Without the extended stimulus range, or on multiplexer channel 11, the voltage monitor
    // cannot be filtered: a response of 3 or 4 is turned into 0 and both results carry the same
    // number. The caller's response changes too, and SetF2Response stores the changed one.
    if (!s.HasExtStimRange || s.Mux == 11) {
      if (response == 3 || response == 4) response = 0;
      result = second = response;
      source = 0;
    } else if (response == 3 || response == 4) {
      result = 2;
      second = response;
      source = 2;
    } else {
      result = response;
      second = 2;
      source = 0;
    }
    // The routing is written on each pass, so even a call that just changes a frequency sets the
    // filter source and the bypass again. Response 3 with the extended range, for example, gives
    // source 2 and switches the current monitor's bypass on.
    SetF2Source_ZorvPanel(source);
    F2ImonBypass_ZorvSet(result == 2);
  } else {
    if (response == 2) response = s.F2Response;
    if (response >= 2) response = BoardState_ZorvAmpBase.LastF2Response >= 2 ? BoardState_ZorvAmpBase.LastF2Response : 0;
    result = second = response;
  }
}

void GetVmonBandwidth_98() {
  AmplifierState& s = S();
  s.VmonBandwidth = (s.F2Response == 3 || s.F2Response == 4) ? s.VmonFrequency : 100000.0;
}

void GetImonBandwidth_99() {
  AmplifierState& s = S();
  // The order of the tests matters. Channel 11 sees filter 2 alone, and the 15 Hz filter outweighs
  // filter 2. Otherwise the two filters combine by the sum of inverse squares: 10 kHz with 3 kHz
  // gives about 2.87 kHz. SetF2Bandwidth solves the same relation backwards.
  if (s.Mux == 11)
    s.ImonBandwidth = s.F2Frequency;
  else if (s.Filter1 == 3 && HasRefGainTrim_ZorvPanel())
    s.ImonBandwidth = 15.0;
  else if (s.F2Response != 0 && s.F2Response != 1)
    s.ImonBandwidth = s.F1Bandwidth;
  else if (s.F1Bandwidth > 0 && s.F2Frequency > 0)
    s.ImonBandwidth =
        1.0 / std::sqrt(1.0 / (s.F1Bandwidth * s.F1Bandwidth) + 1.0 / (s.F2Frequency * s.F2Frequency));
  else
    s.ImonBandwidth = 0;
}

// The slow setting wins over the filter and gives 100 microseconds. The fast times go with filter
// 1, so this must be computed again when the filter, the slow flag or the on flag changes.
// GetRsMode turns the result back into a mode number.
double GetRsTau_100(bool on, bool slow, uint8_t filter1) {
  if (!on) return 0;
  if (slow) return 100e-6;
  switch (filter1) {
    case 0: return 1e-6;
    case 1: return 5e-6;
    case 2: return 10e-6;
    case 3: return 2e-6;
    default: return 0;
  }
}

void RecomputeRsTau() {
  S().RsTau = GetRsTau_100(S().RsOn, S().RsSlow, S().Filter1);
}

// The high C-fast range adds two thirds of injection capacitor 3 to capacitor 2. Switching that
// range therefore changes the factor of both C-fast components, and their DACs must be written
// again.
double GetCFastInjCap_101() {
  double c = Cal().InjectionCaps[2];
  if (S().CFastHigh) c += 0.66666666667 * Cal().InjectionCaps[3];
  return c;
}

double CFastFactor() {
  const double cap = GetCFastInjCap_101();
  return cap > 0 ? Cal().CFastFactor / cap : 0;
}

// The value returned is c as the linearizing call leaves it. Callers store that and not their
// request, so the record follows what the tables can represent.
double DoCFast1_102(double c) {
  AddLinearize_ZorvScale(c, CFastFactor(), Cal().CFast1Table);
  CFastAmp1Dac_ZorvSet(Cal().CFast1Table.Dac);
  CFastAmp1Switches_ZorvSet(Cal().CFast1Table.Code);
  return c;
}

double DoCFast2_103(double c) {
  AddLinearize_ZorvScale(c, CFastFactor(), Cal().CFast2Table);
  CFastAmp2Switches_ZorvSet(Cal().CFast2Table.Code);
  CFastAmp2Dac_ZorvSet(Cal().CFast2Table.Dac);
  return c;
}

// Both C-fast components; in current clamp 0.6 pF less is compensated, shared in proportion.
void SetCFast_104(double c1, double c2) {
  // With 4 pF and 2 pF, 0.4 pF and 0.2 pF are held back from the hardware. The same amounts are
  // added again before storing, so the record keeps the full values and repeated mode changes do
  // not wear them down.
  double less1 = 0, less2 = 0;
  if (InCC() && c1 + c2 > 0) {
    less1 = kCFastCCReduction * c1 / (c1 + c2);
    less2 = kCFastCCReduction - less1;
  }
  S().CFast1 = DoCFast1_102(c1 - less1) + less1;
  S().CFast2 = DoCFast2_103(c2 - less2) + less2;
}

// Picks the first table entry at or above tau, which needs an ascending table; larger requests end
// at 15. The tolerance matters because SetCFastTau stores the entry times 1.000001: without it,
// asking again for the stored value would move one entry up.
uint8_t GetCFastTauIndex_105(double tau) {
  for (uint8_t i = 0; i < 15; ++i)
    if (tau <= 1.000001 * Cal().CFastTaus[i]) return i;
  return 15;
}

double DoGSeries_106(double g) {
  AmplifierState& s = S();
  // With C-slow off and VrefX2 on nothing is written, and the request is returned unchanged so
  // that the record can still keep it.
  if (s.CSlowRange == 0 && s.VrefX2) return g;
  // When no usable injection capacitor is selected, the factor is the one a 1 pF capacitor would
  // give. Otherwise it is divided by the real capacitor and by the reference factor, so a change
  // of C-slow range or of VrefX2 makes the old words stale.
  const double factor =
      s.CSlowRange == 0 || s.CSlowRange > 3 || Cal().InjectionCaps[s.CSlowRange] <= 0
          ? 1e12 * Cal().GSeriesFactor
          : Cal().GSeriesFactor / Cal().InjectionCaps[s.CSlowRange] /
                Get_VrefX2_Factor_ZorvPanel(s.VrefX2);
  MulLinearize_ZorvScale(g, factor, Cal().GSeriesTable);
  GSeriesSwitches_ZorvSet(Cal().GSeriesTable.Code);
  GSeriesDac_ZorvSet(Cal().GSeriesTable.Dac);
  return g;
}

// The factor includes the gain of the current range, so the same conductance needs other words
// after a range change; SwitchRange sends the leak setting again for that reason. This routine
// leaves the record alone, which lets SetMode clear the hardware without losing the stored leak.
double DoSetGLeak_107(double g) {
  MulLinearize_ZorvScale(g, Cal().GLeakFactor * Cal().Ranges[std::min<int>(S().Range, 2)].Gain,
                         Cal().GLeakTable);
  GLeakDac_ZorvSet(Cal().GLeakTable.Dac);
  GLeakSwitch_ZorvSet(Cal().GLeakTable.Code != 0);
  return g;
}

// The stimulus scale DACs: the first carries the scale, the second reduces it when the first
// saturates. scale returns as limited.
void DoStimScale_108(double& scale) {
  AmplifierState& s = S();
  scale = std::clamp(scale, -10.0, 10.0);
  ExtCCStim_ZorvSet(scale != 0 && s.Mode != kTest);
  StimSource_ZorvSet(scale == 0 ? 0 : s.TestDacPath == 3 ? 2 : 1);
  const double f = Cal().StimScaleFactor, off = Cal().StimScaleOffset;
  // While in range, d alone carries the scale. Past the end it is pinned and m takes over, keeping
  // (d - off) * 255 / m equal to f * scale * 255. With f 0.5, scale 4 and off 5, d would be 515:
  // it becomes 255 and m becomes 250 / 2 = 125. A negative scale that takes d below zero pins it
  // at 0 in the same way.
  double d = f * scale * 255 + off, m = 255;
  // The limit lies half a step above full scale. A d between 255 and 255.5 is left to DacValue_92,
  // which cuts it to 255 while m stays at its maximum.
  if (d > 255.5) {
    d = 255;
    m = (255 - off) / (f * scale);
  } else if (d < 0) {
    d = 0;
    m = -off / (f * scale);
  }
  const uint16_t first = DacValue_92(8, d, 1);
  const uint16_t second = DacValue_92(8, m, 1);
  StimScaleDacs_ZorvSet(first, second);
}

double GetStimFilterHz_109(bool on) {
  return on ? 10000.0 : 100000.0;
}

// The calibrated reciprocal is used when the interface is open and the calibration holds a nonzero
// value. Otherwise nominal factors apply, 10 normally and 2 with VrefX2, matching the reference
// factor of 5.
double Get_StimDacScale_110() {
  if (InterfaceOpen() && Cal().StimDacScale != 0) return 1.0 / Cal().StimDacScale;
  return S().VrefX2 ? 2.0 : 10.0;
}

// The hundredfold monitor brings its own factor and offset, the offset multiplied by that factor.
// Both are then multiplied by 5 when VrefX2 is on or forced, so the plain factor of 0.1 becomes
// 0.5.
void SetVmonFactor_111() {
  AmplifierState& s = S();
  double factor = 0.1, offset = 0;
  if (s.VmonX100) {
    factor = Cal().VmonX100Factor;
    offset = Cal().VmonX100Offset * Cal().VmonX100Factor;
  }
  const double x = Get_VrefX2_Factor_ZorvPanel(s.VrefX2 || ForceVrefX2_ZorvAmpBase);
  s.VmonFactor = factor * x;
  s.VmonOffset = offset * x;
}

// The test integrator for a range; the range may be lowered in the high gain range.
void DoTestRange_112(uint8_t& range) {
  // Range 0 disconnects the integrator, and ranges 2 and 3 pick its capacitors. In gain range 2 a
  // request for 3 is served as 2 and range is changed through the reference, so the caller records
  // the lowered one. A refused range returns before either switch is written.
  uint16_t source = S().TestDacPath == 4 ? 1 : 2, caps;
  switch (range) {
    case 0: source = 0; caps = 0; break;
    case 2: caps = 1; break;
    case 3:
      if (S().Range == 2) {
        caps = 1;
        range = 2;
      } else {
        caps = 2;
      }
      break;
    default: Error_ZorvError = 25; return;
  }
  TestIntegratorSource_ZorvSet(source);
  TestIntInjCaps_ZorvSet(caps);
}

// Handed to ActivateBoard_ZorvSelect as a callback. The calibration defaults come before the
// default state, because filling that state reads range gains and the stimulus scale from the
// calibration.
void InitNewBoard_113() {
  LoadDefaults_ZorvScale();
  GetDefaultState_ZorvPanel();
  InitBoardState_ZorvAmpBase();
  InitTempState_ZorvAuto();
}

void DoSetCCTrackTau_114(uint8_t choice) {
  CCTrackTau_ZorvSet(choice);
}

// The probe speed is set before current clamp is closed and put back after it has opened, so the
// current-clamp speed holds for the whole time the clamp is on.
void SetCCMode_115(bool on) {
  if (on) SetProbeSpeed_95(S().Range, kCC);
  CCMode_ZorvSet(on);
  if (!on) SetProbeSpeed_95(S().Range, kVC);
}

// The first condition that fails decides the message, and message is written just on a refusal.
// The template routine asks this before it changes anything, so a refused switch leaves the cache
// and the record alone.
bool CheckModeSwitch_116(char* message, int high) {
  const AmplifierState& s = S();
  const char* text = nullptr;
  if (s.Range != 1)
    text = "Gain range must be medium.";
  else if (s.CCGain > 1)
    text = "CC-gain must be 0.1pA/mV or 1.0pA/mV.";
  else if (s.GLeak != 0)
    text = "Leak Comp. must be off.";
  else if (s.CCTrackTau != 0)
    text = "LFVC must be off.";
  if (!text) return true;
  Assign_Strings(message, high, text);
  return false;
}

bool CopyModeSwitchTemplate_117(int16_t* buffer, int32_t bufferHigh, int32_t switchSample,
                                int32_t switchPoint, int32_t bufferLength, char* message,
                                int high) {
  int32_t n = 0;
  int16_t* cache = nullptr;
  int16_t idle = 0;
  GetCache_OrluBoards(n, cache, idle);
  // The cached words are shifted so that the switch point lands on switchSample. With switchSample
  // 1000, switchPoint 240 and 300 cached words, they fill samples 760 to 1059 and the buffer
  // length must be at least 1060. A negative shift would start before the buffer.
  const int32_t d = switchSample - switchPoint;
  if (d < 0) {
    Assign_Strings(message, high, "Switch offset too small.");
    return false;
  }
  // The buffer must hold the words and the caller's length.
  if (bufferLength < d + n || bufferLength > bufferHigh + 1 || buffer == nullptr) {
    Assign_Strings(message, high, "Stimulus too long.");
    return false;
  }
  // Samples outside the copied words carry the idle pattern. The cache is dropped after the copy
  // and not flushed, since the words now travel in the caller's buffer.
  std::fill(buffer, buffer + bufferLength, idle);
  std::copy(cache, cache + n, buffer + d);
  ClearCache_OrluBoards();
  return true;
}

// The latch value of a board within its rack; board 0 can be mapped to latch 1.
uint8_t GetMappedBoard_120(uint8_t board) {
  return board == 0 ? uint8_t(MapActiveBoard_ZorvAmpBase ? 1 : 0) : board;
}

void DoLoadTheState_119(bool selectBoard) {
  AmplifierState& s = S();
  // The flag is read before the copy, which sets it, because the one-time port setup further down
  // depends on the old value. InitializeState clears the whole record, so the first load after new
  // defaults goes through both steps again.
  const bool copied = s.BaseFieldsCopied;
  if (!copied) CopyZorvAmpBaseFields_ZorvPanel();
  // SetZorvBoard itself calls this routine with false when a board is emulated; selecting the
  // board from there would start a recursion.
  if (selectBoard) SetZorvBoard_ZorvPanel(s.Board);
  if (!copied) {
    InitFree_ZorvSet();
    EEPROMSelect_ZorvSet(false);
    EEPROMDataPath_ZorvSet(false);
    ExtensionEEPROMSelect_ZorvSet(false);
  }
  SetSelector_ZorvSelector(s.Selector);
  SetTestDacOut_ZorvPanel(true);
  QMuxAdc_ZorvSet(true);
  s.QMuxAdc = true;
  s.Filter2Kind = Cal().Filter2Kind;

  // VrefX2 leads the list because it fixes the stimulus DAC scale that the holding potential uses
  // and the factors of the Rs and leak settings. Moved further down, it would leave those words
  // computed for the wrong reference.
  SetVrefX2_ZorvPanel(s.VrefX2);
  SetStimScale_ZorvPanel(s.StimScale);
  SetVHold_ZorvPanel(s.VHold);
  SetVpOffset_ZorvPanel(s.VpOffset);
  SetVLiquidJunction_ZorvPanel(s.VLiquidJunction);
  SwitchRange(s.Range);
  // The mode switch brings back the board's last voltage-clamp filter, which another probe
  // position may have chosen: a state loaded in voltage clamp keeps its own.
  if (s.Mode != kCC) BoardState_ZorvAmpBase.VCFilter1 = s.Filter1;
  // Old and new mode are the same here. SetMode therefore stores the loaded Rs fraction as this
  // mode's own before it reads that fraction back, so the loaded value survives.
  SetMode_ZorvPanel(s.Mode);
  SetGain_ZorvPanel(s.Gain);
  SetFilter1_ZorvPanel(s.Filter1);
  SetF2Source_ZorvPanel(s.F2Source);
  SetRsValue_ZorvPanel(s.RsValue);
  SetRsFraction_ZorvPanel(s.RsFraction);
  SetCFastHigh_ZorvPanel(s.CFastHigh);
  SetCFastTau_ZorvPanel(s.CFastTau);
  // With range 0, SetCSlow just parks its DAC, so the capacitance tables would not be written.
  // Passing through range 2 first sends the stored C-slow and G-series words, and then the range
  // is switched off.
  if (s.CSlowRange == 0) {
    SetCSlowRange_ZorvPanel(2);
    SetCSlowRange_ZorvPanel(0);
  } else {
    SetCSlowRange_ZorvPanel(s.CSlowRange);
  }
  SetGLeak_ZorvPanel(s.GLeak);
  SetStimFilter_ZorvPanel(s.StimFilter);
  SetVmonX100_ZorvPanel(s.VmonX100);
  SetTestRange_ZorvPanel(s.TestRange);
  SetTestDacPath_ZorvPanel(s.TestDacPath);
  SetCCRange_ZorvPanel(s.CCRange, true);
  SetCCStimScale_ZorvPanel(s.CCStimScale);
  SetCCIHold_ZorvPanel(s.CCIHold);
  SetCCCFast_ZorvPanel(s.CCCFast);
  SetCCSpeed_ZorvPanel(s.CCSpeed);
  SetCCTrackHold_ZorvPanel(s.CCTrackHold);
  SetCCTrackTau_ZorvPanel(s.CCTrackTau);
  SetBathSense_ZorvPanel(s.BathSense);
  SetF2Response_ZorvPanel(s.F2Response);
  SetMux_ZorvPanel(s.Mux);
  SetMuxGain_ZorvPanel(s.MuxGain);
  SetRefGainTrim_ZorvPanel(s.RefGainTrimOn, Cal().RefGainTrimDac);

  GetCorrections_ZorvAD(s.ADBoard, DacToAdcDelay_ADMeasure, InputFilterTau_ADMeasure,
                        OutputFilterTau_ADMeasure, SampleCorrection_ADMeasure);
  s.DacToAdcDelay = DacToAdcDelay_ADMeasure;
  s.InputFilterTau = InputFilterTau_ADMeasure;
  s.OutputFilterTau = OutputFilterTau_ADMeasure;
  // In current clamp the C-slow range is off and the one to go back to is kept.
  if (s.Mode != kCC) s.VCCSlowRange = s.CSlowRange;
}

}  // namespace

// ---- the record --------------------------------------------------------------------------

void InitModule_ZorvPanel() {
  AmplifierState& s = S();
  std::memset(&s, 0, sizeof s);
  s.AmplKind = 5;
  s.Board = 0;
  s.ADBoard = 3;
  s.BoardVersion = 'R';
  s.EEPROMKind = 0;
  s.RefGainTrimOn = false;
  SelectorPosition_ZorvSelector = 0;
  SelectorBoard_ZorvSelector = 0;
  SelectorEEPROM_ZorvSelector = false;
  SelectorDacUnits_ZorvSelector = 0;
  // Comes last because the channels and the amplifier kind are derived from the board number and
  // the version letter set above; the letter 'R' leads to kind 5 again.
  FillAdcAndDac_ZorvPanel(s);
}

void InitializeState_ZorvPanel(AmplifierState& s, uint8_t board, uint8_t eepromKind,
                               uint8_t selector, bool vrefX2, bool cFastHigh,
                               bool refGainTrimOn) {
  // The values to keep arrive as parameters by value. GetDefaultState can therefore pass fields of
  // the very record being cleared: they are copied before this line wipes it.
  std::memset(&s, 0, sizeof s);
  s.Board = board;
  s.EEPROMKind = eepromKind;
  s.Selector = selector;
  s.VrefX2 = vrefX2;
  // Here the two capability flags simply follow the requested settings. The next state load
  // replaces them with the hardware version bits when it copies the base fields.
  s.HasExtStimRange = vrefX2;
  s.CFastHigh = cFastHigh;
  s.HasCFastHigh = cFastHigh;
  s.RefGainTrimOn = refGainTrimOn;
  s.ZorvBoards = int16_t(ZorvBoards_ZorvAmpBase);
  s.IsZorvN = IsZorvN_ZorvAmpBase;
  s.ADBoard = ADBoard_ZorvAmpBase;
  s.BoardVersion = BoardVersion_ZorvAmpBase;
  s.ImonBandwidth = 2300;
  s.F2Frequency = 3000;
  s.VmonBandwidth = 100000;
  s.VmonFrequency = 100000;
  s.CSlow = 1e-12;
  s.GSeries = 1e-6;
  // The default stimulus scale follows the live record's reference setting.
  const double stimScale = Get_StimDacScale_110();
  s.StimDacScale = stimScale;
  s.CCStimDacScale = stimScale;
  s.VmonFactor = 0.1;
  s.AutoCSlowAmplitude = 0.005;
  s.AutoCSlowTimeout = 8.0;
  s.SearchDelay = 2.0;
  s.AutoCSlowCycles = 10;
  s.MaxDigBitOut = 7;
  s.Mode = kVC;
  s.Range = 1;
  s.CCGain = 1;
  s.HasInternalVmon = true;
  s.Gain = 1;
  s.Filter1 = 2;
  s.StimFilter = true;
  s.RsSlow = AmplKind_ZorvAmpBase == 2;
  s.CCCFast = true;
  s.CCSpeed = true;
  s.TestRange = 2;
  s.Mux = 5;
  s.RefGainTrim = 2550;
  // Both fill routines read fields set above, such as range, gain, filter and board version, and
  // must stay behind them.
  FillDerivedFields_ZorvPanel(s);
  FillAdcAndDac_ZorvPanel(s);
}

void GetDefaultState_ZorvPanel() {
  const AmplifierState& s = S();
  InitializeState_ZorvPanel(State_ZorvTypes, s.Board, s.EEPROMKind, s.Selector, s.VrefX2,
                            s.CFastHigh, s.RefGainTrimOn);
  // The per-board memory must agree with the new defaults: SetMode brings back filter 1 and the Rs
  // fraction from here and would otherwise revive the values from before the reset.
  BoardState_ZorvAmpBase.VCFilter1 = S().Filter1;
  BoardState_ZorvAmpBase.VCRsFraction = S().RsFraction;
  BoardState_ZorvAmpBase.CCRsFraction = 0;
}

void FillDerivedFields_ZorvPanel(AmplifierState& s) {
  static constexpr char kStateKind[] = "Vantor_9";  // fills the field, no terminating zero
  std::memcpy(s.StateKind, kStateKind, sizeof s.StateKind);
  const uint8_t saved = Error_ZorvError;
  s.CurrentGain = GetCurrentGain_ZorvPanel(s.Range, s.Gain);
  s.F1Bandwidth = GetF1Bandwidth_96(s.Filter1);
  Error_ZorvError = saved;  // deriving fields refuses nothing
  s.StimFilterFrequency = GetStimFilterHz_109(s.StimFilter);
  s.RsTau = GetRsTau_100(s.RsOn, s.RsSlow, s.Filter1);
}

void CopyZorvAmpBaseFields_ZorvPanel() {
  AmplifierState& s = S();
  std::memset(s.SerialNumber, 0, sizeof s.SerialNumber);
  std::memcpy(s.SerialNumber, SerialNumber_ZorvAmpBase, sizeof s.SerialNumber);
  std::memcpy(s.CalibrationDate, Cal().CalibrationDate, sizeof s.CalibrationDate);
  s.BaseFieldsCopied = true;
  s.IsZorvN = IsZorvN_ZorvAmpBase;
  s.ADBoard = ADBoard_ZorvAmpBase;
  s.ZorvBoards = int16_t(ZorvBoards_ZorvAmpBase);
  s.BoardVersion = BoardVersion_ZorvAmpBase;
  s.MaxDigBitOut = int16_t(MaxDigBitOut_ZorvAmpBase);
  // Each tested bit turns one feature on: a version of 0x18, bits 3 and 4, sets HasCCFast and
  // HasCC01. The setters consult these flags and refuse or replace a setting the board lacks, so
  // the flags must be current before a state is written out.
  const uint16_t h = HardwareVersion_ZorvAmpBase;
  auto bit = [h](int n) { return (h & (1u << n)) != 0; };
  s.HasCCFast = bit(3);
  s.HasCC01 = bit(4);
  s.HasCC1 = bit(5);
  s.HasInternalVmon = bit(6);
  s.HasCC10 = bit(7);
  s.HasTrueCC = bit(8);
  s.HasVmonX100 = bit(9);
  s.HasBathSense = bit(10);
  s.HasF2Routing = bit(11);
  s.HasCFastHigh = bit(12);
  s.HasExtStimRange = bit(14);
  const char v = s.BoardVersion;
  // A letter found in none of the lists, including an unset one, gives class 0.
  s.BoardClass = LetterIn(v, "EFG")               ? 1
                 : LetterIn(v, "IK")              ? 2
                 : LetterIn(v, "HJLMNOQRSTUY")    ? 3
                                                  : 0;
}

void FillAdcAndDac_ZorvPanel(AmplifierState& s) {
  const char v = s.BoardVersion;
  s.AmplKind = LetterIn(v, "EFIJOSU") ? 3 : LetterIn(v, "GKLMQ") ? 4 : LetterIn(v, "HNRTY") ? 5 : 2;
  const bool usb = LetterIn(v, "HNRTY");
  // An unset version letter counts as an old board. The assignments that follow are the channels
  // of a first board, and the later branches replace just what differs for other boards.
  const bool old = v == 0 || LetterIn(v, "ABCDPZ");
  s.ImonAdc = 6;
  s.VmonAdc = 5;
  s.StimDac = 3;
  s.EEPROMPort = 17;
  s.CommandPort = 9;
  s.SelectorPort = 8;
  if (usb) {
    s.TestDac = 10;
    s.MuxAdc = MuxAdcMappedToAD7_ZorvAmpBase ? 7 : 18;
  } else {
    s.TestDac = 0;
    s.MuxAdc = 7;
  }
  auto set = [&s](int16_t imon, int16_t vmon, int16_t stim) {
    s.ImonAdc = imon;
    s.VmonAdc = vmon;
    s.StimDac = stim;
  };
  const uint8_t n = GetBoardToSet_ZorvPanel(s.Board);
  if (!IsZorvN_ZorvAmpBase || EmulateZorvN_ZorvAmpBase) {
    if (old) {
      set(6, 5, 3);
      s.TestDac = 2;
    } else {
      // Boards here are told apart by their latch value and not by their number, so board 0 mapped
      // to latch 1 gets channels 4, 3 and 2. Latch values other than 1 and 2 keep the defaults.
      const uint8_t mapped = GetMappedBoard_120(n);
      if (mapped == 1) set(4, 3, 2);
      if (mapped == 2) set(2, 1, 1);
    }
  } else {
    switch (n) {
      case 0:
        if (old) {
          set(1, 0, 0);
          s.TestDac = 3;
        }
        break;
      case 1:
        set(old ? 3 : 4, old ? 2 : 3, old ? 1 : 2);
        if (old) s.TestDac = 3;
        break;
      case 2:
        set(old ? 5 : 2, old ? 4 : 1, old ? 2 : 1);
        if (old) s.TestDac = 3;
        break;
      case 3: set(7, 0, 0); break;
      default: break;
    }
  }
  // The second rack has the same layout further up: inputs move by 8 and outputs by 4, so 6, 5, 3
  // become 14, 13, 7. This must follow the choice by board, since it adds to whatever was chosen
  // there. A mapped multiplexer input moves from 7 to 15.
  if (IsSecondRack_ZorvAmpBase) {
    s.ImonAdc = int16_t(s.ImonAdc + 8);
    s.VmonAdc = int16_t(s.VmonAdc + 8);
    s.StimDac = int16_t(s.StimDac + 4);
    s.EEPROMPort = 20;
    s.CommandPort = 12;
    s.SelectorPort = 11;
    if (usb) {
      s.TestDac = 13;
      s.MuxAdc = MuxAdcMappedToAD7_ZorvAmpBase ? int16_t(s.MuxAdc + 8) : 21;
    } else {
      s.TestDac = int16_t(s.TestDac + 4);
      s.MuxAdc = int16_t(s.MuxAdc + 8);
    }
  }
}

void LoadTheState_ZorvPanel() {
  DoLoadTheState_119(true);
  Flush_ZorvPanel();
}

void Reset_ZorvPanel() {
  // A full copy is taken because the next call clears the live record. What is copied back
  // survives the reset: holdings, offsets, automatic C-slow settings, selector and the range
  // switches. Everything else starts from the defaults, and the final load sends the result to the
  // board.
  const AmplifierState old = S();
  GetDefaultState_ZorvPanel();
  AmplifierState& s = S();
  s.VHold = old.VHold;
  s.CCIHold = old.CCIHold;
  s.VpOffset = old.VpOffset;
  s.VLiquidJunction = old.VLiquidJunction;
  s.AutoStimOnTestDac = old.AutoStimOnTestDac;
  s.CSlow = old.CSlow;
  s.GSeries = old.GSeries;
  s.CCTrackHold = old.CCTrackHold;
  s.CCSpeed = old.CCSpeed;
  s.CommonFlag = old.CommonFlag;
  s.AutoCSlowCycles = old.AutoCSlowCycles;
  s.AutoCSlowAmplitude = old.AutoCSlowAmplitude;
  s.SearchDelay = old.SearchDelay;
  s.AutoCSlowTimeout = old.AutoCSlowTimeout;
  s.Selector = old.Selector;
  s.ReservedByte = old.ReservedByte;
  s.CFastHigh = old.CFastHigh;
  s.BathSense = old.BathSense;
  s.VrefX2 = old.VrefX2;
  if (!Tester()) s.CCGain = old.CCGain;
  std::memcpy(s.FileBytes, old.FileBytes, sizeof s.FileBytes);
  LoadTheState_ZorvPanel();
}

// ---- gain, ranges and filters ------------------------------------------------------------

bool HasRefGainTrim_ZorvPanel() {
  // Asks the board version from the base module and not the one in the record. Boards that answer
  // true have a 15 Hz filter at index 3 and have Rs compensation held off.
  return BoardVersion_ZorvAmpBase == 'Y';
}

double GetCurrentGain_ZorvPanel(uint8_t range, uint8_t gainIndex) {
  static const double kFactors[6] = {1, 2, 4, 10, 20, 40};
  if (gainIndex > 5 || range > 2) {
    Error_ZorvError = 25;
    return 0;
  }
  return kFactors[gainIndex] * Cal().Ranges[range].Gain;
}

void SetGain_ZorvPanel(uint8_t index) {
  static const uint16_t kFactors[6] = {1, 2, 4, 10, 20, 40};
  if (index > 5) {
    Error_ZorvError = 25;
    return;
  }
  OutputAmpGain_ZorvSet(kFactors[index]);
  S().Gain = index;
  S().CurrentGain = GetCurrentGain_ZorvPanel(S().Range, index);
}

namespace {

// The range with everything that follows from it, except the current-clamp stimulus and
// holding: the mode switch and the state load write those once the clamp switches are set.
void SwitchRange(uint8_t range) {
  AmplifierState& s = S();
  if (range > 2) {
    Error_ZorvError = 25;
    return;
  }
  // Outside tester mode, impossible ranges are replaced without an error. In current clamp range 2
  // becomes 1, and range 0 becomes 1 unless the board has HasCC10. In voltage clamp with high
  // C-fast, range 2 leaves the present range, or gives 1 if that was 2 already. Callers must read
  // the range back.
  if (!Tester()) {
    if (range == 2) {
      if (InCC())
        range = 1;
      else if (s.CFastHigh && !HasRefGainTrim_ZorvPanel())
        range = s.Range == 2 ? 1 : s.Range;
    } else if (range == 0 && InCC() && !s.HasCC10) {
      range = 1;
    }
  }
  const uint8_t previous = s.Range;
  // The record changes before the hardware because the setters below read the range from it.
  // SetProbeOffset also writes its word into the calibration of the recorded range: with the old
  // range still in place, it would overwrite that range's offset.
  s.Range = range;
  const RangeVars& r = Cal().Ranges[range];
  HFCompDac_ZorvSet(r.HFCompDac);
  GainTrimDac_ZorvSet(r.GainTrimDac);
  SetProbeOffset_ZorvPanel(r.ProbeOffsetDac);
  TFastDacs_ZorvSet(r.TFastDacs[1], r.TFastDacs[0]);
  TSlowDacs_ZorvSet(r.TSlowDacs[1], r.TSlowDacs[0]);
  TRangeSwitches_ZorvSet(r.TRangeSwitches);
  HFCompSwitches_ZorvSet(r.HFCompSwitches);
  // For range 0 the probe speed is set before the feedback resistor is switched, for the others
  // after it, so the range 0 speed covers the whole transition in both directions.
  if (range == 0) SetProbeSpeed_95(0, s.Mode);

  // Rs compensation is off while the resistor changes. SetRsOn(false) also clears the flag in the
  // record, so the earlier choice has to be kept in a local and put back. Going to range 2,
  // SetRsOn turns it off again regardless.
  const bool rsOn = s.RsOn;
  SetRsOn_ZorvPanel(false);
  // A change to a higher gain range while the interface runs is switched by the timed
  // sequence, which keeps the probe from saturating; every other change is one word.
  if (range > previous && InterfaceOpen() && TimedRangeSwitch_ZorvAmpBase)
    NewRange_ZorvSwitchRange(range);
  else
    ProbeResistor_ZorvSet(r.ProbeResistorSwitches);
  s.RsOn = rsOn;
  SetRsOn_ZorvPanel(rsOn);

  if (range != 0) SetProbeSpeed_95(range, s.Mode);
  // The stimulus DAC offset belongs to the current-clamp gain the new range makes.
  GetCCGain_93();
  s.StimDacOffset = GetStimDacOffset_ZorvPanel();
  s.CurrentGain = GetCurrentGain_ZorvPanel(range, s.Gain);
  // Offset, leak and Rs words all depend on the gain or the corrections of the range, so the
  // stored physical values are converted again. In tester mode the Rs value is kept; otherwise it
  // is worked out anew from the fraction.
  SetVpOffset_ZorvPanel(s.VpOffset);
  SetGLeak_ZorvPanel(s.GLeak);
  if (Tester())
    SetRsValue_ZorvPanel(s.RsValue);
  else
    SetRsComp_ZorvPanel(s.RsFraction);
  SetRsOn_ZorvPanel(s.RsOn);
  CCOffsetDac_ZorvSet(Cal().CCOffsetDacs[std::min<int>(s.CCGain, 3)]);
  if (!InCC()) {
    // DoVHold_94 changes its argument to the value reached. A copy is used, so repeated range
    // changes do not replace the stored potential with rounded versions of itself.
    double v = s.VHold;
    DoVHold_94(v);
  }
}

}  // namespace

void SetRange_ZorvPanel(uint8_t range) {
  const uint8_t previous = S().Range;
  SwitchRange(range);
  // In current clamp the range scales the stimulus DAC's current a hundredfold: the holding
  // current and the external stimulus scale are written again for the new scale.
  if (InCC() && S().Range != previous) {
    SetCCStimScale_ZorvPanel(S().CCStimScale);
    SetCCIHold_ZorvPanel(S().CCIHold);
    // Filter 1 follows the current-clamp gain, which the range has just changed: the gain
    // reached here gets the filter it gets on the way into current clamp.
    const uint8_t filter = (S().CCGain == 2 || S().CCGain == 3) ? 1 : 2;
    if (S().Filter1 != filter) SetFilter1_ZorvPanel(filter);
  }
}

void SetProbeOffset_ZorvPanel(uint16_t word) {
  ProbeOffsetDac_ZorvSet(word);
  Cal().Ranges[std::min<int>(S().Range, 2)].ProbeOffsetDac = word;
}

int16_t GetStimDacOffset_ZorvPanel() {
  // The current-clamp offset is looked up by gain index, so GetCCGain_93 must have run after a
  // change of range or current-clamp range.
  return InCC() ? Cal().CCStimDacOffsets[std::min<int>(S().CCGain, 3)] : Cal().VCStimDacOffset;
}

void SetRefGainTrim_ZorvPanel(bool on, int32_t word) {
  AmplifierState& s = S();
  if (!HasRefGainTrim_ZorvPanel()) {
    s.RefGainTrimOn = false;
    s.RefGainTrim = 0;
    return;
  }
  word = std::clamp<int32_t>(word, 0, 4095);
  RefGainTrimOn_ZorvSet(on);
  RefGainTrimDac_ZorvSet(uint16_t(word));
  s.RefGainTrimOn = on;
  s.RefGainTrim = int16_t(word);
}

void SetFilter1_ZorvPanel(uint8_t index) {
  AmplifierState& s = S();
  // In current clamp the argument is ignored: gains 2 and 3 take filter 1, the others filter 2.
  // That choice is not copied to VCFilter1 below, so the filter used in voltage clamp is still
  // known when SetMode goes back.
  if (InCC()) index = (s.CCGain == 2 || s.CCGain == 3) ? 1 : 2;
  static const uint16_t kCodes[4] = {0, 1, 2, 3}, kOutput[4] = {0, 2, 1, 2};
  if (index > 3) {
    Error_ZorvError = 25;
    return;
  }
  Filter1_ZorvSet(kCodes[index]);
  OutputFilter_ZorvSet(kOutput[index]);
  s.Filter1 = index;
  s.F1Bandwidth = GetF1Bandwidth_96(index);
  if (!InCC()) BoardState_ZorvAmpBase.VCFilter1 = index;
  RecomputeRsTau();
  GetImonBandwidth_99();
}

void SetF2Source_ZorvPanel(uint8_t source) {
  Filter2Source_ZorvSet(source == 0, source == 1, source == 2);
  // The offset word belongs to the signal being filtered: source 2, the voltage monitor, has its
  // own, and the other sources share the first.
  F2OffsetDac_ZorvSet(Cal().F2OffsetDacs[source == 2 ? 1 : 0]);
  S().F2Source = source;
}

void SetFilter2Dacs_ZorvPanel(double& frequency, uint8_t response) {
  if (frequency < 100) frequency = 100;
  const F2VarType* vars = nullptr;
  if (response == 0 || response == 3) vars = &Cal().Filter2Vars[0];
  if (response == 1 || response == 4) vars = &Cal().Filter2Vars[1];
  if (!vars) return;
  constexpr double kQ = 5e-5;
  const bool linear = S().Filter2Kind >= 2;
  // Filter kinds below 2 respond nonlinearly, so the frequency is bent before the factors apply:
  // 10000 Hz gives 10000 + 5000 = 15000. The formula below undoes this, as (sqrt(1 + 3) - 1) /
  // 0.0001 is 10000 again, and returns the frequency after saturation.
  double a = linear ? frequency : frequency + kQ * frequency * frequency;
  // Both parts must be set from the same a, and DacValue_92 lowers a when a word saturates. A
  // limit met in the first part is already in a when the second is computed; one met in the second
  // part requires the first word to be computed again.
  uint16_t word1 = DacValue_92(8, a, vars->Part1Factor);
  const uint16_t word2 = DacValue_92(8, a, vars->Part2Factor);
  if (word2 == 255) word1 = DacValue_92(8, a, vars->Part1Factor);
  frequency = linear ? a : (std::sqrt(1 + 4 * kQ * a) - 1) / (2 * kQ);
  Filter2HighQ_ZorvSet(vars->HighQ);
  F2Part1Dacs_ZorvSet(word1);
  F2Part2Dacs_ZorvSet(word2);
}

void SetF2Frequency_ZorvPanel(double f) {
  AmplifierState& s = S();
  uint8_t response = s.F2Response, result = 0, second = 0;
  SetFilter2Connections_97(response, result, second);
  // The frequency is written and stored just when filter 2 serves the current monitor. While it
  // filters the voltage monitor, SetVmonFilter is the call that takes effect, and this one
  // refreshes the routing and the bandwidth.
  if (result == 0 || result == 1) {
    SetFilter2Dacs_ZorvPanel(f, s.F2Response);
    BoardState_ZorvAmpBase.LastF2Response = s.F2Response;
    s.F2Frequency = f;
  }
  GetImonBandwidth_99();
}

void SetF2Response_ZorvPanel(uint8_t response) {
  AmplifierState& s = S();
  uint8_t result = 0, second = 0;
  SetFilter2Connections_97(response, result, second);
  if (result == 0 || result == 1) {
    double f = s.F2Frequency;
    SetFilter2Dacs_ZorvPanel(f, response);
    s.F2Frequency = f;
    BoardState_ZorvAmpBase.LastF2Response = response;
  }
  if (second == 3 || second == 4) {
    double f = s.VmonFrequency;
    SetFilter2Dacs_ZorvPanel(f, response);
    s.VmonFrequency = f;
    BoardState_ZorvAmpBase.LastF2Response = response;
  }
  // The stored response is the one the routing accepted. A request for 3 without the extended
  // stimulus range ends up here as 0.
  s.F2Response = response;
  GetImonBandwidth_99();
  GetVmonBandwidth_98();
}

void SetVmonFilter_ZorvPanel(double f) {
  AmplifierState& s = S();
  uint8_t response = s.F2Response, result = 0, second = 0;
  SetFilter2Connections_97(response, result, second);
  if (second == 3 || second == 4) {
    SetFilter2Dacs_ZorvPanel(f, response);
    s.VmonFrequency = f;
  }
  GetVmonBandwidth_98();
}

// Finds the filter 2 frequency that gives the wanted total bandwidth together with filter 1. For 6
// kHz behind 10 kHz this is 7.5 kHz. At or above filter 1's own bandwidth the formula has no
// finite real result, so the filter is opened wide instead, or set to 100 Hz behind the 15 Hz
// filter.
void SetF2Bandwidth_ZorvPanel(double bandwidth) {
  const AmplifierState& s = S();
  double f;
  if (s.Mux == 11)
    f = bandwidth;
  else if (bandwidth >= s.F1Bandwidth)
    f = (s.Filter1 == 3 && HasRefGainTrim_ZorvPanel()) ? 100.0 : 1000000.0;
  else if (bandwidth < 100)
    f = 100.0;
  else if (s.F2Response == 2)
    f = 0;
  else
    f = std::sqrt(1.0 / (1.0 / (bandwidth * bandwidth) - 1.0 / (s.F1Bandwidth * s.F1Bandwidth)));
  SetF2Frequency_ZorvPanel(f);
}

void SetStimFilter_ZorvPanel(bool on) {
  // In current clamp the hardware filter is kept off by SetMode, so a change is just recorded
  // here. It reaches the board when SetMode returns to voltage clamp.
  if (!InCC()) StimFilter_ZorvSet(on);
  S().StimFilter = on;
  S().StimFilterFrequency = GetStimFilterHz_109(on);
}

uint8_t SetStimScale_ZorvPanel(double scale) {
  // In voltage clamp the scale comes back limited to plus or minus 10 and is stored that way. In
  // current clamp the stimulus DACs carry the current scale, so this one waits in the record until
  // the mode changes.
  if (!InCC()) DoStimScale_108(scale);
  S().StimScale = scale;
  S().ExtStimPath = GetExtStimPath_ZorvPanel();
  return S().ExtStimPath;
}

uint8_t GetExtStimPath_ZorvPanel() {
  const AmplifierState& s = S();
  if (s.TestDacPath == 3) return 1;
  return (InCC() ? s.CCStimScale : s.StimScale) != 0 ? 2 : 0;
}

uint8_t SetExtStimPath_ZorvPanel(double scale, uint8_t path) {
  if (path > 2 || (path == 1 && !IsZorvN_ZorvAmpBase)) path = 0;
  if (path == 1 || path == 2) {
    // The path comes before the scale because DoStimScale_108 reads the stored path to choose the
    // stimulus source. In the reverse order the source would match the path being left.
    SetTestDacPath_ZorvPanel(path == 1 ? 3 : 0);
    if (InCC())
      SetCCStimScale_ZorvPanel(scale * GetCCStimScale_ZorvPanel());
    else
      SetStimScale_ZorvPanel(scale);
  } else {
    SetTestDacPath_ZorvPanel(0);
    SetStimScale_ZorvPanel(0);
    SetCCStimScale_ZorvPanel(0);
  }
  S().ExtStimPath = GetExtStimPath_ZorvPanel();
  return S().ExtStimPath;
}

void SetExternalFilterPath_ZorvPanel(bool on) {
  AmplifierState& s = S();
  if (on) {
    // The first DAC gets its offset word, which is what a scale of zero works out to, while the
    // source stays connected. These direct writes bypass the record's scale, filter and source
    // fields, and the other branch restores the hardware from them.
    double d = std::round(Cal().StimScaleOffset), m = 255;
    StimScaleDacs_ZorvSet(DacValue_92(8, d, 1), DacValue_92(8, m, 1));
    StimFilter_ZorvSet(false);
    Filter2Source_ZorvSet(false, true, false);
    StimSource_ZorvSet(1);
    SetMux_ZorvPanel(11);
  } else {
    SetStimScale_ZorvPanel(s.StimScale);
    SetStimFilter_ZorvPanel(s.StimFilter);
    SetF2Source_ZorvPanel(s.F2Source);
    SetMux_ZorvPanel(5);
  }
  SetFilter1_ZorvPanel(s.Filter1);
  SetF2Bandwidth_ZorvPanel(s.ImonBandwidth);
}

double Get_VrefX2_Factor_ZorvPanel(bool on) {
  return on ? 5.0 : 1.0;
}

void SetVrefX2_ZorvPanel(bool on) {
  AmplifierState& s = S();
  if (!s.HasExtStimRange) on = false;
  s.VrefX2 = on;
  // The flag is stored first because this scale and the monitor factor are computed from it. The
  // Rs and leak settings are sent again for the new reference.
  s.StimDacScale = Get_StimDacScale_110();
  SetVmonFactor_111();
  if (on || ForceVrefX2_ZorvAmpBase) {
    SetRsValue_ZorvPanel(s.RsValue);
    VrefX2_ZorvSet(true);
  } else {
    VrefX2_ZorvSet(false);
    SetRsValue_ZorvPanel(s.RsValue);
  }
  SetGLeak_ZorvPanel(s.GLeak);
}

bool ToggleVrefX2_ZorvPanel(LoadScaleProc_ZorvPanel loadScale) {
  AmplifierState& s = S();
  if (!s.HasExtStimRange) return true;
  const bool vrefX2 = s.VrefX2, cFastHigh = s.CFastHigh;
  // The negated VrefX2 is the value about to be set, so the C-fast range is brought to the same
  // side first. From both off, both end up on. The old pair was saved above in case the new
  // calibration is refused.
  if (s.CFastHigh != !s.VrefX2) ToggleCFastRange_ZorvPanel();
  SetVrefX2_ZorvPanel(!s.VrefX2);
  if (InterfaceOpen() && loadScale) {
    const ScaleRecord before = Cal();
    if (loadScale()) return true;
    // The board goes back to the range of the calibration it had (a refused record may have
    // been left in place), so that holding and monitor scales match what the board does.
    Cal() = before;
    if (s.CFastHigh != cFastHigh) ToggleCFastRange_ZorvPanel();
    SetVrefX2_ZorvPanel(vrefX2);
    LoadTheState_ZorvPanel();
    return false;
  }
  LoadTheState_ZorvPanel();
  return true;
}

void SetVmonX100_ZorvPanel(bool on) {
  if (S().HasVmonX100)
    VmonX100_ZorvSet(on);
  else
    on = false;
  S().VmonX100 = on;
  SetVmonFactor_111();
}

void SetBathSense_ZorvPanel(bool on) {
  if (S().HasBathSense)
    BathSense_ZorvSet(on);
  else
    on = false;
  S().BathSense = on;
}

void SetTestDacOut_ZorvPanel(bool on) {
  TestDacOut_ZorvSet(on);
  S().QTestDac = !on;
}

// Writes on a change alone, so Flush can call it each time without adding words to the cache. The
// flag is the inverse of the output: true means the test DAC output is off.
void SetQTestDac_ZorvPanel(bool off) {
  if (off != S().QTestDac) SetTestDacOut_ZorvPanel(!off);
}

void SetTestRange_ZorvPanel(uint8_t range) {
  // Outside test mode the integrator is switched off, yet the range asked for is remembered for
  // SetMode and later calls. The zero goes through a local because DoTestRange_112 may change its
  // argument.
  if (S().Mode == kTest) {
    DoTestRange_112(range);
  } else {
    uint8_t off = 0;
    DoTestRange_112(off);
  }
  S().TestRange = range;
}

void SetTestDacPath_ZorvPanel(uint8_t path) {
  AmplifierState& s = S();
  if (path > 4) {
    Error_ZorvError = 25;
    return;
  }
  // The test DAC's connections are opened before one is chosen, so a new path does not overlap the
  // previous one.
  StimSource_ZorvSet(s.StimScale != 0 ? 1 : 0);
  TestDacToProbeOut_ZorvSet(false);
  TestDacToOutputAmp_ZorvSet(false);
  SetTestRange_ZorvPanel(s.TestRange);
  switch (path) {
    case 1: TestDacToProbeOut_ZorvSet(true); break;
    case 2: TestDacToOutputAmp_ZorvSet(true); break;
    case 3: StimSource_ZorvSet(2); break;
    case 4:
      // The path is stored early because DoTestRange_112 reads it to pick the integrator's source,
      // which is 1 for path 4 and 2 otherwise.
      s.TestDacPath = 4;
      SetTestRange_ZorvPanel(s.TestRange);
      break;
    default: break;
  }
  s.TestDacPath = path;
  s.ExtStimPath = GetExtStimPath_ZorvPanel();
}

double RealTestGain_ZorvPanel() {
  return 1000.0 * Cal().InjectionCaps[std::min<int>(S().TestRange, 3)];
}

// ---- compensations and holding -----------------------------------------------------------

void SetRsOn_ZorvPanel(bool on) {
  AmplifierState& s = S();
  if (s.Range == 2 || HasRefGainTrim_ZorvPanel()) on = false;
  s.RsOn = on;
  // The split keeps this function and SetRsValue from calling each other without end. In tester
  // mode SetRsValue calls here and this side stays away from it; otherwise this side calls
  // SetRsValue, which does not call back.
  if (Tester()) {
    if (on)
      SetRsFraction_ZorvPanel(s.RsFraction);
    else
      CSlowFractionDac_ZorvSet(0);
    RsCompOn_ZorvSet(on);
  } else {
    SetRsFraction_ZorvPanel(s.RsFraction);
    SetRsValue_ZorvPanel(s.RsValue);
  }
  RecomputeRsTau();
}

void SetRsValue_ZorvPanel(double ohms) {
  AmplifierState& s = S();
  // Compensation is switched off while its DAC and range switch change, and turned on again at the
  // end if it was on, so intermediate combinations do not reach the probe.
  RsCompOn_ZorvSet(false);
  const double gain = Cal().Ranges[std::min<int>(s.Range, 2)].Gain;
  MulLinearize_ZorvScale(ohms, gain > 0 ? Cal().RsFactor / gain : 0, Cal().RsTable);
  if (Tester()) {
    RsCompDac_ZorvSet(Cal().RsTable.Dac);
    RsCompSwitch_ZorvSet(Cal().RsTable.Code != 0);
    s.RsValue = ohms;
    SetRsOn_ZorvPanel(s.RsOn);
  } else if (s.RsOn) {
    RsCompDac_ZorvSet(Cal().RsTable.Dac);
    RsCompSwitch_ZorvSet(Cal().RsTable.Code != 0);
    RsCompOn_ZorvSet(true);
  } else {
    // With compensation off the DAC is cleared, but the value is still stored below, so turning it
    // on later brings back the same setting.
    RsCompDac_ZorvSet(0);
  }
  if (!std::isfinite(ohms)) ohms = 0;
  s.RsValue = ohms;
  RecomputeRsTau();
}

void SetRsFraction_ZorvPanel(double fraction) {
  AmplifierState& s = S();
  // The fraction DAC carries a value if compensation is on and the fraction exceeds 0.001, or in
  // tester mode; in current clamp on boards with HasCC10 it stays at zero. The fraction is
  // recorded even when the DAC is cleared, so SetRsOn can apply it later.
  const bool write = (Tester() || (s.RsOn && fraction > 0.001)) && !(InCC() && s.HasCC10);
  if (write)
    CSlowFractionDac_ZorvSet(DacValue_92(8, fraction, Cal().RsFractionFactor));
  else
    CSlowFractionDac_ZorvSet(0);
  s.RsFraction = fraction;
}

void SetRsSlow_ZorvPanel(bool on) {
  RsCompSlow_ZorvSet(on);
  S().RsSlow = on;
  RecomputeRsTau();
}

void SetRsComp_ZorvPanel(double fraction) {
  SetRsCorrection_ZorvPanel(fraction, S().RsCorrection, S().RsCorrectionSeparate);
}

void SetRsCorrection_ZorvPanel(double fraction, double correction, bool separate) {
  AmplifierState& s = S();
  // Below 1 fF or about 1 nS there is no usable cell estimate, and dividing by the conductance
  // would give huge resistances. Both settings go to zero instead.
  if (s.CSlow < 1e-15 || s.GSeries < 1.000000000000001e-9) {
    SetRsFraction_ZorvPanel(0);
    SetRsValue_ZorvPanel(0);
    return;
  }
  if (!InCC()) {
    // In voltage clamp the fraction is capped between 0.5 and 0.95 according to the cell's time
    // constant. With 0.2 microsiemens and 10 pF, l is 0.04 and the cap is 1 - 0.5 * 0.2 = 0.9. A
    // slower cell may be compensated further.
    const double l = std::min(1.0, 2e-6 * s.GSeries / s.CSlow);
    const double m = std::min(0.95, 1 - 0.5 * std::sqrt(l));
    fraction = std::min(fraction, m);
  }
  SetRsFraction_ZorvPanel(fraction);
  if (Tester()) {
    SetRsValue_ZorvPanel(fraction / s.GSeries);
    return;
  }
  s.RsCorrectionSeparate = separate;
  // A separate correction needs voltage clamp and a positive fraction; otherwise the correction
  // equals the fraction. It becomes a resistance by dividing by the conductance: 0.7 at 0.1
  // microsiemens asks for 7 megohms.
  const bool own = separate && !InCC() && s.RsFraction > 0;
  if (!own) correction = s.RsFraction;
  SetRsValue_ZorvPanel(correction / s.GSeries);
  s.RsCorrection = s.RsValue * s.GSeries;
  // A correction the Rs value cannot reach (the DAC's range ends below it) takes the
  // prediction fraction down with it: the fraction DAC is written again, or it would go on
  // compensating the fraction asked for while the state claims the smaller one.
  if (!own) {
    double realised = s.RsCorrection, asked = s.RsFraction;
    const double factor = Cal().RsFractionFactor;
    if (DacValue_92(8, realised, factor) != DacValue_92(8, asked, factor))
      SetRsFraction_ZorvPanel(s.RsCorrection);
    s.RsFraction = s.RsCorrection;
  }
}

// The limits lie between the times GetRsTau_100 produces: 0 gives mode 0, 1 and 2 microseconds
// mode 3, 5 mode 4, 10 mode 2 and 100 mode 1.
uint8_t GetRsMode_ZorvPanel(double tau) {
  if (tau < 1e-6) return 0;
  if (tau < 3e-6) return 3;
  if (tau < 6e-6) return 4;
  if (tau < 11e-6) return 2;
  return 1;
}

void SetRsMode_ZorvPanel(uint8_t mode) {
  AmplifierState& s = S();
  if (mode > 4) {  // no such mode: refused like every other impossible choice
    Error_ZorvError = 25;
    return;
  }
  if (HasRefGainTrim_ZorvPanel() || s.Range == 2) mode = 0;
  // Taken from the stored time constant before any field changes, since the permitted fraction
  // depends on the mode being left.
  const uint8_t present = GetRsMode_ZorvPanel(s.RsTau);
  RsCompOn_ZorvSet(false);
  // Going to a faster mode lowers the largest fraction allowed. From off or slow, mode 2 allows
  // 0.4 (in voltage clamp), mode 4 allows 0.3 and mode 3 allows 0.2; from mode 4 to 3 there is no
  // cut. A smaller fraction is left alone.
  double limit = 1.0;
  s.RsOn = mode != 0;
  uint8_t filter1 = s.Filter1;
  if (!HasRefGainTrim_ZorvPanel() && mode != 0) {
    switch (mode) {
      case 1:
        s.RsSlow = true;
        filter1 = 2;
        break;
      case 2:
        s.RsSlow = false;
        filter1 = 2;
        if ((present == 0 || present == 1) && !InCC()) limit = 0.4;
        break;
      case 3:
        s.RsSlow = false;
        filter1 = 3;
        if (present != 3 && present != 4) limit = 0.2;
        break;
      case 4:
        s.RsSlow = false;
        filter1 = 1;
        if (present == 0 || present == 1) limit = 0.3;
        break;
      default: break;
    }
  }
  if (!InCC() && s.RsFraction > limit) SetRsComp_ZorvPanel(limit);
  if (filter1 != s.Filter1) {
    SetFilter1_ZorvPanel(filter1);
    SetF2Bandwidth_ZorvPanel(s.ImonBandwidth);
  }
  SetRsSlow_ZorvPanel(s.RsSlow);
  // Last, because it switches the compensation, turned off at the start, on again after the
  // filter, the speed and the fraction are in place.
  SetRsOn_ZorvPanel(s.RsOn);
}

void SetCFast1_ZorvPanel(double c) {
  S().CFast1 = DoCFast1_102(c);
}

void SetCFast2_ZorvPanel(double c) {
  S().CFast2 = DoCFast2_103(c);
}

void SetCFastTau_ZorvPanel(double tau) {
  const uint8_t index = GetCFastTauIndex_105(tau);
  CFastTau2Switches_ZorvSet(index);
  S().CFastTau = 1.000001 * Cal().CFastTaus[index];
}

// The effective time constant weights tau by the slow component's share: 3 pF and 1 pF with 4
// microseconds give 1 microsecond.
double GetCFastTauReal_ZorvPanel(double c1, double c2, double tau) {
  if (c1 + c2 <= 0) return 0;
  return tau * c2 / (c1 + c2);
}

void SetCFastTauReal_ZorvPanel(double t) {
  AmplifierState& s = S();
  const double total = s.CFast1 + s.CFast2;
  // The product of total and time is held constant while tau is rounded to a table entry. With 4
  // pF in total, 1 pF slow and a wanted 1 microsecond, tau should be 4; if the table gives 5, c2
  // becomes 0.8 pF and 5 * 0.8 / 4 is again 1.
  const double q = t * total;
  SetCFastTau_ZorvPanel(total > 0 && s.CFast2 > 0 ? q / s.CFast2 : 0);
  const double c2 = s.CFastTau > 0 ? q / s.CFastTau : 0;
  SetCFast_104(total - c2, c2);
}

void SetCFastTot_ZorvPanel(double total) {
  AmplifierState& s = S();
  const double limit = s.CFastHigh ? 200e-12 : 15.9e-12;
  total = std::min(total, limit);
  const double sum = s.CFast1 + s.CFast2;
  // The split between the components is preserved, or set to halves when the first one is zero.
  // The new values go into the record before the time constant is set, because SetCFastTauReal
  // reads its total from there.
  const double share = (s.CFast1 > 0 && sum > 0) ? s.CFast2 / sum : 0.5;
  s.CFast2 = share * total;
  s.CFast1 = total - s.CFast2;
  const double t = GetCFastTauReal_ZorvPanel(s.CFast1, s.CFast2, s.CFastTau);
  SetCFastTauReal_ZorvPanel(t);
  const double realised = s.CFast1 + s.CFast2;
  // If the tables delivered over half a percent less than asked, and the request is not close to
  // the range's limit, the shortfall is shared equally and tried once more. The time constant
  // moves by 0.55 microseconds, downwards when tau is already at the last entry.
  if (total > 1.005 * realised && total < 0.9 * limit) {
    const double half = (total - realised) / 2;
    s.CFast1 += half;
    s.CFast2 += half;
    const double step = 5.500000000000002e-7;
    SetCFastTauReal_ZorvPanel(GetCFastTauIndex_105(s.CFastTau) == 15 ? t - step : t + step);
  }
}

void SetCFastHigh_ZorvPanel(bool on) {
  if (S().HasCFastHigh) {
    on = on || ForceCFastHigh_ZorvAmpBase;
    CFastHigh_ZorvSet(on);
  } else {
    on = false;
  }
  S().CFastHigh = on;
}

void ToggleCFastRange_ZorvPanel() {
  AmplifierState& s = S();
  if (!s.HasCFastHigh) return;
  SetCFastHigh_ZorvPanel(!s.CFastHigh);
  // The new range changes the injection capacitance and the upper limit of C-fast, so the total is
  // set again. The C-slow range follows because ranges 1 and 2 are not offered with high C-fast.
  SetCFastTot_ZorvPanel(s.CFast1 + s.CFast2);
  SetCSlowRange_ZorvPanel(s.CSlowRange);
}

void SetCSlowRange_ZorvPanel(uint8_t range) {
  AmplifierState& s = S();
  if (range > 3) {
    Error_ZorvError = 25;
    return;
  }
  if (!Tester()) {
    // The two rules run in sequence and the second has the last word: in gain range 2 a request
    // for 3, even one made by the line above, ends as 2.
    if ((range == 1 || range == 2) && (s.CFastHigh || s.VrefX2)) range = 3;
    if (range == 3 && s.Range == 2) range = 2;
  }
  static const uint16_t kCaps[4] = {0, 4, 1, 2};
  CSlowInjCaps_ZorvSet(kCaps[range]);
  s.CSlowRange = range;
  // Both setters read the range just stored. C-slow comes first because it limits the G-series
  // that may follow.
  SetCSlow_ZorvPanel(s.CSlow);
  SetGSeries_ZorvPanel(s.GSeries);
}

void SetCSlow_ZorvPanel(double c) {
  AmplifierState& s = S();
  if (s.CSlowRange == 0 || s.CSlowRange > 3) {
    // With the range off the DAC is parked and the stored C-slow is kept, ready for the next
    // range.
    CSlowDac_ZorvSet(4080);
    return;
  }
  c = std::max(c, 0.01 * Cal().CSlowRanges[s.CSlowRange]);
  // The hardware works with the reciprocal of the capacitance, so 20 pF is sent as 5e10. The floor
  // above, one percent of the range, keeps this number from growing without bound.
  double v = c > 0 ? 1.0 / c : 0;
  AddLinearize_ZorvScale(v,
                         Cal().CSlowFactor * Cal().InjectionCaps[s.CSlowRange] *
                             Get_VrefX2_Factor_ZorvPanel(s.VrefX2),
                         Cal().CSlowTable);
  CSlowSwitches_ZorvSet(Cal().CSlowTable.Code);
  CSlowDac_ZorvSet(Cal().CSlowTable.Dac);
  if (v > 1e-18 && std::isfinite(v)) {
    s.CSlow = 1.0 / v;
    // The conductance is limited so that C divided by G is at least 5 microseconds: 10 pF allows 2
    // microsiemens. The limited value goes to the hardware alone, so the record keeps the old
    // conductance for a later, larger C-slow.
    DoGSeries_106(std::min(s.CSlow / 5e-6, s.GSeries));
  } else {
    s.CSlow = 1e-6;
  }
}

void SetGSeries_ZorvPanel(double g) {
  AmplifierState& s = S();
  g = std::min(g, s.CSlow / 5e-6);
  s.GSeries = DoGSeries_106(g);
}

void MinimumCSlow_ZorvPanel(uint8_t range, double& c, double& g) {
  if (range < 1 || range > 3 || Cal().CSlowRanges[range] <= 0) {
    c = 0;
    g = 3.402823466385288e38;
    return;
  }
  // Starts from one percent of the range and returns twice the capacitance reached. For a 100 pF
  // range, if linearizing changes nothing, c is 2 pF and g 0.4 microsiemens. No switch or DAC is
  // written.
  double v = 100.0 / Cal().CSlowRanges[range];
  AddLinearize_ZorvScale(v, Cal().InjectionCaps[range] * Cal().CSlowFactor, Cal().CSlowTable);
  c = v > 0 ? 2.0 / v : 0;
  g = c / 5e-6;
}

double RealCSlowRange_ZorvPanel() {
  return Cal().CSlowRanges[std::min<int>(S().CSlowRange, 3)];
}

void SetGLeak_ZorvPanel(double g) {
  const double realised = DoSetGLeak_107(g);
  S().GLeak = g > 0 ? realised : 0;
}

void SetVpOffset_ZorvPanel(double v) {
  AmplifierState& s = S();
  const double zero = Cal().VpOffsetFactor != 0 ? Cal().VpOffsetDacOffset / Cal().VpOffsetFactor : 0;
  const double correction = Cal().VpOffsets[std::min<int>(s.Range, 2)];
  // The shift by zero lets a DAC without negative words represent offsets of both signs. With a
  // factor of 10000 per volt and a DAC offset of 2048, 0.01 V gives word 2148. If the DAC
  // saturates, u comes back lowered and the stored offset shows what was reached.
  double u = v + zero + correction;
  VpOffsetDac_ZorvSet(DacValue_92(12, u, Cal().VpOffsetFactor));
  s.VpOffset = u - zero - correction;
  SetSelectorVHold_ZorvSelector(s.VHold);
}

void SetVLiquidJunction_ZorvPanel(double lj) {
  AmplifierState& s = S();
  // Just the change in junction potential is added, so setting the same value again does not shift
  // the offset a second time.
  SetVpOffset_ZorvPanel(s.VpOffset + lj - s.VLiquidJunction);
  s.VLiquidJunction = lj;
}

void SetVHold_ZorvPanel(double v) {
  AmplifierState& s = S();
  if (!InCC()) {
    // With a probe selector in use the potential is clipped to what the selector accepts before it
    // reaches the DAC. The record then holds the value reached, while in current clamp it holds
    // the request.
    if (s.Selector != 0) v = ClipSelectorHold_ZorvSelector(v);
    DoVHold_94(v);
  }
  s.VHold = v;
  s.LastVHold = v;
  // In current clamp the stimulus DAC carries the current, but the selector's own DAC still
  // holds the idle probes at the holding potential.
  if (InCC()) SetSelectorVHold_ZorvSelector(v);
}

// ---- current clamp and mode switching ----------------------------------------------------

double GetCCStimScale_ZorvPanel() {
  const double scale = Cal().CCStimScales[std::min<int>(S().CCRange, 1)];
  // In gain range 0 the same DAC voltage stands for a hundred times the current, which is why
  // holding and scale must be written again after a range change.
  return S().Range == 0 ? scale * 100 : scale;
}

void SetCCRange_ZorvPanel(uint8_t range, bool applyHold) {
  AmplifierState& s = S();
  // A range the board lacks is replaced by the other one. The replacement happens before the range
  // check, so a missing range raises no error.
  if (range == 0 && !s.HasCC01) range = 1;
  if (range == 1 && !s.HasCC1) range = 0;
  if (range > 1) {
    Error_ZorvError = 25;
    return;
  }
  const uint16_t flags = range == 1 ? 3 : 2;
  // The gain index first: the holding goes out with the stimulus DAC offset of the new gain.
  auto settle = [&] {
    s.CCRange = range;
    GetCCGain_93();
    s.StimDacOffset = GetStimDacOffset_ZorvPanel();
  };
  auto scaleAndHold = [&] {
    settle();
    SetCCStimScale_ZorvPanel(s.CCStimScale);
    if (applyHold) SetCCIHold_ZorvPanel(s.CCIHold);
  };
  if (!InCC()) {
    CCScale_ZorvSet(flags);
  } else if (range == 1) {
    scaleAndHold();
    CCScale_ZorvSet(flags);
  } else {
    CCScale_ZorvSet(flags);
    scaleAndHold();
  }
  // In voltage clamp this is the one place where the new range is stored; in current clamp it
  // repeats what was settled above.
  settle();
  CCOffsetDac_ZorvSet(Cal().CCOffsetDacs[std::min<int>(s.CCGain, 3)]);
}

void SetCCGain_ZorvPanel(uint8_t gain) {
  AmplifierState& s = S();
  if ((gain == 3 || gain == 2) && !s.HasCC10) gain = 1;
  if (gain == 1 && !s.HasCC1) gain = 0;
  if (gain == 0 && !s.HasCC01) gain = 1;
  if (gain > 3) {
    Error_ZorvError = 25;
    return;
  }
  // In current clamp a gain is reached by moving the two ranges it consists of: gain 2 needs
  // CCRange 0 and gain range 0. A part already in place is not rewritten, and the index is then
  // derived from the ranges actually reached.
  if (InCC()) {
    auto range = [&](uint8_t r) {
      if (s.Range != r) SetRange_ZorvPanel(r);
    };
    auto ccRange = [&](uint8_t r) {
      if (s.CCRange != r) SetCCRange_ZorvPanel(r, true);
    };
    switch (gain) {
      case 1: range(1); ccRange(1); break;
      case 2: ccRange(0); range(0); break;
      case 3: ccRange(1); range(0); break;
      default: ccRange(0); range(1); break;
    }
    GetCCGain_93();
    CCOffsetDac_ZorvSet(Cal().CCOffsetDacs[std::min<int>(s.CCGain, 3)]);
  } else {
    static const uint8_t kCCRange[4] = {0, 1, 0, 1};
    s.CCRange = kCCRange[gain];
    s.CCGain = gain;
  }
}

void SetCCOffset_ZorvPanel(uint16_t word) {
  CCOffsetDac_ZorvSet(word);
  Cal().CCOffsetDacs[std::min<int>(S().CCGain, 3)] = word;
}

uint8_t SetCCStimScale_ZorvPanel(double scale) {
  AmplifierState& s = S();
  const double full = GetCCStimScale_ZorvPanel() * s.CCStimDacScale;
  double r = full != 0 ? scale / full : 0;
  // Boards with HasCC10 have an external current scale that is either on or off. A ratio below
  // 0.0001 becomes zero, anything else the nominal one, so the stored scale ends as exactly the
  // range's own scale.
  if (s.HasCC10) r = std::fabs(r) < 1e-4 ? 0 : (s.CCStimDacScale != 0 ? 1 / s.CCStimDacScale : 0);
  if (InCC()) DoStimScale_108(r);
  s.CCStimScale = r * full;
  s.ExtStimPath = GetExtStimPath_ZorvPanel();
  return s.ExtStimPath;
}

void SetCCIHold_ZorvPanel(double amps) {
  const double scale = GetCCStimScale_ZorvPanel();
  double v = scale != 0 ? amps / scale : 0;
  if (InCC()) DoVHold_94(v);
  // The stored current is the one the DAC gives after rounding and limiting. If the scale is zero,
  // both the output and the stored current are zero.
  S().CCIHold = v * scale;
}

void SetCCCFast_ZorvPanel(bool on) {
  AmplifierState& s = S();
  if (InCC()) {
    if (on) {
      SetCFast_104(s.CFast1, s.CFast2);
    } else {
      DoCFast1_102(0);
      DoCFast2_103(0);
    }
  }
  s.CCCFast = on;
}

void SetCCSpeed_ZorvPanel(bool fast) {
  AmplifierState& s = S();
  if (!s.HasCCFast)
    fast = false;
  else if (s.HasCC10)
    fast = true;
  else
    CCFastSpeed_ZorvSet(fast);
  s.CCSpeed = fast;
}

void SetCCTrackHold_ZorvPanel(double volts) {
  AmplifierState& s = S();
  if (!s.HasTrueCC) {
    s.CCTrackHold = 0;
    return;
  }
  volts = std::clamp(volts, -0.2047, 0.2047);
  // Steps are 0.1 mV around word 2047, and the sign is inverted: 0 V gives 2047, 0.1 V gives 1047
  // and -0.2047 V gives 4094. The clamp keeps the word within 12 bits.
  const long a = std::lround(volts * 10000);
  CCTrackDac_ZorvSet(uint16_t(2047 - a));
  s.CCTrackHold = a / 10000.0;
}

void SetCCTrackTau_ZorvPanel(uint8_t choice) {
  AmplifierState& s = S();
  if (s.HasTrueCC)
    DoSetCCTrackTau_114(InCC() ? choice : 0);
  else
    choice = 0;
  s.CCTrackTau = choice;
}

void SetMode_ZorvPanel(uint8_t mode) {
  AmplifierState& s = S();
  if (mode > 2) {
    Error_ZorvError = 25;
    return;
  }
  ZorvBoardState& b = BoardState_ZorvAmpBase;
  const uint8_t old = s.Mode;
  // Each clamp mode has its own Rs fraction. The current one is filed under the old mode before
  // the record changes, and the one for the new mode is taken out further down.
  if (old == kCC)
    b.CCRsFraction = s.RsFraction;
  else
    b.VCRsFraction = s.RsFraction;
  if (mode != old) {
    RsCompOn_ZorvSet(false);
    if (old == kCC) CCScale_ZorvSet(0);
  }
  if (mode == kTest) s.TestRange = 2;
  // Stored this early because nearly everything below asks InCC: offset, holding, filter and Rs
  // rules must already follow the new mode.
  s.Mode = mode;
  s.StimDacOffset = GetStimDacOffset_ZorvPanel();
  SetTestRange_ZorvPanel(s.TestRange);
  if (mode != kCC) {
    if (!Tester()) s.RsFraction = b.VCRsFraction;
    if (s.HasTrueCC) DoSetCCTrackTau_114(0);
    double scale = s.StimScale;
    DoStimScale_108(scale);
    if (s.HasCCFast) {
      double v = s.VHold;
      DoVHold_94(v);
    }
    // The stimulus scale is already that of voltage clamp when current clamp opens, and the
    // holding potential is sent afterwards with the new mode's offset.
    SetCCMode_115(false);
    SetStimFilter_ZorvPanel(s.StimFilter);
    double v = s.VHold;
    DoVHold_94(v);
    SetFilter1_ZorvPanel(Tester() ? s.Filter1 : b.VCFilter1);
    SetGLeak_ZorvPanel(s.GLeak);
    if (old == kCC) SetCSlowRange_ZorvPanel(s.VCCSlowRange);
    GentleSwitch_ZorvSet(true);
  } else {
    // Boards without HasCC10 are brought to medium gain in current clamp. The others may keep
    // range 0 but leave range 2, which current clamp does not offer.
    uint8_t range = 1;
    if (s.HasCC10) {
      range = s.Range == 2 ? 1 : s.Range;
      s.RsOn = true;
    }
    if (!Tester()) s.RsFraction = b.CCRsFraction;
    // Only a change from voltage clamp has a range to keep; a state loaded in current clamp
    // brings its own.
    if (old != kCC) s.VCCSlowRange = s.CSlowRange;
    RsCompOn_ZorvSet(false);
    StimFilter_ZorvSet(false);
    SwitchRange(range);
    SetCSlowRange_ZorvPanel(0);
    SetFilter1_ZorvPanel(2);
    // Clears the leak hardware without touching the stored leak, so the return to voltage clamp
    // can restore it. It has to follow the range switch, which sends the stored leak again.
    DoSetGLeak_107(0);
    SetCCCFast_ZorvPanel(s.CCCFast);
    SetCCMode_115(true);
    GentleSwitch_ZorvSet(false);
    SetCCRange_ZorvPanel(s.CCRange, true);
    SetCCStimScale_ZorvPanel(s.CCStimScale);
    SetCCTrackHold_ZorvPanel(s.CCTrackHold);
  }
  SetCCTrackTau_ZorvPanel(s.CCTrackTau);
  // C-fast depends on the mode through the 0.6 pF held back in current clamp, so it is written
  // again for both directions.
  SetCFast_104(s.CFast1, s.CFast2);
  SetRsSlow_ZorvPanel(s.RsSlow);
  SetRsComp_ZorvPanel(s.RsFraction);
  SetRsOn_ZorvPanel(s.RsOn);
  s.ExtStimPath = GetExtStimPath_ZorvPanel();
  // In test mode the words stay in the cache, and the caller has to flush them.
  if (mode != kTest) Flush_ZorvPanel();
}

namespace {

// The switch point: three samples before the end of the cache, where the last word cached so
// far has its strobe (each word ends in one framing sample that the next word overwrites).
int32_t LastWordStart() {
  int32_t n = 0;
  int16_t* cache = nullptr;
  int16_t idle = 0;
  GetCache_OrluBoards(n, cache, idle);
  return n - 3;
}

bool ModeSwitchTemplate(bool toVC, int16_t* buffer, int32_t bufferHigh, int32_t switchSample,
                        int32_t bufferLength, char* message, int messageHigh) {
  AmplifierState& s = S();
  if (toVC && s.Mode != kCC) {
    Assign_Strings(message, messageHigh, "Starting mode must be CC-mode.");
    return false;
  }
  if (!toVC && s.Mode != kVC) {
    Assign_Strings(message, messageHigh, "Starting mode must be VC-mode.");
    return false;
  }
  if (!CheckModeSwitch_116(message, messageHigh)) return false;
  // Words already waiting are sent first. What the cache holds afterwards is the switch sequence
  // alone, and its positions can be measured from the start.
  FlushCache_OrluBoards();
  // The setters below are used to record words, and they change the record as they go. These
  // copies are put back at the end, so the record still describes the starting mode; the real
  // switch happens when the caller's buffer is played.
  const bool rsOn = s.RsOn;
  const double rsFraction = s.RsFraction;
  const uint8_t filter1 = s.Filter1, cSlowRange = s.CSlowRange;
  const ZorvBoardState& b = BoardState_ZorvAmpBase;
  int32_t switchPoint = 0;
  if (toVC) {
    s.RsFraction = b.VCRsFraction;
    // The mode is changed for the time of recording, since the setters choose their words by it.
    s.Mode = kVC;
    RsCompOn_ZorvSet(false);
    CCScale_ZorvSet(0);
    double scale = s.StimScale;
    DoStimScale_108(scale);
    // Taken before the clamp switch is cached: the stimulus scale is the last word to arrive by
    // switchSample, and the clamp change with its follow-up words comes after it. In the other
    // direction the whole sequence is finished by that point.
    switchPoint = LastWordStart();
    SetCCMode_115(false);
    if (s.StimFilter) StimFilter_ZorvSet(true);
    if (b.VCFilter1 != s.Filter1) SetFilter1_ZorvPanel(b.VCFilter1);
    if (s.VCCSlowRange != 0) SetCSlowRange_ZorvPanel(s.VCCSlowRange);
    GentleSwitch_ZorvSet(true);
    SetCFast_104(s.CFast1, s.CFast2);
    CSlowFractionDac_ZorvSet(0);
    RsCompDac_ZorvSet(0);
    s.Mode = kCC;
  } else {
    s.RsFraction = b.CCRsFraction;
    s.Mode = kCC;
    if (s.HasCC10) s.RsOn = true;
    RsCompOn_ZorvSet(false);
    if (s.StimFilter) StimFilter_ZorvSet(false);
    if (s.CSlowRange != 0) SetCSlowRange_ZorvPanel(0);
    if (s.Filter1 != 2) SetFilter1_ZorvPanel(2);
    SetCCCFast_ZorvPanel(s.CCCFast);
    SetCCMode_115(true);
    GentleSwitch_ZorvSet(false);
    SetCCRange_ZorvPanel(s.CCRange, false);
    SetCFast_104(s.CFast1, s.CFast2);
    SetRsComp_ZorvPanel(s.RsFraction);
    switchPoint = LastWordStart();
    s.Mode = kVC;
  }
  s.RsFraction = rsFraction;
  // Written straight into the fields and not through the setters, which would add further words to
  // the recorded sequence.
  s.CSlowRange = cSlowRange;
  s.Filter1 = filter1;
  s.RsOn = rsOn;
  s.F1Bandwidth = GetF1Bandwidth_96(filter1);
  RecomputeRsTau();
  return CopyModeSwitchTemplate_117(buffer, bufferHigh, switchSample, switchPoint, bufferLength,
                                    message, messageHigh);
}

}  // namespace

bool MakeVCModeSwitchTemplate_ZorvPanel(int16_t* buffer, int32_t bufferHigh,
                                        int32_t switchSample, int32_t bufferLength,
                                        char* message, int messageHigh) {
  return ModeSwitchTemplate(true, buffer, bufferHigh, switchSample, bufferLength, message,
                            messageHigh);
}

bool MakeCCModeSwitchTemplate_ZorvPanel(int16_t* buffer, int32_t bufferHigh,
                                        int32_t switchSample, int32_t bufferLength,
                                        char* message, int messageHigh) {
  return ModeSwitchTemplate(false, buffer, bufferHigh, switchSample, bufferLength, message,
                            messageHigh);
}

// ---- boards, multiplexer and clipping ----------------------------------------------------

uint8_t GetBoardToSet_ZorvPanel(uint8_t board) {
  // Turns a board number into its place within its rack: with four boards in the first rack, board
  // 5 is 1 in the second. SetZorvBoardLatch and ReadClipping recognise the second rack by the
  // result differing from the number given.
  if (SecondRackBoards_ZorvAmpBase > 0 && board >= FirstRackBoards_ZorvAmpBase)
    return uint8_t(board - FirstRackBoards_ZorvAmpBase);
  return board;
}

int32_t GetActiveZorvBoards_ZorvPanel() {
  return IsSecondRack_ZorvAmpBase ? SecondRackBoards_ZorvAmpBase : FirstRackBoards_ZorvAmpBase;
}

bool IsQuadro_ZorvPanel() {
  return IsSecondRack_ZorvAmpBase ? QuadroRack2_ZorvAmpBase : QuadroRack1_ZorvAmpBase;
}

void StartClippingSkipCount_ZorvPanel(uint8_t board) {
  // After a real change of board, the next few clipping readings are ignored while this counter
  // runs down in ReadClipping. Selecting the same board again does not restart it.
  if (board == ActiveBoard_ZorvAmpBase || MapActiveBoard_ZorvAmpBase) return;
  BoardLatchSwitched_ZorvAmpBase = ClippingSkipCount_ZorvAmpBase;
  ActiveBoard_ZorvAmpBase = board;
}

void SetZorvBoardLatch_ZorvPanel(uint8_t board) {
  StartClippingSkipCount_ZorvPanel(board);
  // Cached words belong to the board latched so far and must go out before the latch moves. Number
  // 8 is passed to the latch directly, without rack or mapping.
  FlushCache_OrluBoards();
  if (board == 8) {
    IsSecondRack_ZorvAmpBase = false;
    ZorvBoardLatch_ZorvSet(8);
    return;
  }
  uint8_t n = GetBoardToSet_ZorvPanel(board);
  IsSecondRack_ZorvAmpBase = n < board;
  if (EmulateZorvN_ZorvAmpBase) n = 0;
  ZorvBoardLatch_ZorvSet(GetMappedBoard_120(n));
}

void SetZorvBoard_ZorvPanel(uint8_t board) {
  if (board == 8) {
    SetZorvBoardLatch_ZorvPanel(8);
    return;
  }
  if (board >= ZorvBoards_ZorvAmpBase) return;
  AmplifierState& s = S();
  // The leaving board gets its test DAC and multiplexer settings put back while it is still
  // latched and its record is still the live one; after the next call the words would reach the
  // other board.
  if (board != s.Board) {
    SetQTestDac_ZorvPanel(false);
    SetQMuxAdc_ZorvPanel(false);
  }
  SetZorvBoardLatch_ZorvPanel(board);
  const char* serial = IsSecondRack_ZorvAmpBase ? SerialNumber2_ZorvAmpBase : SerialNumber1_ZorvAmpBase;
  if (serial[0] != 0) Assign_Strings(SerialNumber_ZorvAmpBase, serial, 15);
  ActivateBoard_ZorvSelect(board, InitNewBoard_113);
  SetZorvBoardLatch_ZorvPanel(board);
  if (InterfaceOpen()) S().IsQuadro = IsQuadro_ZorvPanel();
  MapMuxAdc_ZorvPanel(!IsQuadro_ZorvPanel());
  if (EmulateZorvN_ZorvAmpBase) DoLoadTheState_119(false);
}

void InitEEPROMReadPort_ZorvPanel() {
  if (S().Board > 7) S().Board = 0;
  SetZorvBoardLatch_ZorvPanel(S().Board);
}

void MapMuxAdc_ZorvPanel(bool map) {
  MuxAdcMappedToAD7_ZorvAmpBase = AmplKind_ZorvAmpBase == 5 ? map : false;
  if (MuxAdcMappedToAD7_ZorvAmpBase)
    MapMuxAdc_TarvixInterface(7, SecondRackBoards_ZorvAmpBase > 0 ? 15 : -1);
  else
    MapMuxAdc_TarvixInterface(-1, -1);
  // The channel numbers depend on the mapping flag, so they are filled in again after it changes.
  // Input 15 for the second rack is input 7 plus its offset of 8.
  FillAdcAndDac_ZorvPanel(State_ZorvTypes);
}

void SetSelector_ZorvPanel(uint8_t position) {
  AmplifierState& s = S();
  bool changed = false;
  if (position >= 1 && position <= MaxSelectors_ZorvAmpBase) {
    changed = position != s.Selector;
  } else {
    position = 0;
    if (s.Selector != 0) {
      // Switching the selector off passes through position 1 first, and then the general call
      // below sets position 0.
      SetSelector_ZorvSelector(1);
      changed = true;
    }
  }
  SetSelector_ZorvSelector(position);
  s.Selector = position;
  if (changed) {
    const uint8_t mux = s.Mux;
    FillAdcAndDac_ZorvPanel(s);
    // Another probe position needs the whole state written again, but the board stays the same and
    // is not selected anew.
    DoLoadTheState_119(false);
    SetMux_ZorvPanel(mux);
  }
}

void SetMux_ZorvPanel(uint8_t channel) {
  MuxChannel_ZorvSet(channel);
  S().Mux = channel;
  GetImonBandwidth_99();
}

void SetMuxGain_ZorvPanel(bool on) {
  if (HardwareVersion_ZorvAmpBase & 1) MuxGainx64_ZorvSet(on);
  // Stored off, so that the next load switches the gain off again.
  S().MuxGain = false;
}

int32_t GetMuxAdcOffset_ZorvPanel() {
  return -int32_t(Cal().MuxAdcOffset);
}

void SetQMuxAdc_ZorvPanel(bool request) {
  AmplifierState& s = S();
  // Boards that are not Quadro are left alone, and an unchanged request writes nothing.
  if (s.IsQuadro && request != s.QMuxAdc) {
    QMuxAdc_ZorvSet(request);
    s.QMuxAdc = request;
  }
}

void Flush_ZorvPanel() {
  SetQTestDac_ZorvPanel(false);
  SetQMuxAdc_ZorvPanel(false);
  FlushCache_OrluBoards();
}

uint16_t ReadClipping_ZorvPanel() {
  // Reading also clears the hardware's clipping bits, so one call must deal with every board at
  // once: a second read would not find the same events.
  const uint16_t bits = ReadClippingAndClear_ITC();
  // While the counter runs, the bits just read are dropped and the previous set is returned, so
  // the switching of boards is not reported as clipping.
  if (BoardLatchSwitched_ZorvAmpBase > 0) {
    --BoardLatchSwitched_ZorvAmpBase;
    return ClippingSet_ZorvAmpBase;
  }
  ClippingSet_ZorvAmpBase = 0;
  const uint8_t kind = ADBoard_ZorvAmpBase;
  if (kind == ITC1600_ITCBase || kind == Tarvix_ITCBase) {
    for (int32_t e = 0; e < ZorvBoards_ZorvAmpBase && e < 8; ++e) {
      AmplifierState* stored = GetStateAdr_ZorvSelect(uint8_t(e));
      if (!stored) continue;
      const uint8_t d = GetBoardToSet_ZorvPanel(uint8_t(e));
      const bool second = d != e;
      int bit;
      if (kind == ITC1600_ITCBase) {
        const uint8_t m = GetMappedBoard_120(d);
        // This interface wires the latch positions in another order: 0, 1, 2, 3 arrive on bits 0,
        // 2, 3, 1, and the second rack lies 4 higher. Latch 2 of the second rack is thus bit 7.
        // The result is always reported by board number, not by wire.
        bit = m == 3 ? 1 : m == 2 ? 3 : m == 1 ? 2 : 0;
        if (second) bit += 4;
      } else {
        bit = second ? d + 4 : GetMappedBoard_120(d);
      }
      const bool set = bit < 16 && (bits & (1u << bit)) != 0;
      if (set) ClippingSet_ZorvAmpBase = uint16_t(ClippingSet_ZorvAmpBase | (1u << e));
      stored->Clipping = set;
    }
  } else if (bits & 1) {
    // Other interfaces report a single bit, which is credited to the board selected now.
    ClippingSet_ZorvAmpBase = uint16_t(1u << std::min<int>(S().Board, 15));
    S().Clipping = true;
  } else {
    S().Clipping = false;
  }
  return ClippingSet_ZorvAmpBase;
}

bool IsClipping_ZorvPanel() {
  // The reading updates the record and uses up the hardware's flags, so this query has a side
  // effect: a later call reports just what happened since.
  ReadClipping_ZorvPanel();
  return S().Clipping;
}
