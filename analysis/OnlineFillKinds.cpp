// The function kinds: default names, units and type texts, and which items of the Analysis
// window each kind uses.
#include <algorithm>
#include <cstring>
#include <string>

#include "DialogUt.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineFill.h"
#include "OnlineProcs.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"

using namespace qm::online;

namespace {

// "\xBD" is the ohm sign and "\xA1" the degree sign of the program's character set.
struct KindText {
  // nullptr for the operator kinds 29 .. 38, 65, 73 and 74, whose name OperatorName builds.
  const char* name;
  const char* unit;  // nullptr: the kind sets no unit
  // nullptr for the user parameter kinds 19, 20 and 108 .. 115. Each of them needs its case in
  // UserParam, because KindTypeText would otherwise assign a null pointer to a string.
  const char* type;
};

// Entries with a nullptr name take it from their operands, equation or a user parameter.
constexpr KindText kKinds[116] = {
    {"SweepC", nullptr, "Sweep Count"},        {"Time", "s", "Time"},
    {"Timer", "s", "Timer Time"},              {"R_time", "s", "RealTime"},
    {"Ampl", "V", "Amplitude"},                {"dt", "s", "Duration"},
    {"Rate", "V/s", "ScanRate"},               {"Extr", nullptr, "Extremum"},
    {"Max", nullptr, "Maximum"},               {"Min", nullptr, "Minimum"},
    {"Mean", nullptr, "Mean"},                 {"Int", nullptr, "Integral"},
    {"Var", nullptr, "Variance"},              {"Slope", nullptr, "Slope"},
    {"Extr_t", nullptr, "Peak_t"},             {"Anod_Q", "C", "AnodicQ"},
    {"Cath_Q", "C", "CathodicQ"},              {"C-slow", "F", "C-slow"},
    {"R-series", "\xBD", "R-series"},          {"Param1", nullptr, nullptr},
    {"Param2", nullptr, nullptr},              {"LI_CM", "F", "LockIn_CM"},
    {"LI_GM", "S", "LockIn_GM"},               {"LI_GS", "S", "LockIn_GS"},
    {"SerTime", "s", "Series Time"},           {"Stimulus", nullptr, "Stimulus"},
    {"t_abs", "s", "SegTime.Abs"},             {"Math-Eq", nullptr, "Math-Equation"},
    {"Constant", nullptr, "Constant"},         {nullptr, nullptr, "a + b"},
    {nullptr, nullptr, "a - b"},               {nullptr, nullptr, "a * b"},
    {nullptr, nullptr, "a / b"},               {nullptr, nullptr, "abs"},
    {nullptr, nullptr, "log"},                 {nullptr, nullptr, "sqr"},
    {nullptr, nullptr, "1/a"},                 {nullptr, nullptr, "1/log"},
    {nullptr, nullptr, "1/sqr"},               {"Trace", nullptr, "Trace"},
    {"Q", nullptr, "Q"},                       {"1/Trace", nullptr, "1 / trace"},
    {"1/Q", nullptr, "1 / Q"},                 {"ln(Trace)", nullptr, "ln (trace)"},
    {"ln(Q)", nullptr, "ln (Q)"},              {"log(Trace)", nullptr, "log (trace)"},
    {"log(Q)", nullptr, "log (Q)"},            {"TraceX", "s", "Trace X-axis"},
    {"Freq", nullptr, "Freq"},                 {"Dens", nullptr, "Dens"},
    {"HistoAmpl", nullptr, "Histo Ampl"},      {"HistoBins", nullptr, "Histo Bins"},
    {"Online_i", nullptr, "Analysis Index"},   {"Extr_x", "V", "Extr. Amplitude"},
    {"t_seg", "s", "SegTime.Rel"},             {"Cell.Pot.", "V", "Cell Potential"},
    {"Seal_Res.", "\xBD", "Seal Resistance"},  {"Rs-value", "\xBD", "Rs-value"},
    {"Leak_Comp.", "S", "Leak Comp."},         {"M-cond.", "S", "M-conductance"},
    {"Temp", "C", "Temperature"},              {"Pip.Pres", "cm", "Pip.Pressure"},
    {"Int-Sol", nullptr, "Int.Solution"},      {"Ext-Sol", nullptr, "Ext.Solution"},
    {"Dig-in", nullptr, "Digital-in"},         {nullptr, nullptr, "a in b"},
    {"Reversal", nullptr, "Reversal"},         {"LI_Ph", "\xA1", "LockIn_Ph"},
    {"LI_Hz", "Hz", "LockIn_Hz"},              {"", nullptr, ""},
    {"dt", nullptr, "dt"},                     {"IntSolVal", "M", "Int.Sol.Value"},
    {"ExtSolVal", "M", "Ext.Sol.Value"},       {nullptr, nullptr, "atan"},
    {nullptr, nullptr, "1/atan"},              {"Min_t", nullptr, "Min_t"},
    {"Max_t", nullptr, "Max_t"},               {"Thresh_t", nullptr, "Thresh_t"},
    {"Trace-Eq", nullptr, "Trace-Equation"},   {"Thresh_y", nullptr, "Thresh_y"},
    {"X-pos", "m", "X-position"},              {"Y-pos", "m", "Y-position"},
    {"Z-pos", "m", "Z-position"},              {"T-count", nullptr, "T-count"},
    {"baseline", nullptr, "AP baseline"},      {"AP_ampl", nullptr, "AP Amplitude"},
    {"time_to_max", nullptr, "AP Time to Max"}, {"repol_ampl", nullptr, "AP Repol Ampl"},
    {"time_to_min", nullptr, "AP Time to Min"}, {"rise_time", nullptr, "AP Rise Time"},
    {"up_slope", nullptr, "AP Up Slope"},      {"rt_delay", nullptr, "AP Rise T Delay"},
    {"decay_time", nullptr, "AP Decay Time"},  {"down_slope", nullptr, "AP Down Slope"},
    {"dt_delay", nullptr, "AP Decay T Delay"}, {"decay_tau", nullptr, "AP Decay Tau"},
    {"Matrix-X", nullptr, "Matrix-X"},         {"Matrix-Y", nullptr, "Matrix-Y"},
    {"Y(x)", nullptr, "Y(x)"},                 {"Thresh_c", nullptr, "Thresh_c"},
    {"3D_X", nullptr, "3D_X"},                 {"3D_Y", nullptr, "3D_Y"},
    {"Intercept", nullptr, "Intercept"},       {"Min_x", "V", "Min. Amplitude"},
    {"Max_x", "V", "Max. Amplitude"},          {"Tau", nullptr, "Tau"},
    {"ZeroOffset", nullptr, "Zero Offset"},    {"LI_Ampl", "V", "LockIn_Ampl"},
    {"Param3", nullptr, nullptr},              {"Param4", nullptr, nullptr},
    {"Param5", nullptr, nullptr},              {"Param6", nullptr, nullptr},
    {"Param7", nullptr, nullptr},              {"Param8", nullptr, nullptr},
    {"Param9", nullptr, nullptr},              {"Param10", nullptr, nullptr}};

bool Potentiostat() { return ProgramKind_StimBase == PotentiostatKind_StimBase; }

// The user parameter whose name is the type text of a parameter kind; nil for other kinds.
const ParamDescriptor* UserParam(uint8_t kind) {
  const SettingsRecord& s = Settings_Setup;
  // The kinds come in two runs: parameters 1 and 2 are kinds 19 and 20, and from 3 on parameter n
  // is kind n + 105, so parameter 7 is kind 112.
  switch (kind) {
    case 19: return &s.UserParam1;
    case 20: return &s.UserParam2;
    case 108: return &s.UserParam3;
    case 109: return &s.UserParam4;
    case 110: return &s.UserParam5;
    case 111: return &s.UserParam6;
    case 112: return &s.UserParam7;
    case 113: return &s.UserParam8;
    case 114: return &s.UserParam9;
    case 115: return &s.UserParam10;
    default: return nullptr;
  }
}

// The operator kinds' names: the operands in decimal around the operator.
std::string OperatorName(const AnalysisFunctionRecord& f) {
  // With operands 1 and 2, kind 32 gives "a1/b2". The numbers are function indices, so the name
  // changes when an operand does and has to be built anew.
  const std::string a = std::to_string(f.LeftOperand), b = std::to_string(f.RightOperand);
  switch (f.Kind) {
    case 29: return "a" + a + "+b" + b;
    case 30: return "a" + a + "-b" + b;
    case 31: return "a" + a + "*b" + b;
    case 32: return "a" + a + "/b" + b;
    case 65: return "a" + a + "_in_b" + b;
    // From here on the kinds have one operand. It is taken from RightOperand although the name
    // calls it a: a RightOperand of 4 gives "abs(a4)".
    case 33: return "abs(a" + b + ")";
    case 34: return "log(a" + b + ")";
    case 35: return "sqr(a" + b + ")";
    case 36: return "1/a" + b;
    case 37: return "1/log(a" + b + ")";
    case 38: return "1/sqr(a" + b + ")";
    case 73: return "atan(a" + b + ")";
    case 74: return "1/atan(a" + b + ")";
    // FunctionName_OnlineFill comes here only for kinds without a table name, and those all have a
    // case above; a new one without a case would get an empty name.
    default: return "";
  }
}

void SetText(char* field, int high, const std::string& text) {
  // high is the highest index, so the field has high + 1 bytes. Clearing them all keeps the tail
  // of a longer earlier text from staying behind the new one.
  std::memset(field, 0, size_t(high) + 1);
  Assign_Strings(field, high, text.c_str(), int(text.size()));
}

// Takes the size from the array itself, so it works for fields of a record but not for a pointer;
// those go through the form with high.
template <std::size_t N> void SetText(char (&field)[N], const std::string& text) {
  SetText(field, int(N) - 1, text);
}

}  // namespace

