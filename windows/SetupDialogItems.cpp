// windows/SetupDialogItems.cpp
// The item procedures of the "Configuration" window beyond its lifecycle: every parameter and
// AD channel says where its value comes from (a typed-in default, one AD channel, the
// amplifier), and one AD channel may feed one record only; the interface, board and amplifier
// choices restart the hardware; the path items open their selectors and load the default files;
// the batch channel and the extensions are switched; the limits and numbers are checked.
#include "SetupDialogItems.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Alert.h"
#include "Amplifier.h"
#include "Chirp.h"
#include "Decode.h"
#include "DialogUt.h"
#include "Digitizer.h"
#include "FileIO.h"
#include "FileSelect.h"
#include "IOBase.h"
#include "IODialog.h"
#include "IOControls.h"
#include "IOFiles.h"
#include "ITC.h"
#include "ITCBase.h"
#include "InputDialog.h"
#include "LockIn.h"
#include "Lookups.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "OnlineDialog.h"
#include "OnlineRun.h"
#include "OsciProcs.h"
#include "ParserDialog.h"
#include "PgfFill.h"
#include "PgfProcs.h"
#include "ProtDialog.h"
#include "ProtFill.h"
#include "ProtProcs.h"
#include "RealTime.h"
#include "SerialDialog.h"
#include "SettingsRecord.h"
#include "SetupDialog.h"
#include "SetupDialogBase.h"
#include "SetupDialogFill.h"
#include "SolFile.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "TreeTools.h"

namespace {

// The largest finite single-precision value. It serves with both signs as the range of the drag
// fields below, so in practice a typed factor or value isn't limited there, although the settings
// behind the fields are doubles.
constexpr double kLargest = 3.402823466385288e38;
constexpr uint8_t kFixed = 1, kEngineering = 3, kInteger = 0;
// A parameter's Source below 16 is an AD channel number, 16 is the typed-in default and 17 the
// amplifier. Many tests below are written as Source < 16, which also protects the 16-entry channel
// tables from being indexed with the codes for other sources.
constexpr uint8_t kDefaultSource = 16, kAmplifierSource = 17;

DialogRecord* D() { return &Dialog_SetupDialog; }
DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(D(), n); }
SettingsRecord& S() { return Settings_Setup; }
IODigitizer& IO() { return IO_Digitizer; }
// An item can be missing from the window or be a placeholder of kind kNotKnownItem. The binding
// helpers skip both cases, which lets one set of fill procedures serve windows with different
// items.
bool Present(int32_t n) {
  const DialogItem* i = Item(n);
  return i != nullptr && i->Kind != kNotKnownItem;
}
// Item procedures can be called while the user is still choosing. Those that return on Selecting()
// act once that phase is over; those that demand Finished(), such as the board and amplifier
// choices, act only when the selection is reported as completed.
bool Selecting() { return GetSelectionMode_ModDialog() == kStillSelecting; }
bool Finished() { return GetSelectionMode_ModDialog() == kSelectionFinished; }
int32_t Kind() { return ProgramKind_StimBase; }
bool PatchOrAnalysis() {
  return Kind() == PatchClampKind_StimBase || Kind() == AnalysisKind_StimBase;
}
int32_t AmplKind() { return State_StimBase.AmplifierKind; }
// The length is bounded by the array size, so a name that fills its array without a terminating
// zero is still read within its bounds.
std::string Text(const char* t, size_t n) { return std::string(t, strnlen(t, n)); }
template <size_t N> std::string Text(const char (&t)[N]) { return Text(t, N); }

void Redraw(int32_t item) {
  if (D()->Open && Present(item)) UpdateItem_ModDialog(D(), item);
}
void RedrawAll() {
  if (D()->Open) Update_ModDialog(D());
}
void SetCaption(int32_t item, const std::string& text) {
  if (DialogItem* i = Item(item)) Assign_Strings(i->Text, 79, qm::ViewText(text), qm::ViewHigh(text));
}
void Bind(int32_t item, void* variable, DialogProc execute = NoProc_ModDialogUt,
          DialogProc update = NoProc_ModDialogUt) {
  if (Present(item)) FillProcField_ModDialogUt(D(), item, variable, execute, update);
}
// The item's own storage is bound when the shown value differs in form from the setting, for
// example a list entry that stands for a multiple. Such an item needs a pair of procedures: one
// translates the setting into the store, the other translates it back.
void* Own(int32_t item) { return Present(item) ? &Item(item)->OwnStore : nullptr; }
void Drag(int32_t item, const char* unit, uint8_t format, uint8_t type, int16_t width,
          int16_t digits, double step, double minimum, double maximum, bool relative = false,
          uint8_t zero = 0) {
  if (!Present(item)) return;
  FillDragField_ModDialogUt(D(), item, unit, int(std::strlen(unit)), format, type, width, digits,
                            step, minimum, maximum, 0, relative, zero);
}
int32_t ActiveItem() { return GetActiveItem_ModDialog(D()); }
// The value the active item had before the user's change (the item is put back meanwhile).
void PutBack() { RestoreLastValue_ModDialog(D()); }
// An absent item reads as entry 0, which callers can't tell from a real choice of the first entry.
uint8_t ListValue(int32_t item) { return Present(item) ? Item(item)->OwnStore.Byte : 0; }

// ================================================================================================
// Scalings and parameter sources
// ================================================================================================

ParamDescriptor* UserParam(int32_t u) { return S().UserParamAt(u); }

// The record of the row the item belongs to; for the AD channel row also its channel.
ParamDescriptor* GetActiveParameter_110(int32_t item, bool& isAdc, int32_t& channel) {
  // Outside the AD channel row the caller gets isAdc false and channel -1. An item that belongs to
  // no row gives a null pointer, so the result must be tested before use.
  isAdc = false;
  channel = -1;
  SettingsRecord& s = S();
  if (item >= 148 && item <= 151) return &s.IGain;
  if (item >= 152 && item <= 155) {
    isAdc = true;
    // The one AD channel row stands for whichever of the 16 channels is selected, so the record
    // depends on the selection and not on the item number.
    channel = std::clamp<int32_t>(SelectedAdcTheo_SetupDialogBase, 0, 15);
    return &s.AdcTheo[channel];
  }
  if (item >= 156 && item <= 159) return &s.CSlow;
  if (item >= 160 && item <= 163) return &s.RSeries;
  if (item >= 164 && item <= 167) return &s.GLeak;
  if (item >= 168 && item <= 171) return &s.RsValue;
  if (item >= 172 && item <= 175) return &s.Bandwidth;
  if (item >= 176 && item <= 179) return &s.CellPotential;
  if (item >= 180 && item <= 183) return &s.Temperature;
  if (item >= 184 && item <= 187) return &s.PipettePressure;
  if (item >= 188 && item <= 191) return &s.LockInExtPhase;
  // Each user parameter owns four consecutive items: show box, source list, value and scale
  // button. Item 201 gives (201 - 192) / 4 + 1 = 3, the third user parameter.
  if (item >= 192 && item <= 231) return UserParam((item - 192) / 4 + 1);
  if (item >= 232 && item <= 235) return &s.PipetteResistance;
  if (item >= 236 && item <= 239) return &s.SealResistance;
  if (item >= 240 && item <= 243) return &s.RMSNoise;
  return nullptr;
}

// The in-use flag of a source's lookup slot (only AD channels have one).
void ClearSlot(uint8_t source) {
  // Lookup slots belong to the AD channel that feeds a parameter, not to the parameter itself.
  // Sources from 16 up have no slot, and the test keeps them from indexing past the table.
  if (source < 16) IO().AdcTables[source].Loaded = false;
}
bool SlotInUse(uint8_t source) { return source < 16 && IO().AdcTables[source].Loaded; }

// One AD channel serves one record: the named parameters first, then the AD channel records,
// whose own channel must be free before their source is taken.
bool SourceAdcIsFree_24() {
  bool used[16] = {};
  // Claims a channel for one record. The second claim of the same channel reports it to the user
  // and returns false, and the callers below stop there, so at most one message appears per check.
  const auto mark = [&used](int32_t channel) {
    if (used[channel]) {
      Beep_Alert();
      OK_Alert("AD-" + std::to_string(channel) + " is already used!");
      return false;
    }
    used[channel] = true;
    return true;
  };
  SettingsRecord& s = S();
  // All named records are checked whatever the program kind, so a source held by a parameter whose
  // row isn't in the present window still occupies its channel.
  const ParamDescriptor* named[] = {
      &s.PipettePressure, &s.SealResistance, &s.PipetteResistance, &s.RMSNoise,
      &s.Temperature,     &s.RsValue,        &s.GLeak,             &s.RSeries,
      &s.CSlow,           &s.LockInExtPhase, &s.UserParam1,        &s.UserParam2,
      &s.UserParam3,      &s.UserParam4,     &s.UserParam5,        &s.UserParam6,
      &s.UserParam7,      &s.UserParam8,     &s.UserParam9,        &s.UserParam10,
      &s.CellPotential,   &s.Bandwidth,      &s.IGain};
  for (const ParamDescriptor* p : named)
    if (p->Source < 16 && !mark(p->Source)) return false;
  for (int32_t c = 0; c < 16; ++c) {
    const uint8_t source = s.AdcTheo[c].Source;
    if (source >= 16) continue;
    // A derived AD channel claims two channels. If channel 3 takes its source from channel 5, both
    // are used, and a named parameter reading either one makes the check fail. A channel that
    // names itself as source fails too, because its second claim meets the first.
    if (!mark(c) || !mark(source)) return false;
  }
  return true;
}

void ShowHideScaling_65(ParamDescriptor& r, int32_t first, bool special, bool redraw,
                        bool reset) {
  // The first item of a row is its show box and the item three further on its scale button. A row
  // whose box is hidden or whose button is missing is left alone, including its lookup path and
  // slot.
  DialogItem* box = Item(first);
  DialogItem* button = Item(first + 3);
  if (Selecting() || box == nullptr || !box->Visible || button == nullptr ||
      button->Kind == kNotKnownItem)
    return;
  const bool gainRow = first == 148;
  bool show;
  if (special && first == 152) {
    // The AD channel row keeps its button on the typed-in default as well, since a plain channel
    // can still be given a factor and offset. The other rows need a real AD source below 16.
    show = r.Source <= kDefaultSource;
  } else {
    show = button->ExecuteProc != NoProc_ModDialogUt && r.Source < 16;
    // The current gain row shows its button only with an amplifier kind other than 0 and 3, on top
    // of the AD source it needs like the other rows.
    if (gainRow) show = show && AmplKind() != 0 && AmplKind() != 3;
  }
  if (show) {
    // The current gain has a table of its own, separate from the slots of the AD channels. Its
    // caption must therefore follow that table and not the slot of its source channel.
    const bool inUse = gainRow ? IO().CurrentGainTable.Loaded : SlotInUse(r.Source);
    if (inUse && r.Source != kDefaultSource) {
      SetCaption(first + 3, "table");
    } else {
      SetCaption(first + 3, "scale");
      // With redraw set, the call changes settings as well as the display: a row captioned "scale"
      // loses its lookup path and slot mark. Callers that only want the visible state brought up
      // to date, as when the window is filled or activated, pass false.
      if (redraw) {
        Clear_Strings(r.LookupTable);
        ClearSlot(r.Source);
      }
    }
  } else if (reset) {
    // A row that loses its button keeps its lookup path unless reset is set. The amplifier change
    // passes false here, so it doesn't erase paths merely because a button disappears.
    Clear_Strings(r.LookupTable);
    ClearSlot(r.Source);
  }
  button->Visible = show;
  if (redraw && D()->Open) {
    // A shown button is redrawn by itself, while hiding one redraws the whole window.
    if (show) UpdateItem_ModDialog(D(), first + 3);
    else Update_ModDialog(D());
  }
}

ParamDescriptor& SelectedAdcRecord() {
  return S().AdcTheo[std::clamp<int32_t>(SelectedAdcTheo_SetupDialogBase, 0, 15)];
}

