/*
 * Lets the user pick the kind of one analysis function from a window of radio buttons, where a
 * button's item number is the kind plus 3. SetFunctionKind_OnlineFunction snapshots the active
 * function, opens the window and remembers the function in edited_; each click then writes a new
 * kind into that live record and refreshes the analysis at once. "Done" keeps the result, while
 * "Cancel" or closing the window puts the snapshot back and deletes a function that was newly
 * made. The pointer edited_ is borrowed from the analysis tree, so Cancel_OnlineFunction has to
 * drop it when its node goes away.
 */
#include "OnlineFunction.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Alert.h"
#include "DialogUt.h"
#include "ModDialogUt.h"
#include "OnlineBase.h"
#include "OnlineProcs.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

DialogRecord Dialog_OnlineFunction = {};

namespace {

// Items 1 and 2 end the choice, 3 to 118 are kinds, and numbers from 119 up are group headings. A
// new heading or kind needs this count raised too, since it sizes the arrays below.
constexpr int16_t kItems = 131;
constexpr int32_t kDone = 1;
constexpr int32_t kCancel = 2;
constexpr int32_t kFirstKind = 3;    // item of kind 0
constexpr int32_t kLastKind = 118;   // item of kind 115
// Has to hold the tallest column: with the full set the sweep parameters end at 449, and "Done"
// spans 465 to 483.
constexpr int16_t kHeight = 492;
constexpr int16_t kColumn = 118;
constexpr int16_t kRow = 16;
constexpr uint8_t kBold = 1;

// One slot more than kItems, so that item numbers index directly and item 131 still fits.
DialogItem* items_[kItems + 1];
bool radio_[kItems + 1];
// The function as it was when the choice began. It serves both for "Cancel" and for getting the
// original parameters back when the user returns to the original kind.
AnalysisFunctionRecord OldFunction_4{};
bool IsNewFunction_5 = false;
// The function being edited, from the opening to "Done" or "Cancel"; nil when none.
AnalysisFunctionRecord* edited_ = nullptr;

DialogRecord* D() { return &Dialog_OnlineFunction; }

// Decides the layout: the full set has seven columns and adds the AP group and further lock-in,
// trace and sweep buttons; otherwise there are six columns.
bool FullSet() { return ProgramKind_StimBase == 0 || ProgramKind_StimBase == 1; }

int16_t GetDialogHeight_13() { return kHeight; }
int16_t GetDialogWidth_14() { return int16_t((FullSet() ? 7 : 6) * kColumn + 11); }

// The item number is not free to choose: the kind stored in the function is item - 3, so "Mean" as
// item 13 stores kind 10. Renumbering a button changes which kind it selects.
struct Button {
  const char* id;
  const char* text;  // nullptr: the ID
  int32_t item;
};

// Text lengths are passed as the index of the last character, so "Time" goes in as 3.
void FillButton(const Button& b, int16_t left, int16_t bottom) {
  const std::string_view id = b.id;
  const std::string_view text = b.text ? b.text : b.id;
  FillTextField_ModDialogUt(D(), b.item, kRadioButtonItem, id.data(), int(id.size()) - 1, 1,
                            text.data(), int(text.size()) - 1, left, bottom, 112, 14);
}

// A heading on its row and its buttons on the rows below; the bottom of the last row.
int16_t FillGroup(int32_t heading, std::string_view id, std::string_view text, int16_t left,
                  int16_t bottom, const std::vector<Button>& buttons) {
  // The heading sits on the given bottom and each button 16 lower: six buttons under a heading at
  // 17 end at 113, which is the value returned for placing the next group.
  FillTextField_ModDialogUt(D(), heading, kTextItem, id.data(), int(id.size()) - 1, 0, text.data(),
                            int(text.size()) - 1, left, bottom, 112, 14);
  if (DialogItem* h = qm::dialog::ItemOf(D(), heading)) {
    h->Style = kBold;
    h->TextOffset = 4;
  }
  for (const Button& b : buttons) {
    bottom = int16_t(bottom + kRow);
    FillButton(b, left, bottom);
  }
  return bottom;
}

// Buttons that do not apply to the program kind are not filled at all. The later loops test
// Defined for that reason, rather than relying on every number from 3 to 118 being present.
void FillDialog_15() {
  const bool full = FullSet();
  const int16_t width = GetDialogWidth_14(), height = GetDialogHeight_13();
  // "Done" and "Cancel" are played and recorded as the kinds are: a macro or a partner that
  // chose a kind also ends the choice.
  FillTextField_ModDialogUt(D(), kDone, kButtonItem, "DoneSc", 1, "Done", int16_t(width - 124),
                            int16_t(height - 9), 108, 18);
  FillTextField_ModDialogUt(D(), kCancel, kButtonItem, "CancelSc", 1, "Cancel",
                            int16_t(width - 242), int16_t(height - 9), 108, 18);
  FillGroup(119, "Timing", "Timing", 4, 17,
            {{"SwpCount", "Sweep Count", 3}, {"AnalysisIndex", "Analysis Index", 55},
             {"Time", nullptr, 4}, {"Timer", "Timer Time", 5}, {"SeriesTime", "Series Time", 27},
             {"RealTime", "Real Time", 6}});
  // The fixed 145 is two rows below the end of "Timing" (17 + 6 * 16 = 113, plus 32). Adding a
  // button to a group with another one below it means moving that lower group by hand; only the
  // groups placed from a returned bottom move by themselves.
  FillGroup(120, "XSegment", "Stim. Properties", 4, 145,
            {{"Amplitude", nullptr, 7}, {"Duration", nullptr, 8},
             {"SegTimeRel", "Rel. Seg. Time", 57}, {"SegTimeAbs", "Abs. Seg. Time", 29},
             {"ScanRate", "Scan Rate", 9}});
  FillGroup(121, "YAnalysis", "Measurements", 122, 17,
            {{"Extremum", nullptr, 10}, {"Maximum", nullptr, 11}, {"Minimum", nullptr, 12},
             {"ExtrAmpl", "Extr. Amplitude", 56}, {"MinAmpl", "Min. Amplitude", 106},
             {"MaxAmpl", "Max. Amplitude", 107}, {"TimeToExtr", "Time to Extremum", 17},
             {"TimeToMax", "Time to Maximum", 79}, {"TimeToMin", "Time to Minimum", 78},
             {"TimeToThresh", "Time to Threshold", 80}, {"ThresholdAmpl", "Threshold Ampl.", 82},
             {"ThreshCount", "Thres. Crossings", 102}, {"Mean", nullptr, 13},
             {"Variance", nullptr, 15}, {"Integral", nullptr, 14}, {"Anodic", "Anodic Q", 18},
             {"Cathodic", "Cathodic Q", 19},
             {"Reversal", full ? "Reversal" : "Zero Crossing", 69}, {"Slope", nullptr, 16},
             {"Intercept", nullptr, 105}, {"Tau", nullptr, 108},
             {"YatX", "Y(x): y at pos = x", 101}});
  std::vector<Button> lockIn;
  if (full)
    lockIn = {{"LockIn_CM", nullptr, 24}, {"LockIn_GM", nullptr, 25}, {"LockIn_GS", nullptr, 26}};
  lockIn.insert(lockIn.end(), {{"LockIn_Phase", nullptr, 70}, {"LockIn_Freq", nullptr, 71},
                               {"LockIn_Ampl", nullptr, 110}});
  const int16_t lockInEnd = FillGroup(124, "LockIn", "LockIn", 240, 17, lockIn);
  if (full)
    FillGroup(122, "APAnalysis", "AP Analysis", 240, 145,
              {{"APBaseline", "Baseline", 87}, {"APMaximumAmpl", "AP Amplitude", 88},
               {"APMaximumTime", "Time to AP Ampl", 89}, {"APMinimumAmpl", "Repol Ampl", 90},
               {"APMinimumTime", "Time to Repol Ampl", 91}, {"APRiseTime1Dur", "Rise Time", 92},
               {"APRiseTime1Slope", "Up Slope", 93}, {"APRiseTime1Time", "Rise Time Delay", 94},
               {"APRiseTime2Dur", "Decay Time", 95}, {"APRiseTime2Slope", "Down Slope", 96},
               {"APRiseTime2Time", "Decay Time Delay", 97}, {"APTau", "Decay Tau", 98}});
  // The trace parameters take the column after the lock-in group, or its place below it.
  const int16_t t = full ? 358 : 240;
  // Without the full set the three lock-in buttons end at 65, so this group starts at 97 in the
  // same column.
  const int16_t r = full ? 17 : int16_t(lockInEnd + 2 * kRow);
  std::vector<Button> trace = {{"TraceCount", "Trace Count", 86}};
  const ProgramKind kind = ProgramKind_StimBase;
  // Items 58 and 59 carry different labels in the two branches but select the same kinds, 55 and
  // 56. The branches exclude each other, so no item is filled twice.
  if (full)
    trace.insert(trace.end(), {{"CSlow", "C-slow", 20}, {"RSeries", "R-series", 21},
                               {"RsValue", "Rs-value", 60}, {"LeakComp", "Leak Comp.", 61},
                               {"MConductance", "M-conductance", 62},
                               {"CellPot", "Cell Potential", 58},
                               {"SealRes", "Seal Resistance", 59}});
  else if (kind == PotentiostatKind_StimBase)
    trace.insert(trace.end(), {{"OCP", nullptr, 58}, {"ElectrArea", "Electrode Area", 59}});
  // Here too items 66 and 75 appear in both branches, as the only solution or as the external one,
  // and store kinds 63 and 72 either way.
  if (kind == PotentiostatKind_StimBase)
    trace.insert(trace.end(), {{"Solution", nullptr, 66}, {"SolValue", "Solution Value", 75}});
  else
    trace.insert(trace.end(), {{"IntSolution", "Int. Solution", 65},
                               {"IntSolVal", "Int. Sol. Value", 74},
                               {"ExtSolution", "Ext. Solution", 66},
                               {"ExtSolVal", "Ext. Sol. Value", 75}});
  trace.push_back({"ZeroOffset", "Zero Offset", 109});
  const int16_t traceEnd = FillGroup(123, "TraceParam", "Trace Param.", t, r, trace);
  std::vector<Button> sweep = {{"Temperature", nullptr, 63}};
  if (full) sweep.push_back({"PipPressure", "Pip. Pressure", 64});
  sweep.insert(sweep.end(), {{"DigitalIn", "Digital-In", 67}, {"User_Param1", nullptr, 22},
                             {"User_Param2", nullptr, 23}, {"User_Param3", nullptr, 111},
                             {"User_Param4", nullptr, 112}, {"User_Param5", nullptr, 113},
                             {"User_Param6", nullptr, 114}, {"User_Param7", nullptr, 115},
                             {"User_Param8", nullptr, 116}, {"User_Param9", nullptr, 117},
                             {"User_Param10", nullptr, 118}});
  FillGroup(125, "SweepParams", "Sweep Param.", t, int16_t(traceEnd + 2 * kRow), sweep);
  FillGroup(128, "Math", "Math", int16_t(t + kColumn), 17,
            {{"Equation", nullptr, 30}, {"Const", "Constant", 31}, {"Plus", "a + b", 32},
             {"Minus", "a - b", 33}, {"Mult", "a * b", 34}, {"Div", "a / b", 35},
             {"BitIn", "a in b", 68}, {"Abs", "abs", 36}, {"Log", "log", 37},
             {"Sqr", "sqrt", 38}, {"Atan", "arctan", 76}, {"Inv", "1/a", 39},
             {"InvLog", "1/log", 40}, {"InvSqr", "1/sqrt", 41}, {"InvAtan", "1/arctan", 77}});
  FillGroup(129, "TraceH", "Trace", int16_t(t + 2 * kColumn), 17,
            {{"Trace", nullptr, 42}, {"TraceEq", "Equation", 81}, {"Q", "Q = Integral", 43},
             {"InvTrace", "1 / ( trace )", 44}, {"InvQ", "1 / ( Q )", 45},
             {"LnTrace", "ln ( trace )", 46}, {"LnQ", "ln ( Q )", 47},
             {"LogTrace", "log ( trace )", 48}, {"LogQ", "log ( Q )", 49},
             {"Diff", "dt = Differential", 73}, {"TXaxis", "Trace x-axis (time)", 50},
             {"Stimulus", nullptr, 28}});
  FillGroup(127, "Spectra", "Power Spectra", int16_t(t + 3 * kColumn), 17,
            {{"Frequency", "log( Frequency )", 51}, {"Density", nullptr, 52}});
  FillGroup(130, "HistoH", "Histogram", int16_t(t + 3 * kColumn), 81,
            {{"HistoAmpl", "Histogram Ampl", 53}, {"HistoBins", "Histogram Bins", 54}});
  // The setting is read while the window is being filled, so this group reflects its value at that
  // moment.
  if (Settings_Setup.SECM)
    FillGroup(131, "SECMH", "Korrim", int16_t(t + 3 * kColumn), 145,
              {{"XposMode", "X-position", 83}, {"YposMode", "Y-position", 84},
               {"ZposMode", "Z-position", 85}, {"MatrixX", "Matrix-X", 99},
               {"MatrixY", "Matrix-Y", 100}, {"3DxItem", "3D_X", 103},
               {"3DyItem", "3D_Y", 104}});
  SetColors_DialogUt(D(), nullptr);
}

// The window has no menus, but Initialize_ModDialog is given a procedure for them.
void CreateMenuLists_17() {}

// Also covers a nil item, so callers may fetch the pointer first and test afterwards.
bool Defined(int32_t item) {
  const DialogItem* i = qm::dialog::ItemOf(D(), item);
  return i && i->Kind != kNotKnownItem;
}

// The user parameters' buttons show the names the user gave them.
void SetUserParamNames() {
  const ParamDescriptor* params[10] = {
      &Settings_Setup.UserParam1, &Settings_Setup.UserParam2, &Settings_Setup.UserParam3,
      &Settings_Setup.UserParam4, &Settings_Setup.UserParam5, &Settings_Setup.UserParam6,
      &Settings_Setup.UserParam7, &Settings_Setup.UserParam8, &Settings_Setup.UserParam9,
      &Settings_Setup.UserParam10};
  // The ten parameters are not numbered consecutively: the first two are items 22 and 23, the
  // other eight 111 to 118. The order must match params above.
  const int32_t itemOf[10] = {22, 23, 111, 112, 113, 114, 115, 116, 117, 118};
  for (int32_t i = 0; i < 10; ++i) {
    DialogItem* item = qm::dialog::ItemOf(D(), itemOf[i]);
    if (!Defined(itemOf[i])) continue;
    const std::string name = qm::dialog::Text(params[i]->Name);
    // A parameter without a name leaves the button's present text as it is.
    if (name.empty()) continue;
    std::memset(item->Text, 0, sizeof item->Text);
    Assign_Strings(item->Text, 31, name.c_str(), int(name.size()));
  }
}

// Brings the radio buttons in line with the edited function's kind and redraws only those whose
// state changes. With no function being edited, on is -1, matches no item, and all buttons go off.
void UpdateDialog_6() {
  const int32_t on = edited_ ? edited_->Kind + kFirstKind : -1;
  for (int32_t item = kFirstKind; item <= kLastKind; ++item) {
    if (!Defined(item)) continue;
    if (item == on && !radio_[item]) {
      radio_[item] = true;
      UpdateItem_ModDialog(D(), item);
    } else if (item != on && radio_[item]) {
      radio_[item] = false;
      UpdateItem_ModDialog(D(), item);
    }
  }
  Update_ModDialog(D());
}

// Only marks the outcome and hides the window; the callers settle the function and clear edited_
// beforehand.
void Finish(bool aborted) {
  D()->ModalDone = true;
  D()->ModalAborted = aborted;
  Hide_ModDialog(D());
}

// The window works on its own function: that one becomes the active function again (it may
// have been left meanwhile); FALSE when it now lies in another method than the active one.
bool MakeEditedActive() {
  // GetParent_Tree is given edited_ itself, so the pointer must still refer to a live node here.
  if (!edited_ || GetParent_Tree(edited_) != OnlineMethod_OnlineBase) return false;
  OnlineFunction_OnlineBase = edited_;
  ActiveFunctionIndex_OnlineBase = GetEntry_Tree(edited_);
  return true;
}

// Rebuilds the edited function for its present kind and passes it on to the analysis. A kind equal
// to the snapshot's gets the whole snapshot back, so trying "Mean" and returning to the original
// kind loses none of the original parameters; another kind starts from its defaults. The argument
// final is false while kinds are being tried and true when the choice ends. Nothing happens if the
// function is not in the active method.
void ActivateSelection_8(bool final) {
  if (!MakeEditedActive()) return;
  if (edited_->Kind == OldFunction_4.Kind)
    *edited_ = OldFunction_4;
  else
    FillDefaultFunction_OnlineProcs(edited_, edited_->Kind);
  if (OnlineMethod_OnlineBase) OnlineMethod_OnlineBase->Expanded = 0;
  ReturnFromFunctionKind_OnlineProcs(final);
  Expand_OnlineProcs();
}

// Runs when a kind button is used. The kind must be written before ActivateSelection_8, which
// compares it with the snapshot to choose between old parameters and defaults.
void UpdateFunctionKind_7() {
  const int32_t item = GetActiveItem_ModDialog(D());
  if (!edited_ || item < kFirstKind || item > kLastKind) return;
  // The function's method is no longer the active one, so the choice is dropped and the new kind
  // is not written.
  if (!MakeEditedActive()) {
    Cancel_OnlineFunction(nullptr);
    return;
  }
  edited_->Kind = uint8_t(item - kFirstKind);
  ActivateSelection_8(false);
  UpdateDialog_6();
}

// With no function being edited this just hides the window, because ActivateSelection_8 then
// returns at once.
void HandleDone_9() {
  ActivateSelection_8(true);
  edited_ = nullptr;
  Finish(false);
}

// The snapshot goes back into the record before the refresh, so ActivateSelection_8 finds equal
// kinds and keeps the old parameters instead of filling in defaults.
void HandleCancel_10() {
  if (edited_) {
    *edited_ = OldFunction_4;
    // DoDeleteFunction_OnlineProcs takes no argument, so the edited function has to be the active
    // one before a new function is deleted.
    if (MakeEditedActive()) {
      ActivateSelection_8(true);
      if (IsNewFunction_5) DoDeleteFunction_OnlineProcs();
    }
  }
  // After a deletion the pointer would refer to a removed node, so it is cleared in every case.
  edited_ = nullptr;
  Finish(true);
}

// Closing the window counts as "Cancel", whatever the argument.
bool CloseProc_11(int32_t) {
  HandleCancel_10();
  return true;
}

void Recolour() {
  if (!D()->Open) return;
  SetColors_DialogUt(D(), nullptr);
  Update_ModDialog(D());
}

bool BroadcastCall_12(int32_t message) {
  if (message == 1 || message == 2 || message == 3)
    AnswerBroadcast_DialogUt(D(), message, Recolour, nullptr, 0);
  return true;
}

// Consulted before an item acts: FALSE stops it. A kind may not change in a read-only analysis.
bool CheckModification_5(int32_t item) {
  if (!IsExecutable_51(D(), item)) return false;
  // "Done" and "Cancel" pass without the read-only test, so the window can still be left in a
  // read-only analysis.
  if (item < kFirstKind || item > kLastKind) return true;
  if (State_StimBase.OnlineReadOnly) {
    WriteAlertLine_TermIO("Cannot modify read-only analysis.");
    if (D()->LastAction.ItemNumber == item) RestoreLastValue_ModDialog(D());
    return false;
  }
  State_StimBase.OnlineModified = true;
  return true;
}

// Must run after the items are filled, since Defined decides which kinds get a procedure. Each
// kind is tied to its own radio_ flag, the same one UpdateDialog_6 sets.
void FillProcs_16() {
  FillProcField_ModDialogUt(D(), kDone, nullptr, HandleDone_9, nullptr);
  // Return ends the choice as "Done", and Escape below as "Cancel".
  SetCommandKey_ModDialogUt(D(), kDone, 2, char(13), 0, true, true);
  FillProcField_ModDialogUt(D(), kCancel, nullptr, HandleCancel_10, nullptr);
  SetCommandKey_ModDialogUt(D(), kCancel, 2, char(27), 0, true, true);
  for (int32_t item = kFirstKind; item <= kLastKind; ++item)
    if (Defined(item)) FillProcField_ModDialogUt(D(), item, &radio_[item], UpdateFunctionKind_7, nullptr);
  SetProcs_ModDialog(D(), ReturnFALSE_ModDialogUt, NoItem_ModDialogUt, NoProc_ModDialogUt,
                     NoProc_ModDialogUt, NoKey_ModDialogUt, NoKey_ModDialogUt, NoKey_ModDialogUt,
                     NoProc_ModDialogUt, CloseProc_11, BroadcastCall_12, CheckModification_5);
}

}  // namespace

