// windows/IOControls.cpp
// The "I/O Control" window: its record, items, layout, construction and rebuild, the DA and
// digital outputs, the inputs, parameter rows and refresh, and the solution lists.
#include "IOControls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "Alert.h"
#include "Amplifier.h"
#include "CopyToClipboard.h"
#include "DialogUt.h"
#include "GapFree.h"
#include "ITC.h"
#include "ITCBase.h"
#include "Lookups.h"
#include "ModDialogIcons.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "Monitor.h"
#include "OnlineRun.h"
#include "ProtRun.h"
#include "SerialDialog.h"
#include "SettingsRecord.h"
#include "SolFile.h"
#include "SolutionFile.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "TreeTools.h"
#include "WindowsHooks.h"
#include "Zorvn.h"

// Builds and runs one dialog window that shows the interface's digital and DA outputs, its inputs,
// parameter rows and solution numbers. The settings decide which sections exist: ComputeHeight
// adds up their height, FillDialog_43 places the items, CreateLists_44 makes the lists, and
// FillProcs_47 and Limits_45 bind and format what was placed. A user's entry runs an item
// procedure, which writes to the hardware and to the shared settings, state record or digitizer
// table; the exported set and update functions bring changes from elsewhere into the window.
// Refresh compares values with the ones last shown, so that unchanged items are not redrawn.
// InitModule_IOControls must run before the first Initialize_IOControls, because it clears the
// dialog record.
DialogRecord Dialog_IOControls;

namespace qm {
namespace {
// Without replacements, hardware access is allowed unless gap-free acquisition runs, the switch
// list stays empty and toOsci reports false. Each member is callable, so callers need no null
// test.
constexpr IOControlsFrameHooks kFrameDefaults{
    .allowHardwareAccess = [] { return !IsAcquiring_GapFree(); },
    .createSwitchList = [](DialogRecord*, int32_t) {},
    .listSwitch = [](int32_t) {},
    .toOsci = [] { return false; },
};
}  // namespace
// Replaceable hooks into the surrounding program; ResetIOControlsFrame puts the defaults back as a
// whole.
IOControlsFrameHooks IOControlsFrame = kFrameDefaults;
void ResetIOControlsFrame() { IOControlsFrame = kFrameDefaults; }
}  // namespace qm

namespace {

// ---- items ----------------------------------------------------------------------------------

enum : int32_t {
  // Channel items are reached by adding an index to the first number: DA 2 is 13 + 2 = 15, AD 5 is
  // 22 + 5 = 27. A parameter row takes two numbers, the value and then its label, so the scale of
  // AD 3 is 114 + 2 * 3 = 120 and its label 121. A number inserted inside such a range would shift
  // the others onto the wrong item.
  kSerial = 1, kSerialConfig, kSerialSend, kSerialH, kDigClear, kDigBitsOUT, kDigWordOUT, kDigIN,
  kDigMode, kDigLabel, kDigOutH, kDigInH, kDac0 = 13, kDacsH = 21, kAD0 = 22, kADH = 38,
  kValue1 = 39, kValueH1 = 71, kValuesH = 104, kSolAmpl, kIntSolList, kExtSolList, kIntSol,
  kIntSolH, kExtSol, kExtSolH, kCurrentGain = 112, kAdScale0 = 114, kUser1 = 146,
  kBandwidth = 166, kLockInExtPhase = 168, kTemperature = 170, kCSlow = 172, kRSeries = 174,
  kRsValue = 176, kGLeak = 178, kCellPotential = 180, kPipettePressure = 182,
  kPipetteResistance = 184, kSealResistance = 186, kRMSNoise = 188, kWindowSwitch = 190
};
// Equals the highest item number, kWindowSwitch. A new item beyond it needs a larger count, since
// the item table is sized from this value.
constexpr int16_t kItemCount = 190;
constexpr int16_t kWidth = 239;
constexpr int16_t kVersion = 900;
constexpr int16_t kX0 = 5;
constexpr int32_t kSwitchEntry = 73;
constexpr uint8_t kMacro = 1, kNoMacro = 0;
constexpr uint8_t kFixed = 1, kScientific = 2, kEngineering = 3;
// The largest single-precision number, used as the bound for fields that have no practical limit.
constexpr double kHuge = 3.402823466385288e38;
// Entries 1 to 30 show the solution at the same position in the base. Entry 31 is special: it can
// also show a solution from further down the base, or "undefined".
constexpr int32_t kListEntries = 31;

// Item numbers start at 1, hence one slot more than there are items.
DialogItem* Items_1[kItemCount + 1];
// The solution number that entry 31 of the internal list stands for. When the user picks entry 31,
// this number is looked up, because the entry's position does not identify the solution.
int32_t LastIntSolEntry_3 = 0;
int32_t LastExtSolEntry_4 = 0;
// Must be computed before the layout runs, since FillDialog_43 places the window switch from it.
int32_t DialogHeight_5 = 300;
int32_t MaxInDigits_6 = 16;
// The bits of the 16-bit output word that this window may change; DigitalOutput carries the other
// bits over from the recorded word. Limits_45 derives it from the highest output bit.
uint16_t LowMask_7 = 255;
// Kept apart from the item, so that a rebuilt window gets the same enabled state for "DigMode".
bool SingleBitEnabled_8 = true;
uint8_t SolAmpl_9 = 0;        // the amplifier whose solution numbers are shown
uint8_t IntSolChoice_10 = 0;  // the lists' chosen entries, from 0
uint8_t ExtSolChoice_11 = 0;
// The numbers of the items drawn through Redraw, in order and with repeats, until TakeRedrawn
// hands them out and empties the list.
std::vector<int32_t> Redrawn_12;

DialogRecord* D() { return &Dialog_IOControls; }
DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(D(), n); }
SettingsRecord& S() { return Settings_Setup; }
StateRecord& St() { return State_StimBase; }
bool Open() { return D()->Open; }
bool Selecting() { return GetSelectionMode_ModDialog() == kStillSelecting; }
// The layout places just the items the settings ask for, so this test comes before an item is
// bound, formatted or redrawn.
bool Present(int32_t n) {
  const DialogItem* i = Item(n);
  return i != nullptr && i->Kind != kNotKnownItem && i->Visible;
}

bool AnalysisOnly() { return ProgramKind_StimBase == AnalysisKind_StimBase; }
bool PatchKind() { return ProgramKind_StimBase == 0 || ProgramKind_StimBase == 1; }
bool InternalSolutions() { return ProgramKind_StimBase != PotentiostatKind_StimBase; }
// Limited to 8 because the window has eight DA items and the code indexes eight table entries.
// OutputStep tests against the unclamped count.
int32_t DacCount() { return std::clamp(NumberDacChannels_ITCBase, 0, 8); }
int32_t AdcCount() { return std::clamp(NumberAdcChannels_ITCBase, 0, 16); }
bool AdcShown(int32_t c) { return (S().ShowAdcs & (1u << c)) != 0; }

// Does nothing for a closed window or an item that is not placed, so callers may ask for a redraw
// without testing first.
void Redraw(int32_t n) {
  if (!Open() || !Present(n)) return;
  UpdateItem_ModDialog(D(), n);
  Redrawn_12.push_back(n);
}

void Alert(std::string_view line) { WriteAlertLine_TermIO(line); }

// ---- the parameter rows -----------------------------------------------------------------------

struct Row {
  // Points into the settings record, so a change made through a row changes the settings
  // themselves.
  ParamDescriptor* param;
  // The number of the value item; the label is the next number.
  int32_t item;
  std::string id;
  // Null means that the parameter's own Unit field is used; an empty string means no unit.
  const char* unit;
};

// Gives the ten separately named fields an index. k must be 0 to 9, as it is not tested here.
ParamDescriptor* UserParam(int32_t k) {
  ParamDescriptor* users[] = {&S().UserParam1, &S().UserParam2, &S().UserParam3,
                              &S().UserParam4, &S().UserParam5, &S().UserParam6,
                              &S().UserParam7, &S().UserParam8, &S().UserParam9,
                              &S().UserParam10};
  return users[k];
}