void DoShowHideScalingIcons_66(bool redraw, bool reset) {
  SettingsRecord& s = S();
  ShowHideScaling_65(SelectedAdcRecord(), 152, true, redraw, reset);
  ShowHideScaling_65(s.IGain, 148, true, redraw, reset);
  for (int32_t u = 1; u <= 10; ++u)
    ShowHideScaling_65(*UserParam(u), 192 + 4 * (u - 1), false, redraw, reset);
  ShowHideScaling_65(s.CellPotential, 176, false, redraw, reset);
  ShowHideScaling_65(s.Bandwidth, 172, false, redraw, reset);
  ShowHideScaling_65(s.Temperature, 180, false, redraw, reset);
  // Items 236 to 239 are a full row with source and scaling only in the potentiostat program,
  // where the seal resistance record holds the electrode area. The patch-clamp and analysis
  // programs have their own set of scalable rows instead.
  if (Kind() == PotentiostatKind_StimBase) {
    ShowHideScaling_65(s.SealResistance, 236, false, redraw, reset);
  } else if (PatchOrAnalysis()) {
    ShowHideScaling_65(s.CSlow, 156, false, redraw, reset);
    ShowHideScaling_65(s.RSeries, 160, false, redraw, reset);
    ShowHideScaling_65(s.RsValue, 168, false, redraw, reset);
    ShowHideScaling_65(s.GLeak, 164, false, redraw, reset);
    ShowHideScaling_65(s.LockInExtPhase, 188, false, redraw, reset);
    ShowHideScaling_65(s.PipettePressure, 184, false, redraw, reset);
  }
}

void ShowHideScalingIcons_67(bool reset) {
  if (Selecting()) return;
  SetRecreateIOControls_SetupDialog();
  DoShowHideScalingIcons_66(true, reset);
}

void SetParamsSource_111() {
  if (Selecting()) return;
  bool isAdc = false;
  int32_t channel = -1;
  const int32_t item = ActiveItem();
  ParamDescriptor* p = GetActiveParameter_110(item, isAdc, channel);
  if (p == nullptr) return;
  // The source list is bound directly to the record, so the new choice is already stored on entry.
  // It is saved, the old value is put back to be read, and the choice is then stored again.
  const uint8_t chosen = p->Source;
  PutBack();
  const uint8_t old = p->Source;
  p->Source = chosen;
  if (old == chosen) return;
  // The check reads the settings themselves, so the new source has to be in place before it runs.
  // A channel that is taken brings the old source back and leaves the tables untouched.
  if (!SourceAdcIsFree_24()) {
    p->Source = old;
    Redraw(item);
    return;
  }
  // A parameter that leaves the AD channels for the default or the amplifier gives up its lookup
  // path and the slot of the channel that fed it. A change from one AD channel to another doesn't
  // pass through here.
  if (old < 16 && chosen >= 16) {
    ClearSlot(old);
    Clear_Strings(p->LookupTable);
    if (isAdc) {
      // The index is the former source, not the selected channel: the channel that fed the derived
      // one returns to factor 1 and offset 0, in the digitizer table as well.
      S().AdcTheo[old].Value = S().AdcTheo[old].EnteredValue = 1.0;
      IO().Adc[old].Factor = 1.0;
      IO().Adc[old].Offset = 0;
    }
  }
  SetRecreateIOControls_SetupDialog();
  SetReloadLookupTables_SetupDialog();
  DoShowHideScalingIcons_66(true, false);
}

void SetParamsValue_112() {
  if (Selecting()) return;
  bool isAdc = false;
  int32_t channel = -1;
  ParamDescriptor* p = GetActiveParameter_110(ActiveItem(), isAdc, channel);
  // Only the AD channel row on its typed-in default has work left to do: the typed number becomes
  // the channel's working factor in both the settings and the digitizer table. The other rows
  // already hold the number in EnteredValue through their binding.
  if (p == nullptr || !isAdc || p->Source != kDefaultSource) return;
  p->Value = p->EnteredValue;
  IO().Adc[channel].Factor = p->Value;
}

// One row of items serves all 16 channels by pointing its variables at the selected record. After
// a change of selection this must run before the items are redrawn, or they would show and edit
// the previous channel.
void BindAdcRow() {
  ParamDescriptor& r = SelectedAdcRecord();
  if (Present(152)) Item(152)->Variable = &r.Shown;
  if (Present(153)) Item(153)->Variable = &r.Source;
  if (Present(154)) Item(154)->Variable = &r.EnteredValue;
}

void SetScaleAdcTheo_116() {
  if (Selecting()) return;
  ParamDescriptor& r = SelectedAdcRecord();
  // A stored source equal to the channel itself would be circular, so it is replaced on selection
  // by the default source with factor 1 and offset 0.
  if (r.Source == SelectedAdcTheo_SetupDialogBase) {
    r.Source = kDefaultSource;
    r.Value = r.EnteredValue = 1.0;
    r.Offset = 0;
  }
  SetRecreateIOControls_SetupDialog();
  BindAdcRow();
  for (int32_t n : {152, 153, 154}) Redraw(n);
  // The redraw flag matters here: if the newly selected channel has no loaded table, its stored
  // lookup path is cleared along with the new caption.
  ShowHideScaling_65(r, 152, true, true, true);
}

void CheckAdcTheoSource_115() {
  if (Selecting()) return;
  // The record already holds the new choice at this point. A channel other than itself goes on to
  // the common source procedure, which does its own putting back, so PutBack must not be called
  // before that.
  if (SelectedAdcRecord().Source != SelectedAdcTheo_SetupDialogBase) {
    SetParamsSource_111();
    return;
  }
  PutBack();
  Beep_Alert();
  OK_Alert("Adc Scale: ADC source cannot be the ADC itself!");
}

// Scaling factors or a lookup table for the row's source.
void ScaleItem_113(const std::string& name, ParamDescriptor& r, int32_t first) {
  const bool adcRow = first == 152;
  const int32_t channel = std::clamp<int32_t>(SelectedAdcTheo_SetupDialogBase, 0, 15);
  // The preset answer follows the present state, 3 when the source's slot holds a table and 1
  // otherwise. The middle button is empty, so answer 2 has no branch.
  const int answer = Choice_Alert("Use Scaling factors or Lookup table?", "Scaling", "",
                                  "Lookup table", SlotInUse(r.Source) ? 3 : 1);
  if (answer == 1) {
    ClearSlot(r.Source);
    double unitsPerVolt = AdcUnitsPerVolt_ITCBase[channel];
    // The value is a divisor for the offset a few lines below, so a channel that reports 0 units
    // per volt is treated as having 1.
    if (unitsPerVolt == 0) unitsPerVolt = 1;
    if (adcRow) {
      // The AD channel row is typed through EnteredValue, so its factor is taken from there, and
      // the offset is divided by the units per volt for the time of the dialog. The multiplication
      // after the dialog undoes this, also when the user cancels.
      r.Factor = r.EnteredValue;
      r.Offset = r.Offset / unitsPerVolt;
    }
    double factor = r.Factor;
    // The offset is shown multiplied by 3200 and by the factor, and the reverse is applied on
    // acceptance. An offset of 0.001 with factor 2 is shown as 6.4; accepted unchanged it gives
    // 6.4 / (3200 * 2) = 0.001 again. If the factor is changed to 4 and 6.4 is kept, the stored
    // offset becomes 0.0005.
    double shown = r.Offset * 3200 * r.Factor;
    const std::string title = name + ":";
    if (Two_InputDialog(title.c_str(), "     Scale Factor", &factor, kInputLongReal,
                        "     Scale Offset", &shown, kInputLongReal)) {
      if (factor == 0) {
        // The offset is kept per volt of the factor: a zero factor would lose it.
        Beep_Alert();
      } else {
        r.Factor = factor;
        r.Offset = shown / (3200 * factor);
      }
    }
    if (adcRow) {
      // The accepted factor is copied to all the places that hold it for an AD channel: the typed
      // value, the working value and the digitizer table. After a cancelled dialog this writes
      // back the number it started from.
      r.EnteredValue = r.Value = r.Factor;
      r.Offset = r.Offset * unitsPerVolt;
      IO().Adc[channel].Factor = r.EnteredValue;
      Redraw(154);
    }
  } else if (answer == 3 && r.Source < 16) {
    // A table needs an AD channel slot to be loaded into. On the default source, "Lookup table"
    // therefore loads nothing and only the button is brought up to date.
    const std::string title = name + " Lookup Table";
    if (SelectAndLoadTable_Lookups(title.c_str(), r.LookupTable, IO().AdcTables[r.Source], false))
      SetReloadLookupTables_SetupDialog();
  }
  // After "Scaling" the slot has been cleared, so this call captions the button "scale" and erases
  // the old lookup path. After a successful load it captions it "table" and keeps the path.
  ShowHideScaling_65(r, first, adcRow, true, true);
}

void ScaleAdcTheo_114() { ScaleItem_113("scale", SelectedAdcRecord(), 152); }
void ScaleBandwidth_117() { ScaleItem_113("Bandwidth", S().Bandwidth, 172); }
void ScaleTemp_118() { ScaleItem_113("Temperature", S().Temperature, 180); }
// An item procedure takes no arguments, so each of the ten user rows needs its own instance to
// know its number. The third one works on the row that starts at item 192 + 4 * 2 = 200.
template <int U> void ScaleUser() {
  ScaleItem_113("User-" + std::to_string(U), *UserParam(U), 192 + 4 * (U - 1));
}
void ScaleCSlow_129() { ScaleItem_113("C-slow", S().CSlow, 156); }
void ScaleRSeries_130() { ScaleItem_113("R-series", S().RSeries, 160); }
void ScaleGLeak_131() { ScaleItem_113("G-Leak", S().GLeak, 164); }
void ScaleRsValue_132() { ScaleItem_113("Rs-value", S().RsValue, 168); }
void ScaleCellPot_133() {
  ScaleItem_113(Kind() == PotentiostatKind_StimBase ? "OCP" : "Cell Potential",
                S().CellPotential, 176);
}
void ScaleElectrArea_134() {
  // The potentiostat program keeps the electrode area in the seal resistance record; in the other
  // programs the same record has no scaling procedure.
  if (Kind() == PotentiostatKind_StimBase)
    ScaleItem_113("Electrode Area", S().SealResistance, 236);
}
void ScalePipPres_135() { ScaleItem_113("Pipette Pressure", S().PipettePressure, 184); }
void ScaleExtPhase_136() { ScaleItem_113("PL-Phase", S().LockInExtPhase, 188); }

void UpdateZorvLists(bool redraw);

void UpdateLookups_53() {
  if (Selecting()) return;
  // The channels that carry the voltage and current monitors go back to the default source without
  // a lookup table. An unset channel, stored as a negative number, is skipped.
  for (int16_t channel : {S().VoltageIn, S().CurrentIn}) {
    if (channel < 0 || channel > 15) continue;
    Clear_Strings(S().AdcTheo[channel].LookupTable);
    S().AdcTheo[channel].Source = kDefaultSource;
    ClearSlot(uint8_t(channel));
  }
  for (int32_t n : {99, 100})
    if (DialogItem* i = Item(n)) i->Enabled = AmplKind() == 4;
  UpdateZorvLists(false);
  Redraw(99);
}

template <size_t N> bool EditPath(const char* title, char (&path)[N]);

void ChangeIGainLookup_78() {
  ParamDescriptor& gain = S().IGain;
  // With Shift held the path is edited as plain text and nothing is loaded. The same convention
  // holds for the path items further down.
  if (ShiftKey_OsciProcs()) {
    (void)EditPath("I-Gain Lookup Table", gain.LookupTable);
    Redraw(99);
    return;
  }
  if (gain.Source >= 16) {
    OK_Alert("The ADC to be used for input must be selected before!");
    return;
  }
  // The monitor channels are reset before the gain table is loaded. The gain table has its own
  // storage, so this doesn't touch it, but it does clear channel slots, which is why all scale
  // buttons are refreshed after the load.
  UpdateLookups_53();
  if (SelectAndLoadTable_Lookups("I-Gain Lookup Table", gain.LookupTable,
                                 IO().CurrentGainTable, true))
    SetReloadLookupTables_SetupDialog();
  ShowHideScaling_65(gain, 148, true, true, true);
  DoShowHideScalingIcons_66(true, false);
  Redraw(99);
}

