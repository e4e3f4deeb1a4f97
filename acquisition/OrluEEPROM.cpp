// acquisition/OrluEEPROM.cpp
#include "OrluEEPROM.h"

#include "Decode.h"
#include "ITC.h"
#include "ITCBase.h"
#include "Mouse.h"
#include "OrluBoards.h"
#include "RealTime.h"
#include "Strings.h"

#include <algorithm>
#include <cstring>

// Drives two kinds of serial EEPROM by playing clock and data levels as a digital stimulus while
// the answer is sampled. An operation sets up the lines for the board, starts a sequence with
// InitSendCache_12, queues line states, sends them with SendToEEPROM_14 and decodes the sampled
// words or looks at the data line afterwards; select calls frame these steps. A sent sequence
// cannot be extended. The error code is shared by all steps: once it is nonzero, queueing and
// sending do nothing, so later steps of an operation run through without output.
uint8_t Error_OrluEEPROM = 0;

namespace {

// A full page needs 2 + 260 * 32 + 2 = 8324 words: one instruction, three address and 256 data
// bytes at 32 words each, between two idle states. More words per state or a larger page would
// pass this limit.
constexpr int32_t kMaxWords = 8352;   // words a sequence may hold
constexpr int32_t kPage = 256;        // bytes of a large-EEPROM page
constexpr int32_t kSmallSize = 128;   // bytes of the small EEPROM
constexpr uint16_t CS = 0x0400;       // the small EEPROM's chip select, active high
constexpr uint16_t kStrobe = 0x4000;  // the amplifier command strobe, kept inactive
constexpr uint16_t kFamily = 0x8000;

// The word sequence and what was sampled while it ran.
int16_t CacheOut[8354];
int16_t CacheIn[8354];
int32_t CacheIndex = 0;
bool CacheMode = true;        // sent: nothing can be added until a new sequence starts
double AcqInterval = 10e-6;   // s per word
bool UseDigitalIn = false;    // FALSE: data-out arrives as the clipping flag of AD input 0
uint16_t CLK = 0x0200, DIn = 0x0100;
int32_t EEPROM_Bit = 0;
int32_t PointsPerCycle = 2;   // words per line state
int32_t ReadIncr = 4;         // words per data bit
int32_t ReadOffset = 0;       // words from a line state to the input word showing the answer
int32_t WriteChannel = 0, ReadChannel = 0;

double ProgramNow() { return GetTime_RealTime(); }
qm::EepromClock Clock = {ProgramNow, Wait_RealTime};

// The cached amplifier commands (the select procedure's) go out before every wait.
void Pause(double seconds) {
  FlushCache_OrluBoards();
  Clock.Wait(seconds);
}

// Without a select procedure the wait still takes place, and with it the flush of cached amplifier
// commands.
void Select(EEPROMSelectProc select, int32_t on, double wait = 0.001) {
  if (select != nullptr) select(on);
  Pause(wait);
}

void SetAcqInterval_11(bool large, int32_t lineSelector, int32_t readChannel,
                       int32_t writeChannel) {
  const BoardType board = GetBoardType_ITC();
  UseDigitalIn = true;
  CLK = 0x0200;
  DIn = 0x0100;
  AcqInterval = MinSamplingTime_ITCBase;
  PointsPerCycle = 2;
  // Two line states of PointsPerCycle words make one data bit, so this must change together with
  // PointsPerCycle.
  ReadIncr = 4;
  ReadOffset = large ? (board == ITC18_ITCBase ? 2 : 1) : 0;
  switch (board) {
    case ITC16_ITCBase:
      UseDigitalIn = false;
      EEPROM_Bit = 0;
      AcqInterval = 10e-6;
      break;
    case ITC18_ITCBase: EEPROM_Bit = 15; break;
    case ITC1600_ITCBase: EEPROM_Bit = 1; break;
    case Tarvix_ITCBase: EEPROM_Bit = 12; break;
    default: EEPROM_Bit = 0; break;
  }
  // Comes after the board's choice because it overrides part of it: 2 moves clock and data-in to
  // bits 1 and 0, 3 takes the answer from input bit 14 whatever the board.
  if (lineSelector == 2) {
    CLK = 0x0002;
    DIn = 0x0001;
  } else if (lineSelector == 3) {
    EEPROM_Bit = 14;
  }
  ReadChannel = readChannel;
  WriteChannel = writeChannel;
}

void InitSendCache_12() {
  CacheIndex = 0;
  CacheMode = false;
}

void SetEEPROMLines_13(uint16_t lines) {
  if (Error_OrluEEPROM != 0) return;
  // Error 2 means a wrong order of calls or a full buffer. The room for the whole state is tested
  // first, so no state is queued in part.
  if (CacheMode || CacheIndex + PointsPerCycle > kMaxWords) {
    Error_OrluEEPROM = 2;
    return;
  }
  // The strobe stays high in every word, so the amplifier sees no command. Clock and data-in
  // together, 0x0300, go out as 0x4300, or as 0xC300 where the clipping flag is used.
  const uint16_t w = uint16_t(lines | kStrobe | (UseDigitalIn ? 0 : kFamily));
  for (int32_t i = 0; i < PointsPerCycle; ++i)
    CacheOut[CacheIndex++] = int16_t(w);
}

void SendToEEPROM_14() {
  if (Error_OrluEEPROM != 0) return;
  if (CacheMode || CacheIndex <= 0 || CacheIndex > kMaxWords) {
    Error_OrluEEPROM = 2;
    return;
  }
  // Error 3 stands for a closed interface, error 4 below for a run that failed.
  if (Status_ITC() == 0) {
    Error_OrluEEPROM = 3;
    return;
  }
  const int16_t dacs[1] = {int16_t(WriteChannel)};
  const int16_t adcs[1] = {int16_t(ReadChannel)};
  int16_t* out[1] = {CacheOut};
  int16_t* in[1] = {CacheIn};
  double interval = AcqInterval;
  if (!PolyStimAndSample_ITC(1, 1, CacheIndex, CacheIndex, 1, dacs, adcs, interval, out, in))
    Error_OrluEEPROM = 4;
  // Set after a failed run too, so the next sequence has to begin with InitSendCache_12.
  // CacheIndex keeps its value, since InputBit uses it as the limit of the sampled words.
  CacheMode = true;
}

// Large EEPROM: a bit is the data-in level, then the clock raised with it.
void Set8Bits_15(uint8_t value) {
  // The highest bit goes first. A byte makes 16 line states, or 32 words; for 0x06 the data line
  // is high in bits 2 and 1 alone.
  for (int b = 7; b >= 0; --b) {
    const uint16_t d = (value >> b) & 1 ? DIn : 0;
    SetEEPROMLines_13(d);
    SetEEPROMLines_13(uint16_t(CLK | d));
  }
}

// An index outside the sequence just run reads as a zero bit, so decoding cannot leave the sampled
// words.
bool InputBit(int32_t index) {
  return index >= 0 && index < CacheIndex && ((uint16_t(CacheIn[index]) >> EEPROM_Bit) & 1) != 0;
}

void DoDecodePage_19(uint8_t* destination, int32_t count, int32_t start, int32_t offset,
                     int32_t step) {
  // The loop only sets bits, so the bytes have to start at zero.
  std::memset(destination, 0, size_t(count));
  int32_t index = start + offset;
  for (int32_t i = 0; i < count; ++i) {
    for (int b = 7; b >= 0; --b) {
      if (InputBit(index)) destination[i] = uint8_t(destination[i] | (1 << b));
      index += step;
    }
  }
}

void DecodePage_20(uint8_t* destination, int32_t count, int32_t start) {
  DoDecodePage_19(destination, count, start, ReadOffset, ReadIncr);
}

// Addresses must lie on a page of the 24-bit address space; a transfer at most one page.
bool PageArgumentsValid(int32_t address, const void* data, int32_t count) {
  // Error 7 is an address off a page start or beyond the last page, error 8 a bad length or a
  // missing buffer. A count of 0 is accepted even without a buffer.
  if (address < 0 || address > 0xFFFF00 || (address & 0xFF) != 0) {
    Error_OrluEEPROM = 7;
    return false;
  }
  if (count > kPage || count < 0 || (count > 0 && data == nullptr)) {
    Error_OrluEEPROM = 8;
    return false;
  }
  return true;
}

// The high byte goes first: 0x012300 is sent as 0x01, 0x23, 0x00.
void Address24(int32_t address) {
  Set8Bits_15(uint8_t(address >> 16));
  Set8Bits_15(uint8_t(address >> 8));
  Set8Bits_15(uint8_t(address));
}

// The instruction gets a select cycle of its own; wait is the time after the chip is released,
// during which it can carry the instruction out.
void SingleInstruction(EEPROMSelectProc select, uint8_t instruction, double wait = 0.001) {
  Select(select, 1);
  InitSendCache_12();
  SetEEPROMLines_13(0);
  Set8Bits_15(instruction);
  SetEEPROMLines_13(0);
  SendToEEPROM_14();
  Select(select, 0, wait);
}

// ---- small EEPROM ------------------------------------------------------------------------

void Write_One_21() {
  // The data line goes up one state before the clock rises and falls while the clock is still
  // high, so it is steady at the rising edge.
  SetEEPROMLines_13(CS);
  SetEEPROMLines_13(CS | DIn);
  SetEEPROMLines_13(uint16_t(CS | DIn | CLK));
  SetEEPROMLines_13(CS | CLK);
  SetEEPROMLines_13(CS);
}

void Write_Zero_22() {
  SetEEPROMLines_13(CS);
  SetEEPROMLines_13(CS | CLK);
  SetEEPROMLines_13(CS);
}

// With the digital input each bit takes two states, four words, which the decoding by ReadIncr
// depends on. In the clipping mode a one takes five states and a zero three, beginning and ending
// with the clock low.
void Bit(bool one) {
  if (!UseDigitalIn) {
    one ? Write_One_21() : Write_Zero_22();
  } else if (one) {
    SetEEPROMLines_13(CS | DIn);
    SetEEPROMLines_13(uint16_t(CS | DIn | CLK));
  } else {
    SetEEPROMLines_13(CS);
    SetEEPROMLines_13(CS | CLK);
  }
}

// The lowest n bits are sent, highest first; anything above them in value is ignored.
void Bits(uint32_t value, int n) {
  for (int b = n - 1; b >= 0; --b)
    Bit(((value >> b) & 1) != 0);
}

// Start bit and opcode 00 with the address bits 11 / 00: write enable / disable.
void WriteEnableBits() { Bits(0b1001100000, 10); }
void WriteDisableBits() { Bits(0b1000000000, 10); }

// Pause also flushes cached amplifier commands, so a pending select change is out before the line
// is looked at. A low answer costs 10 ms, a high one in the clipping mode 20 ms.
bool DataHigh_26() {
  if (UseDigitalIn) {
    Pause(0.01);
    return ((uint16_t(ReadDigital_ITC(ReadChannel)) >> EEPROM_Bit) & 1) != 0;
  }
  // A set flag may be left from before: high only when it is set again after the clear.
  Pause(0.01);
  if ((ReadClippingAndClear_ITC() & 1) == 0) return false;
  Pause(0.01);
  return (ReadClippingAndClear_ITC() & 1) != 0;
}

bool WaitUntilHigh_27() {
  if (Error_OrluEEPROM != 0) return false;
  const double start = Clock.Now();
  for (;;) {
    if (DataHigh_26()) return true;
    // The time is tested after the line, so at least one look is made. After 0.1 s without a high
    // level the error is 1.
    if (Clock.Now() - start >= 0.1) {
      Error_OrluEEPROM = 1;
      return false;
    }
  }
}

// The clock is raised in one sequence and lowered in another, so that the answer can be looked at
// in between with the clock high. After an error the returned bit means nothing; callers go by
// Error_OrluEEPROM.
uint8_t ReadBit_28() {
  InitSendCache_12();
  SetEEPROMLines_13(CS);
  SetEEPROMLines_13(CS | CLK);
  SendToEEPROM_14();
  const bool high = DataHigh_26();
  InitSendCache_12();
  SetEEPROMLines_13(CS | CLK);
  SetEEPROMLines_13(CS);
  SendToEEPROM_14();
  return high ? 1 : 0;
}

void WriteEnable_29() {
  // Chip select is low here, so the rise with the first bit begins a new instruction.
  SetEEPROMLines_13(0);
  WriteEnableBits();
}

void WriteDisable_30() {
  SetEEPROMLines_13(0);
  WriteDisableBits();
}

void EndTalking_31() {
  InitSendCache_12();
  SetEEPROMLines_13(0);
  SendToEEPROM_14();
}

void EndWriteCycle_32() {
  // After a time-out nothing more is sent; the error that is then set would refuse the sequence
  // anyway.
  if (!WaitUntilHigh_27()) return;
  InitSendCache_12();
  WriteDisable_30();
  SetEEPROMLines_13(0);
  SendToEEPROM_14();
}

// Uses three select cycles: write enable, the byte itself, then waiting for the chip and write
// disable. An error in one keeps the later sequences from being sent, but each select is still
// released.
void SendByteToEEPROM_33(uint8_t value, int32_t address, EEPROMSelectProc select) {
  Select(select, 1);
  InitSendCache_12();
  SetEEPROMLines_13(CS);
  WriteEnableBits();
  SetEEPROMLines_13(CS);
  SendToEEPROM_14();
  Select(select, 0);

  // The write cycle starts when chip select falls at the end.
  Select(select, 1);
  InitSendCache_12();
  SetEEPROMLines_13(CS);
  Bits(0b101, 3);
  // The value 0x41 for address 5 goes out as 101, 0000101, 01000001.
  Bits(uint32_t(address), 7);
  Bits(value, 8);
  SetEEPROMLines_13(CS);
  SetEEPROMLines_13(0);
  SendToEEPROM_14();
  Select(select, 0);

  // The chip is selected again because its data line is to show the end of the write cycle.
  Select(select, 1);
  if (WaitUntilHigh_27()) {
    InitSendCache_12();
    SetEEPROMLines_13(CS);
    WriteDisableBits();
    SetEEPROMLines_13(CS);
    SendToEEPROM_14();
  }
  Select(select, 0);
}

void SendByteToEEPROM_via_clipping_34(uint8_t value, int32_t address, EEPROMSelectProc select,
                                      bool selectEachByte) {
  if (selectEachByte) Select(select, 1);
  InitSendCache_12();
  WriteEnable_29();
  SetEEPROMLines_13(0);
  // Write enable and write must be separate instructions. With selectEachByte the select procedure
  // parts them; otherwise the low chip select just queued does, and both go out in one sequence.
  if (selectEachByte) {
    SendToEEPROM_14();
    Select(select, 0);
    Select(select, 1);
    InitSendCache_12();
  }
  Bits(0b101, 3);
  Bits(uint32_t(address), 7);
  Bits(value, 8);
  if (!selectEachByte) {
    // The fall of chip select ends the instruction, and the rise after it lets the data line be
    // watched in EndWriteCycle_32.
    SetEEPROMLines_13(0);
    SetEEPROMLines_13(CS);
    SendToEEPROM_14();
  } else {
    SendToEEPROM_14();
    Select(select, 0);
    Select(select, 1);
  }
  EndWriteCycle_32();
  if (selectEachByte) Select(select, 0);
}

uint8_t ReadByteFromEEPROM_via_clipping_35(int32_t address, EEPROMSelectProc select,
                                           bool selectEachByte) {
  if (Error_OrluEEPROM != 0) return 0;
  if (selectEachByte) Select(select, 1);
  InitSendCache_12();
  SetEEPROMLines_13(0);
  Bits(0b110, 3);
  Bits(uint32_t(address), 7);
  SendToEEPROM_14();
  uint8_t value = 0;
  // Every bit is a separate look at the line, highest bit first, so one byte takes at least 80 ms
  // of waiting.
  for (int b = 0; b < 8; ++b)
    value = uint8_t((value << 1) | ReadBit_28());
  if (selectEachByte)
    Select(select, 0);
  else
    EndTalking_31();
  return value;
}

// Reads count bytes from the address; the chip goes on with the following bytes as long as
// the clock runs. At most high + 1 bytes are kept.
void ReadBytesFromEEPROM_36(uint8_t* destination, int32_t high, int32_t count, int32_t address) {
  InitSendCache_12();
  Bits(0b110, 3);
  Bits(uint32_t(address), 7);
  Bit(false);  // the chip answers a zero bit first
  // Eleven bits of four words come before, so start is 44 and data bit i is read from word 44 + 4
  // * i, ReadOffset being 0 for the small EEPROM.
  const int32_t start = CacheIndex;
  for (int32_t i = 0; i < count * 8; ++i) {
    SetEEPROMLines_13(CS);
    SetEEPROMLines_13(CS | CLK);
  }
  SetEEPROMLines_13(0);
  SetEEPROMLines_13(CLK);
  SetEEPROMLines_13(0);
  SendToEEPROM_14();
  // After an error the destination is left as it was, since the sampled words do not belong to
  // this read.
  if (Error_OrluEEPROM == 0) DecodePage_20(destination, std::min(count, high + 1), start);
}

bool EndsText(const char* text, int high, int p, bool stopAtFirstZero) {
  // Positions outside the buffer count as zero, so a text that fills it still has an end.
  auto at = [&](int i) { return i >= 0 && i <= high ? text[i] : char(0); };
  // Without stopAtFirstZero it takes two zeros in a row, or a zero at the very start: in a, b, 0,
  // c, d, 0, 0 the end is at position 6, not at 2.
  return at(p) == 0 && (stopAtFirstZero || p == 0 || at(p - 1) == 0);
}

void DoReadStringFromEEPROM_37(char* destination, int high, EEPROMSelectProc select,
                               int32_t maximum, bool selectEachByte, bool stopAtFirstZero,
                               int32_t lineSelector, int32_t readChannel, int32_t writeChannel) {
  // An earlier error is lost here, so callers have to look at it before they call.
  Error_OrluEEPROM = 0;
  const CursorShape cursor = GetCursorShape_Mouse();
  SetWaitCursor_Mouse();
  SetAcqInterval_11(false, lineSelector, readChannel, writeChannel);
  // An unlimited request with high = 9 becomes 10 bytes and fills the buffer without a closing
  // zero; a request for 9 leaves room for one. More than 127 bytes are never read.
  if (maximum > high) maximum = high + 1;
  maximum = std::clamp(maximum, int32_t(0), kSmallSize - 1);
  // Here all bytes come in one sequence: stopAtFirstZero and selectEachByte play no part, and
  // bytes behind the end of the text are kept in the destination.
  if (UseDigitalIn) {
    Select(select, 1);
    ReadBytesFromEEPROM_36(reinterpret_cast<uint8_t*>(destination), high, maximum, 0);
    Select(select, 0);
    if (maximum <= high) destination[maximum] = 0;
  } else {
    int32_t i = 0;
    while (i < maximum) {
      destination[i] = char(ReadByteFromEEPROM_via_clipping_35(i, select, selectEachByte));
      if (Error_OrluEEPROM != 0) break;
      if (EndsText(destination, high, i, stopAtFirstZero)) break;
      SetWaitOrWatchCursor_Mouse();
      ++i;
    }
    // i is the byte that ended the text, the one that failed or the one after the last read; a
    // failed byte is thus replaced by the zero.
    if (i <= high) destination[i] = 0;
    if (!selectEachByte) EndTalking_31();
  }
  SetCursorShape_Mouse(cursor);
}

// Each byte is written and read back before the next. The error code is not cleared here, so a
// second pass does nothing after a failed first one.
void DoTestEEPROM_39(bool ascending, EEPROMSelectProc select, bool selectEachByte,
                     int32_t lineSelector, int32_t readChannel, int32_t writeChannel) {
  SetAcqInterval_11(false, lineSelector, readChannel, writeChannel);
  for (int32_t i = 0; i < kSmallSize && Error_OrluEEPROM == 0; ++i) {
    const uint8_t value = uint8_t(ascending ? i : kSmallSize - 1 - i);
    uint8_t back = 0;
    if (UseDigitalIn) {
      SendByteToEEPROM_33(value, i, select);
      Select(select, 1);
      ReadBytesFromEEPROM_36(&back, 0, 1, i);
      Select(select, 0);
    } else {
      SendByteToEEPROM_via_clipping_34(value, i, select, selectEachByte);
      back = ReadByteFromEEPROM_via_clipping_35(i, select, selectEachByte);
    }
    if (Error_OrluEEPROM == 0 && back != value) Error_OrluEEPROM = 5;
  }
}

bool CompareBlocks_18(const uint8_t* written, const uint8_t* read, int32_t count,
                      int32_t offset) {
  if (written == nullptr || read == nullptr) return false;
  // The offset applies to the written block alone, because the read buffer holds just the current
  // page.
  return std::memcmp(written + offset, read, size_t(std::max(count, int32_t(0)))) == 0;
}

void SetText(char* text, int high, const char* reason) {
  Assign_Strings(text, high, reason, int(std::strlen(reason)));
}

// The reason followed by the error code.
void SetErrorText(char* text, int high, const char* reason) {
  SetText(text, high, reason);
  Integer_Decode(Error_OrluEEPROM, text, high, 0);
}

}  // namespace

