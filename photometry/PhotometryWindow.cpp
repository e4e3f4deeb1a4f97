// The photometry window: its creation for the configured light source, its items, lists,
// formats and callbacks, Undo and defaults, the calibration pane and the camera trigger.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Alert.h"
#include "ControlLink.h"
#include "CopyToClipboard.h"
#include "DialogUt.h"
#include "Digitizer.h"
#include "Graphics.h"
#include "IOControls.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "Photometry.h"
#include "PhotometryBase.h"
#include "PhotometryPgf.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "Strings.h"
#include "TellTaleFile.h"
#include "TermIO.h"

// These are start values; Initialize_Photometry sets all three for the configured device before it
// builds the window. The height is that of the collapsed window, the zoom height that with the
// calibration pane open. They differ for device 1, with 195 and 480.
int32_t DialogWidth_Photometry = 518;
int32_t DialogHeight_Photometry = 115;
int32_t ZoomHeight_Photometry = 115;

namespace {

using namespace qm::photometry;

constexpr uint8_t kMacro = 1, kNoMacro = 0;
constexpr int32_t kSwitchEntry = 72;  // the window's byte of "WindowSwitch" ('H')
// About the largest single-precision value. It stands for "no limit" in the drag fields below,
// negated where a field may also go below zero.
constexpr double kHuge = 3.402823466385288e38;
constexpr uint8_t kLeft = 0, kCentre = 1, kRight = 2;

DialogItem* ItemVector_1[kItemCount + 1] = {};

DialogRecord* D() { return &Dialog_Photometry; }
// Settings, device and kinds are read afresh at each call, so these helpers follow a change of the
// settings, but items already laid out do not.
SettingsRecord& S() { return Settings_Setup; }
int32_t Device() { return P().Device; }
bool ImagingOn() { return S().ImagingKind > 0; }
bool PhotoOn() { return S().PhotoKind > 0; }

// One item; the rectangle given by left, top, width and height.
void FillItemField(int32_t item, uint8_t kind, const char* name, uint8_t macro,
                   const std::string& caption, int16_t left, int16_t top, int16_t width,
                   int16_t height, int16_t offset, int16_t baseline, int16_t size, uint8_t style,
                   uint8_t justification) {
  // The framework is given the bottom edge, not the top: an item at top 4 with height 16 is passed
  // 20. Layout code in this file can therefore keep thinking in top and height.
  FillItemField_ModDialogUt(D(), item, kind, name, int(std::strlen(name)), macro,
                            caption.c_str(), int(caption.size()), left, int16_t(top + height),
                            width, height, offset, baseline, size, style, justification, false,
                            0xFFFF, 0xFFFF, 0xFFFF);
}

void Text(int32_t item, const char* name, const std::string& caption, int16_t l, int16_t t,
          int16_t w, int16_t h, int16_t offset, int16_t baseline, uint8_t justification,
          int16_t size = 12, uint8_t style = 0) {
  FillItemField(item, kTextItem, name, kNoMacro, caption, l, t, w, h, offset, baseline, size,
                style, justification);
}

void Drag(int32_t item, const char* name, int16_t l, int16_t t, int16_t w, int16_t h,
          int16_t offset, int16_t baseline, int16_t size = 12, uint8_t style = 0) {
  FillItemField(item, kDragItem, name, kMacro, "", l, t, w, h, offset, baseline, size, style,
                kCentre);
}

void Button(int32_t item, const char* name, const std::string& caption, int16_t l, int16_t t,
            int16_t w, int16_t h, int16_t offset, int16_t baseline, int16_t size = 12,
            uint8_t style = 0) {
  FillItemField(item, kButtonItem, name, kMacro, caption, l, t, w, h, offset, baseline, size,
                style, kCentre);
}

void List(int32_t item, const char* name, uint8_t macro, int16_t l, int16_t t, int16_t w,
          int16_t h, int16_t offset, int16_t baseline, uint8_t justification) {
  FillItemField(item, kListItem, name, macro, "", l, t, w, h, offset, baseline, 12, 0,
                justification);
}

// ---- field formats --------------------------------------------------------------------------

void DefaultDragField(int32_t item, double minimum, int16_t digits) {
  // The minimum is the caller's choice: with -kHuge a field takes negative values too, as the
  // slope and the offset need. The digit count is passed for both format arguments.
  FillDragField_ModDialogUt(D(), item, "", 2, kLongRealValue, digits, digits, 0, minimum,
                            kHuge, 1, true, 0);
}

void DefaultWavelengthField(int32_t item) {
  // The unit text comes from the parameters, so the field shows whatever unit is set there. The
  // 8-byte buffer holds 7 characters and the terminator. The limits of 250 to 800 are fixed and do
  // not follow the unit.
  char unit[8] = "";
  Assign_Strings(unit, 7, P().Unit, int(sizeof P().Unit) - 1);
  FillDragField_ModDialogUt(D(), item, unit, 7, 0, kLongRealValue, 7, 0, 1, 250, 800, 1, false,
                            0);
}

void DefaultVoltField(int32_t item) {
  FillDragField_ModDialogUt(D(), item, "V", 1, kLongRealValue, 9, 2, 0.001, -10.24, 10.24, 1,
                            false, 0);
}

void PositionField(int32_t item, double maximum, uint8_t type) {
  // Positions run from 0 to the maximum. The type must be that of the bound variable: the filter
  // position and the speed are 16-bit integers, while Resting is a long real that devices 1 and 4
  // use for a wavelength.
  FillDragField_ModDialogUt(D(), item, "", 0, type, 7, 0, 1, 0, maximum, 1, false, 0);
}

void Bind(int32_t item, void* variable, DialogProc execute, DialogProc update = nullptr) {
  // The variable is untyped here, so nothing checks that it fits the format given to the item;
  // change the two together. A null execute means that an edit is just stored and used later.
  FillProcField_ModDialogUt(D(), item, variable, execute, update);
}

// ---- the window's procedures ----------------------------------------------------------------

void SetPane(int32_t rider) {
  // The riders are laid out for device 1 alone, so other devices leave at once; that lets
  // Initialize_Photometry call this for each device. Both riders lose their style before the
  // chosen one gets it, which keeps one of them marked.
  if (Device() != 1) return;
  for (int32_t r : {kShowCalib, kHideCalib})
    if (DialogItem* i = Item(r)) i->Style = 0;
  if (DialogItem* i = Item(rider)) i->Style = 1;
  SetActivePane_ModDialog(D(), rider);
}

void SetPaneAndWindowSize(int32_t rider) {
  // Opening the pane sets height and width, for device 1 to 480 and 518. Closing sets the height
  // to 195 and passes -1 for the width, as for the position. The resizing is done for any device;
  // just the pane change is limited to device 1.
  if (rider == kShowCalib)
    SetWindowPos_ModDialog(D(), -1, -1, ZoomHeight_Photometry, DialogWidth_Photometry);
  else
    SetWindowPos_ModDialog(D(), -1, -1, DialogHeight_Photometry, -1);
  SetPane(rider);
}

// The list is bound to this same byte of WindowSwitch, so the entry picked is read back from the
// settings instead of being passed in.
void SwitchToWindow() { qm::Switcher.listSwitch(S().WindowSwitch[kSwitchEntry]); }

void UpdateWindow() {
  // Clears the scan area and draws its frame again, without redrawing a curve. The item is absent
  // for devices without a calibration pane and may be hidden, hence the check ahead of the
  // viewport.
  DialogItem* i = Item(kScanWindow);
  if (i == nullptr || !i->Visible) return;
  if (GraphWindow w = ScanViewport()) {
    ClearWindow_Graphics(w);
    FrameWindow_Graphics(w, D()->GraphWin, 1, 1);
  }
}

void Activate() { DisableEditMenu_CopyToClipboard(); }
// Leaving the window puts the light source to its resting setting, as Done and shutdown do.
void HandleDeactivate() { SetResting_Photometry(); }

void BeforeEvent(KeyCode&, uint8_t&, ModifierSet&) {
  // Runs ahead of each event and serves as the poll for the live AD values. It does nothing while
  // a list is being selected from, nor before the time in NextDisplayAD_Photometry is reached.
  if (SelectingFromList_ModDialog()) return;
  if (GetTime_RealTime() >= NextDisplayAD_Photometry) ReadAndDisplayAD_Photometry(false);
}

bool HideDialog(int32_t) {
  // Hiding the window counts as Done: the present parameters become the state that Undo returns
  // to.
  HandleDone_Photometry();
  return true;
}

bool Broadcast(int32_t message) { return BroadcastCall_Photometry(message); }

// ---- items ----------------------------------------------------------------------------------

void FillDialog() {
  // Runs as a callback of Initialize_ModDialog. Which items exist depends on the device and on the
  // imaging and photometry kinds, so code elsewhere must expect an item to be missing and go
  // through Item, SetVisible or SetEnabled.
  const int32_t dev = Device();
  // Ratio constants and backgrounds.
  Text(kRmaxH, "RmaxH", "R-max", 4, 4, 90, 16, 2, 12, kLeft);
  Drag(kRmax, "Rmax", 94, 4, 75, 16, 3, 12);
  Text(kRminH, "RminH", "R-min", 175, 4, 90, 16, 2, 12, kLeft);
  Drag(kRmin, "Rmin", 265, 4, 75, 16, 3, 12);
  Text(kKdH, "KdH", "Kd * Sf", 346, 4, 90, 16, 2, 12, kLeft);
  Drag(kKd, "Kd", 436, 4, 75, 16, 3, 12);
  Text(kBackground1H, "Background1H", "Background1", 4, 22, 90, 16, 2, 12, kLeft);
  Drag(kBackground1, "Background1", 94, 22, 75, 16, 3, 12);
  Text(kBackground2H, "Background2H", "Background2", 175, 22, 90, 16, 2, 12, kLeft);
  Drag(kBackground2, "Background2", 265, 22, 75, 16, 3, 12);
  Text(kBackground3H, "Background3H", "Background3", 346, 22, 90, 16, 2, 12, kLeft);
  Drag(kBackground3, "Background3", 436, 22, 75, 16, 3, 12);
  if (dev != 5) {
    Text(kDeadTimeH, "DeadTimeH", "Dead Time", 4, 40, 90, 16, 2, 12, kLeft);
    Drag(kDeadTime, "DeadTime", 94, 40, 75, 16, 3, 12);
  }
  if (ImagingOn()) {
    // This text is also the frame around the two check boxes: it spans y 42 to 73 and they lie at
    // y 58 to 72. Moving one means moving the others.
    Text(kCreateH, "CreateH", "Virtual Traces to create:", 255, 42, 259, 31, 13, 13, kLeft, 10, 1);
    FillItemField(kCreateRatio, kCheckBoxItem, "CreateRatio", kMacro, "Ratio", 265, 58, 48, 14, 3,
                  11, 10, 0, kLeft);
    FillItemField(kCreateCa, kCheckBoxItem, "CreateCa", kMacro, "Ca", 315, 58, 48, 14, 3, 11, 10,
                  0, kLeft);
    Button(kReloadROI, "ReloadROI", "Compute Traces of Marked Targets: All", 256, 75, 194, 16, 3,
           12, 10);
    Button(kCompute, "Compute", "Ratio + Ca", 455, 75, 56, 16, 3, 12, 10);
    Button(kImagingHisto, "ImagingHisto", "Compute Histograms of Marked Targets", 256, 93, 258,
           16, 3, 12, 10);
  } else {
    Button(kCompute, "Compute", "Compute Traces of Marked Targets", 265, 41, 250, 16, 3, 12, 10);
  }
  // A backdrop from y 61 to 146 for the Undo, resting, AD and excitation rows. The lowest
  // excitation fields end at 118 + 22 = 140, which leaves 6 below them.
  FillItemField(kADBack, kTextItem, "ADBack", kMacro, "", 4, 61, 510, 85, 49, 14, 12, 0, kLeft);
  Button(kUndo, "Undo", "Undo", 9, 65, 47, 18, 39, 13);
  Button(kDefaults, "Defaults", "Set Defaults", 60, 65, 90, 18, 39, 13);
  if (ImagingOn()) {
    Text(kCameraTriggerH, "CameraTriggerH", "Camera Trigger", 4, 90, 188, 23, 4, 15, kLeft);
    List(kCameraTrigger, "CameraTrigger", kMacro, 129, 93, 67, 16, 4, 12, kCentre);
  }
  Text(kRestingWLH, "RestingWLH", "Resting Wavelength", 4, 124, 122, 16, 6, 12, kLeft);
  Drag(kResting, "Resting", 129, 124, 55, 16, 1, 12);
  Button(kSetRest, "SetRest", "Set", 192, 124, 36, 16, 1, 12);
  if (PhotoOn()) {
    Text(kAdc1Text, "Adc1Text", "Emit-1", 240, 67, 65, 16, 12, 12, kRight);
    List(kAdc1Signal, "Adc1Signal", kMacro, 300, 67, 47, 16, 12, 12, kCentre);
    FillItemField(kAdc1Value, kFramedNumberItem, "Adc1Value", kNoMacro, "", 350, 64, 80, 22, 13,
                  18, 18, 1, kCentre);
    Text(kAdc2Text, "Adc2Text", "Emit-2", 240, 94, 65, 16, 12, 12, kRight);
    List(kAdc2Signal, "Adc2Signal", kMacro, 300, 94, 47, 16, 12, 12, kCentre);
    FillItemField(kAdc2Value, kFramedNumberItem, "Adc2Value", kNoMacro, "", 350, 91, 80, 22, 13,
                  18, 18, 1, kCentre);
  }
  // This row ends at 148 + 16 = 164, within the default height of 170 for devices 2 and 3, but out
  // of view at the default of 115 used when no device has a layout of its own.
  List(kShutterType, "ShutterType", kMacro, 4, 148, 140, 16, 1, 12, kCentre);
  FillItemField(kShutterOpen, kSwitchItem, "ShutterOpen", kMacro, "Shutter Open", 149, 148, 100,
                16, 1, 12, 12, 0, kCentre);
  // Devices 1 and 4 share this row; they differ in the justification of its label. Devices 2 and 3
  // have a position field in the same place.
  auto excitation = [&](uint8_t justification) {
    Text(kDacText, "DacText", "Excit.", 240, 121, 65, 16, 12, 12, justification);
    List(kDacFilter, "DacFilter", kMacro, 300, 121, 47, 16, 12, 12, kCentre);
    Drag(kFilterDac, "FilterDac", 350, 118, 80, 22, 13, 18, 18, 1);
    Drag(kWavelength, "Wavelength", 431, 118, 80, 22, 4, 18, 18, 1);
  };
  if (dev == 1) {
    excitation(kRight);
    FillItemField(kHideCalib, kPaneItem, "HideCalib", kMacro, "Hide", 4, 176, 44, 18, 0, 0, 12, 0,
                  kCentre);
    FillItemField(kShowCalib, kPaneItem, "ShowCalib", kMacro, "Show Calibration", 44, 176, 112,
                  18, 0, 0, 12, 0, kCentre);
    // The pane height depends on DialogHeight_Photometry, so that must already be set for the
    // device: 195 - 194 gives 1. The width 519 is one more than the window's 518.
    for (int32_t rider : {kHideCalib, kShowCalib})
      FillPaneRect_ModDialogUt(D(), rider, -1, 519, int16_t(DialogHeight_Photometry - 194));
    // From here to the angle field the items lie at y 195 or below, outside the collapsed height
    // of 195. The last row ends at 458 + 16 = 474, inside the open height of 480; a further row
    // needs a larger ZoomHeight_Photometry.
    Text(kLamdaBack, "LamdaBack", "Wavelength Calibration", 4, 195, 510, 67, 14, 16, kLeft);
    List(kCalibMode, "CalibMode", kNoMacro, 160, 202, 140, 16, 12, 12, kLeft);
    Text(kMinVoltH, "MinVoltH", "from", 10, 227, 37, 16, 2, 12, kLeft);
    Drag(kMinVolt, "MinVolt", 50, 227, 57, 16, 3, 12);
    Text(kMaxVoltH, "MaxVoltH", "to", 110, 227, 27, 16, 6, 12, kLeft);
    Drag(kMaxVolt, "MaxVolt", 130, 227, 57, 16, 6, 12);
    Button(kComputeFactors, "ComputeFactors", "Compute Factors", 200, 226, 115, 18, 7, 13, 12, 1);
    Text(kLamda1H, "Lamda1H", "wavelength   -  lower  -      volt", 8, 248, 245, 39, 23, 12,
         kLeft, 12, 1);
    Drag(kLamda1, "Lamda1", 14, 265, 77, 16, 16, 12);
    Button(kScan1, "Scan1", "Scan", 110, 264, 47, 18, 8, 13);
    Drag(kVolt1, "Volt1", 170, 265, 77, 16, 17, 12);
    Text(kLamda2H, "Lamda2H", "wavelength   -  upper  -      volt", 266, 248, 245, 39, 23, 12,
         kLeft, 12, 1);
    Drag(kLamda2, "Lamda2", 272, 265, 77, 16, 16, 12);
    Button(kScan2, "Scan2", "Scan", 368, 264, 47, 18, 8, 13);
    Drag(kVolt2, "Volt2", 428, 265, 77, 16, 20, 12);
    FillItemField(kScanWindow, kGWindowItem, "ScanWindow", kNoMacro, "", 4, 293, 510, 123, 3, 29,
                  12, 0, kLeft);
    Text(kWaveToVBack, "WaveToVBack", "Wavelength to Volts", 4, 419, 252, 59, 59, 14, kLeft);
    Text(kFSlopeH, "FSlopeH", "Slope", 8, 441, 87, 16, 26, 12, kLeft);
    Drag(kFSlope, "FSlope", 8, 458, 87, 16, 6, 12);
    Text(kFOffsetH, "FOffsetH", "Offset", 101, 441, 87, 16, 23, 12, kLeft);
    Drag(kFOffset, "FOffset", 101, 458, 87, 16, 6, 12);
    Text(kDegOffsH, "DegOffsH", std::string("Angle ") + char(0xA7), 194, 441, 57, 16, 4, 12,
         kLeft);
    Drag(kDegOffs, "DegOffs", 194, 458, 57, 16, 21, 12);
  } else if (dev == 4) {
    excitation(kLeft);
    // Device 4 has no calibration pane, so the conversion fields are always laid out in the main
    // window. The frame ends at 169 + 59 = 228, within this device's height of 230.
    Text(kWaveToVBack, "WaveToVBack", "Wavelength to Volts", 4, 169, 252, 59, 59, 14, kCentre);
    Text(kFSlopeH, "FSlopeH", "Volts/nm", 8, 191, 119, 16, 26, 12, kCentre);
    Drag(kFSlope, "FSlope", 8, 208, 119, 16, 6, 12);
    Text(kFOffsetH, "FOffsetH", "Wavelength at 0V", 133, 191, 119, 16, 23, 12, kCentre);
    Drag(kFOffset, "FOffset", 133, 208, 119, 16, 6, 12);
  } else if (dev == 2 || dev == 3) {
    // Filter devices are set by position number, not by wavelength and voltage, so the excitation
    // row is left out. The speed field is for device 3 alone.
    Text(kFilterPosH, "FilterPosH", "Position", 240, 124, 65, 16, 4, 12, kRight);
    Drag(kFilterPos, "FilterPos", 315, 124, 60, 16, 1, 12);
    if (dev == 3) {
      Text(kSpeedH, "SpeedH", "Speed", 380, 124, 60, 16, 4, 12, kRight);
      Drag(kSpeed, "Speed", 445, 124, 60, 16, 1, 12);
    }
  }
  // Out of sight until icon configuration or macro recording brings it forward.
  if (dev == 5)
    FillItemField(kWindowSwitch, kListItem, "WindowSwitch", kMacro, "", -143, 148, 139, 16, 0, 0,
                  12, 0, kLeft);
  else
    FillItemField(kWindowSwitch, kListItem, "WindowSwitch", kMacro, "", -509, 42, 139, 16, 0, 0,
                  12, 0, kLeft);
  SetPaneRange_ModDialogUt(D(), 2, 1, 23);
  SetGroupRange_ModDialogUt(D(), 2, 1, 23);
  SetColors_DialogUt(D(), nullptr);
  UpdateDialog_Photometry();
}

void AddEntries(int32_t item, std::initializer_list<const char*> entries) {
  for (const char* e : entries) AddListItem_ModDialogUt(D(), item, e, int(std::strlen(e)));
}

void Numbered(int32_t item, const char* stem, int32_t count) {
  // Numbering starts at 0, so in a list filled by this first, the entry's index is the channel
  // number: "AD-0" is entry 0 and "AD-15" entry 15.
  for (int32_t k = 0; k < count; ++k) {
    const std::string e = stem + std::to_string(k);
    AddListItem_ModDialogUt(D(), item, e.c_str(), int(e.size()));
  }
}

void CreateMenus() {
  // The order of entries is part of the stored parameters, because a list stores the index picked.
  // Calibration mode 0, the first entry, is what UpdateDialog_Photometry tests to show the angle
  // field, and shutter type 0 is what hides the shutter switch.
  CreateMenuList_ModDialogUt(D(), kCalibMode, "");
  AddEntries(kCalibMode, {"Polychrom I - IV", "Polychrom V (linear)"});
  CreateMenuList_ModDialogUt(D(), kShutterType, "");
  AddEntries(kShutterType, {"No Shutter", "Shutter Controller", "Digital-out 7"});
  CreateMenuList_ModDialogUt(D(), kAdc1Signal, "");
  Numbered(kAdc1Signal, "AD-", 16);
  CreateMenuList_ModDialogUt(D(), kAdc2Signal, "");
  Numbered(kAdc2Signal, "AD-", 16);
  // After 16 AD channels (0 to 15) the separator is entry 16 and "off" is entry 17, the value
  // FillProcs compares Adc2Signal with.
  AddEntries(kAdc2Signal, {"-", "off"});
  CreateMenuList_ModDialogUt(D(), kDacFilter, "");
  Numbered(kDacFilter, "DA-", 8);
  CreateMenuList_ModDialogUt(D(), kCameraTrigger, "");
  Numbered(kCameraTrigger, "DA-", 8);
  // Devices 2 and 3 use the digital port for the filter, so their list is given the DA channels
  // alone, without digital lines.
  if (Device() != 2 && Device() != 3) {
    AddEntries(kCameraTrigger, {"-", "off", "-"});
    // With DA-0 to DA-7 as entries 0 to 7, "-" is 8, "off" 9 and the second "-" 10, which is
    // disabled here. Dig-0 is thus entry 11 and Dig-15 entry 26; ChangeCameraTrigger_Photometry
    // relies on 11 being the first digital line.
    EnableItemInList_ModDialogUt(D(), kCameraTrigger, 10, false);
    Numbered(kCameraTrigger, "Dig-", 16);
  }
  qm::Switcher.createMenuList(D(), kWindowSwitch);
}

void FillProcs() {
  // The items are bound to addresses inside this record, so it has to stay in place while the
  // window exists. Undo therefore assigns into it rather than replacing it. Formats and bindings
  // need the items that FillDialog made.
  PhotoParams& p = P();
  Bind(kUndo, nullptr, HandleUndo_Photometry);
  Bind(kDefaults, nullptr, SetDefaults_Photometry);
  const int32_t dev = Device();
  // Both of these devices turn a wavelength into a voltage, so they share the slope, offset,
  // wavelength and volt formats. Devices 2 and 3 get position formats further down.
  if (dev == 4 || dev == 1) {
    DefaultDragField(kFSlope, -kHuge, 11);
    DefaultDragField(kFOffset, -kHuge, 11);
    DefaultWavelengthField(kWavelength);
    DefaultWavelengthField(kResting);
    DefaultVoltField(kFilterDac);
  }
  if (dev == 4) {
    Bind(kWavelength, &p.WaveLength0, SetWavelength_Photometry, UpdateWavelength_Photometry);
    // A changed slope or offset alters the relation between wavelength and voltage, so these two
    // fields run the show procedure, where the wavelength field itself runs the set procedure.
    Bind(kFSlope, &p.FSlope, ShowWavelength_Photometry, UpdateWavelength_Photometry);
    Bind(kFOffset, &p.FOffset, ShowWavelength_Photometry, UpdateWavelength_Photometry);
    Bind(kFilterDac, &FilterDacVolts_Photometry, SetFilterDac_Photometry,
         ShowFilterDac_Photometry);
    // The list works on the low byte of DacFilter; the channel numbers 0 to 7 fit into it.
    Bind(kDacFilter, LowByteAdr_ModDialogUt(&p.DacFilter, 1), ChangeFilterDac_Photometry);
  } else if (dev == 2 || dev == 3) {
    PositionField(kFilterPos, 15, kInt16Value);
    // The same Resting variable holds a filter position here, 0 to 15, instead of a wavelength,
    // but remains a long real.
    PositionField(kResting, 15, kLongRealValue);
    Bind(kFilterPos, &p.FilterPos, SetSpeedAndFilterPos_Photometry, ShowFilterPos_Photometry);
    if (dev == 3) {
      PositionField(kSpeed, 7, kInt16Value);
      // Speed and position run the same procedure, so a change of either one passes through the
      // code that handles both.
      Bind(kSpeed, &p.Speed, SetSpeedAndFilterPos_Photometry);
    }
    SetDigMode_IOControls(false);
  } else if (dev == 1) {
    for (int32_t i : {kLamda1, kLamda2}) DefaultWavelengthField(i);
    for (int32_t i : {kVolt1, kVolt2, kMinVolt, kMaxVolt}) DefaultVoltField(i);
    FillDragField_ModDialogUt(D(), kDegOffs, "\xA1", 0, kLongRealValue, 7, 0, 1, -90, 90, 1,
                              false, 0);
    Bind(kScan1, nullptr, DoScan1_Photometry);
    Bind(kComputeFactors, nullptr, ComputeFactors_Photometry);
    Bind(kScan2, nullptr, DoScan2_Photometry);
    Bind(kScanWindow, nullptr, nullptr, UpdateWindow);
    Bind(kDegOffs, &p.DegreeOffset, ShowWavelength_Photometry, UpdateWavelength_Photometry);
    Bind(kWavelength, &p.WaveLength0, SetWavelength_Photometry, UpdateWavelength_Photometry);
    Bind(kFSlope, &p.FSlope, ShowWavelength_Photometry, UpdateWavelength_Photometry);
    Bind(kFOffset, &p.FOffset, ShowWavelength_Photometry, UpdateWavelength_Photometry);
    Bind(kFilterDac, &FilterDacVolts_Photometry, SetFilterDac_Photometry,
         ShowFilterDac_Photometry);
    Bind(kDacFilter, LowByteAdr_ModDialogUt(&p.DacFilter, 1), ChangeFilterDac_Photometry);
    Bind(kCalibMode, &p.CalibrationMode, ChangeCalibMode_Photometry);
    if (GraphWindow w = ScanViewport()) {
      if (DialogItem* i = Item(kScanWindow)) {
        // The background is taken from the item, so that clearing the scan area leaves it in the
        // dialog's own colour.
        SetRGBForeColor_Graphics(w, Black_Graphics);
        SetRGBBackColor_Graphics(w, i->Background);
      }
      SetScaling_Graphics(w, 0, 0, 1, 1);
      // The integer scaling covers the whole signed 16-bit range, -32768 to 32767, so a raw sample
      // of that size fits without conversion. The real scaling before it runs from 0 to 1 on both
      // axes.
      SetScalingInt_Graphics(w, 0, -32768, 1, 32767);
    }
    // The scan limits and calibration points have no procedure: editing them stores a value and
    // moves no output.
    Bind(kVolt1, &p.Volt1, nullptr);
    Bind(kVolt2, &p.Volt2, nullptr);
    Bind(kMinVolt, &p.MinVolt, nullptr);
    Bind(kMaxVolt, &p.MaxVolt, nullptr);
    Bind(kLamda1, &p.WaveLength1, nullptr);
    Bind(kLamda2, &p.WaveLength2, nullptr);
  }
  // From here on the bindings are made for each device, including items that FillDialog lays out
  // just for some settings, such as the AD fields that need PhotoKind.
  DefaultVoltField(kAdc1Value);
  DefaultVoltField(kAdc2Value);
  Bind(kSetRest, nullptr, SetResting_Photometry);
  Bind(kResting, &p.Resting, DoSetResting_Photometry);
  Bind(kAdc1Signal, LowByteAdr_ModDialogUt(&p.Adc1Signal, 1), nullptr);
  Bind(kAdc2Signal, LowByteAdr_ModDialogUt(&p.Adc2Signal, 1), ActivateAdc2_Photometry);
  Bind(kAdc1Value, &Adc1Value_Photometry, nullptr);
  Bind(kAdc2Value, &Adc2Value_Photometry, nullptr);
  // 17 is the "off" entry of the second AD list. This sets the state at opening; later changes of
  // the list run ActivateAdc2_Photometry.
  SetEnabled(kAdc2Value, p.Adc2Signal != 17);
  Bind(kCameraTrigger, LowByteAdr_ModDialogUt(&p.CameraTrigger, 1),
       ChangeCameraTrigger_Photometry);
  FillDragField_ModDialogUt(D(), kDeadTime, " s", 3, kLongRealValue, 7, 6, 5e-6, 0, kHuge, 1,
                            true, 0);
  // The loop relies on the item numbers from kRmax to kBackground3 forming one run of value
  // fields. An item of another kind numbered in between would be given this drag format as well.
  for (int32_t i = kRmax; i <= kBackground3; ++i) DefaultDragField(i, -kHuge, 9);
  Bind(kDeadTime, &p.DeadTime, nullptr);
  Bind(kRmax, &p.Rmax, nullptr);
  Bind(kRmin, &p.Rmin, nullptr);
  Bind(kKd, &p.Kd, nullptr);
  Bind(kBackground1, &p.Background1, nullptr);
  Bind(kBackground2, &p.Background2, nullptr);
  Bind(kBackground3, &p.Background3, nullptr);
  Bind(kCreateRatio, &p.CreateRatio, nullptr);
  Bind(kCreateCa, &p.CreateCa, nullptr);
  Bind(kCompute, nullptr, RecomputeMarked_Photometry);
  Bind(kReloadROI, nullptr, ReloadROI_Photometry);
  Bind(kImagingHisto, nullptr, GetHistograms_Photometry);
  Bind(kShutterType, &p.Shutter, SetShutterType_Photometry);
  Bind(kShutterOpen, &ShutterOpen_Photometry, SetShutter_Photometry);
  Bind(kShowCalib, nullptr, ShowCalibration_Photometry);
  Bind(kHideCalib, nullptr, HideCalibration_Photometry);
  Bind(kWindowSwitch, &S().WindowSwitch[kSwitchEntry], SwitchToWindow);
  // With shutter type 0 there is nothing to switch, so the switch is hidden at opening.
  SetVisible(kShutterOpen, p.Shutter != 0);
  if (DialogItem* i = Item(kWindowSwitch)) i->ClickExecutes = true;
  // With imaging on device 1 the first emission channel is hidden. The second one stays as it is.
  if (ImagingOn() && dev == 1)
    for (int32_t i : {kAdc1Value, kAdc1Signal, kAdc1Text}) SetVisible(i, false);
  const DialogCallbacks& c = D()->Procs;
  // SetProcs_ModDialog takes the whole set of callbacks at once. Those not replaced here are
  // handed back from the record, since passing nullptr in their place would ask for none.
  SetProcs_ModDialog(D(), c.Help, c.Resize, Activate, HandleDeactivate, BeforeEvent,
                     c.NotProcessed, c.AfterEvent, c.PrepareUpdate, HideDialog, Broadcast,
                     c.ExecuteCheck);
}

bool NamedTellTale(const char* name, double& value) {
  // Returns false, with value untouched, when no first line can be read. A line that is not a
  // number gives 0, as atof does, and still counts as found.
  char line[257] = "";
  if (!FirstLine_TellTaleFile(name, int(std::strlen(name)), line, 256)) return false;
  value = std::atof(line);
  return true;
}

}  // namespace

