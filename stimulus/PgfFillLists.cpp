// The editor's popup lists and the settings of its numeric items.
#include <cstdio>
#include <string>
#include <string_view>

#include "ControlLink.h"
#include "DialogUt.h"
#include "ITCBase.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfFill.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimRecords.h"
#include "Strings.h"

using namespace qm::pgf;

namespace {

// About the largest finite 32-bit float. As a pair of limits, minus and plus this value leave a
// field practically unbounded.
constexpr double kFltMax = 3.402823466385288e38;

DialogRecord* D() { return &Dialog_PgfDialog; }

// The list calls take the index of the last character, not a length: "p10" goes out as 2 and an
// empty text as -1. Casting the size to int before subtracting is what makes the empty case -1
// instead of a huge unsigned number.
void CreateMenuList_23(int32_t item, std::string_view suffix) {
  CreateMenuList_ModDialogUt(D(), item, suffix.data(), int(suffix.size()) - 1);
}

// Passes the last character's index as well, so the view needs no terminating zero, but it must
// not be handed over as a plain length.
void AddListItem_24(int32_t item, std::string_view text) {
  AddListItem_ModDialogUt(D(), item, text.data(), int(text.size()) - 1);
}

// Starts the item's list afresh and appends the entries in order, so an entry's position here
// becomes its number, counted from 1. A "-" takes a number too. Inserting or reordering entries
// shifts the numbers that the Update functions below use.
void List(int32_t item, std::initializer_list<std::string_view> entries) {
  CreateMenuList_23(item, "");
  for (std::string_view e : entries) AddListItem_24(item, e);
}

// The entry number counts from 1, in the order in which the list was built.
void Enable(int32_t item, int32_t entry, bool enable) {
  EnableItemInList_ModDialogUt(D(), item, entry, enable);
}

// One test for both UpdateZorvLists_PgfFill and UpdateStimIDList_PgfFill, so the camera entry
// follows the same condition whichever of them ran last.
bool CameraTriggerAllowed() { return Settings_Setup.ImagingKind != 0 || Settings_Setup.Pemvar; }

// Increment, minimum and maximum are in stored units, while scale only affects what is shown. That
// is why the duration fields keep the same 5e-6 step and 100000 limit whether their scale is 1 or
// 1000.
void FillDragField_27(int32_t item, std::string_view unit, uint8_t format, uint8_t valueType,
                      int width, int second, double increment, double minimum, double maximum,
                      double scale, bool relativeStep, bool zeroOff) {
  FillDragField_ModDialogUt(D(), item, unit.data(), int(unit.size()) - 1, format, valueType,
                            int16_t(width), int16_t(second), increment, minimum, maximum, scale,
                            relativeStep, zeroOff ? 1 : 0);
}

}  // namespace

// ---- lists -----------------------------------------------------------------------------------------

