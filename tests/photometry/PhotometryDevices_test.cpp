// The light source and the photometry window on a simulated ITC-18 with a simulated light
// source on its lines: conversions, filter-wheel words, the shutter, the protocol event, the
// monochromator calibration, the window's forms and sizes, its lists and Undo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Alert.h"
#include "Amplifier.h"
#include "ChannelExtensions.h"
#include "DialogTestRig.h"
#include "HoldWindow.h"
#include "Digitizer.h"
#include "IOControls.h"
#include "ITC.h"
#include "ITCBase.h"
#include "MacroItem.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "Photometry.h"
#include "ProtTree.h"
#include "SettingsRecord.h"
#include "SetupProcs.h"
#include "SimClock.h"
#include "SimItcDevices.h"
#include "SimLightSource.h"
#include "StateRecord.h"
#include "StimBase.h"
#include "TermIO.h"
#include "ZorvAmpInit.h"

namespace {

namespace qp = qm::platform;

// Indexes into Dialog_Photometry.Items. They are handed to Item, Choose and Execute_ModDialog, so
// each value has to match the slot its item has in the window, and their order here means nothing.
enum : int32_t {
  kScanWindow = 1, kDegOffs = 2, kCameraTrigger = 29, kAdc2Value = 34, kAdc2Signal = 35,
  kDeadTime = 42, kShutterType = 52, kShutterOpen = 53, kShowCalib = 24, kHideCalib = 25,
  kUndo = 26, kDefaults = 27, kCalibMode = 21
};

// ---- conversions without a board --------------------------------------------------------

class PhotometryConversionTest : public ::testing::Test {
 protected:
  // The copy is taken before the module is initialised, so TearDown puts back the settings as they
  // stood before the test.
  void SetUp() override {
    saved_ = Settings_Setup;
    InitModule_Photometry();
  }
  void TearDown() override { Settings_Setup = saved_; }
  SettingsRecord saved_;
};

TEST_F(PhotometryConversionTest, WavelengthToOutputByDevice) {
  // p refers to the live parameters, not to a copy: each field changed below takes effect in the
  // next conversion call.
  PhotoParams& p = Params_Photometry();
  InitParams_Photometry(p, 1);
  EXPECT_NEAR(WavelengthToVolts_Photometry(380), -4.452, 5e-4);
  EXPECT_NEAR(WavelengthToVolts_Photometry(505), 2.549, 5e-4);
  EXPECT_NEAR(VoltsToWavelength_Photometry(WavelengthToVolts_Photometry(430)), 430, 1e-9);
  // Beyond the grating's range the voltage stays defined and within the limits.
  for (double lambda : {2000.0, -2000.0, 1e300}) {
    const double v = WavelengthToVolts_Photometry(lambda);
    EXPECT_TRUE(std::isfinite(v)) << lambda;
    EXPECT_GE(v, p.MinVolt);
    EXPECT_LE(v, p.MaxVolt);
  }
  // In this mode the law is linear, with FSlope in nm per volt. 2000 nm would need 2000 / 100 = 20
  // V and is held at 10 V, and 10 V converts back to 10 * 100 = 1000 nm. A wavelength beyond the
  // limits therefore does not survive the round trip.
  p.CalibrationMode = 1;
  p.FOffset = 0;
  p.FSlope = 100;
  EXPECT_DOUBLE_EQ(WavelengthToVolts_Photometry(2000), 10);
  EXPECT_DOUBLE_EQ(VoltsToWavelength_Photometry(10), 1000);

  InitParams_Photometry(p, 4);
  EXPECT_NEAR(WavelengthToVolts_Photometry(380), 1.49898, 1e-9);
  EXPECT_NEAR(VoltsToWavelength_Photometry(1.49898), 380, 1e-9);
  // For these two devices both conversions hand the number through unchanged, and there is no
  // resting position, so its value reads as 0.
  for (int device : {0, 5}) {
    InitParams_Photometry(p, device);
    EXPECT_DOUBLE_EQ(WavelengthToVolts_Photometry(380), 380);
    EXPECT_DOUBLE_EQ(VoltsToWavelength_Photometry(2.5), 2.5);
    EXPECT_FALSE(HasResting_Photometry());
    EXPECT_DOUBLE_EQ(GetResting_Photometry(), 0);
  }
}

TEST_F(PhotometryConversionTest, FilterWheelWordsKeepTheOtherBits) {
  PhotoParams& p = Params_Photometry();
  InitParams_Photometry(p, 3);
  p.Speed = 5;
  // Speed 5 and position 3 fill the low byte as 0x53, speed in the upper four bits and position in
  // the lower four, while the high byte 0xFF stays. The state is a signed 16-bit value, yet the
  // word is expected back as the positive number 0xFF53.
  DigitalOutState_ITCBase = int16_t(0xFF00);
  EXPECT_EQ(SutterPosToBits_Photometry(3), 0xFF53);
  InitParams_Photometry(p, 2);
  DigitalOutState_ITCBase = 0x00F0;
  // Just the low four bits belong to the position here: 18 is 0x12, which leaves 2, and the 0xF0
  // already on the lines is kept.
  EXPECT_EQ(SutterPosToBits_Photometry(18), 0x00F2);
  // This fixture's TearDown restores the settings only, so the digital word has to be cleared here
  // or it would carry over into later tests.
  DigitalOutState_ITCBase = 0;
}

// The wavelength unit goes to the vavar-generator editor's wavelength rows.
TEST_F(PhotometryConversionTest, UnitReachesTheEditor) {
  InitParams_Photometry(Params_Photometry(), 1);
  // The array has one byte more than the length passed, for the terminator, and starts as "x" so
  // that a call that writes nothing fails the comparison.
  char unit[17] = "x";
  qm::ChannelExtensions.photoUnit(unit, 16);
  EXPECT_STREQ(unit, " nm");
}

// ---- on the simulated board ---------------------------------------------------------------

class PhotometryRigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The globals are saved before anything below overwrites them; TearDown relies on these
    // copies.
    savedSettings_ = Settings_Setup;
    savedState_ = State_StimBase;
    savedDigitizer_ = IO_Digitizer;
    savedKind_ = ProgramKind_StimBase;
    rig_.emplace();
    qp::ResetSimItcDevices();
    clock_.SetAutoStep(20000);
    qp::SetSimItcClock(&clock_);
    // An empty wait function replaces the real one, so waits asked of the amplifier code cost the
    // test no time.
    qm::SetAmplifierWait([](double) {});
    ProgramKind_StimBase = BoardOnlyKind_StimBase;
    InitSettings_SetupProcs(false);
    InitAdcAndDac_SetupProcs(false);
    State_StimBase = StateRecord{};
    // This has to follow the line above, which resets the whole state record and would wipe the
    // flag.
    State_StimBase.ShowAlerts = true;
    qm::ConsoleAlertLines().clear();
    qm::ResetAlertScript();
    InitModule_Photometry();
  }
  void TearDown() override {
    // Choose leaves this global at kSelectionFinished, so it is put back for whatever test comes
    // next.
    ActiveSelectionMode_ModDialogTools = kSelectionNone;
    // The window and the light source are shut down while the board is still there; the board
    // follows, and the dialog rig goes last.
    Shutdown_Photometry();
    InitModule_Photometry();
    Shutdown_ITC();
    qp::ResetSimItcDevices();
    // The simulated board holds a pointer to clock_, a member that dies with the fixture, so it
    // must be detached here.
    qp::SetSimItcClock(nullptr);
    qm::SetAmplifierWait(nullptr);
    Settings_Setup = savedSettings_;
    State_StimBase = savedState_;
    IO_Digitizer = savedDigitizer_;
    ProgramKind_StimBase = savedKind_;
    DigitalOutState_ITCBase = 0;
    rig_.reset();
  }

  // The ITC-18 with a light source of that kind on its lines, and photometry configured for
  // the same device.
  void Start(int32_t device, int32_t shutter = 0) {
    // The source is wired to DA channel 1, the channel on which the tests below expect photometry
    // to put its wavelength voltage.
    qp::SimLightSourceConfig c;
    c.Device = device;
    c.ShutterKind = shutter;
    c.DacChannel = 1;
    c.Emission1 = 1;
    light_ = std::make_shared<qp::SimLightSource>(c);
    qp::SimItcConfig board = qp::GetSimItcConfig(qp::SimItcKind::Itc18);
    board.ModelCellOn = false;
    // The board and the test share the source: the board drives its lines, and the test reads
    // through light_ what arrived there.
    board.Lines = light_;
    qp::SetSimItcConfig(qp::SimItcKind::Itc18, board);
    SettingsRecord& s = Settings_Setup;
    s.ADBoard = ITC18_ITCBase;
    s.ADBoardNo = 0;
    SetInitSettings_Amplifier();
    ASSERT_TRUE(InitializeHardware_Amplifier(true, false));
    ASSERT_EQ(Status_ITC(), 1);
    EnableITC_Amplifier = true;
    // A holding output on channel 1 would clash with the photometry DAC, as DacConflictsAreRefused
    // shows; 0 keeps it out of the way.
    s.HoldOut = 0;
    s.PhotoKind = int8_t(device);
    InitParams_Photometry(Params_Photometry(), device);
    // Dead time and shutter are set after InitParams_Photometry, which would otherwise replace
    // them with the device's defaults.
    Params_Photometry().DeadTime = 0;
    Params_Photometry().Shutter = uint8_t(shutter);
  }
  // Opens the window for the configured device.
  void Open() {
    SettingsRecord& s = Settings_Setup;
    s.PhotoLeft = 60;
    s.PhotoTop = 98;
    s.PhotoShow = true;
    s.DialogFont = 0;
    s.DialogFontSize = 12;
    ASSERT_TRUE(Initialize_Photometry(true));
    ASSERT_TRUE(Dialog_Photometry.Open);
  }
  static DialogItem* Item(int32_t n) {
    // ItemCount is itself a valid index, and item 0 is the one that carries the window's title.
    // The result is null while the window has no items or when n lies beyond the last; a negative
    // n is not caught.
    return Dialog_Photometry.Items && n <= Dialog_Photometry.ItemCount ? Dialog_Photometry.Items[n]
                                                                       : nullptr;
  }
  // A user's choice, as a click reaches the item: the value it held kept for an undo, the
  // new value, the item's procedure.
  static void Choose(int32_t item, uint8_t value) {
    StoreItemValue_ModDialog(&Dialog_Photometry, item, Dialog_Photometry.LastAction, false);
    MacroItem m{};
    m.ItemNumber = int16_t(item);
    // Only the first byte of the zeroed value is filled, so this helper suits settings that fit in
    // one byte.
    m.Value.Bytes[0] = value;
    ActiveSelectionMode_ModDialogTools = kSelectionFinished;
    PlaybackItem_ModDialog(&Dialog_Photometry, m, true);
  }
  static void Size(int32_t& top, int32_t& left, int32_t& height, int32_t& width) {
    GetWindowPos_ModDialog(&Dialog_Photometry, top, left, height, width);
  }

  // Optional, so that SetUp can build it after the globals are saved and TearDown can destroy it
  // after the modules are shut down.
  std::optional<qm::test::DialogTestRig> rig_;
  qp::ManualSimClock clock_;
  std::shared_ptr<qp::SimLightSource> light_;
  SettingsRecord savedSettings_;
  StateRecord savedState_;
  IODigitizer savedDigitizer_;
  uint8_t savedKind_ = 0;
};

