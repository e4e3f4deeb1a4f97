/*
 * Runs the Spectroscopy window: it lays out the items, binds them to the fields of
 * ChirpSettings_Chirp and recomputes chirp spectra offline for the data tree.
 * Initialize_ChirpDialog hands the layout and list procedures to the dialog layer and then binds
 * variables and item procedures, which do their work when that layer calls them. The parent and
 * correction lists show positions rather than settings, so an update procedure derives each
 * position and an execute procedure converts it back. The Compute button starts at the current
 * tree level and descends through groups and series to sweeps, displaying each sweep before
 * computing it. A false result at a lower level, whether from an error or from a user abort, ends
 * the whole descent.
 */
#include "ChirpDialog.h"

#include <string>
#include <string_view>

#include "Alert.h"
#include "Chirp.h"
#include "ChirpPgf.h"
#include "ControlLink.h"
#include "CopyToClipboard.h"
#include "DataTreeRecords.h"
#include "DialogUt.h"
#include "Display.h"
#include "ModDialogIcons.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "Mouse.h"
#include "OsciDialog.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimBase.h"
#include "StimRecords.h"
#include "Strings.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeProcs.h"
#include "TreeTools.h"

// Zero-initialised, so Open reads false before set-up and the procedures that test it return
// early.
DialogRecord Dialog_Chirp = {};

namespace {

using namespace qm::chirpdialog;

constexpr uint8_t kMacro = 1, kNoMacro = 0;
constexpr int16_t kWidth = 256;
// The lowest rows end at 307, two pixels above this height; a further row needs a larger value
// here.
constexpr int16_t kHeight = 309;
// The largest finite single-precision value, used as the practically open end of the number ranges
// although the bound fields are doubles.
constexpr double kMaxReal = 3.402823466385288e38;
constexpr const char* kNotInitialized = "Spectroscopy dialog not initialized!";

DialogItem* ItemVector_2[kItemCount + 1] = {};
// The list positions the parent and correction lists show; the settings hold the meaning.
uint8_t ParentChoice_3 = 0;
// Position 0 is "None", 1 the separator and 2 the first trace entry, hence the offset of 2 in both
// conversions.
uint8_t ModeChoice_4 = 0;

DialogRecord* D() { return &Dialog_Chirp; }
// The result can be null, so callers test it before touching the item.
DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(D(), n); }
ChirpSettings& C() { return ChirpSettings_Chirp; }

// Does nothing while the window is closed or hidden, so item procedures may call it in any state.
void Redraw(int32_t item) {
  if (D()->Open && D()->Shown) UpdateItem_ModDialog(D(), item);
}
void SetEnabled(int32_t item, bool on) {
  if (DialogItem* i = Item(item)) i->Enabled = on;
}
// The list procedures change a setting only once the selection is finished; earlier calls leave it
// as it was.
bool Finished() { return GetSelectionMode_ModDialog() == kSelectionFinished; }
bool Busy() {
  const StateRecord& s = State_StimBase;
  return s.ExecutingProtocol || s.AcquiringSeries || s.RunningTask;
}

// ---- item procedures --------------------------------------------------------------------------

void UpdateLogCompression_12() {
  // Changes only the enabled state and draws nothing, which lets Initialize_ChirpDialog call it
  // before the window is shown.
  SetEnabled(kLogCompFactor, C().LogCompression);
  SetEnabled(kLogCompFactorH, C().LogCompression);
}

void SetLogCompression_13() {
  // Switching the option brings an unusable factor into range: 0 becomes 2, while 1.5 stays as
  // entered.
  if (C().LogCompFactor < 1) C().LogCompFactor = 2;
  UpdateLogCompression_12();
  Redraw(kLogCompFactorH);
  Redraw(kLogCompFactor);
}

void UpdateRefCorrection_14() {
  const bool on = C().RefElementCorrection;
  SetEnabled(kRefUseMeasured, on);
  SetEnabled(kRefUseResistor, on);
  // The resistance field needs both conditions: with the correction off it stays disabled even if
  // RefElementUseRes is true.
  SetEnabled(kRefResistor, on && C().RefElementUseRes);
}

