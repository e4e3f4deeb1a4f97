// amplifier/ZorvSet.cpp
#include "ZorvSet.h"

#include <cstdio>
#include <cstring>

#include "ITC.h"
#include "LogUtil.h"
#include "Strings.h"
#include "TellTaleFile.h"
#include "TermIO.h"
#include "ZorvAD.h"
#include "ZorvAmpBase.h"
#include "ZorvError.h"
#include "ZorvPanel.h"
#include "ZorvScale.h"
#include "ZorvSelector.h"
#include "ZorvTypes.h"

// Keeps a shadow of the amplifier's registers and turns changes into command words. A switch
// setter edits bits of one or two latch shadows, then calls SendSwitchValue_ZorvSet, which packs
// each latch with its neighbour; a DAC setter goes to SendDAC8_ZorvSet or SendDAC12_ZorvSet, which
// store and send in one step. Command words leave through Emit, which drops them while
// SendToHardware_ZorvSet is false, so the shadows stay current either way. Setters often share a
// latch, so a bit edited without a send goes out with the next word of its pair.
uint16_t SwitchState_ZorvSet[Registers_ZorvSet];
bool SendToHardware_ZorvSet = false;
bool DebugWrite_ZorvSet = false;

namespace {

// Indexed by register number and padded to five characters, so that the columns of the listing
// line up.
const char* const kLabels[Registers_ZorvSet] = {
    "IC7A ", "IC7B ", "IC8A ", "IC8B ", "IC34A", "IC34B", "IC25A", "IC25B", "IC56A", "IC56B",
    "IC22A", "IC22B", "IC24A", "IC24B", "IC77A", "IC77B", "IC4A ", "IC4B ", "IC12A", "IC12B",
    "IC50A", "IC50B", "IC41A", "IC41B", "IC75 ", "IC80 ", "IC2  ", "IC14 ", "IC10 ", "IC96 ",
    "IC16 ", "IC18 ", "IC32 ", "IC38 ", "IC51 ", "L1   ", "IC55 ", "IC58 ", "IC45 ", "IC26 ",
    "L3   ", "L4   ", "IC66 ", "IC57 ", "IC88 ", "Ext  ", "L5   ", "free "};

const char* Label(uint16_t reg) {
  return reg < Registers_ZorvSet ? kLabels[reg] : "???? ";
}

// An unknown register reads as 0, which lets the listing and the pair word take a number past the
// table.
uint16_t Shadow(uint16_t reg) {
  return reg < Registers_ZorvSet ? SwitchState_ZorvSet[reg] : 0;
}

// The trace's label: upper case when the word leaves, lower case when only shadows change.
void TraceLabel(const char* upper, const char* lower) {
  if (!DebugWrite_ZorvSet) return;
  if (SendToHardware_ZorvSet)
    WriteString_TermIO(upper);
  else
    WriteString_TermIO(lower);
}

void TraceWord(uint16_t word) {
  if (!DebugWrite_ZorvSet) return;
  WriteSet16_TermIO(word, 16);
  WriteString_TermIO("   ");
}

// The one gate between shadows and hardware. The trace does not depend on it, so words held back
// here are still printed.
void Emit(uint16_t word) {
  if (SendToHardware_ZorvSet) SendByte_ZorvAD(word);
}

char BoardLetter() {
  return State_ZorvTypes.BoardVersion;
}

bool LetterIn(const char* letters) {
  const char v = BoardLetter();
  // strchr also finds the terminating zero of its string, so without the first test an unset board
  // letter would match every list.
  return v != 0 && std::strchr(letters, v) != nullptr;
}

// Edits the bits of a switch shadow given by mask to the bits of value.
void SetBits(uint16_t reg, uint16_t mask, uint16_t value) {
  // Meant for latches: the result is cut to four bits, which would destroy the shadow of a DAC.
  // With shadow 5, mask 2 and value 0xF the new shadow is 7.
  if (reg >= Registers_ZorvSet) return;
  SwitchState_ZorvSet[reg] = uint16_t(((SwitchState_ZorvSet[reg] & ~mask) | (value & mask)) & 0xF);
}

void Bit(uint16_t reg, uint16_t bit, bool on) {
  Set1Switch_ZorvSet(reg, bit, on);
}

// The current-clamp activation: register 32 bit 3, inverted on the oldest boards.
void CCActivation(bool on) {
  Bit(32, 3, LetterIn("ABP") ? !on : on);
  SendSwitchValue_ZorvSet(32);
}

}  // namespace