// The same 0xFF53 as in the conversion test, this time sent to the lines and decoded again by the
// simulated source into position 3 and speed 5.
TEST_F(PhotometryRigTest, FilterWheelPositionAndSpeedReachTheSource) {
  Start(3);
  Params_Photometry().Speed = 5;
  Params_Photometry().FilterPos = 3;
  DigitalOutState_ITCBase = int16_t(0xFF00);
  SetSpeedAndFilterPos_Photometry();
  EXPECT_EQ(light_->Word(), 0xFF53);
  EXPECT_EQ(light_->FilterPosition(), 3);
  EXPECT_EQ(light_->SpeedBits(), 5);
  EXPECT_DOUBLE_EQ(light_->Wavelength(), qp::SimLightSource::FilterWavelength(3));
}

TEST_F(PhotometryRigTest, MonochromatorFollowsTheWavelengthAndTheDyeAnswers) {
  Start(1);
  PhotoParams& p = Params_Photometry();
  p.WaveLength0 = 340;
  SetWavelength_Photometry();
  EXPECT_NEAR(light_->DacVolts(), WavelengthToVolts_Photometry(340), 1e-3);
  // The source's own law, calibrated as the defaults assume, excites near 340 nm.
  EXPECT_NEAR(light_->Wavelength(), 340, 1.0);
  // The reading at 340 nm serves as the reference, so the test needs no absolute level: at 480 nm
  // the signal has to fall below half of it.
  const double at340 = ReadAdcReal_ITC(2);
  p.WaveLength0 = 480;
  SetWavelength_Photometry();
  EXPECT_LT(ReadAdcReal_ITC(2), at340 * 0.5);
}

