// The panel: defaults and loading, the setters with the calibration in force, current clamp
// and the mode-switch templates, boards and clipping, the timed range switch, and the
// simulated amplifier's answer to a loaded state.
#include "ZorvRig.h"

#include "ModelCell.h"
#include "ZorvAuto.h"
#include "ZorvPanel.h"
#include "ZorvSelect.h"
#include "ZorvSwitchRange.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint16_t kCC01 = 1 << 4, kCC1 = 1 << 5, kVmon = 1 << 6, kTrueCC = 1 << 8;

class ZorvPanelTest : public qm::test::ZorvRig {
 protected:
  // A single Dunmar_Plus board, loaded with its defaults.
  void Load(qm::platform::SimAmplifierConfig c = {}, uint16_t hardware = kCC01 | kCC1 | kVmon |
                                                                          kTrueCC) {
    Open(c);
    InitModule_ZorvSelect();
    BoardVersion_ZorvAmpBase = 'Q';
    HardwareVersion_ZorvAmpBase = hardware;
    State_ZorvTypes.BoardVersion = 'Q';
    GetDefaultState_ZorvPanel();
    LoadTheState_ZorvPanel();
    Error_ZorvError = 0;
  }
  AmplifierState& s = State_ZorvTypes;
};

TEST_F(ZorvPanelTest, RefusedChoicesChangeNothing) {
  Load();
  struct Case {
    const char* name;
    void (*act)();
  };
  for (const Case c : {Case{"gain 6", [] { SetGain_ZorvPanel(6); }},
                       Case{"cc range 2", [] { SetCCRange_ZorvPanel(2, true); }},
                       Case{"filter 1 index 4", [] { SetFilter1_ZorvPanel(4); }},
                       Case{"range 3", [] { SetRange_ZorvPanel(3); }},
                       Case{"c-slow range 4", [] { SetCSlowRange_ZorvPanel(4); }},
                       Case{"test dac path 5", [] { SetTestDacPath_ZorvPanel(5); }}}) {
    SCOPED_TRACE(c.name);
    const AmplifierState before = s;
    uint16_t shadows[48];
    std::memcpy(shadows, SwitchState_ZorvSet, sizeof shadows);
    Words();
    Error_ZorvError = 0;
    c.act();
    EXPECT_EQ(Error_ZorvError, 25);
    EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0);
    EXPECT_EQ(std::memcmp(shadows, SwitchState_ZorvSet, sizeof shadows), 0);
    EXPECT_TRUE(Words().empty());
  }
}

TEST_F(ZorvPanelTest, GainFiltersAndOffsetsWithTheDefaultCalibration) {
  Load();
  SetStimScale_ZorvPanel(0);
  EXPECT_EQ(SwitchState_ZorvSet[4], 128);
  EXPECT_EQ(SwitchState_ZorvSet[5], 255);
  SetStimScale_ZorvPanel(20);  // limited to 10; the second DAC takes the rest
  EXPECT_EQ(s.StimScale, 10);
  EXPECT_EQ(SwitchState_ZorvSet[4], 0);

  SetVpOffset_ZorvPanel(0);
  EXPECT_EQ(SwitchState_ZorvSet[16], 2048);
  SetVLiquidJunction_ZorvPanel(0.005);
  EXPECT_NEAR(s.VpOffset, 0.005, 1e-4);

  SetF2Frequency_ZorvPanel(50);
  EXPECT_NEAR(s.F2Frequency, 100, 1e-9);
  SetF2Bandwidth_ZorvPanel(s.F1Bandwidth);  // filter 2 as wide as it goes
  EXPECT_EQ(SwitchState_ZorvSet[12], 255);
  EXPECT_EQ(SwitchState_ZorvSet[10], 227);  // 255 x 0.01417 / 0.01589
  EXPECT_GT(s.F2Frequency, 10000);
  SetF2Bandwidth_ZorvPanel(5000);
  EXPECT_NEAR(1 / std::sqrt(1 / (s.F1Bandwidth * s.F1Bandwidth) + 1 / (s.F2Frequency * s.F2Frequency)),
              5000, 100);

  SetGain_ZorvPanel(3);
  EXPECT_DOUBLE_EQ(s.CurrentGain, 10 * 5e8);
  SetFilter1_ZorvPanel(1);
  EXPECT_EQ(SwitchState_ZorvSet[28], 2);
  EXPECT_EQ(s.F1Bandwidth, 30000);
  EXPECT_EQ(BoardState_ZorvAmpBase.VCFilter1, 1);
}