void qm::SetEepromClock(const EepromClock& clock) {
  Clock = clock;
  // A missing function is replaced by the program's own. Now and Wait must belong together: the
  // time-out in WaitUntilHigh_27 is reached only if Now moves on.
  if (Clock.Now == nullptr) Clock.Now = ProgramNow;
  if (Clock.Wait == nullptr) Clock.Wait = Wait_RealTime;
}

void InitModule_OrluEEPROM() {
  Error_OrluEEPROM = 0;
  AcqInterval = 10e-6;
  // No line state can be queued until a sequence is started. The line settings below last until
  // the first operation, which sets them anew through SetAcqInterval_11.
  CacheMode = true;
  CacheIndex = 0;
  EEPROM_Bit = 0;
  ReadChannel = WriteChannel = 0;
  UseDigitalIn = false;
  CLK = 0x0200;
  DIn = 0x0100;
  PointsPerCycle = 2;
  ReadIncr = 4;
  ReadOffset = 0;
  Clock = {ProgramNow, Wait_RealTime};
}

// ---- large EEPROM --------------------------------------------------------------------------

bool WritePageToEEPROM_OrluEEPROM(int32_t address, const uint8_t* data, int32_t count,
                                  EEPROMSelectProc select, int32_t lineSelector,
                                  int32_t readChannel, int32_t writeChannel) {
  Error_OrluEEPROM = 0;
  if (!PageArgumentsValid(address, data, count)) return false;
  SetAcqInterval_11(true, lineSelector, readChannel, writeChannel);
  // This instruction must come in a select cycle of its own before the page, and the one after the
  // write cycle closes the operation. If a step fails, the others send nothing, yet the chip is
  // still released.
  SingleInstruction(select, 0x06);
  Select(select, 1);
  InitSendCache_12();
  SetEEPROMLines_13(0);
  Set8Bits_15(0x02);
  Address24(address);
  for (int32_t i = 0; i < count; ++i)
    Set8Bits_15(data[i]);
  SetEEPROMLines_13(0);
  SendToEEPROM_14();
  Select(select, 0, 0.006);  // the write cycle
  SingleInstruction(select, 0x04);
  return Error_OrluEEPROM == 0;
}

