// The register model: command words of each register kind, shadows without sending, the
// setters with rules, and the simulated amplifier's registers against the shadows.
#include "ZorvRig.h"

#include <cstring>
#include <functional>
#include <vector>

namespace {

using WordList = std::vector<uint16_t>;

class ZorvSetTest : public qm::test::ZorvRig {
 protected:
  // Zeroes the shadows and throws away the words sent so far. Paired registers share a data byte,
  // so a neighbour's old shadow would otherwise show up in the expected words.
  void Fresh() {
    std::memset(SwitchState_ZorvSet, 0, sizeof SwitchState_ZorvSet);
    // Fetching the words also empties the list, so the next call returns only what was sent after
    // this one.
    Words();
  }
};

TEST_F(ZorvSetTest, DacSwitchAndLatchWords) {
  Open();
  struct Case {
    const char* name;
    std::function<void()> act;
    WordList words;
  };
  // The high byte of a word is the register, the low byte its data. A 12-bit value takes four
  // words to the even register of its pair: three nibbles, lowest first, then a closing word. 2047
  // = 0x7FF for register 14 goes out as F, F, 7 under steps 0 to 3; register 23 uses the address
  // of register 22 (0x16) with steps 4 to 7. The latch word carries one bit per board, so board 2
  // gives 4 and the out-of-range 5 gives 0.
  const Case cases[] = {
      // register 25 rides with register 24's shadow in the low nibble
      {"track tau", [] { CCTrackTau_ZorvSet(1); }, {0x19E0}},
      {"12-bit odd", [] { SendDAC12_ZorvSet(23, 4095); }, {0x164F, 0x165F, 0x166F, 0x1670}},
      {"12-bit even", [] { CCTrackDac_ZorvSet(2047); }, {0x0E0F, 0x0E1F, 0x0E27, 0x0E30}},
      {"12-bit zero", [] { GLeakDac_ZorvSet(0); }, {0x1600, 0x1610, 0x1620, 0x1630}},
      {"latch 2", [] { ZorvBoardLatch_ZorvSet(2); }, {0x2E04}},
      {"latch 5", [] { ZorvBoardLatch_ZorvSet(5); }, {0x2E00}},
      {"8-bit pair", [] { TFastDacs_ZorvSet(1, 2); }, {0x0101, 0x0002}},
      {"8-bit both", [] { F2Part2Dacs_ZorvSet(30); }, {0x0C1E, 0x0D1E}},
      {"C-slow switches", [] { CSlowSwitches_ZorvSet(0x13); }, {0x2213, 0x2313}},
      {"filter 1", [] { Filter1_ZorvSet(2); }, {0x1C04}},
      {"spare latch", [] { ZorvBoardLatch_ZorvSet(1); InitFree_ZorvSet(); }, {0x2E02, 0x2F02}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    c.act();
    EXPECT_EQ(Words(), c.words);
  }
  // The table starts each case from zeroed shadows and so cannot show that an invalid board clears
  // an earlier latch; here board 2 has set the shadow to 4 first.
  Fresh();
  ZorvBoardLatch_ZorvSet(2);
  ZorvBoardLatch_ZorvSet(5);
  EXPECT_EQ(SwitchState_ZorvSet[46], 0);
}

TEST_F(ZorvSetTest, WithoutSendingOnlyShadowsChange) {
  Open();
  Fresh();
  SendToHardware_ZorvSet = false;
  CCTrackDac_ZorvSet(1234);
  ProbeResistor_ZorvSet(3);
  ZorvBoardLatch_ZorvSet(1);
  EXPECT_TRUE(Words().empty());
  EXPECT_EQ(SwitchState_ZorvSet[14], 1234);
  // Resistor 3 sits in bits 2 and 3, so the shadow is 3 << 2 = 0xC. The text below names the set
  // bits with the letters A to D from bit 0 up, hence "--CD".
  EXPECT_EQ(SwitchState_ZorvSet[40], 0xC);
  EXPECT_EQ(SwitchState_ZorvSet[46], 2);
  char text[40];
  DacToString_ZorvSet(14, text);
  EXPECT_STREQ(text, "IC77A[14] 1234");
  SwitchToString_ZorvSet(40, text);
  EXPECT_STREQ(text, "L3   [40] --CD");
  SwitchToString_ZorvSet(60, text);
  EXPECT_STREQ(text, "???? [60] ----");
  // 13 and 14 lie on either side of the step from 8-bit to 12-bit registers; 48 is the first
  // number past the last register.
  EXPECT_EQ(IC_Kind_ZorvSet(13), 0);
  EXPECT_EQ(IC_Kind_ZorvSet(14), 1);
  EXPECT_EQ(IC_Kind_ZorvSet(46), 2);
  EXPECT_EQ(IC_Kind_ZorvSet(47), 3);
  EXPECT_EQ(IC_Kind_ZorvSet(48), 4);
}

TEST_F(ZorvSetTest, OutputGainStagesAndRefusal) {
  Open();
  struct Case {
    uint16_t gain, reg30, reg31;
  };
  // Register 30 chooses between the factors 1 (value 4) and 10 (value 0), register 31 between 1, 2
  // and 4 (values 0, 1 and 3). A gain of 20 is 10 x 2, so the registers hold 0 and 1.
  for (const Case c : {Case{1, 4, 0}, Case{2, 4, 1}, Case{4, 4, 3}, Case{10, 0, 0},
                       Case{20, 0, 1}, Case{40, 0, 3}}) {
    SCOPED_TRACE(c.gain);
    Fresh();
    OutputAmpGain_ZorvSet(c.gain);
    EXPECT_EQ(SwitchState_ZorvSet[30], c.reg30);
    EXPECT_EQ(SwitchState_ZorvSet[31], c.reg31);
    // Both words carry the data of the whole pair, the odd register in the high nibble: a gain of
    // 40 gives 0x1E30 and 0x1F30.
    const uint16_t pair = uint16_t(c.reg31 << 4 | c.reg30);
    EXPECT_EQ(Words(), (WordList{uint16_t(0x1E00 | pair), uint16_t(0x1F00 | pair)}));
  }
  Fresh();
  OutputAmpGain_ZorvSet(40);
  // Drops the words of the valid gain, so the check for an empty list below sees only the refused
  // one.
  Words();
  Error_ZorvError = 0;
  // 3 is not among the gains, so the call reports error 25, sends nothing and leaves the shadows
  // at the values for 40.
  OutputAmpGain_ZorvSet(3);
  EXPECT_EQ(Error_ZorvError, 25);
  EXPECT_TRUE(Words().empty());
  EXPECT_EQ(SwitchState_ZorvSet[30], 0);
  EXPECT_EQ(SwitchState_ZorvSet[31], 3);
}

// Current-clamp activation goes after register 33 when switching on, before it when off;
// the oldest boards invert it and have no register-24 mode bit.
TEST_F(ZorvSetTest, CurrentClampModeOrderByBoard) {
  Open();
  // Keeps just the register numbers from the high bytes, because the order of sending is what
  // matters here.
  auto addresses = [this] {
    std::vector<int> a;
    for (uint16_t w : Words()) a.push_back(w >> 8);
    return a;
  };
  Fresh();
  CCMode_ZorvSet(true);
  EXPECT_EQ(addresses(), (std::vector<int>{33, 32, 24, 40}));
  EXPECT_EQ(SwitchState_ZorvSet[32], 8);
  EXPECT_EQ(SwitchState_ZorvSet[33], 8);
  EXPECT_EQ(SwitchState_ZorvSet[24], 8);
  EXPECT_EQ(SwitchState_ZorvSet[40], 0);
  // Runs without Fresh, so it also shows that leaving the mode takes back the bits that entering
  // it has set.
  CCMode_ZorvSet(false);
  EXPECT_EQ(addresses(), (std::vector<int>{32, 33, 24, 40}));
  EXPECT_EQ(SwitchState_ZorvSet[33], 2);
  EXPECT_EQ(SwitchState_ZorvSet[40], 2);

  State_ZorvTypes.BoardVersion = 'A';
  Fresh();
  CCMode_ZorvSet(true);
  EXPECT_EQ(addresses(), (std::vector<int>{33, 32, 40}));
  EXPECT_EQ(SwitchState_ZorvSet[32], 0);  // inverted activation
  CCScale_ZorvSet(3);
  EXPECT_EQ(SwitchState_ZorvSet[32], 8);
  EXPECT_EQ(SwitchState_ZorvSet[33] & 1, 1);
  State_ZorvTypes.BoardVersion = 'Q';
  CCScale_ZorvSet(1);  // other letters: register 24 bit 0 inverted
  EXPECT_EQ(SwitchState_ZorvSet[24] & 1, 0);
  // the large EEPROM's select line is active low
  State_ZorvTypes.EEPROMKind = 2;
  EEPROMSelect_ZorvSet(true);
  EXPECT_EQ(SwitchState_ZorvSet[24] & 4, 0);
  State_ZorvTypes.EEPROMKind = 1;
  EEPROMSelect_ZorvSet(true);
  EXPECT_EQ(SwitchState_ZorvSet[24] & 4, 4);
}

// A reproducible mix of every kind of setter.
void RandomSetters(uint32_t seed, int count) {
  // Each setter cuts the random value down to what it accepts, for example 14 + v % 10 for the
  // 12-bit registers 14 to 23. The register numbers drawn end at 45, so the board latch in 46 is
  // left alone and a run stays on the board selected before it.
  const std::vector<std::function<void(uint32_t)>> setters = {
      [](uint32_t v) { SendDAC8_ZorvSet(uint16_t(v % 14), uint16_t(v >> 8 & 0xFF)); },
      [](uint32_t v) { SendDAC12_ZorvSet(uint16_t(14 + v % 10), uint16_t(v >> 8 & 0xFFF)); },
      [](uint32_t v) { CCTrackTau_ZorvSet(uint16_t(v % 7)); },
      [](uint32_t v) { OutputAmpGain_ZorvSet(uint16_t(v % 2 ? 20 : 4)); },
      [](uint32_t v) { CSlowSwitches_ZorvSet(uint16_t(v & 31)); },
      [](uint32_t v) { CSlowInjCaps_ZorvSet(uint16_t(v & 7)); },
      [](uint32_t v) { CFastAmp1Switches_ZorvSet(uint16_t(v & 7)); },
      [](uint32_t v) { Filter2Source_ZorvSet(v & 1, v & 2, v & 4); },
      [](uint32_t v) { CCMode_ZorvSet(v & 1); },
      [](uint32_t v) { ProbeResistor_ZorvSet(uint16_t(v & 3)); },
      [](uint32_t v) { MuxChannel_ZorvSet(uint16_t(v & 15)); },
      [](uint32_t v) { StimSource_ZorvSet(uint16_t(v % 3)); },
      [](uint32_t v) { Set4Switches_ZorvSet(uint16_t(24 + v % 22), uint16_t(v >> 8));
                       SendSwitchValue_ZorvSet(uint16_t(24 + v % 22)); },
      [](uint32_t v) { QMuxAdc_ZorvSet(v & 1); },
  };
  for (int i = 0; i < count; ++i) {
    // Unsigned arithmetic wraps at 32 bits, so a seed gives the same sequence on every platform.
    // The setter is picked from bit 16 upwards, as the low bits of such a generator repeat after a
    // short period.
    seed = seed * 1103515245u + 12345u;
    setters[(seed >> 16) % setters.size()](seed >> 3);
  }
}

TEST_F(ZorvSetTest, SimulatedRegistersFollowTheShadowsWithAndWithoutCache) {
  Open();
  for (bool caching : {false, true}) {
    SCOPED_TRACE(caching);
    SetProperties_OrluBoards(caching, false);
    // The second pass uses another seed, so it cannot succeed merely because the registers still
    // hold the values of the first.
    RandomSetters(caching ? 7 : 3, 300);
    // With caching on, words may still be waiting, and the registers would lag behind the shadows.
    FlushCache_OrluBoards();
    const auto reg = amp_->Registers(0);
    for (int r = 0; r < 48; ++r) EXPECT_EQ(reg[size_t(r)], SwitchState_ZorvSet[r]) << r;
  }
}

// Words reach only the latched board; the latch reaches every board of the rack.
TEST_F(ZorvSetTest, SimulatedBoardsTakeWordsThroughTheLatch) {
  qm::platform::SimAmplifierConfig c;
  c.FirstRackBoards = 2;
  Open(c);
  ZorvBoardLatch_ZorvSet(0);
  RandomSetters(11, 200);
  // There is a single set of shadows for all boards, so board 0's values are copied before board 1
  // overwrites them.
  uint16_t board0[48];
  std::memcpy(board0, SwitchState_ZorvSet, sizeof board0);
  ZorvBoardLatch_ZorvSet(1);
  // Clears registers 0 to 45, two bytes each, and leaves the shadow of the latch in 46, which must
  // go on naming board 1.
  std::memset(SwitchState_ZorvSet, 0, 46 * 2);
  RandomSetters(12, 200);
  // Clearing the shadows sent nothing, so registers the random run did not touch could differ from
  // them. Sending everything again brings board 1 in line before the comparison.
  for (uint16_t r = 0; r < 24; ++r)
    r < 14 ? SendDAC8_ZorvSet(r, SwitchState_ZorvSet[r]) : SendDAC12_ZorvSet(r, SwitchState_ZorvSet[r]);
  // Steps by two, since one call serves both registers of a pair.
  for (uint16_t r = 24; r < 46; r += 2) SendSwitchValue_ZorvSet(r);
  FlushCache_OrluBoards();
  const auto reg0 = amp_->Registers(0), reg1 = amp_->Registers(1);
  for (int r = 0; r < 46; ++r) {
    EXPECT_EQ(reg0[size_t(r)], board0[r]) << r;
    EXPECT_EQ(reg1[size_t(r)], SwitchState_ZorvSet[r]) << r;
  }
  // Latching board 1 writes the bit 1 << 1 = 2, which board 0 holds as well although it is not
  // selected.
  EXPECT_EQ(reg0[46], 2);
  EXPECT_EQ(reg1[46], 2);
}

}  // namespace
