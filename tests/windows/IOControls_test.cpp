// The I/O control window on the simulated ITC-18: its layout, the DA items and the exported DA
// operations with a channel factor other than 1, the digital outputs and the looped-back input,
// the refusals while acquiring, what a refresh redraws, the rebuild, the serial row on a
// simulated device, the solution lists, and its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Alert.h"
#include "Amplifier.h"
#include "DialogTestRig.h"
#include "DrawPort.h"
#include "Events.h"
#include "IOControls.h"
#include "Lookups.h"
#include "ITC.h"
#include "ITCBase.h"
#include "MacroItem.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "PictureCompare.h"
#include "SerialDialog.h"
#include "SerialPort.h"
#include "SetupProcs.h"
#include "SettingsRecord.h"
#include "SimClock.h"
#include "SimItcDevices.h"
#include "SimSerialDevice.h"
#include "SolutionRig.h"
#include "StimBase.h"
#include "TermIO.h"
#include "ZorvAmpInit.h"

namespace {

namespace qp = qm::platform;

enum : int32_t {
  kSerial = 1, kSerialConfig, kSerialSend, kSerialH, kDigClear, kDigBitsOUT, kDigWordOUT, kDigIN,
  kDigMode, kDigLabel, kDigOutH, kDigInH, kDac0 = 13, kDacsH = 21, kAD0 = 22, kADH = 38,
  kValue1 = 39, kValueH1 = 71, kValuesH = 104, kSolAmpl, kIntSolList, kExtSolList, kIntSol,
  kIntSolH, kExtSol, kExtSolH, kCurrentGain = 112, kUser1 = 146, kTemperature = 170,
  kWindowSwitch = 190
};

DialogItem* Item(int32_t n) {
  return Dialog_IOControls.Items != nullptr && n <= Dialog_IOControls.ItemCount
             ? Dialog_IOControls.Items[n]
             : nullptr;
}
bool Present(int32_t n) {
  const DialogItem* i = Item(n);
  return i != nullptr && i->Kind != kNotKnownItem && i->Visible;
}
// The user's actions, through the framework as a click or a macro reaches the item: the
// refusal first, then the value, then the item's procedure.
void Play(int32_t item, const std::function<void(MacroItem&)>& set) {
  MacroItem m{};
  m.ItemNumber = int16_t(item);
  set(m);
  PlaybackItem_ModDialog(&Dialog_IOControls, m, true);
}
void Drag(int32_t item, double value) {
  Play(item, [&](MacroItem& m) { m.Value.LReal = value; });
}
void Boxes(int32_t item, uint16_t set) {
  Play(item, [&](MacroItem& m) { m.Value.Words[0] = set; });
}
int16_t Bottom(int32_t n) { return Item(n)->ItemRect.bottom; }
int16_t Left(int32_t n) { return Item(n)->ItemRect.left; }
std::string Console() { return qm::console_record::Text(); }
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The window on the simulated ITC-18 (4 DA, 8 AD channels), patch-clamp program, every digital
// section and the DA and AD channels shown, five protocol values, two user parameters.
class IOControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSettings_ = Settings_Setup;
    savedState_ = State_StimBase;
    savedDigitizer_ = IO_Digitizer;
    savedKind_ = ProgramKind_StimBase;
    rig_.emplace();
    qp::ResetSimItcDevices();
    clock_.SetAutoStep(20000);
    qp::SetSimItcClock(&clock_);
    qm::SetAmplifierWait([](double) {});
    ProgramKind_StimBase = BoardOnlyKind_StimBase;
    InitSettings_SetupProcs(false);
    InitAdcAndDac_SetupProcs(false);
    State_StimBase = StateRecord{};
    State_StimBase.ShowAlerts = true;
    SettingsRecord& s = Settings_Setup;
    s.ADBoard = ITC18_ITCBase;
    s.ADBoardNo = 0;
    SetInitSettings_Amplifier();
    ASSERT_TRUE(InitializeHardware_Amplifier(true, false));
    ASSERT_EQ(Status_ITC(), 1);
    EnableITC_Amplifier = true;
    ProgramKind_StimBase = PatchClampKind_StimBase;
    for (ParamDescriptor& p : s.AdcTheo) p.Shown = false;
    for (ParamDescriptor* p :
         {&s.IGain, &s.CSlow, &s.RSeries, &s.GLeak, &s.CellPotential, &s.Temperature, &s.RsValue,
          &s.PipettePressure, &s.RMSNoise, &s.PipetteResistance, &s.SealResistance, &s.Bandwidth,
          &s.LockInExtPhase, &s.UserParam1, &s.UserParam2, &s.UserParam3, &s.UserParam4,
          &s.UserParam5, &s.UserParam6, &s.UserParam7, &s.UserParam8, &s.UserParam9,
          &s.UserParam10})
      p->Shown = false;
    s.ShowDigIn = s.ShowDigOut = s.ShowDacs = true;
    s.ShowAdcs = 0x00FF;
    s.ShownValues = 5;
    s.SerialOn = 0;
    s.ShowSol = 0;
    s.IOParamShow = true;
    s.IOParamLeft = 30;
    s.IOParamTop = 40;
    s.DialogFont = 0;
    s.DialogFontSize = 10;
    s.OneDigBit = false;
    s.UserParam1.Shown = true;
    s.UserParam1.Source = 3;
    s.UserParam2.Shown = true;
    s.UserParam2.Source = 16;
    Assign_Strings(s.UserParam1.Name, "Bath");
    Assign_Strings(s.UserParam2.Name, "Flow");
    qm::console_record::Clear();
    qm::ConsoleAlertLines().clear();
    qm::ResetAlertScript();
    InitModule_IOControls();
    ASSERT_TRUE(Initialize_IOControls());
    (void)qm::io_controls::TakeRedrawn();
  }
  void TearDown() override {
    ActiveSelectionMode_ModDialogTools = kSelectionNone;
    Shutdown_IOControls();
    InitModule_IOControls();
    Shutdown_ITC();
    qp::ResetSimItcDevices();
    qp::SetSimItcClock(nullptr);
    qm::SetAmplifierWait(nullptr);
    Settings_Setup = savedSettings_;
    State_StimBase = savedState_;
    IO_Digitizer = savedDigitizer_;
    ProgramKind_StimBase = savedKind_;
    rig_.reset();
  }
  static qp::SimItcBoard& Board() { return *qp::FindSimItcBoard(qp::SimItcKind::Itc18, 0); }
  static double DacVolts(int32_t c) { return Board().DacValue(c) / DacUnitsPerVolt_ITCBase[c]; }
  static double Shown(int32_t n) { return Item(n)->OwnStore.LReal; }
  static std::vector<int32_t> Redrawn() { return qm::io_controls::TakeRedrawn(); }

  std::optional<qm::test::DialogTestRig> rig_;
  qp::ManualSimClock clock_;
  SettingsRecord savedSettings_;
  StateRecord savedState_;
  IODigitizer savedDigitizer_;
  ProgramKind savedKind_ = 0;
};