bool ReadPageFromEEPROM_OrluEEPROM(int32_t address, uint8_t* destination, int32_t count,
                                   EEPROMSelectProc select, int32_t lineSelector,
                                   int32_t readChannel, int32_t writeChannel) {
  Error_OrluEEPROM = 0;
  if (!PageArgumentsValid(address, destination, count)) return false;
  SetAcqInterval_11(true, lineSelector, readChannel, writeChannel);
  Select(select, 1);
  InitSendCache_12();
  SetEEPROMLines_13(0);
  Set8Bits_15(0x03);
  Address24(address);
  // One idle state and four bytes come first, so start is 2 + 4 * 32 = 130. With an offset of 2,
  // as on the ITC-18, the first bit is taken from word 132 and the next from word 136.
  const int32_t start = CacheIndex;
  // The zeros only keep the clock running while the chip answers; one byte sent makes room for one
  // byte received.
  for (int32_t i = 0; i < count; ++i)
    Set8Bits_15(0);
  SetEEPROMLines_13(0);
  SendToEEPROM_14();
  Select(select, 0);
  if (Error_OrluEEPROM == 0) DecodePage_20(destination, count, start);
  return Error_OrluEEPROM == 0;
}

bool ChipErase_OrluEEPROM(EEPROMSelectProc select, int32_t lineSelector, int32_t readChannel,
                          int32_t writeChannel) {
  Error_OrluEEPROM = 0;
  SetAcqInterval_11(true, lineSelector, readChannel, writeChannel);
  SingleInstruction(select, 0x06);
  // The 10 ms wait follows the release of the chip. The result tells whether the sequences ran;
  // the content is not read.
  SingleInstruction(select, 0xC7, 0.01);
  return Error_OrluEEPROM == 0;
}