TEST_F(ZorvPanelTest, CompensationsLimitAndStoreWhatTheHardwareGives) {
  Load();
  s.CSlow = 10e-12;
  s.GSeries = 0.1e-6;
  SetRsOn_ZorvPanel(true);
  SetRsComp_ZorvPanel(1.0);
  EXPECT_NEAR(s.RsFraction, 1 - 0.5 * std::sqrt(0.02), 1e-3);
  EXPECT_NEAR(s.RsCorrection, s.RsValue * s.GSeries, 1e-12);

  SetCSlowRange_ZorvPanel(2);
  SetCSlow_ZorvPanel(10e-12);
  EXPECT_NEAR(s.CSlow, 10e-12, 1e-14);
  SetGLeak_ZorvPanel(-1e-9);
  EXPECT_EQ(s.GLeak, 0);

  SetRange_ZorvPanel(2);
  ASSERT_EQ(s.Range, 2);
  SetRsOn_ZorvPanel(true);
  EXPECT_FALSE(s.RsOn);
  EXPECT_EQ(SwitchState_ZorvSet[38] & 2, 0);
}

TEST_F(ZorvPanelTest, CurrentClampSettings) {
  Load();
  SetCSlowRange_ZorvPanel(2);
  s.CFast1 = 3e-12;
  s.CFast2 = 1e-12;
  SetMode_ZorvPanel(2);
  ASSERT_EQ(s.Mode, 2);
  EXPECT_EQ(s.CSlowRange, 0);
  SetCCCFast_ZorvPanel(true);
  // 0.6 pF less compensated: 2.55 and 0.85 pF written, the realised values plus 0.45 and
  // 0.15 pF stored.
  const double quantum = 1e-12 / 170.667;
  const ScaleRecord& cal = Scale_ZorvScale;
  EXPECT_NEAR((cal.CFast1Table.Offsets[cal.CFast1Table.Index] + cal.CFast1Table.Dac) * quantum,
              2.55e-12, quantum);
  EXPECT_NEAR((cal.CFast2Table.Offsets[cal.CFast2Table.Index] + cal.CFast2Table.Dac) * quantum,
              0.85e-12, quantum);
  EXPECT_NEAR(s.CFast1, 3e-12, quantum);
  EXPECT_NEAR(s.CFast2, 1e-12, quantum);

  SetFilter1_ZorvPanel(0);
  EXPECT_EQ(s.Filter1, 2);
  SetRange_ZorvPanel(2);
  EXPECT_EQ(s.Range, 1);
  SetCCTrackHold_ZorvPanel(0.3);
  EXPECT_EQ(SwitchState_ZorvSet[14], 0);
  EXPECT_DOUBLE_EQ(s.CCTrackHold, 0.2047);
  SetCCGain_ZorvPanel(3);  // no 10/100 pA/mV ranges
  EXPECT_EQ(s.CCGain, 1);

  SetMode_ZorvPanel(1);
  EXPECT_EQ(s.CSlowRange, 2);
  EXPECT_EQ(s.Filter1, 2);
}

// Filter 1 in current clamp follows the gain: a gain changed in current clamp gets the filter
// that entering current clamp at that gain gives.
TEST_F(ZorvPanelTest, CurrentClampGainChangeChoosesFilter1Anew) {
  constexpr uint16_t kCC10 = 1 << 7;
  Load({}, kCC01 | kCC1 | kCC10 | kVmon | kTrueCC);
  SetMode_ZorvPanel(2);
  ASSERT_EQ(s.Range, 1);
  EXPECT_EQ(s.Filter1, 2);
  SetCCGain_ZorvPanel(3);  // the low range
  EXPECT_EQ(s.Range, 0);
  EXPECT_EQ(s.Filter1, 1);
  EXPECT_EQ(s.F1Bandwidth, 30000);
  EXPECT_EQ(SwitchState_ZorvSet[28] & 0xF, 1 << 1);  // the hardware has filter 1 too
  SetCCGain_ZorvPanel(1);
  EXPECT_EQ(s.Filter1, 2);
  EXPECT_EQ(s.F1Bandwidth, 10000);

  SetMode_ZorvPanel(1);
  SetRange_ZorvPanel(0);
  SetMode_ZorvPanel(2);
  EXPECT_EQ(s.Filter1, 1);  // the way into current clamp at 10 pA/mV
}