TEST_F(PhotometryRigTest, ProtocolEventThatOpensAndClosesLeavesTheShutterClosed) {
  Start(2, 2);
  PhotometryParams e{};
  e.ShutterOpen = 1;
  e.ShutterClose = 1;
  // A filter device takes the wavelength as a position, and 4.4 ends at position 4. The value
  // counts together with its WavelengthGiven flag.
  e.Wavelength = 4.4;
  e.WavelengthGiven = 1;
  ExecuteEvent_Photometry(e);
  EXPECT_FALSE(light_->ShutterOpen());
  EXPECT_EQ(light_->FilterPosition(), 4);
  // A fresh record drops the close and wavelength flags of the first event. That the shutter now
  // opens also proves that it was closed above by the event and not for want of a working shutter.
  e = PhotometryParams{};
  e.ShutterOpen = 1;
  ExecuteEvent_Photometry(e);
  EXPECT_TRUE(light_->ShutterOpen());
  // Going to the resting position closes the shutter again.
  e = PhotometryParams{};
  // The one value 1 is both the position moved to and, through SetRest, the new stored resting
  // position.
  e.Rest = 1;
  e.RestGiven = 1;
  e.SetRest = 1;
  ExecuteEvent_Photometry(e);
  EXPECT_FALSE(light_->ShutterOpen());
  EXPECT_EQ(light_->FilterPosition(), 1);
  EXPECT_DOUBLE_EQ(Params_Photometry().Resting, 1);
}

