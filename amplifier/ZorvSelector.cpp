// amplifier/ZorvSelector.cpp
#include "ZorvSelector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Encode.h"
#include "GLP.h"
#include "ITC.h"
#include "OrluBoards.h"
#include "OrluEEPROM.h"
#include "TellTaleFile.h"
#include "TermIO.h"
#include "ZorvAmpBase.h"
#include "ZorvPanel.h"
#include "ZorvScale.h"
#include "ZorvSelect.h"
#include "ZorvSet.h"
#include "ZorvTypes.h"

// Drives the probe selector: finds out from its EEPROM how many positions it has, switches between
// them and sets the holding potential of the probes. Commands are 16-bit words built from the live
// state and passed through Send, which does nothing while hardware output is off. Bits 0 to 5
// repeat the digital outputs, 0x40 marks an EEPROM word, 0x80 a DAC word, bits 8 to 11 carry the
// data and bits 12 and 13 the board or the part number. The variables here record what was last
// requested, even if nothing was sent.
int32_t SelectorPosition_ZorvSelector = 0;
int32_t SelectorBoard_ZorvSelector = 0;
bool SelectorEEPROM_ZorvSelector = false;
int32_t SelectorDacUnits_ZorvSelector = 0;

namespace {

bool DebugWrite_2 = false;

// high is the highest index of the caller's array, so high + 1 characters fit including the
// terminator; longer text is cut.
void SetMessage(char* message, int high, const std::string& text) {
  if (message == nullptr || high < 0) return;
  std::snprintf(message, size_t(high) + 1, "%s", text.c_str());
}

uint16_t BoardBits() { return uint16_t((State_ZorvTypes.Board & 3) << 12); }

// The selector words share their port with the digital outputs, so the present state of the low
// six bits goes into each word; zeros there would switch outputs off.
uint16_t OutputBits() { return uint16_t(GetDigitalOutState_ITC() & 0x3F); }

// Debug trace of a word sent. 0x40 is tested before 0x80, so a word with both bits shows as an
// EEPROM word with an error note. Position and board are printed counting from 1.
void WritePosition_7(uint16_t word, int32_t value) {
  if (!DebugWrite_ZorvSet || MaxSelectors_ZorvAmpBase <= 0) return;
  WriteSet16_TermIO(uint16_t(word & 0xFFC0), 0);
  if (word & 0x40) {
    WriteString_TermIO("   selector_EEPROM: ");
    WriteString_TermIO((word & 0x0800) ? "high" : "low");
    if (word & 0x80) WriteString_TermIO(", ERROR: set_dac is set!");
  } else if (word & 0x80) {
    WriteString_TermIO("   selector_dac= ");
    WriteInt_TermIO(value, 5);
  } else {
    WriteString_TermIO("   selector_pos=");
    WriteInt_TermIO(((word >> 8) & 0xF) + 1, 2);
    WriteString_TermIO(", board=");
    WriteInt_TermIO(((word >> 12) & 3) + 1, 2);
  }
  WriteLn_TermIO();
}

void Send(uint16_t word, int32_t value) {
  if (!SendToHardware_ZorvSet) return;
  SendToBrennPort_OrluBoards(State_ZorvTypes.SelectorPort, word);
  WritePosition_7(word, value);
}

void SetPosition_ZorvSelector(uint8_t pos) {
  const int32_t index = GetSelectorIndex_ZorvSelect(pos);
  // Position 3 on board 1 gives index 2 and the word 0x1200, plus the output bits.
  Send(uint16_t(OutputBits() | (index << 8) | BoardBits()), 0);
  SelectorPosition_ZorvSelector = index;
  SelectorBoard_ZorvSelector = State_ZorvTypes.Board;
  if (DebugWrite_2) {
    WriteString_TermIO(" ProbeSelector: board = ");
    WriteInt_TermIO(State_ZorvTypes.Board, 0);
    WriteString_TermIO(", position = ");
    WriteInt_TermIO(index, 0);
    WriteLn_TermIO();
  }
}

// Adapter handed to the EEPROM reader, which works the select line through it.
void EEPROMSelectProc(int32_t select) { SetSelectorEEPROM_ZorvSelector(select != 0); }

// Reads and takes apart a text of 12 characters: 0 to 5 number, 6 version, 7 and 8 blocks, 9 an x,
// 10 and 11 probes. An ending of 02x08 means two boards per selector and eight positions. False
// comes with a message for the user.
bool ReadEEPROM_8(int32_t& blocks, int32_t& probes, char* message, int high) {
  blocks = ZorvBoards_ZorvAmpBase;
  probes = MaxSelectors_ZorvAmpBase;
  DebugWrite_2 = false;
  char text[128] = "";
  // A line from this file can stand in for the EEPROM, which also turns on the debug output; under
  // enforced GLP the file is not consulted.
  if (!Enforce_GLP && FirstLine_TellTaleFile("VantorSelector.On", text)) {
    DebugWrite_2 = true;
  } else {
    // No EEPROM is read in this case, and the values set at the top stand: one selector for the
    // boards present, with the positions already assumed.
    if (Status_ITC() == 0) return true;
    if (!ReadStringFromEEPROM_OrluEEPROM(text, EEPROMSelectProc, true, true, 3, 16, 8)) {
      SetMessage(message, high, "Selector EEPROM Read Error");
      return false;
    }
  }
  if (std::strlen(text) != 12) {
    std::string m = "Empty Selector";
    if (State_ZorvTypes.IsZorvN) m += "-" + std::to_string(State_ZorvTypes.Board + 1);
    SetMessage(message, high, m + " EEPROM");
    return false;
  }
  if (text[9] != 'x') {
    SetMessage(message, high, "Faulty Selector EEPROM string (1)");
    return false;
  }
  std::memset(SelectorNumber_ZorvAmpBase, 0, sizeof SelectorNumber_ZorvAmpBase);
  std::memcpy(SelectorNumber_ZorvAmpBase, text, 6);
  SelectorVersion_ZorvAmpBase = text[6];
  // A blocks count of 0 could not divide the boards among the selectors.
  if (Integer_Encode(text + 7, 1, blocks) >= 0 || blocks <= 0) {
    SetMessage(message, high, "Faulty Selector EEPROM string (2)");
    return false;
  }
  if (Integer_Encode(text + 10, 1, probes) >= 0 || probes < 0) {
    SetMessage(message, high, "Faulty Selector EEPROM string (3)");
    return false;
  }
  // The position has four bits in the selector word, which gives 16 at most.
  if (probes > 16) {
    SetMessage(message, high, "Faulty Selector EEPROM string (4)");
    return false;
  }
  if (DebugWrite_2) {
    WriteString_TermIO(" ProbeSelector: blocks = ");
    WriteInt_TermIO(blocks, 0);
    WriteString_TermIO(", probes = ");
    WriteInt_TermIO(probes, 0);
    WriteLn_TermIO();
  }
  return true;
}

}  // namespace