TEST_F(IOControlsTest, TheWindowIsBuiltForTheInterfaceAndTheSettings) {
  const DialogRecord& d = Dialog_IOControls;
  EXPECT_TRUE(d.Open);
  EXPECT_TRUE(d.Shown);
  EXPECT_EQ(d.ItemCount, 190);
  EXPECT_STREQ(d.IDName, "IOControl");
  // The ITC-18's four DA channels in one row, 56 apart; the others stay undefined.
  for (int32_t c = 0; c < 4; ++c) {
    ASSERT_TRUE(Present(kDac0 + c)) << c;
    EXPECT_EQ(Item(kDac0 + c)->IDName, "Dac" + std::to_string(c));
    EXPECT_EQ(Item(kDac0 + c)->Kind, kDragItem);
    EXPECT_EQ(Bottom(kDac0 + c), Bottom(kDac0));
    EXPECT_EQ(Left(kDac0 + c), Left(kDac0) + 56 * c);
  }
  for (int32_t c = 4; c < 8; ++c) EXPECT_FALSE(Present(kDac0 + c)) << c;
  // Eight AD channels in two rows of four, shown as numbers in volts.
  for (int32_t c = 0; c < 8; ++c) {
    ASSERT_TRUE(Present(kAD0 + c));
    EXPECT_EQ(Item(kAD0 + c)->Kind, kFramedNumberItem);
    EXPECT_STREQ(Item(kAD0 + c)->Unit, " V");
  }
  EXPECT_EQ(Bottom(kAD0 + 4), Bottom(kAD0) + 13);
  EXPECT_FALSE(Present(kAD0 + 8));
  // Five values: two rows (4 and 1) in a frame 55 high.
  EXPECT_EQ(Item(kValuesH)->ItemRect.bottom - Item(kValuesH)->ItemRect.top, 55);
  EXPECT_TRUE(Present(kValue1 + 4));
  EXPECT_FALSE(Present(kValue1 + 5));
  EXPECT_EQ(Bottom(kValue1 + 4), Bottom(kValue1) + 26);
  // The parameter rows: a typed-in value is a drag item, a measured one a framed number.
  EXPECT_EQ(Item(kUser1)->Kind, kFramedNumberItem);
  EXPECT_STREQ(Item(kUser1)->IDName, "User_1");
  EXPECT_STREQ(Item(kUser1 + 1)->Text, "Bath");
  EXPECT_EQ(Item(kUser1 + 2)->Kind, kDragItem);
  EXPECT_STREQ(Item(kUser1 + 3)->IDName, "User_2H");
  // The digital rows: 16 output boxes (bits 0 .. 15), 15 input boxes, the label row 16.
  EXPECT_EQ(Item(kDigBitsOUT)->Precision, 16);
  EXPECT_EQ(Item(kDigIN)->Precision, 15);
  EXPECT_EQ(Item(kDigLabel)->Precision, 16);
  EXPECT_FALSE(Item(kDigIN)->Executable);
  EXPECT_EQ(qm::io_controls::LowMask(), 0xFFFF);
  // No serial port, no solutions; the switch list out of sight.
  EXPECT_FALSE(Present(kSerialSend));
  EXPECT_FALSE(Present(kIntSol));
  EXPECT_LT(Item(kWindowSwitch)->ItemRect.left, 0);
  EXPECT_EQ(qm::io_controls::DialogHeight(),
            6 + 32 + 29 + (17 + 14 + 6) + (17 + 26 + 5) + (2 * 26 + 7) + 2 * 16);
}

