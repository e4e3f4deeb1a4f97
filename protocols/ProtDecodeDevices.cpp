// protocols/ProtDecodeDevices.cpp
// Parameter text of the device kinds: Amplifier, DigFilter, LockIn; the value kinds Value,
// SetDAC, WriteValue; SetOneDig, SetAllDig, Switch, Command, Serial, Launch; Solutions,
// SolChanger, Photometry, Pemvar.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Amplifier.h"
#include "ControlLink.h"
#include "Decode.h"
#include "ProtDecode.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"

namespace qm {

// The six numbers in braces are the codes with a constant operand, in the order of kOperatorWords:
// Value code 2 sits at k = 2 and writes DEC, while DAC code 2 sits at k = 3 and writes MUL. The
// starts spaced five apart (7, 12, 17, 22) open the operand groups tested by InGroup_1, one code
// per operator from "=" to DIV. Ranges must not overlap, because AppendOperation_2 takes the first
// match. The -1 entries of the DAC table mark operators without a code; no uint8_t code can equal
// them.
const OperationTable ValueOperations = {{0, 1, 2, 3, 4, 5}, 6, 7, 12, 17, 22, 27, 28, 29};
// The DAC table has no constant decrement or division.
const OperationTable DacOperations = {{0, 1, -1, 2, -1, 3}, 4, 5, 10, 15, 20, 25, 26, 27};

}  // namespace qm