std::string WithoutBlanks(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

// The text arrays have a fixed size, and the length search stops at that size, so a completely
// filled array without a closing zero is read correctly.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// The name is cut to 31 characters including the 6 of " Scale", so at most 25 characters of the
// channel's own name leave the suffix whole.
std::string AdScaleName(int32_t n) {
  std::string name = Field(S().AdcTheo[n].Name, sizeof S().AdcTheo[n].Name) + " Scale";
  if (name.size() > 31) name.resize(31);
  return name;
}

// The rows in the window's order, without the current gain (placed after the AD scales).
// `named`: with the rows' names, which only the window's making needs (not a refresh).
std::vector<Row> AdScaleRows(bool named = true) {
  std::vector<Row> rows;
  for (int32_t n = 0; n < 16; ++n)
    rows.push_back({&S().AdcTheo[n], kAdScale0 + 2 * n,
                    named ? WithoutBlanks(AdScaleName(n)) : std::string(), " V/V"});
  return rows;
}

std::vector<Row> UserRows(bool named = true) {
  std::vector<Row> rows;
  for (int32_t k = 0; k < 10; ++k) {
    ParamDescriptor* p = UserParam(k);
    rows.push_back({p, kUser1 + 2 * k, named ? "User_" + std::to_string(k + 1) : std::string(),
                    nullptr});
  }
  return rows;
}

// The potentiostat kind reuses two patch parameters under other names: CellPotential becomes "OCP"
// and SealResistance becomes "ElectrodeArea". Code that handles these items must therefore look at
// the program kind too. Kinds that are neither potentiostat nor patch get no rows here.
std::vector<Row> KindRows() {
  SettingsRecord& s = S();
  if (ProgramKind_StimBase == PotentiostatKind_StimBase)
    return {{&s.Bandwidth, kBandwidth, "Bandwidth", " Hz"},
            {&s.CellPotential, kCellPotential, "OCP", " V"},
            {&s.SealResistance, kSealResistance, "ElectrodeArea", " cm2"}};
  if (!PatchKind()) return {};
  return {{&s.Bandwidth, kBandwidth, "Bandwidth", " Hz"},
          {&s.LockInExtPhase, kLockInExtPhase, "LockInExtPhase", "\xA1"},
          {&s.CSlow, kCSlow, "CSlow", " F"},
          {&s.RSeries, kRSeries, "RSeries", " \xBD"},
          {&s.RsValue, kRsValue, "RsValue", " \xBD"},
          {&s.GLeak, kGLeak, "GLeak", " S"},
          {&s.CellPotential, kCellPotential, "CellPotential", " V"},
          {&s.PipettePressure, kPipettePressure, "PipettePressure", ""},
          {&s.PipetteResistance, kPipetteResistance, "PipetteResistance", " \xBD"},
          {&s.SealResistance, kSealResistance, "SealResistance", " \xBD"},
          {&s.RMSNoise, kRMSNoise, "RMSNoise", " A"}};
}

// Every row in the window's order, the current gain included (param IGain); `named` as above.
std::vector<Row> AllRows(bool named = true) {
  // ComputeHeight counts the shown rows of this list and FillDialog_43 places them from the same
  // list, which keeps the height and the layout in step when a row is added.
  std::vector<Row> rows = AdScaleRows(named);
  rows.push_back({&S().IGain, kCurrentGain, "CurrentGain", nullptr});
  for (Row& r : UserRows(named)) rows.push_back(r);
  rows.push_back({&S().Temperature, kTemperature, "Temperature", " C"});
  for (Row& r : KindRows()) rows.push_back(r);
  return rows;
}

// The rows are rebuilt into one static list at each call, so the returned pointer holds until the
// next call. A label's number gives null, because the rows carry the numbers of the value items.
const Row* RowOfItem(int32_t item) {
  static std::vector<Row> rows;
  rows = AllRows();
  for (const Row& r : rows)
    if (r.item == item) return &r;
  return nullptr;
}

// The seal resistance item doubles as the electrode area, so the item number alone does not tell
// them apart.
bool ElectrodeAreaRow(int32_t item) {
  return item == kSealResistance && ProgramKind_StimBase == PotentiostatKind_StimBase;
}

// ---- digital words ----------------------------------------------------------------------------

uint16_t Recorded() { return GetDigitalOutState_ITC(); }
uint16_t Controlled() { return uint16_t(Recorded() & LowMask_7); }

// Keeps the topmost set bit: 12 (1100) gives 8. Zero is answered first, because the loop would
// find no bit to stop at and would not end.
uint16_t HighestBit(uint16_t word) {
  if (word == 0) return 0;
  uint16_t bit = 0x8000;
  while ((word & bit) == 0) bit >>= 1;
  return bit;
}

// Limited to 0 to 15, since the result serves as a shift count for 16-bit words.
int32_t HighestOutBit() { return std::clamp(St().MaxDigitalBit, 0, 15); }

// Copies the controlled bits into both output items without drawing them; the caller redraws if
// needed.
void ShowDigitalWords() {
  if (DialogItem* bits = Item(kDigBitsOUT)) bits->OwnStore.Set16 = Controlled();
  if (DialogItem* word = Item(kDigWordOUT)) word->OwnStore.Int32 = Controlled();
}

// The digital input read: the port into the StateRecord (shown at the next redraw).
void ReadDigitalInput() {
  if (St().AcquiringSeries) {
    Alert("cannot read the digital-in port during acquisition! ");
    return;
  }
  // With EnableITC_Amplifier off, the port is not read and the state record keeps its last word.
  if (EnableITC_Amplifier) St().DigitalIn[0] = int16_t(ReadDigitalIO_ITC());
}

// Common end of the digital outputs made by the item procedures and by SetDigs_IOControls. It
// refuses while a series is acquired; `echo` prints the new word to the terminal, which the calls
// from other modules leave out.
void DigitalOutput(uint16_t word, bool echo) {
  if (St().AcquiringSeries) {
    Alert("cannot set the digital-in port during acquisition! ");
    return;
  }
  // Merges the requested low bits with the recorded high bits. With mask 0x00FF, a recorded 0x0312
  // and a requested 0x0005, the port gets 0x0305.
  const uint16_t out = uint16_t((word & LowMask_7) | (Recorded() & ~LowMask_7));
  OutputDigital_Amplifier(out);
  // The output has already been made, so a closed window skips the display steps and nothing else.
  if (!Open()) return;
  // The items are filled from the recorded word and not from `word`, so this must follow the
  // output.
  ShowDigitalWords();
  if (echo) {
    WriteString_TermIO(std::string_view("digital out:"));
    WriteInt_TermIO(out, 6);
    WriteString_TermIO(std::string_view(" - "));
    WriteSet16_TermIO(Controlled(), HighestOutBit() + 1);
    WriteLn_TermIO();
  }
  // The input is read again after the output, so that "DigIN" is redrawn with the port as it is
  // after the change.
  ReadDigitalInput();
  Redraw(kDigIN);
  Redraw(kDigBitsOUT);
  Redraw(kDigWordOUT);
}

// ---- DA channels --------------------------------------------------------------------------------

double DacFactor(int32_t channel) {
  // Channels outside the eight table entries have no factor and count as unscaled.
  return channel >= 0 && channel <= 7 ? IO_Digitizer.Dac[channel].Factor : 1.0;
}

// Turns volts into the table's unit: 2 V at a factor of 0.1 is 20. A factor of zero gives 0
// instead of a division by zero.
double Unscaled(double volts, double factor) { return factor != 0 ? volts / factor : 0.0; }

void IllegalChannel(int32_t channel) {
  WriteLine_TermIO(" ## SetDac: illegal DA-channel: " + std::to_string(channel) + " ## ");
}

// Writes the voltage to the DA channel; FALSE for a channel the interface does not have.
bool OutputStep(int32_t channel, double volts) {
  if (channel < 0 || channel >= NumberDacChannels_ITCBase) {
    IllegalChannel(channel);
    return false;
  }
  // With the interface disabled nothing is written, but the result is still TRUE, so the table and
  // the window follow the requested value.
  if (EnableITC_Amplifier) SetDacReal_ITC(channel, volts);
  return true;
}

bool DacShown(int32_t channel) {
  return Open() && S().ShowDacs && channel >= 0 && channel < DacCount() && Present(kDac0 + channel);
}

// Takes volts, not the table's unscaled value, because the DA items hold volts in their own store.
void ShowDac(int32_t channel, double volts) {
  if (!DacShown(channel)) return;
  Item(kDac0 + channel)->OwnStore.LReal = volts;
  Redraw(kDac0 + channel);
}

void StorePresent(int32_t channel, double value) {
  if (channel >= 0 && channel <= 7 && channel < NumberDacChannels_ITCBase)
    IO_Digitizer.Dac[channel].PresentValue = value;
}

// ---- item procedures: outputs -------------------------------------------------------------------

int32_t Active() { return GetActiveItem_ModDialog(D()); }

// Serves all eight DA items; the channel comes from the active item, so item 15 is channel 2.
void DacExecute_13() {
  const int32_t item = Active();
  const int32_t c = item - kDac0;
  if (c < 0 || c > 7) return;
  if (St().AcquiringSeries) {
    Alert("cannot set a DAC during acquisition! ");
    return;
  }
  if (c >= NumberDacChannels_ITCBase) {
    IllegalChannel(c);
    return;
  }
  // Nothing is put out while the user is still dragging or typing; the finished value arrives with
  // a later call.
  if (Selecting()) return;
  const double volts = Item(item)->OwnStore.LReal;
  if (!OutputStep(c, volts)) return;
  // The table keeps the value before the factor: 1.5 V at a factor of 0.1 is stored as 15.
  IO_Digitizer.Dac[c].PresentValue = Unscaled(volts, IO_Digitizer.Dac[c].Factor);
  char number[32];
  std::snprintf(number, sizeof number, "%8.3f", volts);
  WriteLine_TermIO("DA-" + std::to_string(c) + " =" + number + " V. ");
}

// Before a DA item is drawn: the present value moves to what the DAC can put out, and the item
// shows it in volts.
void DacUpdateChannel(int32_t c) {
  DigitizerChannel& e = IO_Digitizer.Dac[c];
  double volts = e.PresentValue * e.Factor;
  // With a zero factor the value cannot be computed back from volts, so the table entry stays as
  // it is and the item shows 0 V.
  if (e.Factor != 0) {
    (void)VoltsToDacUnits_ITC(c, volts);
    e.PresentValue = volts / e.Factor;
  }
  if (DialogItem* i = Item(kDac0 + c)) i->OwnStore.LReal = volts;
}

// An update procedure takes no argument, so each channel gets its own instance with the number
// built in. FillProcs_47 picks from the table by channel.
template <int C> void DacUpdate() { DacUpdateChannel(C); }
constexpr DialogProc kDacUpdates[8] = {DacUpdate<0>, DacUpdate<1>, DacUpdate<2>, DacUpdate<3>,
                                       DacUpdate<4>, DacUpdate<5>, DacUpdate<6>, DacUpdate<7>};

void DigClear_15() { DigitalOutput(0, true); }

void DigBits_16() {
  DialogItem* bits = Item(kDigBitsOUT);
  if (bits == nullptr) return;
  uint16_t w = bits->OwnStore.Set16;
  // In single-bit mode the bits that were already out are removed, which leaves the box just
  // ticked. With 0x04 recorded, ticking bit 4 makes the item 0x14 and 0x10 is sent, so the new bit
  // replaces the old one. Unticking the set bit leaves 0 and clears the output.
  if (S().OneDigBit) w = uint16_t(w & ~Recorded());
  DigitalOutput(w, true);
}

void DigWord_17() {
  DialogItem* word = Item(kDigWordOUT);
  if (word == nullptr) return;
  uint16_t w = uint16_t(word->OwnStore.Int32);
  // The port is written once the entry is finished. Before that, the code further down just lets
  // the tick boxes follow the number as a preview.
  if (GetSelectionMode_ModDialog() == kSelectionFinished) {
    if (S().OneDigBit) {
      // A number with several bits is reduced to its highest one, so 12 becomes 8; the item is
      // corrected too, to show what is sent.
      w = HighestBit(w);
      word->OwnStore.Int32 = w;
    }
    DigitalOutput(w, true);
    return;
  }
  if (DialogItem* bits = Item(kDigBitsOUT)) bits->OwnStore.Set16 = w;
  Redraw(kDigBitsOUT);
}

void DigMode_18() {
  if (!S().OneDigBit) return;
  DialogItem* word = Item(kDigWordOUT);
  const uint16_t w = word != nullptr ? uint16_t(word->OwnStore.Int32) : Controlled();
  // w & (w - 1) removes the lowest set bit, so the result is nonzero when at least two bits are
  // set. Switching to single-bit mode with 12 out gives 12 & 11 = 8, and the output is reduced to
  // 8; with one bit or none the port is left alone.
  if ((w & (w - 1)) != 0) DigitalOutput(HighestBit(w), true);
}

// Before "DigBitsOUT" and "DigWordOUT" are drawn: the controlled bits of the recorded word.
void DigUpdate_19() {
  // Refilling the items now would overwrite the number the user is entering.
  if (Selecting()) return;
  ShowDigitalWords();
}

void DigIn_20() { ReadDigitalInput(); }

// ---- item procedures: inputs and parameters ---------------------------------------------------

void AdScale_21() {
  if (Selecting()) return;
  // Value items lie two apart because of the labels: item 118 gives (118 - 114) / 2 = channel 2.
  const int32_t n = (Active() - kAdScale0) / 2;
  if (n < 0 || n > 15) return;
  ParamDescriptor& p = S().AdcTheo[n];
  // Source 16 marks a value entered by hand, the same test that makes the row editable in FillRow.
  // Other sources keep their factor.
  if (p.Source != 16) return;
  p.EnteredValue = p.Value;
  // The scale exists twice, in the settings and in the digitizer table, and both must change
  // together.
  IO_Digitizer.Adc[n].Factor = p.Value;
}

void TakeTyped_22() {
  // The item is bound to Value, which therefore already holds the new number; this step records it
  // as the entered one.
  if (const Row* r = RowOfItem(Active())) r->param->EnteredValue = r->param->Value;
}

// EnteredValue follows at each call, but the holding potential is passed to the amplifier code
// after the selection has ended, not at the steps in between.
void CellPotential_23() {
  ParamDescriptor& p = S().CellPotential;
  p.EnteredValue = p.Value;
  if (!Selecting()) SetVHold_Amplifier();
}

void ElectrodeArea_24() {
  ParamDescriptor& p = S().SealResistance;
  // A hidden row must not change the area, since the descriptor also serves as the seal
  // resistance.
  if (!p.Shown) return;
  p.EnteredValue = p.Value;
  if (GetSelectionMode_ModDialog() == kSelectionFinished) UpdateElectrodeArea_Amplifier();
}

// The settings hold the gain in A/V. The patch kinds show its inverse in V/A, so 1e-9 A/V becomes
// 1e9 V/A, which is 1 mV/pA; the other kinds show the stored number. A gain of zero is shown as 0
// rather than inverted.
void ShowGain_25() {
  DialogItem* i = Item(kCurrentGain);
  if (i == nullptr) return;
  const double g = S().IGain.Value;
  i->OwnStore.LReal = PatchKind() ? (g != 0 ? 1.0 / g : 0.0) : g;
}

void Gain_26() {
  if (Selecting()) return;
  DialogItem* i = Item(kCurrentGain);
  if (i == nullptr) return;
  const double x = i->OwnStore.LReal;
  // Text that is no number, zero and negative input leave the gain untouched; the lines after this
  // block then put the old value back into the item.
  if (ConversionOK_ModDialogTools && x > 0) {
    // a is the gain in V/A; the table holds current gains (A/V), so the bound applies to 1 / a.
    const double a = PatchKind() ? x : 1.0 / x;
    ParamDescriptor& p = S().IGain;
    // The way back from ShowGain_25: for a patch kind an entry of 1e9 V/A is stored as 1e-9 A/V.
    // For the other kinds the two inversions cancel and the entry is stored as typed, apart from
    // rounding.
    double g = 1.0 / a;
    if (p.Source == 16 && IO_Digitizer.CurrentGainTable.Loaded)
      g = CheckBounds_Lookups(g, IO_Digitizer.CurrentGainTable);
    p.Value = g;
    p.EnteredValue = p.Value;
    UpdateGain_Amplifier();
  }
  // Shown again even after a good entry, because the bounds check may have changed the value.
  ShowGain_25();
  Redraw(kCurrentGain);
}

void Serial_27() {
  if (!Selecting()) CheckEscapedChars_SerialDialog(S().SerialString);
}
void SerialConfig_28() { Configure_SerialDialog(); }
void SerialSend_29() { SendString_SerialDialog(S().SerialString); }
void SerialUpdate_30() {
  // The button follows the state of the port each time it is about to be drawn.
  if (DialogItem* send = Item(kSerialSend)) send->Enabled = PortIsOpen_SerialDialog();
}

void SwitchToWindow_31() { qm::IOControlsFrame.listSwitch(S().WindowSwitch[kSwitchEntry]); }

// ---- solution items -----------------------------------------------------------------------------

int32_t& IntNumber() { return S().IntSols[SolAmpl_9 & 7]; }
// Returns a reference into the settings, chosen by the shown amplifier. The mask keeps the index
// within 0 to 7.
int32_t& ExtNumber() { return S().ExtSols[SolAmpl_9 & 7]; }

// A typed number moves the list to the matching entry. A number the base lacks brings an alert,
// and the last value is restored.
void IntSol_32() {
  if (Selecting()) return;
  SolutionIndexToList_IOControls(D(), kIntSolList, IntNumber(), LastIntSolEntry_3, false, true);
}
void ExtSol_33() {
  if (Selecting()) return;
  SolutionIndexToList_IOControls(D(), kExtSolList, ExtNumber(), LastExtSolEntry_4, false, true);
}
// The opposite direction: a chosen list entry sets the number and redraws the number item.
void IntSolList_34() {
  SolutionListToIndex_IOControls(D(), kIntSolList, kIntSol, IntNumber(), LastIntSolEntry_3);
}
void ExtSolList_35() {
  SolutionListToIndex_IOControls(D(), kExtSolList, kExtSol, ExtNumber(), LastExtSolEntry_4);
}

// The number items are bound to the address of one amplifier's slot. After SolAmpl_9 changes they
// must be bound again, or the window would go on editing the former amplifier's numbers.
void BindSolutionNumbers() {
  if (Present(kIntSol)) FillProcField_ModDialogUt(D(), kIntSol, &IntNumber(), IntSol_32, nullptr);
  if (Present(kExtSol)) FillProcField_ModDialogUt(D(), kExtSol, &ExtNumber(), ExtSol_33, nullptr);
}

void SolAmpl_36() {
  if (Selecting()) return;
  // Binding comes first, so that the redraws show the new amplifier's numbers. The lists follow
  // without an alert, since the user changed the amplifier and typed no solution number.
  BindSolutionNumbers();
  Redraw(kIntSol);
  Redraw(kExtSol);
  if (!S().SolBaseOn) return;
  if (InternalSolutions())
    SolutionIndexToList_IOControls(D(), kIntSolList, IntNumber(), LastIntSolEntry_3, true, false);
  SolutionIndexToList_IOControls(D(), kExtSolList, ExtNumber(), LastExtSolEntry_4, true, false);
}

// ---- callbacks ----------------------------------------------------------------------------------

// Before an item runs; TRUE refuses it.
bool Refuse_37(int32_t n) {
  const DialogItem* item = Item(n);
  if (item == nullptr || !item->Executable) return false;
  return Refused_IOControls(n);
}

}  // namespace

