#include "PhotometryPgf.h"
#include "PhotometryHooks.h"

#include "Alert.h"
#include "Photometry.h"
#include "SettingsRecord.h"
#include "StimDecode.h"
#include "StimRecords.h"
#include "TermIO.h"
#include "Tree.h"

int32_t StartSegments_PhotometryPgf() {
  return Settings_Setup.ImagingKind != 0 || Settings_Setup.Pemvar ? 1 : 0;
}

bool EnoughSegments_PhotometryPgf(void* channel) {
  const auto* c = static_cast<const StimChannelRecord*>(channel);
  if (c == nullptr) return false;
  int32_t needed = c->SegmentsPerCycle;
  if (Settings_Setup.ImagingKind != 0 && needed < 2) needed = 2;
  return Entries_Tree(channel) >= needed;
}

bool GetCycleLength_PhotometryPgf(void* stimulation, void* channel, bool alert, double& length) {
  length = 0;
  const auto* c = static_cast<const StimChannelRecord*>(channel);
  const auto* s = static_cast<const StimulationRecord*>(stimulation);
  if (c == nullptr || s == nullptr) return false;
  const int32_t first = StartSegments_PhotometryPgf() + 1;
  const int32_t last = StartSegments_PhotometryPgf() + c->SegmentsPerCycle;
  for (int32_t i = first; i <= last; ++i) {
    auto* g = static_cast<StimSegmentRecord*>(Get_Tree(channel, i));
    if (g == nullptr) {
      if (alert) OK_Alert("Photometry stimulus: too few segments.");
      return false;
    }
    if (g->DeltaTIncrement != 0 && alert) {
      g->DeltaTIncrement = 0;
      WriteAlertLine_TermIO("Photometry stimulus: no segment duration increment allowed!");
    }
    if (g->ScanRate != 0 && alert) {
      g->ScanRate = 0;
      WriteAlertLine_TermIO("Photometry stimulus: scan rate not allowed!");
    }
    const double d = SegmentDuration_StimDecode(1, stimulation, channel, g);
    // The light source settles during the dead time: the first two wavelengths need a sample
    // after it.
    if (Settings_Setup.PhotoKind != 0 && i <= 2 &&
        d <= GetDeadTime_Photometry() + s->SampleInterval) {
      if (alert) OK_Alert("Photometry stimulus: segment must be longer than dead time!");
      return false;
    }
    length += d;
  }
  return true;
}

// stub: until PhotometryPgf is built; the sequence runs as it is.
bool AdjustStimulus_PhotometryPgf(void*, char* message, int high) {
  if (message != nullptr && high >= 0) message[0] = 0;
  return true;
}

double GetTimePosition_PhotometryPgf(void* daSource, int32_t segment) {
  if (daSource == nullptr || segment < 1 || segment > Entries_Tree(daSource)) return 0;
  double start = 0;
  for (int32_t k = 1; k < segment; ++k)
    start += static_cast<const StimSegmentRecord*>(Get_Tree(daSource, k))->Duration;
  return start + 0.5 * static_cast<const StimSegmentRecord*>(Get_Tree(daSource, segment))->Duration;
}

// stub: until PhotometryPgf is built; one frame per cycle.
int32_t GetFramesPerCycle_PhotometryPgf(void*, void*) { return 1; }
// stub: until PhotometryPgf is built; one cycle per sweep.
int32_t GetCyclesPerSweep_PhotometryPgf(void*) { return 1; }
// stub: until PhotometryPgf is built; no imaging wavelengths are set.
double GetImagingWavelength_PhotometryPgf(void*, int32_t) { return 0; }

// ==== The parameters editor over the vavar-generator window ====================================
// Two forms of one window: the photometry form edits the cycle layout of the editor's current
// channel in place (segments per cycle, cycles, adapt) and expands or truncates it; the camera
// form holds the imaging parameters in its own items and reaches the stimulation only through
// Prime. Whatever Prime, Expand or Trunc change in the sequence stays; Cancel gives back only
// the four layout fields the window edits directly, which is why those actions swap Cancel for
// Done.

