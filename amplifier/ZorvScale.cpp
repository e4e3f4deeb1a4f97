// amplifier/ZorvScale.cpp
#include "ZorvScale.h"

#include <algorithm>
#include <cmath>

#include "ZorvAmpInit.h"

// Holds the calibration record and turns physical values into a DAC word plus a switch code.
// LoadDefaults_ZorvScale fills the record with built-in values, including the tables that the two
// linearizers search. A linearizer scales the value, picks a table entry, stores Index, Dac and
// Code in the table and hands back through value what that word gives. The search starts from the
// Index of the previous call, so the result near a range border depends on the calls before it.
ScaleRecord Scale_ZorvScale;

namespace {

// The double two units in the last place above 4095: a word of exactly 4095 is in range.
const double kUpper12 = std::nextafter(std::nextafter(4095.0, 1e9), 1e9);

void SetRange(RangeVars& r, uint16_t rangeSwitches, uint16_t probeResistor, uint16_t hfSwitches,
              uint16_t hfDac, uint16_t gainTrim, double gain) {
  r.TRangeSwitches = rangeSwitches;
  r.ProbeResistorSwitches = probeResistor;
  r.ProbeOffsetDac = 2048;
  r.TFastDacs[0] = 255;
  r.TFastDacs[1] = 128;
  r.TSlowDacs[0] = 255;
  r.TSlowDacs[1] = 128;
  r.HFCompSwitches = hfSwitches;
  r.HFCompDac = hfDac;
  r.GainTrimDac = gainTrim;
  r.Gain = gain;
}

template <typename Table>
void ClearTable(Table& t) {
  // Index is reset too, so the next search starts at entry 0 and no entry past Count survives from
  // an earlier calibration.
  t = Table{};
}

void DefaultRsTable(MulLinType& t) {
  ClearTable(t);
  t.Count = 1;
  t.Upper = kUpper12;
  t.Lower = 3000;
  t.Codes[0] = 0;
  t.Codes[1] = 1;
  t.Factors[0] = 1;
  t.Factors[1] = 10;
}

// count is the index of the last entry, not the number of entries: 31 fills 32 of them, so it must
// stay below the array size.
void DefaultAddTable(AddLinType& t, uint16_t count, double upper, double step) {
  ClearTable(t);
  t.Count = count;
  t.Upper = upper;
  t.Lower = 0;
  for (int i = 0; i <= count; ++i) {
    t.Codes[i] = uint16_t(i);
    t.Offsets[i] = i * step;
  }
}

// A calibration may carry any count or index; the search never leaves the table.
template <typename Table>
int LastEntry(const Table& t) {
  constexpr int kEntries = int(sizeof t.Codes / sizeof t.Codes[0]);
  return std::min<int>(t.Count, kEntries - 1);
}

}  // namespace

void Body_ZorvScale() {}