bool Refused_IOControls(int32_t n) {
  // Covers items 5 to 20, the digital items and the DA channels, which must not run during an
  // acquisition. This relies on the two groups staying adjacent in the numbering.
  if (n < kDigClear || n > kDac0 + 7) return false;
  if (IsAcquiring_GapFree()) {
    Alert("DA- and AD-functions are NOT allowed during gap-free acquisition!");
    return true;
  }
  if (St().AcquiringSeries) {
    Alert("Function cannot run while acquiring a Series!");
    return true;
  }
  return false;
}

namespace {

void Activate_38() {
  // Redrawing runs SerialUpdate_30, so the button matches the port's state when the window comes
  // to the front.
  Redraw(kSerialSend);
  DisableEditMenu_CopyToClipboard();
}

// Closing hides the window and does not shut the record down, so it can be shown again without a
// rebuild.
bool Close_39(int32_t) {
  Hide_ModDialog(D());
  return true;
}

void ResetColors_40() { SetColors_DialogUt(D(), nullptr); }

// Acts on messages sent to all windows: 1 redraws, 2 resets the colours, 3 resets the font, 5
// brings the window switch in and 6 moves it away. Other numbers are ignored.
bool Broadcast_41(int32_t message) {
  if (!Open()) return true;
  switch (message) {
    case 1:
      Update_ModDialog(D());
      break;
    case 2:
      ResetColors_40();
      Update_ModDialog(D());
      break;
    case 3:
      SetFont_DialogUt(D(), nullptr);
      Update_ModDialog(D());
      break;
    case 5: {
      // The current dialog is switched to this window for the call and restored afterwards, so a
      // broadcast does not change which dialog the rest of the program works on.
      DialogRecord* const previous = DialogPtr_ModDialog;
      DialogPtr_ModDialog = D();
      MoveHideIcon_DialogUt(kWindowSwitch, true);
      DialogPtr_ModDialog = previous;
      UpdateItem_ModDialog(D(), kWindowSwitch);
      break;
    }
    case 6: {
      DialogRecord* const previous = DialogPtr_ModDialog;
      DialogPtr_ModDialog = D();
      MoveHideIcon_DialogUt(kWindowSwitch, false);
      DialogPtr_ModDialog = previous;
      Update_ModDialog(D());
      break;
    }
    default:
      break;
  }
  return true;
}

// A section frame: the bold title over a one-pixel frame.
void SectionFrame_42(int32_t item) {
  DrawNewText_ModDialog(item, 0);
  SimpleFrame_ModDialogIcons(item);
}

// ---- layout -------------------------------------------------------------------------------------

void Fill(int32_t item, uint8_t kind, std::string_view name, uint8_t macro, std::string_view text,
          int32_t left, int32_t bottom, int32_t width, int32_t height, int16_t size) {
  FillTextField_ModDialogUt(D(), item, kind, qm::ViewText(name), qm::ViewHigh(name), macro,
                            qm::ViewText(text), qm::ViewHigh(text), int16_t(left),
                            int16_t(bottom), int16_t(width), int16_t(height));
  // FillTextField_ModDialogUt is given no font size, so it is set on the item afterwards.
  if (DialogItem* i = Item(item)) i->Size = size;
}

// size: the digital sections' titles are smaller, to fit left of the boxes.
void Frame(int32_t item, std::string_view name, std::string_view title, int32_t bottom,
           int32_t height, int16_t size = 12) {
  Fill(item, kTextItem, name, kNoMacro, title, kX0, bottom, 230, height, size);
  if (DialogItem* i = Item(item)) {
    i->Style = qm::platform::kFaceBold;
    i->Baseline = 12;  // the title in the frame's top left corner
    i->TextOffset = 3;
    i->DrawProc = SectionFrame_42;
    // A title frame is decoration and has nothing to run; Refuse_37 passes such items over as
    // well.
    i->Executable = false;
  }
}

int16_t RowSize() { return S().DialogFontSize > 0 ? S().DialogFontSize : 10; }

// Places the value in the right column and the label, under the next number, in the left one. A
// value entered by hand becomes a drag field that macros may set; a value from another source
// becomes a plain framed number.
void FillRow(const Row& r, int32_t y) {
  ParamDescriptor& p = *r.param;
  const bool byHand = p.Source == 16;
  const std::string label = r.item >= kAdScale0 && r.item < kUser1
                                ? AdScaleName((r.item - kAdScale0) / 2)
                                : Field(p.Name, sizeof p.Name);
  Fill(r.item, byHand ? kDragItem : kFramedNumberItem, r.id, byHand ? kMacro : kNoMacro, "",
       kX0 + 112, y, 80, 14, RowSize());
  Fill(r.item + 1, kTextItem, r.id + "H", kNoMacro, label, kX0, y, 111, 14, RowSize());
}

void FormatRow(const Row& r) {
  ParamDescriptor& p = *r.param;
  // The gain's unit depends on the amplifier, and the scale must match it: 1 mV/nA and 1 V/uA are
  // both 1e6 V/A, hence 1e-6, while 1 mV/pA is 1e9 V/A, hence 1e-9. The micro unit's string is
  // split because the letter A would otherwise be read as part of the hex escape.
  if (r.item == kCurrentGain) {
    const LookupTable& t = IO_Digitizer.CurrentGainTable;
    if (!PatchKind())
      FillDragField_ModDialogUt(D(), r.item, " A/V", kEngineering, kLongRealValue, 13, 6, 0,
                                -kHuge, kHuge, 1, true, 0);
    else if (t.Loaded && t.Factor < 9e8)
      FillDragField_ModDialogUt(D(), r.item, " mV/nA", kFixed, kLongRealValue, 13, 3, 0,
                                -kHuge, kHuge, 1e-6, true, 0);
    else if (St().AmplifierKind == 3)
      FillDragField_ModDialogUt(D(), r.item, " V/\xB5" "A", kFixed, kLongRealValue, 13, 3, 0,
                                -kHuge, kHuge, 1e-6, true, 0);
    else
      FillDragField_ModDialogUt(D(), r.item, " mV/pA", kFixed, kLongRealValue, 13, 3, 0,
                                -kHuge, kHuge, 1e-9, true, 0);
    return;
  }
  if (ElectrodeAreaRow(r.item)) {
    FillDragField_ModDialogUt(D(), r.item, " cm2", kFixed, kLongRealValue, 9, 3, 0.001,
                              1e-18, kHuge, 1, true, 0);
    return;
  }
  // A parameter's own unit gets a leading blank, so "mV" becomes " mV". A lone blank means that
  // the unit is empty and is dropped.
  std::string unit = r.unit != nullptr ? r.unit : " " + Field(p.Unit, sizeof p.Unit);
  if (unit == " ") unit.clear();
  if (unit.size() > 7) unit.resize(7);
  FillDragField_ModDialogUt(D(), r.item, unit.c_str(), int(unit.size()) - 1, kEngineering,
                            kLongRealValue, 7, 6, 0, -kHuge, kHuge, 1, true, 0);
}

// The window's height for the present configuration (also clears the values and the serial
// port of the variants that have none).
int32_t ComputeHeight() {
  // Follows the vertical steps of FillDialog_43 section by section. A section whose height changes
  // in one of them must change in the other, or items fall outside the window.
  if (AnalysisOnly()) return 0;
  SettingsRecord& s = S();
  int32_t h = 6;
  if (s.ShowDigIn) h += 32;
  // Below the inputs the output section is shorter, because both share one row of bit labels.
  if (s.ShowDigOut) h += s.ShowDigIn ? 29 : 49;
  // Adding 3 before the division rounds up to full rows of four: 8 channels make 2 rows and 17 +
  // 28 + 6 = 51 pixels, 5 channels need the same.
  if (s.ShowDacs) h += 17 + 14 * ((DacCount() + 3) / 4) + 6;
  if (s.ShowAdcs != 0) h += 17 + 13 * ((AdcCount() + 3) / 4) + 5;
  if (AmplOnly_StimBase) {
    s.ShownValues = 0;
    s.SerialOn = 0;
    return h;
  }
  const int32_t n = std::clamp<int32_t>(s.ShownValues, 0, 32);
  // Each row of four values takes 26 pixels, one line for the names and one for the numbers: 5
  // values need 2 rows, 52 + 7 = 59.
  if (n > 0) h += ((n + 3) / 4) * 26 + 7;
  if (s.SerialOn != 0) h += 36;
  for (const Row& r : AllRows())
    if (r.param->Shown) h += 16;
  if (s.ShowSol != 0) {
    // Each solution number takes a 16-pixel row, and with the solution base a list row is added
    // for each. Internal and external solutions with the base make 64, a potentiostat without it
    // 16.
    const int32_t rows = InternalSolutions() ? 32 : 16;
    h += s.SolBaseOn ? 2 * rows : rows;
  }
  return h;
}

void FillDialog_43() {
  SettingsRecord& s = S();
  // y runs down the window. Items are placed by their bottom edge, so a row adds its height to y
  // before it is filled, or the fill itself adds an offset.
  int32_t y = 1;
  const bool analysisOnly = AnalysisOnly();
  if (!analysisOnly) {
    if (s.ShowDigIn) {
      Frame(kDigInH, "DigInH", "Dig-In", y + 30, 28, 10);
      Fill(kDigIN, kMultiCheckItem, "DigIN", kNoMacro, "", kX0 + 49, y + 17, 180, 14, 9);
      Fill(kDigLabel, kMultiCheckItem, "DigLabel", kNoMacro, "", kX0 + 49, y + 28, 180, 14, 9);
      y += 32;
    }
    if (s.ShowDigOut) {
      if (s.ShowDigIn) {
        // Moves up because the label row already stands between the input and output boxes;
        // without the input section the labels are placed here instead.
        y -= 9;
        Frame(kDigOutH, "DigOutH", "Dig-Out", y + 36, 34, 10);
      } else {
        Frame(kDigOutH, "DigOutH", "Dig-Out", y + 47, 46, 10);
        Fill(kDigLabel, kMultiCheckItem, "DigLabel", kNoMacro, "", kX0 + 49, y + 15, 180, 14, 9);
        y += 9;
      }
      Fill(kDigBitsOUT, kMultiCheckItem, "DigBitsOUT", kMacro, "", kX0 + 49, y + 17, 180, 14, 9);
      Fill(kDigClear, kButtonItem, "DigClear", kMacro, "Clear", kX0 + 3, y + 33, 47, 14, 10);
      Fill(kDigWordOUT, kDragItem, "DigWordOUT", kMacro, "", kX0 + 53, y + 32, 45, 12, 9);
      Fill(kDigMode, kCheckBoxItem, "DigMode", kMacro, "Single Bit", kX0 + 115, y + 33, 70, 14,
           10);
      y += 38;
    }
    if (s.ShowDacs) {
      // The frame has room for one row of channels, and each further row adds 14 pixels: 8
      // channels give 14.
      const int32_t more = std::max(0, (DacCount() + 3) / 4 - 1) * 14;
      Frame(kDacsH, "DacsH", "DA-Channels", y + 34 + more, 32 + more);
      y += 17;
      int32_t x = kX0 + 3;
      for (int32_t c = 0; c < DacCount(); ++c) {
        if (c % 4 == 0) {
          x = kX0 + 3;
          y += 14;
        } else {
          x += 56;
        }
        Fill(kDac0 + c, kDragItem, "Dac" + std::to_string(c), kMacro, "", x, y, 54, 12, 9);
      }
      y += 6;
    }
    if (s.ShowAdcs != 0) {
      // This frame already holds two rows, so the extra height starts with the third: 12 channels
      // give 13 pixels more.
      const int32_t more = std::max(0, (AdcCount() + 3) / 4 - 2) * 13;
      Frame(kADH, "ADH", "AD-Channels", y + 46 + more, 44 + more);
      y += 17;
      int32_t x = kX0 + 3;
      for (int32_t c = 0; c < AdcCount(); ++c) {
        if (c % 4 == 0) {
          x = kX0 + 3;
          y += 13;
        } else {
          x += 56;
        }
        // A hidden channel keeps its place as a text box with "--", so the positions of the other
        // channels do not depend on the selection.
        if (AdcShown(c))
          Fill(kAD0 + c, kFramedNumberItem, "AD" + std::to_string(c), kNoMacro, "", x, y, 55, 12,
               9);
        else
          Fill(kAD0 + c, kFramedTextItem, "AD" + std::to_string(c), kNoMacro, "--", x, y, 55, 12,
               9);
      }
      y += 5;
    }
  }
  const int32_t n = std::clamp<int32_t>(s.ShownValues, 0, 32);
  if (!AmplOnly_StimBase && n > 0) {
    const int32_t h = ((n + 3) / 4) * 26 + 3;
    Frame(kValuesH, "ValuesH", "", y + h + 2, h);
    int32_t x = kX0 + 3;
    for (int32_t i = 0; i < n; ++i) {
      if (i % 4 == 0) {
        x = kX0 + 3;
        y += 26;
      } else {
        x += 56;
      }
      const std::string k = std::to_string(i + 1);
      // The name stands 12 pixels above its value, inside the same 26-pixel row.
      Fill(kValueH1 + i, kTextItem, "ValueH" + k, kNoMacro, "", x, y - 13, 54, 12, 9);
      Fill(kValue1 + i, kDragItem, "Value" + k, kMacro, "", x, y - 1, 54, 12, 9);
    }
    y += 8;
  }
  if (!analysisOnly && !AmplOnly_StimBase) {
    if (s.SerialOn != 0) {
      Frame(kSerialH, "SerialH", "Serial Port", y + 34, 32);
      Fill(kSerialConfig, kButtonItem, "SerialConfig", kNoMacro, "Configure", kX0 + 148, y + 18,
           80, 14, 10);
      Fill(kSerialSend, kButtonItem, "SerialSend", kMacro, "Send", kX0 + 3, y + 31, 47, 14, 10);
      Fill(kSerial, kEditTextItem, "Serial", kMacro, "", kX0 + 53, y + 30, 172, 12, 9);
      y += 36;
    }
    if (s.ShowSol != 0) {
      const int16_t size = RowSize();
      if (InternalSolutions()) {
        y += 16;
        Fill(kIntSol, kDragItem, "IntSol", kMacro, "", kX0 + 112, y, 80, 14, size);
        if (s.ShowSol == 2)
          Fill(kSolAmpl, kListItem, "SolAmpl", kMacro, "", kX0 + 66, y, 44, 14, size);
        // The amplifier list covers pixels 66 to 110 of the label's 111, so the shorter title is
        // used beside it.
        Fill(kIntSolH, kTextItem, "IntSolH", kNoMacro,
             s.ShowSol == 2 ? "Internal Sol." : "Internal Solution", kX0, y, 111, 14, size);
        if (s.SolBaseOn) {
          y += 16;
          Fill(kIntSolList, kListItem, "IntSolList", kMacro, "", kX0 + 3, y, 189, 14, size);
        }
      }
      y += 16;
      Fill(kExtSol, kDragItem, "ExtSol", kMacro, "", kX0 + 112, y, 80, 14, size);
      Fill(kExtSolH, kTextItem, "ExtSolH", kNoMacro,
           InternalSolutions() ? "External Solution" : "Solution", kX0, y, 111, 14, size);
      if (s.SolBaseOn) {
        y += 16;
        Fill(kExtSolList, kListItem, "ExtSolList", kMacro, "", kX0 + 3, y, 189, 14, size);
      }
    }
    y += 16;
    for (const Row& r : AllRows()) {
      if (!r.param->Shown) continue;
      FillRow(r, y);
      y += 16;
    }
  }
  // The negative left edge keeps the window switch out of sight until MoveHideIcon_DialogUt brings
  // it in.
  Fill(kWindowSwitch, kListItem, "WindowSwitch", kMacro, "", -325, DialogHeight_5 - 5, 123, 14,
       RowSize());
  SetColors_DialogUt(D(), nullptr);
}

void AddEntry(int32_t item, std::string_view text) {
  AddListItem_ModDialogUt(D(), item, qm::ViewText(text), qm::ViewHigh(text));
}

void CreateLists_44() {
  const std::string blanks(40, ' ');
  if (S().SolBaseOn) {
    for (int32_t item : {kIntSolList, kExtSolList}) {
      if (!Present(item)) continue;
      CreateMenuList_ModDialogUt(D(), item, "");
      // Blank entries reserve the places. SetEntry later replaces texts by entry number, so all 31
      // must exist beforehand.
      for (int32_t e = 0; e < kListEntries; ++e) AddEntry(item, blanks);
    }
  }
  if (S().ShowSol == 2 && Present(kSolAmpl)) {
    CreateMenuList_ModDialogUt(D(), kSolAmpl, "");
    // One amplifier is listed even when the settings name no boards, so that the list is not
    // empty.
    for (int32_t k = 1; k <= std::max<int32_t>(S().AmplBoards, 1); ++k)
      AddEntry(kSolAmpl, std::to_string(k) + ". ampl.");
  }
  qm::IOControlsFrame.createSwitchList(D(), kWindowSwitch);
}

// Step 2 of the construction: the digital boxes and ranges, the DA ranges.
void Limits_45() {
  MaxInDigits_6 = std::clamp(St().MaxDigitalInBit, 0, 15) + 1;
  const int32_t b = HighestOutBit();
  // Highest bit 7 gives (1 << 8) - 1 = 255; bit 15 gives 65535, which still fits the 16-bit mask.
  LowMask_7 = uint16_t((1u << (b + 1)) - 1);
  // For the tick-box items Precision holds the number of boxes.
  if (DialogItem* in = Item(kDigIN)) in->Precision = int16_t(MaxInDigits_6);
  if (DialogItem* out = Item(kDigBitsOUT)) out->Precision = int16_t(b + 1);
  if (DialogItem* label = Item(kDigLabel)) {
    int32_t boxes = MaxInDigits_6;
    // The label row serves inputs and outputs together, so it needs as many boxes as the longer of
    // the two.
    if (S().ShowDigIn && S().ShowDigOut) boxes = std::max(MaxInDigits_6, b + 1);
    else if (S().ShowDigOut) boxes = b + 1;
    label->Precision = int16_t(boxes);
  }
  if (Present(kDigWordOUT))
    FillDragField_ModDialogUt(D(), kDigWordOUT, "", 0, kInt32Value, 6, 0, 1, 0, LowMask_7, 1,
                              false, 0);
  for (int32_t c = 0; c < 8; ++c) {
    if (!Present(kDac0 + c)) continue;
    FillDragField_ModDialogUt(D(), kDac0 + c, " V", kFixed, kLongRealValue, 9, 3, 0.001,
                              MinOutVolts_ITCBase, MaxOutVolts_ITCBase, 1, true, 0);
    double& v = Item(kDac0 + c)->OwnStore.LReal;
    // A held value outside the interface's output range is pulled back to the nearest limit.
    v = std::clamp(v, MinOutVolts_ITCBase, MaxOutVolts_ITCBase);
  }
  for (int32_t c = 0; c < 16; ++c)
    if (Present(kAD0 + c) && AdcShown(c))
      FillDragField_ModDialogUt(D(), kAD0 + c, " V", kFixed, kLongRealValue, 9, 3, 0, -kHuge,
                                kHuge, 1, false, 0);
}

// Skips items the layout left out, so FillProcs_47 can name them without testing the settings
// again.
void Bind(int32_t item, void* variable, DialogProc execute, DialogProc update = nullptr) {
  if (Present(item)) FillProcField_ModDialogUt(D(), item, variable, execute, update);
}

void SetPortLabel_46() {
  DialogItem* label = Item(kSerialH);
  if (label == nullptr) return;
  // With a serial port chosen, the section's title is replaced by that port's name.
  if (S().SerialOn != 0) {
    char name[80] = {};
    GetPortName_SerialDialog(S().SerialOn, name, int(sizeof name) - 1);
    Assign_Strings(label->Text, name);
  } else {
    Assign_Strings(label->Text, "Serial Port");
  }
}

void FillProcs_47() {
  SettingsRecord& s = S();
  Bind(kSerial, nullptr, Serial_27);
  if (Present(kSerial)) FillEdittextField_ModDialogUt(D(), kSerial, s.SerialString, 79);
  Bind(kSerialConfig, nullptr, SerialConfig_28);
  Bind(kSerialSend, nullptr, SerialSend_29, SerialUpdate_30);
  Bind(kDigClear, nullptr, DigClear_15);
  Bind(kDigBitsOUT, nullptr, DigBits_16, DigUpdate_19);
  // The item holds a bit set in its own store, matching the Set16 member that DigBits_16 and
  // ShowDigitalWords use.
  if (DialogItem* bits = Item(kDigBitsOUT)) bits->ValueType = kSet16Value;
  Bind(kDigWordOUT, nullptr, DigWord_17, DigUpdate_19);
  Bind(kDigIN, &St().DigitalIn[0], DigIn_20);
  if (DialogItem* in = Item(kDigIN)) in->ValueType = kSet16Value;
  Bind(kDigMode, &s.OneDigBit, DigMode_18);
  if (s.ShowDigIn || s.ShowDigOut) {
    if (DialogItem* label = Item(kDigLabel)) {
      label->DrawProc = MultiCheckLabel_ModDialogIcons;
      label->Executable = false;
    }
    if (DialogItem* in = Item(kDigIN)) in->Executable = false;
  }
  if (DialogItem* mode = Item(kDigMode)) mode->Enabled = SingleBitEnabled_8;
  // The DA items get no variable: they hold volts in their own store, while the table holds the
  // unscaled value. Binding them to the table would show the wrong unit.
  for (int32_t c = 0; c < 8; ++c) Bind(kDac0 + c, nullptr, DacExecute_13, kDacUpdates[c]);
  for (int32_t c = 0; c < 16; ++c)
    if (AdcShown(c)) Bind(kAD0 + c, &St().AdcValues[c], nullptr);
  for (int32_t i = 0; i < 32; ++i) {
    if (!Present(kValue1 + i)) continue;
    Bind(kValue1 + i, &s.Value[i], nullptr);
    FillDragField_ModDialogUt(D(), kValue1 + i, "", kEngineering, kLongRealValue, 7, 6, 0,
                              -kHuge, kHuge, 1, true, 0);
    // The heading is an edit field on the stored name, limited to 31 characters.
    FillEdittextField_ModDialogUt(D(), kValueH1 + i, s.ValueName[i], 31);
  }
  Bind(kSolAmpl, &SolAmpl_9, SolAmpl_36);
  BindSolutionNumbers();
  for (int32_t item : {kIntSol, kExtSol})
    if (Present(item))
      FillDragField_ModDialogUt(D(), item, "", 0, kInt32Value, 9, 0, 1, -2147483648.0,
                                2147483647.0, 1, false, 0);
  Bind(kIntSolList, &IntSolChoice_10, IntSolList_34);
  Bind(kExtSolList, &ExtSolChoice_11, ExtSolList_35);
  // The order of the tests matters: the electrode area has the same item number as the seal
  // resistance and must be recognised before it.
  for (const Row& r : AllRows()) {
    if (!Present(r.item)) continue;
    FormatRow(r);
    if (r.item == kCurrentGain) {
      Bind(r.item, nullptr, Gain_26, ShowGain_25);
      ShowGain_25();
    } else if (r.item >= kAdScale0 && r.item < kUser1) {
      Bind(r.item, &r.param->Value, AdScale_21);
    } else if (r.item == kCellPotential) {
      Bind(r.item, &r.param->Value, CellPotential_23);
    } else if (ElectrodeAreaRow(r.item)) {
      Bind(r.item, &r.param->Value, ElectrodeArea_24);
      Item(r.item)->DrawProc = FrameElectrodeArea_IOControls;
    } else if (r.item == kSealResistance || r.item == kRMSNoise) {
      Bind(r.item, &r.param->Value, nullptr);
    } else {
      Bind(r.item, &r.param->Value, TakeTyped_22);
    }
  }
  Bind(kWindowSwitch, &s.WindowSwitch[kSwitchEntry], SwitchToWindow_31);
  if (DialogItem* list = Item(kWindowSwitch)) list->ClickExecutes = true;
  // The call sets all window procedures at once, so those this window does not handle are passed
  // back as they are.
  SetProcs_ModDialog(D(), Refuse_37, D()->Procs.Resize, Activate_38, D()->Procs.Deactivate,
                     D()->Procs.BeforeEvent, D()->Procs.NotProcessed, D()->Procs.AfterEvent,
                     D()->Procs.PrepareUpdate, Close_39, Broadcast_41, D()->Procs.ExecuteCheck);
}

// ---- refresh --------------------------------------------------------------------------------

// An unordered comparison counts as different.
bool Differs(double a, double b) { return !(a == b); }

void ParamStep(const Row& r) {
  ParamDescriptor& p = *r.param;
  // A hidden, absent or unchanged row costs no drawing.
  if (!p.Shown || !Present(r.item) || !Differs(p.Value, p.LastShownValue)) return;
  // LastShownValue stays old while the user is selecting, so the difference remains and a later
  // refresh draws the row.
  if (Selecting()) return;
  if (r.item == kCurrentGain) ShowGain_25();
  Redraw(r.item);
  p.LastShownValue = p.Value;
}

void ParamStepFor(int32_t item) {
  if (!Open()) return;
  if (const Row* r = RowOfItem(item)) ParamStep(*r);
}

void AdStep(int32_t c) {
  if (c < 0 || c > 15 || !AdcShown(c)) return;
  DigitizerChannel& e = IO_Digitizer.Adc[c];
  const double v = St().AdcValues[c];
  if (!Differs(v, e.LastShownValue)) return;
  Redraw(kAD0 + c);
  e.LastShownValue = v;
}

// ---- solution lists -------------------------------------------------------------------------

void SetListValue(DialogRecord* dialog, int32_t item, int32_t value) {
  DialogItem* i = qm::dialog::ItemOf(dialog, item);
  if (i == nullptr) return;
  // The value is one byte, counted from 0, in the bound variable if there is one and otherwise in
  // the item itself. ListValue reads it back by the same rule.
  uint8_t* v = i->Variable != nullptr ? static_cast<uint8_t*>(i->Variable) : &i->OwnStore.Byte;
  *v = uint8_t(std::clamp(value, 0, 255));
}

int32_t ListValue(DialogRecord* dialog, int32_t item) {
  DialogItem* i = qm::dialog::ItemOf(dialog, item);
  if (i == nullptr) return 0;
  return i->Variable != nullptr ? *static_cast<uint8_t*>(i->Variable) : i->OwnStore.Byte;
}

void SetEntry(DialogRecord* dialog, int32_t item, int32_t entry, std::string text) {
  // Keeps the text shorter than the 40 blanks with which the entries were created.
  if (text.size() > 39) text.resize(39);
  ChangeListText_ModDialogUt(dialog, item, entry, qm::ViewText(text), qm::ViewHigh(text));
}

std::string SolutionText(const SolutionRecord* s) {
  return std::to_string(s->Index) + ": " + Field(s->Name, sizeof s->Name);
}

// The position of the solution of this number in the base (from 1), 0 when it is not there.
int32_t BasePosition(int32_t number, SolutionRecord*& solution) {
  // Cleared before the search, so that callers can take a null pointer as "not found".
  solution = nullptr;
  if (!GetBaseEntry_SolFile(number, solution) || solution == nullptr) return 0;
  return GetEntry_Tree(solution);
}

void RedrawIn(DialogRecord* dialog, int32_t item) {
  // This window's items go through Redraw, which tests that they are placed and records them; for
  // another dialog it is enough that it is open.
  if (dialog == D()) {
    Redraw(item);
  } else if (dialog->Open) {
    UpdateItem_ModDialog(dialog, item);
  }
}

}  // namespace