void Body_ZorvSet() {}

void InitModule_ZorvSet() {
  // The zeros are not sent. With SendToHardware_ZorvSet false, setters only collect state until
  // the flag is raised.
  std::memset(SwitchState_ZorvSet, 0, sizeof SwitchState_ZorvSet);
  SendToHardware_ZorvSet = false;
  DebugWrite_ZorvSet = false;
  if (Exists_TellTaleFile("ZorvDebug.On") && Number_TellTaleFile("ZorvDebug.On") < 1)
    DebugWrite_ZorvSet = true;
}

uint8_t IC_Kind_ZorvSet(uint16_t reg) {
  if (reg <= 13) return 0;
  if (reg <= 23) return 1;
  if (reg <= 46) return 2;
  if (reg == 47) return 3;
  return 4;
}

uint16_t ByteToSend_ZorvSet(uint16_t reg, uint16_t data) {
  // Oversized arguments lose their upper bits: register 15 with data 0x1FF gives 0x0FFF. Bits 14
  // and 15 stay clear, and the range templates use them for their strobe.
  return uint16_t(((reg & 0x3F) << 8) | (data & 0xFF));
}

// Works from the shadows alone, so both latches must be up to date. For register 33 with shadow 10
// and register 32 with shadow 4 the data byte is 0xA4 and the word 0x20A4.
uint16_t SwitchValueToSend_ZorvSet(uint16_t reg) {
  const uint16_t even = uint16_t(reg & 0xFE);
  const uint16_t data = uint16_t(((Shadow(even + 1) & 0xF) << 4) | (Shadow(even) & 0xF));
  return ByteToSend_ZorvSet(even, data);
}

void SendDAC8_ZorvSet(uint16_t reg, uint16_t value) {
  if (reg >= Registers_ZorvSet) return;
  // The shadow keeps the whole value although the word carries only its low byte, so the listing
  // can show more than was sent.
  SwitchState_ZorvSet[reg] = value;
  const uint16_t word = ByteToSend_ZorvSet(reg, value);
  TraceLabel("  DAC8     ", "  dac8     ");
  TraceWord(word);
  if (DebugWrite_ZorvSet) {
    WriteDac_ZorvSet(reg);
    WriteLn_TermIO();
  }
  Emit(word);
}

void SendDAC12_ZorvSet(uint16_t reg, uint16_t value) {
  if (reg >= Registers_ZorvSet) return;
  SwitchState_ZorvSet[reg] = value;
  const uint16_t address = uint16_t(reg & 0xFE);
  const uint16_t odd = (reg & 1) ? 64 : 0;
  TraceLabel("  DAC12    ", "  dac12    ");
  // Sends the low nibble first and the load word, with an empty nibble, last. Value 2047 (0x7FF)
  // for register 15 goes out as 0x0E4F, 0x0E5F, 0x0E67 and 0x0E70: address 14, with 64 added for
  // the odd DAC. Bits above the twelfth are not sent.
  for (uint16_t i = 0; i < 4; ++i) {
    const uint16_t nibble = i < 3 ? uint16_t((value >> (4 * i)) & 0xF) : 0;
    const uint16_t word = ByteToSend_ZorvSet(address, uint16_t(nibble + 16 * i + odd));
    if (DebugWrite_ZorvSet) {
      if (i > 0) WriteString_TermIO("           ");
      TraceWord(word);
      if (i == 0) WriteDac_ZorvSet(reg);
      WriteLn_TermIO();
    }
    Emit(word);
  }
}

void SendSwitchValue_ZorvSet(uint16_t reg) {
  if (reg >= Registers_ZorvSet) return;
  const uint16_t pair = SwitchValueToSend_ZorvSet(reg);
  // ByteToSend_ZorvSet keeps only the data byte of the pair word, so the even address is replaced
  // by reg itself: 0x20A4 becomes 0x21A4 for register 33.
  const uint16_t word = ByteToSend_ZorvSet(reg, pair);
  TraceLabel("  SWITCH   ", "  switch   ");
  TraceWord(word);
  if (DebugWrite_ZorvSet) {
    WriteSwitch_ZorvSet(reg);
    WriteLn_TermIO();
  }
  Emit(word);
}