void SetRefCorrection_15() {
  // Only an exact zero is replaced, by 10000 ohm; other values are kept.
  if (C().RefElementResistor == 0) C().RefElementResistor = 10000;
  UpdateRefCorrection_14();
  // Relies on the item numbers from kRefUseMeasured to kRefResistor being consecutive.
  for (int32_t i = kRefUseMeasured; i <= kRefResistor; ++i) Redraw(i);
}

void UpdateCorrectionTrace_16() {
  const int32_t trace = C().CorrectionMode;
  // A trace whose selection index is 3 appears at position 5, behind "None" and the separator.
  ModeChoice_4 = trace == 0 ? 0 : uint8_t(TraceCountToTraceSelection_TraceBuffer(trace) + 2);
}

void SetCorrectionTrace_17() {
  if (!Finished()) return;
  // The separator at position 1 counts as "None" and stores 0; position 5 passes selection index 3
  // to the conversion.
  C().CorrectionMode =
      ModeChoice_4 < 2 ? 0 : TraceSelectionToTraceCount_TraceBuffer(uint8_t(ModeChoice_4 - 2));
}

void UpdateParentTrace_18() {
  const int32_t shown = Settings_Setup.ShownTraces;
  const int32_t parent = C().ParentTrace;
  // With 16 shown traces, parent 3 gives position 3, while -1 or a parent of 16 and above gives
  // 17, the "All" entry. Position 16 is the separator. Only the displayed position changes;
  // ParentTrace keeps its value.
  ParentChoice_3 = uint8_t(parent < 0 || parent >= shown ? shown + 1 : parent);
}

void SetParentTrace_19() {
  if (!Finished()) return;
  // Both the separator and "All" lie at or beyond ShownTraces and therefore store -1, meaning
  // every trace.
  C().ParentTrace = ParentChoice_3 < Settings_Setup.ShownTraces ? ParentChoice_3 : -1;
}

// ---- the offline computation ------------------------------------------------------------------

StimulationRecord* StimOf(void* sweep) {
  // The sweep's StimCount is the index of its stimulation in the stimulus tree; without a tree or
  // a sweep the result is null.
  TreeHandle* t = State_StimBase.CurrTree;
  if (t == nullptr || sweep == nullptr) return nullptr;
  return static_cast<StimulationRecord*>(
      Get_Tree(t->StimRoot, static_cast<SweepRecord*>(sweep)->StimCount));
}

// Polled after each sweep in DoSeries, so a sweep in progress is completed before an abort takes
// effect.
bool Stopped() { return qm::ControlWindow.aborted() || State_StimBase.RunState >= 3; }

bool DoSweep(void* group, void* series, void* sweep) {
  SetWatchCursor_Mouse();
  const StateRecord& s = State_StimBase;
  // A skipped sweep returns true, because false would end the series and everything above it. With
  // MarkedTargetsOnly set, the mark is not consulted here.
  if (s.MarkedOnly && !s.MarkedTargetsOnly && !GetMark_Tree(sweep)) return true;
  // A sweep that cannot be displayed is not computed, and the run ends as failed.
  if (!DisplaySweep_TreeProcs(group, series, sweep)) return false;
  return ComputeSweep_Chirp(series, sweep, StimOf(sweep), true);
}

bool DoSeries(void* group, void* series) {
  // The selection follows the descent, so it is moved to the series before its sweeps are
  // displayed.
  MoveSelection_TreeProcs(group, series, SeriesLevel_Pulsed);
  // Tree children are numbered from 1, so the loop includes Entries_Tree itself; an empty series
  // succeeds without work.
  for (int32_t i = 1; i <= Entries_Tree(series); ++i) {
    if (!DoSweep(group, series, Get_Tree(series, i))) return false;
    if (Stopped()) return false;
  }
  return true;
}

bool DoGroup(void* root, void* group) {
  MoveSelection_TreeProcs(root, group, GroupLevel_Pulsed);
  // Stops at the first series returning false, which is how an abort noticed in DoSeries reaches
  // ComputeMarked_11.
  for (int32_t i = 1; i <= Entries_Tree(group); ++i)
    if (!DoSeries(group, Get_Tree(group, i))) return false;
  return true;
}