void CreateMenuLists_PgfFill() {
  // Rebuilding the lists puts the bare texts "p1" to "p10" back into the source lists and drops
  // enabled states set earlier. Only UpdateZorvLists_PgfFill is called from here, so the pool's
  // parameter names return with the next UpdateParamLists_PgfFill.
  const SettingsRecord& s = Settings_Setup;
  const bool potentiostat = ProgramKind_StimBase == PotentiostatKind_StimBase;
  qm::Switcher.createMenuList(D(), kWindowSwitch);
  List(kPictMode, {"Draw: Active Channel, all Sweeps", "Draw: Active Channel, 1. Sweep",
                   "Draw: Active Channel, Last Sweep", "Draw: All Channels, all Sweeps",
                   "Draw: All Channels, 1. Sweep", "Draw: All Channels, Last Sweep",
                   "Draw no cartoon"});
  List(kRelLeakHold, {"wait = abs. hold", "wait = rel. hold", "wait = abs. leak hold"});
  List(kLeakComp, {"Software Leak", "Hardware Leak"});
  // Entries 1 to 3 keep their numbers in both variants; showing leaks rewords the third and adds a
  // fourth.
  if (s.ShowPgfLeaks)
    List(kExtTrigger, {"Not Triggered", "Trigger Series", "Trigger Sweeps, Main + Leaks",
                       "Trigger Sweep, Main only"});
  else
    List(kExtTrigger, {"Not Triggered", "Trigger Series", "Trigger Sweeps"});
  List(kStartWait, {"Wait before 1. Sweep", "No wait before 1. Sweep", "-",
                    "Allow Continuous Redraw"});
  // These follow the four fixed entries: the separator becomes 5, the sweeps template 6 and, with
  // more than one probe, the series template 7.
  if (s.Probes > 0) {
    AddListItem_24(kStartWait, "-");
    AddListItem_24(kStartWait, "HT-Template for Sequential Sweeps");
    if (s.Probes > 1) AddListItem_24(kStartWait, "HT-Template for Sequential Series");
  }
  List(kScanRate, {"Use Durations", "Use Scan Rates"});

  for (int r = 1; r <= 4; ++r) {
    CreateMenuList_23(ChanItem(r, kChanDAOff), "");
    DacList_DialogUt(D(), ChanItem(r, kChanDAOff), true, true, false, true,
                     State_StimBase.TestDacMode);
    CreateMenuList_23(ChanItem(r, kChanADOff), "");
    AdcList_DialogUt(D(), ChanItem(r, kChanADOff), true, true);
    const int32_t stim = ChanItem(r, kChanStimIDOff);
    List(stim, {"Stim to DA"});
    // The optional StimScale entry shifts everything after it by one, and the offset makes up for
    // that. With it, "load from file template" is entry 4 = 2 + 2; without it, entry 3 = 1 + 2.
    // Code that enables entries must therefore count from the offset, and entries added here must
    // keep their distance from it.
    if (ProgramKind_StimBase <= 2) {
      AddListItem_24(stim, "   apply StimScale");
      StimIDItemsOffset_PgfFill = 2;
    } else {
      StimIDItemsOffset_PgfFill = 1;
    }
    AddListItem_24(stim, potentiostat ? "   relative to E-init" : "   relative to Holding");
    for (std::string_view e : {"   load from file template", "   use for LockIn",
                               "   use for Wavelength", "   use DA-Scaling",
                               "   use for Spectroscopy", "   use for Camera Trigger"})
      AddListItem_24(stim, e);
    List(ChanItem(r, kChanCompMOff),
         {"Compression Mode:", "   single sample", "   mean", "-", "   2-byte integer",
          "   4-byte real", "-", "Set Skip (Skip = 0)", "Set Offset (Offset = 0)", "-",
          "Digital Filter", "-", "Set Defaults", "-", "Build Instructions:",
          "   empty           "});
    List(ChanItem(r, kChanLModeOff), {"No Leak", "Store Avg.", "Store Each", "Store None"});
  }
  // Has to come after the loop, because it needs both the finished lists of all four rows and the
  // offset set there.
  UpdateZorvLists_PgfFill(false);

  for (int c = 1; c <= 6; ++c) {
    const int32_t vtype = SegItem(c, kVtypeOff);
    const int32_t ttype = SegItem(c, kTtypeOff);
    List(vtype, {"val", potentiostat ? "E-init" : "holding"});
    // The separator fills the place that "holding" or "E-init" takes in the value list, so p1 is
    // entry 3 in both lists. UpdateParamLists_PgfFill relies on this when it renames both with the
    // same number.
    List(ttype, {"val", "-"});
    for (int k = 1; k <= 10; ++k) {
      const std::string p = "p" + std::to_string(k);
      AddListItem_24(vtype, p);
      AddListItem_24(ttype, p);
    }
    // UpdateSegmClassesList_PgfFill addresses the wave classes here by fixed numbers, so the first
    // six entries must keep their order.
    List(SegItem(c, kClassOff), {"Constant", "Ramp", "Continuous", "Sine", "Square", "Chirp", "-",
                                 "Insert", "Duplicate", "Delete", "Duplicate...", "Delete..."});
    List(SegItem(c, kVmodeOff), {"Increase", "Decrease", "Interleave +", "Interleave -",
                                 "Alternate", "Toggle", "-", "V * Factor", "dV * Factor"});
    List(SegItem(c, kTmodeOff), {"Increase", "Decrease", "Interleave +", "Interleave -",
                                 "Alternate", "-", "t * Factor", "dt * Factor"});
    List(SegItem(c, kStoreOff), {"Not Stored", "Stored", "First Sweep", "Last Sweep"});
  }
  List(kOwnTime, {"Common Timing", "Separate Timing"});
  // Kinds 0 and 1 get the clamp names and the potentiostat kind its own pair; for a kind that is
  // neither, no list is built here.
  if (ProgramKind_StimBase <= 1)
    List(kAmplMode, {"Any Mode", "Voltage Clamp", "Current Clamp"});
  else if (potentiostat)
    List(kAmplMode, {"Any Mode", "Potentiostatic", "Galvanostatic"});
  List(kAutoRange, {"No Auto Ranging", "Auto Current Range"});
  List(kCondBreakH, {"No Break", "Break if >", "Break if <", "Break if abs>", "-",
                     "Break on \"next\""});
}