namespace {

// Operator words by k (0 "=", 1 INC, 2 DEC, 3 MUL, 4 DIV) and 5 for the constant remainder.
const char* const kOperatorWords[6] = {" = ", " INC ", " DEC ", " MUL ", " DIV ", " MOD "};

// The title the editor gives an input box without a title of its own.
constexpr const char* kDefaultInputTitle = "-- title --";

// Voltages below this are written, and kept, as 0.
constexpr double kSmallestVoltage = 0.0001;

// True for the five codes of one operand group. The distance from first is then the index into
// kOperatorWords, 0 to 4, so MOD is out of reach for groups. With first = 7 the group is 7 to 11,
// and code 9 gives index 2, DEC.
bool InGroup_1(uint8_t code, uint8_t first) {
  return code >= first && code <= first + 4;
}

// The operator and operand of a Value or SetDAC event; nothing for "keep" and unknown codes.
void AppendOperation_2(const qm::OperationTable& table, uint8_t code, const char* text,
                       std::size_t textCapacity, uint8_t index, double constant,
                       const char* unit, char* line, int high, bool fileForm) {
  // Constant operands are looked up by search, not by subtraction, since a table may lack
  // operators and its codes then close up: DAC code 3 is found at k = 5 and writes MOD. The unit
  // is applied to constants alone.
  for (int k = 0; k < 6; ++k) {
    if (table.constant[k] == code) {
      qm::AppendText(line, high, kOperatorWords[k]);
      DecodeToEngineering_4(constant, line, high, 8, unit);
      return;
    }
  }
  // For an item operand, text holds the item's name. An empty name becomes the bare word
  // UNDEFINED, without the quotes that a real name gets.
  if (InGroup_1(code, table.item)) {
    qm::AppendText(line, high, kOperatorWords[code - table.item]);
    if (text[0] == '\0')
      qm::AppendText(line, high, "UNDEFINED");
    else
      qm::AppendQuoted(line, high, text, textCapacity);
  } else if (InGroup_1(code, table.amplifier)) {
    qm::AppendText(line, high, kOperatorWords[code - table.amplifier]);
    // The operator word already ends in a blank, so this operand stands after two blanks. The user
    // value and analysis branches space theirs the same way.
    qm::AppendText(line, high, " ");
    AppendParamName_Amplifier(index, line, high);
  } else if (InGroup_1(code, table.userValue)) {
    qm::AppendText(line, high, kOperatorWords[code - table.userValue]);
    qm::AppendText(line, high, " ");
    AppendValueName_3(index, line, high, fileForm);
  } else if (InGroup_1(code, table.analysis)) {
    qm::AppendText(line, high, kOperatorWords[code - table.analysis]);
    qm::AppendText(line, high, " Analysis-");
    // Analysis numbers are stored from 0 and shown from 1, so index 0 reads Analysis-1.
    qm::AppendInteger(line, high, index + 1);
  } else if (code == table.equation) {
    // The file form marks the text with the word equation and quotes it, which keeps it apart from
    // the other operands; the display form shows the bare expression.
    if (fileForm) {
      qm::AppendText(line, high, " = equation: ");
      qm::AppendQuoted(line, high, text, textCapacity);
    } else {
      qm::AppendText(line, high, " = ");
      qm::AppendField(line, high, text, textCapacity);
    }
  } else if (code == table.input) {
    qm::AppendText(line, high, " = Input");
    // A title is written if it is neither empty nor the editor's default, so an input without a
    // title of its own stays the plain word Input. The length passed leaves out the last byte of
    // the field.
    if (text[0] != '\0' &&
        !EqualCap_Strings(text, int(textCapacity) - 1, std::string_view(kDefaultInputTitle))) {
      qm::AppendText(line, high, ", title=");
      qm::AppendQuoted(line, high, text, textCapacity);
    }
  } else if (code == table.batch) {
    qm::AppendText(line, high, " = BatchCommValue");
  }
}

// Patch-clamp recording modes: a Galdo amplifier knows current clamp (0) and voltage clamp;
// the other amplifiers name the patch configurations.
const char* PatchModeWord_3(uint8_t mode) {
  // The same mode number means different things per amplifier: mode 0 is C-Clamp on a Galdo but
  // InOut elsewhere. On a Galdo all non-zero modes read as V-Clamp; elsewhere modes above 4 read
  // as WholeCell, which also keeps the index inside the array.
  if (Settings_Setup.ActiveAmpl == 0) return mode == 0 ? "C-Clamp, " : "V-Clamp, ";
  static const char* const kWords[5] = {"InOut, ", "OnCell, ", "OutOut, ", "WholeCell, ",
                                        "CClamp, "};
  return mode <= 4 ? kWords[mode] : "WholeCell, ";
}

// A holding is a current in current clamp: mode 0 on a Galdo, mode 4 on the others.
bool HoldingIsCurrent_4(uint8_t mode) {
  return Settings_Setup.ActiveAmpl == 0 ? mode == 0 : mode == 4;
}

// Takes the holding by reference and stores the cleaned value back, so writing the text can change
// the event: 0.00005 V becomes 0, while -0.0002 V stays.
void AppendVoltage_5(char* line, int high, const char* word, double& holding) {
  // The negated comparison also catches a NaN, which fails every ordered comparison and so is
  // replaced by 0; a plain "less than" test would let it through.
  if (!(std::fabs(holding) >= kSmallestVoltage)) holding = 0.0;
  qm::AppendText(line, high, word);
  DecodeToEngineering_4(holding, line, high, 8, "V");
}

// Amplifier text for program kind 2. Each item brings its own trailing ", ", and
// WriteAmplifierParams strips the last one after adding its filter items.
void AppendAmplifierPotentiostat_6(AmplifierParams& a, char* line, int high) {
  if (State_StimBase.HasZorv && a.AmplSelect == 1)
    qm::AppendText(line, high, a.AmplNumber == 0 ? "Ampl-1, " : "Ampl-2, ");
  if (a.ModeGiven != 0) {
    static const char* const kWords[4] = {"Standby, ", "OCP, ", "Potentiostatic, ",
                                          "Galvanostatic, "};
    // A mode above 3 has no word here and is left out, unlike PatchModeWord_3, which falls back to
    // a default word.
    if (a.Mode <= 3) qm::AppendText(line, high, kWords[a.Mode]);
  }
  if (a.SetOcp != 0) qm::AppendText(line, high, "SetOCP, ");
  if (a.HoldingGiven != 0) {
    if (a.Mode == 1) {
      qm::AppendText(line, high, "I-init= ");
      DecodeToEngineering_4(a.Holding, line, high, 8, "A");
    } else {
      AppendVoltage_5(line, high, "E-init= ", a.Holding);
    }
    qm::AppendText(line, high, ", ");
  }
  // The CFast field carries the AutoRange flag in this program kind; AppendAmplifierPatch_7 writes
  // the same field as C-fast.
  if (a.CFast != 0) qm::AppendText(line, high, "AutoRange, ");
}

// Amplifier text for program kinds 0 and 1, with the same trailing ", " after each item. The probe
// items and ForAll depend on at least one probe being set up, so the same event can read
// differently under other settings.
void AppendAmplifierPatch_7(AmplifierParams& a, char* line, int high) {
  const bool selector = Settings_Setup.Probes >= 1;
  if (selector && a.AmplSelect == 2) {
    qm::AppendText(line, high, "ForAll, ");
  } else if (State_StimBase.HasZorv && a.AmplSelect == 1) {
    qm::AppendText(line, high, "Ampl-");
    qm::AppendInteger(line, high, a.AmplNumber + 1);
    qm::AppendText(line, high, ", ");
  }
  if (a.CFast != 0) qm::AppendText(line, high, "C-fast, ");
  // Leak is a modifier of C-slow: without CSlow set, a Leak flag leaves no trace in the text.
  if (a.CSlow != 0) qm::AppendText(line, high, a.Leak != 0 ? "C-slow/leak, " : "C-slow, ");
  if (a.HoldingGiven != 0) {
    // The stored mode decides between current and voltage even when ModeGiven is 0 and no mode
    // word follows. On a Galdo, mode 0 gives Ih in A and mode 1 gives Vh in V.
    if (HoldingIsCurrent_4(a.Mode)) {
      qm::AppendText(line, high, "Ih= ");
      DecodeToEngineering_4(a.Holding, line, high, 8, "A");
    } else {
      AppendVoltage_5(line, high, "Vh= ", a.Holding);
    }
    qm::AppendText(line, high, ", ");
  }
  if (a.ModeGiven != 0) qm::AppendText(line, high, PatchModeWord_3(a.Mode));
  if (selector) {
    // Selections 1 and 2 carry a number, stored from 0 and written from 1; selection 3 is relative
    // and is written without one. Other values write nothing.
    const char* word = a.ProbeSelect == 1 ? "Probe-" : a.ProbeSelect == 2 ? "Position-" : nullptr;
    if (word != nullptr) {
      qm::AppendText(line, high, word);
      qm::AppendInteger(line, high, a.ProbeNumber + 1);
      qm::AppendText(line, high, ", ");
    } else if (a.ProbeSelect == 3) {
      qm::AppendText(line, high, "NextPosition, ");
    }
  }
}

}  // namespace

