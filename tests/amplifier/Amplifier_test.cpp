// The amplifier facade and its hooks: parameters, names, DA conversion, the break test and the
// trace scale, the default channels and settings block, and the hardware re-initialisation on
// the simulated interfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "Amplifier.h"
#include "IOControls.h"
#include "ITC.h"
#include "ITCBase.h"
#include "LockInZorv.h"
#include "ProbeSelector.h"
#include "Pulsed.h"
#include "SetupFile.h"
#include "SettingsRecord.h"
#include "SimItcBoard.h"
#include "SimItcDevices.h"
#include "Stim.h"
#include "StimBase.h"
#include "Strings.h"
#include "TempDir.h"
#include "TermIO.h"
#include "ZorvAmpInit.h"
#include "ZorvTypes.h"
#include "Zorvn.h"

namespace {

class AmplifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSettings_ = Settings_Setup;
    savedState_ = State_StimBase;
    savedDigitizer_ = IO_Digitizer;
    savedKind_ = ProgramKind_StimBase;
    qm::ResetAlertScript();
    InitModule_ITCBase();
    InitModule_ITC();
    EnableITC_Amplifier = true;
    for (auto& e : IO_Digitizer.Dac) { e.Factor = 1; e.Offset = 0; e.PresentValue = 0; }
    for (auto& e : IO_Digitizer.Adc) { e.Factor = 1; e.Offset = 0; e.PresentValue = 0; }
  }
  void TearDown() override {
    Shutdown_ITC();
    qm::platform::ResetSimItcDevices();
    Settings_Setup = savedSettings_;
    State_StimBase = savedState_;
    IO_Digitizer = savedDigitizer_;
    ProgramKind_StimBase = savedKind_;
    qm::ResetAlertScript();
  }
  SettingsRecord savedSettings_;
  StateRecord savedState_;
  IODigitizer savedDigitizer_;
  ProgramKind savedKind_;
};

std::string Name(int32_t kind, char version) {
  char name[40] = "";
  ToAmplifierName_Amplifier(kind, version, name, 39);
  return name;
}

TEST_F(AmplifierTest, ModelNames) {
  EXPECT_EQ(Name(5, 'B'), "Brenn");
  EXPECT_EQ(Name(6, 'C'), "Eskel");
  EXPECT_EQ(Name(4, 0), "Zorv");
  EXPECT_EQ(Name(9, 0), "Amplifier");
  EXPECT_EQ(Name(10, 'C'), "Undefined");
  EXPECT_EQ(Name(200, 'C'), "Undefined");
}

TEST_F(AmplifierTest, ParameterNamesReadBackToTheLongestMatch) {
  struct Case { const char* text; int32_t index; int32_t end; };
  const Case cases[] = {{"USER_10", 10, 7}, {"USER_1 ", 1, 6}, {"  TIMER", 11, 7},
                        {"TIME", 12, 4},    {"TEMP", 0, 4},    {"TEMPERATURE", 0, 4}};
  for (const Case& c : cases) {
    int32_t index = -1;
    int32_t pos = 0;
    ASSERT_TRUE(IsParamName_Amplifier(c.text, int(std::strlen(c.text)) - 1, index, pos)) << c.text;
    EXPECT_EQ(index, c.index) << c.text;
    EXPECT_EQ(pos, c.end) << c.text;
  }
  int32_t index = -1;
  int32_t pos = 1;
  EXPECT_FALSE(IsParamName_Amplifier(" VOLT", 4, index, pos));
  EXPECT_EQ(pos, 1);  // unchanged when nothing matches
  EXPECT_EQ(MaxParamsM1_Amplifier(), 12);
  char menu[20] = "";
  ParamMenuName_Amplifier(13, menu, 19);
  EXPECT_STREQ(menu, "???");
}