TEST_F(ZorvPanelTest, ModeSwitchTemplates) {
  Load();
  std::vector<int16_t> buffer(4000, 7);
  char message[80] = "";
  EXPECT_FALSE(MakeVCModeSwitchTemplate_ZorvPanel(buffer.data(), 3999, 100, 4000, message, 79));
  EXPECT_STREQ(message, "Starting mode must be CC-mode.");

  SetProperties_OrluBoards(true, false);
  EXPECT_FALSE(MakeCCModeSwitchTemplate_ZorvPanel(buffer.data(), 3999, 0, 4000, message, 79));
  EXPECT_STREQ(message, "Switch offset too small.");
  ClearCache_OrluBoards();

  const AmplifierState before = s;
  ASSERT_TRUE(MakeCCModeSwitchTemplate_ZorvPanel(buffer.data(), 3999, 1000, 4000, message, 79))
      << message;
  EXPECT_EQ(s.Mode, 1);
  EXPECT_EQ(s.Filter1, before.Filter1);
  EXPECT_EQ(s.CSlowRange, before.CSlowRange);
  // The idle word everywhere but the words; the strobe of the last word on the switch sample.
  const int16_t idle = buffer[0];
  EXPECT_EQ(uint16_t(idle), 0x4000);
  EXPECT_EQ(buffer[1000] & 0x4000, 0);
  EXPECT_EQ(buffer[999], buffer[1001]);
  EXPECT_EQ(buffer[999], buffer[1000] | 0x4000);
  EXPECT_EQ(buffer[1002], idle);
  EXPECT_EQ(buffer[3999], idle);
  EXPECT_EQ(SwitchState_ZorvSet[33] & 8, 8);  // the shadows hold the target mode
  int32_t n;
  int16_t* cache;
  int16_t idleWord;
  GetCache_OrluBoards(n, cache, idleWord);
  EXPECT_EQ(n, 0);

  SetMode_ZorvPanel(2);
  SetProperties_OrluBoards(true, false);
  ASSERT_TRUE(MakeVCModeSwitchTemplate_ZorvPanel(buffer.data(), 3999, 500, 4000, message, 79))
      << message;
  EXPECT_EQ(s.Mode, 2);
}

TEST_F(ZorvPanelTest, BoardsRacksAndClipping) {
  BoardVersion_ZorvAmpBase = 'N';
  IsSecondRack_ZorvAmpBase = true;
  AmplifierState t{};
  t.BoardVersion = 'N';
  FillAdcAndDac_ZorvPanel(t);
  EXPECT_EQ(t.MuxAdc, 21);
  EXPECT_EQ(t.TestDac, 13);
  EXPECT_EQ(t.CommandPort, 12);
  IsSecondRack_ZorvAmpBase = false;

  qm::platform::SimAmplifierConfig c;
  c.FirstRackBoards = 3;
  Load(c);
  FirstRackBoards_ZorvAmpBase = 3;
  SecondRackBoards_ZorvAmpBase = 2;
  ZorvBoards_ZorvAmpBase = 5;
  IsZorvN_ZorvAmpBase = true;
  SetZorvBoard_ZorvPanel(4);
  EXPECT_TRUE(IsSecondRack_ZorvAmpBase);
  EXPECT_EQ(SwitchState_ZorvSet[46], 2);  // latch of board 1
  EXPECT_EQ(s.Board, 4);
  SetZorvBoard_ZorvPanel(8);
  EXPECT_EQ(SwitchState_ZorvSet[46], 0);
  EXPECT_FALSE(IsSecondRack_ZorvAmpBase);
  EXPECT_EQ(s.Board, 4);
  SetZorvBoard_ZorvPanel(9);  // no such board
  EXPECT_EQ(s.Board, 4);

  // After a change of board the next two readings return the set read before it.
  SetZorvBoard_ZorvPanel(0);
  ReadClipping_ZorvPanel();
  ReadClipping_ZorvPanel();
  ClippingSet_ZorvAmpBase = 0;
  EXPECT_EQ(ReadClipping_ZorvPanel(), 0);
  ClippingSet_ZorvAmpBase = 5;
  SetZorvBoard_ZorvPanel(1);
  EXPECT_EQ(ReadClipping_ZorvPanel(), 5);
  EXPECT_EQ(ReadClipping_ZorvPanel(), 5);
  EXPECT_EQ(ReadClipping_ZorvPanel(), 0);
}