// ---- shared with the device procedures ------------------------------------------------------

bool qm::photometry::WindowOpen() { return D()->Open; }
bool qm::photometry::WindowShown() { return D()->Open && D()->Shown; }
DialogItem* qm::photometry::Item(int32_t n) {
  // Gives nullptr as long as the record is neither open nor filled with items, so the device
  // procedures can ask for items before the window is built. Callers have to check the result.
  return D()->Open || D()->ItemCount > 0 ? qm::dialog::ItemOf(D(), n) : nullptr;
}
void qm::photometry::Redraw(int32_t item) {
  // Does nothing while the window is closed or hidden.
  if (WindowShown()) UpdateItem_ModDialog(D(), item);
}
void qm::photometry::SetVisible(int32_t item, bool visible) {
  // Sets the flag without drawing; the caller redraws when the window is already on screen. A
  // missing item is ignored, and the same holds for SetEnabled.
  if (DialogItem* i = Item(item)) i->Visible = visible;
}
void qm::photometry::SetEnabled(int32_t item, bool enabled) {
  if (DialogItem* i = Item(item)) i->Enabled = enabled;
}
GraphWindow qm::photometry::ScanViewport() {
  // Prefers the onscreen viewport and falls back to the offscreen one. The result is nullptr
  // without a scan item, so callers test it before drawing.
  DialogItem* i = Item(kScanWindow);
  if (i == nullptr || i->Kind != kGWindowItem) return nullptr;
  return i->KindPart.OnscreenWindow ? i->KindPart.OnscreenWindow : i->KindPart.OffscreenWindow;
}

