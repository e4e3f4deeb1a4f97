/*
 * Builds and runs the lock-in configuration window, and recomputes lock-in traces for the marked
 * targets of the data tree. Initialize_LockInDialog lays out the items, fills their lists and
 * binds them to fields of the lock-in settings, so an edit writes straight into the settings and
 * then runs the item's procedure. Where a list index or check box differs from the stored form, a
 * small mirror variable stands between them, with one procedure to read it and one to write it.
 * The recompute half walks from the selected tree level down to sweeps, and any failure or abort
 * returns false up the whole chain. Around a series, sweep or trace target it may swap in an
 * impedance-table correction and put the user's manual values back afterwards. Items missing from
 * the smaller feature set are skipped by the helpers, so most code need not ask which set is
 * active.
 */
#include "LockInDialog.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "Alert.h"
#include "Amplifier.h"
#include "ControlLink.h"
#include "CopyToClipboard.h"
#include "DataTreeRecords.h"
#include "DialogUt.h"
#include "Display.h"
#include "EIS_Method.h"
#include "IOControlsLink.h"
#include "LockIn.h"
#include "LockInCalc.h"
#include "LockInPgf.h"
#include "LockInZorv.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "Monitor.h"
#include "Mouse.h"
#include "OsciDialog.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfFill.h"
#include "ProtTree.h"
#include "MethodProcs.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Stim.h"
#include "StimDecode.h"
#include "Strings.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace qm {
// A replaceable hook: LoadManualCalib_8 calls through this pointer, and InitModule_LockInDialog
// sets it back to the default.
ImpedanceCorrectionProc ImpedanceCorrection_LockInDialog = DefaultImpedanceCorrection_LockInDialog;

// The calibration is loaded for the trace before the correction is looked up. The lookup then
// takes the event's parameters, the frequency and the current range the trace was recorded in.
void DefaultImpedanceCorrection_LockInDialog(const EisParams& event, double frequency,
                                             const TraceRecord* trace) {
  LoadCalibration_EIS_Method(trace);
  GetCalibrationCorrection_EIS_Method(event, frequency,
                                      EIS_GetCurrentRangeIndex_Amplifier(trace));
}
}  // namespace qm

DialogRecord Dialog_LockIn = {};