TEST_F(AmplifierTest, ParameterValuesWithNameAndUnit) {
  Settings_Setup.Temperature.Value = 21.5;
  Settings_Setup.NotebookDigits = 4;
  char line[80] = "";
  double value = -1;
  ASSERT_TRUE(GetParamValue_Amplifier(0, value, line, 79));
  EXPECT_EQ(value, 21.5);
  const std::string text = line;
  EXPECT_EQ(text.rfind("Temperature = ", 0), 0u) << text;
  EXPECT_NE(text.find("21.5"), std::string::npos) << text;
  // The degree sign alone, as the one byte of the program's character set.
  EXPECT_EQ(text.back(), '\xA1') << text;
  EXPECT_EQ(text.find('\xC2'), std::string::npos) << text;

  Assign_Strings(Settings_Setup.UserParam3.Name, std::string_view("Flow"));
  Assign_Strings(Settings_Setup.UserParam3.Unit, std::string_view("ml"));
  Settings_Setup.UserParam3.Value = 2;
  line[0] = 0;
  ASSERT_TRUE(GetParamValue_Amplifier(3, value, line, 79));
  EXPECT_EQ(std::string(line).rfind("Flow = ", 0), 0u) << line;
  EXPECT_EQ(std::string(line).substr(std::strlen(line) - 2), "ml") << line;

  line[0] = 0;
  EXPECT_FALSE(GetParamValue_Amplifier(13, value, line, 79));
  EXPECT_EQ(value, 0);
  EXPECT_STREQ(line, "");
}

TEST_F(AmplifierTest, DaConversionClipsAndHandsBackTheVoltageOut) {
  const double u = DacUnitsPerVolt_ITCBase[0];
  IO_Digitizer.Dac[0].Factor = 1;
  IO_Digitizer.Dac[0].Offset = 100;
  double volts = 40000 / u;
  EXPECT_EQ(VoltToDacUnits_Amplifier(volts, 0), 32767);
  EXPECT_DOUBLE_EQ(volts, (32767 - 100) / u);
  volts = -40000 / u;
  EXPECT_EQ(VoltToDacUnits_Amplifier(volts, 0), -32767);
  EXPECT_DOUBLE_EQ(volts, (-32767 - 100) / u);
  IO_Digitizer.Dac[0].Offset = 0;
  volts = -32767.4 / u;
  EXPECT_EQ(VoltToDacUnits_Amplifier(volts, 0), -32767);
  EXPECT_DOUBLE_EQ(volts, -32767 / u);

  // Disabled output writes nothing to the interface but the table still shows the value.
  EnableITC_Amplifier = false;
  volts = 0.25;
  OutputVoltage_Amplifier(1, volts);
  EXPECT_EQ(IO_Digitizer.Dac[1].PresentValue, 0.25);
}

TEST_F(AmplifierTest, InputRangesAndScaling) {
  State_StimBase.MaxInVolts = 10;
  IO_Digitizer.Adc[2].Factor = -2;
  IO_Digitizer.Adc[2].Offset = 0.5;
  const double expected[4] = {20, 10, 4, 2};
  for (uint8_t range = 0; range < 4; ++range) {
    Settings_Setup.AdcInputRanges[2] = range;
    EXPECT_DOUBLE_EQ(GetYRange_Amplifier(2), expected[range]) << int(range);
  }
  EXPECT_DOUBLE_EQ(ScaledAdcInput_Amplifier(2, 3), -5.5);
}

TEST_F(AmplifierTest, BreakOnData) {
  struct Case { uint8_t mode; double level; int32_t zeroSeg; bool subtract; double zero;
                std::vector<float> samples; bool goOn; };
  const Case cases[] = {
      {1, 0.5, 0, false, 0.0, {0.2f, 0.5f, 0.6f}, false},
      {1, 0.5, 1, true, 0.2, {0.2f, 0.5f, 0.6f}, true},
      {1, 0.5, 2, true, 0.2, {0.2f, 0.5f, 0.6f}, false},  // segment 2 never subtracts
      {1, 0.5, 1, false, 0.2, {0.6f}, false},             // SubtractZero off
      {1, 0.5, 0, false, 0.0, {0.5f}, true},              // equal to the level
      {2, -0.5, 0, false, 0.0, {0.0f, -0.6f}, false},
      {3, 1.0, 0, false, 0.0, {-1.5f}, false},
      {3, 1.0, 1, true, 0.6, {-1.5f}, true},
      {0, 0.0, 0, false, 0.0, {5.0f}, true},
      {4, 0.0, 0, false, 0.0, {5.0f}, true},
  };
  for (const Case& c : cases) {
    StimChannelRecord ch{};
    ch.BreakMode = c.mode;
    ch.BreakLevel = c.level;
    ch.ZeroSegment = c.zeroSeg;
    Settings_Setup.SubtractZero = c.subtract;
    TraceRecord trace{};
    trace.ZeroData = c.zero;
    EXPECT_EQ(ProcessData_Zorvn(&ch, &trace, c.samples.data(), int32_t(c.samples.size()), false,
                                true, nullptr, nullptr),
              c.goOn)
        << int(c.mode) << " " << c.level << " " << c.zero;
  }
  StimChannelRecord ch{};
  ch.BreakMode = 1;
  EXPECT_TRUE(ProcessData_Zorvn(&ch, nullptr, nullptr, 3, false, true, nullptr, nullptr));
}