// ---- exported -------------------------------------------------------------------------------

void GetTitle_Photometry() {
  // Imaging wins when both kinds are set. The neutral title remains for a window opened on account
  // of Pemvar alone.
  const char* title = ImagingOn() ? "Imaging" : PhotoOn() ? "Photometry" : "Photometry/Imaging";
  Assign_Strings(Title_Photometry, 31, title, int(std::strlen(title)));
}

void UpdateDialog_Photometry() {
  // The angle offset applies to calibration mode 0, so its label and field are shown in that mode
  // and hidden in the other. FillDialog calls this before the window is shown, when just the
  // visibility is set and no drawing takes place.
  const bool grating = P().CalibrationMode == 0;
  SetVisible(kDegOffsH, grating);
  SetVisible(kDegOffs, grating);
  if (WindowShown()) Update_ModDialog(D());
}

void UpdateChannelLists_Photometry() {
  if (!D()->Open) return;
  UpdateAdcMenu_DialogUt(D(), kAdc1Signal, false, true, 0);
  UpdateAdcMenu_DialogUt(D(), kAdc2Signal, false, true, 0);
  UpdateDacMenu_DialogUt(D(), kDacFilter, false, true, false, false, false, 0);
  UpdateDacMenu_DialogUt(D(), kCameraTrigger, false, true, false, true, false, 0);
  // The cleaning covers the first AD list and the filter DA list. The other two are left out; they
  // are the ones whose entries go beyond the channels, such as "off".
  CleanAdcMenu_DialogUt(D(), kAdc1Signal);
  CleanDacMenu_DialogUt(D(), kDacFilter, true);
}