// ---- solution lists (exported) ---------------------------------------------------------------

int32_t UpdateSolutionMenu_IOControls(DialogRecord* dialog, int32_t item, int32_t number) {
  SolutionRecord* found = nullptr;
  const int32_t p = BasePosition(number, found);
  // A solution at position 12 gives 31 entries from the base with entry 12 selected. One at
  // position 45 gives 30 from the base and puts itself into entry 31, which is selected. An
  // unknown number also selects entry 31, shown as "undefined".
  const int32_t fromBase = p >= 1 && p <= kListEntries ? kListEntries : kListEntries - 1;
  const int32_t selection = p >= 1 && p <= kListEntries ? p : kListEntries;
  for (int32_t i = 1; i <= fromBase; ++i) {
    SolutionRecord* s = nullptr;
    SetEntry(dialog, item, i, GetEntry_SolFile(i, s) && s != nullptr ? SolutionText(s) : "...");
  }
  // Positions count from 1, the list's stored value from 0.
  SetListValue(dialog, item, selection - 1);
  if (fromBase == kListEntries) {
    SolutionRecord* s = nullptr;
    // The result is the number entry 31 now stands for, which the caller keeps as its last entry;
    // 0 means that the base has fewer than 31 solutions.
    return GetEntry_SolFile(kListEntries, s) && s != nullptr ? s->Index : 0;
  }
  if (found != nullptr) {
    SetEntry(dialog, item, kListEntries, SolutionText(found));
    return found->Index;
  }
  SetEntry(dialog, item, kListEntries, "undefined");
  return number;
}