void Set1Switch_ZorvSet(uint16_t reg, uint16_t bit, bool on) {
  // A bit number above 3 is ignored. The value 0xF stands for "on" because SetBits picks out the
  // masked bit.
  if (bit > 3) return;
  SetBits(reg, uint16_t(1u << bit), on ? 0xF : 0);
}

void Set4Switches_ZorvSet(uint16_t reg, uint16_t value) {
  SetBits(reg, 0xF, value);
}

// ---- 8-bit DACs ---------------------------------------------------------------------------

void TFastDacs_ZorvSet(uint16_t a, uint16_t b) {
  // The first argument goes to the odd register, here and in TSlowDacs_ZorvSet, but to the even
  // one in StimScaleDacs_ZorvSet.
  SendDAC8_ZorvSet(1, a);
  SendDAC8_ZorvSet(0, b);
}
void TSlowDacs_ZorvSet(uint16_t a, uint16_t b) {
  SendDAC8_ZorvSet(3, a);
  SendDAC8_ZorvSet(2, b);
}
void StimScaleDacs_ZorvSet(uint16_t a, uint16_t b) {
  SendDAC8_ZorvSet(4, a);
  SendDAC8_ZorvSet(5, b);
}
void F2OffsetDac_ZorvSet(uint16_t value) { SendDAC8_ZorvSet(6, value); }
void CSlowFractionDac_ZorvSet(uint16_t value) { SendDAC8_ZorvSet(7, value); }
void CFastAmp2Dac_ZorvSet(uint16_t value) { SendDAC8_ZorvSet(8, value); }
void CFastAmp1Dac_ZorvSet(uint16_t value) { SendDAC8_ZorvSet(9, value); }
void F2Part1Dacs_ZorvSet(uint16_t value) {
  SendDAC8_ZorvSet(10, value);
  SendDAC8_ZorvSet(11, value);
}
void F2Part2Dacs_ZorvSet(uint16_t value) {
  SendDAC8_ZorvSet(12, value);
  SendDAC8_ZorvSet(13, value);
}

// ---- 12-bit DACs --------------------------------------------------------------------------

void CCTrackDac_ZorvSet(uint16_t value) { SendDAC12_ZorvSet(14, value); }
void CCOffsetDac_ZorvSet(uint16_t value) { SendDAC12_ZorvSet(15, value); }
void VpOffsetDac_ZorvSet(uint16_t value) { SendDAC12_ZorvSet(16, value); }
void ProbeOffsetDac_ZorvSet(uint16_t value) { SendDAC12_ZorvSet(17, value); }
void HFCompDac_ZorvSet(uint16_t value) { SendDAC12_ZorvSet(18, value); }
void GainTrimDac_ZorvSet(uint16_t value) { SendDAC12_ZorvSet(19, value); }
void CSlowDac_ZorvSet(uint16_t value) { SendDAC12_ZorvSet(20, value); }
void GSeriesDac_ZorvSet(uint16_t value) { SendDAC12_ZorvSet(21, value); }
void GLeakDac_ZorvSet(uint16_t value) { SendDAC12_ZorvSet(22, value); }
void RsCompDac_ZorvSet(uint16_t value) {
  // Register 23 serves two purposes. This setter and RefGainTrimDac_ZorvSet test the same
  // condition in opposite senses, so on a given board only one of them writes it.
  if (!HasRefGainTrim_ZorvPanel()) SendDAC12_ZorvSet(23, value);
}
void RefGainTrimDac_ZorvSet(uint16_t value) {
  if (HasRefGainTrim_ZorvPanel()) SendDAC12_ZorvSet(23, value);
}

// ---- switches -----------------------------------------------------------------------------

void CCScale_ZorvSet(uint16_t flags) {
  const char v = BoardLetter();
  // Boards C and Z, and a board with no letter yet, have nothing to set here.
  if (v == 0 || v == 'C' || v == 'Z') return;
  if (LetterIn("ABP")) {
    // On these boards this is the same bit that CCActivation drives, so whichever is called last
    // decides its level.
    Bit(32, 3, (flags & 2) != 0);
    SendSwitchValue_ZorvSet(32);
    Bit(33, 0, (flags & 1) != 0);
    SendSwitchValue_ZorvSet(33);
  } else if (v == 'D') {
    Bit(24, 0, (flags & 1) != 0);
    SendSwitchValue_ZorvSet(24);
  } else {
    // The same bit as on board D, with the opposite level.
    Bit(24, 0, (flags & 1) == 0);
    SendSwitchValue_ZorvSet(24);
  }
}