bool Initialize_Photometry(bool resetSize) {
  // True also means "nothing to do": the window is open already, or neither imaging, photometry
  // nor Pemvar is configured. A caller that needs the window must ask WindowOpen.
  if (D()->Open) return true;
  SettingsRecord& s = S();
  if (!(s.ImagingKind > 0 || s.PhotoKind > 0 || s.Pemvar)) return true;
  double level = 0;
  if (NamedTellTale("ImagingDebug.On", level)) {
    // The mere presence of the entry turns debugging on. 2 and 3 select those modes and any other
    // content gives 1: "2.4" rounds to 2, while "0", "7" or plain text end up as 1.
    const long n = std::lround(level);
    DebugMode_Photometry = n == 2 ? 2 : n == 3 ? 3 : 1;
  }
  GetTitle_Photometry();
  PhotoParams& p = P();
  // A version of 0 or less marks parameters that were not set up yet. They get neutral values,
  // R-max 1, R-min 0 and Kd 1, before the window's fields are bound to them.
  if (p.Version <= 0) {
    p.DeadTime = 0.002;
    p.Rmax = 1;
    p.Rmin = 0;
    p.Kd = 1;
    p.Background1 = p.Background2 = p.Background3 = 0;
    p.CreateW1 = p.CreateW2 = p.CreateW3 = true;
    p.CreateRatio = p.CreateCa = false;
  }
  ZoomHeight_Photometry = 0;
  DialogWidth_Photometry = 518;
  std::string suffix;
  switch (p.Device) {
    case 1:
      suffix = ":  TILL Photonics / Cairn OptoScan";
      DialogHeight_Photometry = 195;
      ZoomHeight_Photometry = 480;
      break;
    case 2: suffix = ":  DG-4 / DG-5"; DialogHeight_Photometry = ZoomHeight_Photometry = 170; break;
    case 3: suffix = ":  Lambda-10"; DialogHeight_Photometry = ZoomHeight_Photometry = 170; break;
    case 4: suffix = ":  pti DeltaRAM"; DialogHeight_Photometry = ZoomHeight_Photometry = 230; break;
    default: DialogHeight_Photometry = ZoomHeight_Photometry = 115; break;
  }
  std::string title = std::string(Title_Photometry) + suffix;
  // The window title is held to 79 characters; the shorter Title_Photometry without the device is
  // used as the dialog's name.
  if (title.size() > 79) title.resize(79);
  // A stored size of 0 or less counts as not set and is replaced by the device's default. This has
  // to follow the choice of the device heights above.
  if (resetSize || s.PhotoHeight <= 0) s.PhotoHeight = int16_t(DialogHeight_Photometry);
  if (resetSize || s.PhotoWidth <= 0) s.PhotoWidth = int16_t(DialogWidth_Photometry);
  const std::string name = Title_Photometry;
  // The position is given as left and bottom, so the height is added to the stored top: top 100
  // and height 115 give 215. On failure the current dialog pointer has not been changed yet and
  // needs no restoring.
  if (!InitializeRecord_ModDialogUt(D(), ItemVector_1, kItemCount, true, true, title.c_str(),
                                    int(title.size()), name.c_str(), int(name.size()),
                                    s.DialogFont, s.DialogFontSize, kItemCount, s.PhotoLeft,
                                    int16_t(s.PhotoTop + s.PhotoHeight), s.PhotoWidth,
                                    s.PhotoHeight, 900)) {
    const std::string m = name + " dialog could not be created!";
    OK_Alert(m.c_str(), int(m.size()));
    return false;
  }
  // The window is made the framework's current dialog while it is built. Every way out from here
  // has to put the previous one back, the failure path included, or later dialog calls would work
  // on the wrong window.
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  if (!Initialize_ModDialog(D(), 1, FillDialog, CreateMenus, true, true, false, false, false,
                            "H")) {
    DialogPtr_ModDialog = previous;
    const std::string m = name + " dialog could not be initialized!";
    OK_Alert(m.c_str(), int(m.size()));
    return false;
  }
  SetMaxZoom_ModDialogUt(D(), s.PhotoLeft, s.PhotoTop, s.PhotoWidth,
                         int16_t(ZoomHeight_Photometry), true, false);
  // The procedures are filled in after Initialize_ModDialog, which runs FillDialog and CreateMenus
  // and so provides the items and lists they refer to. The channel lists are refreshed after that,
  // as this needs the window open.
  FillProcs();
  UpdateChannelLists_Photometry();
  SetPaneOwner_ModDialogUt(D(), 1, kHideCalib);
  SetPaneOwner_ModDialogUt(D(), 2, kShowCalib);
  // The window starts with the calibration closed. Owners are set first, so that the pane chosen
  // here has its rider.
  SetPane(kHideCalib);
  DialogPtr_ModDialog = previous;
  // The menu entry is renamed if the frame installed a hook and the window has an entry; a
  // negative index means none.
  if (qm::PhotometryFrame.renameTarget && WindowMenuIndex_Photometry >= 0)
    qm::PhotometryFrame.renameTarget(WindowMenuIndex_Photometry, Title_Photometry);
  // No alert is given here, because InitDialog_PhotometryPgf reports its own failure.
  if (!InitDialog_PhotometryPgf()) return false;
  // Without a device the window is built but not shown, whatever PhotoShow says, and the outputs
  // below are left alone.
  if (p.Device != 0 && s.PhotoShow) Show_ModDialog(D());
  if (D()->Shown) Update_ModDialog(D());
  if (p.Device != 0) {
    (void)InitFilterDac_Photometry();
    SetResting_Photometry();
  }
  StoreAndAlert_ModDialog(D(), name.c_str(), int(name.size()) - 1);  // as "<Title>.dia"
  return true;
}