TEST_F(IOControlsTest, ATypedVoltageGoesOutUnscaledAndIsRecordedInTheChannelsUnit) {
  IO_Digitizer.Dac[0].Factor = 0.5;
  Drag(kDac0, 1.0);
  EXPECT_NEAR(DacVolts(0), 1.0, 1e-9);
  EXPECT_DOUBLE_EQ(IO_Digitizer.Dac[0].PresentValue, 2.0);
  EXPECT_TRUE(Contains(Console(), "DA-0 =   1.000 V. \n")) << Console();
  // A channel of factor 0: the voltage goes out, the present value becomes 0.
  IO_Digitizer.Dac[1].Factor = 0;
  Drag(kDac0 + 1, -2.5);
  EXPECT_NEAR(DacVolts(1), -2.5, 1e-9);
  EXPECT_DOUBLE_EQ(IO_Digitizer.Dac[1].PresentValue, 0.0);
}

TEST_F(IOControlsTest, TheExportedDAOperationsKeepOutputPresentValueAndItemInStep) {
  IO_Digitizer.Dac[0].Factor = 0.5;
  SetDacWithScaleOption_IOControls(0, 2, true);
  EXPECT_NEAR(DacVolts(0), 1.0, 1e-9);
  EXPECT_DOUBLE_EQ(IO_Digitizer.Dac[0].PresentValue, 2.0);
  Refresh_IOControls();
  EXPECT_NEAR(Shown(kDac0), 1.0, 1e-9);
  EXPECT_DOUBLE_EQ(DacValue_IOControls(0, true), 2.0);
  EXPECT_DOUBLE_EQ(DacValue_IOControls(0, false), 1.0);
  SetDacWithScaleOption_IOControls(0, 2, false);
  EXPECT_NEAR(DacVolts(0), 2.0, 1e-9);
  EXPECT_DOUBLE_EQ(IO_Digitizer.Dac[0].PresentValue, 4.0);
  EXPECT_NEAR(Shown(kDac0), 2.0, 1e-9);
  // SetDac: volts unscaled, recorded in the channel's unit.
  SetDac_IOControls(0, 3.0);
  EXPECT_NEAR(DacVolts(0), 3.0, 1e-9);
  EXPECT_DOUBLE_EQ(IO_Digitizer.Dac[0].PresentValue, 6.0);
  // A channel the interface does not have.
  SetDac_IOControls(5, 1.0);
  EXPECT_TRUE(Contains(Console(), " ## SetDac: illegal DA-channel: 5 ## ")) << Console();
  // The reset: present values 0 and shown, nothing written.
  ResetDacs_IOControls();
  EXPECT_DOUBLE_EQ(IO_Digitizer.Dac[0].PresentValue, 0.0);
  EXPECT_DOUBLE_EQ(Shown(kDac0), 0.0);
  EXPECT_NEAR(DacVolts(0), 3.0, 1e-9);
  // A holding the amplifier facade writes (in the channel's unit) shows at the next refresh.
  (void)Redrawn();
  IO_Digitizer.Dac[1].Factor = 2.0;
  double holding = 0.25;
  OutputVoltage_Amplifier(1, holding);
  EXPECT_NEAR(DacVolts(1), 0.5, 1e-3);
  EXPECT_DOUBLE_EQ(IO_Digitizer.Dac[1].PresentValue, 0.25);
  EXPECT_NEAR(Shown(kDac0 + 1), 0.5, 1e-3);
  const std::vector<int32_t> redrawn = Redrawn();
  EXPECT_NE(std::find(redrawn.begin(), redrawn.end(), kDac0 + 1), redrawn.end());
}

