// protocols/ProtEncodeMethods.cpp
// Reading the parameter text of the electrochemical method kinds: Korrim, SqrVoltamm, OCP,
// CV, EIS, Thales_EIS and Thales. Items are tested at the running position in the writer's
// order. An item whose number cannot be read is taken without its value and the position
// stays on that number, so the items after it are not recognised.
#include <cstdint>
#include <cstring>

#include "ProtEncode.h"

namespace {

// The number after a keyword; the item is passed only when the number was read.
bool ReadRealItem_1(qm::EventLine& in, double& field) {
  double value = 0.0;
  if (!qm::ReadReal(in, value)) return false;
  field = value;
  qm::Skip(in);
  return true;
}

bool ReadIntItem_2(qm::EventLine& in, int32_t& field) {
  int32_t value = 0;
  if (!qm::ReadInt32(in, value)) return false;
  field = value;
  qm::Skip(in);
  return true;
}

// A keyword and its number.
bool RealAfter_3(qm::EventLine& in, const char* keyword, double& field) {
  return qm::Match(in, keyword) && ReadRealItem_1(in, field);
}

bool IntAfter_4(qm::EventLine& in, const char* keyword, int32_t& field) {
  return qm::Match(in, keyword) && ReadIntItem_2(in, field);
}

// A word that stands alone: TRUE and passed when present.
bool Word_5(qm::EventLine& in, const char* keyword) {
  if (!qm::Match(in, keyword)) return false;
  qm::Skip(in);
  return true;
}

// The upper-case form of a mode word.
void Upper_6(const char* word, char* out, std::size_t capacity) {
  std::size_t i = 0;
  for (; word[i] != '\0' && i + 1 < capacity; ++i) {
    const char c = word[i];
    out[i] = c >= 'a' && c <= 'z' ? char(c - 32) : c;
  }
  out[i] = '\0';
}

// A percentage read as a fraction; the "%" is passed with the item.
void PercentAfter_7(qm::EventLine& in, const char* keyword, double& fraction) {
  double percent = 0.0;
  if (RealAfter_3(in, keyword, percent)) fraction = percent / 100.0;
}

// "PEAK1=" or "PEAK2=", a number, "TO", a number: both ends, or FALSE and nothing stored.
bool PeakRange_8(qm::EventLine& in, const char* keyword, double& low, double& high) {
  double from = 0.0, to = 0.0;
  if (!RealAfter_3(in, keyword, from) || !qm::Match(in, "TO") || !ReadRealItem_1(in, to))
    return false;
  low = from;
  high = to;
  return true;
}

}  // namespace