void ExtCCStim_ZorvSet(bool on) {
  Bit(24, 1, on);
  SendSwitchValue_ZorvSet(24);
}

void EEPROMSelect_ZorvSet(bool on) {
  // The large EEPROM's select line is active low.
  Bit(24, 2, State_ZorvTypes.EEPROMKind == 2 ? !on : on);
  SendSwitchValue_ZorvSet(24);
}

void EEPROMSelectProc_ZorvSet(int32_t select) {
  EEPROMSelect_ZorvSet(select != 0);
}

void CCMode_ZorvSet(bool on) {
  // The activation bit is switched off before register 33 changes and on only after it has
  // changed, so the mode switches never move while current clamp is being activated. Keep this
  // order in both directions.
  if (!on) CCActivation(on);
  Bit(33, 1, !on);
  Bit(33, 3, on);
  SendSwitchValue_ZorvSet(33);
  if (on) CCActivation(on);
  // A board without a letter is not in the list either, so it takes this branch too.
  if (!LetterIn("ABCDPZ")) {
    Bit(24, 3, on);
    SendSwitchValue_ZorvSet(24);
  }
  Bit(40, 1, !on);
  SendSwitchValue_ZorvSet(40);
}

void CCTrackTau_ZorvSet(uint16_t choice) {
  static const uint16_t kCodes[6] = {0, 14, 12, 8, 13, 9};
  // A choice past the table falls back to code 0, the same as choice 0.
  Set4Switches_ZorvSet(25, choice < 6 ? kCodes[choice] : 0);
  SendSwitchValue_ZorvSet(25);
}

void TestDacToProbeOut_ZorvSet(bool on) {
  // The two bits are always opposite, so exactly one of the two switches is set.
  // TestDacToOutputAmp_ZorvSet does the same in register 27.
  Bit(26, 0, !on);
  Bit(26, 1, on);
  SendSwitchValue_ZorvSet(26);
}

void TRangeSwitches_ZorvSet(uint16_t flags) {
  Bit(26, 2, (flags & 1) != 0);
  Bit(26, 3, (flags & 2) != 0);
  SendSwitchValue_ZorvSet(26);
}

void HFCompSwitches_ZorvSet(uint16_t flags) {
  Bit(27, 0, (flags & 1) != 0);
  Bit(27, 1, (flags & 2) != 0);
  SendSwitchValue_ZorvSet(27);
}

void TestDacToOutputAmp_ZorvSet(bool on) {
  Bit(27, 2, !on);
  Bit(27, 3, on);
  SendSwitchValue_ZorvSet(27);
}

void Filter1_ZorvSet(uint16_t code) {
  // One bit per code: code 2 sets the latch to 4. A code of 4 or more clears all four bits.
  Set4Switches_ZorvSet(28, code < 4 ? uint16_t(1u << code) : 0);
  SendSwitchValue_ZorvSet(28);
}

void BathSense_ZorvSet(bool on) {
  Bit(29, 0, !on);
  SendSwitchValue_ZorvSet(29);
}
void F2ImonBypass_ZorvSet(bool on) {
  Bit(29, 1, on);
  SendSwitchValue_ZorvSet(29);
}
void CFastHigh_ZorvSet(bool on) {
  Bit(29, 2, on);
  SendSwitchValue_ZorvSet(29);
}
void VrefX2_ZorvSet(bool on) {
  Bit(29, 3, on);
  SendSwitchValue_ZorvSet(29);
}

void OutputFilter_ZorvSet(uint16_t flags) {
  Bit(30, 0, (flags & 1) != 0);
  Bit(30, 1, (flags & 2) != 0);
  SendSwitchValue_ZorvSet(30);
}