#include <algorithm>
#include <cstring>
#include <string>

#include "DialogUt.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfFill.h"
#include "PgfProcs.h"
#include "RealTime.h"
#include "StateRecord.h"
#include "StimBase.h"
#include "Strings.h"

bool InPgfExtension_PhotometryPgf = false;

namespace {
namespace editor {

using namespace qm::photometrypgf;

constexpr uint8_t kMacro = 1, kNoMacro = 0;
constexpr int16_t kWidth = 200;
constexpr int16_t kPhotometryHeight = 148, kCameraHeight = 352;
constexpr double kMaxReal = 3.402823466385288e38;
constexpr int kMessageHigh = 80;

// The layout fields of the edited channel as they were when the window opened.
struct PhotoParams {
  int32_t CyclesPerSweep = 0, SegmentsPerCycle = 0, RoiCount = 0;
  uint8_t AdaptLength = 0;
};

DialogRecord Dialog_ = {};
DialogItem* ItemVector_[kItemCount + 1] = {};
StimulationRecord* TheSequence = nullptr;
StimChannelRecord* TheDASource = nullptr;
PhotoParams OldPhotoParams = {};
bool ShowingReplaySeq = false;
double BlinkTime = 0;
int32_t DialogHeight = 0;

DialogRecord* D() { return &Dialog_; }
DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(D(), n); }
// Items a form leaves out stay undescribed.
DialogItem* Defined(int32_t n) {
  DialogItem* i = Item(n);
  return i != nullptr && i->Kind != kNotKnownItem ? i : nullptr;
}
bool CameraMode() { return Settings_Setup.ImagingKind != 0 || Settings_Setup.Pemvar; }
bool Imaging() { return Settings_Setup.ImagingKind != 0; }
bool PoolReadOnly() { return State_StimBase.PgfReadOnly; }

void Redraw(int32_t n) {
  if (D()->Open && D()->Drawable && Defined(n) != nullptr) UpdateItem_ModDialog(D(), n);
}
void RedrawAll() {
  if (D()->Open && D()->Drawable) Update_ModDialog(D());
}
void SetEnabled(int32_t n, bool on) {
  if (DialogItem* i = Defined(n)) i->Enabled = on;
}
void ShowItem(int32_t n, bool visible) {
  DialogItem* i = Defined(n);
  if (i == nullptr || i->Visible == visible) return;
  i->Visible = visible;
  if (!D()->Open || !D()->Drawable) return;
  if (visible) UpdateItem_ModDialog(D(), n);
  else PaintItem_ModDialog(D(), n, Settings_Setup.BackRGB);
}

// The values of the items, whatever they are bound to.
template <typename T>
T* Value(int32_t n) {
  DialogItem* i = Defined(n);
  return i != nullptr ? static_cast<T*>(i->Variable) : nullptr;
}
double GetReal(int32_t n) {
  const double* v = Value<double>(n);
  return v != nullptr ? *v : 0;
}
void SetReal(int32_t n, double x) {
  if (double* v = Value<double>(n)) *v = x;
}
int32_t GetInt(int32_t n) {
  const int32_t* v = Value<int32_t>(n);
  return v != nullptr ? *v : 0;
}
void SetInt(int32_t n, int32_t x) {
  if (int32_t* v = Value<int32_t>(n)) *v = x;
}
// Check boxes are bound to a bool or to a byte flag of the channel; both are one byte.
bool GetFlag(int32_t n) {
  const uint8_t* v = Value<uint8_t>(n);
  return v != nullptr && *v != 0;
}
void SetFlag(int32_t n, bool on) {
  if (uint8_t* v = Value<uint8_t>(n)) *v = on ? 1 : 0;
}

StimChannelRecord* CameraChannel(StimulationRecord* s) {
  void* channel = nullptr;
  int32_t index = 0;
  if (s == nullptr || !GetTargetDASource_PhotometryPgf(s, ImagingMember_PhotometryPgf, channel,
                                                        index))
    return nullptr;
  return static_cast<StimChannelRecord*>(channel);
}

// ---- the adapt switch -------------------------------------------------------------------------

// Clears the switch when the edited channel may not adapt its cycle count; the cycle count is
// the user's only while it does not adapt (or nothing may change anyway).
void CheckAllowAdapt(bool alert) {
  if (TheDASource != nullptr && TheDASource->AdaptLength != 0 &&
      !AllowAdapt_PhotometryPgf(TheSequence, TheDASource, alert)) {
    SetFlag(kAdaptMax, false);
    Redraw(kAdaptMax);
  }
  SetEnabled(kMaxCycles,
             ShowingReplaySeq || TheDASource == nullptr || TheDASource->AdaptLength == 0);
  Redraw(kMaxCycles);
}

void CheckAdapt() {
  CheckAllowAdapt(true);
  if (TheDASource == nullptr || TheDASource->AdaptLength == 0) return;
  const int32_t cycles = GetMaxCycles_PhotometryPgf(TheSequence, TheDASource);
  if (cycles > 0) {
    SetInt(kMaxCycles, cycles);
    Redraw(kMaxCycles);
  }
}

// ---- filling the camera form --------------------------------------------------------------------

bool FillImagingValues() {
  ImagingParams_PhotometryPgf p;
  if (!GetImagingParameters_PhotometryPgf(TheSequence, ShowingReplaySeq, p)) return false;
  SetReal(kDeadtime, p.DeadTime);
  SetReal(kResting, p.Resting);
  SetReal(kWavelength1, p.W1);
  SetReal(kWavelength2, p.W2);
  SetReal(kWavelength3, p.W3);
  SetReal(kStartWaitTime, p.StartWait);
  SetReal(kExposureTime1, p.Exposure1);
  SetReal(kExposureTime2, p.Exposure2);
  SetReal(kExposureTime3, p.Exposure3);
  SetReal(kReadoutTime, p.Readout);
  SetReal(kCycleTime, p.CycleTime);
  SetFlag(kAdaptMax, p.Adapt);
  SetInt(kMaxCycles, p.Cycles);
  SetInt(kRoiNo, p.RoiCount);
  if (uint8_t* bin = Value<uint8_t>(kBinIndex)) *bin = uint8_t(p.Binning);
  SetInt(kRowsToRead, p.Rows);
  return true;
}

// ---- refresh and the item procedures ----------------------------------------------------------

void Refresh() {
  if (D()->Open) {
    ShowItem(kDone, true);
    ShowItem(kCancel, false);
  }
  if (Dialog_PgfDialog.Open) UpdateEverything_PgfBase(true);
  RedrawAll();
}

void DoExpand() {
  if (TheSequence == nullptr) return;
  char message[kMessageHigh + 1] = {};
  if (Settings_Setup.PhotoKind != 0) {
    for (int32_t k = 1; k <= Entries_Tree(TheSequence); ++k) {
      message[0] = 0;
      if (!ValidPhotoChannel_Photometry(TheSequence, Get_Tree(TheSequence, k), false, message,
                                        kMessageHigh)) {
        OK_Alert(message, int(strnlen(message, kMessageHigh)) - 1);
        return;
      }
    }
  }
  message[0] = 0;
  if (!ExpandImaging_PhotometryPgf(TheSequence, message, kMessageHigh))
    OK_Alert(message, int(strnlen(message, kMessageHigh)) - 1);
}

void DoPrime() {
  if (TheSequence == nullptr) return;
  ImagingParams_PhotometryPgf p;
  p.W1 = GetReal(kWavelength1);
  p.W2 = GetReal(kWavelength2);
  p.W3 = GetReal(kWavelength3);
  p.StartWait = GetReal(kStartWaitTime);
  p.Exposure1 = GetReal(kExposureTime1);
  p.Exposure2 = GetReal(kExposureTime2);
  p.Exposure3 = GetReal(kExposureTime3);
  p.Readout = GetReal(kReadoutTime);
  p.CycleTime = GetReal(kCycleTime);
  p.Adapt = GetFlag(kAdaptMax);
  p.Cycles = GetInt(kMaxCycles);
  p.RoiCount = GetInt(kRoiNo);
  const uint8_t* bin = Value<uint8_t>(kBinIndex);
  p.Binning = bin != nullptr ? *bin : 0;
  p.Rows = GetInt(kRowsToRead);
  // A refused set of parameters leaves the sequence as it was: the items then show it again.
  (void)SetImagingParameters_PhotometryPgf(TheSequence, p, true, true);
  FillImagingValues();
  if (StimChannelRecord* camera = CameraChannel(TheSequence)) {
    TheDASource = camera;
    CheckAdapt();
    DoExpand();
  } else {
    TheDASource = GetCurrentChannel_PgfDialog();
    Refresh();
  }
}

// Keeps what the sequence's photometry AD channels need of the wavelength channel's cycle.
int32_t WavelengthKeep() {
  if (Settings_Setup.PhotoKind == 0) return 0;
  int32_t k = StartSegments_PhotometryPgf() + 1;
  if (TheDASource != nullptr) {
    if (TheDASource->SegmentsPerCycle < 1) TheDASource->SegmentsPerCycle = 1;
    k = TheDASource->SegmentsPerCycle;
  }
  for (int32_t n = 1; n <= Entries_Tree(TheSequence); ++n) {
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(TheSequence, n));
    if (c == nullptr || !IsPhotoChannel_Photometry(c)) continue;
    const int32_t mode = c->PhotometryKind;
    if (mode == 2 || mode == 4 || mode == 5) k = std::max(k, int32_t(2));
    else if (mode == 3) k = std::max(k, int32_t(3));
  }
  return k;
}