namespace {

// Item numbers are indexes into the dialog's item table and must stay unique. Two stretches have
// no names here: 24 to 30 are the check boxes of amplifiers 2 to 8, counted up from kFirstAmpl,
// and 51 to 63 are the y-range labels given in kYRanges. Take neither for a new item.
enum : int32_t {
  kWindowSwitch = 1, kSetDefaults = 2, kMode = 3, kModeH = 4, kRange180 = 5, kRange360 = 6,
  kModeBack = 7, kCalib = 8, kCalibH = 9, kPhase = 10, kPhaseH = 11, kAtt = 12, kAttH = 13,
  kParent = 14, kParentH = 15, kPLCompute = 16, kPL = 17, kPLH = 18, kSeq = 19, kSeqH = 20,
  kMeasured = 21, kWrite = 22, kFirstAmpl = 23, kAmplSetH = 31, kYRealY = 32, kYImagY = 33,
  kYAdmitY = 34, kYRealZ = 35, kYImagZ = 36, kYImpZ = 37, kYPhase = 38, kYCM = 39, kYGM = 40,
  kYGS = 41, kYDC = 42, kYCV = 43, kYGP = 44, kVrev = 45, kSetVrev = 46, kSkip = 47,
  kSetSkip = 48, kAverage = 49, kAverageH = 50, kYRangeBack = 64, kCreateRealY = 65,
  kCreateImagY = 66, kCreateAdmitY = 67, kCreateRealZ = 68, kCreateImagZ = 69, kCreateImpZ = 70,
  kCreatePhase = 71, kCreateCM = 72, kCreateGM = 73, kCreateGS = 74, kCreateDC = 75,
  kCreateAvg = 76, kCreateCV = 77, kCreateGP = 78, kCompute = 79, kComputeCV = 80,
  kOfflineH = 81
};
// Must equal the highest item number in use, since it sizes both Items_2 and the dialog record.
constexpr int16_t kItems = 81;
constexpr int32_t kMaxAmplifiers = 8;
constexpr int16_t kVersion = 900;
// The window's byte of the window-switch selections: its name letter.
constexpr int32_t kSwitchEntry = 'L';
constexpr uint8_t kInteger = 0, kFixed = 1, kEngineering = 3;
// The largest finite single-precision value, used as an open-ended limit for the drag fields.
constexpr double kHuge = 3.4028234663852886e38;
// The largest double below 9999.
constexpr double kCountMax = 9998.999999999998;

// One slot more than kItems, so that an item number can index the table directly although
// numbering starts at 1.
DialogItem* Items_2[kItems + 1];
// Set at the start of each marked recompute and read deep in the walk by DoComputeSweep_10, which
// spares passing it through every level.
bool ComputeCVOnly_4 = false;
// Initialize_LockInDialog must set this before the items are laid out, because FillDialog_43
// derives the window switch's position from it in the one-column layout.
int16_t DialogHeight_3 = 0;
// What the lists and the amplifier boxes show; the settings hold the values.
uint8_t ModeIndex_ = 0;
uint8_t ParentIndex_ = 0;
bool AmplBits_[kMaxAmplifiers] = {};
bool Range360_ = true;

DialogRecord* D() { return &Dialog_LockIn; }
// Dereferences the settings pointer without a test, so it must point at a settings record before
// anything here runs. FillProcs_46 also hands out addresses inside that record, so the record has
// to stay in place while the dialog is bound to it.
LockInSettings& Set() { return *LockInPtr_LockInCalc; }
bool Extended() { return ExtendedFields_LockInCalc; }
// Clamped to 1 to kMaxAmplifiers, so a board count of 0 gives 1 and a count of 12 gives 8. The
// loops over AmplBits_ rely on this to stay inside the array.
int32_t Amplifiers() {
  const int32_t n = Settings_Setup.AmplBoards;
  return n < 1 ? 1 : (n > kMaxAmplifiers ? kMaxAmplifiers : n);
}
// With a single amplifier there is nothing to choose, so the check boxes and the extra window
// height are left out.
bool AmplifierSet() { return Extended() && Amplifiers() > 1; }

// Returns null both for an item without a table entry and for one that was never filled. This is
// what lets Enable, Drag, Bind, AddEntries and RedrawItem be called for items the active layout
// lacks.
DialogItem* ItemAt(int32_t item) {
  DialogItem* i = qm::dialog::ItemOf(D(), item);
  return i && i->Kind != kNotKnownItem ? i : nullptr;
}

void Redraw() {
  if (D()->Open) Update_ModDialog(D());
}
void RedrawItem(int32_t item) {
  if (D()->Open && ItemAt(item)) UpdateItem_ModDialog(D(), item);
}

void Enable(int32_t item, bool on) {
  if (DialogItem* i = ItemAt(item)) i->Enabled = on;
}

// ---- building ---------------------------------------------------------------------------------

void Fill(int32_t item, uint8_t kind, std::string_view id, std::string_view text, int16_t left,
          int16_t bottom, int16_t width, int16_t height = 14) {
  // The text routines take the index of the last character, not a length: "Skip" is passed with 3,
  // and an empty string with -1.
  FillTextField_ModDialogUt(D(), item, kind, id.data(), int(id.size()) - 1, 1, text.data(),
                            int(text.size()) - 1, left, bottom, width, height);
}

struct Switch {
  int32_t item;
  const char* id;
  const char* caption;
  bool extended;
};
// The order is significant: FillProcs_46 pairs these rows by position with the settings' create
// flags, and the layout places them in the same order. A new row needs its flag at the same place
// in that array, which must stay at least as long as this one.
constexpr Switch kSwitches[] = {
    {kCreateRealY, "CreateRealY", "Real(Y)", false}, {kCreateImagY, "CreateImagY", "Imag(Y)", false},
    {kCreateAdmitY, "CreateAdmitY", "Admit(Y)", false}, {kCreateRealZ, "CreateRealZ", "Real(Z)", false},
    {kCreateImagZ, "CreateImagZ", "Imag(Z)", false}, {kCreateImpZ, "CreateImpZ", "Imp|Z|", false},
    {kCreatePhase, "CreatePhase", "Phase", false}, {kCreateAvg, "CreateAvg", "Sine Average", false},
    {kCreateCM, "CreateCM", "CM", true}, {kCreateGM, "CreateGM", "GM", true},
    {kCreateGS, "CreateGS", "GS", true}, {kCreateDC, "CreateDC", "DC", true},
    {kCreateCV, "CreateCV", "CV", true}, {kCreateGP, "CreateGP", "GP", true},
};

// One row describes a drag field together with its label, so both are laid out from the same
// entry. FillProcs_46 matches the rows by position to the range fields of the settings, so the two
// orders must agree.
struct YRange {
  int32_t item, label;
  const char* id;
  const char* labelId;
  const char* caption;
  const char* unit;
  bool extended;
};
// The units are Mac Roman: 0xBD the ohm sign, 0xA1 the degree sign.
constexpr YRange kYRanges[] = {
    {kYRealY, 51, "YRangeRealY", "YRangeRealYH", "Real(Y)", "", false},
    {kYImagY, 52, "YRangeImagY", "YRangeImagYH", "Imag(Y)", "", false},
    {kYAdmitY, 53, "YRangeAdmitY", "YRangeAdmitYH", "Admit(Y)", " S", false},
    {kYRealZ, 54, "YRangeRealZ", "YRangeRealZH", "Real(Z)", "", false},
    {kYImagZ, 55, "YRangeImagZ", "YRangeImagZH", "Imag(Z)", "", false},
    {kYImpZ, 56, "YRangeImpZ", "YRangeImpZH", "Imp|Z|", " \xBD", false},
    {kYPhase, 57, "YRangePhase", "YRangePhaseH", "Phase", "\xA1", false},
    {kYCM, 58, "YRangeCM", "YRangeCMH", "CM", " F", true},
    {kYGM, 59, "YRangeGM", "YRangeGMH", "GM", " S", true},
    {kYGS, 60, "YRangeGS", "YRangeGSH", "GS", " S", true},
    {kYDC, 61, "YRangeDC", "YRangeDCH", "DC", " S", true},
    {kYCV, 62, "YRangeCV", "YRangeCVH", "CV", " F", true},
    {kYGP, 63, "YRangeGP", "YRangeGPH", "GP", " S", true},
};

void Drag(int32_t item, const char* unit, uint8_t format, uint8_t type, int16_t width,
          int16_t precision, double step, double minimum, double maximum, bool relative = false,
          uint8_t zeroText = 0) {
  // The item may be missing from the current layout, in which case there is no drag field to set
  // up.
  if (!ItemAt(item)) return;
  FillDragField_ModDialogUt(D(), item, unit, int(std::strlen(unit)) - 1, format, type, width,
                            precision, step, minimum, maximum, 1.0, relative, zeroText);
}

void FillDragFields_42() {
  for (int32_t item : {kPhase, kPL, kYPhase})
    Drag(item, "\xA1", kFixed, kLongRealValue, 6, 1, 0.01, -kHuge, kHuge);
  // The lower limit of 0.001 keeps a dragged attenuation above zero.
  Drag(kAtt, "", kEngineering, kLongRealValue, 8, 7, 0.0001, 0.001, kHuge);
  for (const YRange& y : kYRanges) {
    // The phase range is an angle and already got its fixed-point degree format in the loop above;
    // going on here would overwrite it with the engineering format.
    if (y.item == kYPhase) continue;
    const bool capacitance = y.item == kYCM || y.item == kYCV;
    // Capacitances move by an absolute step of 1e-16. The other ranges pass a step of 0 and set
    // the relative flag instead.
    Drag(y.item, y.unit, kEngineering, kLongRealValue, 8, 7, capacitance ? 1e-16 : 0, 0, kHuge,
         !capacitance);
  }
  Drag(kVrev, " V", kEngineering, kLongRealValue, 8, 7, 0.0001, -0.1, 0.1);
  Drag(kSkip, "", kInteger, kInt16Value, 5, 0, 1, 0, kCountMax);
  Drag(kAverage, "", kInteger, kInt16Value, 5, 0, 1, 0, kCountMax, false, 1);
}

// Two columns in the full feature set, one column otherwise; the item table is the same.
void FillDialog_43() {
  // The y coordinate runs down the column, and each optional block advances it only when it is
  // filled, so the smaller set closes up without gaps. A new row must add its own height to y, or
  // the rows below will overlap it.
  const bool ext = Extended();
  // Left column (or the single one).
  Fill(kModeBack, kTextItem, "ModeBack", " ", 3, 56, 240, 50);
  Fill(kModeH, kTextItem, "LockInModeH", "LockIn Mode", 6, 20, 92);
  Fill(kMode, kListItem, "LockInMode", "", 100, 20, 140);
  Fill(kRange180, kRadioButtonItem, "PhaseRange180", "Phase Range: 0 .. 180", 6, 36, 234);
  Fill(kRange360, kRadioButtonItem, "PhaseRange360", "Phase Range: 0 .. 360", 6, 52, 234);
  int16_t y = 72;
  if (ext) {
    Fill(kCalibH, kTextItem, "LockInMCalibH", "Calibration Mode", 6, y, 100);
    Fill(kCalib, kListItem, "LockInMCalib", "", 110, y, 130);
    y += 16;
  }
  Fill(kPhaseH, kTextItem, "LockInPSH", "Phase Shift", 6, y, 100);
  Fill(kPhase, kDragItem, "LockInPS", "", 110, y, 70);
  y += 16;
  Fill(kAttH, kTextItem, "LockInAttH", "Attenuation", 6, y, 100);
  Fill(kAtt, kDragItem, "LockInAtt", "", 110, y, 70);
  y += 16;
  Fill(kParentH, kTextItem, "ParentTraceH", "Parent Trace", 6, y, 100);
  Fill(kParent, kListItem, "ParentTrace", "", 110, y, 130);
  y += 16;
  if (ext) {
    Fill(kPLH, kTextItem, "LockInPLH", "PL-Phase", 6, y, 100);
    Fill(kPL, kDragItem, "LockInPL", "", 110, y, 60);
    Fill(kPLCompute, kButtonItem, "LockInComp", "Compute", 176, y + 1, 64, 16);
    y += 18;
    Fill(kSeqH, kTextItem, "LockInSeqH", "Calib. Sequence", 6, y, 100);
    Fill(kSeq, kEditTextItem, "LockInSeq", "", 110, y, 130);
    y += 19;
    Fill(kMeasured, kButtonItem, "LockInCalib", "Perform Measured Calibration", 6, y, 234, 16);
    y += 18;
  }
  Fill(kWrite, kCheckBoxItem, "LockInWrite", "Write to Notebook", 6, y, 234);
  y += 16;
  Fill(kAverageH, kTextItem, "AverageH", "Points to Average", 6, y, 100);
  Fill(kAverage, kDragItem, "Average", "", 110, y, 60);
  y += 16;
  if (ext) {
    Fill(kSetVrev, kCheckBoxItem, "SetVrev", "V-rev", 6, y, 100);
    Fill(kVrev, kDragItem, "Vrev", "", 110, y, 70);
    y += 16;
    Fill(kSetSkip, kCheckBoxItem, "SetSkip", "Skip", 6, y, 100);
    Fill(kSkip, kDragItem, "Skip", "", 110, y, 70);
    y += 16;
  }
  // Right column: the results, the compute buttons and the y ranges.
  const int16_t x = ext ? 250 : 6;
  // The right column starts again near the top at 36. With a single column the results simply
  // continue 4 below the last row.
  y = ext ? 36 : y + 4;
  Fill(kOfflineH, kTextItem, "OfflineH", "Offline Computation - Traces to create:", x, y, 246);
  y += 16;
  const int32_t columns = ext ? 3 : 2;
  const int16_t cell = ext ? 82 : 122;
  int32_t n = 0;
  for (const Switch& s : kSwitches) {
    if (s.extended && !ext) continue;
    // The remainder picks the column and the quotient the row. With three columns of 82, the fifth
    // filled box (n = 4) lands in column 1, row 1: x + 82, y + 14.
    Fill(s.item, kCheckBoxItem, s.id, s.caption, int16_t(x + (n % columns) * cell),
         int16_t(y + (n / columns) * 14), int16_t(cell - 4));
    // Counts only the boxes actually placed, so skipped extended entries leave no holes in the
    // grid.
    ++n;
  }
  // Rounds up to whole rows before moving on. The full set has 14 boxes in 3 columns, so (14 + 2)
  // / 3 = 5 rows and y grows by 70 + 6; the small set has 8 in 2 columns, so 4 rows and 56 + 6.
  y = int16_t(y + ((n + columns - 1) / columns) * 14 + 6);
  Fill(kCompute, kButtonItem, "Compute", "Compute LockIn of Marked Targets", x, y, 244, 16);
  y += 18;
  if (ext) {
    Fill(kComputeCV, kButtonItem, "ComputeCV", "Compute CV + GP from Real + Imag. Trace", x, y,
         244, 16);
    y += 18;
  }
  Fill(kYRangeBack, kTextItem, "YRangeBack", "Default Y-ranges:", x, y, 130);
  Fill(kSetDefaults, kButtonItem, "SetDefaults", "Set Defaults", int16_t(x + 148), y, 96, 16);
  y += 16;
  n = 0;
  for (const YRange& r : kYRanges) {
    if (r.extended && !ext) continue;
    const int16_t left = int16_t(x + (n % 2) * 124), bottom = int16_t(y + (n / 2) * 14);
    Fill(r.label, kTextItem, r.labelId, r.caption, left, bottom, 52);
    Fill(r.item, kDragItem, r.id, "", int16_t(left + 52), bottom, 68);
    ++n;
  }
  // The small set places 7 ranges in two columns, so n is 7 here and the skip controls take the
  // free right-hand cell of the fourth row. In the full set they were already placed in the left
  // column.
  if (!ext) {
    const int16_t left = int16_t(x + (n % 2) * 124), bottom = int16_t(y + (n / 2) * 14);
    Fill(kSetSkip, kCheckBoxItem, "SetSkip", "Skip", left, bottom, 52);
    Fill(kSkip, kDragItem, "Skip", "", int16_t(left + 52), bottom, 68);
  }
  if (AmplifierSet()) {
    // A fixed position that goes with the height Initialize_LockInDialog computes for this case:
    // with two amplifiers the window is 308 high and the last box sits at 296. Change the two
    // together.
    y = 282;
    Fill(kAmplSetH, kTextItem, "AmplSetH", "Generate Traces for:", 6, y, 140);
    for (int32_t a = 1; a <= Amplifiers(); ++a) {
      const std::string id = std::to_string(a) + "_Amplifier";
      // Amplifier a uses item kFirstAmpl - 1 + a, so 1 maps to 23 and 8 to 30, just below the
      // heading's number 31. FillProcs_46 uses the same formula.
      Fill(kFirstAmpl - 1 + a, kCheckBoxItem, id, id, 150, int16_t(y + (a - 1) * 14), 100);
    }
  }
  // Out of sight until the framework's broadcast shows it.
  if (ext)
    Fill(kWindowSwitch, kListItem, "WindowSwitch", "", -376, 18, 120);
  else
    Fill(kWindowSwitch, kListItem, "WindowSwitch", "", -130, int16_t(DialogHeight_3 - 8), 120);
  // The drag formats attach to items that already exist, so this has to follow the Fill calls;
  // Drag skips an item not yet filled.
  FillDragFields_42();
  SetColors_DialogUt(D(), nullptr);
}

void AddEntries(int32_t item, std::initializer_list<const char*> entries) {
  if (!ItemAt(item)) return;
  CreateMenuList_ModDialogUt(D(), item, "");
  for (const char* e : entries) AddListItem_ModDialogUt(D(), item, e, int(std::strlen(e)) - 1);
}

void CreateMenuLists_44() {
  // In the full set the position in this list is stored as the lock-in mode itself, so the entries
  // must keep their order: 0 is "Off" and 4 is "Basic Spectroscopy". The short list needs the
  // translation in CheckMode_31 and UpdateMode_30.
  if (Extended())
    AddEntries(kMode, {"Off", "Sine + DC", "Piecewise Linear", "On Cell", "Basic Spectroscopy"});
  else
    AddEntries(kMode, {"Off", "On"});
  // The index goes straight into LockIn_Calibration, where 0 and 2 are tested as measured and
  // manual. In the small set this item does not exist and the call does nothing.
  AddEntries(kCalib, {"Measured", "Calculated", "Manual"});
  // The traces are appended after these two entries, which is why ParentIndex_ runs one ahead of
  // the stored trace number.
  AddEntries(kParent, {"Linked Trace", "-"});
  AppendTraceMenuList_TraceBuffer(D(), kParent, false, "");
  qm::Switcher.createMenuList(D(), kWindowSwitch);
}

// ---- enabling ---------------------------------------------------------------------------------

void EnableExternalCalibration_26() {
  const LockInSettings& l = Set();
  const bool pl = l.LockIn_LMode == 2;
  Enable(kPLCompute, pl);
  Enable(kPL, pl);
  Enable(kPLH, pl);
  Enable(kSeq, pl || l.LockIn_Calibration == 0);
  Enable(kSeqH, pl || l.LockIn_Calibration == 0);
  Enable(kMeasured, l.LockIn_Calibration == 0);
}

// A parent trace can be chosen only with manual calibration. In the other cases the setting itself
// is reset to 0, the linked trace, so this changes data as well as the look of the items, and an
// earlier choice is lost.
void EnableParentTrace_24() {
  LockInSettings& l = Set();
  const bool manual = l.LockIn_Calibration == 2;
  Enable(kParent, manual);
  Enable(kParentH, manual);
  if (!manual) l.LockIn_ParentTrace = 0;
}

void EnableItems_29() {
  LockInSettings& l = Set();
  EnableExternalCalibration_26();
  EnableParentTrace_24();
  // The items below exist only in the full set, so the small set also keeps its create flags
  // untouched.
  if (!Extended()) return;
  // Modes 1 to 3 allow the CM, GM, GS and DC traces. Outside them the four flags are cleared too,
  // so that a disabled box cannot leave a request standing.
  const bool elements = l.LockIn_LMode >= 1 && l.LockIn_LMode <= 3;
  Enable(kCreateCM, elements);
  Enable(kCreateGM, elements);
  Enable(kCreateGS, elements);
  Enable(kCreateDC, elements);
  if (!elements) l.LockIn_CreateCM = l.LockIn_CreateGM = l.LockIn_CreateGS = l.LockIn_CreateDC = false;
  const bool onCell = l.LockIn_LMode == 3;
  Enable(kCreateCV, onCell);
  Enable(kCreateGP, onCell);
  Enable(kComputeCV, onCell);
  Enable(kRange180, l.LockIn_LMode == 4);
  Enable(kRange360, l.LockIn_LMode == 4);
}

// ---- item procedures ------------------------------------------------------------------------

void UpdateMode_30() {
  const uint8_t mode = Set().LockIn_LMode;
  ModeIndex_ = Extended() ? mode : (mode != 0 ? 1 : 0);
}

// Takes the list choice over into the settings. In the small set "On" stands for mode 4, "Basic
// Spectroscopy"; an index outside the list leaves the mode as it was. Nothing happens while the
// user is still moving through the list, so the dependent settings change only once a choice is
// made.
void CheckMode_31() {
  if (GetSelectionMode_ModDialog() == kStillSelecting) return;
  LockInSettings& l = Set();
  uint8_t mode = l.LockIn_LMode;
  if (Extended()) {
    if (ModeIndex_ <= 4) mode = ModeIndex_;
  } else if (ModeIndex_ == 0) {
    mode = 0;
  } else if (ModeIndex_ == 1) {
    mode = 4;
  }
  SetMode_LockInZorv(mode);
  l.LockIn_LMode = mode;
  // Basic spectroscopy forces manual calibration, while every other mode drops the 0 to 180 phase
  // range. Both fields must be settled before EnableItems_29, which reads the calibration to
  // decide about the parent trace.
  if (mode == 4)
    l.LockIn_Calibration = 2;
  else
    l.LockIn_PhaseRange180 = false;
  EnableItems_29();
  UpdateLockIn_PgfFill();
  Redraw();
}

// The settings hold one flag for two radio buttons. Range360_ is its inverse, so that the second
// button has a variable of its own; refresh it after each change of the flag.
void UpdatePhaseRange() { Range360_ = !Set().LockIn_PhaseRange180; }

// Choosing one button changes the state of the other, so both are redrawn.
void DoUpdatePhaseRange_7() {
  RedrawItem(kRange180);
  RedrawItem(kRange360);
}
void ChoosePhaseRange180() {
  Set().LockIn_PhaseRange180 = true;
  UpdatePhaseRange();
  DoUpdatePhaseRange_7();
}
void ChoosePhaseRange360() {
  Set().LockIn_PhaseRange180 = false;
  UpdatePhaseRange();
  DoUpdatePhaseRange_7();
}

// The parent trace is put in order before the calibration runs, so a leftover parent from manual
// mode is already reset to 0 at that point.
void DoInternalCalibration_27() {
  if (GetSelectionMode_ModDialog() == kStillSelecting) return;
  EnableParentTrace_24();
  InternalCalibration_LockInCalc();
  EnableExternalCalibration_26();
  Redraw();
}

// List entry 1 is the "-" separator, so stored trace 1 is shown at index 2, while 0 stays at 0 for
// the linked trace. The cast through unsigned char keeps numbers above 127 from turning negative.
void UpdateParentTrace_32() {
  const int32_t parent = static_cast<unsigned char>(Set().LockIn_ParentTrace);
  ParentIndex_ = uint8_t(parent == 0 ? 0 : parent + 1);
}

// The inverse of UpdateParentTrace_32: index 3 is stored as 2. Picking the separator at index 1
// stores 0, and the refresh that follows moves the list back to "Linked Trace".
void SetParentTrace_33() {
  Set().LockIn_ParentTrace = char(ParentIndex_ == 0 ? 0 : ParentIndex_ - 1);
  UpdateParentTrace_32();
  RedrawItem(kParent);
}

// Changes only the bits of amplifiers that are present. With two amplifiers and a stored set of
// binary 1001, ticking both boxes gives 1011: bit 3 survives for a setup with more boards.
void SetAmplSet_35() {
  uint16_t set = Set().LockIn_AmplifierSet;
  for (int32_t a = 0; a < Amplifiers(); ++a)
    set = uint16_t(AmplBits_[a] ? (set | (1u << a)) : (set & ~(1u << a)));
  Set().LockIn_AmplifierSet = set;
}

// Reads all eight bits, whatever the number of boards, so that no mirror entry is left stale.
void UpdateAmplSet_36() {
  for (int32_t a = 0; a < kMaxAmplifiers; ++a)
    AmplBits_[a] = (Set().LockIn_AmplifierSet & (1u << a)) != 0;
}

void SetExtPhase_37() {
  ParamDescriptor& p = Settings_Setup.LockInExtPhase;
  // A typed-in input keeps what the user typed: the monitor takes its value from there.
  p.EnteredValue = p.Value;
  DoExtPhase_Monitor();
  qm::IOWindow.refresh();
}

// Looks the name up and hands the sequence back through the parameter: null if the name is
// unknown, but set even when the sequence then fails the check. Callers must therefore go by the
// return value, not by the pointer.
bool ValidCalibSeries_22(StimulationRecord*& sequence, bool alert) {
  sequence = FindSequence_PgfDialog(Set().LockIn_CalibSequence);
  if (sequence) return ValidCalibrationSequence_LockInCalc(sequence, alert);
  if (alert) {
    Beep_Alert();
    OK_Alert("Calibration Series not found!");
  }
  return false;
}

// The sequence the runs are made with; nil after the alert.
StimulationRecord* CalibrationSequence() {
  // An empty name gets its own message here, before the lookup would report it as not found.
  if (Set().LockIn_CalibSequence[0] == '\0') {
    Beep_Alert();
    OK_Alert("You must select a valid calibration Series beforehand!");
    return nullptr;
  }
  StimulationRecord* sequence = nullptr;
  return ValidCalibSeries_22(sequence, true) ? sequence : nullptr;
}

void DoSetPLPhase_28() {
  if (StimulationRecord* s = CalibrationSequence()) SetPLPhase_LockInCalc(s);
}

void DoExternalCalibration_25() {
  if (StimulationRecord* s = CalibrationSequence()) ExternalCalibration_LockInCalc(s);
}

// The name a check refused goes back to the text it had before the edit.
char PreviousSequence_[32] = {};

// Runs after an edit of the sequence name. An empty name is accepted and clears the remembered
// one. A valid name becomes the new fallback, and a refused one is replaced by the last accepted
// name, so the settings do not keep a name that failed the check.
void CheckStimName_23() {
  LockInSettings& l = Set();
  if (l.LockIn_CalibSequence[0] == '\0') {
    std::memcpy(PreviousSequence_, l.LockIn_CalibSequence, sizeof PreviousSequence_);
    return;
  }
  StimulationRecord* sequence = nullptr;
  if (ValidCalibSeries_22(sequence, true)) {
    std::memcpy(PreviousSequence_, l.LockIn_CalibSequence, sizeof PreviousSequence_);
    // The control window's pool row shows the sequence.
    const int32_t index = GetEntry_Tree(sequence);
    if (index > 0) {
      // The pool shows six sequences starting after the scroll offset. With offset 0, sequence 4
      // is visible and becomes row 4; sequence 9 is not, so the offset moves to 8 and it becomes
      // row 1.
      if (index <= SeqScrollOffset_PgfBase || index > SeqScrollOffset_PgfBase + 6)
        SeqScrollOffset_PgfBase = index - 1;
      ActiveSeqIndex_PgfBase = index - SeqScrollOffset_PgfBase;
      qm::ControlWindow.updateSequencePool();
    }
  } else {
    std::memcpy(l.LockIn_CalibSequence, PreviousSequence_, sizeof PreviousSequence_);
    RedrawItem(kSeq);
  }
}

// Resetting the settings may change the mode and calibration, so the enabled states are worked out
// again before the redraw.
void SetDefaults_34() {
  InitSettings_LockInCalc();
  EnableItems_29();
  Redraw();
}

void ComputeMarked_20() { ComputeMarked_LockInDialog(false); }
void ComputeCVMarked_21() { ComputeMarked_LockInDialog(true); }

// Closes the window as completed rather than cancelled.
void HandleDone_38() {
  D()->ModalDone = true;
  D()->ModalAborted = false;
  Hide_ModDialog(D());
}

// Acts only once the selection is finished. This dialog is hidden first, and its stay-in-front
// flag is off during the switch so that it cannot hold its place over the window being opened; the
// flag is then restored for the next time it is shown.
void SwitchToWindow_39() {
  if (GetSelectionMode_ModDialog() != kSelectionFinished) return;
  HandleDone_38();
  const bool frontOnly = D()->StaysInFront;
  D()->StaysInFront = false;
  qm::Switcher.listSwitch(Settings_Setup.WindowSwitch[kSwitchEntry]);
  D()->StaysInFront = frontOnly;
}

// ---- window procedures ------------------------------------------------------------------------

void Activate_40() {
  DisableEditMenu_CopyToClipboard();
  EnableExternalCalibration_26();
  EnableParentTrace_24();
  EnableItems_29();
}

void EventNotProcessed_41(KeyCode& key, uint8_t& character, ModifierSet&) {
  // Key code 2: an ordinary character.
  if (key != 2 || character != 27) return;
  HideDialog_LockInDialog(0);
  if (Dialog_OsciDialog.Shown) BringToFront_ModDialog(&Dialog_OsciDialog);
}

// Also handed to the broadcast handler as its colour procedure, so it can be called while the
// window is closed and must then do nothing.
void ResetColors() {
  if (!D()->Open) return;
  SetColors_DialogUt(D(), nullptr);
  Update_ModDialog(D());
}

bool BroadcastCall_45(int32_t message) {
  return AnswerBroadcast_DialogUt(D(), message, ResetColors, nullptr, kWindowSwitch);
}

void Bind(int32_t item, void* variable, DialogProc execute = nullptr, DialogProc update = nullptr) {
  if (ItemAt(item)) FillProcField_ModDialogUt(D(), item, variable, execute, update);
}

// Connects items to variables by address. It has to run after the items are filled, because Bind
// silently skips those that do not exist yet. The mirror variables are loaded at the end, so the
// lists and boxes show the settings from the first drawing on.
void FillProcs_46() {
  LockInSettings& l = Set();
  Bind(kMode, &ModeIndex_, CheckMode_31, UpdateMode_30);
  Bind(kRange180, &l.LockIn_PhaseRange180, ChoosePhaseRange180, UpdatePhaseRange);
  Bind(kRange360, &Range360_, ChoosePhaseRange360, UpdatePhaseRange);
  Bind(kCalib, &l.LockIn_Calibration, DoInternalCalibration_27);
  Bind(kPhase, &l.LockIn_ManualPhaseShift);
  Bind(kAtt, &l.LockIn_ManualAttenuation);
  Bind(kParent, &ParentIndex_, SetParentTrace_33, UpdateParentTrace_32);
  Bind(kPL, &Settings_Setup.LockInExtPhase.Value, SetExtPhase_37);
  Bind(kPLCompute, nullptr, DoSetPLPhase_28);
  Bind(kSeq, nullptr, CheckStimName_23);
  // 31 characters plus the terminator make up the 32 bytes that PreviousSequence_ saves and
  // restores.
  if (ItemAt(kSeq)) FillEdittextField_ModDialogUt(D(), kSeq, l.LockIn_CalibSequence, 31);
  // The fallback starts as the name already in the settings, so a first edit that is refused has
  // something to return to.
  std::memcpy(PreviousSequence_, l.LockIn_CalibSequence, sizeof PreviousSequence_);
  Bind(kMeasured, nullptr, DoExternalCalibration_25);
  Bind(kWrite, &l.LockIn_WriteFlag);
  Bind(kAverage, &l.LockIn_PointsToAverage);
  bool* const creates[] = {&l.LockIn_CreateRealY, &l.LockIn_CreateImagY, &l.LockIn_CreateAdmitY,
                           &l.LockIn_CreateRealZ, &l.LockIn_CreateImagZ, &l.LockIn_CreateImpZ,
                           &l.LockIn_CreatePhase, &l.LockIn_CreateAvg,  &l.LockIn_CreateCM,
                           &l.LockIn_CreateGM,    &l.LockIn_CreateGS,    &l.LockIn_CreateDC,
                           &l.LockIn_CreateCV,    &l.LockIn_CreateGP};
  // Pairs flag and box by position: creates[i] belongs to kSwitches[i]. The loop runs over the
  // length of kSwitches, so both arrays must grow together.
  for (size_t i = 0; i < std::size(kSwitches); ++i) Bind(kSwitches[i].item, creates[i]);
  double* const ranges[] = {&l.LockIn_YRange_RealY, &l.LockIn_YRange_ImagY, &l.LockIn_YRange_AdmitY,
                            &l.LockIn_YRange_RealZ, &l.LockIn_YRange_ImagZ, &l.LockIn_YRange_ImpZ,
                            &l.LockIn_YRange_Phase, &l.LockIn_YRange_CM,    &l.LockIn_YRange_GM,
                            &l.LockIn_YRange_GS,    &l.LockIn_YRange_DC,    &l.LockIn_YRange_CV,
                            &l.LockIn_YRange_GP};
  for (size_t i = 0; i < std::size(kYRanges); ++i) Bind(kYRanges[i].item, ranges[i]);
  Bind(kSetVrev, &l.LockIn_SetVrev);
  Bind(kVrev, &l.LockIn_Vrev);
  Bind(kSetSkip, &l.LockIn_SetSkip);
  Bind(kSkip, &l.LockIn_Skip);
  for (int32_t a = 1; a <= kMaxAmplifiers; ++a)
    Bind(kFirstAmpl - 1 + a, &AmplBits_[a - 1], SetAmplSet_35, UpdateAmplSet_36);
  Bind(kSetDefaults, nullptr, SetDefaults_34);
  Bind(kCompute, nullptr, ComputeMarked_20);
  Bind(kComputeCV, nullptr, ComputeCVMarked_21);
  Bind(kWindowSwitch, &Settings_Setup.WindowSwitch[kSwitchEntry], SwitchToWindow_39);
  // Lets a click on the list run its procedure.
  if (DialogItem* list = ItemAt(kWindowSwitch)) list->ClickExecutes = true;
  UpdateMode_30();
  UpdateParentTrace_32();
  UpdateAmplSet_36();
  UpdatePhaseRange();
  // Callbacks this dialog does not supply are passed back from the record unchanged, so that only
  // activation, the unhandled event, hiding and the broadcast are replaced.
  const DialogCallbacks& p = D()->Procs;
  SetProcs_ModDialog(D(), p.Help, p.Resize, Activate_40, p.Deactivate, p.BeforeEvent,
                     EventNotProcessed_41, p.AfterEvent, p.PrepareUpdate, HideDialog_LockInDialog,
                     BroadcastCall_45, p.ExecuteCheck);
}

// ---- recomputation ----------------------------------------------------------------------------

TreeHandle* Tree() { return State_StimBase.CurrTree; }

// A sweep refers to its stimulation by number, which selects the child of the stimulation tree's
// root. Null comes back without a tree or a sweep.
StimulationRecord* StimulationOf(void* sweep) {
  TreeHandle* t = Tree();
  if (!t || !sweep) return nullptr;
  return static_cast<StimulationRecord*>(
      Get_Tree(t->StimRoot, static_cast<SweepRecord*>(sweep)->StimCount));
}

// True once the user has aborted or the run state has reached 3. DoComputeSeries_15 asks after
// each sweep, so a stop takes effect between sweeps.
bool Stopped() { return AbortAction_ModDialog || State_StimBase.RunState >= 3; }

// The user's manual correction, put back after a recompute that took the impedance table's.
struct ManualCorrection {
  bool applied = false;
  double phase = 0, attenuation = 0;
};

// The impedance table corrects a series recorded by an impedance event that asked for it,
// with the lock-in in "Basic Spectroscopy": the row of the sweep's lock-in frequency.
ManualCorrection LoadManualCalib_8(void* series, void* sweep) {
  ManualCorrection saved;
  auto* s = static_cast<SeriesRecord*>(series);
  if (!s || !sweep || Set().LockIn_LMode != 4) return saved;
  ProtocolEventRecord event{};
  if (!MethodeTagToEvent_MethodProcs(s, event) || event.Kind != 46 ||
      event.Params.Eis.Table == 0)
    return saved;
  StimulationRecord* stimulation = StimulationOf(sweep);
  void* first = stimulation ? Get_Tree(stimulation, 1) : nullptr;
  void* da = first ? GetChannelDASource_StimDecode(first, stimulation) : nullptr;
  if (!da) return saved;
  const double cycle = GetLockInCycle_LockIn(da);
  // Written as a negated comparison so that NaN is turned away along with zero and negative
  // cycles, before the division below.
  if (!(cycle > 0)) return saved;
  // The user's values have to be saved before the hook runs, since they are what
  // RestoreManualCalib writes back.
  saved = {true, Set().LockIn_ManualPhaseShift, Set().LockIn_ManualAttenuation};
  auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
  // The hook takes a frequency, hence the reciprocal: a cycle of 0.001 is passed as 1000. The
  // sweep's first trace supplies the recording conditions.
  qm::ImpedanceCorrection_LockInDialog(event.Params.Eis, 1.0 / cycle, trace);
  return saved;
}

void RestoreManualCalib(const ManualCorrection& saved) {
  if (saved.applied) UpdateManualCorrection_LockInDialog(saved.phase, saved.attenuation);
}

bool DoComputeSweep_10(void* group, void* series, void* sweep) {
  SetWaitCursor_Mouse();
  // A sweep left out this way counts as success, so the walk goes on with the next one. When both
  // flags are set, as DoComputeMarked_19 does, the sweep's own mark is not tested here.
  if (State_StimBase.MarkedOnly && !State_StimBase.MarkedTargetsOnly && !GetMark_Tree(sweep))
    return true;
  // The sweep is displayed before it is computed, and a display that fails ends the walk.
  if (!DisplaySweep_TreeProcs(group, series, sweep)) return false;
  StimulationRecord* stimulation = StimulationOf(sweep);
  return ComputeSweep_LockIn(series, sweep, stimulation, true, ComputeCVOnly_4);
}

bool DoComputeSeries_15(void* group, void* series) {
  MoveSelection_TreeProcs(group, series, SeriesLevel_Pulsed);
  // Tree children are numbered from 1, and the count is read again on every pass.
  for (int32_t i = 1; i <= Entries_Tree(series); ++i) {
    if (!DoComputeSweep_10(group, series, Get_Tree(series, i))) return false;
    if (Stopped()) return false;
  }
  return true;
}

// One correction serves the whole series, chosen by the frequency of its first sweep. It is
// restored whether or not the computation succeeded, so there must be no return between loading
// and restoring.
bool ComputeSeries_16(void* group, void* series) {
  const ManualCorrection saved = LoadManualCalib_8(series, Get_Tree(series, 1));
  const bool ok = DoComputeSeries_15(group, series);
  RestoreManualCalib(saved);
  return ok;
}

bool ComputeGroup_17(void* group) {
  MoveSelection_TreeProcs(Tree()->DataRoot, group, GroupLevel_Pulsed);
  for (int32_t i = 1; i <= Entries_Tree(group); ++i)
    if (!DoComputeSeries_15(group, Get_Tree(group, i))) return false;
  return true;
}

bool ComputeRoot_18(void* root) {
  for (int32_t i = 1; i <= Entries_Tree(root); ++i)
    if (!ComputeGroup_17(Get_Tree(root, i))) return false;
  return true;
}

// The same load, compute and restore as for a series, but with the correction taken from this
// sweep's own frequency.
bool ComputeSweep_11(void* group, void* series, void* sweep) {
  const ManualCorrection saved = LoadManualCalib_8(series, sweep);
  const bool ok = DoComputeSweep_10(group, series, sweep);
  RestoreManualCalib(saved);
  return ok;
}

bool ComputeTrace_9(void* group, void* series, void* sweep, TraceRecord* trace) {
  const ManualCorrection saved = LoadManualCalib_8(series, sweep);
  bool ok = Trace_Display(group, series, sweep, trace, true);
  // Runs only if the trace could be displayed; the manual correction is put back in either case.
  if (ok) ok = ComputeTrace_LockIn(series, sweep, trace, StimulationOf(sweep), true);
  RestoreManualCalib(saved);
  return ok;
}

void DoComputeMarked_19(bool cvOnly) {
  // Stored anew on every call, so a CV-only run does not carry over into the next full
  // computation.
  ComputeCVOnly_4 = cvOnly;
  // The refusals down to the check for marks come before any running state or mark flag is set, so
  // each can return without cleaning up. Keep new checks in this stretch.
  if (Set().LockIn_LMode == 0) {
    WriteAlertLine_TermIO("LockIn mode is OFF.");
    return;
  }
  if (State_StimBase.RunningTask || State_StimBase.AcquiringSeries) {
    WriteAlertLine_TermIO("Cannot compute while performing another task such as acquiring! ");
    return;
  }
  TreeHandle* t = Tree();
  if (!t || !t->DataFile.IsOpen) {
    OK_Alert("No open data file!");
    return;
  }
  if (!TargetHasMarks_TreeProcs()) {
    OK_Alert("There are no marked targets in the tree!");
    return;
  }
  // From here on there must be no early return: the mark flags, the running state and the cursor
  // are reset only at the end of the function.
  State_StimBase.MarkedOnly = true;
  State_StimBase.MarkedTargetsOnly = true;
  const CursorShape cursor = GetCursorShape_Mouse();
  qm::StartRunning("recalculating");
  SetWaitCursor_Mouse();
  // The selected level and records are copied before MoveTreeLevel_TreeProcs and the walk move the
  // selection, so the switch below works on the target chosen when the command was given.
  const int32_t level = t->CurrLevel;
  void* const group = t->CurrGroup;
  void* const series = t->CurrSeries;
  void* const sweep = t->CurrSweep;
  auto* const trace = static_cast<TraceRecord*>(t->CurrTrace);
  void* const root = t->DataRoot;
  MoveTreeLevel_TreeProcs();
  bool ok = false;
  switch (level) {
    case RootLevel_Pulsed: ok = ComputeRoot_18(root); break;
    case GroupLevel_Pulsed: ok = ComputeGroup_17(group); break;
    case SeriesLevel_Pulsed: ok = ComputeSeries_16(group, series); break;
    case SweepLevel_Pulsed: ok = ComputeSweep_11(group, series, sweep); break;
    case TraceLevel_Pulsed:
      // The CV-only choice is passed on by the sweep computation alone; ComputeTrace_9 has no such
      // parameter, so a single trace is refused as a target.
      if (cvOnly)
        OK_Alert("Target in Tree cannot be a Trace.");
      else
        ok = ComputeTrace_9(group, series, sweep, trace);
      break;
    default: OK_Alert("illegal Tree level."); break;
  }
  // The selection is taken back to the starting level only after a complete run. A failed or
  // stopped run skips this step.
  if (ok) MoveLeft_TreeProcs(level);
  t->DisplayFlags[0] = t->DisplayFlags[1] = false;
  State_StimBase.MarkedOnly = false;
  State_StimBase.MarkedTargetsOnly = false;
  FlushTraces_Display();
  Wipe_Display();
  Redraw();
  UpdateTreeWindow_TreeProcs();
  ResetSelection_TreeProcs();
  qm::ControlWindow.stopRunning();
  SetCursorShape_Mouse(cursor);
}

}  // namespace