TEST_F(AmplifierTest, AdScaleAndTraceFields) {
  IO_Digitizer.Adc[1].Factor = 1e-9;
  IO_Digitizer.Adc[1].Offset = 2e-12;
  TraceRecord trace{};
  trace.DataFactor = 5;
  GetDataFactor_Amplifier(trace);
  double factor = 0, offset = 0;
  FixupAdcFactor_Zorvn(&trace, 1, factor, offset, false);
  const double c = 1 / AdcUnitsPerVolt_ITCBase[1];
  EXPECT_DOUBLE_EQ(factor, 1e-9 * c);
  EXPECT_DOUBLE_EQ(offset, 2e-12 * c);
  FixupAdcFactor_Zorvn(&trace, 1, factor, offset, true);  // real samples: volts already
  EXPECT_DOUBLE_EQ(factor, 1e-9);
  EXPECT_DOUBLE_EQ(offset, 2e-12);

  Settings_Setup.CSlow.Value = 7e-12;
  Settings_Setup.IntSols[0] = 4;
  StimChannelRecord ch{};
  ch.Holding = -0.07;
  ch.IsImonAdc = true;
  State_ZorvTypes.Mode = 1;  // voltage clamp
  FillTraceParams_Zorvn(nullptr, &trace, &ch, 1);
  EXPECT_EQ(trace.RecordingMode, 3);
  // A trace recorded with the amplifier in current clamp says so.
  State_ZorvTypes.Mode = 2;
  FillTraceParams_Zorvn(nullptr, &trace, &ch, 1);
  EXPECT_EQ(trace.RecordingMode, 4);
  State_ZorvTypes.Mode = 1;
  FillTraceParams_Zorvn(nullptr, &trace, &ch, 1);
  EXPECT_EQ(trace.RecordingMode, 3);
  EXPECT_EQ(trace.CSlow, 7e-12);
  EXPECT_EQ(trace.InternalSolution, 4);
  EXPECT_EQ(trace.Holding, -0.07);
  EXPECT_FALSE(IsImonAdc_Zorvn(&ch));
  EXPECT_FALSE(ch.IsImonAdc);

  IO_Digitizer.Dac[2].PresentValue = 0.04;
  ch.DacChannel = 2;
  EXPECT_EQ(PresentHolding_ProbeSelector(nullptr, &ch), 0.04);
}

TEST_F(AmplifierTest, DaSampleFixup) {
  int16_t inverted[4] = {-32768, 32767, 5, 0};
  FixupDacData_Zorvn(inverted, 4, 0);
  EXPECT_EQ(inverted[0], 32767);
  EXPECT_EQ(inverted[1], -32768);
  EXPECT_EQ(inverted[2], -5);
  IO_Digitizer.Dac[0].Offset = 1.0;
  const long add = std::lround(DacUnitsPerVolt_ITCBase[0]);
  int16_t shifted[2] = {32000, 0};
  FixupDacData_Zorvn(shifted, 2, 0);
  EXPECT_EQ(shifted[0], 32767);  // limited
  EXPECT_EQ(shifted[1], add);
}

TEST_F(AmplifierTest, FixedAnswersKeepTheCallersValues) {
  double scale = 7, offset = 8;
  EXPECT_FALSE(AmplStimFactor_Zorvn(0, scale, offset));
  EXPECT_EQ(scale, 7);
  EXPECT_EQ(offset, 8);
  EXPECT_EQ(MaxDacVolt_Zorvn(0, true), 10.24);
  bool first = true, second = false;
  EndOfSeries_ProbeSelector(nullptr, first, second);
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(GetAmplIndex_ProbeSelector(nullptr, 255), 0);  // cut to a byte
  SetMode_LockInZorv(2);
  EXPECT_EQ(Mode_LockInZorv, 2);
  char message[60] = "";
  EXPECT_FALSE(MakeVCModeSwitchTemplate_Amplifier(nullptr, 0, 0, 0, message, 59));
  EXPECT_STREQ(message, "VC-Switch not supported in Quellmar.");
}