void DoTruncate() {
  if (TheSequence == nullptr) return;
  int32_t cameraKeep = 0, wavelengthKeep = 0;
  if (CameraMode()) {
    cameraKeep = 10;
    wavelengthKeep = Settings_Setup.ImagingKind == 5 ? 0 : 10;
  } else {
    wavelengthKeep = WavelengthKeep();
  }
  RemoveImagingRoiChannels_PhotometryPgf(TheSequence);
  RemoveExcess_PhotometryPgf(TheSequence, ImagingMember_PhotometryPgf, cameraKeep);
  RemoveExcess_PhotometryPgf(TheSequence, WavelengthMember_PhotometryPgf, wavelengthKeep);
  Refresh();
}

// The segment count may not exceed the segments the channel holds; a drag is judged when it
// ends.
void CheckSegmentNo() {
  if (GetSelectionMode_ModDialog() == kStillSelecting) return;
  if (TheDASource != nullptr && !EnoughSegments_PhotometryPgf(TheDASource)) {
    OK_Alert("You have not defined enough segments yet!");
    RestoreLastValue_ModDialog(D());
    Redraw(kSegmentNo);
  }
}

void DoAdaptSwitch() {
  if (Imaging()) {
    SetEnabled(kMaxCycles, ShowingReplaySeq || !GetFlag(kAdaptMax));
    Redraw(kMaxCycles);
  } else if (GetFlag(kAdaptMax)) {
    CheckAdapt();
  } else {
    SetEnabled(kMaxCycles, true);
    Redraw(kMaxCycles);
  }
}