void OutputAmpGain_ZorvSet(uint16_t gain) {
  bool x1, x2, x4;
  // The gain is a base of 1 (x1 set) or 10 (x1 clear), doubled once by x2 and again by x4: 40 is
  // 10 * 2 * 2, so x1 is false and the others true. An unknown gain returns before any shadow is
  // touched.
  switch (gain) {
    case 1: x1 = true, x2 = false, x4 = false; break;
    case 2: x1 = true, x2 = true, x4 = false; break;
    case 4: x1 = true, x2 = true, x4 = true; break;
    case 10: x1 = false, x2 = false, x4 = false; break;
    case 20: x1 = false, x2 = true, x4 = false; break;
    case 40: x1 = false, x2 = true, x4 = true; break;
    default: Error_ZorvError = 25; return;
  }
  // All three bits are in the shadows before either word is sent.
  Bit(31, 0, x2);
  Bit(31, 1, x4);
  Bit(30, 2, x1);
  SendSwitchValue_ZorvSet(30);
  SendSwitchValue_ZorvSet(31);
}

void TestDacOutAmpShunt_ZorvSet(bool on) {
  Bit(30, 3, on);
  SendSwitchValue_ZorvSet(30);
}

void Filter2Source_ZorvSet(bool s0, bool s1, bool s2) {
  Bit(31, 2, s0);
  Bit(31, 3, s1);
  // The third select bit lives in register 44, beside the bits of LowGainCClamp_ZorvSet and
  // GentleSwitch_ZorvSet, which stay as they are.
  Bit(44, 2, s2);
  SendSwitchValue_ZorvSet(31);
  SendSwitchValue_ZorvSet(44);
}

void StimSource_ZorvSet(uint16_t source) {
  // One bit per source in descending order: source 0 sets bit 2 and source 2 sets bit 0. Any other
  // source clears all three. Bit 3 is kept because it belongs to the current-clamp setters.
  Bit(32, 2, source == 0);
  Bit(32, 1, source == 1);
  Bit(32, 0, source == 2);
  SendSwitchValue_ZorvSet(32);
}

void VmonX100_ZorvSet(bool on) {
  Bit(33, 0, on);
  SendSwitchValue_ZorvSet(33);
}

void CCFastSpeed_ZorvSet(bool fast) {
  // Bit 0 of register 33 is also written by VmonX100_ZorvSet, and by CCScale_ZorvSet on boards A,
  // B and P; this use is limited to C and D.
  if (!LetterIn("CD")) return;
  Bit(33, 0, !fast);
  SendSwitchValue_ZorvSet(33);
}

void StimFilter_ZorvSet(bool on) {
  Bit(33, 2, on);
  SendSwitchValue_ZorvSet(33);
}

void CSlowSwitches_ZorvSet(uint16_t value) {
  // A five-bit value over two latches: 19 puts 3 in register 34 and sets bit 0 of register 35. The
  // other bits of register 35 belong to GSeriesSwitches_ZorvSet.
  Bit(35, 0, (value & 16) != 0);
  Set4Switches_ZorvSet(34, value);
  SendSwitchValue_ZorvSet(34);
  SendSwitchValue_ZorvSet(35);
}

void GSeriesSwitches_ZorvSet(uint16_t flags) {
  Bit(35, 1, (flags & 1) != 0);
  Bit(35, 2, (flags & 2) != 0);
  Bit(35, 3, (flags & 4) != 0);
  SendSwitchValue_ZorvSet(35);
}

void CFastTau2Switches_ZorvSet(uint16_t value) {
  Set4Switches_ZorvSet(36, value);
  SendSwitchValue_ZorvSet(36);
}

void CFastAmp2Switches_ZorvSet(uint16_t value) {
  Set4Switches_ZorvSet(37, value);
  SendSwitchValue_ZorvSet(37);
}

void GLeakSwitch_ZorvSet(bool on) {
  Bit(38, 0, on);
  SendSwitchValue_ZorvSet(38);
}
void RsCompOn_ZorvSet(bool on) {
  // As with register 23, bit 1 of register 38 belongs either to this setter or to
  // RefGainTrimOn_ZorvSet, depending on the board.
  if (HasRefGainTrim_ZorvPanel()) return;
  Bit(38, 1, on);
  SendSwitchValue_ZorvSet(38);
}
void RefGainTrimOn_ZorvSet(bool on) {
  if (!HasRefGainTrim_ZorvPanel()) return;
  Bit(38, 1, on);
  SendSwitchValue_ZorvSet(38);
}
void RsCompSwitch_ZorvSet(bool on) {
  Bit(38, 2, on);
  SendSwitchValue_ZorvSet(38);
}
void RsCompSlow_ZorvSet(bool on) {
  Bit(38, 3, on);
  SendSwitchValue_ZorvSet(38);
}