bool WritePagesToEEPROM_OrluEEPROM(int32_t firstPage, const uint8_t* data, int32_t length,
                                   EEPROMSelectProc select, int32_t lineSelector,
                                   int32_t readChannel, int32_t writeChannel, char* errorText,
                                   int errorHigh) {
  Error_OrluEEPROM = 0;
  Clear_Strings(errorText, errorHigh);
  // With firstPage 2 and length 300, 256 bytes go to address 512 and 44 to address 768. If a later
  // page fails, the pages before it stay written.
  const int32_t base = firstPage * kPage;
  // A length that is not a whole number of pages ends with a shorter transfer, so nothing
  // beyond the caller's block is read.
  for (int32_t at = 0; at < length; at += kPage) {
    if (!WritePageToEEPROM_OrluEEPROM(base + at, data + at, std::min(kPage, length - at), select,
                                      lineSelector, readChannel, writeChannel)) {
      SetErrorText(errorText, errorHigh, "Writing to EEPROM.failed, error: ");
      return false;
    }
  }
  uint8_t page[kPage];
  if (length <= kPage) {
    // One page elsewhere is read first and thrown away.
    if (!ReadPageFromEEPROM_OrluEEPROM(firstPage == 0 ? kPage : 0, page, kPage, select,
                                       lineSelector, readChannel, writeChannel)) {
      SetErrorText(errorText, errorHigh, "Reading from EEPROM.failed, error: ");
      return false;
    }
  }
  // Reading back starts after the last page is written, so the comparison covers the block as it
  // finally stands.
  for (int32_t at = 0; at < length; at += kPage) {
    const int32_t n = std::min(kPage, length - at);
    if (!ReadPageFromEEPROM_OrluEEPROM(base + at, page, n, select, lineSelector, readChannel,
                                       writeChannel)) {
      SetErrorText(errorText, errorHigh, "Reading from EEPROM.failed, error: ");
      return false;
    }
    if (!CompareBlocks_18(data, page, n, at)) {
      // The read itself succeeded, so the error code has to be set here.
      Error_OrluEEPROM = 5;
      SetText(errorText, errorHigh, "Content read back is NOT equal to the written one.");
      return false;
    }
  }
  return true;
}