void DoDone() {
  if (!ShowingReplaySeq && !PoolReadOnly() && Settings_Setup.PhotoKind != 0 &&
      TheDASource != nullptr && TheDASource->DacMode != 0 &&
      (TheDASource->StimToDacID & WavelengthBit_Stim) != 0)
    EnableChecks_PgfProcs();
  D()->ModalDone = true;
  D()->ModalAborted = false;
  if (D()->Open) Hide_ModDialog(D());
}

// The checking switch mirrors the editor's checking flag; a stored or read-only sequence is
// never checked here.
void UpdateCheck() {
  DialogItem* i = Defined(kCheck);
  if (i == nullptr || !i->Visible) return;
  if (ShowingReplaySeq || PoolReadOnly()) {
    CheckingEnabled_PgfBase = true;
    Assign_Strings(i->Text, "Read only");
    return;
  }
  const StimulationRecord* s = GetCurrentSequence_PgfDialog();
  if (s != nullptr && !s->Valid) CheckingEnabled_PgfBase = false;
  if (CheckingEnabled_PgfBase) Assign_Strings(i->Text, "Checking");
  else Assign_Strings(i->Text, "NOT Checking");
}

// Nothing but Done and Cancel while the sequence may not change.
bool MayExecute(int32_t item) {
  if (item == kDone || item == kCancel) return true;
  const StateRecord& s = State_StimBase;
  if (s.ExecutingProtocol || s.AcquiringSeries) {
    WriteAlertLine_TermIO("Cannot modify pgf-templates: still executing or acquiring... ");
    return false;
  }
  if (ShowingReplaySeq) {
    WriteAlertLine_TermIO("Cannot modify a stored pgf-template.");
    return false;
  }
  if (PoolReadOnly()) {
    WriteAlertLine_TermIO("Cannot modify a read-only pgf-template.");
    return false;
  }
  if (item != kCheck && item != kExpand && item != kTruncate) State_StimBase.PgfModified = true;
  return true;
}