void InitModule_ZorvSelector() {
  SelectorPosition_ZorvSelector = 0;
  SelectorBoard_ZorvSelector = 0;
  SelectorEEPROM_ZorvSelector = false;
  SelectorDacUnits_ZorvSelector = 0;
  DebugWrite_2 = false;
}

// Goes through the boards, reads the EEPROM of each selector and puts the boards on position 1.
// With four boards and two blocks, the EEPROM is read at boards 0 and 2. If the first read fails
// the other boards are skipped; after a later failure they are still set to position 1, but no
// further EEPROM is read.
bool ActivateSelector_ZorvSelector(char* message, int high) {
  const uint8_t remembered = State_ZorvTypes.Board;
  SetZorvBoard_ZorvPanel(0);
  int32_t blocks = 1, probes = 0;
  bool ok = ReadEEPROM_8(blocks, probes, message, high);
  if (ok) {
    // The first selector can only lower the number of positions, a later one only raise it: 16
    // assumed, then 8 and 12 read, ends at 12.
    if (MaxSelectors_ZorvAmpBase > probes) MaxSelectors_ZorvAmpBase = probes;
    if (MaxSelectors_ZorvAmpBase > 0) {
      MaxDigBitIn_ZorvAmpBase = std::min(MaxDigBitIn_ZorvAmpBase, int32_t(13));
      // Outputs 0 to 5 remain for other use, since the selector words need the bits above them.
      MaxDigBitOut_ZorvAmpBase = std::min(MaxDigBitOut_ZorvAmpBase, int32_t(5));
    }
    SetSelector_ZorvPanel(1);
    for (int32_t i = 1; i < ZorvBoards_ZorvAmpBase; ++i) {
      SetZorvBoard_ZorvPanel(uint8_t(i));
      if (ok && blocks > 0 && i % blocks == 0) {
        ok = ReadEEPROM_8(blocks, probes, message, high);
        if (ok && probes > MaxSelectors_ZorvAmpBase) MaxSelectors_ZorvAmpBase = probes;
      }
      SetSelector_ZorvPanel(1);
    }
  }
  // The loop leaves the last board active, so the caller's board is brought back, also after a
  // failure.
  if (State_ZorvTypes.Board != remembered) SetZorvBoard_ZorvPanel(remembered);
  return ok;
}