void ShowCalibration_Photometry() {
  SetPaneAndWindowSize(kShowCalib);
  if (WindowShown()) Update_ModDialog(D());
}

void HideCalibration_Photometry() {
  SetPaneAndWindowSize(kHideCalib);
  if (WindowShown()) Update_ModDialog(D());
}

void HandleDone_Photometry() {
  // Done takes the present parameters as the new state for Undo, so a later Undo goes back to this
  // moment and not to the opening of the window. The light source is set to rest after the window
  // is hidden.
  OldParams_Photometry = P();
  D()->ModalDone = true;
  D()->ModalAborted = false;
  Hide_ModDialog(D());
  SetResting_Photometry();
}

void HandleUndo_Photometry() {
  // The record is overwritten in place, behind the items bound to it, so the values have to be
  // checked and redrawn afterwards. The filter DA is then set up again for the restored
  // parameters, and the resting setting follows if that succeeds.
  P() = OldParams_Photometry;
  CheckAllValues_ModDialogUt(D());
  UpdateValues_ModDialog(D());
  if (InitFilterDac_Photometry()) SetResting_Photometry();
}

void SetDefaults_Photometry() {
  // The device is kept and the other parameters start again from its defaults.
  // OldParams_Photometry is not written here, so Undo can still bring back the parameters of the
  // last Done.
  InitParams_Photometry(P(), P().Device);
  CheckAllValues_ModDialogUt(D());
  UpdateValues_ModDialog(D());
}