// An unchecked sequence is made hard to miss: the switch blinks while it is off.
void Blink(KeyCode&, uint8_t&, ModifierSet&) {
  DialogItem* i = Defined(kCheck);
  if (i == nullptr || !i->Visible || CheckingEnabled_PgfBase) return;
  const double now = GetTime_RealTime();
  if (now < BlinkTime) return;
  BlinkTime = now + 0.5;
  if (D()->Open && D()->Drawable) InvertItem_ModDialog(D(), kCheck);
}

bool CloseBox(int32_t) {
  DoDone();
  return true;
}

bool Broadcast(int32_t message) {
  (void)AnswerWindowBroadcast_DialogUt(D(), message, nullptr, 0, 0, 0);
  return true;
}

// ---- layout -------------------------------------------------------------------------------------

void Fill(int32_t item, uint8_t kind, std::string_view name, std::string_view text,
          int16_t left, int16_t bottom, int16_t width, int16_t height) {
  FillTextField_ModDialogUt(D(), item, kind, qm::ViewText(name), qm::ViewHigh(name),
                            item <= kResting ? kMacro : kNoMacro, qm::ViewText(text),
                            qm::ViewHigh(text), left, bottom, width, height);
}

// A value field with its caption on the left; the caption's bottom sits 2 pixels lower.
void Field(int32_t caption, int32_t item, uint8_t kind, std::string_view name,
           std::string_view text, int32_t bottom) {
  Fill(caption, kTextItem, std::string(name) + "H", text, 8, int16_t(bottom + 2), 120, 17);
  Fill(item, kind, name, "", 129, int16_t(bottom), 61, 14);
}