void UpdateSolutionMenus_IOControls() {
  if (!Open() || S().ShowSol == 0) return;
  if (Present(kIntSolList) && InternalSolutions())
    LastIntSolEntry_3 = UpdateSolutionMenu_IOControls(D(), kIntSolList, IntNumber());
  if (Present(kExtSolList))
    LastExtSolEntry_4 = UpdateSolutionMenu_IOControls(D(), kExtSolList, ExtNumber());
}

void SolutionIndexToList_IOControls(DialogRecord* dialog, int32_t item, int32_t& number,
                                    int32_t& lastEntry, bool replaceUnknown, bool alert) {
  // Without the solution base there is no list to follow, and during a selection the user's choice
  // must not be overwritten.
  if (!S().SolBaseOn || Selecting()) return;
  SolutionRecord* found = nullptr;
  const int32_t p = BasePosition(number, found);
  if (p >= 1) {
    if (p < kListEntries) {
      SetListValue(dialog, item, p - 1);
    } else {
      SetListValue(dialog, item, kListEntries - 1);
      // Entry 31 is rewritten just when it has to stand for another solution than before.
      if (found->Index != lastEntry) {
        lastEntry = found->Index;
        SetEntry(dialog, item, kListEntries, SolutionText(found));
      }
    }
    RedrawIn(dialog, item);
    return;
  }
  if (alert) WriteAlertLine_TermIO(std::string_view("Solution not found in Solution Base."));
  if (replaceUnknown) {
    // The number stays: a series stores it as it is, and entry 31 says it is not in the base.
    SetListValue(dialog, item, kListEntries - 1);
    lastEntry = number;
    SetEntry(dialog, item, kListEntries, "undefined");
    RedrawIn(dialog, item);
  } else {
    // The unknown number is taken back, which is what a typed entry needs; a number set by the
    // program is kept by the branch above.
    RestoreLastValue_ModDialog(dialog);
  }
}