void Filter2HighQ_ZorvSet(bool on) {
  Bit(39, 0, on);
  SendSwitchValue_ZorvSet(39);
}
void MuxGainx64_ZorvSet(bool on) {
  Bit(39, 1, on);
  SendSwitchValue_ZorvSet(39);
}
void TestIntegratorSource_ZorvSet(uint16_t flags) {
  Bit(39, 2, (flags & 1) != 0);
  Bit(39, 3, (flags & 2) != 0);
  SendSwitchValue_ZorvSet(39);
}

void ProbeSpeed_ZorvSet(bool on) {
  Bit(40, 0, on);
  SendSwitchValue_ZorvSet(40);
}
void ProbeResistor_ZorvSet(uint16_t flags) {
  Bit(40, 2, (flags & 1) != 0);
  Bit(40, 3, (flags & 2) != 0);
  SendSwitchValue_ZorvSet(40);
}

void MuxChannel_ZorvSet(uint16_t channel) {
  Set4Switches_ZorvSet(41, channel);
  SendSwitchValue_ZorvSet(41);
}

void CSlowInjCaps_ZorvSet(uint16_t flags) {
  Bit(42, 0, (flags & 1) != 0);
  Bit(42, 1, (flags & 2) != 0);
  // The third flag goes to register 43, whose lower three bits are those of
  // CFastAmp1Switches_ZorvSet.
  Bit(43, 3, (flags & 4) != 0);
  SendSwitchValue_ZorvSet(42);
  SendSwitchValue_ZorvSet(43);
}

void TestIntInjCaps_ZorvSet(uint16_t flags) {
  Bit(42, 2, (flags & 1) != 0);
  Bit(42, 3, (flags & 2) != 0);
  SendSwitchValue_ZorvSet(42);
}

void CFastAmp1Switches_ZorvSet(uint16_t flags) {
  Bit(43, 2, (flags & 4) != 0);
  Bit(43, 0, (flags & 1) != 0);
  Bit(43, 1, (flags & 2) != 0);
  SendSwitchValue_ZorvSet(43);
}

void LowGainCClamp_ZorvSet(bool on) {
  Bit(44, 0, on);
  SendSwitchValue_ZorvSet(44);
}
void GentleSwitch_ZorvSet(bool on) {
  Bit(44, 1, on);
  SendSwitchValue_ZorvSet(44);
}

void TestDacOut_ZorvSet(bool on) {
  Bit(45, 0, on);
  SendSwitchValue_ZorvSet(45);
}
void ExtensionEEPROMSelect_ZorvSet(bool on) {
  Bit(45, 1, !on);
  // Selecting also opens the data path, the bit EEPROMDataPath_ZorvSet drives alone, so
  // deselecting here closes a path opened there.
  Bit(45, 3, on);
  SendSwitchValue_ZorvSet(45);
}
void ExtensionEEPROMSelectProc_ZorvSet(int32_t select) {
  ExtensionEEPROMSelect_ZorvSet(select != 0);
}
void EEPROMDataPath_ZorvSet(bool on) {
  Bit(45, 3, on);
  SendSwitchValue_ZorvSet(45);
}
void QMuxAdc_ZorvSet(bool request) {
  Bit(45, 2, !request);
  SendSwitchValue_ZorvSet(45);
}

void ZorvBoardLatch_ZorvSet(uint16_t board) {
  // One bit per board: board 1 gives 2. A number of 4 or more clears the latch, leaving no board
  // bit set, and is still logged.
  Set4Switches_ZorvSet(46, board < 4 ? uint16_t(1u << board) : 0);
  SendSwitchValue_ZorvSet(46);
  WriteToLogInt_LogUtil("ZorvSet: ZorvBoardLatch: ", int32_t(board));
}

void InitFree_ZorvSet() {
  SwitchState_ZorvSet[47] = 0;
  // Register 47 is the odd half of the pair with 46, so this word repeats the present board latch
  // in its low nibble.
  SendSwitchValue_ZorvSet(47);
}