void FillDialog() {
  const int32_t y = Settings_Setup.PhotoKind != 0 ? 37 : 19;
  const int32_t b = y + (Imaging() ? 72 : 54);
  const int32_t c = b + 163;
  const int32_t h = DialogHeight;
  if (Settings_Setup.PhotoKind != 0)
    Field(kSegmentNoH, kSegmentNo, kDragItem, "PhotoSegmentNo", "Number of Segments", 19);
  Fill(kAdaptMax, kCheckBoxItem, "PhotoAdaptMax", "Adapt to Maximal Sweep Length", 8,
       int16_t(y + 2), 184, 17);
  Field(kMaxCyclesH, kMaxCycles, kDragItem, "PhotoMaxCycles", "Number of Cycles", y + 18);
  if (CameraMode()) {
    Field(kCycleTimeH, kCycleTime, kDragItem, "PhotoCycleTime", "Cycle Time", y + 36);
    if (Imaging())
      Field(kReadoutTimeH, kReadoutTime, kDragItem, "PhotoReadoutTime", "Readout Time", y + 54);
    Field(kStartWaitTimeH, kStartWaitTime, kDragItem, "PhotoStartWaitTime", "Start Wait Time", b);
    Field(kExposureTime1H, kExposureTime1, kDragItem, "PhotoExposureTime1", "Exposure Time 1",
          b + 20);
    if (Imaging()) {
      Field(kWavelength1H, kWavelength1, kDragItem, "PhotoWavelength1", "Wavelength 1", b + 36);
      Field(kExposureTime2H, kExposureTime2, kDragItem, "PhotoExposureTime2", "Exposure Time 2",
            b + 56);
      Field(kWavelength2H, kWavelength2, kDragItem, "PhotoWavelength2", "Wavelength 2", b + 72);
      Field(kExposureTime3H, kExposureTime3, kDragItem, "PhotoExposureTime3", "Exposure Time 3",
            b + 92);
      Field(kWavelength3H, kWavelength3, kDragItem, "PhotoWavelength3", "Wavelength 3", b + 108);
      Field(kRestingH, kResting, kFramedNumberItem, "Resting", "Resting Wavelength", b + 128);
      Field(kDeadtimeH, kDeadtime, kFramedNumberItem, "Deadtime", "Dead Time", b + 143);
      Field(kRoiNoH, kRoiNo, kDragItem, "PhotoRoiNo", "Regions of Interest", c);
      Field(kRowsToReadH, kRowsToRead, kDragItem, "PhotoRowsToRead", "Rows to Read", c + 20);
      Field(kBinIndexH, kBinIndex, kListItem, "PhotoBinIndex", "Binning", c + 40);
    }
  }
  Fill(kTruncate, kButtonItem, "PhotoTruncate", "Trunc", 8, int16_t(h - 30), 52, 16);
  if (CameraMode()) {
    Fill(kPrime, kButtonItem, "PhotoPrime", "Prime", 125, int16_t(h - 30), 63, 16);
  } else {
    Fill(kExpand, kButtonItem, "PhotoExpand", "Expand", 58, int16_t(h - 30), 52, 16);
    Fill(kCancel, kButtonItem, "PhotoCancel", "Cancel", 125, int16_t(h - 30), 63, 16);
  }
  Fill(kCheck, kSwitchItem, "PhotoCheck", "Checking", 8, int16_t(h - 8), 102, 16);
  Fill(kDone, kButtonItem, "PhotoDone", "Done", 125, int16_t(h - 8), 63, 16);
  // In the camera form Cancel and Done take turns at one place.
  if (CameraMode()) Fill(kCancel, kButtonItem, "PhotoCancel", "Cancel", 125, int16_t(h - 8), 63, 16);
  SetColors_DialogUt(D(), nullptr);
}

void BuildBinningList() {
  DialogItem* i = Defined(kBinIndex);
  if (i == nullptr || i->Kind != kListItem) return;
  CreateMenuList_ModDialogUt(D(), kBinIndex, "");
  for (int32_t k = 0; k < BinningCount_PhotometryPgf(); ++k) {
    const char* label = BinningLabel_PhotometryPgf(k);
    AddListItem_ModDialogUt(D(), kBinIndex, label, int(strnlen(label, 7)) - 1);
  }
}

void FillFormats() {
  auto integer = [](int32_t item, double minimum, double maximum) {
    if (Defined(item) == nullptr) return;
    FillDragField_ModDialogUt(D(), item, "", 0, kInt32Value, 9, 9, 1, minimum, maximum, 1,
                              false, 0);
  };
  integer(kSegmentNo, Imaging() ? 2 : 1, 1000000);
  integer(kMaxCycles, 1, 1000000);
  integer(kRoiNo, 0, 6);
  integer(kRowsToRead, 0, 10000);
  for (int32_t n : {kStartWaitTime, kExposureTime1, kExposureTime2, kExposureTime3, kReadoutTime,
                    kCycleTime, kDeadtime})
    if (Defined(n) != nullptr)
      FillDragField_ModDialogUt(D(), n, " s", 3, kLongRealValue, 7, 6, 0, 0, kMaxReal, 1, true, 0);
  for (int32_t n : {kWavelength1, kWavelength2, kWavelength3, kResting})
    if (Defined(n) != nullptr)
      FillDragField_ModDialogUt(D(), n, "", 3, kLongRealValue, 7, 6, 0, 0, kMaxReal, 1, true, 0);
  for (int32_t n : {kSegmentNo, kMaxCycles, kRoiNo, kRowsToRead, kStartWaitTime, kExposureTime1,
                    kExposureTime2, kExposureTime3, kReadoutTime, kCycleTime, kDeadtime,
                    kWavelength1, kWavelength2, kWavelength3, kResting})
    if (DialogItem* i = Defined(n)) i->Justification = 1;
}