namespace qm {

void KindTypeText(uint8_t kind, char* text, int high) {
  std::string t;
  // Also keeps the index inside the 116 entries of kKinds. For the kinds left out, t stays empty
  // and the caller's text is still overwritten with it.
  if (kind <= 115 && kind != 69) {
    // Asked before the table, since the type entries of the parameter kinds are nullptr.
    if (const ParamDescriptor* p = UserParam(kind))
      t = qm::dialog::Text(p->Name);
    else
      t = kKinds[kind].type;
    // Comes after the table lookup and replaces its text, as the same kind numbers have another
    // meaning in this program kind. FunctionName_OnlineFill makes matching changes, so the two
    // have to be edited together.
    if (Potentiostat()) {
      if (kind == 17 || kind == 18 || (kind >= 57 && kind <= 59)) t = "spare";
      if (kind == 55) t = "OCP";
      if (kind == 56) t = "Electrode Area";
      if (kind == 63) t = "Solution";
      if (kind == 72) t = "Solution Value";
    }
    if (kind == 66 && (Potentiostat() || ProgramKind_StimBase == BoardOnlyKind_StimBase))
      t = "Zero Crossing";
  }
  SetText(text, high, t);
}

}  // namespace qm

void FunctionName_OnlineFill(AnalysisFunctionRecord& f) {
  const uint8_t k = f.Kind;
  // Later steps overwrite earlier ones: table or operator name, equation, program kind, and last
  // the UserName. The order decides which name wins.
  std::string name;
  if (k <= 115) {
    const KindText& entry = kKinds[k];
    if (entry.name) name = entry.name;
    // A kind without a unit leaves ResultUnit as it stands in the record; for the others the unit
    // is set again at each call.
    if (entry.unit) SetText(f.ResultUnit, entry.unit);
    if (!entry.name) name = OperatorName(f);
    // An empty equation keeps the table name, "Math-Eq" or "Trace-Eq".
    if (k == 27 || k == 78) {
      const std::string eq = qm::dialog::Text(f.Equation);
      if (!eq.empty()) name = "\"" + eq + "\"";  // cut below, the closing quote first
    }
    if (k == 63 && Potentiostat()) name = "Solution";
    if (k == 72 && Potentiostat()) name = "SolVal";
    if (k == 66 && (Potentiostat() || ProgramKind_StimBase == BoardOnlyKind_StimBase))
      name = "Zero_Crossing";
  }
  if (Potentiostat()) {
    if (k == 17 || k == 18 || (k >= 57 && k <= 59)) name = "spare";
    if (k == 55) {
      name = "OCP";
      SetText(f.ResultUnit, "V");
    }
    // Has to follow the table lookup, which has already written the name and unit of the table
    // entry: for kind 56 the ohm sign is replaced by cm2 here.
    if (k == 56) {
      name = "Elect.Area";
      SetText(f.ResultUnit, "cm2");
    }
  }
  if (f.UserName[0] != '\0') name = qm::dialog::Text(f.UserName);
  // Name is rewritten even when nothing changed, and a name too long for the field is cut to fit
  // it.
  SetText(f.Name, name);
}