void SolutionListToIndex_IOControls(DialogRecord* dialog, int32_t listItem, int32_t numberItem,
                                    int32_t& number, int32_t& lastEntry) {
  if (!S().SolBaseOn || Selecting()) return;
  const int32_t e = ListValue(dialog, listItem) + 1;
  SolutionRecord* s = nullptr;
  // Entries 1 to 30 are looked up by position. Entry 31 may lie anywhere in the base, so it is
  // looked up by the number in lastEntry.
  const bool there = e < kListEntries ? GetEntry_SolFile(e, s) && s != nullptr
                                      : GetBaseEntry_SolFile(lastEntry, s) && s != nullptr;
  if (!there) {
    // An empty entry, shown as "...", has no solution behind it; the list returns to its former
    // choice and the number stays.
    RestoreLastValue_ModDialog(dialog);
    WriteAlertLine_TermIO(std::string_view("Solution not found in Solution Base."));
    return;
  }
  number = s->Index;
  // lastEntry stays the number entry 31 shows, so that choosing it again selects that one.
  if (e == kListEntries)
    SolutionIndexToList_IOControls(dialog, listItem, number, lastEntry, true, false);
  RedrawIn(dialog, numberItem);
}

void UpdateSolutions_IOControls(bool alertInternal, bool alertExternal) {
  // A solution set that the base lacks is told at once, whether the window shows it or not:
  // the next series would be refused for it.
  const std::string internal =
      alertInternal && InternalSolutions() ? qm::SolutionRefusal(IntNumber(), true) : "";
  // An empty text means there is nothing to report. The alerts are written before the test for an
  // open window, so they also come when it is closed.
  const std::string external = alertExternal ? qm::SolutionRefusal(ExtNumber(), false) : "";
  if (!internal.empty()) WriteAlertLine_TermIO(internal);
  if (!external.empty()) WriteAlertLine_TermIO(external);
  if (!Open() || S().ShowSol == 0) return;
  if (InternalSolutions()) Redraw(kIntSol);
  Redraw(kExtSol);
  if (!S().SolBaseOn) return;
  if (InternalSolutions())
    SolutionIndexToList_IOControls(D(), kIntSolList, IntNumber(), LastIntSolEntry_3, true, false);
  SolutionIndexToList_IOControls(D(), kExtSolList, ExtNumber(), LastExtSolEntry_4, true, false);
}