// ---- exported ---------------------------------------------------------------------------------

void InitModule_LockInDialog() {
  ComputeCVOnly_4 = false;
  DialogHeight_3 = 0;
  ClearRecord_ModDialogUt(D());
  for (DialogItem*& i : Items_2) i = nullptr;
  ModeIndex_ = ParentIndex_ = 0;
  for (bool& b : AmplBits_) b = false;
  std::memset(PreviousSequence_, 0, sizeof PreviousSequence_);
  qm::ImpedanceCorrection_LockInDialog = qm::DefaultImpedanceCorrection_LockInDialog;
}

// Safe to call again: an open dialog returns true at once. Otherwise the order matters: size,
// record, items and lists, then the bindings and enabled states, which need the items to exist.
// Each failing step returns false and leaves out the rest.
bool Initialize_LockInDialog() {
  if (D()->Open) return true;
  const SettingsRecord& s = Settings_Setup;
  int16_t width = 256;
  DialogHeight_3 = 350;
  if (Extended()) {
    width = 502;
    DialogHeight_3 = 275;
    // Room for one 14-high line per amplifier: two give 308, eight give 392.
    if (AmplifierSet()) DialogHeight_3 = int16_t(280 + 14 * Amplifiers());
  }
  if (!InitializeRecord_ModDialogUt(D(), Items_2, true, true, "LockIn Configuration", "LockIn",
                                    s.DialogFont, s.DialogFontSize, kItems, s.LockInLeft,
                                    int16_t(s.LockInTop + DialogHeight_3), width, DialogHeight_3,
                                    kVersion)) {
    Beep_Alert();
    OK_Alert("LockIn Parameter dialog not initialized!");
    return false;
  }
  if (!Initialize_ModDialog(D(), 0, FillDialog_43, CreateMenuLists_44, true, true, false, false,
                            false, "LockIn"))
    return false;
  FillProcs_46();
  EnableItems_29();
  if (Extended()) EnableItemInList_ModDialogUt(D(), kCalib, 2, State_StimBase.AmplifierKind == 0);
  if (!InitDialog_LockInPgf()) return false;
  // Shown in its place in the order the start makes the windows, behind those made before it
  // (the Replay tree among them), as every other window comes back at a start; it comes to the
  // front when the user opens it.
  if (s.LockInOn && s.LockInShow) Show_ModDialog(D());
  Redraw();
  StoreAndAlert_ModDialog(D(), "LockIn");
  return true;
}