// The current gain is typed in V/pA in the patch-clamp programs, kept in A/V.
void UpdateIGainDefault_147() {
  if (DialogItem* i = Item(150)) {
    // The conversion is its own inverse: 1e-9 A/V is shown as 1e-12 / 1e-9 = 0.001 V/pA, and
    // typing 0.001 gives 1e-9 back. A gain of 0 has no reciprocal and is shown as 0.
    const double gain = S().IGain.EnteredValue;
    i->OwnStore.LReal = gain == 0 ? 0 : 1e-12 / gain;
  }
}
void SetIGainDefault_148() {
  if (DialogItem* i = Item(150))
    if (i->OwnStore.LReal != 0) S().IGain.EnteredValue = 1e-12 / i->OwnStore.LReal;
  UpdateIGainDefault_147();
}

// ---- DA channels ---------------------------------------------------------------------------------

int32_t SelectedDac() { return std::clamp<int32_t>(SelectedDacTheo_SetupDialogBase, 0, 7); }

void UpdateDacScaling_61() {
  const DacDescriptor& d = S().DacTheo[SelectedDac()];
  // ScaleMode is 0 for a plain factor, 1 for a lookup table and 2 for an equation; ScaleText holds
  // the path or the equation for the last two.
  SetCaption(246, d.ScaleMode == 1 ? "table" : d.ScaleMode == 2 ? "equation" : "scale");
  if (DialogItem* f = Item(245)) {
    // The value item is pointed at the selected channel's entry in a separate array of factors,
    // not at the settings. Edits stay there, marked by the changed flag, until they are applied.
    // With a table or an equation the factor can't be edited.
    f->Variable = &DacFactors_SetupDialogBase[SelectedDac()];
    f->Enabled = d.ScaleMode == 0;
  }
  if (!Selecting()) {
    Redraw(246);
    Redraw(245);
  }
}

void SetDacChanged_60() { DacTheoChanged_SetupDialogBase = true; }

// The text and channel number live outside the procedure because the equation editor reports back
// through a procedure without arguments, which finds them here.
char EquationString_3[256] = {};
int32_t EquationDac_3 = 0;

void TerminateSetDacScale_62() {
  DacTheoChanged_SetupDialogBase = true;
  SetReloadLookupTables_SetupDialog();
  UpdateDacScaling_61();
}

void TerminateDacScaleEquation_63() {
  // The channel was noted when the editor was opened. Using it instead of the current selection
  // makes the equation go to the channel named in the editor's title.
  DacDescriptor& d = S().DacTheo[std::clamp<int32_t>(EquationDac_3, 0, 7)];
  d.ScaleMode = 2;
  Assign_Strings(d.ScaleText, EquationString_3);
  TerminateSetDacScale_62();
}

void SetDacScale_64() {
  const int32_t channel = SelectedDac();
  DacDescriptor& d = S().DacTheo[channel];
  // The preset button matches the present mode, but the numbers differ: a table, mode 1, is button
  // 2; an equation, mode 2, is button 1; a plain factor is button 3.
  const int preset = d.ScaleMode == 1 ? 2 : d.ScaleMode == 2 ? 1 : 3;
  const std::string number = std::to_string(channel);
  switch (Choice_Alert("Scale Dac output using:", "Equation", "Lookup", "Scaling", preset)) {
    case 2: {
      // The selector works on a copy of the path, so a cancelled or failed load leaves the mode
      // and the stored text as they were.
      char path[256] = {};
      if (d.ScaleMode == 1) Assign_Strings(path, d.ScaleText);
      const std::string title = "Lookup Table for Dac-" + number;
      if (SelectAndLoadTable_Lookups(title.c_str(), path, IO().DacTables[channel], false)) {
        d.ScaleMode = 1;
        Assign_Strings(d.ScaleText, path);
        TerminateSetDacScale_62();
      }
      break;
    }
    case 1: {
      // The title is static so that the pointer handed to the editor stays valid after this
      // procedure returns.
      static std::string title;
      title = "Scaling Equation of Dac-" + number + ":";
      Clear_Strings(EquationString_3);
      if (d.ScaleMode == 2) Assign_Strings(EquationString_3, d.ScaleText);
      EquationDac_3 = channel;
      EditEquation_ParserDialog(EquationString_3, int(sizeof EquationString_3) - 1,
                                title.c_str(), false, true, TerminateDacScaleEquation_63);
      break;
    }
    case 3: {
      const std::string title = "Dac-" + number + ":";
      if (One_InputDialog(title.c_str(), "     Scale Factor", &DacFactors_SetupDialogBase[channel],
                          kInputLongReal)) {
        // The dialog has already written the number into the array of edited factors. Accepting it
        // also leaves table or equation mode and clears the text that belonged to it.
        d.ScaleMode = 0;
        Clear_Strings(d.ScaleText);
        TerminateSetDacScale_62();
      }
      break;
    }
    default:
      break;
  }
}

// The unit is typed in a separate item of the row, so it has to be copied to the value item for
// display. User parameter 2, for instance, has its value in item 198.
void CopyUnits_137() {
  for (int32_t u = 1; u <= 10; ++u)
    if (DialogItem* value = Item(194 + 4 * (u - 1)))
      Assign_Strings(value->Unit, UserParam(u)->Unit);
}

void UpdateUnits_138() {
  SetRecreateIOControls_SetupDialog();
  CopyUnits_137();
  for (int32_t u = 1; u <= 10; ++u) Redraw(194 + 4 * (u - 1));
}

// ---- the console listing -------------------------------------------------------------------------

std::string RightAlign_20(std::string text) {
  // Labels are padded to 28 columns so that the values line up in the listing. A longer label is
  // left whole and shifts only its own line.
  if (text.size() < 28) text.insert(0, 28 - text.size(), ' ');
  return text;
}

std::string Number(double x) {
  char t[32] = {};
  Engineering_Decode(x, t, 7);
  std::string s = Text(t);
  const size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? s : s.substr(first);
}

void Line(const std::string& text) { WriteLine_TermIO(qm::ViewText(text), qm::ViewHigh(text)); }

void WriteParamScaling_22(const ParamDescriptor& p, bool adcForm) {
  const std::string name = Text(p.Name);
  if (p.Source == kDefaultSource) {
    Line(RightAlign_20(name + " default:  ") + Number(p.EnteredValue));
  } else if (p.Source < 16) {
    std::string line = RightAlign_20(name + " AD-" + std::to_string(p.Source) + ":  ");
    // The listing decides between lookup and scaling by whether a path is stored, not by whether
    // the table is loaded.
    if (p.LookupTable[0] != 0)
      line += "lookup: " + Text(p.LookupTable);
    else
      line += "scale: " + Number(p.Factor) + ", offset: " + Number(p.Offset);
    Line(line);
  } else if (p.Source == kAmplifierSource) {
    char ampl[40] = {};
    ToAmplifierName_Amplifier(S().ActiveAmpl, S().AmplVersion, ampl, int(sizeof ampl) - 1);
    Line(RightAlign_20(name + " " + Text(ampl) + "   "));
  } else if (adcForm) {
    std::string line = RightAlign_20(name + " scale:  ");
    if (p.Source == 18) line += "Brenn/Feyra gain";
    else if (p.Source <= 26) line += Text(State_StimBase.AmplifierName) + " gain";
    Line(line);
  }
}

void WriteDacScaling_21(const DacDescriptor& d) {
  const std::string name = Text(d.Name);
  if (d.ScaleMode == 1) Line(RightAlign_20(name + " lookup: ") + Text(d.ScaleText));
  else if (d.ScaleMode == 2) Line(RightAlign_20(name + " equation: ") + Text(d.ScaleText));
  else Line(RightAlign_20(name + " scale:  ") + Number(d.Factor));
}

void ListScaling_52() {
  SettingsRecord& s = S();
  Line("");
  // Tables waiting to be reloaded are loaded before anything is listed, so their effects come
  // first and the listing follows after a blank line.
  if (qm::setup_dialog::PendingActions().lookups) {
    LoadAllTables_Lookups(false);
  }
  Line("");
  const int32_t k = Kind();
  // The comparison relies on the order of the program kind numbers, so a kind inserted before the
  // potentiostat would be included here.
  if (k <= PotentiostatKind_StimBase) {
    if (AmplKind() == 4) WriteParamScaling_22(s.IGain, false);
    WriteParamScaling_22(s.Bandwidth, false);
    WriteParamScaling_22(s.Temperature, false);
  }
  for (int32_t u = 1; u <= 10; ++u) WriteParamScaling_22(*UserParam(u), false);
  if (k == PotentiostatKind_StimBase) {
    WriteParamScaling_22(s.CellPotential, false);
    WriteParamScaling_22(s.SealResistance, false);
  } else if (PatchOrAnalysis()) {
    for (const ParamDescriptor* p :
         {&s.CSlow, &s.RSeries, &s.GLeak, &s.RsValue, &s.CellPotential, &s.PipettePressure,
          &s.LockInExtPhase, &s.PipetteResistance, &s.SealResistance, &s.RMSNoise})
      WriteParamScaling_22(*p, false);
  }
  for (int32_t c = 0; c < 16; ++c)
    if (Present(147) && ItemEnabled_ModDialogUt(D(), 147, c + 1))
      WriteParamScaling_22(s.AdcTheo[c], true);
  for (int32_t c = 0; c < 8; ++c)
    if (Present(244) && ItemEnabled_ModDialogUt(D(), 244, c + 1)) WriteDacScaling_21(s.DacTheo[c]);
}

// One row: show box, source list, typed value, scale button.
void FillParamItem_145(int32_t first, ParamDescriptor& r, const char* unit, DialogProc scale) {
  if (!Present(first)) return;
  Bind(first, &r.Shown, SetRecreateIOControls_SetupDialog);
  // Some rows begin with an item other than a check box. They keep the binding of that first item
  // but get no source list, value or button.
  if (Item(first)->Kind != kCheckBoxItem) return;
  if (Present(first + 3)) {
    Bind(first + 3, nullptr, scale);
    // A scale button starts visible only if its row is visible and has a scaling procedure. The
    // later pass over all rows can still hide it according to the source.
    Item(first + 3)->Visible = Item(first)->Visible && scale != NoProc_ModDialogUt;
  }
  // The AD channel row gets a stricter procedure that first refuses the channel itself as source
  // and then continues with the common one.
  Bind(first + 1, &r.Source, first == 152 ? CheckAdcTheoSource_115 : SetParamsSource_111);
  Bind(first + 2, &r.EnteredValue, SetParamsValue_112);
  Drag(first + 2, unit, kEngineering, kLongRealValue, 7, 7, 0, -kLargest, kLargest);
}