TEST_F(ZorvPanelTest, TimedRangeSwitchTemplates) {
  Load();
  std::vector<int16_t> digital(TemplateSamples_ZorvSwitchRange), analog(TemplateSamples_ZorvSwitchRange);
  SwitchState_ZorvSet[40] = 0x4;
  qm::BuildRangeTemplates(1, 0xC000, 0x4000, -19200, digital.data(), analog.data());
  const uint16_t w = SwitchValueToSend_ZorvSet(40) | 0x8000;
  EXPECT_EQ(w & 0xFF00, 0xA800);
  EXPECT_EQ(SwitchState_ZorvSet[40] & 0xC, 0x8);
  EXPECT_EQ(uint16_t(digital[1010]), w | 0x4000);
  EXPECT_EQ(uint16_t(digital[1011]), w & 0xBFFF);
  EXPECT_EQ(uint16_t(digital[1012]), w | 0x4000);
  EXPECT_EQ(uint16_t(digital[0]), 0xC000);
  EXPECT_EQ(uint16_t(digital[1]), 0xC000);
  EXPECT_EQ(uint16_t(digital[2019]), 0x4000);
  EXPECT_EQ(analog[8], 0);
  EXPECT_EQ(analog[9], -19200);
  EXPECT_EQ(analog[1008], -19200);
  EXPECT_EQ(analog[1009], 0);
  EXPECT_EQ(analog[1014], -19200);
  EXPECT_EQ(analog[2018], -19200);
  EXPECT_EQ(analog[2019], 0);

  // On the ITC-16 with the chip-select mask the idle word drops bit 10.
  Shutdown_ITC();
  SetBoardType_ITC(ITC16_ITCBase);
  MaskChipSelectBit_ZorvAmpBase = true;
  DigitalOutState_ITCBase = int16_t(0x0401);
  uint16_t on, idle;
  qm::RangePortWords(on, idle);
  EXPECT_EQ(idle & 0x0400, 0);
  EXPECT_EQ(idle, 0x4001);
  EXPECT_EQ(on, 0xC001);
}

// The switch itself on the simulated amplifier: the probe resistor of the new range reaches
// the board, the shadows again match it, and the test DAC is back where it was.
TEST_F(ZorvPanelTest, TimedRangeSwitchOnTheSimulatedAmplifier) {
  Load();
  SetRange_ZorvPanel(0);
  SetDacReal_ZorvAD(s.TestDac, 0.25, true);
  SetRange_ZorvPanel(2);  // to a higher gain while the interface runs: timed
  FlushCache_OrluBoards();
  EXPECT_EQ(s.Range, 2);
  const auto reg = amp_->Registers(0);
  EXPECT_EQ((reg[40] >> 2) & 3, 3);
  for (int r = 0; r < 48; ++r) EXPECT_EQ(reg[size_t(r)], SwitchState_ZorvSet[r]) << r;
  EXPECT_NEAR(ReadAdcReal_ITC(s.TestDac), 0.0, 1.0);  // the DA is not an input; just runs
  SetMux_ZorvPanel(13);
  EXPECT_NEAR(Sample_ZorvAuto(s.MuxAdc, 16, true), 0.25, 0.001);
}

// In a rack where another board's stimulus DAC is the test DAC, the timed switch leaves that
// DAC at the other board's holding as the board itself writes it: with the board's DAC offset,
// and in current clamp its holding current through its own calibration.
TEST_F(ZorvPanelTest, TimedRangeSwitchGivesAnotherBoardItsHoldingBack) {
  Load();
  IsZorvN_ZorvAmpBase = true;
  ZorvBoards_ZorvAmpBase = 2;
  const double perVolt = DacUnitsPerVolt_ITCBase[s.TestDac];
  const double offset = 40 / perVolt;
  for (const uint8_t mode : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "other board in mode " << int(mode));
    ActivateBoard_ZorvSelect(1, nullptr);  // board 1, on the test DAC
    s.StimDac = s.TestDac;
    s.StimDacOffset = 40;
    s.Mode = mode;
    s.VHold = -0.06;
    s.CCIHold = 1e-9;
    s.CCRange = 1;
    Scale_ZorvScale.CCStimScales[1] = 2e-8;
    const double expected = mode == 2 ? 10 * 1e-9 / 2e-8 + offset : s.StimDacScale * -0.06 + offset;
    ActivateBoard_ZorvSelect(0, nullptr);
    ASSERT_EQ(s.Board, 0);
    SetRange_ZorvPanel(0);
    SetRange_ZorvPanel(2);  // timed
    ASSERT_EQ(s.Range, 2);
    SetMux_ZorvPanel(13);
    EXPECT_NEAR(Sample_ZorvAuto(s.MuxAdc, 16, true), expected, 2 / perVolt);
  }
}