// The setters reach the hardware only if SendToHardware_ZorvSet is already true; otherwise this
// just prepares the shadows.
void InitHardware_ZorvSet() {
  ZeroDacs_ITC();
  EEPROMSelect_ZorvSet(false);
  EEPROMDataPath_ZorvSet(false);
  Bit(24, 2, false);
  Bit(24, 3, false);
  SendSwitchValue_ZorvSet(24);
  Bit(32, 3, false);
  SendSwitchValue_ZorvSet(32);

  ExtCCStim_ZorvSet(false);
  CCTrackTau_ZorvSet(0);
  CCTrackDac_ZorvSet(2047);
  StimSource_ZorvSet(0);
  CCMode_ZorvSet(false);
  CCScale_ZorvSet(0);
  MuxGainx64_ZorvSet(false);
  CSlowDac_ZorvSet(4080);
  CSlowSwitches_ZorvSet(0);
  TestDacOutAmpShunt_ZorvSet(false);

  GetDefaultState_ZorvPanel();
  LoadTheState_ZorvPanel();

  // These fixed values come after the load so that they replace whatever it left in the same
  // registers.
  StimFilter_ZorvSet(false);
  HFCompDac_ZorvSet(1024);
  GainTrimDac_ZorvSet(1024);
  ProbeOffsetDac_ZorvSet(2048);
  TFastDacs_ZorvSet(128, 255);
  TSlowDacs_ZorvSet(128, 255);
  HFCompSwitches_ZorvSet(0);
  TRangeSwitches_ZorvSet(0);
  F2Part1Dacs_ZorvSet(30);
  F2Part2Dacs_ZorvSet(30);
  Filter2HighQ_ZorvSet(false);
  F2OffsetDac_ZorvSet(128);

  VrefX2_ZorvSet(ForceVrefX2_ZorvAmpBase);
  // Only forced on: without the flag the switch stays as the steps above left it, whereas VrefX2
  // is written either way.
  if (ForceCFastHigh_ZorvAmpBase) CFastHigh_ZorvSet(true);
}

// ---- debug listing ------------------------------------------------------------------------

void SwitchToString_ZorvSet(uint16_t reg, char* text, int high) {
  char line[32];
  // Bits 0 to 3 appear as A to D, with a dash for a clear bit: shadow 5 of register 32 gives "IC32
  // [32] A-C-".
  const uint16_t v = Shadow(reg);
  std::snprintf(line, sizeof line, "%s[%2u] %c%c%c%c", Label(reg), unsigned(reg),
                (v & 1) ? 'A' : '-', (v & 2) ? 'B' : '-', (v & 4) ? 'C' : '-',
                (v & 8) ? 'D' : '-');
  Assign_Strings(text, high, line);
}

void DacToString_ZorvSet(uint16_t reg, char* text, int high) {
  char line[32];
  std::snprintf(line, sizeof line, "%s[%2u]%5u", Label(reg), unsigned(reg),
                unsigned(Shadow(reg)));
  Assign_Strings(text, high, line);
}

void WriteSwitch_ZorvSet(uint16_t reg) {
  char text[81];
  SwitchToString_ZorvSet(reg, text);
  WriteString_TermIO(text);
}

void WriteDac_ZorvSet(uint16_t reg) {
  char text[81];
  DacToString_ZorvSet(reg, text);
  WriteString_TermIO(text);
}

void WriteState_ZorvSet() {
  WriteLn_TermIO();
  // Each row pairs a DAC with the latch 24 places higher, so 24 rows cover the 48 registers. The
  // values come from the shadows, sent or not.
  for (uint16_t i = 0; i < 24; ++i) {
    WriteDac_ZorvSet(i);
    WriteString_TermIO("        ");
    WriteSwitch_ZorvSet(uint16_t(i + 24));
    WriteLn_TermIO();
  }
  if (MaxSelectors_ZorvAmpBase > 0) {
    WriteString_TermIO("Selector_pos= ");
    WriteInt_TermIO(SelectorPosition_ZorvSelector + 1, 0);
    WriteString_TermIO(", board= ");
    WriteInt_TermIO(SelectorBoard_ZorvSelector + 1, 0);
    WriteString_TermIO(", DA-units= ");
    WriteInt_TermIO(SelectorDacUnits_ZorvSelector, 4);
    WriteString_TermIO(", EEPROM= ");
    WriteString_TermIO(SelectorEEPROM_ZorvSelector ? "TRUE" : "FALSE");
    WriteLn_TermIO();
  }
}