void FillScalingProcs() {
  SettingsRecord& s = S();
  const int32_t k = Kind();
  const bool patch = PatchOrAnalysis();
  FillParamItem_145(148, s.IGain, " A/V", ChangeIGainLookup_78);
  // This must come after the row has been filled, because it replaces the direct binding of the
  // gain value. In these programs the item shows V/pA from its own store and converts in both
  // directions; elsewhere it edits the A/V value itself.
  if (patch && Present(150)) {
    Bind(150, Own(150), SetIGainDefault_148, UpdateIGainDefault_147);
    Drag(150, " V/pA", kEngineering, kLongRealValue, 7, 7, 0, -kLargest, kLargest);
    UpdateIGainDefault_147();
  }
  FillParamItem_145(152, SelectedAdcRecord(), "", ScaleAdcTheo_114);
  if (patch || k == PotentiostatKind_StimBase)
    FillParamItem_145(176, s.CellPotential, " V", ScaleCellPot_133);
  FillParamItem_145(172, s.Bandwidth, " Hz", ScaleBandwidth_117);
  FillParamItem_145(180, s.Temperature, " C", ScaleTemp_118);
  if (patch) {
    FillParamItem_145(156, s.CSlow, " F", ScaleCSlow_129);
    FillParamItem_145(160, s.RSeries, " \xbd", ScaleRSeries_130);
    FillParamItem_145(164, s.GLeak, " S", ScaleGLeak_131);
    FillParamItem_145(168, s.RsValue, " \xbd", ScaleRsValue_132);
    FillParamItem_145(184, s.PipettePressure, "", ScalePipPres_135);
    FillParamItem_145(188, s.LockInExtPhase, "\xa1", ScaleExtPhase_136);
    // These three parameters get only their show box here, without a procedure for source, value
    // or scaling. Item 236 is bound as a full row further down, but only in the potentiostat
    // program.
    Bind(232, &s.PipetteResistance.Shown, SetRecreateIOControls_SetupDialog);
    Bind(236, &s.SealResistance.Shown, SetRecreateIOControls_SetupDialog);
    Bind(240, &s.RMSNoise.Shown, SetRecreateIOControls_SetupDialog);
  }
  if (k == PotentiostatKind_StimBase)
    FillParamItem_145(236, s.SealResistance, " cm2", ScaleElectrArea_134);
  const DialogProc users[10] = {ScaleUser<1>, ScaleUser<2>, ScaleUser<3>, ScaleUser<4>,
                                ScaleUser<5>, ScaleUser<6>, ScaleUser<7>, ScaleUser<8>,
                                ScaleUser<9>, ScaleUser<10>};
  for (int32_t u = 1; u <= 10; ++u) {
    ParamDescriptor& p = *UserParam(u);
    const int32_t first = 192 + 4 * (u - 1);
    FillParamItem_145(first, p, "", users[u - 1]);
    // Name and unit of each user parameter sit in pairs from item 256: parameter 1 has 256 and
    // 257, parameter 10 has 274 and 275.
    const int32_t name = 256 + 2 * (u - 1);
    if (Present(name)) {
      Bind(name, nullptr, SetRecreateIOControls_SetupDialog);
      FillEdittextField_ModDialogUt(D(), name, p.Name, 31);
    }
    if (Present(name + 1)) {
      Bind(name + 1, nullptr, UpdateUnits_138);
      FillEdittextField_ModDialogUt(D(), name + 1, p.Unit, 7);
    }
  }
  CopyUnits_137();
  Bind(146, nullptr, ListScaling_52);
  // A list stores its entry in one byte, so it is given the address of the low byte of the
  // selection variable rather than the variable itself.
  Bind(147, LowByteAdr_ModDialogUt(&SelectedAdcTheo_SetupDialogBase, 3), SetScaleAdcTheo_116);
  Bind(244, LowByteAdr_ModDialogUt(&SelectedDacTheo_SetupDialogBase, 3), UpdateDacScaling_61);
  // Channel 0 is only the starting point; the value item is pointed at the selected channel's
  // factor whenever the DA selection is refreshed.
  Bind(245, &DacFactors_SetupDialogBase[0], SetDacChanged_60);
  Drag(245, "", kEngineering, kLongRealValue, 7, 7, 0, -kLargest, kLargest);
  Bind(246, nullptr, SetDacScale_64);
  // Both flags are false, so filling the window sets captions and visibility but clears no lookup
  // path.
  DoShowHideScalingIcons_66(false, false);
}

// ================================================================================================
// Hardware, board and amplifier
// ================================================================================================

std::string InterfaceName(uint8_t kind) {
  char name[40] = {};
  ToInterfaceName_Amplifier(kind, name, 39);
  return Text(name);
}

bool HardwareWasOpen() {
  // The analysis program never counts as having open hardware. For the others the state has to be
  // read before a shutdown, since the answer decides whether the new interface is started
  // afterwards.
  return Kind() != AnalysisKind_StimBase && Status_ITC() > 0;
}

void SetNewADBoard_56() {
  if (!Finished()) return;
  bool initialise = HardwareWasOpen();
  SettingsRecord& s = S();
  // As with the parameter sources, the list is bound to the setting itself, so the old interface
  // can only be learned by putting the value back and reading it.
  const uint8_t chosen = s.ADBoard;
  PutBack();
  const uint8_t old = s.ADBoard;
  s.ADBoard = chosen;
  if (chosen == old) return;
  uint8_t number = s.ADBoardNo;
  bool pci = false, usb = false;
  GetBusTypes_SetupDialog(chosen, number, pci, usb);
  // The running hardware is closed before the new board number is stored and the interface is set
  // up.
  ShutdownHardware_Amplifier();
  s.ADBoardNo = number;
  SetInterface_Amplifier();
  const std::string name = InterfaceName(chosen);
  // The question is asked only if hardware was running. A user who was working without it is not
  // asked, and the initialisation further down is called with false.
  if (initialise) initialise = YesNo_Alert("Initialize the " + name + " ?", true);
  if (initialise && !CheckADBoard_Amplifier()) {
    Beep_Alert();
    const std::string message = "The selected " + name + " failed to initialize.\r" +
                                "Please make sure that the selection is correct " +
                                "and the board and cables properly installed:";
    if (Choice_Alert(message, "Continue", "", "Cancel", 3) != 1) {
      // Cancel returns to the former interface type, sets it up and leaves the hardware shut down.
      // The procedure ends here, so the initialisation below runs only after a successful check,
      // after "Continue", or with the start declined.
      s.ADBoard = old;
      SetInterface_Amplifier();
      ShutdownHardware_Amplifier();
      UpdateZorvLists(false);
      RedrawAll();
      return;
    }
  }
  (void)InitializeHardware_Amplifier(initialise, true);
  UpdateZorvLists(false);
  RedrawAll();
}

void UpdateBoardType_55() {
  if (DialogItem* i = Item(28)) i->OwnStore.Byte = S().ADBoardNo;
}

void SetNewBoardType_54() {
  if (!Finished()) return;
  // This list has its own store, so the setting still holds the old number and the two can be
  // compared directly, without putting a value back.
  const uint8_t chosen = ListValue(28);
  if (chosen == S().ADBoardNo) return;
  const bool initialise = HardwareWasOpen();
  ShutdownHardware_Amplifier();
  S().ADBoardNo = chosen;
  (void)InitializeHardware_Amplifier(initialise, true);
  RedrawAll();
}

void UpdateHWDemoMode_142() {
  // The demo box isn't a stored setting. It is derived from the hardware status each time, so it
  // shows what really happened and not what was requested.
  if (DialogItem* i = Item(kDemoMode_SetupDialogFill)) i->OwnStore.Boolean = Status_ITC() == 0;
}

void ApplyDemoMode() {
  const DialogItem* demo = Item(kDemoMode_SetupDialogFill);
  if (demo == nullptr) return;
  // An unchecked box means hardware is wanted, and it is initialised even if it is already open. A
  // checked box shuts running hardware down only after the user confirms.
  if (!demo->OwnStore.Boolean) {
    (void)InitializeHardware_Amplifier(true, true);
  } else if (Status_ITC() > 0 &&
             YesNo_Alert("Are you sure you want to switch to Demo Mode ?", false)) {
    ShutdownHardware_Amplifier();
  }
}

void SetHWDemoMode_141() {
  ApplyDemoMode();
  // If the user declines demo mode or the hardware doesn't start, the box was changed but the
  // status wasn't. Deriving it again brings the box back in line.
  UpdateHWDemoMode_142();
  Redraw(kDemoMode_SetupDialogFill);
}

void UpdateAmplifier_139() {
  if (DialogItem* i = Item(26))
    if (i->Kind == kListItem) i->OwnStore.Byte = uint8_t(AmplifierToChar_Amplifier());
}

void SetAmplifier_140() {
  if (!Finished()) return;
  SettingsRecord& s = S();
  const DialogItem* list = Item(26);
  // Without an amplifier list in the window there is nothing to compare, so the choice counts as
  // unchanged and only the demo setting is applied.
  bool unchanged = true;
  uint8_t model = s.ActiveAmpl;
  char version = s.AmplVersion;
  if (list != nullptr && list->Kind == kListItem) {
    // One list entry stands for a model together with a version, so the two are decoded together
    // and a change in either counts as a new amplifier.
    CharToAmplifier_Amplifier(list->OwnStore.Byte, model, version);
    unchanged = model == s.ActiveAmpl && version == s.AmplVersion;
  }
  if (unchanged) {
    // Choosing the amplifier already in force is a way to start the hardware again, or to confirm
    // the demo mode, without changing the amplifier.
    ApplyDemoMode();
  } else {
    const TreeHandle* tree = State_StimBase.CurrTree;
    // A writable data file blocks the change. The list is then derived from the settings again,
    // because its store still holds the refused entry.
    if (tree != nullptr && tree->DataFile.IsOpen && tree->Writable) {
      OK_Alert("Amplifier cannot be changed while a data file is open for writing!");
      UpdateAmplifier_139();
      Redraw(26);
      return;
    }
    bool pci = false, usb = false;
    GetBusTypes_SetupDialog(s.ADBoard, s.ADBoardNo, pci, usb);
    if (PatchOrAnalysis() && (model == 5 || model == 6)) s.AmplVersion = version;
    ChangeAmplifier_Amplifier(model, version);
    qm::setup_dialog::ClearAmplifierWindowFlag();
  }
  // Everything that depends on the amplifier is renewed even when the model stayed the same, as
  // the hardware may just have been opened or closed. The lookup reset also returns the monitor
  // channels to their default source.
  UpdateVantorLists_SetupDialogFill();
  UpdateZorvLists(false);
  ShowHideScalingIcons_67(false);
  UpdateLookups_53();
  ResetDacs_IOControls();
  qm::setup_dialog::RedoActivationChannels();
  UpdateTraceKindLists_SetupDialog();
  UpdateAmplifier_139();
  RedrawAll();
}

// A channel handed back by the amplifier becomes a plain channel again.
void PlainAdc(int32_t c) {
  // Callers pass the former channel without testing it, so an unset channel, stored as a negative
  // number, is accepted and ignored.
  if (c < 0 || c > 15) return;
  ParamDescriptor& p = S().AdcTheo[c];
  const std::string name = "Adc" + std::to_string(c);
  Assign_Strings(p.Name, qm::ViewText(name), qm::ViewHigh(name));
  Assign_Strings(p.Unit, "V");
  p.Factor = 1.0;
  p.Offset = 0;
  p.Value = p.EnteredValue = 1.0;
  Clear_Strings(p.LookupTable);
  // The settings and the digitizer keep separate copies of name, unit, factor and offset. Both
  // must be reset, or the channel would keep its amplifier role in one of them.
  DigitizerChannel& d = IO().Adc[c];
  Assign_Strings(d.Name, qm::ViewText(name), qm::ViewHigh(name));
  Assign_Strings(d.Unit, "V");
  d.Factor = 1.0;
  d.Offset = 0;
}

void PlainDac(int32_t c) {
  if (c < 0 || c > 7) return;
  DacDescriptor& p = S().DacTheo[c];
  const std::string name = "Dac" + std::to_string(c);
  Assign_Strings(p.Name, qm::ViewText(name), qm::ViewHigh(name));
  Assign_Strings(p.Unit, "V");
  p.Factor = 1.0;
  p.Offset = 0;
  DigitizerChannel& d = IO().Dac[c];
  Assign_Strings(d.Name, qm::ViewText(name), qm::ViewHigh(name));
  Assign_Strings(d.Unit, "V");
  d.Factor = 1.0;
  d.Offset = 0;
}