bool CursorSourceVisible_OnlineFill(const AnalysisFunctionRecord& f) {
  // The same kinds as in BoundsKind. They have bounds of their own, which
  // ActivateFunctionKind_OnlineFill disables once CursorSource is not 0, so a kind added to one
  // set belongs in the other.
  const uint8_t k = f.Kind;
  return (k >= 7 && k <= 16) || k == 25 || (k >= 39 && k <= 47) || k == 50 || k == 53 ||
         k == 66 || k == 70 || (k >= 75 && k <= 79) || (k >= 85 && k <= 95) || k == 99 ||
         (k >= 102 && k <= 105);
}

void MakeAvgPointsOdd_OnlineFill() {
  AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  if (!f || !(f->Kind == 66 || f->Kind == 77 || f->Kind == 79 || f->Kind == 99)) return;
  // LeftOperand serves as the point count of these kinds. 0 becomes 3, 300 becomes 251 and 8
  // becomes 9; an odd number from 1 to 251 stays. The upper limit is tested before evenness, so
  // the largest number raised by one is 250.
  if (f->LeftOperand < 1)
    f->LeftOperand = 3;
  else if (f->LeftOperand > 251)
    f->LeftOperand = 251;
  else if (f->LeftOperand % 2 == 0)
    f->LeftOperand = int16_t(f->LeftOperand + 1);
}