void ComputeMarked_11() {
  StateRecord& s = State_StimBase;
  // All refusals come before any state is changed, so they can return directly. Once the flags and
  // the running state are set, control must reach the end of the procedure.
  if (Busy()) {
    WriteAlertLine_TermIO("Cannot compute while performing another task such as acquiring! ");
    return;
  }
  TreeHandle* t = s.CurrTree;
  if (t == nullptr || !t->DataFile.IsOpen || t->DataRoot == nullptr) {
    OK_Alert("No open data file!");
    return;
  }
  if (!TargetHasMarks_TreeProcs()) {
    OK_Alert("There are no marked targets in the tree!");
    return;
  }
  // Taken before MoveTreeLevel_TreeProcs, so the level at which the user pressed the button
  // decides how much is recomputed and is the one passed to MoveLeft_TreeProcs.
  const int32_t level = t->CurrLevel;
  // Shared state that other tree code can read; a return added between here and the clearing below
  // would leave both flags set.
  s.MarkedOnly = true;
  s.MarkedTargetsOnly = true;
  // Saved before the watch cursor is set, as DoSweep sets that cursor again for each sweep and
  // only the last line restores the old one.
  const CursorShape cursor = GetCursorShape_Mouse();
  qm::StartRunning("recalculating");
  SetWatchCursor_Mouse();
  MoveTreeLevel_TreeProcs();
  bool ok = true;
  // Read after MoveTreeLevel_TreeProcs, so that they reflect the selection it leaves.
  void* group = t->CurrGroup;
  void* series = t->CurrSeries;
  void* sweep = t->CurrSweep;
  switch (level) {
    case RootLevel_Pulsed:
      for (int32_t i = 1; ok && i <= Entries_Tree(t->DataRoot); ++i)
        ok = DoGroup(t->DataRoot, Get_Tree(t->DataRoot, i));
      break;
    // At this and the lower levels a missing selection counts as failure, and the null test keeps
    // the pointer from being passed on.
    case GroupLevel_Pulsed: ok = group != nullptr && DoGroup(t->DataRoot, group); break;
    case SeriesLevel_Pulsed: ok = series != nullptr && DoSeries(group, series); break;
    case SweepLevel_Pulsed: ok = sweep != nullptr && DoSweep(group, series, sweep); break;
    case TraceLevel_Pulsed: {
      auto* trace = static_cast<TraceRecord*>(t->CurrTrace);
      // The trace is displayed first and computed only if that succeeded. A trace that is not a
      // parent trace still gives true.
      ok = trace != nullptr && Trace_Display(group, series, sweep, trace, true) &&
           ComputeTrace_Chirp(series, sweep, trace, StimOf(sweep), true);
      break;
    }
    default:
      OK_Alert("illegal Tree level.");
      ok = false;
      break;
  }
  // After a failure or an abort the selection stays where the run stopped. The steps below run in
  // either case, so display, flags and cursor are restored whatever the outcome.
  if (ok) MoveLeft_TreeProcs(level);
  State_Display.LastTraceValid = false;
  State_Display.LastSweepComplete = false;
  s.MarkedOnly = false;
  s.MarkedTargetsOnly = false;
  FlushTraces_Display();
  Wipe_Display();
  if (D()->Open && D()->Shown) UpdateValues_ModDialog(D());
  UpdateTreeWindow_TreeProcs();
  qm::ControlWindow.stopRunning();
  SetCursorShape_Mouse(cursor);
}

// ---- dialog procedures ------------------------------------------------------------------------

uint8_t& SwitchChoice() { return Settings_Setup.WindowSwitch[76]; }
void SwitchToWindow_21() {
  if (Finished()) qm::Switcher.listSwitch(SwitchChoice());
}

bool HideDialog_20(int32_t) {
  Hide_ModDialog(D());
  return true;
}

void Activate_22() {
  if (!D()->Active) DisableEditMenu_CopyToClipboard();
}

