// The simulated amplifier as the program reaches it: its EEPROMs through the bit-serial
// layer, its monitors through the AD inputs, its clipping bit.
#include "ZorvRig.h"

#include "ADMeasure.h"
#include "SimTarvixUnit.h"
#include "TarvixSimRig.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using qm::platform::SimAmplifier;
using qm::platform::SimAmplifierConfig;
using qm::platform::SimEepromChip;

class SimAmplifierTest : public qm::test::ZorvRig {
 protected:
  // The connection the EEPROM access makes: data path on, chip deselected.
  void Connect(uint8_t kind) {
    // The flush comes last, so the board latch, data path and chip select settings are all sent
    // before a test starts its first EEPROM read.
    ZorvBoardLatch_ZorvSet(0);
    State_ZorvTypes.EEPROMKind = kind;
    EEPROMDataPath_ZorvSet(true);
    EEPROMSelect_ZorvSet(false);
    FlushCache_OrluBoards();
  }
  // Builds the number byte by byte, low byte first, so the result does not depend on the host.
  // Each byte is widened before its shift because a top byte of 128 or more would not fit a signed
  // int after moving up 24 bits.
  static uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  // Copies the bits rather than casting the pointer, since the fields sit at arbitrary byte
  // offsets and need not be aligned for a float.
  static float F32(const uint8_t* p) {
    const uint32_t u = Le32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
};

TEST_F(SimAmplifierTest, LargeEepromHoldsVersionAndRecordsOfEachBoard) {
  SimAmplifierConfig c;
  // The board count shows up again as the last digit of the version text, "402117Q2" for two
  // boards.
  c.FirstRackBoards = 2;
  Open(c);
  Connect(2);
  char error[80] = "";
  std::vector<uint8_t> page(256);
  ASSERT_TRUE(ReadPagesFromEEPROM_OrluEEPROM(0, page.data(), 256, EEPROMSelectProc_ZorvSet, 1,
                                             17, 9, error, 79))
      << error;
  // Thirteen characters and three zero bytes fill the 16-byte identifier field; the version text
  // follows directly at byte 16.
  EXPECT_EQ(std::memcmp(page.data(), "EEPROM_Vantor\0\0\0", 16), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(page.data() + 16), "402117Q2");

  // Board 1's scale record: identifier, byte order, checksum over the record, fields at
  // their offsets.
  std::vector<uint8_t> rec(4096);
  // The 4096 bytes equal sixteen of the 256-byte pages, read in one call into a buffer of exactly
  // that size.
  ASSERT_TRUE(ReadPagesFromEEPROM_OrluEEPROM(56 + 4, rec.data(), 4096, EEPROMSelectProc_ZorvSet,
                                             1, 17, 9, error, 79))
      << error;
  EXPECT_STREQ(reinterpret_cast<const char*>(rec.data()), "VantorScaleID");
  EXPECT_EQ(rec[20], 1);
  uint32_t sum = 0;
  // Bytes 16 to 19 hold the checksum itself and are left out, or the sum would depend on its own
  // value. Byte 20 and the rest of the header do count.
  for (size_t i = 0; i < rec.size(); ++i)
    if (i < 16 || i > 19) sum += rec[i];
  EXPECT_EQ(Le32(&rec[16]), sum);
  // The fields start after a 32-byte header, so body offset 44 is byte 76 of the record.
  const uint8_t* body = rec.data() + 32;
  // The entry of range 1 starts at body offset 24, which puts its switches at 26 and its gain in
  // bytes 44 to 47.
  EXPECT_FLOAT_EQ(F32(body + 24 + 20), 5.0e8f);       // range 1 gain
  EXPECT_EQ(body[24 + 2], 2);                           // its probe-resistor switches
  EXPECT_FLOAT_EQ(F32(body + 196), 170.667f);           // C-fast factor
  EXPECT_EQ(body[250], 31);                             // C-slow table count
  EXPECT_STREQ(reinterpret_cast<const char*>(body + 1398), "15-Oct-2026");
  // A 16-bit value with the low byte first: 2550 is 0xF6 followed by 0x09.
  EXPECT_EQ(body[1434] | body[1435] << 8, 2550);

  // The chip answers only through the data path.
  EEPROMDataPath_ZorvSet(false);
  FlushCache_OrluBoards();
  // The buffer still holds the header from the first reading and must be cleared, or the
  // comparison below would look at old bytes.
  std::fill(page.begin(), page.end(), 0);
  // The return value is not checked; what counts is that the identifier does not arrive.
  ReadPagesFromEEPROM_OrluEEPROM(0, page.data(), 256, EEPROMSelectProc_ZorvSet, 1, 17, 9, error,
                                 79);
  EXPECT_NE(std::memcmp(page.data(), "EEPROM_Vantor", 13), 0);
}

TEST_F(SimAmplifierTest, SmallEepromHoldsOnlyTheVersionText) {
  SimAmplifierConfig c;
  c.Eeprom = SimEepromChip::Small;
  Open(c);
  // The small chip is addressed as kind 1, the large one as kind 2.
  Connect(1);
  char version[16] = "";
  ASSERT_TRUE(ReadVersionString_OrluEEPROM(version, 15, EEPROMSelectProc_ZorvSet, true, false, 1,
                                           17, 9))
      << int(Error_OrluEEPROM);
  EXPECT_STREQ(version, "402117Q");
}

TEST_F(SimAmplifierTest, MonitorsFollowTheRegisters) {
  SimAmplifierConfig c;
  // Without noise the narrow tolerances below test only gains, offsets and settling.
  c.Cell.NoiseAmps = 0;
  Open(c);
  // The multiplexer's stimulus path gives minus the stimulus DAC.
  MuxChannel_ZorvSet(10);
  FlushCache_OrluBoards();
  // The path inverts, so only the magnitude of the gain is compared, within 20 percent of one.
  const double gain = Gain_ADMeasure(State_ZorvTypes.StimDac, State_ZorvTypes.MuxAdc, 1.0, 1e-4);
  EXPECT_GE(std::fabs(gain), 0.8);
  EXPECT_LE(std::fabs(gain), 1.2);
  MuxChannel_ZorvSet(1);
  FlushCache_OrluBoards();
  EXPECT_NEAR(ReadAdcReal_ITC(7), 5.0, 0.01);
  MuxChannel_ZorvSet(5);
  FlushCache_OrluBoards();
  EXPECT_NEAR(ReadAdcReal_ITC(7), 0.0, 0.01);

  // Steady current of a 10 mV step in the medium range at x10, and the voltage monitor.
  ProbeResistor_ZorvSet(2);
  OutputAmpGain_ZorvSet(10);
  FlushCache_OrluBoards();
  VpOffsetDac_ZorvSet(2048);  // no pipette-offset correction
  FlushCache_OrluBoards();
  // Lets the simulated cell settle, so that the reading before the step is a steady baseline that
  // can be subtracted afterwards.
  clock_.AdvanceSeconds(0.2);
  const double before = ReadAdcReal_ITC(6);
  EXPECT_NEAR(before, 0, 0.001);
  // The cell sees a tenth of the DAC voltage: 0.1 V here is the 10 mV step, while the voltage
  // monitor shows the full 0.1 V again.
  SetDacReal_ITC(3, 0.1);
  clock_.AdvanceSeconds(0.2);
  // 10 mV across 510 megohms drives 19.6 pA; at 5e8 V/A and x10 that gives about 98 mV on the
  // current monitor.
  const double steady = 0.01 / (10e6 + 500e6) * 5e8 * 10;
  EXPECT_NEAR(ReadAdcReal_ITC(6) - before, steady, steady * 0.01);
  EXPECT_NEAR(ReadAdcReal_ITC(5), 0.1, 0.002);
  EXPECT_DOUBLE_EQ(amp_->CurrentGain(0), 5e9);

  // Beyond 10 V the board's clipping bit is set, and cleared by the reading.
  ReadClippingAndClear_ITC();
  MuxChannel_ZorvSet(1);
  MuxGainx64_ZorvSet(true);
  FlushCache_OrluBoards();
  // The value is ignored; sampling the input is what sets the clipping bit. Channel 1 carries
  // about 5 V, which the x64 gain pushes far past 10 V.
  ReadAdcReal_ITC(7);
  EXPECT_NE(ReadClippingAndClear_ITC() & 1, 0);
  MuxGainx64_ZorvSet(false);
  FlushCache_OrluBoards();
  ReadAdcReal_ITC(7);
  EXPECT_EQ(ReadClippingAndClear_ITC() & 1, 0);
}

// A Dunmar_USB on a Tarvix unit: commands and EEPROM on the amplifier port, monitors on the
// unit's inputs.
TEST_F(SimAmplifierTest, DunmarUsbOnATarvixUnit) {
  qm::test::TarvixSimRig rig;
  qm::platform::SimTarvixUnit* unit = rig.Add("A");
  ASSERT_NE(unit, nullptr);
  rig.clock.SetAutoStep(100000);
  Clock() = &rig.clock;
  SimAmplifierConfig c;
  c.Board = qm::platform::SimLineBoard::Tarvix;
  c.Letter = 'R';
  // The monitors are read under their own numbers here, whereas the interleaved wiring brings
  // monitor 6 in at input 3.
  c.AdcInterleaved = false;
  c.Cell.NoiseAmps = 0;
  amp_ = std::make_shared<SimAmplifier>(c);
  unit->SetLineDevice(amp_);
  if (!InitInterface_ZorvAD(5, Tarvix_ITCBase, false))
    GTEST_SKIP() << "no Tarvix back end: " << ErrorText_ITCBase;
  // Open() is not used on this path, so sending is switched on and the channels and ports are
  // filled in by hand. They must agree with the 17 and 9 passed to the EEPROM read and with the
  // channels used below.
  SendToHardware_ZorvSet = true;
  AmplifierState& s = State_ZorvTypes;
  s.BoardVersion = 'R';
  s.ImonAdc = 6;
  s.VmonAdc = 5;
  s.StimDac = 3;
  s.MuxAdc = 7;
  s.EEPROMPort = 17;
  s.CommandPort = 9;

  Connect(2);
  char error[80] = "";
  std::vector<uint8_t> page(256);
  ASSERT_TRUE(ReadPagesFromEEPROM_OrluEEPROM(0, page.data(), 256, EEPROMSelectProc_ZorvSet, 1,
                                             17, 9, error, 79))
      << error;
  EXPECT_EQ(std::memcmp(page.data(), "EEPROM_Vantor", 13), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(page.data() + 16), "402117R");
  EEPROMDataPath_ZorvSet(false);

  MuxChannel_ZorvSet(1);
  VpOffsetDac_ZorvSet(2048);
  ProbeResistor_ZorvSet(3);
  OutputAmpGain_ZorvSet(1);
  FlushCache_OrluBoards();
  const auto reg = amp_->Registers(0);
  // Compares the registers the amplifier received with the driver's own record of what it set, so
  // a lost or altered word shows up with its register number.
  for (int r = 0; r < 48; ++r) EXPECT_EQ(reg[size_t(r)], SwitchState_ZorvSet[r]) << r;
  SetDacReal_ITC(3, 0.1);
  rig.clock.AdvanceSeconds(0.1);
  // The same 19.6 pA as in the medium range, now at 5e10 V/A, gives about 0.98 V.
  const double steady = 0.01 / 510e6 * 5e10;
  EXPECT_NEAR(ReadAdcReal_ITC(6), steady, steady * 0.01);
  EXPECT_NEAR(ReadAdcReal_ITC(5), 0.1, 0.002);
  // Closes the interface while the rig, a local of this test, still exists.
  Shutdown_ITC();
}

// A Mendrel system with a second rack: each rack's amplifier takes the words of its own
// command port.
TEST_F(SimAmplifierTest, EachRackTakesItsOwnPort) {
  SimAmplifierConfig c;
  c.Board = qm::platform::SimLineBoard::Rack;
  c.Letter = 'S';
  c.FirstRackBoards = 1;
  c.SecondRackBoards = 1;
  amp_ = std::make_shared<SimAmplifier>(c);
  qm::platform::SimItcConfig ic = qm::platform::GetSimItcConfig(qm::platform::SimItcKind::Itc1600);
  ic.Lines = amp_;
  ic.Racks = 2;
  ic.SlaveSerial = (840 << 16) | 2;
  // The edited configuration is a copy and takes effect only once it is stored, which has to
  // happen before the interface is opened.
  qm::platform::SetSimItcConfig(qm::platform::SimItcKind::Itc1600, ic);
  if (!InitInterface_ZorvAD(3, ITC1600_ITCBase, false))
    GTEST_SKIP() << "no rack: " << ErrorText_ITCBase;
  SendToHardware_ZorvSet = true;
  State_ZorvTypes.CommandPort = 9;
  CCTrackDac_ZorvSet(1111);
  // Flushed while port 9 is still selected, so that the first value leaves before the port
  // changes.
  FlushCache_OrluBoards();
  State_ZorvTypes.CommandPort = 12;
  CCTrackDac_ZorvSet(2222);
  FlushCache_OrluBoards();
  EXPECT_EQ(amp_->Registers(0)[14], 1111);
  // Boards are numbered across both racks; with one board in the first rack, the second rack
  // starts at index 1.
  EXPECT_EQ(amp_->Registers(1)[14], 2222);
}

// The pipette capacitance charges at a step; the C-fast registers take it away.
TEST_F(SimAmplifierTest, CFastCompensatesThePipetteCapacitance) {
  SimAmplifierConfig c;
  c.Cell.NoiseAmps = 0;
  c.PipetteFarads = 4e-12;
  Open(c);
  VpOffsetDac_ZorvSet(2048);
  OutputAmpGain_ZorvSet(1);
  FlushCache_OrluBoards();
  const int32_t imon = 3;  // current monitor 6 at its interleaved input
  // Holds 0 V for 10 ms, steps the DAC to 1 V (0.1 V at the pipette) and samples the current
  // monitor 2 microseconds after the edge. EXPECT is used because ASSERT cannot return from a
  // lambda that yields a value.
  auto transient = [this, imon](int64_t t0) {
    amp_->AnalogOutput(3, 0.0, t0);
    amp_->AnalogOutput(3, 1.0, t0 + 10'000'000);
    double v = 0;
    EXPECT_TRUE(amp_->AnalogInput(imon, t0 + 10'000'000 + 2'000, v));
    return v;
  };
  // Low range, x1: 5 MV/A.
  const double membrane = 0.1 / 10e6 * std::exp(-2e-6 / (30e-12 * 10e6 * 500e6 / 510e6)) * 5e6;
  // The second run starts a second later than this one, so times keep rising and the first step
  // has long decayed.
  const double bare = transient(clock_.NowNs() + 1'000'000'000);
  // The pipette alone draws 80 nA at the edge (4 pF times 0.1 V over 5 microseconds), 53.6 nA
  // after 2 microseconds, or 0.27 V at 5 MV/A. The membrane adds only about 0.05 V.
  EXPECT_NEAR(bare - membrane, 4e-12 * 0.1 / 5e-6 * std::exp(-0.4) * 5e6, 0.01);
  CFastAmp1Switches_ZorvSet(3);  // 600 + 83 units: 4.0 pF
  CFastAmp1Dac_ZorvSet(83);
  FlushCache_OrluBoards();
  const double compensated = transient(clock_.NowNs() + 2'000'000'000);
  EXPECT_NEAR(compensated, membrane, 0.01);
}

TEST_F(SimAmplifierTest, ChosenByTheSimulatorText) {
  using qm::platform::SimAmplifierFromText;
  using qm::platform::SimLineBoard;
  EXPECT_EQ(SimAmplifierFromText("quiet", SimLineBoard::Itc18, 1), nullptr);
  // "amp-off" wins over "amp", and a text without either gives no amplifier.
  EXPECT_EQ(SimAmplifierFromText("amp,amp-off", SimLineBoard::Itc18, 1), nullptr);
  auto a = SimAmplifierFromText("amp amp-boards=3 amp-rack2=2", SimLineBoard::Rack, 2);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Boards(), 5);
  // The digit counts the boards of the first rack only, three of the five.
  EXPECT_EQ(a->VersionText(), "402117S3");
  a = SimAmplifierFromText("amp amp-sealed amp-ring=0.6", SimLineBoard::Itc18, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Config().Patch, qm::platform::SimPatch::Sealed);
  EXPECT_EQ(a->Config().RsRingOnset, 0.6);
  // An ITC-18 has no second rack, so the request for one is ignored and a single board remains.
  a = SimAmplifierFromText("amp,amp-rack2=2", SimLineBoard::Itc18, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Boards(), 1);
  EXPECT_EQ(a->VersionText(), "402117Q");
}

}  // namespace