void SetTheoParameters_164() {
  SettingsRecord& s = S();
  if (s.VoltageIn >= 0 && s.VoltageIn <= 15) {
    ParamDescriptor& v = s.AdcTheo[s.VoltageIn];
    Assign_Strings(v.Name, "VoltageIn");
    Assign_Strings(v.Unit, "V");
    // The voltage monitor's scale goes into Value and EnteredValue while Factor stays 1; the
    // current monitor below is filled in the same way.
    v.Value = v.EnteredValue = s.VmonInScale;
    v.Factor = 1.0;
    v.Offset = 0;
    Clear_Strings(v.LookupTable);
  }
  // The current monitor is written after the voltage monitor. If both settings name the same
  // channel, the channel ends up as "CurrentIn" with unit A.
  if (s.CurrentIn >= 0 && s.CurrentIn <= 15) {
    ParamDescriptor& c = s.AdcTheo[s.CurrentIn];
    Assign_Strings(c.Name, "CurrentIn");
    Assign_Strings(c.Unit, "A");
    c.Value = c.EnteredValue = 1.0e-9;
    c.Factor = 1.0;
    c.Offset = 0;
    Clear_Strings(c.LookupTable);
  }
  if (s.HoldOut >= 0 && s.HoldOut <= 7) {
    DacDescriptor& d = s.DacTheo[s.HoldOut];
    Assign_Strings(d.Name, "Stim-out");
    Assign_Strings(d.Unit, "V");
    // The output factor is the reciprocal of the stimulus scale: a scale of 0.1 gives a factor of
    // 10. A scale of 0 would divide by zero and is replaced by factor 1.
    d.Factor = s.VCStimScale != 0 ? 1 / s.VCStimScale : 1.0;
    d.Offset = 0;
  }
  UpdateAdcAndDacValues_Amplifier();
  UpdateZorvLists_PgfFill(true);
}

void CheckTrigger_87() {
  if (!CheckTestTrigMode_Amplifier()) {
    OK_Alert("Conflicting Test Trigger settings. Trigger disabled.");
    UpdateZorvLists(true);
  }
}

void UpdateCurrentIn_168() {
  // An unset channel is negative and would wrap to a large entry number in the byte, so it is
  // shown as entry 0. The voltage monitor and stimulus output lists below do the same.
  if (DialogItem* i = Item(67)) i->OwnStore.Byte = uint8_t(std::max<int16_t>(S().CurrentIn, 0));
}
void UpdateVoltageIn_170() {
  if (DialogItem* i = Item(69)) i->OwnStore.Byte = uint8_t(std::max<int16_t>(S().VoltageIn, 0));
}
void UpdateHoldOut_172() {
  if (DialogItem* i = Item(63)) i->OwnStore.Byte = uint8_t(std::max<int16_t>(S().HoldOut, 0));
}

void SetCurrentIn_169() {
  const int16_t chosen = ListValue(67);
  if (Selecting() || chosen == S().CurrentIn) return;
  // The old channel has to be made plain while the setting still names it. Only then is the new
  // channel stored and given the monitor's name, unit and scale.
  PlainAdc(S().CurrentIn);
  S().CurrentIn = chosen;
  SetTheoParameters_164();
}
void SetVoltageIn_171() {
  const int16_t chosen = ListValue(69);
  if (Selecting() || chosen == S().VoltageIn) return;
  PlainAdc(S().VoltageIn);
  S().VoltageIn = chosen;
  SetTheoParameters_164();
}
void SetHoldOut_173() {
  const int16_t chosen = ListValue(63);
  if (Selecting() || chosen == S().HoldOut) return;
  PlainDac(S().HoldOut);
  S().HoldOut = chosen;
  // The new stimulus output may conflict with the test trigger, so the trigger is checked once the
  // new channel is stored.
  CheckTrigger_87();
  SetTheoParameters_164();
}

void SetStimScale_165() {
  if (Selecting()) return;
  // The potentiostat program has one scale for everything, so the voltage stimulus scale is copied
  // to the current stimulus scale and the voltage monitor before the channels are renewed.
  if (Kind() == PotentiostatKind_StimBase) {
    S().CCStimScale = S().VCStimScale;
    S().VmonInScale = S().VCStimScale;
  }
  SetTheoParameters_164();
}
void UpdateCCStimScale_166() {
  if (DialogItem* i = Item(73)) i->OwnStore.LReal = S().CCStimScale * CCStimScaler_Amplifier();
}
void SetCCStimScale_167() {
  if (Selecting()) return;
  if (DialogItem* i = Item(73)) S().CCStimScale = i->OwnStore.LReal;
  SetStimScale_165();
}

// The list: DA outputs 0..7, a separator, "off", a separator, digital outputs 0..15.
void UpdateTrigger_88() {
  DialogItem* i = Item(65);
  if (i == nullptr) return;
  const SettingsRecord& s = S();
  // Digital bits are shifted by the 11 entries in front of them: bit 4 is shown as entry 15, and
  // choosing entry 15 stores bit 15 - 11 = 4. Mode 0 is the "off" entry, number 9.
  if (s.TestTrigMode == 0) i->OwnStore.Byte = 9;
  else if (s.TestTrigMode == 3) i->OwnStore.Byte = uint8_t(std::clamp<int16_t>(s.TestTrigBit, 0, 15) + 11);
  else i->OwnStore.Byte = uint8_t(std::clamp<int16_t>(s.TestTrigChannel, 0, 10));
}

void SetTrigger_89() {
  if (Selecting()) return;
  SettingsRecord& s = S();
  const int32_t i = ListValue(65);
  if (i == 9) {
    s.TestTrigMode = 0;
    s.TestTrigChannel = 0;
  } else if (i <= 10) {
    s.TestTrigMode = 1;
    s.TestTrigChannel = int16_t(i);
  } else {
    s.TestTrigMode = 3;
    s.TestTrigChannel = 0;
    s.TestTrigBit = int16_t(i - 11);
  }
  CheckTrigger_87();
  UpdateZorvLists(true);
}

void SetElec3Mode_182() {
  // With amplifier kind 3 the mode is applied in either position of the box. For other kinds only
  // switching it on is tried, and a refusal clears the setting and redraws both items, since both
  // are bound to it.
  if (AmplKind() == 3) {
    (void)SetElect3_Amplifier();
  } else if (S().Elec3Mode && !SetElect3_Amplifier()) {
    OK_Alert("This Dunmar version does not support the 3-electrode mode.");
    S().Elec3Mode = false;
    Redraw(49);
    Redraw(50);
  }
  UpdateTraceKindLists_SetupDialog();
  SetRecreateAmplDial_SetupDialog();
}

void SetAmplVisible_184() {
  if (Selecting()) return;
  SettingsRecord& s = S();
  // The board count is kept within 1 to 8, the number of visibility boxes. Only boards that exist
  // are examined, so a leftover mark for a higher board can't satisfy the rule that one must be
  // visible.
  const int32_t boards = std::clamp<int32_t>(s.AmplBoards, 1, 8);
  bool any = false;
  for (int32_t b = 0; b < boards; ++b) any = any || s.AmplVisible[b];
  if (!any) {
    OK_Alert("At least one amplifier must be visible!");
    s.AmplVisible[0] = true;
  }
  const int32_t active = ActiveItem();
  for (int32_t b = 0; b < boards; ++b)
    if (51 + b != active) Redraw(51 + b);
  SetRestartMessage_SetupDialog();
}

void UpdateSelector_180() {
  // Entry 0 means no probes and entry 1 is never shown for a count, so counts begin at entry 2:
  // three probes are entry 4, and choosing entry 4 stores 3. Entries 0 and 1 both store 0.
  if (DialogItem* i = Item(59)) i->OwnStore.Byte = uint8_t(S().Probes <= 0 ? 0 : S().Probes + 1);
}
void SetSelector_181() {
  if (!Finished()) return;
  const int32_t v = ListValue(59);
  S().Probes = int16_t(v < 2 ? 0 : v - 1);
  SetRestartMessage_SetupDialog();
}
void UpdateMultiChannels_178() {
  if (DialogItem* i = Item(61)) i->OwnStore.Byte = uint8_t(std::max<int16_t>(S().MultiChannels, 0));
}
void SetMultiChannels_179() {
  if (!Finished()) return;
  S().MultiChannels = ListValue(61);
  SetRestartMessage_SetupDialog();
}

void ConfigureSerial_36() {
  if (!Finished()) return;
  // The serial dialog opens only if the pending changes of the window have been applied; otherwise
  // the click has no effect beyond that attempt.
  if (qm::setup_dialog::ApplyChanges()) Configure_SerialDialog();
}
void OpenSerialPort_37() {
  if (!Finished()) return;
  if (SwitchPort_SerialDialog()) ConfigureSerial_36();
}
void UpdateSerial_59() {
  DialogItem* conf = Item(kConfSerial_SetupDialogFill);
  if (conf == nullptr) return;
  const bool visible = S().SerialOn != 0;
  // The configure button is visible exactly while a serial port is in use. Leaving early when
  // nothing changed avoids redrawing the three items on each activation.
  if (conf->Visible == visible) return;
  conf->Visible = visible;
  for (int32_t n : {32, 31, 30}) Redraw(n);
}
void OpenSound_38() {
  if (!Selecting()) qm::SetupWindow.openSound();
}

void Enable(int32_t item, bool on) {
  if (DialogItem* i = Item(item)) i->Enabled = on;
}
void Show(int32_t item, bool on) {
  if (DialogItem* i = Item(item)) {
    i->Enabled = on;
    i->Visible = on;
  }
}

// Brings the enabled items and the channel, board and electrode lists in line with the program
// kind, amplifier and interface. While the window is closed, only the items enabled at the top are
// handled; the rest needs an open window.
void UpdateZorvLists(bool redraw) {
  (void)SetElect3_Amplifier();
  const int32_t k = Kind();
  const int32_t ak = AmplKind();
  // True for an amplifier kind other than 0 and 3; those two kinds are treated together here and
  // in the naming of the channel lists below.
  const bool a = ak != 0 && ak != 3;
  if (k == PotentiostatKind_StimBase || k == BoardOnlyKind_StimBase) {
    for (int32_t n : {75, 67, 69, 71, 73}) Enable(n, a);
  } else {
    Enable(67, true);
    Enable(69, true);
    const bool old = ak == 0 || ak == 2 || ak == 3;
    Enable(47, ak != 4 && ak <= 3);
    Enable(71, !old);
    Enable(73, ak >= 4);
    Enable(75, !old);
  }
  Enable(63, a);
  if (!D()->Open) return;
  // Channel lists, named after the configuration, without the channels the board lacks.
  const bool plain = a;  // without an amplifier of its own, the monitors are named
  if (Present(65)) UpdateDacMenu_DialogUt(D(), 65, false, plain, false, true, false, 0);
  if (Present(63)) UpdateDacMenu_DialogUt(D(), 63, false, plain, true, false, false, 0);
  if (Present(244)) UpdateDacMenu_DialogUt(D(), 244, false, false, false, false, false, 0);
  for (int32_t n : {147, 67, 69})
    if (Present(n)) UpdateAdcMenu_DialogUt(D(), n, false, plain, 0);
  // Channels the interface lacks are disabled rather than removed: an entry's place is the
  // channel number the setting stores.
  const auto lacking = [](int32_t item, int32_t count, int32_t channels) {
    // A channel count of 0 or less leaves the list unchanged instead of disabling all of it. With
    // 4 outputs in a list of 8, channels 4 to 7 are disabled, which are entries 5 to 8.
    if (!Present(item) || count <= 0) return;
    for (int32_t c = count; c < channels; ++c) EnableItemInList_ModDialogUt(D(), item, c + 1, false);
  };
  if (Present(244)) DisableStimDACsInList_Amplifier(D(), 244);
  for (int32_t n : {244, 63}) lacking(n, NumberDacChannels_ITCBase, 8);
  for (int32_t n : {147, 67, 69}) lacking(n, NumberAdcChannels_ITCBase, 16);
  // The source lists are the second item of each four-item row, hence the step of 4 from 149 to
  // 241. Rows without a list are skipped, and in the others all 16 AD entries are enabled
  // regardless of the interface; a double use is refused when it is chosen.
  for (int32_t source = 149; source <= 241; source += 4) {
    if (!Present(source) || Item(source)->Kind != kListItem) continue;
    for (int32_t c = 0; c < 16; ++c) EnableItemInList_ModDialogUt(D(), source, c + 1, true);
  }
  // Boards: entries 1..3 on the PCI bus, 4..6 on USB.
  SettingsRecord& s = S();
  bool pci = false, usb = false;
  GetBusTypes_SetupDialog(s.ADBoard, s.ADBoardNo, pci, usb);
  if (Present(28)) {
    for (int32_t i = 0; i <= 5; ++i) {
      char text[80] = {};
      // Both halves of the list use the same three board texts: index 4 takes text 4 % 3 = 1 in
      // its USB form and becomes entry 5. Each half is enabled only if its bus is present.
      BoardText_SetupDialog(text, i % 3, i > 2);
      ChangeListText_ModDialogUt(D(), 28, i + 1, text, Length_Strings(text) - 1);
      EnableItemInList_ModDialogUt(D(), 28, i + 1, i > 2 ? usb : pci);
    }
  }
  if (k == PatchClampKind_StimBase || k == AnalysisKind_StimBase) {
    if (Present(145) && Item(145)->Kind == kListItem)
      EnableItemInList_ModDialogUt(D(), 145, 3, false);
    // Items 48 and 49 exclude each other by amplifier kind, and items 50 and 59 to 62 appear only
    // with kind 0. Hidden items are disabled as well.
    Show(48, ak != 3);
    Show(49, ak == 3);
    for (int32_t n : {50, 59, 60, 61, 62}) Show(n, ak == 0);
  }
  UpdateZorvLists_PgfFill(redraw);
  if (redraw) RedrawAll();
}