// ---- lifecycle --------------------------------------------------------------------------------

void InitModule_IOControls() {
  // Brings the record and the module's variables to their start values, then installs the hooks
  // through which the analysis and the acquisition reach this window.
  ClearRecord_ModDialogUt(D());
  for (DialogItem*& i : Items_1) i = nullptr;
  LastIntSolEntry_3 = 0;
  LastExtSolEntry_4 = 0;
  DialogHeight_5 = 300;
  MaxInDigits_6 = 16;
  LowMask_7 = 255;
  SingleBitEnabled_8 = true;
  SolAmpl_9 = 0;
  IntSolChoice_10 = 0;
  ExtSolChoice_11 = 0;
  Redrawn_12.clear();
  // The analysis shows a result stored into an I/O value here.
  qm::OnlineRunHooks().updateValue = UpdateValue_IOControls;
  qm::InstallIOControlsHooks();
  qm::RunServices.updateIOControls = [](bool a, bool b, bool c, bool now) {
    UpdateAll_IOControls(0, a, b, c, now);
  };
  qm::RunServices.updateSolutions = UpdateSolutions_IOControls;
  qm::RunServices.setDigitalWord = [](int16_t word) { SetDigs_IOControls(uint16_t(word)); };
}

bool Initialize_IOControls() {
  // Runs even when the window is already open, so a repeated call makes the next refresh draw the
  // parameter rows again.
  ClearOld_IOControls();
  if (Open()) return true;
  SettingsRecord& s = S();
  // The height must be known before the record is made and before FillDialog_43 runs. It also
  // turns the stored top edge into the bottom edge passed on, so a window of another height keeps
  // its top.
  DialogHeight_5 = ComputeHeight();
  const int16_t height = int16_t(DialogHeight_5);
  const int16_t size = s.DialogFontSize > 0 ? s.DialogFontSize : 10;
  if (!InitializeRecord_ModDialogUt(D(), Items_1, true, true, "I/O Control", "IOControl",
                                    s.DialogFont, size, kItemCount, s.IOParamLeft,
                                    int16_t(s.IOParamTop + height), kWidth, height, kVersion)) {
    OK_Alert("Cannot setup IODialog");
    return false;
  }
  if (!Initialize_ModDialog(D(), 1, FillDialog_43, CreateLists_44, true, true, false,
                            s.IOParamShow, false, "I")) {
    // The partly built window is shut down before the alert, so a failed start leaves no open
    // record behind.
    Shutdown_ModDialog(D());
    OK_Alert("Cannot initialize IODialog");
    return false;
  }
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  FillProcs_47();
  SetPortLabel_46();
  Limits_45();
  if (DialogItem* list = Item(kWindowSwitch)) list->ClickExecutes = true;
  // While items are being configured every window shows its switch list.
  if (ConfigMode_ModDialogTools == 1) MoveHideIcon_DialogUt(kWindowSwitch, true);
  DialogPtr_ModDialog = previous;
  UpdateSolutionMenus_IOControls();
  Update_ModDialog(D());
  StoreAndAlert_ModDialog(D(), "IOControl");
  // Drawing done while the window was built does not count as a later redraw.
  Redrawn_12.clear();
  return true;
}

// Rebuilds the window after a change of settings that alters its layout. Position, visibility and
// command keys are carried over; a closed window stays closed.
void Recreate_IOControls() {
  if (!Open()) return;
  bool saved = false;
  // Held back while the items are gone and made anew, and restored at the end whether or not the
  // rebuild succeeded.
  BlockAsyncUpdates_DialogUt(saved);
  SettingsRecord& s = S();
  // Visibility and position go through the settings, because Initialize_IOControls reads them from
  // there.
  s.IOParamShow = D()->Shown;
  int16_t left = 0, top = 0, width = 0, height = 0;
  GetDialogPosition_ModDialogUt(D(), left, top, width, height);
  s.IOParamLeft = left;
  s.IOParamTop = top;
  struct Key {
    ModifierSet modifiers;
    char character;
    KeyCode key;
    bool any;
    bool front;
  };
  // The command keys live in the items, which the shutdown discards, so they are copied first. The
  // extra slot lets the item number serve as the index.
  std::vector<Key> keys(kItemCount + 1);
  for (int32_t i = 1; i <= kItemCount; ++i)
    if (const DialogItem* item = Item(i))
      keys[size_t(i)] = {item->CmdModifiers, item->CmdChar, item->CmdKey, item->AnyModifiers,
                         item->KeyOnlyInFront};
  DialogRecord* front = nullptr;
  if (FrontDialog_ModDialog(front) && front == D()) (void)qm::IOControlsFrame.toOsci();
  Shutdown_ModDialog(D());
  if (Initialize_IOControls()) {
    for (int32_t i = 1; i <= kItemCount; ++i) {
      const Key& k = keys[size_t(i)];
      // A key is put back if its item also exists in the new layout; the key of an item that has
      // gone is dropped.
      if (Item(i) != nullptr && k.key > 1)
        SetCommandKey_ModDialogUt(D(), i, k.key, k.character, k.modifiers, k.any, k.front);
    }
  }
  UpdateSolutionMenus_IOControls();
  RestoreAsyncUpdates_DialogUt(saved);
}

void RecreateSerial_IOControls() {
  if (!Open() || AnalysisOnly()) return;
  const DialogItem* send = Item(kSerialSend);
  const bool isButton = send != nullptr && send->Kind == kButtonItem && send->Visible;
  // A rebuild is needed just when the serial section must appear or vanish. If another port was
  // chosen, the title alone changes.
  if (isButton != (S().SerialOn != 0)) {
    Recreate_IOControls();
    return;
  }
  SetPortLabel_46();
  Update_ModDialog(D());
}

void UpdateLimits_IOControls() {
  if (!Open()) return;
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  Limits_45();
  DialogPtr_ModDialog = previous;
  Update_ModDialog(D());
}

void Shutdown_IOControls() { Shutdown_ModDialog(D()); }

// ---- outputs --------------------------------------------------------------------------------

void SetDac_IOControls(int32_t channel, double volts) {
  // Hardware first: a channel the interface does not have changes neither the table nor the
  // window.
  if (!OutputStep(channel, volts)) return;
  ScaleAndUpdateDac_IOControls(channel, Unscaled(volts, DacFactor(channel)));
}

void ScaleAndUpdateDac_IOControls(int32_t channel, double value) {
  if (channel < 0 || channel > 7 || channel >= NumberDacChannels_ITCBase) return;
  IO_Digitizer.Dac[channel].PresentValue = value;
  ShowDac(channel, value * IO_Digitizer.Dac[channel].Factor);
}

void SetDacWithScaleOption_IOControls(int32_t channel, double value, bool scaled) {
  // The two forms of one call: with a factor of 0.1, a scaled 20 puts out 2 V and stores 20; an
  // unscaled 2 puts out 2 V and stores 20 as well.
  const double factor = channel <= 7 ? DacFactor(channel) : 1.0;
  const double volts = scaled ? value * factor : value;
  const double present = scaled ? value : Unscaled(value, factor);
  if (!OutputStep(channel, volts)) return;
  StorePresent(channel, present);
  ShowDac(channel, volts);
}

double DacValue_IOControls(int32_t channel, bool scaled) {
  if (channel < 0 || channel > 7) return 0;
  const DigitizerChannel& e = IO_Digitizer.Dac[channel];
  return scaled ? e.PresentValue : e.PresentValue * e.Factor;
}

// Clears the stored and shown values and writes nothing to the converters.
void ResetDacs_IOControls() {
  for (DigitizerChannel& e : IO_Digitizer.Dac) e.PresentValue = 0;
  if (!Open() || !S().ShowDacs) return;
  for (int32_t c = 0; c < DacCount(); ++c) ShowDac(c, 0);
}

void SetDigs_IOControls(uint16_t word) { DigitalOutput(word, false); }

void SetDig_IOControls(int32_t bit, bool on) {
  if (bit < 0 || bit > HighestOutBit()) return;
  const uint16_t mask = uint16_t(1u << bit);
  const uint16_t word = Recorded();
  // Starts from the whole recorded word, so the other bits keep their state: bit 3 on with 0x05
  // recorded gives 0x0D.
  SetDigs_IOControls(on ? uint16_t(word | mask) : uint16_t(word & ~mask));
}