// Opens the dialog for the user, building it first if needed. While a series is being acquired or
// a protocol is running, the message for a switched-off option goes to the terminal line instead
// of an alert that would wait for an answer.
void Configure_LockInDialog() {
  if (!Settings_Setup.LockInOn) {
    const char text[] = "The LockIn Option in the Configuration Window has not been activated yet!";
    if (State_StimBase.AcquiringSeries || State_StimBase.ExecutingProtocol) {
      WriteAlertLine_TermIO(text);
    } else {
      Beep_Alert();
      OK_Alert(text);
    }
    return;
  }
  if (State_StimBase.AcquiringSeries) {
    WriteAlertLine_TermIO("Cannot configure LockIn while acquiring!");
    return;
  }
  if (!D()->Open && !Initialize_LockInDialog()) {
    Beep_Alert();
    OK_Alert("LockIn Parameter dialog not initialized!");
    return;
  }
  LockInSettings& l = Set();
  // An empty calibration name is filled with the current sequence as a suggestion. It is not
  // checked here; the checks come when the name is edited or used.
  if (l.LockIn_CalibSequence[0] == '\0') {
    if (StimulationRecord* current = GetCurrentSequence_PgfDialog()) {
      Assign_Strings(l.LockIn_CalibSequence,
                     std::string_view(current->EntryName,
                                      strnlen(current->EntryName, sizeof current->EntryName)));
      // The fallback name must follow the suggestion, or a refused edit would bring back the older
      // text.
      std::memcpy(PreviousSequence_, l.LockIn_CalibSequence, sizeof PreviousSequence_);
    }
  }
  SetColors_DialogUt(D(), nullptr);
  // The settings can have changed since the dialog was built, so the enabled states and the mirror
  // variables are refreshed before the window is brought forward.
  EnableItems_29();
  UpdateMode_30();
  UpdateParentTrace_32();
  UpdateAmplSet_36();
  UpdatePhaseRange();
  if (!BringToFront_ModDialog(D())) {
    Beep_Alert();
    OK_Alert("LockIn dialog: BringToFront failed!");
  }
}

// Registered as the dialog's hide procedure and also called for the Escape key. The argument is
// not used.
bool HideDialog_LockInDialog(int32_t) {
  Hide_ModDialog(D());
  return true;
}

void Shutdown_LockInDialog() { Shutdown_ModDialog(D()); }

// Writes the two manual values and redraws only the fields that changed, so repeated calls with
// equal values cause no drawing. NaN on either side counts as a change. RestoreManualCalib uses it
// too, so the fields on screen follow when the user's values come back.
void UpdateManualCorrection_LockInDialog(double phase, double attenuation) {
  LockInSettings& l = Set();
  if (phase != l.LockIn_ManualPhaseShift || std::isnan(phase) ||
      std::isnan(l.LockIn_ManualPhaseShift)) {
    l.LockIn_ManualPhaseShift = phase;
    RedrawItem(kPhase);
  }
  if (attenuation != l.LockIn_ManualAttenuation || std::isnan(attenuation) ||
      std::isnan(l.LockIn_ManualAttenuation)) {
    l.LockIn_ManualAttenuation = attenuation;
    RedrawItem(kAtt);
  }
}

void ComputeMarked_LockInDialog(bool cvOnly) { DoComputeMarked_19(cvOnly); }