void FillHardwareProcs() {
  SettingsRecord& s = S();
  // The entry encodes model and version together, so the list can't be bound to a single setting
  // and uses its own store with a translating pair of procedures.
  if (Present(26) && Item(26)->Kind == kListItem) Bind(26, Own(26), SetAmplifier_140, UpdateAmplifier_139);
  Bind(27, &s.ADBoard, SetNewADBoard_56);
  Bind(28, Own(28), SetNewBoardType_54, UpdateBoardType_55);
  Bind(kDemoMode_SetupDialogFill, Own(kDemoMode_SetupDialogFill), SetHWDemoMode_141,
       UpdateHWDemoMode_142);
  Bind(63, Own(63), SetHoldOut_173, UpdateHoldOut_172);
  Bind(65, Own(65), SetTrigger_89, UpdateTrigger_88);
  Bind(67, Own(67), SetCurrentIn_169, UpdateCurrentIn_168);
  Bind(69, Own(69), SetVoltageIn_171, UpdateVoltageIn_170);
  Bind(71, &s.VCStimScale, SetStimScale_165);
  Bind(73, Own(73), SetCCStimScale_167, UpdateCCStimScale_166);
  Bind(75, &s.VmonInScale, SetStimScale_165);
  Bind(49, &s.Elec3Mode, SetElec3Mode_182);
  // Two items share the three-electrode setting. They appear for different amplifier kinds, so one
  // at most is visible at a time.
  Bind(50, &s.Elec3Mode, SetElec3Mode_182);
  for (int32_t n = 0; n < 8; ++n) Bind(51 + n, &s.AmplVisible[n], SetAmplVisible_184);
  Bind(59, Own(59), SetSelector_181, UpdateSelector_180);
  Bind(61, Own(61), SetMultiChannels_179, UpdateMultiChannels_178);
  Bind(kConfSerial_SetupDialogFill, nullptr, ConfigureSerial_36);
  Bind(kSerialIO_SetupDialogFill, &s.SerialOn, OpenSerialPort_37);
  Bind(33, &s.SoundMode, OpenSound_38);
  Bind(47, &s.AutoFilter);
  Bind(48, &s.ZapOnCellOnly);
  UpdateZorvLists(false);
}

// ================================================================================================
// Paths and files
// ================================================================================================

bool Shift() { return ShiftKey_OsciProcs(); }

constexpr char kAllFiles[] = "*.*";

// The size is taken from the array, so each path is edited within its own capacity, with the last
// element's index passed as the limit.
template <size_t N> bool EditPath(const char* title, char (&path)[N]) {
  return EditBigString_Alert(title, int(std::strlen(title)) - 1, path, int(N) - 1, true);
}

// A folder chooser started from the absolute form of path; the chosen folder replaces it.
template <size_t N> bool ChooseFolder(char (&path)[N], const char* prompt) {
  // The chooser works on an absolute copy. If the user cancels, the setting keeps its former text,
  // including a relative form.
  char full[256] = {};
  ExtendFileName_IOBase(path, full);
  const std::string p(prompt);
  if (!Select_FileSelect(full, int(sizeof full) - 1, kAllFiles, int(sizeof kAllFiles) - 1,
                         FolderFlag_FileSelect, p.c_str(), int(p.size()) - 1))
    return false;
  Assign_Strings(path, full);
  return true;
}

void ChangeCommonPath_69() {
  if (Shift()) {
    (void)EditPath("Common Path:", S().CommonPath);
  } else {
    char full[256] = {};
    ExtendFileName_IOBase(S().CommonPath, full);
    // Unlike the other folders, the common path is stored in absolute form before the chooser
    // opens and is chosen in place. A cancel therefore still leaves the absolute form, and the
    // working directory is set to the path in either case.
    Assign_Strings(S().CommonPath, full);
    (void)Select_FileSelect(S().CommonPath, kAllFiles, FolderFlag_FileSelect,
                            "Select Common Path:");
    (void)SetDirectory_IOFiles(Text(S().CommonPath));
  }
  Redraw(78);
}

void ChangeDataPath_79() {
  if (Shift()) (void)EditPath("Select Data Path:", S().DataFile);
  else (void)ChooseFolder(S().DataFile, "Select Data Path:");
  Redraw(80);
}

void ChangePgfPath_71() {
  // Typing a path with Shift changes only the stored text. Without Shift the module that owns the
  // file runs its own loading, here and for the analysis and protocol files.
  if (Shift()) (void)EditPath("Pgf File:", S().PgfFile);
  else DoLoadAndUpdate_PgfProcs();
  Redraw(82);
}

void ChangeOnlinePath_72() {
  if (Shift()) (void)EditPath("Analysis File:", S().OnlineFile);
  else (void)Load_OnlineDialog(true);
  Redraw(84);
}

void ChangeSolBase_74() {
  if (Shift()) {
    (void)EditPath("Solution File:", S().SolBaseFile);
  } else if (ChangeFile_SolFile()) {
    // Choosing a file while the solution base is off also switches it on. The setting is set
    // before the activation and taken back if that fails.
    if (!S().SolBaseOn) {
      S().SolBaseOn = true;
      if (!Activate_SolFile()) S().SolBaseOn = false;
      SetRecreateIOControls_SetupDialog();
    }
  }
  Redraw(86);
  Redraw(109);
}

void ChangeProtocolFile_75() {
  if (Shift()) (void)EditPath("Protocol File:", S().ProtocolFile);
  else (void)Load_ProtDialog(true, false);
  Redraw(88);
}

void ChangeBatchCommPath_76() {
  if (Shift()) (void)EditPath("Batch Path", S().BatchCommPath);
  else (void)ChooseFolder(S().BatchCommPath, "Select \"Batch\" Path:");
  Redraw(91);
}

void ChangeEquationsFile_73() {
  bool chosen = false;
  if (Shift()) {
    chosen = EditPath("Equations File", S().EquationsFile);
  } else {
    char full[256] = {};
    ExtendFileName_IOBase(S().EquationsFile, full);
    chosen = SelectFile_FileIO(full, "Equations file", ".txt", 1, false);
    if (chosen) Assign_Strings(S().EquationsFile, full);
  }
  // Both ways of choosing end in loading the file. A path that can't be loaded is cleared, so a
  // stored path isn't left pointing at a file that was refused.
  if (chosen && !qm::SetupWindow.loadEquations()) Clear_Strings(S().EquationsFile);
  Redraw(94);
}

void ChangeDiaFilesPath_77() {
  if (Shift()) {
    (void)EditPath("\"*.dia\" Files Path", S().DiaFilesPath);
  } else if (ChooseFolder(S().DiaFilesPath, "Select \"*.dia\" Files Path:")) {
    // The dialog file module keeps its own copy of this path, which is renewed when a folder is
    // chosen here.
    Assign_Strings(DiaFilesPath_IODialog, S().DiaFilesPath);
  }
  Redraw(97);
}

void ChangeTempPath_70() {
  if (Shift()) (void)EditPath("Temp. Path:", S().TempPath);
  else (void)ChooseFolder(S().TempPath, "Select Temporary Path:");
  Redraw(102);
}

void ClearBatchPath_174() {
  Clear_Strings(S().BatchCommPath);
  Redraw(91);
}
void ClearEquFile_175() {
  // The open equations are closed before the path is cleared.
  qm::SetupWindow.closeEquations();
  Clear_Strings(S().EquationsFile);
  Redraw(94);
}
void ClearDiaFiles_176() {
  Clear_Strings(S().DiaFilesPath);
  Redraw(97);
}
void ClearTempPath_177() {
  Clear_Strings(S().TempPath);
  Redraw(102);
}

void ActivateSolBase_68() {
  // The check box has already changed the setting when this runs. If the activation fails,
  // inverting it restores the previous state.
  if (Activate_SolFile()) {
    SetRecreateIOControls_SetupDialog();
  } else {
    S().SolBaseOn = !S().SolBaseOn;
    Redraw(109);
  }
  Redraw(86);
}

void DoStartProtocol_161() {
  char* name = S().StartProtocol;
  TrimName_PgfProcs(S().StartProtocol);
  // An empty name after trimming means no startup protocol and is accepted without a search.
  if (name[0] == 0) {
    Redraw(113);
    return;
  }
  ProtocolRecord* found = nullptr;
  if (!FindProtocolByName_ProtProcs(name, 31, found, 0)) {
    const std::string message = "Startup Protocol \"" + Text(S().StartProtocol) + "\" not found!";
    // An unknown name is not refused: the user may keep it, for example to load the matching
    // protocol file later. The preset answer is "Clear".
    if (Choice_Alert(message, "", "Clear", "Keep", 2) == 2) Clear_Strings(S().StartProtocol);
  }
  Redraw(113);
}

void CheckNameDescr_162() {
  SettingsRecord& s = S();
  // An empty descriptor would give no file name, so a default made of user, date and number is
  // filled in before the check.
  if (s.NameDescr[0] == 0) Assign_Strings(s.NameDescr, "[USER]_[DATE2]_[001]");
  char name[256] = {};
  bool indexUsed = false, tooLong = false;
  const int high = int(sizeof s.NameDescr) - 1;
  if (!GetAutoName_FileIO(name, 255, s.Username, s.NameDescr, high, 1, true, indexUsed,
                          tooLong)) {
    // On failure the generated text is shown in the message and automatic naming is switched off;
    // on success the resulting file name is written to the console as a sample.
    OK_Alert("Incorrect name descriptor: \r\r" + Text(name));
    s.AutoName = false;
  } else {
    Line("Name descriptor: \"" + Text(s.NameDescr) + "\" ");
    Line("    => Filename: \"" + Text(name) + "\" ");
  }
  Redraw(111);
  Redraw(110);
}

void CheckAutoname_163() {
  if (S().AutoName) CheckNameDescr_162();
}

// A path item shows its path and opens its selector, unless the path lies in a hidden folder.
void FillPathProc_80(char* path, int capacity, int32_t item, DialogProc procedure) {
  DialogItem* i = Item(item);
  if (i == nullptr || i->Kind == kNotKnownItem) return;
  // The item is first bound without any procedure. A hidden path therefore ends up with nothing to
  // execute, besides being disabled.
  FillProcField_ModDialogUt(D(), item, nullptr, NoProc_ModDialogUt, NoProc_ModDialogUt);
  if (IsHidden_FileIO(path, true)) {
    Assign_Strings(i->Text, 79, "HIDDEN");
    i->KindPart.Caption = i->Text;
    i->Width = 80;
    i->Enabled = false;
  } else {
    // The caption points at the setting itself instead of a copy, so after a path has changed a
    // redraw is enough to show it. The string must therefore outlive the item.
    i->KindPart.Caption = path;
    i->Width = int16_t(capacity + 1);
    i->ExecuteProc = procedure;
    i->Enabled = true;
  }
}

