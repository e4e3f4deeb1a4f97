// amplifier/ZorvEEPROM.h
// The amplifier's serial EEPROM: the version string in either kind of EEPROM, and in the
// large one the calibration records of each board, so that such an amplifier needs no
// calibration files.
//
// Large EEPROM, in pages of 256 bytes (b = board within its rack): page 0 the version block
// ("EEPROM_Vantor", version string from byte 16); pages 56b+4.. the scale record (4096
// bytes); 56b+20.. the C-fast record (10240 bytes); 228+16b.. the scale record for the
// doubled stimulus range. A record: identifier (16 bytes), Card32 byte-sum checksum, the
// writer's byte order (1 little-endian, 0 big; 255 or 173 an erased record), the body at 32.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int32_t ScaleRecordSize_ZorvEEPROM = 4096;
constexpr int32_t CFastRecordSize_ZorvEEPROM = 10240;

void Body_ZorvEEPROM();
// Sets EEPROMKind of the live state: 2 large, 1 small, 0 when neither answered.
bool ReadVersion_ZorvEEPROM(char* version, int high, bool slow);
bool WriteVersion_ZorvEEPROM(const char* version, bool large);
// Between the live calibration (Scale_ZorvScale, CFastTable_ZorvAuto) and the active
// board's records; FALSE with the reason in message.
bool ReadScale_ZorvEEPROM(char* message, int high);
bool WriteScale_ZorvEEPROM(char* message, int high);
bool ReadCFast_ZorvEEPROM(char* message, int high);
bool WriteCFast_ZorvEEPROM(char* message, int high);
// The EEPROM holds the calibration of the active board (a large EEPROM, no probe position).
bool IsWriteTarget_ZorvEEPROM();
// ... and calibration is not forced to come from disk.
bool IsReadTarget_ZorvEEPROM();

template <std::size_t N> bool ReadVersion_ZorvEEPROM(char (&v)[N], bool slow) {
  return ReadVersion_ZorvEEPROM(v, int(N) - 1, slow);
}
template <std::size_t N> bool ReadScale_ZorvEEPROM(char (&m)[N]) {
  return ReadScale_ZorvEEPROM(m, int(N) - 1);
}
template <std::size_t N> bool WriteScale_ZorvEEPROM(char (&m)[N]) {
  return WriteScale_ZorvEEPROM(m, int(N) - 1);
}
template <std::size_t N> bool ReadCFast_ZorvEEPROM(char (&m)[N]) {
  return ReadCFast_ZorvEEPROM(m, int(N) - 1);
}
template <std::size_t N> bool WriteCFast_ZorvEEPROM(char (&m)[N]) {
  return WriteCFast_ZorvEEPROM(m, int(N) - 1);
}