// Exchanges the stored records first and then switches the hardware. Without a selector the
// maximum is 0 and each call is ignored.
void SetSelector_ZorvSelector(int32_t position) {
  if (position < 1 || position > MaxSelectors_ZorvAmpBase) return;
  ActivateSelector_ZorvSelect(uint8_t(position));
  SetPosition_ZorvSelector(uint8_t(position));
}

double ClipSelectorHold_ZorvSelector(double volts) {
  return std::clamp(volts, -2.047, 2.048);
}

void SetSelectorVHold_ZorvSelector(double vHold) {
  const AmplifierState& s = State_ZorvTypes;
  if (s.Selector == 0) return;
  const ScaleRecord& c = Scale_ZorvScale;
  const double factor = c.VpOffsetFactor;
  // VpOffsets has three entries, so higher ranges use the last one.
  const int32_t range = std::min<int32_t>(s.Range, 2);
  // Expresses the DAC word of 0 V in volts so that it can be summed with the offsets; a factor of
  // 0 would otherwise divide by zero.
  const double dacOffset = factor != 0 ? c.VpOffsetDacOffset / factor : 0;
  const int32_t d = int32_t(std::lround((s.VpOffset + dacOffset + c.VpOffsets[range]) * factor));
  // The pipette offset counts from the middle word 2048 at 10240 units per volt: d = 2150 gives
  // 102 / 10240, about 0.01 V, which is added to the holding potential.
  const double e = (d - 2048) / 10240.0;
  const double v = ClipSelectorHold_ZorvSelector(vHold + e);
  // The word has 12 bits (about -0.2 .. +0.2 V); a holding beyond that ends at the nearer
  // end, where its low 12 bits alone would hold the probes at a potential of the other sign.
  const uint16_t f = uint16_t(std::clamp<long>(std::lround(2048 - 10240 * v), 0, 4095));
  SelectorDacUnits_ZorvSelector = f;
  const uint16_t base = uint16_t(OutputBits() | 0x80);
  // The word goes out in three parts of four bits, lowest first, with the part number in bits 12
  // and 13, followed by a word numbered 3 without data. For v = -0.07 V, f is 2765 or 0xACD, and
  // the words are 0x0D80, 0x1C80, 0x2A80 and 0x3080, plus the output bits.
  for (int n = 0; n < 3; ++n)
    Send(uint16_t(base | (((f >> (4 * n)) & 0xF) << 8) | (n << 12)), d);
  Send(uint16_t(base | (3 << 12)), d);
}

// The level travels in bit 11 of a word marked with 0x40: high on board 1 gives 0x1840, plus the
// output bits.
void SetSelectorEEPROM_ZorvSelector(bool level) {
  SelectorEEPROM_ZorvSelector = level;
  Send(uint16_t(OutputBits() | 0x40 | BoardBits() | (level ? 0x0800 : 0)), 0);
}