void LoadDefaults_ZorvScale() {
  // Cleared first because everything below replaces whatever a scale file had put into the record.
  ScaleFileLoaded_ZorvAmpInit = false;
  ScaleRecord& s = Scale_ZorvScale;
  s.Remark[0] = 0;
  s.CalibrationDate[0] = 0;
  SetRange(s.Ranges[0], 0, 0, 0, 4095, 3055, 5.0e6);
  SetRange(s.Ranges[1], 0, 2, 1, 475, 619, 5.0e8);
  SetRange(s.Ranges[2], 2, 3, 2, 1024, 1480, 5.0e10);
  const double caps[4] = {0, 3.0e-13, 1.0e-12, 1.0e-11};
  const double cslow[4] = {0, 3.0e-12, 1.0e-11, 1.0e-10};
  for (int i = 0; i < 4; ++i) {
    s.InjectionCaps[i] = caps[i];
    s.CSlowRanges[i] = cslow[i];
  }
  s.CCStimScales[0] = 1.0e-9;
  s.CCStimScales[1] = 1.0e-8;
  s.Filter2Vars[0] = {false, 0.01417, 0.01589};
  s.Filter2Vars[1] = {true, 0.01, 0.01};
  for (int i = 0; i < 16; ++i) s.CFastTaus[i] = (i + 1) * 5.0e-7;
  s.CFastFactor = 170.667;
  s.CSlowFactor = 10000.0;
  s.GSeriesFactor = 0.41;
  s.RsFactor = 20500.0;
  s.RsFractionFactor = 171.85;
  s.GLeakFactor = 409.6;
  s.StimScaleFactor = -10.0;
  s.StimScaleOffset = 128.0;
  s.VpOffsetFactor = 10240.0;
  s.VpOffsetDacOffset = 2048.0;
  s.StimDacScale = 0.1;
  s.F2OffsetDacs[0] = 26;
  s.F2OffsetDacs[1] = 26;
  s.SpareReal1 = 0.0;
  s.SpareReal2 = 1.0;

  DefaultAddTable(s.CSlowTable, 31, kUpper12, 2048);
  ClearTable(s.GSeriesTable);
  s.GSeriesTable.Count = 3;
  s.GSeriesTable.Upper = kUpper12;
  s.GSeriesTable.Lower = 3000;
  // Codes fall while factors rise; the search relies only on the factors rising with the index.
  const uint16_t gCodes[4] = {7, 3, 1, 0};
  const double gFactors[4] = {0.3, 1, 10, 100};
  for (int i = 0; i < 4; ++i) {
    s.GSeriesTable.Codes[i] = gCodes[i];
    s.GSeriesTable.Factors[i] = gFactors[i];
  }
  // A step of 200 under an Upper of 255 makes neighbouring entries overlap, so no scaled value
  // between them is out of reach.
  DefaultAddTable(s.CFast1Table, 7, 255, 200);
  DefaultAddTable(s.CFast2Table, 15, 255, 200);
  DefaultRsTable(s.RsTable);
  DefaultRsTable(s.GLeakTable);

  s.VCStimDacOffset = 0;
  for (auto& o : s.CCStimDacOffsets) o = 0;
  s.MuxAdcOffset = 0;
  s.BoardVersion = 0;
  s.SpareByte = 0;
  s.SerialNumber[0] = 0;
  for (auto& f : s.SpareFactors) f = 1.0;
  for (auto& d : s.CCOffsetDacs) d = 2048;
  for (auto& v : s.VpOffsets) v = 0;
  for (auto& v : s.SpareReals) v = 0;
  s.Filter2Kind = 0;
  s.SpareFlag = false;
  s.VmonX100Factor = 0.01;
  s.VmonX100Offset = 0.0;
  s.RefGainTrimDac = 2550;
}

void AddLinearize_ZorvScale(double& value, double factor, AddLinType& t) {
  const int last = LastEntry(t);
  int i = std::min<int>(t.Index, last);
  const double a = value * factor;
  auto d = [&](int k) { return a - t.Offsets[k]; };
  // With the default CSlowTable a scaled 5000 leaves entry 0 for entry 1, word 2952. A following
  // 3000 stays there with word 952, though from entry 0 it would give word 3000.
  if (d(i) > t.Upper) {
    while (d(i) > t.Upper && i < last) ++i;
  } else {
    while (t.Lower > d(i) && i > 0) --i;
    while (d(i) > t.Upper && i < last) ++i;
  }
  double r = d(i);
  // Past the last entry the word is clipped: 2000 in the default CFast1Table leaves 600 at entry
  // 7, becomes 255, and value returns as 1655 / factor.
  if (r > t.Upper)
    r = t.Upper;
  else if (!(r >= 0))  // also a value that is no number
    r = 0;
  t.Index = uint16_t(i);
  t.Dac = uint16_t(std::lround(r));
  t.Code = t.Codes[i];
  value = (t.Offsets[i] + t.Dac) / factor;
}

// factor must not be zero, since the realised value is divided by it.
void MulLinearize_ZorvScale(double& value, double factor, MulLinType& t) {
  const int last = LastEntry(t);
  int i = std::min<int>(t.Index, last);
  const double a = value * factor;
  auto q = [&](int k) { return a / t.Factors[k]; };
  // With factors 1 and 10, a scaled 20000 moves up to entry 1, word 2000. A later 3500 stays there
  // as 350, and only below 3000 does the search return to entry 0.
  if (q(i) > t.Upper) {
    while (q(i) > t.Upper && i < last) ++i;
  } else {
    // The step down looks at the entry below: an entry is left only when the lower one
    // would give a word below Lower.
    while (i > 0 && t.Lower > q(i - 1)) --i;
    while (q(i) > t.Upper && i < last) ++i;
  }
  double r = q(i);
  if (r > t.Upper) r = t.Upper;
  if (!(r >= 0.5)) r = 0;  // also a value that is no number
  t.Index = uint16_t(i);
  t.Dac = uint16_t(std::trunc(r + 0.5));
  t.Code = t.Codes[i];
  value = t.Dac * t.Factors[i] / factor;
}