bool OpenDataFileIsHidden(char*& path) {
  TreeHandle* tree = State_StimBase.CurrTree;
  if (tree == nullptr || !tree->DataFile.IsOpen) return false;
  // The caller's pointer is set even if the path turns out not to be hidden, so it is to be used
  // only when the result is true.
  path = tree->DataFilePath;
  return IsHidden_FileIO(path, true);
}

// ================================================================================================
// Batch channel and extensions
// ================================================================================================

bool ImagingOn() { return S().ImagingKind != 0; }

bool SetCommMode_95(int8_t kind, bool sync, bool polling) {
  SettingsRecord& s = S();
  // Kinds 1 and 2 can't be exchanged directly: going from 1 to 2 needs a switch to 0 first.
  // Switching to 0 is never refused, which the deactivating procedures below depend on.
  if ((kind == 1 && s.BatchCommKind == 2) || (kind == 2 && s.BatchCommKind == 1)) {
    OK_Alert("Batch Communication must be turned off before switching mode!");
    return false;
  }
  if (kind != 1 && kind != 2) kind = 0;
  const bool changed = kind != s.BatchCommKind;
  s.BatchCommKind = kind;
  s.BatchCommSync = sync;
  s.BatchCommPolling = polling;
  // The channel is activated anew only if the kind changed. New values for sync and polling alone
  // are just stored.
  if (changed) qm::SetupWindow.activateBatch();
  return true;
}

// Sync is bit 0 and polling bit 1, so polling without sync gives 2. The list procedure below
// unpacks the marks in the same order.
uint8_t CheckMarks(bool sync, bool polling) { return uint8_t((sync ? 1 : 0) | (polling ? 2 : 0)); }

void UpdateCommMode_94() {
  if (DialogItem* i = Item(18)) {
    i->OwnStore.Byte = uint8_t(std::clamp<int8_t>(S().BatchCommKind, 0, 2));
    // The list has two parts: the kind is an exclusive choice, and from entry 5 on the entries are
    // toggles kept in a separate byte. That byte lies in the item itself, so its address is set
    // here each time.
    i->KindPart.List.FirstToggle = 5;
    i->KindPart.List.Secondary = CheckMarks(S().BatchCommSync, S().BatchCommPolling);
    i->KindPart.List.SecondaryAdr = &i->KindPart.List.Secondary;
  }
}

void ToggleCommMode_96() {
  if (!Finished()) return;
  DialogItem* list = Item(18);
  if (list == nullptr) return;
  SettingsRecord& s = S();
  if (ImagingOn()) {
    OK_Alert("Imaging must be turned off before changing Batch Communication!");
    UpdateCommMode_94();
    Redraw(18);
    return;
  }
  // The choice and the marks must be read before the list is refreshed below, since the refresh
  // overwrites both with the settings.
  const int8_t kind = int8_t(list->OwnStore.Byte);
  const uint8_t marks = uint8_t(list->KindPart.List.Secondary & 3);
  const bool wasActive = State_StimBase.BatchActive;
  // The channel is marked inactive while the change is worked out. The old state is put back in
  // each case except a successful switch to another kind, where the activation decides.
  State_StimBase.BatchActive = false;
  UpdateCommMode_94();
  // Unchanged marks mean that the user picked a kind; changed marks mean that a toggle was
  // clicked. The two are handled separately, so one click never changes both.
  if (marks == CheckMarks(s.BatchCommSync, s.BatchCommPolling)) {
    // A kind was chosen; choosing the kind in force keeps the channel running.
    // A refused switch leaves the channel as it was, too.
    if (kind == s.BatchCommKind || !SetCommMode_95(kind, s.BatchCommSync, s.BatchCommPolling))
      State_StimBase.BatchActive = wasActive;
  } else {
    // Sync and polling can be changed only while the channel is off. A refused toggle disappears
    // again with the refresh at the end.
    if (s.BatchCommKind != 0) {
      OK_Alert("Batch Communication must be turned off before changing properties!");
    } else {
      s.BatchCommSync = (marks & 1) != 0;
      s.BatchCommPolling = (marks & 2) != 0;
    }
    State_StimBase.BatchActive = wasActive;
  }
  UpdateCommMode_94();
  RedrawAll();
}

void ToggleLogging_98() { qm::SetupWindow.echoBatch(!S().BatchCommNoWrite); }

void UpdateBatchCommAddr_92() {
  if (DialogItem* i = Item(20)) i->Visible = S().BatchCommPolling;
}
void UpdateBatchCommTrgt_93() {
  SettingsRecord& s = S();
  // A receiver beyond the connections is brought to the highest one they allow.
  if (s.BatchCommTarget > s.BatchCommAddresses + 1) s.BatchCommTarget = uint8_t(s.BatchCommAddresses + 1);
  // The receiver item is shown only with polling and at least one connection. With two connections
  // the highest receiver allowed is 3.
  if (DialogItem* i = Item(21)) i->Visible = s.BatchCommPolling && s.BatchCommAddresses > 0;
}

void ChangeCommConections_97() {
  if (Selecting()) return;
  SettingsRecord& s = S();
  if (s.BatchCommKind != 0) {
    OK_Alert("Batch Communication must be turned off before changing properties!");
    // Connections and receiver are bound directly to the settings, so a change made while the
    // channel is on has to be put back.
    PutBack();
    return;
  }
  // Without polling neither number has a use, so both are set to 0 before the two items are
  // refreshed.
  if (!s.BatchCommPolling) {
    s.BatchCommAddresses = 0;
    s.BatchCommTarget = 0;
  }
  UpdateBatchCommAddr_92();
  UpdateBatchCommTrgt_93();
  RedrawAll();
}

void ConfigLockIn_30() {
  if (Selecting()) return;
  SettingsRecord& s = S();
  // The extension is initialised first, and a failure switches the setting off again. The test
  // after it then takes the "off" path, so the configuration opens only for a working extension
  // and only after the pending changes have been applied.
  if (s.LockInOn && !Initialize_LockIn(true)) {
    Beep_Alert();
    OK_Alert("LockIn could not be activated: allocation error!");
    s.LockInOn = false;
  }
  if (!s.LockInOn) Hide_LockIn();
  else if (qm::setup_dialog::ApplyChanges()) Configure_LockIn();
  UpdateLockIn_PgfFill();
  UpdateEventLists_ProtFill();  // "LockIn" can be inserted into a protocol exactly while it is on
  qm::SetupWindow.updateMenus();
}

void ConfigChirp_31() {
  if (Selecting()) return;
  SettingsRecord& s = S();
  // Follows the same order as the lock-in: initialise, fall back to off on failure, then either
  // shut down or configure.
  if (s.SpectroscopyOn && !Initialize_Chirp()) {
    Beep_Alert();
    OK_Alert("Spectroscopy could not be activated: allocation error!");
    s.SpectroscopyOn = false;
  }
  if (!s.SpectroscopyOn) Shutdown_Chirp();
  else if (qm::setup_dialog::ApplyChanges()) Configure_Chirp();
  UpdateChirp_PgfFill();
  qm::SetupWindow.updateMenus();
}

void DeactivatePhotoAndImaging_101() {
  DeactivateImaging_SetupDialog();
  if (S().PhotoKind != 0) {
    qm::SetupWindow.deactivatePhotometry();
    S().PhotoKind = 0;
  }
  qm::SetupWindow.deactivatePhotometry();
}

void UpdatePhoto_99() {
  if (DialogItem* i = Item(41)) i->OwnStore.Byte = uint8_t(std::max<int8_t>(S().PhotoKind, 0));
}

void SetPhoto_102() {
  if (Selecting()) return;
  const int8_t chosen = int8_t(ListValue(41));
  if (chosen == S().PhotoKind) return;
  // Deactivating sets the stored kind to 0, so the new kind must be stored after it.
  DeactivatePhotoAndImaging_101();
  S().PhotoKind = chosen;
  if (chosen != 0 && qm::setup_dialog::ApplyChanges()) qm::SetupWindow.configurePhotometry();
  UpdateEventLists_ProtFill();
}

void SetSECM_183() {
  if (Finished()) qm::SetupWindow.activateScanning(S().SECM);
}

void FillCommProcs() {
  SettingsRecord& s = S();
  Bind(18, Own(18), ToggleCommMode_96, UpdateCommMode_94);
  Bind(19, &s.BatchCommNoWrite, ToggleLogging_98);
  Bind(20, &s.BatchCommAddresses, ChangeCommConections_97, UpdateBatchCommAddr_92);
  Bind(21, &s.BatchCommTarget, ChangeCommConections_97, UpdateBatchCommTrgt_93);
  Bind(43, &s.LockInOn, ConfigLockIn_30);
  Bind(45, &s.SpectroscopyOn, ConfigChirp_31);
  Bind(41, Own(41), SetPhoto_102, UpdatePhoto_99);
  Bind(35, &s.SECM, SetSECM_183);
  UpdateCommMode_94();
  UpdateBatchCommAddr_92();
  UpdateBatchCommTrgt_93();
}

// ================================================================================================
// Limits, display and remaining settings
// ================================================================================================

void ClampLimits(bool changed) {
  if (!changed) return;
  // A changed limit is first brought into its allowed range, then a restart is announced and all
  // shown values are checked and redrawn, because limiting one value can alter what other items
  // show.
  qm::SetupWindow.checkLimits();
  SetRestartMessage_SetupDialog();
  CheckAllValues_ModDialogUt(D());
  RedrawAll();
}

void SetSamplePoints_25() {
  // The requested value is compared with the one the running program uses. Going back to the value
  // in force therefore counts as no change.
  if (!Selecting()) ClampLimits(S().NextMaxSamplePoints != State_StimBase.MaxSamplePoints);
}
void SetStimPoints_26() {
  if (!Selecting()) ClampLimits(S().NextMaxStimPoints != State_StimBase.MaxStimPoints);
}
void SetStimTraces_27() {
  if (!Selecting()) ClampLimits(S().MaxStimTraces != State_StimBase.StimBufferCount);
}

void UpdateFileSize_90() {
  if (DialogItem* i = Item(117)) i->OwnStore.LReal = S().MaxFileBytes;
}
void SetFileSize_91() {
  // The number is typed as a double but stored in 32 bits. Limiting it before the conversion
  // matters because an out-of-range conversion is undefined in C++: 1e10 becomes 2147483647, and a
  // negative entry becomes 0.
  if (DialogItem* i = Item(117))
    S().MaxFileBytes = int32_t(std::clamp(std::trunc(i->OwnStore.LReal), 0.0, 2147483647.0));
}

void CheckFilterFactor_17() {
  if (Selecting()) return;
  double& f = S().TestFilterFactor;
  // Values between 0 and 1 aren't kept: 0.3 becomes 0 and 0.7 becomes 1, while 1 and above stay as
  // typed. A negative entry also becomes 0.
  if (f < 1) f = f < 0.5 ? 0 : 1;
  Redraw(393);
}

void SetWindScale_32() {
  char number[16] = {};
  // The screen's own scaling: the drawing layer scales nothing by itself.
  std::snprintf(number, sizeof number, "%6.3f", 1.0);
  const double before = S().WindowScaling;
  const std::string prompt = "Window Scaling Factor (default=" + Text(number) + "):";
  double value = before;
  if (One_InputDialog(prompt.c_str(), "Scale Factor (0=inactive)", &value, kInputLongReal))
    S().WindowScaling = value;
  // A cancelled dialog or an unchanged number announces no restart.
  if (S().WindowScaling != before) {
    SetRestartMessage_SetupDialog();
    Redraw(5);
  }
}