// Sets only the entries that depend on the configuration. The entries at offset + 1 and + 2 are
// left as they are, since they depend on the channel kind and belong to UpdateStimIDList_PgfFill.
void UpdateZorvLists_PgfFill(bool redraw) {
  const SettingsRecord& s = Settings_Setup;
  const int32_t o = StimIDItemsOffset_PgfFill;
  for (int r = 1; r <= 4; ++r) {
    UpdateDacMenu_DialogUt(D(), ChanItem(r, kChanDAOff), redraw, false, true, true, true, 0);
    UpdateAdcMenu_DialogUt(D(), ChanItem(r, kChanADOff), redraw, false, 0);
    const int32_t stim = ChanItem(r, kChanStimIDOff);
    // Switches off the StimScale entry, or the header in the kind without it.
    // UpdateStimIDList_PgfFill touches neither this entry nor the one at offset + 5, so both stay
    // off after it has run.
    Enable(stim, o, false);
    Enable(stim, o + 3, s.LockInOn);
    Enable(stim, o + 4, s.PhotoKind != 0 || s.ImagingKind != 0);
    Enable(stim, o + 5, false);
    Enable(stim, o + 6, s.SpectroscopyOn);
    Enable(stim, o + 7, CameraTriggerAllowed());
  }
}

void UpdateSegmClassesList_PgfFill(bool enable) {
  // Entries 2, 4, 5 and 6 are Ramp, Sine, Square and Chirp; Constant (1) and Continuous (3) are
  // left alone.
  for (int c = 1; c <= 6; ++c)
    for (int32_t entry : {2, 4, 5, 6}) Enable(SegItem(c, kClassOff), entry, enable);
}

void UpdateParamLists_PgfFill() {
  const StimRootRecord* root = PgfPoolRoot_PgfBase;
  // Without a pool the lists keep the texts they already have.
  if (root == nullptr) return;
  for (int k = 1; k <= 10; ++k) {
    std::string text = "p" + std::to_string(k);
    const std::string name = qm::dialog::Text(root->ParamNames[k - 1]);
    if (!name.empty()) text += ": \"" + name + "\"";
    // Entries are cut to 15 characters, which can cost the closing quote. For p1 a name of up to 9
    // characters fits whole (5 + 9 + 1 = 15); "Conditioning" becomes p1: "Conditioni.
    if (text.size() > 15) text.resize(15);
    for (int c = 1; c <= 6; ++c) {
      // The parameters start at entry 3, after the two fixed ones, so p1 is 1 + 2 = 3 and p10 is
      // 12.
      ChangeListText_ModDialogUt(D(), SegItem(c, kVtypeOff), k + 2, text.c_str(),
                                 int(text.size()));
      ChangeListText_ModDialogUt(D(), SegItem(c, kTtypeOff), k + 2, text.c_str(),
                                 int(text.size()));
    }
  }
}

// Like the two functions after it, this only walks the AD lists of the four rows; the decision
// what to enable is left to the called routine.
void UpdateChirp_PgfFill() {
  for (int r = 1; r <= 4; ++r) EnableChirpList_DialogUt(D(), ChanItem(r, kChanADOff));
}

void UpdateLockIn_PgfFill() {
  for (int r = 1; r <= 4; ++r) EnableLockInList_DialogUt(D(), ChanItem(r, kChanADOff));
}

void UpdatePhoto_PgfFill() {
  for (int r = 1; r <= 4; ++r) EnablePhotoList_DialogUt(D(), ChanItem(r, kChanADOff));
}