TEST_F(ZorvPanelTest, LoadedStateReachesTheSimulatedAmplifier) {
  qm::platform::SimAmplifierConfig c;
  c.Cell.NoiseAmps = 1e-12;  // enough to dither the converter's steps
  Load(c);
  FlushCache_OrluBoards();
  auto reg = amp_->Registers(0);
  for (int r = 0; r < 48; ++r) EXPECT_EQ(reg[size_t(r)], SwitchState_ZorvSet[r]) << r;

  const double steady = 0.01 / (c.Cell.SeriesOhms + c.Cell.MembraneOhms);
  struct Case {
    uint8_t range, gain;
  };
  std::vector<Case> cases;
  for (uint8_t g = 0; g < 6; ++g) cases.push_back({1, g});
  cases.push_back({2, 0});
  for (const Case k : cases) {
    SCOPED_TRACE(testing::Message() << "range " << int(k.range) << " gain " << int(k.gain));
    SetRange_ZorvPanel(k.range);
    SetGain_ZorvPanel(k.gain);
    SetVHold_ZorvPanel(0);
    FlushCache_OrluBoards();
    clock_.AdvanceSeconds(0.05);
    const double before = Sample_ZorvAuto(s.ImonAdc, 300, false);
    SetVHold_ZorvPanel(0.01);
    FlushCache_OrluBoards();
    clock_.AdvanceSeconds(0.05);
    const double after = Sample_ZorvAuto(s.ImonAdc, 300, false);
    EXPECT_NEAR((after - before) / s.CurrentGain, steady, steady * 0.01);
    EXPECT_DOUBLE_EQ(amp_->CurrentGain(0), s.CurrentGain);
  }
}

}  // namespace

namespace {

TEST_F(ZorvPanelTest, DefaultsResetAndLoadOrder) {
  Load();
  // Capabilities come from the hardware word at the first load after a default build.
  EXPECT_TRUE(s.HasTrueCC);
  EXPECT_TRUE(s.BaseFieldsCopied);
  GetDefaultState_ZorvPanel();
  EXPECT_FALSE(s.HasTrueCC);
  EXPECT_FALSE(s.HasCC1);
  EXPECT_TRUE(s.HasInternalVmon);
  EXPECT_EQ(std::memcmp(s.StateKind, "Vantor_9", 8), 0);
  EXPECT_EQ(s.ImonAdc, 6);
  EXPECT_EQ(s.MuxAdc, 7);
  EXPECT_EQ(s.CommandPort, 9);
  LoadTheState_ZorvPanel();

  SetVHold_ZorvPanel(-0.06);
  SetVpOffset_ZorvPanel(0.01);
  s.CSlow = 20e-12;
  SetGain_ZorvPanel(4);
  SetFilter1_ZorvPanel(0);
  Reset_ZorvPanel();
  EXPECT_NEAR(s.VHold, -0.06, 1e-4);
  EXPECT_NEAR(s.VpOffset, 0.01, 1e-4);
  EXPECT_NEAR(s.CSlow, 20e-12, 1e-13);
  EXPECT_EQ(s.Gain, 1);
  EXPECT_EQ(s.Filter1, 2);

  // C-slow range 0 is reached through range 2: injection capacitors 1, then 0.
  Words();
  s.CSlowRange = 0;
  LoadTheState_ZorvPanel();
  std::vector<uint16_t> caps;
  for (uint16_t w : Words())
    if ((w >> 8) == 42) caps.push_back(w & 3);
  ASSERT_GE(caps.size(), 2u);
  EXPECT_NE(std::find(caps.begin(), caps.end(), 1), caps.end());
  EXPECT_EQ(caps.back(), 0);
}

}  // namespace