// The stored number counts all characters of a value, while the item shows only its digits. Four
// digits are stored as 10 with scientific units and as 7 without them, so both procedures must use
// the same allowance.
int16_t NonDigitCharacters_107() { return S().ScientUnits ? 6 : 3; }
void UpdateNotebookDigits_108() {
  if (DialogItem* i = Item(136)) i->OwnStore.Int16 = int16_t(S().NotebookDigits - NonDigitCharacters_107());
}
void SetNotebookDigits_109() {
  if (DialogItem* i = Item(136)) S().NotebookDigits = int16_t(i->OwnStore.Int16 + NonDigitCharacters_107());
}

void DoReallocOnline_46() {
  SettingsRecord& s = S();
  // Both numbers are bound directly and only one has just been changed. They are read first, the
  // old value is put back, and the two pairs are compared.
  const int32_t sweeps = s.OnlineSweeps;
  const int32_t results = s.OnlineResults;
  PutBack();
  const int32_t oldSweeps = s.OnlineSweeps, oldResults = s.OnlineResults;
  if (sweeps == oldSweeps && results == oldResults) return;
  // The buffer must hold at least as many sweeps as may be redrawn. The item for that number
  // checks the same rule from its side.
  if (sweeps < s.OnlineMaxSwp) {
    OK_Alert("\"Analysis Sweeps\" must be >= \"Max. Sweep Redrawn\"");
    return;
  }
  // The new sizes are stored only after the buffer has been re-allocated. On failure the settings
  // still hold the old values, and the caller redraws the items to show them.
  if (ReallocateMatrix_OnlineRun(sweeps, results)) {
    s.OnlineSweeps = sweeps;
    s.OnlineResults = results;
    SetMatrixLimits_OnlineDialog();
  } else {
    OK_Alert("Analysis buffer could not be re-allocated!");
  }
}

void ReallocOnline_143() {
  if (Selecting()) return;
  DoReallocOnline_46();
  for (int32_t n : {386, 384, 385}) Redraw(n);
}

void CheckOnlineMaxSwp_47() {
  if (S().OnlineSweeps < S().OnlineMaxSwp) {
    OK_Alert("\"Max. Sweep Redrawn\" must be =< \"Analysis Sweeps\"");
    PutBack();
  }
}

void SetAdcChans_151() {
  SetRecreateIOControls_SetupDialog();
  Redraw(249);
}
void UpdateAdc_149() {
  // ShowAdcs holds one bit per AD channel. The single box is checked if at least one bit is set,
  // and clicking it sets all 16 bits or clears them.
  if (DialogItem* i = Item(249)) i->OwnStore.Boolean = S().ShowAdcs != 0;
}
void SetShowAdc_150() {
  if (DialogItem* i = Item(249)) S().ShowAdcs = i->OwnStore.Boolean ? 0xFFFF : 0;
  SetRecreateIOControls_SetupDialog();
  Redraw(247);
}
void UpdateShownValues_154() {
  // The list counts in steps of four, so 12 shown values are entry 3. A number between two steps
  // is shown as the lower one: 10 appears as entry 2, which stands for 8.
  if (DialogItem* i = Item(253)) i->OwnStore.Byte = uint8_t(std::clamp<int16_t>(S().ShownValues / 4, 0, 8));
}
void SetShownValues_155() {
  S().ShownValues = int16_t(ListValue(253) * 4);
  if (Finished()) SetRecreateIOControls_SetupDialog();
}

// Limits the list entry to the last usable name, index 31.
uint8_t ValueNameIndex() { return std::min<uint8_t>(ListValue(254), 31); }

void SetNameIndex_153() {
  if (Selecting()) return;
  // One edit field serves all the value names, so a new selection points it at another string
  // before it is redrawn.
  if (Present(255)) FillEdittextField_ModDialogUt(D(), 255, S().ValueName[ValueNameIndex()], 31);
  Redraw(255);
}
void SetValueName_152() {
  if (!Finished()) return;
  const uint8_t index = ValueNameIndex();
  char* name = S().ValueName[index];
  // A name can't be left empty: clearing the one at index 4 fills in "Value-5", counted from 1 as
  // the user sees it.
  if (name[0] == 0) {
    const std::string value = "Value-" + std::to_string(index + 1);
    Assign_Strings(name, 31, qm::ViewText(value), qm::ViewHigh(value));
  }
  SetRecreateIOControls_SetupDialog();
  Redraw(255);
}

void UpdateAmplProtocols_158() {
  if (DialogItem* i = Item(124)) i->OwnStore.Byte = uint8_t(std::clamp<int16_t>(S().AmplProtocols / 4, 0, 6));
}
void SetAmplProtocols_159() {
  if (!Finished()) return;
  const int16_t n = int16_t(ListValue(124) * 4);
  // Choosing the entry in force doesn't rebuild the amplifier dialog.
  if (n == S().AmplProtocols) return;
  S().AmplProtocols = n;
  SetRecreateAmplDial_SetupDialog();
}
void UpdateFixedProtocols_156() {
  // The setting is one less than a multiple of eight. Entry 2 stores 2 * 8 - 1 = 15, and 15 is
  // shown again as (15 + 1) / 8 = 2; entry 0 stores -1.
  if (DialogItem* i = Item(125))
    i->OwnStore.Byte = uint8_t(std::clamp((S().FixedProtocols + 1) / 8, 0, 5));
}
void SetFixedProtocols_157() {
  if (!Finished()) return;
  const int32_t n = ListValue(125) * 8;
  if (n == S().FixedProtocols + 1) return;
  S().FixedProtocols = int16_t(n - 1);
  SetRecreateCtrlDialog_SetupDialog();
}

void FillLimitProcs() {
  SettingsRecord& s = S();
  Bind(10, &s.NextMaxSamplePoints, SetSamplePoints_25);
  Bind(8, &s.NextMaxStimPoints, SetStimPoints_26);
  Bind(7, &s.MaxStimTraces, SetStimTraces_27);
  Bind(117, Own(117), SetFileSize_91, UpdateFileSize_90);
  Bind(393, &s.TestFilterFactor, CheckFilterFactor_17);
  Bind(5, &s.WindowScaling, SetWindScale_32);
  Bind(136, Own(136), SetNotebookDigits_109, UpdateNotebookDigits_108);
  Bind(384, &s.OnlineSweeps, ReallocOnline_143);
  Bind(385, &s.OnlineResults, ReallocOnline_143);
  Bind(382, &s.OnlineMaxSwp, CheckOnlineMaxSwp_47);
  Bind(247, &s.ShowAdcs, SetAdcChans_151);
  // The boxes are bound to a 16-bit set, so the item is told the type of its variable after the
  // binding.
  if (DialogItem* boxes = Item(247)) boxes->ValueType = kSet16Value;
  Bind(249, Own(249), SetShowAdc_150, UpdateAdc_149);
  Bind(253, Own(253), SetShownValues_155, UpdateShownValues_154);
  Bind(254, Own(254), SetNameIndex_153);
  Bind(255, nullptr, SetValueName_152);
  if (Present(255)) FillEdittextField_ModDialogUt(D(), 255, s.ValueName[0], 31);
  Bind(124, Own(124), SetAmplProtocols_159, UpdateAmplProtocols_158);
  Bind(125, Own(125), SetFixedProtocols_157, UpdateFixedProtocols_156);
  // Own-store items start showing their settings.
  for (DialogProc update : {UpdateFileSize_90, UpdateNotebookDigits_108, UpdateAdc_149,
                            UpdateShownValues_154, UpdateAmplProtocols_158,
                            UpdateFixedProtocols_156})
    update();
}

}  // namespace

namespace qm::setup_dialog {

void ShowHideScalingIcons(bool redraw, bool reset) { DoShowHideScalingIcons_66(redraw, reset); }

void DefinePathProcs() {
  SettingsRecord& s = S();
  FillPathProc_80(s.CommonPath, 255, 78, ChangeCommonPath_69);
  char* hidden = nullptr;
  // If the data file now open lies in a hidden folder, its path replaces the stored data path
  // here, so that the item shows "HIDDEN" even though the stored path itself may be visible.
  if (OpenDataFileIsHidden(hidden)) FillPathProc_80(hidden, 255, 80, ChangeDataPath_79);
  else FillPathProc_80(s.DataFile, 255, 80, ChangeDataPath_79);
  FillPathProc_80(s.PgfFile, 255, 82, ChangePgfPath_71);
  FillPathProc_80(s.OnlineFile, 255, 84, ChangeOnlinePath_72);
  FillPathProc_80(s.SolBaseFile, 255, 86, ChangeSolBase_74);
  FillPathProc_80(s.ProtocolFile, 255, 88, ChangeProtocolFile_75);
  FillPathProc_80(s.BatchCommPath, 255, 91, ChangeBatchCommPath_76);
  FillPathProc_80(s.EquationsFile, 255, 94, ChangeEquationsFile_73);
  FillPathProc_80(s.DiaFilesPath, 255, 97, ChangeDiaFilesPath_77);
  FillPathProc_80(s.IGain.LookupTable, 255, 99, ChangeIGainLookup_78);
  FillPathProc_80(s.TempPath, 255, 102, ChangeTempPath_70);
  // A gain table in a hidden folder has just had its item disabled and must stay so. Only an
  // enabled item is then made dependent on the amplifier kind.
  if (Present(99) && Item(99)->Enabled)
    for (int32_t n : {99, 100}) Enable(n, AmplKind() == 4);
}

// Connects the items to settings and procedures. The items must already exist, because a binding
// to an absent item is silently skipped and isn't made up for later.
void FillItemProcs() {
  SettingsRecord& s = S();
  FillScalingProcs();
  FillHardwareProcs();
  DefinePathProcs();
  Bind(90, nullptr, ClearBatchPath_174);
  Bind(93, nullptr, ClearEquFile_175);
  Bind(96, nullptr, ClearDiaFiles_176);
  Bind(101, nullptr, ClearTempPath_177);
  Bind(109, &s.SolBaseOn, ActivateSolBase_68);
  Bind(110, &s.AutoName, CheckAutoname_163);
  Bind(111, nullptr, CheckNameDescr_162);
  if (Present(111)) FillEdittextField_ModDialogUt(D(), 111, s.NameDescr, 79);
  Bind(113, nullptr, DoStartProtocol_161);
  if (Present(113)) FillEdittextField_ModDialogUt(D(), 113, s.StartProtocol, 31);
  FillCommProcs();
  FillLimitProcs();
}

// Points the items that depend on a selection at the selected channels again and renews what may
// have changed elsewhere. No lookup path is cleared, since both flags of the last call are false.
void Activated() {
  BindAdcRow();
  UpdateDacScaling_61();
  UpdateSerial_59();
  UpdateIGainDefault_147();
  DoShowHideScalingIcons_66(false, false);
}

}  // namespace qm::setup_dialog

// The hardware-dependent lists of the window.
void UpdateZorvLists_SetupDialog(bool redraw) { UpdateZorvLists(redraw); }

void DeactivateImaging_SetupDialog() {
  SettingsRecord& s = Settings_Setup;
  if (s.ImagingKind == 0) return;
  qm::SetupWindow.deactivatePhotometry();
  (void)SetCommMode_95(0, s.BatchCommSync, s.BatchCommPolling);
  Wait_RealTime(2);
  EnableBatchCommMode_SetupDialog(true);
  s.ImagingKind = 0;
}

void DeactivatePemvar_SetupDialog() {
  SettingsRecord& s = Settings_Setup;
  if (!s.Pemvar) return;
  (void)SetCommMode_95(0, false, s.BatchCommPolling);
  Wait_RealTime(2);
  EnableBatchCommMode_SetupDialog(true);
  s.Pemvar = false;
}

void EnableBatchCommMode_SetupDialog(bool enabled) {
  if (DialogItem* i = Item(18)) {
    // The item is only enabled or disabled; the batch settings and the running channel aren't
    // touched, so a caller that wants the channel off must switch it separately.
    i->Enabled = enabled;
    Redraw(18);
  }
}