bool ReadPagesFromEEPROM_OrluEEPROM(int32_t firstPage, uint8_t* destination, int32_t length,
                                    EEPROMSelectProc select, int32_t lineSelector,
                                    int32_t readChannel, int32_t writeChannel, char* errorText,
                                    int errorHigh) {
  Error_OrluEEPROM = 0;
  Clear_Strings(errorText, errorHigh);
  // Pages that are not reached, and the one that fails, are therefore zero when the function
  // returns FALSE.
  if (destination != nullptr && length > 0) std::memset(destination, 0, size_t(length));
  const int32_t base = firstPage * kPage;
  for (int32_t at = 0; at < length; at += kPage) {
    if (!ReadPageFromEEPROM_OrluEEPROM(base + at, destination + at, std::min(kPage, length - at),
                                       select, lineSelector, readChannel, writeChannel)) {
      SetErrorText(errorText, errorHigh, "Reading from EEPROM failed, error: ");
      return false;
    }
  }
  return true;
}

// ---- small EEPROM --------------------------------------------------------------------------

bool ReadStringFromEEPROM_OrluEEPROM(char* destination, int high, EEPROMSelectProc select,
                                     bool selectEachByte, bool stopAtFirstZero,
                                     int32_t lineSelector, int32_t readChannel,
                                     int32_t writeChannel) {
  // The huge limit means as much as buffer and chip allow, at most 127 bytes.
  DoReadStringFromEEPROM_37(destination, high, select, 0x7FFFFFFF, selectEachByte,
                            stopAtFirstZero, lineSelector, readChannel, writeChannel);
  return Error_OrluEEPROM == 0;
}