void EventNotProcessed_23(KeyCode& key, uint8_t& character, ModifierSet&) {
  // Character 27 is Escape: it hides this window and brings Dialog_OsciDialog forward if that is
  // open and shown. Other keys are left untouched.
  if (key != 2 || character != 27) return;
  Hide_ModDialog(D());
  if (Dialog_OsciDialog.Open && Dialog_OsciDialog.Shown) BringToFront_ModDialog(&Dialog_OsciDialog);
}

void MoveSwitch(bool inView) {
  DialogItem* s = Item(kWindowSwitch);
  if (s == nullptr) return;
  // The two targets are 91 in view and -152 otherwise. RepositionItem_ModDialogUt gets the
  // difference from the current place, so going from -152 to 91 moves by 243, and repeating the
  // same request gives 0 and is skipped.
  const int16_t left = inView ? int16_t(kWidth - 165) : int16_t(104 - kWidth);
  const int16_t dx = int16_t(left - s->ItemRect.left);
  if (dx != 0) RepositionItem_ModDialogUt(D(), kWindowSwitch, dx, 0);
}

bool BroadcastCall_27(int32_t message) {
  // A closed dialog and unknown messages also answer true, so a broadcast is not reported as
  // failed here.
  if (!D()->Open) return true;
  switch (message) {
    case 1: Update_ModDialog(D()); break;
    case 2:
      SetColors_DialogUt(D(), nullptr);
      Update_ModDialog(D());
      break;
    case 3:
      SetFont_DialogUt(D(), nullptr);
      Update_ModDialog(D());
      break;
    case 5:
      MoveSwitch(true);
      Redraw(kWindowSwitch);
      break;
    case 6:
      MoveSwitch(false);
      Update_ModDialog(D());
      break;
    default: break;
  }
  return true;
}

// ---- layout -------------------------------------------------------------------------------------

void Fill(int32_t item, uint8_t kind, std::string_view name, uint8_t macro, std::string_view text,
          int16_t left, int16_t bottom, int16_t width, int16_t height = 16) {
  // Items are placed by their left and bottom edges: bottom 20 with the default height of 16
  // covers 4 to 20.
  FillTextField_ModDialogUt(D(), item, kind, qm::ViewText(name), qm::ViewHigh(name), macro,
                            qm::ViewText(text), qm::ViewHigh(text), left, bottom, width, height);
}

// A group frame: its title (if any) in the top band, a one-pixel frame around the whole.
void GroupFrame_24(int32_t item) {
  DialogItem* i = Item(item);
  if (i == nullptr) return;
  if (i->Text[0] != '\0') {
    // The drawing calls receive only the item number, so the item's own rectangle is shortened for
    // the title. It has to be restored before the frame is drawn, or the frame would enclose just
    // the title band.
    const Rect whole = i->ItemRect;
    i->ItemRect.bottom = int16_t(i->ItemRect.top + 15);
    DrawNewText_ModDialog(item, 0);
    i->ItemRect = whole;
  }
  SimpleFrame_ModDialogIcons(item);
}

void Frame(int32_t item, std::string_view name, uint8_t macro, std::string_view text,
           int16_t bottom, int16_t height) {
  // Left edge and width are fixed. Bottom 100 with height 56 spans 44 to 100, enclosing the rows
  // that end at 62, 80 and 98.
  Fill(item, kTextItem, name, macro, text, 5, bottom, 246, height);
  if (DialogItem* i = Item(item)) {
    i->Executable = false;
    i->Baseline = 11;
    i->TextOffset = 3;
  }
}