void Bind(int32_t item, void* variable, DialogProc execute = nullptr, DialogProc update = nullptr) {
  if (Defined(item) != nullptr) FillProcField_ModDialogUt(D(), item, variable, execute, update);
}

void FillProcs() {
  for (int32_t n = 1; n <= kItemCount; ++n) Bind(n, nullptr);
  Bind(kDone, nullptr, DoDone);
  Bind(kCancel, nullptr, DoCancel_PhotometryPgf);
  Bind(kPrime, nullptr, DoPrime);
  Bind(kCheck, &CheckingEnabled_PgfBase, EnableChecks_PgfProcs, UpdateCheck);
  Bind(kExpand, nullptr, DoExpand);
  Bind(kTruncate, nullptr, DoTruncate);
  Bind(kSegmentNo, nullptr, CheckSegmentNo);
  Bind(kAdaptMax, nullptr, DoAdaptSwitch);
  SetProcs_ModDialog(D(), D()->Procs.Help, D()->Procs.Resize, D()->Procs.Activate,
                     D()->Procs.Deactivate, D()->Procs.BeforeEvent, D()->Procs.NotProcessed,
                     Blink, D()->Procs.PrepareUpdate, CloseBox, Broadcast, MayExecute);
  SetCommandKey_ModDialogUt(D(), kDone, 2, char(13), 0, false, true);
  SetCommandKey_ModDialogUt(D(), kCancel, 2, char(27), 0, false, true);
  if (DialogItem* i = Defined(kRoiNo)) i->Enabled = false;
  if (DialogItem* i = Defined(kRowsToRead)) i->Enabled = false;
}

// The photometry form edits the channel itself.
void BindChannel() {
  Bind(kSegmentNo, &TheDASource->SegmentsPerCycle, CheckSegmentNo);
  Bind(kMaxCycles, &TheDASource->CyclesPerSweep);
  Bind(kAdaptMax, &TheDASource->AdaptLength, DoAdaptSwitch);
}

void ResetEditor() {
  InPgfExtension_PhotometryPgf = false;
  ClearRecord_ModDialogUt(D());
  for (DialogItem*& i : ItemVector_) i = nullptr;
  TheSequence = nullptr;
  TheDASource = nullptr;
  OldPhotoParams = {};
  ShowingReplaySeq = false;
  BlinkTime = 0;
  DialogHeight = 0;
}

}  // namespace editor
}  // namespace

DialogRecord& qm::photometrypgf::Dialog() { return editor::Dialog_; }
void* qm::photometrypgf::EditedChannel() { return editor::TheDASource; }

bool InitDialog_PhotometryPgf() {
  using namespace editor;
  if (D()->Open) return true;
  const SettingsRecord& s = Settings_Setup;
  const bool camera = CameraMode();
  DialogHeight = camera ? kCameraHeight : kPhotometryHeight;
  const char* title = camera ? "Imaging Parameters" : "Photometry Parameters";
  const char* idName = camera ? "ImagingWave" : "PhotometryWave";
  const int idHigh = int(std::strlen(idName)) - 1;
  int32_t left = 0, top = 0;
  ExtensionOrigin_PgfDialog(qm::pgf::kPhotometry, left, top);
  if (!InitializeRecord_ModDialogUt(D(), ItemVector_, kItemCount, true, true, title,
                                    int(std::strlen(title)) - 1, idName, idHigh, s.DialogFont,
                                    s.DialogFontSize, kItemCount, int16_t(left),
                                    int16_t(top + DialogHeight), kWidth, int16_t(DialogHeight),
                                    0)) {
    OK_Alert("Photometry Parameter dialog not initialized!");
    return false;
  }
  if (!Initialize_ModDialog(D(), 2, FillDialog, BuildBinningList, true, true, true, false, false,
                            idName, idHigh)) {
    Shutdown_ModDialog(D());
    OK_Alert("Photometry Parameter dialog not initialized!");
    return false;
  }
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  FillFormats();
  FillProcs();
  DialogPtr_ModDialog = previous;
  StoreAndAlert_ModDialog(D(), idName, idHigh);
  return true;
}