void InitModule_OnlineFunction() {
  ClearRecord_ModDialogUt(D());
  for (DialogItem*& i : items_) i = nullptr;
  for (bool& r : radio_) r = false;
  OldFunction_4 = {};
  IsNewFunction_5 = false;
  edited_ = nullptr;
}

// May be called repeatedly: an open window is left as it is and reported as success. The record is
// set up first, then the items are filled, and the procedures come last because they depend on the
// filled items.
bool InitDialog_OnlineFunction() {
  if (D()->Open) return true;
  const SettingsRecord& s = Settings_Setup;
  const int16_t height = GetDialogHeight_13();
  bool ok = InitializeRecord_ModDialogUt(D(), items_, true, true, "Function Type", "OnlineFunction",
                                         s.DialogFont, s.DialogFontSize, kItems, 24,
                                         int16_t(height + 64), GetDialogWidth_14(), height, 0);
  if (ok)
    ok = Initialize_ModDialog(D(), 1, FillDialog_15, CreateMenuLists_17, true, true, false, false,
                              true, "");
  if (!ok) {
    OK_Alert("OnlineFunctions: setup failed");
    return false;
  }
  FillProcs_16();
  if (WriteAllDialogs_ModDialog) StoreAndAlert_ModDialog(D(), "OnlineFunction");
  return true;
}

