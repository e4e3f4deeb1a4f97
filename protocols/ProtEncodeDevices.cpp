// protocols/ProtEncodeDevices.cpp
// Reading the parameter text of the device kinds (Amplifier, DigFilter, LockIn), the value
// kinds (Value, SetDAC, WriteValue), SetOneDig, SetAllDig, Switch, Command, Serial, Launch,
// and Solutions, SolChanger, Photometry, Pemvar. Items are tested at the running position in
// the writer's order; an item out of place is not recognised.
//
// Reading never acts: a Command, Serial or Launch text is only stored.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Amplifier.h"
#include "ControlLink.h"
#include "EncodeNext.h"
#include "ProtEncode.h"
#include "RemoteLink.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"

namespace {

uint8_t ToByte_1(int32_t n) {
  return uint8_t(std::clamp<int32_t>(n, 0, 255));
}

// An integer of the line within first..last.
bool ReadIntIn_2(qm::EventLine& in, int32_t first, int32_t last, int32_t& value) {
  int32_t n = 0;
  if (!qm::ReadInt32(in, n) || n < first || n > last) return false;
  value = n;
  return true;
}

// A number after its keyword: the value and its given flag; the item is passed.
void ReadGivenReal_3(qm::EventLine& in, double& value, uint8_t& given) {
  double number = 0.0;
  given = qm::ReadReal(in, number) ? 1 : 0;
  if (given != 0) value = number;
  qm::Skip(in);
}

// Item references of the older generation name windows by their long names; those of a file
// written with the other naming of items are named as items are named now.
template <std::size_t N> void ToShortForm_4(const qm::EventLine& in, char (&text)[N]) {
  if (in.newerGeneration) qm::Remote.replaceNameByID(text, int(N) - 1);
  qm::ToOwnNaming(text, int(N) - 1);
}

// The operator and operand shared by Value and SetDAC, stored as a code of the kind's table.
// TRUE (stop) when nothing more of the line is to be read: "keep", or an operand or number
// that could not be read (the operation then becomes keep).
bool ReadOperation_5(qm::EventLine& in, const qm::OperationTable& table, uint8_t& op,
                     uint8_t& index, double& constant, char* text, int textHigh) {
  const int32_t saved = in.pos;
  int32_t k = -1;  // 0..4 the operators, 5 the remainder
  if (qm::Match(in, "=")) {
    k = 0;
  } else if (qm::Match(in, "INC")) {
    k = 1;
  } else if (qm::Match(in, "MULTIPLY")) {
    in.pos = saved;  // the Value kind's copy word, not an operator
    op = table.keep;
    return false;
  } else if (qm::Match(in, "MUL")) {
    k = 3;
  } else if (qm::Match(in, "MOD")) {
    k = 5;
  } else if (qm::Match(in, "KEEP")) {
    op = table.keep;
    return true;
  } else if (qm::Match(in, "DEC")) {
    k = 2;
  } else if (qm::Match(in, "DIV")) {
    k = 4;
  } else {
    op = table.keep;
    return false;
  }
  // The number form first; an operand below replaces it. The DAC table has no constant
  // decrement or division: those keep the output as it is.
  op = table.constant[k] >= 0 ? uint8_t(table.constant[k]) : table.keep;
  qm::SkipBlanks(in);

  bool stop = false;
  // An operand source takes the operator's code in its group; the remainder has none.
  auto group = [&](uint8_t first) {
    if (k == 5) {
      op = table.keep;
      stop = true;
    } else {
      op = uint8_t(first + k);
    }
  };
  bool constantExpected = true;
  int32_t n = 0;
  int32_t param = 0;
  if (qm::Match(in, "VALUE-")) {
    constantExpected = false;
    if (ReadIntIn_2(in, 1, 32, n) && k != 5) {
      index = uint8_t(n - 1);
      group(table.userValue);
    } else {
      op = table.keep;
      stop = true;
    }
    qm::Skip(in);
  } else if (qm::Match(in, "ANALYSIS-") || qm::Match(in, "ONLINE-")) {
    constantExpected = false;
    if (ReadIntIn_2(in, 1, 32, n)) {
      index = uint8_t(n - 1);
      group(table.analysis);
    } else {
      op = table.keep;
      stop = true;
    }
    qm::Skip(in);
  } else if (IsParamName_Amplifier(in.upper, in.high, param, in.pos)) {
    constantExpected = false;
    index = ToByte_1(param);
    group(table.amplifier);
    qm::Skip(in);
  } else if (qm::Match(in, "EQUATION:") || qm::Match(in, "FORMULA:")) {
    constantExpected = false;
    op = table.equation;
    qm::Skip(in);
    if (!qm::ReadString(in, text, textHigh, false)) text[0] = '\0';
  } else if (qm::Match(in, "INPUT")) {
    constantExpected = false;
    op = table.input;
    qm::Skip(in);
    if (qm::Match(in, "TITLE=") && !qm::ReadString(in, text, textHigh, false)) text[0] = '\0';
  } else if (qm::Match(in, "BATCHCOMMVALUE")) {
    constantExpected = false;
    op = table.batch;
    qm::Skip(in);
  } else {
    const bool undefined = qm::Match(in, "UNDEFINED");
    if (undefined || in.line[in.pos] == '"') {
      constantExpected = false;
      group(table.item);
      if (!stop) {
        if (undefined) {
          // Passed with its separator, as a quoted item is, so that a copy item follows.
          text[0] = '\0';
          qm::Skip(in);
        } else if (qm::ReadString(in, text, textHigh, false)) {
          if (in.newerGeneration) qm::Remote.replaceNameByID(text, textHigh);
          qm::ToOwnNaming(text, textHigh);
        } else {
          text[0] = '\0';
          op = table.keep;
          stop = true;
        }
      }
    }
  }

  if (!stop && constantExpected) {
    double number = 0.0;
    if (qm::ReadReal(in, number))
      constant = number;
    else
      stop = true;
    qm::Skip(in);
  }
  return stop;
}

void ReadAmplifierPotentiostat_6(qm::EventLine& in, AmplifierParams& a) {
  const bool zorv = State_StimBase.HasZorv;
  if (qm::Match(in, "AMPL-1") || qm::Match(in, "DISK")) {
    if (zorv) {
      a.AmplSelect = 1;
      a.AmplNumber = 0;
    }
    qm::Skip(in);
  } else if (qm::Match(in, "AMPL-2") || qm::Match(in, "RING")) {
    if (zorv) {
      a.AmplSelect = 1;
      a.AmplNumber = 1;
    }
    qm::Skip(in);
  }
  static const char* const kModes[4] = {"STANDBY", "OCP", "POTENTIOSTATIC", "GALVANOSTATIC"};
  for (uint8_t mode = 0; mode < 4; ++mode) {
    if (qm::Match(in, kModes[mode])) {
      a.ModeGiven = 1;
      a.Mode = mode;
      qm::Skip(in);
      break;
    }
  }
  if (qm::Match(in, "SETOCP")) {
    a.SetOcp = 1;
    qm::Skip(in);
  }
  if (qm::Match(in, "I-INIT=") || qm::Match(in, "E-INIT=")) ReadGivenReal_3(in, a.Holding, a.HoldingGiven);
  if (qm::Match(in, "AUTORANGE")) {
    a.CFast = 1;
    qm::Skip(in);
  }
}

void ReadAmplifierPatch_7(qm::EventLine& in, AmplifierParams& a) {
  const int32_t probes = Settings_Setup.Probes;
  if (qm::Match(in, "FORALL")) {
    if (probes >= 1) a.AmplSelect = 2;
    qm::Skip(in);
  } else if (qm::Match(in, "AMPL-")) {
    int32_t n = 0;
    if (State_StimBase.HasZorv && ReadIntIn_2(in, 1, Settings_Setup.AmplBoards, n)) {
      a.AmplSelect = 1;
      a.AmplNumber = uint8_t(n - 1);
    }
    qm::Skip(in);
  }
  if (qm::Match(in, "C-FAST")) {
    a.CFast = 1;
    qm::Skip(in);
  }
  if (qm::Match(in, "C-SLOW/LEAK")) {
    a.CSlow = 1;
    a.Leak = 1;
    qm::Skip(in);
  } else if (qm::Match(in, "C-SLOW")) {
    a.CSlow = 1;
    a.Leak = 0;
    qm::Skip(in);
  }
  if (qm::Match(in, "VH=") || qm::Match(in, "IH=")) ReadGivenReal_3(in, a.Holding, a.HoldingGiven);
  a.ModeGiven = 0;
  struct Mode {
    const char* word;
    uint8_t mode;
  };
  // Every amplifier's words are understood, whichever amplifier is configured.
  static const Mode kModes[] = {{"WHOLECELL", 3}, {"INOUT", 0},   {"ONCELL", 1}, {"OUTOUT", 2},
                                {"CCLAMP", 4},    {"V-CLAMP", 1}, {"C-CLAMP", 0}};
  for (const Mode& m : kModes) {
    if (qm::Match(in, m.word)) {
      a.ModeGiven = 1;
      a.Mode = m.mode;
      qm::Skip(in);
      break;
    }
  }
  int32_t n = 0;
  if (qm::Match(in, "PROBE-")) {
    if (ReadIntIn_2(in, 1, probes, n)) {
      a.ProbeSelect = 1;
      a.ProbeNumber = uint8_t(n - 1);
    }
    qm::Skip(in);
  } else if (qm::Match(in, "POSITION-")) {
    if (ReadIntIn_2(in, 1, probes, n)) {
      a.ProbeSelect = 2;
      a.ProbeNumber = uint8_t(n - 1);
    }
    qm::Skip(in);
  } else if (qm::Match(in, "NEXTPOSITION")) {
    a.ProbeSelect = 3;
    a.ProbeNumber = 0;
    qm::Skip(in);
  }
  // Selecting among probes needs at least two of them.
  if (probes <= 1) {
    a.ProbeSelect = 0;
    a.ProbeNumber = 0;
  }
}

}  // namespace