bool ReadVersionString_OrluEEPROM(char* destination, int high, EEPROMSelectProc select,
                                  bool selectEachByte, bool, int32_t lineSelector,
                                  int32_t readChannel, int32_t writeChannel) {
  const CursorShape cursor = GetCursorShape_Mouse();
  SetWaitCursor_Mouse();
  Error_OrluEEPROM = 0;
  char first[10], second[10];
  auto read = [&](char* text) {
    DoReadStringFromEEPROM_37(text, 9, select, 9, selectEachByte, true, lineSelector,
                              readChannel, writeChannel);
    return Error_OrluEEPROM == 0;
  };
  bool ok = read(first);
  Assign_Strings(destination, high, first, 9);
  // UseDigitalIn is known only once the first read has set up the lines. A digital read is
  // accepted at once; over the clipping flag two reads must agree.
  if (ok && !UseDigitalIn) {
    ok = false;
    for (int pair = 0; pair < 5; ++pair) {
      // Each further pair is read anew, up to five pairs, and the destination follows the first
      // read of the pair. FALSE with an error code of 0 means that no pair agreed.
      if (pair > 0) {
        if (!read(first)) break;
        Assign_Strings(destination, high, first, 9);
      }
      if (!read(second)) break;
      if (Equal_Strings(first, 9, second, 9)) {
        ok = true;
        break;
      }
    }
  }
  SetCursorShape_Mouse(cursor);
  return ok;
}