namespace qm {

// ---- amplifier, filter, lock-in ----------------------------------------------------------

void WriteAmplifierParams(ProtocolEventRecord& event, char* line, int high, bool) {
  // The reference is not const because AppendVoltage_5 may set a tiny holding to 0 in the event
  // itself.
  AmplifierParams& a = event.Params.Amplifier;
  AppendText(line, high, ": ");
  if (a.Tune != 0) AppendText(line, high, "Tune, ");
  // Program kinds other than 0, 1 and 2 get just the Tune and AutoFilter items.
  if (ProgramKind_StimBase == 2)
    AppendAmplifierPotentiostat_6(a, line, high);
  else if (ProgramKind_StimBase <= 1)
    AppendAmplifierPatch_7(a, line, high);
  // AutoFilter has three states: 1 and 2 are written as On and Off, and any other value leaves the
  // item out, meaning no change is spelled in the text.
  if (a.AutoFilter == 1) AppendText(line, high, "AutoFilter=On, ");
  if (a.AutoFilter == 2) AppendText(line, high, "AutoFilter=Off, ");
  StripComma_5(line, high);
}

void WriteDigFilterParams(ProtocolEventRecord& event, char* line, int high, bool) {
  const DigFilterParams& d = event.Params.DigFilter;
  AppendText(line, high, ": ");
  bool first = true;
  // Slots count from 1 while the arrays count from 0, hence slot - 1 in both lookups. Slot 5 is
  // written as "5:" and slot 34 as "B2:", each followed by its value.
  for (int32_t slot = 1; slot <= 36; ++slot) {
    if (d.FilterGiven[slot - 1] == 0) continue;
    // The comma goes in front of each entry but the first, so there is no trailing comma to strip.
    if (!first) AppendText(line, high, ",");
    first = false;
    // Slots 33..36 are the trace buffers B1..B4.
    if (slot > 32) AppendText(line, high, "B");
    AppendInteger(line, high, slot > 32 ? slot - 32 : slot);
    AppendText(line, high, ":");
    DecodeToEngineering_4(d.FilterValue[slot - 1], line, high, 8, "");
  }
}

void WriteLockInParams(ProtocolEventRecord& event, char* line, int high, bool) {
  const LockInEventParams& l = event.Params.LockIn;
  AppendText(line, high, ": ");
  // Gathers the three ranges as flag, word and value so that one loop writes them in a fixed
  // order. The values are copies, and the event is not changed.
  const struct {
    uint8_t given;
    const char* word;
    double range;
  } ranges[3] = {{l.CmGiven, "CM-range=", l.CmRange},
                 {l.GmGiven, "GM-range=", l.GmRange},
                 {l.GsGiven, "GS-range=", l.GsRange}};
  for (const auto& r : ranges) {
    if (r.given == 0) continue;
    AppendText(line, high, r.word);
    DecodeToEngineering_4(r.range, line, high, 8, "");
    AppendText(line, high, ", ");
  }
  // The write state comes last and has no comma of its own. When it is absent, the separator left
  // by the last range has to be stripped instead.
  if (l.LockInWrite == 2)
    AppendText(line, high, "WriteOFF");
  else if (l.LockInWrite == 1)
    AppendText(line, high, "WriteON");
  else
    StripComma_5(line, high);
}

// ---- values ------------------------------------------------------------------------------

void WriteValueParams(ProtocolEventRecord& event, char* line, int high, bool fileForm) {
  const ValueParams& v = event.Params.Value;
  const OperationTable& table = ValueOperations;
  AppendText(line, high, ": ");
  // Targets 0 to 9 are user parameters, looked up and shown from 1; targets 11 to 42 are values 0
  // to 31. Target 10 and targets above 42 write no name.
  if (v.ValueTarget <= 9) {
    const ParamDescriptor* param = Settings_Setup.UserParamAt(v.ValueTarget + 1);
    // The file form uses the number, such as User-1 for target 0, even when a name is set, so the
    // written text does not depend on the names in the current settings.
    if (!fileForm && param != nullptr && param->Name[0] != '\0') {
      AppendField(line, high, param->Name);
    } else {
      AppendText(line, high, "User-");
      AppendInteger(line, high, v.ValueTarget + 1);
    }
  } else if (v.ValueTarget >= 11 && v.ValueTarget <= 42) {
    AppendValueName_3(v.ValueTarget - 11, line, high, fileForm);
  }
  const bool keep = v.ValueOp == table.keep || v.ValueOp > table.batch;
  if (keep) {
    // The word keep appears when there is nothing else to say. If a copy follows, it stands right
    // after the target: target 0 with CopyMode 1 reads as User-1 copy to, then the name.
    if (v.CopyMode == 0) AppendText(line, high, " keep");
  } else {
    // The size is passed along because ValueText arrives in AppendOperation_2 as a bare pointer,
    // from which the capacity can no longer be found.
    AppendOperation_2(table, v.ValueOp, v.ValueText, sizeof v.ValueText, v.ValueSource, v.Value,
                      "", line, high, fileForm);
  }
  if (v.ValueOp != table.keep && v.CopyMode != 0) AppendText(line, high, ",");
  static const char* const kCopyWords[4] = {"", " copy", " add", " multiply"};
  // CopyMode indexes the words directly; entry 0 is a filler for no copy, and the range test keeps
  // larger modes from reading past the array.
  if (v.CopyMode >= 1 && v.CopyMode <= 3) {
    AppendText(line, high, kCopyWords[v.CopyMode]);
    if (v.CopyTarget[0] == '\0') {
      AppendText(line, high, " to UNDEFINED");
    } else {
      AppendText(line, high, " to ");
      AppendQuoted(line, high, v.CopyTarget);
    }
  }
}

void WriteSetDacParams(ProtocolEventRecord& event, char* line, int high, bool fileForm) {
  SetDacParams& d = event.Params.SetDac;
  AppendText(line, high, ": DA-");
  AppendInteger(line, high, d.DacChannel);
  // Codes 0 to 3 are the constant operations of DacOperations; for other codes DacValue is not
  // used as operand and is left alone. The cleaning must come before the call, which receives the
  // value as a copy.
  if (d.DacOp <= 3 && !(std::fabs(d.DacValue) >= kSmallestVoltage)) d.DacValue = 0.0;
  AppendOperation_2(DacOperations, d.DacOp, d.DacText, sizeof d.DacText, d.DacSource, d.DacValue,
                    "V", line, high, fileForm);
  if (d.Scaled != 0) AppendText(line, high, ", scaled");
}

void WriteWriteValueParams(ProtocolEventRecord& event, char* line, int high, bool fileForm) {
  // The leading :: is needed because the function WriteValueParams of this namespace hides the
  // global type of the same name.
  const ::WriteValueParams& w = event.Params.WriteValue;
  AppendText(line, high, ": ");
  if (w.AsText != 0) AppendText(line, high, "Text, ");
  if (w.ToBatch != 0) AppendText(line, high, "Batch, ");
  if (w.ToAlert != 0) AppendText(line, high, "Alert, ");
  // The notebook flag is written in the negative: the text names the exception, and an event that
  // does go to the notebook carries no word for it.
  if (w.ToNotebook == 0) AppendText(line, high, "NoNote, ");
  if (w.ToAudit != 0) AppendText(line, high, "Audit, ");
  // The display form drops LF when nothing goes to the notebook; the file form keeps it, so the
  // stored flag is not lost from the text.
  if (w.LineFeed != 0 && (w.ToNotebook != 0 || fileForm)) AppendText(line, high, "LF, ");
  AppendQuoted(line, high, w.WriteLabel);
  AppendText(line, high, ", ");
  AppendQuoted(line, high, w.WriteItem);
}

// ---- digital output, window switch, launch -----------------------------------------------

void WriteSetOneDigParams(ProtocolEventRecord& event, char* line, int high, bool) {
  const DigitalParams& d = event.Params.Digital;
  AppendText(line, high, ": Dig-");
  AppendInteger(line, high, d.DigBit);
  AppendText(line, high, d.DigHigh != 0 ? " high" : " low");
}

void WriteSetAllDigParams(ProtocolEventRecord& event, char* line, int high, bool) {
  // The word has 16 bits, so the highest bit is held to 0 to 15 and the count to 1 to 16. A
  // MaxDigitalBit of 7 writes 8 bits.
  const int32_t bits = std::clamp<int32_t>(State_StimBase.MaxDigitalBit, 0, 15) + 1;
  AppendText(line, high, ": ");
  Set16_Decode(uint16_t(event.Params.Digital.DigWord), line, high, bits, bits);
}

void WriteSwitchParams(ProtocolEventRecord& event, char* line, int high, bool fileForm) {
  const SwitchParams& w = event.Params.Switch;
  // Opens the quote that the last line of this method closes; both depend on fileForm and must be
  // changed together.
  AppendText(line, high, fileForm ? ": \"" : " to ");
  // A name that named no window when it was read is written as it was read.
  if (w.TargetWindow == NoSwitchTarget)
    AppendField(line, high, w.TargetName);
  else
    qm::Switcher.appendTarget(w.TargetWindow, line, high);
  if (fileForm) AppendText(line, high, "\"");
}

void WriteLaunchParams(ProtocolEventRecord& event, char* line, int high, bool) {
  const TextParams& t = event.Params.Text;
  // Without a first text the second one is not written either, even if it is set.
  if (t.Text[0] == '\0') {
    AppendText(line, high, ": UNDEFINED");
    return;
  }
  AppendText(line, high, ": ");
  AppendQuoted(line, high, t.Text);
  AppendText(line, high, ", ");
  AppendQuoted(line, high, t.Text2);
}

// ---- solutions, photometry, camera -------------------------------------------------------

void WriteSolutionsParams(ProtocolEventRecord& event, char* line, int high, bool) {
  const SolutionsParams& s = event.Params.Solutions;
  AppendText(line, high, ":");
  bool first = true;
  // Puts the comma before each item but the first; the words bring their own leading blank. Int 3
  // and Ext 4 give ": Int=3, Ext=4". The captured flag first is shared by all calls, so the order
  // of the calls is the order in the text.
  auto item = [&](const char* word) {
    if (!first) AppendText(line, high, ",");
    first = false;
    AppendText(line, high, word);
  };
  if (s.IntGiven != 0) {
    item(" Int=");
    AppendInteger(line, high, s.IntSolution);
  }
  if (s.ExtGiven != 0) {
    item(" Ext=");
    AppendInteger(line, high, s.ExtSolution);
  }
  if (s.SolSetGiven != 0) {
    item(" Set=");
    AppendQuoted(line, high, s.SolSetText);
  }
  // Each amplifier has its own pair of solutions.
  if (Settings_Setup.ShowSol == 2 && State_StimBase.HasZorv) {
    item(" Ampl=");
    AppendInteger(line, high, s.SolAmplifier + 1);
  }
}

void WriteSolChangerParams(ProtocolEventRecord& event, char* line, int high, bool) {
  const SolChangerParams& s = event.Params.SolChanger;
  AppendText(line, high, ": Solution=");
  // Solution 0 stands for off and is not a solution number.
  if (s.SolNumber == 0)
    AppendText(line, high, "off");
  else
    AppendInteger(line, high, s.SolNumber);
  if (s.SetMarker != 0) {
    AppendText(line, high, ", Marker=");
    AppendQuoted(line, high, s.MarkerText);
  }
}

// The items end in ", " and the shutter word, which comes last, does not; the stripping at the end
// is therefore needed just when no shutter word is written.
void WritePhotometryParams(ProtocolEventRecord& event, char* line, int high, bool) {
  const PhotometryParams& p = event.Params.Photometry;
  AppendText(line, high, ":");
  if (p.SetRest != 0) AppendText(line, high, " SetRest, ");
  if (p.RestGiven != 0) {
    AppendText(line, high, " Rest= ");
    DecodeToEngineering_4(p.Rest, line, high, 8, "");
    AppendText(line, high, ", ");
  }
  if (p.WavelengthGiven != 0) {
    AppendText(line, high, "Wavel= ");
    DecodeToEngineering_4(p.Wavelength, line, high, 8, "");
    AppendText(line, high, ", ");
  }
  if (p.SpeedGiven != 0) {
    AppendText(line, high, "Speed= ");
    AppendInteger(line, high, p.Speed);
    AppendText(line, high, ", ");
  }
  // Closing the shutter wins over opening it.
  if (p.ShutterClose != 0)
    AppendText(line, high, "Close");
  else if (p.ShutterOpen != 0)
    AppendText(line, high, "Open");
  else
    StripComma_5(line, high);
}

void WritePemvarParams(ProtocolEventRecord& event, char* line, int high, bool) {
  const PemvarParams& p = event.Params.Pemvar;
  AppendText(line, high, ":");
  if (p.ExposureGiven != 0) {
    AppendText(line, high, " Exposure= ");
    DecodeToEngineering_4(p.Exposure, line, high, 8, "");
    AppendText(line, high, ", ");
  }
  if (p.BinningGiven != 0) {
    AppendText(line, high, " Bin= ");
    AppendInteger(line, high, p.Binning);
    AppendText(line, high, ", ");
  }
  const uint8_t action = p.CamAction;
  if (action != 0) {
    AppendText(line, high, " Action= ");
    AppendInteger(line, high, action);
    AppendText(line, high, ", ");
    // The format belongs to actions 1 and 4 and the frame rate to action 6. A value given for
    // another action stays in the event but does not show in the text.
    if ((action == 1 || action == 4) && p.FormatGiven != 0) {
      AppendText(line, high, " Format= ");
      AppendInteger(line, high, p.SnapFormat);
      AppendText(line, high, ", ");
    }
    if (action == 6 && p.FpsGiven != 0) {
      AppendText(line, high, " FPS= ");
      DecodeToEngineering_4(p.Fps, line, high, 8, "");
      AppendText(line, high, ", ");
    }
  }
  // Snapshots and videos are stored under a file name.
  if (action == 1 || action == 4 || action == 6) {
    AppendText(line, high, "File=");
    AppendQuoted(line, high, p.CamFile);
  }
}

}  // namespace qm