TEST_F(IOControlsTest, DigitalOutputsKeepTheBitsTheWindowDoesNotControl) {
  State_StimBase.MaxDigitalBit = 7;
  UpdateLimits_IOControls();
  ASSERT_EQ(qm::io_controls::LowMask(), 255);
  SetDigValue_ITC(0x0100);
  SetDigs_IOControls(0xFFFF);
  EXPECT_EQ(Board().DigitalOutWord(), 0x01FF);
  SetDig_IOControls(12, true);  // above the highest output bit: nothing
  EXPECT_EQ(Board().DigitalOutWord(), 0x01FF);
  SetDig_IOControls(0, false);
  EXPECT_EQ(Board().DigitalOutWord(), 0x01FE);

  // Single-bit mode: only the newly set box survives, a set box clears them all.
  SetDigValue_ITC(0);
  Settings_Setup.OneDigBit = true;
  SetDigs_IOControls(0x0004);
  Boxes(kDigBitsOUT, 0x0006);
  EXPECT_EQ(Board().DigitalOutWord(), 0x0002);
  EXPECT_TRUE(Contains(Console(), "digital out:     2 - 00000010\n")) << Console();
  // The input shows the word looped back from the output.
  EXPECT_EQ(State_StimBase.DigitalIn[0] & 0xFF, 0x0002);
  EXPECT_EQ(Item(kDigWordOUT)->OwnStore.Int32, 2);
  SetDigs_IOControls(0x0004);
  Boxes(kDigBitsOUT, 0x0000);
  EXPECT_EQ(Board().DigitalOutWord(), 0x0000);
  // A typed word is reduced to its highest bit.
  Play(kDigWordOUT, [](MacroItem& m) { m.Value.Int32 = 0x0C; });
  EXPECT_EQ(Board().DigitalOutWord(), 0x0008);
  // Clear.
  Play(kDigClear, [](MacroItem& m) { m.Value.Bytes[0] = 1; });
  EXPECT_EQ(Board().DigitalOutWord(), 0x0000);
}

TEST_F(IOControlsTest, NothingReachesTheBoardWhileASeriesIsAcquired) {
  Drag(kDac0, 0.5);
  SetDigs_IOControls(0x0003);
  State_StimBase.AcquiringSeries = true;
  Drag(kDac0, 2.0);
  Boxes(kDigBitsOUT, 0x00F0);
  SetDigs_IOControls(0x0030);
  EXPECT_NEAR(DacVolts(0), 0.5, 1e-9);
  EXPECT_EQ(Board().DigitalOutWord(), 0x0003);
  const std::vector<std::string>& alerts = qm::ConsoleAlertLines();
  EXPECT_EQ(std::count(alerts.begin(), alerts.end(), "Function cannot run while acquiring a Series!"),
            2);
  EXPECT_EQ(std::count(alerts.begin(), alerts.end(),
                       "cannot set the digital-in port during acquisition! "),
            1);
  State_StimBase.AcquiringSeries = false;
}