// The window shows what the light source's line carries, whoever moved it (a series, the I/O
// controls, a protocol's DA event), as soon as the program's main loop comes by; a calibration
// scan and a photometry event leave the line where the window says it is.
TEST_F(PhotometryRigTest, TheWindowShowsTheWavelengthTheLineCarries) {
  Start(1);
  // Set before the window opens, because opening drives the line to the resting wavelength, as the
  // check after it shows.
  Params_Photometry().Resting = 280;
  Open();
  EXPECT_NEAR(light_->DacVolts(), WavelengthToVolts_Photometry(280), 2e-3);
  // Three views have to agree: the voltage the module remembers, the wavelength in its parameters,
  // and what the source itself makes of the line.
  auto shows = [&](double nm, const char* when) {
    EXPECT_NEAR(FilterDacVolts_Photometry, light_->DacVolts(), 2e-3) << when;
    EXPECT_NEAR(Params_Photometry().WaveLength0, nm, 0.5) << when;
    EXPECT_NEAR(light_->Wavelength(), nm, 1.0) << when;
  };
  // The I/O controls move the line without going through photometry, so the window's values catch
  // up only in the periodic task.
  SetDac_IOControls(1, WavelengthToVolts_Photometry(380));
  PeriodicTask_Photometry();
  shows(380, "moved from outside");
  // No periodic task runs between the scan and the check, so the scan itself has to put the line
  // back. The event below is checked in the same way.
  DoScan1_Photometry();
  shows(380, "after a scan");
  PhotometryParams e{};
  e.Wavelength = 340;
  e.WavelengthGiven = 1;
  ExecuteEvent_Photometry(e);
  shows(340, "after an event");
}

TEST_F(PhotometryRigTest, TheFilterWheelWindowShowsThePositionTheWordCarries) {
  Start(2);
  Open();
  SetDigs_IOControls(SutterPosToBits_Photometry(6));
  PeriodicTask_Photometry();
  EXPECT_EQ(light_->FilterPosition(), 6);
  EXPECT_EQ(Params_Photometry().FilterPos, 6);
}