TEST_F(AmplifierTest, DefaultChannelsByModel) {
  struct Case { uint8_t model; bool multi; int v, c, h; double cc; };
  const Case cases[] = {{4, true, 0, 1, 0, 1e-9}, {4, false, 5, 6, 3, 1e-9},
                        {2, false, 5, 6, 3, 1e-9}, {7, false, 5, 6, 3, 1e-10}};
  for (const Case& k : cases) {
    Settings_Setup.ActiveAmpl = k.model;
    State_StimBase.MultiAmplifiers = k.multi;
    Settings_Setup.TestTrigMode = 2;
    InitAdcAndDac_Amplifier();
    EXPECT_EQ(Settings_Setup.VoltageIn, k.v) << int(k.model);
    EXPECT_EQ(Settings_Setup.CurrentIn, k.c) << int(k.model);
    EXPECT_EQ(Settings_Setup.HoldOut, k.h) << int(k.model);
    EXPECT_EQ(Settings_Setup.CCStimScale, k.cc) << int(k.model);
    EXPECT_EQ(Settings_Setup.VmonInScale, 0.1);
    EXPECT_EQ(Settings_Setup.TestTrigMode, 0);
  }
  Settings_Setup.ActiveAmpl = 0;
  Settings_Setup.VCStimScale = 0.3;
  Settings_Setup.CCStimScale = 0.4;
  InitAdcAndDac_Amplifier();
  EXPECT_EQ(Settings_Setup.VoltageIn, 4);
  EXPECT_EQ(Settings_Setup.CurrentIn, 5);
  EXPECT_EQ(Settings_Setup.HoldOut, 3);
  EXPECT_EQ(Settings_Setup.VCStimScale, 0.3);
  EXPECT_EQ(Settings_Setup.CCStimScale, 0.4);
}

TEST_F(AmplifierTest, SettingsBlockOfAnotherVersionIsReset) {
  qm::AmplifierSettingsBlock& a = AmplState_Amplifier();
  Assign_Strings(a.Version, std::string_view("v2x00"));
  Assign_Strings(a.SerialNumber, std::string_view("123"));
  SetSettings_Amplifier();
  EXPECT_STREQ(a.SerialNumber, "123");
  Assign_Strings(a.Version, std::string_view("v1x00"));
  Assign_Strings(a.DeviceNumber, std::string_view("77"));
  SetSettings_Amplifier();
  EXPECT_STREQ(a.Version, "v2x00");
  EXPECT_STREQ(a.SerialNumber, "");
  EXPECT_STREQ(a.DeviceNumber, "");
}

// ---- hardware re-initialisation on the simulated interfaces --------------------------------

class HardwareInitTest : public AmplifierTest {
 protected:
  void SetUp() override {
    AmplifierTest::SetUp();
    qm::platform::ResetSimItcDevices();
    clock_.SetAutoStep(20000);
    qm::platform::SetSimItcClock(&clock_);
    ProgramKind_StimBase = BoardOnlyKind_StimBase;
    State_StimBase.HardwareDemo = false;
    State_StimBase.OskelPresent() = false;
    Settings_Setup.ADBoardNo = 0;
    SetInitSettings_Amplifier();
    qm::SetAmplifierWait([](double) {});  // the hardware's settling waits
  }
  void TearDown() override {
    qm::SetAmplifierWait(nullptr);
    AmplifierTest::TearDown();
  }
  std::string LastQuestion() {
    const auto& a = qm::AlertsShown();
    return a.empty() ? std::string() : a.front();
  }
  qm::platform::ManualSimClock clock_;
};

TEST_F(HardwareInitTest, AsksResetOrSwitchAndSetsTheDigitalLimits) {
  Settings_Setup.ADBoard = ITC18_ITCBase;
  qm::ScriptChoiceAnswer(1);
  EXPECT_TRUE(InitializeHardware_Amplifier(true, true));
  EXPECT_EQ(LastQuestion(), "Are you sure you want to switch to the ITC-18 ?");
  EXPECT_EQ(Status_ITC(), 1);
  EXPECT_EQ(State_StimBase.MaxDigitalInBit, 14);
  EXPECT_EQ(State_StimBase.MaxDigitalBit, 15);
  EXPECT_EQ(Settings_Setup.ActiveAmpl, 10);

  qm::ResetAlertScript();
  qm::ScriptChoiceAnswer(1);
  EXPECT_TRUE(InitializeHardware_Amplifier(true, true));
  EXPECT_EQ(LastQuestion(), "Are you sure you want to reset the ITC-18 ?");

  // Refused: the interface stays closed, the answer is still TRUE.
  qm::ResetAlertScript();
  qm::ScriptChoiceAnswer(2);
  EXPECT_TRUE(InitializeHardware_Amplifier(true, true));
  EXPECT_EQ(Status_ITC(), 0);
}