namespace {

// Gives nil for an item that was not filled, such as the trace items with several channels, so
// callers may name an item without asking about the layout.
DialogItem* ItemAt(int32_t item) {
  DialogItem* i = qm::dialog::ItemOf(&Dialog_OnlineDialog, item);
  return i && i->Kind != kNotKnownItem ? i : nullptr;
}

// Changes the enabled flag alone. The item stays visible and is not redrawn here.
void Enable(int32_t item, bool on) {
  if (DialogItem* i = ItemAt(item)) i->Enabled = on;
}

// Both ends of a range belong to it, so a single kind is written twice, as in {25, 25}.
bool In(uint8_t k, std::initializer_list<std::pair<int, int>> ranges) {
  for (const auto& r : ranges)
    if (k >= r.first && k <= r.second) return true;
  return false;
}

// Exactly the kinds from 0 to 115 that UsesResultUnit leaves out: 24 shows the unit field, 25 the
// trace list. A kind moved out of one set has to go into the other.
bool UsesYTrace(uint8_t k) {
  return In(k, {{4, 18}, {21, 23}, {25, 26}, {39, 50}, {53, 59}, {62, 63}, {66, 72}, {75, 107}});
}
bool UsesResultUnit(uint8_t k) {
  return In(k, {{0, 3}, {19, 20}, {24, 24}, {27, 38}, {51, 52}, {60, 61}, {64, 65}, {73, 74},
                {108, 115}});
}
// BoundsKind plus 4 .. 6, 26 and 54, the kinds that take an X offset instead of two bounds.
bool CursorEnabled(uint8_t k) {
  return In(k, {{4, 16}, {25, 26}, {39, 47}, {50, 50}, {53, 54}, {66, 66}, {70, 70}, {75, 79},
                {85, 95}, {99, 99}, {102, 105}});
}
bool BoundsKind(uint8_t k) {
  return In(k, {{7, 16}, {25, 25}, {39, 47}, {50, 50}, {53, 53}, {66, 66}, {70, 70}, {75, 79},
                {85, 95}, {99, 99}, {102, 105}});
}
// Contains only kinds that BoundsKind has too, since the adjustment to another function's position
// goes with the bounds.
bool AnchorKind(uint8_t k) {
  return In(k, {{7, 16}, {53, 53}, {66, 66}, {75, 77}, {79, 79}, {99, 99}, {102, 105}});
}
// The same kinds for which "Auto Bounds" is enabled at the end of ActivateFunctionKind_OnlineFill.
bool FitKind(uint8_t k) { return In(k, {{7, 9}, {14, 14}, {53, 53}, {75, 76}, {103, 104}}); }
// Shares no kind with FitKind, which lets the one check box kDoFit serve both.
bool RampsKind(uint8_t k) { return In(k, {{25, 25}, {39, 47}, {70, 70}, {78, 78}}); }
bool ThresholdKind(uint8_t k) { return k >= 89 && k <= 95; }
bool ValueKind(uint8_t k) { return k == 28 || k == 77 || k == 79 || k == 98 || k == 99; }

void SetConstantFormat(bool percentage) {
  // One field serves both uses, so its format is set again when the kind changes. As a percentage
  // it holds a fraction from 0.01 to 0.99 and shows it times 100, so 0.2 reads as 20.0 %.
  if (percentage)
    FillDragField_ModDialogUt(&Dialog_OnlineDialog, kConstant, " %", kFixedFormat, kLongRealValue,
                              6, 1, 0.001, 0.01, 0.99, 100, true, 0);
  else
    FillDragField_ModDialogUt(&Dialog_OnlineDialog, kConstant, "", kEngineeringFormat,
                              kLongRealValue, 6, 6, 0, -1e32, 1e32, 1, true, 0);
}

}  // namespace