namespace qm {

// ---- amplifier, filter, lock-in ----------------------------------------------------------

void ReadAmplifierParams(EventLine& in) {
  AmplifierParams& a = in.event->Params.Amplifier;
  if (Match(in, "TUNE")) {
    a.Tune = 1;
    Skip(in);
  }
  if (ProgramKind_StimBase == 2)
    ReadAmplifierPotentiostat_6(in, a);
  else
    ReadAmplifierPatch_7(in, a);
  if (Match(in, "AUTOFILTER=ON")) {
    a.AutoFilter = 1;
    Skip(in);
  } else if (Match(in, "AUTOFILTER=OFF")) {
    a.AutoFilter = 2;
    Skip(in);
  }
}

void ReadDigFilterParams(EventLine& in) {
  DigFilterParams& d = in.event->Params.DigFilter;
  for (;;) {
    SkipBlanks(in);
    // Buffer slots are named with an upper-case "B" only.
    const bool buffer = in.line[in.pos] == 'B';
    if (buffer) ++in.pos;
    int32_t slot = 0;
    if (!ReadInt32(in, slot) || slot < 1) return;
    if (buffer) slot += 32;
    if (slot > 36) return;
    Skip(in);
    double frequency = 0.0;
    if (!ReadReal(in, frequency)) return;
    d.FilterGiven[slot - 1] = 1;
    d.FilterValue[slot - 1] = float(frequency);
    Skip(in);
  }
}

void ReadLockInParams(EventLine& in) {
  LockInEventParams& l = in.event->Params.LockIn;
  if (Match(in, "CM-RANGE=")) ReadGivenReal_3(in, l.CmRange, l.CmGiven);
  if (Match(in, "GM-RANGE=")) ReadGivenReal_3(in, l.GmRange, l.GmGiven);
  if (Match(in, "GS-RANGE=")) ReadGivenReal_3(in, l.GsRange, l.GsGiven);
  if (Match(in, "WRITEON"))
    l.LockInWrite = 1;
  else if (Match(in, "WRITEOFF"))
    l.LockInWrite = 2;
  else
    l.LockInWrite = 0;
}

// ---- values ------------------------------------------------------------------------------

void ReadValueParams(EventLine& in) {
  ValueParams& v = in.event->Params.Value;
  // "User-10" before "User-1", which is its prefix.
  static const char* const kUserWords[10] = {"USER-10", "USER-2", "USER-3", "USER-4",
                                             "USER-5",  "USER-6", "USER-7", "USER-8",
                                             "USER-9",  "USER-1"};
  static const uint8_t kUserTargets[10] = {9, 1, 2, 3, 4, 5, 6, 7, 8, 0};
  bool found = false;
  for (int32_t i = 0; i < 10 && !found; ++i) {
    if (Match(in, kUserWords[i])) {
      v.ValueTarget = kUserTargets[i];
      found = true;
    }
  }
  int32_t n = 0;
  if (!found && Match(in, "VALUE-") && ReadIntIn_2(in, 1, 32, n)) {
    v.ValueTarget = uint8_t(n + 10);
    found = true;
  }
  if (!found) return;  // no target: the line changes nothing

  if (ReadOperation_5(in, ValueOperations, v.ValueOp, v.ValueSource, v.Value, v.ValueText,
                      int(sizeof v.ValueText) - 1))
    return;
  if (Match(in, "COPY"))
    v.CopyMode = 1;
  else if (Match(in, "ADD"))
    v.CopyMode = 2;
  else if (Match(in, "MULTIPLY"))
    v.CopyMode = 3;
  else {
    v.CopyMode = 0;
    return;
  }
  Skip(in);
  if (!Match(in, "TO")) {
    v.CopyMode = 0;
    return;
  }
  Skip(in);
  if (Match(in, "UNDEFINED")) {
    std::memset(v.CopyTarget, 0, sizeof v.CopyTarget);
  } else if (ReadString(in, v.CopyTarget, true)) {
    ToShortForm_4(in, v.CopyTarget);
  } else {
    std::memset(v.CopyTarget, 0, sizeof v.CopyTarget);
    v.CopyMode = 0;
  }
}

void ReadSetDacParams(EventLine& in) {
  SetDacParams& d = in.event->Params.SetDac;
  int32_t channel = 0;
  if (Match(in, "DA-") && ReadInt32(in, channel)) d.DacChannel = ToByte_1(channel);
  ReadOperation_5(in, DacOperations, d.DacOp, d.DacSource, d.DacValue, d.DacText,
                  int(sizeof d.DacText) - 1);
  // With no operation the channel is directly followed by ", scaled".
  SkipBlanks(in);
  if (in.line[in.pos] == ',') ++in.pos;
  d.Scaled = Match(in, "SCALED") ? 1 : 0;
}

void ReadWriteValueParams(EventLine& in) {
  ::WriteValueParams& w = in.event->Params.WriteValue;
  w.AsText = 0;
  w.LineFeed = 0;
  w.ToNotebook = 1;
  w.ToBatch = 0;
  w.ToAudit = 0;
  w.ToAlert = 0;
  auto flag = [&](const char* word, uint8_t& field, uint8_t value) {
    if (!Match(in, word)) return false;
    field = value;
    Skip(in);
    return true;
  };
  flag("TEXT", w.AsText, 1);
  if (Match(in, "TOBATCH")) {
    w.ToBatch = 1;
    w.ToNotebook = 0;
    Skip(in);
  } else if (Match(in, "TOBOTH")) {
    w.ToBatch = 1;
    w.ToNotebook = 1;
    Skip(in);
  } else {
    flag("BATCH", w.ToBatch, 1);
    flag("ALERT", w.ToAlert, 1);
    flag("NONOTE", w.ToNotebook, 0);
    flag("AUDIT", w.ToAudit, 1);
  }
  flag("LF", w.LineFeed, 1);
  if (ReadString(in, w.WriteLabel, false) && ReadString(in, w.WriteItem, true))
    ToShortForm_4(in, w.WriteItem);
}

// ---- digital output, window switch, command, launch --------------------------------------

void ReadSetOneDigParams(EventLine& in) {
  DigitalParams& d = in.event->Params.Digital;
  int32_t bit = 0;
  if (!Match(in, "DIG-") || !ReadInt32(in, bit)) return;
  d.DigBit = ToByte_1(bit);
  d.DigHigh = Match(in, "HIGH") ? 1 : 0;
}

void ReadSetAllDigParams(EventLine& in) {
  uint16_t word = 0;
  if (Set16_EncodeNext(in.line, in.high, in.pos, word))
    in.event->Params.Digital.DigWord = int16_t(word);
}

void ReadSwitchParams(EventLine& in) {
  // Read as written: targets are found whatever the case, and a name that is none is kept.
  char name[32] = "";
  if (!GetString_ProtEncode(in.protocol, in.event, in.pos, name, int(sizeof name) - 1, in.line,
                            in.high, in.lineNumber, false))
    return;
  SwitchParams& w = in.event->Params.Switch;
  std::memset(w.TargetName, 0, sizeof w.TargetName);
  w.TargetWindow = qm::Switcher.stringToTarget(name);
  // The switcher answers its first target for a name it does not have: a name that is not the
  // target's own is kept, so that the protocol keeps what it says and its run can name it.
  char found[40] = "";
  qm::Switcher.appendTarget(w.TargetWindow, found, int(sizeof found) - 1);
  if (name[0] != 0 && !EqualCap_Strings(found, std::string_view(name))) {
    w.TargetWindow = NoSwitchTarget;
    std::memcpy(w.TargetName, name, sizeof w.TargetName);
  }
}

// Command and Serial: the text runs to the end of the line, so it may hold quotes.
void ReadCommandParams(EventLine& in) {
  TextParams& t = in.event->Params.Text;
  if (Match(in, "UNDEFINED")) {
    std::memset(t.Text, 0, sizeof t.Text);
    return;
  }
  ReadString(in, t.Text, true);
  // Serial texts go to a device as they are; only macro lines have window names.
  if (in.event->Kind == ProtKind::Command) ToShortForm_4(in, t.Text);
}

void ReadLaunchParams(EventLine& in) {
  TextParams& t = in.event->Params.Text;
  if (Match(in, "UNDEFINED")) {
    std::memset(t.Text, 0, sizeof t.Text);
    std::memset(t.Text2, 0, sizeof t.Text2);
    return;
  }
  if (ReadString(in, t.Text, false)) ReadString(in, t.Text2, false);
}

// ---- solutions, photometry, camera -------------------------------------------------------

void ReadSolutionsParams(EventLine& in) {
  SolutionsParams& s = in.event->Params.Solutions;
  int32_t n = 0;
  s.IntGiven = 0;
  if (Match(in, "INT=")) {
    if (ReadInt32(in, n)) {
      s.IntSolution = n;
      s.IntGiven = 1;
    }
    Skip(in);
  }
  s.ExtGiven = 0;
  if (Match(in, "EXT=")) {
    if (ReadInt32(in, n)) {
      s.ExtSolution = n;
      s.ExtGiven = 1;
    }
    Skip(in);
  }
  s.SolSetGiven = 0;
  if (Match(in, "SET=")) {
    s.SolSetGiven = 1;
    // The string reader passes the separator after the text itself, so that the amplifier
    // item after it is still read.
    if (!ReadString(in, s.SolSetText, false)) Skip(in);
  }
  if (Match(in, "AMPL=") && ReadIntIn_2(in, 1, 8, n)) s.SolAmplifier = uint8_t(n - 1);
}

void ReadSolChangerParams(EventLine& in) {
  SolChangerParams& s = in.event->Params.SolChanger;
  if (Match(in, "SOLUTION=OFF")) {
    s.SolNumber = 0;
    Skip(in);
  } else if (Match(in, "SOLUTION=")) {
    int32_t n = 0;
    if (ReadInt32(in, n)) s.SolNumber = ToByte_1(n);
    Skip(in);
  }
  if (Match(in, "MARKER=")) {
    s.SetMarker = 1;
    ReadString(in, s.MarkerText, false);
  } else {
    s.SetMarker = 0;
  }
}

void ReadPhotometryParams(EventLine& in) {
  PhotometryParams& p = in.event->Params.Photometry;
  if (Match(in, "SETREST")) {
    p.SetRest = 1;
    Skip(in);
  }
  if (Match(in, "REST=")) ReadGivenReal_3(in, p.Rest, p.RestGiven);
  if (Match(in, "WAVEL=")) ReadGivenReal_3(in, p.Wavelength, p.WavelengthGiven);
  if (Match(in, "SPEED=")) {
    int32_t speed = 0;
    p.SpeedGiven = ReadInt32(in, speed) ? 1 : 0;
    if (p.SpeedGiven != 0) p.Speed = speed;
    Skip(in);
  }
  if (Match(in, "CLOSE"))
    p.ShutterClose = 1;
  else if (Match(in, "OPEN"))
    p.ShutterOpen = 1;
}

void ReadPemvarParams(EventLine& in) {
  PemvarParams& p = in.event->Params.Pemvar;
  double number = 0.0;
  int32_t n = 0;
  if (Match(in, "EXPOSURE=")) {
    p.ExposureGiven = 1;
    if (ReadReal(in, number)) p.Exposure = number;
    Skip(in);
  }
  if (Match(in, "BIN=")) {
    p.BinningGiven = 1;
    if (ReadInt32(in, n)) p.Binning = ToByte_1(n);
    Skip(in);
  }
  if (Match(in, "ACTION=")) {
    if (ReadInt32(in, n)) p.CamAction = ToByte_1(n);
    Skip(in);
  }
  const uint8_t action = p.CamAction;
  if ((action == 1 || action == 4) && Match(in, "FORMAT=")) {
    p.FormatGiven = 1;
    if (ReadInt32(in, n)) p.SnapFormat = ToByte_1(n);
    Skip(in);
  }
  if (action == 6 && Match(in, "FPS=")) {
    p.FpsGiven = 1;
    if (ReadReal(in, number)) p.Fps = number;
    Skip(in);
  }
  if ((action == 1 || action == 4 || action == 6) && Match(in, "FILE="))
    ReadString(in, p.CamFile, true);
}

}  // namespace qm