bool WriteStringToEEPROM_OrluEEPROM(const char* text, int high, EEPROMSelectProc select,
                                    bool selectEachByte, bool stopAtFirstZero,
                                    int32_t lineSelector, int32_t readChannel,
                                    int32_t writeChannel) {
  Error_OrluEEPROM = 0;
  SetAcqInterval_11(false, lineSelector, readChannel, writeChannel);
  int p = Length_Strings(text, high);
  if (p < kSmallSize - 1) {
    // p becomes the last index to write, the closing zero included. For "ab" in a zero-filled
    // buffer it is 2 with stopAtFirstZero and 3 without, where two zeros mark the end.
    while (p < high && !EndsText(text, high, p, stopAtFirstZero))
      ++p;
  } else {
    p = kSmallSize - 1;
  }
  for (int i = 0; i <= p && Error_OrluEEPROM == 0; ++i) {
    // When p lies past the buffer, a zero is written in place of a byte that text does not have.
    const uint8_t value = i <= high ? uint8_t(text[i]) : 0;
    if (UseDigitalIn)
      SendByteToEEPROM_33(value, i, select);
    else
      SendByteToEEPROM_via_clipping_34(value, i, select, selectEachByte);
  }
  if (Error_OrluEEPROM != 0) return false;
  char back[kSmallSize];
  // p bytes are read, without the closing zero; the read routine puts its own zero behind them for
  // the comparison. A difference gives error 6.
  DoReadStringFromEEPROM_37(back, kSmallSize - 1, select, p, selectEachByte, stopAtFirstZero,
                            lineSelector, readChannel, writeChannel);
  if (Error_OrluEEPROM != 0) return false;
  if (!Equal_Strings(text, high, back, kSmallSize - 1)) {
    Error_OrluEEPROM = 6;
    return false;
  }
  return true;
}

bool TestEEPROM_OrluEEPROM(EEPROMSelectProc select, bool selectEachByte, int32_t lineSelector,
                           int32_t readChannel, int32_t writeChannel) {
  Error_OrluEEPROM = 0;
  // The two passes give each byte two different values, for example 122 and then 5 at address 5.
  // The former content is lost, and after success the chip holds 0 to 127 in order.
  DoTestEEPROM_39(false, select, selectEachByte, lineSelector, readChannel, writeChannel);
  DoTestEEPROM_39(true, select, selectEachByte, lineSelector, readChannel, writeChannel);
  return Error_OrluEEPROM == 0;
}