void FillDialog_25() {
  Fill(kModeH, kTextItem, "ChirpModeH", kNoMacro, "Correction Mode", 5, 20, 95);
  Fill(kMode, kListItem, "ChirpMode", kMacro, "", 102, 20, 149);
  Fill(kInputSourceH, kTextItem, "InputSourceH", kNoMacro, "Input Source", 5, 38, 95);
  Fill(kInputSource, kListItem, "InputSource", kMacro, "", 102, 38, 149);

  Frame(kRefCorrectionH, "RefCorrectionH", kNoMacro, "", 100, 56);
  Fill(kRefCorrection, kCheckBoxItem, "RefCorrection", kMacro, "Reference Element Correction", 9,
       62, 238);
  Fill(kRefUseMeasured, kRadioButtonItem, "RefUseMeasured", kMacro, "Measured Resistance", 9, 80,
       150);
  Fill(kRefUseResistor, kRadioButtonItem, "RefUseResistor", kMacro, "Given Resistance", 9, 98,
       120);
  Fill(kRefResistor, kDragItem, "RefResistor", kMacro, "", 150, 98, 96);

  Fill(kLogCompression, kCheckBoxItem, "LogCompression", kMacro, "Log Compression", 5, 120, 120);
  Fill(kLogCompFactorH, kTextItem, "LogCompFactorH", kNoMacro, "Comp.Factor", 128, 120, 72);
  Fill(kLogCompFactor, kDragItem, "LogCompFactor", kMacro, "", 201, 120, 50);

  Frame(kOfflineH, "OfflineH", kNoMacro, "Offline Computation - Traces to create:", 208, 82);
  const int16_t col[3] = {9, 89, 169};
  // The order must match the item numbers from kCreateAdmitY upwards and the creates table in
  // FillProcs_28; otherwise a check box would switch another result kind.
  const std::string_view names[8] = {"CreateAdmitY", "CreatePhase", "CreateRealY",
                                     "CreateImagY",  "CreateRealZ", "CreateImagZ",
                                     "CreateImpZ",   "CreateAvg"};
  const std::string_view texts[8] = {"Admit(Y)", "Phase",    "Real(Y)", "Imag(Y)",
                                     "Real(Z)",  "-Imag(Z)", "Imp|Z|",  "Average"};
  // Fills three columns row by row: k = 7, "Average", lands in column 1 at left 89 with bottom 156
  // + 32 = 188.
  for (int32_t k = 0; k < 8; ++k)
    Fill(kCreateAdmitY + k, kCheckBoxItem, names[k], kMacro, texts[k], col[k % 3],
         int16_t(156 + 16 * (k / 3)), 78);
  Fill(kParentH, kTextItem, "ChirpParentH", kNoMacro, "Parent AD-Trace", 9, 204, 95);
  Fill(kParent, kListItem, "ChirpParent", kMacro, "", 106, 204, 141);
  Fill(kCompute, kButtonItem, "Compute", kMacro, "Compute Spectroscopy of Marked Targets", 5, 230,
       246, 18);

  Frame(kYRangeBack, "YRangeBack", kMacro, "Default Y-ranges:", 308, 72);
  const std::string_view ranges[7] = {"YRangeAdmitY", "YRangePhase", "YRangeRealY",
                                      "YRangeImagY",  "YRangeRealZ", "YRangeImagZ",
                                      "YRangeImpZ"};
  const std::string_view titles[7] = {"Admit(Y)", "Phase",    "Real(Y)", "Imag(Y)",
                                      "Real(Z)",  "-Imag(Z)", "Imp|Z|"};
  // Headings and values are two parallel runs of item numbers in the same order. Even k goes left
  // and odd k right; k = 6 stands alone at left 9, bottom 307.
  for (int32_t k = 0; k < 7; ++k) {
    const int16_t left = k % 2 == 0 ? 9 : 130;
    const int16_t bottom = int16_t(265 + 14 * (k / 2));
    Fill(kYRangeAdmitYH + k, kTextItem, std::string(ranges[k]) + "H", kNoMacro, titles[k], left,
         bottom, 50, 13);
    Fill(kYRangeAdmitY + k, kDragItem, ranges[k], kMacro, "", int16_t(left + 52), bottom, 65,
         13);
  }
  // Starts at the position MoveSwitch(false) uses; broadcast message 5 brings it into view.
  Fill(kWindowSwitch, kListItem, "WindowSwitch", kMacro, "", int16_t(104 - kWidth), 307, 160, 14);
}