void ResetDigs_IOControls() {
  // Sends the recorded word once more, so the port again matches what the program has noted.
  OutputDigital_Amplifier(Recorded());
  if (!Open()) return;
  ShowDigitalWords();
  Redraw(kDigBitsOUT);
  Redraw(kDigWordOUT);
}

void UpdateDigitals_IOControls(uint16_t word) {
  // Notes a word without writing it to the port; the window then follows the record.
  DigitalOutState_ITCBase = int16_t(word);
  if (!Open()) return;
  ShowDigitalWords();
  Redraw(kDigBitsOUT);
  Redraw(kDigWordOUT);
}

void SetDigMode_IOControls(bool enabled) {
  SingleBitEnabled_8 = enabled;
  // The stored mode is switched off as well, or single-bit handling would go on behind a disabled
  // check box.
  if (!enabled) S().OneDigBit = false;
  if (!Open() || !S().ShowDigOut) return;
  DialogItem* mode = Item(kDigMode);
  if (mode == nullptr || mode->Enabled == enabled) return;
  mode->Enabled = enabled;
  Redraw(kDigMode);
}

void CheckTriggerBit_IOControls() {
  if (!Open()) return;
  const int32_t bit = S().TestTrigBit;
  const DialogItem* bits = Item(kDigBitsOUT);
  // Leaves when the window does not show the trigger bit as set, or when the bit number does not
  // fit the 16-bit word.
  if (bits == nullptr || bit < 0 || bit > 15 || (bits->OwnStore.Set16 & (1u << bit)) == 0)
    return;
  const uint16_t mask = uint16_t(1u << bit);
  uint16_t word = Recorded();
  // A positive amplitude clears the bit in the record, zero or a negative one sets it. Nothing is
  // done if the bit already has that state.
  if (S().TestTrigAmplitude > 0) {
    if ((word & mask) == 0) return;
    word = uint16_t(word & ~mask);
  } else {
    if ((word & mask) != 0) return;
    word = uint16_t(word | mask);
  }
  DigitalOutState_ITCBase = int16_t(word);
  ShowDigitalWords();
  Redraw(kDigBitsOUT);
  Redraw(kDigWordOUT);
}

// ---- inputs and refresh ---------------------------------------------------------------------

void Refresh_IOControls() {
  if (!Open()) return;
  SettingsRecord& s = S();
  IODigitizer& io = IO_Digitizer;
  if (s.ShowDigIn) {
    const int16_t word = St().DigitalIn[0];
    if (word != io.LastDigIn) {
      Redraw(kDigIN);
      io.LastDigIn = word;
    }
  }
  if (s.ShowAdcs != 0)
    for (int32_t c = 0; c < 16; ++c) AdStep(c);
  // Output items are left alone while the user edits a field, since refilling them would overwrite
  // the entry.
  if (!Selecting()) {
    if (s.ShowDigOut) {
      ShowDigitalWords();
      const int16_t word = int16_t(Controlled());
      if (word != io.LastDigOut) {
        Redraw(kDigBitsOUT);
        Redraw(kDigWordOUT);
        io.LastDigOut = word;
      }
    }
    if (s.ShowDacs) {
      for (int32_t c = 0; c < DacCount(); ++c) {
        DialogItem* item = Item(kDac0 + c);
        if (item == nullptr || !Present(kDac0 + c)) continue;
        // A channel that IsStimDac_Zorvn reports is disabled, so the user cannot change it here.
        const bool enabled = !IsStimDac_Zorvn(c);
        if (item->Enabled != enabled) {
          item->Enabled = enabled;
          Redraw(kDac0 + c);
        }
        DigitizerChannel& e = io.Dac[c];
        const double present = e.PresentValue;
        if (Differs(present, e.LastShownValue)) {
          Redraw(kDac0 + c);
          e.LastShownValue = present;
        }
      }
    }
  }
  SetPortLabel_46();
  // Every reading of the inputs comes here: the rows are walked without their names.
  for (const Row& r : AllRows(false))
    if (r.item != kCurrentGain) ParamStep(r);
  // The gain is treated apart from the other rows: a change must also reach the amplifier code,
  // even when its row is hidden.
  if (!Selecting()) {
    ParamDescriptor& g = s.IGain;
    if (Differs(g.Value, g.LastShownValue)) {
      if (g.Shown && Present(kCurrentGain)) {
        ShowGain_25();
        Redraw(kCurrentGain);
      }
      UpdateGain_Amplifier();
      g.LastShownValue = g.Value;
    }
  }
}

void ClearOld_IOControls() {
  IODigitizer& io = IO_Digitizer;
  // The mark differs from real readings, so the next refresh finds a difference and draws the
  // item.
  for (DigitizerChannel& e : io.Adc) e.LastShownValue = kNotYetShown_Digitizer;
  for (DigitizerChannel& e : io.Dac) e.LastShownValue = kNotYetShown_Digitizer;
  io.LastDigIn = -1;
  io.LastDigOut = -1;
  // The current gain keeps its mark, because clearing it would make the next refresh call
  // UpdateGain_Amplifier without a change of gain.
  for (const Row& r : AllRows())
    if (r.item != kCurrentGain) r.param->LastShownValue = kNotYetShown_Digitizer;
  // Rows of other program kinds are cleared too, so that a rebuilt window shows them.
  SettingsRecord& s = S();
  for (ParamDescriptor* p :
       {&s.CSlow, &s.RSeries, &s.GLeak, &s.CellPotential, &s.Temperature, &s.RsValue,
        &s.PipettePressure, &s.LockInExtPhase, &s.RMSNoise, &s.PipetteResistance,
        &s.SealResistance, &s.Bandwidth})
    p->LastShownValue = kNotYetShown_Digitizer;
}

void UpdateAll_IOControls(double time, bool readInputs, bool optionA, bool optionB, bool now) {
  // Done before the access test, so the time is reset even when the monitor is not run now.
  if (now) St().LastMonitorTime() = 0;
  if (AnalysisOnly() || !qm::IOControlsFrame.allowHardwareAccess()) return;
  AllParameters_Monitor(time, readInputs, optionA, optionB);
}

void UpdateDigIn_IOControls(uint16_t word) {
  if (!Open()) return;
  // Stored before the comparison, so the state record has the new word even if no redraw is
  // needed.
  St().DigitalIn[0] = int16_t(word);
  // The input monitor hands the word over at every reading: it is drawn again only when it
  // changed.
  IODigitizer& io = IO_Digitizer;
  if (int16_t(word) == io.LastDigIn) return;
  Redraw(kDigIN);
  io.LastDigIn = int16_t(word);
}

void UpdateAdc_IOControls(int32_t channel) {
  if (Open()) AdStep(channel);
}

void UpdateValue_IOControls(int32_t index) {
  // Drawn without comparing, and an index outside the 32 values is ignored; Redraw covers a closed
  // window and values that are not placed.
  if (index >= 0 && index < 32) Redraw(kValue1 + index);
}

void UpdateUsers_IOControls() {
  if (!Open()) return;
  for (const Row& r : UserRows()) ParamStep(r);
}

void UpdateGain_IOControls() {
  if (!Open()) return;
  ParamDescriptor& g = S().IGain;
  if (!g.Shown || !Present(kCurrentGain) || Selecting()) return;
  // Unlike the refresh, this shows the gain without passing it on to the amplifier code.
  if (!Differs(g.Value, g.LastShownValue)) return;
  ShowGain_25();
  Redraw(kCurrentGain);
  g.LastShownValue = g.Value;
}

// These updates compare one row with its last shown value, so calling them without a change draws
// nothing.
void UpdateCSlow_IOControls() { ParamStepFor(kCSlow); }
void UpdateRSeries_IOControls() { ParamStepFor(kRSeries); }
void UpdateGLeak_IOControls() { ParamStepFor(kGLeak); }
void UpdateRsValue_IOControls() { ParamStepFor(kRsValue); }
void UpdateBandwidth_IOControls() { ParamStepFor(kBandwidth); }
void UpdateRpip_IOControls() { ParamStepFor(kPipetteResistance); }

void UpdateElectrodeArea_IOControls() {
  ParamDescriptor& p = S().SealResistance;
  // A value set by the program counts as entered, and the amplifier code gets the area whether or
  // not the window is open.
  p.EnteredValue = p.Value;
  UpdateElectrodeArea_Amplifier();
  ParamStepFor(kSealResistance);
}

void FrameElectrodeArea_IOControls(int32_t item) {
  DialogItem* i = Item(item);
  if (i == nullptr) return;
  const double v = S().SealResistance.Value;
  char text[40];
  // Small areas switch to exponents because fixed digits would lose them: with precision 3, 0.5 is
  // shown as "0.500 cm2" and 0.001 as "1.00e-03 cm2".
  if (v > 0.00999)
    std::snprintf(text, sizeof text, "%9.*f", std::clamp<int>(i->Precision, 0, 9), v);
  else
    std::snprintf(text, sizeof text, "%9.2e", v);
  std::string shown(text);
  // The number is padded to nine places; the leading blanks are removed before the unit is added.
  shown.erase(0, shown.find_first_not_of(' '));
  shown += " cm2";
  Assign_Strings(i->Text, qm::ViewText(shown), qm::ViewHigh(shown));
  DrawNewText_ModDialog(item, 0);
  DrawDropShadow_ModDialogIcons(item);
}

namespace qm::io_controls {
std::vector<int32_t> TakeRedrawn() {
  std::vector<int32_t> out;
  // Swapping with an empty list hands the numbers over and clears the record in one step, so each
  // redraw is reported once.
  out.swap(Redrawn_12);
  return out;
}
int32_t DialogHeight() { return DialogHeight_5; }
int32_t DialogWidth() { return kWidth; }
uint16_t LowMask() { return LowMask_7; }
int32_t LastIntSolEntry() { return LastIntSolEntry_3; }
int32_t LastExtSolEntry() { return LastExtSolEntry_4; }
}  // namespace qm::io_controls