// The two scans find the calibration line wherever it is, and the factors computed from them
// map both calibration wavelengths onto the voltages found.
TEST_F(PhotometryRigTest, CalibrationScansFindTheLine) {
  Start(1);
  PhotoParams& p = Params_Photometry();
  // Limits wider than the scan can use; the first scan is expected to cut them to -10 and 10 V.
  p.MinVolt = -15;
  p.MaxVolt = 15;
  light_->SetLineVolts(-3.0);
  DoScan1_Photometry();
  EXPECT_DOUBLE_EQ(p.MinVolt, -10);
  EXPECT_DOUBLE_EQ(p.MaxVolt, 10);
  // A scan step is about 20 / 398 = 0.05 V, so the tolerance allows a little over two steps.
  EXPECT_NEAR(p.Volt1, -3.0, 0.11);
  // rfind with start 0 can match only at the very beginning, which makes this a test for the
  // prefix.
  EXPECT_EQ(std::string(ScanText_Photometry).rfind("max at:", 0), 0u) << ScanText_Photometry;
  light_->SetLineVolts(4.0);
  DoScan2_Photometry();
  EXPECT_NEAR(p.Volt2, 4.0, 0.11);
  // Needs the results of both scans, since the two pairs of wavelength and voltage together fix
  // the conversion.
  ComputeFactors_Photometry();
  EXPECT_NEAR(WavelengthToVolts_Photometry(p.WaveLength1), p.Volt1, 1e-9);
  EXPECT_NEAR(WavelengthToVolts_Photometry(p.WaveLength2), p.Volt2, 1e-9);
  // Equal voltages: the factors stay and the user is told.
  const double slope = p.FSlope;
  // Two wavelengths at one voltage define no slope, so the old factors must survive.
  p.Volt2 = p.Volt1;
  ComputeFactors_Photometry();
  EXPECT_DOUBLE_EQ(p.FSlope, slope);
  ASSERT_FALSE(qm::ConsoleAlertLines().empty());
}

TEST_F(PhotometryRigTest, BoardlessScanFindsItsOwnPeak) {
  InitParams_Photometry(Params_Photometry(), 1);
  // Start is not called in this test, so no board is initialised and the scan has to supply its
  // own data.
  ASSERT_EQ(Status_ITC(), 0);
  // 99 lies outside the scan range, so a call that leaves v untouched is noticed.
  double v = 99;
  GetMaximum_Photometry(1, v);
  // The peak sits at step 300 of a scan from -10 V in steps of 20 / 398 V: -10 + 15.0754 = 5.0754
  // V, shown rounded to three decimals in the text below.
  EXPECT_NEAR(v, -10 + 300 * 20.0 / 398, 1e-9);
  EXPECT_EQ(std::string(ScanText_Photometry), "max at:   5.075 V");
}

TEST_F(PhotometryRigTest, DacConflictsAreRefused) {
  Start(1);
  Settings_Setup.HoldOut = 1;
  // The alerts begin with the window's title, which is filled in by hand because this test never
  // opens the window.
  Assign_Strings(Title_Photometry, "Photometry");
  EXPECT_FALSE(InitFilterDac_Photometry());
  // The first conflict is removed, so the second refusal can come from the trigger channel alone.
  Settings_Setup.HoldOut = 0;
  Settings_Setup.TestTrigMode = 1;
  Settings_Setup.TestTrigChannel = 1;
  EXPECT_FALSE(InitFilterDac_Photometry());
  const std::vector<std::string> expected = {" ## Photometry-DAC used for Stim-DAC ## ",
                                             " ## Photometry-DAC used for Trigger-DAC ## "};
  EXPECT_EQ(qm::ConsoleAlertLines(), expected);
}

// ---- the window ---------------------------------------------------------------------------