void CreateMenuLists_26() {
  // The order of entries is a contract with UpdateParentTrace_18 and SetParentTrace_19: traces
  // first, then the separator, then "All".
  CreateMenuList_ModDialogUt(D(), kParent, "");
  AppendTraceMenuList_TraceBuffer(D(), kParent, false, "");
  AddListItem_ModDialogUt(D(), kParent, "-");
  AddListItem_ModDialogUt(D(), kParent, "All");
  CreateMenuList_ModDialogUt(D(), kMode, "");
  // These two entries must stay ahead of the traces, since the correction conversions count on
  // exactly two.
  AddListItem_ModDialogUt(D(), kMode, "None");
  AddListItem_ModDialogUt(D(), kMode, "-");
  AppendTraceMenuList_TraceBuffer(D(), kMode, true, "");
  CreateMenuList_ModDialogUt(D(), kInputSource, "");
  // This list is bound straight to InputSource, so the positions are the stored values: 0 raw
  // data, 1 average.
  AddListItem_ModDialogUt(D(), kInputSource, "Raw Data Trace");
  AddListItem_ModDialogUt(D(), kInputSource, "Average");
  qm::Switcher.createMenuList(D(), kWindowSwitch);
}

void Bind(int32_t item, void* variable, DialogProc execute = nullptr, DialogProc update = nullptr) {
  // The dialog layer receives an address, so the variable has to outlive the window; the settings
  // and the module's position bytes do.
  FillProcField_ModDialogUt(D(), item, variable, execute, update);
}

void Number(int32_t item, std::string_view unit, uint8_t format, int16_t width, int16_t digits,
            double increment, double minimum, double maximum) {
  // The value type is fixed to kLongRealValue, so only items bound to a double may be set up here.
  FillDragField_ModDialogUt(D(), item, qm::ViewText(unit), qm::ViewHigh(unit), format, kLongRealValue, width, digits,
                            increment, minimum, maximum, 0, false, 2);
}

void FillProcs_28() {
  ChirpSettings& c = C();
  for (int32_t n : {kRefCorrectionH, kOfflineH, kYRangeBack})
    if (DialogItem* i = Item(n)) i->DrawProc = GroupFrame_24;
  Bind(kWindowSwitch, &SwitchChoice(), SwitchToWindow_21);
  Bind(kCompute, nullptr, ComputeMarked_11);
  Bind(kParent, &ParentChoice_3, SetParentTrace_19, UpdateParentTrace_18);
  Bind(kMode, &ModeChoice_4, SetCorrectionTrace_17, UpdateCorrectionTrace_16);
  Bind(kInputSource, &c.InputSource);
  Bind(kRefCorrection, &c.RefElementCorrection, SetRefCorrection_15);
  Bind(kRefUseMeasured, &c.RefElementUseRes, SetRefCorrection_15);
  // Both radio buttons share RefElementUseRes. Inverting this one makes it appear selected when
  // the flag is false, so the pair excludes each other without a second variable.
  if (DialogItem* i = Item(kRefUseMeasured)) i->KindPart.Inverse = true;
  Bind(kRefUseResistor, &c.RefElementUseRes, SetRefCorrection_15);
  Bind(kRefResistor, &c.RefElementResistor);
  Number(kRefResistor, " \xBD", 3, 8, 7, 0, -kMaxReal, kMaxReal);
  Bind(kLogCompression, &c.LogCompression, SetLogCompression_13);
  Bind(kLogCompFactor, &c.LogCompFactor);
  // The upper limit of 2.0 is also the value SetLogCompression_13 substitutes for a factor below
  // 1.
  Number(kLogCompFactor, "", 1, 6, 2, 0.001, 1.0, 2.0);
  double* ranges[7] = {&c.YRangeAdmitY, &c.YRangePhase, &c.YRangeRealY, &c.YRangeImagY,
                       &c.YRangeRealZ,  &c.YRangeImagZ, &c.YRangeImpZ};
  const char* units[7] = {"S", "\xA1", "S", "S", " \xBD", " \xBD", " \xBD"};
  for (int32_t k = 0; k < 7; ++k) {
    Bind(kYRangeAdmitY + k, ranges[k]);
    // Ranges cannot be negative, and only the phase, k = 1, has a nonzero increment.
    Number(kYRangeAdmitY + k, units[k], 3, 8, 7, k == 1 ? 0.01 : 0, 0,
           kMaxReal);
  }
  bool* creates[8] = {&c.CreateAdmitY, &c.CreatePhase, &c.CreateRealY, &c.CreateImagY,
                      &c.CreateRealZ,  &c.CreateImagZ, &c.CreateImpZ,  &c.CreateAvg};
  for (int32_t k = 0; k < 8; ++k) Bind(kCreateAdmitY + k, creates[k]);
  // Procedures this module does not supply are read from the record and passed back, so the call
  // replaces only the four named here.
  SetProcs_ModDialog(D(), D()->Procs.Help, D()->Procs.Resize, Activate_22, D()->Procs.Deactivate,
                     D()->Procs.BeforeEvent, EventNotProcessed_23, D()->Procs.AfterEvent,
                     D()->Procs.PrepareUpdate, HideDialog_20, BroadcastCall_27,
                     D()->Procs.ExecuteCheck);
}

}  // namespace