// The first argument is the item number of the row's first item, not the row number. Row 2 starts
// at 235 + 14 = 249, so its stimulus list is item 249 + 12 = 261. The enable flag matters only for
// kind 1.
void UpdateStimIDList_PgfFill(int32_t row, uint8_t kind, bool enable) {
  const SettingsRecord& s = Settings_Setup;
  const int32_t item = row + kChanStimIDOff;
  const int32_t o = StimIDItemsOffset_PgfFill;
  // True when photometry or imaging is of kind 2 or 3. It works in opposite directions below: it
  // blocks the wavelength entry for kind 1 and is required for it in kind 2.
  const bool p = s.PhotoKind == 2 || s.PhotoKind == 3 || s.ImagingKind == 2 || s.ImagingKind == 3;
  switch (kind) {
    case 1:
      Enable(item, o + 1, enable);
      Enable(item, o + 2, enable);
      Enable(item, o + 3, s.LockInOn);
      // The wavelength entry runs against the flag: it opens only when the holding and template
      // entries above are closed.
      Enable(item, o + 4, !enable && !p);
      Enable(item, o + 6, s.SpectroscopyOn);
      break;
    case 2:
      Enable(item, o + 1, false);
      Enable(item, o + 3, false);
      Enable(item, o + 2, true);
      // Imaging alone is not enough here: with PhotoKind 0 and ImagingKind 2 the test p holds, yet
      // the entry stays disabled.
      Enable(item, o + 4, p && s.PhotoKind != 0);
      Enable(item, o + 6, false);
      break;
    default:  // kinds 0 and 3
      for (int32_t e : {o + 1, o + 2, o + 3, o + 4, o + 6}) Enable(item, e, false);
      break;
  }
  // Stands after the switch because the camera entry does not depend on the channel kind.
  Enable(item, o + 7, CameraTriggerAllowed());
}

// ---- numeric items ----------------------------------------------------------------------------------

