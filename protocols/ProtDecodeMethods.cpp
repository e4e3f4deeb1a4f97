// protocols/ProtDecodeMethods.cpp
// Parameter text of the electrochemical method kinds: Korrim, SqrVoltamm, OCP, CV, EIS,
// Thales_EIS and Thales. The acquisition stores the file form of the event that started a
// series as the series' method text, so these texts are a stored format as well.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ProtDecode.h"

namespace {

// One item of the list: ": " before the first, ", " before the others.
void Item_1(char* line, int high, int32_t& count, const char* text) {
  // The length argument is the index of the last character, so "Keep" passes 3. count goes on by
  // reference because the separator depends on it: each writer starts its own count at 0 and must
  // pass the same variable to all of its items.
  AddCommaAndConcat_6(line, high, text, int(std::strlen(text)) - 1, count, false);
}

// An item with an engineering number and its unit.
void NumberItem_2(char* line, int high, int32_t& count, const char* word, double value,
                  int32_t width, const char* unit) {
  Item_1(line, high, count, word);
  // The value is appended straight after the word, without a separator, so word has to bring its
  // own "=".
  DecodeToEngineering_4(value, line, high, width, unit);
}

void IntegerItem_3(char* line, int high, int32_t& count, const char* word, int32_t value) {
  Item_1(line, high, count, word);
  qm::AppendInteger(line, high, value);
}

// A fraction written as a whole percentage.
void PercentItem_4(char* line, int high, int32_t& count, const char* word, double fraction) {
  Item_1(line, high, count, word);
  const double percent = fraction * 100.0;
  // Limits the value before the conversion, since a rounded number outside the int32_t range has
  // no defined result there. A fraction of 1e9 gives 1e11 and is cut to 2000000000; NaN and
  // infinity become 0.
  const double clamped = std::isfinite(percent) ? std::fmax(-2.0e9, std::fmin(2.0e9, percent)) : 0.0;
  // Rounds to the nearest whole percent, halves away from zero: 0.125 becomes 12.5 and is written
  // as "13%", so the text does not keep the exact fraction.
  qm::AppendInteger(line, high, int32_t(std::lround(clamped)));
  qm::AppendText(line, high, "%");
}

}  // namespace