void HideShow_OnlineFill(int32_t item, bool on) {
  if (DialogItem* i = ItemAt(item)) {
    // An item that goes leaves nothing of it on the window (another kind's items take its place).
    if (!on && i->Visible) HideItem_ModDialog(&Dialog_OnlineDialog, item);
    // Written after the hiding above, which depends on the old Visible flag; an item already
    // hidden is not hidden a second time.
    i->Visible = on;
    i->Enabled = on;
  }
}

void ActivateFunctionKind_OnlineFill(bool update) {
  AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  // Nothing is touched while the window is closed, no function is active or a selection is still
  // going on, so a caller needs no tests of its own.
  if (!Dialog_OnlineDialog.Open || !f || GetSelectionMode_ModDialog() == kStillSelecting) return;
  ActiveFunctionIndex_OnlineBase = GetEntry_Tree(f);
  const uint8_t k = f->Kind;
  // Kind 69 and kinds above 115 have no type text, so the texts of the function shown before stay.
  if (k <= 115 && k != 69) {
    char type[80] = {};
    qm::KindTypeText(k, type, 79);
    if (DialogItem* t = ItemAt(kType)) Assign_Strings(t->Text, type);
    if (DialogItem* op = ItemAt(kOperationH)) {
      // For kinds 89 .. 95 this item labels the constant, which holds the threshold, instead of
      // naming an operation.
      if (ThresholdKind(k))
        Assign_Strings(op->Text, "Threshold");
      else
        Assign_Strings(op->Text, type);
    }
  }
  // Has to run before the redraw at the end, so that the function buttons can show the current
  // name.
  FunctionName_OnlineFill(*f);

  const bool wholeTrace = qm::IsWholeTraceKind(k);
  const bool useTrace = UsesYTrace(k);
  HideShow_OnlineFill(kYTrace, useTrace);
  HideShow_OnlineFill(kYTraceH, useTrace);
  HideShow_OnlineFill(kResultUnit, UsesResultUnit(k));
  HideShow_OnlineFill(kResultUnitH, UsesResultUnit(k));
  // ampl and scale must not have a kind in common, because their two lists occupy the same place
  // in the window.
  const bool ampl = k == 53 || k == 66 || k == 79 || k == 103 || k == 104;
  const bool scale = k == 13 || k == 102 || k == 105;
  HideShow_OnlineFill(kXTraceAmpl, ampl);
  HideShow_OnlineFill(kXTraceScale, scale);
  HideShow_OnlineFill(kXTraceH, ampl || scale);
  // Kinds 100 and 101 take only a left operand, the one-operand operators only a right one, and 29
  // .. 32 and 65 take both.
  HideShow_OnlineFill(kLeftOp, In(k, {{29, 32}, {65, 65}, {100, 101}}));
  HideShow_OnlineFill(kRightOp, In(k, {{29, 38}, {65, 65}, {73, 74}}));
  HideShow_OnlineFill(kOperationH, In(k, {{29, 38}, {65, 65}, {73, 74}, {89, 95}, {100, 101}}));
  HideShow_OnlineFill(kSourceVal, ValueKind(k));
  // A value kind shows the field only while no stored value is chosen: with SourceValue 3 the
  // number comes from value 3 and the field goes. The threshold kinds do not look at SourceValue.
  const bool constant = ThresholdKind(k) || (ValueKind(k) && f->SourceValue <= 0);
  HideShow_OnlineFill(kConstant, constant);
  HideShow_OnlineFill(kNotebook, !wholeTrace);
  HideShow_OnlineFill(kTargetVal, !wholeTrace);
  // Always visible, only enabled or disabled.
  const bool cursor = CursorEnabled(k);
  Enable(kXOffs, In(k, {{4, 6}, {26, 26}, {54, 54}}));
  const bool yOffs = In(k, {{7, 16}, {50, 50}, {53, 53}, {66, 66}, {75, 77}, {79, 79}, {84, 95},
                            {99, 99}, {102, 105}}) ||
                     (RampsKind(k) && f->CursorMode == 0);
  // A CursorMode of 1 disables the Y offset for kinds with cursors, such as 8. Kind 84 has no
  // cursors, so its offset stays enabled whatever the mode.
  Enable(kYOffs, yOffs && !(cursor && f->CursorMode == 1));
  Enable(kCursor, cursor);
  // With another CursorSource the bounds come from elsewhere and cannot be edited here. The
  // kCursorSource list itself stays visible, so the choice can be taken back.
  const bool bounds = BoundsKind(k) && f->CursorSource == 0;
  Enable(kLBound, bounds);
  Enable(kRBound, bounds);
  HideShow_OnlineFill(kCursorSource, CursorSourceVisible_OnlineFill(*f));
  const bool anchor = AnchorKind(k) && f->CursorSource == 0;
  HideShow_OnlineFill(kCursorAnker, anchor);
  HideShow_OnlineFill(kCursorAnkerH, anchor);
  // A Baseline of 2 takes the fit away, and the check box then disappears for these kinds.
  const bool fit = FitKind(k) && f->Baseline != 2;
  const bool ramps = RampsKind(k) && f->CursorMode == 0;
  HideShow_OnlineFill(kDoFit, fit || ramps);
  if (DialogItem* d = ItemAt(kDoFit)) {
    if (fit) Assign_Strings(d->Text, "Fit");
    if (ramps) Assign_Strings(d->Text, "Ramps only");
    // For the measuring kinds the stored flag leaves the fit out: "Fit" is ticked while it is
    // clear. "Ramps only" is the flag itself.
    d->KindPart.Inverse = fit;
  }
  // Kinds 11, 15 and 16 show the list as well, but without a fit, and "Auto Bounds" is disabled
  // for them further down.
  HideShow_OnlineFill(kBaseline, In(k, {{7, 9}, {11, 11}, {14, 16}, {53, 53}, {75, 76}, {103, 104}}));
  HideShow_OnlineFill(kSearchDir, k == 77 || k == 79 || k == 99);
  const bool equation = k == 27 || k == 78;
  HideShow_OnlineFill(kParseText, equation);
  HideShow_OnlineFill(kParseEdit, equation);
  HideShow_OnlineFill(kParseTextH, equation);
  const bool points = k == 51 || k == 66 || k == 77 || k == 79 || k == 99;
  HideShow_OnlineFill(kAvgPoints, points);
  HideShow_OnlineFill(kAvgPointsH, points);

  if (k == 66 || k == 77 || k == 79 || k == 99) {
    if (DialogItem* h = ItemAt(kAvgPointsH)) Assign_Strings(h->Text, "Average Points");
    MakeAvgPointsOdd_OnlineFill();
  } else if (k == 51) {
    if (DialogItem* h = ItemAt(kAvgPointsH)) Assign_Strings(h->Text, "Histogram Bins");
    // Kind 51 keeps its number of bins in LeftOperand: 0 or 1 becomes 128, 2000 becomes 1024, and
    // 200 stays.
    if (f->LeftOperand < 2)
      f->LeftOperand = 128;
    else if (f->LeftOperand > 1024)
      f->LeftOperand = 1024;
  }
  // One list serves all value kinds, so its first entry is reworded for the active one; for the
  // other kinds the list is hidden and its text does not matter.
  if (k == 28)
    ChangeListText_ModDialogUt(&Dialog_OnlineDialog, kSourceVal, 1, "Use Constant Value");
  else if (k == 77 || k == 79 || k == 98 || k == 99)
    ChangeListText_ModDialogUt(&Dialog_OnlineDialog, kSourceVal, 1, "Use Given Value");
  if (constant) SetConstantFormat(ThresholdKind(k));
  EnableItemInList_ModDialogUt(&Dialog_OnlineDialog, kBaseline, 3,
                               In(k, {{7, 9}, {14, 14}, {53, 53}, {75, 76}, {103, 104}}));
  if (update) {
    UpdateFunctionPool_OnlineProcs();
    // Redraws by item number, from 101 down to 63. A parameter item numbered outside this run
    // would not be redrawn here when the kind changes.
    for (int32_t i = kFCursorH; i >= kCursor; --i)
      if (ItemAt(i)) UpdateItem_ModDialog(&Dialog_OnlineDialog, i);
  }
}

void UpdateFunctionKind_OnlineFill() { ActivateFunctionKind_OnlineFill(true); }
