// acquisition/OrluEEPROM.h
// The amplifiers' serial EEPROMs, read and written over the interface's digital lines with
// no hardware of their own: a sequence of output words toggles the EEPROM's clock, data-in
// and chip-select lines while the digital input is sampled in the same run, and the data-out
// line is decoded from the samples. The ITC-16 has no spare input bit: there the data-out
// line arrives as the clipping flag of AD input 0, one bit per stimulation.
//
// Two chips are served: the large EEPROM (24-bit addresses, 256-byte pages, calibration data)
// and the small EEPROM (128 bytes, zero-terminated texts). The caller's select procedure
// connects the EEPROM to the lines (1) and disconnects it (0), usually by an amplifier
// command; the line selector names the wiring (1: clock bit 9, data-in bit 8; 2: clock bit 1,
// data-in bit 0; 3: as 1, data-out on input bit 14); the channels are the AD/DA layer's codes
// of the digital output and input used.
#pragma once
#include <cstddef>
#include <cstdint>

using EEPROMSelectProc = void (*)(int32_t select);

// 0 none; 1 data-out did not go high (ready) within 0.1 s; 2 line sequence misused (added
// to after it was sent, sent empty, or full); 3 interface not open; 4 the stimulation with
// sampling failed; 5 data read back differ; 6 a text read back differs; 7 a page address
// off a page boundary; 8 a page transfer of more than 256 bytes. Every operation clears it
// at its start and stops at its first failure.
extern uint8_t Error_OrluEEPROM;

void InitModule_OrluEEPROM();

// Large EEPROM. The page operations move `length` bytes page by page from the byte address
// firstPage x 256; a failure leaves its reason, with the error code, in the error text.
bool WritePagesToEEPROM_OrluEEPROM(int32_t firstPage, const uint8_t* data, int32_t length,
                                   EEPROMSelectProc select, int32_t lineSelector,
                                   int32_t readChannel, int32_t writeChannel, char* errorText,
                                   int errorHigh);
bool ReadPagesFromEEPROM_OrluEEPROM(int32_t firstPage, uint8_t* destination, int32_t length,
                                    EEPROMSelectProc select, int32_t lineSelector,
                                    int32_t readChannel, int32_t writeChannel, char* errorText,
                                    int errorHigh);
bool WritePageToEEPROM_OrluEEPROM(int32_t address, const uint8_t* data, int32_t count,
                                  EEPROMSelectProc select, int32_t lineSelector,
                                  int32_t readChannel, int32_t writeChannel);
bool ReadPageFromEEPROM_OrluEEPROM(int32_t address, uint8_t* destination, int32_t count,
                                   EEPROMSelectProc select, int32_t lineSelector,
                                   int32_t readChannel, int32_t writeChannel);
bool ChipErase_OrluEEPROM(EEPROMSelectProc select, int32_t lineSelector, int32_t readChannel,
                          int32_t writeChannel);

// Small EEPROM. `selectEachByte` matters on the ITC-16 only: every byte transfer is then
// framed by select and deselect. `stopAtFirstZero` FALSE: a text ends at a zero byte after
// another zero byte (a list of texts closed by an empty one) or at a zero first byte.
bool ReadStringFromEEPROM_OrluEEPROM(char* destination, int high, EEPROMSelectProc select,
                                     bool selectEachByte, bool stopAtFirstZero,
                                     int32_t lineSelector, int32_t readChannel,
                                     int32_t writeChannel);
// Up to 9 characters; on the ITC-16 read until two reads in a row agree.
bool ReadVersionString_OrluEEPROM(char* destination, int high, EEPROMSelectProc select,
                                  bool selectEachByte, bool ignored, int32_t lineSelector,
                                  int32_t readChannel, int32_t writeChannel);
// Writes the text from address 0 and reads it back for comparison.
bool WriteStringToEEPROM_OrluEEPROM(const char* text, int high, EEPROMSelectProc select,
                                    bool selectEachByte, bool stopAtFirstZero,
                                    int32_t lineSelector, int32_t readChannel,
                                    int32_t writeChannel);
// Writes and reads back all 128 bytes, descending values, then ascending.
bool TestEEPROM_OrluEEPROM(EEPROMSelectProc select, bool selectEachByte, int32_t lineSelector,
                           int32_t readChannel, int32_t writeChannel);

template <std::size_t N>
bool ReadStringFromEEPROM_OrluEEPROM(char (&destination)[N], EEPROMSelectProc select,
                                     bool selectEachByte, bool stopAtFirstZero,
                                     int32_t lineSelector, int32_t readChannel,
                                     int32_t writeChannel) {
  return ReadStringFromEEPROM_OrluEEPROM(destination, int(N) - 1, select, selectEachByte,
                                         stopAtFirstZero, lineSelector, readChannel,
                                         writeChannel);
}

namespace qm {
// The clock the EEPROM protocol times its waits and its ready test with: the program's
// clock, unless a test puts the simulated devices' clock in place. Every wait first outputs
// the cached amplifier commands, whatever the clock.
struct EepromClock {
  double (*Now)();                  // s
  void (*Wait)(double seconds);
};
void SetEepromClock(const EepromClock& clock);  // InitModule_OrluEEPROM restores the program's
}  // namespace qm