TEST_F(PhotometryRigTest, MonochromatorWindowShowsAndHidesItsCalibration) {
  Start(1);
  Open();
  EXPECT_STREQ(Title_Photometry, "Photometry");
  int32_t top = 0, left = 0, height = 0, width = 0;
  Size(top, left, height, width);
  EXPECT_EQ(height, 195);
  EXPECT_EQ(width, 518);
  const int32_t top0 = top, left0 = left;
  qm::test::HoldWindowForEyes();
  ASSERT_NE(Item(kShowCalib), nullptr);
  Execute_ModDialog(&Dialog_Photometry, kShowCalib);
  // -4.452 V is where the default calibration puts 380 nm, so the scan should find the line at
  // that voltage.
  light_->SetLineVolts(-4.452);
  Execute_ModDialog(&Dialog_Photometry, 5);  // Scan
  EXPECT_NEAR(Params_Photometry().Volt1, -4.452, 0.11);
  qm::test::HoldWindowForEyes();
  Size(top, left, height, width);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(width, 518);
  // The styles of the two buttons swap with the form shown: Show has 1 and Hide has 0 while the
  // calibration is visible.
  EXPECT_EQ(Item(kShowCalib)->Style, 1);
  EXPECT_EQ(Item(kHideCalib)->Style, 0);
  // -1 leaves a value as it is, so only the width changes. Hiding the calibration must then bring
  // back the height of 195 but keep the user's width of 600 and the window's position.
  SetWindowPos_ModDialog(&Dialog_Photometry, -1, -1, -1, 600);
  Execute_ModDialog(&Dialog_Photometry, kHideCalib);
  Size(top, left, height, width);
  EXPECT_EQ(height, 195);
  EXPECT_EQ(width, 600);
  EXPECT_EQ(top, top0);
  EXPECT_EQ(left, left0);
  // The angle is shown for the grating law only.
  EXPECT_TRUE(Item(kDegOffs)->Visible);
  Choose(kCalibMode, 1);
  EXPECT_EQ(Params_Photometry().CalibrationMode, 1);
  EXPECT_FALSE(Item(kDegOffs)->Visible);
}

TEST_F(PhotometryRigTest, WindowFormsByConfiguration) {
  // The device decides the height and the speed item, while the photometry and imaging kinds
  // decide the emission and camera items. Device 3 with both kinds set shows all three groups.
  struct Case {
    int device, photo, imaging;
    const char* title;
    int height;
    bool emission, camera, speed;
  };
  const Case cases[] = {
      {1, 1, 0, "Photometry:  TILL Photonics / Cairn OptoScan", 195, true, false, false},
      {2, 1, 0, "Photometry:  DG-4 / DG-5", 170, true, false, false},
      {3, 1, 1, "Imaging:  Lambda-10", 170, true, true, true},
      {4, 0, 1, "Imaging:  pti DeltaRAM", 230, false, true, false},
      {5, 1, 0, "Photometry", 115, true, false, false},
  };
  for (const Case& c : cases) {
    Settings_Setup.PhotoKind = int8_t(c.photo);
    Settings_Setup.ImagingKind = int8_t(c.imaging);
    InitParams_Photometry(Params_Photometry(), c.device);
    Params_Photometry().DeadTime = 0;
    Open();
    EXPECT_STREQ(Item(0)->Text, c.title) << c.device;
    int32_t top = 0, left = 0, height = 0, width = 0;
    Size(top, left, height, width);
    EXPECT_EQ(height, c.height) << c.device;
    // An item that a form leaves out keeps its slot and is marked kNotKnownItem, so its Kind is
    // tested rather than a null pointer.
    EXPECT_EQ(Item(31)->Kind != kNotKnownItem, c.emission) << c.device;
    EXPECT_EQ(Item(kCameraTrigger)->Kind != kNotKnownItem, c.camera) << c.device;
    EXPECT_EQ(Item(55)->Kind != kNotKnownItem, c.speed) << c.device;
    EXPECT_EQ(Item(kDeadTime)->Kind != kNotKnownItem, c.device != 5) << c.device;
    // Closes this form so that the next Open builds the window anew for the next device.
    Shutdown_Photometry();
  }
}

