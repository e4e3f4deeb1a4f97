// amplifier/ZorvSet.h
// The amplifier's 48 write-only registers: a shadow of each, the command words that carry
// them, and one setter per hardware function. A command word has 14 bits: the register
// address in bits 13..8 and a data byte. 8-bit DACs take one word; a 12-bit DAC takes three
// nibble words and a load word on the even address of its chip (data bit 6 picks the odd
// DAC, bits 5..4 number the nibble, 3 = load); switch latches go in pairs, the odd latch in
// the high nibble of the even one's word.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int32_t Registers_ZorvSet = 48;

extern uint16_t SwitchState_ZorvSet[Registers_ZorvSet];
// FALSE: the setters change the shadows only.
extern bool SendToHardware_ZorvSet;
// Every send is traced on the console.
extern bool DebugWrite_ZorvSet;

void Body_ZorvSet();
// Clears the shadows and both flags; "ZorvDebug.On" with a number below 1 turns the trace on.
void InitModule_ZorvSet();

// 0 8-bit DAC (0..13), 1 12-bit DAC (14..23), 2 switch latch (24..46), 3 spare latch (47),
// 4 no register.
uint8_t IC_Kind_ZorvSet(uint16_t reg);
uint16_t ByteToSend_ZorvSet(uint16_t reg, uint16_t data);
// The word of the switch pair that holds reg, with the even address.
uint16_t SwitchValueToSend_ZorvSet(uint16_t reg);

void SendDAC8_ZorvSet(uint16_t reg, uint16_t value);
void SendDAC12_ZorvSet(uint16_t reg, uint16_t value);
// Sends the pair of reg with the address of reg itself.
void SendSwitchValue_ZorvSet(uint16_t reg);
void Set1Switch_ZorvSet(uint16_t reg, uint16_t bit, bool on);
void Set4Switches_ZorvSet(uint16_t reg, uint16_t value);

// 8-bit DACs.
void TFastDacs_ZorvSet(uint16_t a, uint16_t b);
void TSlowDacs_ZorvSet(uint16_t a, uint16_t b);
void StimScaleDacs_ZorvSet(uint16_t a, uint16_t b);
void F2OffsetDac_ZorvSet(uint16_t value);
void CSlowFractionDac_ZorvSet(uint16_t value);
void CFastAmp2Dac_ZorvSet(uint16_t value);
void CFastAmp1Dac_ZorvSet(uint16_t value);
void F2Part1Dacs_ZorvSet(uint16_t value);
void F2Part2Dacs_ZorvSet(uint16_t value);
// 12-bit DACs.
void CCTrackDac_ZorvSet(uint16_t value);
void CCOffsetDac_ZorvSet(uint16_t value);
void VpOffsetDac_ZorvSet(uint16_t value);
void ProbeOffsetDac_ZorvSet(uint16_t value);
void HFCompDac_ZorvSet(uint16_t value);
void GainTrimDac_ZorvSet(uint16_t value);
void CSlowDac_ZorvSet(uint16_t value);
void GSeriesDac_ZorvSet(uint16_t value);
void GLeakDac_ZorvSet(uint16_t value);
void RsCompDac_ZorvSet(uint16_t value);       // boards without reference gain trim
void RefGainTrimDac_ZorvSet(uint16_t value);  // boards with it
// Switches.
void CCScale_ZorvSet(uint16_t flags);
void ExtCCStim_ZorvSet(bool on);
void EEPROMSelect_ZorvSet(bool on);
// The same, in the form the EEPROM layer calls as its chip-select procedure.
void EEPROMSelectProc_ZorvSet(int32_t select);
void CCMode_ZorvSet(bool on);
void CCTrackTau_ZorvSet(uint16_t choice);
void TestDacToProbeOut_ZorvSet(bool on);
void TRangeSwitches_ZorvSet(uint16_t flags);
void HFCompSwitches_ZorvSet(uint16_t flags);
void TestDacToOutputAmp_ZorvSet(bool on);
void Filter1_ZorvSet(uint16_t code);
void BathSense_ZorvSet(bool on);
void F2ImonBypass_ZorvSet(bool on);
void CFastHigh_ZorvSet(bool on);
void VrefX2_ZorvSet(bool on);
void OutputFilter_ZorvSet(uint16_t flags);
// 1, 2, 4, 10, 20 or 40; any other gain sets error 25 and sends nothing.
void OutputAmpGain_ZorvSet(uint16_t gain);
void TestDacOutAmpShunt_ZorvSet(bool on);
void Filter2Source_ZorvSet(bool s0, bool s1, bool s2);
void StimSource_ZorvSet(uint16_t source);
void VmonX100_ZorvSet(bool on);
void CCFastSpeed_ZorvSet(bool fast);
void StimFilter_ZorvSet(bool on);
void CSlowSwitches_ZorvSet(uint16_t value);
void GSeriesSwitches_ZorvSet(uint16_t flags);
void CFastTau2Switches_ZorvSet(uint16_t value);
void CFastAmp2Switches_ZorvSet(uint16_t value);
void GLeakSwitch_ZorvSet(bool on);
void RsCompOn_ZorvSet(bool on);
void RefGainTrimOn_ZorvSet(bool on);
void RsCompSwitch_ZorvSet(bool on);
void RsCompSlow_ZorvSet(bool on);
void Filter2HighQ_ZorvSet(bool on);
void MuxGainx64_ZorvSet(bool on);
void TestIntegratorSource_ZorvSet(uint16_t flags);
void ProbeSpeed_ZorvSet(bool on);
void ProbeResistor_ZorvSet(uint16_t flags);
void MuxChannel_ZorvSet(uint16_t channel);
void CSlowInjCaps_ZorvSet(uint16_t flags);
void TestIntInjCaps_ZorvSet(uint16_t flags);
void CFastAmp1Switches_ZorvSet(uint16_t flags);
void LowGainCClamp_ZorvSet(bool on);
void GentleSwitch_ZorvSet(bool on);
void TestDacOut_ZorvSet(bool on);
void ExtensionEEPROMSelect_ZorvSet(bool on);
void ExtensionEEPROMSelectProc_ZorvSet(int32_t select);
void EEPROMDataPath_ZorvSet(bool on);
// on: the multiplexer ADC is requested (its bit is the inverse).
void QMuxAdc_ZorvSet(bool request);
void ZorvBoardLatch_ZorvSet(uint16_t board);
void InitFree_ZorvSet();

// Brings the amplifier to its fixed state and loads the default settings.
void InitHardware_ZorvSet();

// Debug listing.
void SwitchToString_ZorvSet(uint16_t reg, char* text, int high);
void DacToString_ZorvSet(uint16_t reg, char* text, int high);
template <std::size_t N> void SwitchToString_ZorvSet(uint16_t reg, char (&text)[N]) {
  SwitchToString_ZorvSet(reg, text, int(N) - 1);
}
template <std::size_t N> void DacToString_ZorvSet(uint16_t reg, char (&text)[N]) {
  DacToString_ZorvSet(reg, text, int(N) - 1);
}
void WriteSwitch_ZorvSet(uint16_t reg);
void WriteDac_ZorvSet(uint16_t reg);
void WriteState_ZorvSet();