void ChangeCameraTrigger_Photometry() {
  // The procedure is also called while the user is still moving through the list; acting then
  // would raise alerts for entries merely passed over. By the time of the checks the new choice is
  // already in CameraTrigger.
  if (GetSelectionMode_ModDialog() == kStillSelecting) return;
  PhotoParams& p = P();
  SettingsRecord& s = S();
  bool conflict = false;
  auto alert = [](const std::string& m) { OK_Alert(m.c_str(), int(m.size())); };
  if (p.CameraTrigger == s.HoldOut) {
    conflict = true;
    alert(" ## Camera Trigger already used for Stim-DAC ## ");
  }
  // This clash is settled in favour of the camera: the test trigger is switched off and the choice
  // is not counted as a conflict.
  if (s.TestTrigMode == 1 && s.TestTrigChannel == p.CameraTrigger) {
    alert(" ## Camera Trigger used for Trigger-DAC, Trigger-DAC deactivated ## ");
    s.TestTrigMode = 0;
  }
  if (p.Device == 1 || p.Device == 4) {
    if (p.CameraTrigger == p.DacFilter) {
      conflict = true;
      alert(" ## Camera Trigger conflicts with DAC used for Monochromator ## ");
    }
  } else if (p.Device == 2 || p.Device == 3) {
    // 11 is the list index of Dig-0, so this catches the digital lines, which the filter devices
    // occupy themselves.
    if (p.CameraTrigger >= 11) {
      conflict = true;
      alert(" ## " + std::string(Title_Photometry) + ": Digital port used for Filter device ## ");
    }
  }
  // On a conflict the list goes back to its earlier entry. This is done once, after all checks, so
  // the user sees each reason first.
  if (conflict) {
    RestoreLastValue_ModDialog(D());
  } else if (p.CameraTrigger >= 0 && p.CameraTrigger <= 7) {
    // A DA channel used as trigger gets factor 1 and offset 0, so that no scaling left from
    // another use alters the pulse. The range test keeps "off" (9) and the digital lines (from 11)
    // from being used as an index into Dac.
    IO_Digitizer.Dac[p.CameraTrigger].Factor = 1.0;
    IO_Digitizer.Dac[p.CameraTrigger].Offset = 0.0;
  }
}

bool BroadcastCall_Photometry(int32_t message) {
  // Closed windows answer true, as do unknown messages, so this window never stops a broadcast. As
  // in Initialize_Photometry, the current dialog pointer is switched for the work and put back
  // afterwards.
  if (!D()->Open) return true;
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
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
      // Messages 5 and 6 bring the window-switch list forward and put it away again; FillDialog
      // parks it at a negative left position. Message 5 redraws just the list, message 6 the whole
      // window.
      MoveHideIcon_DialogUt(kWindowSwitch, true);
      Redraw(kWindowSwitch);
      break;
    case 6:
      MoveHideIcon_DialogUt(kWindowSwitch, false);
      Update_ModDialog(D());
      break;
    default: break;
  }
  DialogPtr_ModDialog = previous;
  return true;
}

void Shutdown_Photometry() {
  // The light source is set to rest while the window still exists, then the window is closed. The
  // temporary buffer is released in either case, since it does not depend on the window being
  // open.
  if (D()->Open) {
    SetResting_Photometry();
    Shutdown_ModDialog(D());
  }
  DeleteTempBuffer_Photometry();
}