void InitModule_ChirpDialog() {
  ClearRecord_ModDialogUt(D());
  // The pointers are cleared, not released, so this belongs before the window is built.
  for (DialogItem*& i : ItemVector_2) i = nullptr;
  ParentChoice_3 = ModeChoice_4 = 0;
}

bool Initialize_ChirpDialog() {
  // Repeated calls succeed at once and leave the open window as it is.
  if (D()->Open) return true;
  const SettingsRecord& s = Settings_Setup;
  // The settings store the top edge while the call takes the bottom, hence the added height.
  if (!InitializeRecord_ModDialogUt(D(), ItemVector_2, true, true, "Spectroscopy Configuration",
                                    "Spectroscopy", s.DialogFont, s.DialogFontSize, kItemCount,
                                    s.ChirpLeft, int16_t(s.ChirpTop + kHeight), kWidth, kHeight,
                                    900)) {
    Beep_Alert();
    OK_Alert(kNotInitialized);
    return false;
  }
  if (!Initialize_ModDialog(D(), 2, FillDialog_25, CreateMenuLists_26, true, true, false, false,
                            false, "Spectroscopy")) {
    // The record is already set up at this point, so a failed build has to be shut down again.
    Shutdown_ModDialog(D());
    return false;
  }
  // This dialog is made the current one while its procedures are bound, and the previous one is
  // put back afterwards; a return in between would leave the wrong dialog current.
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  FillProcs_28();
  // The check boxes have no update procedure, so the enabled states that follow from the loaded
  // settings are set once by hand.
  UpdateRefCorrection_14();
  UpdateLogCompression_12();
  DialogPtr_ModDialog = previous;
  if (!InitDialog_ChirpPgf()) return false;
  // The window appears at start-up only if the option is on and the settings ask for it to be
  // shown.
  if (s.SpectroscopyOn && s.ChirpShow) Show_ModDialog(D());
  if (D()->Shown) Update_ModDialog(D());
  StoreAndAlert_ModDialog(D(), "Spectroscopy");
  return true;
}

void Configure_ChirpDialog() {
  const StateRecord& st = State_StimBase;
  if (!Settings_Setup.SpectroscopyOn) {
    constexpr std::string_view text =
        "The Spectroscopy Option in the Configuration Window has not been activated yet!";
    // During a protocol or an acquisition the message goes to the alert line instead of through
    // OK_Alert.
    if (st.ExecutingProtocol || st.AcquiringSeries) {
      WriteAlertLine_TermIO(qm::ViewText(text), qm::ViewHigh(text));
    } else {
      Beep_Alert();
      OK_Alert(text);
    }
    return;
  }
  // Only an acquisition refuses here; with the option on, a running protocol does not keep the
  // window from opening.
  if (st.AcquiringSeries) {
    WriteAlertLine_TermIO("Cannot configure Spectroscopy while acquiring!");
    return;
  }
  // The window is built on first use if start-up did not do so.
  if (!D()->Open && !Initialize_ChirpDialog()) {
    Beep_Alert();
    OK_Alert(kNotInitialized);
    return;
  }
  SetColors_DialogUt(D(), nullptr);
  if (!BringToFront_ModDialog(D())) {
    Beep_Alert();
    OK_Alert("Spectroscopy dialog: BringToFront failed!");
  }
}

void Hide_ChirpDialog() {
  if (D()->Open) Hide_ModDialog(D());
}

void Shutdown_ChirpDialog() { Shutdown_ModDialog(D()); }