TEST_F(IOControlsTest, ARefreshRedrawsOnlyWhatChanged) {
  State_StimBase.AdcValues[3] = 0.0;
  ClearOld_IOControls();
  Refresh_IOControls();
  std::vector<int32_t> first = Redrawn();
  std::sort(first.begin(), first.end());
  std::vector<int32_t> expected = {kDigBitsOUT, kDigWordOUT, kDigIN};
  for (int32_t c = 0; c < 4; ++c) expected.push_back(kDac0 + c);
  for (int32_t c = 0; c < 8; ++c) expected.push_back(kAD0 + c);
  expected.push_back(kUser1);
  expected.push_back(kUser1 + 2);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(first, expected);
  Refresh_IOControls();
  EXPECT_TRUE(Redrawn().empty());
  // The input monitor hands the digital input over at every reading: only a new word is drawn.
  const uint16_t word = uint16_t(State_StimBase.DigitalIn[0]);
  UpdateDigIn_IOControls(word);
  EXPECT_TRUE(Redrawn().empty());
  UpdateDigIn_IOControls(uint16_t(word ^ 4));
  EXPECT_EQ(Redrawn(), std::vector<int32_t>{kDigIN});
  UpdateDigIn_IOControls(word);
  (void)Redrawn();
  // A channel outside "ShowAdcs" is never redrawn.
  Settings_Setup.ShowAdcs = 0x00F7;
  State_StimBase.AdcValues[3] = 1.5;
  Refresh_IOControls();
  EXPECT_TRUE(Redrawn().empty());
  // While a value is being dragged, only the AD readings and the digital input are redrawn.
  Settings_Setup.ShowAdcs = 0x00FF;
  ActiveSelectionMode_ModDialogTools = kStillSelecting;
  IO_Digitizer.Dac[0].PresentValue = 1.0;
  State_StimBase.AdcValues[0] = 0.7;
  State_StimBase.DigitalIn[0] = 5;
  SetDigValue_ITC(0x0011);
  Settings_Setup.UserParam1.Value = 3;
  Refresh_IOControls();
  std::vector<int32_t> dragging = Redrawn();
  std::sort(dragging.begin(), dragging.end());
  EXPECT_EQ(dragging, (std::vector<int32_t>{kDigIN, kAD0, kAD0 + 3}));
  ActiveSelectionMode_ModDialogTools = kSelectionNone;
  Refresh_IOControls();
  std::vector<int32_t> after = Redrawn();
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, (std::vector<int32_t>{kDigBitsOUT, kDigWordOUT, kDac0, kUser1}));
}

TEST_F(IOControlsTest, ARebuildKeepsPlaceVisibilityAndCommandKeys) {
  SetCommandKey_ModDialogUt(&Dialog_IOControls, kDac0 + 2, 2, 'D', 0, true, false);
  int16_t left = 0, top = 0, width = 0, height = 0;
  GetDialogPosition_ModDialogUt(&Dialog_IOControls, left, top, width, height);
  Settings_Setup.ShownValues = 0;
  Recreate_IOControls();
  ASSERT_TRUE(Dialog_IOControls.Open);
  EXPECT_TRUE(Dialog_IOControls.Shown);
  EXPECT_FALSE(Present(kValue1));
  EXPECT_EQ(Item(kDac0 + 2)->CmdChar, 'D');
  EXPECT_EQ(Item(kDac0 + 2)->CmdKey, 2);
  int16_t left2 = 0, top2 = 0;
  GetDialogPosition_ModDialogUt(&Dialog_IOControls, left2, top2, width, height);
  EXPECT_EQ(left2, left);
  EXPECT_EQ(top2, top);
  // Closing hides the window; a later refresh still updates it.
  EXPECT_TRUE(Dialog_IOControls.Procs.Close(0));
  EXPECT_FALSE(Dialog_IOControls.Shown);
  EXPECT_TRUE(Dialog_IOControls.Open);
  IO_Digitizer.Dac[0].PresentValue = 0.125;
  Refresh_IOControls();
  EXPECT_NEAR(Shown(kDac0), 0.125, 1e-3);
}

TEST_F(IOControlsTest, TheGainTypedIsKeptWithinTheTableAndBadInputPutsTheStoredGainBack) {
  SettingsRecord& s = Settings_Setup;
  s.IGain.Shown = true;
  s.IGain.Source = 16;
  s.IGain.Value = 1e-9;  // 1 mV/pA
  Recreate_IOControls();
  ASSERT_TRUE(Present(kCurrentGain));
  EXPECT_NEAR(Item(kCurrentGain)->OwnStore.LReal, 1e9, 1);
  EXPECT_STREQ(Item(kCurrentGain)->Unit, " mV/pA");
  // A gain of 0 is refused: the stored one is shown again.
  Drag(kCurrentGain, 0.0);
  EXPECT_DOUBLE_EQ(s.IGain.Value, 1e-9);
  EXPECT_NEAR(Item(kCurrentGain)->OwnStore.LReal, 1e9, 1);
  // With a loaded table, a typed gain beyond it becomes the nearest bound.
  LookupTable& t = IO_Digitizer.CurrentGainTable;
  FillAxon200GainTable_Lookups(t);
  Drag(kCurrentGain, 1e13);  // 10000 mV/pA, above the table's 500
  EXPECT_NEAR(1.0 / s.IGain.Value, 500e9, 1e3);
}