void FillDragFields_PgfFill() {
  const bool vs = ProgramKind_StimBase >= 2;  // volts and seconds; else mV and ms
  // A missing or negative sample limit falls back to 500000, so the start time field never gets an
  // empty range.
  const double maxPoints = State_StimBase.MaxSamplePoints > 0 ? State_StimBase.MaxSamplePoints
                                                              : 500000;
  constexpr uint8_t kInt = 0, kFixed = 1, kEng = 3;
  constexpr uint8_t LR = kLongRealValue, I32 = kInt32Value;
  FillDragField_27(kSweepNo, "", kInt, I32, 5, 0, 1, 1, 32767, 1, false, false);
  FillDragField_27(kSweepInt, " s", kEng, LR, 9, 6, 0.01, 0, 3600, 1, true, false);
  // One drag step is one tick of the interface clock; the range is 5 microseconds to 1 second.
  FillDragField_27(kSampleInt, " s", kEng, LR, 9, 6, SecPerTick_ITCBase, 5e-6, 1, 1, true, false);
  FillDragField_27(kStartSeg, "", kInt, I32, 4, 0, 1, 0, 2147483647, 1, false, true);
  if (vs)
    FillDragField_27(kStartTime, "", kEng, LR, 9, 7, 5e-6, 0, maxPoints, 1, true, false);
  else
    FillDragField_27(kStartTime, "", kFixed, LR, 9, 2, 5e-6, 0, maxPoints, 1000, true, false);
  FillDragField_27(kTotSwpTime, " s", kEng, LR, 9, 7, 0, 0, 0, 1, false, false);
  FillDragField_27(kTotSwpPoint, " pts", kInt, I32, 5, 0, 0, 0, 0, 1, false, false);
  FillDragField_27(kStoredSwpTime, " s", kEng, LR, 9, 7, 0, 0, 0, 1, false, false);
  FillDragField_27(kStoredSwpBytes, " bytes", kInt, I32, 5, 0, 0, 0, 0, 1, false, false);
  FillDragField_27(kStimChnTime, " s", kEng, LR, 9, 7, 0, 0, 0, 1, false, false);
  FillDragField_27(kStimChnPoint, " pts", kInt, I32, 5, 0, 0, 0, 0, 1, false, false);
  FillDragField_27(kSetChan, "", kInt, I32, 0, 0, 1, 1, 32, 1, false, false);
  FillDragField_27(kTraces, "", kInt, I32, 5, 0, 0, 0, 0, 1, false, false);
  for (int r = 1; r <= 4; ++r) {
    FillDragField_27(ChanItem(r, kChanDacOff), "", kInt, I32, 4, 0, 1, 1, 128, 1, false, false);
    FillDragField_27(ChanItem(r, kChanCompOff), "", kInt, I32, 4, 0, 1, 1, kFltMax, 1, false,
                     false);
    FillDragField_27(ChanItem(r, kChanPtsOff), "", kInt, I32, 5, 0, 0, 0, 0, 1, false, false);
    FillDragField_27(ChanItem(r, kChanZeroOff), "", kInt, I32, 4, 0, 1, 0, 2147483647, 1, false,
                     true);
  }
  for (int c = 1; c <= 6; ++c) {
    // With scale 1000 a stored 0.05 V reads 50, and the limits of -10 and 10 V read as -10000 and
    // 10000 mV.
    FillDragField_27(SegItem(c, kAmplOff), "", kFixed, LR, 9, 0, 0.001, -10, 10, 1000, true, false);
    FillDragField_27(SegItem(c, kVfactOff), "", kFixed, LR, 9, 2, 0.001, -10, 10, 1, true, false);
    FillDragField_27(SegItem(c, kVincOff), "", kFixed, LR, 9, 0, 0.001, -10, 10, 1000, true, false);
    // Unlike the voltage factor, which may be zero or negative, the time factor stays at 0.01 or
    // above.
    FillDragField_27(SegItem(c, kTfactOff), "", kFixed, LR, 9, 2, 0.001, 0.01, 10, 1, true, false);
    FillDragField_27(SegItem(c, kScanRateOff), "", kEng, LR, 9, 7, 0, -kFltMax, kFltMax, 1, true,
                     false);
    // Both branches store seconds and differ only in format and scale: a duration of 0.005 is
    // shown as 0.005 s in one and as 5.00 ms in the other.
    if (vs) {
      FillDragField_27(SegItem(c, kDurOff), "", kEng, LR, 9, 7, 5e-6, 0, 100000, 1, true, false);
      FillDragField_27(SegItem(c, kTincOff), "", kEng, LR, 9, 7, 0, -kFltMax, kFltMax, 1, true,
                       false);
    } else {
      FillDragField_27(SegItem(c, kDurOff), "", kFixed, LR, 9, 2, 5e-6, 0, 100000, 1000, true,
                       false);
      FillDragField_27(SegItem(c, kTincOff), "", kFixed, LR, 9, 2, 0, -kFltMax, kFltMax, 1000,
                       true, false);
    }
  }
  // For a higher ActiveAmpl the filter factor's settings are not touched here.
  if (Settings_Setup.ActiveAmpl <= 5)
    FillDragField_27(kFiltFactor, "", kFixed, LR, 8, 1, 0.5, 0, 1000, 1, true, true);
  FillDragField_27(kCondBreak, "", kEng, LR, 7, 6, 0, -kFltMax, kFltMax, 0, true, true);
  FillDragField_27(kRelXSeg, "", kInt, I32, 4, 0, 1, 1, 2147483647, 1, false, false);
  FillDragField_27(kRelYSeg, "", kInt, I32, 4, 0, 1, 1, 2147483647, 1, false, false);
  FillDragField_27(kAdcDelay, " s", kEng, LR, 7, 6, 0, 0, 0, 1, false, false);
  FillDragField_27(kDacDelay, " s", kEng, LR, 7, 6, 0, 0, 0, 1, false, false);
  // Steps by two because each value item is followed by its H item; the last pass sets item 211.
  for (int k = 0; k <= 9; ++k)
    FillDragField_27(kParam0 + 2 * k, "", kEng, LR, 9, 8, 0, -kFltMax, kFltMax, 1, true, false);
  if (vs)
    FillDragField_27(kVmemb, "", kEng, LR, 9, 0, 0.001, -10, 10, 1, false, false);
  else
    FillDragField_27(kVmemb, "", kFixed, LR, 9, 0, 0.001, -10, 10, 1000, false, false);
  // The format stays fixed in every program kind; only the scale changes between volts and
  // millivolts.
  FillDragField_27(kLeakHold, "", kFixed, LR, 9, 0, 0.001, -10, 10, vs ? 1 : 1000, false, false);
  FillDragField_27(kLeakNo, "", kInt, I32, 4, 0, 1, 0, 32767, 1, false, false);
  // The leak delay may be negative, down to -100 s, whereas the sweep interval starts at 0.
  FillDragField_27(kLeakDelay, " s", kEng, LR, 9, 6, 0.01, -100, 100, 1, true, false);
  FillDragField_27(kLeakSize, "", kFixed, LR, 8, 3, 0.05, -2, 2, 1, true, false);
}