TEST_F(HardwareInitTest, Itc16KeepsTheOutputBitAtThirteen) {
  Settings_Setup.ADBoard = ITC16_ITCBase;
  EXPECT_TRUE(InitializeHardware_Amplifier(true, false));
  EXPECT_TRUE(qm::AlertsShown().empty());
  EXPECT_EQ(State_StimBase.MaxDigitalInBit, 14);
  EXPECT_EQ(State_StimBase.MaxDigitalBit, 13);
}

TEST_F(HardwareInitTest, TheAnalysisProgramNeverOpensTheInterface) {
  ProgramKind_StimBase = AnalysisKind_StimBase;
  Settings_Setup.ADBoard = ITC18_ITCBase;
  EXPECT_TRUE(InitializeHardware_Amplifier(true, true));
  EXPECT_TRUE(qm::AlertsShown().empty());
  EXPECT_EQ(Status_ITC(), 0);
  EXPECT_TRUE(State_StimBase.HardwareDemo);
  EXPECT_EQ(State_StimBase.MaxDigitalInBit, 14);
  EXPECT_EQ(State_StimBase.MaxDigitalBit, 15);
}

TEST_F(HardwareInitTest, AnItc1600FifoSmallerThanTheStimuliNeedOffersDemoModeOrExit) {
  // A rack that holds 200 k samples, for 3 stimulus traces of 100 k points.
  qm::platform::SimItcConfig c = qm::platform::GetSimItcConfig(qm::platform::SimItcKind::Itc1600);
  c.FifoSamples = 200000;
  qm::platform::SetSimItcConfig(qm::platform::SimItcKind::Itc1600, c);
  Settings_Setup.ADBoard = ITC1600_ITCBase;
  State_StimBase.StimBufferCount = 3;
  State_StimBase.MaxStimPoints = 100000;

  // "Exit", the default: the initialisation fails.
  EXPECT_FALSE(InitializeHardware_Amplifier(true, false));
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0],
            "Error allocating FIFO of Mendrel:\n\nThe allocated FIFO size is smaller than the "
            "requested FIFO:\n   allocated:  200 kSamples\n   requesting:  3 * 100 = 300 kSamples"
            "\n      i.e.:  Max. Stim. Traces * Max. Stim. Points");
  EXPECT_FALSE(State_StimBase.HardwareDemo);

  // "Demo Mode": the interface is closed and the program goes on without hardware.
  qm::ResetAlertScript();
  qm::ScriptChoiceAnswer(1);
  EXPECT_TRUE(InitializeHardware_Amplifier(true, false));
  EXPECT_EQ(Status_ITC(), 0);
  EXPECT_TRUE(State_StimBase.HardwareDemo);
}

// A start on a board that does not answer asks what to do: "Exit" ends the start, "Demo" mode
// goes on without the interface, "Repeat" tries again; with nobody to answer, the start gives
// the board up after three attempts instead of repeating for ever.
TEST_F(HardwareInitTest, ABoardThatDoesNotOpenAsksAndAnUnattendedStartGivesUp) {
  qm::platform::SimItcConfig absent =
      qm::platform::GetSimItcConfig(qm::platform::SimItcKind::Itc18);
  absent.Present = false;
  qm::platform::SetSimItcConfig(qm::platform::SimItcKind::Itc18, absent);
  Settings_Setup.ADBoard = ITC18_ITCBase;
  struct Case {
    std::vector<int> answers;  // none: nobody answers
    bool result;
    size_t asked;
  };
  const Case cases[] = {
      {{}, true, 3},      // unattended: given up, the start goes on
      {{1}, false, 1},    // "Exit"
      {{2}, true, 1},     // "Demo" mode
      {{3, 3, 3, 2}, true, 4},  // a person who repeats is asked again each time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers.size());
    qm::ResetAlertScript();
    qm::console_record::Clear();
    for (int a : c.answers) qm::ScriptChoiceAnswer(a);
    EXPECT_EQ(InitializeHardware_Amplifier(true, false), c.result);
    EXPECT_EQ(Status_ITC(), 0);
    ASSERT_EQ(qm::AlertsShown().size(), c.asked);
    const std::string question = qm::AlertsShown().front();
    EXPECT_FALSE(question.empty());
    for (const std::string& a : qm::AlertsShown()) EXPECT_EQ(a, question);
    const bool said = qm::console_record::Text().find(
                          question + " - no answer, going on without the hardware.") !=
                      std::string::npos;
    EXPECT_EQ(said, c.answers.empty());
  }
}

}  // namespace