TEST_F(IOControlsTest, ThePotentiostatShowsTheElectrodeAreaInFixedOrScientificNotation) {
  constexpr int32_t kElectrodeArea = 186;
  ProgramKind_StimBase = PotentiostatKind_StimBase;
  Settings_Setup.SealResistance.Shown = true;
  Settings_Setup.SealResistance.Source = 16;
  Recreate_IOControls();
  ASSERT_TRUE(Present(kElectrodeArea));
  EXPECT_STREQ(Item(kElectrodeArea)->IDName, "ElectrodeArea");
  struct Case { double area; const char* text; } cases[] = {
      {0.05, "0.050 cm2"}, {0.005, "5.00e-03 cm2"}};
  for (const Case& c : cases) {
    Settings_Setup.SealResistance.Value = c.area;
    Update_ModDialog(&Dialog_IOControls);
    EXPECT_STREQ(Item(kElectrodeArea)->Text, c.text);
  }
}

TEST_F(IOControlsTest, TheSerialRowSendsToTheSimulatedDevice) {
  qp::SetSystemSerialDevicesListed(false);
  InitSerialPort_SerialDialog();
  InitModule_SerialDialog();
  DefaultState_SerialDialog();
  qp::SimSerialDevice device("SimIO");
  ASSERT_TRUE(device.Ok());
  SerialParams& p = SerialParams_SerialDialog;
  std::snprintf(p.PortName, sizeof p.PortName, "%s", "SimIO");
  CheckDeviceName_SerialDialog();
  Settings_Setup.SerialOn = 1;
  Assign_Strings(Settings_Setup.SerialString, "*RST\\r");
  RecreateSerial_IOControls();
  ASSERT_TRUE(Present(kSerialSend));
  Update_ModDialog(&Dialog_IOControls);
  EXPECT_FALSE(Item(kSerialSend)->Enabled);  // the port is closed
  ASSERT_TRUE(OpenPort_SerialDialog());
  device.ClearReceived();
  Update_ModDialog(&Dialog_IOControls);
  EXPECT_TRUE(Item(kSerialSend)->Enabled);
  Play(kSerialSend, [](MacroItem& m) { m.Value.Bytes[0] = 1; });
  EXPECT_EQ(device.Received(), "*RST\r");
  Shutdown_SerialDialog();
  InitModule_SerialPort();
  qp::SetSystemSerialDevicesListed(true);
}