// Starts a choice for the active function; newFunction says that "Cancel" should delete it. The
// order matters: a choice open for another function is cancelled first because that still needs
// the old snapshot and flag, which are overwritten right after. The function is held in f since
// that cancellation can change the active function. Calling it again for the same function takes a
// fresh snapshot, so "Cancel" then returns to the state at the later call.
void SetFunctionKind_OnlineFunction(bool newFunction) {
  AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  if (!f) return;
  // A choice still open for another function ends as cancelled first.
  if (edited_ && edited_ != f) HandleCancel_10();
  OldFunction_4 = *f;
  IsNewFunction_5 = newFunction;
  if (!InitDialog_OnlineFunction()) return;
  // Set only once the window exists, so a failed setup leaves no choice open for this function.
  edited_ = f;
  // Done at each opening, so names changed since the last time show up.
  SetUserParamNames();
  D()->ModalDone = false;
  D()->ModalAborted = false;
  if (!BringToFront_ModDialog(D())) {
    OK_Alert("OnlineFunctions: BringToFront failed");
    return;
  }
  UpdateDialog_6();
}

// Gives up the choice without writing to the function, unlike "Cancel", which makes it usable when
// the node is about to go. A nil node ends any open choice; otherwise only the edited function,
// its parent or the ancestor looked up here does, and other nodes leave the choice open.
void Cancel_OnlineFunction(const void* node) {
  if (!edited_) return;
  if (node && node != edited_ && node != GetParent_Tree(edited_) &&
      node != GetAncestor_Tree(edited_, 2))
    return;
  edited_ = nullptr;
  // A window already finished is not finished again, so its recorded outcome stays.
  if (!D()->ModalDone && D()->Open) Finish(true);
}

void Shutdown_OnlineFunction() {
  Shutdown_ModDialog(D());
  edited_ = nullptr;
}