TEST_F(PhotometryRigTest, CameraTriggerConflictsAlertAndRestore) {
  Start(1);
  Settings_Setup.ImagingKind = 1;
  Settings_Setup.PhotoKind = 0;
  Open();
  // Holding output and monochromator are both put on channel 1, so the single choice of channel 1
  // below must raise both alerts, in this order, and leave the trigger at 11.
  Settings_Setup.HoldOut = 1;
  Params_Photometry().DacFilter = 1;
  ASSERT_EQ(Params_Photometry().CameraTrigger, 11);
  qm::AlertsShown().clear();
  Choose(kCameraTrigger, 1);
  const std::vector<std::string> expected = {
      " ## Camera Trigger already used for Stim-DAC ## ",
      " ## Camera Trigger conflicts with DAC used for Monochromator ## "};
  EXPECT_EQ(qm::AlertsShown(), expected);
  EXPECT_EQ(Params_Photometry().CameraTrigger, 11);
  // A free DA channel is taken, with plain scaling.
  IO_Digitizer.Dac[3].Factor = 5;
  qm::AlertsShown().clear();
  Choose(kCameraTrigger, 3);
  EXPECT_TRUE(qm::AlertsShown().empty());
  EXPECT_EQ(Params_Photometry().CameraTrigger, 3);
  EXPECT_DOUBLE_EQ(IO_Digitizer.Dac[3].Factor, 1.0);
}

TEST_F(PhotometryRigTest, ItemsStoreTheirSettings) {
  Start(2, 2);
  Open();
  // "off" stores 17 and disables the second value; an AD entry enables it again.
  Choose(kAdc2Signal, 17);
  EXPECT_EQ(Params_Photometry().Adc2Signal, 17);
  EXPECT_FALSE(Item(kAdc2Value)->Enabled);
  Choose(kAdc2Signal, 2);
  EXPECT_EQ(Params_Photometry().Adc2Signal, 2);
  EXPECT_TRUE(Item(kAdc2Value)->Enabled);
  // The first drag of a 2 ms dead time moves it by a tenth.
  Params_Photometry().DeadTime = 0.002;
  DialogRecord* const previous = DialogPtr_ModDialog;
  // The increment procedure works on the current dialog, so the photometry window is made current
  // for the call and the previous one restored afterwards.
  DialogPtr_ModDialog = &Dialog_Photometry;
  int32_t accumulator = 0;
  // A movement of exactly one step's worth of pixels, with nothing accumulated before: 0.002 s
  // grows by a tenth to 0.0022 s.
  IncrementItemValue_57(kDeadTime, accumulator, Item(kDeadTime)->KindPart.Drag.PixelsPerStep);
  DialogPtr_ModDialog = previous;
  EXPECT_NEAR(Params_Photometry().DeadTime, 0.0022, 1e-12);
  // Changing the shutter kind closes the shutter through the old kind first.
  OpenShutter_Photometry();
  ASSERT_TRUE(light_->ShutterOpen());
  // Emptying the record makes front() below the first word sent by the change of kind, which has
  // to be the closing one of the old kind.
  light_->ClearOutputs();
  Choose(kShutterType, 1);
  EXPECT_EQ(Params_Photometry().Shutter, 1);
  const std::vector<qp::SimLightOutput> out = light_->Outputs();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(int(out.front().Value) & 128, 0);
  EXPECT_NE(int(out.front().Value), 172);
  // Kind 0 leaves no shutter to operate, so the item that opens it is hidden.
  Choose(kShutterType, 0);
  EXPECT_FALSE(Item(kShutterOpen)->Visible);
}

TEST_F(PhotometryRigTest, UndoReturnsToTheLastClosing) {
  Start(1);
  Open();
  // Closing the window records this 4 as the state Undo goes back to. The later 9 is never
  // recorded: Defaults replaces it with 1, and Undo returns 4, not 9.
  Params_Photometry().Kd = 4;
  HandleDone_Photometry();  // the close box
  EXPECT_TRUE(Dialog_Photometry.ModalDone);
  EXPECT_FALSE(Dialog_Photometry.ModalAborted);
  Params_Photometry().Kd = 9;
  Execute_ModDialog(&Dialog_Photometry, kDefaults);
  EXPECT_DOUBLE_EQ(Params_Photometry().Kd, 1);
  Execute_ModDialog(&Dialog_Photometry, kUndo);
  EXPECT_DOUBLE_EQ(Params_Photometry().Kd, 4);
}

}  // namespace