// The window as drawn, against the picture it was checked by eye with (ImageMagick's compare
// counts the pixels that differ).
TEST_F(IOControlsTest, TheWindowLooksAsItsReferencePicture) {
  if (std::system("command -v compare > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "ImageMagick's compare is not installed";
  Shutdown_IOControls();
  Settings_Setup.ShowSol = 1;
  ASSERT_TRUE(Initialize_IOControls());
  IO_Digitizer.Dac[0].PresentValue = 1.25;
  State_StimBase.AdcValues[1] = -0.5;
  Settings_Setup.Value[0] = 2e-3;
  Assign_Strings(Settings_Setup.ValueName[0], "Amp");
  SetDigs_IOControls(0x0005);
  ClearOld_IOControls();
  Refresh_IOControls();
  Update_ModDialog(&Dialog_IOControls);
  if (const char* hold = std::getenv("QM_IOCONTROLS_HOLD")) {
    // Kept on the screen for a look by eye (under a display server rather than offscreen).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(hold));
    qp::Event ev{};
    while (std::chrono::steady_clock::now() < until) (void)qp::FetchEvent(0, 6, ev);
  }
  const std::string drawn = rig_->dir.file("IOControls.png");
  ASSERT_TRUE(Dialog_IOControls.GraphWin->window->savePng(drawn));
  if (const char* out = std::getenv("QM_WRITE_REFERENCE")) {
    ASSERT_TRUE(Dialog_IOControls.GraphWin->window->savePng(out));
    GTEST_SKIP() << "reference written to " << out;
  }
  const std::string reference = std::string(QM_FIXTURES_DIR) + "/IOControls.png";
  EXPECT_TRUE(qm::test::LikeReference(reference, drawn, 40));
}

// ---- the solution lists -------------------------------------------------------------------------

class IOControlsSolutionsTest : public qm::test::SolutionRig {
 protected:
  void SetUp() override {
    SolutionRig::SetUp();
    savedKind_ = ProgramKind_StimBase;
    ShowOnlySolutionLists();
    InitModule_IOControls();
  }
  void TearDown() override {
    Shutdown_IOControls();
    InitModule_IOControls();
    ProgramKind_StimBase = savedKind_;
    SolutionRig::TearDown();
  }
  static std::string Entry(int32_t item, int32_t entry) {
    char text[80] = {};
    GetListText_ModDialogUt(&Dialog_IOControls, item, entry, text);
    return text;
  }
  static int32_t Chosen(int32_t item) { return *static_cast<uint8_t*>(Item(item)->Variable) + 1; }
  static std::vector<int32_t> Range(int32_t first, int32_t last) {
    std::vector<int32_t> v;
    for (int32_t i = first; i <= last; ++i) v.push_back(i);
    return v;
  }
  ProgramKind savedKind_ = 0;
};

TEST_F(IOControlsSolutionsTest, ASmallBaseFillsTheFirstEntriesAndSelectsTheNumberInUse) {
  MakeBase(Range(1, 5));
  Settings_Setup.IntSols[0] = 3;
  ASSERT_TRUE(Initialize_IOControls());
  for (int32_t e = 1; e <= 5; ++e)
    EXPECT_EQ(Entry(kIntSolList, e), std::to_string(e) + ": S" + std::to_string(e));
  for (int32_t e = 6; e <= 31; ++e) EXPECT_EQ(Entry(kIntSolList, e), "...") << e;
  EXPECT_EQ(Chosen(kIntSolList), 3);
  EXPECT_EQ(Item(kIntSolH)->Text, std::string("Internal Solution"));
}

TEST_F(IOControlsSolutionsTest, ASolutionBeyondPositionThirtyIsShownInTheLastEntry) {
  MakeBase(Range(1, 50));
  Settings_Setup.ExtSols[0] = 40;
  ASSERT_TRUE(Initialize_IOControls());
  EXPECT_EQ(Entry(kExtSolList, 30), "30: S30");
  EXPECT_EQ(Entry(kExtSolList, 31), "40: S40");
  EXPECT_EQ(Chosen(kExtSolList), 31);
  // Choosing another entry, then the last one again, selects what the last entry shows.
  Play(kExtSolList, [](MacroItem& m) { m.Value.Int16 = 4; });
  EXPECT_EQ(Settings_Setup.ExtSols[0], 5);
  Play(kExtSolList, [](MacroItem& m) { m.Value.Int16 = 30; });
  EXPECT_EQ(Settings_Setup.ExtSols[0], 40);
}

TEST_F(IOControlsSolutionsTest, ANumberNotInTheBaseIsRefusedWhenTypedAndKeptWhenSet) {
  MakeBase(Range(1, 5));
  Settings_Setup.IntSols[0] = 2;
  ASSERT_TRUE(Initialize_IOControls());
  qm::ConsoleAlertLines().clear();
  // Typed by the user: the framework keeps the value before the change for an undo.
  StoreItemValue_ModDialog(&Dialog_IOControls, kIntSol, Dialog_IOControls.LastAction, false);
  Play(kIntSol, [](MacroItem& m) { m.Value.Int32 = 77; });
  EXPECT_EQ(qm::ConsoleAlertLines(),
            std::vector<std::string>{"Solution not found in Solution Base."});
  EXPECT_EQ(Settings_Setup.IntSols[0], 2);
  // Set by a protocol or a batch command: kept, shown as "undefined".
  Settings_Setup.IntSols[0] = 88;
  UpdateSolutions_IOControls(false, false);
  EXPECT_EQ(Settings_Setup.IntSols[0], 88);
  EXPECT_EQ(Entry(kIntSolList, 31), "undefined");
  EXPECT_EQ(Chosen(kIntSolList), 31);
  // A typed number that is there is selected.
  Play(kIntSol, [](MacroItem& m) { m.Value.Int32 = 4; });
  EXPECT_EQ(Chosen(kIntSolList), 4);
}

}  // namespace