void Show_PhotometryPgf() {
  using namespace editor;
  TheSequence = GetCurrentSequence_PgfDialog();
  TheDASource = Imaging() ? CameraChannel(TheSequence) : nullptr;
  if (TheDASource == nullptr) TheDASource = GetCurrentChannel_PgfDialog();
  if (TheDASource == nullptr) {
    OK_Alert("No valid channel is selected.");
    return;
  }
  LastSelectedItem_ModDialog = 0;
  BlinkTime = 0;
  InPgfExtension_PhotometryPgf = true;
  ShowingReplaySeq = State_StimBase.ShowReplaySeq;
  OldPhotoParams = {TheDASource->CyclesPerSweep, TheDASource->SegmentsPerCycle,
                    TheDASource->RoiCount, TheDASource->AdaptLength};
  if (!InitDialog_PhotometryPgf()) {
    InPgfExtension_PhotometryPgf = false;
    return;
  }
  D()->ModalDone = false;
  D()->ModalAborted = false;
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  const bool editable = !ShowingReplaySeq;
  ShowItem(kCheck, editable);
  SetEnabled(kCheck, editable);
  CheckingEnabled_PgfBase = CheckingEnabled_PgfBase && editable && !PoolReadOnly();
  if (CameraMode()) {
    ShowItem(kDone, ShowingReplaySeq);
    ShowItem(kCancel, editable);
    for (int32_t n : {kTruncate, kPrime}) {
      ShowItem(n, editable);
      SetEnabled(n, editable);
    }
    if (!FillImagingValues()) {
      DialogPtr_ModDialog = previous;
      InPgfExtension_PhotometryPgf = false;
      OK_Alert("No valid sequence is selected.");
      return;
    }
  } else {
    ShowItem(kDone, true);
    ShowItem(kCancel, editable);
    ShowItem(kExpand, editable);
    SetEnabled(kExpand, editable);
    BindChannel();
    CheckAllowAdapt(false);
  }
  CheckAllValues_ModDialogUt(D());
  DialogPtr_ModDialog = previous;
  BringToFront_ModDialog(D());
  RedrawAll();
}

void DoCancel_PhotometryPgf() {
  using namespace editor;
  if (InPgfExtension_PhotometryPgf && TheDASource != nullptr) {
    TheDASource->CyclesPerSweep = OldPhotoParams.CyclesPerSweep;
    TheDASource->SegmentsPerCycle = OldPhotoParams.SegmentsPerCycle;
    TheDASource->RoiCount = OldPhotoParams.RoiCount;
    TheDASource->AdaptLength = OldPhotoParams.AdaptLength;
  }
  D()->ModalDone = true;
  D()->ModalAborted = true;
  InPgfExtension_PhotometryPgf = false;
  if (D()->Open) Hide_ModDialog(D());
}

void UpdateAll_PhotometryPgf() { editor::Refresh(); }

void CreateMenuLists_PhotometryPgf() {
  using namespace editor;
  if (!D()->Open) return;
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  BuildBinningList();
  CheckOneValue_ModDialogUt(D(), kBinIndex);
  DialogPtr_ModDialog = previous;
  Redraw(kBinIndex);
}

void Shutdown_PhotometryPgf() { Shutdown_ModDialog(editor::D()); }

void InitModule_PhotometryPgf() {
  editor::ResetEditor();
  qm::InstallPhotometryPgfHooks();
}