namespace qm {

void ReadKorrimParams(EventLine& in) {
  KorrimParams& k = in.event->Params.Korrim;
  if (Word_5(in, "REL")) k.KorrimRel = 1;
  static const char* const kWords[5] = {"XX=", "YY=", "ZZ=", "FF=", "Z="};
  for (int i = 0; i < 5; ++i) {
    if (Match(in, kWords[i]) && ReadRealItem_1(in, k.KorrimValue[i])) k.KorrimGiven[i] = 1;
  }
  for (uint8_t mode = 1; mode <= 15; ++mode) {
    char word[32];
    Upper_6(KorrimModeWords[mode], word, sizeof word);
    if (Word_5(in, word)) {
      k.KorrimMode = mode;
      break;
    }
  }
  if (KorrimModeForcesBack(k.KorrimMode))
    k.KorrimBack = 1;
  else if (Word_5(in, "BACK"))
    k.KorrimBack = 1;
}

void ReadSqrVoltammParams(EventLine& in) {
  SqrVoltammParams& s = in.event->Params.SqrVoltamm;
  RealAfter_3(in, "RATE=", s.SwvRate);
  RealAfter_3(in, "FROM=", s.SwvFrom);
  RealAfter_3(in, "TO=", s.SwvTo);
  s.SwvKeep = Word_5(in, "KEEP") ? 1 : 0;
  RealAfter_3(in, "AMPL=", s.SwvAmpl);
  RealAfter_3(in, "TAU=", s.SwvTau);
  PercentAfter_7(in, "LEFT=", s.SwvLeft);
  PercentAfter_7(in, "RIGHT=", s.SwvRight);
  const struct {
    const char* word;
    uint8_t& flag;
  } flags[9] = {{"I-MON", s.IMon},   {"E-MON", s.EMon},   {"I-SUB", s.ISub},
                {"I-FORW", s.IForw}, {"I-REV", s.IRev},   {"I-DIFF", s.IDiff},
                {"E-MEAN", s.EMean}, {"REL", s.SwvRel},   {"ALT", s.SwvAlt}};
  // A flag is written only when it is on, so one the line lacks is off.
  for (const auto& f : flags) f.flag = Word_5(in, f.word) ? 1 : 0;
  if (!IntAfter_4(in, "CYCLES=", s.SwvCycles)) s.SwvCycles = 1;
  if (Word_5(in, "NOPEAK")) {
    s.PeakMode = 0;
    return;
  }
  if (Word_5(in, "AUTOPEAK")) {
    s.PeakMode = 1;
    return;
  }
  s.PeakMode = 0;
  if (!PeakRange_8(in, "PEAK1=", s.Peak1Low, s.Peak1High)) return;
  s.PeakMode = 2;
  if (PeakRange_8(in, "PEAK2=", s.Peak2Low, s.Peak2High)) s.PeakMode = 3;
}

void ReadOcpParams(EventLine& in) {
  ValueParams& v = in.event->Params.Value;
  if (!RealAfter_3(in, "DURATION=", v.Value)) return;
  if (Match(in, "SETOCP")) v.ValueOp = 1;
}

void ReadCvParams(EventLine& in) {
  CvParams& c = in.event->Params.Cv;
  if (Word_5(in, "USEEINIT")) {
    c.UseEInit = 1;
    c.CvKeep = 0;
  } else {
    c.UseEInit = 0;
    RealAfter_3(in, "START=", c.CvStart);
    if (Word_5(in, "KEEP")) c.CvKeep = 1;
  }
  RealAfter_3(in, "REV1=", c.CvRev1);
  RealAfter_3(in, "REV2=", c.CvRev2);
  RealAfter_3(in, "RATE=", c.CvRate);
  if (IntAfter_4(in, "CYCLES=", c.CvCycles)) {
    RealAfter_3(in, "REVINC1=", c.CvRevInc1);
    RealAfter_3(in, "REVINC2=", c.CvRevInc2);
    RealAfter_3(in, "RATEINC=", c.CvRateInc);
  } else {
    // A single cycle has no increments.
    c.CvCycles = 1;
    c.CvRevInc1 = c.CvRevInc2 = c.CvRateInc = 0.0;
  }
  RealAfter_3(in, "AMIN=", c.AMin);
  RealAfter_3(in, "AMAX=", c.AMax);
  RealAfter_3(in, "CMIN=", c.CMin);
  RealAfter_3(in, "CMAX=", c.CMax);
  c.CvRange = Word_5(in, "RANGE") ? 1 : 0;
  c.BCursors = Word_5(in, "BCURSORS") || Word_5(in, "BASELINE_CURSORS") ? 1 : 0;
  c.EndCycle = Word_5(in, "ENDCYCLE") ? 1 : 0;
  RealAfter_3(in, "DUR=", c.CvDur);
}

void ReadEisParams(EventLine& in) {
  EisParams& e = in.event->Params.Eis;
  RealAfter_3(in, "STARTFREQ=", e.StartFreq);
  RealAfter_3(in, "ENDFREQ=", e.EndFreq);
  RealAfter_3(in, "SINE=", e.SineAmpl);
  IntAfter_4(in, "FREQPERDEC=", e.FreqPerDec);
  IntAfter_4(in, "CYCLES=", e.EisCycles);
  IntAfter_4(in, "SKIP=", e.EisSkip);
  e.TheoStim = Word_5(in, "THEOSTIM") ? 1 : 0;
  e.EisRange = Word_5(in, "RANGE") ? 1 : 0;
  e.Table = Word_5(in, "TABLE") ? 1 : 0;
  e.Calib = Word_5(in, "CALIB") ? 1 : 0;
}

void ReadThalesEisParams(EventLine& in) {
  ThalesEisParams& t = in.event->Params.ThalesEis;
  t.ThSet = Word_5(in, "SET") ? 0 : 1;
  RealAfter_3(in, "FMIN=", t.FMin);
  RealAfter_3(in, "FMAX=", t.FMax);
  RealAfter_3(in, "FSTART=", t.FStart);
  RealAfter_3(in, "AMPL=", t.ThAmpl);
  IntAfter_4(in, "STEPS=", t.Steps);
  IntAfter_4(in, "NWL=", t.Nwl);
  IntAfter_4(in, "NWS=", t.Nws);
  t.DirDown = Match(in, "DIR=DOWN") ? 1 : 0;
}

void ReadThalesParams(EventLine& in) {
  ThalesParams& t = in.event->Params.Thales;
  t.Connect = Word_5(in, "CONNECT") ? 1 : 0;
  t.Disconnect = Word_5(in, "DISCONN") ? 1 : 0;
  if (Match(in, "NO_COMMAND")) {
    std::memset(t.ThCommand, 0, sizeof t.ThCommand);
    return;
  }
  char command[sizeof t.ThCommand] = {};
  if (ReadString(in, command, false)) std::memcpy(t.ThCommand, command, sizeof command);
}

}  // namespace qm