namespace qm {

// Indexed directly by KorrimMode, so the order of the entries matters. Entry 0 only fills the
// place of "no mode" and is not written. Changing a word also changes the texts that are stored
// with a series.
const char* const KorrimModeWords[16] = {
    "",           "TipDown",       "PullUp",           "2D-Scan",           "Depth-Scan",
    "3D-Scan",    "Matrix",        "Template",         "Const-Dist-3D",     "Const-Dist-Matrix",
    "SF-Spectra", "Fast3D-Scan",   "Fast-Matrix",      "Fast-ConstDist-3D", "Fast-ConstDist-Matrix",
    "ZTracking-3D"};

bool KorrimModeForcesBack(uint8_t mode) {
  return mode >= 10 && mode <= 13;
}

void WriteKorrimParams(ProtocolEventRecord& event, char* line, int high, bool) {
  KorrimParams& k = event.Params.Korrim;
  int32_t count = 0;
  bool anyGiven = false;
  for (uint8_t given : k.KorrimGiven) anyGiven = anyGiven || given != 0;
  // "rel" qualifies the coordinates, so it is left out when none of them is given, even if
  // KorrimRel is set.
  if (k.KorrimRel != 0 && anyGiven) Item_1(line, high, count, "rel");
  static const char* const kWords[5] = {"xx=", "yy=", "zz=", "ff=", "z="};
  for (int i = 0; i < 5; ++i)
    if (k.KorrimGiven[i] != 0) NumberItem_2(line, high, count, kWords[i], k.KorrimValue[i], 8, "m");
  // The range test also protects the table access: a mode above 15 writes no word instead of
  // reading past the 16 entries.
  if (k.KorrimMode >= 1 && k.KorrimMode <= 15) Item_1(line, high, count, KorrimModeWords[k.KorrimMode]);
  // The fast scans always return; without a scan there is nothing to return from.
  if (KorrimModeForcesBack(k.KorrimMode)) k.KorrimBack = 1;
  // Has to run before the test below, so that a leftover flag does not write "back" without a
  // mode.
  if (k.KorrimMode == 0) k.KorrimBack = 0;
  if (k.KorrimBack != 0) Item_1(line, high, count, "back");
}

void WriteSqrVoltammParams(ProtocolEventRecord& event, char* line, int high, bool) {
  const SqrVoltammParams& s = event.Params.SqrVoltamm;
  int32_t count = 0;
  NumberItem_2(line, high, count, "Rate=", s.SwvRate, 8, "V/s");
  NumberItem_2(line, high, count, "From=", s.SwvFrom, 8, "V");
  NumberItem_2(line, high, count, "To=", s.SwvTo, 8, "V");
  if (s.SwvKeep != 0) Item_1(line, high, count, "Keep");
  NumberItem_2(line, high, count, "Ampl=", s.SwvAmpl, 8, "V");
  NumberItem_2(line, high, count, "Tau=", s.SwvTau, 8, "s");
  PercentItem_4(line, high, count, "Left=", s.SwvLeft);
  PercentItem_4(line, high, count, "Right=", s.SwvRight);
  // The order of this table is the order of the words in the text; flags that are zero leave no
  // trace.
  const struct {
    uint8_t flag;
    const char* word;
  } flags[9] = {{s.IMon, "I-mon"},  {s.EMon, "E-mon"},   {s.ISub, "I-sub"},
                {s.IForw, "I-forw"}, {s.IRev, "I-rev"},   {s.IDiff, "I-diff"},
                {s.EMean, "E-mean"}, {s.SwvRel, "Rel"},   {s.SwvAlt, "Alt"}};
  for (const auto& f : flags)
    if (f.flag != 0) Item_1(line, high, count, f.word);
  // A count below 2 is not written, so a text without "Cycles=" stands for a single pass or an
  // unset count.
  if (s.SwvCycles >= 2) IntegerItem_3(line, high, count, "Cycles=", s.SwvCycles);
  // The peak choice always leaves a mark: 0 and 1 write a word, 2 writes the Peak1 range, and 3 or
  // more writes both the Peak1 and the Peak2 range.
  if (s.PeakMode == 0) {
    Item_1(line, high, count, "NoPeak");
  } else if (s.PeakMode == 1) {
    Item_1(line, high, count, "AutoPeak");
  } else {
    NumberItem_2(line, high, count, "Peak1=", s.Peak1Low, 8, "V");
    // Appended as plain text and not as an item, so that no comma separates the two limits of one
    // range and count stays unchanged.
    AppendText(line, high, " to");
    DecodeToEngineering_4(s.Peak1High, line, high, 8, "V");
    if (s.PeakMode >= 3) {
      NumberItem_2(line, high, count, "Peak2=", s.Peak2Low, 8, "V");
      AppendText(line, high, " to");
      DecodeToEngineering_4(s.Peak2High, line, high, 8, "V");
    }
  }
}

// OCP shares the Value layout: the constant is the duration, the operation byte "SetOCP".
void WriteOcpParams(ProtocolEventRecord& event, char* line, int high, bool) {
  const ValueParams& v = event.Params.Value;
  int32_t count = 0;
  NumberItem_2(line, high, count, "Duration=", v.Value, 8, "s");
  // The comma can be part of the literal because "Duration=" is always written before it.
  if (v.ValueOp != 0) AppendText(line, high, ", SetOCP");
}

void WriteCvParams(ProtocolEventRecord& event, char* line, int high, bool fileForm) {
  const CvParams& c = event.Params.Cv;
  int32_t count = 0;
  // "UseEinit" takes the place of the start potential, and then the Keep flag is not written
  // either, even if it is set.
  if (c.UseEInit != 0) {
    Item_1(line, high, count, "UseEinit");
  } else {
    NumberItem_2(line, high, count, "Start=", c.CvStart, 7, "V");
    if (c.CvKeep != 0) Item_1(line, high, count, "Keep");
  }
  NumberItem_2(line, high, count, "Rev1=", c.CvRev1, 7, "V");
  NumberItem_2(line, high, count, "Rev2=", c.CvRev2, 7, "V");
  NumberItem_2(line, high, count, "Rate=", c.CvRate, 7, "V");
  // The increments apply from one cycle to the next, so they are written only together with a
  // cycle count of at least 2.
  if (c.CvCycles >= 2) {
    IntegerItem_3(line, high, count, "Cycles=", c.CvCycles);
    NumberItem_2(line, high, count, "RevInc1=", c.CvRevInc1, 7, "V");
    NumberItem_2(line, high, count, "RevInc2=", c.CvRevInc2, 7, "V");
    NumberItem_2(line, high, count, "RateInc=", c.CvRateInc, 7, "V");
  }
  NumberItem_2(line, high, count, "Amin=", c.AMin, 7, "V");
  NumberItem_2(line, high, count, "Amax=", c.AMax, 7, "V");
  NumberItem_2(line, high, count, "Cmin=", c.CMin, 7, "V");
  NumberItem_2(line, high, count, "Cmax=", c.CMax, 7, "V");
  if (c.CvRange != 0) Item_1(line, high, count, "Range");
  // Only the value 1 writes this word; unlike the flags around it, another nonzero value does not.
  if (c.BCursors == 1) Item_1(line, high, count, "BCursors");
  if (c.EndCycle != 0) Item_1(line, high, count, "EndCycle");
  // The duration appears only in the file form, so the stored method text has one item more than
  // the other form.
  if (fileForm) NumberItem_2(line, high, count, "Dur=", c.CvDur, 7, "s");
}

void WriteEisParams(ProtocolEventRecord& event, char* line, int high, bool) {
  const EisParams& e = event.Params.Eis;
  int32_t count = 0;
  NumberItem_2(line, high, count, "StartFreq=", e.StartFreq, 8, "Hz");
  NumberItem_2(line, high, count, "EndFreq=", e.EndFreq, 8, "Hz");
  NumberItem_2(line, high, count, "Sine=", e.SineAmpl, 8, "V");
  // The numbers are written even when they are zero; only the flags further down are left out when
  // unset.
  IntegerItem_3(line, high, count, "FreqPerDec=", e.FreqPerDec);
  IntegerItem_3(line, high, count, "Cycles=", e.EisCycles);
  IntegerItem_3(line, high, count, "Skip=", e.EisSkip);
  if (e.TheoStim != 0) Item_1(line, high, count, "TheoStim");
  if (e.EisRange != 0) Item_1(line, high, count, "Range");
  if (e.Table != 0) Item_1(line, high, count, "Table");
  if (e.Calib != 0) Item_1(line, high, count, "Calib");
}

void WriteThalesEisParams(ProtocolEventRecord& event, char* line, int high, bool) {
  const ThalesEisParams& t = event.Params.ThalesEis;
  int32_t count = 0;
  // The test is for zero, the reverse of the other flags: a nonzero ThSet leaves the word out.
  if (t.ThSet == 0) Item_1(line, high, count, "Set");
  NumberItem_2(line, high, count, "FMin=", t.FMin, 8, "Hz");
  NumberItem_2(line, high, count, "FMax=", t.FMax, 8, "Hz");
  NumberItem_2(line, high, count, "FStart=", t.FStart, 8, "Hz");
  NumberItem_2(line, high, count, "Ampl=", t.ThAmpl, 8, "V");
  IntegerItem_3(line, high, count, "Steps=", t.Steps);
  IntegerItem_3(line, high, count, "Nwl=", t.Nwl);
  IntegerItem_3(line, high, count, "Nws=", t.Nws);
  // Only the downward direction has a word; its absence means that DirDown is zero.
  if (t.DirDown != 0) Item_1(line, high, count, "Dir=Down");
}

void WriteThalesParams(ProtocolEventRecord& event, char* line, int high, bool) {
  const ThalesParams& t = event.Params.Thales;
  int32_t count = 0;
  // The two flags are tested independently, so both words can appear, as ": Connect, DisConn".
  if (t.Connect != 0) Item_1(line, high, count, "Connect");
  if (t.Disconnect != 0) Item_1(line, high, count, "DisConn");
  // The command follows its own ":" directly after the words.
  if (t.ThCommand[0] == '\0') {
    // An empty command is spelled out, so the text always has a command part.
    AppendText(line, high, ": NO_COMMAND");
  } else {
    AppendText(line, high, ": ");
    // With Connect set, the text reads ": Connect: " and then the quoted command; with neither
    // word it starts directly with ": " and the command.
    AppendQuoted(line, high, t.ThCommand);
  }
}

}  // namespace qm
